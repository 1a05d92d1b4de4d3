/*
 * Keeps the vault's files in the hidden application-data folder of a Google Drive account, reached
 * through a DriveApiClient. Each request goes through the retry template, which asks isRetryable
 * whether a failure deserves another try and waits through runAfter unless the policy brings its
 * own sleep. Listing follows Drive's page tokens until none is left, and creating lists first so
 * that an existing name yields its id without an upload. Nothing here blocks for the network:
 * results and errors arrive through futures.
 */
#include "core/sync/drive_vault_store.h"

#include "core/network/drive_errors.h"
#include "core/network/google_drive_auth_service.h"

#include <QFile>

#include <algorithm>

namespace korvane {

namespace detail {

// The timer has no parent and frees itself after firing. The calling thread needs a running event
// loop, otherwise fn never runs.
void runAfter(std::chrono::milliseconds wait, std::function<void()> fn)
{
    auto *timer = new QTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)]() {
        // Deletion is deferred to the event loop, so the timer and the closure holding fn outlive
        // the call to fn.
        timer->deleteLater();
        fn();
    });
    timer->start(wait);
}

} // namespace detail

QFuture<QString> DriveVaultStore::createFromFile(const QString &name, const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a failed future, not an exception, so callers handle one
    // kind of failure.
    if (!file.open(QIODevice::ReadOnly))
        return async::failed<QString>(std::make_exception_ptr(
            StateError(QStringLiteral("Não foi possível ler o ficheiro %1: %2").arg(path, file.errorString()))));
    return create(name, file.readAll());
}

bool DriveRetryPolicy::isRetryable(const std::exception_ptr &error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr; error must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError &) {
        return true;
    } catch (const TransportError &) {
        return true;
    } catch (const DriveApiError &e) {
        if (e.status() == 429 || e.status() >= 500)
            return true;
        // Drive uses 403 both for missing permission and for going too fast. One rate-limit reason
        // among several is enough to retry; a 403 without one is final.
        if (e.status() == 403) {
            return std::any_of(e.reasons().cbegin(), e.reasons().cend(), [](const QString &reason) {
                return reason == QLatin1String("rateLimitExceeded") ||
                       reason == QLatin1String("userRateLimitExceeded");
            });
        }
        return false;
    } catch (...) {
        return false;
    }
}

GoogleDriveVaultStore::GoogleDriveVaultStore(std::shared_ptr<BearerClient> client, QUrl driveApiUrl,
                                             QUrl driveUploadUrl, DriveRetryPolicy policy)
    : api_(std::move(client), std::move(driveApiUrl), std::move(driveUploadUrl)), policy_(std::move(policy))
{
}

GoogleDriveVaultStore::GoogleDriveVaultStore(const GoogleDriveSession &session, DriveRetryPolicy policy)
    : GoogleDriveVaultStore(session.client, session.driveApiUrl, session.driveUploadUrl, std::move(policy))
{
}

namespace {

// Reads every page of one listing, each page with its own retries.
struct ListRun : std::enable_shared_from_this<ListRun> {
    DriveApiClient api;
    DriveRetryPolicy policy;
    QString prefix;
    QList<VaultFile> files;
    async::Promise<QList<VaultFile>> promise;

    ListRun(DriveApiClient a, DriveRetryPolicy p, QString x) : api(std::move(a)), policy(std::move(p)), prefix(std::move(x)) {}

    // Fetches one page and, from its completion, the next. The run must already be owned by a
    // shared_ptr, because shared_from_this keeps it alive between requests. If a page fails for
    // good, the whole listing fails and the files gathered so far are dropped.
    void page(const QString &token)
    {
        DriveListRequest request;
        // Trashed files are left out, so createOnce does not take one for an existing file.
        request.query = QStringLiteral("name contains '") + DriveApiClient::quote(prefix) +
                        QStringLiteral("' and trashed = false");
        request.spaces = QStringLiteral("appDataFolder");
        // Without nextPageToken among the fields, the listing would end after the first page.
        request.fields = QStringLiteral("nextPageToken,files(id,name,createdTime)");
        request.pageSize = GoogleDriveVaultStore::kPageSize;
        request.pageToken = token;
        const DriveApiClient client = api;
        auto self = shared_from_this();
        auto fetched = GoogleDriveVaultStore::retry<DriveFilePage>([client, request]() { return client.list(request); },
                                                                   policy);
        async::whenFinished(fetched, [self](QFuture<DriveFilePage> done) {
            DriveFilePage result;
            try {
                result = done.result();
            } catch (...) {
                self->promise.fail(std::current_exception());
                return;
            }
            for (const DriveFileInfo &info : result.files) {
                const QString name = info.name.value_or(QString());
                // Drive's "contains" is a coarse filter; the prefix decides.
                if (info.id.isEmpty() || !name.startsWith(self->prefix))
                    continue;
                self->files.append({info.id, name, info.createdTime.value_or(Timestamp::fromMicros(0))});
            }
            if (!result.nextPageToken.isEmpty()) {
                self->page(result.nextPageToken);
                return;
            }
            // Files without a creation time carry the epoch and so come last. The order among
            // equal times is not fixed.
            std::sort(self->files.begin(), self->files.end(),
                      [](const VaultFile &a, const VaultFile &b) { return a.createdTime > b.createdTime; });
            self->promise.resolve(std::move(self->files));
        });
    }
};

QFuture<QList<VaultFile>> listVault(const DriveApiClient &api, const DriveRetryPolicy &policy, const QString &prefix)
{
    auto run = std::make_shared<ListRun>(api, policy, prefix);
    const auto future = run->promise.future();
    run->page(QString());
    return future;
}

} // namespace

QFuture<QList<VaultFile>> GoogleDriveVaultStore::list(const QString &prefix)
{
    return listVault(api_, policy_, prefix);
}

QFuture<QByteArray> GoogleDriveVaultStore::read(const QString &fileId)
{
    const DriveApiClient api = api_;
    return retry<QByteArray>([api, fileId]() { return api.download(fileId); }, policy_);
}

namespace {

using Upload = std::function<QFuture<QString>(const DriveApiClient &, const JsonObject &)>;

// A retried create whose first try reached Drive must not make a second file
// of the same name: each try first looks for one.
QFuture<QString> createOnce(const DriveApiClient &api, const DriveRetryPolicy &policy, const QString &name,
                            Upload upload)
{
    // The listing retries inside each outer try: with the default 4 attempts, a first page that
    // keeps answering 503 is requested up to 16 times.
    return GoogleDriveVaultStore::retry<QString>(
        [api, policy, name, upload]() {
            return async::then(listVault(api, policy, name), [api, name, upload](QList<VaultFile> existing) {
                // The listing matches by prefix, so a search for "snap" also returns "snap2"; only
                // the exact name counts. Among files of the same name the newest wins, and
                // contents are not compared.
                for (const VaultFile &file : existing) {
                    if (file.name == name)
                        return async::ready(file.id);
                }
                // The parent must be the folder that the listing searches, or later tries would
                // not find the file.
                const JsonObject metadata{
                    {QStringLiteral("name"), name},
                    {QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")},
                    {QStringLiteral("parents"), JsonArray{JsonValue(QStringLiteral("appDataFolder"))}}};
                return upload(api, metadata);
            });
        },
        policy);
}

} // namespace

QFuture<QString> GoogleDriveVaultStore::create(const QString &name, const QByteArray &bytes)
{
    return createOnce(api_, policy_, name, [bytes](const DriveApiClient &api, const JsonObject &metadata) {
        return api.create(metadata, bytes);
    });
}

QFuture<QString> GoogleDriveVaultStore::createFromFile(const QString &name, const QString &path)
{
    // Only the path is kept, so the local file must stay in place and unchanged until the future
    // finishes.
    return createOnce(api_, policy_, name, [path](const DriveApiClient &api, const JsonObject &metadata) {
        return api.createFromFile(metadata, path);
    });
}

QFuture<void> GoogleDriveVaultStore::remove(const QString &fileId)
{
    const DriveApiClient api = api_;
    return retry<void>([api, fileId]() { return api.remove(fileId); }, policy_);
}

} // namespace korvane
