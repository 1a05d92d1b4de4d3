/*
 * Works out what the next pass must compare from what the last committed pass left attached to the
 * open database. A pass calls plan() inside its transaction, and hands the plan's mark to
 * remember() only after the commit: after a rollback, tables would count as matching states that
 * were never stored. The lists given to remember() are kept purely for lastCompared() and
 * lastFollowed() to report.
 */
#include "core/sync/replica/replica_compare.h"

#include "core/database/app_database.h"
#include "core/sync/replica/replica_tables.h"

#include <mutex>

namespace korvane::replica {

namespace {

// Past this many written rows a table is read whole: following them would
// open more buckets than the capture follows anyway.
constexpr size_t kMostRowsFollowed = 4096;

QStringList replicatedTables(bool withPictures)
{
    QStringList names;
    for (const ReplicaTable &t : ReplicaTables::instance().all())
        if (withPictures || t.picture < 0)
            names << t.name;
    return names;
}

// Kept with the database.
struct Known {
    ChangeMemory memory{replicatedTables(true), replicatedTables(false), kMostRowsFollowed};
    std::mutex mutex;
    QStringList compared;
    QStringList followed;
};

} // namespace

ComparePlan CompareMemory::plan(AppDatabase &db)
{
    ChangeMemory::Look look = db.attachment<Known>()->memory.look(db);
    ComparePlan plan;
    plan.mark = std::move(look.now);
    // Leaves tables unset, not empty: an empty set would tell the pass that nothing needs
    // comparing.
    if (look.everything)
        return plan;
    for (const ReplicaTable &t : ReplicaTables::instance().all())
        if (t.picture >= 0)
            look.changed.insert(t.name);
    plan.tables = std::move(look.changed);
    plan.written = std::move(look.written);
    return plan;
}

void CompareMemory::remember(AppDatabase &db, const ChangeMemory::Mark &mark, const QStringList &compared,
                             const QStringList &followed)
{
    const auto known = db.attachment<Known>();
    known->memory.remember(mark);
    // The mutex covers the two lists, which are replaced together; the memory is updated before it
    // is taken.
    std::lock_guard guard(known->mutex);
    known->compared = compared;
    known->followed = followed;
}

QStringList CompareMemory::lastCompared(AppDatabase &db)
{
    const auto known = db.attachment<Known>();
    std::lock_guard guard(known->mutex);
    return known->compared;
}

QStringList CompareMemory::lastFollowed(AppDatabase &db)
{
    const auto known = db.attachment<Known>();
    std::lock_guard guard(known->mutex);
    return known->followed;
}

} // namespace korvane::replica
