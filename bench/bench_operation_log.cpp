// The operation log with 10k pending operations (2.5k products created, 2.5k
// of them edited, 2.5k stock moves and 2.5k sales of one line and one
// payment) on one computer, against the loopback Drive:
//   Publish10k   the run that seals and uploads them as 100 files and marks
//                them synced (goal: within 10x the raw figure);
//   Apply10k     the run of a second computer that downloads, checks and
//                applies them and rebuilds the balances (goal: within 5x the raw figure).
// Beside each, the raw figure: the same database work by plain prepared
// statements (reading and marking the rows; inserting the rows applied).

#include "core/database/app_database.h"
#include "core/database/sync_outbox.h"
#include "core/network/bearer_client.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/oplog/sync_engine.h"
#include "core/sync/vault_cipher.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"
#include "support/medians.h"
#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace korvane;

namespace {

// Pending operations of each of the four kinds, so 4 * 2500 makes the 10k. writePending and
// BM_RawApplyRows both loop to this count, which keeps the raw inserts equal to what the receiver
// applies.
constexpr int kEach = 2500;
// Base time in seconds, fixed so that each run builds the same timestamps. Entry i uses kNow + i,
// and its later operations use one second more.
constexpr qint64 kNow = 1740824130;

using bench::exec;

// Payloads carry times as text, while the created_at column takes the plain seconds, so the same
// instant goes into an outbox row in both forms.
QString iso(qint64 seconds)
{
    return payloadTimeText(Timestamp::fromSeconds(seconds));
}

// What the four benchmarks share. Members are destroyed in reverse order, so both databases go
// before the loopback server and the temporary folder that holds their files.
struct World {
    QTemporaryDir dir;
    test::LoopbackGoogle google;
    // One key for every transport of this World: the receiver has to open what the publisher
    // sealed, so both must be given the same one.
    QString key = VaultCipher::newRecoveryKey();
    std::shared_ptr<AppDatabase> publisher;
    std::shared_ptr<AppDatabase> receiver;
    // Counts the accounts used by BM_Publish10k. It is raised before each use and not reset, so
    // each timed publish gets a name of its own.
    int accounts = 0;

    // Builds a fresh client and transport per call, with a token issued for the named account. The
    // name decides who meets whom: the first publish and BM_Apply10k both pass "shared", while the
    // timed publishes use other names. The server must already be started, since its addresses and
    // token are read here.
    std::shared_ptr<GoogleDriveSyncTransport> transport(const QString &account)
    {
        auto client = std::make_shared<BearerClient>(google.issueAccessToken(account),
                                                     std::make_unique<QNetworkAccessManager>());
        return std::make_shared<GoogleDriveSyncTransport>(client, google.driveApiUrl(), google.driveUploadUrl(), key);
    }
};

// Binds and inserts one outbox row. The parameter numbers follow the column list in writePending,
// where device_id is a literal and takes no number, so created_at is 6 and version is 7.
void appendOutbox(bench::Raw &row, const QString &id, const QString &type, const QString &entity, const QString &op,
                  qint64 version, const JsonObject &payload, qint64 at)
{
    // The text is made once and used both for the payload column and for the checksum, so the
    // checksum covers exactly the stored text.
    const QString text = SyncOutbox::payloadText(payload);
    row.text(1, id).text(2, type).text(3, entity).text(4, op).text(5, text).integer(6, at).integer(7, version)
        .text(8, SyncOutbox::checksumOf(text)).step();
}

// Fills the outbox with four operations per product, in an order that respects their dependencies:
// create, stock movement, update, sale. Insertion order also matches ORDER BY created_at, rowid:
// for i = 0 the update and sale fall on kNow + 1, the same second as the create of i = 1, but they
// were inserted first and so have lower rowids.
void writePending(sqlite3 *h)
{
    bench::Raw row(h, "INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, device_id, "
                      "payload_json, created_at, version, checksum) VALUES (?, ?, ?, ?, 'device-1', ?, ?, ?, ?)");
    const QString company = QStringLiteral("company-1");
    for (int i = 0; i < kEach; ++i) {
        const qint64 t = kNow + i;
        // Zero-padded to six digits, so 7 gives "000007", product "p-000007" and barcode
        // "560000007". BM_RawApplyRows builds its ids the same way, and the two must stay in step.
        const QString n = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString product = QStringLiteral("p-") + n;
        appendOutbox(row, QStringLiteral("op-a-") + n, QStringLiteral("product"), product, QStringLiteral("CREATE"), 1,
                     JsonObject{{QStringLiteral("companyId"), company}, {QStringLiteral("name"), QStringLiteral("Produto ") + n},
                                {QStringLiteral("sku"), JsonValue()}, {QStringLiteral("barcode"), QStringLiteral("560") + n},
                                {QStringLiteral("costMinor"), 600}, {QStringLiteral("saleMinor"), 1000},
                                {QStringLiteral("wholesaleMinor"), 0}, {QStringLiteral("minimumPriceMinor"), 0},
                                {QStringLiteral("minimumStockMilli"), 0}, {QStringLiteral("initialQuantityMilli"), 0},
                                {QStringLiteral("createdAt"), iso(t)}, {QStringLiteral("updatedAt"), iso(t)}},
                     t);
        appendOutbox(row, QStringLiteral("op-b-") + n, QStringLiteral("inventory_movement"), QStringLiteral("mv-") + n,
                     QStringLiteral("CREATE"), 1,
                     JsonObject{{QStringLiteral("id"), QStringLiteral("mv-") + n}, {QStringLiteral("companyId"), company},
                                {QStringLiteral("productId"), product}, {QStringLiteral("warehouseId"), QStringLiteral("wh-main")},
                                {QStringLiteral("quantityMilli"), 50000}, {QStringLiteral("type"), QStringLiteral("purchase")},
                                {QStringLiteral("deviceId"), QStringLiteral("device-1")}, {QStringLiteral("userId"), QStringLiteral("user-1")},
                                {QStringLiteral("reason"), QStringLiteral("Recebimento")}, {QStringLiteral("createdAt"), iso(t)}},
                     t);
        // Version 2 follows the create's version 1 for the same product id. Of the amounts, the
        // sale price is the one that changes, from 1000 to 1100, and the wholesale and minimum
        // fields are left out.
        appendOutbox(row, QStringLiteral("op-c-") + n, QStringLiteral("product"), product, QStringLiteral("UPDATE"), 2,
                     JsonObject{{QStringLiteral("companyId"), company}, {QStringLiteral("name"), QStringLiteral("Produto ") + n},
                                {QStringLiteral("sku"), JsonValue()}, {QStringLiteral("barcode"), QStringLiteral("560") + n},
                                {QStringLiteral("costMinor"), 600}, {QStringLiteral("saleMinor"), 1100},
                                {QStringLiteral("updatedAt"), iso(t + 1)}},
                     t + 1);
        // The amounts agree with each other and with the updated price: 2000 thousandths are 2
        // units, 2 * 1100 = 2200 for the total and 2 * 600 = 1200 for the cost. The one payment of
        // 2200 covers the total, so the change is 0.
        appendOutbox(
            row, QStringLiteral("op-d-") + n, QStringLiteral("sale"), QStringLiteral("s-") + n, QStringLiteral("CREATE"), 1,
            JsonObject{{QStringLiteral("companyId"), company}, {QStringLiteral("warehouseId"), QStringLiteral("wh-main")},
                       {QStringLiteral("customerId"), JsonValue()}, {QStringLiteral("documentNumber"), QStringLiteral("VEN-") + n},
                       {QStringLiteral("status"), QStringLiteral("paid")}, {QStringLiteral("subtotalMinor"), 2200},
                       {QStringLiteral("discountMinor"), 0}, {QStringLiteral("taxMinor"), 0}, {QStringLiteral("totalMinor"), 2200},
                       {QStringLiteral("costMinor"), 1200}, {QStringLiteral("paidMinor"), 2200},
                       {QStringLiteral("deliveryStatus"), QStringLiteral("delivered")}, {QStringLiteral("changeMinor"), 0},
                       {QStringLiteral("createdBy"), QStringLiteral("user-1")}, {QStringLiteral("createdAt"), iso(t + 1)},
                       {QStringLiteral("items"),
                        JsonArray{JsonObject{{QStringLiteral("id"), QStringLiteral("si-") + n}, {QStringLiteral("productId"), product},
                                             {QStringLiteral("description"), QStringLiteral("Produto ") + n},
                                             {QStringLiteral("quantityMilli"), 2000}, {QStringLiteral("unitPriceMinor"), 1100},
                                             {QStringLiteral("unitCostMinor"), 600}, {QStringLiteral("discountMinor"), 0},
                                             {QStringLiteral("taxMinor"), 0}, {QStringLiteral("totalMinor"), 2200},
                                             {QStringLiteral("deliveredQuantityMilli"), 2000}}}},
                       {QStringLiteral("payments"),
                        JsonArray{JsonObject{{QStringLiteral("id"), QStringLiteral("pay-") + n}, {QStringLiteral("method"), QStringLiteral("cash")},
                                             {QStringLiteral("amountMinor"), 2200}, {QStringLiteral("reference"), JsonValue()}}}}},
            t + 1);
    }
}

// Runs one synchronization and blocks until it ends, so callers can time it as a plain call. A run
// that does not finish throws, while a run that finishes with a failure is returned for check to
// handle.
Result<SyncSummary> runSync(AppDatabase &db, std::shared_ptr<GoogleDriveSyncTransport> transport)
{
    auto future = SyncEngine(db, std::move(transport)).synchronize();
    if (!test::waitFor(future, 600000))
        throw std::runtime_error("the run did not finish");
    return future.result();
}

// Turns a failed run into an exception that names the step. Nothing here catches it, so a failure
// ends the program instead of yielding a figure. The benchmarks call it after the timer has
// stopped and before they read value().
void check(const Result<SyncSummary> &result, const char *what)
{
    if (result.isFailure())
        throw std::runtime_error(std::string(what) + ": " + result.failure().message().toStdString() + " " +
                                 result.failure().causeText().toStdString());
}

// Empties the receiver so that each pass applies everything again. Rows that point to others go
// first: payments and sale lines before sales, barcodes before products. Clearing
// applied_operations matters as much as the data, because it is the record of operations already
// applied.
void clearReceived(AppDatabase &db)
{
    for (const char *table : {"payments", "sale_items", "sales", "inventory_movements", "inventory_balances",
                              "product_barcodes", "products", "applied_operations", "sync_conflicts"})
        db.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
}

// Lets main free the World, which is otherwise reachable through world() alone. It stays null if
// no benchmark ran.
World *built = nullptr;

// Builds the World on the first call and returns the same one afterwards, so the costly setup
// happens once, and not at all when no benchmark is selected. Callers reach it before their timed
// part.
World &world()
{
    static World *w = [] {
        auto *w = new World;
        built = w;
        // The server has to run before the first transport is made, because transport() takes its
        // addresses from it.
        if (!w->google.start())
            throw std::runtime_error("loopback Drive did not start");
        const auto start = std::chrono::steady_clock::now();
        w->publisher = AppDatabase::openFile(w->dir.filePath(QStringLiteral("a.sqlite")));
        w->receiver = AppDatabase::openFile(w->dir.filePath(QStringLiteral("b.sqlite")));
        // One transaction around all the inserts. Without it SQLite would commit each of the
        // 10,000 rows on its own, which makes the setup far slower.
        exec(w->publisher->handle(), "BEGIN");
        bench::writeShopBasics(w->publisher->handle());
        writePending(w->publisher->handle());
        exec(w->publisher->handle(), "COMMIT");
        // The receiver gets the same basics as the publisher directly, not through the log.
        // clearReceived must leave in place whatever the applied operations rely on from here.
        bench::writeShopBasics(w->receiver->handle());
        // What the receiver reads: published once, untimed.
        check(runSync(*w->publisher, w->transport(QStringLiteral("shared"))), "first publish");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built and first published %d pending operations in %.1f s\n", 4 * kEach, seconds);
        return w;
    }();
    return *w;
}

// Times sealing, uploading and marking. Resetting the rows and making the transport stay outside
// the timer, which is why the figures come from MedianTimer and not from the library's own loop
// time.
void BM_Publish10k(benchmark::State &state)
{
    World &w = world();
    bench::MedianTimer timer;
    for (auto _ : state) {
        // The first publish in world() and each earlier pass leave the rows synced, so without
        // this reset there would be nothing to send.
        w.publisher->execute(QStringLiteral("UPDATE sync_operations SET status = 'pending'"));
        // A new account for each pass ("publish-1", "publish-2" and so on), so that a pass does
        // not meet the files of an earlier one.
        auto transport = w.transport(QStringLiteral("publish-%1").arg(++w.accounts));
        timer.start();
        const Result<SyncSummary> result = runSync(*w.publisher, transport);
        timer.stop();
        check(result, "publish");
        // Overwritten on each pass, so the report shows the count of the last run.
        state.counters["uploaded"] = result.value().uploaded;
    }
    timer.report(state);
}

// Reading the pending rows and marking them, by plain statements.
void BM_RawPublishRows(benchmark::State &state)
{
    World &w = world();
    sqlite3 *h = w.publisher->handle();
    bench::MedianTimer timer;
    for (auto _ : state) {
        // The same reset as in BM_Publish10k, also untimed, so both start from the same 10k
        // pending rows.
        w.publisher->execute(QStringLiteral("UPDATE sync_operations SET status = 'pending'"));
        timer.start();
        sqlite3_stmt *read = nullptr;
        sqlite3_prepare_v2(h, "SELECT operation_id, device_id, entity_type, entity_id, operation, version, payload_json, "
                              "checksum, created_at FROM sync_operations WHERE status = 'pending' ORDER BY created_at, rowid",
                           -1, &read, nullptr);
        qint64 bytes = 0;
        // Column numbers start at 0 here, so 6 is payload_json. The sum gives the loop a result,
        // and DoNotOptimize below keeps it from being discarded.
        while (sqlite3_step(read) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(read, 6);
        // Ends the read before the update changes the status that the query filters on.
        sqlite3_finalize(read);
        exec(h, "UPDATE sync_operations SET status = 'synced' WHERE status = 'pending'");
        timer.stop();
        benchmark::DoNotOptimize(bytes);
    }
    timer.report(state);
}

// Times a full download and apply into an emptied receiver. The files are those of the first
// publish, so each pass reads the same input.
void BM_Apply10k(benchmark::State &state)
{
    World &w = world();
    bench::MedianTimer timer;
    for (auto _ : state) {
        clearReceived(*w.receiver);
        // Must be the account name used for the first publish in world(), or there would be
        // nothing to download.
        auto transport = w.transport(QStringLiteral("shared"));
        timer.start();
        const Result<SyncSummary> result = runSync(*w.receiver, transport);
        timer.stop();
        check(result, "apply");
        state.counters["applied"] = result.value().applied;
    }
    timer.report(state);
}

// The rows the apply writes, inserted by plain prepared statements.
void BM_RawApplyRows(benchmark::State &state)
{
    World &w = world();
    sqlite3 *h = w.receiver->handle();
    bench::MedianTimer timer;
    for (auto _ : state) {
        clearReceived(*w.receiver);
        timer.start();
        exec(h, "BEGIN");
        {
            // Holds the end state of a product after both of its operations: version 2 and price
            // 1100. One insert therefore stands for a create and an update.
            bench::Raw product(h, "INSERT INTO products (id, created_at, updated_at, device_id, version, company_id, name, "
                                  "cost_minor, sale_minor) VALUES (?, ?, ?, 'device-1', 2, 'company-1', ?, 600, 1100)");
            bench::Raw code(h, "INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, barcode, "
                               "primary_barcode) VALUES (?, ?, ?, 'device-1', ?, ?, 1)");
            // The balances before and after are written as 0. The stock figures come from the
            // rebuild after the commit.
            bench::Raw move(h, "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, "
                               "product_id, warehouse_id, movement_type, quantity_milli, balance_before_milli, "
                               "balance_after_milli, reason, user_id) VALUES (?, ?, ?, 'device-1', 'company-1', ?, "
                               "'wh-main', 'purchase', 50000, 0, 0, 'Recebimento', 'user-1')");
            bench::Raw sale(h, "INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                               "document_number, status, subtotal_minor, total_minor, cost_minor, paid_minor, created_by) "
                               "VALUES (?, ?, ?, 'device-1', 'company-1', 'wh-main', ?, 'paid', 2200, 2200, 1200, 2200, 'user-1')");
            bench::Raw item(h, "INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, "
                               "unit_price_minor, unit_cost_minor, total_minor) VALUES (?, ?, ?, 'Produto', 2000, 1100, 600, 2200)");
            bench::Raw pay(h, "INSERT INTO payments (id, created_at, updated_at, device_id, company_id, sale_id, method, "
                              "amount_minor) VALUES (?, ?, ?, 'device-1', 'company-1', ?, 'cash', 2200)");
            bench::Raw applied(h, "INSERT INTO applied_operations (operation_id, applied_at, source_device_id) "
                                  "VALUES (?, ?, 'device-1')");
            for (int i = 0; i < kEach; ++i) {
                const qint64 t = kNow + i;
                const QString n = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
                const QString p = QStringLiteral("p-") + n;
                // Parents go in before the rows that name them: the product before its barcode and
                // movement, the sale before its line and payment.
                product.text(1, p).integer(2, t).integer(3, t + 1).text(4, QStringLiteral("Produto ") + n).step();
                code.text(1, QStringLiteral("b-") + n).integer(2, t).integer(3, t).text(4, p).text(5, QStringLiteral("560") + n).step();
                move.text(1, QStringLiteral("mv-") + n).integer(2, t).integer(3, t).text(4, p).step();
                sale.text(1, QStringLiteral("s-") + n).integer(2, t).integer(3, t).text(4, QStringLiteral("VEN-") + n).step();
                item.text(1, QStringLiteral("si-") + n).text(2, QStringLiteral("s-") + n).text(3, p).step();
                pay.text(1, QStringLiteral("pay-") + n).integer(2, t).integer(3, t).text(4, QStringLiteral("s-") + n).step();
                // One row for each of the four operations, with the ids writePending gave them,
                // such as "op-a-000007". With the six inserts above this makes 10 rows per pass,
                // 25,000 in all.
                for (const char *kind : {"a", "b", "c", "d"})
                    applied.text(1, QStringLiteral("op-%1-").arg(QLatin1String(kind)) + n).integer(2, kNow).step();
            }
        }
        // The inner block has closed by now, so the prepared statements are gone before the
        // commit.
        exec(h, "COMMIT");
        // Kept inside the timed part because the synchronized apply rebuilds the balances too.
        // Leaving it out would make the ratio compare unequal work.
        w.receiver->rebuildInventoryBalances();
        timer.stop();
    }
    timer.report(state);
}

// The count is fixed at 3 so that the library does not choose its own, and each median is taken
// over three passes. Each benchmark resets its own tables first, so none depends on the order of
// these lines.
BENCHMARK(BM_Publish10k)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPublishRows)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apply10k)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawApplyRows)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs, since Qt's networking needs an application object and its
    // event loop. It also outlives the World, which is deleted before main returns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Matches by the start of the name, because the library adds a suffix for a fixed count, as in
    // "BM_Publish10k/iterations:3". A benchmark left out by a command-line filter gives 0.
    auto median = [&](const char *name) {
        for (const auto &[key, value] : collector.medians) {
            if (key.rfind(name, 0) == 0)
                return value;
        }
        return 0.0;
    };
    const double publish = median("BM_Publish10k"), rawPublish = median("BM_RawPublishRows");
    const double apply = median("BM_Apply10k"), rawApply = median("BM_RawApplyRows");
    // Gives 0 when the raw figure is missing, instead of dividing by zero. For example, 500 ms
    // against 100 ms prints as 5.0x.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\nPublish 10k: median %.0f ms; raw rows read and marked: %.0f ms; %.1fx raw (goal within 10x)\n",
                publish, rawPublish, ratio(publish, rawPublish));
    std::printf("Apply 10k:   median %.0f ms; raw rows inserted and balances rebuilt: %.0f ms; %.1fx raw (goal within 5x)\n",
                apply, rawApply, ratio(apply, rawApply));
    // Deleting null does nothing, which covers a run with no benchmark selected. world() must not
    // be called after this, as its static pointer still holds the old address.
    delete built; // its temporary folder goes with it
    benchmark::Shutdown();
    return 0;
}
