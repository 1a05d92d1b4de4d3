/*
 * Checks which warehouse is chosen when no product, one product or a whole cart is given. Each
 * test builds its own shop, adds warehouses and balances, calls a resolver and compares the id
 * that comes back. For one product the primary wins if it holds stock, then the largest quantity,
 * then the lowest code. A product held nowhere falls back to an active primary, while a cart that
 * no single warehouse covers gets none.
 */
#include "features/pos/domain/pos_warehouse.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::Shop;

namespace {

// Reduces the result to its id so that QCOMPARE works on optional strings. No warehouse stays
// nullopt, so a test expecting an id fails on the comparison instead of reading an empty optional.
std::optional<QString> idOf(const std::optional<Warehouse> &w)
{
    return w ? std::optional<QString>(w->id) : std::nullopt;
}

// The primary is wh-main (code A01); each test adds the others it needs.
struct PosShop : Shop {
    PosShop()
    {
        addProduct(QStringLiteral("x"), QStringLiteral("X"));
        addProduct(QStringLiteral("y"), QStringLiteral("Y"));
        // The setting names the primary as a JSON object with an id. No balances are set here, so
        // X and Y start out held nowhere.
        db->insert(db->appSettings(),
                   AppSettingsCompanion::insert(QStringLiteral("inventory.primary_warehouse"),
                                                QStringLiteral("{\"id\":\"wh-main\"}"), test::kShopTime));
    }
};

} // namespace

class TestPosWarehouse : public QObject {
    Q_OBJECT

private slots:
    void withoutProductIsThePrimary()
    {
        PosShop shop;
        // A00 sorts before the primary's A01, so picking by lowest code would return wh-0 and fail
        // the test.
        shop.addWarehouse(QStringLiteral("wh-0"), QStringLiteral("A00"));
        QCOMPARE(idOf(resolvePosWarehouse(*shop.db, shop.companyId)), std::optional<QString>(shop.warehouseId));
    }

    void primaryHoldingSomeWins()
    {
        PosShop shop;
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"));
        // 5000 against 50000: the primary is chosen although wh-b holds ten times as much.
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 5000);
        shop.setBalance(QStringLiteral("x"), QStringLiteral("wh-b"), 50000);
        QCOMPARE(idOf(resolvePosWarehouse(*shop.db, shop.companyId, QStringLiteral("x"))),
                 std::optional<QString>(shop.warehouseId));
    }

    void equalQuantitiesGoToLowestCode()
    {
        PosShop shop;
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"));
        shop.addWarehouse(QStringLiteral("wh-a"), QStringLiteral("A00"));
        // A zero balance takes the primary out of the running. The two others tie at 7000 and A00
        // sorts before B02, although wh-b was added first.
        shop.setBalance(QStringLiteral("x"), shop.warehouseId, 0);
        shop.setBalance(QStringLiteral("x"), QStringLiteral("wh-b"), 7000);
        shop.setBalance(QStringLiteral("x"), QStringLiteral("wh-a"), 7000);
        QCOMPARE(idOf(resolvePosWarehouse(*shop.db, shop.companyId, QStringLiteral("x"))),
                 std::optional<QString>(QStringLiteral("wh-a")));
        // The most stock wins over the code.
        shop.setBalance(QStringLiteral("x"), QStringLiteral("wh-b"), 9000);
        QCOMPARE(idOf(resolvePosWarehouse(*shop.db, shop.companyId, QStringLiteral("x"))),
                 std::optional<QString>(QStringLiteral("wh-b")));
    }

    void inactiveOrDeletedWarehousesNeverServe()
    {
        PosShop shop;
        shop.addWarehouse(QStringLiteral("wh-off"), QStringLiteral("B01"), false);
        shop.addWarehouse(QStringLiteral("wh-del"), QStringLiteral("B02"));
        shop.db->execute(QStringLiteral("UPDATE warehouses SET deleted_at = 1 WHERE id = 'wh-del'"));
        // Both hold 9000 and the primary has no balance, so stock alone would pick one of these
        // two.
        shop.setBalance(QStringLiteral("x"), QStringLiteral("wh-off"), 9000);
        shop.setBalance(QStringLiteral("x"), QStringLiteral("wh-del"), 9000);
        QCOMPARE(idOf(resolvePosWarehouse(*shop.db, shop.companyId, QStringLiteral("x"))),
                 std::optional<QString>(shop.warehouseId));
        // The same stock gives the cart nothing: unlike the single product above, a cart does not
        // fall back to a primary that cannot cover it.
        QVERIFY(!resolvePosWarehouseForCart(*shop.db, shop.companyId, {{QStringLiteral("x"), 1000}}));
    }

    void productHeldNowhereGivesPrimaryOrNothing()
    {
        PosShop shop;
        QCOMPARE(idOf(resolvePosWarehouse(*shop.db, shop.companyId, QStringLiteral("x"))),
                 std::optional<QString>(shop.warehouseId));
        // Switches off the primary too, which removes the fallback that the check above relied on.
        shop.db->execute(QStringLiteral("UPDATE warehouses SET active = 0"));
        QVERIFY(!resolvePosWarehouse(*shop.db, shop.companyId, QStringLiteral("x")));
    }

    void cartNeedsOneWarehouseCoveringEveryLine_data()
    {
        QTest::addColumn<qint64>("primaryX");
        QTest::addColumn<qint64>("primaryY");
        QTest::addColumn<qint64>("bX");
        QTest::addColumn<qint64>("bY");
        QTest::addColumn<qint64>("aX");
        QTest::addColumn<qint64>("aY");
        QTest::addColumn<QString>("expected");
        // The cart needs 2 of X and 3 of Y; B is coded "B", A is coded "A".
        QTest::newRow("primary covers exactly") << qint64(2000) << qint64(3000) << qint64(9000) << qint64(9000)
                                                << qint64(9000) << qint64(9000) << "wh-main";
        // The primary has enough X, but 1000 of Y is short of 3000. B holds exactly 3000 and A has
        // no Y row, so B wins despite its later code.
        QTest::newRow("B covers, A lacks Y") << qint64(2000) << qint64(1000) << qint64(5000) << qint64(3000)
                                             << qint64(5000) << qint64(-1) << "wh-b";
        QTest::newRow("both cover: lowest code") << qint64(0) << qint64(0) << qint64(5000) << qint64(3000)
                                                 << qint64(5000) << qint64(3000) << "wh-a";
        // The primary could supply X and B could supply Y, but a cart is not split. The empty
        // expected id stands for no warehouse.
        QTest::newRow("only together") << qint64(2000) << qint64(0) << qint64(-1) << qint64(3000) << qint64(-1)
                                       << qint64(-1) << "";
    }
    void cartNeedsOneWarehouseCoveringEveryLine()
    {
        QFETCH(qint64, primaryX);
        QFETCH(qint64, primaryY);
        QFETCH(qint64, bX);
        QFETCH(qint64, bY);
        QFETCH(qint64, aX);
        QFETCH(qint64, aY);
        QFETCH(QString, expected);
        PosShop shop;
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B"));
        shop.addWarehouse(QStringLiteral("wh-a"), QStringLiteral("A"));
        // -1: no balance row at all.
        auto put = [&](const char *product, const QString &warehouse, qint64 q) {
            if (q >= 0)
                shop.setBalance(QString::fromLatin1(product), warehouse, q);
        };
        put("x", shop.warehouseId, primaryX);
        put("y", shop.warehouseId, primaryY);
        put("x", QStringLiteral("wh-b"), bX);
        put("y", QStringLiteral("wh-b"), bY);
        put("x", QStringLiteral("wh-a"), aX);
        put("y", QStringLiteral("wh-a"), aY);
        const auto chosen = resolvePosWarehouseForCart(
            *shop.db, shop.companyId, {{QStringLiteral("x"), 2000}, {QStringLiteral("y"), 3000}});
        QCOMPARE(idOf(chosen), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    }

    // With no lines there is nothing to cover, so the primary is returned even though it holds no
    // stock.
    void emptyCartIsThePrimary()
    {
        PosShop shop;
        QCOMPARE(idOf(resolvePosWarehouseForCart(*shop.db, shop.companyId, {})),
                 std::optional<QString>(shop.warehouseId));
    }
};

QTEST_GUILESS_MAIN(TestPosWarehouse)
#include "test_pos_warehouse.moc"
