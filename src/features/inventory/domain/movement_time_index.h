#pragma once

#include "core/database/sql_value.h"
#include "core/utils/timestamp.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>
#include <vector>

namespace korvane {

class AppDatabase;

// Where the stock movements of a period lie in their table. The table has no
// index on time, and a period's movements are found by reading the whole
// table; but it only grows, so the movements of one day sit together by row
// id, apart from a few that arrive late (another computer's history). This
// keeps, per UTC day, the runs of row ids that hold the movements stamped
// that day, and a query over a period reads only those rows (its own
// condition on the time keeps it exact). The runs live with the database,
// follow this connection's writes through its row log, and are read again
// after another connection's commit. Inside an open transaction they are
// neither used nor changed: a span is then the whole table.
class MovementTimeIndex {
public:
    // Row ids that hold every movement stamped in the time window [from, to).
    struct Span {
        std::vector<std::pair<qint64, qint64>> runs; // ascending, both ends included
        qint64 count = 0; // at most this many movements in the runs
        Timestamp from;
        Timestamp to;
        bool empty() const { return runs.empty(); }
        // "(alias.rowid BETWEEN ? AND ? OR ...)", whose values come from bind().
        QString condition(const QString &alias) const;
        void bind(SqlValues &binds) const;
    };

    explicit MovementTimeIndex(AppDatabase &db);

    // One span over every movement stamped in [from, to).
    Span span(Timestamp from, Timestamp to);

    // Walks [from, to) from the latest movements back: each call of `read`
    // gets a span of consecutive days, later ones first, holding about
    // `wanted` movements, and returns how many rows it took; the walk stops
    // once it has taken `wanted` or the period is done. Spans never overlap
    // in time, so rows read latest-first stay in order across calls.
    void walkBack(Timestamp from, Timestamp to, qint64 wanted,
                  const std::function<qint64(const Span &, qint64 stillWanted)> &read);

    // How many times the runs were read from the whole table (tests, benches).
    static quint64 readsInFull();

private:
    struct Day;
    std::vector<Day> _days(Timestamp from, Timestamp to);

    AppDatabase &db_;
};

} // namespace korvane
