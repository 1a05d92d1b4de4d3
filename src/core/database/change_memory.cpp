/*
 * Compares the tracker's counters with a mark kept from an earlier look, so a reader knows what to
 * read again. look() leaves that mark alone; the reader passes look.now to remember() after its
 * reads, so changes are reported again if those reads fail. Write counts answer for whole tables
 * and row logs for single rows.
 */
#include "core/database/change_memory.h"

#include "core/database/database.h"

#include <algorithm>

namespace korvane {

ChangeMemory::ChangeMemory(QStringList tables, QStringList followed, size_t mostRows)
    : tables_(std::move(tables)), followed_(std::move(followed)), mostRows_(mostRows)
{
}

ChangeMemory::Look ChangeMemory::look(Database &db) const
{
    std::optional<Mark> then;
    {
        // Held only for the copy, so no query below runs under this mutex.
        std::lock_guard guard(mutex_);
        then = remembered_;
    }
    ChangeTracker &tracker = db.changes();
    Look look;
    Mark &now = look.now;
    // Taken before the other reads: another connection's commit landing after it shows up at the
    // next look.
    now.dataVersion = db.selectSingle(QStringLiteral("PRAGMA data_version")).at(0).toInteger();
    now.connection = tracker.connectionSerial();
    for (const QString &table : tables_)
        now.generations.insert(table, tracker.writeGeneration(table));
    // Counts and log positions compare only within one open connection, and serial 0 means closed.
    look.everything = !then || now.connection == 0 || then->connection != now.connection
                      || then->dataVersion != now.dataVersion;

    for (const QString &table : followed_) {
        // Without a log the position returned would have connection 0, and no later look could
        // continue from it.
        tracker.keepRowLog(table);
        const auto since = look.everything ? ChangeTracker::RowLogPosition{} : then->positions.value(table);
        ChangeTracker::RowChanges rows = tracker.rowsWrittenSince(table, since);
        now.positions.insert(table, rows.position);
        // After the position: a row written in between is then taken for
        // one that was there before, which a reader checks, never missed. A
        // table no commit wrote since the mark keeps its largest row id.
        if (!look.everything && now.generations.contains(table)
            && then->generations.value(table) == now.generations.value(table)
            && then->highestRowids.contains(table))
            now.highestRowids.insert(table, then->highestRowids.value(table));
        else
            now.highestRowids.insert(
                table, db.selectSingle(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM \"%1\"").arg(table))
                           .at(0)
                           .toInteger());
        if (look.everything || !rows.complete)
            continue;
        // The log is in write order with repeats: 7, 3, 7 becomes 3, 7, and mostRows_ then limits
        // distinct rows.
        std::sort(rows.rowids.begin(), rows.rowids.end());
        rows.rowids.erase(std::unique(rows.rowids.begin(), rows.rowids.end()), rows.rowids.end());
        if (rows.rowids.size() <= mostRows_)
            look.written.insert(table, Written{std::move(rows.rowids), then->highestRowids.value(table)});
    }
    if (look.everything)
        return look;
    for (const QString &table : tables_) {
        const auto before = then->generations.constFind(table);
        // A table the mark doesn't hold counts as changed.
        if (before == then->generations.constEnd() || *before != now.generations.value(table))
            look.changed.insert(table);
    }
    // Only the written rows of changed tables are of interest.
    for (auto it = look.written.begin(); it != look.written.end();)
        it = look.changed.contains(it.key()) ? std::next(it) : look.written.erase(it);
    return look;
}

void ChangeMemory::remember(const Mark &mark)
{
    std::lock_guard guard(mutex_);
    // A mark from a closed connection can't be compared, so the next look reports everything.
    if (mark.connection == 0)
        remembered_.reset();
    else
        remembered_ = mark;
}

void ChangeMemory::forget()
{
    std::lock_guard guard(mutex_);
    remembered_.reset();
}

} // namespace korvane
