#include "core/database/database_location.h"
#include "core/database/migrations.h"
#include "core/database/report_sums_schema.h"
#include "core/database/sync_outbox.h"
#include "core/sync/oplog/oplog_fixture.h"
#include "core/sync/oplog/sync_engine.h"
#include "features/dashboard/domain/dashboard_figures.h"
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_service.h"
#include "features/reports/domain/report_sums.h"
#include "features/sales/sales_fixture.h"
#include "support/drive/future_wait.h"

#include <QtTest>

using namespace korvane;
using korvane::test::SalesShop;
using korvane::test::saleLine;
using korvane::test::paid;
using korvane::test::kArroz;
using korvane::test::kAcucar;
using korvane::test::TempFolder;

namespace {

const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));
// Summer time from 30 March 2025: a local day there is not a sums day.
const QTimeZone kLisbon(QByteArrayLiteral("Europe/Lisbon"));
constexpr qint64 kMaputoOffset = 7200;

Timestamp maputo(int month, int day, int hour, int minute = 0, int second = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2025, month, day), QTime(hour, minute, second), kMaputo));
}

// What the overview reads of a window, written out so a difference shows.
QString figures(AppDatabase &db, Timestamp start, Timestamp end)
{
    ReportService reports(db);
    const QString company = QStringLiteral("company-1");
    const SalesKpis k = reports.salesKpis(company, start, end);
    const RevenueSeries series = reports.revenueSeries(company, start, end);
    const PeriodOperationalTotals t = reports.operationalTotals(company, start, end);
    const ProductRankings rankings = reports.productRankings(company, start, end);
    QStringList out;
    out << QStringLiteral("kpis %1 %2 %3 %4").arg(k.revenueMinor).arg(k.costMinor).arg(k.saleCount).arg(k.returnsMinor);
    QStringList buckets;
    for (qint64 v : series.values)
        buckets << QString::number(v);
    out << QStringLiteral("series %1: %2").arg(series.bucketDays).arg(buckets.join(u' '));
    out << QStringLiteral("cash %1 %2 stock %3 %4").arg(t.cashInMinor).arg(t.cashOutMinor).arg(t.stockInMilli).arg(t.stockOutMilli);
    for (const auto *ranking : {&rankings.best, &rankings.least}) {
        QStringList rows;
        for (const ProductSalesRanking &r : *ranking)
            rows << QStringLiteral("%1 %2 %3").arg(r.productName).arg(r.quantityMilli).arg(r.revenueMinor);
        out << rows.join(QStringLiteral(", "));
    }
    return out.join(QStringLiteral(" | "));
}

struct RolledBack {};

// The figures as the queries read them from the rows alone (without the
// sums' state the service reads no sum), the file left as it was.
QString figuresFromRows(AppDatabase &db, Timestamp start, Timestamp end)
{
    QString out;
    try {
        db.transaction([&] {
            db.execute(QStringLiteral("DELETE FROM report_sum_state"));
            out = figures(db, start, end);
            throw RolledBack{};
        });
    } catch (const RolledBack &) {
    }
    return out;
}

// Every sum row that is not all zeros (taking off leaves zero rows behind).
QStringList sumRows(AppDatabase &db)
{
    QStringList rows;
    const QString sql = QStringLiteral(
        "SELECT 'day', company_id, day, sales_total_minor, sales_cost_minor, sale_count, returns_minor, stock_in_milli, "
        "stock_out_milli FROM report_day_totals WHERE sales_total_minor <> 0 OR sales_cost_minor <> 0 OR sale_count <> 0 "
        "OR returns_minor <> 0 OR stock_in_milli <> 0 OR stock_out_milli <> 0 "
        "UNION ALL SELECT 'cash', cash_session_id, day, cash_in_minor, cash_out_minor, 0, 0, 0, 0 FROM report_cash_days "
        "WHERE cash_in_minor <> 0 OR cash_out_minor <> 0 "
        "UNION ALL SELECT 'product-day', company_id || ' ' || product_id, day, quantity_milli, total_minor, 0, 0, 0, 0 "
        "FROM report_product_days WHERE quantity_milli <> 0 OR total_minor <> 0 "
        "UNION ALL SELECT 'product-month', company_id || ' ' || product_id, month, quantity_milli, total_minor, 0, 0, 0, "
        "0 FROM report_product_months WHERE quantity_milli <> 0 OR total_minor <> 0");
    for (const ResultRow &row : db.select(sql)) {
        QStringList cells;
        for (int i = 0; i < 9; ++i)
            cells << row.at(i).toText();
        rows << cells.join(u' ');
    }
    rows.sort();
    return rows;
}

void fillAll(AppDatabase &db, qint64 offset = kMaputoOffset, qint64 salesPerStep = reportsums::kSalesPerStep)
{
    int steps = 0;
    while (reportsums::fillStep(db, offset, salesPerStep))
        QVERIFY(++steps < 1000);
}

// The sums as a fill from nothing makes them now, the file left as it was.
QStringList refilledSumRows(AppDatabase &db)
{
    const auto state = reportsums::readState(db);
    QStringList rows;
    try {
        db.transaction([&] {
            for (const char *table : {"report_sum_state", "report_day_totals", "report_cash_days",
                                      "report_product_days", "report_product_months"})
                db.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
            fillAll(db, state ? state->dayOffset : kMaputoOffset);
            rows = sumRows(db);
            throw RolledBack{};
        });
    } catch (const RolledBack &) {
    }
    return rows;
}

// Windows of whole local days, of a day cut in the middle, across a month's
// end, of a month and a year still running, and of Lisbon's days.
std::vector<std::pair<Timestamp, Timestamp>> windows(Timestamp now)
{
    std::vector<std::pair<Timestamp, Timestamp>> all;
    const auto days = [&](const QTimeZone &zone, QDate first, QDate last) {
        all.push_back({reportDayStartUtc(first, zone), reportDayEndUtc(last, zone)});
    };
    days(kMaputo, QDate(2025, 3, 1), QDate(2025, 3, 1));
    days(kMaputo, QDate(2025, 3, 1), QDate(2025, 3, 3));
    days(kMaputo, QDate(2025, 2, 1), QDate(2025, 4, 30));
    days(kMaputo, QDate(2025, 3, 2), QDate(2025, 4, 1));
    days(kMaputo, QDate(2025, 3, 1), QDate(2025, 3, 25));
    days(kMaputo, QDate(2024, 1, 1), QDate(2025, 12, 31));
    days(kLisbon, QDate(2025, 3, 1), QDate(2025, 4, 2));
    days(kLisbon, QDate(2025, 3, 31), QDate(2025, 3, 31));
    all.push_back({maputo(3, 1, 10, 37), maputo(3, 3, 15, 0, 1)});
    all.push_back({maputo(3, 2, 23, 59, 59), maputo(4, 1, 0, 0, 1)});
    for (DashboardPeriod period : {DashboardPeriod::day, DashboardPeriod::week, DashboardPeriod::month,
                                   DashboardPeriod::quarter, DashboardPeriod::year}) {
        const AnalyticsRange r = dashboardRange(period, now, kMaputo);
        all.push_back({r.start, r.end});
    }
    return all;
}

// The sums are those a fill from nothing makes (once the fill is done), and
// every window reads the same figures from them as from the rows.
void checkSums(AppDatabase &db, Timestamp now)
{
    const auto state = reportsums::readState(db);
    QVERIFY(state);
    if (state->salesFrom == reportsums::kEveryDay && state->stockFilled && state->cashFilled)
        QCOMPARE(sumRows(db), refilledSumRows(db));
    for (const auto &[start, end] : windows(now)) {
        const QString fromRows = figuresFromRows(db, start, end);
        QCOMPARE(figures(db, start, end), fromRows);
    }
}

JsonObject receivedSale(const QString &itemId, Timestamp at)
{
    return JsonObject{
        {QStringLiteral("companyId"), QStringLiteral("company-1")},
        {QStringLiteral("warehouseId"), QStringLiteral("wh-main")},
        {QStringLiteral("customerId"), JsonValue()},
        {QStringLiteral("documentNumber"), QStringLiteral("VEN-2025-000001-DEV2")},
        {QStringLiteral("status"), QStringLiteral("paid")},
        {QStringLiteral("subtotalMinor"), 2000},
        {QStringLiteral("discountMinor"), 0},
        {QStringLiteral("taxMinor"), 0},
        {QStringLiteral("totalMinor"), 2000},
        {QStringLiteral("costMinor"), 1400},
        {QStringLiteral("paidMinor"), 2000},
        {QStringLiteral("deliveryStatus"), QStringLiteral("delivered")},
        {QStringLiteral("changeMinor"), 0},
        {QStringLiteral("createdBy"), QStringLiteral("user-1")},
        {QStringLiteral("createdAt"), payloadTimeText(at)},
        {QStringLiteral("items"),
         JsonArray{JsonObject{{QStringLiteral("id"), itemId},
                              {QStringLiteral("productId"), kAcucar},
                              {QStringLiteral("description"), QStringLiteral("Açúcar")},
                              {QStringLiteral("quantityMilli"), 2500},
                              {QStringLiteral("unitPriceMinor"), 800},
                              {QStringLiteral("unitCostMinor"), 560},
                              {QStringLiteral("discountMinor"), 0},
                              {QStringLiteral("taxMinor"), 0},
                              {QStringLiteral("totalMinor"), 2000},
                              {QStringLiteral("deliveredQuantityMilli"), 2500}}}},
        {QStringLiteral("payments"),
         JsonArray{JsonObject{{QStringLiteral("id"), QStringLiteral("pay-r")},
                              {QStringLiteral("method"), QStringLiteral("cash")},
                              {QStringLiteral("amountMinor"), 2000},
                              {QStringLiteral("reference"), JsonValue()}}}},
    };
}

} // namespace

class TestReportSums : public QObject {
    Q_OBJECT

private slots:
    // Opening a file makes the sums' tables and triggers, empty, and fills
    // nothing: the start's cost does not grow with the file. A file of this
    // version made before them gains them when opened.
    void openingMakesEmptySums()
    {
        const auto triggers = [](AppDatabase &db) {
            return db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                                                  "name LIKE 'report_sums_%'"))
                .at(0)
                .toInteger();
        };
        SalesShop shop;
        shop.openTill();
        shop.sell({saleLine(kArroz, 2000, 1500)}, {paid(QStringLiteral("cash"), 3000)});
        QCOMPARE(triggers(*shop.db), qint64(15));
        QVERIFY(!reportsums::readState(*shop.db));
        QVERIFY(sumRows(*shop.db).isEmpty());

        const QString path = shop.db->path();
        for (const ResultRow &row : shop.db->select(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'report_sums_%'")))
            shop.db->execute(QStringLiteral("DROP TRIGGER \"%1\"").arg(row.at(0).toText()));
        shop.db->executeScript(QStringLiteral(
            "DROP TABLE report_sum_state; DROP TABLE report_day_totals; DROP TABLE report_cash_days; "
            "DROP TABLE report_product_days; DROP TABLE report_product_months;"));
        QCOMPARE(triggers(*shop.db), qint64(0));
        shop.db.reset();
        auto reopened = AppDatabase::openFile(path);
        QCOMPARE(triggers(*reopened), qint64(15));
        QVERIFY(!reportsums::readState(*reopened));
        fillAll(*reopened);
        const QString today = figures(*reopened, maputo(3, 1, 0), maputo(3, 2, 0));
        QVERIFY2(today.startsWith(QStringLiteral("kpis 3000 ")), qPrintable(today));
        QCOMPARE(today, figuresFromRows(*reopened, maputo(3, 1, 0), maputo(3, 2, 0)));

        // Opened again as it is, it keeps its sums.
        reopened.reset();
        reopened = AppDatabase::openFile(path);
        QVERIFY(Migrations::upkeepDue(*reopened).isEmpty());
        QVERIFY(reportsums::readState(*reopened));
        QCOMPARE(figures(*reopened, maputo(3, 1, 0), maputo(3, 2, 0)), today);

        // A file of the version whose line triggers summed every line, under
        // the same names, gets the current ones, and its sums start again.
        reopened->executeScript(QStringLiteral(
            "DROP TABLE report_sum_deferred; DROP TRIGGER report_sums_line_insert_v1; "
            "CREATE TRIGGER report_sums_line_insert_v1 AFTER INSERT ON sale_items BEGIN "
            "UPDATE report_day_totals SET sale_count = sale_count + 100; END;"));
        reopened.reset();
        auto upgraded = AppDatabase::openFile(path);
        QCOMPARE(triggers(*upgraded), qint64(15));
        const QString lineTrigger =
            upgraded->selectSingle(QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = 'report_sums_line_insert_v1'"))
                .at(0)
                .toText();
        QVERIFY2(lineTrigger.contains(QLatin1String("report_sum_deferred")), qPrintable(lineTrigger));
        QVERIFY(!reportsums::readState(*upgraded));
        QVERIFY(sumRows(*upgraded).isEmpty());
    }

    // The program's own open leaves the sums' tables and triggers to the
    // upkeep that follows the start-up check. A new shop gets its triggers
    // there; a file whose triggers went missing after its sums were filled
    // (a later sale counted nowhere, the overview showing none) has its sums
    // emptied and filled again from the rows.
    void programsOpenKeepsTheSums()
    {
        TempFolder tmp;
        const auto locationOf = [&](const QString &folder) {
            DatabaseLocation where;
            const QString appData = tmp.file(folder);
            where.environment = [appData](const char *name) {
                return qstrcmp(name, "LOCALAPPDATA") == 0 ? appData : QString();
            };
            where.applicationSupportDirectory = tmp.file(folder + QStringLiteral("-support"));
            where.documentsDirectory = tmp.file(folder + QStringLiteral("-documents"));
            return where;
        };
        const auto triggers = [](AppDatabase &db) {
            return db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND "
                                                  "name LIKE 'report_sums_%'"))
                .at(0)
                .toInteger();
        };
        const auto openAsTheProgram = [&](const DatabaseLocation &where) {
            auto db = AppDatabase::open(where);
            const qint64 before = db->run(triggers).result();
            for (const QString &statement : db->pendingUpkeep())
                db->run([statement](AppDatabase &d) { d.runUpkeep(statement); }).waitForFinished();
            return std::pair{db, before};
        };

        {
            auto [fresh, before] = openAsTheProgram(locationOf(QStringLiteral("new")));
            QCOMPARE(before, qint64(0));
            QCOMPARE(triggers(*fresh), qint64(15));
            QVERIFY(fresh->pendingUpkeep().isEmpty());
        }

        const DatabaseLocation where = locationOf(QStringLiteral("old"));
        {
            SalesShop shop;
            shop.openTill();
            shop.clock.set(maputo(3, 1, 9));
            shop.sell({saleLine(kArroz, 2000, 1500)}, {paid(QStringLiteral("cash"), 3000)});
            fillAll(*shop.db);
            for (const ResultRow &row : shop.db->select(QStringLiteral(
                     "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'report_sums_%'")))
                shop.db->execute(QStringLiteral("DROP TRIGGER \"%1\"").arg(row.at(0).toText()));
            shop.clock.set(maputo(3, 1, 10));
            shop.sell({saleLine(kArroz, 1000, 1500)}, {paid(QStringLiteral("cash"), 1500)});
            QVERIFY(figures(*shop.db, maputo(3, 1, 0), maputo(3, 2, 0)).startsWith(QStringLiteral("kpis 3000 ")));
            const QString made = shop.db->path();
            shop.db.reset();
            const QString path = activeDatabaseFile(where);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(QFile::copy(made, path));
        }
        auto [db, before] = openAsTheProgram(where);
        QCOMPARE(before, qint64(0));
        QCOMPARE(triggers(*db), qint64(15));
        QVERIFY(db->pendingUpkeep().isEmpty());
        QVERIFY(!reportsums::readState(*db));
        const QString fromRows = figuresFromRows(*db, maputo(3, 1, 0), maputo(3, 2, 0));
        QVERIFY2(fromRows.startsWith(QStringLiteral("kpis 4500 ")), qPrintable(fromRows));
        QCOMPARE(figures(*db, maputo(3, 1, 0), maputo(3, 2, 0)), fromRows);
        fillAll(*db);
        QCOMPARE(figures(*db, maputo(3, 1, 0), maputo(3, 2, 0)), fromRows);
        checkSums(*db, maputo(3, 1, 12));
    }

    // Sales, sales on credit, returns and cancellations recorded by the
    // services, before and after the fill, on both sides of local midnight
    // and of a month's end: the sums stay what a fill makes, and every window
    // reads the figures the rows give.
    void servicesKeepTheSumsExact()
    {
        SalesShop shop;
        shop.openTill();
        shop.clock.set(maputo(3, 1, 9));
        const QString first = shop.sell({saleLine(kArroz, 2000, 1500), saleLine(kAcucar, 1500, 800)},
                                        {paid(QStringLiteral("cash"), 5000)});
        shop.clock.set(maputo(3, 1, 23, 59, 59));
        shop.sell({saleLine(kArroz, 1000, 1500)}, {paid(QStringLiteral("cash"), 1500)});

        QVERIFY(!reportsums::readState(*shop.db));
        fillAll(*shop.db);
        QCOMPARE(reportsums::readState(*shop.db)->salesFrom, reportsums::kEveryDay);
        checkSums(*shop.db, shop.clock.nowUtc());

        shop.clock.set(maputo(3, 2, 0));
        const QString credit = shop.sell({saleLine(kAcucar, 3000, 800)}, {paid(QStringLiteral("credit"), 2400)}, true);
        shop.clock.set(maputo(3, 31, 23, 30));
        const QString late = shop.sell({saleLine(kArroz, 4000, 1500), saleLine(kAcucar, 500, 800)},
                                       {paid(QStringLiteral("cash"), 6400)});
        // One product on two lines.
        shop.clock.set(maputo(4, 1, 8));
        shop.sell({saleLine(kArroz, 1000, 1500), saleLine(kAcucar, 500, 800), saleLine(kArroz, 500, 1500)},
                  {paid(QStringLiteral("cash"), 3000)});
        checkSums(*shop.db, shop.clock.nowUtc());

        // A return on another day than its sale's, then a cancellation.
        shop.clock.set(maputo(4, 1, 9));
        QVERIFY(shop.giveBack(late, {{shop.itemOf(late), 1000, true}}).isSuccess());
        QVERIFY(shop.giveBack(credit, {{shop.itemOf(credit), 3000, true}}).isSuccess());
        QVERIFY(shop.reverse(first).isSuccess());
        checkSums(*shop.db, shop.clock.nowUtc());
    }

    // Rows changed and removed by hand, the way an edit, a correction or a
    // received change does it: each change of a column a figure reads moves
    // the sums exactly.
    void editsAndDeletionsMoveTheSums()
    {
        SalesShop shop;
        shop.openTill();
        shop.clock.set(maputo(3, 1, 9));
        const QString a = shop.sell({saleLine(kArroz, 2000, 1500), saleLine(kAcucar, 1500, 800)},
                                    {paid(QStringLiteral("cash"), 5000)});
        shop.clock.set(maputo(3, 2, 9));
        const QString b = shop.sell({saleLine(kArroz, 1000, 1500)}, {paid(QStringLiteral("cash"), 1500)});
        shop.clock.set(maputo(3, 3, 9));
        const QString c = shop.sell({saleLine(kAcucar, 2000, 800)}, {paid(QStringLiteral("cash"), 1600)});
        QVERIFY(shop.giveBack(c, {{shop.itemOf(c), 1000, true}}).isSuccess());
        fillAll(*shop.db);

        AppDatabase &db = *shop.db;
        const std::vector<std::pair<QString, SqlValues>> changes{
            {QStringLiteral("UPDATE sale_items SET quantity_milli = quantity_milli + 500, total_minor = total_minor + 750 "
                            "WHERE id = ?"),
             {shop.itemOf(a)}},
            {QStringLiteral("UPDATE sale_items SET total_minor = total_minor + 3 WHERE id = ?"), {shop.itemOf(a)}},
            {QStringLiteral("UPDATE sale_items SET product_id = ? WHERE id = ?"), {kAcucar, shop.itemOf(a)}},
            {QStringLiteral("UPDATE sale_items SET sale_id = ? WHERE id = ?"), {b, shop.itemOf(a, 1)}},
            {QStringLiteral("UPDATE sales SET total_minor = total_minor + 100 WHERE id = ?"), {a}},
            {QStringLiteral("UPDATE sales SET cost_minor = cost_minor + 7 WHERE id = ?"), {a}},
            {QStringLiteral("UPDATE sales SET created_at = created_at + 3 * 86400 + 3600 WHERE id = ?"), {a}},
            {QStringLiteral("UPDATE sales SET status = 'partially_paid', paid_minor = 0 WHERE id = ?"), {b}},
            {QStringLiteral("UPDATE sales SET status = 'cancelled' WHERE id = ?"), {b}},
            {QStringLiteral("UPDATE sales SET status = 'paid' WHERE id = ?"), {b}},
            {QStringLiteral("UPDATE sales SET deleted_at = created_at WHERE id = ?"), {c}},
            {QStringLiteral("UPDATE sales SET deleted_at = NULL WHERE id = ?"), {c}},
            {QStringLiteral("UPDATE sale_returns SET created_at = created_at - 86400"), {}},
            {QStringLiteral("UPDATE sale_returns SET total_minor = total_minor + 1"), {}},
            {QStringLiteral("UPDATE sale_returns SET deleted_at = created_at"), {}},
            {QStringLiteral("UPDATE inventory_movements SET quantity_milli = quantity_milli * 2 WHERE rowid % 2 = 0"), {}},
            {QStringLiteral("UPDATE inventory_movements SET created_at = created_at - 86400 WHERE rowid % 3 = 0"), {}},
            {QStringLiteral("UPDATE inventory_movements SET deleted_at = created_at WHERE rowid % 4 = 1"), {}},
            {QStringLiteral("DELETE FROM inventory_movements WHERE rowid % 5 = 2"), {}},
            {QStringLiteral("UPDATE cash_movements SET amount_minor = -amount_minor WHERE rowid % 2 = 0"), {}},
            {QStringLiteral("UPDATE cash_movements SET deleted_at = created_at WHERE rowid % 3 = 0"), {}},
            {QStringLiteral("DELETE FROM cash_movements WHERE rowid % 4 = 1"), {}},
            {QStringLiteral("DELETE FROM sale_return_items"), {}},
            {QStringLiteral("DELETE FROM sale_returns"), {}},
            {QStringLiteral("DELETE FROM sale_items WHERE sale_id = ?"), {c}},
        };
        for (const auto &[sql, binds] : changes) {
            db.execute(sql, binds);
            checkSums(db, shop.clock.nowUtc());
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("after ") + sql));
        }
        // A sale removed outright, its lines still there.
        db.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        db.execute(QStringLiteral("DELETE FROM sales WHERE id = ?"), {b});
        db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        checkSums(db, shop.clock.nowUtc());
    }

    // A fill cut short reads the days it has not reached from the rows;
    // sales written meanwhile on both sides of where it stopped are counted
    // once, by the triggers or by the steps still to come.
    void aFillStoppedHalfWayStaysExact()
    {
        SalesShop shop;
        shop.openTill();
        for (int day = 1; day <= 20; ++day) {
            shop.clock.set(maputo(3, day, 8 + day % 10));
            shop.sell({saleLine(day % 2 ? kArroz : kAcucar, 100 * day, 1000)}, {paid(QStringLiteral("cash"), 100 * day)});
        }
        QVERIFY(reportsums::fillStep(*shop.db, kMaputoOffset, 4));
        const qint64 stoppedAt = reportsums::readState(*shop.db)->salesFrom;
        QVERIFY(stoppedAt > reportsums::dayOfInstant(maputo(3, 1, 0).sqlSeconds(), kMaputoOffset));
        QVERIFY(stoppedAt <= reportsums::dayOfInstant(maputo(3, 20, 0).sqlSeconds(), kMaputoOffset));
        checkSums(*shop.db, shop.clock.nowUtc());

        // One sale before where the fill stopped, one after.
        shop.db->execute(QStringLiteral("UPDATE sales SET created_at = ? WHERE rowid = (SELECT MIN(rowid) FROM sales)"),
                         {maputo(3, 19, 12).sqlSeconds()});
        shop.db->execute(QStringLiteral("UPDATE sales SET created_at = ? WHERE rowid = (SELECT MAX(rowid) FROM sales)"),
                         {maputo(3, 2, 12).sqlSeconds()});
        checkSums(*shop.db, shop.clock.nowUtc());

        // On to the stock movements, filled by row id: stopped half-way,
        // movements changed below the front, above it, and a new one.
        AppDatabase &db = *shop.db;
        const auto front = [&] {
            return db.selectSingle(QStringLiteral("SELECT stock_rowid, stock_filled FROM report_sum_state")).at(0).toInteger();
        };
        while (reportsums::readState(db)->salesFrom != reportsums::kEveryDay || front() == 0)
            QVERIFY(reportsums::fillStep(db, kMaputoOffset, 4));
        QVERIFY(!reportsums::readState(db)->stockFilled);
        const qint64 stop = front();
        QVERIFY(db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM inventory_movements WHERE rowid >= ?"), {stop})
                    .at(0)
                    .toInteger()
                > 0);
        db.execute(QStringLiteral("UPDATE inventory_movements SET quantity_milli = quantity_milli - 7 WHERE rowid IN "
                                  "((SELECT MIN(rowid) FROM inventory_movements), (SELECT MAX(rowid) FROM inventory_movements))"));
        db.execute(QStringLiteral("DELETE FROM inventory_movements WHERE rowid = (SELECT MIN(rowid) + 1 FROM inventory_movements)"));
        shop.clock.set(maputo(3, 21, 9));
        shop.sell({saleLine(kArroz, 100, 1000)}, {paid(QStringLiteral("cash"), 100)});
        checkSums(db, shop.clock.nowUtc());

        fillAll(db, kMaputoOffset, 4);
        QCOMPARE(reportsums::readState(db)->salesFrom, reportsums::kEveryDay);
        QVERIFY(reportsums::readState(db)->stockFilled);
        checkSums(db, shop.clock.nowUtc());
    }

    // A sale whose lines are settled at once (the sale service's way): its
    // lines count once, as they stand when settled, whatever happened to
    // them and to the sale in between; lines of other sales still count
    // one by one meanwhile.
    void aSaleSettledAtOnceCountsItsLinesOnce()
    {
        SalesShop shop;
        shop.openTill();
        shop.clock.set(maputo(3, 1, 9));
        const QString a = shop.sell({saleLine(kArroz, 2000, 1500), saleLine(kAcucar, 1500, 800)},
                                    {paid(QStringLiteral("cash"), 4200)});
        fillAll(*shop.db);

        AppDatabase &db = *shop.db;
        const QString d = QStringLiteral("sale-d");
        db.transaction([&] {
            QVERIFY(reportsums::deferSaleLines(db, d));
            // A copy of sale a, not counted yet, with three lines (two of one
            // product), a day later.
            db.executeScript(QStringLiteral(
                "CREATE TEMP TABLE s_copy AS SELECT * FROM sales WHERE id = '%1';"
                "UPDATE s_copy SET id = 'sale-d', document_number = 'VEN-D', status = 'cancelled', "
                "created_at = created_at + 86400;"
                "INSERT INTO sales SELECT * FROM s_copy;"
                "CREATE TEMP TABLE i_copy AS SELECT * FROM sale_items WHERE sale_id = '%1';"
                "UPDATE i_copy SET id = 'd-' || id, sale_id = 'sale-d';"
                "INSERT INTO sale_items SELECT * FROM i_copy;"
                "UPDATE i_copy SET id = id || '-2';"
                "INSERT INTO sale_items SELECT * FROM i_copy;"
                "DROP TABLE s_copy; DROP TABLE i_copy;")
                                 .arg(a));
            db.execute(QStringLiteral("UPDATE sale_items SET quantity_milli = 7000, total_minor = 9100 "
                                      "WHERE sale_id = 'sale-d' AND product_id = ? AND id LIKE '%-2'"),
                       {kArroz});
            db.execute(QStringLiteral("DELETE FROM sale_items WHERE sale_id = 'sale-d' AND product_id = ? "
                                      "AND id NOT LIKE '%-2'"),
                       {kAcucar});
            db.execute(QStringLiteral("UPDATE sales SET status = 'paid' WHERE id = ?"), {d});
            // Another sale's line, written meanwhile, counts by its trigger.
            db.execute(QStringLiteral("UPDATE sale_items SET quantity_milli = quantity_milli + 500, total_minor = "
                                      "total_minor + 750 WHERE id = ?"),
                       {shop.itemOf(a)});
            reportsums::settleDeferredSale(db, d);
        });
        QCOMPARE(shop.count(QStringLiteral("sale_items"), QStringLiteral("sale_id = 'sale-d'")), qint64(3));
        QCOMPARE(shop.count(QStringLiteral("report_sum_deferred")), qint64(0));
        const QString nextDay = figures(db, maputo(3, 2, 0), maputo(3, 3, 0));
        QVERIFY2(nextDay.contains(QStringLiteral("Arroz 9000 ")), qPrintable(nextDay));
        checkSums(db, maputo(3, 2, 12));
    }

    // A large file's first start after an upgrade sells while its check
    // runs, before the upkeep gives it the current sums' tables and
    // triggers: with the older triggers the sale is counted line by line,
    // and with no sums' tables at all it is simply sold.
    void aSaleBeforeTheSumsUpkeepIsSold()
    {
        SalesShop shop;
        shop.openTill();
        shop.clock.set(maputo(3, 1, 9));
        shop.sell({saleLine(kArroz, 2000, 1500)}, {paid(QStringLiteral("cash"), 3000)});
        fillAll(*shop.db);
        AppDatabase &db = *shop.db;

        // The triggers as they were before sales settled their own lines.
        const QRegularExpression deferred(
            QStringLiteral(" AND NOT EXISTS \\(SELECT 1 FROM report_sum_deferred d WHERE d\\.sale_id = [A-Za-z_.]+\\)"));
        QStringList older;
        for (const QString &sql : reportsums::triggers()) {
            if (!sql.contains(deferred))
                continue;
            older << QString(sql).replace(deferred, QString());
            QVERIFY(!older.last().contains(QLatin1String("report_sum_deferred")));
        }
        QCOMPARE(older.size(), qsizetype(6));
        db.transaction([&] {
            for (const QString &sql : older)
                db.execute(QStringLiteral("DROP TRIGGER ") + sql.section(QLatin1Char(' '), 5, 5));
            db.execute(QStringLiteral("DROP TABLE report_sum_deferred"));
            for (const QString &sql : older)
                db.execute(sql);
        });
        shop.clock.set(maputo(3, 1, 10));
        shop.sell({saleLine(kArroz, 1000, 1500), saleLine(kAcucar, 500, 800), saleLine(kArroz, 500, 1500)},
                  {paid(QStringLiteral("cash"), 2650)});
        checkSums(db, shop.clock.nowUtc());

        // A file from before the sums.
        for (const ResultRow &row :
             db.select(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'report_sums_%'")))
            db.execute(QStringLiteral("DROP TRIGGER \"%1\"").arg(row.at(0).toText()));
        db.executeScript(QStringLiteral(
            "DROP TABLE report_sum_state; DROP TABLE report_day_totals; DROP TABLE report_cash_days; "
            "DROP TABLE report_product_days; DROP TABLE report_product_months;"));
        shop.sell({saleLine(kAcucar, 1000, 800)}, {paid(QStringLiteral("cash"), 800)});
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(3));
    }

    // A sale received from another computer by the operation log counts in
    // the sums like one sold here.
    void aReceivedSaleCounts()
    {
        SalesShop shop;
        shop.openTill();
        shop.clock.set(maputo(3, 1, 9));
        shop.sell({saleLine(kArroz, 2000, 1500)}, {paid(QStringLiteral("cash"), 3000)});
        fillAll(*shop.db);

        auto transport = std::make_shared<test::MemoryTransport>();
        transport->stored = {test::envelope(QStringLiteral("op-1"), QStringLiteral("sale"), QStringLiteral("sale-r"),
                                            QStringLiteral("CREATE"), 1,
                                            receivedSale(QStringLiteral("item-r"), maputo(3, 1, 23, 30)),
                                            maputo(3, 1, 23, 30))};
        auto done = SyncEngine(*shop.db, transport, shop.clock).synchronize();
        QVERIFY(test::waitFor(done));
        QVERIFY(done.result().isSuccess());
        QCOMPARE(shop.count(QStringLiteral("sales"), QStringLiteral("id = 'sale-r'")), qint64(1));
        const auto day = shop.db->selectSingle(
            QStringLiteral("SELECT sale_count, sales_total_minor FROM report_day_totals WHERE day = ?"),
            {reportsums::dayOfInstant(maputo(3, 1, 12).sqlSeconds(), kMaputoOffset)});
        QCOMPARE(day.at(0).toInteger(), 2);
        QCOMPARE(day.at(1).toInteger(), 3000 + 2000);
        checkSums(*shop.db, shop.clock.nowUtc());
    }

    // Whole months come from a month's row, less its days outside the
    // window when it holds most of the month; other days one by one; never
    // a month the fill has not wholly passed.
    void productPartsOfAWindow_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("filledFrom");
        QTest::addColumn<QString>("parts");
        const QDate everyDay = QDate(1970, 1, 1).addDays(reportsums::kEveryDay);
        QTest::newRow("a whole month") << QDate(2025, 3, 1) << QDate(2025, 3, 31) << everyDay << "+M2025-03";
        QTest::newRow("most of a month")
            << QDate(2025, 3, 1) << QDate(2025, 3, 20) << everyDay << "+M2025-03 -D2025-03-21..2025-03-31";
        QTest::newRow("a few days") << QDate(2025, 3, 10) << QDate(2025, 3, 14) << everyDay
                                    << "+D2025-03-10..2025-03-14";
        QTest::newRow("across a month's end")
            << QDate(2025, 2, 20) << QDate(2025, 4, 2) << everyDay
            << "+D2025-02-20..2025-02-28 +M2025-03 +D2025-04-01..2025-04-02";
        QTest::newRow("a month the fill has not passed")
            << QDate(2025, 3, 1) << QDate(2025, 3, 31) << QDate(2025, 3, 2) << "+D2025-03-01..2025-03-31";
    }

    void productPartsOfAWindow()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QDate, filledFrom);
        QFETCH(QString, parts);
        const QDate epoch(1970, 1, 1);
        QStringList found;
        for (const reportsums::ProductPart &part :
             reportsums::productParts(epoch.daysTo(first), epoch.daysTo(last) + 1, epoch.daysTo(filledFrom))) {
            const QString sign = part.sign > 0 ? QStringLiteral("+") : QStringLiteral("-");
            if (part.month)
                found << sign + QStringLiteral("M%1-%2").arg(part.from / 12).arg(part.from % 12 + 1, 2, 10, QLatin1Char('0'));
            else
                found << sign + QStringLiteral("D%1..%2").arg(epoch.addDays(part.from).toString(Qt::ISODate),
                                                              epoch.addDays(part.to - 1).toString(Qt::ISODate));
        }
        QCOMPARE(found.join(u' '), parts);
    }

    // A window is whole sums days plus the hours at its ends; a window of a
    // zone whose day does not match the sums' reads those hours from the rows.
    void splitOfAWindow()
    {
        const qint64 day = reportsums::dayOfInstant(maputo(3, 1, 0).sqlSeconds(), kMaputoOffset);
        const auto whole = reportsums::split(maputo(3, 1, 0).sqlSeconds(), maputo(3, 4, 0).sqlSeconds(), kMaputoOffset,
                                             reportsums::kEveryDay);
        QCOMPARE(whole.firstDay, day);
        QCOMPARE(whole.endDay, day + 3);
        QVERIFY(whole.raw.empty());

        const qint64 from = maputo(3, 1, 10).sqlSeconds();
        const qint64 to = maputo(3, 4, 6).sqlSeconds();
        const auto cut = reportsums::split(from, to, kMaputoOffset, reportsums::kEveryDay);
        QCOMPARE(cut.firstDay, day + 1);
        QCOMPARE(cut.endDay, day + 3);
        const std::vector<std::pair<qint64, qint64>> ends{{from, maputo(3, 2, 0).sqlSeconds()},
                                                          {maputo(3, 4, 0).sqlSeconds(), to}};
        QCOMPARE(cut.raw, ends);

        // Days before the fill's front come from the rows.
        const auto front = reportsums::split(maputo(3, 1, 0).sqlSeconds(), maputo(3, 4, 0).sqlSeconds(), kMaputoOffset,
                                             day + 2);
        QCOMPARE(front.firstDay, day + 2);
        const std::vector<std::pair<qint64, qint64>> before{{maputo(3, 1, 0).sqlSeconds(), maputo(3, 3, 0).sqlSeconds()}};
        QCOMPARE(front.raw, before);

        // Within one day: rows only.
        const auto inside = reportsums::split(from, maputo(3, 1, 18).sqlSeconds(), kMaputoOffset, reportsums::kEveryDay);
        QVERIFY(!inside.hasDays());
        QCOMPARE(inside.raw.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestReportSums)
#include "test_report_sums.moc"
