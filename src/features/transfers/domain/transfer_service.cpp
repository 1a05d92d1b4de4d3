/*
 * Creates stock transfers and carries them from draft through in_transit to received. create
 * writes the header and its items in one transaction and posts no movement. dispatch and receive
 * each hand a fixed Step to _advance, which claims the row by its status and then posts one move
 * per item through the ledger. The order is forced by the data: receive looks for in_transit rows,
 * and dispatch is what writes that status.
 */
#include "features/transfers/domain/transfer_service.h"

#include "core/database/document_number_service.h"

#include "features/inventory/domain/document_moves.h"
#include "features/inventory/domain/unit_quantities.h"

namespace korvane {

// What differs between the two halves of a transfer, so that _advance holds the shared transaction
// once. intoDestination picks both the sign of the quantity and the warehouse, so it must agree
// with type: false goes with transferOut, true with transferIn.
struct TransferService::Step {
    QString fromStatus;
    QString toStatus;
    InventoryMovementType type;
    bool intoDestination;
    QString reasonPrefix;
    QString failureMessage;
    QString notInStateCause;
};

// Keeps references only, so the database, id generator, ledger and clock must outlive the service.
TransferService::TransferService(AppDatabase &db, UuidGenerator &uuids, InventoryLedger &ledger, const Clock &clock)
    : db_(db), uuids_(uuids), ledger_(ledger), clock_(clock)
{
}

Result<QString> TransferService::create(const NewTransfer &transfer)
{
    if (transfer.sourceWarehouseId == transfer.destinationWarehouseId || transfer.lines.empty())
        return ValidationFailure(kInvalidMessage);
    // The sign matters later: dispatch negates the quantity, so a line of -5 would add 5 to the
    // source instead of taking it out.
    for (const TransferLine &line : transfer.lines) {
        if (line.quantityMilli < 1)
            return ValidationFailure(kInvalidMessage);
    }
    // This check reads the database, so it has its own try: a refusal returns as a
    // ValidationFailure with its own text, an exception as a StorageFailure. The first refused
    // line ends the loop, before any number is taken.
    try {
        for (const TransferLine &line : transfer.lines) {
            if (const auto refusal = productQuantityRefusal(db_, line.productId, line.quantityMilli))
                return ValidationFailure(*refusal);
        }
    } catch (...) {
        return StorageFailure(kCreateFailedMessage, std::current_exception());
    }

    // Made before the transaction because each item row points to it and the caller gets it back
    // after the commit.
    const QString id = uuids_.v7();
    const Timestamp now = clock_.nowUtc().toUtc();
    try {
        db_.transaction([&] {
            // Numbered with the transfer, so a refused one leaves no gap.
            const QString number = DocumentNumberService(db_, clock_).next(transfer.companyId, transfer.deviceId,
                                                                           QStringLiteral("TRF"),
                                                                           QStringLiteral("transfer"));
            db_.insert(db_.stockTransfers(),
                       StockTransfersCompanion::insert(id, now, now, transfer.deviceId, transfer.companyId,
                                                       number, transfer.sourceWarehouseId,
                                                       transfer.destinationWarehouseId, transfer.userId));
            for (const TransferLine &line : transfer.lines)
                db_.insert(db_.stockTransferItems(),
                           StockTransferItemsCompanion::insert(uuids_.v7(), id, line.productId, line.quantityMilli));
        });
    } catch (...) {
        return StorageFailure(kCreateFailedMessage, std::current_exception());
    }
    return id;
}

Result<void> TransferService::dispatch(const QString &transferId, const QString &userId)
{
    static const Step step{QStringLiteral("draft"),           QStringLiteral("in_transit"),
                           InventoryMovementType::transferOut, false,
                           QStringLiteral("Transferência "),   kDispatchFailedMessage,
                           kNotDraftCause};
    return _advance(transferId, userId, step);
}

Result<void> TransferService::receive(const QString &transferId, const QString &userId)
{
    // Starts from the status dispatch leaves behind, so receiving a draft finds no row and fails
    // with kNotInTransitCause.
    static const Step step{QStringLiteral("in_transit"),     QStringLiteral("received"),
                           InventoryMovementType::transferIn, true,
                           QStringLiteral("Recebimento "),    kReceiveFailedMessage,
                           kNotInTransitCause};
    return _advance(transferId, userId, step);
}

// Runs one step as a unit: claim the status, then post every item. An exception anywhere, such as
// the ledger refusing the third item, leaves the lambda and undoes the status and the earlier
// moves with it, so the step can be tried again.
Result<void> TransferService::_advance(const QString &transferId, const QString &userId, const Step &step)
{
    try {
        db_.transaction([&] {
            // Read and claimed inside the write transaction: whoever comes
            // second finds the new status and moves nothing.
            const auto transfer = db_.selectRow(db_.stockTransfers(), QStringLiteral("WHERE id = ? AND status = ?"),
                                                {transferId, step.fromStatus});
            // An unknown id and a transfer in another status both end here, with the same cause.
            if (!transfer)
                throw DocumentStateError(step.notInStateCause);
            const Timestamp now = clock_.nowUtc().toUtc();
            // The old status is tested again in the UPDATE. A count other than 1 means the row was
            // not claimed, and the throw comes before any move is posted.
            if (db_.execute(QStringLiteral("UPDATE stock_transfers SET status = ?, updated_at = ? "
                                           "WHERE id = ? AND status = ?"),
                            {step.toStatus, now, transferId, step.fromStatus})
                != 1)
                throw DocumentStateError(step.notInStateCause);

            const auto items = db_.selectRows(db_.stockTransferItems(),
                                              QStringLiteral("WHERE transfer_id = ? ORDER BY rowid"), {transferId});
            const QString reason = step.reasonPrefix + transfer->documentNumber;
            for (const StockTransferItem &item : items) {
                // An item of 2500 is posted as -2500 at the source on dispatch and as 2500 at the
                // destination on receipt, so the two moves cancel out across the shop. Company and
                // device come from the transfer row, the user from the caller.
                postDocumentMove(ledger_, {
                                              .companyId = transfer->companyId,
                                              .deviceId = transfer->deviceId,
                                              .productId = item.productId,
                                              .quantityMilli = step.intoDestination ? item.quantityMilli
                                                                                    : -item.quantityMilli,
                                              .reason = reason,
                                              .type = step.type,
                                              .userId = userId,
                                              .warehouseId = step.intoDestination ? transfer->destinationWarehouseId
                                                                                  : transfer->sourceWarehouseId,
                                              .allowNegative = false,
                                              .lotId = std::nullopt,
                                              .referenceId = transferId,
                                          });
            }
        });
    } catch (...) {
        // DocumentStateError is caught here too, so a wrong status comes back under the step's own
        // message with the exception attached.
        return StorageFailure(step.failureMessage, std::current_exception());
    }
    return {};
}

std::vector<Warehouse> TransferService::warehouseChoices(const QString &companyId)
{
    // Not wrapped in a Result: a database error reaches the caller as an exception.
    return db_.selectRows(db_.warehouses(),
                          QStringLiteral("WHERE company_id = ? AND deleted_at IS NULL ORDER BY active DESC, code"),
                          {companyId});
}

} // namespace korvane
