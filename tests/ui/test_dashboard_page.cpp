// The overview over a real database file: its figures worked out by hand for
// a fixed clock, its lists under QAbstractItemModelTester, the page driven as
// a user, and pictures at three widths in both languages.
#include "app/provider_container.h"
#include "core/controls/theme/theme_controller.h"
#include "core/controls/database_handle.h"
#include "core/utils/money.h"
#include "features/dashboard/domain/dashboard_figures.h"
#include "features/dashboard/presentation/dashboard_page_model.h"
#include "ui/support/sales_seed.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace korvane;
using namespace korvane::test;

namespace {

// Days, weeks and months here begin at midnight in this zone, two hours ahead of UTC. The expected
// dates and labels in the tests rest on it, whatever zone the machine that runs them is set to.
const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

// The year is fixed at 2026, so calls give only month, day and hour. maputo(5, 15, 10) is 08:00
// UTC on 15 May 2026, a Friday.
Timestamp maputo(int month, int day, int hour)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, month, day), QTime(hour, 0), kMaputo));
}

// Reads a cell by role name, as a QML delegate would, so the tests don't depend on role numbers.
QVariant role(StreamListModel *model, int row, const char *name)
{
    return model->data(model->index(row), model->roleOf(name));
}

// Gives an empty string both for a key the model doesn't hold and for a figure that has not
// arrived yet. QTRY_COMPARE can therefore poll it until the value comes, and a comparison with
// QString() shows that a figure was dropped.
QString metric(DashboardPageModel &page, const char *key)
{
    StreamListModel *metrics = page.metrics();
    const int row = metrics->indexOfKey(QString::fromLatin1(key));
    return row < 0 || !role(metrics, row, "arrived").toBool() ? QString() : role(metrics, row, "value").toString();
}

// Expected amounts go through the application's own formatter, so the tests check the sums and not
// the way money is written. Amounts are in minor units.
QString mt(qint64 minor) { return formatMoneyMinor(minor); }

// Four products and four sales around Friday 15 May 2026, 10:00 in Maputo.
void seed(ShopFixture &shop, const QString &user, Timestamp today, Timestamp fifthDayBefore, Timestamp lastMonth)
{
    SalesSeed s{.db = shop.db(), .companyId = shop.companyId()};
    s.userId = user;
    s.start();
    // After the name come the unit cost in minor units, the minimum stock and the stock on hand,
    // both in thousandths of a unit. Stock value: 10 rice at 500 plus 1,5 salt at 200 is 5000 +
    // 300 = 5300. Salt, oil and beans count as low, oil with a minimum of zero among them, and oil
    // and beans as out of stock.
    s.product(QStringLiteral("p-rice"), QStringLiteral("Arroz"), 500, 2000, 10000);
    s.product(QStringLiteral("p-salt"), QStringLiteral("Sal"), 200, 5000, 1500);
    s.product(QStringLiteral("p-oil"), QStringLiteral("Óleo"), 1000, 0, 0);
    s.product(QStringLiteral("p-bean"), QStringLiteral("Feijão"), 300, 1000, 0);
    // The last three numbers are the quantity in thousandths, the sale total and its cost. Today's
    // two sales give 8000 + 3000 = 11000 revenue and 1000 + 300 = 1300 cost.
    s.sale(today, QStringLiteral("p-rice"), QStringLiteral("Arroz"), 2000, 8000, 1000);
    // An hour earlier, but never before midnight: in the first hour of the
    // day an hour back would be yesterday's sale.
    const qint64 midnight = maputoDay(today, 0, 0).sqlSeconds();
    // With today at 09:00 the salt is sold at 08:00. With today at 00:30 the hour back would be
    // 23:30 the day before, so max() picks midnight and both sales stay in one day.
    s.sale(Timestamp::fromSeconds(std::max(today.sqlSeconds() - 3600, midnight)), QStringLiteral("p-salt"),
           QStringLiteral("Sal"), 1500, 3000, 300, true);
    // The largest sale of the four: it lifts the week to 31000 and sets the height of the tallest
    // bar.
    s.sale(fifthDayBefore, QStringLiteral("p-oil"), QStringLiteral("Óleo"), 1000, 20000, 10000);
    s.sale(lastMonth, QStringLiteral("p-rice"), QStringLiteral("Arroz"), 1000, 4000, 500);
    // 38,75 kg of rice came in today.
    shop.db()->insert(shop.db()->inventoryMovements(),
                      InventoryMovementsCompanion::insert(QStringLiteral("m-in"), today, today, s.deviceId,
                                                          s.companyId, QStringLiteral("p-rice"), s.warehouseId,
                                                          QStringLiteral("purchase"), 38750, 0, 38750));
}

// Mercearia Tembe with the sales of seed(): today 15 May, five days before
// and last month, and its overview's services, whose clock says 15 May, 10:00.
struct SeededShop {
    // Order matters: services keeps pointers to the database and the clock, and members are
    // destroyed in reverse, so services goes first. For the same reason the tests declare their
    // page after the SeededShop.
    ShopFixture shop;
    FixedClock clock{maputo(5, 15, 10)};
    std::unique_ptr<ProviderContainer> services;
    SeededShop()
    {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        const QString user = shop.addUser(QStringLiteral("Ana"), shop.addRole(QStringLiteral("Admin"), {}));
        seed(shop, user, maputo(5, 15, 9), maputo(5, 10, 12), maputo(4, 1, 12));
        // The clock override is what pins "today" to 15 May. Without it the figures would depend
        // on the day the test runs.
        services = std::make_unique<ProviderContainer>(ProviderContainer::Overrides{shop.db(), std::nullopt, {}, &clock});
    }
};

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot once per row of its
// _data partner. The early tests check the date and label rules alone, the next ones drive
// DashboardPageModel without a window, and the last two run the application through AppHarness,
// with sales dated back from the real current time.
class DashboardPageTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initUiTestEnvironment();
        // A folder given in the environment wins over the build's own output folder. mkpath() also
        // succeeds when the folder already exists, so repeated runs are fine.
        folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                       QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
        QVERIFY(QDir().mkpath(folder_));
    }
    void periodsAreLocalDaysUpToToday_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("first");
        // Each row gives the first day expected when today is 15 May. The week is today and the
        // six days before it, hence the 9th, while the longer periods start with their calendar
        // unit: the quarter in April, the semester and the year both in January.
        QTest::newRow("day") << int(DashboardPeriod::day) << QDate(2026, 5, 15);
        QTest::newRow("week") << int(DashboardPeriod::week) << QDate(2026, 5, 9);
        QTest::newRow("month") << int(DashboardPeriod::month) << QDate(2026, 5, 1);
        QTest::newRow("quarter") << int(DashboardPeriod::quarter) << QDate(2026, 4, 1);
        QTest::newRow("semester") << int(DashboardPeriod::semester) << QDate(2026, 1, 1);
        QTest::newRow("year") << int(DashboardPeriod::year) << QDate(2026, 1, 1);
    }

    void periodsAreLocalDaysUpToToday()
    {
        QFETCH(int, period);
        QFETCH(QDate, first);
        // 23:30 UTC on the 14th is already the 15th in Maputo.
        const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 14), QTime(23, 30), QTimeZone::utc()));
        // The instant is 01:30 on the 15th in Maputo. Days counted in UTC would put the end of the
        // range, and the start of the day and week, one day too early.
        const AnalyticsRange range = dashboardRange(DashboardPeriod(period), now, kMaputo);
        QCOMPARE(range.start, Timestamp::fromDateTime(QDateTime(first, QTime(0, 0), kMaputo)));
        // The range ends at the midnight after today, so sales made later on the 15th still fall
        // inside it.
        QCOMPARE(range.end, Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 16), QTime(0, 0), kMaputo)));
        // In May the semester and the year start on the same day, so the rows can't tell them
        // apart. On 1 July the second semester starts that very day.
        QCOMPARE(dashboardRange(DashboardPeriod::semester,
                                Timestamp::fromDateTime(QDateTime(QDate(2026, 7, 1), QTime(8, 0), kMaputo)), kMaputo)
                     .start,
                 Timestamp::fromDateTime(QDateTime(QDate(2026, 7, 1), QTime(0, 0), kMaputo)));
    }

    void labels()
    {
        // Up to fourteen bars carry the Portuguese weekday, Sex for Friday and Dom for Sunday.
        // From fifteen on a bar shows day/month without leading zeros.
        QCOMPARE(DashboardPageModel::bucketLabel(QDate(2026, 5, 15), 1, 7), QStringLiteral("Sex"));
        QCOMPARE(DashboardPageModel::bucketLabel(QDate(2026, 5, 10), 1, 14), QStringLiteral("Dom"));
        QCOMPARE(DashboardPageModel::bucketLabel(QDate(2026, 7, 3), 1, 15), QStringLiteral("3/7"));
        QCOMPARE(DashboardPageModel::bucketLabel(QDate(2026, 7, 3), 2, 16), QStringLiteral("3/7"));
    }

    void figuresForAFixedClock()
    {
        SeededShop seeded;
        DashboardPageModel page;
        // The testers are attached before setServices(), while no data has been asked for, so they
        // watch the first fill as well as later changes. In QtTest mode a broken model rule fails
        // this test.
        QAbstractItemModelTester metricsTester(page.metrics(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester barsTester(page.bars(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester bestTester(page.best(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester leastTester(page.least(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        page.setServices(seeded.services.get());

        // Today: the rice sale and the salt on credit.
        QTRY_COMPARE(metric(page, "revenue"), mt(11000));
        QTRY_COMPARE(metric(page, "stockValue"), mt(5300));
        QTRY_VERIFY(page.rankingsReady() && page.chartReady());
        QCOMPARE(page.tradeName(), QStringLiteral("Mercearia Tembe"));
        QCOMPARE(page.firstDay(), QStringLiteral("15/05/2026"));
        QCOMPARE(page.lastDay(), QStringLiteral("15/05/2026"));
        QCOMPARE(metric(page, "count"), QStringLiteral("2"));
        // 11000 over two sales.
        QCOMPARE(metric(page, "average"), mt(5500));
        QCOMPARE(metric(page, "profit"), mt(11000 - 1300));
        QCOMPARE(metric(page, "products"), QStringLiteral("4"));
        QCOMPARE(metric(page, "low"), QStringLiteral("3"));
        QCOMPARE(metric(page, "out"), QStringLiteral("2"));
        QCOMPARE(page.lowCount(), 3);
        QCOMPARE(page.bars()->count(), 1);
        QCOMPARE(role(page.bars(), 0, "label").toString(), QStringLiteral("Sex"));
        QCOMPARE(role(page.best(), 0, "name").toString(), QStringLiteral("Arroz"));
        QCOMPARE(role(page.best(), 0, "sold").toString(), QStringLiteral("2"));
        // Quantities as the shop writes them everywhere: a comma, no trailing zeros.
        QCOMPARE(role(page.best(), 1, "sold").toString(), QStringLiteral("1,5"));
        QCOMPARE(metric(page, "stockIn"), QStringLiteral("38,75"));
        QCOMPARE(role(page.best(), 1, "money").toString(), mt(3000));
        // Neither beans nor oil was sold today, so they lead the least sold.
        QCOMPARE(role(page.least(), 0, "name").toString(), QStringLiteral("Feijão"));
        QCOMPARE(role(page.least(), 1, "name").toString(), QStringLiteral("Óleo"));
        // Keyed by place: a wider period changes the rankings' rows in place.
        QSignalSpy rankingResets(page.least(), &QAbstractItemModel::modelReset);

        // The week: 9 to 15 May, seven bars from Saturday, the oil sale the tallest.
        page.selectPeriod(int(DashboardPeriod::week));
        // 11000 from today plus the oil's 20000 on 10 May.
        QTRY_COMPARE(metric(page, "revenue"), mt(31000));
        QTRY_COMPARE(page.bars()->count(), 7);
        QCOMPARE(page.firstDay(), QStringLiteral("09/05/2026"));
        QCOMPARE(role(page.bars(), 0, "label").toString(), QStringLiteral("Sáb"));
        QCOMPARE(role(page.bars(), 6, "label").toString(), QStringLiteral("Sex"));
        // A bar's fraction is its day's revenue over the best day's. Bar 1 is 10 May with 20000,
        // bar 6 is today with 11000 / 20000 = 0.55, and bar 2 is 11 May, without sales.
        QCOMPARE(role(page.bars(), 1, "fraction").toDouble(), 1.0);
        QCOMPARE(role(page.bars(), 6, "fraction").toDouble(), 0.55);
        QCOMPARE(role(page.bars(), 2, "fraction").toDouble(), 0.0);

        // The month on the 15th: fifteen days labelled day/month.
        page.selectPeriod(int(DashboardPeriod::month));
        // The month holds the same three sales as the week, so its revenue is 31000 again. The
        // number of bars is what shows that the new period has come.
        QTRY_COMPARE(page.bars()->count(), 15);
        QCOMPARE(role(page.bars(), 0, "label").toString(), QStringLiteral("1/5"));

        page.selectPeriod(int(DashboardPeriod::quarter));
        // The quarter starts on 1 April, the day of the oldest sale: 31000 + 4000 = 35000 over
        // four sales.
        QTRY_COMPARE(metric(page, "revenue"), mt(35000));
        QCOMPARE(metric(page, "count"), QStringLiteral("4"));
        QTRY_VERIFY(page.rankingsReady());
        QCOMPARE(rankingResets.count(), 0);
    }

    // The products' figures stay on a tap on another period, then come back
    // read afresh; the period's own figures come for the new period.
    void aPeriodTapKeepsThenRefreshesTheProductFigures()
    {
        SeededShop seeded;
        DashboardPageModel page;
        page.setServices(seeded.services.get());
        QTRY_COMPARE(metric(page, "products"), QStringLiteral("4"));
        // Everything must have arrived before the tap, or the old product count could not be seen
        // to stay.
        QTRY_VERIFY(page.rankingsReady() && page.chartReady());

        // A fifth product, out of stock, written while the page shows.
        SalesSeed more{.db = seeded.shop.db(), .companyId = seeded.shop.companyId()};
        more.product(QStringLiteral("p-sugar"), QStringLiteral("Açúcar"), 400, 1000, 0);
        page.selectPeriod(int(DashboardPeriod::week));
        // These two checks must directly follow selectPeriod(). No events run in between, so no
        // answer can have come yet: the product count is still the old one and the revenue is
        // already gone.
        QCOMPARE(metric(page, "products"), QStringLiteral("4"));
        QCOMPARE(metric(page, "revenue"), QString());
        QTRY_COMPARE(metric(page, "products"), QStringLiteral("5"));
        QTRY_COMPARE(metric(page, "revenue"), mt(31000));
        // Sugar has no stock and a minimum of 1000, so it raises both counts by one.
        QCOMPARE(metric(page, "out"), QStringLiteral("3"));
        QCOMPARE(metric(page, "low"), QStringLiteral("4"));

        // The retry reads everything again, the products' figures first gone.
        page.reload();
        QCOMPARE(metric(page, "products"), QString());
        QTRY_COMPARE(metric(page, "products"), QStringLiteral("5"));
    }

    void aFailedLoadOffersRetry()
    {
        ShopFixture shop; // no company row
        ProviderContainer services(ProviderContainer::Overrides{shop.db(), std::nullopt, {}});
        DashboardPageModel page;
        page.setServices(&services);
        // The load fails because there is no company to read. Once the row exists, reload() on the
        // same page must both make it ready and clear the failure.
        QTRY_VERIFY(page.failed());
        shop.addCompany();
        page.reload();
        QTRY_VERIFY(page.ready());
        QVERIFY(!page.failed());
    }

    void userPicksAPeriod()
    {
        ShopFixture shop;
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        const QString user = shop.addUser(QStringLiteral("Ana Gomes"),
                                          shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
        shop.storeSession(user);
        const Timestamp now = Timestamp::nowUtc();
        // The application runs on the real clock, so the sales are placed relative to now. 400
        // days back is outside even the year, and only today's sales and the one five days ago
        // count here.
        seed(shop, user, maputoDay(now, 0), maputoDay(now, 5), maputoDay(now, 400));
        AppHarness app(shop);
        app.resize(1280, 900);
        app.go(QStringLiteral("/dashboard"));
        QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));
        // Reads what the page shows, not what the model holds. A missing item gives an empty text,
        // so the waits can poll before the item has been created.
        const auto value = [&](const char *key) {
            QQuickItem *item = app.find(QStringLiteral("dashboardMetricValue_") + QLatin1String(key));
            return item ? item->property("text").toString() : QString();
        };
        QTRY_COMPARE(value("revenue"), mt(11000));
        QTRY_COMPARE(value("low"), QStringLiteral("3"));
        QVERIFY(app.find(QStringLiteral("dashboardScroll"))->isVisible());
        QTRY_VERIFY(app.find(QStringLiteral("dashboardBestRow_1")));
        // Only the leading number is checked, not the wording after it.
        QTRY_VERIFY(app.find(QStringLiteral("dashboardLowLine"))->property("text").toString().startsWith(u"3 "));

        // While the week is read, today's figures stay in sight dimmed, with
        // the busy sign, and never pass for the week's.
        QQuickItem *busy = app.find(QStringLiteral("dashboardBusy"));
        QVERIFY(busy);
        // The sign must be gone first, so that seeing it later can only come from the tap.
        QTRY_VERIFY(!busy->isVisible());
        // A missing item gives -1, which can't be taken for the full opacity of 1.
        const auto opacity = [&](const char *name) {
            QQuickItem *item = app.find(QLatin1String(name));
            return item ? item->opacity() : -1.0;
        };
        QCOMPARE(opacity("dashboardMetric_revenue"), 1.0);
        auto *page = app.currentPage()->findChild<DashboardPageModel *>();
        QVERIFY(page);
        {
            // Holds up the database work while it lives, so the week's read can't finish and the
            // in-between state can be examined at leisure. The end of the block lets the read go
            // on, so nothing inside may wait for the new figures.
            HeldWorker slowRead(*shop.db());
            app.click(app.find(QStringLiteral("dashboardPeriod_1")));
            QVERIFY(busy->isVisible());
            QVERIFY(nextFrame(app.window()));
            QCOMPARE(value("revenue"), mt(11000));
            QVERIFY(opacity("dashboardMetric_revenue") < 1);
            QVERIFY(opacity("dashboardMetric_count") < 1);
            QVERIFY(opacity("dashboardChartCard") < 1);
            QVERIFY(opacity("dashboardBest") < 1 && opacity("dashboardLeast") < 1);
            QVERIFY(app.find(QStringLiteral("dashboardBestRow_1")));
            QVERIFY(!page->chartReady() && !page->rankingsReady() && page->chartStale() && page->rankingsStale());
            // The model has already dropped today's revenue, while the card checked above still
            // shows it: keeping the old text in sight is the view's part.
            QCOMPARE(metric(*page, "revenue"), QString());
            // The stock figures are no period's: they stay current.
            QCOMPARE(opacity("dashboardMetric_low"), 1.0);
        }
        QTRY_COMPARE(value("revenue"), mt(31000));
        QTRY_VERIFY(!busy->isVisible());
        for (const char *name : {"dashboardMetric_revenue", "dashboardChartCard", "dashboardBest", "dashboardLeast"})
            QVERIFY2(opacity(name) == 1.0, name);
        QTRY_COMPARE(app.findAll(QStringLiteral("dashboardBar_")).size(), 7);
        app.click(app.find(QStringLiteral("dashboardPeriod_0")));
        QTRY_COMPARE(value("revenue"), mt(11000));
        // Going back to a shorter period must also remove the six bars that are no longer needed.
        QTRY_COMPARE(app.findAll(QStringLiteral("dashboardBar_")).size(), 1);

        QQuickItem *scroll = app.find(QStringLiteral("dashboardScroll"));
        // The largest contentY is the content height less the visible height. Scrolling there
        // brings the button at the lower end into view for the click.
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        app.click(app.find(QStringLiteral("dashboardSeeStock")));
        QVERIFY(app.waitForPage(QStringLiteral("InventoryPage")));
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("language");
        // Six rows, named like 600-pt, and the pictures carry the same width and language in their
        // names.
        for (int width : {600, 900, 1280}) {
            for (const char *language : {"pt", "en"})
                QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
        }
    }

    void screenshots()
    {
        QFETCH(int, width);
        QFETCH(QString, language);
        ShopFixture shop;
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        const QString user = shop.addUser(QStringLiteral("Ana Gomes"),
                                          shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
        shop.storeSession(user);
        const Timestamp now = Timestamp::nowUtc();
        // Twenty days back keeps the oldest sale out of the week that is photographed.
        seed(shop, user, maputoDay(now, 0), maputoDay(now, 5), maputoDay(now, 20));
        AppHarness app(shop);
        // Set before the page is opened, so it is built in the language under test.
        app.container().theme()->setLanguage(language);
        app.resize(width, 900);
        app.go(QStringLiteral("/dashboard"));
        QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));
        QTRY_VERIFY(app.find(QStringLiteral("dashboardScroll"))->isVisible());
        // The week gives the chart seven bars, where today alone would show one.
        app.click(app.find(QStringLiteral("dashboardPeriod_1")));
        QTRY_VERIFY(app.find(QStringLiteral("dashboardBestRow_1")));
        QTRY_COMPARE(app.findAll(QStringLiteral("dashboardBar_")).size(), 7);
        // Once the page has settled, every figure card lies inside the window.
        const QImage image = grabSettled(app.window());
        for (QQuickItem *card : app.findAll(QStringLiteral("dashboardMetric_"))) {
            // Card positions are relative to their parents, so they are mapped to the scene before
            // being compared with the window's width.
            const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            QVERIFY(box.left() >= 0 && box.right() <= width);
        }
        QVERIFY(!image.isNull());
        image.save(QDir(folder_).filePath(QStringLiteral("dashboard-%1-%2.png").arg(width).arg(language)));
        // The chart, the rankings and the attention card below.
        QQuickItem *scroll = app.find(QStringLiteral("dashboardScroll"));
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        grabSettled(app.window()).save(
            QDir(folder_).filePath(QStringLiteral("dashboard-lower-%1-%2.png").arg(width).arg(language)));
    }

private:
    // Set once in initTestCase() and read by screenshots(): Qt Test uses one object for the whole
    // run.
    QString folder_;
};

// The test class is declared in a .cpp file, so moc's code for it has to be included below, after
// the class.
QTEST_MAIN(DashboardPageTest)
#include "test_dashboard_page.moc"
