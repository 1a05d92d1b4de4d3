#pragma once

#include "core/sync/replica/replica_keeping.h"

#include <QString>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <vector>

namespace korvane::replica {

// The digest pass of a compare over a large table, on several read-only
// connections to the same file at once: each reads its own range of row ids.
// The readers see the file's last commit, so use it only for a table the
// caller's open transaction has not written (its write lock keeps other
// connections from committing meanwhile).
struct ParallelScan {
    struct Row {
        quint16 bucket;
        qint64 rowid;
    };
    std::vector<Row> rows; // in row id order
    std::vector<DigestSum> sums = std::vector<DigestSum>(65536);
    std::vector<quint8> seen = std::vector<quint8>(65536);

    // Gives one reader's digest of the current row of a statement of
    // selectSql (row id first), and its bucket.
    using RowDigest = std::function<DigestSum(sqlite3_stmt *, quint16 *bucket)>;

    // Reads the rows of selectSql ("SELECT rowid, ... FROM t") with row ids
    // up to lastRowid on up to `readers` connections; makeDigest is called
    // once per reader. nullopt when the file cannot be opened again.
    // Storage errors and errors of the digest are thrown.
    static std::optional<ParallelScan> run(const QString &path, const QString &selectSql, qint64 lastRowid,
                                           int readers, const std::function<RowDigest()> &makeDigest);
};

} // namespace korvane::replica
