/*
 * Turns a dashboard period into a range of local days, and counts and values a company's live
 * products. The product figures have three sources, tried in order: the products held by
 * OverviewProducts, a single read summed in C++, and an SQL statement that does all the arithmetic
 * itself. The first two give up with nullopt instead of a doubtful number, so the next one
 * answers. All three must keep the same definitions of low, out of stock and value, or the figures
 * would change with the source.
 */
#include "features/dashboard/domain/dashboard_figures.h"

#include "core/database/app_database.h"
#include "features/reports/domain/overview_products.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {

AnalyticsRange dashboardRange(DashboardPeriod period, Timestamp now, const QTimeZone &zone)
{
    // Today is the date in the given zone, not in UTC: 22:30 UTC is already the next day at UTC+2.
    const QDate today = QDateTime::fromMSecsSinceEpoch(now.millis(), zone).date();
    QDate first = today;
    switch (period) {
    case DashboardPeriod::day:
        break;
    case DashboardPeriod::week:
        // Six days back plus today make seven days, not the calendar week.
        first = today.addDays(-6);
        break;
    case DashboardPeriod::month:
        first = QDate(today.year(), today.month(), 1);
        break;
    case DashboardPeriod::quarter:
        // Integer division finds the quarter: August gives (8 - 1) / 3 = 2, then 2 * 3 + 1 = 7, so
        // it starts on 1 July.
        first = QDate(today.year(), (today.month() - 1) / 3 * 3 + 1, 1);
        break;
    case DashboardPeriod::semester:
        first = QDate(today.year(), today.month() <= 6 ? 1 : 7, 1);
        break;
    case DashboardPeriod::year:
        first = QDate(today.year(), 1, 1);
        break;
    }
    return StockMovementAnalytics::rangeOfDays(first, today, zone);
}

namespace {

// Each product's total over its balances, then the counts, in one statement.
const QString &figuresSql()
{
    // A comparison is 1 or 0 in SQL, so SUM counts the matches. The outer COALESCE gives 0 for a
    // company without products, the inner one for a product without balances.
    static const QString sql = QStringLiteral(
        "SELECT COUNT(*), COALESCE(SUM(total <= minimum), 0), COALESCE(SUM(total = 0), 0), "
        "COALESCE(SUM(total * cost / 1000), 0) FROM ("
        "SELECT p.minimum_stock_milli AS minimum, p.cost_minor AS cost, "
        "COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = p.id), 0) AS total "
        "FROM products p WHERE p.company_id = ? AND p.deleted_at IS NULL)");
    return sql;
}

// The same figures from the company's products and every balance read once
// in one statement (so one commit is seen) and summed here: the statement
// above looks the balances up once per product, which on a large shop costs
// most of the overview. nullopt where the engine's arithmetic would differ
// from plain integers (a value that is no integer, or an overflow), so the
// statement answers as it always did.
std::optional<DashboardProductFigures> summedHere(AppDatabase &db, const QString &companyId)
{
    // idEnd is where the product's id ends in the joined ids string; it starts where the previous
    // one ended. Ids "a1" and "b22" give "a1b22" with ends 2 and 5, and no string is allocated per
    // product.
    struct Held {
        qint64 minimum;
        qint64 cost;
        size_t idEnd;
    };
    // With is_transparent here and std::equal_to<>, the map can be searched by string_view without
    // building a std::string for each row.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::vector<Held> products;
    std::string ids;
    std::unordered_map<std::string, qint64, Hash, std::equal_to<>> totals;
    // The first column tells a product (0) from a balance (1). Balances are not limited to the
    // company; those of other products are summed but never looked up below.
    Statement rows = db.prepare(QStringLiteral(
        "SELECT 0, id, minimum_stock_milli, cost_minor FROM products WHERE company_id = ? AND deleted_at IS NULL "
        "UNION ALL SELECT 1, product_id, quantity_milli, 0 FROM inventory_balances"));
    rows.bindAll({companyId});
    while (rows.step()) {
        if (rows.type(1) != ColumnType::Text || rows.type(2) != ColumnType::Integer
            || rows.type(3) != ColumnType::Integer)
            return std::nullopt;
        const QByteArrayView view = rows.utf8View(1);
        const std::string_view id(view.data(), size_t(view.size()));
        if (rows.integer(0) == 0) {
            ids.append(id);
            products.push_back({rows.integer(2), rows.integer(3), ids.size()});
            continue;
        }
        // Balances are gathered by id and matched to products only after the loop, so the order of
        // the rows does not matter.
        auto at = totals.find(id);
        if (at == totals.end())
            at = totals.emplace(std::string(id), 0).first;
        if (__builtin_add_overflow(at->second, rows.integer(2), &at->second))
            return std::nullopt;
    }
    DashboardProductFigures figures;
    size_t idStart = 0;
    for (const Held &product : products) {
        const auto found = totals.find(std::string_view(ids).substr(idStart, product.idEnd - idStart));
        idStart = product.idEnd;
        const qint64 total = found == totals.end() ? 0 : found->second;
        qint64 value = 0;
        // The division comes before the sum, as in the statement: 2500 at cost 199 is 497500,
        // which adds 497. Dividing the grand total instead would give other figures.
        if (__builtin_mul_overflow(total, product.cost, &value)
            || __builtin_add_overflow(figures.stockValueMinor, value / 1000, &figures.stockValueMinor))
            return std::nullopt;
        ++figures.productCount;
        // The two counts overlap: a total of 0 with a minimum of 0 is both low and out of stock.
        figures.lowCount += total <= product.minimum ? 1 : 0;
        figures.outOfStockCount += total == 0 ? 1 : 0;
    }
    return figures;
}

// The same figures from the overview's products, kept between calls.
std::optional<DashboardProductFigures> fromOverviewProducts(AppDatabase &db, const QString &companyId)
{
    std::optional<DashboardProductFigures> figures;
    OverviewProducts::use(db, companyId, [&](const OverviewProducts::Snapshot &held) {
        // Summed apart and copied to figures only at the end, so an overflow halfway leaves
        // nullopt and not a partial sum.
        DashboardProductFigures sums;
        for (const OverviewProducts::Product &product : held.products) {
            qint64 value = 0;
            if (__builtin_mul_overflow(product.total, product.cost, &value)
                || __builtin_add_overflow(sums.stockValueMinor, value / 1000, &sums.stockValueMinor))
                return;
            ++sums.productCount;
            sums.lowCount += product.total <= product.minimum ? 1 : 0;
            sums.outOfStockCount += product.total == 0 ? 1 : 0;
        }
        figures = sums;
    });
    return figures;
}

} // namespace

DashboardProductFigures dashboardProductFigures(AppDatabase &db, const QString &companyId)
{
    if (const auto figures = fromOverviewProducts(db, companyId))
        return *figures;
    if (const auto figures = summedHere(db, companyId))
        return *figures;
    const ResultRow row = db.selectSingle(figuresSql(), {companyId});
    // The columns fill the struct by position, so the order of the SELECT and of the struct's
    // fields must change together.
    return {row.at(0).toInteger(), row.at(1).toInteger(), row.at(2).toInteger(), row.at(3).toInteger()};
}

} // namespace korvane
