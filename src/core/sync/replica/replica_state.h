#pragma once

#include "core/sync/replica/replica_tables.h"
#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace korvane::replica {

// Members of a row state (also the form of a change in packets and snapshots).
namespace key {
inline const QString table = QStringLiteral("table");
inline const QString pk = QStringLiteral("pk");
inline const QString data = QStringLiteral("data");
inline const QString clocks = QStringLiteral("clocks");
inline const QString clock = QStringLiteral("clock");
inline const QString source = QStringLiteral("source");
inline const QString revision = QStringLiteral("revision");
inline const QString base = QStringLiteral("base");
inline const QString initial = QStringLiteral("initial");
} // namespace key

// The member under key, or null.
const JsonValue &member(const JsonValue &object, QStringView name);
bool hasMember(const JsonValue &object, QStringView name);
// A copy of the object with the member replaced (or added at the end).
JsonValue withMember(const JsonValue &object, const QString &name, JsonValue value);

struct RowState {
    QString table;
    JsonValue pk;
    JsonValue data;   // null for a tombstone
    JsonValue clocks; // null for a tombstone
    qint64 clock = 0;
    QString source;
    QString revision;
    JsonValue base; // text or null
    bool initial = false;

    bool isTombstone() const { return !data.isObject(); }
    // In the member order every computer writes.
    JsonValue toJson() const;
    static RowState fromJson(const JsonValue &state);
};

// Positive when a is the newer version: by clock, then source, then revision.
int compareStates(const RowState &a, const RowState &b);

struct MergeResult {
    bool conflict = false;
    RowState state;
};
// Column by column, the newer column clock wins; none when the incoming
// version changes nothing here.
std::optional<MergeResult> mergeStates(const RowState &local, const RowState &incoming, bool concurrent);

// The primary-key object of a row in portable form, and the key its state
// is kept under (the compact JSON array of the key's values).
JsonValue primaryKeyOf(const ReplicaTable &table, const JsonValue &data);
QString rowKeyOf(const ReplicaTable &table, const JsonValue &pk);

// Brings a change made under an older schema up to this one.
JsonValue normalizeChange(const JsonValue &change, qint64 schema);
// Throws DriveFormatError when the change does not fit this shop's tables.
void validateChange(const JsonValue &change, const QString &companyId);

} // namespace korvane::replica
