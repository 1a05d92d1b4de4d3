#include "core/sync/replica/drive_replica_sync.h"

#include "core/database/app_database.h"
#include "core/database/connection.h"
#include "core/database/shop_company.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_apply.h"
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_compare.h"
#include "core/sync/replica/replica_download.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_snapshot.h"
#include "core/sync/replica/replica_sync_context.h"
#include "core/sync/replica/replica_upload.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/uuid.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace korvane {

using namespace replica;
using async::awaited;

namespace {

using Config = DriveReplicaSync::Config;

const QString kSeenPrefix = QString::fromLatin1(ReplicaKeeping::kSeenPrefix);

// A pool of its own for the log copies: the shared one may be busy
// compressing the very packet this capture wrote, and the program's own
// connection would then start the copy first.
QThreadPool &checkpointPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Copies the write-ahead log into the file on a connection of its own, so
// the rest of the pass need not wait for it; readers and writers go on
// meanwhile, and a checkpoint the program's own connection starts too simply
// finds this one busy.
void checkpointAside(const QString &path)
{
    checkpointPool().start([path] {
        if (const Connection aside = Connection::tryOpen(path, Connection::Mode::Aside))
            aside.checkpoint();
    });
}

// Captures the local changes as row states and a packet, reading only the
// tables that may have changed since the last pass on this connection.
void captureChanges(AppDatabase &db, const Config &c)
{
    ComparePlan plan;
    CaptureOutcome captured;
    // A first capture writes a state for every row of the shop in one
    // transaction; its commit would otherwise stop to copy all of it again.
    // The setting is the connection's, so it holds through the commit.
    struct Restore {
        AppDatabase &db;
        bool first = false;
        qint64 pages = 0;
        ~Restore()
        {
            if (!first)
                return;
            try {
                db.execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(pages));
                checkpointAside(db.path());
            } catch (...) {
                // Only when the log is copied back changes; nothing is lost.
            }
        }
    } restore{db};
    db.transaction([&] {
        plan = CompareMemory::plan(db);
        ReplicaKeeping keeping(db, *c.clock);
        if (!db.path().startsWith(QLatin1Char(':')) && !keeping.anyStates()) {
            restore.pages = db.selectSingle(QStringLiteral("PRAGMA wal_autocheckpoint")).at(0).toInteger();
            db.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            restore.first = true;
        }
        captured = ReplicaCapture(db, keeping, c.companyId, c.source, *c.uuids, *c.clock).run(plan.tables, plan.written);
    });
    if (captured.whole && captured.spilled)
        *c.firstChanges = captured.spilled;
    CompareMemory::remember(db, plan.mark, captured.compared, captured.followed);
}

// Drops the first capture's changes kept for the snapshot, once the run no
// longer needs them (the upload has noted the packet, or failed).
void dropFirstChanges(const Config &c)
{
    if (*c.firstChanges) {
        QFile::remove((*c.firstChanges)->path);
        c.firstChanges->reset();
    }
}

// Merges the packets read (local edits made during the download become row
// states first) and notes their files as seen.
ApplyOutcome applyPackets(AppDatabase &db, const Config &c, const std::vector<PacketPtr> &packets,
                          const QStringList &marks)
{
    ComparePlan plan;
    CaptureOutcome captured;
    const ApplyOutcome applied = db.transaction([&] {
        plan = CompareMemory::plan(db);
        ReplicaKeeping keeping(db, *c.clock);
        captured = ReplicaCapture(db, keeping, c.companyId, c.source, *c.uuids, *c.clock).run(plan.tables, plan.written);
        db.execute(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
        ReplicaApply merging(db, keeping, c.companyId, c.source, c.documentsDir, *c.clock);
        merging.retryWaiting();
        for (const PacketPtr &p : packets)
            forEachChange(*p, [&](const JsonValue &change) { merging.merge(change); });
        merging.finish();
        const JsonValue ok(JsonObject{{QStringLiteral("ok"), true}});
        for (const QString &name : marks)
            keeping.put(kSeenPrefix + name, ok);
        return merging.outcome();
    });
    // The mark is from before the merge: the tables it wrote are compared
    // again next time.
    CompareMemory::remember(db, plan.mark, captured.compared, captured.followed);
    return applied;
}

// Orders the vault's change files oldest first.
void sortOldestFirst(QList<VaultFile> &files)
{
    std::stable_sort(files.begin(), files.end(), [](const VaultFile &a, const VaultFile &b) {
        if (a.createdTime != b.createdTime)
            return a.createdTime < b.createdTime;
        return a.name < b.name;
    });
}

// One synchronisation, step by step, each on the calling thread between the
// database's worker, the thread pool and the vault.
QFuture<ReplicaSyncResult> synchronizeRun(ConfigPtr c, DriveReplicaSync::Progress progressFn, Wording words)
{
    ReplicaSyncResult result;
    QElapsedTimer timer;
    timer.start();
    // How long each step took, for diagnostics.
    const auto lap = [&timer](const char *step) { qCDebug(lcReplica, "%s: %lld ms", step, timer.restart()); };
    // Each step in the wording's language.
    const auto progress = [&progressFn, &words](const QString &pattern, const QStringList &values = {}) {
        if (progressFn)
            progressFn(worded(words, pattern, values));
    };

    auto starting = c->db->run([c](AppDatabase &db) {
        const qint64 companies = companyRows(db);
        if (companies > 1 || (companies == 1 && readShopCompany(db)->id != c->companyId))
            throw StateError(QStringLiteral("A loja local não corresponde à loja do Google Drive."));
        return db.transaction([&] { return ReplicaKeeping(db, *c->clock).seenFiles(); });
    });
    // The vault files read or written here before this run.
    const QSet<QString> seenBefore = co_await awaited(starting);

    progress(QStringLiteral("A preparar os dados locais…"));
    c->firstChanges->reset();
    auto capturing = c->db->run([c](AppDatabase &db) { captureChanges(db, *c); });
    co_await awaited(capturing);
    lap("capture");
    auto uploading = uploadOutgoing(c);
    result.uploaded = co_await awaited(uploading);
    lap("upload");

    progress(QStringLiteral("A procurar dados no Google Drive…"));
    auto listingChanges = c->store->list(packetPrefix(c->companyId));
    QList<VaultFile> changeFiles = co_await awaited(listingChanges);
    sortOldestFirst(changeFiles);
    auto listingSnapshots = c->store->list(snapshotPrefix(c->companyId));
    const QList<VaultFile> snapshots = co_await awaited(listingSnapshots); // newest first

    auto choosing = c->db->run([c](AppDatabase &db) {
        return db.transaction([&] {
            return std::make_pair(ReplicaKeeping(db, *c->clock).seenFiles(), ReplicaApply::anyWaiting(db));
        });
    });
    const std::pair<QSet<QString>, bool> read = co_await awaited(choosing);
    const QSet<QString> &seen = read.first;
    // Received rows wait in sync_conflicts: the apply runs even with no packet.
    const bool waiting = read.second;
    QList<VaultFile> toRead;
    for (const VaultFile &f : std::as_const(changeFiles))
        if (!seen.contains(f.name))
            toRead << f;
    std::vector<PacketPtr> toApply;
    QStringList toMark;
    // Nothing known here before this run is on Drive any more (a first run,
    // or a vault seeded afresh under a new key): what this computer missed
    // lives only in the snapshot.
    const auto known = [&](const VaultFile &f) { return seenBefore.contains(f.name); };
    const bool anyKnown = std::any_of(changeFiles.cbegin(), changeFiles.cend(), known)
        || std::any_of(snapshots.cbegin(), snapshots.cend(), known);
    if (!anyKnown && !snapshots.isEmpty()) {
        progress(QStringLiteral("A descarregar o resumo da loja…"));
        const VaultFile newest = snapshots.first();
        auto readingSnapshot = readPacket(c, newest, snapshotPrefix(c->companyId));
        const PacketPtr snapshot = co_await awaited(readingSnapshot);
        toApply.push_back(snapshot);
        toMark << newest.name;
        const QSet<QString> covers(snapshot->covers.cbegin(), snapshot->covers.cend());
        QList<VaultFile> rest;
        for (const VaultFile &f : std::as_const(toRead)) {
            if (covers.contains(f.name))
                toMark << f.name;
            else
                rest << f;
        }
        toRead = rest;
    }

    auto onRead = [progress](int done, int total) {
        progress(QStringLiteral("A descarregar alterações %1 de %2…"), {QString::number(done), QString::number(total)});
    };
    auto readingPackets = readPackets(c, toRead, packetPrefix(c->companyId), onRead);
    const std::vector<PacketPtr> packets = co_await awaited(readingPackets);
    lap("list and read");
    for (size_t i = 0; i < packets.size(); ++i) {
        toApply.push_back(packets[i]);
        toMark << toRead[qsizetype(i)].name;
    }

    if (!toApply.empty() || waiting) {
        // The row states change: a snapshot is made from them.
        dropFirstChanges(*c);
        progress(QStringLiteral("A aplicar os dados recuperados…"));
        auto applying = c->db->run([c, toApply, toMark](AppDatabase &db) { return applyPackets(db, *c, toApply, toMark); });
        const ApplyOutcome outcome = co_await awaited(applying);
        lap("apply");
        result.conflicts = outcome.conflicts;
        result.received = outcome.received;
        toApply.clear();
    }

    progress(QStringLiteral("A finalizar a base de dados local…"));
    auto uploadingAgain = uploadOutgoing(c);
    const int uploadedAgain = co_await awaited(uploadingAgain);
    lap("second upload");
    result.uploaded += uploadedAgain;
    if (uploadedAgain > 0)
        dropFirstChanges(*c);
    const DriveReplicaSync::Progress snapshotProgress = [progress](const QString &pattern) { progress(pattern); };
    auto publishing = publishSnapshot(c, snapshotProgress, changeFiles, snapshots);
    co_await awaited(publishing);
    dropFirstChanges(*c);
    lap("snapshot");
    co_return result;
}

} // namespace

DriveReplicaSync::DriveReplicaSync(AppDatabase &db, std::shared_ptr<DriveVaultStore> store, QString companyId,
                                   QString source, QString recoveryKey, QString documentsDir)
    : DriveReplicaSync(db, std::move(store), std::move(companyId), std::move(source), std::move(recoveryKey),
                       std::move(documentsDir), UuidGenerator::instance(), Clock::system())
{
}

DriveReplicaSync::DriveReplicaSync(AppDatabase &db, std::shared_ptr<DriveVaultStore> store, QString companyId,
                                   QString source, QString recoveryKey, QString documentsDir, UuidGenerator &uuids,
                                   const Clock &clock)
    : config_(std::make_shared<Config>())
{
    config_->db = &db;
    config_->store = std::move(store);
    config_->companyId = std::move(companyId);
    config_->source = std::move(source);
    config_->recoveryKey = std::move(recoveryKey);
    config_->documentsDir = std::move(documentsDir);
    config_->uuids = &uuids;
    config_->clock = &clock;
}

DriveReplicaSync::~DriveReplicaSync() = default;

void DriveReplicaSync::waitForCheckpoints()
{
    checkpointPool().waitForDone();
}

QFuture<int> DriveReplicaSync::publishInitial()
{
    const ConfigPtr c = config_;
    auto capturing = c->db->run([c](AppDatabase &db) { captureChanges(db, *c); });
    co_await async::awaited(capturing);
    // No snapshot follows: the upload frees the changes' file.
    c->firstChanges->reset();
    auto uploading = uploadOutgoing(c);
    co_return co_await async::awaited(uploading);
}

QFuture<ReplicaSyncResult> DriveReplicaSync::synchronize(Progress progress, Wording words)
{
    return synchronizeRun(config_, std::move(progress), std::move(words));
}

} // namespace korvane
