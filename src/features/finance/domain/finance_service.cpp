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
// comes after its sale, so only the period's movements are read.
const QString kSalesSql = QStringLiteral(
    "SELECT COALESCE(SUM(s.total_minor), 0) AS revenue, COALESCE(SUM(s.cost_minor), 0) AS cost, "
    "COALESCE(SUM(MAX(0, s.total_minor - s.paid_minor - COALESCE(c.cut, 0))), 0) AS receivable "
    "FROM sales s LEFT JOIN (SELECT sale_id, -SUM(amount_minor) AS cut FROM customer_account_movements "
    "WHERE type = 'credit_sale' AND created_at >= ?1 AND created_at < ?2 AND deleted_at IS NULL AND amount_minor < 0 "
    "AND sale_id IS NOT NULL GROUP BY sale_id) c ON c.sale_id = s.id "
    "WHERE s.created_at >= ?1 AND s.created_at < ?2 AND " COUNTED_SALE("s"));

// The same for the sales of [?3, ?4), a slice of the period [?1, ?2).
const QString kSalesSliceSql = QString(kSalesSql).replace(
    QStringLiteral("WHERE s.created_at >= ?1 AND s.created_at < ?2 AND "),
    QStringLiteral("WHERE s.created_at >= ?3 AND s.created_at < ?4 AND "));
// About a month a slice, at most eight.
constexpr qint64 kSecondsPerSlice = 31 * 86400;
constexpr qint64 kMostSlices = 8;

const QString kReturnsSql = QStringLiteral(
    "SELECT COALESCE(SUM(r.total_minor), 0) AS total FROM sale_returns r JOIN sales s ON s.id = r.sale_id "
    "WHERE r.deleted_at IS NULL AND r.created_at >= ? AND r.created_at < ? AND " COUNTED_SALE("s"));

const QString kExpensesSql = QStringLiteral(
    "SELECT COALESCE(SUM(amount_minor), 0) AS total FROM expenses "
    "WHERE deleted_at IS NULL AND created_at >= ? AND created_at < ?");

// Payments on a sale of the same period are already in its paid amount.
const QString kDebtPaymentsSql = QStringLiteral(
    "SELECT COALESCE(SUM(-m.amount_minor), 0) AS total FROM customer_account_movements m "
    "JOIN sales s ON s.id = m.sale_id "
    "WHERE m.type = 'payment' AND m.deleted_at IS NULL AND m.created_at >= ? AND m.created_at < ? "
    "AND s.created_at < ?");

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

qint64 FinanceService::_sum(const QString &sql, Timestamp start, Timestamp end)
{
    return db_.selectSingle(sql, {start.sqlSeconds(), end.sqlSeconds()}).integer(u"total");
}

FinanceSummary FinanceService::summary(Timestamp start, Timestamp end)
{
    FinanceSummary summary;
    // A long period's sales in slices of time read at once on connections of
    // their own; each slice's sales with the cuts made in the whole period.
    const qint64 from = start.sqlSeconds();
    const qint64 to = end.sqlSeconds();
    const qint64 slices = std::clamp<qint64>((to - from) / (kSecondsPerSlice), 1, kMostSlices);
    std::vector<Database::AsideQuery> queries;
    for (qint64 i = 0; i < slices; ++i)
        queries.push_back({kSalesSliceSql, {from, to, from + (to - from) * i / slices, from + (to - from) * (i + 1) / slices}});
    std::optional<std::vector<std::vector<ResultRow>>> sliced;
    if (slices > 1)
        sliced = db_.selectAside(queries, ParallelReads::mostAtOnce());
    if (!sliced) {
        sliced.emplace();
        for (const Database::AsideQuery &query : queries)
            sliced->push_back(db_.select(query.sql, query.binds));
    }
    for (const std::vector<ResultRow> &rows : *sliced) {
        const ResultRow &sales = rows.at(0);
        summary.revenueMinor += sales.integer(u"revenue");
        summary.costMinor += sales.integer(u"cost");
        summary.receivableMinor += sales.integer(u"receivable");
    }
    summary.returnsMinor = _sum(kReturnsSql, start, end);
    summary.expensesMinor = _sum(kExpensesSql, start, end);
    summary.debtPaymentsMinor =
        db_.selectSingle(kDebtPaymentsSql, {start.sqlSeconds(), end.sqlSeconds(), start.sqlSeconds()})
            .integer(u"total");
    return summary;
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
