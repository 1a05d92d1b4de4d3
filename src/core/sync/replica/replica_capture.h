#pragma once

#include "core/database/change_memory.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packet_writer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {
class AppDatabase;
class Clock;
class UuidGenerator;
}

namespace korvane::replica {

class OutgoingPacketWriter;

struct CaptureOutcome {
    int changes = 0;
    QString packetId; // empty when nothing changed
    QStringList compared; // the tables read
    QStringList followed; // those of them compared through their written rows alone
    // Where the packet's changes went when they were too many for settings.
    std::optional<SpilledBody> spilled;
    // There was no row state before: the packet's changes are every state
    // now kept, in the order a snapshot lists them.
    bool whole = false;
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
                       const QHash<QString, ChangeMemory::Written> &written = {});

    // Tables read row by row in this process so far (picture tables, tables
    // whose writes are not known one by one, first passes).
    static quint64 tablesReadInFull();
    // How many of those were read on several connections at once.
    static quint64 tablesScannedInParallel();

private:
    friend class TableCapture;
    // A new clock for a version made now: after every clock seen, and no
    // earlier than the time.
    qint64 hybridClock();

    AppDatabase &db_;
    ReplicaKeeping &keeping_;
    QString companyId_;
    QString source_;
    UuidGenerator &uuids_;
    const Clock &clock_;
    qint64 highest_ = 0;
};

} // namespace korvane::replica
