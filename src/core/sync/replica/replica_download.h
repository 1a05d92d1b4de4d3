#pragma once

#include "core/sync/replica/replica_packets.h"
#include "core/sync/replica/replica_sync_context.h"

#include <QFuture>
#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace korvane::replica {

using PacketPtr = std::shared_ptr<const IncomingPacket>;

// Reads a vault file and opens it on the thread pool (see openPacket).
QFuture<PacketPtr> readPacket(ConfigPtr cfg, VaultFile file, QString prefix);

// Reads the files, up to DriveReplicaSync::kParallelReads at once, and gives
// them in the files' order; onRead(done, total) hears of each one read. The
// first failure reaches the future once every read has stopped.
QFuture<std::vector<PacketPtr>> readPackets(ConfigPtr cfg, QList<VaultFile> files, QString prefix,
                                            std::function<void(int done, int total)> onRead);

} // namespace korvane::replica
