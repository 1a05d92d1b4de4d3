/*
 * Undoes a sale by writing its negated twin and then reversing its effects on stock, payments,
 * debt and till. call rejects a blank reason, then runs _write inside one transaction, so that
 * nothing stays behind when _write throws. _write reads the sale, its items, payments, earlier
 * returns and open money before it starts writing, because its own writes would change those sums.
 * A thrown Refusal carries the failure to hand back; other exceptions become the general storage
 * failure with the exception attached. Cash that no till covered stays in cashWithoutTill_ for the
 * caller to read afterwards.
 */
#include "features/sales/domain/reverse_sale.h"

#include "core/database/app_database.h"
#include "core/database/document_number_service.h"
#include "features/sales/domain/sale_refunds.h"

#include <map>
#include <stdexcept>

namespace korvane {

namespace {

// A stock move failed; its text is the ledger's message.
} // namespace

// Only references are kept, so the four services must outlive this object.
ReverseSale::ReverseSale(AppDatabase &db, InventoryLedger &ledger, UuidGenerator &uuids, const Clock &clock)
    : db_(db), ledger_(ledger), uuids_(uuids), clock_(clock)
{
}

Result<QString> ReverseSale::call(const QString &deviceId, const QString &reason, const QString &saleId,
                                  const QString &userId)
{
    if (reason.trimmed().isEmpty())
        return ValidationFailure(kReasonMessage);
    cashWithoutTill_ = 0;
    try {
        return db_.transaction([&] { return _write(deviceId, reason, saleId, userId); });
    } catch (const Refusal &refused) {
        cashWithoutTill_ = 0;
        return refused.failure;
    } catch (...) {
        // _write sets the amount before its last update and the commit; if either fails, no cash
        // went back and the amount must not survive.
        cashWithoutTill_ = 0;
        return StorageFailure(kStorageMessage, std::current_exception());
    }
}

QString ReverseSale::_write(const QString &deviceId, const QString &reason, const QString &saleId,
                            const QString &userId)
{
    const auto sale = db_.selectRow(db_.sales(), QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), {saleId});
    if (!sale)
        throw DatabaseError(QStringLiteral("No sale with id %1").arg(saleId));
    // A row with reversalOfId is itself a mirror, so it is turned away here like a sale already
    // cancelled, before anything is written.
    if (sale->status == u"cancelled" || sale->reversalOfId)
        throw std::runtime_error("Venda já revertida");
    // Everything came back through returns: a reversal would give it all again.
    if (sale->status == u"refunded")
        throw Refusal{ValidationFailure(kRefundedMessage)};

    const auto items = db_.selectRows(db_.saleItems(), QStringLiteral("WHERE sale_id = ? ORDER BY rowid"), {saleId});
    const auto payments =
        db_.selectRows(db_.payments(), QStringLiteral("WHERE sale_id = ? AND deleted_at IS NULL ORDER BY rowid"), {saleId});
    // Quantity already returned per sale item, summed over returns that are not deleted. Items
    // without a return have no entry and read as 0 below.
    std::map<QString, qint64> returned;
    for (const ResultRow &row : db_.select(
             QStringLiteral("SELECT sri.sale_item_id, COALESCE(SUM(sri.quantity_milli),0) qty FROM sale_return_items sri "
                            "JOIN sale_returns sr ON sr.id=sri.return_id WHERE sr.sale_id=? AND sr.deleted_at IS NULL "
                            "GROUP BY sri.sale_item_id"),
             {saleId}))
        returned[row.text(u"sale_item_id")] = row.integer(u"qty");
    // Must come before cutDebt, which adds a movement to this same sale: read afterwards, the debt
    // would already look settled.
    const SaleMoney money = SaleMoney::read(db_, *sale);

    const QString mirrorId = uuids_.v7();
    const Timestamp now = clock_.nowUtc();
    const QString trimmed = reason.trimmed();
    const QString documentNumber = DocumentNumberService(db_, clock_).next(
        sale->companyId, deviceId, QStringLiteral("CAN"), QStringLiteral("sale_cancellation"));

    auto mirror = SalesCompanion::insert(mirrorId, now, now, deviceId, sale->companyId, sale->warehouseId,
                                         documentNumber, -sale->subtotalMinor, -sale->totalMinor, -sale->costMinor,
                                         userId);
    mirror.customerId = sale->customerId;
    mirror.status = QStringLiteral("refunded");
    mirror.discountMinor = -sale->discountMinor;
    mirror.taxMinor = -sale->taxMinor;
    mirror.paidMinor = -sale->paidMinor;
    mirror.reversalOfId = std::optional<QString>(saleId);
    mirror.notes = std::optional<QString>(trimmed);
    db_.insert(db_.sales(), mirror);

    // Each item gets its negated line in the mirror, whether or not any stock moves for it.
    for (const SaleItem &item : items) {
        auto row = SaleItemsCompanion::insert(uuids_.v7(), mirrorId, item.productId, item.description,
                                              -item.quantityMilli, item.unitPriceMinor, item.unitCostMinor,
                                              -item.totalMinor);
        row.variantId = item.variantId;
        row.discountMinor = -item.discountMinor;
        row.taxMinor = -item.taxMinor;
        db_.insert(db_.saleItems(), row);

        // Only what the customer still holds comes back: returns already
        // put back (or wrote off) their part.
        const auto product = db_.selectFirst(QStringLiteral("SELECT track_stock FROM products WHERE id = ?"),
                                             {item.productId});
        if (!product)
            throw DatabaseError(QStringLiteral("No product with id %1").arg(item.productId));
        // Quantities are in thousandths: 3000 sold with 1000 already returned puts 2000 back into
        // stock, while the mirror line still says -3000.
        const qint64 back = item.quantityMilli - returned[item.id];
        if (back <= 0 || product->at(0).toInteger() == 0)
            continue;
        auto moved = ledger_.move({
            .companyId = sale->companyId,
            .deviceId = deviceId,
            .productId = item.productId,
            .quantityMilli = back,
            .reason = trimmed,
            .type = InventoryMovementType::cancellation,
            .userId = userId,
            .warehouseId = sale->warehouseId,
            .allowNegative = true,
            .lotId = std::nullopt,
            .referenceId = mirrorId,
        });
        // Throwing is what undoes the mirror rows already inserted; the ledger's message travels
        // inside the exception, while the caller's failure shows the general storage text.
        if (moved.isFailure())
            throw std::runtime_error(moved.failure().message().toStdString());
    }

    // Every payment row is mirrored, except that the credit becomes what is
    // still owed (settled now) and what was paid against the debt goes back
    // as cash.
    SaleRefundWriter writer(db_, uuids_, *sale, deviceId, userId, now);
    const QString note = QStringLiteral("Cancelamento ") + documentNumber;
    qint64 cashBack = 0;
    bool creditMirrored = false;
    // Amounts keep their sign, so change lowers the cash total: a cash row of 1000 and a change
    // row of -100 leave cashBack at 900.
    for (const Payment &payment : payments) {
        const QString family = paymentFamily(payment.method).value_or(QString());
        if (family == u"credit") {
            // Several credit rows give a single mirrored row, for what is still owed and not for
            // the amounts once put on credit.
            if (!creditMirrored && money.owedMinor > 0)
                writer.payment(mirrorId, QStringLiteral("refund:credit"), -money.owedMinor, saleId);
            creditMirrored = true;
            continue;
        }
        writer.payment(mirrorId, QStringLiteral("refund:") + payment.method, -payment.amountMinor, saleId);
        if (family == u"cash")
            cashBack += payment.amountMinor;
    }
    // Covers a debt on a sale that has no credit payment row.
    if (!creditMirrored && money.owedMinor > 0)
        writer.payment(mirrorId, QStringLiteral("refund:credit"), -money.owedMinor, saleId);
    // Example: a sale of 1000 all on credit with 300 paid later owes 700. The mirror gets -700 as
    // refund:credit and -300 as refund:cash, and cashBack is 300.
    if (money.paidOnDebtMinor > 0) {
        writer.payment(mirrorId, QStringLiteral("refund:cash"), -money.paidOnDebtMinor, saleId);
        cashBack += money.paidOnDebtMinor;
    }
    writer.cutDebt(money.owedMinor, note);
    cashWithoutTill_ = writer.cashOut(cashBack, note, mirrorId);

    // The original rows stay; the new status is what makes the check at the top refuse a second
    // reversal.
    db_.execute(QStringLiteral("UPDATE sales SET status = ?, updated_at = ? WHERE id = ?"),
                {QStringLiteral("cancelled"), now, saleId});
    return mirrorId;
}

} // namespace korvane
