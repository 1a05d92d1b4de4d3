#pragma once

#include "core/controls/shell_services.h"
#include "core/sync/background_sync_coordinator.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace korvane {

class ActivePermissionsState;
class AppUpdatePrompt;
class CompanyBranding;
class DocumentOutput;
class FileDialogs;
class PageRouter;
class StartupWork;
class ThemeController;

// The automatic synchronisation as QML sees it (owned by the background jobs).
struct BackgroundSyncCoordinatorForeign {
    Q_GADGET
    QML_FOREIGN(korvane::BackgroundSyncCoordinator)
    QML_NAMED_ELEMENT(BackgroundSyncCoordinator)
    QML_UNCREATABLE("Owned by the background jobs")
};

// The shared state and services of the whole run as every QML module sees
// them: the singleton App. The program's shell makes the one instance (its
// provider container); the controls and pages only read it, so they need
// nothing of the shell's module.
class AppServices : public korvane::ShellServices {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

    Q_PROPERTY(korvane::ThemeController *theme READ theme CONSTANT)
    Q_PROPERTY(korvane::PageRouter *router READ router CONSTANT)
    Q_PROPERTY(korvane::SessionState *session READ session CONSTANT)
    Q_PROPERTY(korvane::ActivePermissionsState *permissions READ permissions CONSTANT)
    Q_PROPERTY(korvane::AppAlerts *alerts READ alerts CONSTANT)
    // The update check and its dialogs.
    Q_PROPERTY(korvane::AppUpdatePrompt *updates READ updates CONSTANT)
    Q_PROPERTY(korvane::CompanyBranding *branding READ branding CONSTANT)
    // What view models are given as their database; null without one.
    Q_PROPERTY(korvane::DatabaseHandle *database READ databaseHandle CONSTANT)
    // The print and save dialogs documents leave through.
    Q_PROPERTY(korvane::DocumentOutput *documents READ documents CONSTANT)
    // The window's open dialog (and the same save dialog).
    Q_PROPERTY(korvane::FileDialogs *files READ files CONSTANT)
    // The automatic Drive synchronisation; null when this program does not sync.
    Q_PROPERTY(korvane::BackgroundSyncCoordinator *syncCoordinator READ syncCoordinator CONSTANT)
    // The shop's file checked and indexed after the window is up.
    Q_PROPERTY(korvane::StartupWork *startupWork READ startupWork CONSTANT)

public:
    // The most recently made one is the one QML sees.
    explicit AppServices(QObject *parent = nullptr);

    virtual ThemeController *theme() = 0;
    virtual PageRouter *router() = 0;
    virtual AppUpdatePrompt *updates() = 0;
    virtual CompanyBranding *branding() const = 0;
    virtual StartupWork *startupWork() = 0;

    // The one rule for searching names (accents and case aside), for lists
    // that QML filters itself.
    Q_INVOKABLE static QString searchKey(const QString &text);
    // The sign-out of the main window.
    Q_INVOKABLE virtual void signOut() = 0;

    static AppServices *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

protected:
    static AppServices *latest();

private:
    static QPointer<AppServices> &latestInstance();
};

} // namespace korvane

Q_MOC_INCLUDE("core/controls/company_branding.h")
Q_MOC_INCLUDE("core/controls/document_output.h")
Q_MOC_INCLUDE("core/controls/file_save_service.h")
Q_MOC_INCLUDE("core/controls/page_router.h")
Q_MOC_INCLUDE("core/controls/startup_work.h")
Q_MOC_INCLUDE("core/controls/theme/theme_controller.h")
Q_MOC_INCLUDE("core/security/services/session_providers.h")
Q_MOC_INCLUDE("core/update/app_update_prompt.h")
