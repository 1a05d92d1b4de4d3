/*
 * Keeps the replica's bookkeeping in the app_settings table: a JSON state for each tracked row and
 * an index for each table. A state's key holds the table, a four-digit hex bucket hashed from the
 * row key, and the row key, so the states of a table or of a bucket form one key range. Indexes
 * are read on first use and changed in memory by markDirty and noteClock; flushIndexes has to
 * follow to store them. Cached statements are shared by their SQL text, so each use must be over
 * before the next begins.
 */
#include "core/sync/replica/replica_keeping.h"

#include "core/database/app_database.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_json_stream.h"
#include "core/sync/replica/replica_state_text.h"
#include "core/utils/clock.h"

#include <algorithm>

namespace korvane::replica {

void bindJson(Statement &statement, int index, const JsonValue &value)
{
    // Integers are tried before doubles, so a 64-bit value is not rounded. Booleans become 0 or 1,
    // and an object or array throws, having no column form.
    if (value.isNull())
        statement.bindNull(index);
    else if (value.isInteger())
        statement.bind(index, value.toInteger());
    else if (value.isBool())
        statement.bind(index, qint64(value.toBool() ? 1 : 0));
    else if (value.isDouble())
        statement.bind(index, value.toDouble());
    else if (value.isString())
        statement.bindText(index, value.toString());
    else
        throw DriveFormatError(QStringLiteral("Os dados recebidos não correspondem à loja."));
}

// ---- ReplicaKeeping ----

namespace {
const QString kRowPrefix = QStringLiteral("sync.replica.row.");
const QString kIndexPrefix = QStringLiteral("sync.replica.index.");

// The first key after every key that starts with prefix.
QString prefixEnd(const QString &prefix)
{
    // Raises the last character by one: "a." gives "a/", and the keys from "a." up to but not
    // including "a/" are those that start with "a.". The prefix must not be empty.
    QString end = prefix;
    end[end.size() - 1] = QChar(end.at(end.size() - 1).unicode() + 1);
    return end;
}

RowState parseState(const QByteArray &text)
{
    // When expandStateText returns true, full holds the text to parse; otherwise the stored text
    // is parsed as it stands.
    QByteArray full;
    return RowState::fromJson(parseUtf8Json(expandStateText(text, full) ? full : text));
}

} // namespace

ReplicaKeeping::ReplicaKeeping(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

Statement &ReplicaKeeping::statement(const QString &sql)
{
    // The same SQL text gives the same object, reset and without bindings. setting, settingBytes
    // and load share one this way, so none of them may still be reading when another is called.
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, db_.prepare(sql)).first;
    it->second.reset();
    it->second.clearBindings();
    return it->second;
}

quint16 ReplicaKeeping::bucketOf(const char *rowKeyUtf8, qsizetype size)
{
    // FNV-1a: fixed for good, since the bucket is part of the stored keys.
    quint64 h = 14695981039346656037ull;
    for (qsizetype i = 0; i < size; ++i) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would put the same key in another bucket.
        h ^= static_cast<unsigned char>(rowKeyUtf8[i]);
        h *= 1099511628211ull;
    }
    // Folds the hash to 16 bits by XOR of its top and bottom parts: 0x1234 at the top and 0x00ff
    // at the bottom give 0x12cb.
    return static_cast<quint16>((h >> 48) ^ (h & 0xffff));
}

QString ReplicaKeeping::bucketText(quint16 bucket)
{
    // Padded to a fixed width, so bucket 10 is "000a". bucketsWithStates cuts exactly four
    // characters out of the key.
    return QStringLiteral("%1").arg(bucket, 4, 16, QLatin1Char('0'));
}

QString ReplicaKeeping::tablePrefix(const QString &table)
{
    // The closing dot keeps the range of a table named "item" from taking in the keys of "items".
    return kRowPrefix + table + QLatin1Char('.');
}

QString ReplicaKeeping::stateKey(const QString &table, const QString &rowKey)
{
    // For table "item" and row key "7", if the bucket were 0x000a, the key would be
    // sync.replica.row.item.000a.7.
    return tablePrefix(table) + bucketText(bucketOf(rowKey)) + QLatin1Char('.') + rowKey;
}

void ReplicaKeeping::appendStateKey(QByteArray &out, QByteArrayView prefix, quint16 bucket, QByteArrayView rowKey)
{
    // Must spell the bucket just as bucketText does, in lower case and four digits, or one row
    // would end up under two different keys.
    static constexpr char digits[] = "0123456789abcdef";
    const char hex[4] = {digits[(bucket >> 12) & 15], digits[(bucket >> 8) & 15], digits[(bucket >> 4) & 15],
                         digits[bucket & 15]};
    out.append(prefix);
    out.append(hex, 4);
    out.append('.');
    out.append(rowKey);
}

std::optional<JsonValue> ReplicaKeeping::setting(const QString &key)
{
    Statement &q = statement(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
    q.bindText(1, key);
    if (!q.step())
        return std::nullopt;
    QString error;
    const JsonValue value = parseJson(q.text(0), &error);
    q.reset();
    // A missing key gives nullopt, but a stored value that does not parse gives a default
    // JsonValue, so a caller can tell the two apart.
    if (!error.isEmpty())
        return JsonValue();
    return value;
}

QByteArray ReplicaKeeping::settingBytes(const QString &key)
{
    Statement &q = statement(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
    q.bindText(1, key);
    if (!q.step())
        return {};
    // The column is read before the reset, which gives up the current row. A SELECT left in
    // mid-step would keep its read transaction open.
    QByteArray bytes = q.utf8(0);
    q.reset();
    return bytes;
}

// Every parameter is bound on each use: found once, not looked up by its text.
Statement &ReplicaKeeping::upsert()
{
    // The pointer is kept across calls, so statements_ must leave its entries in place as it
    // grows.
    if (!upsert_)
        upsert_ = &statement(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?) "
                                            "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json, "
                                            "updated_at = excluded.updated_at"));
    else
        upsert_->reset(); // after a step that threw
    return *upsert_;
}

void ReplicaKeeping::put(const QString &key, const QString &jsonText)
{
    Statement &q = upsert();
    q.bindText(1, key);
    q.bindText(2, jsonText);
    q.bind(3, clock_.nowUtc().sqlSeconds());
    q.step();
    q.reset();
}

void ReplicaKeeping::putUtf8(QByteArrayView key, QByteArrayView jsonText)
{
    Statement &q = upsert();
    q.bindUtf8(1, key);
    q.bindUtf8(2, jsonText);
    q.bind(3, clock_.nowUtc().sqlSeconds());
    q.step();
    q.reset();
}

void ReplicaKeeping::remove(const QString &key)
{
    Statement &q = statement(QStringLiteral("DELETE FROM app_settings WHERE key = ?"));
    q.bindText(1, key);
    q.step();
    q.reset();
}

QStringList ReplicaKeeping::keysWithPrefix(const QString &prefix)
{
    // Not taken from the cache, so no other method can reset it while the loop is stepping.
    Statement q = db_.prepare(QStringLiteral("SELECT key FROM app_settings WHERE key >= ? AND key < ? ORDER BY key"));
    q.bindText(1, prefix);
    q.bindText(2, prefixEnd(prefix));
    QStringList keys;
    while (q.step())
        keys << q.text(0);
    return keys;
}

QSet<QString> ReplicaKeeping::seenFiles()
{
    const QString prefix = QString::fromLatin1(kSeenPrefix);
    QSet<QString> names;
    for (const QString &key : keysWithPrefix(prefix))
        names.insert(key.mid(prefix.size()));
    return names;
}

std::optional<RowState> ReplicaKeeping::load(const QString &table, const QString &rowKey)
{
    Statement &q = statement(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
    q.bindText(1, stateKey(table, rowKey));
    if (!q.step())
        return std::nullopt;
    const QByteArray text = q.utf8(0);
    q.reset();
    return parseState(text);
}

void ReplicaKeeping::save(const QString &table, const QString &rowKey, const RowState &state)
{
    put(stateKey(table, rowKey), state.toJson().toJsonText());
}

std::vector<std::pair<QString, RowState>> ReplicaKeeping::loadBucket(const QString &table, quint16 bucket)
{
    const QString prefix = tablePrefix(table) + bucketText(bucket) + QLatin1Char('.');
    Statement q = db_.prepare(QStringLiteral("SELECT key, value_json FROM app_settings WHERE key >= ? AND key < ? "
                                       "ORDER BY key"));
    q.bindText(1, prefix);
    q.bindText(2, prefixEnd(prefix));
    std::vector<std::pair<QString, RowState>> states;
    // Cuts the prefix off each key, which leaves the row key even if that contains dots itself.
    while (q.step())
        states.emplace_back(q.text(0).mid(prefix.size()), parseState(q.utf8(1)));
    return states;
}

QSet<quint16> ReplicaKeeping::bucketsWithStates(const QString &table)
{
    const QString prefix = tablePrefix(table);
    Statement q = db_.prepare(QStringLiteral("SELECT substr(key, ?, 4) FROM app_settings WHERE key >= ? AND key < ?"));
    // substr counts from 1: for table "ab" the prefix has 20 characters and the bucket starts at
    // 21.
    q.bind(1, qint64(prefix.size() + 1));
    q.bindText(2, prefix);
    q.bindText(3, prefixEnd(prefix));
    QSet<quint16> buckets;
    while (q.step()) {
        bool ok = false;
        const uint b = q.text(0).toUInt(&ok, 16);
        // A key whose four characters are not a hex number is skipped. Many rows share a bucket,
        // and the set keeps it once.
        if (ok && b <= 0xffff)
            buckets.insert(quint16(b));
    }
    return buckets;
}

bool ReplicaKeeping::hasStates(const QString &table)
{
    const QString prefix = tablePrefix(table);
    Statement q = db_.prepare(QStringLiteral("SELECT 1 FROM app_settings WHERE key >= ? AND key < ? LIMIT 1"));
    q.bindText(1, prefix);
    q.bindText(2, prefixEnd(prefix));
    return q.step();
}

bool ReplicaKeeping::anyStates()
{
    Statement q = db_.prepare(QStringLiteral("SELECT 1 FROM app_settings WHERE key >= ? AND key < ? LIMIT 1"));
    q.bindText(1, kRowPrefix);
    q.bindText(2, prefixEnd(kRowPrefix));
    if (q.step())
        return true;
    // States still in the older form, which migrateLegacy has not moved yet, count as well.
    Statement legacy = db_.prepare(QStringLiteral("SELECT 1 FROM app_settings WHERE key >= ? AND key < ? LIMIT 1"));
    const QString legacyPrefix = QString::fromLatin1(kLegacyRowsPrefix);
    legacy.bindText(1, legacyPrefix);
    legacy.bindText(2, prefixEnd(legacyPrefix));
    return legacy.step();
}

std::vector<qint64> ReplicaKeeping::stateRowids(const QString &table)
{
    const QString prefix = tablePrefix(table);
    Statement q = db_.prepare(QStringLiteral("SELECT rowid FROM app_settings WHERE key >= ? AND key < ?"));
    q.bindText(1, prefix);
    q.bindText(2, prefixEnd(prefix));
    std::vector<qint64> rowids;
    while (q.step())
        rowids.push_back(q.integer(0));
    // The batches of forEachStateTextAt are each ordered by rowid; sorting the whole list makes
    // them follow one another in ascending order too, so the table is read front to back.
    std::sort(rowids.begin(), rowids.end());
    return rowids;
}

void ReplicaKeeping::forEachStateTextAt(const QString &table, const std::vector<qint64> &rowids, size_t from,
                                        size_t count, const std::function<void(QByteArrayView)> &fn)
{
    constexpr int kBatch = 64;
    // The number of placeholders is fixed, so one cached statement serves every batch.
    QString sql = QStringLiteral("SELECT key, value_json FROM app_settings WHERE rowid IN (");
    for (int i = 0; i < kBatch; ++i)
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    sql += QStringLiteral(") ORDER BY rowid");
    Statement &q = statement(sql);
    const QByteArray prefix = tablePrefix(table).toUtf8();
    QByteArray full;
    const size_t end = std::min(rowids.size(), from + count);
    for (size_t at = from; at < end; at += kBatch) {
        q.reset();
        // A short batch repeats its last rowid: with 70 in all, the second batch binds positions
        // 64 to 69 and then 69 another 58 times. IN returns a row once however often it is listed.
        for (int i = 0; i < kBatch; ++i)
            q.bind(1 + i, rowids[std::min(at + size_t(i), end - 1)]);
        while (q.step()) {
            const QByteArrayView key = q.utf8View(0);
            if (!key.startsWith(prefix))
                continue; // no longer a state of this table
            // These views last only until the next step, and full is reused from row to row, so fn
            // must copy whatever it keeps.
            const QByteArrayView stored = q.utf8View(1);
            fn(expandStateText(stored, full) ? QByteArrayView(full) : stored);
        }
    }
    q.reset();
}

TableIndex ReplicaKeeping::readIndex(const QString &table)
{
    const std::optional<JsonValue> stored = setting(kIndexPrefix + table);
    return stored ? TableIndex::fromJson(*stored) : TableIndex();
}

TableIndex &ReplicaKeeping::index(const ReplicaTable &table)
{
    // The database is read only the first time a table is asked for; later changes go through the
    // returned reference and stay in memory until flushIndexes.
    auto it = indexes_.find(table.name);
    if (it == indexes_.end())
        it = indexes_.insert(table.name, readIndex(table.name));
    return it.value();
}

void ReplicaKeeping::markDirty(const ReplicaTable &table, const QString &rowKey)
{
    TableIndex &i = index(table);
    const quint16 b = bucketOf(rowKey);
    // A bucket that is already dirty leaves changed alone, so repeated writes to it do not cause
    // the index to be stored again.
    if (!i.dirty.contains(b)) {
        i.dirty.insert(b);
        i.changed = true;
    }
}

void ReplicaKeeping::noteClock(const ReplicaTable &table, qint64 clock)
{
    TableIndex &i = index(table);
    if (clock > i.maxClock) {
        i.maxClock = clock;
        i.changed = true;
    }
}

void ReplicaKeeping::flushIndexes()
{
    for (auto it = indexes_.begin(); it != indexes_.end(); ++it) {
        TableIndex &i = it.value();
        if (!i.changed)
            continue;
        put(kIndexPrefix + it.key(), i.toJson());
        // Cleared only after put has returned: an index whose write threw is tried again at the
        // next flush.
        i.changed = false;
    }
}

qint64 ReplicaKeeping::highestClock()
{
    qint64 highest = 0;
    // The stored clock is only a starting point: if it says 40 and the indexes hold 38 and 45, the
    // result is 45. With nothing stored anywhere it is 0.
    if (const auto stored = setting(QString::fromLatin1(kClockKey)))
        highest = member(*stored, QStringLiteral("value")).toInteger();
    for (const ReplicaTable &t : ReplicaTables::instance().all())
        highest = std::max(highest, index(t).maxClock);
    return highest;
}

void ReplicaKeeping::migrateLegacy()
{
    const QString legacyPrefix = QString::fromLatin1(kLegacyRowsPrefix);
    // The keys are gathered first, because the loop inserts into and deletes from the same table.
    const QStringList keys = keysWithPrefix(legacyPrefix);
    for (const QString &key : keys) {
        // The rest of the key after the prefix is the table's name. An entry for an unknown table
        // is left where it is.
        const ReplicaTable *table = ReplicaTables::instance().find(QStringView(key).mid(legacyPrefix.size()));
        if (!table)
            continue;
        QByteArray text;
        {
            // The inner block ends this SELECT before the rows are written and the key is deleted
            // below.
            Statement q = db_.prepare(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
            q.bindText(1, key);
            if (q.step())
                text = q.utf8(0);
        }
        TableIndex &index = this->index(*table);
        // Object of row key -> row state; read member by member.
        JsonObjectStream reader([&](const QString &rowKey, const QByteArray &raw) {
            const RowState state = parseState(raw);
            save(table->name, rowKey, state);
            index.maxClock = std::max(index.maxClock, state.clock);
        });
        reader.feed(text);
        reader.finish();
        // Nothing is known about which of these rows are still present.
        index.complete = false;
        // Sums left from an earlier look would not cover the states just added, so they are
        // dropped along with the dirty marks.
        index.sums.clear();
        index.dirty.clear();
        index.changed = true;
        // Deleted last, so a legacy text that fails to parse stays in place. The index itself is
        // still only in memory here, and flushIndexes must follow to store it.
        remove(key);
    }
}

} // namespace korvane::replica
