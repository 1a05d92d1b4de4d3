#pragma once

#include "app/bootstrap/background_services.h"
#include "core/controls/app_palette.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace korvane {

class AppDatabase;
class ProviderContainer;

struct BootstrapOptions {
    // Opens the database; the program's file when not given.
    std::function<std::shared_ptr<AppDatabase>()> openDatabase;
    // The background jobs; the program's own when not given.
    std::shared_ptr<BackgroundServices> background;
    bool installLogging = true;
    // Called with the integrity check running on the worker, before anything
    // reads the shop's data; the program shows its start-up screen until the
    // check ends. Without one, start-up simply waits.
    std::function<void(const QFuture<void> &check)> whileChecking;
};

inline constexpr int kAlertRefreshSeconds = 21600;
inline constexpr int kAutomaticBackupsKept = 10;

// Start-up: logging, the database opened and checked, the palette, the
// provider container, the background jobs (not awaited) and the 6-hour alert
// refresh. Throws when the database cannot be opened or fails its check.
std::unique_ptr<ProviderContainer> bootstrap(BootstrapOptions options = {});

// The stored "appearance.palette", or the default palette when it is missing
// or malformed. Database errors pass on.
AppPalette loadPalette(AppDatabase &db);

// The alert refresh of the company, if there is one; not awaited.
void refreshAlerts(const std::shared_ptr<AppDatabase> &db, const std::shared_ptr<BackgroundServices> &background);

} // namespace korvane
