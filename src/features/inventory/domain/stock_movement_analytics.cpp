/*
 * Turns inventory movements and balances into the figures of a stock analysis: totals per unit, a
 * series of days and ranked product bars. A period is first resolved to a half-open range of
 * instants in a given time zone; the queries then narrow the movements with a MovementTimeIndex
 * span and filter them by exact time. The SQL is assembled from shared fragments with positional
 * placeholders, so each list of bound values must follow the order of the text. Quantities stay in
 * thousandths until MovementSummary formats them.
 */
#include "features/inventory/domain/stock_movement_analytics.h"

#include "core/database/app_database.h"
#include "core/shop/shop_context.h"
#include "core/utils/money.h"
#include "features/inventory/domain/movement_time_index.h"

#include <QDateTime>

#include <algorithm>

namespace korvane {

namespace {

// Transfers are neither incoming nor outgoing: they are counted once, by
// their outgoing half, as transfers.
#define KORVANE_NOT_TRANSFER "im.movement_type NOT IN ('transferIn', 'transferOut')"
// With rows of +5000 received, -2000 sold, and a transfer of -3000 and +3000, this gives 5000,
// kOutgoing 2000 and kTransferred 3000. COALESCE turns the null sum of an empty set into 0.
const QString kIncoming = QStringLiteral(
    "COALESCE(SUM(CASE WHEN im.quantity_milli > 0 AND " KORVANE_NOT_TRANSFER " THEN im.quantity_milli ELSE 0 END), 0)");
const QString kOutgoing = QStringLiteral(
    "COALESCE(SUM(CASE WHEN im.quantity_milli < 0 AND " KORVANE_NOT_TRANSFER " THEN -im.quantity_milli ELSE 0 END), 0)");
// Sale rows are summed with the sign turned, so a sale stored as -2000 adds 2000.
const QString kSold =
    QStringLiteral("COALESCE(SUM(CASE WHEN im.movement_type = 'sale' THEN -im.quantity_milli ELSE 0 END), 0)");
const QString kTransferred =
    QStringLiteral("COALESCE(SUM(CASE WHEN im.movement_type = 'transferOut' THEN -im.quantity_milli ELSE 0 END), 0)");
const QString kNotTransfer = QStringLiteral(KORVANE_NOT_TRANSFER);
#undef KORVANE_NOT_TRANSFER

// The rows of the period: the span keeps the read to the period's rows, the
// times keep it exact. Its values come from periodBinds.
QString periodRows(const MovementTimeIndex::Span &span)
{
    // The span's placeholders come first, then company, start and end; periodBinds must fill them
    // in this same order. The end is exclusive, so adjoining periods never share a movement.
    return span.condition(QStringLiteral("im"))
           + QStringLiteral(" AND im.company_id = ? AND im.created_at >= ? AND im.created_at < ? "
                            "AND im.deleted_at IS NULL");
}

SqlValues periodBinds(const MovementTimeIndex::Span &span, const QString &companyId, const AnalyticsRange &range)
{
    SqlValues binds;
    span.bind(binds);
    binds.insert(binds.end(), {companyId, range.start, range.end});
    return binds;
}

// The day's first instant: where clocks skip midnight, the first hour that exists.
Timestamp midnight(QDate date, const QTimeZone &zone)
{
    for (int hour = 0; hour < 3; ++hour) {
        const QDateTime start(date, QTime(hour, 0), zone);
        if (start.isValid())
            return Timestamp::fromDateTime(start);
    }
    // Reached when none of the three hours is valid, as with an invalid time zone; the day then
    // starts at midnight UTC.
    return Timestamp::fromDateTime(QDateTime(date, QTime(0, 0), Qt::UTC));
}

} // namespace

StockMovementAnalytics::StockMovementAnalytics(AppDatabase &db) : db_(db) {}

QStringList StockMovementAnalytics::tables()
{
    return {QStringLiteral("products"), QStringLiteral("units"), QStringLiteral("inventory_balances"),
            QStringLiteral("inventory_movements")};
}

StreamHandle StockMovementAnalytics::watchChanges(AppDatabase &db, QObject *context, std::function<void()> onChange)
{
    // A statement that reads every table and returns nothing: its stream says
    // when a commit wrote one of them.
    QStringList reads;
    // LIMIT 0 makes each subquery yield null, so no table data is read out, yet the statement
    // still names every table the stream has to follow.
    for (const QString &table : tables())
        reads << QStringLiteral("(SELECT rowid FROM %1 LIMIT 0)").arg(table);
    return db.watch(QStringLiteral("SELECT ") + reads.join(QStringLiteral(", ")), {}, context,
                    [onChange = std::move(onChange)](const std::vector<ResultRow> &) { onChange(); });
}

AnalyticsRange StockMovementAnalytics::rangeForPeriod(AnalyticsPeriod period,
                                                      const std::optional<AnalyticsRange> &custom, Timestamp now,
                                                      const QTimeZone &zone)
{
    // A custom period without a range falls through to the switch and ends up as the last thirty
    // days.
    if (period == AnalyticsPeriod::custom && custom)
        return *custom;
    const QDate date = QDateTime::fromMSecsSinceEpoch(now.millis(), zone).date();
    // The end is the start of tomorrow in the zone, found by calendar date and not by adding 24
    // hours, so days of 23 or 25 hours come out whole.
    const Timestamp end = midnight(date.addDays(1), zone);
    switch (period) {
    case AnalyticsPeriod::today:
        return {midnight(date, zone), end};
    case AnalyticsPeriod::sevenDays:
        // Today is one of the seven days, hence 6 back: on 10 March the range runs from the start
        // of the 4th to the start of the 11th.
        return {midnight(date.addDays(-6), zone), end};
    case AnalyticsPeriod::month:
        return {midnight(QDate(date.year(), date.month(), 1), zone), end};
    case AnalyticsPeriod::thirtyDays:
    case AnalyticsPeriod::custom:
        break;
    }
    // The same reckoning for thirty days: today and the 29 before it.
    return {midnight(date.addDays(-29), zone), end};
}

AnalyticsRange StockMovementAnalytics::rangeOfDays(QDate first, QDate last, const QTimeZone &zone)
{
    // The last day is included, so the exclusive end is the start of the day after it.
    return {midnight(first, zone), midnight(last.addDays(1), zone)};
}

QTimeZone StockMovementAnalytics::shopTimeZone(AppDatabase &db, const QString &companyId)
{
    return ShopContext(db).timeZone(companyId);
}

MovementSummary StockMovementAnalytics::summary(const QString &companyId, const AnalyticsRange &range)
{
    const auto span = MovementTimeIndex(db_).span(range.start, range.end);
    // Movements count only for the company's live products, as in the
    // per-product figures; the few products that are not are left out
    // rather than every movement's product looked up.
    SqlValues binds{companyId};
    const SqlValues period = periodBinds(span, companyId, range);
    binds.insert(binds.end(), period.begin(), period.end());
    binds.push_back(companyId);
    MovementSummary summary;
    summary.productCount =
        db_.selectSingle(QStringLiteral("SELECT COUNT(*) FROM products WHERE company_id = ? AND deleted_at IS NULL"),
                         {companyId})
            .at(0)
            .toInteger();
    // Drops the leading company id, which leaves the period's values followed by the company id,
    // as the placeholders of the next query stand.
    binds.erase(binds.begin());
    // One row per unit: quantities of different units are kept apart.
    const std::vector<ResultRow> rows = db_.select(
        QStringLiteral("SELECT COALESCE(u.code, '') AS unit, ") + kIncoming + QStringLiteral(", ") + kOutgoing
            + QStringLiteral(", ") + kTransferred
            + QStringLiteral(" FROM inventory_movements im JOIN products p ON p.id = im.product_id "
                             "LEFT JOIN units u ON u.id = p.unit_id WHERE ")
            + periodRows(span)
            + QStringLiteral(" AND p.company_id = ? AND p.deleted_at IS NULL GROUP BY 1 ORDER BY 1"),
        binds);
    for (const ResultRow &row : rows) {
        UnitFlow flow{row.at(0).toText(), row.at(1).toInteger(), row.at(2).toInteger(), row.at(3).toInteger()};
        // A unit with no flow at all is left out, because the number of units decides below
        // whether quantities are shown with their unit code.
        if (flow.incomingMilli == 0 && flow.outgoingMilli == 0 && flow.transferMilli == 0)
            continue;
        summary.incomingMilli += flow.incomingMilli;
        summary.outgoingMilli += flow.outgoingMilli;
        summary.transferMilli += flow.transferMilli;
        summary.units.push_back(std::move(flow));
    }
    return summary;
}

namespace {

QString withUnitCode(const QString &quantity, const QString &unit)
{
    return unit.isEmpty() ? quantity : quantity + QLatin1Char(' ') + unit;
}

QString signedQuantity(qint64 milli)
{
    return milli >= 0 ? QStringLiteral("+") + formatQuantity(milli) : formatQuantity(milli);
}

} // namespace

QString MovementSummary::text(qint64 UnitFlow::*flow) const
{
    // The member pointer selects which flow to print. With at most one unit the figure stands
    // alone; with two or more, each nonzero flow is a part with its unit code. A unit that moved
    // only in another flow still counts towards the two, so a single remaining part keeps its
    // code.
    if (units.size() < 2) {
        qint64 total = 0;
        for (const UnitFlow &u : units)
            total += u.*flow;
        return formatQuantity(total);
    }
    QStringList parts;
    for (const UnitFlow &u : units) {
        if (u.*flow != 0)
            parts << withUnitCode(formatQuantity(u.*flow), u.unitCode);
    }
    return parts.isEmpty() ? formatQuantity(0) : parts.join(QStringLiteral(" · "));
}

QString MovementSummary::netText() const
{
    if (units.size() < 2)
        return signedQuantity(incomingMilli - outgoingMilli);
    QStringList parts;
    for (const UnitFlow &u : units) {
        // Units whose flows cancel out are left out; if all of them do, the text is a signed zero.
        if (u.incomingMilli != u.outgoingMilli)
            parts << withUnitCode(signedQuantity(u.incomingMilli - u.outgoingMilli), u.unitCode);
    }
    return parts.isEmpty() ? signedQuantity(0) : parts.join(QStringLiteral(" · "));
}

bool MovementSummary::netNegative() const
{
    if (units.size() < 2)
        return incomingMilli < outgoingMilli;
    // With several units, the net is negative only if no unit gained and at least one lost, which
    // the differing totals prove. Losing 2000 in one unit with another level gives true; losing
    // 2000 in one and gaining 5000 in another gives false.
    return std::all_of(units.cbegin(), units.cend(), [](const UnitFlow &u) { return u.incomingMilli <= u.outgoingMilli; })
           && incomingMilli != outgoingMilli;
}

std::vector<MovementDay> StockMovementAnalytics::timeline(const QString &companyId, const AnalyticsRange &range,
                                                          const QTimeZone &zone)
{
    const auto span = MovementTimeIndex(db_).span(range.start, range.end);
    if (span.empty())
        return {};

    // The zone's offset for each movement: one figure, or one per stretch
    // between the zone's transitions (summer time) inside the period.
    const QDateTime start = range.start.toDateTime();
    const QDateTime end = range.end.toDateTime();
    // With no transition in the period, one bound offset serves all rows. Otherwise each WHEN
    // takes the offset in force before its transition and ELSE the one after the last: a change
    // from 0 to 3600 at T reads as 0 before T and 3600 from T on. The final push of before fills
    // either the lone placeholder or the ELSE.
    QString offset = QStringLiteral("?");
    qint64 before = zone.offsetFromUtc(start);
    SqlValues offsetBinds;
    const auto transitions = zone.transitions(start, end);
    if (!transitions.isEmpty()) {
        offset = QStringLiteral("CASE");
        for (const auto &transition : transitions) {
            offset += QStringLiteral(" WHEN im.created_at < ? THEN ?");
            offsetBinds.push_back(transition.atUtc.toSecsSinceEpoch());
            offsetBinds.push_back(before);
            before = transition.offsetFromUtc;
        }
        offset += QStringLiteral(" ELSE ? END");
    }
    offsetBinds.push_back(before);

    // The offset stands in the SELECT list, ahead of WHERE, so its values are bound before the
    // period's.
    SqlValues binds = offsetBinds;
    const SqlValues period = periodBinds(span, companyId, range);
    binds.insert(binds.end(), period.begin(), period.end());
    // Shifting the seconds to local time and dividing as integers gives a day number since 1970:
    // 86000 with an offset of 3600 is 89600, day 1, or 2 January. Days without movements have no
    // row.
    const auto rows = db_.select(QStringLiteral("SELECT (im.created_at + ") + offset + QStringLiteral(") / 86400 AS day, ")
                                     + kIncoming + QStringLiteral(", ") + kOutgoing
                                     + QStringLiteral(" FROM inventory_movements im WHERE ") + periodRows(span)
                                     + QStringLiteral(" GROUP BY day ORDER BY day"),
                                 binds);
    std::vector<MovementDay> days;
    days.reserve(rows.size());
    const QDate epoch(1970, 1, 1);
    for (const ResultRow &row : rows)
        days.push_back({epoch.addDays(row.at(0).toInteger()), row.at(1).toInteger(), row.at(2).toInteger()});
    return days;
}

std::vector<ProductChartBar> StockMovementAnalytics::topProducts(const QString &companyId,
                                                                 const AnalyticsRange &range, ProductChartMode mode,
                                                                 int limit)
{
    // Stock figures read the company's products in storage order, each with
    // its balances, and group them as they come; the unit is looked up for
    // the few products kept.
    const QString byStock = QStringLiteral(
        "SELECT p.id, p.name, p.unit_id, %1 AS value FROM products p "
        "LEFT JOIN inventory_balances b ON b.product_id = p.id "
        "WHERE +p.company_id = ? AND p.deleted_at IS NULL %2 GROUP BY p.rowid %3");
    // Name and id break ties, so LIMIT cuts at the same place on each read of the same data.
    const QString order = QStringLiteral(" ORDER BY value DESC, p.name, p.id LIMIT ?");
    QString sql;
    SqlValues binds;
    switch (mode) {
    case ProductChartMode::moved:
    case ProductChartMode::sold:
    case ProductChartMode::received: {
        const auto span = MovementTimeIndex(db_).span(range.start, range.end);
        // No movements means no bars for these three modes. The idle mode has no such exit, since
        // an empty period makes every live product idle.
        if (span.empty())
            return {};
        const QString value = mode == ProductChartMode::moved  ? kIncoming + QStringLiteral(" + ") + kOutgoing
                              : mode == ProductChartMode::sold ? kSold
                                                               : kIncoming;
        // The period's rows grouped first, then joined to their products.
        sql = QStringLiteral("SELECT p.id, p.name, p.unit_id, m.value AS value FROM (SELECT im.product_id, ") + value
              + QStringLiteral(" AS value FROM inventory_movements im WHERE ") + periodRows(span)
              + QStringLiteral(" GROUP BY im.product_id) m JOIN products p ON p.id = m.product_id "
                               "WHERE p.company_id = ? AND p.deleted_at IS NULL AND m.value >= 1")
              + order;
        // The period's placeholders sit in the inner query, ahead of the outer company condition.
        binds = periodBinds(span, companyId, range);
        binds.push_back(companyId);
        break;
    }
    case ProductChartMode::stock:
        // The sum runs over all warehouses. A product without balances sums to null and fails
        // HAVING, as do zero and negative stock. In byStock the unary plus keeps SQLite from using
        // an index on company_id, so the rows can arrive in rowid order for the grouping.
        sql = byStock.arg(QStringLiteral("SUM(b.quantity_milli)"), QString(), QStringLiteral("HAVING value >= 1"))
              + order;
        binds = {companyId};
        break;
    case ProductChartMode::low:
        // The value is the shortfall: a minimum of 10000 with 4000 held gives 6000, and stock
        // exactly at the minimum gives 0 and is left out. COALESCE lets a product without balances
        // fall short by its whole minimum.
        sql = byStock.arg(QStringLiteral("p.minimum_stock_milli - COALESCE(SUM(b.quantity_milli), 0)"), QString(),
                          QStringLiteral("HAVING value >= 1"))
              + order;
        binds = {companyId};
        break;
    case ProductChartMode::idle: {
        // Products with no incoming or outgoing movement in the period, whatever their stock.
        const auto span = MovementTimeIndex(db_).span(range.start, range.end);
        // Transfers do not stop a product from being idle. There is no HAVING here, so products
        // with zero or negative stock stay in the list.
        sql = byStock.arg(QStringLiteral("COALESCE(SUM(b.quantity_milli), 0)"),
                          QStringLiteral("AND p.id NOT IN (SELECT im.product_id FROM inventory_movements im WHERE ")
                              + periodRows(span) + QStringLiteral(" AND im.quantity_milli <> 0 AND ") + kNotTransfer
                              + QStringLiteral(")"),
                          QString())
              + order;
        // Here the company comes first, because the period's subquery is put in after the company
        // condition.
        binds = {companyId};
        const SqlValues period = periodBinds(span, companyId, range);
        binds.insert(binds.end(), period.begin(), period.end());
        break;
    }
    }
    // Each mode's SQL ends with the LIMIT placeholder, so this value must be bound last.
    binds.push_back(qint64(limit));
    // The unit code is looked up outside the limited query, so only for the rows kept. The order
    // is repeated because the order of a subquery is not guaranteed to carry over to the outer
    // result.
    const auto rows = db_.select(QStringLiteral("SELECT t.id, t.name, COALESCE((SELECT code FROM units WHERE id = "
                                                "t.unit_id), ''), t.value FROM (")
                                     + sql + QStringLiteral(") t ORDER BY t.value DESC, t.name, t.id"),
                                 binds);
    std::vector<ProductChartBar> bars;
    bars.reserve(rows.size());
    for (const ResultRow &row : rows)
        bars.push_back({row.at(0).toText(), row.at(1).toText(), row.at(2).toText(), row.at(3).toInteger()});
    return bars;
}

} // namespace korvane
