#pragma once

#include "core/sync/replica/replica_keeping.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

namespace korvane::replica {

class GzipWriter;

// An outgoing packet kept locally until it is uploaded: its changes go
// straight into a gzip stream stored in parts, so even a whole shop's first
// capture never sits in memory or in one settings value.
class OutgoingPacketWriter {
public:
    OutgoingPacketWriter(ReplicaKeeping &keeping, QString packetId, QString companyId);
    ~OutgoingPacketWriter();

    void add(const RowState &change);
    // The change's compact JSON.
    void add(const QString &changeText);
    void add(QByteArrayView changeTextUtf8);
    int count() const { return count_; }
    // Ends the packet with its legacy operation ids and stores its header.
    void finish(const QStringList &legacy, qint64 clock);

private:
    void store(const QByteArray &compressed);

    ReplicaKeeping &keeping_;
    QString packetId_;
    QString companyId_;
    std::unique_ptr<GzipWriter> gzip_;
    int count_ = 0;
    int parts_ = 0;
};

} // namespace korvane::replica
