#pragma once

#include "app/bootstrap/background_services.h"

namespace korvane {

class LocalNotificationService;

// The background jobs of the subsystems the program has so far: desktop
// notifications, automatic backups and the alert refresh. Synchronisation and
// the update check keep the base's do-nothing forms until they exist.
class ProgramBackgroundServices : public BackgroundServices {
public:
    // notifications: the process's service when not given.
    explicit ProgramBackgroundServices(LocalNotificationService *notifications = nullptr)
        : notifications_(notifications)
    {
    }

    // On a pool thread: talking to the desktop may block.
    void initializeNotifications() override;
    // On the database worker, without a desktop notification.
    void refreshAlerts(AppDatabase &db, const QString &companyId, const QString &deviceId) override;
    // On a pool thread: the copy is made on a connection of its own, so the
    // window and the database worker go on meanwhile.
    void runAutomaticBackupIfDue(const std::shared_ptr<AppDatabase> &db, int keep) override;

private:
    LocalNotificationService &notifications() const;

    LocalNotificationService *notifications_;
};

} // namespace korvane
