#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/network/secure_storage.h"
#include "core/network/vault_secrets.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class GoogleDriveAuthService;

// Where this shop's credentials live: the secure storage of this data folder
// (so another copy of the program keeps its own), the Google sign-in and the
// older refresh-token store.
struct ShopCredentials {
    std::shared_ptr<SecureStorage> storage;
    std::function<QFuture<void>()> disconnectGoogle;
    std::shared_ptr<OAuthTokenStore> legacyTokens;

    // The program's own: its data folder's keychain and the sign-in google.
    static ShopCredentials forApplication(GoogleDriveAuthService &google);
};

// What the shutdown needs besides the database.
struct ShopShutdownSteps {
    // Stops a running background synchronisation and waits for it, so it
    // cannot write into the shop while it is erased.
    std::function<QFuture<void>()> stopBackgroundSync;
    QString documentsDirectory;
    ShopCredentials credentials;
};

// Erases the shop from this computer so another can be created or linked:
// the database emptied (the backups' rows and this computer's device id
// kept), the local picture and sync folders, and this shop's credentials.
// Everything that can fail runs before the database is emptied, so a failure
// leaves the shop, and its administrator, as they were: sign in and retry.
class ShopShutdown {
public:
    static inline const QString kNoAdministratorMessage =
        QStringLiteral("Defina um PIN para o administrador antes de desligar a loja.");
    static inline const QString kFailedMessage = QStringLiteral("Não foi possível desligar a loja.");
    // In the order they are erased.
    static const QStringList &localFolders();

    explicit ShopShutdown(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

    // Success for the administrator's PIN as typed; otherwise the message
    // (no administrator, wrong PIN, or the wait after repeated wrong PINs).
    // Slow: call it on the database worker.
    Result<void> verifyAdminPin(const QString &typed);

    // Empties every table but the backups' and app_settings but this
    // computer's device id, in one transaction: all or nothing. Throws.
    void wipeDatabase();

    // The local folders are first moved aside (undone when any move fails,
    // then throws), and deleted only once the database is empty.
    struct SetAside {
        QStringList moved;   // the temporary paths
        QStringList origins; // where each came from
    };
    static SetAside setAsideLocalFiles(const QString &documentsDirectory);
    static void restoreLocalFiles(const SetAside &aside);
    // What cannot be deleted is logged and left.
    static void deleteSetAside(const SetAside &aside);

    // Removes this shop's credentials: the Google sign-in, the older refresh
    // token, "oauth", "installation" and, when bound to a vault, that vault's
    // key; no other entry. A removal that fails is logged and the next runs.
    static QFuture<void> clearCredentials(std::optional<JsonValue> binding, ShopCredentials credentials);

    // The whole sequence after the PIN: stops the sync, reads the vault
    // binding, sets the folders aside, empties the database, deletes the
    // folders and removes the credentials. Fails with the failed step's
    // error; the caller restarts the program on success. Call it on the
    // user-interface thread; clock outlives the returned future.
    static QFuture<void> run(std::shared_ptr<AppDatabase> db, const Clock &clock, ShopShutdownSteps steps);

private:
    AppDatabase &db_;
    const Clock &clock_;
};

} // namespace korvane
