#include "core/sync/oplog/sync_envelope.h"

#include "core/utils/sha256.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace korvane {

namespace {

const JsonValue *member(const JsonObject &object, QStringView key)
{
    for (const auto &[k, v] : object) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

QString requiredText(const JsonObject &object, const char *key)
{
    const JsonValue *v = member(object, QString::fromLatin1(key));
    if (!v || !v->isString())
        throw EnvelopeFormatError(QStringLiteral("Envelope key \"%1\" is missing or not a text.").arg(QLatin1String(key)));
    return v->toString();
}

} // namespace

Timestamp parseSyncTime(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!m.hasMatch() || !date.isValid() || !time.isValid())
        throw EnvelopeFormatError(QStringLiteral("Unreadable time \"%1\".").arg(text));
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 micros = fraction.toLongLong();
    const QString zone = m.captured(8);
    QDateTime at;
    if (zone.isEmpty()) {
        at = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        at = QDateTime(date, time, Qt::UTC);
    } else {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int offset = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        at = QDateTime(date, time, QTimeZone(zone.startsWith(QLatin1Char('-')) ? -offset : offset));
    }
    if (!at.isValid())
        throw EnvelopeFormatError(QStringLiteral("Unreadable time \"%1\".").arg(text));
    return Timestamp::fromMicros(at.toMSecsSinceEpoch() * 1000 + micros);
}

QString envelopeTimeText(Timestamp at)
{
    return QDateTime::fromMSecsSinceEpoch(at.millis(), Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

JsonObject SyncEnvelope::toJson() const
{
    return JsonObject{
        {QStringLiteral("operationId"), operationId},
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("entityType"), entityType},
        {QStringLiteral("entityId"), entityId},
        {QStringLiteral("operation"), operation},
        {QStringLiteral("version"), version},
        {QStringLiteral("payloadJson"), payloadJson},
        {QStringLiteral("checksum"), checksum},
        {QStringLiteral("createdAt"), envelopeTimeText(createdAt)},
    };
}

SyncEnvelope SyncEnvelope::fromJson(const JsonValue &value)
{
    if (!value.isObject())
        throw EnvelopeFormatError(QStringLiteral("An envelope must be a JSON object."));
    const JsonObject &o = value.object();
    SyncEnvelope e;
    e.operationId = requiredText(o, "operationId");
    e.deviceId = requiredText(o, "deviceId");
    e.entityType = requiredText(o, "entityType");
    e.entityId = requiredText(o, "entityId");
    e.operation = requiredText(o, "operation");
    const JsonValue *version = member(o, u"version");
    if (!version || !version->isInteger())
        throw EnvelopeFormatError(QStringLiteral("Envelope key \"version\" is missing or not an integer."));
    e.version = version->toInteger();
    e.payloadJson = requiredText(o, "payloadJson");
    e.checksum = requiredText(o, "checksum");
    e.createdAt = parseSyncTime(requiredText(o, "createdAt"));
    return e;
}

bool SyncEnvelope::checksumMatches() const
{
    return sha256Hex(payloadJson) == checksum;
}

} // namespace korvane
