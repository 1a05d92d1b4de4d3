#pragma once

#include "core/utils/timestamp.h"

#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace korvane {

class AppDatabase;
class Database;

namespace reportsums {

// The per-day sums the report queries read in place of a long period's rows
// (tables report_*, kept by triggers). Day d covers the instants
// [d * 86400 - dayOffset, (d + 1) * 86400 - dayOffset): with the offset of
// the shop's time zone a local day is one row, and where the zone's offset
// moves (summer time) a window's first and last hours are read from the rows
// instead. Sums are exact for days from salesFrom on, and for all days of
// stock and cash movements once those are filled.
struct SumState {
    qint64 dayOffset = 0;
    qint64 salesFrom = 0;
    bool stockFilled = false;
    bool cashFilled = false;
};

// salesFrom when every day is filled, and before any is.
inline constexpr qint64 kEveryDay = -100000000;
inline constexpr qint64 kNoDay = 100000000;

std::optional<SumState> readState(Database &db);

inline qint64 dayStart(qint64 day, qint64 dayOffset) { return day * 86400 - dayOffset; }
qint64 dayOfInstant(qint64 seconds, qint64 dayOffset);
// The calendar month (year * 12 + month - 1) of a day, and a month's days.
qint64 monthOfDay(qint64 day);
std::pair<qint64, qint64> daysOfMonth(qint64 month);

// A window [from, to) of seconds as whole days the sums hold (from firstExact
// on) and the rest, read from the rows.
struct Split {
    qint64 firstDay = 0;
    qint64 endDay = 0; // days [firstDay, endDay); none when equal
    std::vector<std::pair<qint64, qint64>> raw;
    bool hasDays() const { return endDay > firstDay; }
};
Split split(qint64 from, qint64 to, qint64 dayOffset, qint64 firstExact);

// What the product sums of days [firstDay, endDay) are read from: whole
// months where a month's row serves (taking off the days of the month outside
// the window when the window holds most of it, today's month's days to come),
// else days. Months before salesFrom are never used.
struct ProductPart {
    bool month = false;
    qint64 from = 0; // the month, or the first day
    qint64 to = 0;   // days only: the end day, excluded
    int sign = 1;
};
std::vector<ProductPart> productParts(qint64 firstDay, qint64 endDay, qint64 salesFrom);

// One step of the fill, in a transaction of its own: the whole days that
// hold about salesPerStep sales (newest first), or 4 x salesPerStep stock or
// cash movements by row id. dayOffset is used when the fill starts. True
// while steps remain.
inline constexpr qint64 kSalesPerStep = 5000;
bool fillStep(AppDatabase &db, qint64 dayOffset, qint64 salesPerStep = kSalesPerStep);

// Fills the sums one step per job on the database's worker, behind the jobs
// already queued, unless a fill is running or done. The day offset is that
// of the first company's time zone at `now`.
void fillInBackground(AppDatabase &db, Timestamp now);

} // namespace reportsums

} // namespace korvane
