/*
 * Stores sealed operation-log files and the recovery pair in the Drive application-data folder and
 * reads them back. The public methods start coroutines that share one Context, which holds the API
 * client, the key, the retry policy and the record of files the last upload created. Upload skips
 * chunks whose file name is already there; download skips files from that record once the caller
 * knows all their operations. Contents pass through seal and open under the same key. The record
 * has no lock, so an upload and a download should follow one another.
 */
#include "core/sync/oplog/google_drive_sync_transport.h"

#include "core/network/async.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/vault_cipher.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <vector>

namespace korvane {

using async::awaited;

// Held by shared pointer in the transport and in each running coroutine, so a run can finish after
// the transport is gone.
struct GoogleDriveSyncTransport::Context {
    DriveApiClient api;
    QString key;
    DriveRetryPolicy policy;
    // The files the last upload created, with the operations each holds.
    QHash<QString, QStringList> created;

    // Takes a function rather than a future because each attempt has to send a new request.
    template <typename T>
    QFuture<T> retry(std::function<QFuture<T>()> action) const
    {
        return GoogleDriveVaultStore::retry<T>(std::move(action), policy);
    }

    // The client is copied into the action, so a later attempt does not depend on this call's
    // stack.
    QFuture<DriveFilePage> list(DriveListRequest request) const
    {
        const DriveApiClient client = api;
        return retry<DriveFilePage>([client, request]() { return client.list(request); });
    }

    // Returns the bytes as stored, still sealed; the callers open them.
    QFuture<QByteArray> read(const QString &fileId) const
    {
        const DriveApiClient client = api;
        return retry<QByteArray>([client, fileId]() { return client.download(fileId); });
    }
};

namespace {

// Operation-log files carry no company id a new computer could know before
// it has the shop's data, so they are bound to this fixed context instead;
// the key alone is the shop's.
const QString kSealContext = QStringLiteral("operation-log");
const QString kJsonMime = QStringLiteral("application/json");

using Context = GoogleDriveSyncTransport::Context;

// The name goes through quote because a quote mark inside it would end the query's string early.
// Files in the trash do not count as existing.
QString nameQuery(const QString &name)
{
    return QStringLiteral("name = '") + DriveApiClient::quote(name) + QStringLiteral("' and trashed = false");
}

// The appDataFolder parent puts the file in the application's own hidden folder. It is set at
// creation only; upsertFile sends no parent when it replaces content.
JsonObject newFileMetadata(const QString &name, const QString &mime)
{
    return JsonObject{{QStringLiteral("name"), name},
                      {QStringLiteral("mimeType"), mime},
                      {QStringLiteral("parents"), JsonArray{JsonValue(QStringLiteral("appDataFolder"))}}};
}

// Returns none for invalid bytes instead of text with replacement characters. Stateless makes a
// sequence cut off at the end an error too. The conversion takes place in the assignment to text,
// so hasError has to be asked after it.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The envelopes of one file in order, up to its first bad element.
QList<SyncEnvelope> envelopesOf(const QString &text)
{
    QList<SyncEnvelope> out;
    QString error;
    const JsonValue value = parseJson(text, &error);
    // Text that is not JSON gives an empty list, not an error.
    if (!error.isEmpty())
        return out;
    // A file holding a single value instead of a list is read as a list of one.
    const JsonArray items = value.isArray() ? value.array() : JsonArray{value};
    // Of three elements with a bad second one, only the first is returned.
    for (const JsonValue &item : items) {
        try {
            out.append(SyncEnvelope::fromJson(item));
        } catch (const EnvelopeFormatError &) {
            break;
        }
    }
    return out;
}

// The parameters are taken by value because a coroutine may run on after its caller's variables
// are gone.
QFuture<std::optional<QString>> findByName(std::shared_ptr<Context> c, QString name)
{
    DriveListRequest request;
    request.query = nameQuery(name);
    request.fields = QStringLiteral("files(id,name,modifiedTime)");
    // Drive allows several files of one name; the first one listed is used.
    request.pageSize = 1;
    auto listing = c->list(request);
    const DriveFilePage page = co_await awaited(listing);
    // Looks at the first entry only. One without an id counts as not found.
    for (const DriveFileInfo &file : page.files) {
        if (!file.id.isEmpty())
            co_return file.id;
        break;
    }
    co_return std::nullopt;
}

// Looks the name up, then creates the file or replaces the content under the id it found, so
// repeated snapshots reuse one file.
QFuture<void> upsertFile(std::shared_ptr<Context> c, QString name, QString mime, QByteArray content)
{
    auto finding = findByName(c, name);
    const std::optional<QString> id = co_await awaited(finding);
    const DriveApiClient api = c->api;
    if (!id) {
        auto creating = c->retry<QString>([api, name, mime, content]() {
            return api.create(newFileMetadata(name, mime), content, mime);
        });
        co_await awaited(creating);
    } else {
        const QString fileId = *id;
        auto replacing = c->retry<void>([api, fileId, mime, content]() {
            return api.update(fileId, JsonObject{{QStringLiteral("mimeType"), mime}}, content, mime);
        });
        co_await awaited(replacing);
    }
}

// Reads kept in flight at once.
constexpr qsizetype kInFlight = 4;

// Writes the list by hand, envelope by envelope: two envelopes become [a,b]. The resulting UTF-8
// text is sealed as a whole, so a file opens completely or not at all.
QByteArray sealChunk(const QList<SyncEnvelope> &chunk, const QString &key)
{
    QString text;
    // A size guess to save reallocations, 51200 characters for a full chunk of 100; longer text
    // still fits, as the string grows.
    text.reserve(chunk.size() * 512);
    text += QLatin1Char('[');
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        if (i)
            text += QLatin1Char(',');
        chunk[i].writeJson(text);
    }
    text += QLatin1Char(']');
    return GoogleDriveSyncTransport::seal(text.toUtf8(), key);
}

// The chunk sealed on the thread pool.
QFuture<QByteArray> sealAside(QList<SyncEnvelope> chunk, QString key)
{
    // The lambda owns its chunk and key, so the work stays valid if the upload ends before the
    // sealing does.
    return async::onPool([chunk = std::move(chunk), key = std::move(key)] { return sealChunk(chunk, key); });
}

// A page of the listing of every operation-log file.
DriveListRequest syncFilesPage(const QString &token)
{
    // An empty token asks for the first page. downloadAll checks the prefix again itself, while
    // existingNames leads to comparisons of whole names.
    DriveListRequest request;
    request.query = QStringLiteral("name contains 'sync-' and trashed = false");
    request.fields = QStringLiteral("nextPageToken,files(id,name)");
    request.pageSize = GoogleDriveSyncTransport::kPageSize;
    request.pageToken = token;
    return request;
}

// The names of the operation-log files there now, a page of a thousand per
// request.
QFuture<QSet<QString>> existingNames(std::shared_ptr<Context> c)
{
    QSet<QString> names;
    QString token;
    do {
        auto listing = c->list(syncFilesPage(token));
        const DriveFilePage page = co_await awaited(listing);
        for (const DriveFileInfo &file : page.files)
            if (!file.id.isEmpty() && file.name)
                names.insert(*file.name);
        // Drive gives an empty token with the last page, which ends the loop.
        token = page.nextPageToken;
    } while (!token.isEmpty());
    co_return names;
}

// One chunk's name is looked up alone; several are looked up in one listing
// of the folder rather than a request each. The files are created one after
// another, in order, so they are listed in the order they were published.
QFuture<void> uploadAll(std::shared_ptr<Context> c, QList<SyncEnvelope> envelopes)
{
    // Cleared even for an empty upload, so the record describes the latest call and not an earlier
    // one.
    c->created.clear();
    if (envelopes.isEmpty())
        co_return;
    const DriveApiClient api = c->api;
    const QString key = c->key;
    // The chunks whose files are missing on Drive, in publishing order.
    std::vector<QList<SyncEnvelope>> toCreate;
    if (envelopes.size() <= GoogleDriveSyncTransport::kChunkSize) {
        DriveListRequest request;
        request.query = nameQuery(GoogleDriveSyncTransport::fileName(envelopes));
        request.fields = QStringLiteral("files(id)");
        auto listing = c->list(request);
        const DriveFilePage page = co_await awaited(listing);
        // A file already there is not added to created, so the next download reads it like a file
        // from another computer.
        if (page.files.isEmpty())
            toCreate.push_back(envelopes);
    } else {
        auto listing = existingNames(c);
        const QSet<QString> existing = co_await awaited(listing);
        // 250 envelopes give chunks of 100, 100 and 50. The names come from the first and last
        // envelope of each chunk, so a repeated run finds its files only if it passes the same
        // envelopes from the same starting point.
        for (qsizetype start = 0; start < envelopes.size(); start += GoogleDriveSyncTransport::kChunkSize) {
            QList<SyncEnvelope> chunk = envelopes.mid(start, GoogleDriveSyncTransport::kChunkSize);
            // A file of that name is never overwritten: a run that stopped
            // half way finds its chunks again.
            if (!existing.contains(GoogleDriveSyncTransport::fileName(chunk)))
                toCreate.push_back(std::move(chunk));
        }
    }
    // The next chunk is sealed while the current one is on its way; the
    // files are still created one after another.
    QFuture<QByteArray> sealing;
    // With nothing to create, sealing stays an empty future and the loop below does not touch it.
    if (!toCreate.empty())
        sealing = sealAside(toCreate.front(), key);
    for (size_t i = 0; i < toCreate.size(); ++i) {
        const QList<SyncEnvelope> &chunk = toCreate[i];
        const QString name = GoogleDriveSyncTransport::fileName(chunk);
        const QByteArray content = co_await awaited(sealing);
        // Started before the current file is created, so sealing overlaps the network wait. At
        // most one chunk is sealed ahead, which bounds the memory used.
        if (i + 1 < toCreate.size())
            sealing = sealAside(toCreate[i + 1], key);
        auto creating = c->retry<QString>([api, name, content]() {
            return api.create(newFileMetadata(name, kJsonMime), content, kJsonMime);
        });
        co_await awaited(creating);
        // Recorded after the creation succeeded: if a later chunk fails, created still lists the
        // files that were made.
        QStringList ids;
        ids.reserve(chunk.size());
        for (const SyncEnvelope &e : chunk)
            ids << e.operationId;
        c->created.insert(name, ids);
    }
}

// A file this transport created holds only the operations it was given; once
// all of them are known, reading it back would bring nothing.
bool holdsOnlyKnown(const Context &c, const QString &name, const QSet<QString> &known)
{
    const auto found = c.created.constFind(name);
    // Files from other computers or earlier runs are not in the record, so they are read.
    if (found == c.created.constEnd())
        return false;
    // One unknown operation is enough: a file made with a and b is read again when only a is
    // known.
    for (const QString &id : *found)
        if (!known.contains(id))
            return false;
    return true;
}

// The files of a page are read a few at once and taken in page order.
QFuture<SyncDownload> downloadAll(std::shared_ptr<Context> c, QSet<QString> known)
{
    SyncDownload result;
    QString token;
    do {
        auto listing = c->list(syncFilesPage(token));
        const DriveFilePage page = co_await awaited(listing);
        std::vector<std::pair<QString, QString>> toRead; // name, id
        for (const DriveFileInfo &file : page.files) {
            const QString name = file.name.value_or(QString());
            // A file without a name becomes an empty string above and fails the prefix test here.
            if (file.id.isEmpty() || !name.startsWith(QLatin1String("sync-")) || holdsOnlyKnown(*c, name, known))
                continue;
            toRead.emplace_back(name, file.id);
        }
        std::deque<QFuture<QByteArray>> reads;
        // The index of the next file to request, which runs ahead of i.
        size_t started = 0;
        for (size_t i = 0; i < toRead.size(); ++i) {
            // Tops the window up to four reads. With ten files, i = 0 starts files 0 to 3, i = 1
            // adds file 4, and from i = 6 on there is none left to start.
            while (started < toRead.size() && started < i + size_t(kInFlight))
                reads.push_back(c->read(toRead[started++].second));
            // Reads are added and removed in file order, so the front one belongs to toRead[i].
            // Taking whichever finished first would pair contents with the wrong name and lose the
            // published order.
            const QFuture<QByteArray> reading = reads.front();
            reads.pop_front();
            const QByteArray sealed = co_await awaited(reading);
            const QString &name = toRead[i].first;
            QByteArray plain;
            // A file that does not open is listed by name and the rest are still read. A read that
            // fails is awaited outside this try, so it ends the whole download.
            try {
                plain = GoogleDriveSyncTransport::open(sealed, c->key);
            } catch (const VaultAuthenticationError &) {
                result.refusedFiles.append(name);
                continue;
            } catch (const DriveFormatError &) {
                result.refusedFiles.append(name);
                continue;
            }
            const std::optional<QString> text = decodeUtf8(plain);
            if (!text)
                continue;
            // A file can mix known and new operations, so each envelope is checked. known does not
            // grow here: an operation stored in two files is returned twice.
            for (SyncEnvelope &e : envelopesOf(*text)) {
                if (!known.contains(e.operationId))
                    result.envelopes.append(std::move(e));
            }
        }
        token = page.nextPageToken;
    } while (!token.isEmpty());
    // Stable: envelopes of one instant keep the order they were published in.
    std::stable_sort(result.envelopes.begin(), result.envelopes.end(),
                     [](const SyncEnvelope &a, const SyncEnvelope &b) { return a.createdAt < b.createdAt; });
    co_return result;
}

QFuture<std::optional<RecoveryCopy>> downloadPair(std::shared_ptr<Context> c)
{
    auto findingDatabase = findByName(c, QString::fromLatin1(GoogleDriveSyncTransport::kSnapshotDatabase));
    const std::optional<QString> databaseId = co_await awaited(findingDatabase);
    auto findingDescription = findByName(c, QString::fromLatin1(GoogleDriveSyncTransport::kSnapshotDescription));
    const std::optional<QString> descriptionId = co_await awaited(findingDescription);
    // Decided before anything is downloaded, so a first upload that has written only the database
    // reads as no copy at all.
    if (!databaseId || !descriptionId)
        co_return std::nullopt;
    // The two reads are separate requests, and another computer may replace a file between them.
    // That is not noticed here; restoreRun compares the checksum.
    auto readingDatabase = c->read(*databaseId);
    const QByteArray sealed = co_await awaited(readingDatabase);
    auto readingDescription = c->read(*descriptionId);
    const QByteArray descriptionBytes = co_await awaited(readingDescription);
    RecoveryCopy copy;
    // Left uncaught on purpose of the caller: restoreRun turns the VaultAuthenticationError into
    // its message about the key.
    copy.database = GoogleDriveSyncTransport::open(sealed, c->key);
    // Sealed like the copy; one an earlier version wrote in the clear is read
    // as it is (it only names the copy's checksum).
    QByteArray plain = descriptionBytes;
    // When open throws DriveFormatError, plain still holds the bytes as stored. A
    // VaultAuthenticationError is not caught, so a sealed description that fails under this key
    // fails the download.
    try {
        plain = GoogleDriveSyncTransport::open(descriptionBytes, c->key);
    } catch (const DriveFormatError &) {
    }
    const std::optional<QString> text = decodeUtf8(plain);
    QString error;
    // Bytes that are not UTF-8 give an empty value, which fails the object test below just as a
    // JSON list would.
    const JsonValue description = text ? parseJson(*text, &error) : JsonValue();
    if (!description.isObject())
        throw DriveFormatError(QStringLiteral("A descrição do snapshot de recuperação é inválida."));
    copy.description = description.object();
    co_return copy;
}

// Tells that both names exist, not that the two files match or open under a key. The second lookup
// is skipped when the database is missing.
QFuture<bool> pairPresent(std::shared_ptr<Context> c)
{
    auto findingDatabase = findByName(c, QString::fromLatin1(GoogleDriveSyncTransport::kSnapshotDatabase));
    const std::optional<QString> databaseId = co_await awaited(findingDatabase);
    if (!databaseId)
        co_return false;
    auto findingDescription = findByName(c, QString::fromLatin1(GoogleDriveSyncTransport::kSnapshotDescription));
    const std::optional<QString> descriptionId = co_await awaited(findingDescription);
    co_return descriptionId.has_value();
}

// The description is written after the database upload has finished. If the run stops in between,
// Drive holds a new database beside the previous description, whose checksum does not fit changed
// bytes, so restoreRun refuses the pair until an upload completes.
QFuture<void> uploadPair(std::shared_ptr<Context> c, QByteArray database, JsonObject description)
{
    auto writingDatabase = upsertFile(c, QString::fromLatin1(GoogleDriveSyncTransport::kSnapshotDatabase),
                                      QStringLiteral("application/vnd.sqlite3"),
                                      GoogleDriveSyncTransport::seal(database, c->key));
    co_await awaited(writingDatabase);
    auto writingDescription =
        upsertFile(c, QString::fromLatin1(GoogleDriveSyncTransport::kSnapshotDescription), kJsonMime,
                   GoogleDriveSyncTransport::seal(JsonValue(std::move(description)).toJsonText().toUtf8(), c->key));
    co_await awaited(writingDescription);
}

// Turns an exception thrown while starting into a failed future, so callers handle errors in one
// place. start is called before this returns, which is why the lambdas passed in may capture by
// reference.
template <typename T, typename F>
QFuture<T> started(F &&start)
{
    try {
        return start();
    } catch (...) {
        return async::failed<T>(std::current_exception());
    }
}

} // namespace

// The key is not tested here; a wrong one shows when a stored file is opened.
GoogleDriveSyncTransport::GoogleDriveSyncTransport(std::shared_ptr<BearerClient> client, QUrl driveApiUrl,
                                                   QUrl driveUploadUrl, QString recoveryKey, DriveRetryPolicy policy)
    : c_(std::make_shared<Context>(Context{DriveApiClient(std::move(client), std::move(driveApiUrl), std::move(driveUploadUrl)),
                                           std::move(recoveryKey), std::move(policy), {}}))
{
}

// Takes the client and both addresses from the session and uses the default retry policy.
GoogleDriveSyncTransport::GoogleDriveSyncTransport(const GoogleDriveSession &session, QString recoveryKey)
    : GoogleDriveSyncTransport(session.client, session.driveApiUrl, session.driveUploadUrl, std::move(recoveryKey))
{
}

// Four attempts leave three waits: 400, then 800 + 137 = 937, then 1600 + 2 × 137 = 1874 ms,
// together 3211 ms.
DriveRetryPolicy GoogleDriveSyncTransport::retryPolicy()
{
    DriveRetryPolicy policy;
    policy.attempts = 4;
    policy.firstWait = std::chrono::milliseconds(400);
    policy.stepWait = std::chrono::milliseconds(137);
    return policy;
}

// The chunk must not be empty; uploadAll returns before this for an empty list. Device d1 with
// operations a1 to a9 gives sync-d1-a1-a9.json, and a chunk of one repeats its id:
// sync-d1-a1-a1.json.
QString GoogleDriveSyncTransport::fileName(const QList<SyncEnvelope> &chunk)
{
    return QStringLiteral("sync-") + chunk.first().deviceId + QLatin1Char('-') + chunk.first().operationId +
           QLatin1Char('-') + chunk.last().operationId + QStringLiteral(".json");
}

// The context must be the same here and in open. Changing it would leave the files already on
// Drive unreadable.
QByteArray GoogleDriveSyncTransport::seal(const QByteArray &plain, const QString &recoveryKey)
{
    return VaultCipher::encrypt(plain, recoveryKey, kSealContext);
}

QByteArray GoogleDriveSyncTransport::open(const QByteArray &sealed, const QString &recoveryKey)
{
    return VaultCipher::decrypt(sealed, recoveryKey, kSealContext);
}

// Finishes when the last missing chunk has been created. After a failure the files already made
// stay, and a repeated call with the same list skips them.
QFuture<void> GoogleDriveSyncTransport::upload(QList<SyncEnvelope> envelopes)
{
    auto c = c_;
    return started<void>([&] { return uploadAll(c, std::move(envelopes)); });
}

// known holds the operations the caller already has. The result leaves them out and is sorted by
// creation time across all pages.
QFuture<SyncDownload> GoogleDriveSyncTransport::download(QSet<QString> known)
{
    auto c = c_;
    return started<SyncDownload>([&] { return downloadAll(c, std::move(known)); });
}

// Both contents are sealed inside the coroutine, not on the pool as the log chunks are.
QFuture<void> GoogleDriveSyncTransport::uploadRecoverySnapshot(QByteArray database, JsonObject description)
{
    auto c = c_;
    return started<void>([&] { return uploadPair(c, std::move(database), std::move(description)); });
}

// Does not check that the two files belong together; the caller has to compare the checksum before
// using the copy.
QFuture<std::optional<RecoveryCopy>> GoogleDriveSyncTransport::downloadRecoverySnapshot()
{
    auto c = c_;
    return started<std::optional<RecoveryCopy>>([&] { return downloadPair(c); });
}

// Costs at most two lookups apart from retries, so it can be asked before a key is known.
QFuture<bool> GoogleDriveSyncTransport::hasRecoverySnapshot()
{
    auto c = c_;
    return started<bool>([&] { return pairPresent(c); });
}

} // namespace korvane
