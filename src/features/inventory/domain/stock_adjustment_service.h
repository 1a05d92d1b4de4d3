#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <QString>

#include <vector>

namespace korvane {

enum class StockAdjustmentOperation {
    add,    // quantity in
    remove, // quantity out
    set,    // quantity becomes the warehouse's balance
};

// One manual adjustment of a product's stock in one warehouse.
struct StockAdjustment {
    QString companyId;
    QString deviceId; // the company's (inventory screen) or the product row's (product stock screen)
    QString productId;
    QString warehouseId; // as chosen; warehouseChoices gives the primary first
    QString userId;      // the signed-in user
    StockAdjustmentOperation operation = StockAdjustmentOperation::add;
    qint64 quantityMilli = 0; // the amount moved, or for set the balance wanted (0 or more)
    QString reason;
    bool allowNegative = false; // the product's flag on the product stock screen; false elsewhere
};

struct StockAdjustmentOutcome {
    bool moved = false;    // false when set asked for the balance already held
    qint64 balanceMilli = 0; // the warehouse's balance afterwards
};

// The manual adjustments of the inventory screens. A set works out its
// movement from the balance read inside the write transaction, so a sale made
// while the dialog was open is not overwritten. Each refusal says what is
// wrong: a quantity that is not above zero (or below zero for a set), one
// finer than the product's unit (productQuantityRefusal), a blank reason.
class StockAdjustmentService {
public:
    StockAdjustmentService(AppDatabase &db, InventoryLedger &ledger);

    Result<StockAdjustmentOutcome> adjust(const StockAdjustment &adjustment);

    // Where an adjustment may go: the company's live warehouses, the active
    // ones only on the product stock screen, all of them on the inventory
    // screen (stock kept in a depot is adjusted there); the primary first.
    std::vector<Warehouse> warehouseChoices(const QString &companyId, bool activeOnly);

    static inline const QString kNegativeSetMessage = QStringLiteral("A quantidade não pode ser negativa.");
    static inline const QString kQuantityMessage = QStringLiteral("Informe uma quantidade maior que zero.");
    static inline const QString kReasonMessage = QStringLiteral("Informe o motivo do ajuste.");

private:
    AppDatabase &db_;
    InventoryLedger &ledger_;
};

} // namespace korvane
