/*
 * Asks the update service for its list of downloads, picks this platform's entry and offers it
 * only when it is newer than the running build. install() chains on download(): the bytes stream
 * into a temporary file while they are hashed, the file takes its final name after the digest
 * matches, and it is hashed again from disk before it is launched and the program told to quit.
 * Both requests go through safeGet(), which shares a flag with the reply's handlers so that a
 * refused redirect can be told from a network failure. Failures reach the caller through the
 * returned future.
 */
#include "core/update/app_update_service.h"

#include "core/network/async.h"
#include "core/network/http_call.h"
#include "core/utils/json.h"
#include "core/utils/sha256.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <climits>

#ifndef KORVANE_VERSION_TEXT
// With neither macro set by the build, the program counts as 0.0.0 (0), so a release with a higher
// version or build number is newer.
#define KORVANE_VERSION_TEXT "0.0.0"
#endif
#ifndef KORVANE_BUILD_NUMBER
#define KORVANE_BUILD_NUMBER 0
#endif

namespace korvane {

QString AppRelease::label() const
{
    return version + QStringLiteral(" (") + QString::number(buildNumber) + QLatin1Char(')');
}

QString InstalledVersion::text() const
{
    return version + QStringLiteral(" (") + QString::number(buildNumber) + QLatin1Char(')');
}

InstalledVersion InstalledVersion::current()
{
    return {QStringLiteral(KORVANE_VERSION_TEXT), KORVANE_BUILD_NUMBER};
}

bool InstallerLauncher::start(const QString &path)
{
    // The third argument makes the installer's own folder its working directory, instead of the
    // one this program runs in.
    return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
}

void InstallerLauncher::endProgram()
{
    // This only asks the event loop to return, so the code after the call still runs.
    QCoreApplication::exit(0);
}

namespace {

// Digits only (an optional leading "-"), fitting an int; anything else is 0.
int wholeNumber(QStringView text)
{
    const QStringView digits = text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
    // Nine digits reach at most 999999999, below INT_MAX, so toInt() can't overflow. Ten digits
    // give 0 even where the number would fit.
    if (digits.isEmpty() || digits.size() > 9)
        return 0;
    // Only one sign has been removed, so "--5" stops here at its second "-" and gives 0.
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    const int value = digits.toInt();
    return text.startsWith(QLatin1Char('-')) ? -value : value;
}

// Gives at least three numbers, so isNewer() can index 0 to 2 without a size check. "1.4" becomes
// 1, 4, 0 and "1.x.3" becomes 1, 0, 3.
QList<int> versionPieces(const QString &version)
{
    QList<int> pieces;
    for (const QString &piece : version.split(QLatin1Char('.')))
        pieces.append(wholeNumber(piece));
    while (pieces.size() < 3)
        pieces.append(0);
    return pieces;
}

// Upper-case digits are refused because the digest is later compared as text with lower-case hex;
// releaseFor() lowers the case beforehand.
bool isDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString digestMismatchMessage()
{
    return QStringLiteral(
        "O instalador transferido não corresponde ao resumo SHA-256 publicado: foi apagado e nada foi instalado.");
}

QString unsafeAddressMessage()
{
    return QStringLiteral("O endereço da atualização não é seguro: só são aceites endereços https.");
}

// Requests follow a redirect only to an accepted address; refused marks why
// the reply was stopped.
QNetworkReply *safeGet(QNetworkAccessManager &client, const QUrl &url, const std::shared_ptr<bool> &refused)
{
    QNetworkRequest request(url);
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, which gives the
    // handler below its say before the new address is contacted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = client.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refused](const QUrl &to) {
        // A redirect may be relative, so it is resolved against the reply's current address to
        // check the full one.
        if (isAcceptedServiceAddress(reply->url().resolved(to))) {
            emit reply->redirectAllowed();
        } else {
            *refused = true;
            // The flag is set first because abort() can emit finished() before it returns, and the
            // code run by that signal reads the flag.
            reply->abort();
        }
    });
    return reply;
}

} // namespace

AppUpdateService::AppUpdateService(QNetworkAccessManager &client, Options options)
    : client_(client), options_(std::move(options))
{
    // Filled in here so that install() can use the launcher without a null check.
    if (!options_.launcher)
        options_.launcher = std::make_shared<InstallerLauncher>();
    if (options_.downloadDirectory.isEmpty())
        options_.downloadDirectory = QDir::tempPath();
}

// Trailing slashes are dropped before the fixed path is added, so a base path of "/shop//" gives
// "/shop/api/v1/downloads". A query or fragment in the configured address is not carried over.
QUrl AppUpdateService::endpoint() const
{
    QUrl url = options_.serviceUrl;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/v1/downloads"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

std::optional<AppRelease> AppUpdateService::releaseFor(const QByteArray &body, const QString &id)
{
    QString error;
    const JsonValue list = parseJson(QString::fromUtf8(body), &error);
    // The error text has to be tested, not the value: parseJson() returns null both for bad text
    // and for a valid "null".
    if (!error.isEmpty())
        throw AppUpdateError(QStringLiteral("A lista de versões do serviço de atualizações não é JSON válido."));
    // Valid JSON of another shape counts as nothing on offer, not as a failure.
    if (!list.isArray())
        return std::nullopt;
    for (const JsonValue &entry : list.array()) {
        if (!entry.isObject() || !entry.value(u"id").isString() || entry.value(u"id").toString() != id)
            continue;
        const JsonValue version = entry.value(u"version");
        const JsonValue url = entry.value(u"downloadUrl");
        // The first entry with the id decides: when it is incomplete, a later one with the same id
        // is not tried.
        if (!version.isString() || !url.isString())
            return std::nullopt;
        AppRelease release;
        release.version = version.toString();
        release.downloadUrl = url.toString();
        const JsonValue build = entry.value(u"buildNumber");
        // The build number may be a JSON integer or text, 57 or "57". An integer outside the int
        // range gives 0, and a value of another type, such as 57.5, leaves the default 0.
        if (build.isInteger()) {
            const qint64 n = build.toInteger();
            release.buildNumber = (n >= INT_MIN && n <= INT_MAX) ? static_cast<int>(n) : 0;
        } else if (build.isString()) {
            release.buildNumber = wholeNumber(build.toString());
        }
        // value() returns null for an absent key too, so a missing "fileName" and an explicit null
        // both take the default name.
        const JsonValue fileName = entry.value(u"fileName");
        if (fileName.isString())
            release.fileName = fileName.toString();
        else if (fileName.isNull())
            release.fileName = QString::fromLatin1(kDefaultFileName);
        else
            throw AppUpdateError(QStringLiteral("A lista de versões traz um nome de arquivo inválido."));
        // A missing digest is no error at this point: the release can still be offered, but
        // download() refuses it.
        const JsonValue digest = entry.value(u"sha256");
        if (digest.isString())
            release.sha256 = digest.toString().trimmed().toLower();
        return release;
    }
    return std::nullopt;
}

// The first differing number decides, compared as a number and not as text: 1.10.0 is newer than
// 1.9.9 because 10 > 9. Build numbers count only between equal versions, and an equal build is not
// newer.
bool AppUpdateService::isNewer(const AppRelease &release, int installedBuild, const QString &installedVersion)
{
    const QList<int> offered = versionPieces(release.version);
    const QList<int> installed = versionPieces(installedVersion);
    for (int i = 0; i < 3; ++i) {
        if (offered[i] != installed[i])
            return offered[i] > installed[i];
    }
    return installedBuild < release.buildNumber;
}

QFuture<std::optional<AppRelease>> AppUpdateService::available()
{
    using Answer = std::optional<AppRelease>;
    // Problems found before the request also come back as a failed future, so callers handle
    // errors in one place.
    if (options_.serviceUrl.isEmpty()) {
        return async::failed<Answer>(std::make_exception_ptr(
            AppUpdateError(QStringLiteral("O serviço de atualizações não está configurado nesta instalação."))));
    }
    const QUrl url = endpoint();
    if (!isAcceptedServiceAddress(url))
        return async::failed<Answer>(std::make_exception_ptr(AppUpdateError(unsafeAddressMessage())));

    auto refused = std::make_shared<bool>(false);
    QNetworkReply *reply = safeGet(client_, url, refused);
    // Copied for the callback, which captures no pointer to the service and so doesn't depend on
    // it still existing when the reply ends.
    const InstalledVersion installed = options_.installed;
    async::Promise<Answer> promise;
    async::whenFinished(awaitReply(reply, {options_.listTimeout, true}),
                        [promise, refused, installed](QFuture<HttpResponse> done) {
        try {
            // Tested before the result is read, so that a reply stopped by safeGet() is reported
            // as an unsafe address and not as whatever error the abort left.
            if (*refused)
                throw AppUpdateError(unsafeAddressMessage());
            // result() rethrows the exception of a failed future; the catch below hands it on,
            // together with those thrown by releaseFor().
            const HttpResponse response = done.result();
            if (response.status != 200) {
                throw AppUpdateError(QStringLiteral("Serviço de atualizações (%1).").arg(response.status));
            }
            std::optional<AppRelease> release = releaseFor(response.body, QString::fromLatin1(kPlatformEntryId));
            // An equal or older release is answered as an empty optional, the same as no entry at
            // all.
            if (release && !isNewer(*release, installed.buildNumber, installed.version))
                release.reset();
            promise.resolve(std::move(release));
        } catch (...) {
            promise.fail(std::current_exception());
        }
    });
    return promise.future();
}

QString AppUpdateService::targetPath(const QString &directory, const QString &fileName)
{
    // Separators of both kinds go, so the name can never leave the folder.
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1).trimmed();
    // A name such as "dir/" has an empty last part, and "." or ".." would name a folder, so these
    // take the default name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QString::fromLatin1(kDefaultFileName);
    return QDir(directory).filePath(name);
}

namespace {

// One installer download: written beside its final name and renamed only once
// it is whole and its digest matches.
class DownloadJob : public QObject {
public:
    // The reply is the job's parent, so the job is deleted with it and needs no other owner.
    DownloadJob(QNetworkReply *reply, QString target, QString digest, AppUpdateService::Progress onProgress,
                std::chrono::milliseconds inactivity, std::shared_ptr<bool> refused,
                async::Promise<QString> promise)
        : QObject(reply), reply_(reply), file_(target), target_(std::move(target)), digest_(std::move(digest)),
          onProgress_(std::move(onProgress)), refused_(std::move(refused)), promise_(std::move(promise)),
          hash_(QCryptographicHash::Sha256)
    {
        // Without a temporary file beside the target, open() must fail: the fallback would write
        // unchecked bytes straight under the final name.
        file_.setDirectWriteFallback(false);
        // The timer limits silence, not the whole transfer: read() restarts it for each piece that
        // arrives.
        idle_.setSingleShot(true);
        idle_.setInterval(inactivity);
        connect(&idle_, &QTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(
                TimeoutError(QStringLiteral("A transferência parou: não chegaram dados durante demasiado tempo."))));
        });
        connect(reply, &QNetworkReply::readyRead, this, &DownloadJob::read);
        connect(reply, &QNetworkReply::finished, this, &DownloadJob::finish);
        // Started before any data, so a server that never answers also runs into the limit.
        idle_.start();
    }

private:
    // Gives 0 while no status has arrived, which is why callers first check that the attribute is
    // valid.
    int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // The promise is failed before the reply is aborted: abort() can run finish() at once, which
    // then finds the promise settled and returns without reporting a second error.
    void fail(std::exception_ptr error)
    {
        idle_.stop();
        if (file_.isOpen()) {
            // Discards the partial copy now, not when the reply goes.
            file_.cancelWriting();
            (void)file_.commit();
        }
        if (promise_.fail(std::move(error)))
            reply_->abort();
    }

    static bool isRedirect(int code) { return code >= 300 && code < 400; }

    // Opens the file once the answer shows a 200 reply. A redirect waits for
    // the redirect check; any other status fails.
    bool ready()
    {
        // An open file means a 200 status was already seen, so later pieces skip the checks below.
        if (file_.isOpen())
            return true;
        const int code = status();
        if (isRedirect(code))
            return false;
        if (code != 200) {
            fail(std::make_exception_ptr(AppUpdateError(QStringLiteral("Transferência falhou (%1).").arg(code))));
            return false;
        }
        // A missing length header gives 0, which switches off both the progress reports and the
        // length check in finish().
        expected_ = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (!file_.open(QIODevice::WriteOnly)) {
            fail(std::make_exception_ptr(AppUpdateError(
                QStringLiteral("Não foi possível gravar a atualização em %1.").arg(QFileInfo(target_).absolutePath()))));
            return false;
        }
        return true;
    }

    void read()
    {
        // ready() comes last because it acts: it opens the file or fails the job, which must not
        // happen once the job is settled or before a status is known.
        if (promise_.isSettled() || !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
            !ready())
            return;
        const QByteArray chunk = reply_->readAll();
        if (chunk.isEmpty())
            return;
        idle_.start();
        if (file_.write(chunk) != chunk.size()) {
            fail(std::make_exception_ptr(
                AppUpdateError(QStringLiteral("Não foi possível gravar a atualização: %1").arg(file_.errorString()))));
            return;
        }
        // Hashed only after the write succeeded, so the digest covers the same bytes as the file.
        hash_.addData(chunk);
        received_ += chunk.size();
        // After 512 of 2048 bytes this reports 0.25. The cap at 1.0 covers a server that sends
        // more than it announced.
        if (expected_ > 0 && onProgress_)
            onProgress_(std::min(1.0, double(received_) / double(expected_)));
    }

    void finish()
    {
        idle_.stop();
        if (promise_.isSettled())
            return;
        // Comes before the status check, since a refused redirect may leave a 3xx status that
        // would be reported as an ordinary failed transfer.
        if (*refused_) {
            fail(std::make_exception_ptr(AppUpdateError(unsafeAddressMessage())));
            return;
        }
        const bool gotStatus = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        const QNetworkReply::NetworkError error = reply_->error();
        if (!gotStatus) {
            fail(std::make_exception_ptr(TransportError(reply_->errorString())));
            return;
        }
        // A redirect status that is still there at the end fails here, as ready() only held it
        // back.
        if (status() != 200) {
            fail(std::make_exception_ptr(AppUpdateError(QStringLiteral("Transferência falhou (%1).").arg(status()))));
            return;
        }
        // Takes the bytes that are still unread. With an empty body this also opens the file, so
        // the checks below apply to it as well.
        read();
        if (promise_.isSettled() || !ready())
            return;
        // Tested before the network error, so a connection cut after 600 of 1000 bytes is told as
        // an incomplete transfer that can be tried again.
        if (expected_ > 0 && received_ != expected_) {
            fail(std::make_exception_ptr(AppUpdateError(QStringLiteral("Transferência incompleta. Tente novamente."))));
            return;
        }
        if (error != QNetworkReply::NoError) {
            fail(std::make_exception_ptr(TransportError(reply_->errorString())));
            return;
        }
        // toHex() writes lower case, the form isDigest() demanded of digest_. On a mismatch fail()
        // drops the temporary file, so nothing appears under the final name.
        if (QString::fromLatin1(hash_.result().toHex()) != digest_) {
            fail(std::make_exception_ptr(AppUpdateError(digestMismatchMessage())));
            return;
        }
        // The rename to the final name happens here. The reply has already finished, so a failure
        // settles the promise directly with nothing to abort.
        if (!file_.commit()) {
            promise_.fail(AppUpdateError(
                QStringLiteral("Não foi possível gravar a atualização: %1").arg(file_.errorString())));
            return;
        }
        // The owner needs the execute bit to start the file on Unix. It is set before the promise
        // resolves because install() goes on from there.
        QFile::setPermissions(target_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                           QFile::WriteUser | QFile::ExeUser);
        promise_.resolve(target_);
    }

    QNetworkReply *reply_;
    // Must stay declared before target_: members are initialised in this order, and file_ reads
    // the constructor argument that target_ then moves from.
    QSaveFile file_;
    QString target_;
    QString digest_;
    AppUpdateService::Progress onProgress_;
    // Shared with the redirect handler in safeGet(), which sets it.
    std::shared_ptr<bool> refused_;
    async::Promise<QString> promise_;
    QCryptographicHash hash_;
    QTimer idle_;
    // Announced length in bytes; 0 means unknown.
    qint64 expected_ = 0;
    qint64 received_ = 0;
};

} // namespace

QFuture<QString> AppUpdateService::download(const AppRelease &release, Progress onProgress)
{
    if (!isDigest(release.sha256)) {
        return async::failed<QString>(std::make_exception_ptr(AppUpdateError(QStringLiteral(
            "A versão oferecida não publica o resumo SHA-256 do instalador; nada foi transferido."))));
    }
    // Strict parsing leaves a malformed address invalid, where the default mode would try to
    // repair it.
    const QUrl url(release.downloadUrl, QUrl::StrictMode);
    if (!isAcceptedServiceAddress(url))
        return async::failed<QString>(std::make_exception_ptr(AppUpdateError(unsafeAddressMessage())));
    // QSaveFile creates no folders, so the folder must exist first; mkpath() also succeeds when it
    // already does.
    if (!QDir().mkpath(options_.downloadDirectory)) {
        return async::failed<QString>(std::make_exception_ptr(AppUpdateError(
            QStringLiteral("Não foi possível gravar a atualização em %1.").arg(options_.downloadDirectory))));
    }
    async::Promise<QString> promise;
    auto refused = std::make_shared<bool>(false);
    QNetworkReply *reply = safeGet(client_, url, refused);
    // Deletion is deferred to the event loop, so the job's own handler for the same signal still
    // runs on a live reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    new DownloadJob(reply, targetPath(options_.downloadDirectory, release.fileName), release.sha256,
                    std::move(onProgress), options_.readInactivity, refused, promise);
    return promise.future();
}

QFuture<void> AppUpdateService::install(const AppRelease &release, Progress onProgress)
{
    // Launcher and digest are captured by value, so the last step doesn't need the service to be
    // still there.
    const std::shared_ptr<InstallerLauncher> launcher = options_.launcher;
    const QString digest = release.sha256;
    return async::then(download(release, std::move(onProgress)), [launcher, digest](const QString &path) {
        // What is started is what is on disk now, checked once more.
        if (sha256HexOfFile(path) != digest) {
            QFile::remove(path);
            throw AppUpdateError(digestMismatchMessage());
        }
        if (!launcher->start(path))
            throw AppUpdateError(QStringLiteral("Não foi possível iniciar o instalador."));
        // Reached only after a successful start; otherwise the program would close with no
        // installer running.
        launcher->endProgram();
    });
}

} // namespace korvane
