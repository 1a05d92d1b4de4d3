#include "core/sync/replica/replica_first_states.h"

#include "core/database/database_error.h"
#include "core/database/parallel_reads.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_state_text.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>

namespace korvane::replica {

namespace {

// A reader's rows come in table order, their parents mostly in step: a few
// parents' clocks are all it needs to remember.
constexpr qsizetype kReaderParentClocks = 4096;
// A piece is a span of this many row ids, made by one reader.
constexpr qint64 kRowidsPerPiece = 1024;
constexpr qint64 kMostPieces = 16384;
// Pieces made ahead of the calling thread, per reader: enough to keep every
// reader busy, few enough that memory stays small.
constexpr size_t kAheadPerReader = 2;

struct Made {
    qint64 clock;
    qsizetype keyEnd;
    qsizetype headEnd;
    qsizetype keptEnd;
};

struct Piece {
    QByteArray keys;
    QByteArray heads;
    QByteArray kept;
    std::vector<Made> made;
    std::exception_ptr failure;
    bool ready = false;
};

struct Reader {
    Statement scan;
    std::optional<ParentClocks> parents;
    std::string key;
    std::string buf;
    QByteArray compact;
    std::vector<DigestSum> sums = std::vector<DigestSum>(kBucketCount);
    std::vector<quint8> seen = std::vector<quint8>(kBucketCount);
};

} // namespace

QString ParentClocks::sql(const ReplicaTable &table)
{
    return QStringLiteral("SELECT updated_at, created_at, version FROM \"%1\" WHERE id = ?").arg(table.parentTable);
}

qint64 ParentClocks::of(const QString &parentId)
{
    const auto cached = known_.constFind(parentId);
    if (cached != known_.constEnd())
        return *cached;
    query_.reset();
    query_.bindText(1, parentId);
    qint64 clock = 0;
    bool found = false;
    if (query_.step())
        clock = clockFrom(columnJson(query_.column(0)), columnJson(query_.column(1)), columnJson(query_.column(2)), &found);
    query_.reset();
    if (known_.size() > kept_)
        known_.clear();
    known_.insert(parentId, clock);
    return clock;
}

qint64 initialClockOf(const TableRow &row, const std::function<ParentClocks &()> &parents)
{
    const ReplicaTable &t = row.table();
    auto integerAt = [&](int column, qint64 *value) {
        if (column < 0 || column == t.devicePath || column == t.picture || row[column].type != ColumnType::Integer)
            return false;
        *value = row[column].integer;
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
    const ColumnView &parent = row[t.parentColumn];
    const bool text = parent.type == ColumnType::Text || parent.type == ColumnType::Blob;
    return parents().of(text ? QString::fromUtf8(parent.utf8()) : QString());
}

std::optional<FirstStatesInParallel::Outcome> FirstStatesInParallel::run(const QString &path, const ReplicaTable &t,
                                                                         const QString &source, int readerCount,
                                                                         qint64 lastRowid, const Take &take)
{
    std::optional<ParallelReads> opened = ParallelReads::open(path, readerCount);
    if (!opened)
        return std::nullopt;
    ParallelReads &reads = *opened;
    std::vector<Reader> readers(size_t(reads.readers()));
    const QString scanSql = selectColumns(t) + QStringLiteral(" WHERE rowid >= ? AND rowid < ?");
    for (int slot = 0; slot < reads.readers(); ++slot) {
        try {
            readers[size_t(slot)].scan = reads.reader(slot).prepare(scanSql);
            if (!t.parentTable.isEmpty())
                readers[size_t(slot)].parents.emplace(reads.reader(slot).prepare(ParentClocks::sql(t)),
                                                      kReaderParentClocks);
        } catch (const DatabaseError &) {
            return std::nullopt;
        }
    }

    const qint64 pieces =
        std::clamp<qint64>(std::max<qint64>(lastRowid, 0) / kRowidsPerPiece + 1, 1, kMostPieces);
    const qint64 span = std::max<qint64>(1, std::max<qint64>(lastRowid, 0) / pieces + 1);
    const size_t items = size_t(pieces);
    const size_t ahead = kAheadPerReader * size_t(reads.readers());
    const InitialStateWriter writer(t, source);
    const QByteArray keyPrefix = ReplicaKeeping::tablePrefix(t.name).toUtf8();

    // One piece: the rows of its span of row ids; the last takes every row
    // id above the others.
    auto make = [&](int slot, size_t item, Piece &p) {
        Reader &r = readers[size_t(slot)];
        const qint64 piece = qint64(item);
        const qint64 from = piece == 0 ? std::numeric_limits<qint64>::min() : piece * span;
        const qint64 to = piece == pieces - 1 ? std::numeric_limits<qint64>::max() : (piece + 1) * span;
        TableRow row(t);
        const std::function<ParentClocks &()> parents = [&r]() -> ParentClocks & { return *r.parents; };
        r.scan.reset();
        r.scan.bind(1, from);
        r.scan.bind(2, to);
        while (r.scan.step()) {
            row.read(r.scan, 1);
            const DigestSum digest = digestRow(row, r.key, r.buf);
            const quint16 bucket = ReplicaKeeping::bucketOf(r.key.data(), qsizetype(r.key.size()));
            r.sums[bucket].add(digest);
            r.seen[bucket] = 1;
            const qint64 clock = initialClockOf(row, parents);
            const qsizetype start = p.heads.size();
            qsizetype clocksFrom = 0;
            qsizetype clocksTo = 0;
            writer.writeHead(p.heads, row, clock, &clocksFrom, &clocksTo);
            compactStateText(QByteArrayView(p.heads).sliced(start), clocksFrom - start, clocksTo - start, r.compact);
            p.kept.append(r.compact);
            ReplicaKeeping::appendStateKey(p.keys, keyPrefix, bucket,
                                           QByteArrayView(r.key.data(), qsizetype(r.key.size())));
            p.made.push_back({clock, p.keys.size(), p.heads.size(), p.kept.size()});
        }
        r.scan.reset();
    };

    std::vector<Piece> done(items);
    // Pieces taken already, their buffers kept for the next ones: made and
    // freed on different threads, fresh buffers each time would leave every
    // thread's share of the heap at its largest.
    std::vector<Piece> spare;
    std::mutex mutex;
    std::condition_variable changed;
    size_t claimed = 0;
    size_t consumed = 0;
    bool stop = false;
    // Under the lock: a spare piece's buffers for p, if there is one.
    auto reuse = [&spare](Piece &p) {
        if (!spare.empty()) {
            p = std::move(spare.back());
            spare.pop_back();
        }
    };

    auto produce = [&](int slot) {
        for (;;) {
            size_t item = 0;
            Piece p;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || claimed >= items || claimed < consumed + ahead; });
                if (stop || claimed >= items)
                    return;
                item = claimed++;
                reuse(p);
            }
            try {
                make(slot, item, p);
            } catch (...) {
                p.failure = std::current_exception();
            }
            p.ready = true;
            {
                std::lock_guard lock(mutex);
                done[item] = std::move(p);
            }
            changed.notify_all();
        }
    };

    // The calling thread takes the pieces in order, making one itself when
    // no reader has started it yet.
    auto consume = [&] {
        try {
            for (size_t item = 0; item < items; ++item) {
                Piece p;
                bool mine = false;
                {
                    std::unique_lock lock(mutex);
                    if (claimed == item) {
                        ++claimed;
                        mine = true;
                        reuse(p);
                    } else {
                        changed.wait(lock, [&] { return done[item].ready; });
                        p = std::move(done[item]);
                    }
                }
                if (mine)
                    make(0, item, p);
                if (p.failure)
                    std::rethrow_exception(p.failure);
                qsizetype key = 0;
                qsizetype head = 0;
                qsizetype kept = 0;
                const QByteArrayView keys(p.keys);
                const QByteArrayView heads(p.heads);
                const QByteArrayView keptHeads(p.kept);
                for (const Made &m : p.made) {
                    take(FirstState{keys.sliced(key, m.keyEnd - key), heads.sliced(head, m.headEnd - head),
                                    keptHeads.sliced(kept, m.keptEnd - kept), m.clock});
                    key = m.keyEnd;
                    head = m.headEnd;
                    kept = m.keptEnd;
                }
                p.keys.truncate(0);
                p.heads.truncate(0);
                p.kept.truncate(0);
                p.made.clear();
                {
                    std::lock_guard lock(mutex);
                    consumed = item + 1;
                    spare.push_back(std::move(p));
                }
                changed.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
            throw;
        }
    };

    // Each reader's task is one producing loop; the caller's own slot finds
    // nothing left once it has taken every piece.
    reads.run(size_t(reads.readers()), [&](const Connection &, int slot, size_t) { produce(slot); }, consume);

    Outcome outcome{std::vector<DigestSum>(kBucketCount), std::vector<quint8>(kBucketCount)};
    for (const Reader &r : readers) {
        for (size_t b = 0; b < size_t(kBucketCount); ++b) {
            outcome.sums[b].add(r.sums[b]);
            outcome.seen[b] |= r.seen[b];
        }
    }
    return outcome;
}

} // namespace korvane::replica
