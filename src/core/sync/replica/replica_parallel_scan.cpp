#include "core/sync/replica/replica_parallel_scan.h"

#include "core/database/database_error.h"

#include <algorithm>
#include <limits>

namespace korvane::replica {

std::optional<ParallelScan> ParallelScan::run(const QString &path, const QString &selectSql, qint64 lastRowid,
                                              int readerCount, const std::function<RowDigest()> &makeDigest)
{
    // All readers open and prepare before any of them works, so a file that
    // cannot be read again falls back before anything is done.
    std::optional<ParallelReads> opened = ParallelReads::open(path, readerCount);
    if (!opened)
        return std::nullopt;
    ParallelReads &readers = *opened;
    const QString sql = selectSql + QStringLiteral(" WHERE rowid >= ? AND rowid < ?");
    struct Reader {
        Statement statement;
        RowDigest digest;
        std::vector<DigestSum> sums;
        std::vector<quint8> seen;
    };
    std::vector<Reader> each(size_t(readers.readers()));
    for (int slot = 0; slot < readers.readers(); ++slot) {
        try {
            each[size_t(slot)].statement = readers.reader(slot).prepare(sql);
        } catch (const DatabaseError &) {
            return std::nullopt;
        }
    }

    // Many more ranges than readers, taken in turn, so one slow range does
    // not hold the others up; their rows are joined in range order.
    const qint64 ranges = std::max<qint64>(1, qint64(readers.readers()) * 8);
    const qint64 span = std::max<qint64>(1, (lastRowid + ranges) / ranges);
    std::vector<std::vector<Row>> rowsOf(size_t(ranges + 1));
    readers.run(size_t(ranges + 1), [&](const Connection &, int slot, size_t item) {
        Reader &r = each[size_t(slot)];
        if (!r.digest) {
            r.digest = makeDigest();
            r.sums.resize(kBucketCount);
            r.seen.resize(kBucketCount);
        }
        const qint64 range = qint64(item);
        // The last range takes every row id above the others.
        const qint64 from = range == 0 ? std::numeric_limits<qint64>::min() : range * span;
        const qint64 to = range == ranges ? std::numeric_limits<qint64>::max() : (range + 1) * span;
        r.statement.reset();
        r.statement.bind(1, from);
        r.statement.bind(2, to);
        std::vector<Row> &rows = rowsOf[item];
        while (r.statement.step()) {
            quint16 bucket = 0;
            const DigestSum d = r.digest(r.statement, &bucket);
            r.sums[bucket].add(d);
            r.seen[bucket] = 1;
            rows.push_back({bucket, r.statement.integer(0)});
        }
    });

    ParallelScan result;
    for (const Reader &r : each) {
        for (size_t b = 0; b < r.sums.size(); ++b) {
            result.sums[b].add(r.sums[b]);
            result.seen[b] |= r.seen[b];
        }
    }
    size_t total = 0;
    for (const auto &rows : rowsOf)
        total += rows.size();
    result.rows.reserve(total);
    for (auto &rows : rowsOf)
        result.rows.insert(result.rows.end(), rows.begin(), rows.end());
    return result;
}

} // namespace korvane::replica
