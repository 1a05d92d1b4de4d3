#pragma once

#include "core/database/change_tracker.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace korvane {

class Database;

// "What changed since I last looked", for a reader that keeps what it
// derived from some tables between calls (a read cache). look() says which of
// the tables this connection's commits wrote since the remembered mark, and,
// for the tables followed row by row, which rows; remember() moves the mark
// once what was read is kept. Another connection's commit (seen through
// "PRAGMA data_version"), another open of the file or a first look say
// that anything may have changed. Keep it with the database (an attachment),
// and look from outside a transaction or at the very start of one: what an
// open transaction wrote is not counted until it commits.
class ChangeMemory {
public:
    // tables: those the reader derives from; followed: those of them whose
    // written rows it wants one by one, while they are at most mostRows.
    explicit ChangeMemory(QStringList tables, QStringList followed = {},
                          size_t mostRows = std::numeric_limits<size_t>::max());

    // Where the tables stood at one moment.
    struct Mark {
        quint64 connection = 0;
        qint64 dataVersion = 0;
        QHash<QString, quint64> generations;
        QHash<QString, ChangeTracker::RowLogPosition> positions; // followed tables
        // The largest row id of each followed table: rows above it came later.
        QHash<QString, qint64> highestRowids;
    };

    // The rows of a followed table written since the mark.
    struct Written {
        std::vector<qint64> rowids; // ascending, once each
        qint64 highestRowidBefore = 0;
    };

    struct Look {
        Mark now;
        // Nothing is known: every table may differ from what was read.
        bool everything = true;
        // Otherwise the tables written since the remembered mark,
        QSet<QString> changed;
        // and of those the followed ones whose written rows are known.
        QHash<QString, Written> written;
    };

    Look look(Database &db) const;
    void remember(const Mark &mark);
    void forget();

private:
    const QStringList tables_;
    const QStringList followed_;
    const size_t mostRows_;
    mutable std::mutex mutex_;
    std::optional<Mark> remembered_;
};

} // namespace korvane
