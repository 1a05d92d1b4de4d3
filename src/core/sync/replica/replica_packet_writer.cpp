/*
 * Builds one outgoing packet as a compressed stream while its changes arrive, then stores a header
 * saying how to put it together again. Changes pass from add through a raw deflate writer, whose
 * output comes back to onCompressed; the first piece settles whether the bytes go to a file or to
 * numbered parts in settings. The JSON before and after the changes stays out of that writer.
 * finish must end the packet, or the destructor deletes the file.
 */
#include "core/sync/replica/replica_packet_writer.h"

#include "core/network/drive_errors.h"
#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_packets.h"
#include "core/utils/durable_file.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace korvane::replica {

namespace {

// A settings part holds about this many compressed bytes.
constexpr qsizetype kPartBytes = 4 * 1024 * 1024;
std::atomic<qint64> spillFromBytes{4 * 1024 * 1024};

} // namespace

qint64 OutgoingPacketWriter::spillFrom()
{
    return spillFromBytes;
}

void OutgoingPacketWriter::setSpillFrom(qint64 bytes)
{
    spillFromBytes = bytes;
}

QString OutgoingPacketWriter::spillDirFor(const QString &databasePath)
{
    // A leading colon marks names such as SQLite's ":memory:", which have no folder to spill
    // beside. A path "shop.db" gives "shop.db-replica-out".
    if (databasePath.isEmpty() || databasePath.startsWith(QLatin1Char(':')))
        return {};
    return databasePath + QStringLiteral("-replica-out");
}

QString OutgoingPacketWriter::spillFileName(const QString &packetId)
{
    return packetId + QStringLiteral(".deflate");
}

OutgoingPacketWriter::OutgoingPacketWriter(ReplicaKeeping &keeping, QString packetId, QString companyId,
                                           QString spillDir)
    : keeping_(keeping), packetId_(std::move(packetId)), companyId_(std::move(companyId)),
      spillDir_(std::move(spillDir))
{
}

OutgoingPacketWriter::~OutgoingPacketWriter()
{
    gzip_.reset();
    // Unfinished: the transaction it was part of does not keep it.
    if (file_ && !spilled_) {
        file_->close();
        QFile::remove(file_->fileName());
    }
}

void OutgoingPacketWriter::storePart(const QByteArray &compressed)
{
    // Padding to six digits makes key order match part order: part 10 ("000010") sorts after part
    // 9 ("000009"). parts_ ends as the count the header records.
    const QString key = QString::fromLatin1(ReplicaKeeping::kOutPartPrefix) + packetId_ + QLatin1Char('.')
                        + QStringLiteral("%1").arg(parts_++, 6, 10, QLatin1Char('0'));
    QByteArray text;
    // Base64 takes 4 characters for each 3 bytes begun, plus two quotes: 4 bytes need 8 + 2 = 10.
    // It holds nothing JSON must escape.
    text.reserve((compressed.size() + 2) / 3 * 4 + 2);
    text.append('"');
    text.append(compressed.toBase64());
    text.append('"');
    keeping_.putUtf8(key.toUtf8(), text);
}

// Bytes of the gzip stream kept in settings, a part at a time.
void OutgoingPacketWriter::store(QByteArrayView bytes)
{
    part_.append(bytes.data(), bytes.size());
    if (part_.size() >= kPartBytes)
        storePart(std::exchange(part_, {}));
}

void OutgoingPacketWriter::onCompressed(const QByteArray &piece)
{
    // Only the first piece can choose the file: opened_ is set as soon as one goes to settings,
    // and bytes stored there are not moved.
    if (!file_ && !opened_ && !spillDir_.isEmpty() && piece.size() >= spillFrom()) {
        QDir().mkpath(spillDir_);
        file_ = std::make_unique<QFile>(spillDir_ + QLatin1Char('/') + spillFileName(packetId_));
        if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throwCannotWrite(*file_);
    }
    if (file_) {
        if (file_->write(piece) != piece.size())
            throwCannotWrite(*file_);
        fileCrc_ = crc32Of(piece, fileCrc_);
        fileBytes_ += piece.size();
        return;
    }
    if (!opened_) {
        opened_ = true;
        store(GzipJoin().open(head_)); // the same bytes finish's join opens with
    }
    store(piece);
}

void OutgoingPacketWriter::add(const RowState &change)
{
    add(change.toJson().toJsonText());
}

void OutgoingPacketWriter::add(const QString &changeText)
{
    add(QByteArrayView(changeText.toUtf8()));
}

void OutgoingPacketWriter::add(QByteArrayView changeText)
{
    add(changeText, {});
}

void OutgoingPacketWriter::add(QByteArrayView head, QByteArrayView tail)
{
    if (!gzip_) {
        head_ = openStreamedArray(packetHead(packetId_, companyId_), QStringLiteral("changes"));
        gzip_ = std::make_unique<GzipWriter>([this](const QByteArray &piece) { onCompressed(piece); },
                                             GzipWriter::Form::Raw);
    } else {
        // A comma goes before every change but the first, so the array never ends in one; it
        // counts in the stream's size and crc.
        gzip_->write(",", 1);
    }
    gzip_->write(head.data(), head.size());
    if (!tail.isEmpty())
        gzip_->write(tail.data(), tail.size());
    ++count_;
}

void OutgoingPacketWriter::finish(const QStringList &legacy, qint64 clock)
{
    if (!gzip_)
        return;
    JsonArray ids;
    ids.reserve(size_t(legacy.size()));
    for (const QString &id : legacy)
        ids.emplace_back(id);
    const JsonValue legacyJson(std::move(ids));
    // Closes the array and the object: legacy ids a and b give ],"legacy":["a","b"]} here.
    const QByteArray tail = (QStringLiteral("],\"legacy\":") + legacyJson.toJsonText() + QLatin1Char('}')).toUtf8();
    // Has to come before the file_ test: ending the stream can hand over a last piece, which may
    // also be the first and so choose the place.
    gzip_->finish();
    const quint32 crc = gzip_->crc();
    const qint64 size = gzip_->bytesIn();
    gzip_.reset();
    JsonObject header;
    if (file_) {
        if (!file_->flush())
            throwCannotWrite(*file_);
        file_->close();
        // On disk before the header that names it can be.
        syncFileToDisk(file_->fileName());
        syncFolderToDisk(spillDir_);
        // Once set, this makes the destructor keep the file, so it waits until the file is closed
        // and synced.
        spilled_ = SpilledBody{file_->fileName(), crc, size, count_, fileCrc_, fileBytes_};
        header = {
            {QStringLiteral("id"), packetId_},
            {QStringLiteral("form"), QStringLiteral("deflate-file")},
            {QStringLiteral("file"), spillFileName(packetId_)},
            {QStringLiteral("head"), QString::fromUtf8(head_)},
            {QStringLiteral("tail"), QString::fromUtf8(tail)},
            {QStringLiteral("crc"), qint64(crc)},
            {QStringLiteral("size"), size},
            {QStringLiteral("fileCrc"), qint64(fileCrc_)},
            {QStringLiteral("fileBytes"), fileBytes_},
            {QStringLiteral("changes"), qint64(count_)},
            {QStringLiteral("clock"), clock},
            {QStringLiteral("legacy"), legacyJson},
        };
    } else {
        // The join takes up the head again because a gzip trailer's checksum and length cover
        // head, changes and tail together; its opening bytes are stored only if onCompressed has
        // not done so.
        GzipJoin join;
        const QByteArray opening = join.open(head_);
        if (!opened_)
            store(opening);
        join.piece(crc, size);
        store(join.close(tail));
        if (!part_.isEmpty())
            storePart(std::exchange(part_, {}));
        header = {
            {QStringLiteral("id"), packetId_},
            {QStringLiteral("form"), QStringLiteral("gzip")},
            {QStringLiteral("parts"), qint64(parts_)},
            {QStringLiteral("changes"), qint64(count_)},
            {QStringLiteral("clock"), clock},
            {QStringLiteral("legacy"), legacyJson},
        };
    }
    keeping_.put(QString::fromLatin1(ReplicaKeeping::kOutPrefix) + packetId_, JsonValue(std::move(header)));
}

} // namespace korvane::replica
