// The finance page's figures and the contacts search on a large shop: 1M
// sales over a year (every 10th on credit, half of those paid back later),
// 20k customers, returns and expenses, built with raw statements. Each read
// is measured beside its plain SQL on a bare prepared statement; the
// medians are printed against 300 ms for the finance figures and 20 ms for
// a contacts search.

#include "core/database/app_database.h"
#include "features/contacts/domain/contact_service.h"
#include "features/finance/domain/finance_service.h"
#include "support/medians.h"
#include "support/plain_sql.h"
#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

using namespace korvane;

namespace {

constexpr int kProducts = 2000;
constexpr int kSales = 1000000;
constexpr int kCustomers = 20000;
constexpr qint64 kNow = 1767225600; // 1 January 2026, 00:00 UTC
constexpr qint64 kSpacing = 31;
const QTimeZone kMaputo(QByteArrayLiteral("Africa/Maputo"));

using bench::exec;
using bench::measure;
using bench::PlainSql;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
};

World &world()
{
    static World *w = [] {
        auto *w = new World;
        w->db = AppDatabase::openFile(w->dir.filePath(QStringLiteral("bench.sqlite")));
        sqlite3 *h = w->db->handle();
        const auto start = std::chrono::steady_clock::now();
        bench::dropReadIndexes(h);
        exec(h, "BEGIN");
        bench::writeShopBasics(h);
        bench::writeStockedProducts(
            h, kProducts, kNow, [](int i) { return QStringLiteral("Produto %1").arg(i); },
            [](int i) { return QStringLiteral("560%1").arg(i, 10, 10, QLatin1Char('0')); });
        bench::writePastSales(h, kSales, kProducts, kNow, false);
        exec(h, QStringLiteral("UPDATE sales SET created_at = %1 - (%2 - rowid) * %3, updated_at = %1 - (%2 - rowid) * %3")
                    .arg(kNow).arg(kSales).arg(kSpacing).toUtf8().constData());
        exec(h, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO customers (id, created_at, updated_at, device_id, company_id, name, phone) "
                "SELECT 'cust-' || i, 0, 0, 'device-1', 'company-1', 'Cliente ' || i, '84' || printf('%07d', i * 37) "
                "FROM n");
        exec(h, "UPDATE sales SET status = 'partially_paid', paid_minor = 0, customer_id = 'cust-' || (rowid % 20000 + 1) "
                "WHERE rowid % 10 = 4");
        exec(h, "UPDATE sales SET status = 'cancelled' WHERE rowid % 500 = 3");
        exec(h, "INSERT INTO customer_account_movements (id, created_at, updated_at, device_id, company_id, customer_id, "
                "sale_id, type, amount_minor) SELECT 'cr-' || rowid, created_at, created_at, 'device-1', 'company-1', "
                "customer_id, id, 'credit_sale', total_minor FROM sales WHERE rowid % 10 = 4");
        exec(h, "INSERT INTO customer_account_movements (id, created_at, updated_at, device_id, company_id, customer_id, "
                "sale_id, type, amount_minor) SELECT 'pay-' || rowid, created_at + 86400 * 20, created_at + 86400 * 20, "
                "'device-1', 'company-1', customer_id, id, 'payment', -total_minor / 2 FROM sales WHERE rowid % 20 = 4");
        exec(h, "INSERT INTO sale_returns (id, created_at, updated_at, device_id, company_id, sale_id, document_number, "
                "total_minor, reason, created_by) SELECT 'ret-' || rowid, created_at + 3600, created_at + 3600, "
                "'device-1', 'company-1', id, 'DEV-' || rowid, total_minor / 4, 'x', created_by FROM sales "
                "WHERE rowid % 200 = 7");
        exec(h, "INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, name) "
                "VALUES ('cat-1', 0, 0, 'device-1', 'company-1', 'Geral')");
        exec(h, "INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, category_id, description, "
                "amount_minor, payment_method, created_by) SELECT 'exp-' || rowid, created_at, created_at, 'device-1', "
                "'company-1', 'cat-1', 'Despesa', 1500, 'cash', created_by FROM sales WHERE rowid % 100 = 1");
        exec(h, "COMMIT");
        bench::buildReadIndexes(h);
        exec(h, "ANALYZE");
        std::printf("shop built in %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return w;
    }();
    return *w;
}

FinanceRange range(int period)
{
    // 29 December 2025, 14:00 in Maputo: the year holds nearly every sale.
    return FinanceService::range(FinancePeriod(period), Timestamp::fromSeconds(kNow - 3 * 86400 + 12 * 3600), kMaputo);
}

// What the page reads on opening or after a change: the income list and the summary.
void BM_FinanceFigures(benchmark::State &state)
{
    const FinanceRange r = range(int(state.range(0)));
    measure(state, [&] {
        FinanceService service(*world().db);
        const size_t rows = service.income(r.start, r.end).size();
        benchmark::DoNotOptimize(service.summary(r.start, r.end));
        return rows;
    });
}

void BM_FinanceSalesSumPlainSql(benchmark::State &state)
{
    const FinanceRange r = range(int(state.range(0)));
    PlainSql sql(world().db->handle(),
                 QStringLiteral("SELECT COALESCE(SUM(total_minor), 0), COALESCE(SUM(cost_minor), 0) FROM sales "
                                "WHERE created_at >= ? AND created_at < ?"));
    measure(state, [&] { return sql.run({r.start.sqlSeconds(), r.end.sqlSeconds()}); });
}

// The first page of the customers list for a typed search.
void BM_ContactsSearch(benchmark::State &state)
{
    const QString typed = state.range(0) == 0 ? QStringLiteral("cliente 1999") : QStringLiteral("84000");
    const QString p = ContactService::likePattern(typed);
    const QString sql = ContactService::listSql(ContactTable::Customers, true) + QStringLiteral(" LIMIT 51");
    measure(state, [&] { return world().db->select(sql, {p, p}).size(); });
}

void BM_ContactsSearchPlainSql(benchmark::State &state)
{
    const QString typed = state.range(0) == 0 ? QStringLiteral("cliente 1999") : QStringLiteral("84000");
    const QString p = ContactService::likePattern(typed);
    PlainSql sql(world().db->handle(), ContactService::listSql(ContactTable::Customers, true) + QStringLiteral(" LIMIT 51"));
    measure(state, [&] { return sql.run({p, p}); });
}

// 0 today, 1 seven days, 2 the month, 3 the year.
BENCHMARK(BM_FinanceFigures)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinanceSalesSumPlainSql)->Arg(0)->Arg(3)->Iterations(10)->Unit(benchmark::kMillisecond);
// 0 by name, 1 by phone.
BENCHMARK(BM_ContactsSearch)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsSearchPlainSql)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world(); // built before any timing
    bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n");
    for (const std::string &name : collector.order) {
        const char *target = name.find("PlainSql") != std::string::npos ? ""
                             : name.find("Contacts") != std::string::npos ? " (target < 20 ms)"
                                                                          : " (target < 300 ms)";
        std::printf("%-52s median %9.3f ms%s\n", name.c_str(), collector.medians[name], target);
    }
    benchmark::Shutdown();
    delete &world(); // removes the shop's folder
    return 0;
}
