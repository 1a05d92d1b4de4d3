#pragma once

#include "core/database/app_database.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace korvane {

// Product id -> quantity in thousandths the cart needs, in the cart's order;
// product ids are distinct.
using PosStockRequirement = std::vector<std::pair<QString, qint64>>;

// The warehouse the point of sale takes a product from: the primary one when
// it holds some, else the active warehouse holding most of it (lowest code on
// a tie), else the primary (which may be none). Without a product, the primary.
std::optional<Warehouse> resolvePosWarehouse(AppDatabase &db, const QString &companyId,
                                             const std::optional<QString> &productId = std::nullopt);

// The warehouse that alone covers every line of the cart: the primary when it
// does, else the covering active warehouse with the lowest code, else none.
// Stock is never split across warehouses.
std::optional<Warehouse> resolvePosWarehouseForCart(AppDatabase &db, const QString &companyId,
                                                    const PosStockRequirement &requirement);

} // namespace korvane
