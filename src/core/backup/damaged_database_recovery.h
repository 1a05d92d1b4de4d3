#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace korvane {

struct RestorableBackup {
    QString path;
    // The shop the copy holds, so the owner sees what comes back.
    QString companyName;
    QDateTime savedAt;
};

// When the shop's file fails its check at start-up: the newest local backup
// that passes every check of a restore, and putting it in place while the
// damaged file stays beside it, never deleted.
class DamagedDatabaseRecovery {
public:
    // The .sqlite files of the folder, newest first; the first that is whole,
    // of a version this program opens and a shop's file. None when none is.
    static std::optional<RestorableBackup> latestRestorable(const QString &backupsFolder);

    // The path the damaged file is kept at.
    static QString keptPathFor(const QString &activePath, const Clock &clock);

    // Restores backup over the file at activePath, which is kept at
    // keptPathFor(activePath, clock). Returns that path.
    static Result<QString> restore(const QString &activePath, const QString &backupPath,
                                   const Clock &clock = Clock::system());
};

} // namespace korvane
