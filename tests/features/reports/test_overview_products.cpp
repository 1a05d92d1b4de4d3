// The overview keeps the shop's products between calls and follows them from
// the rows written since. After every kind of change its figures and
// rankings must be what a fresh read of the tables gives, and the changes a
// shop makes all day (a sale's balances, a product added or edited) must not
// read the whole catalogue again.

#include "features/dashboard/domain/dashboard_figures.h"
#include "features/reports/domain/overview_products.h"
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_service.h"
#include "features/reports/report_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

Timestamp at(int day, int hour)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, 0), kMaputo));
}

// The figures as one statement over the tables gives them.
DashboardProductFigures freshFigures(AppDatabase &db, const QString &companyId)
{
    const ResultRow row = db.selectSingle(
        QStringLiteral("SELECT COUNT(*), COALESCE(SUM(total <= minimum), 0), COALESCE(SUM(total = 0), 0), "
                       "COALESCE(SUM(total * cost / 1000), 0) FROM (SELECT p.minimum_stock_milli AS minimum, "
                       "p.cost_minor AS cost, COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b "
                       "WHERE b.product_id = p.id), 0) AS total FROM products p WHERE p.company_id = ? AND "
                       "p.deleted_at IS NULL)"),
        {companyId});
    return {row.at(0).toInteger(), row.at(1).toInteger(), row.at(2).toInteger(), row.at(3).toInteger()};
}

// A ranking as one grouped statement over the tables gives it.
std::vector<ProductSalesRanking> freshRanking(AppDatabase &db, const QString &companyId, Timestamp from,
                                               Timestamp to, bool least)
{
    std::vector<ProductSalesRanking> ranking;
    for (const ResultRow &row : db.select(
             QStringLiteral("SELECT p.name, COALESCE(SUM(si.quantity_milli), 0) AS q, COALESCE(SUM(si.total_minor), 0) "
                            "FROM products p LEFT JOIN (sale_items si JOIN sales s ON s.id = si.sale_id AND "
                            "s.company_id = ?1 AND s.created_at >= ?2 AND s.created_at < ?3 AND ")
                 + ReportService::countedSales()
                 + QStringLiteral(") ON si.product_id = p.id WHERE p.company_id = ?1 AND p.deleted_at IS NULL "
                                  "GROUP BY p.id ORDER BY q %1, p.name COLLATE NOCASE, p.id LIMIT 5")
                       .arg(least ? QStringLiteral("ASC") : QStringLiteral("DESC")),
             {companyId, from.sqlSeconds(), to.sqlSeconds()}))
        ranking.push_back({row.at(0).toText(), row.at(1).toInteger(), row.at(2).toInteger()});
    return ranking;
}

struct Stocked : ReportShop {
    Stocked()
    {
        addWarehouse(QStringLiteral("wh-2"), QStringLiteral("B01"));
        const struct {
            const char *id;
            const char *name;
            qint64 cost;
            qint64 minimum;
        } products[] = {{"p-a", "Arroz", 1500, 5000}, {"p-b", "arroz", 700, 0},  {"p-c", "Sal", 999, 0},
                        {"p-d", "Zebra", 100, 1000},  {"p-e", "Óleo", 2000, 0}};
        for (const auto &p : products) {
            addProduct(QLatin1String(p.id), QString::fromUtf8(p.name));
            db->execute(QStringLiteral("UPDATE products SET cost_minor = ?, minimum_stock_milli = ? WHERE id = ?"),
                        {p.cost, p.minimum, QString::fromLatin1(p.id)});
        }
        setBalance(QStringLiteral("p-a"), warehouseId, 3000);
        setBalance(QStringLiteral("p-a"), QStringLiteral("wh-2"), 2000);
        setBalance(QStringLiteral("p-c"), warehouseId, -2500);
        setBalance(QStringLiteral("p-e"), warehouseId, 1);
        addSale(QStringLiteral("s-1"), at(6, 10), QStringLiteral("paid"), 8000, 0, 8000,
                {{QStringLiteral("p-a"), QStringLiteral("Arroz"), 2000, 8000},
                 {QStringLiteral("p-c"), QStringLiteral("Sal"), 1000, 2000}});
        addSale(QStringLiteral("s-2"), at(7, 1), QStringLiteral("partially_paid"), 3000, 0, 0,
                {{QStringLiteral("p-b"), QStringLiteral("arroz"), 2000, 3000}});
        addSale(QStringLiteral("s-x"), at(7, 2), QStringLiteral("cancelled"), 9000, 0, 9000,
                {{QStringLiteral("p-d"), QStringLiteral("Zebra"), 9000, 9000}});
    }

    // What the overview gives equals a fresh read; false (with the failure
    // reported) when not.
    bool agrees(const char *where)
    {
        const bool figures = dashboardProductFigures(*db, companyId) == freshFigures(*db, companyId);
        ReportService service(*db);
        const ProductRankings rankings = service.productRankings(companyId, start, end);
        const bool best = rankings.best == freshRanking(*db, companyId, start, end, false);
        const bool least = rankings.least == freshRanking(*db, companyId, start, end, true);
        if (!figures || !best || !least)
            qWarning("%s: figures %d, best %d, least %d", where, figures, best, least);
        return figures && best && least;
    }

    Timestamp start = reportDayStartUtc(QDate(2026, 3, 6), kMaputo);
    Timestamp end = reportDayEndUtc(QDate(2026, 3, 8), kMaputo);
};

} // namespace

class TestOverviewProducts : public QObject {
    Q_OBJECT

private slots:
    void followsEachChangeAsAFreshReadGives()
    {
        Stocked shop;
        AppDatabase &db = *shop.db;
        QVERIFY(shop.agrees("first read"));
        const quint64 reads = OverviewProducts::fullReads(db);
        QCOMPARE(reads, quint64(1));

        // What a shop does all day is followed row by row.
        shop.setBalance(QStringLiteral("p-a"), shop.warehouseId, 500);
        QVERIFY(shop.agrees("a balance moved"));
        shop.setBalance(QStringLiteral("p-b"), QStringLiteral("wh-2"), 4000);
        QVERIFY(shop.agrees("a first balance"));
        shop.addProduct(QStringLiteral("p-f"), QStringLiteral("Açúcar"));
        QVERIFY(shop.agrees("a product added"));
        db.execute(QStringLiteral("UPDATE products SET name = 'Aardvark', cost_minor = 3, minimum_stock_milli = 9000 "
                                  "WHERE id = 'p-d'"));
        QVERIFY(shop.agrees("a product edited"));
        shop.deleteProduct(QStringLiteral("p-e"));
        QVERIFY(shop.agrees("a product archived"));
        shop.addSale(QStringLiteral("s-3"), at(8, 9), QStringLiteral("paid"), 100, 0, 100,
                     {{QStringLiteral("p-f"), QStringLiteral("Açúcar"), 9000, 100}});
        QVERIFY(shop.agrees("a sale"));
        QCOMPARE(OverviewProducts::fullReads(db), reads);

        // Rows gone are only known by reading everything again.
        db.execute(QStringLiteral("DELETE FROM inventory_balances WHERE product_id = 'p-a'"));
        QVERIFY(shop.agrees("balances removed"));
        QCOMPARE(OverviewProducts::fullReads(db), reads + 1);

        // Another company's products, then this one's again.
        shop.addOtherCompany();
        db.execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name) "
                                  "VALUES ('p-other', 1, 1, 'd', 'company-2', 'Alheio')"));
        QCOMPARE(dashboardProductFigures(db, QStringLiteral("company-2")),
                 freshFigures(db, QStringLiteral("company-2")));
        QVERIFY(shop.agrees("back to the first company"));
    }

    // The read ahead of the overview runs on a connection of its own: what
    // this one writes right after it, while it may still be reading, is
    // followed as any later change, without a second whole read.
    void aReadAheadFollowsWhatCameAfterIt()
    {
        Stocked shop;
        AppDatabase &db = *shop.db;
        OverviewProducts::prepare(db);
        shop.setBalance(QStringLiteral("p-a"), shop.warehouseId, 500);
        shop.addProduct(QStringLiteral("p-f"), QStringLiteral("Açúcar"));
        db.execute(QStringLiteral("UPDATE products SET name = 'Aardvark', cost_minor = 3 WHERE id = 'p-d'"));
        QVERIFY(shop.agrees("after the read ahead"));
        QCOMPARE(OverviewProducts::fullReads(db), quint64(1));
        // Read already: a second read ahead only follows.
        shop.deleteProduct(QStringLiteral("p-e"));
        OverviewProducts::prepare(db);
        QVERIFY(shop.agrees("read ahead again"));
        QCOMPARE(OverviewProducts::fullReads(db), quint64(1));
    }

    // Inside a transaction that wrote them, what is not committed yet counts,
    // as the tables' statement counts it.
    void anOpenTransactionsWritesCount()
    {
        Stocked shop;
        AppDatabase &db = *shop.db;
        QVERIFY(shop.agrees("before"));
        db.transaction([&] {
            shop.setBalance(QStringLiteral("p-d"), shop.warehouseId, 700);
            db.execute(QStringLiteral("UPDATE products SET name = '0 primeiro' WHERE id = 'p-c'"));
            QVERIFY(!OverviewProducts::use(db, shop.companyId, [](const OverviewProducts::Snapshot &) {}));
            QVERIFY(shop.agrees("inside"));
        });
        QVERIFY(shop.agrees("after"));
    }
};

QTEST_GUILESS_MAIN(TestOverviewProducts)
#include "test_overview_products.moc"
