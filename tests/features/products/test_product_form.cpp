/*
 * Checks how ProductForm turns the text of the new-product dialog and the edit page into typed
 * input, and how it then saves that input with an optional picture. Reading comes first: readNew
 * and readEdit return either a value or the first refusal, and need no database. The value then
 * goes to create or update, tested against a Shop with its own database, clock and folder. Saving
 * also depends on state outside the form: the session user, the primary warehouse setting and the
 * active warehouses, so these are set before create is called.
 */
#include "core/security/services/session_state.h"
#include "features/products/domain/product_form.h"
#include "features/products/domain/product_form_rules.h"
#include "features/support/shop_fixture.h"

#include <QTimeZone>
#include <QtTest>

using namespace korvane;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// A new product that readNew accepts as it stands, so a test has to spoil just the field it is
// about. Wholesale price, validity, brand, category and unit are left unset, which lets the tests
// also see what a missing entry reads as.
NewProductFields bread()
{
    NewProductFields f;
    f.name = QStringLiteral("Pão de forma");
    f.barcode = QStringLiteral("5601234567890");
    f.salePrice = QStringLiteral("25,00");
    f.cost = QStringLiteral("15");
    f.quantity = QStringLiteral("12");
    return f;
}

// The edit page's values as it loads them, for a tracked product in wh-main.
QVariantMap editForm()
{
    // The quantity "12" equals the balance of 12000 thousandths that the tests pass as shown, so
    // the unchanged form asks for no stock movement. The weight is blank on purpose: a blank
    // weight is valid. Prices are text in whole units, so "8" is read as 800.
    return {{QStringLiteral("name"), QStringLiteral("Arroz")},
            {QStringLiteral("salePrice"), QStringLiteral("10,00")},
            {QStringLiteral("costPrice"), QStringLiteral("7")},
            {QStringLiteral("wholesalePrice"), QStringLiteral("9")},
            {QStringLiteral("minimumPrice"), QStringLiteral("8")},
            {QStringLiteral("minimumStock"), QStringLiteral("2")},
            {QStringLiteral("maximumStock"), QStringLiteral("50")},
            {QStringLiteral("weight"), QString()},
            {QStringLiteral("trackStock"), true},
            {QStringLiteral("warehouseId"), QStringLiteral("wh-main")},
            {QStringLiteral("quantity"), QStringLiteral("12")},
            {QStringLiteral("active"), true}};
}

// Gives success the fixed text "ok", so one comparison in a table-driven test covers accepted and
// refused rows. The auto parameter lets it take the results of both readNew and readEdit, which
// carry different value types.
QString refusal(const auto &result)
{
    return result.isFailure() ? result.failure().message() : QStringLiteral("ok");
}

} // namespace

// QtTest runs the private slots as tests and feeds a slot from the rows of the slot with the same
// name plus _data. The tests share no members: each builds its own form, and those that save also
// build their own Shop, so their order does not matter.
class TestProductForm : public QObject {
    Q_OBJECT

private slots:
    // The first refusal in the dialog's order of fields; nothing else is read.
    void newProductRefusesInTheFormsOrder_data()
    {
        QTest::addColumn<QStringList>("typed"); // field=text, over bread()
        QTest::addColumn<QString>("expected");
        // The expected texts for price and quantity come from the rule functions themselves. These
        // rows therefore check which refusal comes first, while the wording is checked in the
        // tests of the rules.
        const QString badPrice = parseNewProductPrices(QStringLiteral("x"), {}, {}).failure().message();
        const QString badQuantity = parseQuantityField(QStringLiteral("1,5"), 0).failure().message();
        // Three fields are bad here and only the name may be reported. The name is two blanks, so
        // blanks alone must count as no name.
        QTest::newRow("blank name first") << QStringList{"name=  ", "barcode=", "salePrice=x"}
                                          << "Informe o nome do produto.";
        QTest::newRow("then the barcode") << QStringList{"barcode= ", "salePrice=x"} << "Informe o código de barras.";
        QTest::newRow("then the prices") << QStringList{"salePrice=x", "quantity=1,5"} << badPrice;
        // The test passes 0 decimal places to readNew, so "1,5" is refused although it is a proper
        // number.
        QTest::newRow("then the quantity at the unit's places") << QStringList{"quantity=1,5"} << badQuantity;
        QTest::newRow("all good") << QStringList{} << "ok";
    }
    void newProductRefusesInTheFormsOrder()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, expected);
        NewProductFields f = bread();
        for (const QString &field : typed) {
            // Takes everything after the first '=', so "barcode=" gives an empty value and blanks
            // after the sign are kept.
            const QString value = field.section(QLatin1Char('='), 1);
            // The conditional picks the field to assign to, which works because its branches are
            // lvalues of the same type. Any name but the first three lands in quantity, so rows
            // for another field need a branch of their own.
            const QString name = field.section(QLatin1Char('='), 0, 0);
            (name == QLatin1String("name")      ? f.name
             : name == QLatin1String("barcode") ? f.barcode
             : name == QLatin1String("salePrice") ? f.salePrice
                                                  : f.quantity) = value;
        }
        QCOMPARE(refusal(ProductForm::readNew(f, 0, QStringLiteral("c"), QStringLiteral("d"))), expected);
    }

    void newProductReadsWhatTheCatalogStores()
    {
        NewProductFields f = bread();
        f.validity = QStringLiteral("2026-05-31");
        f.brandId = QStringLiteral("brand-1");
        const auto read = ProductForm::readNew(f, 3, QStringLiteral("company-1"), QStringLiteral("device-1"));
        QVERIFY(read.isSuccess());
        const NewProductInput &in = read.value();
        QCOMPARE(in.companyId, QStringLiteral("company-1"));
        QCOMPARE(in.deviceId, QStringLiteral("device-1"));
        // Money is held in hundredths and quantity in thousandths: "25,00" becomes 2500, "15"
        // becomes 1500 and "12" becomes 12000. The wholesale price was left blank and reads as 0,
        // not as a refusal.
        QCOMPARE(in.saleMinor, qint64(2500));
        QCOMPARE(in.costMinor, qint64(1500));
        QCOMPARE(in.wholesaleMinor, qint64(0));
        QCOMPARE(in.initialQuantityMilli, qint64(12000));
        QCOMPARE(in.brandId, std::optional<QString>(QStringLiteral("brand-1")));
        // Category and unit were not chosen and must come out as no value, so that an empty id is
        // not taken for a real one.
        QVERIFY(!in.categoryId && !in.unitId);
        // The chosen day is stored as midnight UTC, so the result does not depend on the time zone
        // of the machine.
        QCOMPARE(in.expiresAt, std::optional<Timestamp>(Timestamp::fromDateTime(
                                   QDateTime(QDate(2026, 5, 31), QTime(0, 0), QTimeZone::utc()))));
        // No day chosen: no expiry. The warehouse and the user are the save's to find.
        f.validity.clear();
        QVERIFY(!ProductForm::readNew(f, 3, {}, {}).value().expiresAt);
        QVERIFY(read.value().warehouseId.isEmpty() && read.value().userId.isEmpty());
    }

    void editRefusesInThePagesOrder_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("expected");
        const QString badQuantity = parseQuantityField(QStringLiteral("x"), 0).failure().message();
        // The changes spoil several fields at once, and the expected message names the one that
        // must be checked first. Moving a check in readEdit shows up here as a different message.
        QTest::newRow("sale price before the rest")
            << QVariantMap{{"salePrice", "x"}, {"minimumPrice", "x"}, {"weight", "x"}}
            << "Informe um valor válido para preço de venda.";
        QTest::newRow("minimum price") << QVariantMap{{"minimumPrice", "-1"}, {"minimumStock", "x"}}
                                       << "Informe um valor válido para preço mínimo.";
        QTest::newRow("minimum stock") << QVariantMap{{"minimumStock", "x"}, {"weight", "x"}} << badQuantity;
        QTest::newRow("weight") << QVariantMap{{"weight", "x"}, {"quantity", "x"}}
                                << parseWeightField(QStringLiteral("x")).failure().message();
        // The quantity 3 differs from the 12 shown, so a movement is needed, and without a
        // warehouse it has nowhere to go.
        QTest::newRow("stock without a warehouse") << QVariantMap{{"warehouseId", ""}, {"quantity", "3"}}
                                                   << "Cadastre um armazém ativo.";
        // With tracking off, the unreadable quantity must not block the save of the other fields.
        QTest::newRow("stock not read when not tracked")
            << QVariantMap{{"trackStock", false}, {"quantity", "x"}} << "ok";
    }
    void editRefusesInThePagesOrder()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QString, expected);
        QVariantMap form = editForm();
        // Inserting a map replaces the values of keys already present, so the rest of the valid
        // form stays as it was.
        form.insert(changes);
        // Balances are keyed by warehouse id and held in thousandths, so 12000 is the "12" in the
        // form.
        const QHash<QString, qint64> shown{{QStringLiteral("wh-main"), 12000}};
        QCOMPARE(refusal(ProductForm::readEdit(form, Product(), shown, 0)), expected);
    }

    // The shown balance asks for nothing; another quantity asks for it, with
    // the balance the page showed.
    void editAsksForStockOnlyWhenChanged()
    {
        const QHash<QString, qint64> shown{{QStringLiteral("wh-main"), 12000}};
        QVariantMap form = editForm();
        const auto same = ProductForm::readEdit(form, Product(), shown, 0);
        QVERIFY(same.isSuccess());
        // An empty quantity means that no movement is asked for, which differs from asking for a
        // balance of zero.
        QVERIFY(!same.value().quantityMilli);
        QCOMPARE(same.value().warehouseId, std::optional<QString>(QStringLiteral("wh-main")));
        QCOMPARE(same.value().fields.minimumPriceMinor, qint64(800));
        // The form holds neither a type nor a category. Read over a default Product, the edit
        // gives "simple" and no category.
        QCOMPARE(same.value().fields.productType, QStringLiteral("simple"));
        QVERIFY(!same.value().fields.categoryId);

        form.insert(QStringLiteral("quantity"), QStringLiteral("15"));
        const auto changed = ProductForm::readEdit(form, Product(), shown, 0);
        QCOMPARE(changed.value().quantityMilli, std::optional<qint64>(15000));
        // Both numbers travel together: 15000 is the wanted balance and 12000 the one the user
        // saw. The expected balance is what lets a save tell that the stock has moved since the
        // page was loaded.
        QCOMPARE(changed.value().expectedQuantityMilli, std::optional<qint64>(12000));
    }

    // The opening stock goes to the primary warehouse, moved as whoever is
    // signed in; without one nothing is written.
    void createFindsThePrimaryWarehouseAndTheSignedInUser()
    {
        Shop shop;
        // A second warehouse makes the choice matter: with two active, the setting below has to
        // decide.
        shop.addWarehouse(QStringLiteral("wh-0"), QStringLiteral("A00"));
        shop.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES "
                                        "('inventory.primary_warehouse', '{\"id\":\"wh-main\"}', 1)"));
        // The session user must be set before create, because readNew leaves the user empty and
        // the movement is expected to carry user-1.
        setCurrentSessionUser(*shop.db, *shop.db->selectRow(shop.db->users(), "WHERE id = ?", {shop.userId}),
                              shop.clock);
        AlertRefresher &alerts = AlertRefresher::none();
        ProductForm form(*shop.db, alerts, shop.uuids, shop.clock);

        const auto read = ProductForm::readNew(bread(), 0, shop.companyId, shop.deviceId);
        const ProductForm::Created created = form.create(read.value(), {});
        // The conditional keeps the message from being read when there is no refusal to read it
        // from.
        QVERIFY2(!created.refusal, qPrintable(created.refusal ? created.refusal->message() : QString()));
        QVERIFY(!created.pictureFailure);
        // Joins three columns into one text, so a single comparison covers warehouse, user and
        // amount. The opening quantity "12" is stored as 12000.
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT warehouse_id || '/' || user_id || '/' || quantity_milli "
                                                      "FROM inventory_movements WHERE product_id = ?"),
                                       {created.productId})
                     .at(0)
                     .toText(),
                 QStringLiteral("wh-main/user-1/12000"));

        // Several active and none chosen: the owner is sent to choose one.
        shop.db->execute(QStringLiteral("DELETE FROM app_settings WHERE key = 'inventory.primary_warehouse'"));
        const ProductForm::Created unchosen = form.create(read.value(), {});
        QVERIFY(unchosen.refusal);
        QCOMPARE(unchosen.refusal->message(), ProductForm::kNoPrimaryWarehouseMessage);

        // With no active warehouse left there is nothing to choose from, so the message differs
        // from the one asking for a choice.
        shop.db->execute(QStringLiteral("UPDATE warehouses SET active = 0"));
        const ProductForm::Created refused = form.create(read.value(), {});
        QVERIFY(refused.refusal);
        QCOMPARE(refused.refusal->message(), ProductForm::kNoWarehouseMessage);
        // The count is still 1 after two refused calls, which shows that a refusal leaves no
        // product behind.
        QCOMPARE(shop.count(QStringLiteral("products")), qint64(1));
    }

    // A picture that cannot be stored leaves the product (and the edit) stored,
    // and says so apart.
    void pictureFailureKeepsWhatWasSaved()
    {
        Shop shop;
        setCurrentSessionUser(*shop.db, *shop.db->selectRow(shop.db->users(), "WHERE id = ?", {shop.userId}),
                              shop.clock);
        AlertRefresher &alerts = AlertRefresher::none();
        ProductForm form(*shop.db, alerts, shop.uuids, shop.clock);
        // Nothing creates this file, so the picture step fails in both create and update while the
        // rest of the input is valid.
        const QString missing = shop.folder.file(QStringLiteral("no-such-picture.png"));

        const ProductForm::Created created =
            form.create(ProductForm::readNew(bread(), 0, shop.companyId, shop.deviceId).value(), missing);
        QVERIFY2(!created.refusal, qPrintable(created.refusal ? created.refusal->message() : QString()));
        // A refusal means nothing was saved; a picture failure comes beside a saved product. A
        // caller has to look at both.
        QVERIFY(created.pictureFailure);
        QCOMPARE(shop.count(QStringLiteral("products"), QStringLiteral("id = ?"), {created.productId}), qint64(1));

        // The edit is read over the stored row, so it carries the id of the product just created
        // and update changes that one.
        const Product product =
            *shop.db->selectRow(shop.db->products(), QStringLiteral("WHERE id = ?"), {created.productId});
        QVariantMap changed = editForm();
        changed.insert(QStringLiteral("name"), QStringLiteral("Pão caseiro"));
        changed.insert(QStringLiteral("quantity"), QStringLiteral("10"));
        // The shown balance is the 12000 that create put in. The form now says "10", so the edit
        // asks for 10000 and the movement is 10000 - 12000 = -2000.
        const auto edit = ProductForm::readEdit(changed, product, {{shop.warehouseId, 12000}}, 0);
        const ProductForm::Updated updated = form.update(edit.value(), missing);
        QVERIFY(updated.update.isSuccess());
        QVERIFY(updated.pictureFailure);
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT name FROM products WHERE id = ?"), {created.productId})
                     .at(0)
                     .toText(),
                 QStringLiteral("Pão caseiro"));
        // The opening movement is +12000, so filtering on -2000 finds only the one made by the
        // edit, and the user id shows that it was booked to the signed-in user.
        QCOMPARE(shop.count(QStringLiteral("inventory_movements"), QStringLiteral("user_id = ? AND quantity_milli = -2000"),
                            {shop.userId}),
                 qint64(1));
    }
};

QTEST_GUILESS_MAIN(TestProductForm)
#include "test_product_form.moc"
