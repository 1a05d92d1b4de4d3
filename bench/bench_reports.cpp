// The overview's figures and the sales report's exports on a large shop:
// 1M sales over a year with 5M sale lines, 1M stock movements and 1M cash
// movements, built with raw statements. Each service read is measured beside
// its plain SQL on a bare prepared statement; the medians are printed
// against 500 ms per figure, 1 s for the whole overview and 5 s for a
// 100k-row export.

#include "core/database/app_database.h"
#include "features/dashboard/domain/dashboard_figures.h"
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_service.h"
#include "support/medians.h"
#include "support/plain_sql.h"
#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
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
BENCHMARK(BM_WholeDashboard)->Arg(1)->Arg(30)->Arg(365)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportRows20Days)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv100k)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx100k)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world(); // built before any timing
    bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n");
    for (const std::string &name : collector.order) {
        const char *target = name.find("PlainSql") != std::string::npos ? ""
                             : name.find("Export") != std::string::npos ? " (target < 5000 ms)"
                             : name.find("WholeDashboard") != std::string::npos ? " (target < 1000 ms)"
                                                                                 : " (target < 500 ms)";
        std::printf("%-52s median %9.3f ms%s\n", name.c_str(), collector.medians[name], target);
    }
    benchmark::Shutdown();
    delete &world(); // removes the shop's folder
    return 0;
}
