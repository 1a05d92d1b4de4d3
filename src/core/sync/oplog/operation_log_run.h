#pragma once

#include "core/errors/result.h"
#include "core/sync/oplog/drive_recovery_snapshot.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class AppDatabase;
class VaultSecrets;
struct GoogleDriveSession;

// One background run of the operation-log mode: the shop's changes exchanged
// through the session's Drive under the shop's recovery key and, when
// anything moved, the recovery copy refreshed. It never makes a key: until
// the owner has kept one (OperationLogKey) nothing is exchanged and the run
// answers false. A failure comes back through the future as a StateError
// whose text is the failure's message, a blank and its cause; a run that
// refused altered files from Drive fails with a StateError after doing the
// rest of its work. The caller closes the session's client.
// The failure of a run that refused files (%1) or operations (%2) from Drive.
inline constexpr const char *kRefusedMessage =
    "Recusados por não passarem na verificação: %1 arquivos e %2 alterações do Google Drive. Nada disso foi "
    "aplicado; confirme que todos os computadores usam a chave da loja.";

QFuture<bool> runOperationLog(AppDatabase &db, const GoogleDriveSession &session, std::shared_ptr<VaultSecrets> secrets,
                              QString documentsDir);

// Asks the person for the shop's key; none when they cancelled.
using RecoveryKeyRequest = std::function<QFuture<std::optional<QString>>()>;

// A new computer takes the shop from the operation log's recovery copy on the
// session's Drive. Nothing is asked of Drive while this computer holds
// business records, and the key is asked only once Drive is known to hold a
// copy; none comes back when the person cancelled it. A key that does not
// open the copy installs nothing. The key installed with the copy is kept for
// the copy's company and the session's account. The caller closes the
// session's client, and restarts the program on restored.
QFuture<std::optional<Result<InitialDriveRecovery>>> recoverOperationLogShop(AppDatabase &db,
                                                                            const GoogleDriveSession &session,
                                                                            std::shared_ptr<VaultSecrets> secrets,
                                                                            QString documentsDir,
                                                                            RecoveryKeyRequest askKey);

} // namespace korvane
