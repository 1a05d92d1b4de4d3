#pragma once

#include "core/sync/replica/replica_state.h"
#include "core/sync/replica/replica_tables.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvane {
class AppDatabase;
class Clock;
}

namespace korvane::replica {

// A prepared statement on the database's own connection, for reads and
// writes too many or too large for the query layer's row objects. Use it only
// inside a transaction of the database, on the thread that opened it.
class RawStatement {
public:
    RawStatement(AppDatabase &db, const QString &sql);
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    void bind(int index, qint64 value);
    void bind(int index, const QString &value);
    void bind(int index, const QByteArray &utf8);
    // The bytes must stay until the statement is reset.
    void bindView(int index, QByteArrayView utf8);
    void bindNull(int index);
    void bindJson(int index, const JsonValue &value);
    // True while there is a row; throws DatabaseError on failure.
    bool step();
    void reset();
    sqlite3_stmt *handle() const { return stmt_; }

    int type(int column) const { return sqlite3_column_type(stmt_, column); }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    QByteArray utf8(int column) const;
    QString text(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// 128 bits of digest sums; addition wraps, so the order rows come in does
// not matter.
struct DigestSum {
    quint64 a = 0;
    quint64 b = 0;
    void add(const DigestSum &d)
    {
        a += d.a;
        b += d.b;
    }
    bool isZero() const { return a == 0 && b == 0; }
    friend bool operator==(const DigestSum &, const DigestSum &) = default;
};

// What this computer remembers of one table between passes: the highest
// clock among its row states, and for each of the 65536 buckets of row keys
// the digest sum of the rows that were present at the last look, so a pass
// only opens the buckets whose rows changed.
struct TableIndex {
    qint64 maxClock = 0;
    // False until every bucket has been compared once (new or migrated keeping).
    bool complete = false;
    QHash<quint16, DigestSum> sums;
    // Buckets written by a merge since the last look.
    QSet<quint16> dirty;
    bool changed = false;
};

// The replica's local keeping in app_settings:
//   "sync.replica.row.<table>.<bucket>.<row key>"  one row state; a state
//       whose columns all carry its own clock may keep "clocks" as 1
//       instead of the object (see compactState), which halves a first
//       capture's writes
//   "sync.replica.index.<table>"                   the table's TableIndex
//   "sync.replica.clock", "sync.replica.seen.<file name>" as before;
//   "sync.replica.out.<packet id>" + "sync.replica.outpart.<packet id>.<n>"
//   an outgoing packet, gzip-compressed, in parts.
// Every method runs inside a transaction of the database.
class ReplicaKeeping {
public:
    ReplicaKeeping(AppDatabase &db, const Clock &clock);

    static quint16 bucketOf(const char *rowKeyUtf8, qsizetype size);
    static quint16 bucketOf(const QByteArray &rowKeyUtf8) { return bucketOf(rowKeyUtf8.constData(), rowKeyUtf8.size()); }
    static quint16 bucketOf(const QString &rowKey) { return bucketOf(rowKey.toUtf8()); }
    static QString bucketText(quint16 bucket);
    static QString stateKey(const QString &table, const QString &rowKey);
    static QString tablePrefix(const QString &table);

    // The kept form of a state's text, whose clocks object at
    // [clocksFrom, clocksTo) gives every data member the state's clock.
    static void compactState(QByteArrayView full, qsizetype clocksFrom, qsizetype clocksTo, QByteArray &out);
    // The full text (the bytes the JSON writer makes) of a kept state in its
    // compact form; false when stored is already full. Throws FormatError
    // on a damaged text.
    static bool expandState(QByteArrayView stored, QByteArray &out);

    std::optional<RowState> load(const QString &table, const QString &rowKey);
    void save(const QString &table, const QString &rowKey, const RowState &state);
    // The states of one bucket in key order: (row key, state).
    std::vector<std::pair<QString, RowState>> loadBucket(const QString &table, quint16 bucket);
    // The buckets of the table that hold at least one state.
    QSet<quint16> bucketsWithStates(const QString &table);
    bool hasStates(const QString &table);
    // The row ids in app_settings of the table's states, ascending.
    std::vector<qint64> stateRowids(const QString &table);
    // The stored JSON texts of rowids[from, from + count) that still hold a
    // state of the table, in row id order; the view lasts for the call only.
    void forEachStateTextAt(const QString &table, const std::vector<qint64> &rowids, size_t from, size_t count,
                            const std::function<void(QByteArrayView)> &fn);
    bool anyStates();

    TableIndex &index(const ReplicaTable &table);
    void markDirty(const ReplicaTable &table, const QString &rowKey);
    void noteClock(const ReplicaTable &table, qint64 clock);
    // Writes every index changed since it was read.
    void flushIndexes();
    // The largest clock this computer knows of.
    qint64 highestClock();

    // Settings helpers (insert or replace, updated_at = now).
    std::optional<JsonValue> setting(const QString &key);
    // The stored JSON text as UTF-8 bytes; empty when there is none.
    QByteArray settingBytes(const QString &key);
    void put(const QString &key, const QString &jsonText);
    void put(const QString &key, const JsonValue &value) { put(key, value.toJsonText()); }
    void putUtf8(QByteArrayView key, QByteArrayView jsonText);
    void remove(const QString &key);
    // Keys starting with prefix, in key order.
    QStringList keysWithPrefix(const QString &prefix);

    // Reads row states kept by earlier versions under "sync.replica.rows.<table>"
    // (one value per table) into this keeping, once.
    void migrateLegacy();

    static constexpr const char *kClockKey = "sync.replica.clock";
    static constexpr const char *kSeenPrefix = "sync.replica.seen.";
    static constexpr const char *kOutPrefix = "sync.replica.out.";
    static constexpr const char *kOutPartPrefix = "sync.replica.outpart.";
    static constexpr const char *kLegacyRowsPrefix = "sync.replica.rows.";

    // A prepared statement kept for this object's life, reset and ready.
    RawStatement &statement(const QString &sql);

private:
    TableIndex readIndex(const QString &table);

    AppDatabase &db_;
    const Clock &clock_;
    QHash<QString, TableIndex> indexes_;
    std::map<QString, std::unique_ptr<RawStatement>> statements_;
};

} // namespace korvane::replica
