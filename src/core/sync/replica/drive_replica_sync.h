#pragma once

#include "core/errors/wording.h"
#include "core/sync/drive_vault_store.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

namespace korvane {

class AppDatabase;
class Clock;
class UuidGenerator;

// What one synchronisation did: concurrent edits recorded, incoming row
// versions that changed a local row, and changes uploaded.
struct ReplicaSyncResult {
    int conflicts = 0;
    int received = 0;
    int uploaded = 0;

    friend bool operator==(const ReplicaSyncResult &, const ReplicaSyncResult &) = default;
};

// Keeps the shop's database in step with its other computers through the
// vault: each pass captures local changes as row states with per-column
// clocks, uploads them as one sealed change packet, merges the packets of the
// other computers column by column (last writer wins) and now and then
// publishes a snapshot of every row state for computers that join later.
//
// Made for one synchronisation and dropped afterwards; everything it keeps
// lives in app_settings and in the vault. Call it on a thread with an event
// loop (the store's); the database work runs on the database's worker and
// the decoding on the thread pool. The database must outlive the returned
// futures. Failures come back through the future: StateError and DriveFormatError
// with a message for the user, or the store's, cipher's or database's error.
class DriveReplicaSync {
public:
    using Progress = std::function<void(const QString &)>;

    DriveReplicaSync(AppDatabase &db, std::shared_ptr<DriveVaultStore> store, QString companyId, QString source,
                     QString recoveryKey, QString documentsDir);
    DriveReplicaSync(AppDatabase &db, std::shared_ptr<DriveVaultStore> store, QString companyId, QString source,
                     QString recoveryKey, QString documentsDir, UuidGenerator &uuids, const Clock &clock);
    ~DriveReplicaSync();

    // Captures every row of this database and uploads the changes; the
    // number uploaded. Used on the temporary database of an imported backup.
    QFuture<int> publishInitial();
    // One full exchange with the vault; progress gets its texts in the
    // wording's language (Portuguese without one).
    QFuture<ReplicaSyncResult> synchronize(Progress progress = {}, Wording words = {});

    // A snapshot is published after this many newer change packets.
    // Waits until the copies of the write-ahead log into the file that first
    // captures started beside their passes are done.
    static void waitForCheckpoints();

    static constexpr int kSnapshotEvery = 40;
    static constexpr int kParallelReads = 6;

    // What every step of a run needs; opaque.
    struct Config;

private:
    std::shared_ptr<Config> config_;
};

} // namespace korvane
