/*
 * Writes products, stock, sales, purchases, movements and audit rows into a shop database and
 * checks what ProductQueries reads back. A test builds its own Shop, puts rows in through the
 * fixture, a service or raw SQL, then queries and compares fields, order and list sizes. Raw SQL
 * is used where a test needs a state directly, such as a chosen creation time or a deletion mark,
 * and several tests mark a row deleted to see it leave the result. Quantities are in thousandths,
 * so 1000 is one unit, and money is in minor units.
 */
#include "features/categories/domain/category_brand_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/products/domain/product_queries.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// Writes one sale holding a single line. Both ids and the document number derive from n, so n must
// not repeat within one database. The unit price is fixed at 100 for 1000 thousandths, hence the
// line total of quantityMilli / 10: a quantity of 1000 gives 100, and -1000 gives -100. The sale's
// own totals stay 0, so an amount read back can only come from the line.
void addSale(Shop &shop, int n, qint64 at, const QString &productId, qint64 quantityMilli)
{
    const QString sale = QStringLiteral("s-%1").arg(n);
    shop.db->execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id,"
                                    " document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor,"
                                    " created_by) VALUES (?, ?, ?, 'device-1', 'company-1', 'wh-main', ?, 'paid', 0, 0,"
                                    " 0, 0, 'user-1')"),
                     {sale, at, at, QStringLiteral("VEN-%1").arg(n)});
    // The sale goes in first because this row refers to it by sale_id.
    shop.db->execute(QStringLiteral("INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli,"
                                    " unit_price_minor, unit_cost_minor, total_minor) VALUES (?, ?, ?, 'x', ?, 100, 50, ?)"),
                     {QStringLiteral("si-%1").arg(n), sale, productId, quantityMilli, quantityMilli / 10});
}

// The action is made from the entity type, so "product" is stored as "product.x". The id, type,
// entity and time are left to the caller, because those are what the history test varies.
void addAudit(Shop &shop, const QString &id, const QString &type, const QString &entityId, qint64 at)
{
    shop.db->execute(QStringLiteral("INSERT INTO audit_logs (id, company_id, action, entity_type, entity_id, device_id,"
                                    " created_at) VALUES (?, 'company-1', ?, ?, ?, 'device-1', ?)"),
                     {id, type + QStringLiteral(".x"), type, entityId, at});
}

// Turns each row into text such as "Loja 0" and keeps the order of the rows, so one comparison
// checks names, quantities and sorting together.
QStringList stockText(const std::vector<WarehouseStock> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.name + u' ' + QString::number(r.quantityMilli);
    return out;
}

} // namespace

// QtTest runs the private slots one after another. Each slot builds its own Shop, so none relies
// on rows left by an earlier one and a new test can be put anywhere in the list.
class TestProductQueries : public QObject {
    Q_OBJECT

private slots:
    // Both lookups report an unknown id through an empty result rather than an exception, which is
    // why callers have to test the result before using it.
    void unknownIdsAreNotFound()
    {
        Shop shop;
        ProductQueries queries(*shop.db);
        QVERIFY(!queries.editData(QStringLiteral("nope")));
        QVERIFY(!queries.detail(QStringLiteral("nope")));
    }

    // Labels print the product's name and price with its first barcode row,
    // even one since deleted; a product without any has no code to print.
    void labelSourceTakesTheFirstBarcodeRow()
    {
        Shop shop;
        shop.addProduct("p-code", "Arroz");
        // The deleted barcode is added before the live one. A query that skipped deleted rows
        // would answer 5602222, so the two codes tell the rules apart.
        shop.addBarcode("b-1", "p-code", "5601111", true);
        shop.addBarcode("b-2", "p-code", "5602222");
        shop.addProduct("p-none", "Sal");
        ProductQueries queries(*shop.db);
        const ProductLabelSource coded = queries.labelSource("p-code");
        QCOMPARE(coded.name, QStringLiteral("Arroz"));
        QCOMPARE(coded.priceMinor, qint64(1000));
        QCOMPARE(coded.code, std::optional<QString>(QStringLiteral("5601111")));
        QVERIFY(!queries.labelSource("p-none").code);
        // An unknown id throws here, whereas editData and detail return an empty result for one.
        QVERIFY_THROWS_EXCEPTION(std::exception, queries.labelSource("nobody"));

        // Only live products, by name whatever its case.
        shop.addProduct("p-gone", "abacate");
        shop.db->execute("UPDATE products SET deleted_at = 1 WHERE id = 'p-gone'");
        shop.addProduct("p-b", "banana");
        const StreamListModel::Query list = ProductQueries::labelProductsQuery(1);
        QStringList names;
        for (const ResultRow &row : shop.db->select(list.sql, list.binds))
            names << row.text(u"name");
        // Comparing raw bytes would put "banana" after "Sal", since small letters follow capitals.
        // Its place in the middle shows that case is ignored, and "abacate", which would have come
        // first, is absent because it is deleted.
        QCOMPARE(names, (QStringList{"Arroz", "banana", "Sal"}));
    }

    void editDataLoadsWhatThePageShows()
    {
        Shop shop;
        // The last argument makes this warehouse inactive. The edit page must leave it out, so
        // only the fixture's own warehouse and wh-2 are expected below.
        shop.addWarehouse(QStringLiteral("wh-off"), QStringLiteral("B01"), false);
        shop.addWarehouse(QStringLiteral("wh-2"), QStringLiteral("C01"));
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addBarcode(QStringLiteral("b-1"), QStringLiteral("p-1"), QStringLiteral("5601"), true);
        // No WHERE is needed while b-1 is the only barcode. It ends up both primary and deleted,
        // the case where the barcode row is still loaded but its text is shown as empty.
        shop.db->execute(QStringLiteral("UPDATE product_barcodes SET primary_barcode = 1"));
        shop.setBalance(QStringLiteral("p-1"), QStringLiteral("wh-2"), 2500);
        for (const char *lot : {"L-1", "L-2"})
            shop.db->insert(shop.db->lots(), LotsCompanion::insert(QString::fromLatin1(lot), kShopTime, kShopTime,
                                                                   shop.deviceId, QStringLiteral("p-1"),
                                                                   shop.warehouseId, QString::fromLatin1(lot)));
        shop.db->execute(QStringLiteral("UPDATE lots SET deleted_at = 1 WHERE id = 'L-2'"));
        CategoryBrandService taxonomy(*shop.db, shop.uuids, shop.clock);
        const QString old = taxonomy.create(TaxonomyKind::category, QStringLiteral("Antiga")).value();
        shop.db->execute(QStringLiteral("UPDATE products SET category_id = ? WHERE id = 'p-1'"), {old});
        // This marks every category deleted, so it has to run before "Atual" is created; after it,
        // both would be gone and the test could not tell a live category from a deleted one.
        shop.db->execute(QStringLiteral("UPDATE categories SET deleted_at = 1"));
        taxonomy.create(TaxonomyKind::category, QStringLiteral("Atual")).value();

        const auto data = ProductQueries(*shop.db).editData(QStringLiteral("p-1"));
        QVERIFY(data);
        QCOMPARE(data->product.name, QStringLiteral("Arroz"));
        QVERIFY(data->primaryBarcode);
        QCOMPARE(data->barcodeText, QString()); // its primary barcode is deleted
        QCOMPARE(data->lots.size(), size_t(1));
        QCOMPARE(data->lots[0].id, QStringLiteral("L-1"));
        QCOMPARE(data->warehouses.size(), size_t(2));
        QCOMPARE(data->warehouses[1].id, QStringLiteral("wh-2"));
        QCOMPARE(data->balances.value(QStringLiteral("wh-2")), qint64(2500));
        // A warehouse without a balance row has no key in the map, not a key with 0. Code reading
        // the map must supply the zero itself.
        QVERIFY(!data->balances.contains(shop.warehouseId));
        // The deleted category is still offered because the product uses it, so the page can show
        // the current choice. It comes first and carries the deleted mark.
        QCOMPARE(data->categories.size(), size_t(2));
        QVERIFY(data->categories[0].deleted);
    }

    void detailSumsStockAndListsLiveBarcodes()
    {
        Shop shop;
        // This warehouse is inactive but holds stock. Unlike the edit page, the stock list keeps
        // it, and its 2500 counts towards the total.
        shop.addWarehouse(QStringLiteral("wh-2"), QStringLiteral("B01"), false);
        shop.addWarehouse(QStringLiteral("wh-gone"), QStringLiteral("Z01"));
        shop.db->execute(QStringLiteral("UPDATE warehouses SET deleted_at = 1 WHERE id = 'wh-gone'"));
        shop.addWarehouse(QStringLiteral("wh-3"), QStringLiteral("C01"));
        shop.db->execute(QStringLiteral("UPDATE warehouses SET name = 'Loja' WHERE id = 'wh-3'"));
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addBarcode(QStringLiteral("b-1"), QStringLiteral("p-1"), QStringLiteral("5601"));
        shop.addBarcode(QStringLiteral("b-2"), QStringLiteral("p-1"), QStringLiteral("5602"), true);
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 5000);
        shop.setBalance(QStringLiteral("p-1"), QStringLiteral("wh-2"), 2500);
        ProductQueries queries(*shop.db);

        const auto detail = queries.detail(QStringLiteral("p-1"));
        QVERIFY(detail);
        // The total is 5000 in the fixture's warehouse plus 2500 in the inactive one, which makes
        // 7500.
        QCOMPARE(detail->totalQuantityMilli, qint64(7500));
        QCOMPARE(detail->barcodes.size(), size_t(1));
        QCOMPARE(detail->barcodes[0].barcode, QStringLiteral("5601"));
        // By name; inactive warehouses too, deleted ones not; 0 without a balance.
        QCOMPARE(stockText(queries.stockByWarehouse(detail->product)),
                 (QStringList{"Armazém A01 5000", "Armazém B01 2500", "Loja 0"}));
    }

    void watchedStockFollowsMoves()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        const auto product = ProductQueries(*shop.db).detail(QStringLiteral("p-1"))->product;
        QObject context;
        QStringList latest;
        // The ProductQueries object is a temporary that is gone after this statement, yet the
        // later change still arrives, so the watch does not hang on it. The callback writes to
        // latest by reference; latest is declared before handle and therefore outlives it.
        auto handle = ProductQueries(*shop.db).watchStockByWarehouse(
            product, &context, [&](const std::vector<WarehouseStock> &rows) { latest = stockText(rows); });
        // Rows reach the callback later, not during the call, so the test has to keep the event
        // loop turning until they match. The first delivery already holds a 0 row for a warehouse
        // without a balance.
        QTRY_COMPARE(latest, QStringList{"Armazém A01 0"});
        QVERIFY(InventoryLedger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock)
                    .move({shop.companyId, shop.deviceId, QStringLiteral("p-1"), 1500, QStringLiteral("Entrada"),
                           InventoryMovementType::adjustmentIn, shop.userId, shop.warehouseId, false, std::nullopt,
                           std::nullopt})
                    .isSuccess());
        QTRY_COMPARE(latest, QStringList{"Armazém A01 1500"});
    }

    void salesShowTheHundredNewestLinesWhateverTheirStatus()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-2"), QStringLiteral("Feijão"));
        // More lines than the limit of 100 are written, each a second apart, so the cut falls at a
        // known place and no two lines share a time.
        for (int n = 1; n <= 150; ++n)
            addSale(shop, n, 1740000000 + n, QStringLiteral("p-1"), 1000);
        addSale(shop, 151, 1740000151, QStringLiteral("p-1"), -1000); // a reversal's line
        // This is the newest sale of all but belongs to another product. Were the product filter
        // missing, VEN-152 would be in front.
        addSale(shop, 152, 1740000152, QStringLiteral("p-2"), 1000);
        const auto lines = ProductQueries(*shop.db).sales(QStringLiteral("p-1"));
        QCOMPARE(lines.size(), size_t(100));
        QCOMPARE(lines.front().documentNumber, QStringLiteral("VEN-151"));
        QCOMPARE(lines.front().quantityMilli, qint64(-1000));
        QCOMPARE(lines.front().amountMinor, qint64(-100));
        QCOMPARE(lines.back().documentNumber, QStringLiteral("VEN-52"));
        QCOMPARE(lines.back().createdAt, Timestamp::fromSeconds(1740000052));
        shop.db->execute(QStringLiteral("UPDATE sales SET deleted_at = 1 WHERE document_number = 'VEN-151'"));
        QCOMPARE(ProductQueries(*shop.db).sales(QStringLiteral("p-1")).front().documentNumber,
                 QStringLiteral("VEN-150"));
    }

    void purchasesNewestFirst()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // The purchases below name this supplier, so its row has to exist before them.
        shop.db->execute(QStringLiteral("INSERT INTO suppliers (id, created_at, updated_at, device_id, company_id, name)"
                                        " VALUES ('sup-1', 0, 0, 'device-1', 'company-1', 'Fornecedor')"));
        // The second purchase is one second newer and has twice the quantity, so both the document
        // number and the quantity reveal the order of the result.
        for (int n = 1; n <= 2; ++n) {
            shop.db->execute(QStringLiteral("INSERT INTO purchases (id, created_at, updated_at, device_id, company_id,"
                                            " supplier_id, warehouse_id, document_number, subtotal_minor, total_minor,"
                                            " created_by) VALUES (?, ?, ?, 'device-1', 'company-1', 'sup-1', 'wh-main',"
                                            " ?, 0, 0, 'user-1')"),
                             {QStringLiteral("pu-%1").arg(n), qint64(1740000000 + n), qint64(1740000000 + n),
                              QStringLiteral("COM-%1").arg(n)});
            shop.db->execute(QStringLiteral("INSERT INTO purchase_items (id, purchase_id, product_id, quantity_milli,"
                                            " unit_cost_minor, total_minor) VALUES (?, ?, 'p-1', ?, 75, 0)"),
                             {QStringLiteral("pi-%1").arg(n), QStringLiteral("pu-%1").arg(n), qint64(n * 1000)});
        }
        const auto lines = ProductQueries(*shop.db).purchases(QStringLiteral("p-1"));
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0].documentNumber, QStringLiteral("COM-2"));
        QCOMPARE(lines[0].quantityMilli, qint64(2000));
        // For a purchase the amount is the unit cost of 75, not the line total, which is written
        // as 0 here. For a sale it is the line total.
        QCOMPARE(lines[0].amountMinor, qint64(75));
        // Nor is a deleted receipt, or a deleted sale.
        shop.db->execute(QStringLiteral("UPDATE purchases SET deleted_at = 1 WHERE id = 'pu-2'"));
        QCOMPARE(ProductQueries(*shop.db).purchases(QStringLiteral("p-1")).front().documentNumber,
                 QStringLiteral("COM-1"));
    }

    void movementsPageNewestFirst()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        for (int n = 1; n <= 5; ++n) {
            // Moving the clock by a second gives each movement its own time. Without it all five
            // would share one time and newest first would not be a defined order.
            shop.clock.advanceMillis(1000);
            QVERIFY(ledger.move({shop.companyId, shop.deviceId, QStringLiteral("p-1"), n * 1000, QStringLiteral("Entrada"),
                                 InventoryMovementType::adjustmentIn, shop.userId, shop.warehouseId, false, std::nullopt,
                                 std::nullopt})
                        .isSuccess());
        }
        ProductQueries queries(*shop.db);
        auto quantities = [](const std::vector<InventoryMovement> &moves) {
            QList<qint64> out;
            for (const auto &m : moves)
                out << m.quantityMilli;
            return out;
        };
        QCOMPARE(quantities(queries.movements(QStringLiteral("p-1"), 2)), (QList<qint64>{5000, 4000}));
        // A limit larger than the history simply returns all five rows.
        QCOMPARE(quantities(queries.movements(QStringLiteral("p-1"), 9)), (QList<qint64>{5000, 4000, 3000, 2000, 1000}));
        // A deleted movement is not part of the product's history.
        shop.db->execute(QStringLiteral("UPDATE inventory_movements SET deleted_at = 1 WHERE quantity_milli = 5000"));
        // The page is still full after the deletion: deleted rows are dropped before the limit is
        // counted. Cutting to two first would leave only 4000.
        QCOMPARE(quantities(queries.movements(QStringLiteral("p-1"), 2)), (QList<qint64>{4000, 3000}));
    }

    void historyFindsTheProductUnderAnyEntityType()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        addAudit(shop, QStringLiteral("a-1"), QStringLiteral("product"), QStringLiteral("p-1"), 100);
        addAudit(shop, QStringLiteral("a-2"), QStringLiteral("inventory_movement"), QStringLiteral("m-1"), 200);
        addAudit(shop, QStringLiteral("a-3"), QStringLiteral("label"), QStringLiteral("p-1"), 300);
        // This row is written last but has the oldest time, so sorting by the order of writing
        // would wrongly put it in front.
        addAudit(shop, QStringLiteral("a-4"), QStringLiteral("expense"), QStringLiteral("p-1"), 50);
        QStringList ids;
        for (const AuditLog &row : ProductQueries(*shop.db).history(QStringLiteral("p-1"), 10))
            ids << row.id;
        // Row a-2 is missing because its entity id is m-1. The entity type plays no part, and the
        // others come by time: 300, 100, 50.
        QCOMPARE(ids, (QStringList{"a-3", "a-1", "a-4"}));
    }
};

// Supplies a main with a QCoreApplication and no graphical interface. The event loop it brings is
// what the watching test needs to receive its rows.
QTEST_GUILESS_MAIN(TestProductQueries)
#include "test_product_queries.moc"
