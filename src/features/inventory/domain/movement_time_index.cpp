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
// Row ids read per query when reading everything; runs of one day this close
// together are kept as one.
constexpr qint64 kChunk = 16384;
// Beyond this many rows written since the last look, reading everything again is cheaper.
constexpr size_t kMostRowsToFollow = 20000;
// A day split into more runs than this has its closest runs joined.
constexpr size_t kMostRunsPerDay = 32;
// A span with more runs than this has its closest runs joined (the query's OR terms).
constexpr size_t kMostRunsPerSpan = 8;

std::atomic<quint64> fullReads{0};

qint64 dayOf(qint64 seconds)
{
    return seconds >= 0 ? seconds / kDaySeconds : (seconds - (kDaySeconds - 1)) / kDaySeconds;
}

struct Run {
    qint64 first = 0;
    qint64 last = 0;
    qint64 count = 0;
};

qint64 addCounts(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kMax : sum;
}

// Joins runs (ascending by first) that overlap or lie close, then the
// closest ones until at most `most` are left.
void tidy(std::vector<Run> &runs, size_t most)
{
    std::vector<Run> joined;
    for (const Run &run : runs) {
        if (!joined.empty() && (run.first <= joined.back().last || run.first - joined.back().last <= kChunk)) {
            joined.back().last = std::max(joined.back().last, run.last);
            joined.back().count = addCounts(joined.back().count, run.count);
        } else {
            joined.push_back(run);
        }
    }
    while (joined.size() > most) {
        size_t closest = 0;
        for (size_t i = 1; i + 1 < joined.size(); ++i) {
            if (joined[i + 1].first - joined[i].last < joined[closest + 1].first - joined[closest].last)
                closest = i;
        }
        joined[closest].last = joined[closest + 1].last;
        joined[closest].count = addCounts(joined[closest].count, joined[closest + 1].count);
        joined.erase(joined.begin() + qsizetype(closest) + 1);
    }
    runs = std::move(joined);
}

// The runs kept with the database; see the class comment.
struct Figures {
    std::mutex mutex;
    quint64 connection = 0;
    qint64 dataVersion = -1;
    bool ready = false;
    Database::RowLogPosition position;
    std::map<qint64, std::vector<Run>> days;

    void add(qint64 day, const Run &run)
    {
        std::vector<Run> &runs = days[day];
        if (!runs.empty() && run.first >= runs.back().first
            && (run.first <= runs.back().last || run.first - runs.back().last <= kChunk)) {
            runs.back().last = std::max(runs.back().last, run.last);
            runs.back().count = addCounts(runs.back().count, run.count);
            return;
        }
        runs.insert(std::upper_bound(runs.begin(), runs.end(), run.first,
                                     [](qint64 first, const Run &r) { return first < r.first; }),
                    run);
        if (runs.size() > kMostRunsPerDay)
            tidy(runs, kMostRunsPerDay / 2);
    }

    void readAll(AppDatabase &db)
    {
        ++fullReads;
        days.clear();
        db.keepRowLog(kTable);
        // Position first: rows written while reading are read again next time.
        position = db.rowsWrittenSince(kTable, {}).position;
        dataVersion = db.selectSingle(QStringLiteral("PRAGMA data_version")).at(0).toInteger();
        connection = db.connectionSerial();

        const ResultRow bounds = db.selectSingle(
            QStringLiteral("SELECT COALESCE(MIN(rowid), 0), COALESCE(MAX(rowid), -1) FROM inventory_movements"));
        const qint64 least = bounds.at(0).toInteger();
        const qint64 greatest = bounds.at(1).toInteger();
        // Per slice of row ids, so each query groups few rows and the runs
        // come in row id order.
        static const QString sql = QStringLiteral(
            "SELECT CASE WHEN created_at >= 0 THEN created_at / 86400 ELSE (created_at - 86399) / 86400 END AS day, "
            "MIN(rowid), MAX(rowid), COUNT(*) FROM inventory_movements WHERE rowid BETWEEN ? AND ? GROUP BY day");
        std::vector<Database::AsideQuery> queries;
        for (qint64 from = least; from <= greatest; from += kChunk)
            queries.push_back({sql, {from, std::min(greatest, from + kChunk - 1)}});
        auto take = [&](const std::vector<ResultRow> &rows) {
            for (const ResultRow &row : rows)
                add(row.at(0).toInteger(), {row.at(1).toInteger(), row.at(2).toInteger(), row.at(3).toInteger()});
        };
        const int readers = ReadOnlyConnection::mostAtOnce();
        std::optional<std::vector<std::vector<ResultRow>>> aside;
        if (readers > 1 && queries.size() > 4)
            aside = db.selectAside(queries, readers);
        if (aside) {
            for (const auto &rows : *aside)
                take(rows);
        } else {
            for (const auto &query : queries)
                take(db.select(query.sql, query.binds));
        }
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
                add(dayOf(row->at(0).toInteger()), {rowid, rowid, 1});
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

} // namespace

struct MovementTimeIndex::Day {
    qint64 day = 0;
    std::vector<Run> runs;
};

QString MovementTimeIndex::Span::condition(const QString &alias) const
{
    QString sql = QStringLiteral("(");
    for (size_t i = 0; i < runs.size(); ++i)
        sql += (i ? QStringLiteral(" OR ") : QString()) + alias + QStringLiteral(".rowid BETWEEN ? AND ?");
    if (runs.empty())
        sql += QStringLiteral("0");
    return sql + QStringLiteral(")");
}

void MovementTimeIndex::Span::bind(SqlValues &binds) const
{
    for (const auto &[first, last] : runs) {
        binds.push_back(first);
        binds.push_back(last);
    }
}

MovementTimeIndex::MovementTimeIndex(AppDatabase &db) : db_(db) {}

quint64 MovementTimeIndex::readsInFull()
{
    return fullReads;
}

std::vector<MovementTimeIndex::Day> MovementTimeIndex::_days(Timestamp from, Timestamp to)
{
    const qint64 fromSeconds = from.sqlSeconds();
    const qint64 toSeconds = to.sqlSeconds();
    if (fromSeconds >= toSeconds)
        return {};
    // What an open transaction wrote may still roll back: read everything.
    if (db_.inTransaction())
        return {Day{kMin, {Run{kMin, kMax, kMax}}}};

    const auto figures = db_.attachment<Figures>();
    std::lock_guard guard(figures->mutex);
    figures->bringUpToDate(db_);
    std::vector<Day> days;
    const auto begin = figures->days.lower_bound(dayOf(fromSeconds));
    const auto end = figures->days.upper_bound(dayOf(toSeconds - 1));
    for (auto it = std::make_reverse_iterator(end); it != std::make_reverse_iterator(begin); ++it)
        days.push_back({it->first, it->second});
    return days;
}

namespace {

MovementTimeIndex::Span spanOf(std::vector<Run> runs, Timestamp from, Timestamp to)
{
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.first < b.first; });
    tidy(runs, kMostRunsPerSpan);
    MovementTimeIndex::Span span{{}, 0, from, to};
    for (const Run &run : runs) {
        span.runs.emplace_back(run.first, run.last);
        span.count = addCounts(span.count, run.count);
    }
    return span;
}

} // namespace

MovementTimeIndex::Span MovementTimeIndex::span(Timestamp from, Timestamp to)
{
    std::vector<Run> runs;
    for (const Day &day : _days(from, to))
        runs.insert(runs.end(), day.runs.begin(), day.runs.end());
    return spanOf(std::move(runs), from, to);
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
        std::vector<Run> runs;
        qint64 count = 0;
        const qint64 latestDay = days[next].day;
        qint64 earliestDay = latestDay;
        while (next < days.size() && count < wanted) {
            const Day &day = days[next++];
            for (const Run &run : day.runs)
                count = addCounts(count, run.count);
            runs.insert(runs.end(), day.runs.begin(), day.runs.end());
            earliestDay = day.day;
        }
        Timestamp groupFrom = from;
        Timestamp groupTo = to;
        if (latestDay != kMin) {
            groupFrom = Timestamp::fromSeconds(std::max(fromSeconds, earliestDay * kDaySeconds));
            groupTo = Timestamp::fromSeconds(std::min(toSeconds, (latestDay + 1) * kDaySeconds));
        }
        wanted -= read(spanOf(std::move(runs), groupFrom, groupTo), wanted);
    }
}

} // namespace korvane
