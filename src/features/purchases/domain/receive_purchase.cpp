/*
 * Checks a receipt, adds up its totals and writes it with its effects on stock, product costs and
 * the order. call does the checks and sums before opening the transaction, so bad lines or totals
 * are refused before anything is written. _write then stores the purchase and works through the
 * lines, and _advanceOrder runs last when an order is named. Inside the transaction errors are
 * thrown, and call turns them into a failed Result.
 */
#include "features/purchases/domain/receive_purchase.h"

#include "core/database/app_database.h"
#include "core/utils/money.h"

#include <algorithm>
#include <stdexcept>

namespace korvane {

namespace {

// A line's stock move was refused; its text is the ledger's message.
} // namespace

ReceivePurchase::ReceivePurchase(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock)
    : db_(db), uuids_(uuids), ledger_(ledger), clock_(clock)
{
}

Result<QString> ReceivePurchase::call(const ReceivePurchaseInput &input)
{
    if (input.lines.empty())
        return ValidationFailure(kLinesMessage);
    // Quantities must be above 0, while a cost of 0 is accepted for goods received free.
    for (const auto &line : input.lines) {
        if (line.quantityMilli <= 0 || line.unitCostMinor < 0)
            return ValidationFailure(kLinesMessage);
    }

    // Kept in the same order as input.lines, because _write pairs the two by index.
    std::vector<qint64> lineTotals;
    lineTotals.reserve(input.lines.size());
    qint64 total = 0;
    for (const auto &line : input.lines) {
        const auto lineTotal = lineTotalMinor(line.quantityMilli, line.unitCostMinor);
        // An amount past 64 bits would be stored wrong: refuse it like a bad total.
        if (!lineTotal || __builtin_add_overflow(total, *lineTotal, &total))
            return ValidationFailure(kTotalsMessage);
        lineTotals.push_back(*lineTotal);
    }
    if (total < 0)
        return ValidationFailure(kTotalsMessage);

    // Made before the transaction because _write needs the id for the lines and stock moves, and
    // call returns it afterwards. The one timestamp is shared by the purchase, the products and
    // the order.
    const QString purchaseId = uuids_.v7();
    const Timestamp now = clock_.nowUtc().toUtc();
    try {
        db_.transaction([&] { _write(input, lineTotals, total, purchaseId, now); });
    } catch (const Refusal &refused) {
        // A Refusal keeps its own message, such as the one for a closed order; other exceptions
        // become the general storage failure below. This handler must stay ahead of the catch-all.
        return refused.failure;
    } catch (...) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }
    return purchaseId;
}

// Must run inside a transaction: it stops by throwing, possibly after some lines have been
// written.
void ReceivePurchase::_write(const ReceivePurchaseInput &input, const std::vector<qint64> &lineTotals, qint64 total,
                             const QString &purchaseId, Timestamp now)
{
    // The state is checked again here, inside the transaction, because call can be used without
    // PurchaseReceipts.
    if (input.purchaseOrderId) {
        // A closed order stays closed; a missing one fails on its reference below.
        const auto order = db_.selectFirst(QStringLiteral("SELECT status FROM purchase_orders WHERE id = ?"),
                                           {*input.purchaseOrderId});
        if (order) {
            const QString status = order->at(0).toText();
            if (status == QLatin1String("received") || status == QLatin1String("cancelled"))
                throw Refusal{ValidationFailure(kOrderClosedMessage)};
        }
    }

    // total is passed twice since discount, tax and additional costs are all set to 0 below,
    // leaving no difference between the two amounts.
    auto purchase = PurchasesCompanion::insert(purchaseId, now, now, input.deviceId, input.companyId, input.supplierId,
                                               input.warehouseId, input.documentNumber, total, total, input.userId);
    purchase.purchaseOrderId = input.purchaseOrderId;
    // A receipt that costs nothing has nothing left to pay, so it starts as paid even though
    // paidMinor is 0.
    purchase.status = total == 0 ? QStringLiteral("paid") : QStringLiteral("received");
    purchase.discountMinor = qint64(0);
    purchase.taxMinor = qint64(0);
    purchase.additionalCostsMinor = qint64(0);
    purchase.paidMinor = qint64(0);
    db_.insert(db_.purchases(), purchase);

    const QString reason = QStringLiteral("Recebimento ") + input.documentNumber;
    for (size_t i = 0; i < input.lines.size(); ++i) {
        const PurchaseLineInput &line = input.lines[i];
        db_.insert(db_.purchaseItems(),
                   PurchaseItemsCompanion::insert(uuids_.v7(), purchaseId, line.productId, line.quantityMilli,
                                                  line.unitCostMinor, lineTotals[i]));

        // referenceId ties the stock move to this purchase, and the reason carries its document
        // number.
        const auto moved = ledger_.move({
            .companyId = input.companyId,
            .deviceId = input.deviceId,
            .productId = line.productId,
            .quantityMilli = line.quantityMilli,
            .reason = reason,
            .type = InventoryMovementType::purchase,
            .userId = input.userId,
            .warehouseId = input.warehouseId,
            .allowNegative = false,
            .lotId = std::nullopt,
            .referenceId = purchaseId,
        });
        // move reports a refusal as a value, so it has to be thrown to abandon the purchase and
        // the lines already written. call returns it as a storage failure, with the ledger's text
        // inside the exception.
        if (moved.isFailure())
            throw std::runtime_error(moved.failure().message().toStdString());

        // When a product appears on several lines, the cost of the last one stays. A cost of 0 is
        // written too.
        db_.execute(QStringLiteral("UPDATE products SET cost_minor = ?, updated_at = ? WHERE id = ?"),
                    {line.unitCostMinor, now, line.productId});
    }

    if (input.purchaseOrderId)
        _advanceOrder(*input.purchaseOrderId, input.lines, now);
}

// Matches by product, not by order line, as PurchaseLineInput carries no order line id.
void ReceivePurchase::_advanceOrder(const QString &orderId, const std::vector<PurchaseLineInput> &lines, Timestamp now)
{
    // Each received quantity fills the order's lines of that product in order,
    // up to what each still awaits; a surplus goes to stock, not to the order.
    for (const PurchaseLineInput &line : lines) {
        qint64 left = line.quantityMilli;
        // Read anew for each received line, so a second line of the same product sees what the
        // first one has just filled.
        const auto orderLines = db_.select(
            QStringLiteral("SELECT id, quantity_milli, received_quantity_milli FROM purchase_order_items "
                           "WHERE purchase_order_id = ? AND product_id = ? ORDER BY rowid"),
            {orderId, line.productId});
        for (const ResultRow &orderLine : orderLines) {
            if (left <= 0)
                break;
            const qint64 ordered = orderLine.integer(u"quantity_milli");
            const qint64 received = orderLine.integer(u"received_quantity_milli");
            // Say two order lines await 2000 and 4000 and 4500 arrives: the first takes 2000, the
            // second the remaining 2500, and 1500 is still awaited. A line already full gives 0
            // and is skipped.
            const qint64 add = std::min(left, std::max<qint64>(0, ordered - received));
            if (add <= 0)
                continue;
            db_.execute(QStringLiteral("UPDATE purchase_order_items SET received_quantity_milli = ? WHERE id = ?"),
                        {received + add, orderLine.text(u"id")});
            left -= add;
        }
    }

    // Counts over the whole order after the updates, not just the products received now, so one
    // short line keeps the order open.
    const qint64 unfinished =
        db_.selectSingle(QStringLiteral("SELECT COUNT(*) count FROM purchase_order_items WHERE purchase_order_id=? "
                                        "AND received_quantity_milli<quantity_milli"),
                         {orderId})
            .at(0)
            .toInteger();
    // With no short line left the order becomes received, and _write will refuse further receipts
    // for it.
    db_.execute(QStringLiteral("UPDATE purchase_orders SET status = ?, updated_at = ? WHERE id = ?"),
                {unfinished > 0 ? QStringLiteral("partially_received") : QStringLiteral("received"), now, orderId});
}

} // namespace korvane
