/*
 * Brings the program up in a fixed order: logging, background services, database, bounded check,
 * palette, container, then the jobs that may write. Database work runs on the database's worker,
 * and start-up blocks on the results it needs before going on. What can wait is handed to the
 * container's start-up work as callbacks, and a timer repeats the alert refresh while the
 * container lives.
 */
#include "app/bootstrap/bootstrap.h"

#include "app/bootstrap/app_logging.h"
#include "app/bootstrap/program_background.h"
#include "app/provider_container.h"
#include "core/backup/shop_identity.h"
#include "core/database/app_database.h"
#include "core/database/app_settings_store.h"
#include "core/shop/shop_context.h"
#include "core/network/async.h"
#include "core/utils/log_categories.h"

#include <QCoreApplication>
#include <QTimer>

namespace korvane {


AppPalette loadPalette(AppDatabase &db)
{
    const auto stored = readAppSetting(db, settingKeys::palette);
    if (!stored)
        return AppPalette();
    return parsePaletteSetting(*stored).value_or(AppPalette());
}

void refreshAlerts(const std::shared_ptr<AppDatabase> &db, const std::shared_ptr<BackgroundServices> &background)
{
    async::onOwner(db->run([](AppDatabase &d) { return readCompany(d); }),
        QCoreApplication::instance(), [db, background](QFuture<std::optional<Company>> done) {
            std::optional<Company> company;
            // result() rethrows what the read threw. Giving up quietly costs one round only, as
            // the timer set in bootstrap() asks again.
            try {
                company = done.result();
            } catch (const std::exception &) {
                return;
            }
            if (company)
                background->refreshAlerts(*db, company->id, company->deviceId);
        });
}

std::unique_ptr<ProviderContainer> bootstrap(BootstrapOptions options)
{
    if (options.installLogging)
        installAppLogging();
    // Stays null when the caller brings its own services, and so tells further down whether there
    // is an update prompt to attach.
    std::shared_ptr<ProgramBackgroundServices> program;
    std::shared_ptr<BackgroundServices> background = options.background;
    if (!background)
        background = program = std::make_shared<ProgramBackgroundServices>(options.notifications);

    std::shared_ptr<AppDatabase> db = options.openDatabase ? options.openDatabase() : AppDatabase::open();

    // Opening, migrating and the bounded check run on the worker; their
    // errors end start-up here.
    QFuture<bool> check = db->run([limit = options.wholeCheckAtStartBytes](AppDatabase &d) {
        return d.validateForStart(limit);
    });
    // The hook receives the future while the check may still be running; the wait after it holds
    // start-up even if the hook returns early.
    if (options.whileChecking)
        options.whileChecking(QFuture<void>(check));
    check.waitForFinished();
    // result() rethrows a failure to open or check, so nothing below runs on such a file. True
    // means the whole-file check is still owed and is passed on to the start-up work.
    const bool wholeCheckToCome = check.result();
    // Which shop the computer holds, kept where a damaged file cannot take it along.
    db->post([](AppDatabase &d) { ShopIdentity::follow(d); });
    const AppPalette palette = db->run([](AppDatabase &d) { return loadPalette(d); }).result();

    ProviderContainer::Overrides overrides{db, palette, background, options.clock, options.uuids};
    overrides.notifications = options.notifications;
    auto container = std::make_unique<ProviderContainer>(std::move(overrides));
    // The container is built with the background services and supplies the prompt they need, so
    // this link can only be made once both exist.
    if (program)
        program->setUpdatePrompt(container->updates());

    background->initializeNotifications();

    // Read once: a company created later in this run is not synchronised by the callback below,
    // whereas refreshAlerts reads the company afresh each time.
    const bool hasCompany = db->run([](AppDatabase &d) { return readCompany(d).has_value(); }).result();
    // The jobs that write wait for a large file's check: until it passes,
    // their writes would hold the worker and the sign-in behind them.
    const auto opened = [db, background, hasCompany] {
        // The returned future is dropped, so nothing waits for this and an error in it does not
        // stop the jobs that follow.
        db->run([](AppDatabase &d) { d.execute(QStringLiteral("PRAGMA optimize")); });
        if (hasCompany)
            background->synchronizeIfAuthorized(*db);
        background->runAutomaticBackupIfDue(db, kAutomaticBackupsKept);
        refreshAlerts(db, background);
    };
    auto failed = options.lateCheckFailed;
    if (!failed) {
        failed = [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                qCWarning(lcStartup, "the shop's file failed its check: %s", e.what());
            }
        };
    }
    container->startupWork()->start(db, wholeCheckToCome, opened, failed, options.wholeCheck);

    // The first tick comes after a full interval, 21600 * 1000 = 21,600,000 ms or 6 hours; the
    // earlier refresh is the one in the callback above. The lambda's copies keep the database and
    // the services alive as long as the timer, which the container adopts.
    auto *timer = new QTimer();
    timer->setInterval(kAlertRefreshSeconds * 1000);
    QObject::connect(timer, &QTimer::timeout, [db, background] { refreshAlerts(db, background); });
    timer->start();
    container->adoptTimer(timer);
    timer->setObjectName(QStringLiteral("alertRefreshTimer"));

    return container;
}

} // namespace korvane
