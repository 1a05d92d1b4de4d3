// The demo shop: the catalogue, the receipt and the six sales with the stock
// they leave; a second run duplicates nothing and keeps the user's edits; a
// missing unit stops the run before the receipt; a demo product can be sold;
// the administrator's PIN check with its wait after wrong PINs.
#include "core/security/pin_hasher.h"
#include "core/security/services/pin_attempts.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/onboarding/domain/demo_data_seeder.h"
#include "core/shop/shop_context.h"
#include "features/cash/domain/cash_session_service.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/domain/pos_checkout.h"
#include "features/purchases/domain/purchase_receipts.h"
#include "features/sales/domain/complete_sale.h"
#include "features/sales/domain/return_sale.h"
#include "features/settings/domain/admin_pin_check.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// Fills a test shop with demonstration data and checks that the rest of the program can work with
// it. The units must be in the database before DemoDataSeeder::seed() runs, which is why each
// seeding test calls this helper first. Demo ids are computed from the company, a kind and a key,
// so the tests find seeded rows by recomputing the id instead of searching for it. From there the
// sale, till, return and purchase services run on the seeded rows against the same database and
// clock. The PIN test seeds nothing and uses the fixture's user, role and adjustable clock.
void addUnits(Shop &shop, const QStringList &codes)
{
    for (const QString &code : codes)
        shop.db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, "
                                        "name) VALUES (?, 1, 1, ?, ?, ?, ?)"),
                         {QStringLiteral("unit-") + code, shop.deviceId, shop.companyId, code, code});
}

// The full set with which seeding succeeds; the missing-unit test passes the same list without
// "CX".
const QStringList kUnits{QStringLiteral("UN"), QStringLiteral("L"), QStringLiteral("KG"), QStringLiteral("CX"),
                         QStringLiteral("PCT")};

// Recomputes the id the seeder gives a product, so a change to the kind "product" or to the key
// used there would break every lookup made through this helper.
QString productId(const Shop &shop, const char *sku)
{
    return DemoDataSeeder::demoId(shop.companyId, QStringLiteral("product"), QString::fromLatin1(sku));
}

} // namespace

// Each slot builds its own Shop, so none relies on rows left by another and the order does not
// matter.
class TestDemoDataSeeder : public QObject {
    Q_OBJECT

private slots:
    void seedsTheShopOnceAndRepeats();
    void theTillCountsTheDemoShopsCash();
    void missingUnitStopsBeforeTheReceipt();
    void administratorPinWaitsAfterWrongTries();
};

// Seeds once and checks the totals, then changes a name and seeds again to show that the run can
// be repeated, and last sells a demo product through the normal sale service.
void TestDemoDataSeeder::seedsTheShopOnceAndRepeats()
{
    Shop shop;
    addUnits(shop, kUnits);
    DemoDataSeeder seeder(*shop.db, shop.uuids, shop.clock);
    const Company company = requireCompany(*shop.db);
    seeder.seed(company);

    QCOMPARE(shop.count(QStringLiteral("products")), qint64(20));
    QCOMPARE(shop.count(QStringLiteral("product_barcodes")), qint64(20));
    QCOMPARE(shop.count(QStringLiteral("categories")), qint64(5));
    QCOMPARE(shop.count(QStringLiteral("sales"), QStringLiteral("document_number LIKE 'VEN-DEMO-%'")), qint64(6));
    // The join repeats the purchase for each item, so only the quantities are summed. The total is
    // read as it stands; summing it too would multiply it by the number of items.
    const ResultRow purchase = shop.db->selectSingle(QStringLiteral(
        "SELECT p.total_minor, SUM(i.quantity_milli) FROM purchases p JOIN purchase_items i ON i.purchase_id = p.id "
        "WHERE p.document_number = 'COM-DEMO-000001'"));
    // Money is in hundredths and quantities in thousandths: 74 482,00 for 812 units.
    QCOMPARE(purchase.at(0).toInteger(), qint64(7448200));
    QCOMPARE(purchase.at(1).toInteger(), qint64(812000));
    // Stock went to the shop's own warehouse: 42 bought, 3 sold; 64 bought, 7 sold.
    QCOMPARE(shop.balance(productId(shop, "MER-001"), shop.warehouseId), std::optional<qint64>(39000));
    QCOMPARE(shop.balance(productId(shop, "MER-002"), shop.warehouseId), std::optional<qint64>(57000));
    const QString central = DemoDataSeeder::demoId(shop.companyId, QStringLiteral("warehouse"), QStringLiteral("central"));
    // Nothing may be booked under the demo warehouse's id, or the shop would see its stock split
    // in two.
    QCOMPARE(shop.count(QStringLiteral("inventory_balances"), QStringLiteral("warehouse_id = ?"), {central}), qint64(0));
    const ResultRow rice = shop.db->selectSingle(
        QStringLiteral("SELECT wholesale_minor, minimum_price_minor, maximum_stock_milli, location, track_lots "
                       "FROM products WHERE id = ?"),
        {productId(shop, "MER-001")});
    QCOMPARE(rice.at(0).toInteger(), qint64(49500));
    QCOMPARE(rice.at(1).toInteger(), qint64(46750));
    QCOMPARE(rice.at(2).toInteger(), qint64(84000));
    QCOMPARE(rice.at(3).toText(), QStringLiteral("A"));
    QCOMPARE(rice.at(4).toInteger(), qint64(0));
    QCOMPARE(shop.count(QStringLiteral("sales"), QStringLiteral("customer_id IS NOT NULL")), qint64(1));
    // One demo sale names a customer, yet it must leave nothing on that customer's account.
    QCOMPARE(shop.count(QStringLiteral("customer_account_movements")), qint64(0));
    // The marker's key depends on the company, and its value is the JSON word true.
    QCOMPARE(shop.count(QStringLiteral("app_settings"), QStringLiteral("key = ? AND value_json = 'true'"),
                        {DemoDataSeeder::markerKey(shop.companyId)}),
             qint64(1));

    // A second run adds nothing and keeps what the user changed.
    shop.db->execute(QStringLiteral("UPDATE products SET name = 'Arroz da casa' WHERE id = ?"),
                     {productId(shop, "MER-001")});
    // Counted rather than written as a number, so the check compares the second run with whatever
    // the first one left.
    const qint64 movements = shop.count(QStringLiteral("inventory_movements"));
    seeder.seed(company);
    QCOMPARE(shop.count(QStringLiteral("products")), qint64(20));
    QCOMPARE(shop.count(QStringLiteral("purchases")), qint64(1));
    QCOMPARE(shop.count(QStringLiteral("sales")), qint64(6));
    QCOMPARE(shop.count(QStringLiteral("inventory_movements")), movements);
    QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT name FROM products WHERE id = ?"), {productId(shop, "MER-001")})
                 .at(0)
                 .toText(),
             QStringLiteral("Arroz da casa"));

    // The same company gets the same ids anywhere.
    QCOMPARE(productId(shop, "MER-001"),
             DemoDataSeeder::demoId(QStringLiteral("company-1"), QStringLiteral("product"), QStringLiteral("MER-001")));

    // And the demo catalogue sells.
    InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
    // The payment must fit the line: 2000 thousandths at 3500 is 7000, the cash handed over, so no
    // change arises.
    const Result<QString> sold = CompleteSale(*shop.db, shop.uuids, ledger, shop.clock)
                                     .call({.companyId = shop.companyId,
                                            .deviceId = shop.deviceId,
                                            .documentNumber = QStringLiteral("VEN-1"),
                                            .lines = {{productId(shop, "BEB-003"), QStringLiteral("Água"), 2000, 3500,
                                                       2200, 0, 0}},
                                            .payments = {{QStringLiteral("cash"), 7000, std::nullopt}},
                                            .userId = shop.userId,
                                            .warehouseId = shop.warehouseId});
    // The message argument may be evaluated on success too, so failure() is asked for only when
    // there is one.
    QVERIFY2(sold.isSuccess(), qPrintable(sold.isSuccess() ? QString() : sold.failure().message()));
    // Two units fewer than the 90 000 thousandths that seeding left for this product.
    QCOMPARE(shop.balance(productId(shop, "BEB-003"), shop.warehouseId), std::optional<qint64>(88000));
}

// With the demonstration data loaded the shop still has one active
// warehouse, and the till, the point of sale, a cash refund and a received
// purchase all work in it.
void TestDemoDataSeeder::theTillCountsTheDemoShopsCash()
{
    Shop shop;
    addUnits(shop, kUnits);
    // Puts a signed-in user into the settings. The checkout further down is handed no user id,
    // unlike the opening of the till and the return.
    shop.db->insert(shop.db->appSettings(),
                    AppSettingsCompanion::insert(QStringLiteral("session.current_user"),
                                                 QStringLiteral("{\"userId\":\"%1\"}").arg(shop.userId), kShopTime));
    // As onboarding names it: "CENTRAL" would come first by code.
    shop.db->execute(QStringLiteral("UPDATE warehouses SET code = 'MAIN'"));
    const Company company = requireCompany(*shop.db);
    DemoDataSeeder(*shop.db, shop.uuids, shop.clock).seed(company);
    QCOMPARE(shop.count(QStringLiteral("warehouses"), QStringLiteral("active = 1")), qint64(1));
    // The seeded data must not change which warehouse counts as primary, because the till, the
    // sale and the receipt below are all expected to land there.
    QCOMPARE(ShopContext(*shop.db).primaryWarehouse(company.id)->id, shop.warehouseId);

    CashSessionService cash(*shop.db, shop.uuids, shop.clock);
    const Result<CashOverview> overview = cash.overview(company);
    QVERIFY(overview.isSuccess());
    // chosen is an index into registers, valid only once the overview has succeeded, hence the
    // check before it.
    const CashRegister till = overview.value().registers[overview.value().chosen].cashRegister;
    QCOMPARE(till.warehouseId, shop.warehouseId);
    // Opens with 1000,00 in the drawer. The session id returned is what ties the later cash
    // movements to this till.
    const QString session = cash.open(company.deviceId, 100000, till.id, shop.userId).value();

    // Two bottles of water (35,00 each) paid with 100,00: 30,00 change.
    PosCart cart(*shop.db, shop.clock);
    const Product water = *shop.db->selectRow(shop.db->products(), QStringLiteral("WHERE id = ?"),
                                              {productId(shop, "BEB-003")});
    QVERIFY(cart.setQuantity(water, 2000).isSuccess());
    PosPaymentRecord paid;
    // Records what the customer handed over, 10000, not the 7000 due; the checkout works out the
    // change: 10000 - 2 × 3500 = 3000.
    paid.payments = {{QStringLiteral("cash"), 10000, std::nullopt}};
    const Result<PosSaleOutcome> sold = PosCheckout(*shop.db, shop.uuids, shop.clock).finish(cart, company, paid, {});
    QVERIFY2(sold.isSuccess(), qPrintable(sold.isSuccess() ? QString() : sold.failure().message()));
    QCOMPARE(sold.value().changeMinor, qint64(3000));
    QVERIFY(!sold.value().noTillIn);

    // One bottle comes back, paid back in cash.
    InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
    // Kept as a named object because cashWithoutTill() is asked of it after the call.
    ReturnSale giveBack(*shop.db, shop.uuids, ledger, shop.clock);
    // The return refers to the sale's line, not to the product. The cart held a single product, so
    // there is one line to find.
    const QString item = shop.db->selectSingle(QStringLiteral("SELECT id FROM sale_items WHERE sale_id = ?"),
                                               {sold.value().saleId})
                             .at(0)
                             .toText();
    // Returns 1000 of the 2000 thousandths sold, so the refund is one bottle's 3500.
    QVERIFY(giveBack.call(company.deviceId, {{item, 1000, true}}, QStringLiteral("Mudou de ideias"), sold.value().saleId,
                          shop.userId)
                .isSuccess());
    // Nothing of the refund may be left outside a till while a session is open.
    QCOMPARE(giveBack.cashWithoutTill(), qint64(0));

    // Opening cash, plus the cash received, less the change and the refund: 103500. The opening
    // amount is part of the sum although it has no row among the movements listed below.
    QCOMPARE(cash.expectedCash(session), std::optional<qint64>(100000 + 10000 - 3000 - 3500));
    QStringList movements;
    // Ordering by rowid gives the order of insertion, so the comparison below also fixes which
    // movement is written first.
    for (const ResultRow &row : shop.db->select(
             QStringLiteral("SELECT type, amount_minor FROM cash_movements WHERE cash_session_id = ? ORDER BY rowid"),
             {session}))
        movements << row.at(0).toText() + QLatin1Char(' ') + QString::number(row.at(1).toInteger());
    // Cash received and change are two rows, not one net 7000, and the change comes first. The
    // extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(movements, (QStringList{"change -3000", "sale 10000", "refund -3500"}));

    // Goods received come into the warehouse the point of sale sells from.
    const Result<QString> received =
        PurchaseReceipts(*shop.db, shop.uuids, ledger, shop.clock)
            .receive(company, DemoDataSeeder::demoId(shop.companyId, QStringLiteral("supplier"), QStringLiteral("central")),
                     {{water.id, 12000, 2200}}, shop.userId);
    QVERIFY(received.isSuccess());
    // receive() was given a supplier and a company but no warehouse, so the one stored here is its
    // own choice.
    QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT warehouse_id FROM purchases WHERE id = ?"), {received.value()})
                 .at(0)
                 .toText(),
             shop.warehouseId);
}

// Leaves out one unit the catalogue needs and expects the whole run to fail, with nothing half
// seeded.
void TestDemoDataSeeder::missingUnitStopsBeforeTheReceipt()
{
    Shop shop;
    addUnits(shop, {QStringLiteral("UN"), QStringLiteral("L"), QStringLiteral("KG"), QStringLiteral("PCT")});
    DemoDataSeeder seeder(*shop.db, shop.uuids, shop.clock);
    // Seeding reports this by throwing, not through a Result, so callers have to catch it. The
    // macro fails if nothing is thrown or if the exception is of an unrelated type.
    QVERIFY_THROWS_EXCEPTION(std::exception, seeder.seed(requireCompany(*shop.db)));
    // Zero even for products whose own unit exists: either the run stops before writing or its
    // writes are undone.
    QCOMPARE(shop.count(QStringLiteral("products")), qint64(0));
    QCOMPARE(shop.count(QStringLiteral("categories")), qint64(0));
    QCOMPARE(shop.count(QStringLiteral("purchases")), qint64(0));
    // No marker may stay behind either, since that would record as done a run that failed.
    QCOMPARE(shop.count(QStringLiteral("app_settings"), QStringLiteral("key LIKE 'demo.seed.%'")), qint64(0));
}

// Follows one administrator through no PIN, the right PIN, three wrong ones, the wait and its end.
// The steps depend on each other: each wrong try adds to the count that the wait rests on, so
// adding or removing one moves the point where it begins.
void TestDemoDataSeeder::administratorPinWaitsAfterWrongTries()
{
    Shop shop;
    const QString none = QStringLiteral("Sem administrador.");
    // The fixture's role is no system role, and its user has no PIN.
    QCOMPARE(AdminPinCheck(*shop.db, shop.clock).verify(QStringLiteral("1234"), none).failure().message(), none);

    // Hash and salt come from the same call and are stored together; a hash kept with another salt
    // would never match the PIN.
    const PinDigest digest = PinHasher().hash(QStringLiteral("2468"));
    shop.db->execute(QStringLiteral("UPDATE roles SET system_role = 1, name = 'Administrador'"));
    shop.db->execute(QStringLiteral("UPDATE users SET pin_hash = ?, pin_salt = ?"), {digest.hash(), digest.salt()});
    // Built on the fixture's clock, which the test can move forward instead of really waiting.
    AdminPinCheck check(*shop.db, shop.clock);
    QVERIFY(check.verify(QStringLiteral("2468"), none).isSuccess());
    // Typed with blanks, the PIN is compared as typed.
    QCOMPARE(check.verify(QStringLiteral(" 2468"), none).failure().message(), AdminPinCheck::kWrongMessage);
    QCOMPARE(check.verify(QStringLiteral("1111"), none).failure().message(), AdminPinCheck::kWrongMessage);
    // The third wrong try, counting the one with the leading blank. It is still answered as a
    // wrong PIN; the wait applies from the next try on.
    QCOMPARE(check.verify(QStringLiteral("2222"), none).failure().message(), AdminPinCheck::kWrongMessage);
    // Told apart by its code, not its words.
    QCOMPARE(PinAttemptGuard(*shop.db, shop.clock).check(User(), QStringLiteral("1")).failure().code(),
             QString::fromLatin1(PinAttemptGuard::kWrongPinCode));
    // The fourth try waits, even with the right PIN.
    const Result<void> waiting = check.verify(QStringLiteral("2468"), none);
    QVERIFY(waiting.isFailure());
    // The code says wait, not wrong PIN, so a caller can tell the user to try later rather than to
    // type again.
    QCOMPARE(waiting.failure().code(), QString::fromLatin1(PinAttemptGuard::kWaitCode));
    // The constant is in seconds and the clock moves in milliseconds; the extra 1000 goes one
    // second past the end, so the test does not hang on the exact limit.
    shop.clock.advanceMillis(PinAttemptGuard::kFirstWaitSeconds * 1000 + 1000);
    QVERIFY(check.verify(QStringLiteral("2468"), none).isSuccess());
    // After the success a new mistake is answered as a wrong PIN again, not with another wait.
    QCOMPARE(check.verify(QStringLiteral("1111"), none).failure().code(), QString::fromLatin1(AdminPinCheck::kWrongCode));
}

QTEST_GUILESS_MAIN(TestDemoDataSeeder)
#include "test_demo_data_seeder.moc"
