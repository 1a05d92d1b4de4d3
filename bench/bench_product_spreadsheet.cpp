// Product spreadsheets on shop-sized data:
// - export of a catalog of 100k products with barcodes and stock, from the
//   query to the workbook's bytes (target < 5 s);
// - import of a 10k-row workbook into a new shop, from reading the file to
//   the committed transaction with its balance rebuild (target < 3 s), and
//   its two halves: reading the sheet, and writing the rows.

#include "core/database/app_database.h"
#include "features/products/domain/product_spreadsheet_service.h"
#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

constexpr int kExported = 100000;
// The read and import benchmarks also compare their results with this count, so a workbook read or
// imported only in part is reported as an error.
constexpr int kImported = 10000;

const char *const kWords[] = {"Arroz", "Feijão", "Açúcar", "Farinha", "Óleo", "Sabão", "Leite", "Massa", "Sal", "Café"};

QString productName(int i)
{
    // Since 7 shares no factor with 10, ten names in a row still use all ten words, but out of
    // array order: i = 0, 1, 2 take words 0, 7 and 4. The padded number keeps names distinct, so i
    // = 12 gives "Óleo 000012".
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(kWords[(i * 7) % 10])).arg(i, 6, 10, QLatin1Char('0'));
}

QString barcode(int i)
{
    // Ten padded digits after the prefix make thirteen characters and a different code for each
    // index: 42 gives 5600000000042.
    return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0'));
}

std::shared_ptr<AppDatabase> shopWith(const QString &path, int products)
{
    auto db = AppDatabase::openFile(path);
    sqlite3 *h = db->handle();
    // One transaction around all the rows spares SQLite a commit for each insert.
    bench::exec(h, "BEGIN");
    bench::writeShopBasics(h);
    bench::writeStockedProducts(h, products, 1740824130, productName, barcode);
    bench::exec(h, "COMMIT");
    // Runs once the rows are in, because the planner statistics it gathers describe the tables as
    // they stand at that moment.
    bench::exec(h, "ANALYZE");
    return db;
}

// Members are destroyed in reverse order, so the database pointer is released before the temporary
// folder is removed.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> big;
    QString workbook; // the export of a 10k-product shop
};

// Owns the World apart from the plain pointer world() keeps, so main can destroy it at a chosen
// moment. That pointer dangles after the reset, so world() must not be called again.
std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

World &world()
{
    // The lambda runs on the first call only. Each benchmark calls world() ahead of its loop,
    // which keeps this build out of the samples.
    static World *w = [] {
        worldSlot() = std::make_unique<World>();
        World *w = worldSlot().get();
        w->big = shopWith(w->dir.filePath(QStringLiteral("big.sqlite")), kExported);
        // This shop serves only as the source of the workbook. Exporting it through the service
        // gives the import the same headers the exporter writes.
        auto small = shopWith(w->dir.filePath(QStringLiteral("small.sqlite")), kImported);
        const Result<QByteArray> bytes = ProductSpreadsheetService(*small, UuidGenerator::instance(), Clock::system()).exportProducts(QStringLiteral("company-1"));
        if (bytes.isFailure())
            throw std::runtime_error("workbook not made");
        w->workbook = w->dir.filePath(QStringLiteral("10k.xlsx"));
        // A local, so its destructor closes and flushes the file when the lambda returns, before a
        // benchmark reads it.
        QFile file(w->workbook);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("workbook not written");
        file.write(bytes.value());
        std::printf("Workbook of %d rows: %lld bytes\n", kImported, qlonglong(bytes.value().size()));
        return w;
    }();
    return *w;
}

// Carries results from the benchmarks to main, keyed by label. The labels must be spelled the same
// in both places: operator[] adds a missing one as 0, which is also what a benchmark left out by a
// filter prints.
std::map<std::string, double> &medians()
{
    static std::map<std::string, double> m;
    return m;
}

void record(benchmark::State &state, const std::string &label, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // The upper middle value, with no averaging: index 1 of 3 samples, 2 of 5 and 5 of 10.
    const double m = samples.empty() ? 0 : samples[samples.size() / 2];
    medians()[label] = m;
    state.counters["median_ms"] = m;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

ProductImportRequest requestFor(const ProductImportPreview &preview)
{
    ProductImportMapping mapping;
    // Pairs each column's index with the field guessField picks for its header.
    for (int c = 0; c < preview.headers.size(); ++c)
        mapping.emplace_back(c, ProductSpreadsheetService::guessField(preview.headers.at(c)));
    return {QStringLiteral("company-1"), QStringLiteral("device-1"), mapping, preview, QStringLiteral("user-1"),
            QStringLiteral("wh-main")};
}

void BM_Export100k(benchmark::State &state)
{
    World &w = world();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const Result<QByteArray> bytes = ProductSpreadsheetService(*w.big, UuidGenerator::instance(), Clock::system()).exportProducts(QStringLiteral("company-1"));
        samples.push_back(msSince(t0));
        if (bytes.isFailure())
            state.SkipWithError("export failed");
        benchmark::DoNotOptimize(bytes);
    }
    record(state, "export of 100k products", samples);
}

void BM_Read10k(benchmark::State &state)
{
    World &w = world();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto preview = ProductSpreadsheetService::read(w.workbook);
        samples.push_back(msSince(t0));
        // rows is expected to hold the products alone, without the header line.
        if (preview.isFailure() || preview.value().rows.size() != size_t(kImported))
            state.SkipWithError("read failed");
    }
    record(state, "read of a 10k-row workbook", samples);
}

// Each round imports into a shop of its own (the barcodes would clash).
void BM_Import10k(benchmark::State &state)
{
    World &w = world();
    std::vector<double> whole;
    std::vector<double> writing;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = AppDatabase::openFile(w.dir.filePath(QStringLiteral("into-%1.sqlite").arg(++round)));
        db->handle();
        bench::exec(db->handle(), "BEGIN");
        bench::writeShopBasics(db->handle());
        bench::exec(db->handle(), "COMMIT");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto preview = ProductSpreadsheetService::read(w.workbook);
        // Splits the round in two: t0 to t1 is the reading, and the time from t1 is the writing,
        // which includes building the request.
        const auto t1 = std::chrono::steady_clock::now();
        const auto summary = ProductSpreadsheetService(*db, UuidGenerator::instance(), Clock::system()).importProducts(requestFor(preview.value()));
        writing.push_back(msSince(t1));
        whole.push_back(msSince(t0));
        if (summary.isFailure() || summary.value().imported != kImported)
            state.SkipWithError("import failed");
        state.PauseTiming();
        // The path is copied out first, since db is empty after the reset. The reset precedes the
        // removal, so this round no longer holds the database when its files go.
        const QString path = db->path();
        db.reset();
        // SQLite keeps the -wal and -shm files beside a database in WAL mode. Removing one that
        // does not exist just returns false.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        state.ResumeTiming();
    }
    // Both calls set the same counter, so the library's own output shows the writing time, while
    // main reads both medians from the map.
    record(state, "import of a 10k-row workbook, file to commit", whole);
    record(state, "import of a 10k-row workbook, writing only", writing);
}

} // namespace

BENCHMARK(BM_Export100k)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read10k)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import10k)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nMedians (ms):\n");
    std::printf("  %-50s %10.1f  (target < 5000)\n", "export of 100k products", medians()["export of 100k products"]);
    std::printf("  %-50s %10.1f  (target < 3000)\n", "import of a 10k-row workbook, file to commit",
                medians()["import of a 10k-row workbook, file to commit"]);
    // The first figure comes from BM_Read10k and the second from BM_Import10k, so the two need not
    // add up to the import's median.
    for (const char *label : {"read of a 10k-row workbook", "import of a 10k-row workbook, writing only"})
        std::printf("  %-50s %10.1f\n", label, medians()[label]);
    // The databases close before their folder goes.
    worldSlot().reset();
    benchmark::Shutdown();
    return 0;
}
