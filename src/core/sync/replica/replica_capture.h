#pragma once

#include "core/sync/replica/replica_compare.h"
#include "core/sync/replica/replica_keeping.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>
#include <optional>

namespace korvane {
class AppDatabase;
class Clock;
class UuidGenerator;
}

namespace korvane::replica {

class GzipWriter;
struct ParallelScan;

// An outgoing packet kept locally until it is uploaded: its changes go
// straight into a gzip stream stored in parts, so even a whole shop's first
// capture never sits in memory or in one settings value.
class OutgoingPacketWriter {
public:
    OutgoingPacketWriter(ReplicaKeeping &keeping, QString packetId, QString companyId);
    ~OutgoingPacketWriter();

    void add(const RowState &change);
    // The change's compact JSON.
    void add(const QString &changeText);
    void add(QByteArrayView changeTextUtf8);
    int count() const { return count_; }
    // Ends the packet with its legacy operation ids and stores its header.
    void finish(const QStringList &legacy, qint64 clock);

private:
    void store(const QByteArray &compressed);

    ReplicaKeeping &keeping_;
    QString packetId_;
    QString companyId_;
    std::unique_ptr<GzipWriter> gzip_;
    int count_ = 0;
    int parts_ = 0;
};

struct CaptureOutcome {
    int changes = 0;
    QString packetId; // empty when nothing changed
    QStringList compared; // the tables read
    QStringList followed; // those of them compared through their written rows alone
};

// Turns every difference between the replicated tables and their row states
// into new row states and one outgoing packet. Runs inside a transaction.
class ReplicaCapture {
public:
    ReplicaCapture(AppDatabase &db, ReplicaKeeping &keeping, QString companyId, QString source, UuidGenerator &uuids,
                   const Clock &clock);

    // With onlyTables, the other tables are known to be unchanged since the
    // last capture and are not read, unless a merge left buckets of theirs
    // to look at. written: the tables whose rows written since the last
    // capture are known one by one; only their buckets are looked at.
    CaptureOutcome run(const std::optional<QSet<QString>> &onlyTables = std::nullopt,
                       const QHash<QString, CompareMemory::Written> &written = {});

    // Tables read row by row in this process so far (picture tables, tables
    // whose writes are not known one by one, first passes).
    static quint64 tablesReadInFull();
    // How many of those were read on several connections at once.
    static quint64 tablesScannedInParallel();

private:
    struct TableRun;
    // True when the table was compared through its written rows alone.
    bool captureTable(const ReplicaTable &table, OutgoingPacketWriter &packet,
                      const CompareMemory::Written *written);
    void writeFirstStates(const ReplicaTable &table, TableRun &run, OutgoingPacketWriter &packet);
    // The digest pass on several connections; nullopt where one reader must do.
    std::optional<ParallelScan> scanInParallel(const ReplicaTable &table);
    qint64 hybridClock();

    AppDatabase &db_;
    ReplicaKeeping &keeping_;
    QString companyId_;
    QString source_;
    UuidGenerator &uuids_;
    const Clock &clock_;
    qint64 highest_ = 0;
};

// The portable form of a row, from the statement's columns first.. on.
JsonValue portableRow(const ReplicaTable &table, sqlite3_stmt *statement, int first);

// Writes the state of a row seen for the first time (every column at the
// row's clock, no base) as compact UTF-8 JSON straight from the statement:
// the same bytes as the RowState's JSON text, without building it.
class InitialStateWriter {
public:
    InitialStateWriter(const ReplicaTable &table, const QString &source);
    // clocksFrom/clocksTo, when given, receive the span of the clocks object in out.
    void write(QByteArray &out, sqlite3_stmt *statement, int first, qint64 clock, const QString &revision,
               qsizetype *clocksFrom = nullptr, qsizetype *clocksTo = nullptr) const;

private:
    const ReplicaTable &t_;
    QByteArray head_;
    std::vector<QByteArray> pkNames_;
    std::vector<QByteArray> columnNames_;
    QByteArray source_;
};

// The portable form of a picture column: the file's bytes in base64, or
// null when no file is at the path. A file that exists but cannot be read
// throws.
JsonValue portablePicture(const QString &path);

} // namespace korvane::replica
