#include "app/bootstrap/bootstrap.h"

#include "app/bootstrap/app_logging.h"
#include "app/bootstrap/program_background.h"
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/database/app_settings_store.h"
#include "core/shop/shop_context.h"
#include "core/network/async.h"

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
    async::onOwner(db->run([](AppDatabase &d) {
          return d.selectFirst(QStringLiteral("SELECT id, device_id FROM companies LIMIT 1"));
      }),
        QCoreApplication::instance(), [db, background](QFuture<std::optional<ResultRow>> done) {
            std::optional<ResultRow> company;
            try {
                company = done.result();
            } catch (const std::exception &) {
                return;
            }
            if (company)
                background->refreshAlerts(*db, company->text(u"id"), company->text(u"device_id"));
        });
}

std::unique_ptr<ProviderContainer> bootstrap(BootstrapOptions options)
{
    if (options.installLogging)
        installAppLogging();
    std::shared_ptr<ProgramBackgroundServices> program;
    std::shared_ptr<BackgroundServices> background = options.background;
    if (!background)
        background = program = std::make_shared<ProgramBackgroundServices>();

    std::shared_ptr<AppDatabase> db = options.openDatabase ? options.openDatabase() : AppDatabase::open();

    // Opening, migrating and the integrity check run on the worker; their
    // errors end start-up here.
    QFuture<void> check = db->run([](AppDatabase &d) { d.validateIntegrity(); });
    if (options.whileChecking)
        options.whileChecking(check);
    check.waitForFinished();
    const AppPalette palette = db->run([](AppDatabase &d) { return loadPalette(d); }).result();

    auto container = std::make_unique<ProviderContainer>(ProviderContainer::Overrides{db, palette, background});
    if (program)
        program->setUpdatePrompt(container->updates());

    db->run([](AppDatabase &d) { d.execute(QStringLiteral("PRAGMA optimize")); });
    background->initializeNotifications();

    const bool hasCompany = db->run([](AppDatabase &d) {
                                  return d.selectFirst(QStringLiteral("SELECT id FROM companies LIMIT 1")).has_value();
                              }).result();
    if (hasCompany)
        background->synchronizeIfAuthorized(*db);
    background->runAutomaticBackupIfDue(db, kAutomaticBackupsKept);
    refreshAlerts(db, background);

    auto *timer = new QTimer();
    timer->setInterval(kAlertRefreshSeconds * 1000);
    QObject::connect(timer, &QTimer::timeout, [db, background] { refreshAlerts(db, background); });
    timer->start();
    container->adoptTimer(timer);
    timer->setObjectName(QStringLiteral("alertRefreshTimer"));

    return container;
}

} // namespace korvane
