#pragma once

#include "app/bootstrap/background_services.h"
#include "core/controls/startup_work.h"
#include "core/controls/app_palette.h"
#include "core/database/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace korvane {

class LocalNotificationService;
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
    // Files larger than this are checked whole after the window is up, their
    // changes held until then (AppDatabase::validateForStart).
    qint64 wholeCheckAtStartBytes = AppDatabase::kWholeCheckAtStartBytes;
    // Called on the window's thread when that later check fails; the
    // program then shows its start-up failure window. Without one, the
    // failure is logged and the shop's changes stay refused.
    std::function<void(std::exception_ptr)> lateCheckFailed;
    // That later check; AppDatabase::checkWholeFile when not given.
    StartupWork::WholeCheck wholeCheck;
    // The pages' clock and ids; the program's own when not given.
    const Clock *clock = nullptr;
    UuidGenerator *uuids = nullptr;
    // The desktop notifications; the program's own when not given.
    LocalNotificationService *notifications = nullptr;
};

inline constexpr int kAlertRefreshSeconds = 21600;
inline constexpr int kAutomaticBackupsKept = 10;

// Start-up: logging, the database opened and checked, the palette, the
// provider container, the background jobs (not awaited) and the 6-hour alert
// refresh. Throws when the database cannot be opened or fails its check. The
// check waited for here is bounded (see validateForStart); the rest of a
// large file's, and the indexes it lacks, run after (the container's
// startupWork), and the jobs that write start once the file has passed.
std::unique_ptr<ProviderContainer> bootstrap(BootstrapOptions options = {});

// The stored "appearance.palette", or the default palette when it is missing
// or malformed. Database errors pass on.
AppPalette loadPalette(AppDatabase &db);

// The alert refresh of the company, if there is one; not awaited.
void refreshAlerts(const std::shared_ptr<AppDatabase> &db, const std::shared_ptr<BackgroundServices> &background);

} // namespace korvane
