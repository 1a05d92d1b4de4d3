/*
 * Compares the replica tables with their kept states and gathers what changed into one outgoing
 * packet. A run first migrates legacy keeping and loads the highest clock, then lets a
 * TableCapture work through each table that needs it, all sharing one packet writer. The packet is
 * finished and the clock stored only if something was written.
 */
#include "core/sync/replica/replica_capture.h"

#include "core/database/app_database.h"
#include "core/sync/replica/replica_packet_writer.h"
#include "core/sync/replica/replica_table_capture.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <algorithm>

namespace korvane::replica {

ReplicaCapture::ReplicaCapture(AppDatabase &db, ReplicaKeeping &keeping, QString companyId, QString source,
                               UuidGenerator &uuids, const Clock &clock)
    : db_(db), keeping_(keeping), companyId_(std::move(companyId)), source_(std::move(source)), uuids_(uuids),
      clock_(clock)
{
}

quint64 ReplicaCapture::tablesReadInFull()
{
    return TableCapture::readInFull();
}

quint64 ReplicaCapture::tablesScannedInParallel()
{
    return TableCapture::scannedInParallel();
}

qint64 ReplicaCapture::hybridClock()
{
    // Stays strictly increasing even if the system clock stalls or steps back: with highest_ at
    // 500, a reading of 400 gives 501, while 900 gives 900.
    highest_ = std::max(highest_ + 1, clock_.nowUtc().micros());
    return highest_;
}

CaptureOutcome ReplicaCapture::run(const std::optional<QSet<QString>> &onlyTables,
                                   const QHash<QString, ChangeMemory::Written> &written)
{
    // A first capture writes a state into every bucket of every table at
    // once; a larger page cache keeps those writes from going to disk one by
    // one. Put back afterwards: the connection is shared.
    const qint64 cacheSize = db_.selectSingle(QStringLiteral("PRAGMA cache_size")).at(0).toInteger();
    struct RestoreCache {
        AppDatabase &db;
        qint64 size;
        bool raised = false;
        ~RestoreCache()
        {
            // The destructor also runs while an exception unwinds, where a second one escaping
            // would end the process.
            try {
                if (raised)
                    db.execute(QStringLiteral("PRAGMA cache_size = %1").arg(size));
            } catch (...) {
                // Only a cache size; the connection works either way.
            }
        }
    } restore{db_, cacheSize};
    // Asked before the tables are captured, because capturing writes states; the answer also sets
    // outcome.whole.
    const bool first = !keeping_.anyStates();
    if (first) {
        // A negative size counts KiB, so this is 128 MiB.
        db_.execute(QStringLiteral("PRAGMA cache_size = -131072"));
        restore.raised = true;
    }
    keeping_.migrateLegacy();
    highest_ = keeping_.highestClock();
    const QString packetId = uuids_.v4();
    OutgoingPacketWriter packet(keeping_, packetId, companyId_, OutgoingPacketWriter::spillDirFor(db_.path()));
    CaptureOutcome outcome;
    for (const ReplicaTable &t : ReplicaTables::instance().all()) {
        // A table outside the requested set is still captured when its index is incomplete or has
        // dirty entries.
        if (onlyTables && !onlyTables->contains(t.name)) {
            const TableIndex &index = keeping_.index(t);
            if (index.complete && index.dirty.isEmpty())
                continue;
        }
        // Known written rows are passed on only in a restricted run; otherwise the table capture
        // gets null.
        const auto rows = onlyTables ? written.constFind(t.name) : written.constEnd();
        if (TableCapture(*this, t, packet).run(rows != written.constEnd() ? &*rows : nullptr))
            outcome.followed << t.name;
        outcome.compared << t.name;
    }
    if (packet.count() > 0) {
        QStringList legacy;
        Statement q = db_.prepare(QStringLiteral("SELECT operation_id FROM sync_operations WHERE status = 'pending' "
                                                 "ORDER BY created_at, operation_id"));
        while (q.step())
            legacy << q.text(0);
        packet.finish(legacy, highest_);
        keeping_.put(QString::fromLatin1(ReplicaKeeping::kClockKey), JsonValue(JsonObject{{QStringLiteral("value"), highest_}}));
        outcome.changes = packet.count();
        outcome.packetId = packetId;
        outcome.spilled = packet.spilled();
        outcome.whole = first;
    }
    // Needed even when the packet is empty, since the table captures may have changed the indexes.
    keeping_.flushIndexes();
    return outcome;
}

} // namespace korvane::replica
