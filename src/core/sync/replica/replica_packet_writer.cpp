#include "core/sync/replica/replica_packet_writer.h"

#include "core/sync/replica/replica_gzip.h"
#include "core/sync/replica/replica_packets.h"

namespace korvane::replica {

OutgoingPacketWriter::OutgoingPacketWriter(ReplicaKeeping &keeping, QString packetId, QString companyId)
    : keeping_(keeping), packetId_(std::move(packetId)), companyId_(std::move(companyId))
{
}

OutgoingPacketWriter::~OutgoingPacketWriter() = default;

void OutgoingPacketWriter::store(const QByteArray &compressed)
{
    const QString key = QString::fromLatin1(ReplicaKeeping::kOutPartPrefix) + packetId_ + QLatin1Char('.')
                        + QStringLiteral("%1").arg(parts_++, 6, 10, QLatin1Char('0'));
    QByteArray text;
    text.reserve((compressed.size() + 2) / 3 * 4 + 2);
    text.append('"');
    text.append(compressed.toBase64());
    text.append('"');
    keeping_.putUtf8(key.toUtf8(), text);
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
    if (!gzip_) {
        gzip_ = std::make_unique<GzipWriter>([this](const QByteArray &piece) { store(piece); });
        gzip_->write(openStreamedArray(packetHead(packetId_, companyId_), QStringLiteral("changes")));
    } else {
        gzip_->write(",", 1);
    }
    gzip_->write(changeText.data(), changeText.size());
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
    gzip_->write(QStringLiteral("],\"legacy\":") + legacyJson.toJsonText() + QLatin1Char('}'));
    gzip_->finish();
    JsonObject header{
        {QStringLiteral("id"), packetId_},
        {QStringLiteral("form"), QStringLiteral("gzip")},
        {QStringLiteral("parts"), qint64(parts_)},
        {QStringLiteral("changes"), qint64(count_)},
        {QStringLiteral("clock"), clock},
        {QStringLiteral("legacy"), legacyJson},
    };
    keeping_.put(QString::fromLatin1(ReplicaKeeping::kOutPrefix) + packetId_, JsonValue(std::move(header)));
}

} // namespace korvane::replica
