/*
 * Makes a copy of the shop's database when the newest valid one is old enough, then deletes its
 * own surplus copies. runIfDue() asks the backups table whether a copy is due, has BackupService
 * write it, records the row and calls prune(). Both the due check and the pruning go by that
 * table, so a file without a row is seen by neither. removeCopiesCutShort() works on the folder
 * alone and needs no database.
 */
#include "core/backup/automatic_backup_scheduler.h"

#include "core/backup/backup_service.h"
#include "core/database/app_database.h"
#include "core/database/shop_company.h"
#include "core/utils/log_categories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvane {

namespace {
constexpr qint64 kDaySeconds = 24 * 60 * 60;
}

AutomaticBackupScheduler::AutomaticBackupScheduler(AppDatabase &db, int keep, QString documentsDirectory,
                                                   const Clock &clock, UuidGenerator &uuids)
    : db_(db), keep_(keep), documents_(std::move(documentsDirectory)), clock_(clock), uuids_(uuids)
{
}

// Only names the folder; BackupService::create() makes it when the first copy is written.
QString AutomaticBackupScheduler::folder() const
{
    return QDir(documents_).filePath(QStringLiteral("korvane_backups"));
}

// Windows allows no colon in a file name, so 14:05:09 becomes 14-05-09.
QString AutomaticBackupScheduler::fileNameFor(Timestamp createdAt)
{
    return QStringLiteral("automatic-%1.sqlite").arg(BackupMetadata::isoTime(createdAt).replace(QLatin1Char(':'),
                                                                                                 QLatin1Char('-')));
}

int AutomaticBackupScheduler::removeCopiesCutShort(const QString &documentsDirectory)
{
    int removed = 0;
    for (const QFileInfo &copy :
         QDir(QDir(documentsDirectory).filePath(QStringLiteral("korvane_backups"))).entryInfoList({QStringLiteral("automatic-*.sqlite")}, QDir::Files | QDir::NoSymLinks)) {
        const QString path = copy.absoluteFilePath();
        // Both signs are needed: a copy without a journal, or with a description beside it, is
        // left alone.
        if (!QFileInfo::exists(path + QStringLiteral("-journal")) || QFileInfo::exists(path + QStringLiteral(".json")))
            continue;
        // Files are counted, not copies: one leftover removed with its journal adds 2.
        for (const QString &file : {path, path + QStringLiteral("-journal")}) {
            if (QFile::remove(file))
                ++removed;
            else
                qCWarning(lcBackup, "cannot remove %s", qPrintable(file));
        }
    }
    return removed;
}

// prune() deletes what this accepts, so name and folder must both fit. A user's copy in another
// folder is refused even when its name starts with "automatic-".
bool AutomaticBackupScheduler::isOwn(const QString &path) const
{
    const QFileInfo info(path);
    return info.fileName().startsWith(QLatin1String("automatic-")) &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QFileInfo(folder()).absoluteFilePath());
}

void AutomaticBackupScheduler::runIfDue()
{
    try {
        const auto company = readShopCompany(db_);
        if (!company)
            return;
        const Timestamp now = clock_.nowUtc();
        const auto newest = db_.selectFirst(
            QStringLiteral("SELECT created_at FROM backups WHERE status = 'valid' ORDER BY created_at DESC LIMIT 1"));
        // A copy 86399 s old still suffices, one of 86400 s does not. A newest copy dated in the
        // future gives a negative age and also means no new one.
        if (newest && now.sqlSeconds() - newest->at(0).toInteger() < kDaySeconds)
            return;

        const QString path = QDir(folder()).filePath(fileNameFor(now));
        BackupService service(db_);
        service.setClock(clock_);
        // A copy only counts, and only then may older ones go, once it reads
        // back whole: a copy cut short must not push out the last good one.
        service.setCheckBeforeNaming(true);
        if (progress_)
            service.setProgress(progress_);
        const auto made = service.create(path);
        // Returning here leaves the table as it was and skips prune(), so a failed copy costs no
        // older one.
        if (made.isFailure()) {
            qCWarning(lcBackup, "automatic backup failed: %s", qPrintable(made.failure().causeText()));
            return;
        }
        const BackupMetadata &meta = made.value();
        db_.insert(db_.backups(), BackupsCompanion::insert(uuids_.v7(), meta.path, meta.checksum,
                                                           meta.schemaVersion, meta.sizeBytes,
                                                           company->deviceId, meta.createdAt,
                                                           QStringLiteral("valid")));
        // Must follow the insert, so that the new copy counts among those kept.
        prune();
    } catch (const std::exception &e) {
        qCWarning(lcBackup, "automatic backup failed: %s", e.what());
    }
}

// Walks from newest to oldest and counts only its own copies. With keep_ = 2 and the rows
// automatic, user's, automatic, automatic, the first and third stay, the second is passed over and
// the fourth goes.
void AutomaticBackupScheduler::prune()
{
    const auto rows = db_.select(QStringLiteral("SELECT id, path FROM backups ORDER BY created_at DESC, id DESC"));
    int kept = 0;
    for (const ResultRow &row : rows) {
        const QString path = row.at(1).toText();
        if (!isOwn(path))
            continue;
        if (kept < keep_) {
            ++kept;
            continue;
        }
        // A file already gone is no error, so its row is still cleared.
        for (const QString &file : {path, path + QStringLiteral(".json")}) {
            if (QFileInfo::exists(file) && !QFile::remove(file))
                throw std::runtime_error(QStringLiteral("%1: cannot delete").arg(file).toStdString());
        }
        // Last, so that a file that could not be deleted keeps its row and the next prune() tries
        // it again.
        db_.execute(QStringLiteral("DELETE FROM backups WHERE id = ?"), {row.at(0).toText()});
    }
}

} // namespace korvane
