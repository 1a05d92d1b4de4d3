/*
 * Runs ProductCatalog against a shop database and reads the rows back, to check product edits,
 * stock entries, hand-set quantities and expiry dates. Each test body builds its own Shop, so
 * nothing carries over from one test to the next. The Shop also supplies the id generator and the
 * clock: ids count up from 1, which lets a test read the order of the writes from them and compare
 * JSON payloads as fixed text. Tests of refused input count the written rows as well as checking
 * the message, since a refusal must leave no partial write. Quantities are in thousandths of a
 * unit, so 2500 means 2.5.
 */
#include "features/inventory/domain/inventory_ledger.h"
#include "features/products/domain/product_catalog.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// The time shop.clock yields, as the payloads spell it: UTC with milliseconds and a trailing Z. It
// is joined into the expected JSON as text, so the fixture's clock time and this string have to
// change together.
const QString kTime = QStringLiteral("2025-03-01T10:15:30.123Z");

// Reads the product afresh on each call, so a test can hold an old copy while the row changes
// underneath. The row must exist, because the result is dereferenced directly; tests that use a
// missing product change the id in the input instead.
Product productRow(Shop &shop, const QString &id)
{
    return *shop.db->selectRow(shop.db->products(), QStringLiteral("WHERE id = ?"), {id});
}

// An edit that changes nothing but passes every field as the page would.
ProductEditInput unchangedEdit(const Product &p)
{
    // Quantity, expected quantity, warehouse and user stay unset here, which makes this an edit
    // that leaves stock alone. A test that wants a stock change has to fill in all four. The
    // barcode is not copied from the product either, so a test that cares about it sets it.
    ProductEditInput in;
    in.product = p;
    in.fields.name = p.name;
    in.fields.costMinor = p.costMinor;
    in.fields.saleMinor = p.saleMinor;
    in.fields.wholesaleMinor = p.wholesaleMinor;
    in.fields.productType = p.productType;
    in.fields.trackStock = p.trackStock;
    in.fields.allowNegativeStock = p.allowNegativeStock;
    in.fields.active = p.active;
    return in;
}

// Everything an edit, an entry or an adjustment may write.
qint64 writtenRows(Shop &shop)
{
    // Only the number of rows is summed, so a row updated in place does not show. Product rows and
    // balances are not part of the sum, which is why the tests check the version, name or balance
    // separately.
    qint64 n = 0;
    for (const char *t : {"product_barcodes", "lots", "inventory_movements", "sync_operations", "audit_logs"})
        n += shop.count(QString::fromLatin1(t));
    return n;
}

// Another cashier sells while the page is open.
void sellElsewhere(Shop &shop, const QString &productId, qint64 quantityMilli)
{
    // Takes a positive quantity and negates it, because a sale is a movement out. It uses the
    // global id generator and the system clock rather than the shop's, so the counted ids still
    // start at 1 for the call under test. The balance must cover the sale, as allowNegative is
    // false.
    const auto sold = InventoryLedger(*shop.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).move({
        .companyId = shop.companyId,
        .deviceId = shop.deviceId,
        .productId = productId,
        .quantityMilli = -quantityMilli,
        .reason = QStringLiteral("Venda"),
        .type = InventoryMovementType::sale,
        .userId = shop.userId,
        .warehouseId = shop.warehouseId,
        .allowNegative = false,
        .lotId = std::nullopt,
        .referenceId = std::nullopt,
    });
    // QVERIFY returns only from this helper. If the sale fails, the failure is recorded but the
    // calling test carries on with the balance unchanged.
    QVERIFY(sold.isSuccess());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name without that ending. The body then runs once per row, with a new Shop
// each time.
class TestProductEdit : public QObject {
    Q_OBJECT

private slots:
    // One edit that changes text, prices, stock and barcode together, so that the order and the
    // content of all resulting rows can be checked at once.
    void editWritesMoveRowBarcodeAndUpdateInOrder()
    {
        Shop shop;
        // The product belongs to a device other than the shop's own. The checks below expect
        // device-other on the product, the movement payload, the barcode, the audit row and the
        // product's outbox row, so using the shop's device by mistake would show.
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"), true, false, QStringLiteral("device-other"));
        // Starts from version 3 so that the expected 4 can only come from adding one to the stored
        // version. Run this before the row is read into the input, so that the copy matches the
        // table.
        shop.db->execute(QStringLiteral("UPDATE products SET version = 3 WHERE id = 'p-1'"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 10000);

        ProductEditInput in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        // The padding is deliberate. Text must be stored trimmed, and a description of blanks only
        // must become null rather than an empty string.
        in.fields.name = QStringLiteral(" Arroz agulha ");
        in.fields.description = QStringLiteral("  ");
        in.fields.sku = QStringLiteral(" SKU-9 ");
        in.fields.barcode = QStringLiteral(" 5601 ");
        in.fields.costMinor = 100;
        in.fields.saleMinor = 250;
        in.fields.wholesaleMinor = 200;
        in.fields.minimumStockMilli = 1000;
        in.fields.maximumStockMilli = 50000;
        in.fields.weightMilli = 1000;
        in.fields.location = QStringLiteral(" A1 ");
        // The wanted quantity is the final balance, not the difference. With 10000 in stock,
        // asking for 4000 gives a movement of 4000 - 10000 = -6000, recorded as adjustmentOut. The
        // expected quantity has to equal the current balance or the edit is refused.
        in.quantityMilli = 4000;
        in.expectedQuantityMilli = 10000;
        in.warehouseId = shop.warehouseId;
        in.userId = shop.userId;
        QVERIFY(ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).updateComplete(in).isSuccess());

        const Product p = productRow(shop, QStringLiteral("p-1"));
        QCOMPARE(p.name, QStringLiteral("Arroz agulha"));
        QCOMPARE(p.description, std::optional<QString>());
        QCOMPARE(p.sku, std::optional<QString>(QStringLiteral("SKU-9")));
        QCOMPARE(p.location, std::optional<QString>(QStringLiteral("A1")));
        QCOMPARE(p.shelf, std::optional<QString>());
        QCOMPARE(p.version, qint64(4));
        QCOMPARE(p.deviceId, QStringLiteral("device-other"));
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(4000));

        const auto movement = shop.db->selectRow(shop.db->inventoryMovements());
        QCOMPARE(movement->movementType, QStringLiteral("adjustmentOut"));
        QCOMPARE(movement->quantityMilli, qint64(-6000));
        QCOMPARE(movement->balanceBeforeMilli, qint64(10000));
        QCOMPARE(movement->balanceAfterMilli, qint64(4000));

        // A product without a primary barcode gets one, with no quantity and no lot.
        const auto code = shop.db->selectRow(shop.db->productBarcodes());
        // The ids show the order in which they were drawn: 1 for the movement, 2 for its outbox
        // row, 3 for its audit row, 4 for the barcode and 5 for the product's outbox row. Drawing
        // one more id anywhere in the edit shifts the later numbers.
        QCOMPARE(code->id, CountingUuids::id(4));
        QCOMPARE(code->barcode, QStringLiteral("5601"));
        QVERIFY(code->primaryBarcode);
        QCOMPARE(code->quantityMilli, qint64(0));
        QCOMPARE(code->deviceId, QStringLiteral("device-other"));
        QCOMPARE(shop.count(QStringLiteral("lots")), qint64(0));

        // The move's rows first, then the product's.
        const auto outbox = shop.db->selectRows(shop.db->syncOperations(), QStringLiteral("ORDER BY rowid"));
        QCOMPARE(outbox.size(), size_t(2));
        // The quantity carries its sign, and the reason is the fixed text the catalog uses for a
        // quantity changed through an edit. The same string is compared with the audit row further
        // down, so the outbox and the audit must hold identical JSON.
        const QString movementPayload =
            QStringLiteral("{\"id\":\"00000000-0000-7000-8000-000000000001\",\"companyId\":\"company-1\","
                           "\"productId\":\"p-1\",\"warehouseId\":\"wh-main\",\"quantityMilli\":-6000,"
                           "\"type\":\"adjustmentOut\",\"deviceId\":\"device-other\",\"userId\":\"user-1\","
                           "\"reason\":\"Quantidade definida na edição do produto\",\"createdAt\":\"")
            + kTime + QStringLiteral("\"}");
        QCOMPARE(outbox[0].entityType, QStringLiteral("inventory_movement"));
        QCOMPARE(outbox[0].operationId, CountingUuids::id(2));
        QCOMPARE(outbox[0].payloadJson, movementPayload);
        QCOMPARE(outbox[0].checksum, QStringLiteral("c5c2d72417a6f5b67a060b1c961643e3c30109a9bd1de1ec53ca37f4685258b9"));
        QCOMPARE(outbox[1].operationId, CountingUuids::id(5));
        QCOMPARE(outbox[1].entityType, QStringLiteral("product"));
        QCOMPARE(outbox[1].entityId, QStringLiteral("p-1"));
        QCOMPARE(outbox[1].operation, QStringLiteral("UPDATE"));
        QCOMPARE(outbox[1].deviceId, QStringLiteral("device-other"));
        QCOMPARE(outbox[1].version, qint64(4));
        // The comparison is on text, so the key order and the nulls written out for missing values
        // count too. Name, SKU and location appear trimmed. The version is not in the JSON; it
        // travels in the outbox row's own column.
        QCOMPARE(outbox[1].payloadJson,
                 QStringLiteral("{\"companyId\":\"company-1\",\"name\":\"Arroz agulha\",\"description\":null,"
                                "\"sku\":\"SKU-9\",\"barcode\":\"5601\",\"categoryId\":null,\"brandId\":null,"
                                "\"unitId\":null,\"costMinor\":100,\"saleMinor\":250,\"wholesaleMinor\":200,"
                                "\"minimumPriceMinor\":0,\"minimumStockMilli\":1000,\"maximumStockMilli\":50000,"
                                "\"productType\":\"simple\",\"trackLots\":false,\"trackSerials\":false,"
                                "\"weightMilli\":1000,\"location\":\"A1\",\"shelf\":null,\"trackStock\":true,"
                                "\"allowNegativeStock\":false,\"active\":true,\"updatedAt\":\"")
                     + kTime + QStringLiteral("\"}"));
        QCOMPARE(outbox[1].checksum, QStringLiteral("8b792137f6b59d85aab1d0d992ca13c953c9fbcc92016cc709c4f6f724e81b6e"));

        const auto audit = shop.db->selectRows(shop.db->auditLogs());
        // Only the stock move is audited. The product update adds an outbox row but no audit row,
        // so the count stays at one.
        QCOMPARE(audit.size(), size_t(1));
        QCOMPARE(audit[0].id, CountingUuids::id(3));
        QCOMPARE(audit[0].action, QStringLiteral("inventory.move"));
        QCOMPARE(audit[0].entityId, CountingUuids::id(1));
        QCOMPARE(audit[0].afterJson, std::optional<QString>(movementPayload));
        QCOMPARE(audit[0].deviceId, QStringLiteral("device-other"));
    }

    // The fault text serves both as the row's name and as the key the test body branches on. Name
    // and price faults share one message and stock faults another, so a row must go in the loop
    // that matches its message.
    void editRefusesBadInputBeforeWriting_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        const QString prices = ProductCatalog::kEditInvalidMessage;
        const QString stock = ProductCatalog::kEditQuantityMessage;
        for (const char *fault : {"blank name", "negative cost", "negative sale", "negative wholesale", "negative minimum"})
            QTest::newRow(fault) << fault << prices;
        for (const char *fault : {"negative quantity", "no warehouse", "no user", "no expected balance"})
            QTest::newRow(fault) << fault << stock;
    }
    void editRefusesBadInputBeforeWriting()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        ProductEditInput in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        // The input asks for a stock change so that the stock faults matter: without a quantity, a
        // missing warehouse or user is accepted, as the untouched row of
        // quantityMovesOnlyWhenItDiffers shows. One field is then spoiled for each row.
        in.quantityMilli = 1000;
        in.expectedQuantityMilli = 0;
        in.warehouseId = shop.warehouseId;
        in.userId = shop.userId;
        // The last branch catches any name not listed above it and removes the expected balance. A
        // new row in the data table therefore needs its own branch here, or it would test that
        // case again.
        if (fault == u"blank name")
            in.fields.name = QStringLiteral("   ");
        else if (fault == u"negative cost")
            in.fields.costMinor = -1;
        else if (fault == u"negative sale")
            in.fields.saleMinor = -1;
        else if (fault == u"negative wholesale")
            in.fields.wholesaleMinor = -1;
        else if (fault == u"negative minimum")
            in.fields.minimumPriceMinor = -1;
        else if (fault == u"negative quantity")
            in.quantityMilli = -1;
        else if (fault == u"no warehouse")
            in.warehouseId = QString();
        else if (fault == u"no user")
            in.userId.reset();
        else
            in.expectedQuantityMilli.reset();
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).updateComplete(in);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), message);
        // Version 1 shows the product row was not updated; the row count covers the other tables,
        // including the outbox.
        QCOMPARE(productRow(shop, QStringLiteral("p-1")).version, qint64(1));
        QCOMPARE(writtenRows(shop), qint64(0));
    }

    // An edit carries the balance its page was loaded with. Here that is 10000, but a sale of 1000
    // has left 9000, so the edit is refused as a whole: neither the new name nor the new quantity
    // is saved.
    void stockThatMovedSinceLoadingRefusesTheWholeEdit()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 10000);
        ProductEditInput in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        sellElsewhere(shop, QStringLiteral("p-1"), 1000);
        // Counted after the sale, because the sale writes rows of its own that must not be blamed
        // on the edit.
        const qint64 before = writtenRows(shop);

        in.fields.name = QStringLiteral("Arroz novo");
        in.quantityMilli = 12000;
        in.expectedQuantityMilli = 10000;
        in.warehouseId = shop.warehouseId;
        in.userId = shop.userId;
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).updateComplete(in);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), ProductCatalog::kStockChangedMessage);
        QCOMPARE(productRow(shop, QStringLiteral("p-1")).name, QStringLiteral("Arroz"));
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(9000));
        QCOMPARE(writtenRows(shop), before);

        // Leaving the quantity alone saves the rest.
        in.quantityMilli.reset();
        // The expected quantity still holds the outdated 10000. The save succeeds, so that value
        // is compared only when a new quantity is given.
        QVERIFY(ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).updateComplete(in).isSuccess());
        QCOMPARE(productRow(shop, QStringLiteral("p-1")).name, QStringLiteral("Arroz novo"));
    }

    // An empty wanted value means the quantity field was left alone, which differs from asking for
    // the present balance, though neither writes a movement. Otherwise the movement is wanted
    // minus balance: 10000 - 4000 = 6000, and 0 - (-10000) = 10000.
    void quantityMovesOnlyWhenItDiffers_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<std::optional<qint64>>("wanted");
        QTest::addColumn<QString>("movement"); // type and quantity, or empty
        QTest::newRow("untouched") << qint64(4000) << std::optional<qint64>() << QString();
        QTest::newRow("same as the balance") << qint64(4000) << std::optional<qint64>(4000) << QString();
        QTest::newRow("up") << qint64(4000) << std::optional<qint64>(10000) << "adjustmentIn 6000";
        QTest::newRow("negative balance to zero") << qint64(-10000) << std::optional<qint64>(0) << "adjustmentIn 10000";
    }
    void quantityMovesOnlyWhenItDiffers()
    {
        QFETCH(qint64, balance);
        QFETCH(std::optional<qint64>, wanted);
        QFETCH(QString, movement);
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, balance);
        ProductEditInput in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        in.quantityMilli = wanted;
        // The untouched row leaves warehouse and user unset, so it also shows that a save without
        // a stock change does not need them.
        if (wanted) {
            in.expectedQuantityMilli = balance;
            in.warehouseId = shop.warehouseId;
            in.userId = shop.userId;
        }
        QVERIFY(ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).updateComplete(in).isSuccess());
        const auto moves = shop.db->selectRows(shop.db->inventoryMovements());
        // setBalance adds no movement row, so whatever is found here comes from the edit. The type
        // and signed quantity are joined to match the table's text, and an empty table gives an
        // empty string.
        QCOMPARE(moves.empty() ? QString() : moves[0].movementType + u' ' + QString::number(moves[0].quantityMilli),
                 movement);
        // Every save raises the version and sends an update, even one that changes nothing.
        QCOMPARE(productRow(shop, QStringLiteral("p-1")).version, qint64(2));
        // Filtered by type because a stock change adds an outbox row for the movement as well.
        QCOMPARE(shop.count(QStringLiteral("sync_operations"), QStringLiteral("entity_type = 'product'")), qint64(1));
    }

    // Clearing the barcode marks its row as deleted instead of removing it, and a later barcode
    // reuses that row. The same id must therefore come back with a new code, and no second row may
    // appear.
    void primaryBarcodeIsClearedThenRevived()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addBarcode(QStringLiteral("b-1"), QStringLiteral("p-1"), QStringLiteral("5601"));
        // The edit's barcode field stands for the primary barcode, so b-1 is made primary before
        // the edit.
        shop.db->execute(QStringLiteral("UPDATE product_barcodes SET primary_barcode = 1 WHERE id = 'b-1'"));
        ProductCatalog catalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);

        ProductEditInput in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        in.fields.barcode = QStringLiteral("  ");
        QVERIFY(catalog.updateComplete(in).isSuccess());
        auto code = *shop.db->selectRow(shop.db->productBarcodes());
        // The row can still be read after the clearing, with deletedAt set. Clearing raises its
        // version from 1 to 2, and the revival below raises it to 3.
        QVERIFY(code.deletedAt);
        QCOMPARE(code.version, qint64(2));

        in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        // The input was rebuilt from the table first, because the previous save raised the
        // product's version and the older copy no longer matches it.
        in.fields.barcode = QStringLiteral("5602");
        QVERIFY(catalog.updateComplete(in).isSuccess());
        code = *shop.db->selectRow(shop.db->productBarcodes());
        QCOMPARE(code.id, QStringLiteral("b-1"));
        QCOMPARE(code.barcode, QStringLiteral("5602"));
        QVERIFY(!code.deletedAt);
        QCOMPARE(code.version, qint64(3));
        QCOMPARE(shop.count(QStringLiteral("product_barcodes")), qint64(1));
    }

    // The code 5609 already belongs to p-2, so the barcode step fails. The edit also asks for
    // stock to go from 1000 to 5000, and that move comes before the barcode in the write order.
    // The unchanged row count and balance show that the move was undone with the rest.
    void barcodeOfAnotherProductFailsTheEdit()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-2"), QStringLiteral("Feijão"));
        shop.addBarcode(QStringLiteral("b-2"), QStringLiteral("p-2"), QStringLiteral("5609"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 1000);
        ProductEditInput in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        in.fields.barcode = QStringLiteral("5609");
        in.quantityMilli = 5000;
        in.expectedQuantityMilli = 1000;
        in.warehouseId = shop.warehouseId;
        in.userId = shop.userId;
        const qint64 before = writtenRows(shop);
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).updateComplete(in);
        QVERIFY(result.isFailure());
        // Unlike bad input, which is reported as a validation failure, a code already in use is a
        // storage failure with its own message.
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), ProductCatalog::kBarcodeTakenMessage);
        QCOMPARE(writtenRows(shop), before);
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(1000));
    }

    void editOfAMissingProductWritesNothing()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        ProductEditInput in = unchangedEdit(productRow(shop, QStringLiteral("p-1")));
        // Only the id is changed, so the other fields stay valid and the missing row is what makes
        // the edit fail. No outbox row may announce an update that did not happen.
        in.product.id = QStringLiteral("p-gone");
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).updateComplete(in);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), ProductCatalog::kUpdateMessage);
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));
    }

    void stockEntryWritesBarcodeLotAndMove()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // The values go by position: code, company, device, expiry, product, quantity, user and
        // warehouse. The expiry is midnight UTC on 31 December 2030. The code is padded to check
        // that the barcode, the lot and the reason all get it trimmed.
        StockEntryInput in{QStringLiteral(" LOTE-7 "), shop.companyId, shop.deviceId,
                           Timestamp::fromSeconds(1924905600), QStringLiteral("p-1"), 2500, shop.userId,
                           shop.warehouseId};
        // Counted in pieces, 2,5 of it is refused and nothing is written.
        const auto halves = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).addStockEntry(in);
        QCOMPARE(halves.failure().message(), QStringLiteral("Esta unidade aceita apenas quantidades inteiras."));
        QCOMPARE(shop.count(QStringLiteral("product_barcodes")) + shop.count(QStringLiteral("lots")), qint64(0));
        // The same input passes once the product is sold by weight, so the unit was the only
        // reason for the refusal above.
        shop.sellByWeight(QStringLiteral("p-1"));
        QVERIFY(ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).addStockEntry(in).isSuccess());

        const auto code = *shop.db->selectRow(shop.db->productBarcodes());
        // The refused call took no id from the shop's generator, or this would not be 1. An entry
        // draws its ids in the order barcode, lot, movement, while an edit starts with the
        // movement. The lot's id has to be known first because the movement refers to it.
        QCOMPARE(code.id, CountingUuids::id(1));
        QCOMPARE(code.barcode, QStringLiteral("LOTE-7"));
        // An entry's code is stored as an additional barcode that holds a quantity and an expiry.
        // This differs from the code set through an edit, which is primary and has quantity 0.
        QVERIFY(!code.primaryBarcode);
        QCOMPARE(code.quantityMilli, qint64(2500));
        QCOMPARE(code.expiresAt, std::optional<Timestamp>(Timestamp::fromSeconds(1924905600)));
        const auto lot = *shop.db->selectRow(shop.db->lots());
        QCOMPARE(lot.id, CountingUuids::id(2));
        QCOMPARE(lot.batchNumber, QStringLiteral("LOTE-7"));
        QCOMPARE(lot.expiresAt, code.expiresAt);
        const auto movement = *shop.db->selectRow(shop.db->inventoryMovements());
        QCOMPARE(movement.lotId, std::optional<QString>(lot.id));
        QCOMPARE(movement.movementType, QStringLiteral("adjustmentIn"));
        const auto outbox = *shop.db->selectRow(shop.db->syncOperations());
        // The movement row refers to the lot, but this payload has no lot field. The lot's code
        // reaches the outbox only as part of the reason text.
        QCOMPARE(outbox.payloadJson,
                 QStringLiteral("{\"id\":\"00000000-0000-7000-8000-000000000003\",\"companyId\":\"company-1\","
                                "\"productId\":\"p-1\",\"warehouseId\":\"wh-main\",\"quantityMilli\":2500,"
                                "\"type\":\"adjustmentIn\",\"deviceId\":\"device-1\",\"userId\":\"user-1\","
                                "\"reason\":\"Entrada de stock · código LOTE-7\",\"createdAt\":\"")
                     + kTime + QStringLiteral("\"}"));
        QCOMPARE(outbox.checksum, QStringLiteral("6cadf4038f28aba0967b07bc573bc7751c44b43dbd115eab9c7a87c527e042c6"));
        QCOMPARE(shop.count(QStringLiteral("audit_logs"), QStringLiteral("entity_id = ?"), {movement.id}), qint64(1));
    }

    // A code has one barcode row for the product across warehouses, but a lot for each warehouse.
    // The barcode's quantity is therefore the sum of all entries, while balances stay separate.
    void laterEntriesUnderACodeAddUp()
    {
        Shop shop;
        shop.addWarehouse(QStringLiteral("wh-2"), QStringLiteral("B01"));
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // Needed for the entry of 500 below, which is half a unit and would be refused for a
        // product counted in pieces.
        shop.sellByWeight(QStringLiteral("p-1"));
        ProductCatalog catalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        const Timestamp first = Timestamp::fromSeconds(1900000000);
        const Timestamp second = Timestamp::fromSeconds(1950000000);
        auto entry = [&](const QString &warehouse, qint64 quantity, std::optional<Timestamp> expiry) {
            return catalog.addStockEntry({QStringLiteral("LOTE-7"), shop.companyId, shop.deviceId, expiry,
                                          QStringLiteral("p-1"), quantity, shop.userId, warehouse});
        };
        QVERIFY(entry(shop.warehouseId, 1000, first).isSuccess());
        QVERIFY(entry(shop.warehouseId, 2000, std::nullopt).isSuccess()); // keeps the expiry
        auto code = *shop.db->selectRow(shop.db->productBarcodes());
        // 1000 + 2000 = 3000. Adding to an existing code changes its quantity but not its version,
        // which stays at 1.
        QCOMPARE(code.quantityMilli, qint64(3000));
        QCOMPARE(code.expiresAt, std::optional<Timestamp>(first));
        QCOMPARE(code.version, qint64(1));

        QVERIFY(entry(QStringLiteral("wh-2"), 500, second).isSuccess());
        code = *shop.db->selectRow(shop.db->productBarcodes());
        // 3000 + 500 = 3500, although the last entry went to wh-2. An entry that gives an expiry
        // replaces the one on the barcode, whereas the entry without one left it alone.
        QCOMPARE(code.quantityMilli, qint64(3500));
        QCOMPARE(code.expiresAt, std::optional<Timestamp>(second));
        const auto lots = shop.db->selectRows(shop.db->lots(), QStringLiteral("ORDER BY rowid"));
        QCOMPARE(lots.size(), size_t(2));
        QCOMPARE(lots[0].expiresAt, std::optional<Timestamp>(first)); // an existing lot keeps its expiry
        QCOMPARE(lots[1].warehouseId, QStringLiteral("wh-2"));
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(3000));
        QCOMPARE(shop.balance(QStringLiteral("p-1"), QStringLiteral("wh-2")), std::optional<qint64>(500));
    }

    // The rows differ in how far an entry gets before it is refused, so each expects its own
    // message or shares one with a similar case. The test body applies them all to a starting
    // balance of -10000.
    void refusedEntriesLeaveNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << "LOTE-1" << qint64(0) << ProductCatalog::kEntryInvalidMessage;
        QTest::newRow("blank code") << "  " << qint64(1000) << ProductCatalog::kEntryInvalidMessage;
        QTest::newRow("another product's code") << "5609" << qint64(1000) << ProductCatalog::kEntryOtherProductMessage;
        QTest::newRow("code of 3") << "123" << qint64(1000) << ProductCatalog::kEntryMessage;
        // Adding 3000 to -10000 still gives -7000, so the ledger refuses the move even though it
        // raises the balance. The code is new, so neither its barcode nor its lot may remain
        // afterwards.
        QTest::newRow("stays below zero") << "LOTE-1" << qint64(3000) << InventoryLedger::kInsufficientMessage;
    }
    void refusedEntriesLeaveNothing()
    {
        QFETCH(QString, code);
        QFETCH(qint64, quantity);
        QFETCH(QString, message);
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-2"), QStringLiteral("Feijão"));
        shop.addBarcode(QStringLiteral("b-2"), QStringLiteral("p-2"), QStringLiteral("5609"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, -10000);
        // The other product's barcode is already in the table, so the comparison is with this
        // count and not with zero.
        const qint64 before = writtenRows(shop);
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock)
                                .addStockEntry({code, shop.companyId, shop.deviceId, std::nullopt,
                                                QStringLiteral("p-1"), quantity, shop.userId, shop.warehouseId});
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(writtenRows(shop), before);
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(-10000));
    }

    // The detail page's dialog: the move is computed from the balance inside
    // the write, so a sale made while the dialog was open is not undone.
    void setQuantityMovesFromTheBalanceAtWriteTime()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"), true, false, QStringLiteral("device-other"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 5000);
        // Read before the sale, as an open dialog would have it. The dialog goes on showing 5000
        // while the balance drops to 3000.
        const Product loaded = productRow(shop, QStringLiteral("p-1"));
        sellElsewhere(shop, QStringLiteral("p-1"), 2000);

        // The values are the product, the warehouse, the quantity shown, the quantity wanted, the
        // reason and the user. The move is 4000 - 3000 = 1000 in; counting from the 5000 shown
        // would give 1000 out and leave 2000. Where updateComplete refuses an outdated quantity,
        // setQuantity accepts it and aims for the wanted balance.
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock)
                                .setQuantity({loaded, shop.warehouseId, 5000, 4000, QStringLiteral(" Contagem "),
                                              shop.userId});
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), qint64(4000));
        QCOMPARE(shop.balance(QStringLiteral("p-1")), std::optional<qint64>(4000));
        // The sale's movement is in the same table, so the newest row is taken. The queries below
        // look up rows by this movement's id for the same reason.
        const auto adjustment = *shop.db->selectRow(shop.db->inventoryMovements(), QStringLiteral("ORDER BY rowid DESC"));
        QCOMPARE(adjustment.movementType, QStringLiteral("adjustmentIn"));
        QCOMPARE(adjustment.quantityMilli, qint64(1000));
        QCOMPARE(adjustment.reason, std::optional<QString>(QStringLiteral("Contagem")));
        // Recorded under the product's device, as the page passes it.
        const auto outbox = *shop.db->selectRow(shop.db->syncOperations(), QStringLiteral("WHERE entity_id = ?"),
                                                {adjustment.id});
        // Id 2 follows the movement's id 1, since the sale took its ids from another generator.
        // The audit row gets 3.
        QCOMPARE(outbox.operationId, CountingUuids::id(2));
        QCOMPARE(outbox.deviceId, QStringLiteral("device-other"));
        QCOMPARE(outbox.payloadJson,
                 QStringLiteral("{\"id\":\"00000000-0000-7000-8000-000000000001\",\"companyId\":\"company-1\","
                                "\"productId\":\"p-1\",\"warehouseId\":\"wh-main\",\"quantityMilli\":1000,"
                                "\"type\":\"adjustmentIn\",\"deviceId\":\"device-other\",\"userId\":\"user-1\","
                                "\"reason\":\"Contagem\",\"createdAt\":\"")
                     + kTime + QStringLiteral("\"}"));
        QCOMPARE(outbox.checksum, QStringLiteral("112e9cb7db13236902fc28755aa797c5cd96670a49843a00469a3d01989c2170"));
        const auto audit = *shop.db->selectRow(shop.db->auditLogs(), QStringLiteral("WHERE entity_id = ?"), {adjustment.id});
        QCOMPARE(audit.id, CountingUuids::id(3));
        QCOMPARE(audit.afterJson, std::optional<QString>(outbox.payloadJson));
    }

    // The shown and the stored quantity are both 5000 here, so the sign follows directly: 3000
    // gives -2000 and 7000 gives 2000. The outcome column holds either the movement or the failure
    // message.
    void setQuantityChecksAndSigns_data()
    {
        QTest::addColumn<qint64>("wanted");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("outcome"); // the move written, or the failure
        QTest::newRow("down") << qint64(3000) << "Quebra" << "adjustmentOut -2000";
        QTest::newRow("up") << qint64(7000) << "Achado" << "adjustmentIn 2000";
        // This check is against the quantity the dialog shows. If the wanted quantity equals only
        // the stored balance, the call succeeds without writing, as
        // setQuantityToWhatIsAlreadyThereWritesNothing shows.
        QTest::newRow("unchanged") << qint64(5000) << "Nada" << "A nova quantidade é igual à atual.";
        QTest::newRow("negative") << qint64(-1) << "Nada" << "A quantidade não pode ser negativa.";
        QTest::newRow("blank reason") << qint64(3000) << "   " << "Informe o motivo do ajuste.";
        // "Arroz" is sold by the piece here: its stock stays whole.
        QTest::newRow("a fraction of a whole unit") << qint64(7250) << "Achado"
                                                    << "Esta unidade aceita apenas quantidades inteiras.";
    }
    void setQuantityChecksAndSigns()
    {
        QFETCH(qint64, wanted);
        QFETCH(QString, reason);
        QFETCH(QString, outcome);
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 5000);
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock)
                                .setQuantity({productRow(shop, QStringLiteral("p-1")), shop.warehouseId, 5000, wanted,
                                              reason, shop.userId});
        const auto moves = shop.db->selectRows(shop.db->inventoryMovements());
        const QString written =
            moves.empty() ? QString() : moves[0].movementType + u' ' + QString::number(moves[0].quantityMilli);
        // A success that wrote no movement would give an empty string here and match none of the
        // rows.
        QCOMPARE(result.isSuccess() ? written : result.failure().message(), outcome);
        if (result.isFailure())
            QVERIFY(moves.empty());
    }

    // The dialog shows 5000 and the user counts 3000, which is what the sale has already left. The
    // difference at write time is 0, so the call reports success with the balance and adds no
    // movement, outbox or audit row.
    void setQuantityToWhatIsAlreadyThereWritesNothing()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 5000);
        const Product loaded = productRow(shop, QStringLiteral("p-1"));
        sellElsewhere(shop, QStringLiteral("p-1"), 2000);
        const qint64 before = writtenRows(shop);
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock)
                                .setQuantity({loaded, shop.warehouseId, 5000, 3000, QStringLiteral("Contagem"), shop.userId});
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), qint64(3000));
        QCOMPARE(writtenRows(shop), before);
    }

    void expiriesStoreMidnightUtcAndKeepTheVersion()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addBarcode(QStringLiteral("b-1"), QStringLiteral("p-1"), QStringLiteral("5601"));
        shop.db->insert(shop.db->lots(), LotsCompanion::insert(QStringLiteral("lot-1"), kShopTime, kShopTime,
                                                               shop.deviceId, QStringLiteral("p-1"), shop.warehouseId,
                                                               QStringLiteral("5601")));
        // Moves the clock on by a minute so that a changed updatedAt differs from kShopTime even
        // when compared in whole seconds.
        shop.clock.advanceMillis(60000);
        ProductCatalog catalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        QVERIFY(catalog.setBarcodeExpiry(QStringLiteral("b-1"), QDate(2030, 12, 31)).isSuccess());
        QVERIFY(catalog.setLotExpiry(QStringLiteral("lot-1"), QDate(2030, 12, 31)).isSuccess());

        // The date is stored as the start of that day in UTC, whatever the machine's time zone.
        // Local midnight would fall on 30 December in UTC for zones east of it.
        const Timestamp midnight = Timestamp::fromDateTime(QDateTime(QDate(2030, 12, 31), QTime(0, 0), Qt::UTC));
        const auto code = *shop.db->selectRow(shop.db->productBarcodes());
        QCOMPARE(code.expiresAt, std::optional<Timestamp>(midnight));
        // The two setters differ: a barcode keeps its old updatedAt, while a lot takes the current
        // time. Neither raises the version or adds an outbox row.
        QCOMPARE(code.updatedAt.sqlSeconds(), kShopTime.sqlSeconds());
        QCOMPARE(code.version, qint64(1));
        const auto lot = *shop.db->selectRow(shop.db->lots());
        QCOMPARE(lot.expiresAt, std::optional<Timestamp>(midnight));
        QCOMPARE(lot.updatedAt.sqlSeconds(), shop.clock.nowUtc().sqlSeconds());
        QCOMPARE(lot.version, qint64(1));
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));

        // A lot that does not exist and a null date are both reported as failures.
        QVERIFY(catalog.setLotExpiry(QStringLiteral("lot-gone"), QDate(2030, 1, 1)).isFailure());
        QVERIFY(catalog.setBarcodeExpiry(QStringLiteral("b-1"), QDate()).isFailure());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The generated moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProductEdit)
#include "test_product_edit.moc"
