#pragma once

#include "app/bootstrap/background_services.h"

#include <QPointer>

#include <memory>

namespace korvane {

class AppUpdatePrompt;
class LocalNotificationService;

// The background jobs of the program: desktop notifications, Drive
// synchronisation, automatic backups, the alert refresh and the update check.
class ProgramBackgroundServices : public BackgroundServices {
public:
    // notifications: the process's service when not given.
    explicit ProgramBackgroundServices(LocalNotificationService *notifications = nullptr);
    ~ProgramBackgroundServices() override;

    // On a pool thread: talking to the desktop may block.
    void initializeNotifications() override;
    // Through the coordinator: off the window's thread, one run at a time.
    void synchronizeIfAuthorized(AppDatabase &db) override;
    BackgroundSyncCoordinator *syncCoordinator(AppDatabase &db) override;
    // On the database worker, without a desktop notification.
    void refreshAlerts(AppDatabase &db, const QString &companyId, const QString &deviceId) override;
    // On a pool thread: the copy is made on a connection of its own, so the
    // window and the database worker go on meanwhile.
    void runAutomaticBackupIfDue(const std::shared_ptr<AppDatabase> &db, int keep) override;
    // Through the window's prompt, once bootstrap has handed it over.
    void checkForAppUpdate(QObject *context, bool manual) override;
    void setUpdatePrompt(AppUpdatePrompt *prompt);

private:
    LocalNotificationService &notifications() const;

    LocalNotificationService *notifications_;
    QPointer<AppUpdatePrompt> updates_;
    std::unique_ptr<BackgroundSyncCoordinator> sync_;
};

} // namespace korvane
