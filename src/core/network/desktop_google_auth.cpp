/*
 * Signs a person in to Google through the browser and later turns the stored grant into new access
 * tokens. connect() starts a SignInFlow, which listens on the loopback address, opens the browser,
 * trades the returned code for tokens, asks whose account it is and only then stores the grant.
 * reconnect() and the renewal function read that grant back and trade its refresh token instead.
 * Both ways share exchange() and identity() in Impl, which running operations keep alive.
 */
#include "core/network/desktop_google_auth.h"

#include "core/network/async.h"
#include "core/network/browser_opener.h"
#include "core/network/drive_errors.h"
#include "core/network/http_call.h"
#include "core/network/loopback_redirect_server.h"
#include "core/network/vault_secrets.h"
#include "core/utils/json.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace korvane {

namespace {

// The vault entry that holds the grant as JSON. Writing an empty string to it signs out, and
// reconnectWith reads an empty entry as no grant.
const QString kGrantName = QStringLiteral("oauth");
const QString kCallbackPath = QStringLiteral("/oauth2callback");

QString scopes()
{
    // openid brings the account's subject and email its address, both read by identity(). The
    // Drive scope is the one exchange() insists on in the answer.
    return QStringLiteral("openid email ") + QString::fromLatin1(kDriveAppDataScope);
}

QByteArray callbackPage()
{
    // The same page is shown after consent and after a cancellation, so its text must suit both.
    return QByteArrayLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Korvane</title></head>"
                             "<body><p>Pode voltar ao Korvane.</p></body></html>");
}

bool sameText(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. Its running time does not tell where the texts differ, which a plain comparison could
    // reveal about the expected state.
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

JsonValue parseObject(const QByteArray &body)
{
    // Broken JSON and valid JSON of another kind, such as a list, both give the default value, so
    // callers need just one isObject() check.
    QString error;
    JsonValue value = parseJson(QString::fromUtf8(body), &error);
    if (!error.isEmpty() || !value.isObject())
        return {};
    return value;
}

} // namespace

// Held by shared pointer because requests outlast the call that began them: continuations keep a
// copy, and with it the network manager their replies depend on.
struct DesktopGoogleAuth::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<VaultSecrets> secrets;
    GoogleServiceSettings settings;
    std::shared_ptr<BrowserOpener> browser;
    Limits limits;
    QNetworkAccessManager network;

    // POSTs the form to the token endpoint; the answer object, or the
    // failure described for this kind of grant. secrets are kept out of
    // every message.
    QFuture<JsonValue> exchange(QList<QPair<QString, QString>> fields, bool refresh, QStringList secretsInPlay)
    {
        fields.append({QStringLiteral("client_id"), settings.clientId});
        if (!settings.clientSecret.isEmpty())
            fields.append({QStringLiteral("client_secret"), settings.clientSecret});
        secretsInPlay.append(settings.clientSecret);
        // Fields count as secret unless named here, so the code, the verifier, the refresh token
        // and the client secret are all masked. A field added later is masked too until it is
        // listed as harmless.
        for (const auto &field : fields) {
            if (field.first != QLatin1String("grant_type") && field.first != QLatin1String("client_id") &&
                field.first != QLatin1String("redirect_uri"))
                secretsInPlay.append(field.second);
        }

        QNetworkRequest request(settings.tokenUrl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = network.post(request, formEncode(fields));
        // Keeps the vault and the settings alive until the answer has been handled, even if the
        // DesktopGoogleAuth is destroyed meanwhile.
        auto self = shared_from_this();
        return async::then(
            awaitReply(reply, {limits.request, true}),
            [self, refresh, secretsInPlay](HttpResponse response) -> QFuture<JsonValue> {
                if (response.status == 200) {
                    JsonValue answer = parseObject(response.body);
                    if (!answer.isObject())
                        throw DriveFormatError(QStringLiteral("A resposta de autorização da Google não é válida."));
                    // The person can untick a permission on the consent page, so a 200 may still
                    // lack Drive access. The list is split at spaces to compare whole names:
                    // "openid email" alone is refused. An answer without a scope member passes,
                    // since OAuth lets the server leave it out when it granted what was asked.
                    const JsonValue scope = answer.value(u"scope");
                    if (scope.isString() &&
                        !scope.toString().split(QLatin1Char(' ')).contains(QString::fromLatin1(kDriveAppDataScope)))
                        throw StateError(QStringLiteral("É necessário autorizar a pasta privada do Korvane no Drive."));
                    return async::ready(std::move(answer));
                }
                QString detail;
                QString errorCode;
                const JsonValue body = parseObject(response.body);
                if (body.isObject()) {
                    // An error "invalid_grant" with the description "Token expired" becomes
                    // "invalid_grant: Token expired"; if one of the two is missing, the other
                    // stands alone. The bare code is kept apart because the decision below depends
                    // on it.
                    QStringList parts;
                    for (const char *member : {"error", "error_description"}) {
                        const JsonValue v = body.value(QString::fromLatin1(member));
                        if (v.isString())
                            parts.append(v.toString());
                    }
                    detail = parts.join(QStringLiteral(": "));
                    errorCode = body.value(u"error").toString();
                } else {
                    detail = QStringLiteral("resposta HTTP %1").arg(response.status);
                }
                // Has to come before the throws below, as each of them carries detail in its error
                // and the server's text may repeat a value that was sent.
                detail = redactSecrets(detail, secretsInPlay);
                // Google's own trouble passes: the grant stands, and the next
                // attempt may well succeed.
                if (response.status >= 500 || response.status == 429)
                    throw GoogleUnavailableError(QString::fromUtf8(kGoogleUnavailableMessage), {detail});
                // A refused sign-in code says nothing about a grant stored earlier, so that one is
                // left alone.
                if (!refresh)
                    throw StateError(QStringLiteral("A Google recusou a autorização (%1)."), {detail});
                // Only a grant that Google no longer honours is forgotten; a
                // passing failure keeps the shop signed in.
                if (errorCode != QLatin1String("invalid_grant"))
                    throw StateError(QStringLiteral("A Google recusou a autorização (%1)."), {detail});
                // The error is raised after the write has finished, so a caller that reacts to it
                // by reconnecting finds no grant. The callback names a return type only to fit the
                // chain; it always throws.
                return async::then(self->secrets->write(kGrantName, QString()), [detail]() -> JsonValue {
                    throw StateError(
                        QStringLiteral("A autorização Google expirou ou foi revogada (%1). Volte a ligar a conta."), {detail});
                });
            });
    }

    QFuture<GoogleIdentity> identity(const QString &accessToken)
    {
        QNetworkRequest request(settings.userinfoUrl);
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
        return async::then(awaitReply(network.get(request), {limits.request, true}),
                           [accessToken](HttpResponse response) {
                               // A status other than 200 gives an empty value, which then fails
                               // the subject check below like a malformed body does.
                               const JsonValue body = response.status == 200 ? parseObject(response.body) : JsonValue();
                               const JsonValue sub = body.value(u"sub");
                               // Without a subject there is no account to bind the vault to.
                               if (!sub.isString() || sub.toString().isEmpty())
                                   throw StateError(QStringLiteral("Não foi possível verificar a conta Google."));
                               // The email may be empty, as only the subject identifies the
                               // account. The access token travels along so the caller can open a
                               // session with it.
                               return GoogleIdentity{sub.toString(), body.value(u"email").toString(), accessToken};
                           });
    }
};

namespace {

// One interactive sign-in: the loopback server, the wait for the browser and
// the trade of the code for tokens. Deletes itself when done.
class SignInFlow : public QObject {
public:
    // Must be created with new, since both finish() overloads end in deleteLater().
    SignInFlow(std::shared_ptr<DesktopGoogleAuth::Impl> impl) : impl_(std::move(impl)) {}

    QFuture<GoogleIdentity> start()
    {
        // Taken first, as the early exits below call finish() and still have to return a future,
        // which then already carries the error.
        const QFuture<GoogleIdentity> future = result_.future();
        verifier_ = DesktopGoogleAuth::randomToken();
        state_ = DesktopGoogleAuth::randomToken();
        if (impl_->settings.clientId.isEmpty()) {
            finish(std::make_exception_ptr(StateError(
                QStringLiteral("A ligação ao Google Drive não está configurada neste computador."))));
            return future;
        }

        // The server is a child of the flow, so its callback cannot outlive the object it points
        // to.
        server_ = new LoopbackRedirectServer([this](const QUrl &target) { return answer(target); }, this);
        if (!server_->listen()) {
            finish(std::make_exception_ptr(
                TransportError(QStringLiteral("Não foi possível receber a resposta do navegador neste computador."))));
            return future;
        }
        redirectUri_ = QStringLiteral("http://127.0.0.1:%1%2").arg(server_->port()).arg(kCallbackPath);

        QUrl url = impl_->settings.authorizeUrl;
        // Starts from the query already in the configured address, so parameters set there are
        // kept.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("client_id"), impl_->settings.clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri_);
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("scope"), scopes());
        query.addQueryItem(QStringLiteral("state"), state_);
        // Offline access is what makes Google issue a refresh token, and asking for consent again
        // makes it do so for an account that agreed before. continueAfterCode() rejects a sign-in
        // without one.
        query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
        query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent select_account"));
        // Only the hash passes through the browser. The verifier itself goes out with the code in
        // the token request, which proves that both come from the same flow.
        query.addQueryItem(QStringLiteral("code_challenge"), DesktopGoogleAuth::codeChallenge(verifier_));
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        url.setQuery(query);

        // Armed before the browser opens, so a browser that never returns still ends the wait.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        // Limits the wait for the browser, not the requests after it: once the code has arrived,
        // this failure comes too late to count.
        QObject::connect(timer, &QTimer::timeout, this, [this]() {
            code_.fail(TimeoutError(QStringLiteral("O tempo para autorizar o acesso ao Google Drive terminou.")));
        });
        timer->start(impl_->limits.browserWait);

        // Connected before the browser opens, so a code, a timeout or a browser that will not
        // start all reach finish() by the same chain.
        continueAfterCode();
        if (!impl_->browser || !impl_->browser->open(url))
            code_.fail(StateError(QStringLiteral("Não foi possível abrir o navegador para ligar o Google Drive.")));
        return future;
    }

private:
    LoopbackRedirectServer::Answer answer(const QUrl &target)
    {
        // Other requests to the port, such as a browser asking for an icon, or a redirect with
        // another flow's state, get a 400 and leave the wait open.
        const QUrlQuery query(target);
        if (target.path() != kCallbackPath || !query.hasQueryItem(QStringLiteral("state")) ||
            !sameText(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), state_))
            return {400, {}, {}};
        // A reload of the page after the outcome is known still gets the page but changes nothing.
        if (!code_.isSettled()) {
            const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            // Google redirects with an error in place of the code when the person declines, so a
            // missing code is taken as a cancellation.
            const bool hasCode = query.hasQueryItem(QStringLiteral("code"));
            // Settled after the page is written, so the browser gets it before the server closes.
            QTimer::singleShot(0, this, [this, code, hasCode]() {
                if (hasCode)
                    code_.resolve(code);
                else
                    code_.fail(StateError(QStringLiteral("A autorização Google foi cancelada.")));
            });
        }
        return {200, QByteArrayLiteral("text/html; charset=utf-8"), callbackPage()};
    }

    void continueAfterCode()
    {
        // The steps below work on copies, not on the flow's members, so they do not depend on the
        // flow still existing.
        auto impl = impl_;
        const QString verifier = verifier_;
        const QString redirectUri = redirectUri_;
        auto tokens = async::then(code_.future(), [impl, verifier, redirectUri](QString code) {
            return impl->exchange({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                   {QStringLiteral("code"), code},
                                   {QStringLiteral("code_verifier"), verifier},
                                   {QStringLiteral("redirect_uri"), redirectUri}},
                                  false, {code, verifier});
        });
        auto identity = async::then(tokens, [impl](JsonValue answer) {
            // Checked before anything is written, so a sign-in that brings no refresh token leaves
            // an earlier grant in place.
            const JsonValue refreshToken = answer.value(u"refresh_token");
            if (!refreshToken.isString() || refreshToken.toString().isEmpty())
                throw StateError(QStringLiteral("Autorize o acesso offline ao Google Drive e tente novamente."));
            const QString refresh = refreshToken.toString();
            // The account is looked up before the grant is stored, because the grant records whose
            // it is. reconnectWith later compares both the client and the account with these
            // values.
            return async::then(impl->identity(answer.value(u"access_token").toString()),
                               [impl, refresh](GoogleIdentity who) {
                                   JsonObject grant{{QStringLiteral("refreshToken"), refresh},
                                                    {QStringLiteral("clientId"), impl->settings.clientId},
                                                    {QStringLiteral("accountId"), who.accountId}};
                                   // The identity is handed on only after the write succeeds, so a
                                   // completed sign-in is one that can be reconnected.
                                   return async::then(
                                       impl->secrets->write(kGrantName, JsonValue(std::move(grant)).toJsonText()),
                                       [who]() { return who; });
                               });
        });
        // Turns null if the flow is destroyed first, and the late result is then ignored.
        QPointer<SignInFlow> self(this);
        async::whenFinished(identity, [self](QFuture<GoogleIdentity> done) {
            if (!self)
                return;
            try {
                // result() throws again whatever failed in the chain, which leads to the other
                // finish().
                self->finish(done.result());
            } catch (...) {
                self->finish(std::current_exception());
            }
        });
    }

    void closeServer()
    {
        // There is no server yet when the flow ends for want of a client id.
        if (server_)
            server_->close();
    }

    void finish(GoogleIdentity who)
    {
        closeServer();
        result_.resolve(std::move(who));
        // Deferred because finish() can run inside start() or a callback of this same object,
        // which still has to return.
        deleteLater();
    }

    void finish(std::exception_ptr error)
    {
        closeServer();
        // The pending wait for the code is dropped without effect.
        code_.fail(std::make_exception_ptr(StateError(QStringLiteral("A ligação terminou."))));
        result_.fail(std::move(error));
        deleteLater();
    }

    std::shared_ptr<DesktopGoogleAuth::Impl> impl_;
    QString verifier_;
    QString state_;
    QString redirectUri_;
    // Stays null until start() has passed the client id check; owned through the parent link.
    LoopbackRedirectServer *server_ = nullptr;
    // Settled by the redirect, the timeout, a browser that fails to open or finish(); the first
    // one counts.
    async::Promise<QString> code_;
    async::Promise<GoogleIdentity> result_;
};

} // namespace

DesktopGoogleAuth::DesktopGoogleAuth(std::shared_ptr<VaultSecrets> secrets, GoogleServiceSettings settings,
                                     std::shared_ptr<BrowserOpener> browser, Limits limits)
    : impl_(std::make_shared<Impl>())
{
    impl_->secrets = std::move(secrets);
    impl_->settings = std::move(settings);
    impl_->browser = std::move(browser);
    impl_->limits = limits;
}

// Sign-ins and renewals under way hold their own reference to Impl and run on to their end.
DesktopGoogleAuth::~DesktopGoogleAuth() = default;

const GoogleServiceSettings &DesktopGoogleAuth::settings() const
{
    return impl_->settings;
}

QFuture<GoogleIdentity> DesktopGoogleAuth::connect()
{
    // Each call gets its own port, state and verifier, so a redirect meant for one flow is refused
    // by another.
    auto *flow = new SignInFlow(impl_);
    return flow->start();
}

namespace {

QFuture<std::optional<GoogleIdentity>> reconnectWith(std::shared_ptr<DesktopGoogleAuth::Impl> impl);

} // namespace

QFuture<std::optional<GoogleIdentity>> DesktopGoogleAuth::reconnect()
{
    return reconnectWith(impl_);
}

std::function<QFuture<QString>()> DesktopGoogleAuth::renewal(const QString &accountId) const
{
    // Captures copies, not this, so a session can go on renewing after the DesktopGoogleAuth is
    // gone.
    return [impl = impl_, accountId]() {
        return async::then(reconnectWith(impl), [accountId](std::optional<GoogleIdentity> identity) {
            // Having no grant is a normal result for reconnect(), but a session that needs a token
            // has to see it as an error.
            if (!identity)
                throw StateError(QString::fromUtf8(kSignedOutMessage));
            // reconnectWith only compares the account with the stored grant. If the person has
            // since signed in as B, that check passes for B, and this one keeps a session opened
            // for A from getting B's token.
            if (identity->accountId != accountId)
                throw StateError(QStringLiteral("A identidade da conta Google mudou. Volte a ligar a conta."));
            return identity->token;
        });
    };
}

namespace {

QFuture<std::optional<GoogleIdentity>> reconnectWith(std::shared_ptr<DesktopGoogleAuth::Impl> impl)
{
    return async::then(impl->secrets->read(kGrantName), [impl](std::optional<QString> stored)
                                                              -> QFuture<std::optional<GoogleIdentity>> {
        // No grant, or one from another client, gives an empty result; a damaged grant or a
        // refused renewal gives an error.
        if (!stored || stored->isEmpty())
            return async::ready(std::optional<GoogleIdentity>());
        const JsonValue grant = parseObject(stored->toUtf8());
        if (!grant.isObject())
            throw StateError(QStringLiteral("A autorização Google guardada está danificada. Volte a ligar a conta."));
        // A grant obtained by another OAuth client is never used.
        if (grant.value(u"clientId").toString() != impl->settings.clientId || impl->settings.clientId.isEmpty())
            return async::ready(std::optional<GoogleIdentity>());
        const QString refreshToken = grant.value(u"refreshToken").toString();
        const QString accountId = grant.value(u"accountId").toString();
        // Passing true lets exchange() erase the stored grant when Google answers invalid_grant;
        // other failures leave it for the next try.
        auto tokens = impl->exchange({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                      {QStringLiteral("refresh_token"), refreshToken}},
                                     true, {refreshToken});
        auto who = async::then(tokens, [impl](JsonValue answer) {
            return impl->identity(answer.value(u"access_token").toString());
        });
        return async::then(who, [accountId](GoogleIdentity identity) {
            // Ties the new token to the account that signed in, so data is never opened under
            // another subject.
            if (identity.accountId != accountId)
                throw StateError(QStringLiteral("A identidade da conta Google mudou. Volte a ligar a conta."));
            return std::optional<GoogleIdentity>(std::move(identity));
        });
    });
}

} // namespace

QFuture<void> DesktopGoogleAuth::disconnect()
{
    // Only the local grant is dropped: nothing is sent to Google, and access tokens already handed
    // out are not touched.
    return impl_->secrets->write(kGrantName, QString());
}

QString DesktopGoogleAuth::randomToken()
{
    // 32 bytes are 256 bits, which at 6 bits a character make 43 characters without padding, the
    // shortest verifier PKCE allows. Fewer bytes would make it too short.
    QByteArray bytes(32, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failed fill must never be turned into a token.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("secure random source failed");
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString DesktopGoogleAuth::codeChallenge(const QString &verifier)
{
    // PKCE hashes the verifier's text, not the bytes it was made from. The text is plain ASCII, so
    // Latin-1 loses nothing, and the padding is dropped because S256 compares the unpadded form.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace korvane
