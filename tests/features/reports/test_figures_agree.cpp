// The dashboard and the reports page read their sales figures from
// ReportService, the finance page from FinanceService. A shop owner compares
// them: for every state a sale can be in, all three must count it alike.

#include "features/finance/domain/finance_service.h"
#include "features/reports/domain/report_service.h"
#include "features/sales/sales_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Two units of rice at 50,00 (cost 25,00 each); what happened to the sale after.
QString sellInState(SalesShop &shop, const QString &state)
{
    // 2000 thousandths at 5000 minor units each come to 10000, the sum that the payments in each
    // branch below add up to, such as 4000 in cash and 6000 on credit.
    const std::vector<SaleLineInput> lines{saleLine(kArroz, 2000, 5000)};
    const auto cash = [](qint64 minor) { return paid(QStringLiteral("cash"), minor); };
    const auto credit = [](qint64 minor) { return paid(QStringLiteral("credit"), minor); };
    QString sale;
    // States that begin as an ordinary cash sale, such as "refunded" or "deleted", take the last
    // branch. An unknown state name ends there too and stays a paid sale, with no error.
    if (state == u"partly paid")
        sale = shop.sell(lines, {cash(4000), credit(6000)}, true);
    else if (state == u"credit")
        sale = shop.sell(lines, {credit(10000)}, true);
    else
        sale = shop.sell(lines, {cash(10000)});

    // A refused return throws, so the test stops there instead of comparing figures for a sale
    // that never reached its state.
    const auto giveBack = [&](qint64 milli) {
        if (shop.giveBack(sale, {{shop.itemOf(sale), milli, true}}).isFailure())
            throw std::runtime_error("return refused");
    };
    if (state == u"partly refunded") {
        // One of the two units comes back, which is 5000 of the 10000 and the amount the returns
        // column expects.
        giveBack(1000);
    } else if (state == u"refunded") {
        giveBack(2000);
    } else if (state == u"reversed") {
        if (shop.reverse(sale).isFailure())
            throw std::runtime_error("reversal refused");
    } else if (state == u"partly refunded, then reversed") {
        // The return has to come first, so that the reversal meets a sale that already has one.
        // The expected returns are then 0, not 5000.
        giveBack(1000);
        if (shop.reverse(sale).isFailure())
            throw std::runtime_error("reversal refused");
    } else if (state == u"deleted") {
        // Only deleted_at changes. The status and payments stay those of a paid sale, so the
        // deletion mark alone must keep it out of the figures.
        shop.db->execute(QStringLiteral("UPDATE sales SET deleted_at = created_at WHERE id = ?"), {sale});
    }
    return sale;
}

} // namespace

// Each data row names the states to sell in and the totals they should give. The test makes one
// sale per state in a new shop, asks both services about the same period, and compares every
// answer with the row's figures rather than the services with each other, so a failure shows which
// one is off.
class TestFiguresAgree : public QObject {
    Q_OBJECT

private slots:
    void everyPageCountsASaleAlike_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<qint64>("revenue");
        QTest::addColumn<qint64>("returns");
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<qint64>("count");
        QTest::newRow("paid") << QStringList{"paid"} << qint64(10000) << qint64(0) << qint64(5000) << qint64(1);
        QTest::newRow("partly paid") << QStringList{"partly paid"} << qint64(10000) << qint64(0) << qint64(5000)
                                     << qint64(1);
        QTest::newRow("credit") << QStringList{"credit"} << qint64(10000) << qint64(0) << qint64(5000) << qint64(1);
        // The sale counts whole; its return is taken off the net figures.
        QTest::newRow("partly refunded") << QStringList{"partly refunded"} << qint64(10000) << qint64(5000)
                                         << qint64(5000) << qint64(1);
        // A full return takes the sale out altogether: revenue and returns are both 0, not 10000
        // against 10000.
        QTest::newRow("refunded") << QStringList{"refunded"} << qint64(0) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("reversed") << QStringList{"reversed"} << qint64(0) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("partly refunded, then reversed")
            << QStringList{"partly refunded, then reversed"} << qint64(0) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("deleted") << QStringList{"deleted"} << qint64(0) << qint64(0) << qint64(0) << qint64(0);
        // Four of the eight sales count, giving 4 × 10000 revenue and 4 × 5000 cost. Only the
        // partly refunded one adds returns.
        QTest::newRow("every state in one shop")
            << QStringList{"paid", "partly paid", "credit", "partly refunded", "refunded", "reversed",
                           "partly refunded, then reversed", "deleted"}
            << qint64(40000) << qint64(5000) << qint64(20000) << qint64(4);
    }

    void everyPageCountsASaleAlike()
    {
        QFETCH(QStringList, states);
        QFETCH(qint64, revenue);
        QFETCH(qint64, returns);
        QFETCH(qint64, cost);
        QFETCH(qint64, count);
        SalesShop shop;
        shop.openTill();
        for (const QString &state : states)
            sellInState(shop, state);
        // The range reaches 86400 seconds, one day, to either side of the shop's time. Both
        // services get the same bounds, so a difference can't come from the period.
        const Timestamp start = Timestamp::fromSeconds(kShopTime.sqlSeconds() - 86400);
        const Timestamp end = Timestamp::fromSeconds(kShopTime.sqlSeconds() + 86400);

        const FinanceSummary finance = FinanceService(*shop.db).summary(start, end);
        ReportService reports(*shop.db);
        const SalesKpis kpis = reports.salesKpis(shop.companyId, start, end);
        // The report's lines, the chart and the income list come in pieces, so each is summed. A
        // sale missing from one of them, or counted twice, shows in its sum.
        qint64 listed = 0;
        for (const SalesReportRow &row : reports.sales(shop.companyId, start, end))
            listed += row.totalMinor;
        qint64 charted = 0;
        for (qint64 bucket : reports.revenueSeries(shop.companyId, start, end).values)
            charted += bucket;
        qint64 income = 0;
        for (const IncomeEntry &entry : FinanceService(*shop.db).income(start, end))
            income += entry.amountMinor;

        // The cost isn't lowered by a return: the partly refunded row gives 10000 - 5000 - 5000 =
        // 0, and the row with every state 40000 - 5000 - 20000 = 15000.
        const qint64 grossProfit = revenue - returns - cost;
        // Finance: "Vendas", "− Devoluções", "Lucro bruto" and the income list.
        QCOMPARE(finance.revenueMinor, revenue);
        QCOMPARE(finance.returnsMinor, returns);
        // Cost is compared only through the gross profit, here and for the reports below.
        QCOMPARE(finance.revenueMinor - finance.returnsMinor - finance.costMinor, grossProfit);
        QCOMPARE(income, revenue);
        // Dashboard and reports: "Total de vendas"/"Receita", "Lucro bruto",
        // the number of sales, the chart and the report's lines.
        QCOMPARE(kpis.revenueMinor, revenue);
        QCOMPARE(kpis.returnsMinor, returns);
        QCOMPARE(kpis.grossProfitMinor(), grossProfit);
        QCOMPARE(kpis.saleCount, count);
        QCOMPARE(charted, revenue);
        QCOMPARE(listed, revenue);
    }
};

// Runs the test without a GUI application. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestFiguresAgree)
#include "test_figures_agree.moc"
