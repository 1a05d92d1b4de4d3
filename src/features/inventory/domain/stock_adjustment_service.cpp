/*
 * Turns a stock adjustment into one signed movement for the ledger, and lists the warehouses to
 * choose from. adjust checks the plain input first, then does the product check, the balance read
 * and the ledger call inside one transaction. The transaction's lambda can return only an outcome,
 * so a refusal leaves it as a thrown Refusal and becomes a Result failure again outside.
 */
#include "features/inventory/domain/stock_adjustment_service.h"

#include "features/inventory/domain/unit_quantities.h"

#include "core/shop/shop_context.h"

namespace korvane {

namespace {

// Carries the ledger's refusal out of the adjustment's transaction.
} // namespace

StockAdjustmentService::StockAdjustmentService(AppDatabase &db, InventoryLedger &ledger) : db_(db), ledger_(ledger) {}

Result<StockAdjustmentOutcome> StockAdjustmentService::adjust(const StockAdjustment &adjustment)
{
    // Zero is a valid target for set, meaning an empty shelf, but adding or removing zero is
    // refused by the next check.
    if (adjustment.operation == StockAdjustmentOperation::set && adjustment.quantityMilli < 0)
        return ValidationFailure(kNegativeSetMessage);
    if (adjustment.operation != StockAdjustmentOperation::set && adjustment.quantityMilli <= 0)
        return ValidationFailure(kQuantityMessage);
    if (adjustment.reason.trimmed().isEmpty())
        return ValidationFailure(kReasonMessage);
    try {
        return db_.transaction([&]() -> StockAdjustmentOutcome {
            // Checks the quantity as entered; for set that is the target, not the difference
            // worked out below.
            if (const auto refusal = productQuantityRefusal(db_, adjustment.productId, adjustment.quantityMilli))
                throw Refusal{ValidationFailure(*refusal)};
            qint64 quantity = adjustment.quantityMilli;
            if (adjustment.operation == StockAdjustmentOperation::remove) {
                quantity = -quantity;
            } else if (adjustment.operation == StockAdjustmentOperation::set) {
                const auto row = db_.selectFirst(QStringLiteral("SELECT quantity_milli FROM inventory_balances "
                                                                "WHERE product_id = ? AND warehouse_id = ?"),
                                                 {adjustment.productId, adjustment.warehouseId});
                // A product with no balance row in this warehouse counts as holding zero.
                const qint64 balance = row ? row->at(0).toInteger() : 0;
                // Already at the target: no movement is written, and the outcome's false tells the
                // caller so.
                if (balance == adjustment.quantityMilli)
                    return {false, balance};
                // Setting 3000 over a balance of 5000 gives -2000, an adjustmentOut; over a
                // balance of -2000 it gives 5000, an adjustmentIn. A huge target over a negative
                // balance can overflow and is refused.
                if (__builtin_sub_overflow(adjustment.quantityMilli, balance, &quantity))
                    throw Refusal{ValidationFailure(InventoryLedger::kInvalidMessage)};
            }
            // The quantity cannot be zero here, so its sign alone picks the type, also for set.
            const auto moved = ledger_.move({
                .companyId = adjustment.companyId,
                .deviceId = adjustment.deviceId,
                .productId = adjustment.productId,
                .quantityMilli = quantity,
                .reason = adjustment.reason,
                .type = quantity < 0 ? InventoryMovementType::adjustmentOut : InventoryMovementType::adjustmentIn,
                .userId = adjustment.userId,
                .warehouseId = adjustment.warehouseId,
                .allowNegative = adjustment.allowNegative,
                .lotId = std::nullopt,
                .referenceId = std::nullopt,
            });
            if (moved.isFailure())
                throw Refusal{moved.failure()};
            return {true, moved.value()};
        });
    } catch (const Refusal &refused) {
        // Caught ahead of the catch-all, which would otherwise turn a refusal and its own message
        // into a general storage failure.
        return refused.failure;
    } catch (...) {
        return StorageFailure(InventoryLedger::kStorageMessage, std::current_exception());
    }
}

std::vector<Warehouse> StockAdjustmentService::warehouseChoices(const QString &companyId, bool activeOnly)
{
    auto warehouses = db_.selectRows(db_.warehouses(),
                                     QStringLiteral("WHERE company_id = ? AND deleted_at IS NULL ")
                                         + (activeOnly ? QStringLiteral("AND active = 1 ") : QString())
                                         + QStringLiteral("ORDER BY active DESC, code"),
                                     {companyId});
    if (const auto primary = ShopContext(db_).primaryWarehouse(companyId)) {
        // The primary warehouse may be absent from the list, for example when activeOnly has
        // filtered it out; the order then stays as queried.
        const auto it = std::find_if(warehouses.begin(), warehouses.end(),
                                     [&](const Warehouse &w) { return w.id == primary->id; });
        // Moves just that one to the front and keeps the rest in order: A, B, P, C becomes P, A,
        // B, C.
        if (it != warehouses.end())
            std::rotate(warehouses.begin(), it, it + 1);
    }
    return warehouses;
}

} // namespace korvane
