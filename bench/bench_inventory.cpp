// Stock movement figures and lists on a large shop: 100k products and 1M
// movements over two years (1% of them written late, as another computer's
// history arrives), built with plain SQL. Each figure of the analytics and
// each list of the movements and recent-entries screens is measured as the
// services run it and as the plain SQL of the screens' queries, side by side.
// The first figure of a run also reads the movements' per-day map; that read
// is printed once.

#include "core/database/app_database.h"
#include "support/generated_rows.h"
#include "support/raw_sqlite.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/movement_history.h"
#include "features/inventory/domain/movement_time_index.h"
#include "features/inventory/domain/stock_movement_analytics.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace korvane;
using bench::fill;
using bench::idOf;
using bench::numbers;

namespace {

constexpr int kProducts = 100000;
constexpr int kMovements = 1000000;
constexpr int kLateMovements = 10000;
constexpr qint64 kStep = 63; // seconds between movements: two years in all
// 2024-03-01 00:00 UTC
constexpr qint64 kFirst = 1709251200;
const QString kCompany = QStringLiteral("company-1");
const QTimeZone kZone(QByteArrayLiteral("Africa/Maputo"));

class BigShop {
public:
    BigShop()
    {
        db = AppDatabase::openFile(dir.filePath(QStringLiteral("bench.sqlite")));
        const QString t = QString::number(kFirst);
        const QString common = t + QStringLiteral(", ") + t + QStringLiteral(", NULL, 1, 'device-1'");
        auto run = [&](int count, const QString &sql) {
            db->execute(numbers(count) + fill(sql, {{"common", common},
                                                    {"t", t},
                                                    {"product", idOf("p", "i")},
                                                    {"barcode", idOf("b", "i")},
                                                    {"move", idOf("m", "i")},
                                                    {"late", idOf("l", "i")},
                                                    {"productOfMove", idOf("p", "(i * 7919) % 100000")}}));
        };
        db->transaction([&] {
            // The company, its user and a main warehouse; the movements use four others.
            bench::writeShopBasics(db->handle());
            for (int w = 0; w < 4; ++w)
                db->execute(fill("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, "
                                 "code, active) VALUES ('wh-{w}', {t}, {t}, 'device-1', 'company-1', 'Armazém {w}', "
                                 "'W{w}', 0)",
                                 {{"t", t}, {"w", QString::number(w)}}));
            for (int u = 0; u < 5; ++u)
                db->execute(fill("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name) "
                                 "VALUES ('u-{u}', {t}, {t}, 'device-1', 'company-1', 'U{u}', 'Unidade {u}')",
                                 {{"t", t}, {"u", QString::number(u)}}));
            run(kProducts, "INSERT INTO products (id, created_at, updated_at, deleted_at, version, device_id, "
                           "company_id, name, unit_id, minimum_stock_milli) "
                           "SELECT {product}, {common}, 'company-1', 'Produto ' || i, 'u-' || (i % 5), "
                           "CASE WHEN i % 20 = 0 THEN 500000 ELSE 1000 END FROM n");
            run(kProducts, "INSERT INTO product_barcodes (id, created_at, updated_at, deleted_at, version, device_id, "
                           "product_id, barcode, primary_barcode) "
                           "SELECT {barcode}, {common}, {product}, printf('560%010d', i), 1 FROM n");
            // In time order; sales most, then purchases, transfers, adjustments, returns.
            const QString movement =
                "INSERT INTO inventory_movements (id, created_at, updated_at, deleted_at, version, device_id, "
                "company_id, product_id, warehouse_id, movement_type, quantity_milli, balance_before_milli, "
                "balance_after_milli, reason, user_id) "
                "SELECT {id}, {at}, {at}, NULL, 1, 'device-1', 'company-1', {productOfMove}, 'wh-' || (i % 4), "
                "CASE WHEN i % 25 < 14 THEN 'sale' WHEN i % 25 < 20 THEN 'purchase' WHEN i % 25 = 20 THEN "
                "'transferOut' WHEN i % 25 = 21 THEN 'transferIn' WHEN i % 25 = 22 THEN 'adjustmentIn' "
                "WHEN i % 25 = 23 THEN 'adjustmentOut' ELSE 'returnIn' END, "
                "CASE WHEN i % 25 < 14 THEN -1000 WHEN i % 25 < 20 THEN 3000 WHEN i % 25 = 20 THEN -500 "
                "WHEN i % 25 = 21 THEN 500 WHEN i % 25 = 22 THEN 200 WHEN i % 25 = 23 THEN -200 ELSE 1000 END, "
                "0, 0, 'Movimento ' || i, 'user-1' FROM n";
            run(kMovements, QString(movement).replace("{id}", "{move}").replace("{at}", t + " + i * " + QString::number(kStep)));
            // Written last, stamped anywhere in the two years.
            run(kLateMovements, QString(movement)
                                    .replace("{id}", "{late}")
                                    .replace("{at}", t + " + ((i * 7777) % 730) * 86400 + 3600"));
        });
        db->rebuildInventoryBalances();
        db->execute(QStringLiteral("ANALYZE"));
        db->select(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        now = Timestamp::fromSeconds(kFirst + qint64(kMovements) * kStep);
    }

    AnalyticsRange range(AnalyticsPeriod period) const
    {
        return StockMovementAnalytics::rangeForPeriod(period, std::nullopt, now, kZone);
    }
    // Thirty days a year back: its rows sit in the middle of the table.
    AnalyticsRange yearBack() const
    {
        const QDate last = QDateTime::fromMSecsSinceEpoch(now.millis(), kZone).date().addYears(-1);
        return StockMovementAnalytics::rangeOfDays(last.addDays(-29), last, kZone);
    }

    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    Timestamp now;
};

BigShop &shop()
{
    static BigShop *instance = [] {
        QElapsedTimer built;
        built.start();
        auto *s = new BigShop;
        std::fprintf(stderr, "data built in %lld ms\n", static_cast<long long>(built.elapsed()));
        QElapsedTimer first;
        first.start();
        MovementTimeIndex(*s->db).span(s->now, s->now);
        MovementTimeIndex(*s->db).span(Timestamp::fromSeconds(kFirst), s->now);
        std::fprintf(stderr, "per-day map of 1.01M movements read in %lld ms\n",
                     static_cast<long long>(first.elapsed()));
        return s;
    }();
    return *instance;
}

// The plain per-product query: the cards and every chart mode come from it.
const QString kPlainPerProduct = QStringLiteral(
    "SELECT p.name AS name, COALESCE(u.code, '') AS unit, p.minimum_stock_milli AS minimum_qty, "
    "COALESCE((SELECT SUM(b.quantity_milli) FROM inventory_balances b WHERE b.product_id = p.id), 0) AS stock, "
    "COALESCE(SUM(CASE WHEN im.quantity_milli > 0 AND im.movement_type NOT IN ('transferIn', 'transferOut') "
    "THEN im.quantity_milli ELSE 0 END), 0) AS incoming, "
    "COALESCE(SUM(CASE WHEN im.quantity_milli < 0 AND im.movement_type NOT IN ('transferIn', 'transferOut') "
    "THEN -im.quantity_milli ELSE 0 END), 0) AS outgoing, "
    "COALESCE(SUM(CASE WHEN im.movement_type = 'sale' THEN -im.quantity_milli ELSE 0 END), 0) AS sold, "
    "COALESCE(SUM(CASE WHEN im.movement_type = 'transferOut' THEN -im.quantity_milli ELSE 0 END), 0) AS transfer_qty "
    "FROM products p LEFT JOIN units u ON u.id = p.unit_id "
    "LEFT JOIN inventory_movements im ON im.product_id = p.id AND im.company_id = ? AND im.created_at >= ? "
    "AND im.created_at < ? WHERE p.company_id = ? AND p.deleted_at IS NULL "
    "GROUP BY p.id, p.name, u.code, p.minimum_stock_milli");

const QString kPlainTimeline = QStringLiteral(
    "SELECT strftime('%Y-%m-%d', created_at, 'unixepoch', 'localtime') AS day, "
    "COALESCE(SUM(CASE WHEN quantity_milli > 0 AND movement_type NOT IN ('transferIn', 'transferOut') "
    "THEN quantity_milli ELSE 0 END), 0) AS incoming, "
    "COALESCE(SUM(CASE WHEN quantity_milli < 0 AND movement_type NOT IN ('transferIn', 'transferOut') "
    "THEN -quantity_milli ELSE 0 END), 0) AS outgoing "
    "FROM inventory_movements WHERE company_id = ? AND created_at >= ? AND created_at < ? GROUP BY day ORDER BY day");

const QString kPlainMovements = QStringLiteral(
    "SELECT im.*, p.name AS product, COALESCE(u.code, '') AS unit, w.name AS warehouse, usr.name AS user_name "
    "FROM inventory_movements im JOIN products p ON p.id = im.product_id JOIN warehouses w ON w.id = im.warehouse_id "
    "LEFT JOIN units u ON u.id = p.unit_id LEFT JOIN users usr ON usr.id = im.user_id "
    "WHERE im.company_id = ? AND im.created_at >= ? AND im.created_at < ? ORDER BY im.created_at DESC LIMIT ?");

const QString kPlainRecentEntries = QStringLiteral(
    "SELECT p.name AS product, COALESCE(u.code, '') AS unit, "
    "COALESCE((SELECT b.barcode FROM product_barcodes b WHERE b.product_id = p.id AND b.deleted_at IS NULL "
    "ORDER BY b.primary_barcode DESC, b.created_at, b.id LIMIT 1), '') AS barcode, m.quantity_milli AS quantity, "
    "COALESCE((SELECT SUM(ib.quantity_milli) FROM inventory_balances ib WHERE ib.product_id = p.id), 0) AS stock, "
    "m.created_at FROM inventory_movements m JOIN products p ON p.id = m.product_id "
    "LEFT JOIN units u ON u.id = p.unit_id WHERE m.company_id = ? AND p.company_id = ? AND m.quantity_milli > 0 "
    "AND m.deleted_at IS NULL AND p.deleted_at IS NULL ORDER BY m.created_at DESC, m.id DESC LIMIT 100");

template <typename F>
void measure(benchmark::State &state, F &&figure)
{
    size_t rows = 0;
    for (auto _ : state) {
        rows = figure();
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = double(rows);
}

AnalyticsRange rangeOf(int which)
{
    BigShop &s = shop();
    switch (which) {
    case 0: return s.range(AnalyticsPeriod::today);
    case 1: return s.range(AnalyticsPeriod::thirtyDays);
    default: return s.yearBack();
    }
}
const char *const kRangeNames[] = {"today", "30 days", "30 days a year back"};

void rangeArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"range"})->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
}

void BM_Summary(benchmark::State &state)
{
    const auto range = rangeOf(int(state.range(0)));
    state.SetLabel(kRangeNames[state.range(0)]);
    StockMovementAnalytics analytics(*shop().db);
    measure(state, [&] { return size_t(analytics.summary(kCompany, range).productCount > 0); });
}
BENCHMARK(BM_Summary)->Apply(rangeArgs);

void BM_Timeline(benchmark::State &state)
{
    const auto range = rangeOf(int(state.range(0)));
    state.SetLabel(kRangeNames[state.range(0)]);
    StockMovementAnalytics analytics(*shop().db);
    measure(state, [&] { return analytics.timeline(kCompany, range, kZone).size(); });
}
BENCHMARK(BM_Timeline)->Apply(rangeArgs);

void BM_PlainTimeline(benchmark::State &state)
{
    const auto range = rangeOf(int(state.range(0)));
    state.SetLabel(kRangeNames[state.range(0)]);
    measure(state, [&] { return shop().db->select(kPlainTimeline, {kCompany, range.start, range.end}).size(); });
}
BENCHMARK(BM_PlainTimeline)->Apply(rangeArgs);

const char *const kModeNames[] = {"moved", "sold", "received", "stock", "low", "idle"};

void BM_TopProducts(benchmark::State &state)
{
    const auto range = rangeOf(int(state.range(1)));
    const auto mode = ProductChartMode(state.range(0));
    state.SetLabel(QStringLiteral("%1, %2").arg(QLatin1String(kModeNames[state.range(0)]),
                                                QLatin1String(kRangeNames[state.range(1)])).toStdString());
    StockMovementAnalytics analytics(*shop().db);
    measure(state, [&] { return analytics.topProducts(kCompany, range, mode).size(); });
}
BENCHMARK(BM_TopProducts)
    ->ArgNames({"mode", "range"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1}})
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({5, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The cards and every chart mode of the plain screens come from this one query.
void BM_PlainPerProduct(benchmark::State &state)
{
    const auto range = rangeOf(int(state.range(0)));
    state.SetLabel(kRangeNames[state.range(0)]);
    measure(state, [&] {
        return shop().db->select(kPlainPerProduct, {kCompany, range.start, range.end, kCompany}).size();
    });
}
BENCHMARK(BM_PlainPerProduct)->Apply(rangeArgs);

void BM_MovementsFirstPage(benchmark::State &state)
{
    const auto range = rangeOf(int(state.range(0)));
    state.SetLabel(kRangeNames[state.range(0)]);
    MovementHistory history(*shop().db);
    measure(state, [&] { return history.latest(kCompany, range, 50).size(); });
}
BENCHMARK(BM_MovementsFirstPage)->Apply(rangeArgs);

// The list again right after a sale wrote a movement: the runs follow the
// new row instead of reading the table again.
void BM_MovementsFirstPageAfterASale(benchmark::State &state)
{
    BigShop &s = shop();
    const auto range = rangeOf(1);
    state.SetLabel(kRangeNames[1]);
    FixedClock clock(s.now);
    UuidGenerator uuids(clock);
    InventoryLedger ledger(*s.db, AlertRefresher::none(), uuids, clock);
    MovementHistory history(*s.db);
    const quint64 fullReads = MovementTimeIndex::readsInFull();
    measure(state, [&] {
        state.PauseTiming();
        const auto moved = ledger.move({.companyId = kCompany,
                                        .deviceId = QStringLiteral("device-1"),
                                        .productId = QStringLiteral("p0000007-0000-7000-8000-000000000007"),
                                        .quantityMilli = -1000,
                                        .reason = QStringLiteral("Venda"),
                                        .type = InventoryMovementType::sale,
                                        .userId = QStringLiteral("user-1"),
                                        .warehouseId = QStringLiteral("wh-0"),
                                        .allowNegative = true,
                                        .lotId = std::nullopt,
                                        .referenceId = std::nullopt});
        if (moved.isFailure())
            state.SkipWithError("the sale's movement failed");
        state.ResumeTiming();
        return history.latest(kCompany, range, 50).size();
    });
    // 0 when every list followed the new row.
    state.counters["full_reads"] = double(MovementTimeIndex::readsInFull() - fullReads);
}
BENCHMARK(BM_MovementsFirstPageAfterASale)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlainMovementsFirstPage(benchmark::State &state)
{
    const auto range = rangeOf(int(state.range(0)));
    state.SetLabel(kRangeNames[state.range(0)]);
    measure(state, [&] { return shop().db->select(kPlainMovements, {kCompany, range.start, range.end, 50}).size(); });
}
BENCHMARK(BM_PlainMovementsFirstPage)->Apply(rangeArgs);

// The screen as first written: the latest 500 at once.
void BM_PlainMovements500(benchmark::State &state)
{
    const auto range = rangeOf(1);
    state.SetLabel(kRangeNames[1]);
    measure(state, [&] { return shop().db->select(kPlainMovements, {kCompany, range.start, range.end, 500}).size(); });
}
BENCHMARK(BM_PlainMovements500)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecentEntries(benchmark::State &state)
{
    MovementHistory history(*shop().db);
    measure(state, [&] { return history.recentEntries(kCompany).size(); });
}
BENCHMARK(BM_RecentEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainRecentEntries(benchmark::State &state)
{
    measure(state, [&] { return shop().db->select(kPlainRecentEntries, {kCompany, kCompany}).size(); });
}
BENCHMARK(BM_PlainRecentEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The plain timeline groups by the computer's zone; make it the shop's.
    setenv("TZ", "Africa/Maputo", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
