/*
 * Fills running sums of sales, returns, product quantities, stock movements and cash movements,
 * and works out which of those sums can answer a given time window. fillInBackground posts
 * fillStep jobs one after another; each does a bounded piece of work and records its progress in
 * the single report_sum_state row, so a later run carries on from there. Sales are filled first,
 * newest days backwards, then stock and cash movements forwards by row id. For reading, split cuts
 * a window into whole summed days and raw remainders, and productParts turns those days into month
 * and day reads.
 */
#include "features/reports/domain/report_sums.h"

#include "core/database/app_database.h"
#include "core/database/report_sums_schema.h"
#include "core/shop/shop_context.h"
#include "core/utils/log_categories.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <limits>
#include <exception>

namespace korvane::reportsums {

namespace {

// Must agree with the 86400 written out in dayStart(), since split() uses both to convert between
// days and seconds.
constexpr qint64 kSecondsPerDay = 86400;
// Bounds of "every instant" for the first and last steps.
constexpr qint64 kEarliest = std::numeric_limits<qint64>::min() / 4;
// A quarter of the integer range leaves headroom, so adding a day offset to either bound cannot
// overflow.
constexpr qint64 kLatest = std::numeric_limits<qint64>::max() / 4;

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division rounds towards zero, which would put instants just before 1970 in day 0. With a
    // = -1 and b = 86400, q is 0, the remainder is not zero and the signs differ, so the result is
    // -1.
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

const QString &totalsConflict()
{
    // The upsert adds to all six sums whichever columns the insert names, so one day row can be
    // built up by the sales, returns and stock inserts in turn. A column the insert leaves out
    // contributes its column default.
    static const QString sql = QStringLiteral(
        " ON CONFLICT (company_id, day) DO UPDATE SET sales_total_minor = sales_total_minor + "
        "excluded.sales_total_minor, sales_cost_minor = sales_cost_minor + excluded.sales_cost_minor, "
        "sale_count = sale_count + excluded.sale_count, returns_minor = returns_minor + excluded.returns_minor, "
        "stock_in_milli = stock_in_milli + excluded.stock_in_milli, "
        "stock_out_milli = stock_out_milli + excluded.stock_out_milli");
    return sql;
}

const QString &productConflict(bool months)
{
    static const QString days = QStringLiteral(
        " ON CONFLICT (company_id, day, product_id) DO UPDATE SET quantity_milli = quantity_milli + "
        "excluded.quantity_milli, total_minor = total_minor + excluded.total_minor");
    // The text "day," occurs just once, in the conflict target, so the replacement changes the key
    // column and leaves the added sums alone. Another "day," in the text above would be renamed
    // too.
    static const QString inMonths = QString(days).replace(QStringLiteral("day,"), QStringLiteral("month,"));
    return months ? inMonths : days;
}

// The sales, lines and returns stamped in [from, to), which are days
// [firstDay, endDay): the triggers have written none of them yet.
void fillSales(AppDatabase &db, qint64 from, qint64 to, qint64 firstDay, qint64 endDay)
{
    // All statements that use this condition give the sales table the alias s, and the joined
    // state row must already exist: with report_sum_state empty the joins yield nothing and no
    // sums are written.
    const QString counted = countedSale(QStringLiteral("s"));
    const QString saleDay = dayOf(QStringLiteral("s.created_at"));
    const QString returnDay = dayOf(QStringLiteral("r.created_at"));
    db.execute(QStringLiteral("INSERT INTO report_day_totals (company_id, day, sales_total_minor, sales_cost_minor, "
                              "sale_count) SELECT s.company_id, %1, SUM(s.total_minor), SUM(s.cost_minor), COUNT(*) "
                              "FROM report_sum_state st, sales s WHERE s.created_at >= ?1 AND s.created_at < ?2 AND %2 "
                              "GROUP BY s.company_id, %1")
                   .arg(saleDay, counted)
                   + totalsConflict(),
               {from, to});
    // A return counts on the day it was made, not the day of its sale, and only while that sale
    // itself counts. Its sale may therefore lie outside [from, to).
    db.execute(QStringLiteral("INSERT INTO report_day_totals (company_id, day, returns_minor) "
                              "SELECT s.company_id, %1, SUM(r.total_minor) FROM report_sum_state st, sale_returns r "
                              "JOIN sales s ON s.id = r.sale_id WHERE r.created_at >= ?1 AND r.created_at < ?2 "
                              "AND r.deleted_at IS NULL AND %2 GROUP BY s.company_id, %1")
                   .arg(returnDay, counted)
                   + totalsConflict(),
               {from, to});
    db.execute(QStringLiteral("INSERT INTO report_product_days (company_id, day, product_id, quantity_milli, total_minor) "
                              "SELECT s.company_id, %1, si.product_id, SUM(si.quantity_milli), SUM(si.total_minor) "
                              "FROM report_sum_state st, sales s JOIN sale_items si ON si.sale_id = s.id "
                              "WHERE s.created_at >= ?1 AND s.created_at < ?2 AND %2 "
                              "GROUP BY s.company_id, %1, si.product_id")
                   .arg(saleDay, counted)
                   + productConflict(false),
               {from, to});
    // Runs last because it adds up the product days written just above. It reads them by day
    // number, so those days must hold nothing from earlier, or that part would be added to the
    // months a second time. One month can be built over several steps, each adding its own days.
    db.execute(QStringLiteral("INSERT INTO report_product_months (company_id, month, product_id, quantity_milli, "
                              "total_minor) SELECT company_id, %1, product_id, SUM(quantity_milli), SUM(total_minor) "
                              "FROM report_product_days WHERE day >= ?1 AND day < ?2 GROUP BY company_id, %1, product_id")
                   .arg(monthOf(QStringLiteral("day")))
                   + productConflict(true),
               {firstDay, endDay});
}

// One per database, reached through attachment(), so that fillInBackground and the posted steps
// share the same flag.
struct FillRun {
    std::atomic<bool> running{false};
};

void postStep(AppDatabase &db, qint64 dayOffset)
{
    // Each step is a separate job that posts its successor, instead of one long loop, so that
    // other jobs get their turn between steps.
    db.post([dayOffset](AppDatabase &db) {
        bool more = false;
        try {
            more = fillStep(db, dayOffset);
        } catch (const std::exception &e) {
            // The report queries read the rows where the sums are not filled:
            // a fill that failed leaves them slower, never wrong.
            qCWarning(lcReports, "report sums: fill step failed: %s", e.what());
        }
        // An exception leaves more false, so a failed step ends the run and clears the flag as a
        // finished one does. A later fillInBackground can then start again from the recorded
        // state.
        if (more)
            postStep(db, dayOffset);
        else
            db.attachment<FillRun>()->running = false;
    });
}

} // namespace

// Empty until the first fillStep has inserted the row, which callers must tell apart from a state
// with nothing filled yet.
std::optional<SumState> readState(Database &db)
{
    const auto row = db.selectFirst(
        QStringLiteral("SELECT day_offset, sales_from, stock_filled, cash_filled FROM report_sum_state WHERE id = 1"));
    if (!row)
        return std::nullopt;
    return SumState{row->at(0).toInteger(), row->at(1).toInteger(), row->at(2).toInteger() != 0,
                          row->at(3).toInteger() != 0};
}

qint64 dayOfInstant(qint64 seconds, qint64 dayOffset)
{
    // The offset is added before dividing, so days begin at local midnight. With an offset of
    // -10800, instant 7200 becomes -3600 and falls in day -1, the local evening before.
    return floorDiv(seconds + dayOffset, kSecondsPerDay);
}

qint64 monthOfDay(qint64 day)
{
    // Day 0 is 1 January 1970 and gives 1970 * 12 + 0 = 23640; day 31 is 1 February and gives
    // 23641.
    const QDate date = QDate(1970, 1, 1).addDays(day);
    return qint64(date.year()) * 12 + date.month() - 1;
}

std::pair<qint64, qint64> daysOfMonth(qint64 month)
{
    const QDate epoch(1970, 1, 1);
    // Undoes monthOfDay: 23641 splits into year 1970 and month 2, which gives the days [31, 59).
    // The end day is excluded.
    const QDate first(int(floorDiv(month, 12)), int(month - floorDiv(month, 12) * 12) + 1, 1);
    return {epoch.daysTo(first), epoch.daysTo(first.addMonths(1))};
}

Split split(qint64 from, qint64 to, qint64 dayOffset, qint64 firstExact)
{
    Split s;
    if (to <= from)
        return s;
    // The first day is rounded up and the end down, so only days wholly inside the window are
    // used. With offset 3600, the window [0, 172800) gives first = 1 and end = 2, leaving [0,
    // 82800) and [169200, 172800) to be read from the rows. firstExact can push the first day
    // later, which lengthens the leading raw part.
    const qint64 first = std::max(floorDiv(from + dayOffset + kSecondsPerDay - 1, kSecondsPerDay), firstExact);
    const qint64 end = floorDiv(to + dayOffset, kSecondsPerDay);
    // No whole summed day fits, either because the window is short or because the sums do not
    // reach back far enough. The window stays in one raw piece and hasDays() is false.
    if (first >= end) {
        s.raw.push_back({from, to});
        return s;
    }
    s.firstDay = first;
    s.endDay = end;
    if (from < dayStart(first, dayOffset))
        s.raw.push_back({from, dayStart(first, dayOffset)});
    if (dayStart(end, dayOffset) < to)
        s.raw.push_back({dayStart(end, dayOffset), to});
    return s;
}

std::vector<ProductPart> productParts(qint64 firstDay, qint64 endDay, qint64 salesFrom)
{
    std::vector<ProductPart> parts;
    // Drops empty ranges, so the calls below need not check whether a month has days left over at
    // either end.
    const auto days = [&](qint64 from, qint64 to, int sign) {
        if (from < to)
            parts.push_back({false, from, to, sign});
    };
    // Months of the years 1 to 9998 only: the sums keep no calendar month
    // outside 0000 to 9999.
    constexpr qint64 kFirstMonth = 12;
    constexpr qint64 kEndMonth = 9999 * 12;
    qint64 day = firstDay;
    while (day < endDay) {
        const qint64 month = monthOfDay(day);
        // From the first day outside the supported months, the whole rest of the range is read as
        // days, even if later months would be supported.
        if (month < kFirstMonth || month >= kEndMonth) {
            days(day, endDay, 1);
            break;
        }
        const auto [monthStart, monthEnd] = daysOfMonth(month);
        const qint64 to = std::min(endDay, monthEnd);
        const bool whole = day == monthStart && to == monthEnd;
        // Compares the days inside the window with those outside. For days [10, 59), January has
        // 21 of 31 days inside, so its month row is used and days [0, 10) are subtracted; February
        // is whole. Days [16, 31) are 15 of 31, not more than half, and are read as days.
        const bool most = (to - day) * 2 > monthEnd - monthStart;
        // The month must start at or after salesFrom: a month that is only partly filled would
        // lack its earlier days, and subtracting days from it would give wrong sums.
        if (monthStart >= salesFrom && (whole || most)) {
            parts.push_back({true, month, 0, 1});
            days(monthStart, day, -1);
            days(to, monthEnd, -1);
        } else {
            days(day, to, 1);
        }
        day = to;
    }
    return parts;
}

bool fillStep(AppDatabase &db, qint64 dayOffset, qint64 salesPerStep)
{
    // The sums and the progress mark change in the same transaction. If they could be saved apart,
    // a repeated step would count rows twice or leave some out.
    return db.transaction([&] {
        std::optional<SumState> state = readState(db);
        if (!state) {
            db.execute(QStringLiteral("INSERT INTO report_sum_state (id, day_offset, sales_from, stock_filled, "
                                      "cash_filled) VALUES (1, ?, ?, 0, 0)"),
                       {dayOffset, kNoDay});
            state = SumState{dayOffset, kNoDay, false, false};
        }
        // The stored offset wins over the argument. Days already summed were cut with it, so
        // changing it halfway would mix two meanings of a day in one table.
        const qint64 offset = state->dayOffset;
        if (state->salesFrom != kEveryDay) {
            const qint64 end = state->salesFrom;
            // The first step has no upper day yet and uses kLatest, so sales stamped in the future
            // are included.
            const qint64 to = end == kNoDay ? kLatest : dayStart(end, offset);
            // Down to the day of the step's oldest sale, whole days; the
            // last step takes everything older, returns included.
            const auto oldest = db.selectFirst(QStringLiteral("SELECT created_at FROM sales WHERE created_at < ? "
                                                              "ORDER BY created_at DESC LIMIT 1 OFFSET ?"),
                                               {to, salesPerStep});
            // The row found is the one after salesPerStep newer sales, and its whole day is taken.
            // With salesPerStep 2 and sales on days 9, 9, 8, 8 and 7, the third is on day 8, so
            // the step takes four sales and the next one takes day 7 with all older days. Since
            // that sale is earlier than the previous front, each step moves back at least one day.
            const qint64 first = oldest ? dayOfInstant(oldest->at(0).toInteger(), offset) : kEveryDay;
            fillSales(db, first == kEveryDay ? kEarliest : dayStart(first, offset), to, first, end);
            db.execute(QStringLiteral("UPDATE report_sum_state SET sales_from = ? WHERE id = 1"), {first});
            // True even after the last sales step; the next step reads the state again and moves
            // on to the movements.
            return true;
        }
        // Movements by row id, a run of rows a step: the triggers keep the
        // rows below the step's front, the steps still to come read the rest.
        const QString movementDay = dayOf(QStringLiteral("m.created_at"));
        // Sums one run of rows, starting at the stored front, and returns true once the table is
        // done. The names are put into the SQL as text because SQLite cannot bind identifiers, so
        // they must stay literals.
        const auto fillRows = [&](const char *table, const char *front, const char *filled, const QString &sumSql) {
            const qint64 from = db.selectSingle(QStringLiteral("SELECT %1 FROM report_sum_state WHERE id = 1")
                                                    .arg(QLatin1String(front)))
                                    .at(0)
                                    .toInteger();
            // Finds the row that opens the next run. With the default step of 5000, a front of 1
            // and row ids 1 to 25000, this is row 20001: the step sums [1, 20001), and the
            // following one finds no further row and runs to kLatest.
            const auto next = db.selectFirst(QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= ? ORDER BY rowid "
                                                            "LIMIT 1 OFFSET ?")
                                                 .arg(QLatin1String(table)),
                                             {from, salesPerStep * 4});
            const qint64 to = next ? next->at(0).toInteger() : kLatest;
            db.execute(sumSql, {from, to});
            if (next)
                db.execute(QStringLiteral("UPDATE report_sum_state SET %1 = ? WHERE id = 1").arg(QLatin1String(front)),
                           {to});
            else
                db.execute(QStringLiteral("UPDATE report_sum_state SET %1 = 1 WHERE id = 1").arg(QLatin1String(filled)));
            return !next;
        };
        if (!state->stockFilled) {
            // Signed quantities are separated into two positive sums: a movement of -5 adds 0 to
            // stock_in_milli and 5 to stock_out_milli.
            const bool done = fillRows(
                "inventory_movements", "stock_rowid", "stock_filled",
                QStringLiteral("INSERT INTO report_day_totals (company_id, day, stock_in_milli, stock_out_milli) "
                               "SELECT m.company_id, %1, SUM(MAX(m.quantity_milli, 0)), SUM(MAX(-m.quantity_milli, 0)) "
                               "FROM report_sum_state st, inventory_movements m WHERE m.rowid >= ?1 AND m.rowid < ?2 "
                               "AND m.deleted_at IS NULL GROUP BY m.company_id, %1")
                        .arg(movementDay)
                    + totalsConflict());
            // Finishing stock ends the fill only if cash is already done; otherwise one more step
            // is needed to start on it.
            return !done || !state->cashFilled;
        }
        if (!state->cashFilled) {
            // Cash is summed per session and day, not per company, so it has its own table and
            // conflict clause.
            return !fillRows(
                "cash_movements", "cash_rowid", "cash_filled",
                QStringLiteral("INSERT INTO report_cash_days (cash_session_id, day, cash_in_minor, cash_out_minor) "
                               "SELECT m.cash_session_id, %1, SUM(MAX(m.amount_minor, 0)), SUM(MAX(-m.amount_minor, 0)) "
                               "FROM report_sum_state st, cash_movements m WHERE m.rowid >= ?1 AND m.rowid < ?2 "
                               "AND m.deleted_at IS NULL GROUP BY m.cash_session_id, %1 "
                               "ON CONFLICT (cash_session_id, day) DO UPDATE SET cash_in_minor = cash_in_minor + "
                               "excluded.cash_in_minor, cash_out_minor = cash_out_minor + excluded.cash_out_minor")
                    .arg(movementDay));
        }
        return false;
    });
}

void fillInBackground(AppDatabase &db, Timestamp now)
{
    const auto run = db.attachment<FillRun>();
    // exchange tests and sets the flag in one operation, so two callers at the same moment cannot
    // both start a chain of steps.
    if (run->running.exchange(true))
        return;
    const auto state = readState(db);
    // All three parts must be complete. Otherwise steps are posted, and each finds its own place
    // from the state row.
    if (state && state->salesFrom == kEveryDay && state->stockFilled && state->cashFilled) {
        run->running = false;
        return;
    }
    // Stays 0, which means UTC days, when there is no company yet. The value matters only if the
    // first step still has to create the state row.
    qint64 offset = 0;
    if (const auto company = readCompany(db)) {
        const QTimeZone zone = ShopContext(db).timeZone(company->id);
        offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(now.sqlSeconds(), Qt::UTC));
    }
    postStep(db, offset);
}

} // namespace korvane::reportsums
