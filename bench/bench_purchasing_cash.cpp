// The reads of the purchasing, cash and expense pages on a shop that has
// traded for years: 1000 closed cash sessions of 1000 movements each (1M
// movements) and one open session, 100k expenses, 20k goods receipts of two
// lines and 5k purchase orders of three lines, built with raw statements.
// Each read through the services is measured beside the same SQL on a bare
// prepared statement, and the medians are printed against the 50 ms a
// page's first rows may take.

#include "core/database/app_database.h"
#include "core/utils/uuid.h"
#include "features/cash/domain/cash_queries.h"
#include "features/cash/domain/cash_session_service.h"
#include "features/expenses/domain/expense_service.h"
#include "features/purchases/domain/purchase_queries.h"
#include "support/medians.h"
#include "support/plain_sql.h"
#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

using namespace korvane;
using bench::exec;
using bench::measure;
using bench::PlainSql;

namespace {

constexpr int kPageSize = 50;
// The inserts in world() repeat this value as a literal inside their SQL, so the two have to
// change together.
constexpr qint64 kNow = 1740824130;
const QString kCompany = QStringLiteral("company-1");
// The last of the 1001 sessions, the one world() leaves open. It holds 1000 movements, like the
// closed ones.
const QString kOpenSession = QStringLiteral("cs-1000");
// An order from the middle of the 5000. In the built shop it has the lines poi-7500 to poi-7502
// and one receipt, pu-10000.
const QString kOrder = QStringLiteral("po-2500");

// The database is declared after the folder, so it is released first and the folder can then be
// removed with the file in it.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

// Rows 0..n-1 of a recursive count, for set-based inserts.
std::string counted(int n, const char *insert)
{
    // The bound is n - 1 because WHERE tests a row before 1 is added to it: counted(50, ...) ends
    // with i = 49. Row 0 comes from the first SELECT without a test, so n must be at least 1. The
    // insert has to read FROM n.
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n - 1) + ") "
           + insert;
}

// Deleted at the end of main, and its shop file with it.
std::unique_ptr<World> builtWorld;

World &world()
{
    // Built once, on the first call, by whichever benchmark gets there first. The plain pointer is
    // kept for later calls, so world() must not be called after main has reset builtWorld.
    static World *w = [] {
        builtWorld = std::make_unique<World>();
        World *w = builtWorld.get();
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        const auto start = std::chrono::steady_clock::now();
        // All the inserts share one transaction, since a commit for each would add to an already
        // long build.
        exec(h, "BEGIN");
        bench::writeShopBasics(h);
        bench::writeStockedProducts(
            h, 1000, kNow, [](int i) { return QStringLiteral("Produto %1").arg(i); },
            [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
        // The temporary string lives until the exec call is over, so its c_str() stays valid
        // throughout. Orders and receipts pick their supplier with i % 50, which matches the count
        // here.
        exec(h, counted(50, "INSERT INTO suppliers (id, created_at, updated_at, device_id, company_id, name) "
                            "SELECT 'sup-' || i, 1740824130, 1740824130, 'device-1', 'company-1', 'Fornecedor ' || i "
                            "FROM n").c_str());
        exec(h, "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
                "VALUES ('reg-1', 1740824130, 1740824130, 'device-1', 'company-1', 'wh-main', 'Caixa Principal')");
        // One session a day; the last one is still open.
        exec(h, counted(1001, "INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                              "opened_by, closed_by, status, opening_minor, expected_minor, counted_minor, closed_at) "
                              "SELECT printf('cs-%04d', i), 1740824130 - (1000 - i) * 86400, 1740824130, 'device-1', "
                              "'reg-1', 'user-1', CASE WHEN i < 1000 THEN 'user-1' END, "
                              "CASE WHEN i < 1000 THEN 'closed' ELSE 'open' END, 10000, "
                              "CASE WHEN i < 1000 THEN 10000 END, CASE WHEN i < 1000 THEN 10000 END, "
                              "CASE WHEN i < 1000 THEN 1740824130 - (1000 - i) * 86400 + 36000 END FROM n")
                          .c_str());
        // Integer division gives each block of 1000 rows to one session, and the modulo spaces
        // them a second apart from its opening. Row 2345 goes to cs-0002, 345 seconds after it
        // opened, well within the 36000 seconds a closed session lasts. The four-digit padding has
        // to match the session ids above.
        exec(h, counted(1001000, "INSERT INTO cash_movements (id, created_at, updated_at, device_id, "
                                 "cash_session_id, type, amount_minor, reference_id, reason, user_id) "
                                 "SELECT 'cm-' || i, 1740824130 - (1000 - i / 1000) * 86400 + i % 1000, 1740824130, "
                                 "'device-1', printf('cs-%04d', i / 1000), 'sale', 1000 + i % 900, NULL, "
                                 "'Venda ' || i, 'user-1' FROM n")
                          .c_str());
        // Seven categories, numbered 0 to 6, to match the i % 7 in the expenses below.
        exec(h, counted(7, "INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, name) "
                           "SELECT 'cat-' || i, 1740824130, 1740824130, 'device-1', 'company-1', 'Categoria ' || i "
                           "FROM n").c_str());
        // Expenses lie one second apart and the last falls a second before kNow, so no two share a
        // creation time and an order by time has no ties.
        exec(h, counted(100000, "INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, "
                                "category_id, description, amount_minor, payment_method, created_by) "
                                "SELECT 'e-' || i, 1740824130 - 100000 + i, 1740824130 - 100000 + i, 'device-1', "
                                "'company-1', 'cat-' || (i % 7), 'Despesa ' || i, 500 + i % 1000, 'card', 'user-1' "
                                "FROM n")
                          .c_str());
        // The total of 30000 agrees with the lines below: three lines of 10 units at 1000 each.
        exec(h, counted(5000, "INSERT INTO purchase_orders (id, created_at, updated_at, device_id, company_id, "
                              "supplier_id, document_number, status, total_minor, created_by) "
                              "SELECT 'po-' || i, 1740824130 - 5000 + i, 1740824130, 'device-1', 'company-1', "
                              "'sup-' || (i % 50), 'PC-' || i, 'partially_received', 30000, 'user-1' FROM n")
                          .c_str());
        // Rows 3k to 3k + 2 belong to order k. Of the 10000 ordered on each, they have received 0,
        // 5000 and 10000, so every order has one untouched, one half-received and one complete
        // line, in keeping with its partially_received status.
        exec(h, counted(15000, "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, quantity_milli, "
                               "received_quantity_milli, unit_cost_minor) SELECT 'poi-' || i, 'po-' || (i / 3), "
                               "printf('p-%06d', i % 1000), 10000, (i % 3) * 5000, 1000 FROM n")
                          .c_str());
        // Every fourth receipt belongs to an order, so each of the 5000 orders gets exactly one:
        // receipt 10000 goes to po-2500. For the others the CASE has no ELSE and leaves the order
        // NULL, as in a purchase made without one.
        exec(h, counted(20000, "INSERT INTO purchases (id, created_at, updated_at, device_id, company_id, supplier_id, "
                               "warehouse_id, purchase_order_id, document_number, status, subtotal_minor, total_minor, "
                               "created_by) SELECT 'pu-' || i, 1740824130 - 20000 + i, 1740824130 - 20000 + i, "
                               "'device-1', 'company-1', 'sup-' || (i % 50), 'wh-main', "
                               "CASE WHEN i % 4 = 0 THEN 'po-' || (i / 4) END, 'COM-' || i, 'received', 2000, 2000, "
                               "'user-1' FROM n")
                          .c_str());
        // Rows 2k and 2k + 1 belong to receipt k. Their totals of 1000 each add up to the 2000 on
        // the receipt.
        exec(h, counted(40000, "INSERT INTO purchase_items (id, purchase_id, product_id, quantity_milli, "
                               "unit_cost_minor, total_minor) SELECT 'pui-' || i, 'pu-' || (i / 2), "
                               "printf('p-%06d', i % 1000), 1000, 1000, 1000 FROM n")
                          .c_str());
        exec(h, "COMMIT");
        // Comes after the inserts, so that the planner statistics reflect the full tables and the
        // queries are planned for this amount of data.
        exec(h, "ANALYZE");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Built 1M cash movements, 100k expenses, 20k receipts and 5k orders in %.1f s\n", seconds);
        return w;
    }();
    return *w;
}

Company company()
{
    // The dereference relies on world() having written a company.
    return *world().db->selectRow(world().db->companies());
}

void BM_CashOverview(benchmark::State &state)
{
    CashSessionService service(*world().db, UuidGenerator::instance(), Clock::system());
    // Read once ahead of measure, so looking up the company is not part of the measured call.
    const Company shop = company();
    measure(state, [&] { return service.overview(shop).value().registers.size(); });
}

void BM_CashOverviewPlainSql(benchmark::State &state)
{
    sqlite3 *h = world().db->handle();
    // Both statements are created ahead of measure and reused inside it. The LEFT JOIN keeps a
    // register whose warehouse row is missing and gives it an empty name.
    PlainSql registers(h, QStringLiteral("SELECT r.*, COALESCE(w.name, '') AS warehouse_name FROM cash_registers r "
                                         "LEFT JOIN warehouses w ON w.id = r.warehouse_id WHERE r.company_id = ? "
                                         "ORDER BY r.name COLLATE NOCASE, r.created_at, r.rowid"));
    // The expected cash is the opening amount plus the session's movements that are not deleted.
    // SUM over no rows is NULL and would make the whole sum NULL, hence the COALESCE to 0. In the
    // ORDER BY the comparison yields 1 or 0, so sessions of the given device come first.
    PlainSql open(h, QStringLiteral("SELECT s.*, COALESCE(u.name, '') AS opened_by_name, s.opening_minor + "
                                    "COALESCE((SELECT SUM(m.amount_minor) FROM cash_movements m WHERE "
                                    "m.cash_session_id = s.id AND m.deleted_at IS NULL), 0) AS expected "
                                    "FROM cash_sessions s LEFT JOIN users u ON u.id = s.opened_by "
                                    "WHERE s.cash_register_id = ? AND s.status = 'open' AND s.deleted_at IS NULL "
                                    "ORDER BY s.device_id = ? DESC, s.created_at, s.rowid"));
    // The shop has a single register, so the second statement runs once. Its binds follow the
    // placeholders: the register first, then the device used for ordering.
    measure(state, [&] { return registers.run({kCompany}) + open.run({QStringLiteral("reg-1"), QStringLiteral("device-1")}); });
}

// A page's list model reads its query with the limit the model adds: one
// row past the first page.
void listFirstPage(benchmark::State &state, const StreamListModel::Query &query)
{
    SqlValues binds = query.binds;
    // The LIMIT placeholder is appended at the end of the SQL, so its value has to be the last
    // bind: 51 for a page of 50.
    binds.emplace_back(qint64(query.pageSize + 1));
    // Calling world() here means that a shop still to be built is built before measuring starts.
    AppDatabase &db = *world().db;
    measure(state, [&] { return db.select(query.sql + QStringLiteral(" LIMIT ?"), binds).size(); });
}

void listFirstPagePlainSql(benchmark::State &state, const StreamListModel::Query &query)
{
    // Takes the same SQL and binds as listFirstPage but creates the statement once, ahead of
    // measure. The gap between the two medians is therefore what going through AppDatabase::select
    // costs.
    PlainSql sql(world().db->handle(), query.sql + QStringLiteral(" LIMIT ?"));
    SqlValues binds = query.binds;
    binds.emplace_back(qint64(query.pageSize + 1));
    measure(state, [&] { return sql.run(binds); });
}

void BM_CashMovementsFirstPage(benchmark::State &state)
{
    // This session has 1000 movements, many more than the 51 rows asked for.
    listFirstPage(state, CashQueries::movementsQuery(kOpenSession, kPageSize));
}

void BM_CashMovementsFirstPagePlainSql(benchmark::State &state)
{
    // The query comes from the same builder as in the benchmark above, so the pair stays
    // comparable when the page's SQL changes.
    listFirstPagePlainSql(state, CashQueries::movementsQuery(kOpenSession, kPageSize));
}

void BM_ExpensesFirstPage(benchmark::State &state)
{
    // All 100000 expenses belong to this company, so the company id alone narrows nothing down.
    listFirstPage(state, ExpenseQueries::listQuery(kCompany, kPageSize));
}

void BM_ExpensesFirstPagePlainSql(benchmark::State &state)
{
    listFirstPagePlainSql(state, ExpenseQueries::listQuery(kCompany, kPageSize));
}

// Stops before the WHERE, and the trailing space lets a caller append its own condition. With LEFT
// JOIN the receipts that have no order stay in the result. Their order_number is NULL, while a
// missing supplier or warehouse name becomes an empty string.
const QString kPurchaseSelect = QStringLiteral(
    "SELECT p.*, p.rowid AS row_id, COALESCE(s.name, '') AS supplier_name, o.document_number AS order_number, "
    "COALESCE(w.name, '') AS warehouse_name FROM purchases p LEFT JOIN suppliers s ON s.id = p.supplier_id "
    "LEFT JOIN purchase_orders o ON o.id = p.purchase_order_id LEFT JOIN warehouses w ON w.id = p.warehouse_id ");
// The two subqueries count within each order: all its lines, and those that have received less
// than was ordered. The orders built here give 3 and 2.
const QString kOrderSelect = QStringLiteral(
    "SELECT o.*, o.rowid AS row_id, COALESCE(s.name, '') AS supplier_name, "
    "(SELECT COUNT(*) FROM purchase_order_items i WHERE i.purchase_order_id = o.id) AS line_count, "
    "(SELECT COUNT(*) FROM purchase_order_items i WHERE i.purchase_order_id = o.id "
    "AND i.received_quantity_milli < i.quantity_milli) AS awaiting_count "
    "FROM purchase_orders o LEFT JOIN suppliers s ON s.id = o.supplier_id ");

void BM_PurchasesFirstPage(benchmark::State &state)
{
    listFirstPage(state, PurchaseQueries::purchasesQuery(kCompany, kPageSize));
}

void BM_PurchasesFirstPagePlainSql(benchmark::State &state)
{
    listFirstPagePlainSql(state, PurchaseQueries::purchasesQuery(kCompany, kPageSize));
}

void BM_PurchaseOrdersFirstPage(benchmark::State &state)
{
    listFirstPage(state, PurchaseQueries::ordersQuery(kCompany, kPageSize));
}

void BM_PurchaseOrdersFirstPagePlainSql(benchmark::State &state)
{
    listFirstPagePlainSql(state, PurchaseQueries::ordersQuery(kCompany, kPageSize));
}

void BM_PurchaseOrderDetail(benchmark::State &state)
{
    PurchaseQueries queries(*world().db);
    measure(state, [&] {
        const auto detail = queries.order(kOrder);
        // An order that is not found counts as 0. The one asked for has three lines and one
        // receipt in the built shop, so a complete answer gives 4.
        return detail ? detail->lines.size() + detail->receipts.size() : 0;
    });
}

void BM_PurchaseOrderDetailPlainSql(benchmark::State &state)
{
    sqlite3 *h = world().db->handle();
    PlainSql order(h, kOrderSelect + QStringLiteral("WHERE o.id = ?"));
    // Products and units are joined with LEFT JOIN, so a line stays in the result even if its
    // product is gone. The rowid order returns lines as they were inserted.
    PlainSql lines(h, QStringLiteral("SELECT i.*, COALESCE(pr.name, '') AS product_name, u.code AS unit_code, "
                                     "u.decimal_places AS unit_decimals FROM purchase_order_items i LEFT JOIN products pr "
                                     "ON pr.id = i.product_id LEFT JOIN units u ON u.id = pr.unit_id "
                                     "WHERE i.purchase_order_id = ? ORDER BY i.rowid"));
    PlainSql receipts(h, kPurchaseSelect + QStringLiteral("WHERE p.purchase_order_id = ? ORDER BY p.created_at, p.rowid"));
    // The detail takes three reads, one each for the order, its lines and its receipts, all bound
    // to the same order id. They are measured together because the service call they are compared
    // with returns all of it at once.
    measure(state, [&] { return order.run({kOrder}) + lines.run({kOrder}) + receipts.run({kOrder}); });
}

// Each read is registered next to its plain counterpart and with the same fixed count, so both
// medians rest on equally many rounds.
BENCHMARK(BM_CashOverview)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CashOverviewPlainSql)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CashMovementsFirstPage)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CashMovementsFirstPagePlainSql)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpensesFirstPage)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpensesFirstPagePlainSql)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurchasesFirstPage)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurchasesFirstPagePlainSql)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurchaseOrdersFirstPage)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurchaseOrdersFirstPagePlainSql)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurchaseOrderDetail)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurchaseOrderDetailPlainSql)->Iterations(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int code = bench::runPageReads(argc, argv);
    // Has to wait until the benchmarks are done, since they reach the shop through a plain
    // pointer. Left to static destruction, the database would close only after main had returned
    // and the application object was gone.
    builtWorld.reset();
    return code;
}
