#pragma once

#include "core/controls/app_palette.h"
#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvane {

class ActivePermissionsState;
class AppDatabase;
class BackgroundSyncCoordinator;
class DocumentOutput;
class GoogleDriveAuthService;
class LocalNotificationService;
class SessionState;

// What the program's shell gives a page: the database, the alerts, the
// permissions, the language, the file dialogs, moving to another page,
// signing in, restarting, the look, the background jobs. A view model is
// handed it by its page (services: App) and never looks for the shell
// itself, so a test hands it one of its own. The program's is the App
// singleton.
class ShellServices : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QObject::QObject;

    virtual DatabaseHandle *databaseHandle() const { return nullptr; }
    std::shared_ptr<AppDatabase> databasePointer() const
    {
        return databaseHandle() ? databaseHandle()->pointer() : nullptr;
    }
    virtual AppAlerts *alerts() { return nullptr; }
    virtual SessionState *session() const { return nullptr; }
    // The signed-in user's permissions; null refuses every action.
    virtual ActivePermissionsState *permissions() const { return nullptr; }
    // The window's open and save dialogs, and the print and save dialogs
    // documents leave through.
    virtual FileDialogs *files() { return nullptr; }
    virtual DocumentOutput *documents() { return nullptr; }
    // The automatic synchronisation; null when this program does not sync.
    virtual BackgroundSyncCoordinator *syncCoordinator() const { return nullptr; }
    // The Google sign-in the Drive pages use.
    virtual GoogleDriveAuthService &googleAuth() const = 0;
    // The desktop notifications the alert centre's summary is shown through.
    virtual LocalNotificationService &notifications() const = 0;
    // The language texts are shown in ("pt", "en").
    virtual QString language() const { return QStringLiteral("pt"); }
    virtual AppPalette palette() const { return {}; }
    // Applies the palette to the window at once (storing it is the caller's).
    virtual void setPalette(const AppPalette &) {}
    virtual FileSaveService fileSaveService() const = 0;

    // Shows the page of route.
    virtual void go(const QString &route) { Q_UNUSED(route) }
    // Ends the program so that a new copy starts on the shop's database.
    virtual void restartProgram() {}
    // The till says whether a sale is being rung up on it.
    virtual void setSaleInProgress(QObject *till, bool inProgress) { Q_UNUSED(till) Q_UNUSED(inProgress) }
    // Asks for the update check now, context's alerts showing its outcome.
    virtual void checkForAppUpdate(QObject *context) { Q_UNUSED(context) }
    // Stops the automatic synchronisation of db before the shop is emptied.
    virtual QFuture<void> stopSynchronization(AppDatabase &db)
    {
        Q_UNUSED(db)
        return QtFuture::makeReadyFuture();
    }
    // The last check of an action that changes data.
    Q_INVOKABLE virtual bool allow(const QString &code) { Q_UNUSED(code) return false; }

signals:
    void languageChanged();
    void colorsChanged();
};

} // namespace korvane
