#include "features/dashboard/domain/dashboard_figures.h"

#include "core/database/app_database.h"

namespace korvane {

AnalyticsRange dashboardRange(DashboardPeriod period, Timestamp now, const QTimeZone &zone)
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(now.millis(), zone).date();
    QDate first = today;
    switch (period) {
    case DashboardPeriod::day:
        break;
    case DashboardPeriod::week:
        first = today.addDays(-6);
        break;
    case DashboardPeriod::month:
        first = QDate(today.year(), today.month(), 1);
        break;
    case DashboardPeriod::quarter:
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

DashboardProductFigures dashboardProductFigures(AppDatabase &db, const QString &companyId)
{
    // One pass: each product's total over its balances, then the counts.
    static const QString sql = QStringLiteral(
        "SELECT COUNT(*), COALESCE(SUM(total <= minimum), 0), COALESCE(SUM(total = 0), 0), "
        "COALESCE(SUM(total * cost / 1000), 0) FROM ("
        "SELECT p.minimum_stock_milli AS minimum, p.cost_minor AS cost, "
        "COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = p.id), 0) AS total "
        "FROM products p WHERE p.company_id = ? AND p.deleted_at IS NULL)");
    const ResultRow row = db.selectSingle(sql, {companyId});
    return {row.at(0).toInteger(), row.at(1).toInteger(), row.at(2).toInteger(), row.at(3).toInteger()};
}

QString dashboardQuantity(qint64 milli)
{
    const qint64 whole = milli / 1000;
    qint64 rest = milli % 1000;
    if (rest == 0)
        return QString::number(whole);
    QString text = (milli < 0 && whole == 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + u'.'
                   + QStringLiteral("%1").arg(qAbs(rest), 3, 10, QLatin1Char('0'));
    while (text.endsWith(u'0'))
        text.chop(1);
    return text;
}

} // namespace korvane
