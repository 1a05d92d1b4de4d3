/*
 * Feeds the lots list and registers new lots. Once started, the page follows one fixed query, and
 * the added roles turn the stored expiry into a flag, a day count and a date text. A new lot takes
 * two steps, prepareNewLot to read the warehouses and createLot to write. Nothing here adds the
 * new row to the list by hand; that is left to the watched query.
 */
#include "features/inventory/presentation/lots_page_model.h"

#include "features/inventory/domain/lot_service.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/inventory/domain/stock_page_queries.h"

#include <QDateTime>
#include <QTimeZone>

namespace korvane {

LotsPageModel::LotsPageModel(QObject *parent)
    : StockPageModel(parent),
      lots_({QStringLiteral("lotId"), QStringLiteral("batchNumber"), QStringLiteral("expiresAt"),
             QStringLiteral("productName"), QStringLiteral("warehouse")},
            QStringLiteral("lotId")),
      warehouses_({QStringLiteral("warehouseId"), QStringLiteral("name")}, QStringLiteral("warehouseId"))
{
    lots_.addRole("hasExpiry", [](const ResultRow &row) { return !row.value(u"expiresAt").isNull(); });
    // A lot without expiry also reads 0, so hasExpiry is needed to tell it from one that expires
    // today. The stored seconds become milliseconds before the division: 36 hours ahead gives 1,
    // 36 hours past gives -1.
    lots_.addRole("daysLeft", [this](const ResultRow &row) {
        const SqlValue &expires = row.value(u"expiresAt");
        if (expires.isNull())
            return qint64(0);
        // Whole days between two instants, truncated toward zero: an expiry
        // a few hours ago still reads 0 days.
        return (expires.toInteger() * 1000 - clock().nowUtc().millis()) / 86400000;
    });
    // UTC keeps the date the same whatever the computer's zone: 1704067200 reads 01/01/2024, where
    // a zone behind UTC would show 31/12/2023.
    lots_.addRole("expiry", [](const ResultRow &row) {
        const SqlValue &expires = row.value(u"expiresAt");
        return expires.isNull() ? QString()
                                : QDateTime::fromSecsSinceEpoch(expires.toInteger(), QTimeZone::utc())
                                      .toString(QStringLiteral("dd/MM/yyyy"));
    });
}

void LotsPageModel::started()
{
    const StockPageQuery query = StockPageQueries::lots();
    lots_.watch(*db(), {query.sql, query.binds, 50});
}

void LotsPageModel::prepareNewLot()
{
    // A lot carries its expiry, which is the product's to change.
    if (!ready() || busy() || !allow(QStringLiteral("products.update")))
        return;
    readChoices(
        [&uuids = uuids(), &clock = clock()](AppDatabase &d, const QString &companyId) {
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            return StockAdjustmentService(d, ledger).warehouseChoices(companyId, false);
        },
        &StockPageQueries::hasLiveProduct,
        [this](const Choices &choices) {
            // With no warehouse to choose, newLotReady is not emitted and this handler shows no
            // message.
            if (choices.warehouses.empty())
                return;
            warehouses_.setRows(choices.warehouses);
            emit newLotReady();
        });
}

void LotsPageModel::createLot(const QString &productId, const QString &warehouseId, const QString &batch,
                              const QString &expiry)
{
    if (!ready() || !allow(QStringLiteral("products.update")))
        return;
    NewLot lot;
    lot.deviceId = companyDeviceId();
    lot.productId = productId;
    lot.warehouseId = warehouseId;
    lot.batchNumber = batch;
    lot.expiryText = expiry;
    // The job holds its own copy of lot, so it does not depend on the caller's strings. The expiry
    // goes along as typed, and a failure from the service reaches the form through the result.
    write<QString>([lot, &uuids = uuids(), &clock = clock()](AppDatabase &d) { return LotService(d, uuids, clock).create(lot); },
                   LotService::kCreateFailedMessage, [this](const Result<QString> &result) {
                       if (result.isFailure()) {
                           failForm(result.failure());
                           return;
                       }
                       emit formDone();
                       emit lotCreated();
                   });
}

} // namespace korvane

#include "moc_lots_page_model.cpp"
