// A shop just set up, driven the way its owner would: a product created with
// its barcode, category, brand and picture, found by name and barcode on the
// products page and at the point of sale, its price edited, stock entered,
// one sold at the point of sale, and the product archived. Each step is read
// back from the database file with the outbox and audit rows it leaves.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/pos/presentation/pos_catalog_model.h"
#include "features/products/presentation/products_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QCryptographicHash>
#include <QImage>
#include <QQuickItem>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Typed whole into the product form, then searched by its endings: 4567890 on the products page
// and the last six digits, 567890, at the point of sale.
const QString kBarcode = QStringLiteral("5601234567890");

// The keys of a JSON object's top level, in the order written.
QStringList topLevelKeys(const QString &json)
{
    // One pass over the text, tracking depth and whether a key may come next. In
    // {"a":{"b":1},"c":2} it takes a and c; b closes at depth 2 and is passed over. The written
    // order is kept, which a QJsonObject would lose by sorting its keys.
    QStringList keys;
    int depth = 0;
    bool inString = false;
    QString current;
    bool expectKey = false;
    for (int i = 0; i < json.size(); ++i) {
        const QChar c = json[i];
        if (inString) {
            // The escaped character is copied together with its backslash, so an escaped quote
            // does not end the string. Escapes stay undecoded in the result.
            if (c == QLatin1Char('\\')) {
                current += c;
                current += json[++i];
            } else if (c == QLatin1Char('"')) {
                inString = false;
                // A closing quote ends a key only at depth 1, where a key is expected and a colon
                // follows at once. The payload must therefore be compact: a space before the colon
                // would hide the key.
                if (depth == 1 && expectKey && i + 1 < json.size() && json[i + 1] == QLatin1Char(':'))
                    keys << current;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
            current.clear();
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
            // An opening bracket clears the flag, since strings in an array are values; an opening
            // brace sets it for the first key of the object.
            expectKey = c == QLatin1Char('{');
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 1) {
            // Commas inside nested objects or arrays are ignored; one at depth 1 means the next
            // string is a key again.
            expectKey = true;
        } else if (c == QLatin1Char(':')) {
            expectKey = false;
        }
    }
    return keys;
}

// Hashes the UTF-8 bytes and gives lower-case hex. The encoding matters because the product's name
// has a letter outside ASCII.
QString sha256(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// The whole journey is one test because each step works on the records left by the one before. The
// shop is a member so that outbox() can read it and tearDown() can release it even when a failed
// check leaves the test early.
class CatalogJourneyTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void aNewShopSellsItsFirstProduct();

private:
    // A row that does not exist comes back as an empty value with version 0, which fails the
    // comparisons with versions 1, 2 and 3.
    struct Outbox {
        QString deviceId;
        QString payload;
        QString checksum;
        qint64 version = 0;
    };
    // The newest outbox row of an entity and operation; its checksum checked.
    Outbox outbox(const QString &entityType, const QString &entityId, const QString &operation);
    void chooseSearch(AppHarness &app, const QString &objectName, const QString &search);

    std::unique_ptr<ShopFixture> shop_;
};

void CatalogJourneyTest::initTestCase()
{
    initUiTestEnvironment();
    // Pictures are copied into the documents folder: the test's own.
    QStandardPaths::setTestModeEnabled(true);
}

void CatalogJourneyTest::tearDown()
{
    // The app harness is a local of the test and is already gone by the time the test has
    // returned, so the shop it was built on can be released here.
    shop_.reset();
}

CatalogJourneyTest::Outbox CatalogJourneyTest::outbox(const QString &entityType, const QString &entityId,
                                                      const QString &operation)
{
    // Lets the database finish work still under way, so a row the page has just caused to be
    // written is not missed.
    shop_->db()->waitForIdle();
    // Highest rowid first, so an entity with several rows of one operation gives the latest. The
    // first four columns are in the order of the struct's fields; status is read only for the
    // check below.
    const auto row = shop_->db()->selectFirst(
        QStringLiteral("SELECT device_id, payload_json, checksum, version, status FROM sync_operations "
                       "WHERE entity_type = ? AND entity_id = ? AND operation = ? ORDER BY rowid DESC LIMIT 1"),
        {entityType, entityId, operation});
    if (!row)
        return {};
    Outbox out{row->at(0).toText(), row->at(1).toText(), row->at(2).toText(), row->at(3).toInteger()};
    // Every row waits to be sent, checksummed over its exact payload text.
    if (row->at(4).toText() != QLatin1String("pending") || out.checksum != sha256(out.payload))
        out.checksum = QStringLiteral("bad");
    // Two checks are folded into one field: a status other than pending or a hash that does not
    // match both turn the checksum into "bad". Callers can then print the payload when they report
    // it.
    return out;
}

void CatalogJourneyTest::chooseSearch(AppHarness &app, const QString &objectName, const QString &search)
{
    // The search field inside the rounded box.
    QQuickItem *box = app.find(objectName);
    QVERIFY2(box, qPrintable(objectName));
    // Looked up inside the given box because the inner field has the same object name on the
    // products page and at the point of sale.
    QQuickItem *input = box->findChild<QQuickItem *>(QStringLiteral("searchInput"));
    QVERIFY(input);
    // The keys below are sent to the window and reach whichever item has focus, so focus must have
    // arrived before the first one.
    input->forceActiveFocus();
    QTRY_VERIFY(input->hasActiveFocus());
    // Select all and delete first, otherwise a new search would be added to the last one, as in
    // "xyzsabão".
    QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app.window(), Qt::Key_Backspace);
    // Sent one character at a time, so the page sees the text grow as it does under a typist. The
    // key code comes from the upper-case letter while the event's text carries the character
    // itself, which lets ã through unchanged.
    for (const QChar c : search)
        QTest::sendKeyEvent(QTest::Click, app.window(), Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

void CatalogJourneyTest::aNewShopSellsItsFirstProduct()
{
    // A fresh shop that only the set-up below fills. Many later queries name no id and rely on
    // there being one company, one warehouse, one product and one sale.
    shop_ = std::make_unique<ShopFixture>();
    auto db = shop_->db();
    // The shop as onboarding leaves it: company, administrator, units, warehouse.
    const Result<QString> company = SetupCompany(*db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"),
                                                            QStringLiteral("1234"), QStringLiteral("Mercearia Tembe"),
                                                            QStringLiteral("ana"));
    QVERIFY(company.isSuccess());
    const QString admin = shop_->text(QStringLiteral("SELECT id FROM users WHERE username = 'ana'"));
    // Stored before the app is built, so what is done in it is recorded under the administrator;
    // step 6 looks for this user id on the stock movement.
    shop_->storeSession(admin);
    const QString deviceId = shop_->text(QStringLiteral("SELECT device_id FROM companies"));
    const QString warehouse = shop_->text(QStringLiteral("SELECT id FROM warehouses"));

    TempFolder pictures;
    QImage photo(320, 200, QImage::Format_RGB32);
    photo.fill(QColor(0x2E, 0x7D, 0x32));
    // The upper-case extension is deliberate in effect: the stored copy is later expected under
    // the product's id with a lower-case .png.
    const QString photoPath = pictures.file(QStringLiteral("Sabao.PNG"));
    QVERIFY(photo.save(photoPath, "PNG"));
    // Hands the app this file in place of a file dialog and counts how often it was asked. The
    // test keeps its own pointer to read the count.
    auto picker = std::make_shared<FixedOpenPicker>();
    picker->next = QUrl::fromLocalFile(photoPath);

    AppHarness app(*shop_);
    // Has to be in place before the picture area is clicked in step 2.
    app.container().files()->setOpenPicker(picker);
    QVERIFY(app.waitForPermissions());
    app.resize(1280, 800);

    // 1. The empty catalog invites the first product.
    app.go(QStringLiteral("/products"));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
    // The item is tested for null first because it may not exist yet while the page loads, and the
    // expression is evaluated again on every retry.
    QTRY_VERIFY(app.find(QStringLiteral("productsEmpty")) && app.find(QStringLiteral("productsEmpty"))->isVisible());
    app.click(app.find(QStringLiteral("addProductButton")));
    QTRY_VERIFY(popupShown(app, "newProductDialog"));

    // 2. The form: picture, name, a new category and brand, stock, price, barcode.
    app.click(app.find(QStringLiteral("newProductPicture")));
    QTRY_COMPARE(app.read(QStringLiteral("newProductPictureImage"), "shown").toString(),
                 QStringLiteral("picture"));
    // One click asks for a file once.
    QCOMPARE(picker->calls, 1);
    retype(app, QStringLiteral("newProductNameInput"), QStringLiteral("Sabão Azul 500 g"));
    app.click(app.find(QStringLiteral("newProductAddCategory")));
    QTRY_VERIFY(popupShown(app, "newProductQuickName"));
    retype(app, QStringLiteral("nameDialogField"), QStringLiteral("Limpeza"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    // Waiting for the label shows that the new category was both created and chosen. It also
    // separates this use of the name dialog from the next, as the brand opens the same one.
    QTRY_COMPARE(app.read(QStringLiteral("newProductCategory"), "chosenLabel").toString(),
                 QStringLiteral("Limpeza"));
    app.click(app.find(QStringLiteral("newProductAddBrand")));
    QTRY_VERIFY(popupShown(app, "newProductQuickName"));
    retype(app, QStringLiteral("nameDialogField"), QStringLiteral("Tembe"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_COMPARE(app.read(QStringLiteral("newProductBrand"), "chosenLabel").toString(),
                 QStringLiteral("Tembe"));
    // Quantities are stored in thousandths and money in hundredths: 10 becomes 10000, 85,50
    // becomes 8550, and 60, typed without decimals, becomes 6000.
    retype(app, QStringLiteral("newProductQuantityInput"), QStringLiteral("10"));
    retype(app, QStringLiteral("newProductSalePriceInput"), QStringLiteral("85,50"));
    retype(app, QStringLiteral("newProductBarcodeInput"), kBarcode);
    retype(app, QStringLiteral("newProductCostInput"), QStringLiteral("60"));
    retype(app, QStringLiteral("newProductWholesaleInput"), QStringLiteral("80,00"));
    app.click(app.find(QStringLiteral("newProductSave")));

    // Created: the dialog closes, the success is said, then the product opens.
    QTRY_VERIFY_WITH_TIMEOUT(!popupShown(app, "newProductDialog"), 30000);
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Produto \"Sabão Azul 500 g\" criado com sucesso."));
    // The alert is dismissed before the product's page is waited for.
    QVERIFY(closeNewestAlert(app));
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    const QString product = shop_->text(QStringLiteral("SELECT id FROM products"));
    QCOMPARE(app.currentPage()->property("productId").toString(), product);
    // This retry waits for the product to load; the plain comparisons after it read values of the
    // same product. The picture is waited for again because it loads on its own.
    QTRY_COMPARE(app.read(QStringLiteral("detailSalePrice"), "text").toString(), QStringLiteral("85,50 MT"));
    QCOMPARE(app.find(QStringLiteral("detailBarcodes"))->property("text").toString(), kBarcode);
    QCOMPARE(app.find(QStringLiteral("detailTotalQuantity"))->property("text").toString(), QStringLiteral("10"));
    QTRY_COMPARE(app.read(QStringLiteral("detailPicture"), "shown").toString(), QStringLiteral("picture"));

    const QString category = shop_->text(QStringLiteral("SELECT id FROM categories WHERE name = 'Limpeza'"));
    const QString brand = shop_->text(QStringLiteral("SELECT id FROM brands WHERE name = 'Tembe'"));
    QVERIFY(!category.isEmpty() && !brand.isEmpty());
    // Joining with || gives NULL as soon as one column is NULL, so a missing category, brand or
    // price fails here too. The last figure is the version, 1 for a new product.
    QCOMPARE(shop_->text(QStringLiteral("SELECT category_id || '|' || brand_id || '|' || sale_minor || '|' || cost_minor || '|' "
                                 "|| wholesale_minor || '|' || version FROM products")),
             category + QLatin1Char('|') + brand + QStringLiteral("|8550|6000|8000|1"));
    // The first unit of the shop ("UN") is the form's first choice.
    QCOMPARE(shop_->text(QStringLiteral("SELECT u.code FROM products p JOIN units u ON u.id = p.unit_id")), QStringLiteral("UN"));
    QCOMPARE(shop_->text(QStringLiteral("SELECT image_path FROM products")),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/product_images/")
                 + product + QStringLiteral(".png"));
    // The opening quantity is recorded on the barcode as well as in the warehouse balance, and the
    // barcode serves as the batch number of the first lot.
    QCOMPARE(shop_->integer(QStringLiteral("SELECT quantity_milli FROM product_barcodes WHERE barcode = ? AND primary_barcode = 1"),
                     {kBarcode}),
             10000);
    QCOMPARE(shop_->text(QStringLiteral("SELECT batch_number FROM lots WHERE product_id = ?"), {product}), kBarcode);
    QCOMPARE(shop_->integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE warehouse_id = ?"), {warehouse}),
             10000);
    QCOMPARE(shop_->text(QStringLiteral("SELECT movement_type || ' ' || quantity_milli FROM inventory_movements")),
             QStringLiteral("initialStock 10000"));
    const Outbox created = outbox(QStringLiteral("product"), product, QStringLiteral("CREATE"));
    QCOMPARE(created.version, 1);
    QCOMPARE(created.deviceId, deviceId);
    QVERIFY2(created.checksum != QLatin1String("bad"), qPrintable(created.payload));
    // The comparison covers the order of the keys as well as their names. A changed order would
    // change the payload text and with it the checksum.
    QCOMPARE(topLevelKeys(created.payload),
             QStringList({"companyId", "name", "sku", "barcode", "costMinor", "saleMinor", "wholesaleMinor",
                          "minimumPriceMinor", "minimumStockMilli", "initialQuantityMilli", "createdAt", "updatedAt"}));
    // The sku was never typed and is sent as null rather than left out or sent as an empty text.
    QVERIFY(created.payload.contains(QStringLiteral("\"name\":\"Sabão Azul 500 g\",\"sku\":null,\"barcode\":\"5601234567890\","
                                                    "\"costMinor\":6000,\"saleMinor\":8550,\"wholesaleMinor\":8000")));
    // The opening stock goes to the other computers as a movement of its own.
    QCOMPARE(shop_->integer(QStringLiteral("SELECT COUNT(*) FROM sync_operations WHERE entity_type = 'inventory_movement'")), 1);
    // The movement is found by an unfiltered query, which works here because the opening stock is
    // still the only one.
    const Outbox opening = outbox(QStringLiteral("inventory_movement"), shop_->text(QStringLiteral("SELECT id FROM inventory_movements")),
                                  QStringLiteral("CREATE"));
    QCOMPARE(opening.deviceId, deviceId);
    QVERIFY2(opening.checksum != QLatin1String("bad"), qPrintable(opening.payload));
    QVERIFY2(opening.payload.contains(QStringLiteral("\"quantityMilli\":10000,\"type\":\"initialStock\"")),
             qPrintable(opening.payload));

    // 3. Found on the products page by name and by part of the barcode.
    app.go(QStringLiteral("/products"));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + product));
    // A search with no match comes first so that the card is gone; finding it afterwards then
    // proves that the next search brought it back.
    chooseSearch(app, QStringLiteral("productsSearch"), QStringLiteral("xyz"));
    QTRY_VERIFY(app.find(QStringLiteral("productsEmpty")) && app.find(QStringLiteral("productsEmpty"))->isVisible());
    // Typed in lower case against a name with capitals, so the match must ignore case.
    chooseSearch(app, QStringLiteral("productsSearch"), QStringLiteral("sabão azul"));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + product));
    chooseSearch(app, QStringLiteral("productsSearch"), QStringLiteral("4567890"));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + product));
    QCOMPARE(app.find(QStringLiteral("productPrice:") + product)->property("text").toString(), QStringLiteral("85,50 MT"));

    // 4. And at the point of sale.
    app.go(QStringLiteral("/pos"));
    QVERIFY(app.waitForPage(QStringLiteral("PosPage")));
    // The next check is that a card is absent, which would also hold on a page still loading.
    // Waiting for the model to report its products makes the absence come from the search.
    QTRY_VERIFY(app.currentPage()->findChild<PosCatalogModel *>()
                && app.currentPage()->findChild<PosCatalogModel *>()->productsLoaded());
    chooseSearch(app, QStringLiteral("posSearch"), QStringLiteral("xyz"));
    QTRY_VERIFY(!app.find(QStringLiteral("productCard:") + product));
    chooseSearch(app, QStringLiteral("posSearch"), QStringLiteral("sabão"));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + product));
    chooseSearch(app, QStringLiteral("posSearch"), kBarcode.right(6));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + product));

    // 5. A new price, through the edit page opened from the product.
    app.go(QStringLiteral("/products/") + product);
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("editProductButton")) && app.find(QStringLiteral("editProductButton"))->isVisible());
    app.click(app.find(QStringLiteral("editProductButton")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductEditPage")));
    // The form must show the stored price before anything is typed, or the new value could be
    // replaced when the product arrives.
    QTRY_COMPARE(app.read(QStringLiteral("editSalePriceInput"), "text").toString(), QStringLiteral("85,50"));
    QCOMPARE(app.find(QStringLiteral("editQuantityInput"))->property("text").toString(), QStringLiteral("10"));
    // A whole number is enough: 92 is stored as 9200 and shown as 92,00 MT.
    retype(app, QStringLiteral("editSalePriceInput"), QStringLiteral("92"));
    app.click(app.find(QStringLiteral("saveProductButton")));
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    QTRY_COMPARE(app.read(QStringLiteral("detailSalePrice"), "text").toString(), QStringLiteral("92,00 MT"));
    QCOMPARE(shop_->integer(QStringLiteral("SELECT sale_minor FROM products")), 9200);
    // The version rises by one with the edit, and the outbox row must carry the same number.
    QCOMPARE(shop_->integer(QStringLiteral("SELECT version FROM products")), 2);
    const Outbox updated = outbox(QStringLiteral("product"), product, QStringLiteral("UPDATE"));
    QCOMPARE(updated.version, 2);
    QCOMPARE(updated.deviceId, deviceId);
    QVERIFY2(updated.checksum != QLatin1String("bad"), qPrintable(updated.payload));
    // An update sends a wider set of fields than a creation, among them category, brand and unit,
    // but neither createdAt nor the initial quantity.
    QCOMPARE(topLevelKeys(updated.payload),
             QStringList({"companyId", "name", "description", "sku", "barcode", "categoryId", "brandId", "unitId",
                          "costMinor", "saleMinor", "wholesaleMinor", "minimumPriceMinor", "minimumStockMilli",
                          "maximumStockMilli", "productType", "trackLots", "trackSerials", "weightMilli", "location",
                          "shelf", "trackStock", "allowNegativeStock", "active", "updatedAt"}));
    QVERIFY(updated.payload.contains(QStringLiteral("\"categoryId\":\"%1\",\"brandId\":\"%2\"").arg(category, brand)));
    QVERIFY(updated.payload.contains(QStringLiteral("\"costMinor\":6000,\"saleMinor\":9200,\"wholesaleMinor\":8000")));
    // The untouched quantity moved nothing.
    QCOMPARE(shop_->integer(QStringLiteral("SELECT COUNT(*) FROM inventory_movements")), 1);

    // 6. Fifteen more arrive: the stock tab sets 25 with a reason.
    app.click(app.find(QStringLiteral("tab:Stock")));
    // The stock tab names its items after the warehouse's name, not its id.
    const QString warehouseName = shop_->text(QStringLiteral("SELECT name FROM warehouses"));
    QTRY_VERIFY(app.find(QStringLiteral("editQuantity:") + warehouseName)
                && app.find(QStringLiteral("editQuantity:") + warehouseName)->isVisible());
    app.click(app.find(QStringLiteral("editQuantity:") + warehouseName));
    QTRY_VERIFY(popupShown(app, "setQuantityDialog"));
    QCOMPARE(app.find(QStringLiteral("newQuantityFieldInput"))->property("text").toString(), QStringLiteral("10"));
    // The field takes the new total, not the amount that arrived. The movement written is the
    // difference: 25 - 10 = 15, or 15000.
    retype(app, QStringLiteral("newQuantityFieldInput"), QStringLiteral("25"));
    retype(app, QStringLiteral("quantityReasonFieldInput"), QStringLiteral("Entrada do fornecedor"));
    app.click(app.find(QStringLiteral("setQuantityApply")));
    QTRY_COMPARE(newestAlertMessage(app), QStringLiteral("Quantidade atualizada com movimento de ajuste."));
    QVERIFY(closeNewestAlert(app));
    QTRY_COMPARE(app.read(QStringLiteral("stockQuantity:") + warehouseName, "text").toString(), QStringLiteral("25"));
    QCOMPARE(shop_->integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances")), 25000);
    // Type, quantity, reason and user are all in the condition, so an empty id means that at least
    // one was recorded differently.
    const QString entry = shop_->text(QStringLiteral("SELECT id FROM inventory_movements WHERE movement_type = 'adjustmentIn' "
                                              "AND quantity_milli = 15000 AND reason = 'Entrada do fornecedor' AND user_id = ?"),
                               {admin});
    QVERIFY(!entry.isEmpty());
    const Outbox moved = outbox(QStringLiteral("inventory_movement"), entry, QStringLiteral("CREATE"));
    QCOMPARE(moved.version, 1);
    QVERIFY2(moved.checksum != QLatin1String("bad"), qPrintable(moved.payload));
    const QStringList movementKeys{"id", "companyId", "productId", "warehouseId", "quantityMilli", "type",
                                   "deviceId", "userId", "reason", "createdAt"};
    QCOMPARE(topLevelKeys(moved.payload), movementKeys);
    // The audit row holds the very text that was put in the outbox, so the two must be built from
    // the same payload.
    QCOMPARE(shop_->text(QStringLiteral("SELECT after_json FROM audit_logs WHERE action = 'inventory.move' AND entity_id = ?"), {entry}),
             moved.payload);

    // 7. One sold at the point of sale, paid in cash.
    app.go(QStringLiteral("/pos"));
    QVERIFY(app.waitForPage(QStringLiteral("PosPage")));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + product));
    app.click(app.find(QStringLiteral("productCard:") + product));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + product));
    QTest::keyClick(app.window(), Qt::Key_F9);
    QTRY_VERIFY(popupShown(app, "paymentDialog"));
    // No amount is typed here: the one the dialog proposes is taken. No cash shift was opened in
    // this journey either, and the sale goes through without one.
    QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    app.click(app.find(QStringLiteral("paymentConfirm")));
    // Polls the database, not the screen, and allows 30 seconds in place of the usual five. The
    // checks that follow need the sale to be there.
    QTRY_COMPARE_WITH_TIMEOUT(shop_->integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 1, 30000);
    const QString sale = shop_->text(QStringLiteral("SELECT id FROM sales"));
    // Charged at the edited price of 92,00, not the original 85,50, and one unit leaves the stock:
    // 25000 - 1000 = 24000.
    QCOMPARE(shop_->integer(QStringLiteral("SELECT total_minor FROM sales")), 9200);
    QCOMPARE(shop_->integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances")), 24000);
    // Goods going out are stored as a negative quantity, so the balance is the sum of the
    // movements: 10000 + 15000 - 1000.
    const QString sold = shop_->text(QStringLiteral("SELECT id FROM inventory_movements WHERE movement_type = 'sale' AND quantity_milli = -1000"));
    QVERIFY(!sold.isEmpty());
    QVERIFY(outbox(QStringLiteral("inventory_movement"), sold, QStringLiteral("CREATE")).checksum != QLatin1String("bad"));
    QCOMPARE(shop_->integer(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'inventory.move' AND entity_id = ?"), {sold}), 1);
    const Outbox saleRow = outbox(QStringLiteral("sale"), sale, QStringLiteral("CREATE"));
    QVERIFY2(saleRow.checksum != QLatin1String("bad"), qPrintable(saleRow.payload));
    QCOMPARE(topLevelKeys(saleRow.payload).mid(0, 3), QStringList({"companyId", "warehouseId", "customerId"}));
    // The sale leaves one open alert, which is closed before moving on to the product's page.
    QTRY_VERIFY(app.container().alerts()->openCount() == 1);
    QVERIFY(closeNewestAlert(app));

    // The product's page shows the sale and the stock left.
    app.go(QStringLiteral("/products/") + product);
    QVERIFY(app.waitForPage(QStringLiteral("ProductDetailPage")));
    QTRY_COMPARE(app.read(QStringLiteral("detailTotalQuantity"), "text").toString(), QStringLiteral("24"));
    app.click(app.find(QStringLiteral("tab:Vendas")));
    const QString number = shop_->text(QStringLiteral("SELECT document_number FROM sales"));
    QTRY_VERIFY(app.find(QStringLiteral("saleLine:") + number));

    // 8. The products page's figures follow the stock: 10 opening and 15
    // entered came in, one went out; then the product is archived, after
    // saying yes.
    app.go(QStringLiteral("/products"));
    QVERIFY(app.waitForPage(QStringLiteral("ProductsPage")));
    // The retry covers the loading of the figures; those after it are read once. Net is in minus
    // out, 25 - 1, and is shown with its sign.
    QTRY_COMPARE(app.read(QStringLiteral("metricValue:Entradas externas"), "text").toString(), QStringLiteral("25"));
    QCOMPARE(app.find(QStringLiteral("metricValue:Saídas externas"))->property("text").toString(), QStringLiteral("1"));
    QCOMPARE(app.find(QStringLiteral("metricValue:Saldo líquido"))->property("text").toString(), QStringLiteral("+24"));
    QCOMPARE(app.find(QStringLiteral("metricValue:Total de produtos"))->property("text").toString(), QStringLiteral("1"));
    QTRY_VERIFY(app.find(QStringLiteral("chartBar:Sabão Azul 500 g")));
    QTRY_VERIFY(app.find(QStringLiteral("productMenu:") + product));
    app.click(app.find(QStringLiteral("productMenu:") + product));
    // The remove entry is waited for until visible, since it belongs to the menu opened by the
    // click before.
    QTRY_VERIFY(app.find(QStringLiteral("productRemove:") + product) && app.find(QStringLiteral("productRemove:") + product)->isVisible());
    app.click(app.find(QStringLiteral("productRemove:") + product));
    QTRY_VERIFY(popupShown(app, "archiveDialog"));
    QCOMPARE(app.find(QStringLiteral("confirmMessage"))->property("text").toString(),
             QStringLiteral("Sabão Azul 500 g será arquivado sem apagar o histórico."));
    app.click(app.find(QStringLiteral("confirmAccept")));
    QTRY_VERIFY(!app.find(QStringLiteral("productCard:") + product));
    QTRY_VERIFY(app.find(QStringLiteral("productsEmpty")) && app.find(QStringLiteral("productsEmpty"))->isVisible());
    // The row stays, marked as deleted and inactive. Version 3 counts the creation, the price edit
    // and the archiving; setting the stock and selling did not raise it.
    QCOMPARE(shop_->integer(QStringLiteral("SELECT deleted_at IS NOT NULL AND active = 0 AND version = 3 FROM products")), 1);
    const Outbox archived = outbox(QStringLiteral("product"), product, QStringLiteral("DELETE"));
    QCOMPARE(archived.version, 3);
    QCOMPARE(archived.deviceId, deviceId);
    QVERIFY2(archived.checksum != QLatin1String("bad"), qPrintable(archived.payload));
    // The outbox calls the operation DELETE although the row is kept, and sends just the two times
    // instead of the whole product.
    QCOMPARE(topLevelKeys(archived.payload), QStringList({"deletedAt", "updatedAt"}));
    // Nothing of the history went with it.
    QCOMPARE(shop_->integer(QStringLiteral("SELECT COUNT(*) FROM inventory_movements")), 3);
    QCOMPARE(shop_->integer(QStringLiteral("SELECT COUNT(*) FROM product_barcodes WHERE deleted_at IS NULL")), 1);

    QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/product_images"))
        .removeRecursively();
}

// Supplies main() and runs the slots of the class; the moc include below brings in the code its
// Q_OBJECT needs.
QTEST_MAIN(CatalogJourneyTest)
#include "test_catalog_journey.moc"
