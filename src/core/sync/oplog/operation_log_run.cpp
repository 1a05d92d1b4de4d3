/*
 * Drives one exchange with Drive and, separately, the first recovery of a shop onto a computer
 * without business records. Both public functions start a coroutine and return its future, turning
 * anything thrown by that call into a failed future. The exchange reads the company, then its key,
 * then synchronizes, then refreshes the recovery copy, each step waiting for the one before.
 * Recovery goes from the cheapest check to the costliest: local records, the remote copy, the
 * person's key, the restore. Both keep a plain pointer to the database, which must outlive the
 * future.
 */
#include "core/sync/oplog/operation_log_run.h"

#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/database/shop_company.h"
#include "core/network/async.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/oplog/drive_recovery_snapshot.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/oplog/operation_log_key.h"
#include "core/sync/oplog/sync_engine.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/log_categories.h"
#include "core/network/vault_secrets.h"


namespace korvane {

namespace {

using async::awaited;

// The text recorded for a failed step: its message, a blank, its cause in
// words (the cause's own text goes to the log).
StateError stepFailed(const AppFailure &failure)
{
    // A failure without a cause leaves this empty, so the text is then the message followed by a
    // single blank.
    const QString cause = failure.hasCause() ? BackgroundSyncCoordinator::failureInWords(failure.cause()) : QString();
    return StateError(failure.message() + QLatin1Char(' ') + cause);
}

QFuture<bool> run(AppDatabase *db, GoogleDriveSession session, std::shared_ptr<VaultSecrets> secrets, QString documents)
{
    // The company id is half of the vault name the key is stored under, so a database without a
    // company row ends the run before the vault or Drive is touched.
    auto readingCompany = db->run([](AppDatabase &d) {
        const auto company = readShopCompany(d);
        if (!company)
            throw DatabaseError(QStringLiteral("No company row"));
        return company->id;
    });
    const QString companyId = co_await awaited(readingCompany);
    auto readingKey = OperationLogKey::read(secrets, companyId, session.accountId);
    const OperationLogKey key = co_await awaited(readingKey);
    // Nothing leaves this computer sealed with a key its owner does not hold;
    // the synchronisation page asks them to keep one.
    if (!key.kept) {
        qCInfo(lcBackgroundSync) << "operation log: the shop's recovery key has not been kept by its owner yet;"
                                    " nothing exchanged";
        co_return false;
    }

    // Dereferencing the key needs no check here, because OperationLogKey::read sets kept only
    // after it has found a key that is not empty.
    auto transport = std::make_shared<GoogleDriveSyncTransport>(session, *key.key);
    auto syncing = SyncEngine(*db, transport).synchronize();
    const Result<SyncSummary> summary = co_await awaited(syncing);
    if (summary.isFailure())
        throw stepFailed(summary.failure());
    // A run with 0 uploaded and 0 applied has changed no shop data, so the copy is left alone.
    // With 0 uploaded and 3 applied it is refreshed.
    if (summary.value().uploaded > 0 || summary.value().applied > 0) {
        auto copying = DriveRecoverySnapshot(*db, transport, documents).uploadLatest();
        const Result<void> copied = co_await awaited(copying);
        if (copied.isFailure())
            throw stepFailed(copied.failure());
    }
    // Refusals are raised last, so they hold up neither the exchange nor the recovery copy. The
    // arguments follow the message's order: files first, then operations.
    if (summary.value().refused > 0 || summary.value().refusedFiles > 0)
        throw StateError(QString::fromUtf8(kRefusedMessage),
                         {QString::number(summary.value().refusedFiles), QString::number(summary.value().refused)});
    co_return true;
}

using Recovery = std::optional<Result<InitialDriveRecovery>>;

QFuture<Recovery> recover(AppDatabase *db, GoogleDriveSession session, std::shared_ptr<VaultSecrets> secrets,
                          QString documents, RecoveryKeyRequest askKey)
{
    // Only local rows are counted, so no transport is given. One business record is enough to end
    // the recovery here.
    auto counting = db->run([documents](AppDatabase &d) {
        return DriveRecoverySnapshot(d, nullptr, documents)._businessRecordCount();
    });
    const int records = co_await awaited(counting);
    if (records > 0)
        co_return Recovery(InitialDriveRecovery::localDataPresent);
    auto looking = GoogleDriveSyncTransport(session, QString()).hasRecoverySnapshot();
    const bool present = co_await awaited(looking);
    if (!present)
        co_return Recovery(InitialDriveRecovery::noRemoteSnapshot);
    auto asking = askKey();
    const std::optional<QString> typed = co_await awaited(asking);
    // An empty optional means cancelled and is neither a success nor a failure; nothing has been
    // stored at this point.
    if (!typed)
        co_return std::nullopt;
    // The typed text is normalized once, so the transport that opens the copy and the entry kept
    // in the vault use the same form of the key.
    const QString key = VaultCipher::normalizeKey(*typed);
    DriveRecoverySnapshot snapshot(*db, std::make_shared<GoogleDriveSyncTransport>(session, key), documents);
    // The key is handed over before the restore starts, since the snapshot object needs it while
    // restoring.
    snapshot.keepKey(std::move(secrets), session.accountId, key);
    auto restoring = snapshot.restoreIfLocalIsFresh();
    const Result<InitialDriveRecovery> outcome = co_await awaited(restoring);
    co_return Recovery(outcome);
}

} // namespace

QFuture<std::optional<Result<InitialDriveRecovery>>> recoverOperationLogShop(AppDatabase &db,
                                                                            const GoogleDriveSession &session,
                                                                            std::shared_ptr<VaultSecrets> secrets,
                                                                            QString documentsDir,
                                                                            RecoveryKeyRequest askKey)
{
    try {
        return recover(&db, session, std::move(secrets), std::move(documentsDir), std::move(askKey));
    } catch (...) {
        return async::failed<Recovery>(std::current_exception());
    }
}

QFuture<bool> runOperationLog(AppDatabase &db, const GoogleDriveSession &session, std::shared_ptr<VaultSecrets> secrets,
                              QString documentsDir)
{
    try {
        return run(&db, session, std::move(secrets), std::move(documentsDir));
    } catch (...) {
        return async::failed<bool>(std::current_exception());
    }
}

} // namespace korvane
