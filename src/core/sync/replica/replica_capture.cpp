#include "core/sync/replica/replica_capture.h"

#include "core/database/app_database.h"
#include "core/database/read_only_connection.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_parallel_scan.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>


#include <algorithm>
#include <atomic>
#include <charconv>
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
    QByteArray text;
    text.reserve((compressed.size() + 2) / 3 * 4 + 2);
    text.append('"');
    text.append(compressed.toBase64());
    text.append('"');
    keeping_.putUtf8(key.toUtf8(), text);
}

void OutgoingPacketWriter::add(const RowState &change)
{
    add(change.toJson().toJsonText());
}

void OutgoingPacketWriter::add(const QString &changeText)
{
    add(QByteArrayView(changeText.toUtf8()));
}

void OutgoingPacketWriter::add(QByteArrayView changeText)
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
    gzip_->write(changeText.data(), changeText.size());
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

// The row key's UTF-8 bytes, as the compact JSON array writer makes them.
void rowKeyBytes(const ReplicaTable &t, sqlite3_stmt *s, std::string &key)
{
    if (!fastRowKey(t, s, 1, key)) {
        const QByteArray utf8 = rowKeyFromStatement(t, s, 1).toUtf8();
        key.assign(utf8.constData(), size_t(utf8.size()));
    }
}

// A row's digest over its key (left in key), a zero byte and its columns.
// The caller holds the connection's mutex; see encodeRow.
DigestSum digestRow(const ReplicaTable &t, sqlite3_stmt *s, std::string &key, std::string &buf)
{
    rowKeyBytes(t, s, key);
    buf.assign(key);
    buf.push_back('\0');
    encodeRow(t, s, 1, buf);
    return rowDigest(buf);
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


// ---- state texts straight from the statement ----

namespace {

// Length of the well-formed UTF-8 sequence at p (1..4), or 0. Strict: no
// overlong forms, no surrogates, nothing above U+10FFFF; U+FEFF is left to
// the general path too, so only sequences that survive a round trip through
// QString unchanged take the fast one.
int utf8Sequence(const unsigned char *p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf)
        return left >= 2 && (p[1] & 0xc0) == 0x80 ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        if (left < 3 || (p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80)
            return 0;
        if (c == 0xe0 && p[1] < 0xa0)
            return 0; // overlong
        if (c == 0xed && p[1] >= 0xa0)
            return 0; // surrogate
        if (c == 0xef && p[1] == 0xbb && p[2] == 0xbf)
            return 0; // byte order mark
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (left < 4 || (p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80 || (p[3] & 0xc0) != 0x80)
            return 0;
        if (c == 0xf0 && p[1] < 0x90)
            return 0;
        if (c == 0xf4 && p[1] >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

void appendJsonString(QByteArray &out, const char *text, qsizetype n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const qsizetype start = out.size();
    out.append('"');
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const int len = utf8Sequence(p + i, n - i);
            if (len == 0) {
                // Not plain UTF-8: the text as the JSON writer sees it.
                out.truncate(start);
                QString quoted;
                writeJsonString(quoted, QString::fromUtf8(text, n));
                out.append(quoted.toUtf8());
                return;
            }
            out.append(text + i, len);
            i += len;
            continue;
        }
        switch (c) {
        case '"': out.append(QByteArrayView("\\\"")); break;
        case '\\': out.append(QByteArrayView("\\\\")); break;
        case '\b': out.append(QByteArrayView("\\b")); break;
        case '\f': out.append(QByteArrayView("\\f")); break;
        case '\n': out.append(QByteArrayView("\\n")); break;
        case '\r': out.append(QByteArrayView("\\r")); break;
        case '\t': out.append(QByteArrayView("\\t")); break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(escaped, 6);
            } else {
                out.append(char(c));
            }
        }
        ++i;
    }
    out.append('"');
}

void appendJsonString(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    appendJsonString(out, utf8.constData(), utf8.size());
}

void appendInteger(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, qsizetype(end - digits));
}

// One column's portable value as compact JSON.
void appendPortableValue(QByteArray &out, const ReplicaTable &t, int column, sqlite3_stmt *s, int first)
{
    if (column == t.devicePath) {
        out.append(QByteArrayView("\"local\""));
        return;
    }
    sqlite3_value *v = sqlite3_column_value(s, first + column);
    const int type = sqlite3_value_type(v);
    if (column == t.picture && type != SQLITE_NULL) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const JsonValue picture = portablePicture(QString::fromUtf8(p, sqlite3_value_bytes(v)));
        if (picture.isNull())
            out.append(QByteArrayView("null"));
        else
            appendJsonString(out, picture.toString());
        return;
    }
    switch (type) {
    case SQLITE_NULL:
        out.append(QByteArrayView("null"));
        break;
    case SQLITE_INTEGER:
        appendInteger(out, sqlite3_value_int64(v));
        break;
    case SQLITE_FLOAT:
        out.append(JsonValue(sqlite3_value_double(v)).toJsonText().toUtf8());
        break;
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        appendJsonString(out, p, sqlite3_value_bytes(v));
    }
    }
}

} // namespace

JsonValue portableRow(const ReplicaTable &t, sqlite3_stmt *s, int first)
{
    JsonObject row;
    row.reserve(size_t(t.columns.size()));
    for (int i = 0; i < t.columns.size(); ++i)
        row.emplace_back(t.columns[i], portableValue(t, i, columnJson(s, first + i)));
    return JsonValue(std::move(row));
}

InitialStateWriter::InitialStateWriter(const ReplicaTable &table, const QString &source) : t_(table)
{
    // Member order and spelling as RowState::toJson writes them.
    head_.append(QByteArrayView("{\"table\":"));
    appendJsonString(head_, t_.name);
    head_.append(QByteArrayView(",\"pk\":{"));
    for (const QString &name : t_.primaryKeyNames) {
        QByteArray quoted;
        appendJsonString(quoted, name);
        quoted.append(':');
        pkNames_.push_back(quoted);
    }
    for (const QString &name : t_.columns) {
        QByteArray quoted;
        appendJsonString(quoted, name);
        quoted.append(':');
        columnNames_.push_back(quoted);
    }
    source_.append(QByteArrayView(",\"source\":"));
    appendJsonString(source_, source);
    source_.append(QByteArrayView(",\"revision\":"));
}

void InitialStateWriter::write(QByteArray &out, sqlite3_stmt *s, int first, qint64 clock, const QString &revision,
                               qsizetype *clocksFrom, qsizetype *clocksTo) const
{
    out.append(head_);
    for (size_t k = 0; k < t_.primaryKey.size(); ++k) {
        if (k)
            out.append(',');
        out.append(pkNames_[k]);
        appendPortableValue(out, t_, t_.primaryKey[k], s, first);
    }
    out.append(QByteArrayView("},\"data\":{"));
    for (int i = 0; i < t_.columns.size(); ++i) {
        if (i)
            out.append(',');
        out.append(columnNames_[size_t(i)]);
        appendPortableValue(out, t_, i, s, first);
    }
    out.append(QByteArrayView("},\"clocks\":"));
    if (clocksFrom)
        *clocksFrom = out.size();
    out.append('{');
    char digits[24];
    const QByteArrayView clockText(digits, std::to_chars(digits, digits + sizeof(digits), clock).ptr - digits);
    for (int i = 0; i < t_.columns.size(); ++i) {
        if (i)
            out.append(',');
        out.append(columnNames_[size_t(i)]);
        out.append(clockText);
    }
    out.append('}');
    if (clocksTo)
        *clocksTo = out.size();
    out.append(QByteArrayView(",\"clock\":"));
    out.append(clockText);
    out.append(source_);
    appendJsonString(out, revision);
    out.append(QByteArrayView(",\"base\":null,\"initial\":true}"));
}

// ---- ReplicaCapture ----

struct ReplicaCapture::TableRun {
    struct Entry {
        quint16 bucket;
        qint64 rowid;
        qint64 clock; // a first sight's initial clock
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

namespace {

constexpr int kFetchBatch = 64;
// Past this many buckets to open, reading the table whole costs less than
// following its written rows, whose buckets' states are all held at once.
constexpr size_t kMostBucketsFollowed = 1024;

std::atomic<quint64> tablesReadInFull_{0};
std::atomic<quint64> tablesScannedInParallel_{0};

// Below this many rows one reader is as quick.
constexpr qint64 kParallelScanFrom = 50000;

QString fetchSql(const ReplicaTable &t)
{
    QString sql = selectColumns(t) + QStringLiteral(" WHERE rowid IN (");
    for (int i = 0; i < kFetchBatch; ++i)
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return sql + QLatin1Char(')');
}

struct MutexHold {
    sqlite3_mutex *m;
    explicit MutexHold(sqlite3_mutex *mutex) : m(mutex) { sqlite3_mutex_enter(m); }
    ~MutexHold() { sqlite3_mutex_leave(m); }
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;
};

} // namespace

// The states of a table seen for the first time. Rows are read in table
// order, once per range of buckets, so the part of the settings index being
// written stays small enough for the page cache: a shop's first capture then
// neither reads its tables out of order nor the index all over, each of
// which costs a page read (and a search of a large write-ahead log) per row.
// Each text is written straight from the row, without the JSON objects a
// later version needs.
void ReplicaCapture::writeFirstStates(const ReplicaTable &t, TableRun &run, OutgoingPacketWriter &packet)
{
    const InitialStateWriter writer(t, source_);
    const QByteArray keyPrefix = ReplicaKeeping::tablePrefix(t.name).toUtf8();
    QByteArray stateKey = keyPrefix;
    QByteArray stateText;
    QByteArray keptText;
    std::string key;
    RawStatement fetch(db_, fetchSql(t));
    // Held across the reads; see encodeRow.
    MutexHold hold(sqlite3_db_mutex(db_.handle()));

    auto writeRows = [&](const std::vector<TableRun::Entry> &entries) {
        for (auto batch = entries.begin(); batch < entries.end(); batch += kFetchBatch) {
            const auto batchEnd = std::min(batch + kFetchBatch, entries.end());
            fetch.reset();
            for (int i = 0; i < kFetchBatch; ++i)
                fetch.bind(i + 1, (batch + i < batchEnd ? batch + i : batchEnd - 1)->rowid);
            while (fetch.step()) {
                sqlite3_stmt *s = fetch.handle();
                const qint64 rowid = sqlite3_column_int64(s, 0);
                const auto entry =
                    std::find_if(batch, batchEnd, [&](const TableRun::Entry &e) { return e.rowid == rowid; });
                if (entry == batchEnd)
                    continue;
                rowKeyBytes(t, s, key);
                highest_ = std::max(highest_, entry->clock);
                stateText.clear();
                qsizetype clocksFrom = 0;
                qsizetype clocksTo = 0;
                writer.write(stateText, s, 1, entry->clock, uuids_.v4(), &clocksFrom, &clocksTo);
                ReplicaKeeping::compactState(stateText, clocksFrom, clocksTo, keptText);
                stateKey.truncate(keyPrefix.size());
                stateKey.append(ReplicaKeeping::bucketText(entry->bucket).toLatin1());
                stateKey.append('.');
                stateKey.append(key.data(), qsizetype(key.size()));
                keeping_.putUtf8(stateKey, keptText);
                keeping_.noteClock(t, entry->clock);
                packet.add(QByteArrayView(stateText));
            }
        }
        fetch.reset();
    };

    // entries are in table order.
    constexpr size_t kRowsPerRange = 400000;
    const size_t ranges = std::max<size_t>(1, (run.entries.size() + kRowsPerRange - 1) / kRowsPerRange);
    if (ranges == 1) {
        writeRows(run.entries);
        return;
    }
    std::vector<TableRun::Entry> part;
    for (size_t r = 0; r < ranges; ++r) {
        const size_t low = 65536 * r / ranges;
        const size_t high = 65536 * (r + 1) / ranges;
        part.clear();
        for (const TableRun::Entry &e : run.entries)
            if (e.bucket >= low && e.bucket < high)
                part.push_back(e);
        writeRows(part);
    }
}

qint64 ReplicaCapture::hybridClock()
{
    highest_ = std::max(highest_ + 1, clock_.nowUtc().micros());
    return highest_;
}

CaptureOutcome ReplicaCapture::run(const std::optional<QSet<QString>> &onlyTables,
                                   const QHash<QString, CompareMemory::Written> &written)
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
    CaptureOutcome outcome;
    for (const ReplicaTable &t : ReplicaTables::instance().all()) {
        if (onlyTables && !onlyTables->contains(t.name)) {
            const TableIndex &index = keeping_.index(t);
            if (index.complete && index.dirty.isEmpty())
                continue;
        }
        const auto rows = onlyTables ? written.constFind(t.name) : written.constEnd();
        if (captureTable(t, packet, rows != written.constEnd() ? &*rows : nullptr))
            outcome.followed << t.name;
        outcome.compared << t.name;
    }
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

bool ReplicaCapture::captureTable(const ReplicaTable &t, OutgoingPacketWriter &packet,
                                  const CompareMemory::Written *written)
{
    TableIndex &index = keeping_.index(t);
    // A table never seen before: every row is a first sight, made in the same read.
    const bool fresh = !index.complete && !keeping_.hasStates(t.name);
    TableRun run;

    auto parentClock = [&](const QString &parentId) -> qint64 {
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
        bool found = false;
        if (q.step())
            clock = clockFrom(columnJson(q.handle(), 0), columnJson(q.handle(), 1), columnJson(q.handle(), 2), &found);
        q.reset();
        if (run.parentClocks.size() > 100000)
            run.parentClocks.clear();
        run.parentClocks.insert(parentId, clock);
        return clock;
    };

    auto initialClock = [&](const JsonValue &data) -> qint64 {
        bool found = false;
        const qint64 own = clockFrom(t.updatedAt >= 0 ? member(data, t.columns[t.updatedAt]) : JsonValue(),
                                     t.createdAt >= 0 ? member(data, t.columns[t.createdAt]) : JsonValue(),
                                     t.version >= 0 ? member(data, t.columns[t.version]) : JsonValue(), &found);
        if (found || t.parentTable.isEmpty())
            return own;
        return parentClock(member(data, t.columns[t.parentColumn]).toString());
    };

    // initialClock read from the statement's columns first.. on.
    auto initialClockAt = [&](sqlite3_stmt *s, int first) -> qint64 {
        auto integerAt = [&](int column, qint64 *value) {
            if (column < 0 || column == t.devicePath || column == t.picture)
                return false;
            sqlite3_value *v = sqlite3_column_value(s, first + column);
            if (sqlite3_value_type(v) != SQLITE_INTEGER)
                return false;
            *value = sqlite3_value_int64(v);
            return true;
        };
        qint64 time = 0;
        qint64 version = 0;
        if (integerAt(t.updatedAt, &time) || integerAt(t.createdAt, &time)) {
            integerAt(t.version, &version);
            return time * 1000000 + version;
        }
        if (t.parentTable.isEmpty())
            return 0;
        QString parentId;
        sqlite3_value *v = sqlite3_column_value(s, first + t.parentColumn);
        const int type = sqlite3_value_type(v);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB)
            parentId = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        return parentClock(parentId);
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

    std::string buf;
    std::string key;
    RawStatement fetch(db_, fetchSql(t));

    auto digestKey = [&](sqlite3_stmt *s) { rowKeyBytes(t, s, key); };
    // The caller holds the connection's mutex; see encodeRow.
    auto digestOf = [&](sqlite3_stmt *s) { return digestRow(t, s, key, buf); };

    // Compares a bucket's rows, [from, to) by row id, with its states and
    // stores its sum: the one given, or else the sum of those rows.
    auto openBucket = [&](quint16 bucket, std::map<QString, RowState> &states, const qint64 *from, const qint64 *to,
                          std::optional<DigestSum> knownSum) {
        QSet<QString> present;
        DigestSum rowsSum;
        for (auto batch = from; batch < to; batch += kFetchBatch) {
            const auto batchEnd = std::min(batch + kFetchBatch, to);
            fetch.reset();
            for (int i = 0; i < kFetchBatch; ++i)
                fetch.bind(i + 1, *(batch + i < batchEnd ? batch + i : batchEnd - 1));
            while (fetch.step()) {
                sqlite3_stmt *s = fetch.handle();
                if (!knownSum) {
                    MutexHold hold(sqlite3_db_mutex(db_.handle()));
                    rowsSum.add(digestOf(s));
                }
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

        const DigestSum sum = knownSum ? *knownSum : rowsSum;
        if (sum.isZero())
            index.sums.remove(bucket);
        else
            index.sums.insert(bucket, sum);
        index.dirty.remove(bucket);
        index.changed = true;
    };

    // Only the buckets of the rows written since the last pass, and those a
    // merge wrote, can differ from their states. A bucket's rows now are its
    // written rows and those of its states' keys (whatever else was in it
    // then had a state). Nothing is written until every bucket is known, so
    // the table can still be read whole instead.
    auto follow = [&]() -> bool {
        struct Opened {
            std::map<QString, RowState> states;
            std::vector<qint64> rowids;
        };
        std::map<quint16, Opened> opened;
        // Rows that were there at the last pass, with their key now.
        std::vector<std::pair<quint16, QString>> earlier;
        const std::vector<qint64> &rowids = written->rowids;
        for (size_t at = 0; at < rowids.size(); at += kFetchBatch) {
            const size_t end = std::min(at + kFetchBatch, rowids.size());
            fetch.reset();
            for (size_t i = 0; i < size_t(kFetchBatch); ++i)
                fetch.bind(int(i) + 1, rowids[at + i < end ? at + i : end - 1]);
            // A row a rolled-back savepoint took away again is not found.
            while (fetch.step()) {
                sqlite3_stmt *s = fetch.handle();
                {
                    MutexHold hold(sqlite3_db_mutex(db_.handle()));
                    digestKey(s);
                }
                const quint16 bucket = ReplicaKeeping::bucketOf(key.data(), qsizetype(key.size()));
                const qint64 rowid = sqlite3_column_int64(s, 0);
                opened[bucket].rowids.push_back(rowid);
                if (rowid <= written->highestRowidBefore)
                    earlier.emplace_back(bucket, rowKeyFromStatement(t, s, 1));
            }
        }
        fetch.reset();
        for (quint16 bucket : std::as_const(index.dirty))
            opened[bucket];
        if (opened.size() > kMostBucketsFollowed)
            return false;

        QString sql = QStringLiteral("SELECT rowid FROM \"%1\" WHERE ").arg(t.name);
        for (int k = 0; k < t.primaryKeyNames.size(); ++k)
            sql += (k ? QStringLiteral(" AND \"") : QStringLiteral("\"")) + t.primaryKeyNames[k]
                   + QStringLiteral("\" IS ?");
        RawStatement byKey(db_, sql);
        for (auto &[bucket, o] : opened) {
            for (auto &[rowKey, state] : keeping_.loadBucket(t.name, bucket)) {
                byKey.reset();
                for (int k = 0; k < t.primaryKeyNames.size(); ++k)
                    byKey.bindJson(k + 1, member(state.pk, t.primaryKeyNames[k]));
                if (byKey.step())
                    o.rowids.push_back(byKey.integer(0));
                o.states.emplace(rowKey, std::move(state));
            }
            byKey.reset();
            std::sort(o.rowids.begin(), o.rowids.end());
            o.rowids.erase(std::unique(o.rowids.begin(), o.rowids.end()), o.rowids.end());
        }
        // A row that was there before and now has a key without a live state
        // may have had its key changed: its old key's bucket is not looked at.
        for (const auto &[bucket, rowKey] : earlier) {
            const auto &states = opened.at(bucket).states;
            const auto found = states.find(rowKey);
            if (found == states.end() || found->second.isTombstone())
                return false;
        }
        for (auto &[bucket, o] : opened)
            openBucket(bucket, o.states, o.rowids.data(), o.rowids.data() + o.rowids.size(), std::nullopt);
        return true;
    };

    if (written && !fresh && index.complete && t.picture < 0) {
        if (follow()) {
            for (const RowState &tomb : run.tombstones)
                packet.add(tomb);
            return true;
        }
    }
    ++tablesReadInFull_;

    // Pass 1: every row's digest into its bucket's sum; a large table
    // already captured once is read on several connections at once.
    std::optional<ParallelScan> parallel;
    if (!fresh)
        parallel = scanInParallel(t);
    if (parallel) {
        ++tablesScannedInParallel_;
        run.sums = std::move(parallel->sums);
        run.seen = std::move(parallel->seen);
        run.entries.reserve(parallel->rows.size());
        for (const ParallelScan::Row &row : parallel->rows)
            run.entries.push_back({row.bucket, row.rowid, 0});
    } else {
        RawStatement scan(db_, selectColumns(t));
        // Held across the whole read; see encodeRow.
        MutexHold hold(sqlite3_db_mutex(db_.handle()));
        while (scan.step()) {
            sqlite3_stmt *s = scan.handle();
            const DigestSum digest = digestOf(s);
            const quint16 bucket = ReplicaKeeping::bucketOf(key.data(), qsizetype(key.size()));
            run.sums[bucket].add(digest);
            run.seen[bucket] = 1;
            // A first sight takes its clock now, while the rows come in
            // document order and the parent lookups mostly hit the cache.
            const qint64 clock = fresh ? initialClockAt(s, 1) : 0;
            run.entries.push_back({bucket, sqlite3_column_int64(s, 0), clock});
        }
    }
    if (fresh) {
        writeFirstStates(t, run, packet);
        index.sums.clear();
        for (int b = 0; b < 65536; ++b)
            if (run.seen[size_t(b)])
                index.sums.insert(quint16(b), run.sums[size_t(b)]);
        index.dirty.clear();
        index.complete = true;
        index.changed = true;
        return false;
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
        return false;

    std::stable_sort(run.entries.begin(), run.entries.end(),
                     [](const TableRun::Entry &a, const TableRun::Entry &b) { return a.bucket < b.bucket; });
    std::vector<quint16> buckets(candidates.begin(), candidates.end());
    std::sort(buckets.begin(), buckets.end());

    std::vector<qint64> rowids;
    for (quint16 bucket : buckets) {
        std::map<QString, RowState> states;
        for (auto &[rowKey, state] : keeping_.loadBucket(t.name, bucket))
            states.emplace(rowKey, std::move(state));
        auto from = std::lower_bound(run.entries.begin(), run.entries.end(), bucket,
                                     [](const TableRun::Entry &e, quint16 b) { return e.bucket < b; });
        rowids.clear();
        for (; from != run.entries.end() && from->bucket == bucket; ++from)
            rowids.push_back(from->rowid);
        openBucket(bucket, states, rowids.data(), rowids.data() + rowids.size(),
                   run.seen[bucket] ? run.sums[bucket] : DigestSum{});
    }
    index.complete = true;
    for (const RowState &tomb : run.tombstones)
        packet.add(tomb);
    return false;
}

quint64 ReplicaCapture::tablesScannedInParallel()
{
    return tablesScannedInParallel_;
}

std::optional<ParallelScan> ReplicaCapture::scanInParallel(const ReplicaTable &t)
{
    const int readers = ReadOnlyConnection::mostAtOnce();
    const QString path = db_.path();
    // The other readers see only what is committed.
    if (readers < 2 || path.isEmpty() || path.startsWith(QLatin1Char(':')) || db_.writtenInOpenTransaction(t.name))
        return std::nullopt;
    RawStatement last(db_, QStringLiteral("SELECT max(rowid) FROM \"") + t.name + QLatin1Char('"'));
    if (!last.step() || last.integer(0) < kParallelScanFrom)
        return std::nullopt;
    const qint64 lastRowid = last.integer(0);
    auto makeDigest = [&t] {
        return ParallelScan::RowDigest(
            [&t, key = std::string(), buf = std::string()](sqlite3_stmt *s, quint16 *bucket) mutable {
                const DigestSum digest = digestRow(t, s, key, buf);
                *bucket = ReplicaKeeping::bucketOf(key.data(), qsizetype(key.size()));
                return digest;
            });
    };
    return ParallelScan::run(path, selectColumns(t), lastRowid, readers, makeDigest);
}

quint64 ReplicaCapture::tablesReadInFull()
{
    return tablesReadInFull_;
}

} // namespace korvane::replica
