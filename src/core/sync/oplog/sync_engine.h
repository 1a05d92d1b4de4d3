#pragma once

#include "core/errors/result.h"
#include "core/sync/oplog/sync_transport.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace korvane {

class AppDatabase;
class Clock;
class Database;

// The operation log: publishes this computer's pending outbox rows as
// envelopes through a transport, and applies the envelopes of the other
// computers at most once each (sales, stock moves and products; other kinds
// are only recorded). Keeps no state of its own between runs.
class SyncEngine {
public:
    SyncEngine(AppDatabase &db, std::shared_ptr<SyncTransport> transport);
    SyncEngine(AppDatabase &db, std::shared_ptr<SyncTransport> transport, const Clock &clock);

    // One run: upload, then download and apply. Never throws; an error of the
    // transport or the database comes back as a StorageFailure with the
    // error as cause. Call it on a thread with an event loop; the database
    // work runs on the database's worker. The database must outlive the future.
    QFuture<Result<SyncSummary>> synchronize();

    // The steps of a run, on the database's own thread.
    // Every pending outbox row, oldest first, as an envelope.
    static QList<SyncEnvelope> pendingEnvelopes(Database &db);
    // Marks the published rows "synced"; returns the ids this computer knows
    // (everything it applied, and what it just published).
    static QSet<QString> markPublished(Database &db, const QList<SyncEnvelope> &published);
    // Checks and applies the downloaded envelopes, each in a savepoint of its
    // own, committed in short batches, then rebuilds the stock balances when anything was applied.
    // A tampered envelope (checksum) is refused, neither applied nor recorded;
    // one that can never apply is recorded with its reason and left aside.
    // Storage errors end the run; envelopes applied before stay applied.
    static SyncSummary applyAll(AppDatabase &db, const QList<SyncEnvelope> &envelopes, const Clock &clock);

    // Applies one envelope inside the caller's transaction: true when it is
    // now recorded, false when it had been before.
    static bool _apply(Database &db, const SyncEnvelope &envelope, const Clock &clock);

    static QString failureMessage();

    // Envelopes committed together (each still in a savepoint of its own).
    static constexpr qsizetype kApplyBatch = 250;

private:
    static void _applySale(Database &db, const SyncEnvelope &envelope);
    static void _applyProduct(Database &db, const SyncEnvelope &envelope, const Clock &clock);
    static void _applyMovement(Database &db, const SyncEnvelope &envelope);

    AppDatabase &db_;
    std::shared_ptr<SyncTransport> transport_;
    const Clock &clock_;
};

} // namespace korvane
