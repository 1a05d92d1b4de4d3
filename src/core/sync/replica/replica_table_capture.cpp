#include "core/sync/replica/replica_table_capture.h"

#include "core/database/app_database.h"
#include "core/database/parallel_reads.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_packet_writer.h"
#include "core/sync/replica/replica_parallel_scan.h"
#include "core/sync/replica/replica_state_text.h"
#include "core/utils/uuid.h"

#include <algorithm>
#include <atomic>

namespace korvane::replica {

namespace {

// Rows are fetched by row id this many at a time.
constexpr int kFetchBatch = 64;
// Past this many buckets to open, reading the table whole costs less than
// following its written rows, whose buckets' states are all held at once.
constexpr size_t kMostBucketsFollowed = 1024;
// Below this many rows one reader is as quick.
constexpr qint64 kParallelScanFrom = 50000;
// A first capture writes its states range of buckets by range of buckets,
// each this many rows at most.
constexpr size_t kRowsPerRange = 400000;

std::atomic<quint64> readInFullCount{0};
std::atomic<quint64> scannedInParallelCount{0};

QString fetchSql(const ReplicaTable &t)
{
    QString sql = selectColumns(t) + QStringLiteral(" WHERE rowid IN (");
    for (int i = 0; i < kFetchBatch; ++i)
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return sql + QLatin1Char(')');
}

quint16 bucketOfKey(const std::string &key)
{
    return ReplicaKeeping::bucketOf(key.data(), qsizetype(key.size()));
}

} // namespace

quint64 TableCapture::readInFull()
{
    return readInFullCount;
}

quint64 TableCapture::scannedInParallel()
{
    return scannedInParallelCount;
}

TableCapture::TableCapture(ReplicaCapture &capture, const ReplicaTable &table, OutgoingPacketWriter &packet)
    : capture_(capture), t_(table), packet_(packet), index_(capture.keeping_.index(table)), row_(table)
{
    fresh_ = !index_.complete && !capture_.keeping_.hasStates(t_.name);
    fetch_ = capture_.db_.prepare(fetchSql(t_));
}

void TableCapture::fetch(const qint64 *rowids, size_t count)
{
    // The last id fills the batch's unused places.
    fetch_.reset();
    for (int i = 0; i < kFetchBatch; ++i)
        fetch_.bind(i + 1, rowids[std::min(size_t(i), count - 1)]);
}

bool TableCapture::run(const ChangeMemory::Written *written)
{
    if (written && !fresh_ && index_.complete && t_.picture < 0 && follow(*written)) {
        for (const RowState &tomb : tombstones_)
            packet_.add(tomb);
        return true;
    }
    ++readInFullCount;
    if (fresh_) {
        if (!writeFirstInParallel()) {
            sumBuckets();
            writeFirstStates();
        }
        index_.sums.clear();
        for (int b = 0; b < kBucketCount; ++b)
            if (seen_[size_t(b)])
                index_.sums.insert(quint16(b), sums_[size_t(b)]);
        index_.dirty.clear();
        index_.complete = true;
        index_.changed = true;
        return false;
    }

    sumBuckets();
    const QSet<quint16> candidates = changedBuckets();
    if (candidates.isEmpty())
        return false;
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) { return a.bucket < b.bucket; });
    std::vector<quint16> buckets(candidates.begin(), candidates.end());
    std::sort(buckets.begin(), buckets.end());
    std::vector<qint64> rowids;
    for (quint16 bucket : buckets) {
        std::map<QString, RowState> states;
        for (auto &[rowKey, state] : capture_.keeping_.loadBucket(t_.name, bucket))
            states.emplace(rowKey, std::move(state));
        auto from = std::lower_bound(entries_.begin(), entries_.end(), bucket,
                                     [](const Entry &e, quint16 b) { return e.bucket < b; });
        rowids.clear();
        for (; from != entries_.end() && from->bucket == bucket; ++from)
            rowids.push_back(from->rowid);
        openBucket(bucket, states, rowids.data(), rowids.data() + rowids.size(),
                   seen_[bucket] ? sums_[bucket] : DigestSum{});
    }
    index_.complete = true;
    for (const RowState &tomb : tombstones_)
        packet_.add(tomb);
    return false;
}

// Only the buckets of the rows written since the last pass, and those a
// merge wrote, can differ from their states. A bucket's rows now are its
// written rows and those of its states' keys (whatever else was in it then
// had a state). Nothing is written until every bucket is known, so the table
// can still be read whole instead.
bool TableCapture::follow(const ChangeMemory::Written &written)
{
    struct Opened {
        std::map<QString, RowState> states;
        std::vector<qint64> rowids;
    };
    std::map<quint16, Opened> opened;
    // Rows that were there at the last pass, with their key now.
    std::vector<std::pair<quint16, QString>> earlier;
    const std::vector<qint64> &rowids = written.rowids;
    for (size_t at = 0; at < rowids.size(); at += kFetchBatch) {
        fetch(rowids.data() + at, std::min<size_t>(kFetchBatch, rowids.size() - at));
        // A row a rolled-back savepoint took away again is not found.
        while (fetch_.step()) {
            row_.read(fetch_, 1);
            rowKeyBytes(row_, key_);
            const quint16 bucket = bucketOfKey(key_);
            const qint64 rowid = fetch_.integer(0);
            opened[bucket].rowids.push_back(rowid);
            if (rowid <= written.highestRowidBefore)
                earlier.emplace_back(bucket, rowKeyText(row_));
        }
    }
    fetch_.reset();
    for (quint16 bucket : std::as_const(index_.dirty))
        opened[bucket];
    if (opened.size() > kMostBucketsFollowed)
        return false;

    QString sql = QStringLiteral("SELECT rowid FROM \"%1\" WHERE ").arg(t_.name);
    for (int k = 0; k < t_.primaryKeyNames.size(); ++k)
        sql += (k ? QStringLiteral(" AND \"") : QStringLiteral("\"")) + t_.primaryKeyNames[k] + QStringLiteral("\" IS ?");
    Statement byKey = capture_.db_.prepare(sql);
    for (auto &[bucket, o] : opened) {
        for (auto &[rowKey, state] : capture_.keeping_.loadBucket(t_.name, bucket)) {
            byKey.reset();
            for (int k = 0; k < t_.primaryKeyNames.size(); ++k)
                bindJson(byKey, k + 1, member(state.pk, t_.primaryKeyNames[k]));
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
}

void TableCapture::sumBuckets()
{
    sums_.assign(kBucketCount, DigestSum{});
    seen_.assign(kBucketCount, 0);
    // A large table already captured once is read on several connections at once.
    std::optional<ParallelScan> parallel;
    if (!fresh_)
        parallel = sumInParallel();
    if (parallel) {
        ++scannedInParallelCount;
        sums_ = std::move(parallel->sums);
        seen_ = std::move(parallel->seen);
        entries_.reserve(parallel->rows.size());
        for (const ParallelScan::Row &row : parallel->rows)
            entries_.push_back({row.bucket, row.rowid, 0});
        return;
    }
    Statement scan = capture_.db_.prepare(selectColumns(t_));
    while (scan.step()) {
        row_.read(scan, 1);
        const DigestSum digest = digestRow(row_, key_, buf_);
        const quint16 bucket = bucketOfKey(key_);
        sums_[bucket].add(digest);
        seen_[bucket] = 1;
        // A first sight takes its clock now, while the rows come in document
        // order and the parent lookups mostly hit the cache.
        const qint64 clock = fresh_ ? initialClock(row_) : 0;
        entries_.push_back({bucket, scan.integer(0), clock});
    }
}

std::optional<qint64> TableCapture::lastRowidToReadAside(bool parentsToo)
{
    AppDatabase &db = capture_.db_;
    const QString path = db.path();
    // The other readers see only what is committed.
    if (ParallelReads::mostAtOnce() < 2 || path.isEmpty() || path.startsWith(QLatin1Char(':'))
        || db.writtenInOpenTransaction(t_.name)
        || (parentsToo && !t_.parentTable.isEmpty() && db.writtenInOpenTransaction(t_.parentTable)))
        return std::nullopt;
    Statement last = db.prepare(QStringLiteral("SELECT max(rowid) FROM \"") + t_.name + QLatin1Char('"'));
    if (!last.step() || last.integer(0) < kParallelScanFrom)
        return std::nullopt;
    return last.integer(0);
}

std::optional<ParallelScan> TableCapture::sumInParallel()
{
    const std::optional<qint64> lastRowid = lastRowidToReadAside(false);
    if (!lastRowid)
        return std::nullopt;
    const ReplicaTable &t = t_;
    auto makeDigest = [&t] {
        return ParallelScan::RowDigest([row = TableRow(t), key = std::string(), buf = std::string()](
                                           const Statement &s, quint16 *bucket) mutable {
            row.read(s, 1);
            const DigestSum digest = digestRow(row, key, buf);
            *bucket = bucketOfKey(key);
            return digest;
        });
    };
    return ParallelScan::run(capture_.db_.path(), selectColumns(t_), *lastRowid, ParallelReads::mostAtOnce(),
                             makeDigest);
}

QSet<quint16> TableCapture::changedBuckets() const
{
    QSet<quint16> candidates = index_.dirty;
    if (!index_.complete) {
        for (int b = 0; b < kBucketCount; ++b)
            if (seen_[size_t(b)])
                candidates.insert(quint16(b));
        candidates.unite(capture_.keeping_.bucketsWithStates(t_.name));
    } else {
        for (int b = 0; b < kBucketCount; ++b)
            if (seen_[size_t(b)] && !(index_.sums.value(quint16(b)) == sums_[size_t(b)]))
                candidates.insert(quint16(b));
        for (auto it = index_.sums.cbegin(); it != index_.sums.cend(); ++it)
            if (!seen_[it.key()] && !it.value().isZero())
                candidates.insert(it.key());
    }
    return candidates;
}

void TableCapture::openBucket(quint16 bucket, const std::map<QString, RowState> &states, const qint64 *from,
                              const qint64 *to, std::optional<DigestSum> knownSum)
{
    QSet<QString> present;
    DigestSum rowsSum;
    for (const qint64 *batch = from; batch < to; batch += kFetchBatch) {
        fetch(batch, size_t(std::min<qint64>(kFetchBatch, to - batch)));
        while (fetch_.step()) {
            row_.read(fetch_, 1);
            if (!knownSum)
                rowsSum.add(digestRow(row_, key_, buf_));
            const QString rowKey = rowKeyText(row_);
            present.insert(rowKey);
            JsonValue portable = portableRow(row_);
            const auto found = states.find(rowKey);
            std::optional<RowState> stored;
            if (found != states.end()) {
                if (canonicalEqual(found->second.data, portable))
                    continue;
                stored = found->second;
            }
            writeVersion(rowKey, std::move(portable), stored);
        }
    }
    fetch_.reset();

    for (const auto &[rowKey, state] : states) {
        if (!present.contains(rowKey) && !state.isTombstone() && !t_.appendOnly)
            bury(rowKey, state);
    }

    const DigestSum sum = knownSum ? *knownSum : rowsSum;
    if (sum.isZero())
        index_.sums.remove(bucket);
    else
        index_.sums.insert(bucket, sum);
    index_.dirty.remove(bucket);
    index_.changed = true;
}

void TableCapture::writeVersion(const QString &rowKey, JsonValue portable, const std::optional<RowState> &stored)
{
    RowState state;
    state.initial = !stored.has_value();
    state.clock = state.initial ? initialClock(portable) : capture_.hybridClock();
    capture_.highest_ = std::max(capture_.highest_, state.clock);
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
    state.table = t_.name;
    state.pk = primaryKeyOf(t_, portable);
    state.data = std::move(portable);
    state.clocks = JsonValue(std::move(clocks));
    state.source = capture_.source_;
    state.revision = capture_.uuids_.v4();
    state.base = stored ? JsonValue(stored->revision) : JsonValue();
    const QString text = state.toJson().toJsonText();
    capture_.keeping_.put(ReplicaKeeping::stateKey(t_.name, rowKey), text);
    capture_.keeping_.noteClock(t_, state.clock);
    packet_.add(text);
}

void TableCapture::bury(const QString &rowKey, const RowState &state)
{
    RowState tomb = state;
    tomb.data = JsonValue();
    tomb.clocks = JsonValue();
    tomb.clock = capture_.hybridClock();
    tomb.source = capture_.source_;
    tomb.revision = capture_.uuids_.v4();
    tomb.base = state.revision;
    tomb.initial = false;
    capture_.keeping_.save(t_.name, rowKey, tomb);
    capture_.keeping_.noteClock(t_, tomb.clock);
    tombstones_.push_back(std::move(tomb));
}

ParentClocks &TableCapture::parents()
{
    if (!parents_)
        parents_.emplace(capture_.db_.prepare(ParentClocks::sql(t_)));
    return *parents_;
}

qint64 TableCapture::initialClock(const JsonValue &data)
{
    bool found = false;
    const qint64 own = clockFrom(t_.updatedAt >= 0 ? member(data, t_.columns[t_.updatedAt]) : JsonValue(),
                                 t_.createdAt >= 0 ? member(data, t_.columns[t_.createdAt]) : JsonValue(),
                                 t_.version >= 0 ? member(data, t_.columns[t_.version]) : JsonValue(), &found);
    if (found || t_.parentTable.isEmpty())
        return own;
    return parents().of(member(data, t_.columns[t_.parentColumn]).toString());
}

qint64 TableCapture::initialClock(const TableRow &row)
{
    return initialClockOf(row, [this]() -> ParentClocks & { return parents(); });
}

// The states of a table seen for the first time. Rows are read in table
// order, once per range of buckets, so the part of the settings index being
// written stays small enough for the page cache: a shop's first capture then
// neither reads its tables out of order nor the index all over, each of
// which costs a page read (and a search of a large write-ahead log) per row.
// Each text is written straight from the row, without the JSON objects a
// later version needs.
void TableCapture::writeFirstStates()
{
    // entries_ are in table order.
    const size_t ranges = std::max<size_t>(1, (entries_.size() + kRowsPerRange - 1) / kRowsPerRange);
    if (ranges == 1) {
        writeFirstStates(entries_);
        return;
    }
    std::vector<Entry> part;
    for (size_t r = 0; r < ranges; ++r) {
        const size_t low = kBucketCount * r / ranges;
        const size_t high = kBucketCount * (r + 1) / ranges;
        part.clear();
        for (const Entry &e : entries_)
            if (e.bucket >= low && e.bucket < high)
                part.push_back(e);
        writeFirstStates(part);
    }
}

void TableCapture::writeFirstStates(const std::vector<Entry> &entries)
{
    const InitialStateWriter writer(t_, capture_.source_);
    const QByteArray keyPrefix = ReplicaKeeping::tablePrefix(t_.name).toUtf8();
    QByteArray stateKey;
    QByteArray stateText;
    QByteArray keptText;
    std::vector<qint64> rowids(kFetchBatch);
    for (auto batch = entries.begin(); batch < entries.end(); batch += kFetchBatch) {
        const auto batchEnd = batch + std::min<qsizetype>(kFetchBatch, entries.end() - batch);
        for (auto e = batch; e < batchEnd; ++e)
            rowids[size_t(e - batch)] = e->rowid;
        fetch(rowids.data(), size_t(batchEnd - batch));
        while (fetch_.step()) {
            const qint64 rowid = fetch_.integer(0);
            const auto entry = std::find_if(batch, batchEnd, [&](const Entry &e) { return e.rowid == rowid; });
            if (entry == batchEnd)
                continue;
            row_.read(fetch_, 1);
            rowKeyBytes(row_, key_);
            capture_.highest_ = std::max(capture_.highest_, entry->clock);
            stateText.clear();
            qsizetype clocksFrom = 0;
            qsizetype clocksTo = 0;
            writer.write(stateText, row_, entry->clock, capture_.uuids_.v4(), &clocksFrom, &clocksTo);
            compactStateText(stateText, clocksFrom, clocksTo, keptText);
            stateKey.truncate(0);
            ReplicaKeeping::appendStateKey(stateKey, keyPrefix, entry->bucket,
                                           QByteArrayView(key_.data(), qsizetype(key_.size())));
            capture_.keeping_.putUtf8(stateKey, keptText);
            capture_.keeping_.noteClock(t_, entry->clock);
            packet_.add(QByteArrayView(stateText));
        }
    }
    fetch_.reset();
}

// A large table's first states, made on several read-only connections while
// this one writes them: reading the rows and making their texts do not wait
// on the writes. The packet has them in table order, the settings in key
// order (FirstStatesInParallel).
bool TableCapture::writeFirstInParallel()
{
    // The readers look up parents too.
    const std::optional<qint64> lastRowid = lastRowidToReadAside(true);
    if (!lastRowid)
        return false;
    QByteArray tail;
    const auto send = [&](const FirstStatesInParallel::Sent &s) {
        capture_.highest_ = std::max(capture_.highest_, s.clock);
        QString revision = capture_.uuids_.v4();
        tail.truncate(0);
        InitialStateWriter::writeTail(tail, revision);
        capture_.keeping_.noteClock(t_, s.clock);
        packet_.add(s.head, tail);
        return revision;
    };
    const auto keep = [&](QByteArrayView key, QByteArrayView kept) { capture_.keeping_.putUtf8(key, kept); };
    std::optional<FirstStatesInParallel::Outcome> made =
        FirstStatesInParallel::run(capture_.db_.path(), t_, capture_.source_, ParallelReads::mostAtOnce(),
                                    *lastRowid, send, keep);
    if (!made)
        return false;
    ++scannedInParallelCount;
    sums_ = std::move(made->sums);
    seen_ = std::move(made->seen);
    return true;
}

} // namespace korvane::replica
