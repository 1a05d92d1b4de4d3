/*
 * Receives goods under a barcode or batch code as one unit of work. The code is checked against
 * the product that already holds it, then the barcode row, the lot and the ledger movement follow,
 * and last the running total of a code already known. The lot has to be settled before the move
 * because the movement names it. Refusals come back with their own failure; anything else thrown
 * becomes a StorageFailure.
 */
#include "features/inventory/domain/stock_entries.h"

#include "core/database/database_error.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/inventory_movement_type.h"
#include "features/inventory/domain/unit_quantities.h"

namespace korvane {

StockEntries::StockEntries(AppDatabase &db, UuidGenerator &uuids, const Clock &clock, AlertRefresher &alerts)
    : db_(db), uuids_(uuids), clock_(clock), alerts_(alerts)
{
}

Result<void> StockEntries::add(const StockEntryInput &in)
{
    // The trimmed code is the one used from here on, so stray spaces around it do not lead to a
    // second barcode or lot.
    const QString code = in.code.trimmed();
    if (in.quantityMilli <= 0 || code.isEmpty())
        return ValidationFailure(kInvalidMessage);
    try {
        db_.transaction([&] {
            if (const auto refusal = productQuantityRefusal(db_, in.productId, in.quantityMilli))
                throw Refusal{ValidationFailure(*refusal)};
            // Any row counts: primary or not, deleted or not.
            const auto existing =
                db_.selectRow(db_.productBarcodes(), QStringLiteral("WHERE barcode = ? LIMIT 1"), {code});
            if (existing && existing->productId != in.productId)
                throw Refusal{ValidationFailure(kOtherProductMessage)};
            // The lookup is done once, before this insert, so exactly one of the two barcode
            // branches runs: a first entry of 5000 stores 5000 here, and a second of 3000 skips
            // this and is added below to give 8000.
            if (!existing) {
                const Timestamp now = clock_.nowUtc();
                auto row = ProductBarcodesCompanion::insert(uuids_.v7(), now, now, in.deviceId, in.productId, code);
                row.primaryBarcode = false;
                row.quantityMilli = in.quantityMilli;
                row.expiresAt = in.expiresAt;
                db_.insert(db_.productBarcodes(), row);
            }

            const Timestamp now = clock_.nowUtc();
            // A lot is found by product, warehouse and batch number together, so the same code
            // arriving in another warehouse gets a lot of its own.
            const auto lot = db_.selectRow(db_.lots(),
                                           QStringLiteral("WHERE product_id = ? AND warehouse_id = ? AND batch_number = ? LIMIT 1"),
                                           {in.productId, in.warehouseId, code});
            const QString lotId = lot ? lot->id : uuids_.v7();
            if (!lot) {
                auto row = LotsCompanion::insert(lotId, now, now, in.deviceId, in.productId, in.warehouseId, code);
                row.expiresAt = in.expiresAt;
                row.manufacturedAt = std::optional<Timestamp>();
                db_.insert(db_.lots(), row);
            }

            const Result<qint64> moved = InventoryLedger(db_, alerts_, uuids_, clock_).move({
                .companyId = in.companyId,
                .deviceId = in.deviceId,
                .productId = in.productId,
                .quantityMilli = in.quantityMilli,
                .reason = QStringLiteral("Entrada de stock · código ") + code,
                .type = InventoryMovementType::adjustmentIn,
                .userId = in.userId,
                .warehouseId = in.warehouseId,
                .allowNegative = false,
                .lotId = lotId,
                .referenceId = std::nullopt,
            });
            // Thrown and not returned: a return would only leave the lambda, and the barcode and
            // lot rows already written would stay without their stock.
            if (moved.isFailure())
                throw Refusal{moved.failure()};

            if (existing) {
                // The running total of the code; its updated_at and version stay.
                ProductBarcodesCompanion change;
                qint64 total = 0;
                // The move is already made at this point, so an overflow has to throw for the
                // whole entry to fail.
                if (__builtin_add_overflow(existing->quantityMilli, in.quantityMilli, &total))
                    throw DatabaseError(QStringLiteral("Barcode quantity out of range"));
                change.quantityMilli = total;
                // An entry without an expiry date leaves the stored one as it is.
                if (in.expiresAt)
                    change.expiresAt = in.expiresAt;
                db_.update(db_.productBarcodes(), change, QStringLiteral("id = ?"), {existing->id});
            }
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }
    return {};
}

} // namespace korvane
