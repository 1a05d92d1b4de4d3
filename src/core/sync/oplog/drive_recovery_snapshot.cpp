/*
 * Makes and restores the whole-database recovery copy. An upload has BackupService write a backup
 * file, then hands its bytes and description to the transport. A restore goes on only when no
 * business records are counted: it downloads the pair, checks the checksum, gives the copy this
 * computer's identity, keeps the recovery key and then swaps the file in. Each public call copies
 * the members into a Run, so the coroutines do not need the DriveRecoverySnapshot object itself.
 * Whatever they throw is turned into a StorageFailure by settled.
 */
#include "core/sync/oplog/drive_recovery_snapshot.h"

#include "core/backup/backup_service.h"
#include "core/database/app_database.h"
#include "core/database/shop_company.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/drive_vault_store.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/oplog/operation_log_key.h"
#include "core/network/vault_secrets.h"
#include "core/utils/clock.h"
#include "core/utils/durable_file.h"
#include "core/utils/sha256.h"
#include "core/utils/uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvane {

namespace {

using async::awaited;

// The first two go with a StorageFailure for whatever a run throws; kCorrupt and kWrongKey are
// validation failures that restoreRun returns itself.
const QString kUploadFailed = QStringLiteral("Não foi possível atualizar o snapshot de recuperação.");
const QString kRecoveryFailed = QStringLiteral("Não foi possível recuperar os dados do Google Drive.");
const QString kCorrupt = QStringLiteral("O snapshot do Google Drive está corrompido.");
const QString kWrongKey = QStringLiteral(
    "A chave de recuperação não corresponde a esta loja. Confirme a chave guardada no computador principal.");

// Passed by value, so each coroutine frame holds its own copy. The raw pointers are not owned:
// database, clock and generator must live until the run's future finishes.
struct Run {
    AppDatabase *db;
    std::shared_ptr<GoogleDriveSyncTransport> transport;
    QString documents;
    const Clock *clock;
    UuidGenerator *uuids;
    // The total number of reads, not the extra ones: 3 means up to three downloads with two waits
    // between them, and 1 or less still means one.
    int pairReads;
    std::chrono::milliseconds pairWait;
    // Null unless keepKey was called; the restore then installs the copy without keeping a key.
    std::shared_ptr<VaultSecrets> keySecrets;
    QString keyAccount;
    QString key;
};

// Deleted products, sales and purchases do not count, but inventory movements have no such filter:
// no live products, sales or purchases and two movements give 2, which is enough to stop a
// restore.
int businessRecordCount(Database &db)
{
    return static_cast<int>(db.selectSingle(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM products WHERE deleted_at IS NULL) "
        "+ (SELECT COUNT(*) FROM sales WHERE deleted_at IS NULL) "
        "+ (SELECT COUNT(*) FROM purchases WHERE deleted_at IS NULL) "
        "+ (SELECT COUNT(*) FROM inventory_movements)")).at(0).toInteger());
}

// Returns at once with a future that resolves after the wait, so a coroutine can pause without
// blocking the thread.
QFuture<void> delay(std::chrono::milliseconds wait)
{
    async::Promise<void> done;
    detail::runAfter(wait, [done]() { done.resolve(); });
    return done.future();
}

// The description's checksum names these very bytes (in lower case, exactly).
bool belongTogether(const RecoveryCopy &copy)
{
    for (const auto &[key, value] : copy.description) {
        if (key == QLatin1String("checksum"))
            return value.isString() && value.toString() == sha256Hex(copy.database);
    }
    // A description without a checksum counts as a mismatch, so the pair is read again and in the
    // end reported as corrupt.
    return false;
}

// Stepping is what executes the statement; rows it might return are dropped.
void runStatement(const Connection &connection, const QString &sql, const SqlValues &binds)
{
    Statement statement = connection.prepare(sql);
    statement.bindAll(binds);
    while (statement.step()) {
    }
}

// The downloaded copy loses the sync markers, the vault binding and the
// signed-in user of the computer that made it, and takes this computer's
// device id; its document counters go, so numbers start again under this
// computer's own device piece instead of repeating the other's. Returns the
// copy's company id.
QString prepareInstalledCopy(const QString &path, const QString &deviceId, Timestamp now)
{
    Connection connection = Connection::open(path, Connection::Mode::Aside);
    // One transaction, so the copy never ends up with the identity of one computer in some rows
    // and of the other in the rest. IMMEDIATE takes the write lock before the first read.
    connection.execute("BEGIN IMMEDIATE");
    QString companyId;
    try {
        // Without a company the id stays empty, and restoreRun then keeps no key.
        if (const auto company = readShopCompany(connection))
            companyId = company->id;
        connection.execute("DELETE FROM app_settings WHERE key LIKE 'sync.%' OR key = 'session.current_user'");
        runStatement(connection, QStringLiteral("UPDATE companies SET device_id = ?"), {deviceId});
        // Replaces the row of the computer that made the copy, or adds one if there is none. The
        // id is written as bare text, since restoreRun reads this row without parsing JSON.
        runStatement(connection,
                     QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) "
                                    "VALUES ('device.id', ?, ?)"),
                     {deviceId, now});
        connection.execute("DELETE FROM document_sequences");
        connection.execute("COMMIT");
    } catch (...) {
        connection.execute("ROLLBACK");
        throw;
    }
    return companyId;
}

// A failed backup is returned with its own failure; a file that cannot be read, or an upload that
// fails, is thrown and gets its message in settled.
QFuture<Result<void>> uploadRun(Run r)
{
    const QString target = r.documents + QStringLiteral("/sync_snapshots/latest-recovery.sqlite");
    auto copying = r.db->run([target](AppDatabase &db) { return BackupService(db).create(target); });
    const Result<BackupMetadata> made = co_await awaited(copying);
    if (made.isFailure())
        co_return Result<void>(made.failure());
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read " + target + ": " + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    file.close();
    // The checksum that belongTogether looks for must come from this backup metadata, as nothing
    // below adds one.
    JsonObject description = made.value().toJson().object();
    // Only the file's name: no folder of this computer leaves it.
    for (auto &[key, value] : description) {
        // A path ending in /sync_snapshots/latest-recovery.sqlite becomes latest-recovery.sqlite.
        if (key == QLatin1String("path"))
            value = QFileInfo(target).fileName();
    }
    description.emplace_back(QStringLiteral("appVersion"), QStringLiteral("1.0.0"));
    description.emplace_back(QStringLiteral("purpose"), QStringLiteral("initial-device-recovery"));
    auto uploading = r.transport->uploadRecoverySnapshot(bytes, std::move(description));
    co_await awaited(uploading);
    co_return Result<void>();
}

// Both values are read in one db->run call. deviceId is none when the settings row does not exist.
struct LocalState {
    int records = 0;
    std::optional<QString> deviceId;
};

// Nothing before the last step writes to the active database, so a run that ends earlier leaves it
// as it was.
QFuture<Result<InitialDriveRecovery>> restoreRun(Run r)
{
    auto reading = r.db->run([](AppDatabase &db) {
        LocalState state;
        state.records = businessRecordCount(db);
        if (const auto row = db.selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'device.id'")))
            state.deviceId = row->at(0).toText();
        return state;
    });
    const LocalState local = co_await awaited(reading);
    if (local.records > 0)
        co_return Result<InitialDriveRecovery>(InitialDriveRecovery::localDataPresent);

    std::optional<RecoveryCopy> copy;
    for (int read = 1;; ++read) {
        // The limit of 120 seconds applies to each read, not to the loop: three reads and two
        // waits of 2 seconds can take up to 364 seconds.
        auto downloading = detail::withTimeout(r.transport->downloadRecoverySnapshot(),
                                               std::chrono::milliseconds(DriveRecoverySnapshot::kDownloadLimit));
        // A key that does not fit is answered at once, as reading again would not help. Other
        // errors are not caught here and reach settled.
        bool opened = true;
        try {
            copy = co_await awaited(downloading);
        } catch (const VaultAuthenticationError &) {
            opened = false;
        }
        if (!opened)
            co_return Result<InitialDriveRecovery>(ValidationFailure(kWrongKey));
        if (!copy)
            co_return Result<InitialDriveRecovery>(InitialDriveRecovery::noRemoteSnapshot);
        if (belongTogether(*copy))
            break;
        // A computer may be between writing the two files: read the pair again.
        if (read >= r.pairReads)
            co_return Result<InitialDriveRecovery>(ValidationFailure(kCorrupt));
        auto waiting = delay(r.pairWait);
        co_await awaited(waiting);
    }

    // An id this computer already has is kept; a missing or empty one is replaced by a new UUID.
    const QString deviceId = local.deviceId && !local.deviceId->isEmpty() ? *local.deviceId : r.uuids->v4();
    const Timestamp now = r.clock->nowUtc();
    const QString source = r.documents + QStringLiteral("/sync_snapshots/downloaded-recovery.sqlite");
    // The time in the name gives restores at different milliseconds separate rollback files.
    const QString rollback = r.documents + QStringLiteral("/backups/pre-drive-recovery-%1.sqlite").arg(now.millis());
    const QByteArray bytes = copy->database;
    AppDatabase *db = r.db;
    // File and SQLite work runs on the pool, away from the event loop. The bytes must be on disk
    // before prepareInstalledCopy opens the file.
    auto preparing = async::onPool([bytes, source, rollback, deviceId, now]() {
        QDir().mkpath(QFileInfo(source).absolutePath());
        QDir().mkpath(QFileInfo(rollback).absolutePath());
        writeFileDurably(source, bytes);
        return prepareInstalledCopy(source, deviceId, now);
    });
    const QString companyId = co_await awaited(preparing);
    if (r.keySecrets && !companyId.isEmpty()) {
        // Kept before the database is replaced: the restarted program must
        // never start the shop's log under a key of its own. The person typed
        // it, so it is the key they keep.
        auto keeping = OperationLogKey::keep(r.keySecrets, companyId, r.keyAccount, r.key);
        // Awaited before the install starts, so an exception here ends the run with the old
        // database still in place.
        co_await awaited(keeping);
    }
    auto installing = async::onPool([db, source, rollback]() -> Result<InitialDriveRecovery> {
        const Result<RestoreMetadata> restored = BackupService(*db).restore(source, db->path(), rollback);
        if (restored.isFailure())
            return restored.failure();
        return InitialDriveRecovery::restored;
    });
    const Result<InitialDriveRecovery> outcome = co_await awaited(installing);
    co_return outcome;
}

// The run's outcome, with an error of any step as a storage failure.
template <typename T>
QFuture<Result<T>> settled(std::function<QFuture<Result<T>>()> start, QString message)
{
    async::Promise<Result<T>> promise;
    QFuture<Result<T>> run;
    // start may throw before it returns a future; that error is put into a failed future so it
    // takes the same path as a later one.
    try {
        run = start();
    } catch (...) {
        run = async::failed<Result<T>>(std::current_exception());
    }
    // result() throws the stored exception again, which is how a failed step gets here. A failure
    // that the run returned as a Result passes through unchanged.
    async::whenFinished(run, [promise, message](QFuture<Result<T>> done) {
        try {
            promise.resolve(done.result());
        } catch (...) {
            promise.resolve(Result<T>(StorageFailure(message, std::current_exception())));
        }
    });
    return promise.future();
}

} // namespace

DriveRecoverySnapshot::DriveRecoverySnapshot(AppDatabase &db, std::shared_ptr<GoogleDriveSyncTransport> transport,
                                             QString documentsDir)
    : DriveRecoverySnapshot(db, std::move(transport), std::move(documentsDir), Clock::system(), UuidGenerator::instance())
{
}

// Clock and generator are held by reference and must outlive this object and its runs.
DriveRecoverySnapshot::DriveRecoverySnapshot(AppDatabase &db, std::shared_ptr<GoogleDriveSyncTransport> transport,
                                             QString documentsDir, const Clock &clock, UuidGenerator &uuids)
    : db_(db), transport_(std::move(transport)), documents_(std::move(documentsDir)), clock_(clock), uuids_(uuids)
{
}

// Only stores the values. A restore copies them when it starts, so call this first; a later call
// does not reach a run under way.
void DriveRecoverySnapshot::keepKey(std::shared_ptr<VaultSecrets> secrets, QString accountId, QString key)
{
    keySecrets_ = std::move(secrets);
    keyAccount_ = std::move(accountId);
    key_ = std::move(key);
}

int DriveRecoverySnapshot::_businessRecordCount()
{
    return businessRecordCount(db_);
}

// The backup and the upload go on after this returns; the future tells when both are done.
QFuture<Result<void>> DriveRecoverySnapshot::uploadLatest()
{
    const Run r{&db_, transport_, documents_, &clock_, &uuids_, pairReads_, pairWait_, keySecrets_, keyAccount_, key_};
    return settled<void>([r]() { return uploadRun(r); }, kUploadFailed);
}

// Failures the caller can explain to the person, such as a wrong key, keep their own message;
// thrown errors carry kRecoveryFailed.
QFuture<Result<InitialDriveRecovery>> DriveRecoverySnapshot::restoreIfLocalIsFresh()
{
    const Run r{&db_, transport_, documents_, &clock_, &uuids_, pairReads_, pairWait_, keySecrets_, keyAccount_, key_};
    return settled<InitialDriveRecovery>([r]() { return restoreRun(r); }, kRecoveryFailed);
}

} // namespace korvane
