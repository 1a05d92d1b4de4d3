#include "core/sync/replica/replica_keeping.h"

#include "core/database/app_database.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_json.h"
#include "core/utils/clock.h"

#include <QtEndian>

#include <algorithm>
#include <cctype>

namespace korvane::replica {

// ---- RawStatement ----

RawStatement::RawStatement(AppDatabase &db, const QString &sql) : db_(db.handle())
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)) + QStringLiteral(" (") + sql + QLatin1Char(')'),
                            rc);
}

RawStatement::~RawStatement()
{
    sqlite3_finalize(stmt_);
}

void RawStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(stmt_, index, value);
}

void RawStatement::bind(int index, const QString &value)
{
    bind(index, value.toUtf8());
}

void RawStatement::bind(int index, const QByteArray &utf8)
{
    sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void RawStatement::bindView(int index, QByteArrayView utf8)
{
    sqlite3_bind_text64(stmt_, index, utf8.data(), sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
}

void RawStatement::bindNull(int index)
{
    sqlite3_bind_null(stmt_, index);
}

void RawStatement::bindJson(int index, const JsonValue &value)
{
    if (value.isNull())
        bindNull(index);
    else if (value.isInteger())
        bind(index, value.toInteger());
    else if (value.isBool())
        bind(index, qint64(value.toBool() ? 1 : 0));
    else if (value.isDouble())
        sqlite3_bind_double(stmt_, index, value.toDouble());
    else if (value.isString())
        bind(index, value.toString());
    else
        throw FormatError(QStringLiteral("Os dados recebidos não correspondem à loja."));
}

bool RawStatement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    throw DatabaseError(message + QStringLiteral(" (") + QString::fromUtf8(sqlite3_sql(stmt_)) + QLatin1Char(')'),
                        rc);
}

void RawStatement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

QByteArray RawStatement::utf8(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? QByteArray(p, n) : QByteArray();
}

QString RawStatement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? QString::fromUtf8(p, n) : QString();
}

// ---- ReplicaKeeping ----

namespace {
const QString kRowPrefix = QStringLiteral("sync.replica.row.");
const QString kIndexPrefix = QStringLiteral("sync.replica.index.");

// The first key after every key that starts with prefix.
QString prefixEnd(const QString &prefix)
{
    QString end = prefix;
    end[end.size() - 1] = QChar(end.at(end.size() - 1).unicode() + 1);
    return end;
}

// Where a compact state's implicit clocks stand: right after its data.
constexpr QByteArrayView kImplicitClocks("},\"clocks\":1,\"clock\":");
constexpr QByteArrayView kClockMember(",\"clock\":");
constexpr QByteArrayView kDataStart(",\"data\":{");

// The end of the JSON string or scalar starting at i (one past it), or -1.
qsizetype skipScalar(QByteArrayView text, qsizetype i)
{
    if (i >= text.size())
        return -1;
    if (text[i] == '"') {
        for (++i; i < text.size(); ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                return i + 1;
        }
        return -1;
    }
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != '{' && text[i] != '[')
        ++i;
    return i < text.size() && (text[i] == ',' || text[i] == '}') ? i : -1;
}

RowState parseState(const QByteArray &text)
{
    QByteArray full;
    return RowState::fromJson(parseUtf8Json(ReplicaKeeping::expandState(text, full) ? full : text));
}

QByteArray encodeSums(const QHash<quint16, DigestSum> &sums)
{
    std::vector<quint16> buckets;
    buckets.reserve(size_t(sums.size()));
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        if (!it.value().isZero())
            buckets.push_back(it.key());
    std::sort(buckets.begin(), buckets.end());
    QByteArray out(qsizetype(buckets.size()) * 18, Qt::Uninitialized);
    char *p = out.data();
    for (quint16 b : buckets) {
        const DigestSum &s = sums[b];
        qToBigEndian(b, p);
        qToBigEndian(s.a, p + 2);
        qToBigEndian(s.b, p + 10);
        p += 18;
    }
    return out.toBase64();
}

QHash<quint16, DigestSum> decodeSums(const QString &text)
{
    QHash<quint16, DigestSum> sums;
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    if (raw.size() % 18 != 0)
        return sums;
    for (const char *p = raw.constData(), *end = p + raw.size(); p < end; p += 18)
        sums.insert(qFromBigEndian<quint16>(p), DigestSum{qFromBigEndian<quint64>(p + 2), qFromBigEndian<quint64>(p + 10)});
    return sums;
}

QByteArray encodeBuckets(const QSet<quint16> &buckets)
{
    std::vector<quint16> sorted(buckets.begin(), buckets.end());
    std::sort(sorted.begin(), sorted.end());
    QByteArray out(qsizetype(sorted.size()) * 2, Qt::Uninitialized);
    for (size_t i = 0; i < sorted.size(); ++i)
        qToBigEndian(sorted[i], out.data() + 2 * i);
    return out.toBase64();
}

QSet<quint16> decodeBuckets(const QString &text)
{
    QSet<quint16> buckets;
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
        buckets.insert(qFromBigEndian<quint16>(raw.constData() + i));
    return buckets;
}
} // namespace

ReplicaKeeping::ReplicaKeeping(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

RawStatement &ReplicaKeeping::statement(const QString &sql)
{
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<RawStatement>(db_, sql)).first;
    it->second->reset();
    return *it->second;
}

quint16 ReplicaKeeping::bucketOf(const char *rowKeyUtf8, qsizetype size)
{
    // FNV-1a: fixed for good, since the bucket is part of the stored keys.
    quint64 h = 14695981039346656037ull;
    for (qsizetype i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(rowKeyUtf8[i]);
        h *= 1099511628211ull;
    }
    return static_cast<quint16>((h >> 48) ^ (h & 0xffff));
}

QString ReplicaKeeping::bucketText(quint16 bucket)
{
    return QStringLiteral("%1").arg(bucket, 4, 16, QLatin1Char('0'));
}

QString ReplicaKeeping::tablePrefix(const QString &table)
{
    return kRowPrefix + table + QLatin1Char('.');
}

QString ReplicaKeeping::stateKey(const QString &table, const QString &rowKey)
{
    return tablePrefix(table) + bucketText(bucketOf(rowKey)) + QLatin1Char('.') + rowKey;
}

std::optional<JsonValue> ReplicaKeeping::setting(const QString &key)
{
    RawStatement &q = statement(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
    q.bind(1, key);
    if (!q.step())
        return std::nullopt;
    QString error;
    const JsonValue value = parseJson(q.text(0), &error);
    q.reset();
    if (!error.isEmpty())
        return JsonValue();
    return value;
}

QByteArray ReplicaKeeping::settingBytes(const QString &key)
{
    RawStatement &q = statement(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
    q.bind(1, key);
    if (!q.step())
        return {};
    QByteArray bytes = q.utf8(0);
    q.reset();
    return bytes;
}

void ReplicaKeeping::put(const QString &key, const QString &jsonText)
{
    RawStatement &q = statement(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?) "
                                               "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json, "
                                               "updated_at = excluded.updated_at"));
    q.bind(1, key);
    q.bind(2, jsonText);
    q.bind(3, clock_.nowUtc().sqlSeconds());
    q.step();
    q.reset();
}

void ReplicaKeeping::putUtf8(QByteArrayView key, QByteArrayView jsonText)
{
    RawStatement &q = statement(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?) "
                                               "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json, "
                                               "updated_at = excluded.updated_at"));
    q.bindView(1, key);
    q.bindView(2, jsonText);
    q.bind(3, clock_.nowUtc().sqlSeconds());
    q.step();
    q.reset();
}

void ReplicaKeeping::remove(const QString &key)
{
    RawStatement &q = statement(QStringLiteral("DELETE FROM app_settings WHERE key = ?"));
    q.bind(1, key);
    q.step();
    q.reset();
}

QStringList ReplicaKeeping::keysWithPrefix(const QString &prefix)
{
    RawStatement q(db_, QStringLiteral("SELECT key FROM app_settings WHERE key >= ? AND key < ? ORDER BY key"));
    q.bind(1, prefix);
    q.bind(2, prefixEnd(prefix));
    QStringList keys;
    while (q.step())
        keys << q.text(0);
    return keys;
}

void ReplicaKeeping::compactState(QByteArrayView full, qsizetype clocksFrom, qsizetype clocksTo, QByteArray &out)
{
    out.clear();
    out.reserve(full.size() - (clocksTo - clocksFrom) + 1);
    out.append(full.first(clocksFrom));
    out.append('1');
    out.append(full.sliced(clocksTo));
}

bool ReplicaKeeping::expandState(QByteArrayView stored, QByteArray &out)
{
    const qsizetype clocks = stored.indexOf(kImplicitClocks);
    if (clocks < 0)
        return false;
    const qsizetype data = stored.indexOf(kDataStart);
    if (data < 0 || data > clocks)
        throw FormatError(QStringLiteral("A kept row state is damaged."));
    // The clock's digits follow the marker.
    const qsizetype clockFrom = clocks + kImplicitClocks.size();
    qsizetype clockTo = clockFrom;
    while (clockTo < stored.size() && (std::isdigit(static_cast<unsigned char>(stored[clockTo])) || stored[clockTo] == '-'))
        ++clockTo;
    const QByteArrayView clockText = stored.sliced(clockFrom, clockTo - clockFrom);
    if (clockText.isEmpty())
        throw FormatError(QStringLiteral("A kept row state is damaged."));

    out.clear();
    out.reserve(stored.size() * 2);
    out.append(stored.first(clocks + 1)); // through the data's closing brace
    out.append(QByteArrayView(",\"clocks\":{"));
    // Each data member's name, as written there, at the state's clock.
    qsizetype i = data + kDataStart.size();
    bool first = true;
    while (i < clocks) {
        const qsizetype nameEnd = skipScalar(stored, i);
        if (nameEnd < 0 || stored[i] != '"' || nameEnd >= clocks || stored[nameEnd] != ':')
            throw FormatError(QStringLiteral("A kept row state is damaged."));
        if (!first)
            out.append(',');
        first = false;
        out.append(stored.sliced(i, nameEnd + 1 - i));
        out.append(clockText);
        const qsizetype valueEnd = skipScalar(stored, nameEnd + 1);
        if (valueEnd < 0 || valueEnd > clocks)
            throw FormatError(QStringLiteral("A kept row state is damaged."));
        i = valueEnd == clocks ? clocks : valueEnd + 1;
    }
    out.append('}');
    out.append(stored.sliced(clocks + kImplicitClocks.size() - kClockMember.size()));
    return true;
}

std::optional<RowState> ReplicaKeeping::load(const QString &table, const QString &rowKey)
{
    RawStatement &q = statement(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
    q.bind(1, stateKey(table, rowKey));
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
    RawStatement q(db_, QStringLiteral("SELECT key, value_json FROM app_settings WHERE key >= ? AND key < ? "
                                       "ORDER BY key"));
    q.bind(1, prefix);
    q.bind(2, prefixEnd(prefix));
    std::vector<std::pair<QString, RowState>> states;
    while (q.step())
        states.emplace_back(q.text(0).mid(prefix.size()), parseState(q.utf8(1)));
    return states;
}

QSet<quint16> ReplicaKeeping::bucketsWithStates(const QString &table)
{
    const QString prefix = tablePrefix(table);
    RawStatement q(db_, QStringLiteral("SELECT substr(key, ?, 4) FROM app_settings WHERE key >= ? AND key < ?"));
    q.bind(1, qint64(prefix.size() + 1));
    q.bind(2, prefix);
    q.bind(3, prefixEnd(prefix));
    QSet<quint16> buckets;
    while (q.step()) {
        bool ok = false;
        const uint b = q.text(0).toUInt(&ok, 16);
        if (ok && b <= 0xffff)
            buckets.insert(quint16(b));
    }
    return buckets;
}

bool ReplicaKeeping::hasStates(const QString &table)
{
    const QString prefix = tablePrefix(table);
    RawStatement q(db_, QStringLiteral("SELECT 1 FROM app_settings WHERE key >= ? AND key < ? LIMIT 1"));
    q.bind(1, prefix);
    q.bind(2, prefixEnd(prefix));
    return q.step();
}

bool ReplicaKeeping::anyStates()
{
    RawStatement q(db_, QStringLiteral("SELECT 1 FROM app_settings WHERE key >= ? AND key < ? LIMIT 1"));
    q.bind(1, kRowPrefix);
    q.bind(2, prefixEnd(kRowPrefix));
    if (q.step())
        return true;
    RawStatement legacy(db_, QStringLiteral("SELECT 1 FROM app_settings WHERE key >= ? AND key < ? LIMIT 1"));
    const QString legacyPrefix = QString::fromLatin1(kLegacyRowsPrefix);
    legacy.bind(1, legacyPrefix);
    legacy.bind(2, prefixEnd(legacyPrefix));
    return legacy.step();
}

std::vector<qint64> ReplicaKeeping::stateRowids(const QString &table)
{
    const QString prefix = tablePrefix(table);
    RawStatement q(db_, QStringLiteral("SELECT rowid FROM app_settings WHERE key >= ? AND key < ?"));
    q.bind(1, prefix);
    q.bind(2, prefixEnd(prefix));
    std::vector<qint64> rowids;
    while (q.step())
        rowids.push_back(q.integer(0));
    std::sort(rowids.begin(), rowids.end());
    return rowids;
}

void ReplicaKeeping::forEachStateTextAt(const QString &table, const std::vector<qint64> &rowids, size_t from,
                                        size_t count, const std::function<void(QByteArrayView)> &fn)
{
    constexpr int kBatch = 64;
    QString sql = QStringLiteral("SELECT key, value_json FROM app_settings WHERE rowid IN (");
    for (int i = 0; i < kBatch; ++i)
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    sql += QStringLiteral(") ORDER BY rowid");
    RawStatement &q = statement(sql);
    const QByteArray prefix = tablePrefix(table).toUtf8();
    QByteArray full;
    const size_t end = std::min(rowids.size(), from + count);
    for (size_t at = from; at < end; at += kBatch) {
        q.reset();
        for (int i = 0; i < kBatch; ++i)
            q.bind(1 + i, rowids[std::min(at + size_t(i), end - 1)]);
        while (q.step()) {
            sqlite3_stmt *s = q.handle();
            const QByteArrayView key(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)),
                                     sqlite3_column_bytes(s, 0));
            if (!key.startsWith(prefix))
                continue; // no longer a state of this table
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
            const QByteArrayView stored(p, sqlite3_column_bytes(s, 1));
            fn(expandState(stored, full) ? QByteArrayView(full) : stored);
        }
    }
    q.reset();
}

TableIndex ReplicaKeeping::readIndex(const QString &table)
{
    TableIndex index;
    const std::optional<JsonValue> stored = setting(kIndexPrefix + table);
    if (!stored || !stored->isObject())
        return index;
    index.maxClock = member(*stored, QStringLiteral("maxClock")).toInteger();
    index.complete = member(*stored, QStringLiteral("complete")).toBool();
    index.sums = decodeSums(member(*stored, QStringLiteral("sums")).toString());
    index.dirty = decodeBuckets(member(*stored, QStringLiteral("dirty")).toString());
    return index;
}

TableIndex &ReplicaKeeping::index(const ReplicaTable &table)
{
    auto it = indexes_.find(table.name);
    if (it == indexes_.end())
        it = indexes_.insert(table.name, readIndex(table.name));
    return it.value();
}

void ReplicaKeeping::markDirty(const ReplicaTable &table, const QString &rowKey)
{
    TableIndex &i = index(table);
    const quint16 b = bucketOf(rowKey);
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
        JsonObject value{
            {QStringLiteral("maxClock"), i.maxClock},
            {QStringLiteral("complete"), i.complete},
            {QStringLiteral("sums"), QString::fromLatin1(encodeSums(i.sums))},
            {QStringLiteral("dirty"), QString::fromLatin1(encodeBuckets(i.dirty))},
        };
        put(kIndexPrefix + it.key(), JsonValue(std::move(value)));
        i.changed = false;
    }
}

qint64 ReplicaKeeping::highestClock()
{
    qint64 highest = 0;
    if (const auto stored = setting(QString::fromLatin1(kClockKey)))
        highest = member(*stored, QStringLiteral("value")).toInteger();
    for (const ReplicaTable &t : ReplicaTables::instance().all())
        highest = std::max(highest, index(t).maxClock);
    return highest;
}

void ReplicaKeeping::migrateLegacy()
{
    const QString legacyPrefix = QString::fromLatin1(kLegacyRowsPrefix);
    const QStringList keys = keysWithPrefix(legacyPrefix);
    for (const QString &key : keys) {
        const ReplicaTable *table = ReplicaTables::instance().find(QStringView(key).mid(legacyPrefix.size()));
        if (!table)
            continue;
        QByteArray text;
        {
            RawStatement q(db_, QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"));
            q.bind(1, key);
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
        index.sums.clear();
        index.dirty.clear();
        index.changed = true;
        remove(key);
    }
}

} // namespace korvane::replica
