#pragma once

#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_packets.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace korvane {
class AppDatabase;
class Clock;
class UuidGenerator;
}

namespace korvane::replica {

struct ApplyOutcome {
    int conflicts = 0;
    int received = 0;
};

// Merges incoming row versions into the row states and writes the result
// into the tables. Runs inside the caller's transaction.
class ReplicaApply {
public:
    ReplicaApply(AppDatabase &db, ReplicaKeeping &keeping, QString companyId, QString source, QString documentsDir,
                 const Clock &clock);

    // One change, already checked.
    void merge(const JsonValue &change);
    // Merges again the received rows still waiting in sync_conflicts, so
    // those that fit now are written by finish(). Call it before the packets.
    void retryWaiting();
    // Deletes and writes the touched rows, recomputes what is derived from
    // them and checks that every row's parents exist.
    void finish();

    const ApplyOutcome &outcome() const { return outcome_; }

    // Whether any received row waits to be written.
    static bool anyWaiting(AppDatabase &db);
    // The id of the sync_conflicts row of a received row waiting to be written.
    static QString waitingId(const QString &table, const QString &rowKey);
    static constexpr const char *kWaitingStatus = "waiting";

    // The local file a received picture is kept in: documents/sync-assets/<sha256>.img.
    static QString writePicture(const QString &documentsDir, const QString &base64);

private:
    struct Touched {
        const ReplicaTable *table = nullptr;
        QString rowKey;
    };

    void writeRow(const ReplicaTable &table, const RowState &state);
    void deleteRow(const ReplicaTable &table, const RowState &state);
    // Writes a touched row in a savepoint of its own; false when a
    // constraint refused it (nothing of it is written then).
    bool tryWrite(const ReplicaTable &table, const RowState &state);
    // Puts the row back as it was before this merge and keeps the received
    // version in sync_conflicts until it can be written.
    void park(const ReplicaTable &table, const QString &rowKey);
    // Parks the written rows whose parents are missing, and the deletions
    // that left rows without their parent, until nothing is missing.
    void parkOrphans(const std::vector<Touched> &written, const QSet<QString> &deletedFrom);
    bool restoreDeletedParent(const QString &childTable, qint64 rowid, qint64 fkId);
    void resolveRetried();
    // The ids whose derived values the merge may have changed, as a JSON
    // array; none when so many rows were touched that the whole shop is
    // recomputed instead.
    using Scope = std::optional<QString>;
    Scope scopeOf(std::initializer_list<std::pair<QStringView, QStringView>> columns) const;
    void refreshStock(const Scope &products);
    void refreshBalances(const Scope &customers);
    void refreshSalePayments(const Scope &sales);
    void followDerived(QStringView table, const QStringList &columns, const Scope &ids);
    // The shop works with one active warehouse. Two computers that each
    // activated one before they synchronised would leave two: the latest
    // activation (by its column clock) stays, the others go inactive here;
    // with no single latest one they are left for the owner to choose. Every computer holds the same rows after the merge, so
    // each decides alike, and the states follow the fix, so no computer
    // sends it back as an edit of its own.
    void keepOneActiveWarehouse();
    void markChanged(QStringView table, const std::vector<std::pair<QString, qint64>> &rows);

    AppDatabase &db_;
    ReplicaKeeping &keeping_;
    QString companyId_;
    QString source_;
    QString documentsDir_;
    const Clock &clock_;
    ApplyOutcome outcome_;
    // Per table, the row keys touched, in first-touch order.
    std::vector<QStringList> touched_;
    std::vector<QSet<QString>> touchedSet_;
    std::optional<QString> localDeviceId_;
    bool deviceIdRead_ = false;
    // The state each touched row had before this merge (none: it had none).
    std::vector<QHash<QString, std::optional<RowState>>> before_;
    std::vector<QSet<QString>> parked_;
    // Waiting rows merged again by retryWaiting: (table, row key).
    std::vector<Touched> retried_;
    // While merging waiting rows again: their conflicts were recorded when
    // they first arrived.
    bool retrying_ = false;
};

} // namespace korvane::replica
