// The main road of a sale on a shop-sized database: 100k products and 1M past
// sales, built here with raw statements. Measures CompleteSale (10 lines, two
// payments) against the same rows written by raw prepared statements, the two
// in turns, and the catalog's barcode lookup and name search. Prints the
// figures and the ratio.

#include "core/database/app_database.h"
#include "support/medians.h"
#include "support/raw_sqlite.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/products/domain/product_catalog.h"
#include "features/sales/domain/complete_sale.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr int kProducts = 100000;
constexpr int kPastSales = 1000000;
constexpr int kLines = 10;

const char *const kWords[] = {"Arroz",  "Feijão", "Açúcar", "Farinha", "Óleo",   "Sabão",  "Leite",
                              "Massa",  "Sal",    "Café",   "Chá",     "Bolacha", "Sumo",   "Água",
                              "Milho",  "Peixe",  "Frango", "Queijo",  "Manteiga", "Vinagre"};
const char *const kBrands[] = {"Tio", "Sol", "Mar", "Boa", "Sul", "Rei", "Lua", "Ouro", "Real", "Nova"};

const QString kCompany = QStringLiteral("company-1");
const QString kDevice = QStringLiteral("device-1");
const QString kUser = QStringLiteral("user-1");
const QString kWarehouse = QStringLiteral("wh-main");

QString barcodeOf(int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); }

using bench::Raw;
using bench::productId;
using bench::writePastSales;
using bench::writeStockedProducts;
using bench::exec;
using bench::writeShopBasics;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    qint64 nextNumber = 0;
};

// Deleted at the end of main, and its 1.4 GB file with it.
std::unique_ptr<World> builtWorld;

World &world()
{
    static World *w = [] {
        builtWorld = std::make_unique<World>();
        World *w = builtWorld.get();
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        // Each statement of the one long fixture transaction frees the top of
        // the heap, and handing it back to the system every time made the
        // build take hours on a shared machine. The measured calls run with
        // the setting the program's connection makes.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        const auto start = std::chrono::steady_clock::now();
        const qint64 t = 1740824130;
        exec(h, "BEGIN");
        writeShopBasics(h);
        writeStockedProducts(
            h, kProducts, t, [](int i) { return QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(kWords[i % 20]), QString::fromLatin1(kBrands[(i / 20) % 10])).arg(i, 6, 10, QLatin1Char('0')); }, [](int i) { return barcodeOf(i); });
        writePastSales(h, kPastSales, kProducts, t, true);
        exec(h, "COMMIT");
        exec(h, "ANALYZE");
        // The build's whole log copied into the file now, not by the first
        // commit measured, which would otherwise pay for the fixture.
        exec(h, "PRAGMA wal_checkpoint(TRUNCATE)");
        keepHeapForStatements();
        malloc_trim(0);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built %d products and %d sales in %.1f s\n", kProducts, kPastSales, seconds);
        return w;
    }();
    return *w;
}

std::vector<SaleLineInput> tenLines(std::mt19937 &random)
{
    std::uniform_int_distribution<int> pick(0, kProducts - 1);
    std::vector<SaleLineInput> lines;
    for (int i = 0; i < kLines; ++i) {
        const int p = pick(random);
        lines.push_back({productId(p), QStringLiteral("Produto %1 (UN)").arg(p), 1000 + 500 * (i % 3), 1000 + p % 900,
                         500 + p % 900, 0, 0});
    }
    return lines;
}

using Timer = bench::MedianTimer;

// The service's sale.
class ServiceSale {
public:
    explicit ServiceSale(World &w)
        : w_(w),
          ledger_(*w.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()),
          sale_(*w.db, UuidGenerator::instance(), ledger_, Clock::system())
    {
    }

    // Returns an error text, empty on success.
    std::string run(std::vector<SaleLineInput> lines, Timer &timer)
    {
        CompleteSaleInput in;
        in.companyId = kCompany;
        in.deviceId = kDevice;
        in.documentNumber = QStringLiteral("VEN-2025-%1-DEVI").arg(++w_.nextNumber, 7, 10, QLatin1Char('0'));
        in.lines = std::move(lines);
        in.userId = kUser;
        in.warehouseId = kWarehouse;
        const auto totals = SaleTotals::compute(in.lines, {});
        in.payments = {{QStringLiteral("card"), totals->total / 2, std::nullopt},
                       {QStringLiteral("cash"), totals->total - totals->total / 2 + 500, std::nullopt}};
        timer.start();
        const auto result = sale_.call(in);
        timer.stop();
        return result.isFailure() ? result.failure().message().toStdString() : std::string();
    }

private:
    World &w_;
    InventoryLedger ledger_;
    CompleteSale sale_;
};

// The same rows, written by prepared statements with precomputed texts: the
// floor the service is compared with. With sums, the floor also adds the sale
// to the overview's day sums as a hand-written writer would: one upsert of the
// day's totals, one of each line's product day and product month.
class RawSale {
public:
    RawSale(World &w, bool sums) : w_(w), h_(w.db->handle()), sums_(sums) {}

    void run(const std::vector<SaleLineInput> &lines, Timer &timer)
    {
        UuidGenerator &uuids = UuidGenerator::instance();
        const QString number = QStringLiteral("VEN-2025-%1-DEVI").arg(++w_.nextNumber, 7, 10, QLatin1Char('0'));
        const QString reason = QStringLiteral("Venda ") + number;
        timer.start();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString saleId = uuids.v7();
        exec(h_, "BEGIN IMMEDIATE");
        sale.text(1, saleId).integer(2, now).integer(3, now).text(4, number).integer(5, 1).integer(6, 1).integer(7, 1)
            .integer(8, 1).step();
        for (const auto &l : lines) {
            item.text(1, uuids.v7()).text(2, saleId).text(3, l.productId).text(4, l.description)
                .integer(5, l.quantityMilli).integer(6, l.unitPriceMinor).integer(7, l.unitCostMinor).integer(8, 1)
                .integer(9, l.quantityMilli).integer(10, now).step();
            const QString movementId = uuids.v7();
            movement.text(1, movementId).integer(2, now).integer(3, now).text(4, l.productId)
                .integer(5, -l.quantityMilli).text(6, saleId).text(7, reason).step();
            balance.text(1, l.productId).integer(2, now).integer(3, -l.quantityMilli).step();
            outbox.text(1, uuids.v7()).text(2, QByteArray("inventory_movement")).text(3, movementId)
                .text(4, movementPayload).integer(5, now).text(6, checksum).step();
            audit.text(1, uuids.v7()).text(2, movementId).text(3, movementPayload).integer(4, now).step();
        }
        payment.text(1, uuids.v7()).integer(2, now).integer(3, now).text(4, saleId).text(5, QByteArray("card"))
            .integer(6, 1).step();
        payment.text(1, uuids.v7()).integer(2, now).integer(3, now).text(4, saleId).text(5, QByteArray("cash"))
            .integer(6, 1).step();
        outbox.text(1, uuids.v7()).text(2, QByteArray("sale")).text(3, saleId).text(4, salePayload).integer(5, now)
            .text(6, checksum).step();
        if (sums_) {
            const qint64 day = (now + 7200) / 86400;
            const QDate date = QDate(1970, 1, 1).addDays(day);
            const qint64 month = date.year() * 12 + date.month() - 1;
            qint64 quantity = 0;
            for (const auto &l : lines) {
                productDay.integer(1, day).text(2, l.productId).integer(3, l.quantityMilli).integer(4, 1).step();
                productMonth.integer(1, month).text(2, l.productId).integer(3, l.quantityMilli).integer(4, 1).step();
                quantity += l.quantityMilli;
            }
            dayTotals.integer(1, day).integer(2, 1).integer(3, 1).integer(4, quantity).step();
        }
        exec(h_, "COMMIT");
        timer.stop();
    }

private:
    World &w_;
    sqlite3 *h_;
    bool sums_;
    Raw sale{h_, "INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, document_number, "
                 "status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                 "VALUES (?, ?, ?, 'device-1', 'company-1', 'wh-main', ?, 'paid', ?, ?, ?, ?, 'user-1')"};
    Raw item{h_, "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, unit_price_minor, "
                 "unit_cost_minor, total_minor, delivered_quantity_milli, delivered_at) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    Raw movement{h_, "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, product_id, "
                     "warehouse_id, movement_type, quantity_milli, balance_before_milli, balance_after_milli, "
                     "reference_id, reason, user_id) VALUES (?, ?, ?, 'device-1', 'company-1', ?, 'wh-main', 'sale', "
                     "?, 0, 0, ?, ?, 'user-1')"};
    Raw balance{h_, "INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                    "VALUES (?, 'wh-main', 0, ?) ON CONFLICT (product_id, warehouse_id) "
                    "DO UPDATE SET quantity_milli = quantity_milli + ?, updated_at = excluded.updated_at"};
    Raw outbox{h_, "INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, device_id, "
                   "payload_json, created_at, version, checksum) VALUES (?, ?, ?, 'CREATE', 'device-1', ?, ?, 1, ?)"};
    Raw audit{h_, "INSERT INTO audit_logs (id, company_id, user_id, action, entity_type, entity_id, after_json, "
                  "device_id, created_at) VALUES (?, 'company-1', 'user-1', 'inventory.move', 'inventory_movement', ?, "
                  "?, 'device-1', ?)"};
    Raw payment{h_, "INSERT INTO payments (id, created_at, updated_at, device_id, company_id, sale_id, method, "
                    "amount_minor) VALUES (?, ?, ?, 'device-1', 'company-1', ?, ?, ?)"};
    Raw dayTotals{h_, "INSERT INTO report_day_totals (company_id, day, sales_total_minor, sales_cost_minor, sale_count, "
                      "stock_out_milli) VALUES ('company-1', ?, ?, ?, 1, ?) ON CONFLICT (company_id, day) DO UPDATE SET "
                      "sales_total_minor = sales_total_minor + excluded.sales_total_minor, sales_cost_minor = "
                      "sales_cost_minor + excluded.sales_cost_minor, sale_count = sale_count + 1, stock_out_milli = "
                      "stock_out_milli + excluded.stock_out_milli"};
    Raw productDay{h_, "INSERT INTO report_product_days (company_id, day, product_id, quantity_milli, total_minor) "
                       "VALUES ('company-1', ?, ?, ?, ?) ON CONFLICT (company_id, day, product_id) DO UPDATE SET "
                       "quantity_milli = quantity_milli + excluded.quantity_milli, total_minor = total_minor + "
                       "excluded.total_minor"};
    Raw productMonth{h_, "INSERT INTO report_product_months (company_id, month, product_id, quantity_milli, "
                         "total_minor) VALUES ('company-1', ?, ?, ?, ?) ON CONFLICT (company_id, month, product_id) DO "
                         "UPDATE SET quantity_milli = quantity_milli + excluded.quantity_milli, total_minor = "
                         "total_minor + excluded.total_minor"};
    // As long as the texts the service writes for these rows.
    const QByteArray movementPayload = QByteArray(270, 'm');
    const QByteArray salePayload = QByteArray(3110, 's');
    const QByteArray checksum = QByteArray(64, 'c');
};

// The service's sale and the raw floor's, one after the other in turns, so
// both meet the same state of the file, its log and the caches: run one
// after the other, the first met a cold cache and the second a warm one.
// Each takes its own products, so neither finds the other's pages warm. The
// table's time is both sales; the medians are each sale's own.
void saleBesideRaw(benchmark::State &state, bool sums)
{
    World &w = world();
    if (sums)
        w.db->execute(QStringLiteral("INSERT OR IGNORE INTO report_sum_state (id, day_offset, sales_from, "
                                     "stock_filled, cash_filled) VALUES (1, 7200, -100000000, 1, 1)"));
    std::mt19937 serviceRandom(7);
    std::mt19937 rawRandom(8);
    ServiceSale service(w);
    RawSale raw(w, sums);
    Timer serviceTimer;
    Timer rawTimer;
    bool serviceFirst = true;
    for (auto _ : state) {
        state.PauseTiming();
        const auto serviceLines = tenLines(serviceRandom);
        const auto rawLines = tenLines(rawRandom);
        state.ResumeTiming();
        if (!serviceFirst)
            raw.run(rawLines, rawTimer);
        const std::string error = service.run(serviceLines, serviceTimer);
        if (serviceFirst)
            raw.run(rawLines, rawTimer);
        serviceFirst = !serviceFirst;
        if (!error.empty())
            state.SkipWithError(error.c_str());
    }
    serviceTimer.report(state);
    state.counters["raw_median_ms"] = rawTimer.median();
    if (sums)
        w.db->execute(QStringLiteral("DELETE FROM report_sum_state"));
}

// A 10-line sale with two payments, and the same rows by raw statements.
void BM_CompleteSale(benchmark::State &state) { saleBesideRaw(state, false); }

// The same once the overview's day sums are kept: their triggers run in the
// sale's transaction, and the raw floor upserts the same sums.
void BM_CompleteSaleReportSumsKept(benchmark::State &state) { saleBesideRaw(state, true); }

void BM_BarcodeLookup(benchmark::State &state)
{
    World &w = world();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, kProducts - 1);
    const QString sql = QStringLiteral("SELECT p.* FROM products p JOIN product_barcodes b ON b.product_id=p.id "
                                       "WHERE b.barcode=? AND p.deleted_at IS NULL LIMIT 1");
    Timer timer;
    for (auto _ : state) {
        const QString code = barcodeOf(pick(random));
        timer.start();
        const auto found = w.db->selectMapped(w.db->products(), sql, {code});
        timer.stop();
        if (found.size() != 1)
            state.SkipWithError("barcode not found");
    }
    timer.report(state);
}

void nameSearch(benchmark::State &state, const QString &search)
{
    World &w = world();
    ProductCatalog catalog(*w.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    Timer timer;
    size_t rows = 0;
    for (auto _ : state) {
        timer.start();
        rows = catalog.page(kCompany, 50, search).size();
        timer.stop();
    }
    state.counters["rows"] = double(rows);
    timer.report(state);
}

void BM_NameSearchCommonWord(benchmark::State &state) { nameSearch(state, QStringLiteral("feijão sol")); }
void BM_NameSearchRareText(benchmark::State &state) { nameSearch(state, QStringLiteral("rei 04")); }
void BM_NameSearchNoMatch(benchmark::State &state) { nameSearch(state, QStringLiteral("xyz")); }

BENCHMARK(BM_CompleteSale)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompleteSaleReportSumsKept)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarcodeLookup)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameSearchCommonWord)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameSearchRareText)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameSearchNoMatch)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // With --benchmark_repetitions, the median over the repetitions rather
    // than whichever repetition ran last: on a shared machine one slow
    // stretch of the disk would otherwise decide the ratio.
    const auto medianOf = [](const std::map<std::string, double> &medians,
                             const std::string &name) -> std::optional<double> {
        auto found = medians.find(name + "_median");
        if (found == medians.end())
            found = medians.find(name);
        return found != medians.end() ? std::optional<double>(found->second) : std::nullopt;
    };
    const auto sale = medianOf(collector.medians, "BM_CompleteSale/iterations:600");
    const auto raw = medianOf(collector.rawMedians, "BM_CompleteSale/iterations:600");
    if (sale && raw && *raw > 0) {
        std::printf("\nCompleteSale median %.3f ms, raw statements median %.3f ms, in turns, ratio %.2f "
                    "(target <= 1.3)\n",
                    *sale, *raw, *sale / *raw);
        const auto kept = medianOf(collector.medians, "BM_CompleteSaleReportSumsKept/iterations:600");
        const auto rawSums = medianOf(collector.rawMedians, "BM_CompleteSaleReportSumsKept/iterations:600");
        if (kept) {
            std::printf("CompleteSale with the overview's sums kept: median %.3f ms, ratio to raw %.2f\n", *kept,
                        *kept / *raw);
            if (rawSums && *rawSums > 0)
                std::printf("  raw statements with the same sums upserted: median %.3f ms, ratio %.2f (target <= 1.3)\n",
                            *rawSums, *kept / *rawSums);
        }
    }
    for (const auto &[name, ms] : collector.medians) {
        if (name.rfind("BM_Barcode", 0) == 0 || name.rfind("BM_NameSearch", 0) == 0)
            std::printf("%s median %.3f ms (target < 2 ms)\n", name.c_str(), ms);
    }
    benchmark::Shutdown();
    builtWorld.reset();
    return 0;
}
