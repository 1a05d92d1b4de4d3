#include "core/database/change_tracker.h"

#include <sqlite3.h>

#include <atomic>

namespace korvane {

namespace {
// A row log longer than this is dropped: re-reading the table is then cheaper.
constexpr size_t kRowLogLimit = 200000;
} // namespace

int ChangeTracker::addListener(Listener listener)
{
    std::lock_guard guard(lock_);
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void ChangeTracker::removeListener(int id)
{
    std::lock_guard guard(lock_);
    listeners_.erase(id);
}

void ChangeTracker::addDeleteRule(const QString &from, const QString &to)
{
    std::lock_guard guard(lock_);
    deleteRules_[from].append(to);
}

quint64 ChangeTracker::writeGeneration(const QString &table) const
{
    std::lock_guard guard(lock_);
    return generations_.value(table);
}

quint64 ChangeTracker::connectionSerial() const
{
    std::lock_guard guard(lock_);
    return serial_;
}

void ChangeTracker::RowLog::lose()
{
    // One past the end, so a reader that was up to date sees the gap too.
    base = end() + 1;
    entries.clear();
}

void ChangeTracker::keepRowLog(const QString &table)
{
    std::lock_guard guard(lock_);
    if (rowLogs_.contains(table))
        return;
    // Written before the log existed: unknown.
    rowLogs_[table].lose();
    lastHookTable_.clear();
    lastHookLog_ = nullptr;
}

ChangeTracker::RowChanges ChangeTracker::rowsWrittenSince(const QString &table, RowLogPosition since) const
{
    std::lock_guard guard(lock_);
    RowChanges changes;
    const auto found = rowLogs_.find(table);
    if (found == rowLogs_.end())
        return changes;
    const RowLog &log = found->second;
    changes.position = {serial_, log.end()};
    if (serial_ == 0 || since.connection != serial_ || since.count < log.base || since.count > log.end())
        return changes;
    changes.complete = true;
    changes.rowids.assign(log.entries.begin() + static_cast<qsizetype>(since.count - log.base), log.entries.end());
    return changes;
}

bool ChangeTracker::writtenSinceCommit(const QString &table) const
{
    std::lock_guard guard(lock_);
    return pending_.contains(table);
}

void ChangeTracker::attach(sqlite3 *db)
{
    sqlite3_set_authorizer(db, &ChangeTracker::authorizer, this);
    sqlite3_update_hook(db, &ChangeTracker::updateHook, this);
    sqlite3_rollback_hook(db, &ChangeTracker::rollbackHook, this);
    static std::atomic<quint64> lastSerial{0};
    serial_ = ++lastSerial;
}

void ChangeTracker::detach()
{
    serial_ = 0;
    rolledBack();
}

int ChangeTracker::authorizer(void *self, int action, const char *a, const char *, const char *, const char *)
{
    auto *tracker = static_cast<ChangeTracker *>(self);
    StatementTables *p = tracker->preparing_;
    // Ignoring a delete only turns off the truncate shortcut, which would
    // empty a table without the update hook seeing its rows go. A drop asks
    // for the delete of its table's rows and of its schema row, and ignoring
    // either would skip the drop without a word.
    bool dropping = false;
    if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE)
        tracker->droppingTable_ = a ? QByteArray(a) : QByteArray();
    else if (action == SQLITE_DELETE) {
        dropping = a && !tracker->droppingTable_.isEmpty() && tracker->droppingTable_ == a;
        tracker->droppingTable_.clear();
    }
    const bool schemaRow = a && qstrncmp(a, "sqlite_", 7) == 0;
    const int allowed = action == SQLITE_DELETE && !schemaRow && !dropping ? SQLITE_IGNORE : SQLITE_OK;
    if (!p || !a || schemaRow)
        return allowed;
    const QString table = QString::fromUtf8(a);
    switch (action) {
    case SQLITE_READ:
        p->reads.insert(table);
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
        p->writes.insert(table);
        break;
    case SQLITE_DELETE:
        p->writes.insert(table);
        p->deletes.insert(table);
        break;
    case SQLITE_DROP_TABLE:
    case SQLITE_ALTER_TABLE:
        p->writes.insert(table);
        p->unlogged.insert(table);
        break;
    default:
        break;
    }
    return allowed;
}

void ChangeTracker::noteReplace(StatementTables &tables, QByteArrayView sql)
{
    // INSERT OR REPLACE deletes conflicting rows without telling the update hook.
    if (sql.toByteArray().toUpper().contains("REPLACE"))
        tables.unlogged.unite(tables.writes);
}

void ChangeTracker::updateHook(void *self, int op, const char *, const char *table, long long rowid)
{
    // Called for every row written: skip the common case of the same table again.
    auto *tracker = static_cast<ChangeTracker *>(self);
    if (tracker->lastHookTable_ != table) {
        tracker->lastHookTable_ = table;
        const QString name = QString::fromUtf8(table);
        tracker->pending_.insert(name);
        const auto log = tracker->rowLogs_.find(name);
        tracker->lastHookLog_ = log != tracker->rowLogs_.end() ? &log->second : nullptr;
    }
    RowLog *log = tracker->lastHookLog_;
    if (!log || log->pendingLost)
        return;
    // A deleted row's key is gone with it: readers must look at the whole table.
    if (op == SQLITE_DELETE || log->pending.size() >= kRowLogLimit) {
        log->pendingLost = true;
        log->pending.clear();
        return;
    }
    log->pending.push_back(rowid);
}

void ChangeTracker::rollbackHook(void *self)
{
    static_cast<ChangeTracker *>(self)->rolledBack();
}

void ChangeTracker::markRowsLost(const QString &table)
{
    const auto log = rowLogs_.find(table);
    if (log != rowLogs_.end()) {
        log->second.pendingLost = true;
        log->second.pending.clear();
    }
}

void ChangeTracker::statementRan(const StatementTables &tables, bool changedRows)
{
    if (!changedRows)
        return;
    for (const auto &t : std::as_const(tables.writes))
        pending_.insert(t);
    for (const auto &t : std::as_const(tables.deletes)) {
        for (const auto &to : deleteRules_.value(t)) {
            pending_.insert(to);
            markRowsLost(to);
        }
    }
    for (const auto &t : std::as_const(tables.unlogged))
        markRowsLost(t);
}

void ChangeTracker::rolledBack()
{
    // Counted anyway: pending_ may also hold writes that were committed
    // before a failed statement, and a count too many is harmless.
    for (const auto &t : std::as_const(pending_))
        ++generations_[t];
    pending_.clear();
    lastHookTable_.clear();
    lastHookLog_ = nullptr;
    // Some of these rows may have been committed: their readers start over.
    for (auto &[table, log] : rowLogs_) {
        if (log.pendingLost || !log.pending.empty()) {
            log.pending.clear();
            log.pendingLost = false;
            log.lose();
        }
    }
}

void ChangeTracker::committed()
{
    lastHookTable_.clear();
    lastHookLog_ = nullptr;
    if (pending_.isEmpty())
        return;
    const QSet<QString> changed = std::exchange(pending_, {});
    for (const auto &t : changed) {
        ++generations_[t];
        const auto found = rowLogs_.find(t);
        if (found == rowLogs_.end())
            continue;
        RowLog &log = found->second;
        if (log.pendingLost || log.entries.size() + log.pending.size() > kRowLogLimit) {
            log.lose();
        } else {
            log.entries.insert(log.entries.end(), log.pending.begin(), log.pending.end());
        }
        log.pending.clear();
        log.pendingLost = false;
    }
    const auto listeners = listeners_;
    for (const auto &[id, listener] : listeners)
        listener(changed);
}

} // namespace korvane
