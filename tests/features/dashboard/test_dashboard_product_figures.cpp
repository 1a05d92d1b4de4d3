// The overview's product figures, summed in the program, must be what the
// plain statement over the tables gives, overflows included.

#include "features/dashboard/domain/dashboard_figures.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

#include <optional>
#include <vector>

using namespace korvane;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// Each product's total over its balances, looked up per product.
const QString kReferenceSql = QStringLiteral(
    "SELECT COUNT(*), COALESCE(SUM(total <= minimum), 0), COALESCE(SUM(total = 0), 0), "
    "COALESCE(SUM(total * cost / 1000), 0) FROM ("
    "SELECT p.minimum_stock_milli AS minimum, p.cost_minor AS cost, "
    "COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = p.id), 0) AS total "
    "FROM products p WHERE p.company_id = ? AND p.deleted_at IS NULL)");

// nullopt when the read fails.
std::optional<DashboardProductFigures> reference(AppDatabase &db, const QString &companyId)
{
    try {
        // The columns are read by position: product count, those at or below their minimum, those
        // with nothing in stock, and stock value. Reordering the SELECT or the fields of
        // DashboardProductFigures would mix up the figures without a compile error.
        const ResultRow row = db.selectSingle(kReferenceSql, {companyId});
        return DashboardProductFigures{row.at(0).toInteger(), row.at(1).toInteger(), row.at(2).toInteger(),
                                       row.at(3).toInteger()};
    } catch (const std::exception &) {
        // A failed read becomes an empty optional, so a failure can be compared like any other
        // result. The kind and text of the error are not compared.
        return std::nullopt;
    }
}

// Failures are caught the same way as in reference, so two failed reads compare equal and a
// failure on one side alone does not.
std::optional<DashboardProductFigures> figures(AppDatabase &db, const QString &companyId)
{
    try {
        return dashboardProductFigures(db, companyId);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// One product to be seeded. Quantities are in thousandths, which is why the value divides by 1000:
// 5000 at a cost of 1500 is worth 5000 x 1500 / 1000 = 7500.
struct Stocked {
    const char *id;
    qint64 cost;
    qint64 minimum;
    std::vector<qint64> balances; // one per warehouse
    // A deleted product and one of another company are still written with their stock, so the
    // figures have to leave them out by themselves.
    bool deleted = false;
    bool otherCompany = false;
};

} // namespace

// Registers the types with Qt's meta-type system, which test columns and QFETCH need in order to
// carry them.
Q_DECLARE_METATYPE(std::vector<Stocked>)
Q_DECLARE_METATYPE(std::optional<DashboardProductFigures>)

class TestDashboardProductFigures : public QObject {
    Q_OBJECT

private slots:
    void sameAsThePlainStatement_data()
    {
        QTest::addColumn<std::vector<Stocked>>("products");
        // Whether the plain statement itself is expected to fail on this data.
        QTest::addColumn<bool>("fails");
        // The figures worked out by hand, or empty where the row only asks that both ways agree.
        QTest::addColumn<std::optional<DashboardProductFigures>>("byHand");
        // Count 4 (p-1, p-2, p-3, p-6); at or below the minimum p-1, p-2,
        // p-3; none in stock p-2; value 7500 + 0 - 2497 (truncated) + 0.
        QTest::newRow("two warehouses, none, negative, deleted, other company")
            << std::vector<Stocked>{{"p-1", 1500, 5000, {3000, 2000}},
                                    {"p-2", 700, 0, {}},
                                    {"p-3", 999, 0, {-2500}},
                                    {"p-4", 100, 0, {9000}, true},
                                    {"p-5", 100, 0, {9000}, false, true},
                                    {"p-6", 999, 0, {1}}}
            << false << std::optional(DashboardProductFigures{4, 3, 1, 5003});
        // Sums over no rows are NULL in SQL; the COALESCE calls make them 0, and the program's
        // sums must give 0 as well.
        QTest::newRow("no product") << std::vector<Stocked>{} << false
                                    << std::optional(DashboardProductFigures{0, 0, 0, 0});
        // Quantity x cost beyond 64 bits: the engine goes on in floating point.
        QTest::newRow("value beyond 64 bits")
            << std::vector<Stocked>{{"p-1", 1000, 0, {qint64(1) << 62}}, {"p-2", 300, 0, {5000}}} << false
            << std::optional<DashboardProductFigures>();
        // A product's balances summing beyond 64 bits: the read fails.
        QTest::newRow("total beyond 64 bits")
            << std::vector<Stocked>{{"p-1", 1, 0, {qint64(1) << 62, qint64(1) << 62}}} << true
            << std::optional<DashboardProductFigures>();
    }

    void sameAsThePlainStatement()
    {
        QFETCH(std::vector<Stocked>, products);
        QFETCH(bool, fails);
        QFETCH(std::optional<DashboardProductFigures>, byHand);
        Shop shop;
        // The second company has to exist before a product can be given to it.
        const QString other = QStringLiteral("company-2");
        shop.db->insert(shop.db->companies(),
                        CompaniesCompanion::insert(other, kShopTime, kShopTime, shop.deviceId, QStringLiteral("Outra")));
        shop.addWarehouse(QStringLiteral("wh-2"), QStringLiteral("B01"));
        for (const Stocked &s : products) {
            const QString id = QString::fromLatin1(s.id);
            auto p = ProductsCompanion::insert(id, kShopTime, kShopTime, shop.deviceId,
                                               s.otherCompany ? other : shop.companyId, QStringLiteral("Produto ") + id);
            p.costMinor = s.cost;
            p.minimumStockMilli = s.minimum;
            if (s.deleted)
                p.deletedAt = std::optional<Timestamp>(kShopTime);
            shop.db->insert(shop.db->products(), p);
            // The position in balances picks the warehouse: the first goes to the shop's own, the
            // second to wh-2. A data row can therefore hold at most two balances, and an empty
            // list writes no balance row, which must count as a stock of 0.
            const QString warehouses[] = {shop.warehouseId, QStringLiteral("wh-2")};
            for (size_t w = 0; w < s.balances.size(); ++w)
                shop.setBalance(id, warehouses[w], s.balances[w]);
        }
        const auto expected = reference(*shop.db, shop.companyId);
        // Confirms that the data does what its row claims. In the failing row 2^62 + 2^62 is 2^63,
        // one more than a signed 64-bit integer holds, so the reference must come back empty; in
        // the other rows it must hold a value.
        QCOMPARE(expected.has_value(), !fails);
        QCOMPARE(figures(*shop.db, shop.companyId), expected);
        // Agreement alone would not show a mistake made by both ways, so the hand figures are
        // checked too where there are some.
        if (byHand)
            QCOMPARE(expected, byHand);
    }
};

QTEST_GUILESS_MAIN(TestDashboardProductFigures)
#include "test_dashboard_product_figures.moc"
