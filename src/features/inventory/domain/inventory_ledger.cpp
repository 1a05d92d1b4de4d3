/*
 * Changes the stock of one product in one warehouse and leaves a matching trail. Both entry points
 * check the input with _reason, let _write do the work, then refresh the alerts. move wraps the
 * write in a transaction and turns whatever is thrown into a Result, while moveInTransaction lets
 * exceptions through to a caller that owns the transaction. Inside _write the checks come before
 * the first insert, and the movement, balance, outbox and audit rows share one time.
 */
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/negative_stock_policy.h"

#include "core/database/app_database.h"
#include "core/database/audit_trail.h"
#include "core/database/sync_outbox.h"
#include "core/utils/log_categories.h"

namespace korvane {

namespace {
// Leaves the move's savepoint when a business rule refuses it.
} // namespace

// All four are kept as references, so they must outlive the ledger.
InventoryLedger::InventoryLedger(AppDatabase &db, AlertRefresher &alerts, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock), alerts_(alerts)
{
}

JsonObject InventoryLedger::movementPayload(const QString &movementId, const InventoryMove &move,
                                            const QString &trimmedReason, Timestamp createdAt)
{
    return movementPayload(movementId, move, movementTypeName(move.type), trimmedReason, createdAt);
}

JsonObject InventoryLedger::movementPayload(const QString &movementId, const InventoryMove &move, const QString &typeName,
                                            const QString &trimmedReason, Timestamp createdAt)
{
    // Tells the change itself: the signed quantity, without the balances before and after, the lot
    // or the reference.
    return {
        {QStringLiteral("id"), movementId},
        {QStringLiteral("companyId"), move.companyId},
        {QStringLiteral("productId"), move.productId},
        {QStringLiteral("warehouseId"), move.warehouseId},
        {QStringLiteral("quantityMilli"), move.quantityMilli},
        {QStringLiteral("type"), typeName},
        {QStringLiteral("deviceId"), move.deviceId},
        {QStringLiteral("userId"), move.userId},
        {QStringLiteral("reason"), trimmedReason},
        {QStringLiteral("createdAt"), payloadTimeText(createdAt)},
    };
}

Result<qint64> InventoryLedger::move(const InventoryMove &move)
{
    // Checked before a transaction is opened, so an empty request costs no write lock.
    const std::optional<QString> reason = _reason(move);
    if (!reason)
        return ValidationFailure(kInvalidMessage);

    qint64 balanceAfter = 0;
    try {
        // An exception leaving the lambda undoes the write. Refusal is caught first so that a
        // business rule keeps its own message; anything else becomes the general storage failure.
        balanceAfter = db_.transaction([&] { return _write(move, *reason); });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }

    // Runs after the write's own transaction has ended, so a failing refresh cannot undo it from
    // inside. What can still arrive here is the error for a surrounding transaction that was lost.
    try {
        _refreshAlertsKeepingMove(move);
    } catch (const DatabaseError &) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }
    return balanceAfter;
}

qint64 InventoryLedger::moveInTransaction(const InventoryMove &move)
{
    const std::optional<QString> reason = _reason(move);
    if (!reason)
        throw Refusal{ValidationFailure(kInvalidMessage)};
    // No savepoint stands around this call: if a later insert throws, the rows already written
    // stay until the caller rolls back.
    const qint64 balanceAfter = _write(move, *reason);
    _refreshAlertsKeepingMove(move);
    return balanceAfter;
}

std::optional<QString> InventoryLedger::_reason(const InventoryMove &move)
{
    const QString reason = move.reason.trimmed();
    // A quantity of 5000 with the reason "  dano  " gives "dano"; a zero quantity or a reason of
    // spaces alone gives none.
    if (move.quantityMilli == 0 || reason.isEmpty())
        return std::nullopt;
    return reason;
}

void InventoryLedger::_refreshAlertsKeepingMove(const InventoryMove &move)
{
    _refreshAlerts(move);
    // A refresh whose error made the engine drop the caller's whole
    // transaction took this move with it: report that, never a success.
    if (db_.transactionLost())
        throw DatabaseError(QStringLiteral("The surrounding transaction was rolled back by the database engine"));
}

qint64 InventoryLedger::_write(const InventoryMove &move, const QString &reason)
{
    // Read inside the transaction, which holds the write lock until it ends,
    // so no other move can come between this read and the update below.
    const auto row = db_.selectFirst(
        QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ? AND warehouse_id = ?"),
        {move.productId, move.warehouseId});
    // A product with no balance row in this warehouse counts as zero, so a first move of 5000 goes
    // from 0 to 5000.
    const qint64 before = row ? row->at(0).toInteger() : 0;
    qint64 after = 0;
    // The builtin returns true when the sum does not fit in 64 bits, so a wrapped balance is never
    // stored.
    if (__builtin_add_overflow(before, move.quantityMilli, &after))
        throw Refusal{ValidationFailure(kInvalidMessage)};
    // The policy is asked only when the balance would end below zero and the move does not allow
    // it. With 2000 in stock, -2000 ends at 0 and passes, while -3000 ends at -1000 and needs
    // permission.
    if (after < 0 && !move.allowNegative && !NegativeStockPolicy::allowsBelowZero(db_, move.userId))
        throw Refusal{ValidationFailure(kInsufficientMessage)};

    // Read once, so every row of this move carries the same moment. The id is also made here
    // because the outbox and audit rows must name the movement.
    const Timestamp now = clock_.nowUtc();
    const QString movementId = uuids_.v7();

    auto movement = InventoryMovementsCompanion::insert(movementId, now, now, move.deviceId, move.companyId,
                                                        move.productId, move.warehouseId, movementTypeName(move.type),
                                                        move.quantityMilli, before, after);
    movement.lotId = move.lotId;
    movement.referenceId = move.referenceId;
    movement.reason = std::optional<QString>(reason);
    movement.userId = std::optional<QString>(move.userId);
    db_.insert(db_.inventoryMovements(), movement);

    auto balance = InventoryBalancesCompanion::insert(move.productId, move.warehouseId, now);
    // Writes the finished balance rather than adding to the stored one, which is right only
    // because the lock is held since the read above.
    balance.quantityMilli = after;
    db_.upsert(db_.inventoryBalances(), balance);

    // The record returned holds the payload as text, and the audit row below reuses it, so both
    // tell the movement in the same words.
    const OutboxRecord outbox = SyncOutbox(db_, uuids_).append({
        .entityType = QStringLiteral("inventory_movement"),
        .entityId = movementId,
        .operation = QStringLiteral("CREATE"),
        .deviceId = move.deviceId,
        .payload = movementPayload(movementId, move, reason, now),
        .createdAt = now,
        .version = 1,
    });

    // A movement is only ever created here, so there is no earlier state to record.
    AuditTrail(db_, uuids_).append({
        .companyId = move.companyId,
        .userId = move.userId,
        .action = QStringLiteral("inventory.move"),
        .entityType = QStringLiteral("inventory_movement"),
        .entityId = movementId,
        .beforeJson = std::nullopt,
        .afterJson = outbox.payloadJson,
        .deviceId = move.deviceId,
        .createdAt = now,
    });
    return after;
}

void InventoryLedger::_refreshAlerts(const InventoryMove &move)
{
    // Nothing to refresh: no savepoint to open and release for it.
    if (&alerts_ == &AlertRefresher::none())
        return;
    // Its own savepoint (or transaction): a failing refresh undoes only its
    // own writes and leaves the move, and the caller's work, as they are.
    try {
        db_.transaction([&] { alerts_.refresh(move.companyId, move.deviceId); });
    } catch (const std::exception &e) {
        // Logged and not rethrown, since the move stands without its alerts. The caller learns of
        // a lost transaction from the check that follows this call, not from here.
        qCWarning(lcInventory, "the alerts after a stock move could not be refreshed: %s", e.what());
    } catch (...) {
        qCWarning(lcInventory, "the alerts after a stock move could not be refreshed: an error of unknown type");
    }
}

} // namespace korvane
