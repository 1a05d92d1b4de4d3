/*
 * Runs adjustments, a transfer between two warehouses and two stock counts through one ledger,
 * then checks that the balances kept along the way equal those rebuilt from the movements. The
 * steps build on each other, so each expected figure depends on the ones before it, and changing
 * one quantity shifts the later results. A separate test checks that the services' fixed messages
 * have an English text, along with one message that carries a value.
 */
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/inventory/domain/stock_count_service.h"
#include "features/transfers/domain/transfer_service.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "features/inventory/domain/lot_service.h"
#include "features/support/shop_fixture.h"
#include "l10n/localized_text.h"

#include <QtTest>

#include <map>

using namespace korvane;
using korvane::test::Shop;

namespace {

// Keyed by product and warehouse, so two snapshots compare as a whole: a missing row, an extra row
// or a changed quantity each make them unequal.
std::map<std::pair<QString, QString>, qint64> balances(Shop &shop)
{
    std::map<std::pair<QString, QString>, qint64> result;
    for (const ResultRow &row :
         shop.db->select(QStringLiteral("SELECT product_id, warehouse_id, quantity_milli FROM inventory_balances")))
        result[{row.at(0).toText(), row.at(1).toText()}] = row.at(2).toInteger();
    return result;
}

} // namespace

class TestStockFlows : public QObject {
    Q_OBJECT

private slots:
    // A second warehouse, a transfer into it, counts in both warehouses (one
    // with a sale while it ran) and an adjustment: the balances the ledger
    // kept are those the movements add up to.
    void balancesAreTheSumOfTheMovementsAfterTransfersAndCounts()
    {
        Shop shop;
        const QString p1 = QStringLiteral("p-1");
        const QString p2 = QStringLiteral("p-2");
        shop.addProduct(p1, QStringLiteral("Arroz"));
        shop.addProduct(p2, QStringLiteral("Feijão"));
        // Both products are sold by weight because the steps below use parts of a unit, such as
        // 1500 and 4600 thousandths.
        shop.sellByWeight(p1);
        shop.sellByWeight(p2);
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        StockAdjustmentService adjustments(*shop.db, ledger);
        // `milli` is the amount to add or remove, but for `set` it is the new balance. A failing
        // QVERIFY leaves only the lambda, so the steps after it still run and later figures may
        // fail as a consequence.
        auto adjust = [&](const QString &product, const QString &warehouse, StockAdjustmentOperation operation,
                          qint64 milli) {
            QVERIFY(adjustments
                        .adjust({.companyId = shop.companyId,
                                 .deviceId = shop.deviceId,
                                 .productId = product,
                                 .warehouseId = warehouse,
                                 .userId = shop.userId,
                                 .operation = operation,
                                 .quantityMilli = milli,
                                 .reason = QStringLiteral("Ajuste"),
                                 .allowNegative = false})
                        .isSuccess());
        };
        // Opening stock in the first warehouse: 10000 of p1 and 6000 of p2.
        adjust(p1, shop.warehouseId, StockAdjustmentOperation::add, 10000);
        adjust(p2, shop.warehouseId, StockAdjustmentOperation::add, 6000);

        const QString second = WarehouseService(*shop.db, shop.uuids, shop.clock)
                                   .createWarehouse(shop.companyId, shop.deviceId, QStringLiteral("Depósito"),
                                                    QStringLiteral("D01"))
                                   .value();
        TransferService transfers(*shop.db, shop.uuids, ledger, shop.clock);
        // Moves 4000 of p1 and 1500 of p2. Once received, the first warehouse holds 6000 and 4500,
        // and the second 4000 and 1500.
        const QString transfer = transfers
                                     .create({.companyId = shop.companyId,
                                              .deviceId = shop.deviceId,
                                              .sourceWarehouseId = shop.warehouseId,
                                              .destinationWarehouseId = second,
                                              .userId = shop.userId,
                                              .lines = {{p1, 4000}, {p2, 1500}}})
                                     .value();
        // Order matters: a transfer is created first, then dispatched, and received last, because
        // receiving expects it to be in transit.
        QVERIFY(transfers.dispatch(transfer, shop.userId).isSuccess());
        QVERIFY(transfers.receive(transfer, shop.userId).isSuccess());

        StockCountService counts(*shop.db, shop.uuids, ledger, shop.clock);
        // `found` must name every product the count has a line for, because `at()` throws on a
        // missing key. `meanwhile` runs after the lines are taken and before any is counted, so
        // its stock change lands inside the running count.
        auto runCount = [&](const QString &warehouse, const std::map<QString, qint64> &found,
                            const std::function<void()> &meanwhile) {
            const QString id = counts
                                   .create({.companyId = shop.companyId,
                                            .deviceId = shop.deviceId,
                                            .userId = shop.userId,
                                            .warehouseId = warehouse})
                                   .value();
            // An empty `std::function` tests false, so passing `{}` means nothing happens during
            // the count.
            if (meanwhile)
                meanwhile();
            for (const StockCountLine &line : counts.lines(id))
                QVERIFY(counts.count(line.itemId, found.at(line.productId)).isSuccess());
            QVERIFY(counts.approve(id, shop.userId).isSuccess());
        };
        // p1 is found at 3500 against 4000, so approval posts -500; p2 matches its 1500 and posts
        // nothing.
        runCount(second, {{p1, 3500}, {p2, 1500}}, {});
        // The adjustment takes p1 from 6000 to 5000 before it is counted at 5000, so no difference
        // is left for it. p2 goes from 4500 to 4600, a difference of +100.
        runCount(shop.warehouseId, {{p1, 5000}, {p2, 4600}},
                 [&] { adjust(p1, shop.warehouseId, StockAdjustmentOperation::remove, 1000); });
        // `set` gives the balance to reach: p2 goes from 1500 to 2000 in the second warehouse, a
        // change of +500.
        adjust(p2, second, StockAdjustmentOperation::set, 2000);

        // The copy has to be taken before the rebuild below, which replaces the balances it is
        // compared with.
        const auto kept = balances(shop);
        QCOMPARE(kept.at({p1, shop.warehouseId}), qint64(5000));
        QCOMPARE(kept.at({p2, shop.warehouseId}), qint64(4600));
        QCOMPARE(kept.at({p1, second}), qint64(3500));
        QCOMPARE(kept.at({p2, second}), qint64(2000));
        // Works the balances out again from the movements. A service that changed a balance
        // without a matching movement, or the reverse, would make the two maps differ.
        shop.db->rebuildInventoryBalances();
        QCOMPARE(balances(shop), kept);
    }

    // What these services may say reaches the user in English too.
    void messagesHaveEnglish()
    {
        // A message added to one of these services has to be added here by hand to be covered.
        const QStringList messages{
            TransferService::kInvalidMessage,         TransferService::kCreateFailedMessage,
            TransferService::kDispatchFailedMessage,  TransferService::kReceiveFailedMessage,
            TransferService::kNotDraftCause,          TransferService::kNotInTransitCause,
            StockCountService::kCreateFailedMessage,  StockCountService::kNegativeMessage,
            StockCountService::kCountFailedMessage,   StockCountService::kClosedMessage,
            StockCountService::kApproveFailedMessage, StockCountService::kUncountedCause,
            StockCountService::kNotDraftCause,        StockAdjustmentService::kNegativeSetMessage,
            LotService::kBlankBatchMessage,           LotService::kCreateFailedMessage,
            LotService::kExpiryFailedMessage,         WarehouseService::kBlankWarehouseMessage,
            WarehouseService::kDuplicateCodeMessage,  WarehouseService::kCreateFailedMessage,
            WarehouseService::kBlankLocationMessage,  WarehouseService::kDuplicateLocationMessage,
            WarehouseService::kLocationFailedMessage,
        };
        const QString en = QStringLiteral("en");
        // Text that comes back unchanged counts as untranslated, so a message that reads the same
        // in both languages could not be listed here.
        for (const QString &message : messages)
            QVERIFY2(translateAppText(en, message) != message, qPrintable(message));
        // The text has the right form but names a day that does not exist. The message includes
        // the typed date, so this also checks that the translation carries the value over.
        const auto date = LotService::parseExpiry(QStringLiteral("2026-02-30"));
        QCOMPARE(translateFailure(en, date.failure()),
                 QStringLiteral("Invalid date: 2026-02-30. Use the format YYYY-MM-DD."));
    }
};

// The messages are translated by passing the language code explicitly, so no GUI application or
// installed translator is needed here.
QTEST_GUILESS_MAIN(TestStockFlows)
#include "test_stock_flows.moc"
