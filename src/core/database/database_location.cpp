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
    // file is never taken for the database.
    const QString migrating = active + QStringLiteral(".migrating");
    QFile::remove(migrating);
    if (!QFile::copy(legacy, migrating))
        throw DatabaseError(QStringLiteral("Cannot copy %1 to %2").arg(legacy, migrating));
    if (!QFile::rename(migrating, active))
        throw DatabaseError(QStringLiteral("Cannot rename %1 to %2").arg(migrating, active));
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString from = legacy + QLatin1String(suffix);
        if (QFileInfo::exists(from)) {
            const QString to = active + QLatin1String(suffix);
            QFile::remove(to);
            if (!QFile::copy(from, to))
                throw DatabaseError(QStringLiteral("Cannot copy %1 to %2").arg(from, to));
        }
    }
    const QString migrated = legacy + QStringLiteral(".migrated");
    QFile::remove(migrated);
    if (!QFile::rename(legacy, migrated))
        throw DatabaseError(QStringLiteral("Cannot rename %1 to %2").arg(legacy, migrated));
}

} // namespace korvane
