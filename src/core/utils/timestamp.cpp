/*
 * Converts between QDateTime and the microsecond count, and writes that count as text; QDateTime
 * holds only whole milliseconds, so toText takes the last three digits from micros_ itself.
 */
#include "core/utils/timestamp.h"

#include <QTimeZone>

namespace korvane {

Timestamp Timestamp::fromDateTime(const QDateTime &dt)
{
    return Timestamp(dt.toMSecsSinceEpoch() * 1000, dt.timeSpec() == Qt::UTC);
}

Timestamp Timestamp::nowUtc()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millis(), utc_ ? Qt::UTC : Qt::LocalTime);
}

QString Timestamp::toText() const
{
    const QDateTime dt = toDateTime();
    QString text = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Lies in 0 to 999 before the epoch too, because millis() rounds down: -1 microsecond is
    // millisecond -1 plus 999.
    const qint64 subMillis = micros_ - millis() * 1000;
    if (subMillis != 0)
        text += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
    if (utc_)
        text += QLatin1Char('Z');
    return text;
}

} // namespace korvane
