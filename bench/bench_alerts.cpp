// Alert refresh over a large shop: 100k products, 1M stock movements, lots
// and credit sales, built with plain SQL. Measured three times: with nothing
// changed since the last refresh (the periodic timer, a refresh after writes
// that touch no stock), right after a stock move, and right after another
// connection's commit, which reads everything again. The first refresh,
// which also writes every alert row, is printed once.

#include "core/database/app_database.h"
#include "support/generated_rows.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/inventory_ledger.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace korvane;
using bench::fill;
using bench::idOf;
using bench::numbers;

namespace {

constexpr int kProducts = 100000;
constexpr int kMovements = 1000000;
constexpr int kLots = 20000;
constexpr int kCustomers = 2000;
constexpr int kCreditSales = 20000;
// 2025-03-01 10:15:30 UTC
const Timestamp kNow = Timestamp::fromSeconds(1740824130);

class BigShop {
public:
    BigShop()
    {
        db = AppDatabase::openFile(dir.filePath(QStringLiteral("bench.sqlite")));
        const QString t = QString::number(kNow.sqlSeconds());
        const QString common = t + QStringLiteral(", ") + t + QStringLiteral(", NULL, 1, 'device-1'");
        const QString customers = QString::number(kCustomers);
        auto run = [&](int count, const QString &sql) {
            db->execute(numbers(count)
                        + fill(sql, {{"common", common},
                                     {"t", t},
                                     {"customers", customers},
                                     {"product", idOf("p", "i")},
                                     {"productOfLot", idOf("p", "i * 5")},
                                     {"productOfMove", idOf("p", "i / 10")},
                                     {"lotOfMove", idOf("l", "i / 50")},
                                     {"lot", idOf("l", "i")},
                                     {"move", idOf("m", "i")},
                                     {"customer", idOf("c", "i")},
                                     {"customerOfSale", idOf("c", "i % " + customers)},
                                     {"sale", idOf("s", "i")},
                                     {"credit", idOf("a", "i")},
                                     {"payment", idOf("b", "i")},
                                     {"paidSale", idOf("s", "i * 4")},
                                     {"customerOfPaidSale", idOf("c", "(i * 4) % " + customers)}}));
        };
        db->transaction([&] {
            db->execute(fill("INSERT INTO companies (id, created_at, updated_at, version, device_id, trade_name) "
                             "VALUES ('company-1', {t}, {t}, 1, 'device-1', 'Loja')", {{"t", t}}));
            db->execute(fill("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                             "VALUES ('role-1', {t}, {t}, 'device-1', 'company-1', 'Admin')", {{"t", t}}));
            db->execute(fill("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, name, username) "
                             "VALUES ('user-1', {t}, {t}, 'device-1', 'company-1', 'role-1', 'Ana', 'ana')", {{"t", t}}));
            for (int w = 0; w < 4; ++w)
                db->execute(fill("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                 "VALUES ('wh-{w}', {t}, {t}, 'device-1', 'company-1', 'Armazém {w}', 'A{w}')",
                                 {{"t", t}, {"w", QString::number(w)}}));
            // About 5% of the products end at or below their minimum; one in
            // fifty does not track stock.
            run(kProducts, "INSERT INTO products (id, created_at, updated_at, deleted_at, version, device_id, company_id, "
                           "name, minimum_stock_milli, track_stock) "
                           "SELECT {product}, {common}, 'company-1', 'Produto ' || i, "
                           "CASE WHEN i % 20 = 0 THEN 1000000 ELSE 1000 END, CASE WHEN i % 50 = 7 THEN 0 ELSE 1 END FROM n");
            // Lots of one product in five; expiry from 60 days ago to a year ahead.
            run(kLots, "INSERT INTO lots (id, created_at, updated_at, deleted_at, version, device_id, product_id, "
                       "warehouse_id, batch_number, expires_at) "
                       "SELECT {lot}, {common}, {productOfLot}, 'wh-0', 'L' || i, "
                       "{t} + ((i * 7919) % 425 - 60) * 86400 FROM n");
            // Ten movements per product over four warehouses; the first of a
            // lot product carries its lot.
            run(kMovements, "INSERT INTO inventory_movements (id, created_at, updated_at, deleted_at, version, device_id, "
                            "company_id, product_id, warehouse_id, lot_id, movement_type, quantity_milli, "
                            "balance_before_milli, balance_after_milli, reason, user_id) "
                            "SELECT {move}, {common}, 'company-1', {productOfMove}, 'wh-' || (i % 4), "
                            "CASE WHEN i % 50 = 0 THEN {lotOfMove} END, "
                            "CASE WHEN i % 10 < 6 THEN 'purchase' ELSE 'sale' END, "
                            "CASE WHEN i % 10 < 6 THEN 1000 ELSE -500 END, 0, 0, 'Movimento ' || i, 'user-1' FROM n");
            run(kCustomers, "INSERT INTO customers (id, created_at, updated_at, deleted_at, version, device_id, company_id, "
                            "name) SELECT {customer}, {common}, 'company-1', 'Cliente ' || i FROM n");
            run(kCreditSales, "INSERT INTO sales (id, created_at, updated_at, deleted_at, version, device_id, company_id, "
                              "warehouse_id, customer_id, document_number, status, subtotal_minor, total_minor, "
                              "cost_minor, paid_minor, created_by) "
                              "SELECT {sale}, {common}, 'company-1', 'wh-0', {customerOfSale}, "
                              "'VEN-2025-' || i, 'partially_paid', 10000, 10000, 5000, 0, 'user-1' FROM n");
            // Due dates from a month ago to a month ahead; one sale in four paid back.
            run(kCreditSales, "INSERT INTO customer_account_movements (id, created_at, updated_at, deleted_at, version, "
                              "device_id, company_id, customer_id, sale_id, type, amount_minor, due_at) "
                              "SELECT {credit}, {common}, 'company-1', {customerOfSale}, {sale}, 'credit_sale', 10000, "
                              "{t} - {t} % 86400 + ((i % 61) - 30) * 86400 FROM n");
            run(kCreditSales / 4, "INSERT INTO customer_account_movements (id, created_at, updated_at, deleted_at, "
                                  "version, device_id, company_id, customer_id, sale_id, type, amount_minor) "
                                  "SELECT {payment}, {common}, 'company-1', {customerOfPaidSale}, {paidSale}, 'payment', "
                                  "-10000 FROM n");
        });
        db->rebuildInventoryBalances();
        db->execute(QStringLiteral("ANALYZE"));
        // A shop's write-ahead log is small between checkpoints, not the size of the bulk load.
        db->select(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    FixedClock clock{kNow};
    UuidGenerator uuids{clock};
};

BigShop &shop()
{
    static BigShop *instance = [] {
        QElapsedTimer built;
        built.start();
        auto *s = new BigShop;
        std::fprintf(stderr, "data built in %lld ms\n", static_cast<long long>(built.elapsed()));
        return s;
    }();
    return *instance;
}

void firstRefresh()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    BigShop &s = shop();
    QElapsedTimer timer;
    timer.start();
    const int found = AlertService(*s.db, s.clock, s.uuids).refresh(QStringLiteral("company-1"), QStringLiteral("device-1"));
    const auto rows = s.db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM notifications")).at(0).toInteger();
    std::fprintf(stderr, "first refresh (writes %lld rows, finds %d items): %lld ms\n", static_cast<long long>(rows),
                 found, static_cast<long long>(timer.elapsed()));
}

// The refresh every stock move pays once the alerts exist.
void BM_AlertRefreshSteadyState(benchmark::State &state)
{
    BigShop &s = shop();
    firstRefresh();
    int found = 0;
    for (auto _ : state) {
        found = AlertService(*s.db, s.clock, s.uuids).refresh(QStringLiteral("company-1"), QStringLiteral("device-1"));
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = found;
}
BENCHMARK(BM_AlertRefreshSteadyState)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);

// The refresh after a stock move through the ledger (a movement and a
// balance written), as the program runs it once the move has committed.
void BM_AlertRefreshAfterStockMove(benchmark::State &state)
{
    BigShop &s = shop();
    firstRefresh();
    InventoryLedger ledger(*s.db, AlertRefresher::none(), s.uuids, s.clock);
    int found = 0;
    int turn = 0;
    const quint64 fullBefore = AlertService::stockReadsInFull();
    for (auto _ : state) {
        state.PauseTiming();
        // Out and back in again, so the shop stays the same between repetitions;
        // products that carry lots come up every fifth turn.
        const qint64 product = (turn / 2) * 7 % kProducts;
        const QString productId = QStringLiteral("p%1-0000-7000-8000-%2")
                                      .arg(product, 7, 16, QLatin1Char('0'))
                                      .arg(product, 12, 16, QLatin1Char('0'));
        const InventoryMove move{.companyId = QStringLiteral("company-1"),
                                 .deviceId = QStringLiteral("device-1"),
                                 .productId = productId,
                                 .quantityMilli = turn % 2 == 0 ? -1000 : 1000,
                                 .reason = QStringLiteral("Ajuste"),
                                 .type = turn % 2 == 0 ? InventoryMovementType::sale : InventoryMovementType::purchase,
                                 .userId = QStringLiteral("user-1"),
                                 .warehouseId = QStringLiteral("wh-0"),
                                 .allowNegative = true,
                                 .lotId = std::nullopt,
                                 .referenceId = std::nullopt};
        if (!ledger.move(move).isSuccess())
            state.SkipWithError("stock move failed");
        ++turn;
        state.ResumeTiming();
        found = AlertService(*s.db, s.clock, s.uuids).refresh(QStringLiteral("company-1"), QStringLiteral("device-1"));
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = found;
    // 0 when every refresh followed the move row by row.
    state.counters["full_reads"] = static_cast<double>(AlertService::stockReadsInFull() - fullBefore);
}
BENCHMARK(BM_AlertRefreshAfterStockMove)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);

// The refresh after another connection to the file committed: nothing of
// what the last refresh read can be trusted, so it reads everything again.
void BM_AlertRefreshAfterAnotherConnection(benchmark::State &state)
{
    BigShop &s = shop();
    firstRefresh();
    auto other = AppDatabase::openFile(s.db->path());
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other->execute(QStringLiteral("UPDATE companies SET version = version + 1 WHERE id = 'company-1'"));
        state.ResumeTiming();
        found = AlertService(*s.db, s.clock, s.uuids).refresh(QStringLiteral("company-1"), QStringLiteral("device-1"));
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = found;
}
BENCHMARK(BM_AlertRefreshAfterAnotherConnection)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
