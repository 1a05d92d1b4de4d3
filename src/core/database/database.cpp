/*
 * Runs SQL on one SQLite connection that opens on first use, and reports to tracker_ which tables
 * the statements touched. A typical call takes mutex_, opens the connection if needed, finds or
 * prepares the statement by its text, binds the values and steps it in run. These calls nest on
 * one thread, so mutex_ has to let its holder lock it again. TransactionScope holds the same mutex
 * for its whole life and nests through depth_: a real transaction outermost, savepoints within.
 * readAside leaves this connection free and reads the same file over separate ones.
 */
#include "core/database/database.h"

#include "core/database/parallel_reads.h"

#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <exception>

namespace korvane {

Database::Database() = default;

Database::~Database()
{
    closeConnection();
}

void Database::closeConnection()
{
    // statements_ owns the Prepared objects and insertStatements_ only points at them, so they are
    // deleted through the first map alone. They go before the connection, which SQLite would
    // otherwise keep alive until its last statement is finalized.
    for (auto *p : std::as_const(statements_))
        delete p;
    statements_.clear();
    insertStatements_.clear();
    connection_.close();
}

bool Database::isOpen() const
{
    std::lock_guard guard(mutex_);
    return bool(connection_);
}

QString Database::path() const
{
    std::lock_guard guard(mutex_);
    return path_;
}

// Looks in the main schema only, so a temporary table is not found. A view gives false too, as
// SQLite answers this call with an error for one.
bool Database::hasTable(const QString &name)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    const QByteArray table = name.toUtf8();
    // No column named: the call only asks whether the table exists.
    return sqlite3_table_column_metadata(connection_.handle(), "main", table.constData(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

// The lock covers the opening only and is released before the caller uses the handle. Statements
// stepped on it directly do not pass through run.
sqlite3 *Database::handle()
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    return connection_.handle();
}

void Database::openConnection(const QString &path)
{
    std::lock_guard guard(mutex_);
    if (connection_)
        return;
    connection_ = Connection::open(path, Connection::Mode::Main);
    sqlite3_extended_result_codes(connection_.handle(), 1);
    // Attached before onOpened, so that the statements run there are tracked as well.
    tracker_.attach(connection_.handle());
    path_ = path;
    try {
        // connection_ and path_ are already set, so a call back into this object from here passes
        // ensureOpen without opening a second time.
        onOpened();
    } catch (...) {
        // A file that could not be prepared is not left half-open.
        closeConnection();
        // No transaction outlives its connection, so nesting starts again from zero. closed_ is
        // left alone: a later call tries to open the file again.
        depth_ = 0;
        tracker_.detach();
        throw;
    }
}

void Database::close()
{
    std::lock_guard guard(mutex_);
    // Set even when nothing was open, so that ensureOpen throws from now on instead of opening the
    // file on the next call.
    closed_ = true;
    if (!connection_)
        return;
    closeConnection();
    tracker_.detach();
}

void Database::ensureOpen()
{
    std::lock_guard guard(mutex_);
    if (connection_)
        return;
    if (closed_)
        throw DatabaseError(QStringLiteral("The database %1 has been closed").arg(path_));
    // The path is asked for only when a connection is really needed; an empty one is an error.
    const QString path = resolvePath();
    if (path.isEmpty())
        throw DatabaseError(QStringLiteral("The database has no file"));
    openConnection(path);
}

bool Database::writtenInOpenTransaction(const QString &table) const
{
    std::lock_guard guard(mutex_);
    return depth_ > 0 && tracker_.writtenSinceCommit(table);
}

bool Database::transactionLost() const
{
    std::lock_guard guard(mutex_);
    // depth_ counts the scopes of this program, while autocommit is SQLite's own view. Both true
    // together means SQLite ended the transaction itself, as it may after a full disk or an I/O
    // error, while a scope still believes in it.
    return depth_ > 0 && connection_ && connection_.autocommit();
}

Statement Database::prepare(const QString &sql)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    // Unlike prepareKept, this neither keeps the statement nor records its tables, and stepping it
    // does not go through run.
    return connection_.prepare(sql);
}

// The caller holds mutex_ and has opened the connection. Statements are found by their exact text,
// so a different space makes a second entry. The reference stays good until closeConnection,
// because the map holds pointers and its growth does not move the objects.
Database::Prepared &Database::prepareKept(const QString &sql)
{
    if (auto it = statements_.constFind(sql); it != statements_.constEnd())
        return **it;
    auto p = std::make_unique<Prepared>();
    // The tables are gathered while SQLite compiles the statement. Recording has to be switched
    // off on both ways out, or the next statement prepared would write into this one's set, which
    // is freed if preparing fails.
    tracker_.recordInto(&p->tables);
    try {
        p->statement = connection_.prepare(sql, true);
    } catch (...) {
        tracker_.recordInto(nullptr);
        throw;
    }
    tracker_.recordInto(nullptr);
    ChangeTracker::noteReplace(p->tables, sql.toUtf8());
    auto names = std::make_shared<QStringList>();
    const int n = p->statement.columnCount();
    for (int i = 0; i < n; ++i)
        names->append(p->statement.columnName(i));
    p->names = std::move(names);
    Prepared *kept = p.release();
    statements_.insert(sql, kept);
    return *kept;
}

Database::Prepared &Database::preparedInsert(const TableInfo &table, const ColumnValues &values, InsertMode mode,
                                             bool upsert)
{
    // One bit per column given: columns 0 and 3 make 1 + 8 = 9, and a negative column sets bit 63,
    // so indexes up to 62 keep a bit of their own. The mask does not hold the order, so the same
    // columns must come in the same order each time; bindColumns binds by position.
    quint64 mask = 0;
    for (const auto &v : values)
        mask |= v.column < 0 ? (quint64(1) << 63) : (quint64(1) << v.column);
    // The table counts by its address, so a TableInfo must stay where it is while the statements
    // are kept. A hit skips building the SQL text altogether.
    const auto key = std::make_tuple(&table, static_cast<int>(mode), upsert, mask);
    if (auto it = insertStatements_.find(key); it != insertStatements_.end())
        return *it->second;

    QString sql = mode == InsertMode::InsertOrReplace ? QStringLiteral("INSERT OR REPLACE INTO \"")
                  : mode == InsertMode::InsertOrIgnore ? QStringLiteral("INSERT OR IGNORE INTO \"")
                                                       : QStringLiteral("INSERT INTO \"");
    sql += QLatin1String(table.sqlName) + QLatin1Char('"');
    // SQLite does not accept an empty column list, so a row without given values needs this form.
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
        // With the key id and the values id and name this ends in ON CONFLICT ("id") DO UPDATE SET
        // "name" = "excluded"."name", where excluded is the row that could not be inserted.
        QString target, sets;
        for (size_t i = 0; i < table.primaryKey.size(); ++i) {
            if (i)
                target += QStringLiteral(", ");
            target += QLatin1Char('"') + QLatin1String(table.columns[static_cast<size_t>(table.primaryKey[i])].sqlName) + QLatin1Char('"');
        }
        // The key's own columns are left out: they equal the row's already,
        // and setting them would rewrite the key's index entry for nothing.
        const auto inKey = [&](int column) {
            return std::find(table.primaryKey.begin(), table.primaryKey.end(), column) != table.primaryKey.end();
        };
        for (const auto &v : values) {
            if (v.column < 0 || inKey(v.column))
                continue;
            if (!sets.isEmpty())
                sets += QStringLiteral(", ");
            sets += QLatin1Char('"') + QLatin1String(v.name) + QStringLiteral("\" = \"excluded\".\"") + QLatin1String(v.name) + QLatin1Char('"');
        }
        sql += QStringLiteral(" ON CONFLICT (") + target + QLatin1Char(')');
        // When only key columns were given nothing is left to set, and the existing row stays as
        // it is.
        sql += sets.isEmpty() ? QStringLiteral(" DO NOTHING") : QStringLiteral(" DO UPDATE SET ") + sets;
    }
    Prepared &p = prepareKept(sql);
    insertStatements_[key] = &p;
    return p;
}

void Database::bindColumns(Prepared &p, const ColumnValues &values)
{
    // SQLite numbers parameters from 1. The values must be those the statement was built from, in
    // that order.
    for (size_t i = 0; i < values.size(); ++i)
        p.statement.bindValue(static_cast<int>(i + 1), values[i].value);
}

int Database::run(Prepared &p, const std::function<void(const Statement &)> &onRow)
{
    sqlite3 *db = connection_.handle();
    sqlite3_stmt *stmt = p.statement.handle();
    // sqlite3_changes64 keeps the count of the last insert, update or delete, so after a SELECT it
    // would still give an older number. The running total shows whether this statement changed
    // anything.
    const sqlite3_int64 before = sqlite3_total_changes64(db);
    // Every parameter is bound again before each run, so bindings need no clearing.
    struct Reset {
        // Resets on every way out, including an exception from onRow. A statement left in mid-run
        // would keep its read open and could not be bound again.
        sqlite3_stmt *s;
        ~Reset() { sqlite3_reset(s); }
    } reset{stmt};
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (onRow)
                onRow(p.statement);
            continue;
        }
        if (rc == SQLITE_DONE)
            break;
        const QString sql = QString::fromUtf8(sqlite3_sql(stmt));
        // Pending changes of a failed statement outside a transaction are gone.
        if (sqlite3_get_autocommit(db))
            tracker_.rolledBack();
        connection_.fail(rc, sql);
    }
    // Rows of this statement only: cascaded deletes are not counted.
    const bool changedRows = sqlite3_total_changes64(db) != before;
    // A delete of 2 rows that cascades to 3 more raises the total by 5 and returns 2. A SELECT run
    // next leaves the total alone and returns 0.
    const int changed = changedRows ? static_cast<int>(sqlite3_changes64(db)) : 0;
    tracker_.statementRan(p.tables, changedRows);
    // Outside a scope a statement commits by itself, so the commit is reported here. BEGIN
    // IMMEDIATE also runs at depth 0 but leaves autocommit off, and the COMMIT of a scope runs at
    // depth 1 and is reported by TransactionScope::commit.
    if (depth_ == 0 && sqlite3_get_autocommit(db))
        tracker_.committed();
    return changed;
}

std::vector<int> Database::columnMap(const TableInfo &table, const Statement &stmt, const QString &prefix)
{
    const int n = stmt.columnCount();
    // For each table column its position in the result, or -1 when the result lacks it. With the
    // prefix o the column id is looked up as "o.id". Names must match in case, and the first of
    // several equal ones wins.
    std::vector<int> index(table.columns.size(), -1);
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const QString want = prefix.isEmpty() ? QString::fromLatin1(table.columns[c].sqlName)
                                              : prefix + QLatin1Char('.') + QLatin1String(table.columns[c].sqlName);
        const QByteArray w = want.toUtf8();
        for (int i = 0; i < n; ++i) {
            if (qstrcmp(stmt.columnNameUtf8(i), w.constData()) == 0) {
                index[c] = i;
                break;
            }
        }
    }
    return index;
}

namespace {
std::vector<SqlValue> rowValues(const Statement &stmt, int n)
{
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values.push_back(stmt.value(i));
    return values;
}

std::shared_ptr<const QStringList> columnNames(const Statement &stmt)
{
    auto names = std::make_shared<QStringList>();
    const int n = stmt.columnCount();
    for (int i = 0; i < n; ++i)
        names->append(stmt.columnName(i));
    return names;
}
} // namespace

std::vector<ResultRow> Database::collectRows(Prepared &p)
{
    std::vector<ResultRow> rows;
    run(p, [&](const Statement &stmt) {
        const int n = stmt.columnCount();
        // SQLite re-prepares a statement after a schema change; its columns may differ.
        if (rows.empty() && n != p.names->size())
            p.names = columnNames(stmt);
        // The rows share one list of names. After a schema change p.names gets a new list instead
        // of an edited one, so rows handed out earlier keep theirs.
        rows.emplace_back(p.names, rowValues(stmt, n));
    });
    return rows;
}

std::optional<ParallelReads> Database::openReaders(int readers)
{
    QString file;
    {
        std::lock_guard guard(mutex_);
        ensureOpen();
        file = QString::fromUtf8(connection_.fileName());
    }
    // A database without a file, such as one in memory, cannot be reached from a second
    // connection.
    if (file.isEmpty())
        return std::nullopt;
    return ParallelReads::open(file, readers);
}

std::optional<std::vector<std::vector<ResultRow>>>
Database::selectAside(const std::vector<AsideQuery> &queries, int readers, const std::function<void()> &meanwhile)
{
    // Sized beforehand so that no element moves while readers fill them. The callback takes no
    // lock and therefore relies on each query being read by a single reader.
    std::vector<std::vector<ResultRow>> results(queries.size());
    std::vector<std::shared_ptr<const QStringList>> names(queries.size());
    const bool read = readAside(
        queries, readers,
        [&](int, size_t q, const Statement &stmt) {
            if (!names[q])
                names[q] = columnNames(stmt);
            results[q].emplace_back(names[q], rowValues(stmt, stmt.columnCount()));
        },
        meanwhile);
    if (!read)
        return std::nullopt;
    return results;
}

bool Database::readAside(const std::vector<AsideQuery> &queries, int readers, const AsideRow &onRow,
                         const std::function<void()> &meanwhile)
{
    {
        std::lock_guard guard(mutex_);
        ensureOpen();
        // Other connections do not see uncommitted changes, so inside a transaction they would
        // miss the caller's own writes. False means that nothing was read and onRow was not
        // called.
        if (inTransaction())
            return false;
    }
    // No more readers than queries and at least one: 8 readers for 3 queries become 3, and 0
    // become 1. The inner max keeps the upper bound at 1 when there are no queries. The lock is
    // already released, so other threads can use the database during the reads.
    std::optional<ParallelReads> reads = openReaders(std::clamp(readers, 1, std::max(1, int(queries.size()))));
    if (!reads)
        return false;
    reads->run(
        queries.size(),
        [&](const Connection &reader, int slot, size_t q) {
            // Prepared on the reader, since a kept statement belongs to the main connection.
            Statement stmt = reader.prepare(queries[q].sql);
            stmt.bindAll(queries[q].binds);
            while (stmt.step())
                onRow(slot, q, stmt);
        },
        meanwhile);
    return true;
}

int Database::execute(const QString &sql, const SqlValues &binds)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    // The kept statement is shared, so the lock must last from binding to the end of the run.
    Prepared &p = prepareKept(sql);
    p.statement.bindAll(binds);
    return run(p, {});
}

void Database::executeScript(const QString &sql)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    // Each statement goes through the authorizer so its writes are tracked.
    QByteArray utf8 = sql.toUtf8();
    const char *tail = utf8.constData();
    // Statements are prepared one at a time, just before they run, so a later one can use a table
    // an earlier one created. If one fails, those before it stay in effect unless the caller has a
    // transaction open.
    while (tail && *tail) {
        Prepared p;
        tracker_.recordInto(&p.tables);
        const char *next = nullptr;
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(connection_.handle(), tail, -1, &stmt, &next);
        tracker_.recordInto(nullptr);
        if (rc != SQLITE_OK)
            connection_.fail(rc, QString::fromUtf8(tail).left(200));
        p.statement = Statement(stmt);
        tail = next;
        // Blank text or a comment compiles to no statement; tail has already moved past it.
        if (!stmt)
            continue;
        ChangeTracker::noteReplace(p.tables, sqlite3_sql(stmt));
        run(p, {});
    }
}

std::vector<ResultRow> Database::select(const QString &sql, const SqlValues &binds)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    Prepared &p = prepareKept(sql);
    p.statement.bindAll(binds);
    return collectRows(p);
}

std::optional<ResultRow> Database::selectFirst(const QString &sql, const SqlValues &binds)
{
    // All rows are read before the first is taken, so a LIMIT in the query saves the rest.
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
    // The statement is prepared but not run; the answer is what was recorded while compiling it.
    return prepareKept(sql).tables.reads;
}

void Database::checkValid(const TableInfo &table, const ColumnValues &values, bool inserting,
                          const std::function<QString()> &companionText)
{
    const ValidationReport report = validateColumns(table, values, inserting);
    // companionText is called only when there is something to report, so valid data does not pay
    // for building it.
    if (!report.empty())
        throw InvalidDataError(invalidDataMessage(companionText(), report));
}

bool Database::inTransaction() const
{
    std::lock_guard guard(mutex_);
    // A scope on another thread holds mutex_ until it ends, so this call waits for it, and a true
    // answer concerns the calling thread's own transaction.
    return depth_ > 0;
}

// ---- transactions ----

TransactionScope::TransactionScope(Database &db) : db_(db), guard_(db.mutex_)
{
    db_.ensureOpen();
    if (db_.depth_ == 0) {
        // Takes the write lock at once, so a competing writer is met here and not at the first
        // write halfway through.
        db_.execute(QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        // The second scope gets s1, the third s2. An empty savepoint_ marks the outermost one.
        savepoint_ = QStringLiteral("s%1").arg(db_.depth_);
        db_.execute(QStringLiteral("SAVEPOINT ") + savepoint_);
    }
    // Raised only after the statement succeeded. If it throws, the destructor does not run and
    // depth_ is still right.
    ++db_.depth_;
}

void TransactionScope::commit()
{
    if (done_)
        return;
    if (savepoint_.isEmpty()) {
        db_.execute(QStringLiteral("COMMIT"));
        // Set after COMMIT has succeeded; when that throws, the destructor still rolls back.
        done_ = true;
        --db_.depth_;
        db_.tracker_.committed();
    } else {
        // Folds the changes into the enclosing transaction, which can still undo them, so no
        // commit is reported yet.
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
            db_.tracker_.rolledBack();
        } else {
            db_.execute(QStringLiteral("ROLLBACK TO ") + savepoint_);
            // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE removes it.
            db_.execute(QStringLiteral("RELEASE ") + savepoint_);
        }
    } catch (...) {
        // The connection already rolled back (a failed COMMIT or an I/O error).
        db_.tracker_.rolledBack();
    }
}

// ---- typed reads ----

bool StatementSource::isNull(int c) const
{
    // A column the result does not have counts as null.
    const int i = index_[static_cast<size_t>(c)];
    return i < 0 || row_[size_t(i)].isNull();
}

QString StatementSource::text(int c) const
{
    // The code below relies on throwNull not returning, because the index of an absent column is
    // negative.
    if (isNull(c))
        fieldcodec::throwNull(table_, c);
    const int i = index_[static_cast<size_t>(c)];
    const ColumnView &v = row_[size_t(i)];
    if (v.type == ColumnType::Text || v.type == ColumnType::Blob)
        return QString::fromUtf8(v.text, v.bytes);
    // A number read as text: the engine's own rendering of it.
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, i));
    // The length is asked for after sqlite3_column_text, so that it is that of the converted text.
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
    const ColumnView &v = row_[size_t(index_[static_cast<size_t>(c)])];
    switch (v.type) {
    case ColumnType::Integer:
        return v.integer;
    case ColumnType::Real:
        // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(v.real);
    default:
        // Text must be a whole number apart from outer spaces: " 42 " gives 42, while "12.5" and
        // "abc" give 0.
        return QByteArray(v.text, v.bytes).trimmed().toLongLong();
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
