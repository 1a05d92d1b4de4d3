#pragma once

// What the steps of a synchronisation share: its settings.

#include "core/sync/replica/drive_replica_sync.h"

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
};

namespace replica {

using ConfigPtr = std::shared_ptr<const DriveReplicaSync::Config>;

} // namespace replica
} // namespace korvane
