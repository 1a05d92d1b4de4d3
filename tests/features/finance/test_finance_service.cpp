/*
 * Checks the money figures a shop sees for a stretch of time, through summary(), income(),
 * figures() and range() of FinanceService. The free functions insert sales, returns, account
 * movements and expenses straight into the tables at fixed UTC times, so a test picks status,
 * amounts and deletion itself. Periods are then cut at Maputo midnight by localDay() or the report
 * day functions, and their start and end go to the service. Each test that reads the database
 * builds its own Shop, so no rows carry over from one data row to the next.
 */
#include "features/debts/debt_fixture.h"
#include "features/finance/domain/finance_service.h"
#include "features/reports/domain/report_days.h"

#include <QtTest>

// QTest::addColumn and QFETCH carry values through QVariant, which needs the type declared. The
// macro has to stand outside any namespace and before the first use as a column.
Q_DECLARE_METATYPE(korvane::FinanceSummary)

using namespace korvane;
using namespace korvane::test;

namespace {

// Passed explicitly wherever a day is cut, so the results do not depend on the time zone of the
// machine running the tests.
const QTimeZone kMaputo("Africa/Maputo"); // UTC+2 all year

// Seconds since the epoch, the unit the time columns hold. The strings end in Z; without it Qt
// would read them as local time and the rows would shift with the machine.
qint64 utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

// One sale as an aggregate, so a test can leave out the trailing fields. The pointers are
// borrowed: the strings must live until addSaleRow returns. Amounts are in minor units, and paid
// is what the sale has received in total, not just at the till.
struct SaleRow {
    const char *id;
    const char *number;
    const char *at;
    qint64 total;
    qint64 cost;
    qint64 paid;
    const char *status = "paid";
    const char *reversalOf = nullptr;
    bool deleted = false;
};

// Writes the sale alone. A return, a credit movement or a payment that belongs to it must be added
// by the test, and status and paid must be given to match, since nothing here derives them.
void addSaleRow(Shop &shop, const SaleRow &s)
{
    // One time serves as creation, update and, for a deleted row, deletion.
    const qint64 at = utc(s.at);
    shop.db->execute(
        QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                       "customer_id, document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, "
                       "created_by, reversal_of_id, deleted_at) VALUES (?, ?, ?, 'device-1', 'company-1', 'wh-main', "
                       "'cust-1', ?, ?, ?, ?, ?, ?, 'user-1', ?, ?)"),
        {QString::fromLatin1(s.id), at, at, QString::fromLatin1(s.number), QString::fromLatin1(s.status), s.total,
         s.total, s.cost, s.paid, s.reversalOf ? SqlValue(QString::fromLatin1(s.reversalOf)) : SqlValue(),
         s.deleted ? SqlValue(at) : SqlValue()});
}

// The id doubles as the document number. The sale's status and the customer's debt stay as they
// are, so a return that cuts a debt also needs a negative credit_sale movement.
void addReturn(Shop &shop, const char *id, const char *saleId, const char *at, qint64 total, bool deleted = false)
{
    shop.db->execute(QStringLiteral("INSERT INTO sale_returns (id, created_at, updated_at, device_id, company_id, "
                                    "sale_id, document_number, total_minor, reason, created_by, deleted_at) "
                                    "VALUES (?, ?, ?, 'device-1', 'company-1', ?, ?, ?, 'x', 'user-1', ?)"),
                     {QString::fromLatin1(id), utc(at), utc(at), QString::fromLatin1(saleId), QString::fromLatin1(id),
                      total, deleted ? SqlValue(utc(at)) : SqlValue()});
}

// The amount is signed: a credit sale raises the debt with a positive amount, a payment or a cut
// lowers it with a negative one. A null saleId is stored as NULL, a movement on the account that
// belongs to no sale.
void addMovement(Shop &shop, const char *id, const char *saleId, const char *type, const char *at, qint64 amount,
                 bool deleted = false)
{
    shop.db->execute(QStringLiteral("INSERT INTO customer_account_movements (id, created_at, updated_at, device_id, "
                                    "company_id, customer_id, sale_id, type, amount_minor, deleted_at) "
                                    "VALUES (?, ?, ?, 'device-1', 'company-1', 'cust-1', ?, ?, ?, ?)"),
                     {QString::fromLatin1(id), utc(at), utc(at),
                      saleId ? SqlValue(QString::fromLatin1(saleId)) : SqlValue(), QString::fromLatin1(type), amount,
                      deleted ? SqlValue(utc(at)) : SqlValue()});
}

// Callers pass a negative amount, as a payment lowers the debt. The summary shows it as positive:
// -4000 here becomes 4000 received.
void addPayment(Shop &shop, const char *id, const char *saleId, const char *at, qint64 amount, bool deleted = false)
{
    addMovement(shop, id, saleId, "payment", at, amount, deleted);
}

void addExpense(Shop &shop, const char *id, const char *at, qint64 amount, bool deleted = false)
{
    // Every expense uses the category cat-1. OR IGNORE lets the first call create it and later
    // calls pass over the duplicate id.
    shop.db->execute(QStringLiteral("INSERT OR IGNORE INTO expense_categories (id, created_at, updated_at, device_id, "
                                    "company_id, name) VALUES ('cat-1', 0, 0, 'device-1', 'company-1', 'Geral')"));
    shop.db->execute(QStringLiteral("INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, "
                                    "category_id, description, amount_minor, payment_method, created_by, deleted_at) "
                                    "VALUES (?, ?, ?, 'device-1', 'company-1', 'cat-1', 'x', ?, 'cash', 'user-1', ?)"),
                     {QString::fromLatin1(id), utc(at), utc(at), amount, deleted ? SqlValue(utc(at)) : SqlValue()});
}

// Wednesday 12 March 2025 in Maputo runs from 11 March 22:00 to 12 March
// 22:00 UTC. Each row shows one rule; the figures are worked out in the tests.
void addMonth(Shop &shop)
{
    // Sales and movements are written with the fixed customer cust-1, so that customer comes
    // first.
    addCustomerNamed(shop, QStringLiteral("cust-1"), QStringLiteral("Maria"));
    // Last month's credit sale, returned from and paid today.
    addSaleRow(shop, {"H", "VEN-H", "2025-02-20T10:00:00Z", 9000, 5000, 4000, "partially_refunded"});
    // Today.
    addSaleRow(shop, {"A", "VEN-A", "2025-03-12T08:00:00Z", 10000, 6000, 4000, "partially_paid"}); // on credit
    addSaleRow(shop, {"B", "VEN-B", "2025-03-11T22:30:00Z", 5000, 3000, 5000});  // 00:30 local: today
    // A partly refunded sale keeps its full 8000 in revenue; the 2500 given back is counted
    // separately as a return, so the two must not be netted here.
    addSaleRow(shop, {"G", "VEN-G", "2025-03-12T09:00:00Z", 8000, 5000, 8000, "partially_refunded"});
    // 3000 sold and 1000 paid leaves 2000 to receive.
    addSaleRow(shop, {"I", "VEN-I", "2025-03-12T10:00:00Z", 3000, 1000, 1000, "partially_paid"});
    // A fully refunded sale drops out of revenue and cost, so its return has to drop out too, or
    // the 3000 would be taken off without having been added.
    addSaleRow(shop, {"D", "VEN-D", "2025-03-12T11:00:00Z", 3000, 2000, 3000, "refunded"});
    // A cancelled sale and its mirror are both left out. The mirror has status paid, so it is
    // reversal_of_id that must exclude it; counting it alone would lower revenue by 2000.
    addSaleRow(shop, {"E", "VEN-E", "2025-03-12T12:00:00Z", 2000, 1000, 2000, "cancelled"});
    addSaleRow(shop, {"F", "VEN-F", "2025-03-12T12:05:00Z", -2000, -1000, -2000, "paid", "E"}); // E's mirror
    // A draft is not a sale yet: its 999 must show up neither in revenue nor in what is still to
    // receive.
    addSaleRow(shop, {"R", "VEN-R", "2025-03-12T13:00:00Z", 999, 0, 0, "draft"});
    // Deleted rows are given amounts large enough to change a total if the deleted_at condition
    // were lost.
    addSaleRow(shop, {"X", "VEN-X", "2025-03-12T14:00:00Z", 4000, 0, 4000, "paid", nullptr, true});
    addReturn(shop, "RET-G", "G", "2025-03-12T15:00:00Z", 2500);
    addReturn(shop, "RET-D", "D", "2025-03-12T15:00:00Z", 3000);    // refunded sale: nowhere
    addReturn(shop, "RET-Gx", "G", "2025-03-12T15:00:00Z", 700, true);
    addPayment(shop, "P-I", "I", "2025-03-12T16:00:00Z", -1000);   // sale of today: already in paid
    addPayment(shop, "P-Hx", "H", "2025-03-12T16:00:00Z", -500, true);
    addPayment(shop, "P-none", nullptr, "2025-03-12T16:00:00Z", -700); // on account: no sale
    addExpense(shop, "EXP-1", "2025-03-12T17:00:00Z", 1200);
    addExpense(shop, "EXP-x", "2025-03-12T17:00:00Z", 900, true);
    // Returns count on the day they are made, whatever the day of the sale, so this February sale
    // adds 1000 to today's returns.
    addReturn(shop, "RET-H", "H", "2025-03-12T15:30:00Z", 1000);
    addPayment(shop, "P-H", "H", "2025-03-12T16:30:00Z", -4000);
    // Tuesday 11 (local): 23:30 local is still the 11th.
    addSaleRow(shop, {"C", "VEN-C", "2025-03-11T21:30:00Z", 7000, 4000, 7000});
    // The last second of the local Tuesday. Read as a UTC day it would still be the 11th, but sale
    // B at 22:30 UTC would then wrongly join it.
    addExpense(shop, "EXP-2", "2025-03-11T21:59:59Z", 300);
    // Monday 10: only an expense and a return of an older sale, a day at a loss.
    addExpense(shop, "EXP-3", "2025-03-10T09:00:00Z", 5000);
    // A second return of the same sale, on another day, so each day must pick up its own: 600 here
    // and 1000 on Wednesday.
    addReturn(shop, "RET-H2", "H", "2025-03-10T10:00:00Z", 600);
    // A purchase is stock, not a cost of the period.
    shop.db->execute(QStringLiteral("INSERT INTO suppliers (id, created_at, updated_at, device_id, company_id, name) "
                                    "VALUES ('sup-1', 0, 0, 'device-1', 'company-1', 'Fornecedor')"));
    // Received on the tested Wednesday for 50000, so counting it would be plain to see: the
    // expected cost stays at 15000, the cost of the goods sold.
    shop.db->execute(QStringLiteral(
        "INSERT INTO purchases (id, created_at, updated_at, device_id, company_id, supplier_id, warehouse_id, "
        "document_number, status, subtotal_minor, total_minor, created_by) VALUES ('PUR-1', ?, ?, 'device-1', "
        "'company-1', 'sup-1', 'wh-main', 'COM-1', 'received', 50000, 50000, 'user-1')"),
        {utc("2025-03-12T08:30:00Z"), utc("2025-03-12T08:30:00Z")});
}

// Start and end of a single Maputo date as UTC times. For 12 March they are 22:00 UTC on the 11th
// and 22:00 UTC on the 12th.
FinanceRange localDay(int year, int month, int day)
{
    const QDate date(year, month, day);
    return {reportDayStartUtc(date, kMaputo), reportDayEndUtc(date, kMaputo)};
}

} // namespace

class TestFinanceService : public QObject {
    Q_OBJECT

private slots:
    // The summary values stand in the order revenue, returns, cost of goods, expenses, still to
    // receive, received on earlier debts. Gains add the first and last and subtract the rest; for
    // Wednesday 26000 + 4000 - 3500 - 15000 - 1200 - 8000 = 2300.
    void summedPerLocalDay_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<FinanceSummary>("expected");
        QTest::addColumn<qint64>("gains");
        // Wednesday: revenue A+B+G+I, cost likewise, receivable A 6000 + I 2000,
        // returns G 2500 + H 1000, expense 1200, H's payment 4000.
        QTest::newRow("today") << 12 << FinanceSummary{26000, 3500, 15000, 1200, 8000, 4000}
                               << qint64(26000 + 4000 - 3500 - 15000 - 1200 - 8000);
        // Tuesday: C alone and the expense a second before local midnight.
        QTest::newRow("day before") << 11 << FinanceSummary{7000, 0, 4000, 300, 0, 0} << qint64(2700);
        // Gains may be negative: no sale at all, 600 returned and 5000 spent give -5600.
        QTest::newRow("at a loss") << 10 << FinanceSummary{0, 600, 0, 5000, 0, 0} << qint64(-5600);
        // A day without rows must give zeros, not a failure from sums over nothing.
        QTest::newRow("nothing") << 9 << FinanceSummary{} << qint64(0);
    }

    // Runs once per data row on a freshly filled shop; the same month is read each time and only
    // the day changes.
    void summedPerLocalDay()
    {
        QFETCH(int, day);
        QFETCH(FinanceSummary, expected);
        QFETCH(qint64, gains);
        Shop shop;
        addMonth(shop);
        const FinanceRange r = localDay(2025, 3, day);
        const FinanceSummary summary = FinanceService(*shop.db).summary(r.start, r.end);
        QCOMPARE(summary, expected);
        // Compared apart from the fields, as gainsMinor() is worked out from them and could be
        // wrong while they are right.
        QCOMPARE(summary.gainsMinor(), gains);
    }

    // A credit sale of 3001,00 MT, 1000,50 paid on the debt and a return of
    // 1500,50 that cut the debt: 1000,50 came in and 500,00 is still owed.
    // The return counts once, not also as money still to receive.
    void returnThatCutADebtCountsOnce_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<FinanceSummary>("expected");
        QTest::addColumn<qint64>("gains");
        // Still owed is 300100 - 100050 - 150050 = 50000. Gains are then 300100 - 150050 - 50000 =
        // 100050, exactly the money that came in. Without taking the cut off, 150050 would be
        // subtracted twice.
        QTest::newRow("sale, payment and return on one day")
            << 12 << FinanceSummary{300100, 150050, 0, 0, 50000, 0} << qint64(100050);
        // The cut of a later day is that day's: the sale's day still expected
        // what was owed then.
        QTest::newRow("cut a day later") << 13 << FinanceSummary{0, 60000, 0, 0, 0, 0} << qint64(-60000);
    }

    // Both rows read the same data. Only the day differs, which shows that a cut belongs to the
    // period it was made in.
    void returnThatCutADebtCountsOnce()
    {
        QFETCH(int, day);
        QFETCH(FinanceSummary, expected);
        QFETCH(qint64, gains);
        Shop shop;
        addCustomerNamed(shop, QStringLiteral("cust-1"), QStringLiteral("Maria"));
        // The paid amount already holds the payment inserted below, so that payment must not be
        // added again as an earlier debt.
        addSaleRow(shop, {"K", "VEN-K", "2025-03-12T08:00:00Z", 300100, 0, 100050, "partially_refunded"});
        addMovement(shop, "K-credit", "K", "credit_sale", "2025-03-12T08:00:00Z", 300100);
        addMovement(shop, "K-pay", "K", "payment", "2025-03-12T09:00:00Z", -100050);
        addReturn(shop, "RET-K", "K", "2025-03-12T10:00:00Z", 150050);
        // Same type as the credit itself; the negative sign is what marks it as a cut of the debt.
        addMovement(shop, "K-cut", "K", "credit_sale", "2025-03-12T10:00:00Z", -150050);
        // Deleted, so it must not lower the debt: if it counted, 30000 instead of 50000 would be
        // left to receive.
        addMovement(shop, "K-cutx", "K", "credit_sale", "2025-03-12T10:00:00Z", -20000, true);
        // The return is worth 60000 but only the remaining 50000 of debt can be cut. The 13th must
        // still show the whole 60000 as returned, and the 12th must still show 50000 owed.
        addReturn(shop, "RET-K2", "K", "2025-03-13T10:00:00Z", 60000);
        addMovement(shop, "K-cut2", "K", "credit_sale", "2025-03-13T10:00:00Z", -50000);
        const FinanceRange r = localDay(2025, 3, day);
        const FinanceSummary summary = FinanceService(*shop.db).summary(r.start, r.end);
        QCOMPARE(summary, expected);
        QCOMPARE(summary.gainsMinor(), gains);
    }

    // A long period is read in slices of time at once: each sale once, and a
    // debt cut in another slice than its sale still taken off what is owed.
    void aLongPeriodCountsAsItsDays_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        // For the year, revenue is 10000 + 5000 + 1500 + 4000 + 5000 = 25500. Still to receive are
        // J 10000 - 2000 - 3000 = 5000, P 4000 - 1500 = 2500 and R 5000 - 2000 - 1000 = 2000,
        // together 9500.
        QTest::addColumn<FinanceSummary>("expected");
        // J: 10000 on credit in January, 2000 paid, 3000 returned in June and
        // cut from the debt then; K in August; M at 00:30 on 1 January in the
        // shop (still 31 December in UTC); L at 00:30 on 1 January 2026.
        // O: a sale of November 2024, 2000 of it paid in February. P: 4000 on
        // credit in March, 1500 paid in September. Q: deleted. R: 3000 on
        // credit in July, 1000 returned and cut in October. An expense in
        // April, another deleted.
        QTest::newRow("the year") << QDate(2025, 1, 1) << QDate(2025, 12, 31)
                                  << FinanceSummary{25500, 4000, 11500, 700, 9500, 2000};
        // The halves add up to the year in every figure but the last: 2000 + 1500 against 2000.
        // Within the year P's payment belongs to a sale of the same period, so it is not money
        // from an earlier debt.
        QTest::newRow("first half") << QDate(2025, 1, 1) << QDate(2025, 6, 30)
                                    << FinanceSummary{15500, 3000, 6500, 700, 7500, 2000};
        // P's payment comes in after its sale's period: money of this one.
        QTest::newRow("second half") << QDate(2025, 7, 1) << QDate(2025, 12, 31)
                                     << FinanceSummary{10000, 1000, 5000, 0, 2000, 1500};
    }

    // The rows are spread over the months so that a sale, its return and its cut fall far apart.
    void aLongPeriodCountsAsItsDays()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(FinanceSummary, expected);
        Shop shop;
        addCustomerNamed(shop, QStringLiteral("cust-1"), QStringLiteral("Maria"));
        addSaleRow(shop, {"J", "VEN-J", "2025-01-15T10:00:00Z", 10000, 4000, 2000, "partially_refunded"});
        addMovement(shop, "J-credit", "J", "credit_sale", "2025-01-15T10:00:00Z", 8000);
        addReturn(shop, "RET-J", "J", "2025-06-20T10:00:00Z", 3000);
        // Five months after its sale. If each slice looked only at its own cuts, J would still
        // show 8000 to receive instead of 5000.
        addMovement(shop, "J-cut", "J", "credit_sale", "2025-06-20T10:00:00Z", -3000);
        addSaleRow(shop, {"K", "VEN-K", "2025-08-01T10:00:00Z", 5000, 2500, 5000});
        // This pair tests both edges of the year: half an hour after local midnight, M is already
        // in 2025 and L is already out of it.
        addSaleRow(shop, {"M", "VEN-M", "2024-12-31T22:30:00Z", 1500, 500, 1500});
        addSaleRow(shop, {"L", "VEN-L", "2025-12-31T22:30:00Z", 700, 100, 700});
        addSaleRow(shop, {"O", "VEN-O", "2024-11-10T10:00:00Z", 6000, 3000, 1000, "partially_paid"});
        // Sale and payment both lie before the year, so this one counts nowhere; only the February
        // payment does.
        addPayment(shop, "O-paid-before", "O", "2024-12-01T10:00:00Z", -1000);
        addPayment(shop, "O-paid", "O", "2025-02-03T10:00:00Z", -2000);
        addSaleRow(shop, {"P", "VEN-P", "2025-03-05T10:00:00Z", 4000, 2000, 1500, "partially_paid"});
        addMovement(shop, "P-credit", "P", "credit_sale", "2025-03-05T10:00:00Z", 4000);
        // Already part of P's paid amount, so what P still owes is 2500 even when only the first
        // half is read.
        addPayment(shop, "P-paid", "P", "2025-09-10T10:00:00Z", -1500);
        addSaleRow(shop, {"Q", "VEN-Q", "2025-05-20T10:00:00Z", 3000, 1000, 3000, "paid", nullptr, true});
        addSaleRow(shop, {"R", "VEN-R", "2025-07-01T10:00:00Z", 5000, 2500, 2000, "partially_refunded"});
        addMovement(shop, "R-credit", "R", "credit_sale", "2025-07-01T10:00:00Z", 3000);
        addReturn(shop, "RET-R", "R", "2025-10-15T10:00:00Z", 1000);
        addMovement(shop, "R-cut", "R", "credit_sale", "2025-10-15T10:00:00Z", -1000);
        addExpense(shop, "EXP-A", "2025-04-01T10:00:00Z", 700);
        addExpense(shop, "EXP-Ax", "2025-04-02T10:00:00Z", 500, true);
        FinanceService finance(*shop.db);
        // From the start of the first date to the end of the last, so both dates are included in
        // full.
        const Timestamp start = reportDayStartUtc(first, kMaputo);
        const Timestamp end = reportDayEndUtc(last, kMaputo);
        QCOMPARE(finance.summary(start, end), expected);
        // Read with its income list, the same sums and the same list.
        const FinanceFigures both = finance.figures(start, end);
        QCOMPARE(both.summary, expected);
        QCOMPARE(both.income, finance.income(start, end));
        // Two empty lists would be equal as well, so the comparison above proves something only if
        // there is income.
        QVERIFY(!both.income.empty());
    }

    // The list shows sales at their full total and, beside them, payments of debts from before the
    // period. Its amounts add up to revenue plus earlier debts received: 26000 + 4000 = 30000.
    void incomeListsSalesAndEarlierDebtPayments()
    {
        Shop shop;
        addMonth(shop);
        const FinanceRange r = localDay(2025, 3, 12);
        const auto income = FinanceService(*shop.db).income(r.start, r.end);
        // Each entry becomes one line of text, so order, document, amount and kind are compared at
        // once and a mismatch can be read in the output.
        QStringList lines;
        for (const IncomeEntry &e : income)
            lines << QStringLiteral("%1 %2 %3 %4").arg(e.at.sqlSeconds()).arg(e.documentNumber).arg(e.amountMinor).arg(
                e.isDebtPayment);
        const auto line = [](const char *at, const char *doc, qint64 amount, bool debt) {
            return QStringLiteral("%1 %2 %3 %4").arg(utc(at)).arg(QLatin1String(doc)).arg(amount).arg(debt);
        };
        QCOMPARE(lines, (QStringList{line("2025-03-12T16:30:00Z", "VEN-H", 4000, true),
                                     line("2025-03-12T10:00:00Z", "VEN-I", 3000, false),
                                     line("2025-03-12T09:00:00Z", "VEN-G", 8000, false),
                                     line("2025-03-12T08:00:00Z", "VEN-A", 10000, false),
                                     line("2025-03-11T22:30:00Z", "VEN-B", 5000, false)}));
    }

    // A year's income reads only counted sales and payments: the sales
    // condition must stay the one the partial index holds, or every long
    // period falls back to reading each sale.
    void incomeReadsThroughItsIndexes()
    {
        Shop shop;
        addMonth(shop);
        const FinanceRange r = localDay(2025, 3, 12);
        QString plan;
        // Asks SQLite how it would run the query without running it. The values must match the
        // placeholders in order: start and end of the period, then start again.
        for (const ResultRow &row : shop.db->select(QStringLiteral("EXPLAIN QUERY PLAN ") + FinanceService::incomeSql(),
                                                    {r.start.sqlSeconds(), r.end.sqlSeconds(), r.start.sqlSeconds()}))
            plan += row.text(u"detail") + u'\n';
        // The plan text names each index it uses. If one is missing the whole plan is printed,
        // which shows the step that reads the table instead.
        for (const char *index : {"idx_sales_finance", "idx_account_payments", "idx_sales_state"})
            QVERIFY2(plan.contains(QLatin1String(index)), qPrintable(plan));
    }

    // 301 sales for a limit of 300: exactly one must go, and it must be the oldest.
    void incomeKeepsTheNewest300()
    {
        Shop shop;
        addCustomerNamed(shop, QStringLiteral("cust-1"), QStringLiteral("Maria"));
        const qint64 start = utc("2025-03-12T00:00:00Z");
        // One transaction for all the inserts, as SQLite would otherwise commit each row by
        // itself, which is far slower.
        shop.db->transaction([&] {
            for (int i = 0; i < 301; ++i) {
                // Both byte arrays need a name here: the sale row keeps only pointers into them,
                // which must stay valid during the insert.
                const QByteArray id = "S" + QByteArray::number(i);
                const QByteArray at = QDateTime::fromSecsSinceEpoch(start + i, QTimeZone::utc()).toString(Qt::ISODate).toLatin1();
                addSaleRow(shop, {id.constData(), id.constData(), at.constData(), 100 + i, 0, 100 + i});
            }
        });
        const auto income = FinanceService(*shop.db).income(Timestamp::fromSeconds(start),
                                                            Timestamp::fromSeconds(start + 86400));
        QCOMPARE(income.size(), size_t(300));
        // The sales are a second apart, so the order is certain: S300 is the newest and S0 the one
        // left out.
        QCOMPARE(income.front().documentNumber, QStringLiteral("S300"));
        QCOMPARE(income.back().documentNumber, QStringLiteral("S1"));
    }

    // Every period ends with the local day that holds now, not with the end of the week, month or
    // year; only the start differs.
    void rangesFollowTheShopsDays_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // 23:30 UTC on Tuesday 11 is already Wednesday 12 in Maputo.
        const QString wednesday = QStringLiteral("2025-03-11T23:30:00Z");
        QTest::newRow("today") << int(FinancePeriod::Today) << wednesday << "2025-03-11T22:00:00Z"
                               << "2025-03-12T22:00:00Z";
        // A Wednesday's seven days start on the Thursday before.
        QTest::newRow("week") << int(FinancePeriod::Week) << wednesday << "2025-03-05T22:00:00Z"
                              << "2025-03-12T22:00:00Z";
        // 1 March in Maputo starts at 22:00 UTC on 28 February.
        QTest::newRow("month") << int(FinancePeriod::Month) << wednesday << "2025-02-28T22:00:00Z"
                               << "2025-03-12T22:00:00Z";
        QTest::newRow("year") << int(FinancePeriod::Year) << wednesday << "2024-12-31T22:00:00Z"
                              << "2025-03-12T22:00:00Z";
        // One second before local midnight, so the year is still 2024. At 22:00:00 the same call
        // would belong to 2025.
        QTest::newRow("still the old year locally")
            << int(FinancePeriod::Year) << QStringLiteral("2024-12-31T21:59:59Z") << "2023-12-31T22:00:00Z"
            << "2024-12-31T22:00:00Z";
    }

    void rangesFollowTheShopsDays()
    {
        QFETCH(int, period);
        QFETCH(QString, now);
        QFETCH(QString, start);
        QFETCH(QString, end);
        // The period travels through the table as an int and is turned back into the enum here.
        const FinanceRange r = FinanceService::range(
            FinancePeriod(period), Timestamp::fromSeconds(utc(now.toLatin1().constData())), kMaputo);
        QCOMPARE(r.start.sqlSeconds(), utc(start.toLatin1().constData()));
        QCOMPARE(r.end.sqlSeconds(), utc(end.toLatin1().constData()));
    }
};

// Runs the private slots without a GUI. The moc file is included after the class because Q_OBJECT
// is used in a source file, not in a header.
QTEST_GUILESS_MAIN(TestFinanceService)
#include "test_finance_service.moc"
