#pragma once

#include "core/sync/replica/replica_digest.h"
#include "core/utils/json.h"

#include <QHash>
#include <QSet>

namespace korvane::replica {

// What this computer remembers of one table between passes: the highest
// clock among its row states, and for each bucket of row keys the digest sum
// of the rows that were present at the last look, so a pass only opens the
// buckets whose rows changed.
struct TableIndex {
    qint64 maxClock = 0;
    // False until every bucket has been compared once (new or migrated keeping).
    bool complete = false;
    QHash<quint16, DigestSum> sums;
    // Buckets written by a merge since the last look.
    QSet<quint16> dirty;
    bool changed = false;

    // The kept form: {"maxClock", "complete", "sums", "dirty"}, the last two
    // in base64 of big-endian bucket numbers (with their sums).
    JsonValue toJson() const;
    // An empty index for anything but an object.
    static TableIndex fromJson(const JsonValue &value);
};

} // namespace korvane::replica
