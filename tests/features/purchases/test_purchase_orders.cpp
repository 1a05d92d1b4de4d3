/*
 * Takes purchases from a draft order through sending to receipts that may cover part of it, using
 * a database with one supplier and two products. Orders and receipts draw their numbers from
 * separate sequences, and the refusal tables check that a failed call leaves neither rows nor a
 * used number. Quantities are in thousandths of a unit and costs in minor currency units, so a
 * line total is quantity times cost divided by 1000, truncated. A test builds its own shop, so no
 * rows carry over to the next test or data row.
 */
#include "features/inventory/domain/inventory_ledger.h"
#include "features/purchases/domain/purchase_order_service.h"
#include "features/purchases/domain/purchase_queries.h"
#include "features/purchases/domain/purchase_receipts.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const Timestamp kLater = Timestamp::fromSeconds(kShopTime.sqlSeconds() + 3600);

struct OrderShop : Shop {
    OrderShop() : orders(*db, uuids, clock), ledger(*db, AlertRefresher::none(), uuids, clock), receipts(*db, uuids, ledger, clock)
    {
        db->insert(db->suppliers(), SuppliersCompanion::insert("sup-1", kShopTime, kShopTime, deviceId, companyId,
                                                               "Grossista Maputo"));
        addProduct("p-1", "Arroz");
        addProduct("p-2", "Feijão");
    }

    // Gives a copy that the caller may change, as receiptNumbersCarryTheComputer does. The
    // dereference needs a company row to exist.
    Company company() { return *db->selectRow(db->companies()); }

    // A sent order of 10 units of p-1 at 500 and 4 of p-2 at 1200.
    QString sentOrder()
    {
        // Quantities are in thousandths, so 10000 is 10 units. The total is 10 x 500 + 4 x 1200 =
        // 9800, which receivePartThenTheRest splits into 3000 and 6800.
        const QString id = orders.create(companyId, deviceId, {{"p-1", 10000, 500}, {"p-2", 4000, 1200}}, "sup-1",
                                         userId)
                               .value();
        // QVERIFY returns without a value when it fails, which a method returning QString cannot
        // do, so it runs inside a lambda. A failure is recorded but leaves just the lambda: the id
        // is still returned and the test goes on.
        [&] { QVERIFY(orders.transition(id, "sent").isSuccess()); }();
        return id;
    }

    std::vector<PurchaseOrderItem> items(const QString &orderId)
    {
        // Sorting by rowid keeps the order in which the lines were inserted. Tests rely on this
        // when they take index 0 as p-1 and index 1 as p-2.
        return db->selectRows(db->purchaseOrderItems(), "WHERE purchase_order_id = ? ORDER BY rowid", {orderId});
    }

    PurchaseOrder order(const QString &id) { return *db->selectRow(db->purchaseOrders(), "WHERE id = ?", {id}); }
    // Gives the next number to hand out, not the last one used: after one stored receipt it is 2.
    // With no row for the type it gives 0, which is how the tests see that no number has been
    // taken yet.
    qint64 counter(const QString &type)
    {
        const auto row = db->selectFirst("SELECT next_value FROM document_sequences WHERE document_type = ?", {type});
        return row ? row->at(0).toInteger() : 0;
    }

    // Members are built from top to bottom, and receipts is given the ledger, so ledger must stay
    // above it. All three also use db, uuids and clock, which the base class has built by then.
    PurchaseOrderService orders;
    InventoryLedger ledger;
    PurchaseReceipts receipts;
};

} // namespace

// Qt Test runs the private slots as tests and first calls the slot with the same name plus _data,
// if there is one, to fill its table. The two names of a pair must therefore change together.
class TestPurchaseOrders : public QObject {
    Q_OBJECT

private slots:
    void createWritesOrderLinesAndNumber()
    {
        OrderShop shop;
        const auto result = shop.orders.create(shop.companyId, shop.deviceId, {{"p-1", 2500, 1999}, {"p-2", 1000, 0}},
                                               "sup-1", shop.userId);
        // The failure is read behind isFailure() because the message argument may be evaluated
        // even when the check passes, and a successful result has no failure to read.
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().causeText() : QString()));
        const PurchaseOrder order = shop.order(result.value());
        // The suffix comes from the device id: its first four characters in upper case, as
        // 9f3a-device gives 9F3A in receiptNumbersCarryTheComputer.
        QCOMPARE(order.documentNumber, QStringLiteral("PC-2025-000001-DEVI"));
        QCOMPARE(order.status, QStringLiteral("draft"));
        QCOMPARE(order.totalMinor, qint64(4997)); // 4997.5 truncated
        QCOMPARE(order.version, qint64(1));
        QCOMPARE(order.supplierId, QStringLiteral("sup-1"));
        QCOMPARE(order.createdBy, shop.userId);
        QCOMPARE(order.deviceId, shop.deviceId);
        QVERIFY(!order.notes && !order.deletedAt);
        const auto items = shop.items(order.id);
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[0].productId, QStringLiteral("p-1"));
        QCOMPARE(items[0].quantityMilli, qint64(2500));
        QCOMPARE(items[0].unitCostMinor, qint64(1999));
        QCOMPARE(items[0].receivedQuantityMilli, qint64(0));
        QCOMPARE(items[1].unitCostMinor, qint64(0));

        const auto second = shop.orders.create(shop.companyId, shop.deviceId, {{"p-1", 1000, 0}}, "sup-1", shop.userId);
        QCOMPARE(shop.order(second.value()).documentNumber, QStringLiteral("PC-2025-000002-DEVI"));
        QCOMPARE(shop.order(second.value()).totalMinor, qint64(0));
    }

    // quantities and costs are parallel lists with one entry per order line, so a row must give
    // both the same length. The first four rows break a rule on the lines and share one message;
    // the last has valid lines and fails on the supplier, so it gets the storage message.
    void createRefusals_data()
    {
        QTest::addColumn<QList<qint64>>("quantities");
        QTest::addColumn<QList<qint64>>("costs");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("message");
        const QString lines = PurchaseOrderService::kLinesMessage;
        QTest::newRow("no lines") << QList<qint64>{} << QList<qint64>{} << "sup-1" << lines;
        QTest::newRow("zero quantity") << QList<qint64>{1000, 0} << QList<qint64>{1, 1} << "sup-1" << lines;
        QTest::newRow("negative cost") << QList<qint64>{1000} << QList<qint64>{-1} << "sup-1" << lines;
        // Even after the division by 1000 this total would be twice the largest qint64, so it has
        // no representable value and must be refused rather than wrap.
        QTest::newRow("total past 64 bits") << QList<qint64>{std::numeric_limits<qint64>::max()} << QList<qint64>{2000}
                                            << "sup-1" << lines;
        QTest::newRow("unknown supplier") << QList<qint64>{1000} << QList<qint64>{10} << "nobody"
                                          << PurchaseOrderService::kCreateStorageMessage;
    }
    void createRefusals()
    {
        QFETCH(QList<qint64>, quantities);
        QFETCH(QList<qint64>, costs);
        QFETCH(QString, supplier);
        QFETCH(QString, message);
        OrderShop shop;
        std::vector<PurchaseOrderLine> lines;
        for (int i = 0; i < quantities.size(); ++i)
            lines.push_back({"p-1", quantities[i], costs[i]});
        const auto result = shop.orders.create(shop.companyId, shop.deviceId, lines, supplier, shop.userId);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(shop.count("purchase_orders"), qint64(0));
        QCOMPARE(shop.count("purchase_order_items"), qint64(0));
        QCOMPARE(shop.counter("purchase_order"), qint64(0)); // the counter did not move
    }

    // Builds all 25 pairs of the five states, including a state to itself, and allows seven.
    // Nothing leads out of received or cancelled, and a draft cannot be received before it is
    // sent.
    void transitions_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        const QStringList states{"draft", "sent", "partially_received", "received", "cancelled"};
        const QSet<QString> allowed{"draft>sent",          "draft>cancelled",
                                    "sent>partially_received", "sent>received",
                                    "sent>cancelled",      "partially_received>received",
                                    "partially_received>cancelled"};
        for (const QString &from : states)
            for (const QString &to : states)
                QTest::newRow(qPrintable(from + ">" + to)) << from << to << allowed.contains(from + ">" + to);
    }
    void transitions()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        OrderShop shop;
        const QString id = shop.orders.create(shop.companyId, shop.deviceId, {{"p-1", 1000, 10}}, "sup-1", shop.userId)
                               .value();
        // Written straight to the table because a new draft cannot reach each starting state in
        // one allowed step, and going through transition() would also raise the version.
        shop.db->execute("UPDATE purchase_orders SET status = ? WHERE id = ?", {from, id});
        const PurchaseOrder before = shop.order(id);
        // The clock moves after the snapshot and before the call, so a refused transition that
        // still changed the update time would differ from before.
        shop.clock.set(kLater);
        const auto result = shop.orders.transition(id, to);
        QCOMPARE(PurchaseOrderService::allows(from, to), allowed);
        if (!allowed) {
            QVERIFY(result.isFailure());
            QVERIFY(result.failure().isValidation());
            QCOMPARE(result.failure().message(), PurchaseOrderService::kTransitionMessage);
            QVERIFY(shop.order(id) == before);
            return;
        }
        QVERIFY(result.isSuccess());
        const PurchaseOrder after = shop.order(id);
        QCOMPARE(after.status, to);
        QCOMPARE(after.version, before.version + 1);
        QCOMPARE(after.updatedAt, kLater);
    }

    // A missing order is a storage failure, not a validation one, which sets it apart from a
    // forbidden step on an order that exists.
    void transitionOfAnUnknownOrderFails()
    {
        OrderShop shop;
        const auto result = shop.orders.transition("nope", "sent");
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), PurchaseOrderService::kUpdateStorageMessage);
    }

    // Order, send, receive part, then the rest: each receipt has a number of
    // its own, and the order's lines say at each step what is still awaited.
    void receivePartThenTheRest()
    {
        OrderShop shop;
        const QString id = shop.sentOrder();
        auto lines = shop.items(id);
        PurchaseQueries queries(*shop.db);

        // The second line is listed with 0, which is accepted because another line has a quantity.
        // The "nothing arrived" row below shows that a receipt with no quantity at all is refused.
        const auto first = shop.receipts.receiveOrder(shop.company(), id, {{lines[0].id, 6000}, {lines[1].id, 0}},
                                                      shop.userId);
        QVERIFY2(first.isSuccess(), qPrintable(first.isFailure() ? first.failure().causeText() : QString()));
        QCOMPARE(shop.order(id).status, QStringLiteral("partially_received"));
        auto detail = queries.order(id);
        QVERIFY(detail);
        // Both lines await 4000 for different reasons: 10000 - 6000 on the first, 4000 - 0 on the
        // second.
        QCOMPARE(detail->lines[0].awaitedMilli(), qint64(4000));
        QCOMPARE(detail->lines[1].awaitedMilli(), qint64(4000));
        QCOMPARE(detail->entry.awaitingLineCount, qint64(2));
        QVERIFY(detail->entry.canReceive());

        const auto rest = shop.receipts.receiveOrder(
            shop.company(), id, {{detail->lines[0].item.id, detail->lines[0].awaitedMilli()},
                                 {detail->lines[1].item.id, detail->lines[1].awaitedMilli()}},
            shop.userId);
        QVERIFY2(rest.isSuccess(), qPrintable(rest.isFailure() ? rest.failure().causeText() : QString()));
        QCOMPARE(shop.order(id).status, QStringLiteral("received"));
        // The earlier detail was read before the second receipt, so it has to be read again to see
        // the change.
        detail = queries.order(id);
        QCOMPARE(detail->lines[0].awaitedMilli(), qint64(0));
        QCOMPARE(detail->entry.awaitingLineCount, qint64(0));
        QVERIFY(!detail->entry.canReceive());

        QCOMPARE(detail->receipts.size(), size_t(2));
        const Purchase &a = detail->receipts[0].purchase;
        const Purchase &b = detail->receipts[1].purchase;
        QCOMPARE(a.documentNumber, QStringLiteral("COM-2025-000001-DEVI"));
        QCOMPARE(b.documentNumber, QStringLiteral("COM-2025-000002-DEVI"));
        QCOMPARE(a.purchaseOrderId, std::optional<QString>(id));
        QCOMPARE(detail->receipts[1].orderNumber, std::optional<QString>("PC-2025-000001-DEVI"));
        QCOMPARE(a.totalMinor, qint64(3000));          // 6 x 500
        QCOMPARE(b.totalMinor, qint64(2000 + 4800));   // 4 x 500 + 4 x 1200
        QCOMPARE(a.warehouseId, shop.warehouseId);
        QCOMPARE(a.deviceId, shop.deviceId);
        QCOMPARE(a.supplierId, QStringLiteral("sup-1"));
        // Stock adds up over both receipts: 6000 + 4000 for p-1 and 0 + 4000 for p-2.
        QCOMPARE(shop.balance("p-1"), std::optional<qint64>(10000));
        QCOMPARE(shop.balance("p-2"), std::optional<qint64>(4000));
        // The reason holds the receipt number, which ties a stock change to its document. The
        // second receipt brought in both lines, hence two movements.
        QCOMPARE(shop.count("inventory_movements", "reason = 'Recebimento COM-2025-000002-DEVI'"), qint64(2));
    }

    // The same order received on a second computer takes that computer's
    // own number, so both receipts can meet after a sync.
    void receiptNumbersCarryTheComputer()
    {
        OrderShop shop;
        const QString id = shop.sentOrder();
        const auto lines = shop.items(id);
        // Changing the device id on a copy is enough to act as the second computer, because
        // receiveOrder takes the device from the company it is given. The stored company stays as
        // it was.
        Company other = shop.company();
        other.deviceId = QStringLiteral("9f3a-device");
        QVERIFY(shop.receipts.receiveOrder(shop.company(), id, {{lines[0].id, 1000}}, shop.userId).isSuccess());
        const auto there = shop.receipts.receiveOrder(other, id, {{lines[0].id, 1000}}, shop.userId);
        QVERIFY(there.isSuccess());
        const auto purchase = shop.db->selectRow(shop.db->purchases(), "WHERE id = ?", {there.value()});
        // The count goes on to 000002 because both receipts use the same database here. What tells
        // the computers apart is the suffix.
        QCOMPARE(purchase->documentNumber, QStringLiteral("COM-2025-000002-9F3A"));
        QCOMPARE(purchase->deviceId, QStringLiteral("9f3a-device"));
    }

    void orderReceiptRefusals_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line"); // "first", "foreign", "negative", "twice", "none"
        QTest::addColumn<QString>("message");
        // The three status rows use a line that a sent order would accept, and the four line rows
        // use a sent order, so a row has a single cause for its refusal. A draft gets its own
        // message, apart from the closed orders.
        QTest::newRow("draft") << "draft" << "first" << PurchaseReceipts::kOrderNotSentMessage;
        QTest::newRow("received") << "received" << "first" << ReceivePurchase::kOrderClosedMessage;
        QTest::newRow("cancelled") << "cancelled" << "first" << ReceivePurchase::kOrderClosedMessage;
        QTest::newRow("line of another order") << "sent" << "foreign" << ReceivePurchase::kLinesMessage;
        QTest::newRow("negative quantity") << "sent" << "negative" << ReceivePurchase::kLinesMessage;
        QTest::newRow("a line twice") << "sent" << "twice" << ReceivePurchase::kLinesMessage;
        QTest::newRow("nothing arrived") << "sent" << "none" << ReceivePurchase::kLinesMessage;
    }
    void orderReceiptRefusals()
    {
        QFETCH(QString, status);
        QFETCH(QString, line);
        QFETCH(QString, message);
        OrderShop shop;
        const QString id = shop.sentOrder();
        const QString other = shop.sentOrder();
        // Set by SQL so that received and cancelled can be tested while the lines still await
        // their full quantity.
        shop.db->execute("UPDATE purchase_orders SET status = ? WHERE id = ?", {status, id});
        const QString first = shop.items(id)[0].id;
        std::vector<OrderReceiptLine> lines{{first, 1000}};
        if (line == "foreign")
            lines = {{shop.items(other)[0].id, 1000}};
        else if (line == "negative")
            lines = {{first, -1000}};
        else if (line == "twice")
            lines = {{first, 1000}, {first, 1000}};
        else if (line == "none")
            lines = {{first, 0}};
        const auto result = shop.receipts.receiveOrder(shop.company(), id, lines, shop.userId);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(shop.count("purchases"), qint64(0));
        QCOMPARE(shop.count("inventory_movements"), qint64(0));
        QCOMPARE(shop.counter("purchase"), qint64(0)); // no number used up
        QCOMPARE(shop.order(id).status, status);
    }

    void freeReceiptTakesItsNumberInTheReceipt()
    {
        OrderShop shop;
        const auto refused = shop.receipts.receive(shop.company(), "sup-1", {{"p-1", 0, 100}}, shop.userId);
        QVERIFY(refused.isFailure());
        QCOMPARE(refused.failure().message(), ReceivePurchase::kLinesMessage);
        QCOMPARE(shop.counter("purchase"), qint64(0));

        const auto received = shop.receipts.receive(shop.company(), "sup-1", {{"p-1", 2500, 1005}}, shop.userId);
        QVERIFY(received.isSuccess());
        const auto purchase = shop.db->selectRow(shop.db->purchases(), "WHERE id = ?", {received.value()});
        QCOMPARE(purchase->documentNumber, QStringLiteral("COM-2025-000001-DEVI"));
        QVERIFY(!purchase->purchaseOrderId);
        QCOMPARE(purchase->totalMinor, qint64(2512)); // 2.5 x 1005, truncated
        QCOMPARE(shop.balance("p-1"), std::optional<qint64>(2500));

        // The line is valid here, so the receipt gets past the line rules and fails in storage on
        // the supplier.
        const auto unknown = shop.receipts.receive(shop.company(), "nobody", {{"p-1", 1000, 100}}, shop.userId);
        QVERIFY(unknown.isFailure());
        QCOMPARE(unknown.failure().message(), ReceivePurchase::kStorageMessage);
        // One receipt was stored, so the next number is 2. A value of 3 would mean that the failed
        // receipt had kept its number.
        QCOMPARE(shop.counter("purchase"), qint64(2)); // the failed receipt gave its number back
    }

    void receiptsNeedAPrimaryWarehouse()
    {
        OrderShop shop;
        const QString id = shop.sentOrder();
        // With no active warehouse there is nowhere to put the goods, and both ways of receiving
        // must refuse with the same message.
        shop.db->execute("UPDATE warehouses SET active = 0");
        const auto free = shop.receipts.receive(shop.company(), "sup-1", {{"p-1", 1000, 100}}, shop.userId);
        const auto ordered = shop.receipts.receiveOrder(shop.company(), id, {{shop.items(id)[0].id, 1000}}, shop.userId);
        for (const auto &result : {free, ordered}) {
            QVERIFY(result.isFailure());
            QCOMPARE(result.failure().message(), PurchaseReceipts::kNoPrimaryWarehouseMessage);
        }
        QCOMPARE(shop.count("purchases"), qint64(0));
    }

    void quickSupplier_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("trimmed") << "  Distribuidora Sol  " << "Distribuidora Sol" << QString();
        QTest::newRow("blank") << "   " << QString() << PurchaseReceipts::kSupplierNameMessage;
        // 161 and 160 characters test the two sides of the length limit.
        QTest::newRow("too long") << QString(161, QLatin1Char('x')) << QString()
                                  << "O nome do fornecedor pode ter até 160 caracteres.";
        QTest::newRow("longest allowed") << QString(160, QLatin1Char('y')) << QString(160, QLatin1Char('y')) << QString();
    }
    void quickSupplier()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        OrderShop shop;
        const auto result = shop.receipts.addSupplier(shop.company(), typed);
        if (stored.isEmpty()) {
            QVERIFY(result.isFailure());
            QCOMPARE(result.failure().message(), message);
            QCOMPARE(shop.count("suppliers"), qint64(1));
            return;
        }
        QVERIFY(result.isSuccess());
        const auto supplier = shop.db->selectRow(shop.db->suppliers(), "WHERE id = ?", {result.value()});
        QCOMPARE(supplier->name, stored);
        QCOMPARE(supplier->companyId, shop.companyId);
        QCOMPARE(supplier->deviceId, shop.deviceId);
        QCOMPARE(supplier->balanceMinor, qint64(0));
    }
};

// Runs without a GUI application. The .moc include that follows is needed because the Q_OBJECT
// class is defined in this source file, so its generated code must be compiled with it.
QTEST_GUILESS_MAIN(TestPurchaseOrders)
#include "test_purchase_orders.moc"
