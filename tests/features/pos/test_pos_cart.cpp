/*
 * Exercises the till's cart against a small seeded shop: adding and weighing products, the stock
 * and amount limits, barcode lookup, and what survives a restart. Quantities are whole thousandths
 * of a unit and prices are in minor units, so 1000 is one piece or one kilo. The cart writes its
 * lines to app_settings as JSON, along with the suspended cart and the favourites, so tests check
 * both the object in memory and the stored text, or build a second PosCart on the same database to
 * stand for a new start. Refusals come back as failures carrying a code, values and a Portuguese
 * text.
 */
#include "features/inventory/domain/negative_stock_policy.h"
#include "features/pos/domain/pos_cart.h"
#include "features/sales/domain/complete_sale.h"
#include "features/support/shop_fixture.h"
#include "l10n/localized_text.h"

#include <QtTest>

using namespace korvane;
using korvane::test::Shop;

namespace {

// Products: "x" counted (UN), "kg" weighed, "free" not tracking stock, "neg"
// allowing negative stock. The primary warehouse is wh-main.
struct CartShop : Shop {
    // The units go in first because the UPDATE statements below point products at them. Only x and
    // kg get a unit here. The warehouse named in the setting is the primary one, where the cart
    // looks for stock.
    CartShop()
    {
        const auto t = test::kShopTime;
        db->insert(db->units(), UnitsCompanion::insert(QStringLiteral("u-un"), t, t, deviceId, companyId,
                                                       QStringLiteral("UN"), QStringLiteral("Unidade")));
        db->insert(db->units(), UnitsCompanion::insert(QStringLiteral("u-kg"), t, t, deviceId, companyId,
                                                       QStringLiteral("KG"), QStringLiteral("Quilo")));
        addProduct(QStringLiteral("x"), QStringLiteral("Arroz"));
        addProduct(QStringLiteral("kg"), QStringLiteral("Carne"));
        addProduct(QStringLiteral("free"), QStringLiteral("Serviço"), false);
        addProduct(QStringLiteral("neg"), QStringLiteral("Pão"), true, true);
        db->execute(QStringLiteral("UPDATE products SET unit_id = 'u-un' WHERE id = 'x'"));
        // The price of a weighed product is per kilo, so 45000 minor units for 1000 thousandths.
        // The amounts in the weighing tests follow from it.
        db->execute(QStringLiteral("UPDATE products SET unit_id = 'u-kg', sale_minor = 45000 WHERE id = 'kg'"));
        db->insert(db->appSettings(),
                   AppSettingsCompanion::insert(QStringLiteral("inventory.primary_warehouse"),
                                                QStringLiteral("{\"id\":\"wh-main\"}"), test::kShopTime));
    }

    // Reads the row anew on each call, so a test can change a price or a name and fetch the newer
    // copy. The id must exist, because the result is dereferenced unchecked.
    Product product(const QString &id)
    {
        return *db->selectRow(db->products(), QStringLiteral("WHERE id = ?"), {id});
    }

    // Keeps a missing row apart from a stored text: an emptied cart is stored as [] while a cart
    // never written has no row at all.
    std::optional<QString> setting(const QString &key)
    {
        const auto row = db->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"), {key});
        return row ? std::optional<QString>(row->at(0).toText()) : std::nullopt;
    }

    // A product with any deleted_at counts as archived; its row and its barcodes stay in the
    // database.
    void archive(const QString &id)
    {
        db->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = ?"), {id});
    }
};

// Success becomes an empty string, so a table row can use an empty message column to say that the
// step is accepted.
QString failureOf(const Result<void> &r)
{
    return r.isFailure() ? r.failure().message() : QString();
}

// Keeps the whole failure with its code and values, for tests that look at more than the text.
std::optional<AppFailure> refusalOf(const Result<void> &r)
{
    return r.isFailure() ? std::optional<AppFailure>(r.failure()) : std::nullopt;
}

QStringList messages(const std::vector<AppFailure> &notices)
{
    QStringList out;
    for (const AppFailure &notice : notices)
        out << notice.message();
    return out;
}

} // namespace

// Each slot, and each data row, builds a fresh CartShop, so stock, settings and stored carts do
// not carry over.
class TestPosCart : public QObject {
    Q_OBJECT

private slots:
    void countedProductStepsByOne()
    {
        CartShop shop;
        // 10000 thousandths are ten pieces, well above the three added, so stock plays no part
        // here.
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 10000);
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        const Product x = shop.product(QStringLiteral("x"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(cart.add(x).value(), PosAddOutcome::Added);
        // Adding the same product again raises the quantity of its line and makes no second line.
        QCOMPARE(cart.lines().size(), size_t(1));
        QCOMPARE(cart.quantityOf(QStringLiteral("x")), qint64(3000));
        QCOMPARE(cart.total(), qint64(3000));
        // The stored JSON holds product ids and quantities but no prices or names, so a restore
        // has to look the products up again.
        QCOMPARE(shop.setting(PosCart::kActiveKey).value_or(QString()),
                 QStringLiteral("[{\"productId\":\"x\",\"quantityMilli\":3000}]"));
    }

    void stockCheck_data()
    {
        QTest::addColumn<QString>("productId");
        QTest::addColumn<qint64>("stock"); // -1: no balance row
        QTest::addColumn<qint64>("wanted");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("enough") << "x" << qint64(2000) << qint64(2000) << QString();
        QTest::newRow("one too many") << "x" << qint64(2000) << qint64(3000)
                                      << "Stock insuficiente para Arroz. Disponível: 2 UN.";
        // Stock is shown in whole units with a decimal comma: 1500 thousandths read as 1,5, while
        // 2000 read as 2 without decimals.
        QTest::newRow("weighed shows decimals") << "kg" << qint64(1500) << qint64(2000)
                                                << "Stock insuficiente para Carne. Disponível: 1,5 KG.";
        // A product with no balance row is treated as having none in stock, not as unlimited.
        QTest::newRow("no balance row is zero") << "x" << qint64(-1) << qint64(1000)
                                                << "Stock insuficiente para Arroz. Disponível: 0 UN.";
        QTest::newRow("untracked has no limit") << "free" << qint64(-1) << qint64(999000) << QString();
        QTest::newRow("negative allowed has no limit") << "neg" << qint64(0) << qint64(999000) << QString();
    }
    void stockCheck()
    {
        QFETCH(QString, productId);
        QFETCH(qint64, stock);
        QFETCH(qint64, wanted);
        QFETCH(QString, message);
        CartShop shop;
        // For -1 no balance is set, so the row without one is really tested. A stored 0 would be a
        // different case.
        if (stock >= 0)
            shop.setBalance(productId, shop.warehouseId, stock);
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        const Product p = shop.product(productId);
        QCOMPARE(failureOf(cart.setQuantity(p, wanted)), message);
        // A refused quantity is not cut down to what is available; the product stays out of the
        // cart.
        QCOMPARE(cart.quantityOf(productId), message.isEmpty() ? wanted : qint64(0));
    }

    // The shop's rule for stock below zero holds in the cart as in the ledger.
    void stockCheckFollowsTheShopsRule_data()
    {
        QTest::addColumn<QString>("policy"); // empty: never set
        QTest::addColumn<bool>("signedInAsAdministrator");
        QTest::addColumn<bool>("accepted");
        // A shop that never set the rule behaves as one that chose "no", even for an
        // administrator.
        QTest::newRow("no rule") << QString() << true << false;
        QTest::newRow("never") << "no" << true << false;
        QTest::newRow("always") << "yes" << false << true;
        // The last two rows share the same rule and differ in the user's role, which shows that
        // the cart looks at who is signed in.
        QTest::newRow("administrators, as one") << "admin" << true << true;
        QTest::newRow("administrators, as a seller") << "admin" << false << false;
    }
    void stockCheckFollowsTheShopsRule()
    {
        QFETCH(QString, policy);
        QFETCH(bool, signedInAsAdministrator);
        QFETCH(bool, accepted);
        CartShop shop;
        // One piece in stock and three wanted, so accepting the step means going two below zero.
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 1000);
        if (!policy.isEmpty())
            shop.db->insert(shop.db->appSettings(),
                            AppSettingsCompanion::insert(NegativeStockPolicy::kKey,
                                                         NegativeStockPolicy::settingText(policy), test::kShopTime));
        // The rule for administrators needs to know the user, so a session is stored in every
        // case, also where the rule ignores it.
        shop.db->insert(shop.db->appSettings(),
                        AppSettingsCompanion::insert(QStringLiteral("session.current_user"),
                                                     QStringLiteral("{\"userId\":\"user-1\"}"), test::kShopTime));
        // Without a WHERE this turns the fixture's roles, and so user-1's, into administrator
        // roles. When the flag is false they stay as the fixture made them.
        if (signedInAsAdministrator)
            shop.db->execute(QStringLiteral("UPDATE roles SET system_role = 1, name = 'Administrador'"));
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        const Result<void> set = cart.setQuantity(shop.product(QStringLiteral("x")), 3000);
        QCOMPARE(set.isSuccess(), accepted);
        QCOMPARE(cart.quantityOf(QStringLiteral("x")), accepted ? qint64(3000) : qint64(0));
    }

    void refusedStepKeepsTheLine()
    {
        CartShop shop;
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 2000);
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        const Product x = shop.product(QStringLiteral("x"));
        QVERIFY(cart.add(x).isSuccess());
        QVERIFY(cart.add(x).isSuccess());
        const auto third = cart.add(x);
        QVERIFY(third.isFailure());
        // The text names the two pieces in stock, not the zero still free after those already in
        // the cart.
        QCOMPARE(third.failure().message(), QStringLiteral("Stock insuficiente para Arroz. Disponível: 2 UN."));
        // A failed step leaves the line at its last accepted quantity and does not remove it.
        QCOMPARE(cart.quantityOf(QStringLiteral("x")), qint64(2000));
    }

    void noActiveWarehouse()
    {
        CartShop shop;
        shop.db->execute(QStringLiteral("UPDATE warehouses SET active = 0"));
        PosCart cart(*shop.db, shop.clock);
        // The cart checks for a usable warehouse before it speaks of stock, so the message is
        // about the warehouse and not about a missing quantity.
        QCOMPARE(failureOf(cart.setQuantity(shop.product(QStringLiteral("x")), 1000)), PosCart::kNoWarehouseMessage);
        // Products without a stock check do not need one.
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("free")), 1000).isSuccess());
    }

    // Two active and none chosen, with nothing of the product in either: the
    // owner is sent to choose the primary one, not to register another.
    void severalActiveAndNoneChosen()
    {
        CartShop shop;
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B01"));
        shop.db->execute(QStringLiteral("DELETE FROM inventory_balances"));
        // Takes away the choice that CartShop's constructor made. With two active warehouses, no
        // balance and no setting, nothing points to either of them.
        shop.db->execute(QStringLiteral("DELETE FROM app_settings WHERE key = 'inventory.primary_warehouse'"));
        PosCart cart(*shop.db, shop.clock);
        QCOMPARE(failureOf(cart.setQuantity(shop.product(QStringLiteral("x")), 1000)), PosCart::kNoPrimaryMessage);
    }

    void decreaseAndRemove()
    {
        CartShop shop;
        PosCart cart(*shop.db, shop.clock);
        const Product free = shop.product(QStringLiteral("free"));
        const Product neg = shop.product(QStringLiteral("neg"));
        // A fractional quantity is used on purpose: decrease takes off a whole 1000, so 2500
        // becomes 1500 and is not rounded to a whole piece.
        QVERIFY(cart.setQuantity(free, 2500).isSuccess());
        QVERIFY(cart.setQuantity(neg, 1000).isSuccess());
        cart.decrease(QStringLiteral("free"));
        QCOMPARE(cart.quantityOf(QStringLiteral("free")), qint64(1500));
        // From 1000 the step reaches zero, and a line at zero is dropped instead of being kept
        // with no quantity.
        cart.decrease(QStringLiteral("neg"));
        QCOMPARE(cart.lines().size(), size_t(1));
        cart.remove(QStringLiteral("free"));
        QVERIFY(cart.isEmpty());
        // The emptied cart is stored as well, as an empty list. Otherwise the next start would
        // bring back the removed lines.
        QCOMPARE(shop.setting(PosCart::kActiveKey).value_or(QString()), QStringLiteral("[]"));
    }

    // With adding true the typed weight goes on top of the line and the field starts empty. With
    // adding false it replaces the line and the field starts with a quantity to edit.
    void weighedQuantities_data()
    {
        QTest::addColumn<qint64>("lineBefore"); // 0: no line
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("lineAfter");
        QTest::newRow("add 0,750") << qint64(0) << true << QString() << "0,750" << QString() << qint64(750);
        // A dot is read like a comma: 1000 plus 500 gives 1500.
        QTest::newRow("add to a line") << qint64(1000) << true << QString() << "0.5" << QString() << qint64(1500);
        // A fourth decimal is finer than a thousandth can hold. It is refused, not rounded to 750
        // or 751.
        QTest::newRow("four decimals") << qint64(0) << true << QString() << "0,7505"
                                       << "Informe até 3 casas decimais." << qint64(0);
        QTest::newRow("zero") << qint64(0) << true << QString() << "0" << PosCart::kZeroQuantityMessage
                              << qint64(0);
        QTest::newRow("unreadable") << qint64(0) << true << QString() << "abc" << "Quantidade inválida."
                                    << qint64(0);
        QTest::newRow("edit replaces") << qint64(1250) << false << "1,25" << "2" << QString() << qint64(2000);
        // Editing with no line in the cart offers 1 as the starting text and makes the line on
        // confirming, so 1,1 becomes 1100.
        QTest::newRow("edit without line") << qint64(0) << false << "1" << "1,1" << QString() << qint64(1100);
    }
    void weighedQuantities()
    {
        QFETCH(qint64, lineBefore);
        QFETCH(bool, adding);
        QFETCH(QString, fieldText);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(qint64, lineAfter);
        CartShop shop;
        shop.setBalance(QStringLiteral("kg"), shop.warehouseId, 100000);
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        const Product kg = shop.product(QStringLiteral("kg"));
        QVERIFY(cart.isKg(kg));
        // A weighed product is not stepped by one like a counted one; the cart asks for a weight
        // and leaves its lines alone.
        QCOMPARE(cart.add(kg).value(), PosAddOutcome::NeedsWeight);
        if (lineBefore > 0)
            QVERIFY(cart.setQuantity(kg, lineBefore).isSuccess());
        // Read before confirming, because the text depends on the line as it stands: 1250 shows as
        // 1,25 when editing.
        QCOMPARE(cart.weightFieldText(kg, adding), fieldText);
        QCOMPARE(failureOf(cart.confirmWeight(kg, typed, adding)), message);
        // After a refusal the line must be what it was before, whether that was a quantity or
        // nothing.
        QCOMPARE(cart.quantityOf(QStringLiteral("kg")), message.isEmpty() ? lineAfter : lineBefore);
    }

    // A line, or a cart, whose total cannot be stored (or added up by the
    // till) is refused where it is made, not shown as nothing and refused at
    // payment: a barcode scanned into the weight field reads as millions of
    // kilos.
    void amountsTooLargeToStoreAreRefused()
    {
        CartShop shop;
        // Stock tracking is switched off so that a refusal here can come only from the size of the
        // amount.
        shop.db->execute(QStringLiteral("UPDATE products SET track_stock = 0 WHERE id IN ('kg', 'free', 'x')"));
        shop.db->execute(
            QStringLiteral("UPDATE products SET sale_minor = 500000000000000 WHERE id IN ('free', 'x')"));
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        const Product kg = shop.product(QStringLiteral("kg"));
        // That many kilos at 45000 each come to about 4.5e19, beyond the 9.2e18 a signed 64-bit
        // number holds. The check has to notice this without letting the multiplication wrap
        // round.
        QCOMPARE(failureOf(cart.confirmWeight(kg, QStringLiteral("999999999999999"), true)),
                 CompleteSale::kTooLargeMessage);
        QCOMPARE(cart.quantityOf(QStringLiteral("kg")), qint64(0));
        // Large but possible: 7770002 kilos at 45000 make 349,650,090,000 minor units, so the
        // limit must not refuse heavy weights as such.
        QVERIFY(cart.confirmWeight(kg, QStringLiteral("7770002"), true).isSuccess());

        // Each line fits; both together do not.
        const Product free = shop.product(QStringLiteral("free"));
        // Back to one kilo, 45000 minor units, so the sums below are easy to follow.
        QVERIFY(cart.setQuantity(kg, 1000).isSuccess());
        QVERIFY(cart.setQuantity(free, 1000).isSuccess());
        // The cart stands at 500,000,000,045,000. Another 500,000,000,000,000 would make
        // 1,000,000,000,045,000, which is too much for the cart although the same price passed as
        // a line of its own.
        QCOMPARE(failureOf(cart.setQuantity(shop.product(QStringLiteral("x")), 1000)), CompleteSale::kTooLargeMessage);
        QCOMPARE(cart.quantityOf(QStringLiteral("x")), qint64(0));
        // The same limit holds when an existing line is raised: two of these reach the total just
        // refused for a second product.
        QCOMPARE(failureOf(cart.setQuantity(free, 2000)), CompleteSale::kTooLargeMessage);
        // Both refusals left the cart alone: one kilo at 45000 plus one piece at
        // 500,000,000,000,000.
        QCOMPARE(cart.total(), qint64(500000000045000));
    }

    // The dialog the screen opens for a weighed product lives in the cart:
    // one at a time, a refusal keeps it open, and it closes on a weight.
    void weighingDialog()
    {
        CartShop shop;
        shop.setBalance(QStringLiteral("kg"), shop.warehouseId, 1500);
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        const Product kg = shop.product(QStringLiteral("kg"));
        const Product free = shop.product(QStringLiteral("free"));

        QCOMPARE(cart.add(kg).value(), PosAddOutcome::NeedsWeight);
        QVERIFY(cart.weighing());
        QCOMPARE(cart.weighing()->product.id, QStringLiteral("kg"));
        // The flag is remembered with the dialog, so that confirming later knows whether to add to
        // the line or replace it.
        QVERIFY(cart.weighing()->adding);
        // Nothing else goes in while it is open.
        QCOMPARE(cart.add(free).value(), PosAddOutcome::Ignored);
        // Refused because a dialog is open; there is no second one to fall back to if the first
        // were overwritten.
        QVERIFY(!cart.editQuantity(QStringLiteral("kg")));

        // A text that cannot be used keeps the dialog open, so the user can correct it without
        // choosing the product again.
        QCOMPARE(failureOf(cart.confirmWeighing(QStringLiteral("0,7505"))), QStringLiteral("Informe até 3 casas decimais."));
        QVERIFY(cart.weighing());
        QVERIFY(cart.confirmWeighing(QStringLiteral("0,5")).isSuccess());
        QVERIFY(!cart.weighing());
        QCOMPARE(cart.quantityOf(QStringLiteral("kg")), qint64(500));

        // Editing replaces the weight; a weight beyond the stock closes the
        // dialog with the refusal and leaves the line.
        QVERIFY(!cart.editQuantity(QStringLiteral("free")));
        QVERIFY(cart.editQuantity(QStringLiteral("kg")));
        QVERIFY(!cart.weighing()->adding);
        // The weight itself is readable, so this refusal comes from the stock check: 2000 wanted
        // against 1500. Unlike an unreadable text, it ends the weighing.
        QCOMPARE(failureOf(cart.confirmWeighing(QStringLiteral("2"))),
                 QStringLiteral("Stock insuficiente para Carne. Disponível: 1,5 KG."));
        QVERIFY(!cart.weighing());
        QCOMPARE(cart.quantityOf(QStringLiteral("kg")), qint64(500));
        QVERIFY(cart.editQuantity(QStringLiteral("kg")));
        QVERIFY(cart.confirmWeighing(QStringLiteral("1,25")).isSuccess());
        // Shows that the edit replaced the 500. Adding would have asked for 1750, more than the
        // 1500 in stock.
        QCOMPARE(cart.quantityOf(QStringLiteral("kg")), qint64(1250));

        // Cancelling changes nothing and lets products in again.
        QCOMPARE(cart.add(kg).value(), PosAddOutcome::NeedsWeight);
        cart.cancelWeighing();
        QVERIFY(!cart.weighing());
        QCOMPARE(cart.quantityOf(QStringLiteral("kg")), qint64(1250));
        QCOMPARE(cart.add(free).value(), PosAddOutcome::Added);

        // The preview amount is 0.75 of 45000, which is 33750. A text that cannot be read yet
        // counts as zero, so a half-typed weight gives an amount and not a failure.
        QCOMPARE(PosCart::weighedSubtotal(QStringLiteral("0,75"), 3, 45000), qint64(33750));
        QCOMPARE(PosCart::weighedSubtotal(QStringLiteral("abc"), 3, 45000), qint64(0));
    }

    void aLineKeepsTheRowItWentInWith()
    {
        CartShop shop;
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 10000);
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        QVERIFY(cart.add(shop.product(QStringLiteral("x"))).isSuccess());
        // The price changes while the product is in the cart; a tap on the
        // list's newer copy steps the line at the price it went in with.
        shop.db->execute(QStringLiteral("UPDATE products SET sale_minor = 9999 WHERE id = 'x'"));
        QVERIFY(cart.add(shop.product(QStringLiteral("x"))).isSuccess());
        QCOMPARE(cart.quantityOf(QStringLiteral("x")), qint64(2000));
        // The line holds its own copy of the product, taken when it was first added, and the newer
        // copy passed in does not replace it.
        QCOMPARE(cart.lines()[0].product.saleMinor, qint64(1000));
        QCOMPARE(cart.total(), qint64(2000));
    }

    // What a page needs to put a refusal in English without reading the
    // Portuguese: the code, the template and the values. A value is never
    // translated, even when it holds a Portuguese word.
    void refusalsCarryTheirCodeAndValues_data()
    {
        // The scene column selects the steps that provoke the refusal; the other columns are what
        // that refusal must carry.
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("portuguese");
        QTest::addColumn<QString>("english");
        // The product's name is made of Portuguese words on purpose. It must come through the
        // English text unchanged, as must the unit in "2 UN".
        QTest::newRow("stock") << "stock" << "pos.insufficient_stock" << QStringList{"Venda a granel", "2 UN"}
                               << "Stock insuficiente para Venda a granel. Disponível: 2 UN."
                               << "Insufficient stock for Venda a granel. Available: 2 UN.";
        QTest::newRow("archived") << "archived" << "pos.archived_left_cart" << QStringList{"Venda a granel"}
                                  << "Venda a granel foi arquivado e saiu do carrinho."
                                  << "Venda a granel was archived and left the cart.";
        QTest::newRow("no warehouse") << "warehouse" << "pos.no_warehouse" << QStringList{}
                                      << "Cadastre um armazém ativo antes de adicionar produtos."
                                      << "Register an active warehouse before adding products.";
        QTest::newRow("zero weight") << "zero" << "pos.zero_quantity" << QStringList{}
                                     << "Informe uma quantidade maior que zero."
                                     << "Enter a quantity greater than zero.";
        // This row uses the four-decimal weight, so the code for an invalid quantity comes with
        // the text about decimals.
        QTest::newRow("unreadable weight") << "unreadable" << "pos.invalid_quantity" << QStringList{}
                                           << "Informe até 3 casas decimais." << "Enter up to 3 decimal places.";
    }
    void refusalsCarryTheirCodeAndValues()
    {
        QFETCH(QString, scene);
        QFETCH(QString, code);
        QFETCH(QStringList, args);
        QFETCH(QString, portuguese);
        QFETCH(QString, english);
        CartShop shop;
        // Renamed before any scene fetches the product, so the name reaches the failure's values
        // through the Product passed in or read back.
        shop.db->execute(QStringLiteral("UPDATE products SET name = 'Venda a granel' WHERE id = 'x'"));
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 2000);
        PosCart cart(*shop.db, shop.clock);
        cart.loadUnits();
        std::optional<AppFailure> failure;
        if (scene == u"stock") {
            failure = refusalOf(cart.setQuantity(shop.product(QStringLiteral("x")), 3000));
        } else if (scene == u"archived") {
            QVERIFY(cart.setQuantity(shop.product(QStringLiteral("x")), 1000).isSuccess());
            shop.archive(QStringLiteral("x"));
            // Archiving does not touch a cart already in memory. A second cart reading the stored
            // lines is what notices it and reports the product that was left out.
            const auto notices = PosCart(*shop.db, shop.clock).restoreActive();
            QCOMPARE(notices.size(), size_t(1));
            failure = notices.front();
        } else if (scene == u"warehouse") {
            shop.db->execute(QStringLiteral("UPDATE warehouses SET active = 0"));
            failure = refusalOf(cart.setQuantity(shop.product(QStringLiteral("x")), 1000));
        } else {
            // confirmWeighing works on the open dialog, so the product has to be added first to
            // open one.
            QCOMPARE(cart.add(shop.product(QStringLiteral("kg"))).value(), PosAddOutcome::NeedsWeight);
            failure = refusalOf(cart.confirmWeighing(scene == u"zero" ? QStringLiteral("0") : QStringLiteral("0,7505")));
        }
        QVERIFY(failure);
        QVERIFY(failure->isValidation());
        QCOMPARE(failure->code(), code);
        QCOMPARE(failure->args(), args);
        QCOMPARE(failure->message(), portuguese);
        // Translating into Portuguese has to give back the failure's own message, so both ways of
        // showing a refusal agree.
        QCOMPARE(translateFailure(QStringLiteral("pt"), *failure), portuguese);
        QCOMPARE(translateFailure(QStringLiteral("en"), *failure), english);
    }

    void flagsStopAdditions()
    {
        CartShop shop;
        PosCart cart(*shop.db, shop.clock);
        const Product free = shop.product(QStringLiteral("free"));
        cart.setFinishing(true);
        QCOMPARE(cart.add(free).value(), PosAddOutcome::Ignored);
        // Cleared before the second flag is set, so that each flag is seen to stop an addition by
        // itself.
        cart.setFinishing(false);
        cart.setDialogOpen(true);
        QCOMPARE(cart.add(free).value(), PosAddOutcome::Ignored);
        // An ignored addition is a success and not a failure, so the empty cart is what proves
        // that nothing went in.
        QVERIFY(cart.isEmpty());
    }

    void scannerFindsOnlyLiveCodesOfTheShop_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("found"); // empty: nothing
        QTest::newRow("live code") << "5601234567890" << "free";
        QTest::newRow("retired code") << "1111222233334" << QString();
        QTest::newRow("archived product") << "9999888877776" << QString();
        QTest::newRow("another company") << "4444555566667" << QString();
        // The first twelve of the live code's thirteen digits. A lookup by prefix would find the
        // product, so the match has to be on the whole code.
        QTest::newRow("prefix only") << "560123456789" << QString();
        QTest::newRow("unknown") << "0000000000000" << QString();
    }
    void scannerFindsOnlyLiveCodesOfTheShop()
    {
        QFETCH(QString, code);
        QFETCH(QString, found);
        CartShop shop;
        const auto t = test::kShopTime;
        shop.addBarcode(QStringLiteral("b1"), QStringLiteral("free"), QStringLiteral("5601234567890"));
        // The last argument marks the barcode as retired. Its product is still live, so only the
        // code can be the reason it is not found.
        shop.addBarcode(QStringLiteral("b2"), QStringLiteral("neg"), QStringLiteral("1111222233334"), true);
        shop.addBarcode(QStringLiteral("b3"), QStringLiteral("x"), QStringLiteral("9999888877776"));
        // The reverse case: the barcode stays live while its product is archived.
        shop.archive(QStringLiteral("x"));
        shop.db->insert(shop.db->companies(),
                        CompaniesCompanion::insert(QStringLiteral("company-2"), t, t, shop.deviceId,
                                                   QStringLiteral("Outra Loja")));
        auto other = ProductsCompanion::insert(QStringLiteral("other"), t, t, shop.deviceId,
                                               QStringLiteral("company-2"), QStringLiteral("Alheio"));
        // The foreign product has no stock check, so if the lookup crossed companies it would go
        // into the cart and the test would show it.
        other.trackStock = false;
        shop.db->insert(shop.db->products(), other);
        shop.addBarcode(QStringLiteral("b4"), QStringLiteral("other"), QStringLiteral("4444555566667"));

        PosCart cart(*shop.db, shop.clock);
        const auto product = cart.findByBarcode(shop.companyId, code);
        QCOMPARE(product ? product->id : QString(), found);
        const auto added = cart.addScanned(shop.companyId, code);
        // A code that finds nothing is no failure; the scan is reported as ignored.
        QCOMPARE(added.value(), found.isEmpty() ? PosAddOutcome::Ignored : PosAddOutcome::Added);
        QCOMPARE(cart.lines().size(), size_t(found.isEmpty() ? 0 : 1));
        // A scan that finds nothing must not even store an empty cart, so the setting has no row.
        if (found.isEmpty())
            QVERIFY(!shop.setting(PosCart::kActiveKey));
    }

    void cartSurvivesARestart()
    {
        CartShop shop;
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 5000);
        {
            // The first cart goes out of scope with its lines already stored. There is no save
            // call, because each change writes the lines itself.
            PosCart cart(*shop.db, shop.clock);
            cart.loadUnits();
            QVERIFY(cart.setQuantity(shop.product(QStringLiteral("x")), 2000).isSuccess());
            QVERIFY(cart.setQuantity(shop.product(QStringLiteral("free")), 1000).isSuccess());
        }
        // Stock running out meanwhile does not stop a restore.
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 0);
        PosCart again(*shop.db, shop.clock);
        again.loadUnits();
        QVERIFY(again.restoreActive().empty());
        QCOMPARE(again.lines().size(), size_t(2));
        // The lines come back in the order in which they went in.
        QCOMPARE(again.lines()[0].product.id, QStringLiteral("x"));
        QCOMPARE(again.lines()[0].quantityMilli, qint64(2000));
        QCOMPARE(again.lines()[1].product.id, QStringLiteral("free"));
        // After clearing, the next start shows an empty cart.
        again.clear();
        PosCart third(*shop.db, shop.clock);
        third.restoreActive();
        QVERIFY(third.isEmpty());
    }

    void restoreLeavesOutArchivedAndMissingProducts()
    {
        CartShop shop;
        // The stored text is written by hand, because the cart itself could not add a product that
        // does not exist. It mixes an archived, an unknown and a live product.
        shop.db->insert(shop.db->appSettings(),
                        AppSettingsCompanion::insert(
                            PosCart::kActiveKey,
                            QStringLiteral("[{\"productId\":\"x\",\"quantityMilli\":2000},"
                                           "{\"productId\":\"gone\",\"quantityMilli\":1000},"
                                           "{\"productId\":\"free\",\"quantityMilli\":3000}]"),
                            test::kShopTime));
        shop.archive(QStringLiteral("x"));
        PosCart cart(*shop.db, shop.clock);
        // Only the archived product is reported. The unknown one is left out without a notice, as
        // there is no row to take a name from.
        QCOMPARE(messages(cart.restoreActive()), QStringList{PosCart::archivedMessage(QStringLiteral("Arroz"))});
        QCOMPARE(cart.lines().size(), size_t(1));
        QCOMPARE(cart.lines()[0].product.id, QStringLiteral("free"));
        // The shortened list is written back at once, so a later start does not report the same
        // archived product again.
        QCOMPARE(shop.setting(PosCart::kActiveKey).value_or(QString()),
                 QStringLiteral("[{\"productId\":\"free\",\"quantityMilli\":3000}]"));
    }

    void badStoredCartStopsQuietly_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("lines");
        QTest::newRow("not json") << "{oops" << 0;
        QTest::newRow("not an array") << "{\"productId\":\"free\"}" << 0;
        // Reading stops at the first entry it cannot use: productId is a number there and the
        // quantity is missing. The lines read before it are kept.
        QTest::newRow("bad second entry keeps the first")
            << "[{\"productId\":\"free\",\"quantityMilli\":1000},{\"productId\":7}]" << 1;
    }
    void badStoredCartStopsQuietly()
    {
        QFETCH(QString, json);
        QFETCH(int, lines);
        CartShop shop;
        shop.db->insert(shop.db->appSettings(),
                        AppSettingsCompanion::insert(PosCart::kActiveKey, json, test::kShopTime));
        PosCart cart(*shop.db, shop.clock);
        // A damaged text gives no notice and no exception, so a bad setting does not keep the till
        // from starting.
        QVERIFY(cart.restoreActive().empty());
        QCOMPARE(int(cart.lines().size()), lines);
    }

    void suspendAndResume()
    {
        CartShop shop;
        PosCart cart(*shop.db, shop.clock);
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("free")), 1000).isSuccess());
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("neg")), 4000).isSuccess());
        // Suspending moves the lines: they are stored under the second key, and the active cart is
        // emptied both in memory and in the database.
        cart.suspend();
        QVERIFY(cart.isEmpty());
        QCOMPARE(shop.setting(PosCart::kActiveKey).value_or(QString()), QStringLiteral("[]"));
        QCOMPARE(shop.setting(PosCart::kSuspendedKey).value_or(QString()),
                 QStringLiteral("[{\"productId\":\"free\",\"quantityMilli\":1000},"
                                "{\"productId\":\"neg\",\"quantityMilli\":4000}]"));
        // A second suspension replaces the first.
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("neg")), 2000).isSuccess());
        cart.suspend();
        // There is room for one suspended cart. The lines of the first are gone, not merged with
        // the second, so neg stands at 2000 and not 6000.
        QCOMPARE(shop.setting(PosCart::kSuspendedKey).value_or(QString()),
                 QStringLiteral("[{\"productId\":\"neg\",\"quantityMilli\":2000}]"));
        QVERIFY(cart.resume().empty());
        QCOMPARE(cart.quantityOf(QStringLiteral("neg")), qint64(2000));
        // Resuming removes the suspended row altogether, so the same cart cannot be resumed twice.
        // The lines are stored as the active cart again.
        QVERIFY(!shop.setting(PosCart::kSuspendedKey));
        QCOMPARE(shop.setting(PosCart::kActiveKey).value_or(QString()),
                 QStringLiteral("[{\"productId\":\"neg\",\"quantityMilli\":2000}]"));
        // Nothing suspended: resuming does nothing.
        cart.clear();
        // With no suspended row, resume returns no notices and leaves the cart empty.
        QVERIFY(cart.resume().empty());
        QVERIFY(cart.isEmpty());
    }

    void resumeLeavesOutArchivedProducts()
    {
        CartShop shop;
        PosCart cart(*shop.db, shop.clock);
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("free")), 1000).isSuccess());
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("neg")), 1000).isSuccess());
        cart.suspend();
        // Archived while the cart is put aside, so the suspended text still names the product and
        // resume has to check it anew.
        shop.archive(QStringLiteral("neg"));
        QCOMPARE(messages(cart.resume()), QStringList{PosCart::archivedMessage(QStringLiteral("Pão"))});
        QCOMPARE(cart.lines().size(), size_t(1));
        QCOMPARE(cart.lines()[0].product.id, QStringLiteral("free"));
    }

    void favourites()
    {
        CartShop shop;
        {
            PosCart cart(*shop.db, shop.clock);
            cart.toggleFavorite(QStringLiteral("x"));
            cart.toggleFavorite(QStringLiteral("free"));
            // Favourites are stored on each toggle, in the order they were marked, under a key of
            // their own apart from the cart's lines.
            QCOMPARE(shop.setting(PosCart::kFavoritesKey).value_or(QString()), QStringLiteral("[\"x\",\"free\"]"));
            // A second toggle takes the mark away and leaves the others in place.
            cart.toggleFavorite(QStringLiteral("x"));
            QCOMPARE(shop.setting(PosCart::kFavoritesKey).value_or(QString()), QStringLiteral("[\"free\"]"));
        }
        PosCart again(*shop.db, shop.clock);
        // Favourites are read back by a call of their own; restoring the active cart is a separate
        // step.
        again.restoreFavorites();
        QCOMPARE(again.favorites(), QStringList{QStringLiteral("free")});
        QVERIFY(again.isFavorite(QStringLiteral("free")));
    }
};

// Runs without a display, as the cart is plain logic over a database. The .moc include that
// follows supplies the generated code for the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestPosCart)
#include "test_pos_cart.moc"
