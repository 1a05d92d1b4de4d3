#include "core/sync/oplog/operation_log_run.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/oplog/drive_recovery_snapshot.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/oplog/sync_engine.h"
#include "core/sync/vault_cipher.h"
#include "core/sync/vault_secrets.h"


namespace korvane {

namespace {

using async::awaited;

// The text recorded for a failed step: its message, a blank, its cause.
StateError stepFailed(const AppFailure &failure)
{
    return StateError(failure.message() + QLatin1Char(' ') + failure.causeText());
}

QFuture<void> run(AppDatabase *db, GoogleDriveSession session, std::shared_ptr<VaultSecrets> secrets, QString documents)
{
    auto readingCompany = db->run([](AppDatabase &d) {
        return d.selectSingle(QStringLiteral("SELECT id FROM companies ORDER BY created_at LIMIT 1")).at(0).toText();
    });
    const QString companyId = co_await awaited(readingCompany);
    const QString secretName = DriveVaultService::keySecretName(companyId, session.accountId);
    auto readingKey = secrets->read(secretName);
    std::optional<QString> key = co_await awaited(readingKey);
    if (!key || key->isEmpty()) {
        key = VaultCipher::newRecoveryKey();
        auto keeping = secrets->write(secretName, *key);
        co_await awaited(keeping);
    }

    auto transport = std::make_shared<GoogleDriveSyncTransport>(session, *key);
    auto syncing = SyncEngine(*db, transport).synchronize();
    const Result<SyncSummary> summary = co_await awaited(syncing);
    if (summary.isFailure())
        throw stepFailed(summary.failure());
    if (summary.value().uploaded > 0 || summary.value().applied > 0) {
        auto copying = DriveRecoverySnapshot(*db, transport, documents).uploadLatest();
        const Result<void> copied = co_await awaited(copying);
        if (copied.isFailure())
            throw stepFailed(copied.failure());
    }
    if (summary.value().refused > 0)
        throw StateError(QStringLiteral("Algumas alterações no Google Drive foram recusadas por não passarem na verificação."));
}

} // namespace

QFuture<void> runOperationLog(AppDatabase &db, const GoogleDriveSession &session, std::shared_ptr<VaultSecrets> secrets,
                              QString documentsDir)
{
    try {
        return run(&db, session, std::move(secrets), std::move(documentsDir));
    } catch (...) {
        return async::failed<void>(std::current_exception());
    }
}

} // namespace korvane
