#pragma once

#include "app/bootstrap/background_services.h"
#include "core/controls/startup_work.h"
#include "app/router/app_router.h"
#include "core/controls/theme/theme_controller.h"
#include "core/controls/company_branding.h"
#include "core/controls/database_handle.h"
#include "core/controls/document_output.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"
#include "core/controls/app_services.h"
#include "core/controls/shell_services.h"
#include "core/security/services/session_providers.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/update/app_update_prompt.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class AppDatabase;

// The shared state and services of the whole run, made once by bootstrap and
// reached from QML as the singleton App (AppServices).
class ProviderContainer : public korvane::AppServices {
    Q_OBJECT

public:
    struct Overrides {
        // databaseProvider: the database opened by bootstrap.
        std::shared_ptr<AppDatabase> database;
        // appPaletteProvider's first state.
        std::optional<AppPalette> palette;
        std::shared_ptr<BackgroundServices> background;
        // What the pages' rows are stamped with and the Google sign-in; the
        // program's own (the computer's clock, its ids, its shared sign-in)
        // when not given. They must outlive the container.
        const Clock *clock = nullptr;
        UuidGenerator *uuids = nullptr;
        GoogleDriveAuthService *googleAuth = nullptr;
        // The desktop notifications; the program's own when not given.
        LocalNotificationService *notifications = nullptr;
    };

    explicit ProviderContainer(Overrides overrides, QObject *parent = nullptr);
    ~ProviderContainer() override;

    // databaseProvider; throws without the bootstrap override.
    AppDatabase &database() const;
    std::shared_ptr<AppDatabase> databasePointer() const { return database_; }
    BackgroundServices &background() const { return *background_; }
    DatabaseHandle *databaseHandle() const override { return databaseHandle_.get(); }
    GoogleDriveAuthService &googleAuth() const override { return googleAuth_; }
    LocalNotificationService &notifications() const override { return notifications_; }
    BackgroundSyncCoordinator *syncCoordinator() const override
    {
        return database_ ? background_->syncCoordinator(*database_) : nullptr;
    }

    ThemeController *theme() override { return &theme_; }
    AppRouter *router() override { return &router_; }
    SessionState *session() const override { return session_.get(); }
    ActivePermissionsState *permissions() const override;
    AppAlerts *alerts() override { return &alerts_; }
    AppUpdatePrompt *updates() override { return &updates_; }
    CompanyBranding *branding() const override { return branding_.get(); }
    StartupWork *startupWork() override { return &startupWork_; }

    DocumentOutput *documents() override { return &documents_; }
    // Saving exported files through the window's save dialog.
    FileSaveService fileSaveService() const override { return documents_.fileSaveService(); }
    void setSaveLocationPicker(std::shared_ptr<SaveLocationPicker> picker)
    {
        files_.setSavePicker(picker);
        documents_.setSaveLocationPicker(std::move(picker));
    }
    FileDialogs *files() override { return &files_; }

    // Ends the program so that a new copy starts on the restored database;
    // tests replace what it does.
    void restartProgram() override { restart_(); }
    void setRestartHandler(std::function<void()> handler) { restart_ = std::move(handler); }
    // Whether the program ended to start again (main starts the new copy
    // once this one has let go of the shop).
    static bool restartRequested();

    // Takes ownership of the periodic alert refresh started at start-up.
    void adoptTimer(QTimer *timer);

    // The till says whether a sale is being rung up on it (lines in the
    // cart, or the payment being recorded); a till that goes away has none.
    // The automatic update offer waits for it.
    void setSaleInProgress(QObject *till, bool inProgress) override;
    bool saleInProgress() const;
    // Whether the automatic update offer may be shown: a signed-in user in
    // the main window who may change settings, and no sale being rung up.
    bool mayOfferUpdates() const;

    // The last check of an action that changes data: true when the session
    // holds code; otherwise the refusal alert and false, so nothing is written.
    Q_INVOKABLE bool allow(const QString &code) override;

    // What a page's view models are handed besides the above.
    QString language() const override { return theme_.language(); }
    AppPalette palette() const override { return theme_.palette(); }
    void setPalette(const AppPalette &palette) override { theme_.setPalette(palette); }
    void go(const QString &route) override { router_.go(route); }
    void checkForAppUpdate(QObject *context) override { background_->checkForAppUpdate(context, true); }
    QFuture<void> stopSynchronization(AppDatabase &db) override { return background_->stopSynchronization(db); }

    // The sign-out of the main window: locked, no user, permissions computed
    // again, then the start page. The stored session stays.
    Q_INVOKABLE void signOut() override;

    // The container QML sees; the most recently made one.
    static ProviderContainer *current();

private:
    std::shared_ptr<AppDatabase> database_;
    std::shared_ptr<BackgroundServices> background_;
    GoogleDriveAuthService &googleAuth_;
    LocalNotificationService &notifications_;
    std::unique_ptr<DatabaseHandle> databaseHandle_;
    ThemeController theme_;
    AppRouter router_;
    AppAlerts alerts_;
    AppUpdatePrompt updates_;
    std::unique_ptr<SessionState> session_;
    std::unique_ptr<CompanyBranding> branding_;
    DocumentOutput documents_;
    FileDialogs files_;
    StartupWork startupWork_;
    std::function<void()> restart_;
    void saleActivityChanged();

    QSet<QObject *> tillsSelling_;
    bool selling_ = false;
};

} // namespace korvane
