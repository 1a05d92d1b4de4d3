#include "features/finance/domain/finance_service.h"

#include "core/database/app_database.h"
#include "core/database/parallel_reads.h"
#include "features/reports/domain/report_days.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace korvane {

namespace {

// A sale that counts: neither draft, cancelled nor refunded, no reversal's
// mirror, not deleted.
#define COUNTED_SALE(s)                                                                                      \
    s ".status NOT IN ('draft', 'cancelled', 'refunded') AND " s ".reversal_of_id IS NULL AND " s          \
      ".deleted_at IS NULL"

// A return on a sale still owed first cuts its debt (a negative credit_sale
// movement) and pays out only the rest. The return is subtracted as a return
// already, so what a cut took off the debt before the period's end is no longer
// receivable: counting it in both would take it off the gains twice. A cut
// comes after its sale, so only the period's movements are read. Only a sale
// not paid in full can owe anything: the cuts are looked up for those alone,
// by sale, rather than every cut of the period gathered for each read.
const QString kSalesSql = QStringLiteral(
    "SELECT COALESCE(SUM(s.total_minor), 0) AS revenue, COALESCE(SUM(s.cost_minor), 0) AS cost, "
    "COALESCE(SUM(CASE WHEN s.total_minor > s.paid_minor THEN MAX(0, s.total_minor - s.paid_minor - COALESCE(("
    "SELECT -SUM(c.amount_minor) FROM customer_account_movements c WHERE c.sale_id = s.id AND c.type = 'credit_sale' "
    "AND c.amount_minor < 0 AND c.deleted_at IS NULL AND c.created_at >= ?1 AND c.created_at < ?2), 0)) ELSE 0 END), "
    "0) AS receivable FROM sales s "
    "WHERE s.created_at >= ?3 AND s.created_at < ?4 AND " COUNTED_SALE("s"));

// About a month a slice, at most eight.
constexpr qint64 kSecondsPerSlice = 31 * 86400;
constexpr qint64 kMostSlices = 8;

const QString kReturnsSql = QStringLiteral(
    "SELECT COALESCE(SUM(r.total_minor), 0) AS total FROM sale_returns r JOIN sales s ON s.id = r.sale_id "
    "WHERE r.deleted_at IS NULL AND r.created_at >= ?1 AND r.created_at < ?2 AND " COUNTED_SALE("s"));

const QString kExpensesSql = QStringLiteral(
    "SELECT COALESCE(SUM(amount_minor), 0) AS total FROM expenses "
    "WHERE deleted_at IS NULL AND created_at >= ?1 AND created_at < ?2");

// Payments on a sale of the same period are already in its paid amount.
const QString kDebtPaymentsSql = QStringLiteral(
    "SELECT COALESCE(SUM(-m.amount_minor), 0) AS total FROM customer_account_movements m "
    "JOIN sales s ON s.id = m.sale_id "
    "WHERE m.type = 'payment' AND m.deleted_at IS NULL AND m.created_at >= ?1 AND m.created_at < ?2 "
    "AND s.created_at < ?1");

} // namespace

const QString &FinanceService::incomeSql()
{
    // Each branch takes its newest rows from the date index before the two
    // are merged, rather than sorting the whole period.
    static const QString sql = QStringLiteral(
        "SELECT * FROM ("
        "SELECT * FROM (SELECT s.created_at AS at, s.document_number AS document, s.total_minor AS amount, "
        "0 AS debt, 's:' || s.id AS key FROM sales s "
        "WHERE s.created_at >= ?1 AND s.created_at < ?2 AND " COUNTED_SALE("s") " "
        "ORDER BY s.created_at DESC LIMIT 300) "
        "UNION ALL "
        "SELECT * FROM (SELECT m.created_at AS at, s.document_number AS document, -m.amount_minor AS amount, "
        "1 AS debt, 'm:' || m.id AS key "
        "FROM customer_account_movements m JOIN sales s ON s.id = m.sale_id "
        "WHERE m.type = 'payment' AND m.deleted_at IS NULL AND m.created_at >= ?1 AND m.created_at < ?2 "
        "AND s.created_at < ?3 ORDER BY m.created_at DESC LIMIT 300)) "
        "ORDER BY at DESC, key DESC LIMIT 300");
    return sql;
}

#undef COUNTED_SALE

FinanceSummary FinanceService::summary(Timestamp start, Timestamp end)
{
    return _read(start, end, nullptr);
}

std::vector<IncomeEntry> FinanceService::income(Timestamp start, Timestamp end)
{
    std::vector<IncomeEntry> entries;
    for (const ResultRow &row : db_.select(incomeSql(), {start.sqlSeconds(), end.sqlSeconds(), start.sqlSeconds()})) {
        entries.push_back({Timestamp::fromSeconds(row.integer(u"at")), row.text(u"document"), row.integer(u"amount"),
                           row.integer(u"debt") == 1, row.text(u"key")});
    }
    return entries;
}

FinanceFigures FinanceService::figures(Timestamp start, Timestamp end)
{
    FinanceFigures figures;
    figures.summary = _read(start, end, &figures.income);
    return figures;
}

FinanceSummary FinanceService::_read(Timestamp start, Timestamp end, std::vector<IncomeEntry> *income)
{
    // A long period's sums at once on connections of their own, its sales in
    // slices of time, each with the cuts made in the whole period; the
    // income list meanwhile on this one. A short one reads faster here than
    // the connections open.
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    std::vector<Database::AsideQuery> queries{{kDebtPaymentsSql, {from, to}},
                                              {kReturnsSql, {from, to}},
                                              {kExpensesSql, {from, to}}};
    const qint64 slices = std::clamp<qint64>((to - from) / (kSecondsPerSlice), 1, kMostSlices);
    for (qint64 i = 0; i < slices; ++i)
        queries.push_back({kSalesSql, {from, to, from + (to - from) * i / slices, from + (to - from) * (i + 1) / slices}});
    const auto readIncome = [&] {
        if (income)
            *income = this->income(start, end);
    };
    std::optional<std::vector<std::vector<ResultRow>>> rows;
    if (slices > 1)
        rows = db_.selectAside(queries, ParallelReads::mostForLongRead(), readIncome);
    if (!rows) {
        rows.emplace();
        for (const Database::AsideQuery &query : queries)
            rows->push_back(db_.select(query.sql, query.binds));
        readIncome();
    }
    FinanceSummary summary;
    summary.debtPaymentsMinor = rows->at(0).at(0).integer(u"total");
    summary.returnsMinor = rows->at(1).at(0).integer(u"total");
    summary.expensesMinor = rows->at(2).at(0).integer(u"total");
    for (size_t q = 3; q < rows->size(); ++q) {
        const ResultRow &sales = rows->at(q).at(0);
        summary.revenueMinor += sales.integer(u"revenue");
        summary.costMinor += sales.integer(u"cost");
        summary.receivableMinor += sales.integer(u"receivable");
    }
    return summary;
}

FinanceRange FinanceService::range(FinancePeriod period, Timestamp now, const QTimeZone &zone)
{
    const QDate today = reportLocalDate(now, zone);
    const Timestamp end = reportDayEndUtc(today, zone);
    switch (period) {
    case FinancePeriod::Today:
        return {reportDayStartUtc(today, zone), end};
    case FinancePeriod::Week:
        return {reportDayStartUtc(today.addDays(-6), zone), end};
    case FinancePeriod::Month:
        return {reportDayStartUtc(QDate(today.year(), today.month(), 1), zone), end};
    case FinancePeriod::Year:
        return {reportDayStartUtc(QDate(today.year(), 1, 1), zone), end};
    }
    return {end, end};
}

} // namespace korvane
