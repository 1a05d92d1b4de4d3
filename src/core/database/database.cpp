#include "core/database/database.h"

#include "core/database/read_only_connection.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace korvane {

struct Database::Prepared {
    sqlite3_stmt *stmt = nullptr;
    QSet<QString> reads;
    QSet<QString> writes;
    QSet<QString> deletes;
    // Tables whose rows it may write without the update hook seeing each one.
    QSet<QString> unlogged;
    std::shared_ptr<const QStringList> names;
};

namespace {
// A row log longer than this is dropped: re-reading the table is then cheaper.
constexpr size_t kRowLogLimit = 200000;

// INSERT OR REPLACE deletes conflicting rows without telling the update hook.
void noteReplace(QSet<QString> &unlogged, const QSet<QString> &writes, const char *sql)
{
    if (QByteArray(sql).toUpper().contains("REPLACE"))
        unlogged.unite(writes);
}
} // namespace

Database::Database() = default;

Database::~Database()
{
    for (auto *p : std::as_const(statements_)) {
        sqlite3_finalize(p->stmt);
        delete p;
    }
    if (db_)
        sqlite3_close_v2(db_);
}

bool Database::isOpen() const
{
    std::lock_guard guard(mutex_);
    return db_ != nullptr;
}

QString Database::path() const
{
    std::lock_guard guard(mutex_);
    return path_;
}

sqlite3 *Database::handle()
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    return db_;
}

void Database::openConnection(const QString &path)
{
    std::lock_guard guard(mutex_);
    if (db_)
        return;
    // Memory statistics take one lock for the whole process on every
    // allocation, which stalls connections reading on several threads. It
    // can only be turned off before SQLite's first use; later it stays on.
    static const bool statisticsOff [[maybe_unused]] = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("Cannot open database %1: %2").arg(path, message), rc);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_set_authorizer(db, &Database::authorizer, this);
    sqlite3_update_hook(db, &Database::updateHook, this);
    sqlite3_rollback_hook(db, &Database::rollbackHook, this);
    db_ = db;
    path_ = path;
    static std::atomic<quint64> lastSerial{0};
    serial_ = ++lastSerial;
    try {
        onOpened();
    } catch (...) {
        // A file that could not be prepared is not left half-open.
        for (auto *p : std::as_const(statements_)) {
            sqlite3_finalize(p->stmt);
            delete p;
        }
        statements_.clear();
        insertStatements_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        serial_ = 0;
        depth_ = 0;
        clearPending();
        throw;
    }
}

void Database::close()
{
    std::lock_guard guard(mutex_);
    closed_ = true;
    for (auto *p : std::as_const(statements_)) {
        sqlite3_finalize(p->stmt);
        delete p;
    }
    statements_.clear();
    insertStatements_.clear();
    if (db_) {
        const int rc = sqlite3_close(db_);
        if (rc != SQLITE_OK)
            sqlite3_close_v2(db_); // released once whatever still holds it lets go
        db_ = nullptr;
        if (rc != SQLITE_OK)
            throw DatabaseError(QStringLiteral("Cannot close database %1").arg(path_), rc);
    }
}

void Database::ensureOpen()
{
    std::lock_guard guard(mutex_);
    if (db_)
        return;
    if (closed_)
        throw DatabaseError(QStringLiteral("The database %1 has been closed").arg(path_));
    const QString path = resolvePath();
    if (path.isEmpty())
        throw DatabaseError(QStringLiteral("The database has no file"));
    openConnection(path);
}

int Database::authorizer(void *self, int action, const char *a, const char *, const char *, const char *)
{
    auto *db = static_cast<Database *>(self);
    Prepared *p = db->preparing_;
    // Ignoring a delete only turns off the truncate shortcut, which would
    // empty a table without the update hook seeing its rows go.
    const int allowed = action == SQLITE_DELETE ? SQLITE_IGNORE : SQLITE_OK;
    if (!p || !a)
        return allowed;
    const QString table = QString::fromUtf8(a);
    if (table.startsWith(QLatin1String("sqlite_")))
        return allowed;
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

void Database::updateHook(void *self, int op, const char *, const char *table, sqlite3_int64 rowid)
{
    // Called for every row written: skip the common case of the same table again.
    auto *db = static_cast<Database *>(self);
    if (db->lastHookTable_ != table) {
        db->lastHookTable_ = table;
        const QString name = QString::fromUtf8(table);
        db->pending_.insert(name);
        const auto log = db->rowLogs_.find(name);
        db->lastHookLog_ = log != db->rowLogs_.end() ? &log->second : nullptr;
    }
    RowLog *log = db->lastHookLog_;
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

void Database::RowLog::lose()
{
    // One past the end, so a reader that was up to date sees the gap too.
    base = end() + 1;
    entries.clear();
}

void Database::markRowsLost(const QString &table)
{
    const auto log = rowLogs_.find(table);
    if (log != rowLogs_.end()) {
        log->second.pendingLost = true;
        log->second.pending.clear();
    }
}

void Database::keepRowLog(const QString &table)
{
    std::lock_guard guard(mutex_);
    if (rowLogs_.contains(table))
        return;
    // Written before the log existed: unknown.
    rowLogs_[table].lose();
    lastHookTable_.clear();
    lastHookLog_ = nullptr;
}

bool Database::writtenInOpenTransaction(const QString &table) const
{
    std::lock_guard guard(mutex_);
    return depth_ > 0 && pending_.contains(table);
}

Database::RowChanges Database::rowsWrittenSince(const QString &table, RowLogPosition since) const
{
    std::lock_guard guard(mutex_);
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

void Database::rollbackHook(void *self)
{
    static_cast<Database *>(self)->clearPending();
}

void Database::throwError(const QString &context, int rc)
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    throw DatabaseError(context.isEmpty() ? message : message + QStringLiteral(" (") + context + QLatin1Char(')'), rc);
}

Database::Prepared &Database::prepare(const QString &sql)
{
    if (auto it = statements_.constFind(sql); it != statements_.constEnd())
        return **it;
    auto *p = new Prepared;
    preparing_ = p;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &p->stmt, nullptr);
    preparing_ = nullptr;
    if (rc != SQLITE_OK) {
        delete p;
        throwError(sql, rc);
    }
    noteReplace(p->unlogged, p->writes, utf8.constData());
    auto names = std::make_shared<QStringList>();
    const int n = sqlite3_column_count(p->stmt);
    for (int i = 0; i < n; ++i)
        names->append(QString::fromUtf8(sqlite3_column_name(p->stmt, i)));
    p->names = std::move(names);
    statements_.insert(sql, p);
    return *p;
}

Database::Prepared &Database::preparedInsert(const TableInfo &table, const ColumnValues &values, InsertMode mode,
                                             bool upsert)
{
    quint64 mask = 0;
    for (const auto &v : values)
        mask |= v.column < 0 ? (quint64(1) << 63) : (quint64(1) << v.column);
    const auto key = std::make_tuple(&table, static_cast<int>(mode), upsert, mask);
    if (auto it = insertStatements_.find(key); it != insertStatements_.end())
        return *it->second;

    QString sql = mode == InsertMode::InsertOrReplace ? QStringLiteral("INSERT OR REPLACE INTO \"")
                  : mode == InsertMode::InsertOrIgnore ? QStringLiteral("INSERT OR IGNORE INTO \"")
                                                       : QStringLiteral("INSERT INTO \"");
    sql += QLatin1String(table.sqlName) + QLatin1Char('"');
    if (values.empty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QString names, marks;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) {
                names += QStringLiteral(", ");
                marks += QStringLiteral(", ");
            }
            names += QLatin1Char('"') + QLatin1String(values[i].name) + QLatin1Char('"');
            marks += QLatin1Char('?');
        }
        sql += QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
    }
    if (upsert) {
        QString target, sets;
        for (size_t i = 0; i < table.primaryKey.size(); ++i) {
            if (i)
                target += QStringLiteral(", ");
            target += QLatin1Char('"') + QLatin1String(table.columns[static_cast<size_t>(table.primaryKey[i])].sqlName) + QLatin1Char('"');
        }
        for (const auto &v : values) {
            if (v.column < 0)
                continue;
            if (!sets.isEmpty())
                sets += QStringLiteral(", ");
            sets += QLatin1Char('"') + QLatin1String(v.name) + QStringLiteral("\" = \"excluded\".\"") + QLatin1String(v.name) + QLatin1Char('"');
        }
        sql += QStringLiteral(" ON CONFLICT (") + target + QLatin1Char(')');
        sql += sets.isEmpty() ? QStringLiteral(" DO NOTHING") : QStringLiteral(" DO UPDATE SET ") + sets;
    }
    Prepared &p = prepare(sql);
    insertStatements_[key] = &p;
    return p;
}

namespace {
void bindValue(sqlite3_stmt *stmt, int i, const SqlValue &v)
{
    if (auto t = v.textPtr())
        sqlite3_bind_text16(stmt, i, t->utf16(), static_cast<int>(t->size() * 2), SQLITE_STATIC);
    else if (auto n = v.integerPtr())
        sqlite3_bind_int64(stmt, i, *n);
    else if (auto r = v.realPtr())
        sqlite3_bind_double(stmt, i, *r);
    else
        sqlite3_bind_null(stmt, i);
}
} // namespace

namespace {
// Binds every parameter of a statement, refusing a count that does not match.
void bindEach(sqlite3_stmt *stmt, const SqlValues &binds)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(binds.size()))
        throw DatabaseError(QStringLiteral("Expected %1 bound values, got %2 (%3)")
                                .arg(expected)
                                .arg(binds.size())
                                .arg(QString::fromUtf8(sqlite3_sql(stmt))));
    for (size_t i = 0; i < binds.size(); ++i)
        bindValue(stmt, static_cast<int>(i + 1), binds[i]);
}
} // namespace

void Database::bindAll(Prepared &p, const SqlValues &binds)
{
    bindEach(p.stmt, binds);
}

void Database::bindColumns(Prepared &p, const ColumnValues &values)
{
    for (size_t i = 0; i < values.size(); ++i)
        bindValue(p.stmt, static_cast<int>(i + 1), values[i].value);
}

int Database::run(Prepared &p, const std::function<void(sqlite3_stmt *)> &onRow)
{
    const sqlite3_int64 before = sqlite3_total_changes64(db_);
    // Every parameter is bound again before each run, so bindings need no clearing.
    struct Reset {
        sqlite3_stmt *s;
        ~Reset() { sqlite3_reset(s); }
    } reset{p.stmt};
    for (;;) {
        const int rc = sqlite3_step(p.stmt);
        if (rc == SQLITE_ROW) {
            if (onRow)
                onRow(p.stmt);
            continue;
        }
        if (rc == SQLITE_DONE)
            break;
        const QString sql = QString::fromUtf8(sqlite3_sql(p.stmt));
        // Pending changes of a failed statement outside a transaction are gone.
        if (sqlite3_get_autocommit(db_))
            clearPending();
        throwError(sql, rc);
    }
    // Rows of this statement only: cascaded deletes are not counted.
    const int changed = sqlite3_total_changes64(db_) != before ? static_cast<int>(sqlite3_changes64(db_)) : 0;
    finishStatement(p, before);
    return changed;
}

int Database::runWrite(Prepared &p)
{
    return run(p, {});
}

void Database::finishStatement(Prepared &p, sqlite3_int64 totalBefore)
{
    if (sqlite3_total_changes64(db_) != totalBefore || !p.writes.isEmpty()) {
        if (sqlite3_total_changes64(db_) != totalBefore) {
            for (const auto &t : std::as_const(p.writes))
                pending_.insert(t);
            for (const auto &t : std::as_const(p.deletes)) {
                for (const auto &to : deleteRules_.value(t)) {
                    pending_.insert(to);
                    markRowsLost(to);
                }
            }
            for (const auto &t : std::as_const(p.unlogged))
                markRowsLost(t);
        }
    }
    if (depth_ == 0 && sqlite3_get_autocommit(db_))
        flushChanges();
}

void Database::clearPending()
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

void Database::flushChanges()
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

std::vector<int> Database::columnMap(const TableInfo &table, sqlite3_stmt *stmt, const QString &prefix)
{
    const int n = sqlite3_column_count(stmt);
    std::vector<int> index(table.columns.size(), -1);
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const QString want = prefix.isEmpty() ? QString::fromLatin1(table.columns[c].sqlName)
                                              : prefix + QLatin1Char('.') + QLatin1String(table.columns[c].sqlName);
        const QByteArray w = want.toUtf8();
        for (int i = 0; i < n; ++i) {
            if (qstrcmp(sqlite3_column_name(stmt, i), w.constData()) == 0) {
                index[c] = i;
                break;
            }
        }
    }
    return index;
}

namespace {
SqlValue columnValue(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<qint64>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(stmt, i));
    case SQLITE_NULL:
        return {};
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    }
}

std::vector<SqlValue> rowValues(sqlite3_stmt *stmt, int n)
{
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values.push_back(columnValue(stmt, i));
    return values;
}
} // namespace

std::vector<ResultRow> Database::collectRows(Prepared &p)
{
    std::vector<ResultRow> rows;
    run(p, [&](sqlite3_stmt *stmt) {
        const int n = sqlite3_column_count(stmt);
        // SQLite re-prepares a statement after a schema change; its columns may differ.
        if (rows.empty() && n != p.names->size()) {
            auto names = std::make_shared<QStringList>();
            for (int i = 0; i < n; ++i)
                names->append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
            p.names = std::move(names);
        }
        rows.emplace_back(p.names, rowValues(stmt, n));
    });
    return rows;
}

namespace {
std::vector<ResultRow> selectOn(const ReadOnlyConnection &reader, const Database::AsideQuery &query)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = query.sql.toUtf8();
    int rc = sqlite3_prepare_v2(reader.handle(), sql.constData(), int(sql.size()), &stmt, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owned(stmt, sqlite3_finalize);
    if (rc != SQLITE_OK)
        reader.fail(rc);
    bindEach(stmt, query.binds);
    const int n = sqlite3_column_count(stmt);
    auto names = std::make_shared<QStringList>();
    for (int i = 0; i < n; ++i)
        names->append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    std::vector<ResultRow> rows;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows.emplace_back(names, rowValues(stmt, n));
    if (rc != SQLITE_DONE)
        reader.fail(rc);
    return rows;
}
} // namespace

std::optional<std::vector<std::vector<ResultRow>>>
Database::selectAside(const std::vector<AsideQuery> &queries, int readers, const std::function<void()> &meanwhile)
{
    QByteArray file;
    {
        std::lock_guard guard(mutex_);
        ensureOpen();
        if (inTransaction())
            return std::nullopt;
        const char *name = sqlite3_db_filename(db_, "main");
        if (!name || !*name)
            return std::nullopt;
        file = QByteArray(name);
    }
    readers = std::clamp(readers, 1, std::max(1, int(queries.size())));
    // Every reader opens before any work, so a file that cannot be opened
    // again falls back before anything has run.
    std::vector<std::unique_ptr<ReadOnlyConnection>> connections;
    for (int i = 0; i < readers; ++i) {
        auto reader = std::make_unique<ReadOnlyConnection>();
        if (!reader->open(file))
            return std::nullopt;
        connections.push_back(std::move(reader));
    }

    std::vector<std::vector<ResultRow>> results(queries.size());
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&](const ReadOnlyConnection &reader) {
        try {
            for (size_t q = next++; q < queries.size(); q = next++)
                results[q] = selectOn(reader, queries[q]);
        } catch (...) {
            std::lock_guard guard(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next = queries.size();
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < connections.size(); ++i)
        threads.emplace_back(work, std::cref(*connections[i]));
    std::exception_ptr meanwhileFailure;
    if (meanwhile) {
        try {
            meanwhile();
        } catch (...) {
            meanwhileFailure = std::current_exception();
            next = queries.size();
        }
    }
    work(*connections[0]);
    for (std::thread &t : threads)
        t.join();
    if (meanwhileFailure)
        std::rethrow_exception(meanwhileFailure);
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

int Database::execute(const QString &sql, const SqlValues &binds)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    Prepared &p = prepare(sql);
    bindAll(p, binds);
    return run(p, {});
}

void Database::executeScript(const QString &sql)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    // Each statement goes through prepare so its writes are tracked.
    QByteArray utf8 = sql.toUtf8();
    const char *tail = utf8.constData();
    while (tail && *tail) {
        Prepared p;
        preparing_ = &p;
        const char *next = nullptr;
        const int rc = sqlite3_prepare_v2(db_, tail, -1, &p.stmt, &next);
        preparing_ = nullptr;
        if (rc != SQLITE_OK)
            throwError(QString::fromUtf8(tail).left(200), rc);
        if (p.stmt)
            noteReplace(p.unlogged, p.writes, sqlite3_sql(p.stmt));
        tail = next;
        if (!p.stmt)
            continue;
        try {
            run(p, {});
        } catch (...) {
            sqlite3_finalize(p.stmt);
            throw;
        }
        sqlite3_finalize(p.stmt);
    }
}

std::vector<ResultRow> Database::select(const QString &sql, const SqlValues &binds)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    Prepared &p = prepare(sql);
    bindAll(p, binds);
    return collectRows(p);
}

std::optional<ResultRow> Database::selectFirst(const QString &sql, const SqlValues &binds)
{
    auto rows = select(sql, binds);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

ResultRow Database::selectSingle(const QString &sql, const SqlValues &binds)
{
    auto rows = select(sql, binds);
    if (rows.size() != 1)
        throw DatabaseError(QStringLiteral("Expected exactly one row, got %1 (%2)").arg(rows.size()).arg(sql));
    return std::move(rows.front());
}

QSet<QString> Database::tablesReadBy(const QString &sql)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    return prepare(sql).reads;
}

void Database::checkValid(const TableInfo &table, const ColumnValues &values, bool inserting,
                          const std::function<QString()> &companionText)
{
    const ValidationReport report = validateColumns(table, values, inserting);
    if (!report.empty())
        throw InvalidDataError(invalidDataMessage(companionText(), report));
}

bool Database::inTransaction() const
{
    std::lock_guard guard(mutex_);
    return depth_ > 0;
}

int Database::addChangeListener(ChangeListener listener)
{
    std::lock_guard guard(mutex_);
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void Database::removeChangeListener(int id)
{
    std::lock_guard guard(mutex_);
    listeners_.erase(id);
}

void Database::addDeleteRule(const QString &from, const QString &to)
{
    std::lock_guard guard(mutex_);
    deleteRules_[from].append(to);
}

quint64 Database::writeGeneration(const QString &table) const
{
    std::lock_guard guard(mutex_);
    return generations_.value(table);
}

quint64 Database::connectionSerial() const
{
    std::lock_guard guard(mutex_);
    return serial_;
}

// ---- transactions ----

TransactionScope::TransactionScope(Database &db) : db_(db), guard_(db.mutex_)
{
    db_.ensureOpen();
    if (db_.depth_ == 0) {
        db_.execute(QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        savepoint_ = QStringLiteral("s%1").arg(db_.depth_);
        db_.execute(QStringLiteral("SAVEPOINT ") + savepoint_);
    }
    ++db_.depth_;
}

void TransactionScope::commit()
{
    if (done_)
        return;
    if (savepoint_.isEmpty()) {
        db_.execute(QStringLiteral("COMMIT"));
        done_ = true;
        --db_.depth_;
        db_.flushChanges();
    } else {
        db_.execute(QStringLiteral("RELEASE ") + savepoint_);
        done_ = true;
        --db_.depth_;
    }
}

TransactionScope::~TransactionScope()
{
    if (done_)
        return;
    --db_.depth_;
    try {
        if (savepoint_.isEmpty()) {
            db_.execute(QStringLiteral("ROLLBACK"));
            db_.clearPending();
        } else {
            db_.execute(QStringLiteral("ROLLBACK TO ") + savepoint_);
            db_.execute(QStringLiteral("RELEASE ") + savepoint_);
        }
    } catch (...) {
        // The connection already rolled back (a failed COMMIT or an I/O error).
        db_.clearPending();
    }
}

// ---- typed reads ----

bool StatementSource::isNull(int c) const
{
    const int i = index_[static_cast<size_t>(c)];
    return i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

QString StatementSource::text(int c) const
{
    if (isNull(c))
        fieldcodec::throwNull(table_, c);
    const int i = index_[static_cast<size_t>(c)];
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, i));
    return QString::fromUtf8(t, sqlite3_column_bytes(stmt_, i));
}

std::optional<QString> StatementSource::optText(int c) const
{
    if (isNull(c))
        return std::nullopt;
    return text(c);
}

qint64 StatementSource::integer(int c) const
{
    if (isNull(c))
        fieldcodec::throwNull(table_, c);
    const int i = index_[static_cast<size_t>(c)];
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(stmt_, i);
    case SQLITE_FLOAT:
        return static_cast<qint64>(sqlite3_column_double(stmt_, i));
    default: {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, i));
        return QByteArray(t, sqlite3_column_bytes(stmt_, i)).trimmed().toLongLong();
    }
    }
}

std::optional<qint64> StatementSource::optInteger(int c) const
{
    if (isNull(c))
        return std::nullopt;
    return integer(c);
}

std::optional<bool> StatementSource::optBoolean(int c) const
{
    if (isNull(c))
        return std::nullopt;
    return integer(c) != 0;
}

std::optional<Timestamp> StatementSource::optTimestamp(int c) const
{
    if (isNull(c))
        return std::nullopt;
    return timestamp(c);
}

} // namespace korvane
