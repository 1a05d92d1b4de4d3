#include "core/sync/replica/replica_snapshot.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packets.h"
#include "core/sync/replica/replica_upload.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/uuid.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <vector>

namespace korvane::replica {

using async::awaited;

namespace {

// Row states written into the snapshot per job of the database's worker, so
// other database work can run between them.
constexpr int kStatesPerPiece = 20000;

// Filled on the database's worker, one piece at a time, compressed and
// sealed into a file as it goes: the snapshot is never held whole.
struct Writing {
    SealedFilePtr sealed;
    QFile file;
    std::unique_ptr<VaultSealWriter> sealer;
    std::unique_ptr<GzipWriter> gzip;
    int table = 0;
    // The current table's states by row id, read in that order: the order
    // they lie in the file, not the order of their keys.
    std::vector<qint64> rowids;
    size_t next = 0;
    bool listed = false;
    bool first = true;
};

struct Publishing {
    bool anyStates = false;
    QSet<QString> seen;
};

// Writes the next piece of row states; true once every table is written.
bool writePiece(AppDatabase &db, const DriveReplicaSync::Config &c, Writing &w)
{
    return db.transaction([&] {
        ReplicaKeeping keeping(db, *c.clock);
        const auto &tables = ReplicaTables::instance().all();
        int budget = kStatesPerPiece;
        while (w.table < int(tables.size()) && budget > 0) {
            const QString &name = tables[size_t(w.table)].name;
            if (!w.listed) {
                w.rowids = keeping.stateRowids(name);
                w.next = 0;
                w.listed = true;
            }
            const size_t n = std::min(size_t(budget), w.rowids.size() - w.next);
            keeping.forEachStateTextAt(name, w.rowids, w.next, n, [&](QByteArrayView state) {
                if (!w.first)
                    w.gzip->write(",", 1);
                w.first = false;
                w.gzip->write(state.data(), state.size());
            });
            w.next += n;
            budget -= int(n);
            if (w.next >= w.rowids.size()) {
                ++w.table;
                w.rowids = {};
                w.listed = false;
            }
        }
        return w.table >= int(tables.size());
    });
}

// Opens the snapshot's file afresh, sealed for the shop.
void openSealed(Writing &w, const DriveReplicaSync::Config &c)
{
    w.file.setFileName(w.sealed->path());
    if (!w.file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throwCannotWrite(w.file);
    w.sealer = std::make_unique<VaultSealWriter>(w.file, c.recoveryKey, c.companyId);
}

// Ends the seal and hands the whole file to the system.
void closeSealed(Writing &w)
{
    w.sealer->finish();
    w.sealer.reset();
    if (!w.file.flush())
        throwCannotWrite(w.file);
    w.file.close();
}

// Removes snapshots[index..].
QFuture<void> removeFrom(ConfigPtr c, QList<VaultFile> snapshots, qsizetype index)
{
    for (; index < snapshots.size(); ++index) {
        auto removing = c->store->remove(snapshots[index].id);
        co_await awaited(removing);
    }
}

} // namespace

QFuture<void> publishSnapshot(ConfigPtr cfg, DriveReplicaSync::Progress progress, QList<VaultFile> changeFiles,
                              QList<VaultFile> snapshots)
{
    if (!snapshots.isEmpty()) {
        const Timestamp latest = snapshots.first().createdTime;
        const auto newer = std::count_if(changeFiles.cbegin(), changeFiles.cend(),
                                         [&](const VaultFile &f) { return f.createdTime > latest; });
        if (newer < DriveReplicaSync::kSnapshotEvery)
            co_return;
    }
    const ConfigPtr c = cfg;
    auto reading = c->db->run([c](AppDatabase &db) {
        return db.transaction([&] {
            ReplicaKeeping keeping(db, *c->clock);
            return Publishing{keeping.anyStates(), keeping.seenFiles()};
        });
    });
    const Publishing publishing = co_await awaited(reading);
    if (snapshots.isEmpty() && !publishing.anyStates)
        co_return;
    if (progress)
        progress(QStringLiteral("A atualizar o resumo da loja no Google Drive…"));
    JsonArray covers;
    for (const VaultFile &f : std::as_const(changeFiles))
        if (publishing.seen.contains(f.name))
            covers.emplace_back(f.name);
    const QString snapshotId = c->uuids->v4();
    JsonObject head = packetHead(snapshotId, c->companyId);
    head.emplace_back(QStringLiteral("covers"), JsonValue(std::move(covers)));
    auto writing = std::make_shared<Writing>();
    writing->sealed = SealedFile::create();
    bool sealed = false;
    if (const std::optional<SpilledBody> first = *c->firstChanges) {
        // The run's first capture wrote every state there is, in this order:
        // its compressed changes are the snapshot's.
        auto sealing = c->db->run([c, writing, head, first](AppDatabase &) {
            Writing &w = *writing;
            openSealed(w, *c);
            const bool whole = sealSpilled(*w.sealer, openStreamedArray(head, QStringLiteral("changes")), first->path,
                                           first->crc, first->size, QByteArrayLiteral("]}"),
                                           WrittenFile{first->fileCrc, first->fileBytes});
            if (!whole) {
                w.sealer.reset();
                w.file.close();
                return false;
            }
            closeSealed(w);
            return true;
        });
        // A file no longer as written: the snapshot is made from the states.
        sealed = co_await awaited(sealing);
    }
    if (!sealed) {
        auto opening = c->db->run([c, writing, head](AppDatabase &) {
            Writing &w = *writing;
            openSealed(w, *c);
            w.gzip = std::make_unique<GzipWriter>([&w](const QByteArray &compressed) { w.sealer->write(compressed); });
            w.gzip->write(openStreamedArray(head, QStringLiteral("changes")));
        });
        co_await awaited(opening);
        for (;;) {
            auto piece = c->db->run([c, writing](AppDatabase &db) { return writePiece(db, *c, *writing); });
            const bool finished = co_await awaited(piece);
            if (finished)
                break;
        }
        auto closing = c->db->run([writing](AppDatabase &) {
            Writing &w = *writing;
            w.gzip->write("]}", 2);
            w.gzip->finish();
            w.gzip.reset();
            closeSealed(w);
        });
        co_await awaited(closing);
    }
    auto creating = c->store->createFromFile(snapshotFileName(c->companyId, snapshotId), writing->sealed->path());
    co_await awaited(creating);
    // Keeps the new snapshot and the one before it.
    auto removing = removeFrom(c, snapshots, 1);
    co_await awaited(removing);
}

} // namespace korvane::replica
