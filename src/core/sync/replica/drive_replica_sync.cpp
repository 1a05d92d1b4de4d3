#include "core/sync/replica/drive_replica_sync.h"

#include "core/database/app_database.h"
#include "core/database/connection.h"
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
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace korvane {

using namespace replica;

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
    CompareMemory::remember(db, plan.mark, captured.compared, captured.followed);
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

// One synchronisation, step by step; each step runs on the context's thread
// and returns the future of the steps after it.
struct SyncRun : std::enable_shared_from_this<SyncRun> {
    ConfigPtr cfg;
    Context ctx;
    DriveReplicaSync::Progress progressFn;
    Wording words;
    ReplicaSyncResult result;
    QSet<QString> seenBefore; // the vault files read or written here before this run
    QList<VaultFile> changeFiles; // oldest first
    QList<VaultFile> snapshots;   // newest first
    std::vector<PacketPtr> toApply;
    QStringList toMark;
    // Received rows wait in sync_conflicts: the apply runs even with no packet.
    bool waiting = false;
    QElapsedTimer timer;

    // How long each step took, for diagnostics.
    void lap(const char *step) { qCDebug(lcReplica, "%s: %lld ms", step, timer.restart()); }

    void progress(const QString &pattern, const QStringList &values = {})
    {
        if (progressFn)
            progressFn(worded(words, pattern, values));
    }

    QFuture<ReplicaSyncResult> start()
    {
        timer.start();
        auto self = shared_from_this();
        const ConfigPtr c = cfg;
        return c->db
            ->run([c](AppDatabase &db) {
                const auto companies = db.select(QStringLiteral("SELECT id FROM companies"));
                if (companies.size() > 1 || (companies.size() == 1 && companies.front().text(u"id") != c->companyId))
                    throw StateError(QStringLiteral("A loja local não corresponde à loja do Google Drive."));
                return db.transaction([&] { return ReplicaKeeping(db, *c->clock).seenFiles(); });
            })
            .then(ctx.get(),
                  [self](QSet<QString> seen) {
                      self->seenBefore = std::move(seen);
                      return self->capture();
                  })
            .unwrap();
    }

    QFuture<ReplicaSyncResult> capture()
    {
        progress(QStringLiteral("A preparar os dados locais…"));
        auto self = shared_from_this();
        const ConfigPtr c = cfg;
        return c->db->run([c](AppDatabase &db) { captureChanges(db, *c); })
            .then(ctx.get(),
                  [self] {
                      self->lap("capture");
                      return uploadOutgoing(self->cfg, self->ctx);
                  })
            .unwrap()
            .then(ctx.get(),
                  [self](int uploaded) {
                      self->lap("upload");
                      self->result.uploaded = uploaded;
                      return self->list();
                  })
            .unwrap();
    }

    QFuture<ReplicaSyncResult> list()
    {
        progress(QStringLiteral("A procurar dados no Google Drive…"));
        auto self = shared_from_this();
        return cfg->store->list(packetPrefix(cfg->companyId))
            .then(ctx.get(),
                  [self](QList<VaultFile> packets) {
                      std::stable_sort(packets.begin(), packets.end(), [](const VaultFile &a, const VaultFile &b) {
                          if (a.createdTime != b.createdTime)
                              return a.createdTime < b.createdTime;
                          return a.name < b.name;
                      });
                      self->changeFiles = packets;
                      return self->cfg->store->list(snapshotPrefix(self->cfg->companyId));
                  })
            .unwrap()
            .then(ctx.get(),
                  [self](QList<VaultFile> snaps) {
                      self->snapshots = snaps;
                      return self->choose();
                  })
            .unwrap();
    }

    QFuture<ReplicaSyncResult> choose()
    {
        auto self = shared_from_this();
        const ConfigPtr c = cfg;
        return c->db
            ->run([c](AppDatabase &db) {
                return db.transaction([&] {
                    return std::make_pair(ReplicaKeeping(db, *c->clock).seenFiles(), ReplicaApply::anyWaiting(db));
                });
            })
            .then(ctx.get(),
                  [self](std::pair<QSet<QString>, bool> read) {
                      const QSet<QString> &seen = read.first;
                      self->waiting = read.second;
                      QList<VaultFile> toRead;
                      for (const VaultFile &f : std::as_const(self->changeFiles))
                          if (!seen.contains(f.name))
                              toRead << f;
                      // Nothing known here before this run is on Drive any more (a
                      // first run, or a vault seeded afresh under a new key): what
                      // this computer missed lives only in the snapshot.
                      const auto known = [&](const VaultFile &f) { return self->seenBefore.contains(f.name); };
                      const bool anyKnown = std::any_of(self->changeFiles.cbegin(), self->changeFiles.cend(), known)
                          || std::any_of(self->snapshots.cbegin(), self->snapshots.cend(), known);
                      if (!anyKnown && !self->snapshots.isEmpty())
                          return self->readSnapshot(toRead);
                      return self->readPackets(toRead);
                  })
            .unwrap();
    }

    QFuture<ReplicaSyncResult> readSnapshot(const QList<VaultFile> &toRead)
    {
        progress(QStringLiteral("A descarregar o resumo da loja…"));
        auto self = shared_from_this();
        const VaultFile newest = snapshots.first();
        return readPacket(cfg, ctx, newest, snapshotPrefix(cfg->companyId))
            .then(ctx.get(),
                  [self, newest, toRead](PacketPtr snapshot) {
                      self->toApply.push_back(snapshot);
                      self->toMark << newest.name;
                      const QSet<QString> covers(snapshot->covers.cbegin(), snapshot->covers.cend());
                      QList<VaultFile> rest;
                      for (const VaultFile &f : toRead) {
                          if (covers.contains(f.name))
                              self->toMark << f.name;
                          else
                              rest << f;
                      }
                      return self->readPackets(rest);
                  })
            .unwrap();
    }

    QFuture<ReplicaSyncResult> readPackets(const QList<VaultFile> &toRead)
    {
        auto self = shared_from_this();
        auto onRead = [self](int done, int total) {
            self->progress(QStringLiteral("A descarregar alterações %1 de %2…"),
                           {QString::number(done), QString::number(total)});
        };
        return replica::readPackets(cfg, ctx, toRead, packetPrefix(cfg->companyId), onRead)
            .then(ctx.get(),
                  [self, toRead](std::vector<PacketPtr> packets) {
                      self->lap("list and read");
                      for (size_t i = 0; i < packets.size(); ++i) {
                          self->toApply.push_back(packets[i]);
                          self->toMark << toRead[qsizetype(i)].name;
                      }
                      return self->apply();
                  })
            .unwrap();
    }

    QFuture<ReplicaSyncResult> apply()
    {
        if (toApply.empty() && !waiting)
            return finishLocal();
        progress(QStringLiteral("A aplicar os dados recuperados…"));
        auto self = shared_from_this();
        const ConfigPtr c = cfg;
        return c->db
            ->run([c, packets = toApply, marks = toMark](AppDatabase &db) { return applyPackets(db, *c, packets, marks); })
            .then(ctx.get(),
                  [self](ApplyOutcome outcome) {
                      self->lap("apply");
                      self->result.conflicts = outcome.conflicts;
                      self->result.received = outcome.received;
                      self->toApply.clear();
                      return self->finishLocal();
                  })
            .unwrap();
    }

    QFuture<ReplicaSyncResult> finishLocal()
    {
        progress(QStringLiteral("A finalizar a base de dados local…"));
        auto self = shared_from_this();
        return uploadOutgoing(cfg, ctx)
            .then(ctx.get(),
                  [self](int uploaded) {
                      self->lap("second upload");
                      self->result.uploaded += uploaded;
                      const DriveReplicaSync::Progress progress = [self](const QString &pattern) {
                          self->progress(pattern);
                      };
                      return publishSnapshot(self->cfg, self->ctx, progress, self->changeFiles, self->snapshots);
                  })
            .unwrap()
            .then(ctx.get(), [self] {
                self->lap("snapshot");
                return self->result;
            });
    }
};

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
    const Context ctx = makeContext();
    return c->db->run([c](AppDatabase &db) { captureChanges(db, *c); })
        .then(ctx.get(), [c, ctx] { return uploadOutgoing(c, ctx); })
        .unwrap();
}

QFuture<ReplicaSyncResult> DriveReplicaSync::synchronize(Progress progress, Wording words)
{
    auto run = std::make_shared<SyncRun>();
    run->cfg = config_;
    run->ctx = makeContext();
    run->progressFn = std::move(progress);
    run->words = std::move(words);
    return run->start();
}

} // namespace korvane
