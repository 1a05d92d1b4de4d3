#pragma once

#include "core/database/statement.h"
#include "core/sync/replica/replica_index.h"
#include "core/sync/replica/replica_state.h"
#include "core/sync/replica/replica_tables.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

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

// Binds a portable value: null, an integer, a boolean (as 0 or 1), a real or
// a text; anything else throws DriveFormatError.
void bindJson(Statement &statement, int index, const JsonValue &value);

// The replica's local keeping in app_settings:
//   "sync.replica.row.<table>.<bucket>.<row key>"  one row state; a state
//       whose columns all carry its own clock may keep "clocks" as 1
//       instead of the object (see compactStateText)
//   "sync.replica.index.<table>"                   the table's TableIndex
//   "sync.replica.clock", "sync.replica.seen.<file name>" as before;
//   "sync.replica.out.<packet id>" + "sync.replica.outpart.<packet id>.<n>"
//   an outgoing packet, gzip-compressed, in parts; a large one's header
//   names instead its changes' file beside the database (OutgoingPacketWriter).
// Every method runs inside a transaction of the database.
class ReplicaKeeping {
public:
    ReplicaKeeping(AppDatabase &db, const Clock &clock);

    static quint16 bucketOf(const char *rowKeyUtf8, qsizetype size);
    static quint16 bucketOf(const QByteArray &rowKeyUtf8) { return bucketOf(rowKeyUtf8.constData(), rowKeyUtf8.size()); }
    static quint16 bucketOf(const QString &rowKey) { return bucketOf(rowKey.toUtf8()); }
    static QString bucketText(quint16 bucket);
    static QString stateKey(const QString &table, const QString &rowKey);
    // stateKey's bytes appended to out, from the table's prefix (tablePrefix,
    // in UTF-8), the row key's bucket and the row key in UTF-8.
    static void appendStateKey(QByteArray &out, QByteArrayView prefix, quint16 bucket, QByteArrayView rowKey);
    static QString tablePrefix(const QString &table);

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
    // The vault files already read or written here (kSeenPrefix + name).
    QSet<QString> seenFiles();

    // Reads row states kept by earlier versions under "sync.replica.rows.<table>"
    // (one value per table) into this keeping, once.
    void migrateLegacy();

    static constexpr const char *kClockKey = "sync.replica.clock";
    static constexpr const char *kSeenPrefix = "sync.replica.seen.";
    static constexpr const char *kOutPrefix = "sync.replica.out.";
    static constexpr const char *kOutPartPrefix = "sync.replica.outpart.";
    static constexpr const char *kLegacyRowsPrefix = "sync.replica.rows.";

    // A prepared statement kept for this object's life, reset and ready.
    Statement &statement(const QString &sql);

private:
    TableIndex readIndex(const QString &table);
    Statement &upsert();

    AppDatabase &db_;
    const Clock &clock_;
    QHash<QString, TableIndex> indexes_;
    std::map<QString, Statement> statements_;
    Statement *upsert_ = nullptr; // in statements_
};

} // namespace korvane::replica
