/*
 * Creates purchase orders with their lines and moves them from one status to another. create
 * checks the lines and adds up the total before it opens a transaction; transition reads the
 * current status and asks allows inside its transaction. Neither lets an exception out: what the
 * caller asked for wrongly comes back as a validation failure, and what was thrown along the way
 * as a storage failure.
 */
#include "features/purchases/domain/purchase_order_service.h"

#include "core/database/document_number_service.h"
#include "core/utils/money.h"

#include <map>

namespace korvane {

PurchaseOrderService::PurchaseOrderService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

// A status with no entry, such as received or cancelled, is final, and staying in the same status
// is not a move. So sent to received is allowed, while received to cancelled and sent to sent are
// refused.
bool PurchaseOrderService::allows(const QString &from, const QString &to)
{
    static const std::map<QString, QStringList> allowed{
        {QStringLiteral("draft"), {QStringLiteral("sent"), QStringLiteral("cancelled")}},
        {QStringLiteral("sent"),
         {QStringLiteral("partially_received"), QStringLiteral("received"), QStringLiteral("cancelled")}},
        {QStringLiteral("partially_received"), {QStringLiteral("received"), QStringLiteral("cancelled")}},
    };
    const auto found = allowed.find(from);
    return found != allowed.end() && found->second.contains(to);
}

Result<QString> PurchaseOrderService::create(const QString &companyId, const QString &deviceId,
                                             const std::vector<PurchaseOrderLine> &lines, const QString &supplierId,
                                             const QString &userId)
{
    if (lines.empty())
        return ValidationFailure(kLinesMessage);
    qint64 total = 0;
    for (const auto &line : lines) {
        // A free line, with unit cost 0, passes; a quantity of 0 does not. One bad line refuses
        // the whole order before anything is written.
        if (line.quantityMilli <= 0 || line.unitCostMinor < 0)
            return ValidationFailure(kLinesMessage);
        // A total past 64 bits would be stored wrong.
        const auto lineTotal = lineTotalMinor(line.quantityMilli, line.unitCostMinor);
        // An empty line total is refused before it is dereferenced. The builtin adds into total
        // and returns true when the sum does not fit: lines of 1500 and 250 leave 1750.
        if (!lineTotal || __builtin_add_overflow(total, *lineTotal, &total))
            return ValidationFailure(kLinesMessage);
    }

    try {
        // The number, the order and its lines share one transaction, so a failed insert does not
        // leave an order with some of its lines missing.
        return db_.transaction([&] {
            const Timestamp now = clock_.nowUtc().toUtc();
            const QString id = uuids_.v7();
            const QString number = DocumentNumberService(db_, clock_).next(companyId, deviceId, kNumberPrefix,
                                                                           kDocumentType);
            auto order = PurchaseOrdersCompanion::insert(id, now, now, deviceId, companyId, supplierId, number, userId);
            order.totalMinor = total;
            db_.insert(db_.purchaseOrders(), order);
            // The order goes in first because its lines refer to its id.
            for (const auto &line : lines)
                db_.insert(db_.purchaseOrderItems(), PurchaseOrderItemsCompanion::insert(uuids_.v7(), id, line.productId,
                                                                                         line.quantityMilli,
                                                                                         line.unitCostMinor));
            return id;
        });
    } catch (...) {
        return StorageFailure(kCreateStorageMessage, std::current_exception());
    }
}

Result<void> PurchaseOrderService::transition(const QString &orderId, const QString &next)
{
    try {
        db_.transaction([&] {
            const auto row =
                db_.selectFirst(QStringLiteral("SELECT status, version FROM purchase_orders WHERE id = ?"), {orderId});
            // A missing order is thrown as a database error and so reaches the caller as a storage
            // failure, not as a refused transition.
            if (!row)
                throw DatabaseError(QStringLiteral("No purchase order %1").arg(orderId));
            // Throwing Refusal leaves the transaction without an update. It has its own handler
            // ahead of the general one, which would otherwise report it as a storage failure.
            if (!allows(row->text(u"status"), next))
                throw Refusal{ValidationFailure(kTransitionMessage)};
            const qint64 version = row->integer(u"version");
            PurchaseOrdersCompanion change;
            change.status = next;
            change.updatedAt = clock_.nowUtc().toUtc();
            // Each status change raises the version by one, from 3 to 4 for example, based on the
            // row read in this same transaction.
            change.version = version + 1;
            db_.update(db_.purchaseOrders(), change, QStringLiteral("id = ?"), {orderId});
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kUpdateStorageMessage, std::current_exception());
    }
    return {};
}

} // namespace korvane
