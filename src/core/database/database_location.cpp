#include "core/database/database_location.h"

#include "core/database/database_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvane {

DatabaseLocation DatabaseLocation::platform()
{
    DatabaseLocation where;
    where.environment = [](const char *name) { return qEnvironmentVariable(name); };
    where.applicationSupportDirectory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    where.documentsDirectory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return where;
}

QString applicationDataDirectory(const DatabaseLocation &where)
{
    const QString base = where.environment ? where.environment("LOCALAPPDATA") : QString();
    if (base.trimmed().isEmpty())
        return where.applicationSupportDirectory;
    return base + QDir::separator() + QStringLiteral("Korvane") + QDir::separator() + QStringLiteral("Data");
}

QString activeDatabaseFile(const DatabaseLocation &where)
{
    const QString dir = applicationDataDirectory(where);
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
        throw DatabaseError(QStringLiteral("Cannot create the directory %1").arg(dir));
    return dir + QDir::separator() + QLatin1String(kDatabaseFileName);
}

void migrateLegacyWindowsDatabase(const DatabaseLocation &where)
{
    const QString active = activeDatabaseFile(where);
    if (QFileInfo::exists(active))
        return;
    const QString legacy = where.documentsDirectory + QDir::separator() + QLatin1String(kDatabaseFileName);
    if (!QFileInfo::exists(legacy))
        return;

    // Copy under a temporary name, then move into place, so a half-copied
    // file is never taken for the database. The log files go first: once the
    // main file is in place the take-over is over, and committed transactions
    // still in the old "-wal" would be lost if it had not come along.
    const QString migrating = active + QStringLiteral(".migrating");
    QFile::remove(migrating);
    if (!QFile::copy(legacy, migrating))
        throw DatabaseError(QStringLiteral("Cannot copy %1 to %2").arg(legacy, migrating));
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString from = legacy + QLatin1String(suffix);
        const QString to = active + QLatin1String(suffix);
        // A log left by an earlier attempt must not be laid over this copy.
        if (QFileInfo::exists(to) && !QFile::remove(to))
            throw DatabaseError(QStringLiteral("Cannot remove %1").arg(to));
        if (QFileInfo::exists(from) && !QFile::copy(from, to))
            throw DatabaseError(QStringLiteral("Cannot copy %1 to %2").arg(from, to));
    }
    if (!QFile::rename(migrating, active))
        throw DatabaseError(QStringLiteral("Cannot rename %1 to %2").arg(migrating, active));
    const QString migrated = legacy + QStringLiteral(".migrated");
    QFile::remove(migrated);
    if (!QFile::rename(legacy, migrated))
        throw DatabaseError(QStringLiteral("Cannot rename %1 to %2").arg(legacy, migrated));
}

} // namespace korvane
