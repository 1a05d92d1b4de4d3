/*
 * Runs the product catalog against a test shop and checks the rows, sync operations and failures
 * it leaves behind. A create writes the product, barcode, lot, balance and opening movement and
 * queues them for sync, and the tests expect a failed create to leave nothing. An archive is a
 * soft delete that raises the version and queues a DELETE. Ids are counted and the clock moves
 * only when a test advances it, so payloads and checksums can be compared as exact text. Reading
 * is tested through a searched page and a watch that delivers the page again after a change.
 */
#include "core/database/sync_outbox.h"
#include "features/alerts/domain/alert_service.h"
#include "features/products/domain/product_catalog.h"
#include "features/support/shop_fixture.h"
#include "l10n/localized_text.h"

#include <QtTest>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::Shop;

namespace {

// A valid product that tests then adjust. Barcode and name carry outer spaces, so trimming shows
// in the stored rows, and 12000 is 12 units because quantities are held in thousandths. It copies
// the ids of the shop it is given, so use it with that same shop.
NewProductInput breadInput(const Shop &shop)
{
    NewProductInput in;
    in.barcode = QStringLiteral("  5601234567890 ");
    in.companyId = shop.companyId;
    in.costMinor = 1500;
    in.deviceId = shop.deviceId;
    in.initialQuantityMilli = 12000;
    in.name = QStringLiteral(" Pão de forma ");
    in.saleMinor = 2500;
    in.userId = shop.userId;
    in.warehouseId = shop.warehouseId;
    in.wholesaleMinor = 2000;
    return in;
}

// Adds up the rows of the tables a create writes to, outbox included. A failed create must leave
// the total as it was, which covers a partial write in one comparison. Notifications and audit
// logs are not counted.
qint64 catalogRows(Shop &shop)
{
    qint64 n = 0;
    for (const char *t : {"products", "product_barcodes", "lots", "inventory_balances", "inventory_movements",
                          "sync_operations"})
        n += shop.count(QString::fromLatin1(t));
    return n;
}

QStringList names(const std::vector<Product> &products)
{
    QStringList out;
    for (const auto &p : products)
        out << p.name;
    return out;
}

} // namespace

class TestProductCatalog : public QObject {
    Q_OBJECT

private slots:
    // Ids come from a counter, so the numbers pin the order in which create asks for them: product
    // 1, barcode 2, lot 3, movement 4, then outbox rows 5 and 6. Drawing one more id in between
    // shifts the later ones and fails the test.
    void createWritesEveryRowAndGoldenPayload()
    {
        Shop shop;
        ProductCatalog catalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        NewProductInput in = breadInput(shop);
        in.expiresAt = Timestamp::fromSeconds(1767225600);
        const auto result = catalog.create(in);
        QVERIFY(result.isSuccess());
        const QString id = result.value();
        QCOMPARE(id, CountingUuids::id(1));

        const auto product = shop.db->selectRow(shop.db->products(), QStringLiteral("WHERE id = ?"), {id});
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Pão de forma"));
        QCOMPARE(product->version, qint64(1));
        QCOMPARE(product->productType, QStringLiteral("simple"));
        QVERIFY(product->trackStock && !product->allowNegativeStock && product->active);
        QCOMPARE(product->wholesaleMinor, qint64(2000));

        const auto code = shop.db->selectRow(shop.db->productBarcodes());
        QVERIFY(code);
        QCOMPARE(code->id, CountingUuids::id(2));
        QCOMPARE(code->barcode, QStringLiteral("5601234567890"));
        QVERIFY(code->primaryBarcode);
        QCOMPARE(code->quantityMilli, qint64(12000));
        QCOMPARE(code->expiresAt, std::optional<Timestamp>(Timestamp::fromSeconds(1767225600)));

        const auto lot = shop.db->selectRow(shop.db->lots());
        QVERIFY(lot);
        QCOMPARE(lot->id, CountingUuids::id(3));
        // The barcode doubles as the batch number of the opening lot, in its trimmed form.
        QCOMPARE(lot->batchNumber, QStringLiteral("5601234567890"));
        QCOMPARE(lot->warehouseId, shop.warehouseId);

        QCOMPARE(shop.balance(id), std::optional<qint64>(12000));
        const auto movement = shop.db->selectRow(shop.db->inventoryMovements());
        QVERIFY(movement);
        QCOMPARE(movement->id, CountingUuids::id(4));
        QCOMPARE(movement->movementType, QStringLiteral("initialStock"));
        QCOMPARE(movement->balanceBeforeMilli, qint64(0));
        QCOMPARE(movement->balanceAfterMilli, qint64(12000));
        QCOMPARE(movement->lotId, std::optional<QString>(lot->id));
        QCOMPARE(movement->reason, std::optional<QString>(QStringLiteral("Entrada no cadastro do produto")));
        // Opening stock bypasses the ledger: no audit row.
        QCOMPARE(shop.count(QStringLiteral("audit_logs")), qint64(0));

        // Ordering by rowid gives the order of insertion. The product is expected in the queue
        // before the movement that refers to its id.
        const auto outbox = shop.db->selectRows(shop.db->syncOperations(), QStringLiteral("ORDER BY rowid"));
        QCOMPARE(outbox.size(), size_t(2));
        QCOMPARE(outbox[0].operationId, CountingUuids::id(5));
        QCOMPARE(outbox[0].entityType, QStringLiteral("product"));
        QCOMPARE(outbox[0].entityId, id);
        QCOMPARE(outbox[0].operation, QStringLiteral("CREATE"));
        QCOMPARE(outbox[0].version, qint64(1));
        QCOMPARE(outbox[0].deviceId, shop.deviceId);
        // Compared as text, not as parsed JSON, because the checksum depends on key order and on
        // every character. The missing sku is written as null, not left out, and a new product has
        // equal creation and update times.
        QCOMPARE(outbox[0].payloadJson,
                 QStringLiteral("{\"companyId\":\"company-1\",\"name\":\"Pão de forma\",\"sku\":null,"
                                "\"barcode\":\"5601234567890\",\"costMinor\":1500,\"saleMinor\":2500,"
                                "\"wholesaleMinor\":2000,\"minimumPriceMinor\":0,\"minimumStockMilli\":0,"
                                "\"initialQuantityMilli\":12000,\"createdAt\":\"2025-03-01T10:15:30.123Z\","
                                "\"updatedAt\":\"2025-03-01T10:15:30.123Z\"}"));
        // A fixed checksum, so a change to the hash itself is noticed too. The movement's check
        // further down calls checksumOf and would not catch that.
        QCOMPARE(outbox[0].checksum, QStringLiteral("66086b0ca0d37d6217b323da4d8c1faedbdba50b7e1c798df71bcc8dc449c13f"));

        // The opening stock follows its product to the other computers, as a
        // movement the receiving side inserts.
        QCOMPARE(outbox[1].operationId, CountingUuids::id(6));
        QCOMPARE(outbox[1].entityType, QStringLiteral("inventory_movement"));
        QCOMPARE(outbox[1].entityId, movement->id);
        QCOMPARE(outbox[1].operation, QStringLiteral("CREATE"));
        QCOMPARE(outbox[1].deviceId, shop.deviceId);
        QCOMPARE(outbox[1].payloadJson,
                 QStringLiteral("{\"id\":\"%1\",\"companyId\":\"company-1\",\"productId\":\"%2\","
                                "\"warehouseId\":\"%3\",\"quantityMilli\":12000,\"type\":\"initialStock\","
                                "\"deviceId\":\"%4\",\"userId\":\"%5\",\"reason\":\"Entrada no cadastro do produto\","
                                "\"createdAt\":\"2025-03-01T10:15:30.123Z\"}")
                     .arg(movement->id, id, shop.warehouseId, shop.deviceId, shop.userId));
        QCOMPARE(outbox[1].checksum, SyncOutbox::checksumOf(outbox[1].payloadJson));
    }

    void createWithoutBarcodeOrStock()
    {
        Shop shop;
        // Uses a refresher that works on the database, because the last check expects a low_stock
        // notification raised by the create itself.
        AlertServiceRefresher alerts(*shop.db, shop.clock, shop.uuids);
        ProductCatalog catalog(*shop.db, alerts, shop.uuids, shop.clock);
        NewProductInput in = breadInput(shop);
        in.barcode = QStringLiteral("   ");
        in.initialQuantityMilli = 0;
        in.wholesaleMinor = -5; // not tested, stored as given
        const auto result = catalog.create(in);
        QVERIFY(result.isSuccess());
        QCOMPARE(shop.count(QStringLiteral("product_barcodes")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("lots")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(0));
        // The balance is recorded even with no stock. An optional 0 is not equal to nullopt, so a
        // missing balance would fail here.
        QCOMPARE(shop.balance(result.value()), std::optional<qint64>(0));
        const auto payload = parseJson(shop.db->selectRow(shop.db->syncOperations())->payloadJson);
        // A null value also reads as an empty string through toString, so isString is needed to
        // prove that the key holds "" and not null.
        QCOMPARE(payload.value(u"barcode").toString(), QString(""));
        QVERIFY(payload.value(u"barcode").isString());
        QCOMPARE(payload.value(u"initialQuantityMilli").toInteger(), qint64(0));
        QCOMPARE(payload.value(u"wholesaleMinor").toInteger(), qint64(-5));
        // Born with no stock, at its minimum: flagged at once.
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM notifications WHERE type = 'low_stock' "
                                                      "AND entity_id = ? AND archived_at IS NULL"),
                                       {result.value()})
                     .at(0)
                     .toInteger(),
                 qint64(1));
    }

    // Each row has one bad value and zeros elsewhere. The numbers use -1, the nearest value below
    // zero; createWithoutBarcodeOrStock shows that a quantity of zero is accepted.
    void createRefusesBadInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<qint64>("sale");
        QTest::addColumn<qint64>("quantity");
        QTest::newRow("blank name") << "  " << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("negative cost") << "Sal" << qint64(-1) << qint64(0) << qint64(0);
        QTest::newRow("negative sale") << "Sal" << qint64(0) << qint64(-1) << qint64(0);
        QTest::newRow("negative quantity") << "Sal" << qint64(0) << qint64(0) << qint64(-1);
    }
    void createRefusesBadInput()
    {
        QFETCH(QString, name);
        QFETCH(qint64, cost);
        QFETCH(qint64, sale);
        QFETCH(qint64, quantity);
        Shop shop;
        NewProductInput in = breadInput(shop);
        in.name = name;
        in.costMinor = cost;
        in.saleMinor = sale;
        in.initialQuantityMilli = quantity;
        AlertServiceRefresher alerts(*shop.db, shop.clock, shop.uuids);
        const auto result = ProductCatalog(*shop.db, alerts, shop.uuids, shop.clock).create(in);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), ProductCatalog::kInvalidMessage);
        QCOMPARE(catalogRows(shop), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("notifications")), qint64(0));
    }

    // The owner column is a switch for the test body: it decides whether the barcode row is added
    // as deleted or the product is archived. A deleted barcode row still blocks its code, and as
    // its product is live the advice is the same as in the first case.
    void barcodeClashNamesTheOwner_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("expected");
        const QString prefix = QStringLiteral("O código de barras \"5601234567890\" já pertence ao produto ");
        const QString tail = QStringLiteral(" Nenhum produto foi criado e o stock não foi alterado.");
        QTest::newRow("live product") << "live"
                                      << prefix + "\"Leite\". Abra o produto existente para editar ou adicionar stock."
                                             + tail;
        QTest::newRow("archived product") << "archived" << prefix + "\"Leite\". Este produto está arquivado." + tail;
        QTest::newRow("deleted barcode row of a live product")
            << "deleted-row" << prefix + "\"Leite\". Abra o produto existente para editar ou adicionar stock." + tail;
    }
    void barcodeClashNamesTheOwner()
    {
        QFETCH(QString, owner);
        QFETCH(QString, expected);
        Shop shop;
        shop.addProduct(QStringLiteral("p-milk"), QStringLiteral("Leite"));
        shop.addBarcode(QStringLiteral("b-milk"), QStringLiteral("p-milk"), QStringLiteral("5601234567890"),
                        owner == QLatin1String("deleted-row"));
        if (owner == QLatin1String("archived"))
            QVERIFY(ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).archive(QStringLiteral("p-milk")).isSuccess());
        // Counted after the set-up, because archiving has already queued a sync row of its own.
        const qint64 before = catalogRows(shop);
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).create(breadInput(shop));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), expected);
        QCOMPARE(catalogRows(shop), before);
        // In English the sentence is English around the code and the name.
        const QString english = translateFailure(QStringLiteral("en"), result.failure());
        QVERIFY2(english.startsWith(QStringLiteral("The barcode \"5601234567890\" already belongs to the product \"Leite\".")),
                 qPrintable(english));
        QVERIFY(english.endsWith(QStringLiteral("No product was created and the stock was not changed.")));
    }

    // The expected failure is a storage one with the general save message, not the validation
    // message used for blank names and negative amounts. The name row leaves the barcode empty so
    // that only the name is too long.
    void lengthChecksFailTheWholeCreate_data()
    {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("name");
        QTest::newRow("barcode of 3") << "123" << "Sal";
        QTest::newRow("barcode of 129") << QString(129, QLatin1Char('9')) << "Sal";
        QTest::newRow("name of 241") << "" << QString(241, QLatin1Char('n'));
    }
    void lengthChecksFailTheWholeCreate()
    {
        QFETCH(QString, barcode);
        QFETCH(QString, name);
        Shop shop;
        NewProductInput in = breadInput(shop);
        in.barcode = barcode;
        in.name = name;
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).create(in);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), ProductCatalog::kSaveMessage);
        QCOMPARE(catalogRows(shop), qint64(0));
    }

    // The check for an existing owner runs before the insert, so a code can be taken in the gap.
    // The trigger fills that gap: it fires after the new product's row and before its barcode row,
    // which then meets a duplicate.
    void barcodeTakenBetweenCheckAndWriteIsReported()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-milk"), QStringLiteral("Leite"));
        // Another writer takes the code right after our product row goes in.
        shop.db->execute(QStringLiteral(
            "CREATE TRIGGER race AFTER INSERT ON products WHEN NEW.id <> 'p-milk' BEGIN "
            "INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, barcode) "
            "VALUES ('b-race', 0, 0, 'd', 'p-milk', '5601234567890'); END"));
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).create(breadInput(shop));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), ProductCatalog::kBarcodeTakenMessage);
        // The one product left is p-milk. The trigger ran inside the create's own transaction, so
        // the rollback takes b-race away as well and no barcode row remains.
        QCOMPARE(shop.count(QStringLiteral("products")), qint64(1));
        QCOMPARE(shop.count(QStringLiteral("product_barcodes")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));
    }

    void archiveSoftDeletesAndSendsDelete()
    {
        Shop shop;
        // A different device and version 4 are set so the test can tell that archive keeps the
        // first and raises the second to 5.
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"), true, false, QStringLiteral("device-other"));
        shop.addBarcode(QStringLiteral("b-1"), QStringLiteral("p-1"), QStringLiteral("1111"));
        shop.db->execute(QStringLiteral("UPDATE products SET version = 4 WHERE id = 'p-1'"));
        shop.clock.advanceMillis(60000);
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).archive(QStringLiteral("p-1"));
        QVERIFY(result.isSuccess());

        const auto p = shop.db->selectRow(shop.db->products(), QStringLiteral("WHERE id = 'p-1'"));
        QVERIFY(p->deletedAt);
        // One minute after the shop's starting time of 10:15:30.123. The comparison here is in
        // whole seconds, while the payload below keeps the milliseconds.
        QCOMPARE(p->deletedAt->sqlSeconds(), qint64(1740824190));
        QCOMPARE(p->version, qint64(5));
        QVERIFY(!p->active);
        QCOMPARE(p->deviceId, QStringLiteral("device-other"));
        // Archiving does not delete the barcode row, so the code still belongs to the archived
        // product, as barcodeClashNamesTheOwner expects.
        QCOMPARE(shop.count(QStringLiteral("product_barcodes"), QStringLiteral("deleted_at IS NULL")), qint64(1));

        const auto row = shop.db->selectRow(shop.db->syncOperations());
        QCOMPARE(row->operation, QStringLiteral("DELETE"));
        QCOMPARE(row->version, qint64(5));
        QCOMPARE(row->deviceId, QStringLiteral("device-other"));
        QCOMPARE(row->payloadJson,
                 QStringLiteral("{\"deletedAt\":\"2025-03-01T10:16:30.123Z\",\"updatedAt\":\"2025-03-01T10:16:30.123Z\"}"));
        QCOMPARE(row->checksum, QStringLiteral("ae688f2a3c70452d14acf086a65369e396c5cd9c4ea14ec3e9b518fe1ce739ef"));
    }

    // An unknown id is an error, not a silent success, and queues nothing; otherwise a DELETE
    // would go out for a product that does not exist.
    void archiveOfUnknownProductFails()
    {
        Shop shop;
        const auto result = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).archive(QStringLiteral("nope"));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), ProductCatalog::kArchiveMessage);
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));
    }

    // Needs no shop, since updatePayload is static and works from its arguments. Fields not set
    // here, such as brandId and trackStock, show their defaults in the text. A blank description
    // and a null barcode both become null, whereas a create sends a blank barcode as "".
    void updatePayloadIsGolden()
    {
        ProductUpdateFields f;
        f.name = QStringLiteral(" Pão ");
        f.description = QStringLiteral("   ");
        f.sku = QStringLiteral(" SKU-1 ");
        f.barcode = QString();
        f.categoryId = QStringLiteral("cat-1");
        f.unitId = QStringLiteral("un-1");
        f.costMinor = 100;
        f.saleMinor = 200;
        f.wholesaleMinor = 150;
        f.minimumPriceMinor = 180;
        f.minimumStockMilli = 5000;
        f.maximumStockMilli = 100000;
        f.productType = QStringLiteral("simple");
        f.trackSerials = true;
        f.weightMilli = 250;
        f.location = QStringLiteral(" Corredor 3 ");
        f.shelf = QString();
        // Six decimals appear in the text because this time has microseconds; the millisecond
        // clock in the create test gives three.
        const QString text =
            SyncOutbox::payloadText(ProductCatalog::updatePayload(QStringLiteral("company-1"), f, Timestamp::fromMicros(1772719629123456)));
        QCOMPARE(text,
                 QStringLiteral("{\"companyId\":\"company-1\",\"name\":\"Pão\",\"description\":null,\"sku\":\"SKU-1\","
                                "\"barcode\":null,\"categoryId\":\"cat-1\",\"brandId\":null,\"unitId\":\"un-1\","
                                "\"costMinor\":100,\"saleMinor\":200,\"wholesaleMinor\":150,\"minimumPriceMinor\":180,"
                                "\"minimumStockMilli\":5000,\"maximumStockMilli\":100000,\"productType\":\"simple\","
                                "\"trackLots\":false,\"trackSerials\":true,\"weightMilli\":250,"
                                "\"location\":\"Corredor 3\",\"shelf\":null,\"trackStock\":true,"
                                "\"allowNegativeStock\":false,\"active\":true,"
                                "\"updatedAt\":\"2026-03-05T14:07:09.123456Z\"}"));
        QCOMPARE(SyncOutbox::checksumOf(text),
                 QStringLiteral("038b028be10ef3a949ca0cb655bb70e5acec581bb62dd4650660c7430a22a85b"));
    }

    void pageSearchesNamesAndLiveBarcodes_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        // The order ignores case: arroz comes before Cabo ABC, although byte order would put
        // capitals first. Arquivado is in no list because it is archived before the search.
        const QStringList all{"arroz", "Cabo ABC", "Feijão", "Leite", "PÃO", "zinco"};
        QTest::newRow("empty") << "" << 50 << all;
        QTest::newRow("only spaces") << "   " << 50 << all;
        // The limit applies after sorting: zinco is inserted first but is not among the two.
        QTest::newRow("limit") << "" << 2 << QStringList{"arroz", "Cabo ABC"};
        QTest::newRow("name any case, barcode any case") << "abc" << 50 << QStringList{"Cabo ABC", "Leite"};
        // The term occurs only in zinco's barcode 99999, whose row is deleted.
        QTest::newRow("deleted barcode does not match") << "999" << 50 << QStringList{};
        // The percent sign is not escaped, so this asks for an a with an o somewhere after it.
        // Feijão and PÃO match once accents and case are ignored; zinco has no a and Leite has no
        // o.
        QTest::newRow("percent is a wildcard") << "a%o" << 50 << QStringList{"arroz", "Cabo ABC", "Feijão", "PÃO"};
        QTest::newRow("underscore is a wildcard") << "le_te" << 50 << QStringList{"Leite"};
        QTest::newRow("accents and capitals do not matter") << "pão" << 50 << QStringList{"PÃO"};
        QTest::newRow("typed without accents") << "FEIJAO" << 50 << QStringList{"Feijão"};
    }
    void pageSearchesNamesAndLiveBarcodes()
    {
        QFETCH(QString, search);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        Shop shop;
        shop.addProduct(QStringLiteral("p-z"), QStringLiteral("zinco"));
        shop.addProduct(QStringLiteral("p-c"), QStringLiteral("Cabo ABC"));
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("arroz"));
        shop.addProduct(QStringLiteral("p-l"), QStringLiteral("Leite"));
        shop.addProduct(QStringLiteral("p-f"), QStringLiteral("Feijão"));
        shop.addProduct(QStringLiteral("p-p"), QStringLiteral("PÃO"));
        shop.addProduct(QStringLiteral("p-x"), QStringLiteral("Arquivado"));
        shop.addBarcode(QStringLiteral("b-l"), QStringLiteral("p-l"), QStringLiteral("77aBc1"));
        shop.addBarcode(QStringLiteral("b-z"), QStringLiteral("p-z"), QStringLiteral("99999"), true);
        QVERIFY(ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).archive(QStringLiteral("p-x")).isSuccess());

        const auto found = ProductCatalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock).page(shop.companyId, limit, search);
        QCOMPARE(names(found), expected);
    }

    void watchPageFollowsChanges()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-b"), QStringLiteral("Batata"));
        ProductCatalog catalog(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        QObject context;
        QStringList latest;
        int deliveries = 0;
        // The callback writes to latest and deliveries by reference, so both are declared before
        // the handle and destroyed after it. Keep this order.
        auto handle = catalog.watchPage(shop.companyId, 50, QString(), &context,
                                        [&](const std::vector<Product> &products) {
                                            latest = names(products);
                                            ++deliveries;
                                        });
        // QTRY_COMPARE runs the event loop and tries again until the value matches or time runs
        // out, which allows for a list that is delivered later. The extra brackets keep the macro
        // from splitting its argument at the comma.
        QTRY_COMPARE(latest, (QStringList{"Arroz", "Batata"}));
        QVERIFY(catalog.archive(QStringLiteral("p-a")).isSuccess());
        QTRY_COMPARE(latest, QStringList{"Batata"});
        // Two different lists were seen, so there were at least two deliveries. An exact count
        // would fail if the same list were delivered twice.
        QVERIFY(deliveries >= 2);
    }
};

// The guiless main gives the tests a QCoreApplication without needing a display, and
// watchPageFollowsChanges needs its event loop. The moc include has to follow the class, because
// Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestProductCatalog)
#include "test_product_catalog.moc"
