/*
 * Starts the program's background jobs and hands each to the place where it may run. Notification
 * set-up and the automatic backup go to the thread pool, the alert refresh goes through the
 * database's own run(), and synchronisation goes to a coordinator built on first use and kept for
 * one database. The pool calls drop their futures, so a caller learns nothing of how those jobs
 * ended.
 */
#include "app/bootstrap/program_background.h"

#include "core/backup/automatic_backup_scheduler.h"
#include "core/backup/backup_service.h"
#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/notifications/local_notification_service.h"
#include "core/security/services/installation_settings.h"
#include "core/database/database_location.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/oplog/operation_log_run.h"
#include "core/network/secure_storage.h"
#include "core/network/vault_secrets.h"
#include "core/update/app_update_prompt.h"
#include "features/alerts/domain/alert_service.h"

#include "core/utils/log_categories.h"

namespace korvane {

ProgramBackgroundServices::ProgramBackgroundServices(LocalNotificationService *notifications)
    : notifications_(notifications)
{
}

ProgramBackgroundServices::~ProgramBackgroundServices() = default;

BackgroundSyncCoordinator *ProgramBackgroundServices::syncCoordinator(AppDatabase &db)
{
    // The test is on the object's address. Passing another AppDatabase replaces the coordinator
    // and destroys the old one, so a pointer returned earlier must not be kept across such a call.
    if (!sync_ || &sync_->database() != &db) {
        // Read only while a coordinator is built: a client id changed later takes effect with the
        // next one built.
        const InstallationSettings installation = InstallationSettings::load(InstallationSettings::defaultFilePath());
        BackgroundSyncCoordinator::Services services;
        services.installationClientId = installation.googleClientId();
        services.installationClientSecret = installation.googleClientSecret();
        // The operation-log mode keeps the shop's key beside the vault's.
        auto secrets = std::make_shared<SecureVaultSecrets>(KeychainSecureStorage::forApplicationData());
        const QString documents = DatabaseLocation::platform().documentsDirectory;
        services.secrets = secrets;
        services.documentsDir = documents;
        // Captures by value because the function outlives this call; it shares one secrets object
        // with services.secrets.
        services.operationLog = [secrets, documents](AppDatabase &database, const GoogleDriveSession &session) {
            return runOperationLog(database, session, secrets, documents);
        };
        sync_ = std::make_unique<BackgroundSyncCoordinator>(db, std::move(services));
    }
    return sync_.get();
}

void ProgramBackgroundServices::synchronizeIfAuthorized(AppDatabase &db)
{
    (void)syncCoordinator(db)->synchronizeIfAuthorized();
}

LocalNotificationService &ProgramBackgroundServices::notifications() const
{
    return notifications_ ? *notifications_ : LocalNotificationService::instance();
}

void ProgramBackgroundServices::initializeNotifications()
{
    // Resolved on the calling thread, so the pool job holds the service itself and does not need
    // this object.
    LocalNotificationService *service = &notifications();
    (void)async::onPool([service] {
        // With the future dropped, an exception would go unseen; it is logged here instead.
        try {
            service->initialize();
        } catch (const std::exception &e) {
            qCWarning(lcNotifications, "%s", e.what());
        }
    });
}

void ProgramBackgroundServices::refreshAlerts(AppDatabase &db, const QString &companyId, const QString &deviceId)
{
    db.run([companyId, deviceId](AppDatabase &d) {
        try {
            AlertService(d, Clock::system(), UuidGenerator::instance()).refresh(companyId, deviceId);
        } catch (const std::exception &e) {
            qCWarning(lcAlerts, "%s", e.what());
        }
    });
}

void ProgramBackgroundServices::runAutomaticBackupIfDue(const std::shared_ptr<AppDatabase> &db, int keep)
{
    (void)async::onPool([db, keep] {
        // The captured shared_ptr keeps the database object alive until the job ends, even if its
        // owner lets go meanwhile.
        AutomaticBackupScheduler scheduler(*db, keep, DatabaseLocation::platform().documentsDirectory, Clock::system(),
                                           UuidGenerator::instance());
        // The shop as it was before each restore, full size: the last few only.
        BackupService::pruneRollbackCopies(scheduler.folder(), BackupService::kRollbackCopiesKept);
        // Runs after the pruning, so old rollback copies go even when no backup is due.
        scheduler.runIfDue();
    });
}

void ProgramBackgroundServices::setUpdatePrompt(AppUpdatePrompt *prompt)
{
    // updates_ is a QPointer: it turns null when the prompt is destroyed, and checkForAppUpdate()
    // then does nothing, as before this call.
    updates_ = prompt;
}

void ProgramBackgroundServices::checkForAppUpdate(QObject *context, bool manual)
{
    if (updates_)
        updates_->check(context, manual);
}

} // namespace korvane
