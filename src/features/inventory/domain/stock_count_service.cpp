/*
 * Runs a physical stock count from draft to approval. Creating one copies each live product's
 * warehouse balance into a line, counting a line replaces that copy with the balance of the
 * moment, and approval sends the differences to the ledger. The writes run inside database
 * transactions, and failures leave the lambdas as exceptions that the public methods turn into
 * Result values: a Refusal keeps its own message, other exceptions become a StorageFailure.
 * Approval needs every line of the count to have a quantity first.
 */
#include "features/inventory/domain/stock_count_service.h"

#include "core/database/document_number_service.h"
#include "core/utils/money.h"
#include "features/inventory/domain/document_moves.h"
#include "features/inventory/domain/unit_quantities.h"

namespace korvane {

StockCountService::StockCountService(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger,
                                     const Clock &clock)
    : db_(db), uuids_(uuids), ledger_(ledger), clock_(clock)
{
}

Result<QString> StockCountService::create(const NewStockCount &count)
{
    const QString id = uuids_.v7();
    try {
        db_.transaction([&] {
            const Timestamp now = clock_.nowUtc().toUtc();
            // Numbered with the count, so a refused one leaves no gap.
            const QString number = DocumentNumberService(db_, clock_).next(count.companyId, count.deviceId,
                                                                           QStringLiteral("INV"),
                                                                           QStringLiteral("stock_count"));
            db_.insert(db_.stockCounts(),
                       StockCountsCompanion::insert(id, now, now, count.deviceId, count.companyId, count.warehouseId,
                                                    number, count.userId));
            // The warehouse condition sits in the join and not in WHERE, so a product with no
            // balance row there still gets a line, with a system quantity of 0. The rowid order
            // becomes the order of the lines.
            const auto products = db_.select(
                QStringLiteral("SELECT p.id, COALESCE(b.quantity_milli, 0) FROM products p "
                               "LEFT JOIN inventory_balances b ON b.product_id = p.id AND b.warehouse_id = ? "
                               "WHERE p.company_id = ? AND p.deleted_at IS NULL ORDER BY p.rowid"),
                {count.warehouseId, count.companyId});
            for (const ResultRow &product : products)
                db_.insert(db_.stockCountItems(), StockCountItemsCompanion::insert(uuids_.v7(), id,
                                                                                   product.at(0).toText(),
                                                                                   product.at(1).toInteger()));
        });
    } catch (...) {
        return StorageFailure(kCreateFailedMessage, std::current_exception());
    }
    return id;
}

Result<void> StockCountService::count(const QString &itemId, qint64 countedMilli)
{
    if (countedMilli < 0)
        return ValidationFailure(kNegativeMessage);
    try {
        db_.transaction([&] {
            const auto line = db_.selectFirst(
                QStringLiteral("SELECT i.product_id, c.warehouse_id, c.status FROM stock_count_items i "
                               "JOIN stock_counts c ON c.id = i.stock_count_id WHERE i.id = ?"),
                {itemId});
            // An unknown line is not a Refusal, so it reaches the caller as kCountFailedMessage
            // with this error as the cause.
            if (!line)
                throw DocumentStateError(QStringLiteral("No count line with id ") + itemId);
            // An approved count's lines are what it posted; they stay.
            if (line->text(u"status") != QLatin1String("draft"))
                throw Refusal{ValidationFailure(kClosedMessage)};
            if (const auto refusal = productQuantityRefusal(db_, line->text(u"product_id"), countedMilli))
                throw Refusal{ValidationFailure(*refusal)};
            // The balance at this moment: what moved before the line was
            // counted is in the shelf count, what moves after it is not.
            const auto balance = db_.selectFirst(
                QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ? AND warehouse_id = ?"),
                {line->text(u"product_id"), line->text(u"warehouse_id")});
            // Both figures are written together, since approval posts their difference. A line
            // created at 10000 and counted as 7000 after a sale of 2000 stores 8000 and 7000, so
            // approval posts -1000, whatever is sold later. A missing balance row counts as 0, and
            // counting the line again replaces both figures.
            db_.execute(QStringLiteral("UPDATE stock_count_items SET counted_quantity_milli = ?, "
                                       "system_quantity_milli = ? WHERE id = ?"),
                        {countedMilli, balance ? balance->at(0).toInteger() : qint64(0), itemId});
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kCountFailedMessage, std::current_exception());
    }
    return {};
}

Result<void> StockCountService::countTyped(const QString &itemId, const QString &typed)
{
    // Only the parsing is done here; the sign, unit and draft checks are left to count.
    const auto counted = readQuantityMilli(typed);
    if (counted.isFailure())
        return counted.failure();
    return count(itemId, counted.value());
}

Result<void> StockCountService::approve(const QString &countId, const QString &userId)
{
    try {
        db_.transaction([&] { _approve(countId, userId); });
    } catch (...) {
        return StorageFailure(kApproveFailedMessage, std::current_exception());
    }
    return {};
}

// Must run inside approve's transaction: it reports each problem by throwing, so that the claim
// and the moves made so far fail together.
void StockCountService::_approve(const QString &countId, const QString &userId)
{
    // Read and claimed inside the write transaction: a second approval finds
    // the count approved and posts nothing.
    const auto count =
        db_.selectRow(db_.stockCounts(), QStringLiteral("WHERE id = ? AND status = 'draft'"), {countId});
    if (!count)
        throw DocumentStateError(kNotDraftCause);
    const auto items =
        db_.selectRows(db_.stockCountItems(), QStringLiteral("WHERE stock_count_id = ? ORDER BY rowid"), {countId});
    // All lines are checked before anything is written, and the posting loop dereferences the
    // quantity on the strength of it. A counted 0 is a value and passes; only a null stops the
    // approval. A count without lines passes too and posts nothing.
    for (const StockCountItem &item : items) {
        if (!item.countedQuantityMilli)
            throw DocumentStateError(kUncountedCause);
    }
    const Timestamp now = clock_.nowUtc().toUtc();
    // Claims the count before the first move. The draft condition is repeated here, and unless
    // exactly one row changes, nothing is posted.
    if (db_.execute(QStringLiteral("UPDATE stock_counts SET status = 'approved', approved_at = ?, updated_at = ? "
                                   "WHERE id = ? AND status = 'draft'"),
                    {now, now, countId})
        != 1)
        throw DocumentStateError(kNotDraftCause);

    const QString reason = QStringLiteral("Inventário ") + count->documentNumber;
    for (const StockCountItem &item : items) {
        qint64 difference = 0;
        // A difference that does not fit in qint64 stops the approval instead of wrapping round
        // into a wrong movement.
        if (__builtin_sub_overflow(*item.countedQuantityMilli, item.systemQuantityMilli, &difference))
            throw DocumentStateError(InventoryLedger::kInvalidMessage);
        if (difference == 0)
            continue;
        // Zero is already skipped, so a difference below 1 is a negative one: 7000 counted against
        // 8000 gives -1000 and adjustmentOut, 9000 against 8000 gives 1000 and adjustmentIn. The
        // quantity keeps its sign.
        postDocumentMove(ledger_, {
                                      .companyId = count->companyId,
                                      .deviceId = count->deviceId,
                                      .productId = item.productId,
                                      .quantityMilli = difference,
                                      .reason = reason,
                                      .type = difference < 1 ? InventoryMovementType::adjustmentOut
                                                             : InventoryMovementType::adjustmentIn,
                                      .userId = userId,
                                      .warehouseId = count->warehouseId,
                                      .allowNegative = false,
                                      .lotId = std::nullopt,
                                      .referenceId = countId,
                                  });
    }
}

std::optional<StockCountHeader> StockCountService::header(const QString &countId)
{
    const auto count = db_.selectRow(db_.stockCounts(), QStringLiteral("WHERE id = ?"), {countId});
    if (!count)
        return std::nullopt;
    // COUNT of a column leaves out nulls, so five lines with three counted give 5 and 2. An
    // aggregate without GROUP BY returns one row even when the count has no lines, which suits
    // selectSingle.
    const ResultRow totals = db_.selectSingle(
        QStringLiteral("SELECT COUNT(*), COUNT(*) - COUNT(counted_quantity_milli) FROM stock_count_items "
                       "WHERE stock_count_id = ?"),
        {countId});
    return StockCountHeader{*count, totals.at(0).toInteger(), totals.at(1).toInteger()};
}

std::vector<StockCountLine> StockCountService::lines(const QString &countId, qint64 afterPosition, int limit)
{
    // Pages by the last rowid seen, not by an offset, so a page starts right after the previous
    // one. The left join keeps a line whose product row is gone, with an empty name.
    const auto rows = db_.select(
        QStringLiteral("SELECT i.rowid AS position, i.id, i.product_id, COALESCE(p.name, '') AS product_name, "
                       "i.system_quantity_milli, i.counted_quantity_milli FROM stock_count_items i "
                       "LEFT JOIN products p ON p.id = i.product_id "
                       "WHERE i.stock_count_id = ? AND i.rowid > ? ORDER BY i.rowid LIMIT ?"),
        {countId, afterPosition, qint64(limit)});
    std::vector<StockCountLine> result;
    result.reserve(rows.size());
    for (const ResultRow &row : rows) {
        // Null means not counted yet and has to stay distinct from a counted 0.
        const SqlValue &counted = row.value(u"counted_quantity_milli");
        result.push_back({row.integer(u"position"), row.text(u"id"), row.text(u"product_id"),
                          row.text(u"product_name"), row.integer(u"system_quantity_milli"),
                          counted.isNull() ? std::nullopt : std::optional<qint64>(counted.toInteger())});
    }
    return result;
}

} // namespace korvane
