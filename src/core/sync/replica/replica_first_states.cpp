#include "core/sync/replica/replica_first_states.h"

#include "core/database/database_error.h"
#include "core/database/parallel_reads.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_state_text.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

namespace korvane::replica {

namespace {

// A reader's rows come in table order, their parents mostly in step: a few
// parents' clocks are all it needs to remember.
constexpr qsizetype kReaderParentClocks = 4096;
// A piece of the first read is a span of this many row ids, made by one reader.
constexpr qint64 kRowidsPerPiece = 1024;
constexpr qint64 kMostPieces = 16384;
// A piece of the second read: this many rows, in key order.
constexpr size_t kRowsPerKeptPiece = 1024;
// Pieces made ahead of the calling thread, per reader: enough to keep every
// reader busy, few enough that memory stays small.
constexpr size_t kAheadPerReader = 2;

// What the second read needs of a row that it cannot quickly find again: its
// clock (maybe its parent's) and the revision the first read gave it, as 16
// bytes when it is a canonical uuid, else as an index into the odd ones.
struct Kept {
    qint64 rowid = 0;
    qint64 clock = 0;
    quint16 bucket = 0;
    bool odd = false;
    std::array<quint8, 16> revision{};
};

struct Made {
    qint64 clock;
    qsizetype keyEnd;
    qsizetype textEnd;
};

struct Piece {
    QByteArray keys;
    QByteArray texts;
    std::vector<Made> made;
    // The first read's rows, for the second.
    std::vector<Kept> rows;
    std::exception_ptr failure;
    bool ready = false;
};

struct Reader {
    Statement scan;
    Statement byRowid;
    std::optional<ParentClocks> parents;
    std::string key;
    std::string buf;
    QByteArray head;
    QByteArray compact;
    std::vector<DigestSum> sums = std::vector<DigestSum>(kBucketCount);
    std::vector<quint8> seen = std::vector<quint8>(kBucketCount);
};

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// A revision as 16 bytes, when it is a uuid in its canonical text form.
bool packRevision(const QString &text, std::array<quint8, 16> &out)
{
    if (text.size() != 36)
        return false;
    qsizetype at = 0;
    for (quint8 &byte : out) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != QLatin1Char('-'))
                return false;
            ++at;
        }
        const int high = hexDigit(text[at]);
        const int low = hexDigit(text[at + 1]);
        if (high < 0 || low < 0)
            return false;
        byte = quint8(high << 4 | low);
        at += 2;
    }
    return true;
}

QString unpackRevision(const std::array<quint8, 16> &bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    QString text(36, Qt::Uninitialized);
    QChar *out = text.data();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QLatin1Char(digits[bytes[i] >> 4]);
        *out++ = QLatin1Char(digits[bytes[i] & 15]);
    }
    return text;
}

// Makes pieces [0, items) on the readers and takes them on the calling
// thread in order, which makes one itself when no reader has started it
// yet. Readers stay a few pieces ahead. The first failure stops the rest and
// is thrown.
void inOrder(ParallelReads &reads, size_t items, const std::function<void(int slot, size_t item, Piece &)> &make,
             const std::function<void(Piece &)> &take)
{
    const size_t ahead = kAheadPerReader * size_t(reads.readers());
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
                take(p);
                p.keys.truncate(0);
                p.texts.truncate(0);
                p.made.clear();
                p.rows.clear();
                p.ready = false;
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
}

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
                                                                         qint64 lastRowid, const Send &send,
                                                                         const Keep &keep)
{
    std::optional<ParallelReads> opened = ParallelReads::open(path, readerCount);
    if (!opened)
        return std::nullopt;
    ParallelReads &reads = *opened;
    std::vector<Reader> readers(size_t(reads.readers()));
    const QString columns = selectColumns(t);
    for (int slot = 0; slot < reads.readers(); ++slot) {
        try {
            Reader &r = readers[size_t(slot)];
            r.scan = reads.reader(slot).prepare(columns + QStringLiteral(" WHERE rowid >= ? AND rowid < ?"));
            r.byRowid = reads.reader(slot).prepare(columns + QStringLiteral(" WHERE rowid = ?"));
            if (!t.parentTable.isEmpty())
                r.parents.emplace(reads.reader(slot).prepare(ParentClocks::sql(t)), kReaderParentClocks);
        } catch (const DatabaseError &) {
            return std::nullopt;
        }
    }

    const qint64 pieces =
        std::clamp<qint64>(std::max<qint64>(lastRowid, 0) / kRowidsPerPiece + 1, 1, kMostPieces);
    const qint64 span = std::max<qint64>(1, std::max<qint64>(lastRowid, 0) / pieces + 1);
    const InitialStateWriter writer(t, source);
    const QByteArray keyPrefix = ReplicaKeeping::tablePrefix(t.name).toUtf8();

    // The first read: a piece is the rows of its span of row ids; the last
    // takes every row id above the others.
    auto makeSent = [&](int slot, size_t item, Piece &p) {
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
            writer.writeHead(p.texts, row, clock);
            p.made.push_back({clock, 0, p.texts.size()});
            p.rows.push_back({r.scan.integer(0), clock, bucket, false, {}});
        }
        r.scan.reset();
    };
    // Every row, in the order of its settings key once sorted.
    std::vector<Kept> rows;
    // Reserved, not touched: a table whose row ids have gaps costs no memory.
    rows.reserve(size_t(std::clamp<qint64>(lastRowid, 0, qint64(1) << 24)));
    std::vector<QString> oddRevisions;
    auto takeSent = [&](Piece &p) {
        qsizetype head = 0;
        const QByteArrayView texts(p.texts);
        for (size_t i = 0; i < p.made.size(); ++i) {
            const Made &m = p.made[i];
            const QString revision = send(Sent{texts.sliced(head, m.textEnd - head), m.clock});
            head = m.textEnd;
            Kept &kept = rows.emplace_back(p.rows[i]);
            if (!packRevision(revision, kept.revision)) {
                kept.odd = true;
                const auto index = quint32(oddRevisions.size());
                std::memcpy(kept.revision.data(), &index, sizeof index);
                oddRevisions.push_back(revision);
            }
        }
    };
    inOrder(reads, size_t(pieces), makeSent, takeSent);

    // The second read: the same rows by row id, in key order (within a
    // bucket, table order: the few rows of a bucket share a page or two).
    std::sort(rows.begin(), rows.end(), [](const Kept &a, const Kept &b) {
        return a.bucket != b.bucket ? a.bucket < b.bucket : a.rowid < b.rowid;
    });
    auto makeKept = [&](int slot, size_t item, Piece &p) {
        Reader &r = readers[size_t(slot)];
        TableRow row(t);
        const size_t end = std::min(rows.size(), (item + 1) * kRowsPerKeptPiece);
        for (size_t at = item * kRowsPerKeptPiece; at < end; ++at) {
            const Kept &kept = rows[at];
            r.byRowid.reset();
            r.byRowid.bind(1, kept.rowid);
            if (!r.byRowid.step())
                throw DatabaseError(QStringLiteral("A row of %1 was not found again.").arg(t.name));
            row.read(r.byRowid, 1);
            rowKeyBytes(row, r.key);
            r.head.truncate(0);
            qsizetype clocksFrom = 0;
            qsizetype clocksTo = 0;
            writer.writeHead(r.head, row, kept.clock, &clocksFrom, &clocksTo);
            compactStateText(r.head, clocksFrom, clocksTo, r.compact);
            p.texts.append(r.compact);
            quint32 odd = 0;
            if (kept.odd)
                std::memcpy(&odd, kept.revision.data(), sizeof odd);
            InitialStateWriter::writeTail(p.texts, kept.odd ? oddRevisions[odd] : unpackRevision(kept.revision));
            ReplicaKeeping::appendStateKey(p.keys, keyPrefix, kept.bucket,
                                           QByteArrayView(r.key.data(), qsizetype(r.key.size())));
            p.made.push_back({kept.clock, p.keys.size(), p.texts.size()});
        }
        r.byRowid.reset();
    };
    auto takeKept = [&](Piece &p) {
        qsizetype key = 0;
        qsizetype text = 0;
        const QByteArrayView keys(p.keys);
        const QByteArrayView texts(p.texts);
        for (const Made &m : p.made) {
            keep(keys.sliced(key, m.keyEnd - key), texts.sliced(text, m.textEnd - text));
            key = m.keyEnd;
            text = m.textEnd;
        }
    };
    inOrder(reads, (rows.size() + kRowsPerKeptPiece - 1) / kRowsPerKeptPiece, makeKept, takeKept);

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
