/*
 * Turns instants into the shop's calendar days and back, and lays report rows out by day. Day
 * limits come from StockMovementAnalytics::rangeOfDays(), so reports and stock analytics share one
 * notion of a day. salesReportRowsByDay() takes its first and last day from the window, groups the
 * rows by local date, then walks the days in order.
 */
#include "features/reports/domain/report_days.h"

#include "core/utils/date_text.h"
#include "features/inventory/domain/stock_movement_analytics.h"

#include <map>

namespace korvane {

Timestamp reportDayStartUtc(QDate date, const QTimeZone &zone)
{
    return StockMovementAnalytics::rangeOfDays(date, date, zone).start;
}

Timestamp reportDayEndUtc(QDate date, const QTimeZone &zone)
{
    return StockMovementAnalytics::rangeOfDays(date, date, zone).end;
}

QDateTime reportInclusiveEnd(Timestamp end, const QTimeZone &zone)
{
    // Calendar arithmetic, so a window ending after a 23- or 25-hour day
    // still shows that day.
    return QDateTime::fromMSecsSinceEpoch(end.millis(), zone).addDays(-1);
}

QDate reportLocalDate(Timestamp at, const QTimeZone &zone)
{
    return localDateOf(at, zone);
}

std::vector<SalesReportRow> salesReportRowsByDay(const std::vector<SalesReportRow> &rows, Timestamp from,
                                                 Timestamp to, const QTimeZone &zone)
{
    const QDate first = reportLocalDate(from, zone);
    // `to` itself is outside the window: one ending on 4 March at midnight has 3 March as its last
    // day.
    const QDate last = reportInclusiveEnd(to, zone).date();
    std::vector<SalesReportRow> result;
    if (last < first)
        return result;

    // Holds pointers into `rows`, whose targets are copied out below before the call returns.
    std::map<QDate, std::vector<const SalesReportRow *>> byDay;
    for (const SalesReportRow &row : rows)
        byDay[reportLocalDate(row.createdAt, zone)].push_back(&row);

    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const auto it = byDay.find(day);
        if (it == byDay.end()) {
            SalesReportRow placeholder;
            placeholder.createdAt = reportDayStartUtc(day, zone);
            result.push_back(placeholder);
            continue;
        }
        for (const SalesReportRow *row : it->second)
            result.push_back(*row);
    }
    return result;
}

} // namespace korvane
