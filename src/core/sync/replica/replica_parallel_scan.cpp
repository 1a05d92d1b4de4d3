#include "core/sync/replica/replica_parallel_scan.h"

#include "core/database/read_only_connection.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane::replica {

namespace {

struct Connection {
    ReadOnlyConnection reader;
    sqlite3_stmt *stmt = nullptr;
    ~Connection() { sqlite3_finalize(stmt); }
    [[noreturn]] void fail(int rc) const { reader.fail(rc); }
};

} // namespace

std::optional<ParallelScan> ParallelScan::run(const QString &path, const QString &selectSql, qint64 lastRowid,
                                              int readers, const std::function<RowDigest()> &makeDigest)
{
    readers = std::max(1, readers);
    // All readers open and start reading before any of them works, so a
    // file that cannot be opened again falls back before anything is done.
    std::vector<std::unique_ptr<Connection>> connections;
    const QByteArray file = path.toUtf8();
    const QByteArray sql = (selectSql + QStringLiteral(" WHERE rowid >= ? AND rowid < ?")).toUtf8();
    for (int i = 0; i < readers; ++i) {
        auto c = std::make_unique<Connection>();
        if (!c->reader.open(file)
            || sqlite3_prepare_v2(c->reader.handle(), sql.constData(), int(sql.size()), &c->stmt, nullptr) != SQLITE_OK)
            return std::nullopt;
        connections.push_back(std::move(c));
    }

    // Many more ranges than readers, taken in turn, so one slow range does
    // not hold the others up; their rows are joined in range order.
    const qint64 ranges = std::max<qint64>(1, qint64(readers) * 8);
    const qint64 span = std::max<qint64>(1, (lastRowid + ranges) / ranges);
    std::vector<std::vector<Row>> rowsOf(size_t(ranges + 1));
    std::atomic<qint64> nextRange{0};
    std::mutex resultMutex;
    std::exception_ptr failure;
    ParallelScan result;

    auto work = [&](Connection &c) {
        try {
            const RowDigest digest = makeDigest();
            std::vector<DigestSum> sums(65536);
            std::vector<quint8> seen(65536);
            for (qint64 r = nextRange++; r <= ranges; r = nextRange++) {
                // The last range takes every row id above the others.
                const qint64 from = r == 0 ? std::numeric_limits<qint64>::min() : r * span;
                const qint64 to = r == ranges ? std::numeric_limits<qint64>::max() : (r + 1) * span;
                sqlite3_reset(c.stmt);
                sqlite3_bind_int64(c.stmt, 1, from);
                sqlite3_bind_int64(c.stmt, 2, to);
                std::vector<Row> &rows = rowsOf[size_t(r)];
                int rc;
                while ((rc = sqlite3_step(c.stmt)) == SQLITE_ROW) {
                    quint16 bucket = 0;
                    const DigestSum d = digest(c.stmt, &bucket);
                    sums[bucket].add(d);
                    seen[bucket] = 1;
                    rows.push_back({bucket, sqlite3_column_int64(c.stmt, 0)});
                }
                if (rc != SQLITE_DONE)
                    c.fail(rc);
                {
                    std::lock_guard guard(resultMutex);
                    if (failure)
                        return;
                }
            }
            std::lock_guard guard(resultMutex);
            for (size_t b = 0; b < sums.size(); ++b) {
                result.sums[b].add(sums[b]);
                result.seen[b] |= seen[b];
            }
        } catch (...) {
            std::lock_guard guard(resultMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    for (size_t i = 1; i < connections.size(); ++i)
        threads.emplace_back(work, std::ref(*connections[i]));
    work(*connections[0]);
    for (std::thread &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);

    size_t total = 0;
    for (const auto &rows : rowsOf)
        total += rows.size();
    result.rows.reserve(total);
    for (auto &rows : rowsOf)
        result.rows.insert(result.rows.end(), rows.begin(), rows.end());
    return result;
}

} // namespace korvane::replica
