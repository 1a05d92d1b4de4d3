/*
 * Feeds the transfers screen and turns its actions into calls on TransferService. Each action
 * hands over a lambda that builds the service and its ledger on the database it is given, and a
 * second callback that takes the outcome and shows a failure or emits signals. A new transfer
 * takes two calls: prepareNewTransfer fills the warehouse choices, then createTransfer writes the
 * draft.
 */
#include "features/transfers/presentation/transfers_page_model.h"

#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/stock_page_queries.h"
#include "features/transfers/domain/transfer_service.h"

namespace korvane {

// Both lists start without rows: started attaches the query to transfers_, and prepareNewTransfer
// fills warehouses_.
TransfersPageModel::TransfersPageModel(QObject *parent)
    : StockPageModel(parent),
      transfers_({QStringLiteral("transferId"), QStringLiteral("documentNumber"), QStringLiteral("status"),
                  QStringLiteral("source"), QStringLiteral("destination"), QStringLiteral("createdBy")},
                 QStringLiteral("transferId")),
      warehouses_({QStringLiteral("warehouseId"), QStringLiteral("name")}, QStringLiteral("warehouseId"))
{
}

void TransfersPageModel::started()
{
    const StockPageQuery query = StockPageQueries::transfers(companyId());
    transfers_.watch(*db(), {query.sql, query.binds, 50});
}

void TransfersPageModel::prepareNewTransfer()
{
    // A call made too early or during other work is dropped, so neither the signal nor the message
    // follows it.
    if (!ready() || busy())
        return;
    readChoices(
        [&uuids = uuids(), &clock = clock()](AppDatabase &d, const QString &companyId) {
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            return TransferService(d, uuids, ledger, clock).warehouseChoices(companyId);
        },
        &StockPageQueries::hasLiveProduct,
        [this](const Choices &choices) {
            // Two warehouses are needed because create refuses equal ends. Inactive ones count, so
            // one active and one inactive are enough.
            if (choices.warehouses.size() < 2 || !choices.hasProduct) {
                showError(kNeedsTwoMessage);
                return;
            }
            // Filled before the signal, so a form that opens on it finds the choices in place.
            warehouses_.setRows(choices.warehouses);
            emit newTransferReady();
        });
}

void TransfersPageModel::createTransfer(const QString &sourceId, const QString &destinationId,
                                        const QString &productId, const QString &quantity)
{
    if (!ready())
        return;
    // A quantity that is not a number is refused before a document number is taken.
    const Result<qint64> typed = readQuantity(quantity);
    if (typed.isFailure()) {
        failForm(typed.failure());
        return;
    }
    // Copied into locals so that the write uses the values of this moment, whatever the page holds
    // when it runs.
    const QString companyId = this->companyId();
    const QString deviceId = companyDeviceId();
    const QString sessionUser = userId();
    const qint64 milli = typed.value();
    write<QString>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) {
            NewTransfer transfer;
            transfer.companyId = companyId;
            transfer.deviceId = deviceId;
            transfer.sourceWarehouseId = sourceId;
            transfer.destinationWarehouseId = destinationId;
            transfer.userId = signedInUser(d, sessionUser);
            transfer.lines = {TransferLine{productId, milli}};
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            return TransferService(d, uuids, ledger, clock).create(transfer);
        },
        TransferService::kCreateFailedMessage, [this](const Result<QString> &result) {
            // Refusals and storage errors both arrive as a failed Result, so either one goes to
            // the form and neither signal is emitted.
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            emit transferCreated();
        });
}

void TransfersPageModel::dispatch(const QString &transferId)
{
    advance(transferId, true);
}

void TransfersPageModel::receive(const QString &transferId)
{
    advance(transferId, false);
}

// The shared path of dispatch and receive: the flag picks the service method and the message for a
// failure. The permission is asked before the write is started.
void TransfersPageModel::advance(const QString &transferId, bool dispatching)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    write<void>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) -> Result<void> {
            // The movements name the transfer's author, as the document does.
            const auto transfer = d.selectRow(d.stockTransfers(), QStringLiteral("WHERE id = ?"), {transferId});
            // A missing transfer gives an empty author that is never stored, since the service
            // then finds no row and fails before posting.
            const QString author = transfer ? transfer->createdBy : QString();
            // This ledger does post movements, so it gets a working alert refresher where the
            // other actions pass none. It is declared first because the ledger is built on it.
            DeferredAlertRefresher alerts(d, clock, uuids);
            InventoryLedger ledger(d, alerts, uuids, clock);
            TransferService service(d, uuids, ledger, clock);
            return dispatching ? service.dispatch(transferId, author) : service.receive(transferId, author);
        },
        dispatching ? TransferService::kDispatchFailedMessage : TransferService::kReceiveFailedMessage,
        [this](const Result<void> &result) {
            if (result.isFailure())
                showFailure(result.failure());
        });
}

} // namespace korvane

#include "moc_transfers_page_model.cpp"
