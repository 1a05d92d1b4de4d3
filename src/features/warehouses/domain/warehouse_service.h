#pragma once

#include "core/database/app_database.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QString>

#include <optional>

namespace korvane {

// Stock held in one warehouse, whatever the products' units.
struct WarehouseStockSummary {
    qint64 productCount = 0;  // products with a non-zero balance
    qint64 quantityMilli = 0; // sum of all balances
    friend bool operator==(const WarehouseStockSummary &, const WarehouseStockSummary &) = default;
};

// Which warehouse is the shop's primary one, and the changes the warehouses
// screen makes. Database errors reach the caller as DatabaseError.
class WarehouseService {
public:
    explicit WarehouseService(AppDatabase &db, const Clock &clock = Clock::system());

    static inline const QString kPrimarySetting = QStringLiteral("inventory.primary_warehouse");

    // The warehouse the setting names when it is the company's, active and
    // not deleted; else the first active one by code; else none.
    std::optional<Warehouse> primary(const QString &companyId);
    // Makes this the only active warehouse of its company and the primary one.
    void setPrimary(const Warehouse &warehouse);
    // Deactivates it and forgets it as primary.
    void deactivate(const Warehouse &warehouse);
    // Rows updated (1, or 0 when the id is gone).
    int updateWarehouse(const Warehouse &warehouse, const QString &name, const QString &code, bool active);
    // None when deleted, else why it was refused.
    std::optional<QString> deleteWarehouse(const Warehouse &warehouse);
    // Warehouse id -> summary, for every live warehouse of the company.
    QHash<QString, WarehouseStockSummary> stockSummaries(const QString &companyId);

private:
    AppDatabase &db_;
    const Clock &clock_;
};

} // namespace korvane
