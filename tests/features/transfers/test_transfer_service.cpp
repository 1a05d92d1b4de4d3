/*
 * Drives a stock transfer between two warehouses through its three steps and checks what each one
 * writes. A transfer is created as a draft, dispatch takes the goods out of the source, and
 * receive puts them into the destination; a step called out of turn is refused. Stock has to come
 * in through the ledger first, because dispatch fails on a line the source cannot cover. The
 * checks read balances, ledger rows and status from the shop's database after each call.
 * Quantities are whole thousandths of a unit, so 5000 means 5.
 */
#include "features/transfers/domain/transfer_service.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "features/support/shop_fixture.h"
#include "features/support/stock_moves.h"

#include <QtTest>

#include <thread>

using namespace korvane;
using korvane::test::Shop;

namespace {

// Product ids shared by the tests. TransferShop adds and stocks only the first one; a test that
// needs the second adds it and gives it stock itself.
const QString kP1 = QStringLiteral("p-1");
const QString kP2 = QStringLiteral("p-2");

// Stock that came in through the ledger, as a shop's stock does.
void stockUp(Shop &shop, InventoryLedger &ledger, const QString &product, const QString &warehouse, qint64 milli)
{
    // A failed QVERIFY leaves this helper only: the failure is recorded, but the calling test runs
    // on without the stock.
    QVERIFY(ledger.move(test::stockMove(shop, product, milli, InventoryMovementType::purchase, warehouse)).isSuccess());
}

// The main warehouse holding 5 of p-1, an inactive second warehouse "wh-b".
class TransferShop : public Shop {
public:
    // The Shop base is built before the members, so the database, the id generator and the clock
    // exist when the ledger and the service take them.
    TransferShop() : ledger(*db, AlertRefresher::none(), uuids, clock), transfers(*db, uuids, ledger, clock)
    {
        addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"), false);
        addProduct(kP1, QStringLiteral("Arroz"));
        stockUp(*this, ledger, kP1, warehouseId, 5000);
    }

    // Must stay declared above transfers: members are built in declaration order, and the service
    // is handed this ledger.
    InventoryLedger ledger;
    TransferService transfers;
};

// The source is always the shop's own warehouse, so a caller chooses only the destination and the
// lines. The lines are taken by value and moved into the request, which lets a test pass a braced
// list.
NewTransfer transferOf(const Shop &shop, const QString &to, std::vector<TransferLine> lines)
{
    return {.companyId = shop.companyId,
            .deviceId = shop.deviceId,
            .sourceWarehouseId = shop.warehouseId,
            .destinationWarehouseId = to,
            .userId = shop.userId,
            .lines = std::move(lines)};
}

// Reads the column with SQL and not through the service, so the check sees what was really stored.
QString statusOf(Shop &shop, const QString &transferId)
{
    return shop.db->selectSingle(QStringLiteral("SELECT status FROM stock_transfers WHERE id = ?"), {transferId})
        .at(0)
        .toText();
}

// A second warehouse made as the warehouses screen makes it: inactive.
QString secondWarehouse(Shop &shop)
{
    const auto made = WarehouseService(*shop.db, shop.uuids, shop.clock)
                          .createWarehouse(shop.companyId, shop.deviceId, QStringLiteral("Loja 2"), QStringLiteral("b02"));
    // An empty id stands for a refused creation; the caller has to check for it before using the
    // id.
    return made.isSuccess() ? made.value() : QString();
}

} // namespace

// Each test builds a shop of its own, so the tests share no rows and can run in any order or
// alone.
class TestTransferService : public QObject {
    Q_OBJECT

private slots:
    void createRefusesBadTransfersAndWritesNothing_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<qint64>("quantity"); // 0: no lines
        QTest::addColumn<QString>("message");
        const QString invalid = TransferService::kInvalidMessage;
        // The literal has to equal the shop's own warehouse id, since transferOf uses that one as
        // the source.
        QTest::newRow("same warehouse") << "wh-main" << qint64(1000) << invalid;
        QTest::newRow("no lines") << "wh-b" << qint64(0) << invalid;
        // A zero cannot be tried as a line here, because the test reads 0 as "no lines"; a
        // negative quantity covers the case below the minimum.
        QTest::newRow("line below one thousandth") << "wh-b" << qint64(-5) << invalid;
        // "Arroz" has no unit of weight: counted in whole pieces.
        QTest::newRow("half a piece") << "wh-b" << qint64(1500) << "Esta unidade aceita apenas quantidades inteiras.";
    }
    void createRefusesBadTransfersAndWritesNothing()
    {
        QFETCH(QString, destination);
        QFETCH(qint64, quantity);
        QFETCH(QString, message);
        TransferShop shop;
        std::vector<TransferLine> lines;
        if (quantity != 0)
            lines.push_back({kP1, quantity});
        const auto created = shop.transfers.create(transferOf(shop, destination, lines));
        QVERIFY(created.isFailure());
        QCOMPARE(created.failure().message(), message);
        QCOMPARE(shop.count(QStringLiteral("stock_transfers")), qint64(0));
    }

    // A transfer the database refuses (a product that is not there) takes
    // its number back with it: the next one is the first of the year.
    void aRefusedTransferUsesNoNumber()
    {
        TransferShop shop;
        QVERIFY(shop.transfers.create(transferOf(shop, QStringLiteral("wh-b"), {{QStringLiteral("gone"), 1000}}))
                    .isFailure());
        QCOMPARE(shop.count(QStringLiteral("stock_transfers")), qint64(0));
        const QString id = shop.transfers.create(transferOf(shop, QStringLiteral("wh-b"), {{kP1, 1000}})).value();
        const QString number =
            shop.db->selectSingle(QStringLiteral("SELECT document_number FROM stock_transfers WHERE id = ?"), {id})
                .at(0)
                .toText();
        // The third part of the number is checked, not only the prefix: had the refused transfer
        // kept its number, this one would hold 000002.
        QVERIFY2(number.startsWith(QStringLiteral("TRF-")) && number.contains(QStringLiteral("-000001-")),
                 qPrintable(number));
    }

    // A new warehouse is created inactive and the shop keeps one active
    // warehouse, yet it can take part in a transfer: dispatch and receipt
    // move the stock, with the ledger's rows for each line.
    void secondWarehouseCanReceiveATransfer()
    {
        Shop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        shop.addProduct(kP2, QStringLiteral("Feijão"));
        // Without this the line of 1500 below, one and a half units, would be refused as a
        // fraction of a whole piece.
        shop.sellByWeight(kP2);
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        stockUp(shop, ledger, kP1, shop.warehouseId, 10000);
        stockUp(shop, ledger, kP2, shop.warehouseId, 3000);
        const QString second = secondWarehouse(shop);
        QVERIFY(!second.isEmpty());

        TransferService transfers(*shop.db, shop.uuids, ledger, shop.clock);
        const auto choices = transfers.warehouseChoices(shop.companyId);
        QCOMPARE(choices.size(), size_t(2));
        QCOMPARE(choices[0].id, shop.warehouseId); // the active one first
        QCOMPARE(choices[1].id, second);
        QCOMPARE(WarehouseService(*shop.db, shop.uuids, shop.clock).primary(shop.companyId)->id, shop.warehouseId);

        // From 10 and 3 in stock this takes 4 and 1.5, which leaves the 6000 and 1500 checked
        // after dispatch.
        const auto created = transfers.create(transferOf(shop, second, {{kP1, 4000}, {kP2, 1500}}));
        QVERIFY(created.isSuccess());
        const QString id = created.value();
        QCOMPARE(statusOf(shop, id), QStringLiteral("draft"));
        QCOMPARE(shop.count(QStringLiteral("stock_transfer_items"), QStringLiteral("transfer_id = ?"), {id}), qint64(2));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(2)); // only the purchases so far

        // A user other than the one who created the transfer, so the check on userId below proves
        // that the movement names whoever dispatched it.
        const QString dispatcher = QStringLiteral("user-dispatch");
        QVERIFY(transfers.dispatch(id, dispatcher).isSuccess());
        QCOMPARE(statusOf(shop, id), QStringLiteral("in_transit"));
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(6000));
        QCOMPARE(shop.balance(kP2), std::optional<qint64>(1500));
        // Between dispatch and receipt the goods are in neither warehouse: the destination has no
        // balance at all yet, not a balance of zero.
        QCOMPARE(shop.balance(kP1, second), std::nullopt);

        // Ordering by rowid gives the rows in the order they were inserted, so out[0] belongs to
        // the first line of the transfer and out[1] to the second.
        const auto out = shop.db->selectRows(shop.db->inventoryMovements(),
                                             QStringLiteral("WHERE movement_type = 'transferOut' ORDER BY rowid"));
        QCOMPARE(out.size(), size_t(2));
        QCOMPARE(out[0].quantityMilli, qint64(-4000));
        QCOMPARE(out[0].warehouseId, shop.warehouseId);
        QCOMPARE(out[0].reason, std::optional<QString>(QStringLiteral("Transferência TRF-2025-000001-DEVI")));
        QCOMPARE(out[0].referenceId, std::optional<QString>(id));
        QCOMPARE(out[0].userId, std::optional<QString>(dispatcher));
        QCOMPARE(out[1].productId, kP2);

        QVERIFY(transfers.receive(id, shop.userId).isSuccess());
        QCOMPARE(statusOf(shop, id), QStringLiteral("received"));
        QCOMPARE(shop.balance(kP1, second), std::optional<qint64>(4000));
        QCOMPARE(shop.balance(kP2, second), std::optional<qint64>(1500));
        const auto in = shop.db->selectRows(shop.db->inventoryMovements(),
                                            QStringLiteral("WHERE movement_type = 'transferIn' ORDER BY rowid"));
        QCOMPARE(in.size(), size_t(2));
        QCOMPARE(in[0].reason, std::optional<QString>(QStringLiteral("Recebimento TRF-2025-000001-DEVI")));
        QCOMPARE(in[0].warehouseId, second);
        // Each move has its outbox and audit row.
        QCOMPARE(shop.count(QStringLiteral("sync_operations"), QStringLiteral("entity_type = 'inventory_movement'")),
                 qint64(6));
        // Six is two purchases, two rows out and two rows in.
        QCOMPARE(shop.count(QStringLiteral("audit_logs"), QStringLiteral("action = 'inventory.move'")), qint64(6));
        // The shop still sells from its one active warehouse.
        QCOMPARE(shop.count(QStringLiteral("warehouses"), QStringLiteral("active = 1")), qint64(1));
    }

    void dispatchWithAShortLineMovesNothing()
    {
        TransferShop shop;
        shop.addProduct(kP2, QStringLiteral("Feijão"));
        shop.sellByWeight(kP2);
        stockUp(shop, shop.ledger, kP2, shop.warehouseId, 1000);
        TransferService &transfers = shop.transfers;
        // The first line can be met (2000 of 5000) and the second lacks one thousandth (1001 of
        // 1000). With the short line last, the test also proves that a line already handled is
        // undone.
        const QString id =
            transfers.create(transferOf(shop, QStringLiteral("wh-b"), {{kP1, 2000}, {kP2, 1001}})).value();
        const qint64 rowsBefore = shop.count(QStringLiteral("inventory_movements"))
                                  + shop.count(QStringLiteral("sync_operations"))
                                  + shop.count(QStringLiteral("audit_logs"));

        const auto dispatched = transfers.dispatch(id, shop.userId);
        QVERIFY(dispatched.isFailure());
        // The failure has two layers: a general message for the user, and the ledger's own reason
        // kept as the cause.
        QVERIFY(dispatched.failure().isStorage());
        QCOMPARE(dispatched.failure().message(), TransferService::kDispatchFailedMessage);
        QCOMPARE(dispatched.failure().causeText(), InventoryLedger::kInsufficientMessage);
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(5000));
        QCOMPARE(shop.balance(kP2), std::optional<qint64>(1000));
        QCOMPARE(statusOf(shop, id), QStringLiteral("draft"));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")) + shop.count(QStringLiteral("sync_operations"))
                     + shop.count(QStringLiteral("audit_logs")),
                 rowsBefore);
    }

    // A double click: the second call finds the new status and moves nothing.
    void eachStepRunsOnce()
    {
        TransferShop shop;
        TransferService &transfers = shop.transfers;
        const QString id = transfers.create(transferOf(shop, QStringLiteral("wh-b"), {{kP1, 2000}})).value();

        // Still a draft, so there is nothing in transit to receive. The cause tells this refusal
        // from other failed receipts, which the message alone does not.
        const auto early = transfers.receive(id, shop.userId);
        QVERIFY(early.isFailure());
        QCOMPARE(early.failure().message(), TransferService::kReceiveFailedMessage);
        QCOMPARE(early.failure().causeText(), TransferService::kNotInTransitCause);

        QVERIFY(transfers.dispatch(id, shop.userId).isSuccess());
        const auto again = transfers.dispatch(id, shop.userId);
        QVERIFY(again.isFailure());
        QCOMPARE(again.failure().message(), TransferService::kDispatchFailedMessage);
        QCOMPARE(again.failure().causeText(), TransferService::kNotDraftCause);
        // 5000 less one dispatch of 2000; a second movement would have left 1000.
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(3000));

        QVERIFY(transfers.receive(id, shop.userId).isSuccess());
        QVERIFY(transfers.receive(id, shop.userId).isFailure());
        QCOMPARE(shop.balance(kP1, QStringLiteral("wh-b")), std::optional<qint64>(2000));
        // One row out and one row in for the single line, in spite of the repeated calls.
        QCOMPARE(shop.count(QStringLiteral("inventory_movements"), QStringLiteral("reference_id = ?"), {id}), qint64(2));
        QVERIFY(transfers.dispatch(QStringLiteral("no-such-transfer"), shop.userId).isFailure());
    }

    // Two programs on one file dispatch the same transfer at the same time:
    // one of them moves the stock, the other is refused.
    void twoConnectionsDispatchingAtOnceMoveStockOnce()
    {
        TransferShop shop;
        const QString id = shop.transfers.create(transferOf(shop, QStringLiteral("wh-b"), {{kP1, 2000}})).value();
        // A second connection to the same file, so the two dispatches meet in the database and not
        // in one shared object.
        auto other = AppDatabase::openFile(shop.db->path());

        std::atomic<int> succeeded{0};
        // Each thread gets its own id generator, ledger and service. The result is only counted
        // here and checked after the joins, on the test's own thread.
        auto dispatchOn = [&](AppDatabase &db) {
            UuidGenerator uuids(shop.clock);
            InventoryLedger own(db, AlertRefresher::none(), uuids, shop.clock);
            if (TransferService(db, uuids, own, shop.clock).dispatch(id, shop.userId).isSuccess())
                ++succeeded;
        };
        std::thread first([&] { dispatchOn(*shop.db); });
        std::thread second([&] { dispatchOn(*other); });
        // Both joins come before any check: the threads use locals of this test by reference, and
        // the first one uses the shop's own connection.
        first.join();
        second.join();
        QCOMPARE(succeeded.load(), 1);
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(3000));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements"), QStringLiteral("movement_type = 'transferOut'")),
                 qint64(1));
    }

    void linesOfOneProductMoveOnceEach()
    {
        TransferShop shop;
        // The second line is 1.5 units, which a product counted in whole pieces would refuse. The
        // two lines are not merged: 5000 - 1000 - 1500 leaves 2500, in two ledger rows.
        shop.sellByWeight(kP1);
        TransferService &transfers = shop.transfers;
        const QString id =
            transfers.create(transferOf(shop, QStringLiteral("wh-b"), {{kP1, 1000}, {kP1, 1500}})).value();
        QVERIFY(transfers.dispatch(id, shop.userId).isSuccess());
        QCOMPARE(shop.count(QStringLiteral("inventory_movements"), QStringLiteral("movement_type = 'transferOut'")),
                 qint64(2));
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(2500));
    }
};

// Supplies a main without a GUI. The moc include after it is needed because the class with
// Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTransferService)
#include "test_transfer_service.moc"
