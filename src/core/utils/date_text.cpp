/*
 * Turns instants into day-first text or a calendar date through QDateTime in a given zone.
 */
#include "core/utils/date_text.h"

#include <QDateTime>

namespace korvane {

namespace {

QDateTime inZone(Timestamp at, const QTimeZone &zone)
{
    // An invalid zone is replaced by the system's, so both formatters still return a readable
    // date.
    return QDateTime::fromMSecsSinceEpoch(at.millis(), zone.isValid() ? zone : QTimeZone::systemTimeZone());
}

} // namespace

QString formatDateTime(Timestamp at, const QTimeZone &zone)
{
    return inZone(at, zone).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString formatDate(Timestamp at, const QTimeZone &zone)
{
    return inZone(at, zone).toString(QStringLiteral("dd/MM/yyyy"));
}

QDate localDateOf(Timestamp at, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(at.millis(), zone).date();
}

} // namespace korvane
