#pragma once

#include "core/database/app_database.h"
#include "features/inventory/domain/stock_movement_analytics.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvane {

// One movement of the movements screen with the names it shows.
struct MovementRow {
    InventoryMovement movement;
    QString productName;
    QString warehouseName;
    QString unitCode; // empty without a unit
    std::optional<QString> userName;
};

// One stock entry of the recent entries screen.
struct RecentEntry {
    QString productName;
    QString barcode;  // the product's first live barcode, primary ones first; empty without one
    QString unitCode; // empty without a unit
    qint64 quantityMilli = 0;
    qint64 stockMilli = 0; // the product's stock now, all warehouses
    Timestamp createdAt;
    QString movementId;
};

// The stock history lists: a period's latest movements and the latest stock
// entries. Both read only the latest days' rows (see
// MovementTimeIndex). Plain synchronous reads: run them as database jobs and
// again when one of their tables changes.
class MovementHistory {
public:
    explicit MovementHistory(AppDatabase &db);

    // The period's latest movements of the company, ordered by time then id,
    // both descending: at most limit, and never more than kMostListed.
    std::vector<MovementRow> latest(const QString &companyId, const AnalyticsRange &range, int limit);
    // The latest movements that added stock to the company's live products.
    std::vector<RecentEntry> recentEntries(const QString &companyId, int limit = 100);

    static constexpr int kMostListed = 500;
    static QStringList pageTables();
    static QStringList recentEntryTables();

private:
    AppDatabase &db_;
};

} // namespace korvane
