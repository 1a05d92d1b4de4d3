// The reads of the quotes pages on a shop with 100k products and 200k
// quotations and budgets of one line each: the list's first page and one
// document with its lines, as the pages' stream queries run them. The
// medians are printed against 5 ms, what the other lists' first pages take.

#include "core/database/app_database.h"
#include "features/quotes/domain/quote_service.h"
#include "support/medians.h"
#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace korvane;

namespace {

constexpr int kProducts = 100000;
constexpr int kQuotes = 200000;
constexpr qint64 kNow = 1740824130;

using bench::exec;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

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
        exec(h, "BEGIN");
        bench::writeShopBasics(h);
        bench::writeStockedProducts(
            h, kProducts, kNow, [](int i) { return QStringLiteral("Produto %1").arg(i); },
            [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
        bench::Raw quote(h, "INSERT INTO quotes (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                            "document_number, kind, total_minor, created_by) VALUES (?, ?, ?, 'device-1', "
                            "'company-1', 'wh-main', ?, ?, ?, 'user-1')");
        bench::Raw item(h, "INSERT INTO quote_items (id, quote_id, product_id, description, quantity_milli, "
                           "unit_price_minor, total_minor) VALUES (?, ?, ?, 'item', 2000, ?, ?)");
        for (int i = 0; i < kQuotes; ++i) {
            const QByteArray number = QByteArray::number(i).rightJustified(8, '0');
            const QByteArray id = QByteArray("q-") + number;
            const qint64 at = kNow - kQuotes + i;
            const qint64 price = 1000 + i % 900;
            quote.text(1, id).integer(2, at).integer(3, at).text(4, QByteArray("COT-") + number)
                .text(5, i % 3 ? QByteArray("quote") : QByteArray("budget")).integer(6, price * 2).step();
            item.text(1, QByteArray("qi-") + number).text(2, id).text(3, bench::productId(i % kProducts))
                .integer(4, price).integer(5, price * 2).step();
        }
        // Every tenth was deleted.
        exec(h, "UPDATE quotes SET deleted_at = created_at WHERE rowid % 10 = 0");
        exec(h, "COMMIT");
        exec(h, "ANALYZE");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built %d products and %d quotes in %.1f s\n", kProducts, kQuotes, seconds);
        return w;
    }();
    return *w;
}

void measure(benchmark::State &state, const QString &sql, const SqlValues &binds)
{
    AppDatabase &db = *world().db;
    bench::MedianTimer timer;
    size_t rows = 0;
    for (auto _ : state) {
        timer.start();
        rows = db.select(sql, binds).size();
        timer.stop();
    }
    timer.report(state);
    state.counters["rows"] = double(rows);
}

// The list's first page, as QuotesPageModel watches it (50 rows a page).
void BM_QuotesFirstPage(benchmark::State &state)
{
    measure(state, QuoteService::kListSql + QStringLiteral(" LIMIT 51"), {});
}

// One document halfway down with its lines and sale, as QuoteDetailModel watches it.
void BM_QuoteDetail(benchmark::State &state)
{
    measure(state,
            QStringLiteral("SELECT q.*, i.id AS item_id, i.product_id AS item_product_id, i.description AS "
                           "item_description, i.quantity_milli AS item_quantity_milli, i.unit_price_minor AS "
                           "item_unit_price_minor, i.total_minor AS item_total_minor, s.document_number AS "
                           "sale_number FROM quotes q LEFT JOIN quote_items i ON i.quote_id = q.id "
                           "LEFT JOIN sales s ON s.id = q.converted_sale_id WHERE q.id = ? ORDER BY i.rowid"),
            {QStringLiteral("q-00100000")});
}

BENCHMARK(BM_QuotesFirstPage)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuoteDetail)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n");
    for (const std::string &name : collector.order)
        std::printf("%-32s median %8.3f ms (target < 5 ms)\n", name.c_str(), collector.medians[name]);
    benchmark::Shutdown();
    builtWorld.reset();
    return 0;
}
