#pragma once

#include "core/backup/backup_service.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

namespace korvane {

class AppDatabase;

// One local backup a day without the user: at start-up, when the newest valid
// backup of any kind is a day old or missing, a copy goes to
// <documents>/korvane_backups/automatic-<UTC time>.sqlite and only the newest
// `keep` of these automatic copies stay. Copies the user saved are never touched.
class AutomaticBackupScheduler {
public:
    AutomaticBackupScheduler(AppDatabase &db, int keep, QString documentsDirectory,
                             const Clock &clock, UuidGenerator &uuids);

    // Never throws and reports nothing; the next start tries again.
    void runIfDue();
    // Removes the automatic copies beyond the newest `keep`, files and rows.
    // Throws on errors.
    void prune();

    QString folder() const;
    // The automatic copies earlier versions wrote under their own name and
    // left cut short in the backups folder of documentsDirectory: the
    // engine's journal beside, no description, no row. Only while no copy can
    // be running. How many files were removed.
    static int removeCopiesCutShort(const QString &documentsDirectory);
    // Told of the copy's steps (tests stop the program in the middle of one).
    void setProgress(BackupService::Progress progress) { progress_ = std::move(progress); }
    // "automatic-2025-03-01T14-05-09.123456Z.sqlite" for that instant.
    static QString fileNameFor(Timestamp createdAt);

private:
    bool isOwn(const QString &path) const;

    AppDatabase &db_;
    int keep_;
    QString documents_;
    const Clock &clock_;
    UuidGenerator &uuids_;
    BackupService::Progress progress_;
};

} // namespace korvane
