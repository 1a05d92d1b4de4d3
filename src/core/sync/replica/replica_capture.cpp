#include "core/sync/replica/replica_capture.h"

#include "core/database/app_database.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_json.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>


#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace korvane::replica {

// ---- OutgoingPacketWriter ----

OutgoingPacketWriter::OutgoingPacketWriter(ReplicaKeeping &keeping, QString packetId, QString companyId)
    : keeping_(keeping), packetId_(std::move(packetId)), companyId_(std::move(companyId))
{
}

OutgoingPacketWriter::~OutgoingPacketWriter() = default;

void OutgoingPacketWriter::store(const QByteArray &compressed)
{
    const QString key = QString::fromLatin1(ReplicaKeeping::kOutPartPrefix) + packetId_ + QLatin1Char('.')
                        + QStringLiteral("%1").arg(parts_++, 6, 10, QLatin1Char('0'));
    keeping_.put(key, QLatin1Char('"') + QString::fromLatin1(compressed.toBase64()) + QLatin1Char('"'));
}

void OutgoingPacketWriter::add(const RowState &change)
{
    add(change.toJson().toJsonText());
}

void OutgoingPacketWriter::add(const QString &changeText)
{
    if (!gzip_) {
        gzip_ = std::make_unique<GzipWriter>([this](const QByteArray &piece) { store(piece); });
        QString head = QStringLiteral("{\"id\":");
        writeJsonString(head, packetId_);
        head += QStringLiteral(",\"protocol\":3,\"schema\":15,\"companyId\":");
        writeJsonString(head, companyId_);
        head += QStringLiteral(",\"changes\":[");
        gzip_->write(head);
    } else {
        gzip_->write(",", 1);
    }
    gzip_->write(changeText);
    ++count_;
}

void OutgoingPacketWriter::finish(const QStringList &legacy, qint64 clock)
{
    if (!gzip_)
        return;
    JsonArray ids;
    ids.reserve(size_t(legacy.size()));
    for (const QString &id : legacy)
        ids.emplace_back(id);
    const JsonValue legacyJson(std::move(ids));
    gzip_->write(QStringLiteral("],\"legacy\":") + legacyJson.toJsonText() + QLatin1Char('}'));
    gzip_->finish();
    JsonObject header{
        {QStringLiteral("id"), packetId_},
        {QStringLiteral("form"), QStringLiteral("gzip")},
        {QStringLiteral("parts"), qint64(parts_)},
        {QStringLiteral("changes"), qint64(count_)},
        {QStringLiteral("clock"), clock},
        {QStringLiteral("legacy"), legacyJson},
    };
    keeping_.put(QString::fromLatin1(ReplicaKeeping::kOutPrefix) + packetId_, JsonValue(std::move(header)));
}

// ---- portable rows ----

JsonValue portablePicture(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return JsonValue();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Não foi possível ler a imagem %1.").arg(path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("Não foi possível ler a imagem %1.").arg(path));
    return QString::fromLatin1(bytes.toBase64());
}

namespace {

JsonValue columnJson(sqlite3_stmt *s, int column)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
        return JsonValue();
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(s, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, column);
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
        return QString::fromUtf8(p, sqlite3_column_bytes(s, column));
    }
    }
}

JsonValue portableValue(const ReplicaTable &t, int column, JsonValue raw)
{
    if (column == t.devicePath)
        return QStringLiteral("local");
    if (column == t.picture && !raw.isNull())
        return portablePicture(raw.toString());
    return raw;
}

// The row's portable form, from the statement's columns first.. on.
JsonValue portableRow(const ReplicaTable &t, sqlite3_stmt *s, int first)
{
    JsonObject row;
    row.reserve(size_t(t.columns.size()));
    for (int i = 0; i < t.columns.size(); ++i)
        row.emplace_back(t.columns[i], portableValue(t, i, columnJson(s, first + i)));
    return JsonValue(std::move(row));
}

QString rowKeyFromStatement(const ReplicaTable &t, sqlite3_stmt *s, int first)
{
    JsonArray values;
    values.reserve(t.primaryKey.size());
    for (int p : t.primaryKey)
        values.push_back(columnJson(s, first + p));
    return JsonValue(std::move(values)).toJsonText();
}

// 128 bits of a fast hash: two 64-bit lanes with their own seeds. Only this
// computer compares these, so the function is free to change with a rebuild
// of the sums (see TableIndex).
DigestSum rowDigest(const std::string &bytes)
{
    auto lane = [&](quint64 h, quint64 multiplier) {
        const char *p = bytes.data();
        size_t n = bytes.size();
        h ^= n * 0x9e3779b97f4a7c15ull;
        while (n >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            h ^= w;
            h *= multiplier;
            h ^= h >> 29;
            p += 8;
            n -= 8;
        }
        quint64 w = 0;
        std::memcpy(&w, p, n);
        h ^= w;
        h *= multiplier;
        // splitmix64's finaliser
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebull;
        h ^= h >> 31;
        return h;
    };
    return DigestSum{lane(0x243f6a8885a308d3ull, 0xff51afd7ed558ccdull),
                     lane(0x13198a2e03707344ull, 0xc4ceb9fe1a85ec53ull)};
}

// The row key's UTF-8 bytes straight from the statement, as the compact JSON
// array writer would make them; false when a value needs the full path.
bool fastRowKey(const ReplicaTable &t, sqlite3_stmt *s, int first, std::string &out)
{
    out.assign(1, '[');
    bool firstValue = true;
    for (int p : t.primaryKey) {
        if (!firstValue)
            out.push_back(',');
        firstValue = false;
        sqlite3_value *v = sqlite3_column_value(s, first + p);
        if (sqlite3_value_type(v) != SQLITE_TEXT)
            return false;
        const auto *text = reinterpret_cast<const unsigned char *>(sqlite3_value_text(v));
        const int n = sqlite3_value_bytes(v);
        out.push_back('"');
        for (int i = 0; i < n; ++i) {
            const unsigned char ch = text[i];
            if (ch >= 0x80 || ch < 0x20 || ch == '"' || ch == '\\')
                return false;
            out.push_back(char(ch));
        }
        out.push_back('"');
    }
    out.push_back(']');
    return true;
}

void putTag(std::string &buf, char tag, const char *data, qsizetype n)
{
    buf.push_back(tag);
    const quint32 len = quint32(n);
    char l[4];
    qToBigEndian(len, l);
    buf.append(l, 4);
    buf.append(data, size_t(n));
}

// A byte form of the portable row that differs whenever the row does. The
// caller holds the connection's mutex, so the column values may be read
// through sqlite3_value without a lock per call.
void encodeRow(const ReplicaTable &t, sqlite3_stmt *s, int first, std::string &buf)
{
    for (int i = 0; i < t.columns.size(); ++i) {
        sqlite3_value *v = sqlite3_column_value(s, first + i);
        const int type = sqlite3_value_type(v);
        if (i == t.devicePath) {
            putTag(buf, 's', "local", 5);
        } else if (i == t.picture && type != SQLITE_NULL) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
            const JsonValue picture = portablePicture(QString::fromUtf8(p, sqlite3_value_bytes(v)));
            if (picture.isNull()) {
                buf.push_back('n');
            } else {
                const QByteArray b = picture.toString().toLatin1();
                putTag(buf, 's', b.constData(), b.size());
            }
        } else if (type == SQLITE_NULL) {
            buf.push_back('n');
        } else if (type == SQLITE_INTEGER) {
            char bytes[8];
            qToBigEndian(quint64(sqlite3_value_int64(v)), bytes);
            buf.push_back('i');
            buf.append(bytes, 8);
        } else if (type == SQLITE_FLOAT) {
            const double d = sqlite3_value_double(v);
            char bytes[8];
            std::memcpy(bytes, &d, 8);
            buf.push_back('d');
            buf.append(bytes, 8);
        } else {
            const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
            putTag(buf, 's', p, sqlite3_value_bytes(v));
        }
    }
}

QString selectColumns(const ReplicaTable &t)
{
    QString sql = QStringLiteral("SELECT rowid");
    for (const QString &c : t.columns)
        sql += QStringLiteral(", \"") + c + QLatin1Char('"');
    sql += QStringLiteral(" FROM \"") + t.name + QLatin1Char('"');
    return sql;
}

qint64 clockFrom(const JsonValue &updatedAt, const JsonValue &createdAt, const JsonValue &version, bool *found)
{
    const JsonValue &time = updatedAt.isInteger() ? updatedAt : createdAt;
    *found = time.isInteger();
    if (!*found)
        return 0;
    return time.toInteger() * 1000000 + (version.isInteger() ? version.toInteger() : 0);
}

} // namespace

// ---- ReplicaCapture ----

struct ReplicaCapture::TableRun {
    struct Entry {
        quint16 bucket;
        qint64 rowid;
    };
    std::vector<Entry> entries;
    std::vector<DigestSum> sums = std::vector<DigestSum>(65536);
    std::vector<quint8> seen = std::vector<quint8>(65536);
    std::vector<RowState> tombstones;
    QHash<QString, qint64> parentClocks;
    std::unique_ptr<RawStatement> parentQuery;
};

ReplicaCapture::ReplicaCapture(AppDatabase &db, ReplicaKeeping &keeping, QString companyId, QString source,
                               UuidGenerator &uuids, const Clock &clock)
    : db_(db), keeping_(keeping), companyId_(std::move(companyId)), source_(std::move(source)), uuids_(uuids),
      clock_(clock)
{
}

qint64 ReplicaCapture::hybridClock()
{
    highest_ = std::max(highest_ + 1, clock_.nowUtc().micros());
    return highest_;
}

CaptureOutcome ReplicaCapture::run(const std::optional<QSet<QString>> &onlyTables)
{
    // A first capture writes a state into every bucket of every table at
    // once; a larger page cache keeps those writes from going to disk one by
    // one. Put back afterwards: the connection is shared.
    const qint64 cacheSize = db_.selectSingle(QStringLiteral("PRAGMA cache_size")).at(0).toInteger();
    struct RestoreCache {
        AppDatabase &db;
        qint64 size;
        bool raised = false;
        ~RestoreCache()
        {
            try {
                if (raised)
                    db.execute(QStringLiteral("PRAGMA cache_size = %1").arg(size));
            } catch (...) {
                // Only a cache size; the connection works either way.
            }
        }
    } restore{db_, cacheSize};
    if (!keeping_.anyStates()) {
        db_.execute(QStringLiteral("PRAGMA cache_size = -131072"));
        restore.raised = true;
    }
    keeping_.migrateLegacy();
    highest_ = keeping_.highestClock();
    const QString packetId = uuids_.v4();
    OutgoingPacketWriter packet(keeping_, packetId, companyId_);
    for (const ReplicaTable &t : ReplicaTables::instance().all()) {
        if (onlyTables && !onlyTables->contains(t.name))
            continue;
        captureTable(t, packet);
    }
    CaptureOutcome outcome;
    if (packet.count() > 0) {
        QStringList legacy;
        RawStatement q(db_, QStringLiteral("SELECT operation_id FROM sync_operations WHERE status = 'pending' "
                                           "ORDER BY created_at, operation_id"));
        while (q.step())
            legacy << q.text(0);
        packet.finish(legacy, highest_);
        keeping_.put(QString::fromLatin1(ReplicaKeeping::kClockKey), JsonValue(JsonObject{{QStringLiteral("value"), highest_}}));
        outcome.changes = packet.count();
        outcome.packetId = packetId;
    }
    keeping_.flushIndexes();
    return outcome;
}

void ReplicaCapture::captureTable(const ReplicaTable &t, OutgoingPacketWriter &packet)
{
    TableIndex &index = keeping_.index(t);
    // A table never seen before: every row is a first sight, made in the same read.
    const bool fresh = !index.complete && !keeping_.hasStates(t.name);
    TableRun run;

    auto initialClock = [&](const JsonValue &data) -> qint64 {
        bool found = false;
        const qint64 own = clockFrom(t.updatedAt >= 0 ? member(data, t.columns[t.updatedAt]) : JsonValue(),
                                     t.createdAt >= 0 ? member(data, t.columns[t.createdAt]) : JsonValue(),
                                     t.version >= 0 ? member(data, t.columns[t.version]) : JsonValue(), &found);
        if (found || t.parentTable.isEmpty())
            return own;
        const QString parentId = member(data, t.columns[t.parentColumn]).toString();
        const auto cached = run.parentClocks.constFind(parentId);
        if (cached != run.parentClocks.constEnd())
            return *cached;
        if (!run.parentQuery)
            run.parentQuery = std::make_unique<RawStatement>(
                db_, QStringLiteral("SELECT updated_at, created_at, version FROM \"%1\" WHERE id = ?").arg(t.parentTable));
        RawStatement &q = *run.parentQuery;
        q.reset();
        q.bind(1, parentId);
        qint64 clock = 0;
        if (q.step())
            clock = clockFrom(columnJson(q.handle(), 0), columnJson(q.handle(), 1), columnJson(q.handle(), 2), &found);
        q.reset();
        if (run.parentClocks.size() > 100000)
            run.parentClocks.clear();
        run.parentClocks.insert(parentId, clock);
        return clock;
    };

    auto newVersion = [&](const QString &rowKey, JsonValue portable, const std::optional<RowState> &stored) {
        RowState state;
        state.initial = !stored.has_value();
        state.clock = state.initial ? initialClock(portable) : hybridClock();
        highest_ = std::max(highest_, state.clock);
        JsonObject clocks;
        clocks.reserve(portable.object().size());
        for (const auto &[column, value] : portable.object()) {
            qint64 c = state.clock;
            if (stored && stored->data.isObject() && hasMember(stored->data, column)
                && canonicalEqual(member(stored->data, column), value)) {
                const JsonValue &old = member(stored->clocks, column);
                c = old.isInteger() ? old.toInteger() : stored->clock;
            }
            clocks.emplace_back(column, c);
        }
        state.table = t.name;
        state.pk = primaryKeyOf(t, portable);
        state.data = std::move(portable);
        state.clocks = JsonValue(std::move(clocks));
        state.source = source_;
        state.revision = uuids_.v4();
        state.base = stored ? JsonValue(stored->revision) : JsonValue();
        const QString text = state.toJson().toJsonText();
        keeping_.put(ReplicaKeeping::stateKey(t.name, rowKey), text);
        keeping_.noteClock(t, state.clock);
        packet.add(text);
    };

    // Pass 1: every row's digest into its bucket's sum.
    std::string buf;
    std::string key;
    {
        RawStatement scan(db_, selectColumns(t));
        // Held across the whole read; see encodeRow.
        struct Hold {
            sqlite3_mutex *m;
            explicit Hold(sqlite3_mutex *mutex) : m(mutex) { sqlite3_mutex_enter(m); }
            ~Hold() { sqlite3_mutex_leave(m); }
        } hold(sqlite3_db_mutex(db_.handle()));
        while (scan.step()) {
            sqlite3_stmt *s = scan.handle();
            QString rowKey;
            if (!fastRowKey(t, s, 1, key)) {
                rowKey = rowKeyFromStatement(t, s, 1);
                const QByteArray utf8 = rowKey.toUtf8();
                key.assign(utf8.constData(), size_t(utf8.size()));
            }
            const quint16 bucket = ReplicaKeeping::bucketOf(key.data(), qsizetype(key.size()));
            buf.assign(key);
            buf.push_back('\0');
            encodeRow(t, s, 1, buf);
            run.sums[bucket].add(rowDigest(buf));
            run.seen[bucket] = 1;
            if (fresh) {
                if (rowKey.isEmpty())
                    rowKey = QString::fromUtf8(key.data(), qsizetype(key.size()));
                newVersion(rowKey, portableRow(t, s, 1), std::nullopt);
            } else {
                run.entries.push_back({bucket, sqlite3_column_int64(s, 0)});
            }
        }
    }
    if (fresh) {
        index.sums.clear();
        for (int b = 0; b < 65536; ++b)
            if (run.seen[size_t(b)])
                index.sums.insert(quint16(b), run.sums[size_t(b)]);
        index.dirty.clear();
        index.complete = true;
        index.changed = true;
        return;
    }

    // The buckets whose rows may differ from their states.
    QSet<quint16> candidates = index.dirty;
    if (!index.complete) {
        for (int b = 0; b < 65536; ++b)
            if (run.seen[size_t(b)])
                candidates.insert(quint16(b));
        candidates.unite(keeping_.bucketsWithStates(t.name));
    } else {
        for (int b = 0; b < 65536; ++b)
            if (run.seen[size_t(b)] && !(index.sums.value(quint16(b)) == run.sums[size_t(b)]))
                candidates.insert(quint16(b));
        for (auto it = index.sums.cbegin(); it != index.sums.cend(); ++it)
            if (!run.seen[it.key()] && !it.value().isZero())
                candidates.insert(it.key());
    }
    if (candidates.isEmpty())
        return;

    std::stable_sort(run.entries.begin(), run.entries.end(),
                     [](const TableRun::Entry &a, const TableRun::Entry &b) { return a.bucket < b.bucket; });
    std::vector<quint16> buckets(candidates.begin(), candidates.end());
    std::sort(buckets.begin(), buckets.end());

    constexpr int kBatch = 64;
    QString fetchSql = selectColumns(t) + QStringLiteral(" WHERE rowid IN (");
    for (int i = 0; i < kBatch; ++i)
        fetchSql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    fetchSql += QLatin1Char(')');
    RawStatement fetch(db_, fetchSql);

    for (quint16 bucket : buckets) {
        std::map<QString, RowState> states;
        for (auto &[rowKey, state] : keeping_.loadBucket(t.name, bucket))
            states.emplace(rowKey, std::move(state));
        QSet<QString> present;

        auto from = std::lower_bound(run.entries.begin(), run.entries.end(), bucket,
                                     [](const TableRun::Entry &e, quint16 b) { return e.bucket < b; });
        auto to = from;
        while (to != run.entries.end() && to->bucket == bucket)
            ++to;
        for (auto batch = from; batch < to; batch += kBatch) {
            const auto batchEnd = std::min(batch + kBatch, to);
            fetch.reset();
            for (int i = 0; i < kBatch; ++i) {
                const auto e = batch + i < batchEnd ? batch + i : batchEnd - 1;
                fetch.bind(i + 1, e->rowid);
            }
            while (fetch.step()) {
                sqlite3_stmt *s = fetch.handle();
                const QString rowKey = rowKeyFromStatement(t, s, 1);
                present.insert(rowKey);
                JsonValue portable = portableRow(t, s, 1);
                const auto found = states.find(rowKey);
                std::optional<RowState> stored;
                if (found != states.end()) {
                    if (canonicalEqual(found->second.data, portable))
                        continue;
                    stored = found->second;
                }
                newVersion(rowKey, std::move(portable), stored);
            }
        }
        fetch.reset();

        for (const auto &[rowKey, state] : states) {
            if (present.contains(rowKey) || state.isTombstone() || t.appendOnly)
                continue;
            RowState tomb = state;
            tomb.data = JsonValue();
            tomb.clocks = JsonValue();
            tomb.clock = hybridClock();
            tomb.source = source_;
            tomb.revision = uuids_.v4();
            tomb.base = state.revision;
            tomb.initial = false;
            keeping_.save(t.name, rowKey, tomb);
            keeping_.noteClock(t, tomb.clock);
            run.tombstones.push_back(std::move(tomb));
        }

        const DigestSum sum = run.seen[bucket] ? run.sums[bucket] : DigestSum{};
        if (sum.isZero())
            index.sums.remove(bucket);
        else
            index.sums.insert(bucket, sum);
        index.dirty.remove(bucket);
        index.changed = true;
    }
    index.complete = true;
    for (const RowState &tomb : run.tombstones)
        packet.add(tomb);
}

} // namespace korvane::replica
