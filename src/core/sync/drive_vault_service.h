#pragma once

#include "core/errors/wording.h"
#include "core/network/async.h"
#include "core/sync/drive_vault_identity.h"
#include "core/sync/drive_vault_store.h"
#include "core/sync/vault_claim.h"
#include "core/utils/json.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace korvane {

class AppDatabase;
class Clock;
class Database;
class StreamSubscription;
class UuidGenerator;
class VaultSecrets;
struct GoogleDriveSession;

// The one queue for work that changes the vault binding, the stored key or
// the vault: tasks run one at a time in the order queued, and a failed task
// never blocks the next. Not re-entrant. Use it from the user-interface thread.
class VaultLock {
public:
    template <typename T>
    static QFuture<T> run(std::function<QFuture<T>()> action);

private:
    static QFuture<void> &tail();
};

template <typename T>
QFuture<T> VaultLock::run(std::function<QFuture<T>()> action)
{
    async::Promise<T> result;
    async::Promise<void> finished;
    QFuture<void> previous = std::exchange(tail(), finished.future());
    async::whenFinished(previous, [action = std::move(action), result, finished](QFuture<void>) {
        QFuture<T> started;
        try {
            started = action();
        } catch (...) {
            started = async::failed<T>(std::current_exception());
        }
        async::whenFinished(started, [result, finished](QFuture<T> done) {
            async::forward(done, result);
            finished.resolve();
        });
    });
    return result.future();
}

// Binds the local shop to its encrypted vault in one Google account's Drive:
// registers it, joins or re-binds a computer, rotates the recovery key and
// runs one synchronisation. Keeps nothing between calls (the binding is the
// setting "sync.drive_v2", the key a secret); failures come back through the
// futures as StateError (a sentence for the user) or DriveFormatError. The
// database must outlive the futures.
class DriveVaultService {
public:
    using Progress = std::function<void(const QString &)>;

    DriveVaultService(AppDatabase &db, std::shared_ptr<DriveVaultStore> store, std::shared_ptr<VaultSecrets> secrets,
                      QString documentsDir, QString accountId, QString email, const Clock &clock,
                      UuidGenerator &uuids);
    // Over the session's Drive and the program's secret store.
    DriveVaultService(AppDatabase &db, const GoogleDriveSession &session, std::shared_ptr<VaultSecrets> secrets,
                      QString documentsDir, const Clock &clock, UuidGenerator &uuids);

    // The setting "sync.drive_v2", or none.
    static std::optional<JsonValue> binding(Database &db);
    // Inserts or replaces an app_settings row.
    static void setting(Database &db, const QString &key, const JsonValue &value, const Clock &clock);
    // The id of the one shop the database holds: the vault binds exactly
    // one. Throws StateError for none or several.
    static QString onlyCompanyId(AppDatabase &db);
    // The shop has exchanged operations through the operation log (it
    // synced one, or applied another computer's).
    static bool operationLogInUse(Database &db);

    // What the sync page shows of the last runs.
    struct Records {
        int pending = 0;                        // operations still to send
        QString lastSuccessJson;                // the stored "sync.last_success", empty when none
        std::optional<QString> lastFailureJson; // the stored "sync.last_failure"
    };
    // The records now and after every commit that may change them.
    static std::unique_ptr<StreamSubscription> watchRecords(AppDatabase &db, QObject *context,
                                                            std::function<void(const Records &)> onRecords);

    QFuture<VaultClaim> registerShop(const QString &recoveryKey);
    QFuture<void> reconnect(const VaultClaim &claim, std::optional<QString> recoveryKey = std::nullopt);
    QFuture<void> restoreAssociation();
    QFuture<void> join(const VaultClaim &claim, const QString &recoveryKey);
    // The new key.
    QFuture<QString> rotateKey(Progress onProgress);
    // The summary for the user, in the wording's language; the stored one is
    // Portuguese.
    QFuture<QString> synchronize(Progress onProgress = {});
    QFuture<void> recoverLatest(const VaultClaim &claim, const QString &recoveryKey, Progress onProgress);
    QFuture<std::optional<QString>> currentKey() const;
    QFuture<QList<VaultClaim>> stores() const;
    // What tells shops of one name apart before the key is given: since when
    // the account holds each (its first claim) and when its computers last
    // sent anything (its newest packet or snapshot). Unknown times stay empty.
    struct StoreActivity {
        std::optional<Timestamp> since;
        std::optional<Timestamp> lastChange;
    };
    // One entry per store, in their order.
    QFuture<QList<StoreActivity>> activity(const QList<VaultClaim> &stores) const;
    QFuture<QList<VaultFile>> backups(const QString &companyId, std::optional<QString> claimId = std::nullopt) const;

    DriveVaultIdentity identity() const;

    // The language of the progress texts and of the summary (Portuguese
    // until set).
    void setWording(Wording words);

    static QString keySecretName(const QString &companyId, const QString &accountId);
    static QString keyCheckName(const QString &companyId);

    static constexpr const char *kBindingKey = "sync.drive_v2";
    static constexpr const char *kLastSuccessKey = "sync.last_success";
    static constexpr const char *kLastFailureKey = "sync.last_failure";

    struct Context;

private:
    std::shared_ptr<Context> c_;
};

} // namespace korvane
