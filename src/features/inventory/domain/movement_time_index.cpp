#include "features/inventory/domain/movement_time_index.h"

#include "core/database/app_database.h"
#include "core/database/read_only_connection.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>

namespace korvane {

namespace {

constexpr qint64 kDaySeconds = 86400;
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
const QString kTable = QStringLiteral("inventory_movements");
// Beyond this many rows written since the last look, reading everything again is cheaper.
constexpr size_t kMostRowsToFollow = 20000;
// From this many movements on, a full read is spread over several connections.
constexpr qint64 kRowsToReadAside = 200000;

std::atomic<quint64> readsInFull{0};

qint64 dayOf(qint64 seconds)
{
    return seconds >= 0 ? seconds / kDaySeconds : (seconds - (kDaySeconds - 1)) / kDaySeconds;
}

struct Bucket {
    qint64 first = kMax;
    qint64 last = kMin;
    qint64 count = 0;

    void add(qint64 rowidFirst, qint64 rowidLast, qint64 rows)
    {
        first = std::min(first, rowidFirst);
        last = std::max(last, rowidLast);
        count += rows;
    }
};

// The figures kept with the database; see the class comment.
struct Figures {
    std::mutex mutex;
    quint64 connection = 0;
    qint64 dataVersion = -1;
    bool ready = false;
    Database::RowLogPosition position;
    std::map<qint64, Bucket> days;

    void readAll(AppDatabase &db)
    {
        ++readsInFull;
        days.clear();
        db.keepRowLog(kTable);
        // Position first: rows written while reading are read again next time.
        position = db.rowsWrittenSince(kTable, {}).position;
        dataVersion = db.selectSingle(QStringLiteral("PRAGMA data_version")).at(0).toInteger();
        connection = db.connectionSerial();

        static const QString sql = QStringLiteral(
            "SELECT CASE WHEN created_at >= 0 THEN created_at / 86400 ELSE (created_at - 86399) / 86400 END AS day, "
            "MIN(rowid), MAX(rowid), COUNT(*) FROM inventory_movements WHERE rowid BETWEEN ? AND ? GROUP BY day");
        const ResultRow bounds = db.selectSingle(
            QStringLiteral("SELECT COALESCE(MIN(rowid), 0), COALESCE(MAX(rowid), -1) FROM inventory_movements"));
        const qint64 least = bounds.at(0).toInteger();
        const qint64 greatest = bounds.at(1).toInteger();
        auto take = [&](const std::vector<ResultRow> &rows) {
            for (const ResultRow &row : rows)
                days[row.at(0).toInteger()].add(row.at(1).toInteger(), row.at(2).toInteger(), row.at(3).toInteger());
        };
        const int readers = ReadOnlyConnection::mostAtOnce();
        if (readers > 1 && greatest - least >= kRowsToReadAside) {
            std::vector<Database::AsideQuery> queries;
            const qint64 ranges = readers * 2;
            const qint64 width = (greatest - least) / ranges + 1;
            for (qint64 r = 0; r < ranges; ++r)
                queries.push_back({sql, {r == 0 ? kMin : least + r * width,
                                         r == ranges - 1 ? kMax : least + (r + 1) * width - 1}});
            if (const auto results = db.selectAside(queries, readers)) {
                for (const auto &rows : *results)
                    take(rows);
                ready = true;
                return;
            }
        }
        take(db.select(sql, {kMin, kMax}));
        ready = true;
    }

    // Adds the rows written since the last look; false when they are not
    // known one by one, or too many.
    bool follow(AppDatabase &db)
    {
        Database::RowChanges changes = db.rowsWrittenSince(kTable, position);
        if (!changes.complete || changes.rowids.size() > kMostRowsToFollow)
            return false;
        std::sort(changes.rowids.begin(), changes.rowids.end());
        changes.rowids.erase(std::unique(changes.rowids.begin(), changes.rowids.end()), changes.rowids.end());
        for (const qint64 rowid : changes.rowids) {
            // A row a rolled-back savepoint took away again is simply not found.
            if (const auto row = db.selectFirst(
                    QStringLiteral("SELECT created_at FROM inventory_movements WHERE rowid = ?"), {rowid}))
                days[dayOf(row->at(0).toInteger())].add(rowid, rowid, 1);
        }
        position = changes.position;
        return true;
    }

    void bringUpToDate(AppDatabase &db)
    {
        const qint64 version = db.selectSingle(QStringLiteral("PRAGMA data_version")).at(0).toInteger();
        if (!ready || version != dataVersion || db.connectionSerial() != connection || !follow(db))
            readAll(db);
    }
};

Timestamp atSeconds(qint64 seconds)
{
    return Timestamp::fromSeconds(seconds);
}

} // namespace

MovementTimeIndex::MovementTimeIndex(AppDatabase &db) : db_(db) {}

quint64 MovementTimeIndex::readsInFull()
{
    return korvane::readsInFull;
}

std::vector<MovementTimeIndex::Day> MovementTimeIndex::_days(Timestamp from, Timestamp to)
{
    const qint64 fromSeconds = from.sqlSeconds();
    const qint64 toSeconds = to.sqlSeconds();
    if (fromSeconds >= toSeconds)
        return {};
    // What an open transaction wrote may still roll back: read everything.
    if (db_.inTransaction())
        return {Day{kMin, kMin, kMax, kMax}};

    const auto figures = db_.attachment<Figures>();
    std::lock_guard guard(figures->mutex);
    figures->bringUpToDate(db_);
    std::vector<Day> days;
    const auto begin = figures->days.lower_bound(dayOf(fromSeconds));
    const auto end = figures->days.upper_bound(dayOf(toSeconds - 1));
    for (auto it = std::make_reverse_iterator(end); it != std::make_reverse_iterator(begin); ++it)
        days.push_back({it->first, it->second.first, it->second.last, it->second.count});
    return days;
}

MovementTimeIndex::Span MovementTimeIndex::span(Timestamp from, Timestamp to)
{
    Span result{kMax, kMin, 0, from, to};
    for (const Day &day : _days(from, to)) {
        result.first = std::min(result.first, day.first);
        result.last = std::max(result.last, day.last);
        result.count = day.count == kMax ? kMax : result.count + day.count;
    }
    if (result.count == 0)
        return Span{0, -1, 0, from, to};
    return result;
}

void MovementTimeIndex::walkBack(Timestamp from, Timestamp to, qint64 wanted,
                                 const std::function<qint64(const Span &, qint64)> &read)
{
    const std::vector<Day> days = _days(from, to);
    const qint64 fromSeconds = from.sqlSeconds();
    const qint64 toSeconds = to.sqlSeconds();
    size_t next = 0;
    while (wanted > 0 && next < days.size()) {
        // Consecutive days, latest first, until they hold enough rows; rows
        // that other conditions leave out are made up by the next group.
        Span group{kMax, kMin, 0, from, to};
        const qint64 latestDay = days[next].day;
        qint64 earliestDay = latestDay;
        while (next < days.size() && (group.count < wanted || group.count == 0)) {
            const Day &day = days[next++];
            group.first = std::min(group.first, day.first);
            group.last = std::max(group.last, day.last);
            group.count = day.count == kMax ? kMax : group.count + day.count;
            earliestDay = day.day;
        }
        if (latestDay != kMin) {
            group.from = atSeconds(std::max(fromSeconds, earliestDay * kDaySeconds));
            group.to = atSeconds(std::min(toSeconds, (latestDay + 1) * kDaySeconds));
        }
        wanted -= read(group, wanted);
    }
}

} // namespace korvane
