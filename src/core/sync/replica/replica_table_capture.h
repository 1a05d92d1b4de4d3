#pragma once

#include "core/database/change_memory.h"
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_first_states.h"
#include "core/sync/replica/replica_row.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::replica {

struct ParallelScan;

// The compare of one replicated table with its row states, for a capture:
// the rows that differ from their states become new versions in the packet,
// the states whose rows are gone become tombstones.
//
// A table never seen before is read once, every row a first sight. Else the
// rows' digests are summed per bucket of row keys and compared with the sums
// of the last look, and only the buckets that differ are opened (their rows
// fetched and compared one by one). A table whose rows written since the
// last look are known opens only those rows' buckets.
class TableCapture {
public:
    TableCapture(ReplicaCapture &capture, const ReplicaTable &table, OutgoingPacketWriter &packet);

    // True when the table was compared through its written rows alone.
    bool run(const ChangeMemory::Written *written);

    static quint64 readInFull();
    static quint64 scannedInParallel();

private:
    struct Entry {
        quint16 bucket;
        qint64 rowid;
        qint64 clock; // a first sight's initial clock
    };

    bool follow(const ChangeMemory::Written &written);
    // Pass 1: every row's digest into its bucket's sum.
    void sumBuckets();
    std::optional<ParallelScan> sumInParallel();
    // The table's last row id when other connections can read it for this
    // capture (a large table in a file, not written in the open transaction,
    // nor its parent table when parentsToo); else nullopt.
    std::optional<qint64> lastRowidToReadAside(bool parentsToo);
    void writeFirstStates();
    void writeFirstStates(const std::vector<Entry> &entries);
    // The first states of a large table made on several connections at once,
    // its sums with them; false when it cannot be read that way.
    bool writeFirstInParallel();
    // The buckets whose rows may differ from their states.
    QSet<quint16> changedBuckets() const;
    // Compares a bucket's rows, [from, to) by row id, with its states and
    // stores its sum: the one given, or else the sum of those rows.
    void openBucket(quint16 bucket, const std::map<QString, RowState> &states, const qint64 *from, const qint64 *to,
                    std::optional<DigestSum> knownSum);
    void writeVersion(const QString &rowKey, JsonValue portable, const std::optional<RowState> &stored);
    void bury(const QString &rowKey, const RowState &state);

    // Fetches the rows of up to a batch of row ids into fetch_.
    void fetch(const qint64 *rowids, size_t count);
    ParentClocks &parents();
    // A first sight's clock from its own times, else its document's.
    qint64 initialClock(const JsonValue &data);
    qint64 initialClock(const TableRow &row);

    ReplicaCapture &capture_;
    const ReplicaTable &t_;
    OutgoingPacketWriter &packet_;
    TableIndex &index_;
    // Never seen before: every row is a first sight, made in the same read.
    bool fresh_ = false;

    Statement fetch_;
    TableRow row_;
    std::string key_;
    std::string buf_;
    std::vector<Entry> entries_;
    std::vector<DigestSum> sums_;
    std::vector<quint8> seen_;
    std::vector<RowState> tombstones_;
    std::optional<ParentClocks> parents_;
};

} // namespace korvane::replica
