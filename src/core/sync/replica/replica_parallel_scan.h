#pragma once

#include "core/database/parallel_reads.h"
#include "core/sync/replica/replica_digest.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane::replica {

// The digest pass of a compare over a large table, on several read-only
// connections to the same file at once (ParallelReads): each reads its own
// ranges of row ids. The readers see the file's last commit, so use it only
// for a table the caller's open transaction has not written (its write lock
// keeps other connections from committing meanwhile).
struct ParallelScan {
    struct Row {
        quint16 bucket;
        qint64 rowid;
    };
    std::vector<Row> rows; // in row id order
    std::vector<DigestSum> sums = std::vector<DigestSum>(kBucketCount);
    std::vector<quint8> seen = std::vector<quint8>(kBucketCount);

    // Gives one reader's digest of the current row of a statement of
    // selectSql (row id first), and its bucket.
    using RowDigest = std::function<DigestSum(const Statement &, quint16 *bucket)>;

    // Reads the rows of selectSql ("SELECT rowid, ... FROM t") with row ids
    // up to lastRowid (and any above, in the last range) on up to `readers`
    // connections; makeDigest is called once per reader. nullopt when the
    // file cannot be opened again. Storage errors and errors of the digest
    // are thrown.
    static std::optional<ParallelScan> run(const QString &path, const QString &selectSql, qint64 lastRowid,
                                           int readers, const std::function<RowDigest()> &makeDigest);
};

} // namespace korvane::replica
