/*
 * Prepares goods receipts, with or without an order, and hands them to ReceivePurchase to be
 * stored; it also adds suppliers. Both kinds of receipt end in _book, which finds the warehouse,
 * opens the transaction, completes the input, takes the document number and then books. Inside
 * that transaction a refusal travels as a thrown Refusal, and _book turns it back into a failed
 * Result.
 */
#include "features/purchases/domain/purchase_receipts.h"

#include "core/database/document_number_service.h"
#include "core/shop/shop_context.h"

#include <algorithm>
#include <map>

namespace korvane {

// receive_ is built from the parameters, not from the members, so it doesn't depend on member
// order. It shares the database with _book, whose transaction surrounds its writes.
PurchaseReceipts::PurchaseReceipts(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock)
    : db_(db), uuids_(uuids), receive_(db, uuids, ledger, clock), clock_(clock)
{
}

Result<QString> PurchaseReceipts::receive(const Company &company, const QString &supplierId,
                                          const std::vector<PurchaseLineInput> &lines, const QString &userId)
{
    ReceivePurchaseInput input;
    input.lines = lines;
    input.supplierId = supplierId;
    input.userId = userId;
    // The empty function means there is nothing to prepare; _book tests for it before calling.
    return _book(company, std::move(input), {});
}

Result<QString> PurchaseReceipts::receiveOrder(const Company &company, const QString &orderId,
                                               const std::vector<OrderReceiptLine> &lines, const QString &userId)
{
    ReceivePurchaseInput input;
    input.userId = userId;
    input.purchaseOrderId = orderId;
    // The order is read inside _book's transaction, so the state checked here is the one the
    // booking works on. Capturing by reference is fine because _book runs this before it returns.
    return _book(company, std::move(input), [&](ReceivePurchaseInput &in) {
        const auto order = db_.selectRow(db_.purchaseOrders(), QStringLiteral("WHERE id = ?"), {orderId});
        // Not a Refusal, so _book reports it as a storage failure.
        if (!order)
            throw DatabaseError(QStringLiteral("No purchase order %1").arg(orderId));
        // Sending is the approval step; goods of a draft are not yet due.
        if (order->status == u"draft")
            throw Refusal{ValidationFailure(kOrderNotSentMessage)};
        in.supplierId = order->supplierId;

        const auto items = db_.selectRows(db_.purchaseOrderItems(),
                                          QStringLiteral("WHERE purchase_order_id = ? ORDER BY rowid"), {orderId});
        std::map<QString, qint64> arrived;
        for (const OrderReceiptLine &line : lines) {
            const bool onOrder = std::any_of(items.begin(), items.end(),
                                             [&](const PurchaseOrderItem &item) { return item.id == line.orderItemId; });
            // Refuses an id that isn't on this order, a negative quantity, and an id given twice,
            // for which emplace reports false.
            if (!onOrder || line.quantityMilli < 0 || !arrived.emplace(line.orderItemId, line.quantityMilli).second)
                throw Refusal{ValidationFailure(ReceivePurchase::kLinesMessage)};
        }
        // Lines with 0 are left out: with 0 for the first and 1500 for the second, only the second
        // is booked, at its own order cost. If nothing remains, ReceivePurchase refuses the empty
        // list.
        for (const PurchaseOrderItem &item : items) {
            const auto found = arrived.find(item.id);
            if (found != arrived.end() && found->second > 0)
                in.lines.push_back({item.productId, found->second, item.unitCostMinor});
        }
    });
}

Result<QString> PurchaseReceipts::_book(const Company &company, ReceivePurchaseInput input,
                                        const std::function<void(ReceivePurchaseInput &)> &prepare)
{
    try {
        const auto warehouse = ShopContext(db_).primaryWarehouse(company.id);
        if (!warehouse)
            return ValidationFailure(kNoPrimaryWarehouseMessage);
        input.companyId = company.id;
        input.deviceId = company.deviceId;
        input.warehouseId = warehouse->id;
        return db_.transaction([&] {
            // Runs before the number is taken, so a refused order stops here first.
            if (prepare)
                prepare(input);
            input.documentNumber =
                DocumentNumberService(db_, clock_).next(company.id, company.deviceId, kNumberPrefix, kDocumentType);
            auto received = receive_.call(input);
            // call returns its failure as a value, which would let this transaction end normally
            // with the number taken. Throwing makes it leave by exception instead.
            if (received.isFailure())
                throw Refusal{received.failure()};
            return received.value();
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(ReceivePurchase::kStorageMessage, std::current_exception());
    }
}

Result<QString> PurchaseReceipts::addSupplier(const Company &company, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return ValidationFailure(kSupplierNameMessage);
    // size() counts UTF-16 units after trimming: 160 pass, 161 are refused.
    if (trimmed.size() > kSupplierNameMax)
        return ValidationFailure(kSupplierNameLengthCode, kSupplierNameLengthTemplate,
                                 {QString::number(kSupplierNameMax)});
    const QString id = uuids_.v7();
    const Timestamp now = clock_.nowUtc().toUtc();
    try {
        db_.insert(db_.suppliers(), SuppliersCompanion::insert(id, now, now, company.deviceId, company.id, trimmed));
    } catch (...) {
        return StorageFailure(kSupplierStorageMessage, std::current_exception());
    }
    return id;
}

} // namespace korvane
