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
    // Deletes and writes the touched rows, recomputes what is derived from
    // them and checks that every row's parents exist.
    void finish();

    const ApplyOutcome &outcome() const { return outcome_; }

    // The local file a received picture is kept in: documents/sync-assets/<sha256>.img.
    static QString writePicture(const QString &documentsDir, const QString &base64);

private:
    void writeRow(const ReplicaTable &table, const RowState &state);
    void deleteRow(const ReplicaTable &table, const RowState &state);
    void refreshBalances();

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
};

} // namespace korvane::replica
