#pragma once

#include "core/sync/oplog/sync_envelope.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace korvane {

// What a download brought: the envelopes not yet known, oldest first, and the
// files that could not be opened under the shop's key (altered, or sealed by
// another shop), whose envelopes were left out.
struct SyncDownload {
    QList<SyncEnvelope> envelopes;
    QStringList refusedFiles;
};

// Where the shop's computers exchange operation-log envelopes.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;
    // Stores the envelopes, in order, where the other computers read them.
    // An empty list does nothing. Errors come back through the future.
    virtual QFuture<void> upload(QList<SyncEnvelope> envelopes) = 0;
    // Every stored envelope whose operation id is not in known, sorted by
    // createdAt. May repeat an operation and return this computer's own.
    virtual QFuture<SyncDownload> download(QSet<QString> known) = 0;
};

} // namespace korvane
