/*
 * Checks what the purchase pages and dialogs read: lists run from the SQL that PurchaseQueries
 * builds, details looked up by id, and the suppliers and products on offer. Orders and receipts
 * are made through the services, with the clock set between steps because the lists come newest
 * first. Some rows are then marked deleted by SQL to see that they drop out. The products use
 * units with three and with one decimal, since the decimals of a quantity come from the product's
 * unit.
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

struct QueryShop : Shop {
    QueryShop() : orders(*db, uuids, clock), ledger(*db, AlertRefresher::none(), uuids, clock), receipts(*db, uuids, ledger, clock), queries(*db)
    {
        db->insert(db->units(), UnitsCompanion::insert("unit-kg", kShopTime, kShopTime, deviceId, companyId, "KG", "Quilograma"));
        db->insert(db->units(), UnitsCompanion::insert("unit-cx", kShopTime, kShopTime, deviceId, companyId, "CX", "Caixa"));
        // KG keeps its default, which the tests read as 3 decimals. Giving CX 1 lets them tell
        // that the value comes from the product's own unit.
        db->execute("UPDATE units SET decimal_places = 1 WHERE id = 'unit-cx'");
        // The names tell sort orders apart: by insertion or by byte value Zeta Lda would come
        // first, as a capital Z sorts before a small a, while a sort that ignores case puts alfa
        // comercial first.
        for (const auto &[id, name] : {std::pair{"sup-1", "Zeta Lda"}, std::pair{"sup-2", "alfa comercial"}})
            db->insert(db->suppliers(), SuppliersCompanion::insert(id, kShopTime, kShopTime, deviceId, companyId, name));
        addProduct("p-rice", "Arroz 100%");
        addProduct("p-beans", "Feijão");
        // Shares the word Arroz with p-rice and is marked deleted below, so a search for that word
        // shows whether removed products are left out.
        addProduct("p-old", "Arroz antigo");
        db->execute("UPDATE products SET unit_id = 'unit-kg', cost_minor = 8500 WHERE id = 'p-rice'");
        db->execute("UPDATE products SET unit_id = 'unit-cx' WHERE id = 'p-beans'");
        db->execute("UPDATE products SET deleted_at = 1 WHERE id = 'p-old'");
    }

    Company company() { return *db->selectRow(db->companies()); }

    // A list as the page's model reads it, every row.
    std::vector<ResultRow> listed(const StreamListModel::Query &query) { return db->select(query.sql, query.binds); }
    std::vector<PurchaseOrderEntry> orderList()
    {
        std::vector<PurchaseOrderEntry> out;
        // The entry is filled by position: the order mapped from the row, then three further
        // columns whose names must match those in ordersQuery. The 2 does not cap the rows, as the
        // first test expects three.
        for (const ResultRow &row : listed(PurchaseQueries::ordersQuery(companyId, 2)))
            out.push_back({db->purchaseOrders().map(row), row.text(u"supplier_name"), row.integer(u"line_count"),
                           row.integer(u"awaiting_count")});
        return out;
    }

    // Counts from the fixture's start time, not from the current clock, so at(5) gives the same
    // time whatever was set before.
    void at(int minutes) { clock.set(Timestamp::fromSeconds(kShopTime.sqlSeconds() + minutes * 60)); }

    // ledger has to stay above receipts, which is built from it.
    PurchaseOrderService orders;
    InventoryLedger ledger;
    PurchaseReceipts receipts;
    PurchaseQueries queries;
};

} // namespace

class TestPurchaseQueries : public QObject {
    Q_OBJECT

private slots:
    void ordersListShowsWhatEachOrderAwaits()
    {
        QueryShop shop;
        QStringList ids;
        // The orders are made one minute apart, so the newest-first list has a definite order:
        // ids[2], ids[1], ids[0]. The clock then stays at minute 2 while ids[1] is sent and
        // received, and that order still keeps its place in the middle.
        for (int i = 0; i < 3; ++i) {
            shop.at(i);
            ids << shop.orders.create(shop.companyId, shop.deviceId, {{"p-rice", 2500, 100}, {"p-beans", 3000, 50}},
                                      i == 1 ? "sup-2" : "sup-1", shop.userId)
                       .value();
        }
        QVERIFY(shop.orders.transition(ids[1], "sent").isSuccess());
        const auto items = shop.queries.order(ids[1])->lines;
        // Receives all 2.5 of the rice and leaves out the beans, so one of the two lines is still
        // awaited.
        QVERIFY(shop.receipts.receiveOrder(shop.company(), ids[1], {{items[0].item.id, 2500}}, shop.userId).isSuccess());

        const auto list = shop.orderList();
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(list[0].order.id, ids[2]);
        // A draft can be sent or cancelled, but nothing can be received on it until it is sent.
        QVERIFY(list[0].canSend() && !list[0].canReceive() && list[0].canCancel());
        const PurchaseOrderEntry &partial = list[1];
        QCOMPARE(partial.order.id, ids[1]);
        QCOMPARE(partial.supplierName, QStringLiteral("alfa comercial"));
        QCOMPARE(partial.order.status, QStringLiteral("partially_received"));
        QCOMPARE(partial.lineCount, qint64(2));
        QCOMPARE(partial.awaitingLineCount, qint64(1));
        QVERIFY(!partial.canSend() && partial.canReceive() && partial.canCancel());
        QCOMPARE(list[2].order.id, ids[0]);
    }

    void orderDetailLines()
    {
        QueryShop shop;
        // An unknown product is refused by its reference and takes no number.
        QVERIFY(shop.orders.create(shop.companyId, shop.deviceId, {{"p-rice", 2500, 1999}, {"p-none", 1000, 1}}, "sup-1",
                                   shop.userId)
                    .isFailure());
        const QString order = shop.orders.create(shop.companyId, shop.deviceId,
                                                 {{"p-rice", 2500, 1999}, {"p-beans", 3000, 50}}, "sup-1", shop.userId)
                                  .value();
        const auto detail = shop.queries.order(order);
        QVERIFY(detail);
        QCOMPARE(detail->entry.order.documentNumber, QStringLiteral("PC-2025-000001-DEVI"));
        QCOMPARE(detail->entry.supplierName, QStringLiteral("Zeta Lda"));
        QCOMPARE(detail->lines.size(), size_t(2));
        QCOMPARE(detail->lines[0].productName, QStringLiteral("Arroz 100%"));
        QCOMPARE(detail->lines[0].unitCode, QStringLiteral("KG"));
        QCOMPARE(detail->lines[0].quantityDecimals, 3);
        // 2.5 x 1999 is 4997.5, and the half is dropped.
        QCOMPARE(detail->lines[0].totalMinor, qint64(4997));
        QCOMPARE(detail->lines[0].awaitedMilli(), qint64(2500));
        QCOMPARE(detail->lines[1].quantityDecimals, 1);
        QVERIFY(detail->receipts.empty());
        QVERIFY(!shop.queries.order("nope"));
    }

    void purchasesListAndDetail()
    {
        QueryShop shop;
        shop.at(0);
        // Made at minute 0 and without an order, so it is the older row in the list and the one
        // whose order_number is null.
        QVERIFY(shop.receipts.receive(shop.company(), "sup-1", {{"p-beans", 1500, 333}}, shop.userId).isSuccess());
        const QString order = shop.orders.create(shop.companyId, shop.deviceId, {{"p-rice", 2000, 100}}, "sup-2",
                                                 shop.userId)
                                  .value();
        QVERIFY(shop.orders.transition(order, "sent").isSuccess());
        shop.at(5);
        const QString item = shop.queries.order(order)->lines[0].item.id;
        const QString last = shop.receipts.receiveOrder(shop.company(), order, {{item, 2000}}, shop.userId).value();

        const auto rows = shop.listed(PurchaseQueries::purchasesQuery(shop.companyId, 10));
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].text(u"id"), last);
        QCOMPARE(rows[0].text(u"supplier_name"), QStringLiteral("alfa comercial"));
        QCOMPARE(rows[0].text(u"order_number"), QStringLiteral("PC-2025-000001-DEVI"));
        QVERIFY(rows[1].value(u"order_number").isNull());

        const auto detail = shop.queries.purchase(rows[1].text(u"id"));
        QVERIFY(detail);
        QCOMPARE(detail->entry.purchase.documentNumber, QStringLiteral("COM-2025-000001-DEVI"));
        QCOMPARE(detail->warehouseName, QStringLiteral("Armazém A01"));
        QCOMPARE(detail->lines.size(), size_t(1));
        QCOMPARE(detail->lines[0].productName, QStringLiteral("Feijão"));
        QCOMPARE(detail->lines[0].item.quantityMilli, qint64(1500));
        // 1.5 x 333 is 499.5, truncated to 499.
        QCOMPARE(detail->lines[0].item.totalMinor, qint64(499));
        QCOMPARE(detail->lines[0].quantityDecimals, 1);
        QVERIFY(!shop.queries.purchase("nope"));

        // A deleted receipt leaves the list, its detail and its order's.
        shop.db->execute("UPDATE purchases SET deleted_at = 1 WHERE id = ?", {last});
        // All three reads leave out a deleted receipt. The order itself is still found, so it
        // shows an empty list of receipts rather than no detail.
        QCOMPARE(shop.listed(PurchaseQueries::purchasesQuery(shop.companyId, 10)).size(), size_t(1));
        QVERIFY(!shop.queries.purchase(last));
        QVERIFY(shop.queries.order(order)->receipts.empty());
    }

    void choicesForTheDialogs()
    {
        QueryShop shop;
        auto suppliers = shop.queries.suppliers(shop.companyId);
        QCOMPARE(suppliers.size(), size_t(2));
        QCOMPARE(suppliers[0].name, QStringLiteral("alfa comercial")); // by name, in any case
        QCOMPARE(suppliers[1].id, QStringLiteral("sup-1"));
        // A removed supplier is no longer offered.
        shop.db->execute("UPDATE suppliers SET deleted_at = 1 WHERE id = 'sup-1'");
        suppliers = shop.queries.suppliers(shop.companyId);
        QCOMPARE(suppliers.size(), size_t(1));
        QCOMPARE(suppliers[0].name, QStringLiteral("alfa comercial"));

        // The last argument decides whether removed products are included. Without them this word
        // finds p-rice alone; with them, in the next search, it finds p-old as well.
        auto live = shop.queries.products(shop.companyId, "arroz", 10, false);
        QCOMPARE(live.size(), size_t(1));
        QCOMPARE(live[0].id, QStringLiteral("p-rice"));
        QCOMPARE(live[0].costMinor, qint64(8500));
        QCOMPARE(live[0].quantityDecimals, 3);
        QCOMPARE(live[0].unitCode, QStringLiteral("KG"));
        QVERIFY(!live[0].deleted);
        const auto all = shop.queries.products(shop.companyId, "ARROZ", 10, true);
        QCOMPARE(all.size(), size_t(2));
        QVERIFY(all[1].deleted);
        // "%" is a letter to look for, not a wildcard.
        const auto percent = shop.queries.products(shop.companyId, "100%", 10, true);
        QCOMPARE(percent.size(), size_t(1));
        QCOMPARE(shop.queries.products(shop.companyId, "0%a", 10, true).size(), size_t(0));
        // An empty text matches any product, and the limit of 2 cuts the list although the shop
        // has three.
        QCOMPARE(shop.queries.products(shop.companyId, "", 2, true).size(), size_t(2));
    }

    // The product a dialog chose, read when the form is confirmed: its cost
    // and its unit's decimals; an archived one or another company's is none.
    void chosenProductAsStored()
    {
        QueryShop shop;
        // Unlike products(), this lookup takes no flag for removed products, so p-old gives
        // nothing here although a search can list it.
        const auto rice = shop.queries.product(shop.companyId, "p-rice");
        QVERIFY(rice);
        QCOMPARE(rice->costMinor, qint64(8500));
        QCOMPARE(rice->quantityDecimals, 3);
        QCOMPARE(rice->unitCode, QStringLiteral("KG"));
        QCOMPARE(shop.queries.product(shop.companyId, "p-beans")->quantityDecimals, 1);
        QVERIFY(!shop.queries.product(shop.companyId, "p-old"));
        // The id exists, so it is the company that rules it out.
        QVERIFY(!shop.queries.product("other-company", "p-rice"));
        QVERIFY(!shop.queries.product(shop.companyId, "nobody"));
    }
};

// The .moc include must follow the class, because the generated code it brings in needs the full
// definition.
QTEST_GUILESS_MAIN(TestPurchaseQueries)
#include "test_purchase_queries.moc"
