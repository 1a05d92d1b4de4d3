#include "app/bootstrap/app_restart_scope.h"
#include "app/bootstrap/bootstrap.h"
#include "app/bootstrap/single_instance.h"
#include "app/bootstrap/startup_failure_model.h"
#include "app/bootstrap/startup_screen.h"
#include "app/provider_container.h"
#include "core/backup/automatic_backup_scheduler.h"
#include "core/backup/backup_service.h"
#include "core/database/database_error.h"
#include "core/database/database_location.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <fontconfig/fontconfig.h>

#include <thread>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

namespace {

// The start-up failure window for error; the program's exit code. A later
// start brings the window forward through instance.
int failedToStart(const std::exception &e, korvane::SingleInstance &instance)
{
    QTextStream(stderr) << "Korvane could not start: " << e.what() << Qt::endl;
    // A shop owner starts the program from an icon: say it in a window.
    if (korvane::runStartupFailureWindow(e, &instance)) {
        // The new copy waits for this one's lock, as after any restart.
        if (QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
            return 0;
        QTextStream(stderr) << "Korvane could not start again; open it once more." << Qt::endl;
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    korvane::AppRestartScope::processClock();
    // The start-up screen's first text waits for the fonts' configuration
    // to be read (several milliseconds): read it beside the application's
    // own start. Fontconfig keeps one configuration for the process.
    std::thread fontConfiguration([] { FcInit(); });
    // A widgets application (still a QGuiApplication): the system print dialog is a widget.
    QApplication app(argc, argv);
    fontConfiguration.join();
    korvane::prepareUserInterface();

    // One running copy per data folder; a second start shows the first one.
    const QString dataFolder = korvane::applicationDataDirectory();
    korvane::SingleInstance instance(dataFolder);
    if (!instance.acquire()) {
        if (instance.lockHeld()) {
            // A copy busy on a slow computer answers late; one on its way out
            // has closed its channel and refuses at once.
            switch (instance.askRunningCopy(10000)) {
            case korvane::SingleInstance::Answer::Shown:
                QTextStream(stderr) << "Korvane is already open for this shop; its window was brought forward."
                                    << Qt::endl;
                return 0;
            case korvane::SingleInstance::Answer::NotShown:
                QTextStream(stderr) << "Korvane is already open for this shop; its window is on its way."
                                    << Qt::endl;
                return 0;
            case korvane::SingleInstance::Answer::None:
                break;
            }
            // No answer: that copy may be on its way out (unless its lock
            // was left in a folder no one can write any more).
            if (!instance.problem() && !instance.acquire(5000) && !instance.problem()) {
                QTextStream(stderr) << "Korvane is already open for this shop." << Qt::endl;
                return 0;
            }
        }
        // A folder the program cannot write in: say why in a window.
        if (const std::optional<korvane::DataFolderError> problem = instance.problem()) {
            QTextStream(stderr) << "Korvane could not start: " << problem->what() << Qt::endl;
            korvane::runStartupFailureWindow(*problem, nullptr);
            return 1;
        }
    }
    // What an interrupted restore or backup left; no other copy works in
    // these folders now.
    korvane::BackupService::removeStaleWorkFolders(dataFolder);
    const QString documents = korvane::DatabaseLocation::platform().documentsDirectory;
    korvane::BackupService::removeUnfinishedCopies(QDir(documents).filePath(QStringLiteral("korvane_backups")));
    korvane::BackupService::removeUnfinishedCopies(documents);
    korvane::AutomaticBackupScheduler::removeCopiesCutShort(documents);
    // Opened, an emptied file would become a new shop: that is the owner's
    // choice, in the failure window.
    if (korvane::shopFileIsEmpty())
        return failedToStart(korvane::EmptyShopFileError(), instance);

    // The start-up screen is the first frame while the shop's file is opened
    // and the application window loads.
    korvane::StartupScreen screen(korvane::startupLanguage());
    std::unique_ptr<korvane::AppRestartScope> root;
    // A later start brings forward whichever window is up.
    instance.setFrontWindow([&screen, &root]() -> QWindow * {
        if (root && root->window())
            return root->window();
        return screen.window();
    });
    std::unique_ptr<korvane::ProviderContainer> container;
    // A large file's whole check ends after the window is up; when it fails,
    // the window goes and the failure window comes, as at the start.
    std::exception_ptr lateFailure;
    try {
        korvane::BootstrapOptions options;
        options.whileChecking = [&screen](const QFuture<void> &check) { screen.showUntil(check); };
        options.lateCheckFailed = [&lateFailure](std::exception_ptr error) {
            lateFailure = error;
            QCoreApplication::exit(1);
        };
        container = korvane::bootstrap(std::move(options));
    } catch (const std::exception &e) {
        screen.close();
        return failedToStart(e, instance);
    }

    root = std::make_unique<korvane::AppRestartScope>(std::move(container));
    if (!root->show())
        return 1;
    screen.closeWhenShown(root->window());
    const int code = app.exec();
    if (lateFailure) {
        // The window and the shop's file are let go first.
        screen.close();
        root.reset();
        try {
            std::rethrow_exception(lateFailure);
        } catch (const std::exception &e) {
            return failedToStart(e, instance);
        }
    }
    if (korvane::ProviderContainer::restartRequested()) {
        // Started once this copy's loop has ended: the new one finds no one
        // answering, waits for the shop's lock and takes it when we exit.
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
            QTextStream(stderr) << "Korvane could not start again; open it once more." << Qt::endl;
    }
    return code;
}
