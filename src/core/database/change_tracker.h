#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace korvane {

// The tables a statement reads and writes, as SQLite's authorizer names them
// while the statement is prepared.
struct StatementTables {
    QSet<QString> reads;
    QSet<QString> writes;
    QSet<QString> deletes;
    // Tables whose rows it may write without the update hook seeing each one.
    QSet<QString> unlogged;
};

// Which tables one connection's commits changed, and when. The database object
// feeds it (hooks on the connection, the end of each statement, commits and
// rollbacks); readers learn from it in one of two ways:
//   - a listener is called after each commit with the tables it changed
//     (the database's stream queries);
//   - a ChangeMemory compares where the tables stand now with where they
//     stood when its reader last looked (read caches), from the write count
//     of each table and the log of the rows written.
// Writes of other connections are not seen here: "PRAGMA data_version" tells
// of those. Every call holds the database's lock.
class ChangeTracker {
public:
    explicit ChangeTracker(std::recursive_mutex &lock) : lock_(lock) {}
    ChangeTracker(const ChangeTracker &) = delete;
    ChangeTracker &operator=(const ChangeTracker &) = delete;

    // ---- listeners ----

    // Called after each commit (or write outside a transaction) with the
    // tables it changed, on the thread that committed.
    using Listener = std::function<void(const QSet<QString> &)>;
    int addListener(Listener listener);
    void removeListener(int id);

    // Tables whose deletes also count as deletes of another table (ON DELETE CASCADE).
    void addDeleteRule(const QString &from, const QString &to);

    // ---- what a ChangeMemory reads ----

    // How many times a commit of this connection wrote the table (a rolled
    // back write may count too): while the number stays, this connection has
    // not changed the table.
    quint64 writeGeneration(const QString &table) const;
    // Tells this open connection apart from every other one opened in this
    // process, also one opened later at the same address; 0 while closed.
    quint64 connectionSerial() const;

    // Row ids this connection's commits wrote in a table, for readers that
    // re-read only what changed instead of the whole table. Kept only for
    // tables asked for with keepRowLog, and only as far back as is cheap:
    // whenever the rows are not known one by one (a delete, a replace, a
    // rollback, a very large write, a schema change, another open of the file)
    // the answer is incomplete and the reader reads the whole table.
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
    RowChanges rowsWrittenSince(const QString &table, RowLogPosition since) const;

    // Whether the table was written since the last commit or rollback.
    bool writtenSinceCommit(const QString &table) const;

    // ---- fed by the database object, under its lock ----

    // Hooks on a newly opened connection; it gets a serial of its own.
    void attach(sqlite3 *db);
    void detach();
    // While set, the authorizer names the tables of the statement being prepared here.
    void recordInto(StatementTables *tables) { preparing_ = tables; }
    // A statement whose text holds REPLACE may delete conflicting rows unseen.
    static void noteReplace(StatementTables &tables, QByteArrayView sql);
    // After a statement ran; changedRows tells whether any row changed.
    void statementRan(const StatementTables &tables, bool changedRows);
    // Everything written since the last commit was committed: tell the listeners.
    void committed();
    // It was rolled back (or may have been).
    void rolledBack();

private:
    static int authorizer(void *self, int action, const char *a, const char *b, const char *c, const char *d);
    static void updateHook(void *self, int op, const char *db, const char *table, long long rowid);
    static void rollbackHook(void *self);
    void markRowsLost(const QString &table);

    struct RowLog {
        quint64 base = 0; // the log position of entries.front()
        std::vector<qint64> entries;
        std::vector<qint64> pending; // written since the last commit
        bool pendingLost = false;    // rows were written that are not in pending
        quint64 end() const { return base + entries.size(); }
        void lose();
    };

    std::recursive_mutex &lock_;
    StatementTables *preparing_ = nullptr;
    // The table a DROP TABLE being prepared names: its rows' delete is asked next.
    QByteArray droppingTable_;
    quint64 serial_ = 0;
    QSet<QString> pending_;
    QByteArray lastHookTable_; // the table the update hook saw last, already in pending_
    RowLog *lastHookLog_ = nullptr; // the log of lastHookTable_, if kept
    QHash<QString, QStringList> deleteRules_;
    QHash<QString, quint64> generations_;
    // Node-based, so the update hook may keep a pointer into it.
    std::unordered_map<QString, RowLog> rowLogs_;
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
};

} // namespace korvane
