#pragma once

#include "core/database/change_memory.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {
class AppDatabase;
}

namespace korvane::replica {

// What a pass has to compare of the replicated tables with their row states.
struct ComparePlan {
    // Where the tables stood when the pass began; remembered once it committed.
    ChangeMemory::Mark mark;
    // The tables that may differ from their states; nullopt when nothing is
    // known and every table must be compared. Tables with a picture column
    // are always in: their files change on disk alone.
    std::optional<QSet<QString>> tables;
    // Of those, the tables whose rows written since the last pass are known
    // one by one: those rows. Tables with a picture column are never in.
    QHash<QString, ChangeMemory::Written> written;
};

// Which replicated tables a pass has to compare. Comparing reads every row of
// a table, so a pass skips the tables that cannot have changed since their
// rows last matched their states, and a table written since then by this
// connection alone, whose rows written are known, is compared through those
// rows instead of read whole. What is known lives with the open database
// (a ChangeMemory): the first pass after the file was opened, and the first
// after another connection wrote, compare every table.
class CompareMemory {
public:
    // Taken inside the pass's transaction before it reads a row.
    static ComparePlan plan(AppDatabase &db);
    // Once the pass's transaction committed: from now on, tables unwritten
    // since the plan's mark need no compare. compared: the tables the pass
    // read; followed: those of them it compared through their written rows.
    static void remember(AppDatabase &db, const ChangeMemory::Mark &mark, const QStringList &compared,
                         const QStringList &followed = {});
    // The tables the last remembered pass on this database read.
    static QStringList lastCompared(AppDatabase &db);
    // The tables it compared through their written rows alone.
    static QStringList lastFollowed(AppDatabase &db);
};

} // namespace korvane::replica
