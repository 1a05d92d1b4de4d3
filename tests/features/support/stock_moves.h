#pragma once

// Stock moves of the test shop's company and user, for tests that need
// stock to have come in (or gone out) through the ledger.

#include "features/inventory/domain/inventory_ledger.h"
#include "features/support/shop_fixture.h"

namespace korvane::test {

// quantityMilli of the product in the warehouse (the shop's main one by default).
inline InventoryMove stockMove(const Shop &shop, const QString &productId, qint64 quantityMilli,
                               InventoryMovementType type, const QString &warehouseId = {})
{
    return {.companyId = shop.companyId,
            .deviceId = shop.deviceId,
            .productId = productId,
            .quantityMilli = quantityMilli,
            .reason = QStringLiteral("Movimento"),
            .type = type,
            .userId = shop.userId,
            .warehouseId = warehouseId.isEmpty() ? shop.warehouseId : warehouseId,
            .allowNegative = false,
            .lotId = std::nullopt,
            .referenceId = std::nullopt};
}

} // namespace korvane::test
