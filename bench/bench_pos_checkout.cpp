// The point of sale's checkout on a shop of 100k products and 300k past
// sales: from F9 on a 10-line cart (the payment form, its confirmation) through
// the job posted to the database worker (warehouse choice, cash session,
// document number, CompleteSale, the emptied cart stored) until the result is
// back. Prints the median; the target is under 100 ms.

#include "core/database/app_database.h"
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

QString productId(int i) { return QStringLiteral("p-%1").arg(i, 6, 10, QLatin1Char('0')); }

using bench::Raw;
using bench::exec;
using bench::writeShopBasics;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

// The shop, written with raw statements before any job runs: a company, an
// active user, the primary warehouse with an open cash session, the products
// with barcodes and plenty of stock, and past sales.
World &world()
{
    static World *w = [] {
        auto *w = new World;
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        const auto start = std::chrono::steady_clock::now();
        const qint64 t = 1740824130;
        exec(h, "BEGIN");
        writeShopBasics(h);
        exec(h, "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
                "VALUES ('reg-1', 1740824130, 1740824130, 'device-1', 'company-1', 'wh-main', 'Caixa 1')");
        exec(h, "INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, opened_by, "
                "status, opening_minor) VALUES ('cs-1', 1740824130, 1740824130, 'device-1', 'reg-1', 'user-1', "
                "'open', 0)");
        {
            Raw product(h, "INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                           "cost_minor, sale_minor) VALUES (?, ?, ?, 'device-1', 'company-1', ?, ?, ?)");
            Raw barcode(h, "INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, barcode, "
                           "primary_barcode) VALUES (?, ?, ?, 'device-1', ?, ?, 1)");
            Raw balance(h, "INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                           "VALUES (?, 'wh-main', ?, ?)");
            for (int i = 0; i < kProducts; ++i) {
                const QString id = productId(i);
                const QString name = QStringLiteral("%1 %2").arg(QString::fromUtf8(kWords[i % 10])).arg(i, 6, 10, QLatin1Char('0'));
                product.text(1, id).integer(2, t).integer(3, t).text(4, name).integer(5, 500 + i % 900)
                    .integer(6, 1000 + i % 900).step();
                barcode.text(1, QStringLiteral("b-%1").arg(i)).integer(2, t).integer(3, t).text(4, id)
                    .text(5, QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0'))).step();
                balance.text(1, id).integer(2, qint64(1) << 40).integer(3, t).step();
            }
            Raw sale(h, "INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                        "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                        "VALUES (?, ?, ?, 'device-1', 'company-1', 'wh-main', ?, 'paid', ?, ?, ?, ?, 'user-1')");
            Raw item(h, "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, "
                        "unit_price_minor, unit_cost_minor, total_minor, delivered_quantity_milli) "
                        "VALUES (?, ?, ?, 'item', 1000, ?, ?, ?, 1000)");
            for (int i = 0; i < kPastSales; ++i) {
                const QByteArray id = QByteArray("s-") + QByteArray::number(i);
                const qint64 at = t - kPastSales + i;
                const qint64 price = 1000 + i % 900;
                sale.text(1, id).integer(2, at).integer(3, at).text(4, QByteArray("OLD-") + QByteArray::number(i))
                    .integer(5, price).integer(6, price).integer(7, price / 2).integer(8, price).step();
                item.text(1, QByteArray("si-") + QByteArray::number(i)).text(2, id).text(3, productId(i % kProducts))
                    .integer(4, price).integer(5, price / 2).integer(6, price).step();
            }
        }
        exec(h, "COMMIT");
        exec(h, "ANALYZE");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built %d products and %d sales in %.1f s\n", kProducts, kPastSales, seconds);
        return w;
    }();
    return *w;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double lastMedian = 0;

void BM_PosCheckoutFromF9(benchmark::State &state)
{
    World &w = world();
    auto cart = std::make_shared<PosCart>(*w.db);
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
                              PosCheckout checkout(db);
                              return checkout.finish(*cart, company, payment, std::nullopt);
                          }).result();
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (result.isFailure()) {
            state.SkipWithError(result.failure().message().toStdString().c_str());
            break;
        }
    }
    lastMedian = median(samples);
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
    return 0;
}
