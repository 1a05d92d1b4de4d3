// The products page and the point of sale's product search on a shop of 100k
// products, each with a barcode:
// - the products page's first page (blank search, 50 rows), from the job
//   posted to the database worker until its rows are back (target < 50 ms),
//   and the page's whole road: the page stream posted, its rows turned into
//   the list's rows on the window's thread and applied to the list model;
// - a name or barcode search, answered from the in-memory index, against
//   the plain statement that answers it the same way (search keys matched
//   with LIKE '%...%'), in the same run (target < 2 ms median), and beside
//   the floor under it: the rows it returns read whole by the plain C API;
// - what keeping the index costs: reading it whole (beside the same rows
//   read by the plain C API), and following one edit.

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/utils/search_text.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/domain/product_list_rows.h"
#include "features/products/domain/product_search_index.h"
#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr int kProducts = 100000;

const char *const kWords[] = {"Arroz", "Feijão", "Açúcar", "Farinha", "Óleo", "Sabão", "Leite", "Massa", "Sal", "Café"};

// The statement that answers a search without the index: the one the list
// and the point of sale ran before it, over the names' search keys.
const QString kLikeSql = QStringLiteral(
    "SELECT * FROM products WHERE company_id = ? AND deleted_at IS NULL"
    " AND (? = '' OR search_key(name) LIKE ?"
    " OR rowid IN (SELECT p.rowid FROM product_barcodes b JOIN products p ON p.id = b.product_id"
    " WHERE b.deleted_at IS NULL AND search_key(b.barcode) LIKE ?))"
    " ORDER BY name COLLATE NOCASE LIMIT ? OFFSET ?");

struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

// Deleted at the end of main, and its file with it.
std::unique_ptr<World> builtWorld;

World &world()
{
    static World *w = [] {
        builtWorld = std::make_unique<World>();
        World *w = builtWorld.get();
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        const auto start = std::chrono::steady_clock::now();
        bench::exec(h, "BEGIN");
        bench::writeShopBasics(h);
        bench::writeStockedProducts(
            h, kProducts, 1740824130,
            [](int i) {
                return QStringLiteral("%1 %2").arg(QString::fromUtf8(kWords[(i * 7) % 10])).arg(i, 6, 10, QLatin1Char('0'));
            },
            [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
        bench::exec(h, "COMMIT");
        bench::exec(h, "ANALYZE");
        // A shop's file at rest: its pages in the file, not in the write-ahead log.
        bench::exec(h, "PRAGMA wal_checkpoint(TRUNCATE)");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built %d products with barcodes in %.1f s\n", kProducts, seconds);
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

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Label -> median in ms, printed side by side at the end.
std::map<std::string, double> &medians()
{
    static std::map<std::string, double> m;
    return m;
}

void record(benchmark::State &state, const std::string &label, const std::vector<double> &samples)
{
    const double m = median(samples);
    medians()[label] = m;
    state.counters["median_ms"] = m;
}

struct Search {
    const char *label;
    const char *text;
    int limit;
};

// Searches a user types: a word a tenth of the names hold, a name and number
// that one product holds, part of a barcode, nothing found, one letter; the
// point of sale's first page (100 rows) and the same list scrolled ten pages.
const Search kSearches[] = {
    {"products page: word", "arroz", 50},     {"products page: one product", "feijão 012345", 50},
    {"products page: barcode", "5600000123", 50}, {"products page: no match", "xyz", 50},
    {"products page: one letter", "a", 50},   {"point of sale: word", "leite", 100},
    {"point of sale: word, 10 pages down", "leite", 1000},
};

void BM_FirstPagePosted(benchmark::State &state)
{
    World &w = world();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto rows = w.db->run([](AppDatabase &db) {
                                  return ProductCatalog(db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).page({QStringLiteral("company-1"), QString(), 50, std::nullopt});
                              }).result();
        samples.push_back(msSince(t0));
        if (rows.size() != 50)
            state.SkipWithError("first page is not 50 rows");
    }
    record(state, "first page of the products page, posted", samples);
}

// As the products page does it: the stream posted, then on this thread the
// rows made and applied to a list model that a view is showing.
void BM_FirstPageIntoModel(benchmark::State &state)
{
    World &w = world();
    StreamListModel model({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("priceText"),
                           QStringLiteral("favorite"), QStringLiteral("imagePath")},
                          QStringLiteral("productId"));
    std::vector<double> samples;
    for (auto _ : state) {
        QObject context;
        QEventLoop loop;
        const auto t0 = std::chrono::steady_clock::now();
        StreamHandle page = ProductCatalog(*w.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).watchPage(
            ProductPageQuery{QStringLiteral("company-1"), QString(), 50, std::nullopt}, &context,
            [&](const std::vector<Product> &rows) {
                model.setRows(productListRows(rows, QStringLiteral("MT"), {}));
                loop.quit();
            });
        loop.exec();
        samples.push_back(msSince(t0));
        if (model.count() != 50)
            state.SkipWithError("first page is not 50 rows");
        // A fresh list each time, as when the page opens.
        state.PauseTiming();
        page.reset();
        model.setRows({});
        state.ResumeTiming();
    }
    record(state, "first page of the products page, into its list", samples);
}

void BM_SearchLike(benchmark::State &state)
{
    World &w = world();
    const Search &s = kSearches[state.range(0)];
    const QString text = QString::fromUtf8(s.text);
    const QString pattern = QLatin1Char('%') + searchKey(text) + QLatin1Char('%');
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto rows = w.db->selectMapped(w.db->products(), kLikeSql,
                                             {QStringLiteral("company-1"), text, pattern, pattern, qint64(s.limit), qint64(0)});
        samples.push_back(msSince(t0));
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetLabel(s.label);
    record(state, std::string(s.label) + " | LIKE", samples);
}

// The rows of these rowids, every column fetched as the engine holds it, on
// the program's connection by the plain C API; in ms.
double rawRows(sqlite3 *h, const std::vector<qint64> &rowids)
{
    std::string list = "[";
    for (const qint64 rowid : rowids)
        list += std::to_string(rowid) + ',';
    if (rowids.empty())
        list += ']';
    else
        list.back() = ']';
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(h, "SELECT * FROM products WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY rowid", -1,
                       &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, list.data(), int(list.size()), SQLITE_STATIC);
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            sqlite3_value *v = sqlite3_column_value(stmt, i);
            bytes += sqlite3_value_type(v) == SQLITE_TEXT ? size_t(sqlite3_value_bytes(v)) : size_t(sqlite3_value_int64(v));
        }
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(bytes);
    return msSince(t0);
}

void BM_SearchIndex(benchmark::State &state)
{
    World &w = world();
    const Search &s = kSearches[state.range(0)];
    const QString text = QString::fromUtf8(s.text);
    ProductSearchIndex::prepare(*w.db);
    std::vector<double> samples;
    std::vector<double> raw;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const ProductPageQuery query{QStringLiteral("company-1"), text, s.limit, 0, std::nullopt};
        const auto rows = ProductCatalog(*w.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).page(query);
        samples.push_back(msSince(t0));
        benchmark::DoNotOptimize(rows.size());
        // The same rows, by the rowids the index answers with.
        state.PauseTiming();
        raw.push_back(rawRows(w.db->handle(), ProductSearchIndex::find(*w.db, query).value_or(std::vector<qint64>{})));
        state.ResumeTiming();
    }
    state.SetLabel(s.label);
    record(state, std::string(s.label) + " | index", samples);
    medians()[std::string(s.label) + " | rows raw"] = median(raw);
}

// The floor under a full read: the same rows of both tables stepped through
// by the plain C API on a fresh connection, each column fetched, nothing
// kept; in ms.
double rawFullRead(const QByteArray &path)
{
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3 *h = nullptr;
    if (sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the file");
    bench::exec(h, "BEGIN");
    size_t bytes = 0;
    for (const char *sql : {"SELECT rowid, id, company_id, name, deleted_at IS NULL FROM products ORDER BY 1",
                            "SELECT rowid, product_id, barcode, deleted_at IS NULL FROM product_barcodes ORDER BY 1"}) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(h, sql, -1, &stmt, nullptr);
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            bytes += size_t(sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, columns - 1));
            for (int i = 1; i < columns - 1; ++i) {
                sqlite3_column_text(stmt, i);
                bytes += size_t(sqlite3_column_bytes(stmt, i));
            }
        }
        sqlite3_finalize(stmt);
    }
    bench::exec(h, "COMMIT");
    sqlite3_close(h);
    benchmark::DoNotOptimize(bytes);
    return msSince(t0);
}

// Each time the raw read first, then the index's, so both meet the same load.
void BM_IndexFullRead(benchmark::State &state)
{
    World &w = world();
    const QByteArray path = w.db->path().toUtf8();
    std::vector<double> samples;
    std::vector<double> raw;
    for (auto _ : state) {
        // Another connection's commit makes the next search read everything.
        state.PauseTiming();
        {
            const auto other = AppDatabase::openFile(w.db->path());
            other->execute(QStringLiteral("UPDATE products SET updated_at = updated_at + 1 WHERE id = 'p-000001'"));
        }
        raw.push_back(rawFullRead(path));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        ProductSearchIndex::prepare(*w.db);
        samples.push_back(msSince(t0));
    }
    record(state, "index: read in full (start, or another connection wrote)", samples);
    medians()["index: read in full | raw"] = median(raw);
    state.counters["raw_median_ms"] = median(raw);
}

void BM_SearchAfterRename(benchmark::State &state)
{
    World &w = world();
    ProductSearchIndex::prepare(*w.db);
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.db->execute(QStringLiteral("UPDATE products SET name = ? WHERE id = ?"),
                      {QStringLiteral("Renomeado %1").arg(++n), bench::productId(n * 37 % kProducts)});
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto rows = ProductCatalog(*w.db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).page({QStringLiteral("company-1"), QStringLiteral("arroz"), 50, std::nullopt});
        samples.push_back(msSince(t0));
        benchmark::DoNotOptimize(rows.size());
    }
    record(state, "index: search right after renaming a product", samples);
}

BENCHMARK(BM_FirstPagePosted)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageIntoModel)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLike)->DenseRange(0, int(std::size(kSearches)) - 1)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndex)->DenseRange(0, int(std::size(kSearches)) - 1)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexFullRead)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAfterRename)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nMedians (ms):\n");
    for (const char *label : {"first page of the products page, posted", "first page of the products page, into its list"})
        std::printf("  %-58s %8.3f  (target < 50)\n", label, medians()[label]);
    // "rows raw": the rows the search returns, read by the plain C API.
    std::printf("  %-40s %10s %10s %8s %10s %8s  (target < 2 with the index)\n", "search", "LIKE", "index", "ratio",
                "rows raw", "ratio");
    for (const Search &s : kSearches) {
        const std::string label = s.label;
        const double like = medians()[label + " | LIKE"];
        const double index = medians()[label + " | index"];
        const double raw = medians()[label + " | rows raw"];
        std::printf("  %-40s %10.3f %10.3f %7.2fx %10.3f %7.2fx\n", s.label, like, index, like > 0 ? index / like : 0.0,
                    raw, raw > 0 ? index / raw : 0.0);
    }
    const double full = medians()["index: read in full (start, or another connection wrote)"];
    const double raw = medians()["index: read in full | raw"];
    std::printf("  %-58s %8.3f  (target < 100)\n", "index: read in full (start, or another connection wrote)", full);
    std::printf("  %-58s %8.3f  ratio %.2fx\n", "  the same rows by the plain C API", raw, raw > 0 ? full / raw : 0.0);
    std::printf("  %-58s %8.3f  (target < 2)\n", "index: search right after renaming a product",
                medians()["index: search right after renaming a product"]);
    benchmark::Shutdown();
    builtWorld.reset();
    return 0;
}
