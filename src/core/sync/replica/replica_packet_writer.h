#pragma once

#include "core/sync/replica/replica_keeping.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace korvane::replica {

class GzipWriter;

// Where a large outgoing packet's changes went: a file of raw deflate
// blocks (see GzipWriter::Form::Raw) beside the database.
struct SpilledBody {
    QString path;
    quint32 crc = 0;
    qint64 size = 0; // bytes before compression
    int changes = 0;
    // The file as written: a copy put back from elsewhere, or a changed
    // byte, is told from it before anything is sealed.
    quint32 fileCrc = 0;
    qint64 fileBytes = 0;
};

// An outgoing packet kept locally until it is uploaded: its changes go
// straight into a compressed stream, so even a whole shop's first capture
// never sits in memory. A small packet is kept in app_settings as a gzip
// stream in parts; once its changes pass spillFrom() compressed bytes and
// the database is a file, they go to a file in the spill folder instead,
// compressed once for the packet and for a snapshot made of the same changes.
class OutgoingPacketWriter {
public:
    // spillDir empty: always kept in app_settings.
    OutgoingPacketWriter(ReplicaKeeping &keeping, QString packetId, QString companyId, QString spillDir = {});
    ~OutgoingPacketWriter();

    void add(const RowState &change);
    // The change's compact JSON.
    void add(const QString &changeText);
    void add(QByteArrayView changeTextUtf8);
    // A change whose text is head followed by tail.
    void add(QByteArrayView head, QByteArrayView tail);
    int count() const { return count_; }
    // Ends the packet with its legacy operation ids and stores its header.
    // A spilled body is on disk before the header is written.
    void finish(const QStringList &legacy, qint64 clock);
    // After finish, the spilled changes, if they were.
    const std::optional<SpilledBody> &spilled() const { return spilled_; }

    // Compressed bytes past which a packet's changes go to a file.
    static qint64 spillFrom();
    // For tests: a smaller amount, so a small shop's packet spills.
    static void setSpillFrom(qint64 bytes);
    // The spill folder of a database file; empty for one in memory.
    static QString spillDirFor(const QString &databasePath);
    static QString spillFileName(const QString &packetId);

private:
    void onCompressed(const QByteArray &piece);
    void store(QByteArrayView bytes);
    void storePart(const QByteArray &compressed);

    ReplicaKeeping &keeping_;
    QString packetId_;
    QString companyId_;
    QString spillDir_;
    QByteArray head_;
    std::unique_ptr<GzipWriter> gzip_;
    std::unique_ptr<QFile> file_;
    std::optional<SpilledBody> spilled_;
    QByteArray part_;
    quint32 fileCrc_ = 0;
    qint64 fileBytes_ = 0;
    bool opened_ = false;
    int count_ = 0;
    int parts_ = 0;
};

} // namespace korvane::replica
