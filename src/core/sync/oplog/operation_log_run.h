#pragma once

#include <QFuture>
#include <QString>

#include <memory>

namespace korvane {

class AppDatabase;
class VaultSecrets;
struct GoogleDriveSession;

// One background run of the operation-log mode: the shop's changes exchanged
// through the session's Drive under the shop's recovery key (the secret
// "key.<companyId>.<accountId>", made and kept on first use) and, when
// anything moved, the recovery copy refreshed. A failure comes back through the future as a
// StateError whose text is the failure's message, a blank and its cause; a run
// that refused altered files from Drive fails with a StateError after doing
// the rest of its work. The caller closes the session's client.
QFuture<void> runOperationLog(AppDatabase &db, const GoogleDriveSession &session, std::shared_ptr<VaultSecrets> secrets,
                              QString documentsDir);

} // namespace korvane
