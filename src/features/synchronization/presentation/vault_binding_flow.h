#pragma once

#include "core/network/google_drive_auth_service.h"
#include "core/sync/drive_vault_service.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class AppDatabase;
class VaultSecrets;

// What binding the shop to a vault asks the person. Each question answers
// "no" (false, no key) once the page that asks it is gone.
struct VaultBindingQuestions {
    // The shop still on the operation log moves to the encrypted vault?
    std::function<QFuture<bool>()> moveToVault;
    // A new shop's key, shown to be kept; no key leaves the shop unbound.
    std::function<QFuture<std::optional<QString>>(const QString &newKey)> keepNewKey;
    // The key of a shop this account already holds, with the dialog's title.
    std::function<QFuture<std::optional<QString>>(const QString &title)> recoveryKey;
};

enum class VaultBinding {
    Unbound,    // the person declined or closed a question
    Bound,      // the shop's existing vault, reconnected or restored
    Registered, // a new vault with the key the person kept
};

// Binds the database's one shop to the vault of the session's account: a
// shop the account does not hold yet is registered (or its association
// restored from the key kept here), one it holds is reconnected with the
// kept key or the one the person enters. A shop still on the operation log
// leaves it only once the person agrees, since the other computers stay on
// the log until each does the same.
QFuture<VaultBinding> bindShopToVault(AppDatabase &db, DriveVaultService service, GoogleDriveSession session,
                                      std::shared_ptr<VaultSecrets> secrets, VaultBindingQuestions ask);

// The one shop this database holds; the vault binds exactly one.
QFuture<QString> vaultCompanyId(AppDatabase &db);
// The shop's stored vault binding, if any.
QFuture<std::optional<JsonValue>> readBinding(AppDatabase &db);

// A key read from the secrets: none when missing or empty.
std::optional<QString> keptKey(const std::optional<QString> &stored);

} // namespace korvane
