#pragma once

#include "app/bootstrap/background_services.h"
#include "core/network/async.h"
#include "core/sync/background_sync_coordinator.h"

#include <memory>
#include <optional>

namespace korvane::test {

// The program's background jobs with a sync coordinator that never goes
// online, so a page shows the coordinator's status without a run in the way.
class OfflineSyncBackground : public BackgroundServices {
public:
    explicit OfflineSyncBackground(std::shared_ptr<VaultSecrets> secrets)
    {
        services.secrets = std::move(secrets);
        services.hasInternet = [] { return async::ready(false); };
        services.reconnectSilently = [] { return async::ready(std::optional<GoogleDriveSession>()); };
    }
    BackgroundSyncCoordinator *syncCoordinator(AppDatabase &db) override
    {
        if (!coordinator)
            coordinator = std::make_unique<BackgroundSyncCoordinator>(db, services);
        return coordinator.get();
    }

    BackgroundSyncCoordinator::Services services;
    std::unique_ptr<BackgroundSyncCoordinator> coordinator;
};

} // namespace korvane::test
