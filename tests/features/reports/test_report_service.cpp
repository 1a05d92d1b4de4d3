/*
 * Checks the figures and lists that ReportService reads from the database for a company and a time
 * window. ReportData fills a shop with sales, cash entries and stock movements inside and outside
 * one window, and the tests compare the answers with sums worked out by hand, with each other, or
 * with a plain grouped SQL query. Windows are half open, from the local midnight that starts the
 * first day to the one that ends the last, so an entry exactly on the end is left out. The day
 * helpers are also checked on their own, without a database.
 */
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_service.h"
#include "features/reports/report_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::ReportShop;

namespace {

// Maputo is two hours ahead of UTC, so a local day runs from 22:00 to 22:00 UTC, and a sale before
// 02:00 still has the previous UTC date.
const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

Timestamp at(int day, int hour, int minute = 0, int second = 0)
{
    return Timestamp::fromDateTime(
        QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), kMaputo));
}

// Three local days, 6 to 8 March 2026 (Maputo, UTC+2), with sales on both
// sides of every boundary: what each figure must be is worked out below.
struct ReportData : ReportShop {
    ReportData()
    {
        // Names matter to the rankings: beans, brown rice and Zebra are never sold, so they tie at
        // zero and go by name, and the lower-case name shows whether case counts in that order.
        addProduct(QStringLiteral("p-rice"), QStringLiteral("Arroz"));
        addProduct(QStringLiteral("p-salt"), QStringLiteral("Sal"));
        addProduct(QStringLiteral("p-oil"), QStringLiteral("Óleo"));
        addProduct(QStringLiteral("p-bean"), QStringLiteral("Feijão"));
        addProduct(QStringLiteral("p-brown"), QStringLiteral("arroz integral"));
        addProduct(QStringLiteral("p-zebra"), QStringLiteral("Zebra"));
        addProduct(QStringLiteral("p-old"), QStringLiteral("Antigo"));
        addOtherCompany();

        // A line holds product, description, quantity in thousandths and total in hundredths: two
        // units for 80.00 here. The description, Arroz 5kg, differs from the product's name,
        // Arroz, so the tests can tell which one a report shows.
        const Line rice2{QStringLiteral("p-rice"), QStringLiteral("Arroz 5kg"), 2000, 8000};
        const Line salt{QStringLiteral("p-salt"), QStringLiteral("Sal; fino"), 1000, 2000};
        const Line oil{QStringLiteral("p-oil"), QStringLiteral("Óleo"), 1500, 20000};
        const Line rice1{QStringLiteral("p-rice"), QStringLiteral("Arroz 5kg"), 1000, 3000};
        const Line old{QStringLiteral("p-old"), QStringLiteral("Antigo"), 9000, 9000};

        // One second before the window opens, so it must not count. The three amounts are the
        // total, the cost and the sum paid.
        addSale(QStringLiteral("before"), at(5, 23, 59, 59), QStringLiteral("paid"), 5000, 1000, 5000, {rice1});
        // Exactly on the start, which belongs to the window. Its lines of 8000 and 2000 add up to
        // its total of 10000; the list and the KPIs agree only while the counted sales keep this
        // match.
        addSale(QStringLiteral("s2"), at(6, 0), QStringLiteral("paid"), 10000, 6000, 10000, {rice2, salt});
        // 23:30 UTC on the 6th, 01:30 on the 7th in the shop: a local-day sale.
        addSale(QStringLiteral("s3"), at(7, 1, 30), QStringLiteral("partially_paid"), 20000, 12000, 5000, {oil});
        // This sale and the next three lie inside the window and are left out for their status or,
        // in the last case, for being deleted.
        addSale(QStringLiteral("cancelled"), at(7, 10), QStringLiteral("cancelled"), 7000, 100, 7000, {rice1});
        addSale(QStringLiteral("refunded"), at(7, 11), QStringLiteral("refunded"), 7000, 100, 7000, {rice1});
        addSale(QStringLiteral("draft"), at(7, 11, 30), QStringLiteral("draft"), 7000, 100, 0, {rice1});
        addSale(QStringLiteral("deleted"), at(7, 12), QStringLiteral("paid"), 7000, 100, 7000, {rice1}, true);
        addSale(QStringLiteral("old"), at(7, 13), QStringLiteral("paid"), 9000, 0, 9000, {old});
        addSale(QStringLiteral("s6"), at(8, 23, 59, 59), QStringLiteral("paid"), 3000, 1000, 3000, {rice1});
        addSale(QStringLiteral("at-end"), at(9, 0), QStringLiteral("paid"), 9999, 1, 9999, {rice1});
        addSale(QStringLiteral("other"), at(7, 9), QStringLiteral("paid"), 4444, 1, 4444,
                {{QStringLiteral("p-x"), QStringLiteral("Alheio"), 1000, 4444}}, false, QStringLiteral("company-2"));
        // A live sale of a product deleted since: its money counts, the product
        // no longer ranks.
        deleteProduct(QStringLiteral("p-old"));

        // The sign gives the direction: inside the window 10000 and 5000 come in and 1500 goes
        // out. The first and last entries lie outside it.
        const QString session = openCashSession();
        addCash(session, at(5, 23), 500);
        addCash(session, at(6, 0), 10000);
        addCash(session, at(7, 1, 30), -1500);
        addCash(session, at(8, 18), 5000);
        addCash(session, at(9, 0), -700);

        addMovement(QStringLiteral("p-rice"), at(5, 22), QStringLiteral("purchase"), 100);
        addMovement(QStringLiteral("p-rice"), at(6, 0), QStringLiteral("sale"), -2000);
        addMovement(QStringLiteral("p-salt"), at(6, 0), QStringLiteral("sale"), -1000);
        addMovement(QStringLiteral("p-rice"), at(6, 9), QStringLiteral("purchase"), 5000);
        addMovement(QStringLiteral("p-oil"), at(7, 1, 30), QStringLiteral("sale"), -1500);
        addMovement(QStringLiteral("p-rice"), at(9, 0), QStringLiteral("sale"), -1000);
    }

    // These initialisers run after the ReportShop base is built and before the constructor body.
    // The end is the local midnight that starts 9 March, where the at-end sale stands.
    Timestamp start = reportDayStartUtc(QDate(2026, 3, 6), kMaputo);
    Timestamp end = reportDayEndUtc(QDate(2026, 3, 8), kMaputo);
};

} // namespace

class TestReportService : public QObject {
    Q_OBJECT

private slots:
    void dayWindowsAreTheShopsMidnights()
    {
        QCOMPARE(reportDayStartUtc(QDate(2026, 3, 6), kMaputo), Timestamp::fromSeconds(1772748000)); // 5 Mar 22:00Z
        QCOMPARE(reportDayEndUtc(QDate(2026, 3, 8), kMaputo), Timestamp::fromSeconds(1773007200));   // 8 Mar 22:00Z
        const Timestamp newYear = reportDayEndUtc(QDate(2025, 12, 31), kMaputo);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(newYear.millis(), kMaputo),
                 QDateTime(QDate(2026, 1, 1), QTime(0, 0), kMaputo));
        QCOMPARE(reportInclusiveEnd(newYear, kMaputo).date(), QDate(2025, 12, 31));
        // Where a day has 23 hours the window still ends on the day asked for.
        const QTimeZone lisbon(QByteArrayLiteral("Europe/Lisbon"));
        // Lisbon skips an hour on 29 March 2026. Taking a fixed 24 hours off the window's end,
        // midnight of the 30th, would give 23:00 on the 28th, the wrong day.
        QCOMPARE(reportInclusiveEnd(reportDayEndUtc(QDate(2026, 3, 29), lisbon), lisbon).date(), QDate(2026, 3, 29));
    }

    void salesListsTheCountedLinesInOrder()
    {
        ReportData shop;
        const auto rows = ReportService(*shop.db).sales(shop.companyId, shop.start, shop.end);
        // Rows go by sale time, and the lines of s2 keep the order they were added in. The stored
        // partially_paid comes back as unpaid, the text is the line's description, and the line of
        // the deleted product is still listed.
        const std::vector<SalesReportRow> expected{
            {QStringLiteral("Arroz 5kg"), 2000, QStringLiteral("FT s2"), QStringLiteral("paid"), at(6, 0), 8000},
            {QStringLiteral("Sal; fino"), 1000, QStringLiteral("FT s2"), QStringLiteral("paid"), at(6, 0), 2000},
            {QStringLiteral("Óleo"), 1500, QStringLiteral("FT s3"), QStringLiteral("unpaid"), at(7, 1, 30), 20000},
            {QStringLiteral("Antigo"), 9000, QStringLiteral("FT old"), QStringLiteral("paid"), at(7, 13), 9000},
            {QStringLiteral("Arroz 5kg"), 1000, QStringLiteral("FT s6"), QStringLiteral("paid"), at(8, 23, 59, 59),
             3000},
        };
        QCOMPARE(rows, expected);
    }

    void everyFigureCountsTheSameSales()
    {
        ReportData shop;
        ReportService service(*shop.db);
        // s2 + s3 (on credit) + old + s6; cancelled, refunded, draft, deleted,
        // other company and both ends outside are left out.
        const SalesKpis kpis = service.salesKpis(shop.companyId, shop.start, shop.end);
        // Revenue is 42000, cost 19000 and the count 4. The sale on credit adds its full total of
        // 20000, not the 5000 paid.
        QCOMPARE(kpis, (SalesKpis{10000 + 20000 + 9000 + 3000, 6000 + 12000 + 0 + 1000, 4}));
        QCOMPARE(kpis.averageSaleMinor(), 42000 / 4);
        QCOMPARE(kpis.margin(), (42000.0 - 19000.0) / 42000.0);

        const RevenueSeries series = service.revenueSeries(shop.companyId, shop.start, shop.end);
        QCOMPARE(series.bucketDays, 1);
        // The sale at 01:30 on the 7th goes into the second bucket, although in UTC it was still
        // the 6th.
        QCOMPARE(series.values, (std::vector<qint64>{10000, 20000 + 9000, 3000}));

        // The list's lines sum to the same revenue.
        qint64 listed = 0;
        for (const auto &row : service.sales(shop.companyId, shop.start, shop.end))
            listed += row.totalMinor;
        QCOMPARE(listed, kpis.revenueMinor);
    }

    // The counted-sales condition must stay the one the partial index holds,
    // or every long window falls back to reading each sale and its lines.
    void countedSalesReadThroughTheirIndexes()
    {
        ReportData shop;
        const QString sql = QStringLiteral("EXPLAIN QUERY PLAN SELECT si.product_id, SUM(si.quantity_milli) FROM sales s "
                                           "JOIN sale_items si ON si.sale_id = s.id WHERE s.company_id = ? "
                                           "AND s.created_at >= ? AND s.created_at < ? AND ")
                            + ReportService::countedSales() + QStringLiteral(" GROUP BY si.product_id");
        QString plan;
        for (const ResultRow &row : shop.db->select(sql, {shop.companyId, shop.start.sqlSeconds(), shop.end.sqlSeconds()}))
            plan += row.text(u"detail") + u'\n';
        // COVERING means that the index alone answers its part of the query. Were the condition to
        // need a column the index lacks, the word would leave the plan even if the index were
        // still used.
        QVERIFY2(plan.contains(QLatin1String("COVERING INDEX idx_sales_counted")), qPrintable(plan));
        QVERIFY2(plan.contains(QLatin1String("COVERING INDEX idx_sale_items_sold")), qPrintable(plan));
    }

    void rankingsListLiveProductsBothWays()
    {
        ReportData shop;
        ReportService service(*shop.db);
        using R = ProductSalesRanking;
        // Quantity decides, not money: Arroz sold 2000 + 1000 and leads, although Óleo brought in
        // more. Ties go by name without regard to case, so arroz integral precedes Feijão. Only
        // five rows are given, which leaves out Zebra, and the deleted product is missing despite
        // its 9000.
        const std::vector<R> best{{QStringLiteral("Arroz"), 3000, 11000},
                                  {QStringLiteral("Óleo"), 1500, 20000},
                                  {QStringLiteral("Sal"), 1000, 2000},
                                  {QStringLiteral("arroz integral"), 0, 0},
                                  {QStringLiteral("Feijão"), 0, 0}};
        QCOMPARE(service.productRanking(shop.companyId, shop.start, shop.end), best);
        // Only the order by quantity turns round; products tied at zero still go by name from A to
        // Z. Arroz, now sixth, drops out.
        const std::vector<R> least{{QStringLiteral("arroz integral"), 0, 0},
                                   {QStringLiteral("Feijão"), 0, 0},
                                   {QStringLiteral("Zebra"), 0, 0},
                                   {QStringLiteral("Sal"), 1000, 2000},
                                   {QStringLiteral("Óleo"), 1500, 20000}};
        QCOMPARE(service.productRanking(shop.companyId, shop.start, shop.end, true), least);
        const ProductRankings both = service.productRankings(shop.companyId, shop.start, shop.end);
        QCOMPARE(both.best, best);
        QCOMPARE(both.least, least);
    }

    // A window of many sales is read in slices at once and summed per
    // product as its lines arrive: the sums equal one grouped pass's.
    void rankingsOfManySalesEqualOneGroupedPass()
    {
        ReportData shop;
        shop.db->transaction([&] {
            // The recursive query counts i from 0 to 29999, one sale every 8 seconds: the last
            // comes 239992 seconds after the start, inside the window's 259200. One in seven is
            // cancelled and must not count, while the partially paid ones must.
            shop.db->execute(
                QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                               "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999) "
                               "SELECT 'bulk-' || i, ? + i * 8, ? + i * 8, ?, ?, ?, 'B-' || i, "
                               "CASE i % 7 WHEN 3 THEN 'cancelled' WHEN 5 THEN 'partially_paid' ELSE 'paid' END, "
                               "100, 100, 50, 100, ? FROM n"),
                {shop.start.sqlSeconds(), shop.start.sqlSeconds(), shop.deviceId, shop.companyId, shop.warehouseId,
                 shop.userId});
            // Each sale gets two lines, and the remainder of rowid + k sends them to two different
            // products. Quantities run from 250 to 254 and from 500 to 504, so a line lost or
            // counted twice changes a sum.
            shop.db->execute(QStringLiteral(
                "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, unit_price_minor, "
                "unit_cost_minor, total_minor) SELECT s.id || '-' || k.k, s.id, "
                "CASE (s.rowid + k.k) % 3 WHEN 0 THEN 'p-salt' WHEN 1 THEN 'p-bean' ELSE 'p-zebra' END, 'x', "
                "250 * k.k + s.rowid % 5, 0, 0, 10 * k.k + s.rowid % 3 "
                "FROM sales s, (SELECT 1 AS k UNION ALL SELECT 2) k WHERE s.id LIKE 'bulk-%'"));
        });
        // The sales conditions stand in the join and not in WHERE, so a product without sales
        // keeps its row and COALESCE turns its missing sums into 0. ORDER BY 2 sorts by the second
        // column, the quantity.
        const QString grouped = QStringLiteral(
            "SELECT p.name, COALESCE(SUM(si.quantity_milli), 0), COALESCE(SUM(si.total_minor), 0) FROM products p "
            "LEFT JOIN (sale_items si JOIN sales s ON s.id = si.sale_id AND s.company_id = ?1 AND s.created_at >= ?2 "
            "AND s.created_at < ?3 AND ")
            + ReportService::countedSales()
            + QStringLiteral(") ON si.product_id = p.id WHERE p.company_id = ?1 AND p.deleted_at IS NULL "
                             "GROUP BY p.id ORDER BY 2 %1, p.name COLLATE NOCASE, p.id LIMIT 5");
        // The direction goes in as text at %1, because SQL cannot bind a keyword as it binds the
        // values for ?1 to ?3.
        const auto expected = [&](const char *order) {
            std::vector<ProductSalesRanking> ranking;
            for (const ResultRow &row : shop.db->select(grouped.arg(QLatin1String(order)),
                                                        {shop.companyId, shop.start.sqlSeconds(), shop.end.sqlSeconds()}))
                ranking.push_back({row.at(0).toText(), row.at(1).toInteger(), row.at(2).toInteger()});
            return ranking;
        };
        const ProductRankings both = ReportService(*shop.db).productRankings(shop.companyId, shop.start, shop.end);
        QCOMPARE(both.best, expected("DESC"));
        QCOMPARE(both.least, expected("ASC"));
        // The fixture's own best seller reaches only 3000, so passing this limit shows that the
        // bulk sales were really counted.
        QVERIFY(both.best.front().quantityMilli > 1000000);
    }

    // Thousands of products whose ids share prefixes and differ in length,
    // each sold the same: a line added to another product's sums would lift
    // one product to the top of the best sellers and drop another to 0.
    void rankingsKeepEachOfManyProductsApart()
    {
        ReportData shop;
        shop.db->transaction([&] {
            shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = ?"), {shop.start.sqlSeconds()});
            // An id is the first i % 59 characters of the string followed by i, so 61 gives ab61.
            // Names are padded to five digits, which makes their text order the order of i.
            shop.db->execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name) "
                               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                               "SELECT substr('abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ', 1, i % 59) || i, "
                               "1, 1, ?, ?, printf('N%05d', i) FROM n"),
                {shop.deviceId, shop.companyId});
            // 24000 sales over 3000 products make eight each. At 9 seconds apart, the last comes
            // 215991 seconds after the start, still inside the window.
            shop.db->execute(
                QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                               "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 23999) "
                               "SELECT 'many-' || i, ? + i * 9, ? + i * 9, ?, ?, ?, 'M-' || i, 'paid', 10, 10, 5, 10, ? "
                               "FROM n"),
                {shop.start.sqlSeconds(), shop.start.sqlSeconds(), shop.deviceId, shop.companyId, shop.warehouseId,
                 shop.userId});
            // The sale's number starts at character 6, and its remainder by 3000 picks the
            // product: many-3061 goes to ab61. This repeats the id formula of the product insert,
            // so the two must change together.
            shop.db->execute(QStringLiteral(
                "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, unit_price_minor, "
                "unit_cost_minor, total_minor) SELECT s.id || '-1', s.id, "
                "substr('abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ', 1, (CAST(substr(s.id, 6) AS INTEGER) % 3000) "
                "% 59) || (CAST(substr(s.id, 6) AS INTEGER) % 3000), 'x', 1000, 0, 0, 10 "
                "FROM sales s WHERE s.id LIKE 'many-%'"));
        });
        std::vector<ProductSalesRanking> expected;
        // Eight lines of 1000 and 10 make 8000 and 80 for every product. With all of them tied,
        // the name decides in both directions, so both lists are N00000 to N00004.
        for (int i = 0; i < 5; ++i)
            expected.push_back({QStringLiteral("N%1").arg(i, 5, 10, QLatin1Char('0')), 8000, 80});
        const ProductRankings both = ReportService(*shop.db).productRankings(shop.companyId, shop.start, shop.end);
        QCOMPARE(both.best, expected);
        QCOMPARE(both.least, expected);
    }

    void operationalTotalsAreMagnitudesInTheWindow()
    {
        ReportData shop;
        const auto totals = ReportService(*shop.db).operationalTotals(shop.companyId, shop.start, shop.end);
        // Money paid out and stock sold are stored as negative numbers and come back positive:
        // 15000 in, 1500 out, 5000 bought, 4500 sold.
        QCOMPARE(totals, (PeriodOperationalTotals{10000 + 5000, 1500, 5000, 2000 + 1000 + 1500}));
    }

    void stockListsEveryBalanceByteOrdered()
    {
        ReportShop shop;
        shop.addWarehouse(QStringLiteral("wh-2"), QStringLiteral("B01"));
        shop.addProduct(QStringLiteral("p-a"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-b"), QStringLiteral("arroz integral"));
        shop.addProduct(QStringLiteral("p-c"), QStringLiteral("Sal"));
        shop.addProduct(QStringLiteral("p-d"), QStringLiteral("Apagado"));
        shop.setBalance(QStringLiteral("p-a"), shop.warehouseId, 5000);
        shop.setBalance(QStringLiteral("p-a"), QStringLiteral("wh-2"), 0);
        shop.setBalance(QStringLiteral("p-b"), shop.warehouseId, 250);
        shop.setBalance(QStringLiteral("p-c"), shop.warehouseId, -1000);
        shop.setBalance(QStringLiteral("p-d"), shop.warehouseId, 7000);
        shop.deleteProduct(QStringLiteral("p-d"));
        const auto rows = ReportService(*shop.db).stock(shop.companyId);
        QCOMPARE(rows.size(), size_t(4));
        QCOMPARE(rows[0].productName, QStringLiteral("Arroz"));
        // The two Arroz balances, one per warehouse, are not merged. Their order between
        // themselves is left open, so only their sum is checked.
        QCOMPARE(rows[0].quantityMilli + rows[1].quantityMilli, 5000);
        QCOMPARE(rows[2], (StockReportRow{QStringLiteral("Sal"), -1000}));
        // In byte order lower-case letters follow capitals, so this name comes after Sal, unlike
        // in the rankings, which ignore case.
        QCOMPARE(rows[3], (StockReportRow{QStringLiteral("arroz integral"), 250}));
    }

    // The screen reads the first rows, the number of sales and of stock rows
    // without the whole report: each as the whole report gives it, over
    // empty days, a midnight in the shop's zone, every kind of sale that does
    // not count, and a counted sale without lines.
    void theScreensReadsAreTheWholeReports()
    {
        ReportData shop;
        // A sale without lines gives no row in the list, and documentCount must leave it out too:
        // the documents below stay at six.
        shop.addSale(QStringLiteral("no-lines"), at(7, 14), QStringLiteral("paid"), 100, 0, 100);
        ReportService service(*shop.db);
        const Timestamp from = reportDayStartUtc(QDate(2026, 3, 2), kMaputo);
        const Timestamp to = reportDayEndUtc(QDate(2026, 3, 12), kMaputo);
        const std::vector<SalesReportRow> lines = service.sales(shop.companyId, from, to);
        const std::vector<SalesReportRow> whole = salesReportRowsByDay(lines, from, to, kMaputo);
        QCOMPARE(whole.size(), size_t(7 + 6)); // seven lines, six days without
        // By day, three empty days come first: 3 stops just before the first sale, 4 takes it in,
        // 10 ends with the last line, and 16 and 200 ask for more than the 13 rows there are.
        for (int count : {0, 1, 3, 4, 5, 9, 10, 16, 200}) {
            // The list is taken by value, so cutting it leaves the full one whole for the next
            // count. The minimum keeps resize from padding a short list with blank rows.
            const auto first = [count](std::vector<SalesReportRow> rows) {
                rows.resize(std::min(rows.size(), size_t(count)));
                return rows;
            };
            QCOMPARE(service.firstSales(shop.companyId, from, to, count), first(lines));
            QCOMPARE(service.firstRowsByDay(shop.companyId, from, to, kMaputo, count), first(whole));
        }
        // A set, because s2 has two lines under one document number: seven lines give six
        // documents.
        QSet<QString> documents;
        for (const SalesReportRow &line : lines)
            documents.insert(line.documentNumber);
        QCOMPARE(documents.size(), 6);
        QCOMPARE(service.documentCount(shop.companyId, from, to), qint64(documents.size()));
        QCOMPARE(service.documentCount(shop.companyId, shop.start, shop.end), qint64(4));

        shop.addWarehouse(QStringLiteral("wh-2"), QStringLiteral("B01"));
        shop.setBalance(QStringLiteral("p-rice"), shop.warehouseId, 5000);
        shop.setBalance(QStringLiteral("p-rice"), QStringLiteral("wh-2"), 0);
        shop.setBalance(QStringLiteral("p-old"), shop.warehouseId, 7000); // a deleted product's
        QVERIFY(service.stock(shop.companyId).size() >= 2);
        QCOMPARE(service.stockCount(shop.companyId), qint64(service.stock(shop.companyId).size()));
        // Kept between reads, and read again once a balance is written.
        shop.setBalance(QStringLiteral("p-salt"), QStringLiteral("wh-2"), 10);
        QCOMPARE(service.stockCount(shop.companyId), qint64(service.stock(shop.companyId).size()));
    }

    void emptyWindowGivesZeros()
    {
        ReportData shop;
        ReportService service(*shop.db);
        const Timestamp from = reportDayStartUtc(QDate(2026, 4, 1), kMaputo);
        const Timestamp to = reportDayEndUtc(QDate(2026, 4, 30), kMaputo);
        QVERIFY(service.sales(shop.companyId, from, to).empty());
        QCOMPARE(service.salesKpis(shop.companyId, from, to), SalesKpis{});
        QCOMPARE(service.salesKpis(shop.companyId, from, to).margin(), 0.0);
        const RevenueSeries series = service.revenueSeries(shop.companyId, from, to);
        // Thirty days are too many for one bucket each, so a bucket takes two days, and all 15 are
        // present with 0.
        QCOMPARE(series.bucketDays, 2);
        QCOMPARE(series.values, std::vector<qint64>(15, 0));
        QCOMPARE(service.productRanking(shop.companyId, from, to).size(), size_t(5));
        // start == end is one day with nothing in it.
        QCOMPARE(service.revenueSeries(shop.companyId, from, from).values, std::vector<qint64>{0});
    }

    void revenueSeriesShapes_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("buckets");
        QTest::addColumn<int>("bucketDays");
        // Each entry is days, buckets and days per bucket. The bucket length is days / 24 rounded
        // up, so 90 days give 4, and 90 / 4 rounded up gives 23 buckets. Past 3660 days the shape
        // stops growing, so 5000 matches 3660.
        const int shapes[][3] = {{1, 1, 1},   {7, 7, 1},    {24, 24, 1},    {25, 13, 2},  {30, 15, 2},
                                 {31, 16, 2}, {90, 23, 4},  {365, 23, 16},  {3660, 24, 153}, {5000, 24, 153}};
        for (const auto &s : shapes)
            QTest::addRow("%d days", s[0]) << s[0] << s[1] << s[2];
    }

    void revenueSeriesShapes()
    {
        QFETCH(int, days);
        QFETCH(int, buckets);
        QFETCH(int, bucketDays);
        ReportShop shop;
        const QDate first(2020, 1, 1);
        // The last day's last second lands in the last bucket.
        const Timestamp end = reportDayEndUtc(first.addDays(std::min(days, 3660) - 1), kMaputo);
        shop.addSale(QStringLiteral("last"), Timestamp::fromSeconds(end.sqlSeconds() - 1), QStringLiteral("paid"), 700,
                     0, 700);
        const RevenueSeries series =
            ReportService(*shop.db).revenueSeries(shop.companyId, reportDayStartUtc(first, kMaputo),
                                                  days > 3660 ? reportDayEndUtc(first.addDays(days - 1), kMaputo) : end);
        QCOMPARE(int(series.values.size()), buckets);
        QCOMPARE(series.bucketDays, bucketDays);
        // For 5000 days the sale, at the end of day 3660, is not at the end of the window asked
        // for, so that case checks the shape alone.
        if (days <= 3660)
            QCOMPARE(series.values.back(), 700);
    }

    void rowsByDayFillDaysWithoutSales()
    {
        const Timestamp from = reportDayStartUtc(QDate(2026, 3, 6), kMaputo);
        const Timestamp to = reportDayEndUtc(QDate(2026, 3, 8), kMaputo);
        // In UTC this is 23:30 on the 6th; by local day it belongs to the 7th and leaves the 6th
        // empty.
        const SalesReportRow a{QStringLiteral("A"), 1000, QStringLiteral("FT 1"), QStringLiteral("paid"), at(7, 1, 30), 5};
        const SalesReportRow b{QStringLiteral("B"), 1000, QStringLiteral("FT 2"), QStringLiteral("paid"), at(7, 23, 59), 6};
        // Exactly on the window's end, so it is dropped and adds no row for the 9th.
        const SalesReportRow outside{QStringLiteral("C"), 1000, QStringLiteral("FT 3"), QStringLiteral("paid"), at(9, 0), 7};
        const auto rows = salesReportRowsByDay({a, b, outside}, from, to, kMaputo);
        QCOMPARE(rows.size(), size_t(4));
        QVERIFY(rows[0].isPlaceholder());
        // A placeholder carries the local midnight of its own day as its time.
        QCOMPARE(rows[0].createdAt, from);
        QCOMPARE(rows[1], a);
        QCOMPARE(rows[2], b);
        QVERIFY(rows[3].isPlaceholder());
        QCOMPARE(rows[3].createdAt, at(8, 0));
        // A window that ends before it starts gives no rows, not even placeholders.
        QVERIFY(salesReportRowsByDay({a}, to, from, kMaputo).empty());
        // One day: one placeholder.
        QCOMPARE(salesReportRowsByDay({}, from, reportDayEndUtc(QDate(2026, 3, 6), kMaputo), kMaputo).size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestReportService)
#include "test_report_service.moc"
