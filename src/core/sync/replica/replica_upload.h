#pragma once

#include "core/sync/replica/replica_sync_context.h"

#include <QFuture>

namespace korvane::replica {

// Uploads every outgoing packet kept locally, oldest capture first: each is
// assembled from its stored parts, sealed on the thread pool, created in the
// vault and then noted as seen, its legacy operations as synced. The number
// of changes uploaded.
QFuture<int> uploadOutgoing(ConfigPtr cfg);

} // namespace korvane::replica
