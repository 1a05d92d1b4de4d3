/*
 * Plans a return completely before writing it. Each requested line is measured against the sale
 * item and what earlier returns took, giving a refund per line and a total; only then are the
 * document, its lines and the stock moves written. The refund total is next split into debt
 * reduction and payments back, and the sale's status follows from the sum of its returns. All of
 * this runs in one transaction, where any throw undoes the whole return and call turns it into a
 * failure.
 */
#include "features/sales/domain/return_sale.h"

#include "core/database/app_database.h"
#include "core/database/document_number_service.h"
#include "core/utils/money.h"
#include "features/sales/domain/sale_refunds.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace korvane {

namespace {

// A line's stock move failed; its text is the ledger's message.
// What earlier returns of the sale took of one item.
struct Taken {
    // Starts at zero, so an item without earlier returns needs no special case when it is looked
    // up in the map.
    qint64 quantityMilli = 0;
    qint64 refundMinor = 0;
};

// quantity x total / sold, truncated toward zero, without overflow.
qint64 shareOf(qint64 quantityMilli, qint64 totalMinor, qint64 soldMilli)
{
    // The product of two 64-bit values can exceed 64 bits, so it is formed in 128 and narrowed
    // after the division. Returning 1000 of 3000 thousandths on a line worth 1000 gives 333.
    __extension__ typedef __int128 Int128;
    return qint64(Int128(quantityMilli) * totalMinor / soldMilli);
}

// Result of the checking pass, used by the writing pass. The input pointer refers to the caller's
// vector, which has to stay alive and unchanged until _write ends.
struct PlannedLine {
    const ReturnLineInput *input;
    SaleItem item;
    qint64 refundMinor;
    bool tracksStock;
};

} // namespace

ReturnSale::ReturnSale(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock)
    : db_(db), uuids_(uuids), ledger_(ledger), clock_(clock)
{
}

Result<QString> ReturnSale::call(const QString &deviceId, const std::vector<ReturnLineInput> &lines,
                                 const QString &reason, const QString &saleId, const QString &userId)
{
    if (lines.empty() || reason.trimmed().isEmpty())
        return ValidationFailure(kInvalidMessage);
    for (const auto &line : lines)
        if (line.quantityMilli < 1)
            return ValidationFailure(kInvalidMessage);

    // Cleared on entry and again on each failure, so the getter never shows an amount from an
    // earlier or rolled-back return.
    cashWithoutTill_ = 0;
    try {
        return db_.transaction([&] { return _write(deviceId, lines, reason, saleId, userId); });
    } catch (const Refusal &refused) {
        // The amount may already be set when a later statement, such as the status update, throws.
        cashWithoutTill_ = 0;
        return refused.failure;
    } catch (...) {
        cashWithoutTill_ = 0;
        return StorageFailure(kStorageMessage, std::current_exception());
    }
}

QString ReturnSale::_write(const QString &deviceId, const std::vector<ReturnLineInput> &lines, const QString &reason,
                           const QString &saleId, const QString &userId)
{
    const auto sale = db_.selectRow(db_.sales(), QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), {saleId});
    if (!sale)
        throw DatabaseError(QStringLiteral("No sale with id %1").arg(saleId));
    // A reversal already took everything back; a mirror has nothing to return.
    if (sale->status == u"cancelled" || sale->reversalOfId)
        throw Refusal{ValidationFailure(kClosedSaleMessage)};

    // Read under the write lock: a return committed a moment ago counts.
    std::map<QString, Taken> taken;
    // Sums per sale item over the returns that are not deleted; a deleted return frees its
    // quantity again.
    for (const ResultRow &row : db_.select(
             QStringLiteral("SELECT sri.sale_item_id, COALESCE(SUM(sri.quantity_milli),0) qty, "
                            "COALESCE(SUM(sri.refund_minor),0) refund FROM sale_return_items sri "
                            "JOIN sale_returns sr ON sr.id=sri.return_id WHERE sr.sale_id=? AND sr.deleted_at IS NULL "
                            "GROUP BY sri.sale_item_id"),
             {saleId}))
        taken[row.text(u"sale_item_id")] = {row.integer(u"qty"), row.integer(u"refund")};

    std::vector<PlannedLine> planned;
    qint64 totalMinor = 0;
    for (const ReturnLineInput &line : lines) {
        // Matching the sale id as well keeps an item of another sale from being returned here.
        auto item = db_.selectRow(db_.saleItems(), QStringLiteral("WHERE id = ? AND sale_id = ?"),
                                  {line.saleItemId, saleId});
        if (!item)
            throw DatabaseError(QStringLiteral("No item %1 in sale %2").arg(line.saleItemId, saleId));
        // A reference into the map, updated below, so the same item listed twice in one request is
        // counted together. With 3000 sold, two lines of 2000 fail on the second, which finds only
        // 1000 left.
        Taken &soFar = taken[item->id];
        const qint64 left = item->quantityMilli - soFar.quantityMilli;
        if (line.quantityMilli > left)
            throw Refusal{ValidationFailure(kExceedsCode, kExceedsTemplate,
                                                   {item->description, formatQuantity(std::max<qint64>(0, left))})};
        // The last of an item gives back what its earlier refunds left, so a
        // full return refunds the whole line and no cent is lost to rounding.
        const qint64 refund = line.quantityMilli == left
                                  ? item->totalMinor - soFar.refundMinor
                                  : shareOf(line.quantityMilli, item->totalMinor, item->quantityMilli);
        soFar.quantityMilli += line.quantityMilli;
        soFar.refundMinor += refund;
        totalMinor += refund;

        const auto product = db_.selectFirst(QStringLiteral("SELECT track_stock FROM products WHERE id = ?"),
                                             {item->productId});
        if (!product)
            throw DatabaseError(QStringLiteral("No product with id %1").arg(item->productId));
        planned.push_back({&line, std::move(*item), refund, product->at(0).toInteger() != 0});
    }

    const Timestamp now = clock_.nowUtc();
    const QString returnId = uuids_.v7();
    // Requested only after every line has passed, so a refused quantity never gets as far as
    // asking for a number.
    const QString number = DocumentNumberService(db_, clock_).next(sale->companyId, deviceId, QStringLiteral("DEV"),
                                                                   QStringLiteral("sale_return"));
    const QString note = QStringLiteral("Devolução ") + number;

    db_.insert(db_.saleReturns(), SaleReturnsCompanion::insert(returnId, now, now, deviceId, sale->companyId, saleId,
                                                               number, totalMinor, reason.trimmed(), userId));
    for (const PlannedLine &line : planned) {
        auto row = SaleReturnItemsCompanion::insert(uuids_.v7(), returnId, line.item.id, line.item.productId,
                                                    line.input->quantityMilli, line.refundMinor);
        row.restock = line.input->restock;
        db_.insert(db_.saleReturnItems(), row);
        // A service never left the shelf, so nothing goes back for it.
        if (!line.input->restock || !line.tracksStock)
            continue;
        // The quantity is positive because goods come in, and they go to the warehouse the sale
        // was made from.
        auto moved = ledger_.move({
            .companyId = sale->companyId,
            .deviceId = deviceId,
            .productId = line.item.productId,
            .quantityMilli = line.input->quantityMilli,
            .reason = note,
            .type = InventoryMovementType::returnIn,
            .userId = userId,
            .warehouseId = sale->warehouseId,
            .allowNegative = false,
            .lotId = std::nullopt,
            .referenceId = returnId,
        });
        // The ledger reports failure as a value here, so it must be thrown to undo the rows
        // already written. It reaches the caller as a storage failure with this text inside the
        // cause.
        if (moved.isFailure())
            throw std::runtime_error(moved.failure().message().toStdString());
    }

    const RefundPlan plan = SaleMoney::read(db_, *sale).plan(totalMinor);
    SaleRefundWriter money(db_, uuids_, *sale, deviceId, userId, now);
    // The part taken off the debt is recorded both on the customer's account and as a negative
    // payment on the sale.
    if (plan.debtCutMinor > 0) {
        money.cutDebt(plan.debtCutMinor, note);
        money.payment(saleId, QStringLiteral("refund_credit"), -plan.debtCutMinor, returnId);
    }
    // Refunds are stored as negative payments under a prefixed method, so a share for "card"
    // becomes "refund_card".
    for (const RefundShare &share : plan.shares)
        money.payment(saleId, QStringLiteral("refund_") + share.method, -share.amountMinor, returnId);
    cashWithoutTill_ = money.cashOut(plan.cashMinor(), note, returnId);

    // The return inserted above is already part of this sum. On a sale of 1000, returns of 400
    // leave it "partially_refunded", and reaching 1000 makes it "refunded".
    const qint64 returned =
        db_.selectSingle(QStringLiteral("SELECT COALESCE(SUM(total_minor),0) total FROM sale_returns "
                                        "WHERE sale_id=? AND deleted_at IS NULL"),
                         {saleId})
            .integer(u"total");
    db_.execute(QStringLiteral("UPDATE sales SET status = ?, updated_at = ?, version = ? WHERE id = ?"),
                {returned < sale->totalMinor ? QStringLiteral("partially_refunded") : QStringLiteral("refunded"), now,
                 sale->version + 1, saleId});
    return returnId;
}

} // namespace korvane
