// The overview's figures and the sales report's exports on a large shop:
// 1M sales over a year with 5M sale lines, 1M stock movements and 1M cash
// movements, built with raw statements. Each service read is measured beside
// its plain SQL on a bare prepared statement; the medians are printed
// against 500 ms per figure, 250 ms for the whole overview of any period (a
// year's within 2x a month's) and 5 s for a 100k-row export. The overview's
// day sums are filled before timing, and its figures checked against those
// read from the rows alone. With a display (`xvfb-run -a`), the overview is
// also timed in the application's window: from a tap on a period to the
// first frame drawn with all its figures.

#include "core/database/app_database.h"
#include "core/utils/clock.h"
#include "features/dashboard/domain/dashboard_figures.h"
#include "features/dashboard/presentation/dashboard_page_model.h"
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_service.h"
#include "features/reports/domain/report_sums.h"
#include "support/frame_drawn.h"
#include "support/medians.h"
#include "support/plain_sql.h"
#include "support/raw_sqlite.h"
#include "ui/support/ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace korvane;

namespace {

constexpr int kProducts = 20000;
constexpr int kSales = 1000000;
constexpr qint64 kNow = 1767225600; // 1 January 2026, 00:00 UTC
constexpr qint64 kSpacing = 31;     // seconds between sales: a year of them
const QString kCompany = QStringLiteral("company-1");
const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

using bench::exec;
using bench::measure;
using bench::PlainSql;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

AnalyticsRange window(int days);

// Everything the overview reads of one period's sales, cash and stock.
struct Figures {
    SalesKpis kpis;
    RevenueSeries series;
    PeriodOperationalTotals totals;
    ProductRankings rankings;
    bool operator==(const Figures &o) const
    {
        return kpis == o.kpis && series == o.series && totals == o.totals && rankings.best == o.rankings.best
               && rankings.least == o.rankings.least;
    }
};

Figures figures(AppDatabase &db, const AnalyticsRange &r)
{
    ReportService reports(db);
    return {reports.salesKpis(kCompany, r.start, r.end), reports.revenueSeries(kCompany, r.start, r.end),
            reports.operationalTotals(kCompany, r.start, r.end), reports.productRankings(kCompany, r.start, r.end)};
}

// Fills the day sums as the overview does, a step at a time, and checks that
// every period reads the same figures from them as from the rows.
void fillSums(AppDatabase &db)
{
    const int periods[] = {1, 7, 30, 90, 181, 365};
    std::vector<Figures> fromRows;
    for (int days : periods)
        fromRows.push_back(figures(db, window(days)));
    const auto start = std::chrono::steady_clock::now();
    int steps = 0;
    double longest = 0;
    bool more = true;
    while (more) {
        const auto stepStart = std::chrono::steady_clock::now();
        more = reportsums::fillStep(db, 7200);
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart).count());
        ++steps;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Filled the overview's day sums in %.1f s, %d steps, the longest %.0f ms\n", seconds, steps, longest);
    for (size_t i = 0; i < std::size(periods); ++i) {
        if (!(figures(db, window(periods[i])) == fromRows[i]))
            throw std::runtime_error("the day sums give other figures than the rows for " + std::to_string(periods[i])
                                     + " days");
    }
    std::printf("Every period's figures are the same from the sums as from the rows\n");
}

World &world()
{
    static World *w = [] {
        auto *w = new World;
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        const auto start = std::chrono::steady_clock::now();
        bench::dropReadIndexes(h);
        exec(h, "BEGIN");
        bench::writeShopBasics(h);
        bench::writeStockedProducts(
            h, kProducts, kNow, [](int i) { return QStringLiteral("Produto %1").arg(i); },
            [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
        bench::writePastSales(h, kSales, kProducts, kNow, false);
        // Spread over the year before kNow; every 10th on credit, every 500th cancelled.
        exec(h, QStringLiteral("UPDATE sales SET created_at = %1 - (%2 - rowid) * %3, updated_at = %1 - (%2 - rowid) * %3")
                    .arg(kNow).arg(kSales).arg(kSpacing).toUtf8().constData());
        exec(h, "UPDATE sales SET status = 'partially_paid', paid_minor = 0 WHERE rowid % 10 = 4");
        exec(h, "UPDATE sales SET status = 'cancelled' WHERE rowid % 500 = 3");
        // Four more lines per sale: 5M in all.
        exec(h, "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, unit_price_minor, "
                "unit_cost_minor, total_minor, delivered_quantity_milli) "
                "SELECT si.id || '-' || n.k, si.sale_id, 'p-' || printf('%06d', (si.rowid * 7 + n.k) % 20000), "
                "'item ' || n.k, 500 * n.k, si.unit_price_minor, si.unit_cost_minor, si.total_minor, 0 "
                "FROM sale_items si, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) n");
        exec(h, "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, product_id, "
                "warehouse_id, movement_type, quantity_milli, balance_before_milli, balance_after_milli) "
                "SELECT 'im-' || rowid, created_at, created_at, 'device-1', 'company-1', "
                "'p-' || printf('%06d', rowid % 20000), 'wh-main', CASE WHEN rowid % 5 = 0 THEN 'purchase' ELSE 'sale' END, "
                "CASE WHEN rowid % 5 = 0 THEN 5000 ELSE -1000 END, 0, 0 FROM sales");
        bench::writeOpenCashSession(h);
        exec(h, "INSERT INTO cash_movements (id, created_at, updated_at, device_id, cash_session_id, type, amount_minor, "
                "reason, user_id) SELECT 'cm-' || rowid, created_at, created_at, 'device-1', 'cs-1', 'sale', "
                "CASE WHEN rowid % 20 = 0 THEN -500 ELSE total_minor END, 'Venda', 'user-1' FROM sales");
        exec(h, "COMMIT");
        bench::buildReadIndexes(h);
        exec(h, "ANALYZE");
        fillSums(*w->db);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built %d products, %d sales and %d sale lines in %.1f s\n", kProducts, kSales, kSales * 5,
                    seconds);
        return w;
    }();
    return *w;
}

// The overview's windows, ending where 1 January 2026 starts in Maputo.
AnalyticsRange window(int days)
{
    const QDate last(2025, 12, 31);
    return {reportDayStartUtc(last.addDays(-(days - 1)), kMaputo), reportDayEndUtc(last, kMaputo)};
}

const QString kCounted = QStringLiteral(
    "s.deleted_at IS NULL AND s.status IN ('paid', 'completed', 'partially_paid', 'unpaid')");

std::vector<SqlValue> windowBinds(const AnalyticsRange &r)
{
    return {kCompany, r.start.sqlSeconds(), r.end.sqlSeconds()};
}

void BM_SalesKpis(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    measure(state, [&] {
        benchmark::DoNotOptimize(ReportService(*world().db).salesKpis(kCompany, r.start, r.end));
        return size_t(1);
    });
}

void BM_SalesKpisPlainSql(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    PlainSql sql(world().db->handle(),
                 QStringLiteral("SELECT COALESCE(SUM(s.total_minor), 0), COALESCE(SUM(s.cost_minor), 0), COUNT(*) "
                                "FROM sales s WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                     + kCounted);
    measure(state, [&] { return sql.run(windowBinds(r)); });
}

void BM_RevenueSeries(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    measure(state, [&] { return ReportService(*world().db).revenueSeries(kCompany, r.start, r.end).values.size(); });
}

void BM_ProductRankings(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    measure(state, [&] {
        const auto both = ReportService(*world().db).productRankings(kCompany, r.start, r.end);
        return both.best.size() + both.least.size();
    });
}

void BM_ProductRankingPlainSql(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    // The window's lines summed per product in one grouped pass: what the
    // service reads before it ranks the products.
    PlainSql sql(world().db->handle(),
                 QStringLiteral("SELECT si.product_id, SUM(si.quantity_milli), SUM(si.total_minor) FROM sales s "
                                "JOIN sale_items si ON si.sale_id = s.id WHERE s.company_id = ? AND s.created_at >= ? "
                                "AND s.created_at < ? AND ")
                     + kCounted + QStringLiteral(" GROUP BY si.product_id"));
    measure(state, [&] { return sql.run(windowBinds(r)); });
}

void BM_OperationalTotals(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    measure(state, [&] {
        benchmark::DoNotOptimize(ReportService(*world().db).operationalTotals(kCompany, r.start, r.end));
        return size_t(2);
    });
}

void BM_ProductFigures(benchmark::State &state)
{
    measure(state, [&] {
        benchmark::DoNotOptimize(dashboardProductFigures(*world().db, kCompany));
        return size_t(1);
    });
}

// Every read of the overview for one period, one after another as the
// database worker runs them.
void BM_WholeDashboard(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    measure(state, [&] {
        AppDatabase &db = *world().db;
        ReportService reports(db);
        benchmark::DoNotOptimize(reports.salesKpis(kCompany, r.start, r.end));
        benchmark::DoNotOptimize(dashboardProductFigures(db, kCompany));
        benchmark::DoNotOptimize(reports.revenueSeries(kCompany, r.start, r.end));
        benchmark::DoNotOptimize(reports.operationalTotals(kCompany, r.start, r.end));
        benchmark::DoNotOptimize(reports.productRankings(kCompany, r.start, r.end));
        return size_t(5);
    });
}

// The same figures by plain SQL over the rows, on bare prepared statements:
// the floor the overview was held to before it kept day sums.
void BM_WholeDashboardPlainSql(benchmark::State &state)
{
    const AnalyticsRange r = window(int(state.range(0)));
    sqlite3 *h = world().db->handle();
    const QString counted = ReportService::countedSales();
    PlainSql kpis(h, QStringLiteral("SELECT COALESCE(SUM(s.total_minor), 0), COALESCE(SUM(s.cost_minor), 0), COUNT(*) "
                                    "FROM sales s WHERE s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                         + counted);
    PlainSql returns(h, QStringLiteral("SELECT COALESCE(SUM(r.total_minor), 0) FROM sale_returns r JOIN sales s ON "
                                       "s.id = r.sale_id WHERE r.deleted_at IS NULL AND s.company_id = ? AND "
                                       "r.created_at >= ? AND r.created_at < ? AND ")
                            + counted);
    PlainSql products(h, QStringLiteral(
                             "SELECT COUNT(*), COALESCE(SUM(total <= minimum), 0), COALESCE(SUM(total = 0), 0), "
                             "COALESCE(SUM(total * cost / 1000), 0) FROM (SELECT p.minimum_stock_milli AS minimum, "
                             "p.cost_minor AS cost, COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b "
                             "WHERE b.product_id = p.id), 0) AS total FROM products p WHERE p.company_id = ? AND "
                             "p.deleted_at IS NULL)"));
    const qint64 days = std::max<qint64>(1, (r.end.sqlSeconds() - r.start.sqlSeconds() + 43200) / 86400);
    const qint64 span = 86400 * std::max<qint64>(1, (days + 23) / 24);
    PlainSql series(h, QStringLiteral("SELECT (s.created_at - %1) / %2, SUM(s.total_minor) FROM sales s WHERE "
                                      "s.company_id = ? AND s.created_at >= ? AND s.created_at < ? AND ")
                           .arg(r.start.sqlSeconds())
                           .arg(span)
                       + counted + QStringLiteral(" GROUP BY 1"));
    PlainSql cash(h, QStringLiteral("SELECT COALESCE(SUM(MAX(cm.amount_minor, 0)), 0), COALESCE(SUM(MAX(-cm.amount_minor, "
                                    "0)), 0) FROM cash_registers cr JOIN cash_sessions cs ON cs.cash_register_id = cr.id "
                                    "JOIN cash_movements cm ON cm.cash_session_id = cs.id WHERE cr.company_id = ? AND "
                                    "cm.created_at >= ? AND cm.created_at < ? AND cm.deleted_at IS NULL"));
    PlainSql stock(h, QStringLiteral("SELECT COALESCE(SUM(MAX(quantity_milli, 0)), 0), COALESCE(SUM(MAX(-quantity_milli, "
                                     "0)), 0) FROM inventory_movements WHERE company_id = ? AND created_at >= ? AND "
                                     "created_at < ? AND deleted_at IS NULL"));
    PlainSql ranking(h, QStringLiteral("SELECT si.product_id, SUM(si.quantity_milli), SUM(si.total_minor) FROM sales s "
                                       "JOIN sale_items si ON si.sale_id = s.id WHERE s.company_id = ? AND "
                                       "s.created_at >= ? AND s.created_at < ? AND ")
                            + counted + QStringLiteral(" GROUP BY si.product_id"));
    measure(state, [&] {
        const auto binds = windowBinds(r);
        return kpis.run(binds) + returns.run(binds) + products.run({kCompany}) + series.run(binds) + cash.run(binds)
               + stock.run(binds) + ranking.run(binds);
    });
}

// Every figure of the overview has arrived: the cards, the chart and both
// rankings.
bool everyFigureIn(DashboardPageModel &page)
{
    if (!page.ready() || !page.chartReady() || !page.rankingsReady())
        return false;
    StreamListModel *metrics = page.metrics();
    const int arrived = metrics->roleNames().key("arrived");
    for (int row = 0; row < metrics->rowCount(); ++row) {
        if (!metrics->data(metrics->index(row, 0), arrived).toBool())
            return false;
    }
    return true;
}

// Lets the window's thread run for ms, drawing as it would.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// From choosing the period to the end of the first frame whose scene was
// taken after every figure had arrived, in ms; -1 when that never came.
// Taps first: periods chosen one after another, 100 ms apart, before it.
double periodDrawnMs(QQuickWindow &window, DashboardPageModel &page, int period, const std::vector<int> &taps = {})
{
    for (int tapped : taps) {
        page.selectPeriod(tapped);
        runFor(100);
    }
    return bench::drawnAfter(window, [&] { page.selectPeriod(period); }, [&] { return everyFigureIn(page); });
}

const char *const kPeriodNames[] = {"day", "week", "month", "quarter", "semester", "year", "year after taps"};
std::map<int, std::vector<double>> windowTimes;

// The overview in the application's window, its clock on the last day of the
// shop's year of sales.
void BM_DashboardInWindow(benchmark::State &state)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("needs a display: run under xvfb-run -a");
        return;
    }
    // Declared first: the window's jobs read it until the window is gone.
    static FixedClock clock(Timestamp::fromSeconds(kNow - 12 * 3600));
    static std::unique_ptr<test::AppHarness> app;
    static DashboardPageModel *page = nullptr;
    if (!app) {
        AppDatabase &db = *world().db;
        db.execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) VALUES (?, ?, 0)"),
                   {QStringLiteral("session.current_user"), QStringLiteral("{\"userId\":\"user-1\"}")});
        app = std::make_unique<test::AppHarness>(world().db, nullptr, &clock);
        app->resize(1280, 800);
        app->go(QStringLiteral("/dashboard"));
        if (!app->waitForPage(QStringLiteral("DashboardPage"))) {
            state.SkipWithError("the overview did not open");
            return;
        }
        page = app->currentPage()->findChild<DashboardPageModel *>();
    }
    // 6: the year, reached by tapping through every period, 100 ms a tap.
    const bool tapping = state.range(0) == 6;
    const int period = tapping ? 5 : int(state.range(0));
    const std::vector<int> taps = tapping ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{};
    // From another period, as a user taps.
    if (periodDrawnMs(*app->window(), *page, period == 0 ? 1 : 0) < 0) {
        state.SkipWithError("the overview did not draw");
        return;
    }
    for (auto _ : state) {
        const double ms = periodDrawnMs(*app->window(), *page, period, taps);
        if (ms < 0) {
            state.SkipWithError("the overview did not draw");
            return;
        }
        windowTimes[int(state.range(0))].push_back(ms);
        state.SetIterationTime(ms / 1000);
        periodDrawnMs(*app->window(), *page, period == 0 ? 1 : 0);
    }
    state.counters["median_ms"] = bench::median(windowTimes[int(state.range(0))]);
    if (tapping) { // the last
        page = nullptr;
        app.reset();
    }
}

// The report's lines of the last 20 days: about 100k rows.
const std::vector<SalesReportRow> &reportRows()
{
    static const std::vector<SalesReportRow> rows = [] {
        const AnalyticsRange r = window(20);
        return salesReportRowsByDay(ReportService(*world().db).sales(kCompany, r.start, r.end), r.start, r.end,
                                    kMaputo);
    }();
    return rows;
}

void BM_ReportRows20Days(benchmark::State &state)
{
    const AnalyticsRange r = window(20);
    measure(state, [&] { return ReportService(*world().db).sales(kCompany, r.start, r.end).size(); });
}

void BM_ExportCsv100k(benchmark::State &state)
{
    const auto &rows = reportRows();
    const AnalyticsRange r = window(20);
    measure(state, [&] {
        benchmark::DoNotOptimize(
            ReportService::salesCsv(rows, QStringLiteral("MZN"), r.start, QStringLiteral("pt"), r.end, kMaputo)
                .toUtf8());
        return rows.size();
    });
}

void BM_ExportXlsx100k(benchmark::State &state)
{
    const auto &rows = reportRows();
    const AnalyticsRange r = window(20);
    measure(state, [&] {
        benchmark::DoNotOptimize(
            ReportService::salesXlsx(rows, QStringLiteral("MZN"), r.start, QStringLiteral("pt"), r.end, kMaputo));
        return rows.size();
    });
}

BENCHMARK(BM_SalesKpis)->Arg(1)->Arg(30)->Arg(365)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesKpisPlainSql)->Arg(1)->Arg(30)->Arg(365)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RevenueSeries)->Arg(30)->Arg(365)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductRankings)->Arg(30)->Arg(365)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductRankingPlainSql)->Arg(30)->Arg(365)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OperationalTotals)->Arg(30)->Arg(365)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductFigures)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeDashboard)->Arg(1)->Arg(7)->Arg(30)->Arg(90)->Arg(181)->Arg(365)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeDashboardPlainSql)->Arg(1)->Arg(7)->Arg(30)->Arg(90)->Arg(181)->Arg(365)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportRows20Days)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv100k)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx100k)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardInWindow)->DenseRange(0, 6)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The window's bench needs an application; without a display the others
    // still run.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world(); // built before any timing
    bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n");
    for (const std::string &name : collector.order) {
        const char *target = name.find("PlainSql") != std::string::npos ? ""
                             : name.find("Export") != std::string::npos ? " (target < 5000 ms)"
                             : name.find("Dashboard") != std::string::npos ? " (target < 250 ms)"
                                                                                 : " (target < 500 ms)";
        std::printf("%-52s median %9.3f ms%s\n", name.c_str(), collector.medians[name], target);
    }
    // The whole overview per period beside the same figures by plain SQL.
    const auto median = [&](const std::string &name) {
        const auto it = collector.medians.find(name);
        return it == collector.medians.end() ? -1.0 : it->second;
    };
    std::printf("\n%-10s %14s %14s %8s\n", "period", "overview ms", "plain SQL ms", "ratio");
    for (int days : {1, 7, 30, 90, 181, 365}) {
        const double overview = median("BM_WholeDashboard/" + std::to_string(days) + "/iterations:10");
        const double plain = median("BM_WholeDashboardPlainSql/" + std::to_string(days) + "/iterations:3");
        if (overview < 0 || plain < 0)
            continue;
        std::printf("%-10s %14.3f %14.3f %7.3fx%s\n", (std::to_string(days) + " days").c_str(), overview, plain,
                    overview / plain, overview < 250 ? "" : "  (over 250 ms)");
    }
    // In the window: from the tap to the figures drawn.
    for (const auto &[period, times] : windowTimes) {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        std::printf("in the window, %-15s min %7.1f ms, median %7.1f ms, max %7.1f ms (target < 250 ms)\n",
                    kPeriodNames[period], sorted.front(), sorted[sorted.size() / 2], sorted.back());
    }
    const double month = median("BM_WholeDashboard/30/iterations:10");
    const double year = median("BM_WholeDashboard/365/iterations:10");
    if (month > 0 && year > 0)
        std::printf("year / month: %.2fx (target within 2x)\n", year / month);
    benchmark::Shutdown();
    delete &world(); // removes the shop's folder
    return 0;
}
