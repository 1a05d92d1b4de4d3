#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace korvane {

class AppDatabase;
class BackgroundSyncCoordinator;

// The jobs of later subsystems that start-up and the running window start
// without waiting: desktop notifications, Drive synchronisation, automatic
// backups, the alert refresh and the update check. Each call is made on the
// user-interface thread and must return at once; the work goes to the
// database worker or a thread of its own, and a failure stays inside the job.
// This base does nothing; the subsystems that own the jobs override it.
class BackgroundServices {
public:
    virtual ~BackgroundServices() = default;

    // Sets up desktop notifications once per process.
    virtual void initializeNotifications() {}
    // One synchronisation when the shop has set it up and allows it.
    virtual void synchronizeIfAuthorized(AppDatabase &db) { Q_UNUSED(db); }
    // The coordinator of those synchronisations over db (its status, "sync
    // now", stopping for shutdown); none when this program does not sync.
    virtual BackgroundSyncCoordinator *syncCoordinator(AppDatabase &db)
    {
        Q_UNUSED(db);
        return nullptr;
    }
    // A backup when the newest valid one is missing or a day old, keeping
    // `keep`. The job may outlive the caller, so it shares the database.
    virtual void runAutomaticBackupIfDue(const std::shared_ptr<AppDatabase> &db, int keep)
    {
        Q_UNUSED(db);
        Q_UNUSED(keep);
    }
    // Recomputes the company's alerts without a desktop notification.
    virtual void refreshAlerts(AppDatabase &db, const QString &companyId, const QString &deviceId)
    {
        Q_UNUSED(db);
        Q_UNUSED(companyId);
        Q_UNUSED(deviceId);
    }
    // Looks for a newer program; context is the window the offer belongs to.
    virtual void checkForAppUpdate(QObject *context, bool manual)
    {
        Q_UNUSED(context);
        Q_UNUSED(manual);
    }
};

} // namespace korvane
