/*
 * Raises the delivered quantity of sale items, either by a given amount or up to the full quantity
 * sold. Both operations read the stored item and its sale's status inside the transaction that
 * writes, so the decision rests on the database and not on the caller's copy, of which just the id
 * is used. A rule that fails inside the transaction is thrown as a Refusal, which abandons the
 * write and is turned back into a failed result outside it.
 */
#include "features/deliveries/domain/sale_delivery_service.h"

namespace korvane {

namespace {

struct Current {
    qint64 quantityMilli = 0;
    qint64 deliveredMilli = 0;
};

// The item as stored now; refuses items of a sale whose goods came back.
Current readCurrent(AppDatabase &db, const QString &itemId)
{
    const auto row = db.selectFirst(
        QStringLiteral("SELECT si.quantity_milli, si.delivered_quantity_milli, s.status FROM sale_items si "
                       "JOIN sales s ON s.id = si.sale_id WHERE si.id = ?"),
        {itemId});
    if (!row)
        throw DatabaseError(QStringLiteral("No sale item with id %1").arg(itemId));
    const QString status = row->text(u"status");
    if (status == u"cancelled" || status == u"refunded")
        throw Refusal{ValidationFailure(SaleDeliveryService::kClosedSaleMessage)};
    return {row->integer(u"quantity_milli"), row->integer(u"delivered_quantity_milli")};
}

void store(AppDatabase &db, const QString &itemId, qint64 deliveredMilli, std::optional<Timestamp> deliveredAt)
{
    // Both columns are written together, so passing no time clears delivered_at.
    db.execute(QStringLiteral("UPDATE sale_items SET delivered_quantity_milli = ?, delivered_at = ? WHERE id = ?"),
               {deliveredMilli, deliveredAt ? SqlValue(*deliveredAt) : SqlValue(), itemId});
}

} // namespace

SaleDeliveryService::SaleDeliveryService(AppDatabase &db, const Clock &clock) : db_(db), clock_(clock) {}

Result<void> SaleDeliveryService::deliver(const SaleItem &item, qint64 quantityMilli)
{
    if (quantityMilli <= 0)
        return ValidationFailure(kQuantityMessage);
    try {
        db_.transaction([&] {
            const Current now = readCurrent(db_, item.id);
            // With 5000 sold and 3000 already delivered, 2000 is accepted and 2001 is refused.
            if (quantityMilli > now.quantityMilli - now.deliveredMilli)
                throw Refusal{ValidationFailure(kQuantityMessage)};
            const qint64 delivered = now.deliveredMilli + quantityMilli;
            // The time marks the completed handover: a partial delivery stores null, and the one
            // that reaches the full quantity stores the current time.
            store(db_, item.id, delivered,
                  delivered >= now.quantityMilli ? std::optional<Timestamp>(clock_.nowUtc()) : std::nullopt);
        });
    } catch (const Refusal &refused) {
        // Caught ahead of the general handler, so the user gets the rule's own message and not the
        // storage one.
        return refused.failure;
    } catch (...) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }
    return {};
}

Result<void> SaleDeliveryService::deliverAll(const std::vector<SaleItem> &items)
{
    // Read once, so the items completed by this call share one delivery time.
    const Timestamp now = clock_.nowUtc();
    try {
        db_.transaction([&] {
            for (const SaleItem &item : items) {
                // A missing item or a closed sale throws here and ends the whole transaction,
                // including items already stored in earlier rounds.
                const Current current = readCurrent(db_, item.id);
                // Skipping completed items also preserves the delivery time they already have.
                if (current.deliveredMilli < current.quantityMilli)
                    store(db_, item.id, current.quantityMilli, now);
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
