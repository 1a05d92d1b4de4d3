#pragma once

#include "core/utils/timestamp.h"
#include "features/inventory/domain/stock_movement_analytics.h"

#include <QString>
#include <QTimeZone>

namespace korvane {

class AppDatabase;

// The dashboard's periods, in the order they are offered.
enum class DashboardPeriod { day, week, month, quarter, semester, year };

// The product figures of the dashboard over the company's live products.
struct DashboardProductFigures {
    qint64 productCount = 0;
    qint64 lowCount = 0;        // total quantity at or below the minimum
    qint64 outOfStockCount = 0; // total quantity exactly 0
    qint64 stockValueMinor = 0; // per product quantity x cost / 1000, truncated, then summed
    friend bool operator==(const DashboardProductFigures &, const DashboardProductFigures &) = default;
};

// The period's local days up to today, as instants: from the first day's
// midnight to the midnight that starts tomorrow.
AnalyticsRange dashboardRange(DashboardPeriod period, Timestamp now, const QTimeZone &zone);

DashboardProductFigures dashboardProductFigures(AppDatabase &db, const QString &companyId);

} // namespace korvane
