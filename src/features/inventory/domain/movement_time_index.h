#pragma once

#include "core/utils/timestamp.h"

#include <QtGlobal>

#include <functional>
#include <vector>

namespace korvane {

class AppDatabase;

// Where the stock movements of a period lie in their table. The table has no
// index on time, and a period's movements are found by reading the whole
// table; but it only grows, so the movements of one day sit close together
// by row id. This keeps, per UTC day, the least and greatest row id of the
// movements stamped that day, and a query over a period reads only those
// rows (its own condition on the time keeps it exact). The figures live with
// the database, follow this connection's writes through its row log, and are
// read again after another connection's commit. Inside an open transaction
// they are neither used nor changed: every span is then the whole table.
class MovementTimeIndex {
public:
    // Row ids first..last, both included, hold every movement stamped in the
    // time window [from, to); count is how many movements the span's days hold.
    struct Span {
        qint64 first = 0;
        qint64 last = -1;
        qint64 count = 0;
        Timestamp from;
        Timestamp to;
        bool empty() const { return count == 0; }
    };

    explicit MovementTimeIndex(AppDatabase &db);

    // One span over every movement stamped in [from, to).
    Span span(Timestamp from, Timestamp to);

    // Walks [from, to) from the latest movements back: each call of `read`
    // gets a span of consecutive days, later ones first, holding about
    // `wanted` movements, and returns how many rows it took; the walk stops
    // once it has taken `wanted` or the period is done. Spans never overlap
    // in time, so rows read latest-first stay in order across calls.
    void walkBack(Timestamp from, Timestamp to, qint64 wanted, const std::function<qint64(const Span &, qint64 stillWanted)> &read);

    // How many times the figures were read from the whole table (benches).
    static quint64 readsInFull();

private:
    struct Day {
        qint64 day = 0;
        qint64 first = 0;
        qint64 last = 0;
        qint64 count = 0;
    };
    // The days with movements in [from, to), latest first; one day covering
    // everything when the figures cannot be used.
    std::vector<Day> _days(Timestamp from, Timestamp to);

    AppDatabase &db_;
};

} // namespace korvane
