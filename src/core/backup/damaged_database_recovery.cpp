#include "core/backup/damaged_database_recovery.h"

#include "core/backup/backup_service.h"
#include "core/database/connection.h"

#include <QDir>
#include <QFileInfo>

namespace korvane {

std::optional<RestorableBackup> DamagedDatabaseRecovery::latestRestorable(const QString &backupsFolder)
{
    const QFileInfoList files =
        QDir(backupsFolder).entryInfoList({QStringLiteral("*.sqlite")}, QDir::Files | QDir::Readable, QDir::Time);
    BackupService checks;
    for (const QFileInfo &file : files) {
        if (checks.checkRestorable(file.absoluteFilePath(), std::nullopt, std::nullopt).isFailure())
            continue;
        try {
            Connection copy = Connection::openFile(file.absoluteFilePath(), Connection::Mode::ReadOnly);
            const auto rows = copy.query(QStringLiteral("SELECT trade_name FROM companies ORDER BY created_at LIMIT 1"));
            copy.closeChecked();
            return RestorableBackup{file.absoluteFilePath(), rows.empty() ? QString() : rows.front().at(0).toText(),
                                    file.lastModified()};
        } catch (const std::exception &) {
            continue;
        }
    }
    return std::nullopt;
}

QString DamagedDatabaseRecovery::keptPathFor(const QString &activePath, const Clock &clock)
{
    return activePath + QStringLiteral(".damaged-") +
           clock.nowUtc().toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

Result<QString> DamagedDatabaseRecovery::restore(const QString &activePath, const QString &backupPath,
                                                 const Clock &clock)
{
    const QString kept = keptPathFor(activePath, clock);
    BackupService service;
    const Result<RestoreMetadata> done = service.restore(backupPath, activePath, kept);
    if (done.isFailure())
        return done.failure();
    return kept;
}

} // namespace korvane
