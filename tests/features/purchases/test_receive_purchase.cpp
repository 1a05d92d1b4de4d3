/*
 * Runs goods receipts against a shop database and reads the tables back to see what was written. A
 * test builds a PurchaseShop, seeds extra rows, makes the input with input(), calls the receipt
 * service and then compares purchases, stock, costs and order progress. Refusal tests take
 * snapshot() after seeding and before the call, and the same text must come back afterwards.
 * Quantities are thousandths of a unit and money is in minor units, so a line is worth quantity
 * times cost divided by 1000, with the fraction dropped.
 */
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/purchases/domain/receive_purchase.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// One hour after the time given to the seeded supplier and orders, so a row stamped by the receipt
// can be told from one that was only set up.
const Timestamp kLater = Timestamp::fromSeconds(kShopTime.sqlSeconds() + 3600);

// A shop with a supplier, a receipt service on a ledger that refreshes
// alerts (as in the program), and a few products.
class PurchaseShop : public Shop {
public:
    // The refresher, the ledger and the receipt share one database, one id source and the later
    // clock. A test that reads kLater in a row therefore knows that the services wrote it.
    PurchaseShop() : receiveClock(kLater), refresher(*db, receiveClock, uuids), ledger(*db, refresher, uuids, receiveClock),
                     receive(*db, uuids, ledger, receiveClock)
    {
        // Both input() and addOrder() name sup-1. A receipt whose supplier has no row is refused,
        // as the unknown supplier case shows, so this row must exist before a test calls the
        // service.
        db->insert(db->suppliers(),
                   SuppliersCompanion::insert("sup-1", kShopTime, kShopTime, deviceId, companyId, "Fornecedor"));
        // No cost is passed for these products. The first test relies on it: p-3 is not on its
        // receipt and must still cost 0 afterwards.
        for (const char *id : {"p-1", "p-2", "p-3"})
            addProduct(QString::fromLatin1(id), QStringLiteral("Produto ") + QLatin1String(id));
    }

    // The default number is the same on each call, so two receipts in one shop collide unless the
    // second passes its own. The duplicate number test is built on that.
    ReceivePurchaseInput input(std::vector<PurchaseLineInput> lines, const QString &number = "COM-1",
                               std::optional<QString> orderId = std::nullopt)
    {
        // The fields are filled by position and several neighbours are strings, so a swapped pair
        // would still compile. Check the order against ReceivePurchaseInput when a field is added
        // there.
        return {companyId, deviceId, number, std::move(lines), "sup-1", userId, warehouseId, std::move(orderId)};
    }

    void addOrder(const QString &id, const QString &status)
    {
        auto o = PurchaseOrdersCompanion::insert(id, kShopTime, kShopTime, deviceId, companyId, "sup-1",
                                                 "PC-" + id, userId);
        o.status = status;
        db->insert(db->purchaseOrders(), o);
    }

    // Puts one product line on an existing order. The order row has to be added first because the
    // line refers to it by id; received is what earlier receipts already brought in, so ordered
    // minus received is still outstanding.
    void addOrderLine(const QString &id, const QString &orderId, const QString &productId, qint64 ordered,
                      qint64 received = 0)
    {
        auto l = PurchaseOrderItemsCompanion::insert(id, orderId, productId, ordered, 100);
        l.receivedQuantityMilli = received;
        db->insert(db->purchaseOrderItems(), l);
    }

    qint64 received(const QString &orderLineId)
    {
        return db->selectSingle("SELECT received_quantity_milli FROM purchase_order_items WHERE id = ?", {orderLineId})
            .at(0)
            .toInteger();
    }

    QString orderStatus(const QString &id)
    {
        return db->selectSingle("SELECT status FROM purchase_orders WHERE id = ?", {id}).at(0).toText();
    }

    // Everything a receipt may write, to compare before and after a failure.
    QString snapshot()
    {
        // Tables that only gain rows here are counted, while balances, costs, received quantities
        // and statuses are listed by value, because an update in place leaves the row count as it
        // was. Including updated_at also catches a row rewritten with its old values at the later
        // time.
        QStringList parts;
        for (const char *sql : {
                 "SELECT COUNT(*) FROM purchases", "SELECT COUNT(*) FROM purchase_items",
                 "SELECT COUNT(*) FROM inventory_movements", "SELECT COUNT(*) FROM sync_operations",
                 "SELECT COUNT(*) FROM audit_logs", "SELECT COUNT(*) FROM notifications",
                 "SELECT group_concat(product_id || ':' || quantity_milli, ',') FROM inventory_balances",
                 "SELECT group_concat(id || ':' || cost_minor || ':' || updated_at, ',') FROM products",
                 "SELECT group_concat(id || ':' || received_quantity_milli, ',') FROM purchase_order_items",
                 "SELECT group_concat(id || ':' || status || ':' || updated_at, ',') FROM purchase_orders",
             })
            parts << db->selectSingle(QString::fromLatin1(sql)).at(0).toText();
        return parts.join('|');
    }

    // Members are built in the order they are declared, whatever the constructor's list says. The
    // refresher takes the clock, the ledger takes the refresher and the receipt takes the ledger,
    // so moving one of these above what it depends on would hand over an object that is not built
    // yet.
    FixedClock receiveClock;
    AlertServiceRefresher refresher;
    InventoryLedger ledger;
    ReceivePurchase receive;
};

} // namespace

class TestReceivePurchase : public QObject {
    Q_OBJECT

private slots:
    // Follows one accepted receipt of two products through each table it touches: the purchase,
    // its lines, balances, movements, the ledger's own records and the product costs.
    void receiptWritesPurchaseLinesStockAndCosts()
    {
        PurchaseShop shop;
        // A starting balance for p-1 shows that the receipt adds to stock and does not replace it:
        // 2000 + 1500 gives the 3500 checked below. No balance is set for p-2, which covers a
        // product's first arrival.
        shop.setBalance("p-1", shop.warehouseId, 2000);
        const auto result = shop.receive.call(shop.input({{"p-1", 1500, 333}, {"p-2", 4000, 250}}));
        // The cause text is printed if the call fails, since the message alone is the general
        // storage sentence. The isFailure() test keeps failure() from being asked of a success.
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().causeText() : QString()));
        const QString id = result.value();

        const auto purchase = shop.db->selectRow(shop.db->purchases(), "WHERE id = ?", {id});
        QVERIFY(purchase);
        QCOMPARE(purchase->status, QStringLiteral("received"));
        QCOMPARE(purchase->documentNumber, QStringLiteral("COM-1"));
        // Line one is 1500 x 333 / 1000 = 499.5, cut to 499, and line two is 4000 x 250 / 1000 =
        // 1000. The subtotal adds the line totals already cut, so it agrees with the stored lines.
        QCOMPARE(purchase->subtotalMinor, qint64(499 + 1000));
        QCOMPARE(purchase->totalMinor, qint64(1499));
        QCOMPARE(purchase->discountMinor + purchase->taxMinor + purchase->additionalCostsMinor + purchase->paidMinor,
                 qint64(0));
        QCOMPARE(purchase->supplierId, QStringLiteral("sup-1"));
        QCOMPARE(purchase->warehouseId, shop.warehouseId);
        QCOMPARE(purchase->createdBy, shop.userId);
        QCOMPARE(purchase->deviceId, shop.deviceId);
        QVERIFY(!purchase->purchaseOrderId && !purchase->notes && !purchase->deletedAt);
        QCOMPARE(purchase->version, qint64(1));
        QCOMPARE(purchase->createdAt, Timestamp::fromSeconds(kLater.sqlSeconds()));

        // Ordering by rowid gives the order of insertion, so index 0 is the first line of the
        // input.
        const auto items = shop.db->selectRows(shop.db->purchaseItems(), "WHERE purchase_id = ? ORDER BY rowid", {id});
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[0].productId, QStringLiteral("p-1"));
        QCOMPARE(items[0].quantityMilli, qint64(1500));
        QCOMPARE(items[0].unitCostMinor, qint64(333));
        QCOMPARE(items[0].totalMinor, qint64(499));
        QVERIFY(!items[0].variantId);
        QCOMPARE(items[1].totalMinor, qint64(1000));

        QCOMPARE(shop.balance("p-1"), std::optional<qint64>(3500));
        QCOMPARE(shop.balance("p-2"), std::optional<qint64>(4000));
        const auto moves = shop.db->selectRows(shop.db->inventoryMovements(), "ORDER BY rowid");
        QCOMPARE(moves.size(), size_t(2));
        QCOMPARE(moves[0].movementType, QStringLiteral("purchase"));
        QCOMPARE(moves[0].reason, std::optional<QString>("Recebimento COM-1"));
        QCOMPARE(moves[0].referenceId, std::optional<QString>(id));
        QCOMPARE(moves[0].quantityMilli, qint64(1500));
        QVERIFY(!moves[0].lotId);
        // Only the ledger's outbox and audit rows: the receipt writes none of its own.
        QCOMPARE(shop.count("sync_operations"), qint64(2));
        QCOMPARE(shop.count("sync_operations", "entity_type = 'inventory_movement'"), qint64(2));
        QCOMPARE(shop.count("audit_logs"), qint64(2));

        const auto product = shop.db->selectRow(shop.db->products(), "WHERE id = 'p-1'");
        QCOMPARE(product->costMinor, qint64(333));
        QCOMPARE(product->updatedAt, Timestamp::fromSeconds(kLater.sqlSeconds()));
        // The new cost and time are written without raising the version, which stays at 1. The
        // device is also still the one the shop uses.
        QCOMPARE(product->version, qint64(1));
        QCOMPARE(product->deviceId, shop.deviceId);
        QCOMPARE(shop.count("products", "cost_minor <> 0 AND id = 'p-3'"), qint64(0));
    }

    // Each row gives parallel lists of quantities and costs, one pair per line, and the sentence
    // expected back. Both lists must have the same length because the test indexes them together.
    void refusesBadInput_data()
    {
        QTest::addColumn<QList<qint64>>("quantities");
        QTest::addColumn<QList<qint64>>("costs");
        QTest::addColumn<QString>("message");
        const QString lines = ReceivePurchase::kLinesMessage;
        const QString totals = ReceivePurchase::kTotalsMessage;
        QTest::newRow("no lines") << QList<qint64>{} << QList<qint64>{} << lines;
        // The first line is good and the second is not, so this row also shows that one bad line
        // refuses the whole receipt.
        QTest::newRow("quantity 0") << QList<qint64>{1000, 0} << QList<qint64>{10, 10} << lines;
        QTest::newRow("negative quantity") << QList<qint64>{-1000} << QList<qint64>{10} << lines;
        QTest::newRow("negative cost") << QList<qint64>{1000} << QList<qint64>{-1} << lines;
        // The largest qint64 times 2000, divided by 1000, is about twice what fits, so the line's
        // own total is already out of range.
        QTest::newRow("line total past 64 bits") << QList<qint64>{std::numeric_limits<qint64>::max()}
                                                 << QList<qint64>{2000} << totals;
        // The first line comes to exactly the largest qint64, because 1000 thousandths is one
        // whole unit. It still fits by itself; the second line adds 1 and pushes the sum over the
        // edge.
        QTest::newRow("sum past 64 bits") << QList<qint64>{1000, 1000}
                                          << QList<qint64>{std::numeric_limits<qint64>::max(), 1} << totals;
    }
    void refusesBadInput()
    {
        QFETCH(QList<qint64>, quantities);
        QFETCH(QList<qint64>, costs);
        QFETCH(QString, message);
        PurchaseShop shop;
        std::vector<PurchaseLineInput> lines;
        for (int i = 0; i < quantities.size(); ++i)
            lines.push_back({"p-1", quantities[i], costs[i]});
        // Taken after the shop is filled, so the comparison at the end covers the call alone.
        const QString before = shop.snapshot();
        const auto result = shop.receive.call(shop.input(lines));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(shop.snapshot(), before);
    }

    // A receipt worth nothing has nothing left to pay, so its status is paid at once, where a
    // receipt with a value starts as received.
    void zeroCostReceiptIsPaid()
    {
        PurchaseShop shop;
        // Costs start at 700 so that the 0 read at the end must have been written by the receipt.
        // A line cost of 0 counts as a real cost and replaces the old one.
        shop.db->execute("UPDATE products SET cost_minor = 700");
        const auto result = shop.receive.call(shop.input({{"p-1", 1000, 0}, {"p-2", 2000, 0}}));
        QVERIFY(result.isSuccess());
        const auto purchase = shop.db->selectRow(shop.db->purchases(), "WHERE id = ?", {result.value()});
        QCOMPARE(purchase->status, QStringLiteral("paid"));
        QCOMPARE(purchase->totalMinor, qint64(0));
        QCOMPARE(purchase->paidMinor, qint64(0));
        QCOMPARE(shop.count("products", "cost_minor = 0 AND id IN ('p-1', 'p-2')"), qint64(2));
    }

    // The lines are not merged: each keeps its own purchase row and movement, and stock gains 1000
    // + 2000. The cost ends at 450, the last line's, which is neither the higher 500 nor the
    // weighted average of about 467.
    void sameProductTwiceEndsAtTheLaterCost()
    {
        PurchaseShop shop;
        QVERIFY(shop.receive.call(shop.input({{"p-1", 1000, 500}, {"p-1", 2000, 450}})).isSuccess());
        QCOMPARE(shop.count("purchase_items"), qint64(2));
        QCOMPARE(shop.count("inventory_movements"), qint64(2));
        QCOMPARE(shop.balance("p-1"), std::optional<qint64>(3000));
        QCOMPARE(shop.db->selectRow(shop.db->products(), "WHERE id = 'p-1'")->costMinor, qint64(450));
    }

    // The tracking flag does not hold back a receipt: the movement is posted and a balance of 1000
    // appears.
    void productWithoutStockTrackingStillMovesIn()
    {
        PurchaseShop shop;
        shop.addProduct("svc", "Instalação", /*trackStock*/ false);
        QVERIFY(shop.receive.call(shop.input({{"svc", 1000, 5000}})).isSuccess());
        QCOMPARE(shop.balance("svc"), std::optional<qint64>(1000));
    }

    void duplicateNumberFailsAndKeepsTheFirst()
    {
        PurchaseShop shop;
        const auto first = shop.receive.call(shop.input({{"p-1", 1000, 100}}));
        QVERIFY(first.isSuccess());
        const QString before = shop.snapshot();
        // This uses the default number again but another product, quantity and cost, so anything
        // left behind by the refused receipt would show up in the snapshot. The clash is reported
        // as a storage failure, not as bad input.
        const auto second = shop.receive.call(shop.input({{"p-2", 5000, 300}}));
        QVERIFY(second.isFailure());
        QVERIFY(second.failure().isStorage());
        QCOMPARE(second.failure().message(), ReceivePurchase::kStorageMessage);
        QCOMPARE(shop.snapshot(), before);
        QVERIFY(shop.db->selectRow(shop.db->purchases(), "WHERE id = ?", {first.value()}));
    }

    void storageFailuresWriteNothing_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::newRow("unknown supplier") << "supplier";
        QTest::newRow("unknown warehouse") << "warehouse";
        QTest::newRow("unknown order") << "order";
    }
    // Each case breaks one reference in an otherwise good input. These pass the input checks and
    // fail in storage, so the caller gets the general sentence and the detail stays in the cause.
    void storageFailuresWriteNothing()
    {
        QFETCH(QString, broken);
        PurchaseShop shop;
        auto in = shop.input({{"p-1", 1000, 100}});
        if (broken == "supplier")
            in.supplierId = "nobody";
        else if (broken == "warehouse")
            in.warehouseId = "nowhere";
        else
            in.purchaseOrderId = "no-order";
        const QString before = shop.snapshot();
        const auto result = shop.receive.call(in);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), ReceivePurchase::kStorageMessage);
        QVERIFY(result.failure().hasCause());
        QCOMPARE(shop.snapshot(), before);
    }

    void ledgerRefusalCarriesItsMessage()
    {
        PurchaseShop shop;
        // From -5000 a receipt of 1000 still leaves -4000. The ledger refuses a movement that ends
        // below zero even when it brings goods in, and the receipt keeps that refusal as the cause
        // behind its own message.
        shop.setBalance("p-1", shop.warehouseId, -5000);
        const QString before = shop.snapshot();
        const auto result = shop.receive.call(shop.input({{"p-1", 1000, 100}}));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), ReceivePurchase::kStorageMessage);
        QCOMPARE(result.failure().causeText(), InventoryLedger::kInsufficientMessage);
        QCOMPARE(shop.snapshot(), before);
    }

    // Fifty lines are one transaction: a refusal on the last leaves nothing,
    // not even the alerts the earlier moves raised.
    void fiftyLinesFailingOnTheLastWriteNothing_data()
    {
        QTest::addColumn<QString>("last");
        QTest::newRow("stock refused") << "refused";
        QTest::newRow("unknown product") << "unknown";
    }
    void fiftyLinesFailingOnTheLastWriteNothing()
    {
        QFETCH(QString, last);
        PurchaseShop shop;
        std::vector<PurchaseLineInput> lines;
        // The first 49 lines are good and have their own products, so the service has plenty of
        // work to undo when the last line fails. Quantities run from 1000 to 1048, far below the
        // minimum of 1000000.
        for (int i = 0; i < 49; ++i) {
            const QString id = QStringLiteral("bulk-%1").arg(i);
            auto p = ProductsCompanion::insert(id, kShopTime, kShopTime, shop.deviceId, shop.companyId, id);
            p.minimumStockMilli = qint64(1000000); // stays low after the receipt: alerts get written
            shop.db->insert(shop.db->products(), p);
            lines.push_back({id, 1000 + i, 100 + i});
        }
        if (last == "refused")
            shop.setBalance("p-3", shop.warehouseId, -5000);
        // The bad line must come last so that the others are handled before it. It fails either in
        // the ledger, because p-3 stands at -5000, or because ghost has no product row.
        lines.push_back({last == "refused" ? QStringLiteral("p-3") : QStringLiteral("ghost"), 1000, 100});
        const QString before = shop.snapshot();

        const auto result = shop.receive.call(shop.input(lines));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), ReceivePurchase::kStorageMessage);
        QCOMPARE(shop.snapshot(), before);

        // The same receipt without its bad line goes through, alerts and all.
        lines.pop_back();
        // The same document number is used again in the same shop, so success also shows that the
        // failed attempt did not keep the number.
        QVERIFY(shop.receive.call(shop.input(lines)).isSuccess());
        QCOMPARE(shop.count("purchase_items"), qint64(49));
        QCOMPARE(shop.count("inventory_movements"), qint64(49));
        QVERIFY(shop.count("notifications", "type = 'low_stock'") >= 49);
    }

    // Each receipt line fills the order's lines of its product by what it
    // received, spread over them, never its whole quantity on each.
    void orderProgress_data()
    {
        QTest::addColumn<QStringList>("orderLines"); // "id:product:ordered:received"
        QTest::addColumn<QStringList>("receipt");    // "product:quantity"
        QTest::addColumn<QStringList>("expected");   // "id:received"
        QTest::addColumn<QString>("status");
        // The receipt brings 1500. The first order line takes the 1000 it lacks and the second
        // gets the remaining 500, so 500 is still outstanding and the order stays partial.
        QTest::newRow("two lines of one product share the quantity")
            << QStringList{"a:p-1:1000:0", "b:p-1:1000:0"} << QStringList{"p-1:1500"} << QStringList{"a:1000", "b:500"}
            << "partially_received";
        // Of the 3000 received, the order line takes 1000 and stops. The other 2000 goes to stock
        // without being counted on the order.
        QTest::newRow("more than outstanding stops at ordered")
            << QStringList{"a:p-1:1000:0"} << QStringList{"p-1:3000"} << QStringList{"a:1000"} << "received";
        QTest::newRow("two receipt lines add up")
            << QStringList{"a:p-1:2000:0", "b:p-2:1000:0"} << QStringList{"p-1:500", "p-1:700", "p-2:1000"}
            << QStringList{"a:1200", "b:1000"} << "partially_received";
        // Line a lacks 1000 - 400 = 600, which is just what arrives. Line b was full beforehand,
        // and the order closes because no line lacks anything, however many receipts that took.
        QTest::newRow("finishing a partly received order")
            << QStringList{"a:p-1:1000:400", "b:p-1:500:500"} << QStringList{"p-1:600"} << QStringList{"a:1000", "b:500"}
            << "received";
        QTest::newRow("filled line skipped, next one filled")
            << QStringList{"a:p-1:1000:1000", "b:p-1:800:0"} << QStringList{"p-1:800"} << QStringList{"a:1000", "b:800"}
            << "received";
        // No order line moves, yet the order still changes from sent to partially received,
        // because a receipt was booked against it.
        QTest::newRow("product not on the order")
            << QStringList{"a:p-1:1000:0"} << QStringList{"p-2:500"} << QStringList{"a:0"} << "partially_received";
    }
    void orderProgress()
    {
        QFETCH(QStringList, orderLines);
        QFETCH(QStringList, receipt);
        QFETCH(QStringList, expected);
        QFETCH(QString, status);
        PurchaseShop shop;
        shop.addOrder("po-1", "sent");
        // Splits the compact text of the data rows into order lines, in the order given. That
        // order matters where one product is on two lines, since the quantity fills the earlier
        // line first.
        for (const QString &line : orderLines) {
            const QStringList f = line.split(':');
            shop.addOrderLine(f[0], "po-1", f[1], f[2].toLongLong(), f[3].toLongLong());
        }
        std::vector<PurchaseLineInput> lines;
        qint64 totalIn = 0;
        for (const QString &line : receipt) {
            const QStringList f = line.split(':');
            lines.push_back({f[0], f[1].toLongLong(), 100});
            totalIn += f[1].toLongLong();
        }
        const auto result = shop.receive.call(shop.input(lines, "COM-PC-po-1", QString("po-1")));
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().causeText() : QString()));
        for (const QString &e : expected) {
            const QStringList f = e.split(':');
            QCOMPARE(shop.received(f[0]), f[1].toLongLong());
        }
        QCOMPARE(shop.orderStatus("po-1"), status);
        // The whole received quantity goes to stock either way.
        QCOMPARE(shop.db->selectSingle("SELECT SUM(quantity_milli) FROM inventory_balances").at(0).toInteger(), totalIn);
        const auto purchase = shop.db->selectRow(shop.db->purchases(), "WHERE id = ?", {result.value()});
        QCOMPARE(purchase->purchaseOrderId, std::optional<QString>("po-1"));
        const auto order = shop.db->selectRow(shop.db->purchaseOrders(), "WHERE id = 'po-1'");
        QCOMPARE(order->updatedAt, Timestamp::fromSeconds(kLater.sqlSeconds()));
        // Progress updates the order's time and status but leaves its version at 1, as with the
        // product's cost.
        QCOMPARE(order->version, qint64(1));
    }

    // A closed order must not come back to life through a receipt.
    void orderStatusDecidesWhetherItMayBeReceived_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("draft") << "draft" << true;
        QTest::newRow("sent") << "sent" << true;
        QTest::newRow("partially received") << "partially_received" << true;
        QTest::newRow("received") << "received" << false;
        QTest::newRow("cancelled") << "cancelled" << false;
    }
    void orderStatusDecidesWhetherItMayBeReceived()
    {
        QFETCH(QString, status);
        QFETCH(bool, accepted);
        PurchaseShop shop;
        shop.addOrder("po-1", status);
        // Line b is open in each case, even on the received order. Refusal therefore rests on the
        // order's status and not on whether its lines are full, and an accepted receipt ends as
        // partially received because b still lacks 1000.
        shop.addOrderLine("a", "po-1", "p-1", 1000, status == "received" ? 1000 : 0);
        shop.addOrderLine("b", "po-1", "p-2", 1000, 0);
        const QString before = shop.snapshot();
        const auto result = shop.receive.call(shop.input({{"p-1", 1000, 100}}, "COM-PC-po-1", QString("po-1")));
        if (accepted) {
            QVERIFY(result.isSuccess());
            QCOMPARE(shop.orderStatus("po-1"), QStringLiteral("partially_received"));
            return;
        }
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), ReceivePurchase::kOrderClosedMessage);
        QCOMPARE(shop.snapshot(), before);
        QCOMPARE(shop.orderStatus("po-1"), status);
    }
};

// Runs the tests under a core application without a display. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReceivePurchase)
#include "test_receive_purchase.moc"
