#include "core/sync/replica/replica_compare.h"

#include "core/database/app_database.h"
#include "core/sync/replica/replica_tables.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace korvane::replica {

namespace {

struct Known {
    CompareMemory::Mark mark;
    QStringList compared;
    QStringList followed;
};

// Past this many written rows a table is read whole: following them would
// open more buckets than the capture follows anyway.
constexpr size_t kMostRowsFollowed = 4096;

// Connections of this process by serial; only the latest few are kept, the
// others are long closed or start over with a full compare.
constexpr size_t kConnectionsKept = 16;

std::mutex &memoryMutex()
{
    static std::mutex m;
    return m;
}

std::map<quint64, Known> &memory()
{
    static std::map<quint64, Known> known;
    return known;
}

} // namespace

CompareMemory::Mark CompareMemory::mark(AppDatabase &db)
{
    Mark m;
    m.connection = db.connectionSerial();
    m.dataVersion = db.selectSingle(QStringLiteral("PRAGMA data_version")).at(0).toInteger();
    for (const ReplicaTable &t : ReplicaTables::instance().all()) {
        m.generations.insert(t.name, db.writeGeneration(t.name));
        if (t.picture >= 0)
            continue;
        db.keepRowLog(t.name);
        m.positions.insert(t.name, db.rowsWrittenSince(t.name, {}).position);
        m.highestRowids.insert(
            t.name,
            db.selectSingle(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM \"%1\"").arg(t.name)).at(0).toInteger());
    }
    return m;
}

std::optional<QSet<QString>> CompareMemory::changedSince(const Mark &now)
{
    std::lock_guard guard(memoryMutex());
    const auto found = memory().find(now.connection);
    if (now.connection == 0 || found == memory().end() || found->second.mark.dataVersion != now.dataVersion)
        return std::nullopt;
    const Mark &then = found->second.mark;
    QSet<QString> tables;
    for (const ReplicaTable &t : ReplicaTables::instance().all()) {
        const auto before = then.generations.constFind(t.name);
        if (t.picture >= 0 || before == then.generations.constEnd() || *before != now.generations.value(t.name))
            tables.insert(t.name);
    }
    return tables;
}

QHash<QString, CompareMemory::Written> CompareMemory::writtenSince(AppDatabase &db, const Mark &now)
{
    QHash<QString, Written> out;
    const std::optional<QSet<QString>> changed = changedSince(now);
    if (!changed)
        return out;
    Mark then;
    {
        std::lock_guard guard(memoryMutex());
        const auto found = memory().find(now.connection);
        if (found == memory().end())
            return out;
        then = found->second.mark;
    }
    for (const QString &table : *changed) {
        const auto position = then.positions.constFind(table);
        const auto highest = then.highestRowids.constFind(table);
        if (position == then.positions.constEnd() || highest == then.highestRowids.constEnd())
            continue;
        Database::RowChanges rows = db.rowsWrittenSince(table, *position);
        if (!rows.complete)
            continue;
        std::sort(rows.rowids.begin(), rows.rowids.end());
        rows.rowids.erase(std::unique(rows.rowids.begin(), rows.rowids.end()), rows.rowids.end());
        if (rows.rowids.size() > kMostRowsFollowed)
            continue;
        out.insert(table, Written{std::move(rows.rowids), *highest});
    }
    return out;
}

void CompareMemory::remember(const Mark &mark, const QStringList &compared, const QStringList &followed)
{
    if (mark.connection == 0)
        return;
    std::lock_guard guard(memoryMutex());
    auto &known = memory();
    known[mark.connection] = Known{mark, compared, followed};
    while (known.size() > kConnectionsKept)
        known.erase(known.begin());
}

QStringList CompareMemory::lastCompared(const AppDatabase &db)
{
    std::lock_guard guard(memoryMutex());
    const auto found = memory().find(db.connectionSerial());
    return found == memory().end() ? QStringList() : found->second.compared;
}

QStringList CompareMemory::lastFollowed(const AppDatabase &db)
{
    std::lock_guard guard(memoryMutex());
    const auto found = memory().find(db.connectionSerial());
    return found == memory().end() ? QStringList() : found->second.followed;
}

} // namespace korvane::replica
