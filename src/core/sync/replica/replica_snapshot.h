#pragma once

#include "core/sync/replica/replica_sync_context.h"

#include <QFuture>
#include <QList>

namespace korvane::replica {

// Publishes a snapshot of every row state for computers that join later,
// when DriveReplicaSync::kSnapshotEvery change packets came after the newest
// one (or there is none yet and this computer keeps states): the states are
// gzipped piece by piece on the database's worker, sealed on the thread
// pool and created in the vault; then all snapshots but the new one and the
// one before it are removed. changeFiles: oldest first; snapshots: newest first.
QFuture<void> publishSnapshot(ConfigPtr cfg, DriveReplicaSync::Progress progress, QList<VaultFile> changeFiles,
                              QList<VaultFile> snapshots);

} // namespace korvane::replica
