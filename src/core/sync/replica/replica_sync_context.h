#pragma once

// What the steps of a synchronisation share: its settings.

#include "core/sync/replica/drive_replica_sync.h"
#include "core/sync/replica/replica_packet_writer.h"

#include <QString>

#include <memory>

namespace korvane {

struct DriveReplicaSync::Config {
    AppDatabase *db = nullptr;
    std::shared_ptr<DriveVaultStore> store;
    QString companyId;
    QString source;
    QString recoveryKey;
    QString documentsDir;
    UuidGenerator *uuids = nullptr;
    const Clock *clock = nullptr;
    // The changes of this run's first capture, spilled to a file: while no
    // state has changed since, they are the snapshot's changes too, and the
    // upload leaves the file for it.
    std::shared_ptr<std::optional<replica::SpilledBody>> firstChanges =
        std::make_shared<std::optional<replica::SpilledBody>>();
};

namespace replica {

using ConfigPtr = std::shared_ptr<const DriveReplicaSync::Config>;

} // namespace replica
} // namespace korvane
