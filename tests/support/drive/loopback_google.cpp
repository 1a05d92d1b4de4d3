/*
 * Plays Google's sign-in, token, user info and Drive file endpoints on a local test server, with
 * tokens and files held in memory per account. handle() picks the endpoint by path and method;
 * Drive paths need a bearer token first, and that token decides whose files are seen. Sign-in goes
 * in order: authorize() turns the preset consent into a one-use code, token() trades it for an
 * access token and perhaps a refresh token, and the access token then opens Drive. Other methods
 * change the same stores directly, without a request, to plant files or end tokens.
 */
#include "support/drive/loopback_google.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <functional>

namespace korvane::test {

QByteArray driveErrorBody(int status, const QString &reason, const QString &message)
{
    // The message stands twice, once for the error as a whole and once in its single detail entry;
    // the reason is found only in the detail.
    QJsonObject detail{{"domain", "global"}, {"reason", reason}, {"message", message}};
    QJsonObject error{{"code", status}, {"message", message}, {"errors", QJsonArray{detail}}};
    return QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact);
}

namespace {

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

HttpTestResponse oauthError(int status, const QString &error, const QString &description)
{
    // OAuth errors are a flat object, unlike the nested one that driveErrorBody() builds, so the
    // two kinds must not be mixed up.
    return HttpTestResponse::json(status, compact({{"error", error}, {"error_description", description}}));
}

HttpTestResponse driveError(int status, const QString &reason, const QString &message)
{
    return HttpTestResponse::json(status, driveErrorBody(status, reason, message));
}

QString timeText(const QDateTime &t)
{
    // Gives UTC with milliseconds, such as 2024-01-01T00:00:05.000Z.
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// One term of a Drive query; the file matches when every term holds.
using Term = std::function<bool(const LoopbackGoogle::StoredFile &)>;

// Reads a quoted text at pos ('...', with \' and \\ escapes).
bool readQuoted(const QString &q, qsizetype &pos, QString &out)
{
    // On success pos stands just past the closing quote. The character after a backslash is taken
    // as it is, so 'it\'s' reads as it's; a text that never closes is refused.
    if (pos >= q.size() || q[pos] != QLatin1Char('\''))
        return false;
    ++pos;
    out.clear();
    while (pos < q.size()) {
        const QChar c = q[pos++];
        if (c == QLatin1Char('\\')) {
            if (pos >= q.size())
                return false;
            out.append(q[pos++]);
        } else if (c == QLatin1Char('\'')) {
            return true;
        } else {
            out.append(c);
        }
    }
    return false;
}

void skipBlanks(const QString &q, qsizetype &pos)
{
    while (pos < q.size() && q[pos].isSpace())
        ++pos;
}

bool readWord(const QString &q, qsizetype &pos, QString &word)
{
    skipBlanks(q, pos);
    const qsizetype start = pos;
    // A word ends at a blank or a quote, not at an operator. A field must therefore be followed by
    // a blank: "name ='x'" is read, while "name='x'" yields the word "name=" and is refused.
    while (pos < q.size() && !q[pos].isSpace() && q[pos] != QLatin1Char('\''))
        ++pos;
    word = q.mid(start, pos - start);
    return !word.isEmpty();
}

// Splits the query into terms joined by "and". An empty query gives an empty list, which every
// file matches, while a field or operator not handled here gives no list at all, so the caller can
// answer with an error instead of a wrong listing.
std::optional<QList<Term>> parseQuery(const QString &q)
{
    QList<Term> terms;
    qsizetype pos = 0;
    for (;;) {
        skipBlanks(q, pos);
        if (pos >= q.size())
            break;
        QString field;
        QString op;
        QString text;
        if (q[pos] == QLatin1Char('\'')) {
            // 'value' in parents
            if (!readQuoted(q, pos, text) || !readWord(q, pos, op) || op != QLatin1String("in") ||
                !readWord(q, pos, field) || field != QLatin1String("parents"))
                return std::nullopt;
            // Stored files all count as lying in appDataFolder, so that parent needs no term. Any
            // other parent gets a term that is never true.
            if (text != QLatin1String("appDataFolder"))
                terms.append([](const LoopbackGoogle::StoredFile &) { return false; });
        } else {
            if (!readWord(q, pos, field) || !readWord(q, pos, op))
                return std::nullopt;
            skipBlanks(q, pos);
            if (field == QLatin1String("trashed")) {
                QString value;
                if (op != QLatin1String("=") || !readWord(q, pos, value))
                    return std::nullopt;
                // There is no trash here: asking for trashed files matches nothing, and "trashed =
                // false" is accepted without adding a term.
                if (value == QLatin1String("true"))
                    terms.append([](const LoopbackGoogle::StoredFile &) { return false; });
                else if (value != QLatin1String("false"))
                    return std::nullopt;
            } else if (field == QLatin1String("name") || field == QLatin1String("mimeType")) {
                if (!readQuoted(q, pos, text))
                    return std::nullopt;
                const bool isName = field == QLatin1String("name");
                if (op == QLatin1String("=")) {
                    // The text is captured by value because the term outlives this round of the
                    // loop.
                    terms.append([text, isName](const LoopbackGoogle::StoredFile &f) {
                        return (isName ? f.name : f.mimeType) == text;
                    });
                } else if (op == QLatin1String("contains") && isName) {
                    // Coarser than Drive's word-prefix match on purpose: a
                    // client must check names itself.
                    terms.append([text](const LoopbackGoogle::StoredFile &f) { return f.name.contains(text); });
                } else {
                    // "contains" is accepted for names only, so "mimeType contains" ends here too.
                    return std::nullopt;
                }
            } else {
                return std::nullopt;
            }
        }
        skipBlanks(q, pos);
        if (pos >= q.size())
            break;
        QString conj;
        if (!readWord(q, pos, conj) || conj != QLatin1String("and"))
            return std::nullopt;
    }
    return terms;
}

// The members of "files(...)" in a fields text, or the default set.
QStringList fileFields(const QString &fields, bool listing)
{
    if (fields.isEmpty())
        return {QStringLiteral("kind"), QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("mimeType")};
    QString inner = fields;
    // A listing's fields text wraps the file members: "nextPageToken,files(id,name)" gives id and
    // name. Without a files(...) group the list is empty and each file is described as an empty
    // object. For a single file the whole text is the list.
    if (listing) {
        static const QRegularExpression files(QStringLiteral("files\\(([^)]*)\\)"));
        const auto m = files.match(fields);
        if (!m.hasMatch())
            return {};
        inner = m.captured(1);
    }
    QStringList out;
    for (const QString &part : inner.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(part.trimmed());
    return out;
}

QJsonObject describe(const LoopbackGoogle::StoredFile &f, const QStringList &fields)
{
    QJsonObject o;
    // Fields not known here are left out of the answer without an error.
    for (const QString &field : fields) {
        if (field == QLatin1String("kind"))
            o.insert(field, QStringLiteral("drive#file"));
        else if (field == QLatin1String("id"))
            o.insert(field, f.id);
        else if (field == QLatin1String("name"))
            o.insert(field, f.name);
        else if (field == QLatin1String("mimeType"))
            o.insert(field, f.mimeType);
        else if (field == QLatin1String("createdTime"))
            o.insert(field, timeText(f.createdTime));
        else if (field == QLatin1String("modifiedTime"))
            o.insert(field, timeText(f.modifiedTime));
        else if (field == QLatin1String("size"))
            o.insert(field, QString::number(f.content.size()));
    }
    return o;
}

struct Part {
    QByteArray contentType;
    QByteArray body;
};

// The parts of a multipart body, or none when it is malformed.
std::optional<QList<Part>> multipartParts(const QByteArray &contentType, const QByteArray &body)
{
    // Takes the boundary with or without quotes, up to a quote or semicolon.
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const auto m = boundaryPattern.match(QString::fromLatin1(contentType));
    if (!contentType.startsWith("multipart/related") || !m.hasMatch())
        return std::nullopt;
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    QList<Part> parts;
    // Anything before the first delimiter is skipped.
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    for (;;) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the closing one. This is the only way out with
        // a result, so a body that was cut short is refused.
        if (body.mid(pos, 2) == "--")
            return parts;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the part's body, and content that itself ends in a line break is stored
        // unchanged.
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (headersEnd < 0 || next < 0 || headersEnd > next)
            return std::nullopt;
        Part part;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-type")
                part.contentType = line.mid(colon + 1).trimmed();
        }
        part.body = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        // Steps over that line break, so pos is at a delimiter again, as the top of the loop
        // expects.
        pos = next + 2;
    }
}

} // namespace

// The server is a member and also a child of this object. Members are destroyed before the QObject
// base, so it has left the list of children by the time the base deletes them.
LoopbackGoogle::LoopbackGoogle(QObject *parent)
    : QObject(parent), server_([this](const HttpTestRequest &r) { return handle(r); }, this)
{
}

bool LoopbackGoogle::start()
{
    // The URLs below contain the port, so they are usable only after this has returned true.
    return server_.listen();
}

QUrl LoopbackGoogle::authorizeUrl() const
{
    return server_.baseUrl().resolved(QUrl(QStringLiteral("o/oauth2/v2/auth")));
}

QUrl LoopbackGoogle::tokenUrl() const
{
    return server_.baseUrl().resolved(QUrl(QStringLiteral("token")));
}

QUrl LoopbackGoogle::userinfoUrl() const
{
    return server_.baseUrl().resolved(QUrl(QStringLiteral("v1/userinfo")));
}

QUrl LoopbackGoogle::driveApiUrl() const
{
    // The slash at the end matters: "files" resolved against this URL gives drive/v3/files,
    // whereas without it "v3" would be replaced.
    return server_.baseUrl().resolved(QUrl(QStringLiteral("drive/v3/")));
}

QUrl LoopbackGoogle::driveUploadUrl() const
{
    return server_.baseUrl().resolved(QUrl(QStringLiteral("upload/drive/v3/")));
}

QUrl LoopbackGoogle::reachabilityUrl() const
{
    return server_.baseUrl().resolved(QUrl(QStringLiteral("discovery/v1/apis/drive/v3/rest")));
}

QString LoopbackGoogle::newId()
{
    // The counter alone makes the id unique; the 16 random characters only make it hard to
    // predict. Files, tokens and codes draw on the same counter.
    ++counter_;
    QString id = QStringLiteral("f%1-").arg(counter_);
    for (int i = 0; i < 16; ++i)
        id.append(QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)]));
    return id;
}

QDateTime LoopbackGoogle::nextTime()
{
    static const QDateTime base(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    // Each call is one second later than the one before, whatever the real clock says, so two
    // files never share a time by being made quickly one after the other.
    return base.addSecs(++clockSeconds_);
}

QString LoopbackGoogle::issueAccessToken(const QString &accountId, const QString &email)
{
    const QString token = QStringLiteral("ya29.") + newId();
    // Earlier tokens of the account stay valid; a new one is added beside them.
    accessTokens_.insert(token, {accountId, email});
    return token;
}

QString LoopbackGoogle::issueRefreshToken(const QString &accountId, const QString &email)
{
    const QString token = QStringLiteral("1//") + newId();
    refreshTokens_.insert(token, {accountId, email});
    return token;
}

QStringList LoopbackGoogle::refreshTokens(const QString &accountId) const
{
    QStringList out;
    for (auto it = refreshTokens_.cbegin(); it != refreshTokens_.cend(); ++it) {
        if (it->accountId == accountId)
            out.append(it.key());
    }
    return out;
}

void LoopbackGoogle::expireAccessTokens(const QString &accountId)
{
    // erase() already returns the next entry, so the iterator is advanced only when nothing was
    // removed. Refresh tokens are untouched: the client's next Drive request gets a 401, and it
    // can then renew its access.
    for (auto it = accessTokens_.begin(); it != accessTokens_.end();) {
        if (it->accountId == accountId)
            it = accessTokens_.erase(it);
        else
            ++it;
    }
}

// Draws one number per call, so a generator with the same seed gives the same series of faults.
// The text returned names the fault that was chosen.
QString LoopbackGoogle::injectRandomFault(std::mt19937 &random, const QString &accountId)
{
    // Covers plain and upload paths, and with no anchor at the end also single files.
    const QString drive = QStringLiteral("^/(upload/)?drive/v3/files");
    switch (random() % 8) {
    case 0: server_.addFault(HttpFault::withStatus(503).on({}, drive)); return QStringLiteral("drive 503");
    case 1:
        server_.addFault(HttpFault::withStatus(
                             403, driveErrorBody(403, QStringLiteral("userRateLimitExceeded"), QStringLiteral("Rate Limit Exceeded")))
                             .on({}, drive));
        return QStringLiteral("drive 403 rate limit");
    case 2: server_.addFault(HttpFault::drop().on({}, drive)); return QStringLiteral("drive connection cut");
    // Limited to GET because a cut answer still runs the handler: an upload would be stored
    // although its answer was lost.
    case 3: server_.addFault(HttpFault::cutBody().on("GET", drive)); return QStringLiteral("drive body cut short");
    case 4: server_.addFault(HttpFault::delay(2500).on({}, drive)); return QStringLiteral("drive slow answer");
    case 5: server_.addFault(HttpFault::withStatus(500).on("POST", QStringLiteral("^/token$"))); return QStringLiteral("token 500");
    // The only case that adds no fault to the server; it acts on the account's tokens at once.
    case 6: expireAccessTokens(accountId); return QStringLiteral("access tokens expired");
    default: server_.addFault(HttpFault::withStatus(429).on("GET", drive)); return QStringLiteral("drive 429");
    }
}

void LoopbackGoogle::revokeRefreshTokens(const QString &accountId)
{
    // refreshTokens() returns a list of its own, so removing entries from the store during the
    // loop is fine.
    for (const QString &token : refreshTokens(accountId))
        refreshTokens_.remove(token);
}

void LoopbackGoogle::moveRefreshToken(const QString &refreshToken, const QString &accountId)
{
    // Checked first because operator[] would add an entry for an unknown token. Only later
    // refreshes are affected: access tokens already issued keep the old account, and the email of
    // the grant does not change.
    if (refreshTokens_.contains(refreshToken))
        refreshTokens_[refreshToken].accountId = accountId;
}

// Stores a file without a request, so nothing is logged and no fault applies. A given creation
// time is also used as the modification time and leaves the internal clock where it was.
QString LoopbackGoogle::putFile(const QString &accountId, const QString &name, const QByteArray &content,
                                std::optional<QDateTime> createdTime)
{
    StoredFile f;
    f.id = newId();
    f.name = name;
    f.mimeType = QStringLiteral("application/octet-stream");
    f.content = content;
    f.createdTime = createdTime ? *createdTime : nextTime();
    f.modifiedTime = f.createdTime;
    files_[accountId].append(f);
    return f.id;
}

QList<LoopbackGoogle::StoredFile> LoopbackGoogle::files(const QString &accountId) const
{
    return files_.value(accountId);
}

std::optional<LoopbackGoogle::StoredFile> LoopbackGoogle::file(const QString &accountId, const QString &fileId) const
{
    for (const StoredFile &f : files_.value(accountId)) {
        if (f.id == fileId)
            return f;
    }
    return std::nullopt;
}

QList<LoopbackGoogle::StoredFile> LoopbackGoogle::filesNamed(const QString &accountId, const QString &name) const
{
    // Names need not be unique within an account, so there may be several.
    QList<StoredFile> out;
    for (const StoredFile &f : files_.value(accountId)) {
        if (f.name == name)
            out.append(f);
    }
    return out;
}

std::optional<LoopbackGoogle::Grant> LoopbackGoogle::bearer(const HttpTestRequest &request) const
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    // The 7 is the length of "Bearer ". An unknown token and an expired one are alike here, since
    // expiring removes the entry.
    const auto it = accessTokens_.constFind(QString::fromUtf8(header.mid(7)));
    if (it == accessTokens_.cend())
        return std::nullopt;
    return *it;
}

// A known sign-in path with the wrong method falls through to the 404. Under the Drive paths the
// token is checked before anything else, so an unknown file asked for without a valid token gives
// 401, not 404.
HttpTestResponse LoopbackGoogle::handle(const HttpTestRequest &request)
{
    const QString path = request.path();
    if (path == QLatin1String("/o/oauth2/v2/auth") && request.method == "GET")
        return authorize(request);
    if (path == QLatin1String("/token") && request.method == "POST")
        return token(request);
    if (path == QLatin1String("/v1/userinfo") && request.method == "GET")
        return userinfo(request);
    if (path == QLatin1String("/discovery/v1/apis/drive/v3/rest") && request.method == "GET")
        return HttpTestResponse::json(200, R"({"kind":"discovery#restDescription","name":"drive","version":"v3"})");
    if (path.startsWith(QLatin1String("/drive/v3/")) || path.startsWith(QLatin1String("/upload/drive/v3/"))) {
        const auto grant = bearer(request);
        if (!grant)
            return driveError(401, QStringLiteral("authError"), QStringLiteral("Request had invalid authentication credentials."));
        return drive(request, grant->accountId);
    }
    return HttpTestResponse::empty(404);
}

HttpTestResponse LoopbackGoogle::authorize(const HttpTestRequest &request)
{
    const QUrlQuery query = request.query();
    // Kept before the checks, so a refused request is recorded too.
    lastAuthorization_ = query;
    auto value = [&](const char *name) { return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    static const QRegularExpression loopback(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/oauth2callback$"));
    const QString redirectUri = value("redirect_uri");
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, unpadded base64url needs
    // 43 characters.
    if (value("client_id") != clientId_ || !loopback.match(redirectUri).hasMatch() ||
        value("response_type") != QLatin1String("code") || value("code_challenge_method") != QLatin1String("S256") ||
        value("code_challenge").size() != 43)
        return HttpTestResponse{400, {{"Content-Type", "text/plain"}}, "invalid_request"};

    QUrl back(redirectUri);
    QUrlQuery answer;
    // No page is shown: the consent set beforehand decides. The state is sent back in both
    // branches, so the client can match the answer to its request.
    if (consent_.deny) {
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        answer.addQueryItem(QStringLiteral("state"), value("state"));
    } else {
        const QString code = QStringLiteral("4/") + newId();
        Code c;
        c.accountId = consent_.accountId;
        c.email = consent_.email;
        // The challenge and redirect address are kept with the code because token() compares them
        // with what the client sends later.
        c.challenge = value("code_challenge");
        c.redirectUri = redirectUri;
        // A scope set in the consent replaces the requested one, which lets a grant differ from
        // what was asked for.
        c.scope = consent_.scope.value_or(value("scope"));
        // Both the consent and the request must allow offline access before token() adds a refresh
        // token.
        c.offline = consent_.offline && value("access_type") == QLatin1String("offline");
        codes_.insert(code, c);
        answer.addQueryItem(QStringLiteral("state"), value("state"));
        answer.addQueryItem(QStringLiteral("code"), code);
        answer.addQueryItem(QStringLiteral("scope"), c.scope);
    }
    back.setQuery(answer);
    return HttpTestResponse::redirect(back);
}

HttpTestResponse LoopbackGoogle::token(const HttpTestRequest &request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    auto value = [&](const char *name) { return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    if (value("client_id") != clientId_)
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));
    // The secret is compared only when one has been set.
    if (!clientSecret_.isEmpty() && value("client_secret") != clientSecret_)
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("Unauthorized"));

    const QString grantType = value("grant_type");
    if (grantType == QLatin1String("authorization_code")) {
        const QString codeText = value("code");
        if (!codes_.contains(codeText))
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
        // Taken out before the checks below, so a wrong verifier or redirect address uses up the
        // code as well.
        const Code code = codes_.take(codeText); // one use only
        // The verifier is hashed and encoded the way the client made its challenge; equal results
        // show that the same client started the sign-in.
        const QByteArray digest = QCryptographicHash::hash(value("code_verifier").toLatin1(), QCryptographicHash::Sha256);
        const QString challenge = QString::fromLatin1(
            digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (challenge != code.challenge)
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));
        if (value("redirect_uri") != code.redirectUri)
            return oauthError(400, QStringLiteral("redirect_uri_mismatch"), QStringLiteral("Bad Request"));
        QJsonObject answer{{"access_token", issueAccessToken(code.accountId, code.email)},
                           {"expires_in", 3599},
                           {"token_type", "Bearer"},
                           {"id_token", "header.payload.signature"}};
        if (!consent_.omitScope)
            answer.insert("scope", code.scope);
        if (code.offline)
            answer.insert("refresh_token", issueRefreshToken(code.accountId, code.email));
        return HttpTestResponse::json(200, compact(answer));
    }
    if (grantType == QLatin1String("refresh_token")) {
        // The refresh token stays valid and is not replaced, so the answer carries no new one. The
        // iterator survives issueAccessToken(), which adds to a different store.
        const auto it = refreshTokens_.constFind(value("refresh_token"));
        if (it == refreshTokens_.cend())
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
        QJsonObject answer{{"access_token", issueAccessToken(it->accountId, it->email)},
                           {"expires_in", 3599},
                           {"token_type", "Bearer"}};
        // The scope comes from the consent as it is now or from this default, not from the code
        // that started the grant.
        if (!consent_.omitScope)
            answer.insert("scope", consent_.scope.value_or(
                                       QStringLiteral("openid https://www.googleapis.com/auth/drive.appdata "
                                                      "https://www.googleapis.com/auth/userinfo.email")));
        return HttpTestResponse::json(200, compact(answer));
    }
    return oauthError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Invalid grant_type."));
}

HttpTestResponse LoopbackGoogle::userinfo(const HttpTestRequest &request)
{
    const auto grant = bearer(request);
    if (!grant)
        return oauthError(401, QStringLiteral("invalid_request"), QStringLiteral("Invalid Credentials"));
    return HttpTestResponse::json(
        200, compact({{"sub", grant->accountId}, {"email", grant->email}, {"email_verified", true}}));
}

// Uploads are sorted out first: POST creates and PATCH replaces content. The rest must name one
// file, and the file is looked up before the method, so a missing file gives 404 even for a method
// that would get 405.
HttpTestResponse LoopbackGoogle::drive(const HttpTestRequest &request, const QString &accountId)
{
    const QString path = request.path();
    static const QRegularExpression onePath(QStringLiteral("^/drive/v3/files/([^/]+)$"));
    static const QRegularExpression uploadOne(QStringLiteral("^/upload/drive/v3/files/([^/]+)$"));
    if (path == QLatin1String("/drive/v3/files") && request.method == "GET")
        return list(request, accountId);
    if (path == QLatin1String("/upload/drive/v3/files") && request.method == "POST")
        return upload(request, accountId, {});
    if (const auto m = uploadOne.match(path); m.hasMatch() && request.method == "PATCH")
        return upload(request, accountId, QUrl::fromPercentEncoding(m.captured(1).toLatin1()));
    const auto m = onePath.match(path);
    if (!m.hasMatch())
        return driveError(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
    const QString id = QUrl::fromPercentEncoding(m.captured(1).toLatin1());
    // A reference, because the changes below must reach the store. An account seen for the first
    // time gets an empty list.
    QList<StoredFile> &mine = files_[accountId];
    const auto it = std::find_if(mine.begin(), mine.end(), [&](const StoredFile &f) { return f.id == id; });
    if (it == mine.end())
        return driveError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id));
    if (request.method == "GET") {
        // With alt=media the answer is the raw content under the file's own type; otherwise it is
        // the metadata.
        if (request.queryValue(QStringLiteral("alt")) == QLatin1String("media"))
            return {200, {{"Content-Type", it->mimeType.toUtf8()}}, it->content};
        return HttpTestResponse::json(200, compact(describe(*it, fileFields(request.queryValue(QStringLiteral("fields")), false))));
    }
    if (request.method == "DELETE") {
        // Deletes for good, and the iterator must not be used afterwards.
        mine.erase(it);
        return HttpTestResponse::empty(204);
    }
    if (request.method == "PATCH") {
        // A body that is not a JSON object reads as empty, so only the modification time changes.
        const QJsonObject metadata = QJsonDocument::fromJson(request.body).object();
        if (metadata.contains("name"))
            it->name = metadata.value("name").toString();
        if (metadata.contains("mimeType"))
            it->mimeType = metadata.value("mimeType").toString();
        it->modifiedTime = nextTime();
        return HttpTestResponse::json(200, compact(describe(*it, fileFields(request.queryValue(QStringLiteral("fields")), false))));
    }
    return driveError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed"));
}

HttpTestResponse LoopbackGoogle::list(const HttpTestRequest &request, const QString &accountId)
{
    // Without a q parameter there are no terms, and each file of the account matches.
    const auto terms = parseQuery(request.queryValue(QStringLiteral("q")));
    if (!terms)
        return driveError(400, QStringLiteral("invalid"), QStringLiteral("Invalid Value"));
    // Starts as true because the conversion that sets it is skipped when no page size is given.
    bool ok = true;
    const QString sizeText = request.queryValue(QStringLiteral("pageSize"));
    int pageSize = sizeText.isEmpty() ? 100 : sizeText.toInt(&ok);
    if (!ok || pageSize < 1 || pageSize > 1000)
        return driveError(400, QStringLiteral("invalid"), QStringLiteral("Invalid value for pageSize"));
    // The page token is simply the offset of the next file; a missing one converts to 0 and starts
    // at the beginning.
    const qsizetype offset = request.queryValue(QStringLiteral("pageToken")).toLongLong();

    // Without the application-data space a listing sees none of its files.
    const bool appData = request.queryValue(QStringLiteral("spaces")).split(QLatin1Char(',')).contains(QStringLiteral("appDataFolder"));
    QList<StoredFile> matching;
    if (appData) {
        for (const StoredFile &f : files_.value(accountId)) {
            if (std::all_of(terms->cbegin(), terms->cend(), [&](const Term &t) { return t(f); }))
                matching.append(f);
        }
    }
    const QString fields = request.queryValue(QStringLiteral("fields"));
    const QStringList wanted = fileFields(fields, true);
    QJsonArray page;
    for (qsizetype i = offset; i < matching.size() && i < offset + pageSize; ++i)
        page.append(describe(matching[i], wanted));
    QJsonObject answer{{"kind", "drive#fileList"}, {"files", page}};
    // With 250 matches and a page size of 100, the first two answers carry "100" and "200" and the
    // third has 50 files and no token. A fields text that does not ask for nextPageToken gets
    // none, even when more files follow.
    if (offset + pageSize < matching.size() && (fields.isEmpty() || fields.contains(QLatin1String("nextPageToken"))))
        answer.insert("nextPageToken", QString::number(offset + pageSize));
    return HttpTestResponse::json(200, compact(answer));
}

// An empty fileId creates a file, any other replaces that file's content. The body is read and
// checked before a stored file is touched, so a refused upload changes none.
HttpTestResponse LoopbackGoogle::upload(const HttpTestRequest &request, const QString &accountId, const QString &fileId)
{
    const QString uploadType = request.queryValue(QStringLiteral("uploadType"));
    QJsonObject metadata;
    QByteArray content;
    QString contentType;
    if (uploadType == QLatin1String("multipart")) {
        const auto parts = multipartParts(request.header("Content-Type"), request.body);
        // Exactly two parts are expected in this order: the JSON metadata, then the content.
        if (!parts || parts->size() != 2)
            return driveError(400, QStringLiteral("badContent"), QStringLiteral("Malformed multipart body."));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(parts->at(0).body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return driveError(400, QStringLiteral("parseError"), QStringLiteral("Parse Error"));
        metadata = doc.object();
        content = parts->at(1).body;
        contentType = QString::fromLatin1(parts->at(1).contentType);
    } else if (uploadType == QLatin1String("media")) {
        // No metadata comes with this type. Creating a file therefore fails at the parents check
        // below, and only replacing works.
        content = request.body;
        contentType = QString::fromLatin1(request.header("Content-Type"));
    } else {
        return driveError(400, QStringLiteral("invalid"), QStringLiteral("Invalid uploadType"));
    }

    QList<StoredFile> &mine = files_[accountId];
    StoredFile *target = nullptr;
    if (fileId.isEmpty()) {
        const QJsonArray parents = metadata.value("parents").toArray();
        if (parents.size() != 1 || parents.at(0).toString() != QLatin1String("appDataFolder"))
            return driveError(403, QStringLiteral("insufficientScopes"), QStringLiteral("Only appDataFolder is allowed."));
        StoredFile f;
        f.id = newId();
        // Also used when the name is present but is not a text.
        f.name = metadata.value("name").toString(QStringLiteral("Untitled"));
        f.createdTime = nextTime();
        f.modifiedTime = f.createdTime;
        mine.append(f);
        // Points into the list, so nothing may be added to or removed from it until the answer is
        // built.
        target = &mine.last();
    } else {
        const auto it = std::find_if(mine.begin(), mine.end(), [&](const StoredFile &f) { return f.id == fileId; });
        if (it == mine.end())
            return driveError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(fileId));
        target = &*it;
        // Replacing keeps the id and creation time; the name changes only when the metadata has
        // one.
        target->modifiedTime = nextTime();
        if (metadata.contains("name"))
            target->name = metadata.value("name").toString();
    }
    target->content = content;
    // The type comes from the metadata, else from the Content-Type sent with the content, else the
    // general binary type. Replacing sets it anew as well, so the old type is not kept.
    target->mimeType = metadata.value("mimeType").toString(contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType);
    const QString fields = request.queryValue(QStringLiteral("fields"));
    return HttpTestResponse::json(200, compact(describe(*target, fileFields(fields, false))));
}

} // namespace korvane::test
