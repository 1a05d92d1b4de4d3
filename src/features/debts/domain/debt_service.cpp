/*
 * Derives customer debts from account movements and writes the payments and removals that change
 * them. The debt list and the totals share the FROM clause of debtsFrom, which sums the live
 * movements per sale, so both rest on the same rule. A payment writes a movement, the customer's
 * balance and the sale in one transaction. The summary is memoised on the database object and
 * recomputed when a table it reads changes or another company is asked for.
 */
#include "features/debts/domain/debt_service.h"

#include "core/database/app_database.h"
#include "core/database/change_memory.h"
#include "core/database/shop_company.h"

#include <algorithm>
#include <mutex>

namespace korvane {

namespace {

Timestamp secondsToUtc(const SqlValue &v)
{
    return Timestamp::fromSeconds(v.toInteger());
}

} // namespace

DebtService::DebtService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

namespace {

// The debts: movements summed per sale first (in sale order, from their
// index), then each sale and its customer. A shop has far more sales than
// credit sales.
QString debtsFrom(const QString &having)
{
    // Payments are stored as negative amounts, so their sum is negated: movements of 1000, -300
    // and -200 give original 1000 and paid 500. In SQLite, CROSS JOIN keeps the written table
    // order, so the sums drive the lookups of sales and customers.
    return QStringLiteral(
               "FROM (SELECT sale_id, "
               "  COALESCE(SUM(CASE WHEN type = 'credit_sale' THEN amount_minor ELSE 0 END), 0) AS original_minor, "
               "  -COALESCE(SUM(CASE WHEN type = 'payment' THEN amount_minor ELSE 0 END), 0) AS paid_minor, "
               "  MAX(CASE WHEN type = 'credit_sale' THEN due_at END) AS due_at "
               "  FROM customer_account_movements WHERE deleted_at IS NULL AND sale_id IS NOT NULL GROUP BY sale_id "
               "  HAVING original_minor > 0%1) m "
               "CROSS JOIN sales s ON s.id = m.sale_id "
               "CROSS JOIN customers c ON c.id = s.customer_id "
               "WHERE s.company_id = ? AND s.deleted_at IS NULL ")
        .arg(having);
}

} // namespace

std::vector<CustomerDebt> DebtService::_select(const QString &companyId, const QString &having, const SqlValues &binds)
{
    const QString sql = QStringLiteral("SELECT s.id AS sale_id, s.document_number, s.created_at, s.customer_id, "
                                       "c.name AS customer_name, m.original_minor, m.paid_minor, m.due_at ")
                        + debtsFrom(having) + QStringLiteral("ORDER BY s.created_at DESC, s.id DESC");
    // Binding is by position: the HAVING text sits in the subquery, so its values come before the
    // company id.
    SqlValues all = binds;
    all.push_back(companyId);
    std::vector<CustomerDebt> result;
    for (const ResultRow &row : db_.select(sql, all)) {
        CustomerDebt debt;
        debt.saleId = row.text(u"sale_id");
        debt.documentNumber = row.text(u"document_number");
        debt.customerId = row.text(u"customer_id");
        debt.customerName = row.text(u"customer_name");
        debt.createdAt = secondsToUtc(row.value(u"created_at"));
        const SqlValue &due = row.value(u"due_at");
        // MAX over no due date is NULL, and dueAt then stays empty.
        if (!due.isNull())
            debt.dueAt = secondsToUtc(due);
        debt.originalMinor = row.integer(u"original_minor");
        debt.paidMinor = row.integer(u"paid_minor");
        result.push_back(std::move(debt));
    }
    return result;
}

std::vector<CustomerDebt> DebtService::debts(const QString &companyId)
{
    return _select(companyId, {}, {});
}

std::vector<CustomerDebt> DebtService::openDebtsDueBetween(const QString &companyId, Timestamp from, Timestamp until)
{
    // The text starts with AND because it is appended to the original_minor condition. A NULL
    // due_at fails both comparisons, so debts without a due date are left out.
    return _select(companyId,
                   QStringLiteral(" AND original_minor - paid_minor >= 1 AND due_at >= ? AND due_at < ?"),
                   {from.sqlSeconds(), until.sqlSeconds()});
}

DebtSummary DebtService::summarize(const std::vector<CustomerDebt> &debts)
{
    DebtSummary summary;
    for (const auto &debt : debts) {
        summary.totalMinor += debt.originalMinor;
        summary.paidMinor += debt.paidMinor;
        summary.outstandingMinor += debt.remainingMinor();
        if (debt.isOpen())
            ++summary.openCount;
    }
    return summary;
}

namespace {

// The last summary, kept until a table it reads is written.
struct SummaryMemo {
    // Guards the other members and is held while the query runs, so concurrent callers wait for
    // one result instead of each computing it.
    std::mutex mutex;
    ChangeMemory changes{{QStringLiteral("customer_account_movements"), QStringLiteral("sales"),
                          QStringLiteral("customers")}};
    QString companyId;
    DebtSummary summary;
};

} // namespace

DebtSummary DebtService::summary(const QString &companyId)
{
    // Inside a transaction the figures may include writes that are later rolled back, so they are
    // neither taken from the memo nor stored in it.
    if (db_.inTransaction())
        return _summary(companyId);
    const auto memo = db_.attachment<SummaryMemo>();
    std::lock_guard lock(memo->mutex);
    const ChangeMemory::Look look = memo->changes.look(db_);
    // One company is remembered at a time, so alternating between two recomputes on each call. The
    // memo is updated after _summary returns; if that throws, nothing new is remembered.
    if (look.everything || !look.changed.isEmpty() || memo->companyId != companyId) {
        memo->summary = _summary(companyId);
        memo->companyId = companyId;
        memo->changes.remember(look.now);
    }
    return memo->summary;
}

DebtSummary DebtService::_summary(const QString &companyId)
{
    // What summarize(debts()) adds up, added up by the engine: no debt is
    // made into a row.
    static const QString sql =
        QStringLiteral("SELECT COALESCE(SUM(m.original_minor), 0), COALESCE(SUM(m.paid_minor), 0), "
                       "COALESCE(SUM(m.original_minor - m.paid_minor), 0), "
                       "COALESCE(SUM(m.original_minor - m.paid_minor > 0), 0) ")
        + debtsFrom({});
    // An aggregate without GROUP BY gives one row even when no debt matches, and COALESCE turns
    // its NULL sums into 0. The comparison yields 1 or 0, so its sum counts the open debts.
    const ResultRow row = db_.selectSingle(sql, {companyId});
    DebtSummary summary;
    summary.totalMinor = row.at(0).toInteger();
    summary.paidMinor = row.at(1).toInteger();
    summary.outstandingMinor = row.at(2).toInteger();
    summary.openCount = int(row.at(3).toInteger());
    return summary;
}

std::vector<DebtItem> DebtService::debtItems(const QString &companyId)
{
    // IN yields a line once even when its sale has several credit movements. The sale itself isn't
    // looked at, so lines may come back for a sale that debts() leaves out; groupDebtProducts
    // passes over them.
    static const QString sql = QStringLiteral(
        "SELECT sale_id, product_id, description, quantity_milli, total_minor FROM sale_items "
        "WHERE sale_id IN (SELECT sale_id FROM customer_account_movements "
        "  WHERE company_id = ? AND type = 'credit_sale' AND deleted_at IS NULL) "
        "ORDER BY rowid");
    std::vector<DebtItem> items;
    for (const ResultRow &row : db_.select(sql, {companyId})) {
        items.push_back({row.text(u"sale_id"), row.text(u"product_id"), row.text(u"description"),
                         row.integer(u"quantity_milli"), row.integer(u"total_minor")});
    }
    return items;
}

Result<void> DebtService::recordPayment(qint64 amountMinor, const CustomerDebt &debt, const QString &deviceId)
{
    // With 700 remaining, 1 to 700 pass and 701 is refused; a settled debt accepts no amount.
    if (amountMinor <= 0 || amountMinor > debt.remainingMinor())
        return ValidationFailure(kAmountMessage);

    try {
        db_.transaction([&] {
            const Timestamp now = clock_.nowUtc();
            const Company company = requireSoleCompany(db_);

            const ResultRow sale = db_.selectSingle(
                QStringLiteral("SELECT paid_minor, total_minor, status, version FROM sales WHERE id = ?"),
                {debt.saleId});
            const QString saleStatus = sale.text(u"status");
            // A cancelled or refunded sale must stay so: paying it would
            // mark goods that came back as sold and paid.
            if (saleStatus == QLatin1String("cancelled") || saleStatus == QLatin1String("refunded"))
                throw Refusal{ValidationFailure(kClosedSaleMessage)};

            auto movement = CustomerAccountMovementsCompanion::insert(
                uuids_.v7(), now, now, deviceId, company.id, debt.customerId, QStringLiteral("payment"),
                -amountMinor);
            movement.saleId = std::optional<QString>(debt.saleId);
            db_.insert(db_.customerAccountMovements(), movement);

            const ResultRow customer = db_.selectSingle(
                QStringLiteral("SELECT balance_minor, version FROM customers WHERE id = ?"), {debt.customerId});
            db_.execute(QStringLiteral("UPDATE customers SET balance_minor = ?, updated_at = ?, version = ? WHERE id = ?"),
                        {customer.integer(u"balance_minor") - amountMinor, now, customer.integer(u"version") + 1,
                         debt.customerId});

            // The new paid amount and version are counted from the sale row read above, so that
            // read belongs in this same transaction.
            raiseSalePaid(db_, sale, debt.saleId, amountMinor, now);
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kPaymentStorageMessage, std::current_exception());
    }
    return {};
}

// Of the statuses only partially_refunded is kept; others are overwritten, so the caller must turn
// away cancelled and refunded sales first, as recordPayment does.
void DebtService::raiseSalePaid(AppDatabase &db, const ResultRow &sale, const QString &saleId, qint64 amountMinor,
                                Timestamp now)
{
    const QString saleStatus = sale.text(u"status");
    const qint64 total = sale.integer(u"total_minor");
    // With a total of 1000 and 800 paid, adding 300 stops at 1000. The inner max keeps the upper
    // bound from falling under 0, which std::clamp doesn't allow.
    const qint64 paid = std::clamp(sale.integer(u"paid_minor") + amountMinor, qint64(0), std::max(total, qint64(0)));
    // A partly refunded sale keeps saying so; its paid amount still grows.
    const QString status = saleStatus == QLatin1String("partially_refunded") ? saleStatus
                           : paid < total                                  ? QStringLiteral("partially_paid")
                                                                           : QStringLiteral("paid");
    db.execute(QStringLiteral("UPDATE sales SET paid_minor = ?, status = ?, updated_at = ?, version = ? WHERE id = ?"),
               {paid, status, now, sale.integer(u"version") + 1, saleId});
}

Result<void> DebtService::removeSettled(const CustomerDebt &debt)
{
    if (debt.remainingMinor() >= 1)
        return ValidationFailure(kOpenDebtMessage);
    try {
        const Timestamp now = clock_.nowUtc();
        const auto movements = db_.select(
            QStringLiteral("SELECT id, version FROM customer_account_movements WHERE sale_id = ? AND deleted_at IS NULL"),
            {debt.saleId});
        // Credits and payments go together: with only the payments hidden, the debt would come
        // back as fully open. Once none is live, debtsFrom no longer finds the sale. The
        // customer's balance and the sale row are left alone. A sale without live movements passes
        // as a success.
        db_.transaction([&] {
            for (const ResultRow &row : movements) {
                db_.execute(QStringLiteral("UPDATE customer_account_movements SET deleted_at = ?, updated_at = ?, "
                                           "version = ? WHERE id = ?"),
                            {now, now, row.integer(u"version") + 1, row.text(u"id")});
            }
        });
    } catch (...) {
        return StorageFailure(kRemoveStorageMessage, std::current_exception());
    }
    return {};
}

} // namespace korvane
