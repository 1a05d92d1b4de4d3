#include "core/sync/replica/drive_replica_sync.h"

#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_apply.h"
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_compare.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_json.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packets.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QElapsedTimer>
#include "core/utils/log_categories.h"
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace korvane {

using namespace replica;

struct DriveReplicaSync::Config {
    AppDatabase *db = nullptr;
    std::shared_ptr<DriveVaultStore> store;
    QString companyId;
    QString source;
    QString recoveryKey;
    QString documentsDir;
    UuidGenerator *uuids = nullptr;
    const Clock *clock = nullptr;
};

namespace {

using Config = DriveReplicaSync::Config;
using ConfigPtr = std::shared_ptr<const DriveReplicaSync::Config>;
using Context = std::shared_ptr<QObject>;
using ErrorFn = std::function<void(std::exception_ptr)>;

const QString kSeenPrefix = QString::fromLatin1(ReplicaKeeping::kSeenPrefix);
const QString kOutPrefix = QString::fromLatin1(ReplicaKeeping::kOutPrefix);
const QString kOutPartPrefix = QString::fromLatin1(ReplicaKeeping::kOutPartPrefix);

// A QObject on the calling thread that continuations run on; it may be
// released on any thread.
Context makeContext()
{
    return Context(new QObject(), [](QObject *o) { o->deleteLater(); });
}

// Work for the thread pool. Its futures only carry QException errors, so
// the outcome travels as a value and is unpacked on the way back.
template <typename T>
struct Outcome {
    T value{};
    std::exception_ptr error;
    T get() const
    {
        if (error)
            std::rethrow_exception(error);
        return value;
    }
};

template <typename F>
auto onPool(F fn) -> QFuture<Outcome<std::invoke_result_t<F>>>
{
    using T = std::invoke_result_t<F>;
    return QtConcurrent::run([fn = std::move(fn)]() {
        Outcome<T> out;
        try {
            out.value = fn();
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
}

// Runs fn with the future's value on the context's thread; a failure of the
// future or of fn goes to onError.
template <typename T, typename F>
void after(const Context &ctx, QFuture<T> future, F fn, ErrorFn onError)
{
    (void)future.then(ctx.get(), [ctx, fn = std::move(fn), onError = std::move(onError)](QFuture<T> done) mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                done.waitForFinished();
                fn();
            } else {
                fn(done.result());
            }
        } catch (...) {
            onError(std::current_exception());
        }
    });
}

QSet<QString> seenNames(ReplicaKeeping &keeping)
{
    QSet<QString> names;
    for (const QString &key : keeping.keysWithPrefix(kSeenPrefix))
        names.insert(key.mid(kSeenPrefix.size()));
    return names;
}

// ---- upload ----

struct OutgoingHeader {
    QString key;
    QString packetId;
    qint64 clock = 0;
    int changes = 0;
    QStringList legacy;
    JsonValue legacyPacket; // a packet kept whole by an earlier version
};

std::vector<OutgoingHeader> readOutgoing(AppDatabase &db, const Clock &clock)
{
    return db.transaction([&] {
        ReplicaKeeping keeping(db, clock);
        std::vector<OutgoingHeader> headers;
        for (const QString &key : keeping.keysWithPrefix(kOutPrefix)) {
            const std::optional<JsonValue> value = keeping.setting(key);
            if (!value || !value->isObject())
                continue;
            OutgoingHeader h;
            h.key = key;
            h.packetId = member(*value, QStringLiteral("id")).toString();
            if (hasMember(*value, QStringLiteral("protocol"))) {
                h.legacyPacket = *value;
                h.changes = int(member(*value, QStringLiteral("changes")).array().size());
            } else {
                h.clock = member(*value, QStringLiteral("clock")).toInteger();
                h.changes = int(member(*value, QStringLiteral("changes")).toInteger());
            }
            const JsonValue &legacy = member(*value, QStringLiteral("legacy"));
            if (legacy.isArray())
                for (const JsonValue &id : legacy.array())
                    h.legacy << id.toString();
            headers.push_back(std::move(h));
        }
        // In the order they were captured.
        std::stable_sort(headers.begin(), headers.end(),
                         [](const OutgoingHeader &a, const OutgoingHeader &b) { return a.clock < b.clock; });
        return headers;
    });
}

QByteArray assembleOutgoing(AppDatabase &db, const Clock &clock, const OutgoingHeader &h)
{
    if (h.legacyPacket.isObject())
        return gzipAll(h.legacyPacket.toJsonText().toUtf8());
    return db.transaction([&] {
        ReplicaKeeping keeping(db, clock);
        QByteArray compressed;
        for (const QString &key : keeping.keysWithPrefix(kOutPartPrefix + h.packetId + QLatin1Char('.'))) {
            // Each part is a JSON string of base64, read as bytes: no text
            // copies of a packet that may hold a whole shop.
            QByteArray part = keeping.settingBytes(key);
            const bool plain = part.size() >= 2 && part.startsWith('"') && part.endsWith('"') && !part.contains('\\');
            if (!plain) {
                const std::optional<JsonValue> parsed = keeping.setting(key);
                if (!parsed || !parsed->isString())
                    throw StateError(QStringLiteral("Um pacote de alterações guardado está danificado."));
                part = parsed->toString().toLatin1();
            } else {
                part = part.sliced(1, part.size() - 2);
            }
            compressed += QByteArray::fromBase64(part);
        }
        return compressed;
    });
}

void noteUploaded(AppDatabase &db, const Clock &clock, const OutgoingHeader &h, const QString &fileName)
{
    db.transaction([&] {
        ReplicaKeeping keeping(db, clock);
        keeping.put(kSeenPrefix + fileName, JsonValue(JsonObject{{QStringLiteral("ok"), true}}));
        keeping.remove(h.key);
        for (const QString &key : keeping.keysWithPrefix(kOutPartPrefix + h.packetId + QLatin1Char('.')))
            keeping.remove(key);
        for (qsizetype from = 0; from < h.legacy.size(); from += 400) {
            const qsizetype n = std::min<qsizetype>(400, h.legacy.size() - from);
            QString sql = QStringLiteral("UPDATE sync_operations SET status = 'synced' WHERE operation_id IN (");
            SqlValues binds;
            binds.reserve(size_t(n));
            for (qsizetype i = 0; i < n; ++i) {
                sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
                binds.emplace_back(h.legacy[from + i]);
            }
            sql += QLatin1Char(')');
            db.execute(sql, binds);
        }
    });
}

struct UploadRun : std::enable_shared_from_this<UploadRun> {
    ConfigPtr cfg;
    Context ctx;
    async::Promise<int> promise;
    std::vector<OutgoingHeader> headers;
    size_t index = 0;
    int total = 0;
    QElapsedTimer timer;

    // How long each step took, for diagnostics.
    void lap(const char *step)
    {
        qCDebug(lcReplica, "upload %s: %lld ms", step, timer.restart());
    }

    ErrorFn onError()
    {
        auto self = shared_from_this();
        return [self](std::exception_ptr e) { self->promise.fail(e); };
    }

    void start()
    {
        timer.start();
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        after(ctx, cfg->db->run([c](AppDatabase &db) { return readOutgoing(db, *c->clock); }),
              [self](std::vector<OutgoingHeader> found) {
                  self->lap("list");
                  self->headers = std::move(found);
                  self->next();
              },
              onError());
    }

    void next()
    {
        if (index >= headers.size()) {
            promise.resolve(total);
            return;
        }
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        const OutgoingHeader h = headers[index];
        const QString name = packetFileName(c->companyId, h.packetId);
        after(ctx, c->db->run([c, h](AppDatabase &db) { return assembleOutgoing(db, *c->clock, h); }),
              [self, c, h, name](QByteArray compressed) {
                  self->lap("assemble");
                  auto seal = onPool([c, compressed]() {
                      return VaultCipher::encrypt(compressed, c->recoveryKey, c->companyId);
                  });
                  after(self->ctx, seal,
                        [self, c, h, name](Outcome<QByteArray> outcome) {
                            const QByteArray sealed = outcome.get();
                            self->lap("seal");
                            after(self->ctx, c->store->create(name, sealed),
                                  [self, c, h, name](QString) {
                                      self->lap("create");
                                      after(self->ctx,
                                            c->db->run([c, h, name](AppDatabase &db) {
                                                noteUploaded(db, *c->clock, h, name);
                                            }),
                                            [self, h]() {
                                                self->lap("note");
                                                self->total += h.changes;
                                                ++self->index;
                                                self->next();
                                            },
                                            self->onError());
                                  },
                                  self->onError());
                        },
                        self->onError());
              },
              onError());
    }
};

QFuture<int> upload(const ConfigPtr &cfg, const Context &ctx)
{
    auto run = std::make_shared<UploadRun>();
    run->cfg = cfg;
    run->ctx = ctx;
    run->start();
    return run->promise.future();
}

// ---- reading packets ----

using PacketPtr = std::shared_ptr<const IncomingPacket>;

QFuture<PacketPtr> readPacket(const ConfigPtr &cfg, const Context &ctx, const VaultFile &file, const QString &prefix)
{
    async::Promise<PacketPtr> promise;
    auto fail = [promise](std::exception_ptr e) { promise.fail(e); };
    after(ctx, cfg->store->read(file.id),
          [cfg, ctx, file, prefix, promise, fail](QByteArray sealed) {
              auto open = onPool([cfg, file, prefix, sealed]() {
                  return PacketPtr(std::make_shared<IncomingPacket>(
                      openPacket(file, sealed, prefix, cfg->recoveryKey, cfg->companyId)));
              });
              after(ctx, open, [promise](Outcome<PacketPtr> packet) { promise.resolve(packet.get()); }, fail);
          },
          fail);
    return promise.future();
}

struct ParallelRead : std::enable_shared_from_this<ParallelRead> {
    ConfigPtr cfg;
    Context ctx;
    QList<VaultFile> files;
    QString prefix;
    std::function<void(int done, int total)> onRead;
    std::vector<PacketPtr> results;
    int nextIndex = 0;
    int active = 0;
    int done = 0;
    std::exception_ptr error;
    async::Promise<std::vector<PacketPtr>> promise;

    void start()
    {
        results.resize(size_t(files.size()));
        const int workers = std::min<int>(int(files.size()), DriveReplicaSync::kParallelReads);
        if (workers == 0) {
            promise.resolve(std::move(results));
            return;
        }
        active = workers;
        for (int i = 0; i < workers; ++i)
            pump();
    }

    void workerEnded()
    {
        if (--active > 0)
            return;
        if (error)
            promise.fail(error);
        else
            promise.resolve(std::move(results));
    }

    void pump()
    {
        if (nextIndex >= files.size()) {
            workerEnded();
            return;
        }
        const int i = nextIndex++;
        auto self = shared_from_this();
        after(ctx, readPacket(cfg, ctx, files[i], prefix),
              [self, i](PacketPtr packet) {
                  self->results[size_t(i)] = std::move(packet);
                  ++self->done;
                  if (self->onRead)
                      self->onRead(self->done, int(self->files.size()));
                  self->pump();
              },
              [self](std::exception_ptr e) {
                  if (!self->error)
                      self->error = e;
                  self->workerEnded();
              });
    }
};

// ---- snapshots ----

struct SnapshotRun : std::enable_shared_from_this<SnapshotRun> {
    ConfigPtr cfg;
    Context ctx;
    DriveReplicaSync::Progress progress;
    QList<VaultFile> changeFiles; // oldest first
    QList<VaultFile> snapshots;   // newest first
    async::Promise<void> promise;

    // Filled on the database's worker, one piece at a time.
    struct Writing {
        std::unique_ptr<GzipWriter> gzip;
        int table = 0;
        // The current table's states by row id, read in that order: the
        // order they lie in the file, not the order of their keys.
        std::vector<qint64> rowids;
        size_t next = 0;
        bool listed = false;
        bool first = true;
    };
    std::shared_ptr<Writing> writing = std::make_shared<Writing>();
    QString snapshotId;

    ErrorFn onError()
    {
        auto self = shared_from_this();
        return [self](std::exception_ptr e) { self->promise.fail(e); };
    }

    void start()
    {
        if (!snapshots.isEmpty()) {
            const Timestamp latest = snapshots.first().createdTime;
            const auto newer = std::count_if(changeFiles.cbegin(), changeFiles.cend(),
                                             [&](const VaultFile &f) { return f.createdTime > latest; });
            if (newer < DriveReplicaSync::kSnapshotEvery) {
                promise.resolve();
                return;
            }
        }
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        struct Prepared {
            bool anyStates = false;
            QSet<QString> seen;
        };
        after(ctx,
              c->db->run([c](AppDatabase &db) {
                  return db.transaction([&] {
                      ReplicaKeeping keeping(db, *c->clock);
                      return Prepared{keeping.anyStates(), seenNames(keeping)};
                  });
              }),
              [self](Prepared prepared) {
                  if (self->snapshots.isEmpty() && !prepared.anyStates) {
                      self->promise.resolve();
                      return;
                  }
                  if (self->progress)
                      self->progress(QStringLiteral("A atualizar o resumo da loja no Google Drive…"));
                  JsonArray covers;
                  for (const VaultFile &f : std::as_const(self->changeFiles))
                      if (prepared.seen.contains(f.name))
                          covers.emplace_back(f.name);
                  self->snapshotId = self->cfg->uuids->v4();
                  QString head = QStringLiteral("{\"id\":");
                  writeJsonString(head, self->snapshotId);
                  head += QStringLiteral(",\"protocol\":3,\"schema\":15,\"companyId\":");
                  writeJsonString(head, self->cfg->companyId);
                  head += QStringLiteral(",\"covers\":") + JsonValue(std::move(covers)).toJsonText()
                          + QStringLiteral(",\"changes\":[");
                  self->writing->gzip = std::make_unique<GzipWriter>();
                  self->writing->gzip->write(head);
                  self->writePiece();
              },
              onError());
    }

    // Row states go in pieces so other database work can run between them.
    void writePiece()
    {
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        auto w = writing;
        after(ctx,
              c->db->run([c, w](AppDatabase &db) {
                  return db.transaction([&] {
                      ReplicaKeeping keeping(db, *c->clock);
                      const auto &tables = ReplicaTables::instance().all();
                      int budget = 20000;
                      while (w->table < int(tables.size()) && budget > 0) {
                          const QString &name = tables[size_t(w->table)].name;
                          if (!w->listed) {
                              w->rowids = keeping.stateRowids(name);
                              w->next = 0;
                              w->listed = true;
                          }
                          const size_t n = std::min(size_t(budget), w->rowids.size() - w->next);
                          keeping.forEachStateTextAt(name, w->rowids, w->next, n, [&](QByteArrayView state) {
                              if (!w->first)
                                  w->gzip->write(",", 1);
                              w->first = false;
                              w->gzip->write(state.data(), state.size());
                          });
                          w->next += n;
                          budget -= int(n);
                          if (w->next >= w->rowids.size()) {
                              ++w->table;
                              w->rowids = {};
                              w->listed = false;
                          }
                      }
                      return w->table >= int(tables.size());
                  });
              }),
              [self](bool finished) {
                  if (finished)
                      self->seal();
                  else
                      self->writePiece();
              },
              onError());
    }

    void seal()
    {
        writing->gzip->write("]}", 2);
        writing->gzip->finish();
        const QByteArray compressed = writing->gzip->takeResult();
        writing.reset();
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        auto sealing =
            onPool([c, compressed]() { return VaultCipher::encrypt(compressed, c->recoveryKey, c->companyId); });
        after(ctx, sealing,
              [self](Outcome<QByteArray> outcome) {
                  const QByteArray sealed = outcome.get();
                  after(self->ctx, self->cfg->store->create(snapshotFileName(self->cfg->companyId, self->snapshotId), sealed),
                        [self](QString) { self->removeOld(1); }, self->onError());
              },
              onError());
    }

    // Keeps the new snapshot and the one before it.
    void removeOld(qsizetype index)
    {
        if (index >= snapshots.size()) {
            promise.resolve();
            return;
        }
        auto self = shared_from_this();
        after(ctx, cfg->store->remove(snapshots[index].id), [self, index]() { self->removeOld(index + 1); },
              onError());
    }
};

// ---- synchronize ----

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
    checkpointPool().start([file = path.toUtf8()] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close_v2(db);
    });
}

// Captures the local changes as row states and a packet, reading only the
// tables that may have changed since the last pass on this connection.
void captureChanges(AppDatabase &db, const Config &c)
{
    CompareMemory::Mark mark;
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
        mark = CompareMemory::mark(db);
        ReplicaKeeping keeping(db, *c.clock);
        if (!db.path().startsWith(QLatin1Char(':')) && !keeping.anyStates()) {
            restore.pages = db.selectSingle(QStringLiteral("PRAGMA wal_autocheckpoint")).at(0).toInteger();
            db.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            restore.first = true;
        }
        captured = ReplicaCapture(db, keeping, c.companyId, c.source, *c.uuids, *c.clock)
                       .run(CompareMemory::changedSince(mark), CompareMemory::writtenSince(db, mark));
    });
    CompareMemory::remember(mark, captured.compared, captured.followed);
}

struct SyncRun : std::enable_shared_from_this<SyncRun> {
    ConfigPtr cfg;
    Context ctx;
    DriveReplicaSync::Progress progressFn;
    async::Promise<ReplicaSyncResult> promise;
    ReplicaSyncResult result;
    bool firstRun = false;
    QList<VaultFile> changeFiles; // oldest first
    QList<VaultFile> snapshots;   // newest first
    std::vector<PacketPtr> toApply;
    QStringList toMark;
    QElapsedTimer timer;

    // How long each step took, for diagnostics.
    void lap(const char *step)
    {
        qCDebug(lcReplica, "%s: %lld ms", step, timer.restart());
    }

    void progress(const QString &text)
    {
        if (progressFn)
            progressFn(text);
    }

    ErrorFn onError()
    {
        auto self = shared_from_this();
        return [self](std::exception_ptr e) { self->promise.fail(e); };
    }

    void start()
    {
        timer.start();
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        after(ctx,
              c->db->run([c](AppDatabase &db) {
                  const auto companies = db.select(QStringLiteral("SELECT id FROM companies"));
                  if (companies.size() > 1 || (companies.size() == 1 && companies.front().text(u"id") != c->companyId))
                      throw StateError(QStringLiteral("A loja local não corresponde à loja do Google Drive."));
                  return db.transaction([&] {
                      ReplicaKeeping keeping(db, *c->clock);
                      return keeping.keysWithPrefix(kSeenPrefix).isEmpty();
                  });
              }),
              [self](bool first) {
                  self->firstRun = first;
                  self->capture();
              },
              onError());
    }

    void capture()
    {
        progress(QStringLiteral("A preparar os dados locais…"));
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        after(ctx, c->db->run([c](AppDatabase &db) { captureChanges(db, *c); }),
              [self]() {
                  self->lap("capture");
                  after(self->ctx, upload(self->cfg, self->ctx),
                        [self](int uploaded) {
                            self->lap("upload");
                            self->result.uploaded = uploaded;
                            self->list();
                        },
                        self->onError());
              },
              onError());
    }

    void list()
    {
        progress(QStringLiteral("A procurar dados no Google Drive…"));
        auto self = shared_from_this();
        after(ctx, cfg->store->list(packetPrefix(cfg->companyId)),
              [self](QList<VaultFile> packets) {
                  std::stable_sort(packets.begin(), packets.end(), [](const VaultFile &a, const VaultFile &b) {
                      if (a.createdTime != b.createdTime)
                          return a.createdTime < b.createdTime;
                      return a.name < b.name;
                  });
                  self->changeFiles = packets;
                  after(self->ctx, self->cfg->store->list(snapshotPrefix(self->cfg->companyId)),
                        [self](QList<VaultFile> snaps) {
                            self->snapshots = snaps;
                            self->choose();
                        },
                        self->onError());
              },
              onError());
    }

    void choose()
    {
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        after(ctx,
              c->db->run([c](AppDatabase &db) {
                  return db.transaction([&] {
                      ReplicaKeeping keeping(db, *c->clock);
                      return seenNames(keeping);
                  });
              }),
              [self](QSet<QString> seen) {
                  QList<VaultFile> toRead;
                  for (const VaultFile &f : std::as_const(self->changeFiles))
                      if (!seen.contains(f.name))
                          toRead << f;
                  if (self->firstRun && !self->snapshots.isEmpty())
                      self->readSnapshot(toRead);
                  else
                      self->readPackets(toRead);
              },
              onError());
    }

    void readSnapshot(QList<VaultFile> toRead)
    {
        progress(QStringLiteral("A descarregar o resumo da loja…"));
        auto self = shared_from_this();
        const VaultFile newest = snapshots.first();
        after(ctx, readPacket(cfg, ctx, newest, snapshotPrefix(cfg->companyId)),
              [self, newest, toRead](PacketPtr snapshot) mutable {
                  self->toApply.push_back(snapshot);
                  self->toMark << newest.name;
                  const QSet<QString> covers(snapshot->covers.cbegin(), snapshot->covers.cend());
                  QList<VaultFile> rest;
                  for (const VaultFile &f : std::as_const(toRead)) {
                      if (covers.contains(f.name))
                          self->toMark << f.name;
                      else
                          rest << f;
                  }
                  self->readPackets(rest);
              },
              onError());
    }

    void readPackets(const QList<VaultFile> &toRead)
    {
        auto self = shared_from_this();
        auto reads = std::make_shared<ParallelRead>();
        reads->cfg = cfg;
        reads->ctx = ctx;
        reads->files = toRead;
        reads->prefix = packetPrefix(cfg->companyId);
        reads->onRead = [self](int done, int total) {
            self->progress(QStringLiteral("A descarregar alterações %1 de %2…").arg(done).arg(total));
        };
        reads->start();
        after(ctx, reads->promise.future(),
              [self, toRead](std::vector<PacketPtr> packets) {
                  self->lap("list and read");
                  for (size_t i = 0; i < packets.size(); ++i) {
                      self->toApply.push_back(packets[i]);
                      self->toMark << toRead[qsizetype(i)].name;
                  }
                  self->apply();
              },
              onError());
    }

    void apply()
    {
        if (toApply.empty()) {
            finishLocal();
            return;
        }
        progress(QStringLiteral("A aplicar os dados recuperados…"));
        auto self = shared_from_this();
        ConfigPtr c = cfg;
        auto packets = toApply;
        const QStringList marks = toMark;
        after(ctx,
              c->db->run([c, packets, marks](AppDatabase &db) {
                  CompareMemory::Mark mark;
                  CaptureOutcome captured;
                  const ApplyOutcome applied = db.transaction([&] {
                      mark = CompareMemory::mark(db);
                      ReplicaKeeping keeping(db, *c->clock);
                      // Local edits made during the download become row states first.
                      captured = ReplicaCapture(db, keeping, c->companyId, c->source, *c->uuids, *c->clock)
                                     .run(CompareMemory::changedSince(mark), CompareMemory::writtenSince(db, mark));
                      db.execute(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
                      ReplicaApply merging(db, keeping, c->companyId, c->source, c->documentsDir, *c->clock);
                      for (const PacketPtr &p : packets)
                          forEachChange(*p, [&](const JsonValue &change) { merging.merge(change); });
                      merging.finish();
                      const JsonValue ok(JsonObject{{QStringLiteral("ok"), true}});
                      for (const QString &name : marks)
                          keeping.put(kSeenPrefix + name, ok);
                      return merging.outcome();
                  });
                  // The mark is from before the merge: the tables it wrote
                  // are compared again next time.
                  CompareMemory::remember(mark, captured.compared, captured.followed);
                  return applied;
              }),
              [self](ApplyOutcome outcome) {
                  self->lap("apply");
                  self->result.conflicts = outcome.conflicts;
                  self->result.received = outcome.received;
                  self->toApply.clear();
                  self->finishLocal();
              },
              onError());
    }

    void finishLocal()
    {
        progress(QStringLiteral("A finalizar a base de dados local…"));
        auto self = shared_from_this();
        after(ctx, upload(cfg, ctx),
              [self](int uploaded) {
                  self->lap("second upload");
                  self->result.uploaded += uploaded;
                  self->publishSnapshot();
              },
              onError());
    }

    void publishSnapshot()
    {
        auto run = std::make_shared<SnapshotRun>();
        run->cfg = cfg;
        run->ctx = ctx;
        run->progress = progressFn;
        run->changeFiles = changeFiles;
        run->snapshots = snapshots;
        run->start();
        auto self = shared_from_this();
        after(ctx, run->promise.future(),
              [self]() {
                  self->lap("snapshot");
                  self->promise.resolve(self->result);
              },
              onError());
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
    ConfigPtr c = config_;
    Context ctx = makeContext();
    async::Promise<int> promise;
    auto fail = [promise](std::exception_ptr e) { promise.fail(e); };
    after(ctx,
          c->db->run([c](AppDatabase &db) { captureChanges(db, *c); }),
          [c, ctx, promise, fail]() {
              after(ctx, upload(c, ctx), [promise](int count) { promise.resolve(count); }, fail);
          },
          fail);
    return promise.future();
}

QFuture<ReplicaSyncResult> DriveReplicaSync::synchronize(Progress progress)
{
    auto run = std::make_shared<SyncRun>();
    run->cfg = config_;
    run->ctx = makeContext();
    run->progressFn = std::move(progress);
    QFuture<ReplicaSyncResult> future = run->promise.future();
    run->start();
    return future;
}

} // namespace korvane
