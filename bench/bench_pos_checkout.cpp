// The point of sale's checkout on a shop of 100k products and 300k past
// sales: from F9 on a 10-line cart (the payment form, its confirmation) through
// the job posted to the database worker (warehouse choice, cash session,
// document number, CompleteSale, the emptied cart stored) until the result is
// back. Prints the median; the target is under 100 ms.

#include "core/database/app_database.h"
#include "support/medians.h"
#include "support/raw_sqlite.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/domain/pos_checkout.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr int kProducts = 100000;
constexpr int kPastSales = 300000;
constexpr int kLines = 10;

const char *const kWords[] = {"Arroz", "Feijão", "Açúcar", "Farinha", "Óleo", "Sabão", "Leite", "Massa", "Sal", "Café"};


using bench::Raw;
using bench::productId;
using bench::writePastSales;
using bench::writeStockedProducts;
using bench::exec;
using bench::writeShopBasics;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

// The shop, written with raw statements before any job runs: a company, an
// active user, the primary warehouse with an open cash session, the products
// with barcodes and plenty of stock, and past sales.
// Deleted at the end of main, and its shop file with it.
std::unique_ptr<World> builtWorld;

World &world()
{
    static World *w = [] {
        builtWorld = std::make_unique<World>();
        World *w = builtWorld.get();
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        const auto start = std::chrono::steady_clock::now();
        const qint64 t = 1740824130;
        exec(h, "BEGIN");
        writeShopBasics(h);
        // The cashier is signed in: a sale is recorded under the signed-in user only.
        exec(h, "INSERT INTO app_settings (key, value_json, updated_at) VALUES ('session.current_user', "
                "'{\"userId\":\"user-1\"}', 1740824130)");
        exec(h, "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
                "VALUES ('reg-1', 1740824130, 1740824130, 'device-1', 'company-1', 'wh-main', 'Caixa 1')");
        exec(h, "INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, opened_by, "
                "status, opening_minor) VALUES ('cs-1', 1740824130, 1740824130, 'device-1', 'reg-1', 'user-1', "
                "'open', 0)");
        writeStockedProducts(
            h, kProducts, t, [](int i) { return QStringLiteral("%1 %2").arg(QString::fromUtf8(kWords[i % 10])).arg(i, 6, 10, QLatin1Char('0')); }, [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
        writePastSales(h, kPastSales, kProducts, t, false);
        exec(h, "COMMIT");
        exec(h, "ANALYZE");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built %d products and %d sales in %.1f s\n", kProducts, kPastSales, seconds);
        return w;
    }();
    return *w;
}

double lastMedian = 0;

void BM_PosCheckoutFromF9(benchmark::State &state)
{
    World &w = world();
    auto cart = std::make_shared<PosCart>(*w.db, Clock::system());
    const Company company = w.db->run([](AppDatabase &db) { return *db.selectRow(db.companies()); }).result();
    w.db->run([cart](AppDatabase &) { cart->loadUnits(); }).waitForFinished();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, kProducts - 1);
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // Ten lines rung up the way the screen does it (stock checked, cart stored).
        std::vector<QString> ids;
        for (int i = 0; i < kLines; ++i)
            ids.push_back(productId(pick(random)));
        const qint64 total = w.db->run([cart, ids](AppDatabase &db) {
                                  for (size_t i = 0; i < ids.size(); ++i) {
                                      const auto product = db.selectRow(db.products(), QStringLiteral("WHERE id = ?"), {ids[i]});
                                      if (product)
                                          (void)cart->setQuantity(*product, cart->quantityOf(product->id) + 1000 * qint64(1 + i % 3));
                                  }
                                  return cart->total();
                              }).result();
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        // F9: the payment dialog opens with the whole total in cash; the
        // cashier splits it with M-Pesa and hands 50,00 of change.
        PosPaymentForm form(total, QDateTime::currentDateTime());
        form.split();
        form.lines[1].amountText = QStringLiteral("%1,00").arg(total / 200);
        form.lines[0].amountText = QStringLiteral("%1,00").arg((total - (total / 200) * 100) / 100 + 51);
        const auto record = form.confirm();
        if (!record) {
            state.SkipWithError("payment form refused");
            break;
        }
        auto result = w.db->run([cart, company, payment = *record](AppDatabase &db) {
                              PosCheckout checkout(db, UuidGenerator::instance(), Clock::system());
                              return checkout.finish(*cart, company, payment, std::nullopt);
                          }).result();
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (result.isFailure()) {
            state.SkipWithError(result.failure().message().toStdString().c_str());
            break;
        }
    }
    lastMedian = bench::median(samples);
    state.counters["median_ms"] = lastMedian;
}

BENCHMARK(BM_PosCheckoutFromF9)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nF9 to confirmation on a 10-line cart: median %.3f ms (target < 100 ms)\n", lastMedian);
    benchmark::Shutdown();
    builtWorld.reset();
    return 0;
}
