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

// One state of a row seen for the first time, as a reader made it; the views
// last until the callback returns.
struct FirstState {
    QByteArrayView key; // its settings key
    QByteArrayView head; // its text up to its revision's value (InitialStateWriter::writeHead)
    QByteArrayView keptHead; // the same in the kept form (compactStateText)
    qint64 clock = 0;
};

// The first states of a large table, made on several read-only connections to
// the file at once and handed to the calling thread in table order, each
// row's digest summed per bucket on the way. Readers run only a few pieces
// ahead of the calling thread, so the table is never held in memory.
class FirstStatesInParallel {
public:
    struct Outcome {
        std::vector<DigestSum> sums;
        std::vector<quint8> seen;
    };
    using Take = std::function<void(const FirstState &)>;

    // nullopt, before anything is handed over, when the file cannot be read
    // again. Storage errors, the readers' and take's are thrown.
    static std::optional<Outcome> run(const QString &path, const ReplicaTable &table, const QString &source,
                                      int readers, qint64 lastRowid, const Take &take);
};

} // namespace korvane::replica
