#pragma once

#include "core/database/database.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvane {
class AppDatabase;
}

namespace korvane::replica {

// Which replicated tables a pass has to compare with their row states.
// Comparing reads every row of a table, so a pass skips the tables that
// cannot have changed since their rows last matched their states. What is
// known lives in memory, per open connection: the write generation of each
// table at that moment. Writes of the connection itself move a generation;
// writes of any other connection move "PRAGMA data_version", and then every
// table is compared, as in the first pass after the file was opened.
// A table written since then by this connection alone, whose row log names
// every row it wrote, is compared through those rows instead of read whole.
class CompareMemory {
public:
    struct Mark {
        quint64 connection = 0;
        qint64 dataVersion = 0;
        QHash<QString, quint64> generations;
        QHash<QString, Database::RowLogPosition> positions;
        // The largest row id of each table: rows above it came after the mark.
        QHash<QString, qint64> highestRowids;
    };

    // The rows a table had written since the last remembered mark.
    struct Written {
        std::vector<qint64> rowids; // ascending, once each
        qint64 highestRowidBefore = 0;
    };

    // Taken inside the pass's transaction before it reads a row.
    static Mark mark(AppDatabase &db);
    // The tables that may differ from their states at the mark; nullopt when
    // nothing is known and every table must be compared. Tables with a
    // picture column are always in: their files change on disk alone.
    static std::optional<QSet<QString>> changedSince(const Mark &now);
    // For the tables that changedSince names and whose writes since then are
    // known one by one: those rows. Tables with a picture column are never in.
    static QHash<QString, Written> writtenSince(AppDatabase &db, const Mark &now);
    // Once the pass's transaction committed: from now on, tables still at
    // the mark's generations need no compare. compared: the tables the pass
    // read; followed: those of them it compared through their written rows.
    static void remember(const Mark &mark, const QStringList &compared, const QStringList &followed = {});
    // The tables the last remembered pass on this connection read.
    static QStringList lastCompared(const AppDatabase &db);
    // The tables it compared through their written rows alone.
    static QStringList lastFollowed(const AppDatabase &db);
};

} // namespace korvane::replica
