#pragma once

#include "core/database/statement.h"
#include "core/sync/replica/replica_digest.h"
#include "core/sync/replica/replica_row.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane::replica {

// The clocks of a child table's parents (a sale line's sale), looked up by
// id on one connection and remembered, a bounded number at a time.
class ParentClocks {
public:
    // query: "SELECT updated_at, created_at, version FROM <parent> WHERE id = ?";
    // at most `kept` clocks are remembered at once.
    explicit ParentClocks(Statement query, qsizetype kept = 100000) : query_(std::move(query)), kept_(kept) {}
    static QString sql(const ReplicaTable &table);
    qint64 of(const QString &parentId);

private:
    Statement query_;
    qsizetype kept_;
    QHash<QString, qint64> known_;
};

// A first sight's clock from its own times, else its parent's.
qint64 initialClockOf(const TableRow &row, const std::function<ParentClocks &()> &parents);

// The first states of a large table, made on several read-only connections to
// the file at once, in two reads. The first hands each row's state to the
// calling thread in table order, for the packet: neighbouring rows compress
// better together. The second hands the same states, in the form they are
// kept in, in the order of their settings keys: written in that order, the
// settings index grows at its end instead of everywhere at once, which takes
// half the time. Readers run only a few pieces ahead of the calling thread,
// so the table is never held in memory; what is held is a few dozen bytes a
// row between the two reads.
class FirstStatesInParallel {
public:
    struct Outcome {
        std::vector<DigestSum> sums;
        std::vector<quint8> seen;
    };
    // A state for the packet, up to its revision's value
    // (InitialStateWriter::writeHead); the view lasts until the call returns.
    struct Sent {
        QByteArrayView head;
        qint64 clock = 0;
    };
    // Returns the revision the state was given, which its kept form shares.
    using Send = std::function<QString(const Sent &)>;
    // A state as it is kept (compactStateText, then its revision and the
    // rest), under its settings key.
    using Keep = std::function<void(QByteArrayView key, QByteArrayView kept)>;

    // nullopt, before anything is handed over, when the file cannot be read
    // again. Storage errors, the readers' and the callbacks' are thrown.
    static std::optional<Outcome> run(const QString &path, const ReplicaTable &table, const QString &source,
                                      int readers, qint64 lastRowid, const Send &send, const Keep &keep);
};

} // namespace korvane::replica
