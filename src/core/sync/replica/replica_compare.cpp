#include "core/sync/replica/replica_compare.h"

#include "core/database/app_database.h"
#include "core/sync/replica/replica_tables.h"

#include <map>
#include <mutex>

namespace korvane::replica {

namespace {

struct Known {
    CompareMemory::Mark mark;
    QStringList compared;
};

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
    for (const ReplicaTable &t : ReplicaTables::instance().all())
        m.generations.insert(t.name, db.writeGeneration(t.name));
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

void CompareMemory::remember(const Mark &mark, const QStringList &compared)
{
    if (mark.connection == 0)
        return;
    std::lock_guard guard(memoryMutex());
    auto &known = memory();
    known[mark.connection] = Known{mark, compared};
    while (known.size() > kConnectionsKept)
        known.erase(known.begin());
}

QStringList CompareMemory::lastCompared(const AppDatabase &db)
{
    std::lock_guard guard(memoryMutex());
    const auto found = memory().find(db.connectionSerial());
    return found == memory().end() ? QStringList() : found->second.compared;
}

} // namespace korvane::replica
