#include "core/sync/oplog/sync_envelope.h"

#include "core/utils/sha256.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <optional>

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

// Local time within one hour of one day, where it runs evenly: the instant
// of its first second. Converting a local time asks the system's time zone
// every time; envelopes come in runs of the same hour, so the hour is kept.
struct LocalHour {
    QDate date;
    int hour = -1;
    qint64 startMs = 0;
};

// The instant of a local date and time; the hour's start is worked out once
// and kept while the hour runs evenly (no change of offset inside it).
// None when the time does not exist there (skipped by a change of offset).
std::optional<qint64> localMsecs(const QDate &date, const QTime &time)
{
    thread_local LocalHour kept;
    if (kept.date != date || kept.hour != time.hour()) {
        const QDateTime first(date, QTime(time.hour(), 0, 0), Qt::LocalTime);
        const QDateTime last(date, QTime(time.hour(), 59, 59), Qt::LocalTime);
        if (!first.isValid() || !last.isValid() ||
            last.toMSecsSinceEpoch() - first.toMSecsSinceEpoch() != 3599 * 1000) {
            const QDateTime at(date, time, Qt::LocalTime);
            if (!at.isValid())
                return std::nullopt;
            return at.toMSecsSinceEpoch();
        }
        kept = LocalHour{date, time.hour(), first.toMSecsSinceEpoch()};
    }
    return kept.startMs + (time.minute() * 60 + time.second()) * 1000 + time.msec();
}

// The local offset from UTC over one hour of UTC time in which it does not change.
struct UtcHour {
    qint64 startMs = -1;
    qint64 offsetMs = 0;
};

qint64 localOffsetMsecs(qint64 utcMs)
{
    constexpr qint64 kHour = 3600 * 1000;
    thread_local UtcHour kept;
    const qint64 start = utcMs - ((utcMs % kHour) + kHour) % kHour;
    if (kept.startMs != start) {
        const qint64 first = QDateTime::fromMSecsSinceEpoch(start, Qt::LocalTime).offsetFromUtc();
        const qint64 last = QDateTime::fromMSecsSinceEpoch(start + kHour - 1, Qt::LocalTime).offsetFromUtc();
        if (first != last)
            return qint64(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc()) * 1000;
        kept = UtcHour{start, first * 1000};
    }
    return kept.offsetMs;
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
        const std::optional<qint64> ms = localMsecs(date, time);
        if (!ms)
            throw EnvelopeFormatError(QStringLiteral("Unreadable time \"%1\".").arg(text));
        return Timestamp::fromMicros(*ms * 1000 + micros);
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
    // The local wall time written as if it were UTC: the same text, without
    // asking the time zone for every envelope.
    const qint64 ms = at.millis();
    return QDateTime::fromMSecsSinceEpoch(ms + localOffsetMsecs(ms), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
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

void SyncEnvelope::writeJson(QString &out) const
{
    const auto text = [&out](QLatin1String key, QStringView value) {
        out += key;
        writeJsonString(out, value);
    };
    text(QLatin1String("{\"operationId\":"), operationId);
    text(QLatin1String(",\"deviceId\":"), deviceId);
    text(QLatin1String(",\"entityType\":"), entityType);
    text(QLatin1String(",\"entityId\":"), entityId);
    text(QLatin1String(",\"operation\":"), operation);
    out += QLatin1String(",\"version\":");
    out += QString::number(version);
    text(QLatin1String(",\"payloadJson\":"), payloadJson);
    text(QLatin1String(",\"checksum\":"), checksum);
    text(QLatin1String(",\"createdAt\":"), envelopeTimeText(createdAt));
    out += QLatin1Char('}');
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
