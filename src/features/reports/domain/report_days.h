#pragma once

#include "core/utils/timestamp.h"
#include "features/reports/domain/report_records.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace korvane {

// Reports count the shop's calendar days: a day runs from midnight to
// midnight in the shop's time zone, and a window of days is half-open,
// [first day's start, the start of the day after the last).

// The first instant of the day (midnight, or the first hour that exists
// where clocks skip midnight).
Timestamp reportDayStartUtc(QDate date, const QTimeZone &zone);
// The first instant of the following day.
Timestamp reportDayEndUtc(QDate date, const QTimeZone &zone);
// The start of the last day a window ending at `end` includes, in the zone:
// the local time of end one calendar day earlier.
QDateTime reportInclusiveEnd(Timestamp end, const QTimeZone &zone);
// The calendar date of an instant in the zone.
QDate reportLocalDate(Timestamp at, const QTimeZone &zone);

// Every day of [from, to) in order, each with its rows (in their given order)
// or, when it has none, one placeholder row at the day's start. Rows dated
// outside those days are dropped; a window whose last day lies before its
// first gives nothing.
std::vector<SalesReportRow> salesReportRowsByDay(const std::vector<SalesReportRow> &rows, Timestamp from,
                                                 Timestamp to, const QTimeZone &zone);

} // namespace korvane
