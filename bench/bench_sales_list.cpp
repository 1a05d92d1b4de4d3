// The reads of the sales pages on a shop-sized database: 100k products and
// 1M sales (one item and one payment each), a few thousand items still to
// deliver, 10k returns and 1k cancelled sales, built with raw statements.
// Each read through the services is measured beside the same SQL run on a
// bare prepared statement, and the medians are printed against the 50 ms a
// page's first rows may take.

#include "core/database/app_database.h"
#include "features/deliveries/domain/delivery_queries.h"
#include "features/sales/domain/sales_queries.h"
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
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr int kProducts = 100000;
constexpr int kSales = 1000000;
// The limits asked for below are pages times this plus one, so 51 rows for the first page and 1001
// for the twentieth.
constexpr int kPageSize = 50;
// A fixed time instead of the clock, so each run builds its data from the same value.
constexpr qint64 kNow = 1740824130;
// Bound as the company in the list, detail and delivery reads. The sale_returns insert in world()
// spells the same id out as a literal, so the two must change together.
const QString kCompany = QStringLiteral("company-1");

using bench::exec;

// Members are destroyed in reverse order, so db lets go of the database before dir removes the
// folder that holds the file. Keep dir declared first.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

// Built on first use and dropped by main, so the gigabyte file goes with the run.
World *built = nullptr;

// The first caller pays for the build and later calls get the same object. Each benchmark calls
// this before it hands its read to measure, so building stays out of the measured function.
World &world()
{
    static World *w = [] {
        auto *w = new World;
        // The static pointer below is out of main's reach, so the address is kept here as well for
        // main to delete.
        built = w;
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        const auto start = std::chrono::steady_clock::now();
        // One transaction spans all the writes up to COMMIT. Without it each of the raw statements
        // here would commit on its own.
        exec(h, "BEGIN");
        bench::writeShopBasics(h);
        // The second callback pads i to ten digits after the prefix, so product 42 gets
        // 5600000000042.
        bench::writeStockedProducts(
            h, kProducts, kNow, [](int i) { return QStringLiteral("Produto %1").arg(i); },
            [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
        bench::writePastSales(h, kSales, kProducts, kNow, true);
        // Every 400th item waits for its delivery.
        exec(h, "UPDATE sale_items SET delivered_quantity_milli = 0 WHERE rowid % 400 = 0");
        // Every 100th sale had a return of its item; every 1000th was cancelled.
        exec(h, "INSERT INTO sale_returns (id, created_at, updated_at, device_id, company_id, sale_id, "
                "document_number, total_minor, reason, created_by) SELECT 'r-' || rowid, created_at, created_at, "
                "'device-1', 'company-1', id, 'DEV-' || rowid, total_minor, 'Defeito', 'user-1' FROM sales "
                "WHERE rowid % 100 = 7");
        // The return's id is rebuilt as 'r-' plus the sale's rowid, so this must keep the same
        // rowid filter as the insert above and run after it. Quantity and total are copied whole
        // from the sold item, which makes each return a full one.
        exec(h, "INSERT INTO sale_return_items (id, return_id, sale_item_id, product_id, quantity_milli, "
                "refund_minor) SELECT 'ri-' || si.rowid, 'r-' || s.rowid, si.id, si.product_id, si.quantity_milli, "
                "si.total_minor FROM sales s JOIN sale_items si ON si.sale_id = s.id WHERE s.rowid % 100 = 7");
        exec(h, "UPDATE sales SET status = 'refunded' WHERE rowid % 100 = 7");
        // A rowid ending in 003 never ends in 07, so this leaves the refunded sales alone: 1003 is
        // cancelled, 1007 stays refunded.
        exec(h, "UPDATE sales SET status = 'cancelled' WHERE rowid % 1000 = 3");
        exec(h, "COMMIT");
        // Gathers the statistics SQLite's planner uses to choose indexes. It has to follow the
        // inserts, as it reads what the tables hold at that moment.
        exec(h, "ANALYZE");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built %d products and %d sales in %.1f s\n", kProducts, kSales, seconds);
        return w;
    }();
    return *w;
}

using bench::measure;
using bench::PlainSql;

// An item is pending while less was delivered than sold: 1000 of 3000 is listed, 3000 of 3000 is
// not. Newest sales come first, and the rowids settle the order of sales made at the same second
// and of items within one sale.
const QString kPendingSql = QStringLiteral(
    "SELECT si.*, s.* FROM sale_items si JOIN sales s ON s.id = si.sale_id "
    "WHERE si.delivered_quantity_milli < si.quantity_milli AND s.company_id = ? AND s.deleted_at IS NULL "
    "AND s.status NOT IN ('cancelled', 'refunded', 'draft') ORDER BY s.created_at DESC, s.rowid DESC, si.rowid");

// The sales page's list model: its query with the limit the model adds, the
// first page and the twentieth (the limit grows a page at a time).
void listModelPage(benchmark::State &state, int pages)
{
    const StreamListModel::Query query = SalesQueries::listQuery(kCompany, kPageSize);
    SqlValues binds = query.binds;
    // The limit goes last because its placeholder is appended to the end of the SQL.
    binds.emplace_back(qint64(pages * kPageSize + 1));
    AppDatabase &db = *world().db;
    // Joining the SQL text is part of the measured work here, while the plain version below joins
    // and prepares it once beforehand.
    measure(state, [&] { return db.select(query.sql + QStringLiteral(" LIMIT ?"), binds).size(); });
}

// Binds only the company and the limit, in that order, so it fits as long as listQuery binds
// nothing but the company for this call.
void listModelPagePlainSql(benchmark::State &state, int pages)
{
    PlainSql sql(world().db->handle(), SalesQueries::listQuery(kCompany, kPageSize).sql + QStringLiteral(" LIMIT ?"));
    measure(state, [&] { return sql.run({kCompany, qint64(pages * kPageSize + 1)}); });
}

void BM_SalesListModelFirstPage(benchmark::State &state) { listModelPage(state, 1); }
void BM_SalesListModelFirstPagePlainSql(benchmark::State &state) { listModelPagePlainSql(state, 1); }
// There is no offset: the twentieth page reads all 1001 rows from the top again.
void BM_SalesListModelTwentiethPage(benchmark::State &state) { listModelPage(state, 20); }
void BM_SalesListModelTwentiethPagePlainSql(benchmark::State &state) { listModelPagePlainSql(state, 20); }

// A returned sale halfway down: items, payments and its return.
const QString kDetailSale = QStringLiteral("s-00500006");

// The sizes are added up so the result draws on each of the three lists. A sale that isn't found
// gives 0.
void BM_SaleDetail(benchmark::State &state)
{
    SalesQueries queries(*world().db);
    measure(state, [&] {
        const auto detail = queries.detail(kDetailSale);
        return detail ? detail->items.size() + detail->payments.size() + detail->returns.size() : 0;
    });
}

// Six statements are prepared once, outside the measured function, and each round runs them all
// for the one sale.
void BM_SaleDetailPlainSql(benchmark::State &state)
{
    sqlite3 *h = world().db->handle();
    PlainSql sale(h, QStringLiteral("SELECT * FROM sales WHERE id = ?"));
    PlainSql company(h, QStringLiteral("SELECT * FROM companies WHERE id = ?"));
    PlainSql returns(h, QStringLiteral("SELECT * FROM sale_returns WHERE sale_id = ? ORDER BY created_at, rowid"));
    // Fetches the items of all the sale's returns in one read, instead of one read per return.
    PlainSql returnItems(h, QStringLiteral("SELECT sri.* FROM sale_returns sr JOIN sale_return_items sri ON "
                                           "sri.return_id = sr.id WHERE sr.sale_id = ? ORDER BY sri.rowid"));
    // The left joins keep an item in the result even when its product or unit has no row.
    PlainSql items(h, QStringLiteral("SELECT si.*, u.code AS unit_code, u.decimal_places AS unit_decimals FROM "
                                     "sale_items si LEFT JOIN products p ON p.id = si.product_id LEFT JOIN units u ON "
                                     "u.id = p.unit_id WHERE si.sale_id = ? ORDER BY si.rowid"));
    PlainSql payments(h, QStringLiteral("SELECT * FROM payments WHERE sale_id = ? ORDER BY rowid"));
    measure(state, [&] {
        return sale.run({kDetailSale}) + company.run({kCompany}) + returns.run({kDetailSale}) +
               returnItems.run({kDetailSale}) + items.run({kDetailSale}) + payments.run({kDetailSale});
    });
}

void pending(benchmark::State &state, const QString &search)
{
    DeliveryQueries queries(*world().db);
    measure(state, [&] { return queries.pending(kCompany, search).size(); });
}

void BM_PendingDeliveries(benchmark::State &state) { pending(state, QString()); }
void BM_PendingDeliveriesByNumber(benchmark::State &state) { pending(state, QStringLiteral("old-4000")); }
void BM_PendingDeliveriesByProduct(benchmark::State &state) { pending(state, QStringLiteral("ITEM")); }
void BM_PendingDeliveriesNoMatch(benchmark::State &state) { pending(state, QStringLiteral("xyz")); }

// Counterpart of the pending read with an empty search; the reads with a search text have no plain
// version.
void BM_PendingDeliveriesPlainSql(benchmark::State &state)
{
    PlainSql sql(world().db->handle(), kPendingSql);
    measure(state, [&] { return sql.run({kCompany}); });
}

// A fixed count replaces the library's own search for a suitable number of rounds, so each run
// takes the same number of samples.
BENCHMARK(BM_SalesListModelFirstPage)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesListModelFirstPagePlainSql)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesListModelTwentiethPage)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesListModelTwentiethPagePlainSql)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaleDetail)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaleDetailPlainSql)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingDeliveries)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingDeliveriesByNumber)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingDeliveriesByProduct)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingDeliveriesNoMatch)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingDeliveriesPlainSql)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The status is held back so the database can be dropped before returning.
    const int status = bench::runPageReads(argc, argv);
    // Still null when no selected benchmark called world(), and deleting null does nothing. After
    // this line world() would return a dangling reference.
    delete built;
    return status;
}
