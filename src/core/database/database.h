#pragma once

#include "core/database/change_tracker.h"
#include "core/database/connection.h"
#include "core/database/database_error.h"
#include "core/database/parallel_reads.h"
#include "core/database/sql_value.h"
#include "core/database/statement.h"
#include "core/database/table.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace korvane {

enum class InsertMode { Insert, InsertOrReplace, InsertOrIgnore };

// The query layer over one SQLite connection: free SQL with bound values,
// typed reads and writes through the generated table layer, transactions
// (nested ones become savepoints). What each commit changed is told by its
// ChangeTracker (changes()).
// Every call holds the connection's lock, and a transaction holds it until it
// ends, so callers on other threads wait their turn.
class Database {
public:
    Database();
    virtual ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Free SQL. Returns the number of rows changed.
    int execute(const QString &sql, const SqlValues &binds = {});
    // Several statements without bound values (schema scripts).
    void executeScript(const QString &sql);
    std::vector<ResultRow> select(const QString &sql, const SqlValues &binds = {});
    std::optional<ResultRow> selectFirst(const QString &sql, const SqlValues &binds = {});
    // Exactly one row, else an error.
    ResultRow selectSingle(const QString &sql, const SqlValues &binds = {});
    // The tables a statement reads, as SQLite resolves them.
    QSet<QString> tablesReadBy(const QString &sql);

    // Read-only queries run at once on up to `readers` connections of their
    // own to the file (see ParallelReads), each seeing its last commit;
    // `meanwhile` runs on the calling thread (and this connection) before it
    // helps with them. The rows come in the queries' order. nullopt, with
    // nothing run, when the file cannot be opened again or this connection
    // has a transaction open (its writes would not be seen).
    struct AsideQuery {
        QString sql;
        SqlValues binds;
    };
    std::optional<std::vector<std::vector<ResultRow>>> selectAside(const std::vector<AsideQuery> &queries, int readers,
                                                                   const std::function<void()> &meanwhile = {});
    // The same, each row handed to onRow(slot, query, row) on the reader's
    // thread as it is read (slot in [0, readers) tells which reader), for
    // results too large for row objects. False, with nothing run, where
    // selectAside gives nullopt.
    using AsideRow = std::function<void(int slot, size_t query, const Statement &row)>;
    bool readAside(const std::vector<AsideQuery> &queries, int readers, const AsideRow &onRow,
                   const std::function<void()> &meanwhile = {});
    // Up to `readers` (at least one) read-only connections of their own to
    // this database's file; nullopt for a database in memory or a file that
    // cannot be opened again. They see the file's last commit: use them outside
    // a transaction or for tables the open one has not written.
    std::optional<ParallelReads> openReaders(int readers);

    // Typed reads: "SELECT * FROM <table> <tail>", each row through the table's reader.
    template <typename T>
    std::vector<typename T::Row> selectRows(const T &table, const QString &tail = {}, const SqlValues &binds = {});
    template <typename T>
    std::optional<typename T::Row> selectRow(const T &table, const QString &tail = {}, const SqlValues &binds = {});
    // Rows of any query whose result columns carry the table's column names.
    template <typename T>
    std::vector<typename T::Row> selectMapped(const T &table, const QString &sql, const SqlValues &binds = {});

    // Typed writes through a change set; a change set that fails validation
    // raises InvalidDataError and writes nothing.
    template <typename T>
    void insert(const T &table, const typename T::Companion &values, InsertMode mode = InsertMode::Insert);
    // Insert, or on a primary-key conflict update that row with the present values.
    template <typename T>
    void upsert(const T &table, const typename T::Companion &values);
    template <typename T>
    int update(const T &table, const typename T::Companion &values, const QString &where, const SqlValues &binds = {});
    template <typename T>
    int deleteWhere(const T &table, const QString &where, const SqlValues &binds = {});

    // Runs fn inside a transaction (a savepoint when one is open). An exception
    // rolls it back and passes on; otherwise it commits.
    template <typename F>
    decltype(auto) transaction(F &&fn);
    bool inTransaction() const;
    // Whether the file has this table: a lookup in the schema the connection
    // holds, not a scan of sqlite_schema.
    bool hasTable(const QString &name);
    // Whether the engine itself rolled back the open transaction (after some
    // errors it does): what ran in it since is gone, whatever it returned.
    bool transactionLost() const;
    // Whether the open transaction (or savepoint) may have written the
    // table: until it commits, other connections see the table as before.
    bool writtenInOpenTransaction(const QString &table) const;

    // A statement of one's own on this connection, for reads and writes too
    // many or too large for row objects; nothing notes the tables it reads.
    // Use it inside a transaction, on the thread that holds it, and drop it
    // before the database.
    Statement prepare(const QString &sql);

    // What this connection's commits changed: listeners told after each
    // commit, and what a ChangeMemory reads.
    ChangeTracker &changes() { return tracker_; }
    const ChangeTracker &changes() const { return tracker_; }

    // State a service derives from this database and keeps between calls (a
    // read cache), one of each type, living as long as this object.
    template <typename T>
    std::shared_ptr<T> attachment();

    bool isOpen() const;
    QString path() const;
    // The engine's own handle, for tests and benches that drive it directly.
    sqlite3 *handle();
    // Ends the connection for good (a restore replaces the file under it):
    // every later call throws instead of opening the file again.
    void close();

protected:
    // Opens the connection now. Called by ensureOpen, or directly.
    void openConnection(const QString &path);
    // Opens on first use. Subclasses give the path and prepare the file.
    void ensureOpen();
    virtual QString resolvePath() { return {}; }
    virtual void onOpened() {}
    std::recursive_mutex &lock() const { return mutex_; }

private:
    // A statement kept for the connection's life, with what it reads and writes.
    struct Prepared {
        Statement statement;
        StatementTables tables;
        std::shared_ptr<const QStringList> names;
    };
    friend class TransactionScope;

    Prepared &prepareKept(const QString &sql);
    Prepared &preparedInsert(const TableInfo &table, const ColumnValues &values, InsertMode mode, bool upsert);
    void bindColumns(Prepared &p, const ColumnValues &values);
    // Steps to the end; onRow sees each row. Returns rows changed.
    int run(Prepared &p, const std::function<void(const Statement &)> &onRow);
    void checkValid(const TableInfo &table, const ColumnValues &values, bool inserting,
                    const std::function<QString()> &companionText);
    static std::vector<int> columnMap(const TableInfo &table, const Statement &stmt, const QString &prefix);
    std::vector<ResultRow> collectRows(Prepared &p);
    void closeConnection();

    template <typename Row>
    std::vector<Row> readTyped(Prepared &p, const TableInfo &info);

    mutable std::recursive_mutex mutex_;
    Connection connection_;
    ChangeTracker tracker_{mutex_};
    QString path_;
    bool closed_ = false;
    QHash<QString, Prepared *> statements_;
    // Shortcuts into statements_, which owns the statements.
    std::map<std::tuple<const TableInfo *, int, bool, quint64>, Prepared *> insertStatements_;
    int depth_ = 0;
    std::unordered_map<std::type_index, std::shared_ptr<void>> attachments_;
};

// Reads the fields of a row record straight from a statement's current row,
// taken whole at once (one pass under the connection's lock, not one per
// column).
class StatementSource {
public:
    StatementSource(const TableInfo &table, const Statement &stmt, const std::vector<int> &index,
                    std::vector<ColumnView> &row)
        : table_(table), stmt_(stmt.handle()), index_(index), row_(row)
    {
        row.resize(size_t(stmt.columnCount()));
        stmt.readRow(0, int(row.size()), row.data());
    }
    QString text(int c) const;
    std::optional<QString> optText(int c) const;
    qint64 integer(int c) const;
    std::optional<qint64> optInteger(int c) const;
    bool boolean(int c) const { return integer(c) != 0; }
    std::optional<bool> optBoolean(int c) const;
    Timestamp timestamp(int c) const { return fieldcodec::decodeTimestamp(integer(c)); }
    std::optional<Timestamp> optTimestamp(int c) const;

private:
    bool isNull(int c) const;
    const TableInfo &table_;
    sqlite3_stmt *stmt_;
    const std::vector<int> &index_;
    const std::vector<ColumnView> &row_;
};

// ---- templates ----

template <typename Row>
std::vector<Row> Database::readTyped(Prepared &p, const TableInfo &info)
{
    std::vector<Row> rows;
    std::vector<int> index;
    std::vector<ColumnView> row;
    run(p, [&](const Statement &stmt) {
        if (index.empty())
            index = columnMap(info, stmt, {});
        rows.push_back(Row::build(StatementSource(info, stmt, index, row)));
    });
    return rows;
}

template <typename T>
std::vector<typename T::Row> Database::selectMapped(const T &table, const QString &sql, const SqlValues &binds)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    Prepared &p = prepareKept(sql);
    p.statement.bindAll(binds);
    return readTyped<typename T::Row>(p, table.info());
}

template <typename T>
std::vector<typename T::Row> Database::selectRows(const T &table, const QString &tail, const SqlValues &binds)
{
    QString sql = QStringLiteral("SELECT * FROM \"") + table.actualTableName() + QLatin1Char('"');
    if (table.alias())
        sql += QStringLiteral(" AS \"") + *table.alias() + QLatin1Char('"');
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    return selectMapped(table, sql, binds);
}

template <typename T>
std::optional<typename T::Row> Database::selectRow(const T &table, const QString &tail, const SqlValues &binds)
{
    auto rows = selectRows(table, tail, binds);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

template <typename T>
std::shared_ptr<T> Database::attachment()
{
    std::lock_guard guard(mutex_);
    std::shared_ptr<void> &slot = attachments_[std::type_index(typeid(T))];
    if (!slot)
        slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
}

template <typename T>
void Database::insert(const T &table, const typename T::Companion &values, InsertMode mode)
{
    const ColumnValues cols = values.toColumns();
    checkValid(table.info(), cols, true, [&] { return values.toString(); });
    std::lock_guard guard(mutex_);
    ensureOpen();
    Prepared &p = preparedInsert(table.info(), cols, mode, false);
    bindColumns(p, cols);
    run(p, {});
}

template <typename T>
void Database::upsert(const T &table, const typename T::Companion &values)
{
    const ColumnValues cols = values.toColumns();
    checkValid(table.info(), cols, true, [&] { return values.toString(); });
    checkValid(table.info(), cols, false, [&] { return values.toString(); });
    std::lock_guard guard(mutex_);
    ensureOpen();
    Prepared &p = preparedInsert(table.info(), cols, InsertMode::Insert, true);
    bindColumns(p, cols);
    run(p, {});
}

template <typename T>
int Database::update(const T &table, const typename T::Companion &values, const QString &where, const SqlValues &binds)
{
    const ColumnValues cols = values.toColumns();
    checkValid(table.info(), cols, false, [&] { return values.toString(); });
    if (cols.empty())
        return 0;
    QString sql = QStringLiteral("UPDATE \"") + table.actualTableName() + QStringLiteral("\" SET ");
    SqlValues all;
    all.reserve(cols.size() + binds.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i)
            sql += QStringLiteral(", ");
        sql += QLatin1Char('"') + QLatin1String(cols[i].name) + QStringLiteral("\" = ?");
        all.push_back(cols[i].value);
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    all.insert(all.end(), binds.begin(), binds.end());
    return execute(sql, all);
}

template <typename T>
int Database::deleteWhere(const T &table, const QString &where, const SqlValues &binds)
{
    QString sql = QStringLiteral("DELETE FROM \"") + table.actualTableName() + QLatin1Char('"');
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return execute(sql, binds);
}

class TransactionScope {
public:
    explicit TransactionScope(Database &db);
    ~TransactionScope();
    void commit();

private:
    Database &db_;
    std::unique_lock<std::recursive_mutex> guard_;
    QString savepoint_;
    bool done_ = false;
};

template <typename F>
decltype(auto) Database::transaction(F &&fn)
{
    TransactionScope scope(*this);
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        fn();
        scope.commit();
    } else {
        auto result = fn();
        scope.commit();
        return result;
    }
}

} // namespace korvane
