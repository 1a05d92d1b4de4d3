#pragma once

#include "core/database/database_error.h"
#include "core/database/sql_value.h"
#include "core/database/table.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <sqlite3.h>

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
// (nested ones become savepoints) and the tables each commit changed.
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
    // own to the file, each seeing its last commit; `meanwhile` runs on the
    // calling thread (and this connection) before it helps with them. The
    // rows come in the queries' order. nullopt, with nothing run, when the
    // file cannot be opened again or this connection has a transaction open
    // (its writes would not be seen).
    struct AsideQuery {
        QString sql;
        SqlValues binds;
    };
    std::optional<std::vector<std::vector<ResultRow>>> selectAside(const std::vector<AsideQuery> &queries, int readers,
                                                                   const std::function<void()> &meanwhile = {});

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

    // Called after each commit (or write outside a transaction) with the
    // tables it changed, on the thread that committed.
    using ChangeListener = std::function<void(const QSet<QString> &)>;
    int addChangeListener(ChangeListener listener);
    void removeChangeListener(int id);

    // Tables whose deletes also count as deletes of another table (ON DELETE CASCADE).
    void addDeleteRule(const QString &from, const QString &to);

    // How many times a commit of this connection wrote the table (a rolled
    // back write may count too): while the number stays, this connection has
    // not changed the table. Writes of other connections do not count here;
    // "PRAGMA data_version" tells of those.
    quint64 writeGeneration(const QString &table) const;
    // Tells this open connection apart from every other one opened in this
    // process, also one opened later at the same address; 0 while closed.
    quint64 connectionSerial() const;

    // Row ids this connection's commits wrote in a table, for services that
    // re-read only what changed instead of the whole table. Kept only for
    // tables asked for with keepRowLog, and only as far back as is cheap:
    // whenever the rows are not known one by one (a delete, a replace, a
    // rollback, a very large write, a schema change, another open of the file)
    // the answer is incomplete and the caller reads the whole table. Writes
    // of other connections are not in it: "PRAGMA data_version" tells of those.
    struct RowLogPosition {
        quint64 connection = 0;
        quint64 count = 0;
    };
    struct RowChanges {
        bool complete = false;
        // Rows inserted or updated since the position, in write order; may
        // repeat, and may name rows a rolled-back savepoint took away again.
        std::vector<qint64> rowids;
        RowLogPosition position; // where the next call starts
    };
    void keepRowLog(const QString &table);
    // Whether the open transaction (or savepoint) may have written the
    // table: until it commits, other connections see the table as before.
    bool writtenInOpenTransaction(const QString &table) const;
    RowChanges rowsWrittenSince(const QString &table, RowLogPosition since) const;

    // State a service derives from this database and keeps between calls (a
    // read cache), one of each type, living as long as this object.
    template <typename T>
    std::shared_ptr<T> attachment();

    bool isOpen() const;
    QString path() const;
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
    struct Prepared;
    friend class StatementSource;
    friend class TransactionScope;

    Prepared &prepare(const QString &sql);
    Prepared &preparedInsert(const TableInfo &table, const ColumnValues &values, InsertMode mode, bool upsert);
    void bindAll(Prepared &p, const SqlValues &binds);
    void bindColumns(Prepared &p, const ColumnValues &values);
    // Steps to the end; onRow sees each row. Returns rows changed.
    int run(Prepared &p, const std::function<void(sqlite3_stmt *)> &onRow);
    int runWrite(Prepared &p);
    void finishStatement(Prepared &p, sqlite3_int64 totalBefore);
    void flushChanges();
    void clearPending();
    [[noreturn]] void throwError(const QString &context, int rc);
    void checkValid(const TableInfo &table, const ColumnValues &values, bool inserting,
                    const std::function<QString()> &companionText);
    static std::vector<int> columnMap(const TableInfo &table, sqlite3_stmt *stmt, const QString &prefix);
    std::vector<ResultRow> collectRows(Prepared &p);

    template <typename Row>
    std::vector<Row> readTyped(Prepared &p, const TableInfo &info);

    static int authorizer(void *self, int action, const char *a, const char *b, const char *c, const char *d);
    static void updateHook(void *self, int op, const char *db, const char *table, sqlite3_int64 rowid);
    static void rollbackHook(void *self);

    mutable std::recursive_mutex mutex_;
    sqlite3 *db_ = nullptr;
    QString path_;
    bool closed_ = false;
    QHash<QString, Prepared *> statements_;
    // Shortcuts into statements_, which owns the statements.
    std::map<std::tuple<const TableInfo *, int, bool, quint64>, Prepared *> insertStatements_;
    Prepared *preparing_ = nullptr;
    int depth_ = 0;
    QSet<QString> pending_;
    QByteArray lastHookTable_; // the table the update hook saw last, already in pending_
    QHash<QString, QStringList> deleteRules_;
    QHash<QString, quint64> generations_;
    quint64 serial_ = 0;

    struct RowLog {
        quint64 base = 0; // the log position of entries.front()
        std::vector<qint64> entries;
        std::vector<qint64> pending; // written by the open transaction
        bool pendingLost = false;    // the open transaction wrote rows not in pending
        quint64 end() const { return base + entries.size(); }
        void lose();
    };
    std::unordered_map<std::type_index, std::shared_ptr<void>> attachments_;
    // Node-based, so the update hook may keep a pointer into it.
    std::unordered_map<QString, RowLog> rowLogs_;
    RowLog *lastHookLog_ = nullptr; // the log of lastHookTable_, if kept
    void markRowsLost(const QString &table);
    std::map<int, ChangeListener> listeners_;
    int nextListener_ = 1;
};

// Reads the fields of a row record straight from a statement's current row.
class StatementSource {
public:
    StatementSource(const TableInfo &table, sqlite3_stmt *stmt, const std::vector<int> &index)
        : table_(table), stmt_(stmt), index_(index)
    {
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
};

// ---- templates ----

template <typename Row>
std::vector<Row> Database::readTyped(Prepared &p, const TableInfo &info)
{
    std::vector<Row> rows;
    std::vector<int> index;
    run(p, [&](sqlite3_stmt *stmt) {
        if (index.empty())
            index = columnMap(info, stmt, {});
        rows.push_back(Row::build(StatementSource(info, stmt, index)));
    });
    return rows;
}

template <typename T>
std::vector<typename T::Row> Database::selectMapped(const T &table, const QString &sql, const SqlValues &binds)
{
    std::lock_guard guard(mutex_);
    ensureOpen();
    Prepared &p = prepare(sql);
    bindAll(p, binds);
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
    runWrite(p);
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
    runWrite(p);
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
