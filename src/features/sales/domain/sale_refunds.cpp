/*
 * Works out how a sale's money can go back and writes the rows that give it back. SaleMoney::read
 * sums the sale's account movements and payment rows into an open debt and one pool per method;
 * plan then spreads an amount over the debt first and the pools after it. SaleRefundWriter does
 * the writing and trusts the amounts it is given, so the caller must read before it writes. Both
 * sides rely on paymentFamily and on the signs of stored rows: money given back is negative.
 */
#include "features/sales/domain/sale_refunds.h"

#include <algorithm>

namespace korvane {

namespace {

const QString kCash = QStringLiteral("cash");
const QString kCredit = QStringLiteral("credit");

} // namespace

qint64 RefundPlan::cashMinor() const
{
    qint64 cash = 0;
    for (const auto &share : shares)
        if (share.method == kCash)
            cash += share.amountMinor;
    return cash;
}

std::optional<QString> paymentFamily(const QString &method)
{
    // Rows of a mirror sale belong to no method, so read leaves them out of the pools.
    if (method.startsWith(u"refund:"))
        return std::nullopt;
    if (method == u"change:cash")
        return kCash;
    // Cuts the seven characters of the prefix: "refund_card" gives "card".
    if (method.startsWith(u"refund_"))
        return method.mid(7);
    return method;
}

SaleMoney SaleMoney::read(AppDatabase &db, const Sale &sale)
{
    SaleMoney money;
    if (sale.customerId) {
        // A settled debt taken off the debts list keeps its movements, deleted:
        // what was paid on it was still paid.
        const ResultRow debt = db.selectSingle(
            QStringLiteral("SELECT COALESCE(SUM(CASE WHEN deleted_at IS NULL THEN amount_minor END), 0) AS owed, "
                           "-COALESCE(SUM(CASE WHEN type = 'payment' THEN amount_minor END), 0) AS paid "
                           "FROM customer_account_movements WHERE sale_id = ?"),
            {sale.id});
        // Payments are stored as negative movements: 700 on credit and a payment of -300 give 400
        // owed and 300 paid.
        money.owedMinor = std::max<qint64>(0, debt.integer(u"owed"));
        money.paidOnDebtMinor = std::max<qint64>(0, debt.integer(u"paid"));
    }

    // Pools in the order the methods were first tendered; change and earlier
    // refunds count against their method.
    std::vector<RefundShare> pools;
    // Finds or creates a method's pool. The reference holds only until another method is added,
    // since the vector may then move its elements; use it at once.
    auto pool = [&](const QString &method) -> qint64 & {
        for (auto &p : pools)
            if (p.method == method)
                return p.amountMinor;
        pools.push_back({method, 0});
        return pools.back().amountMinor;
    };
    const auto rows = db.select(
        QStringLiteral("SELECT method, amount_minor FROM payments WHERE sale_id = ? AND deleted_at IS NULL ORDER BY rowid"),
        {sale.id});
    // The first pass only fixes the order. Only plain method codes open a pool here, so a change
    // or refund row cannot set a method's place.
    for (const ResultRow &row : rows) {
        const QString method = row.text(u"method");
        const auto family = paymentFamily(method);
        if (family && *family != kCredit && family == method)
            pool(*family);
    }
    // Example: card 500, cash 600, change:cash -100 and refund_card -200 leave card 300 and cash
    // 500.
    for (const ResultRow &row : rows) {
        const auto family = paymentFamily(row.text(u"method"));
        if (family && *family != kCredit)
            pool(*family) += row.integer(u"amount_minor");
    }
    if (money.paidOnDebtMinor > 0)
        pool(kCash) += money.paidOnDebtMinor;
    money.pools = std::move(pools);
    return money;
}

// Example: 1000 to give back with 400 owed and a card pool of 500 cuts 400 of debt, returns 500 by
// card and the last 100 as cash. A zero or negative amount gives an empty plan.
RefundPlan SaleMoney::plan(qint64 amountMinor) const
{
    RefundPlan plan;
    plan.debtCutMinor = std::clamp<qint64>(owedMinor, 0, std::max<qint64>(0, amountMinor));
    qint64 rest = amountMinor - plan.debtCutMinor;
    for (const auto &pool : pools) {
        // A pool below zero counts as empty, so it cannot make the rest grow.
        const qint64 take = std::min(rest, std::max<qint64>(0, pool.amountMinor));
        if (take > 0) {
            plan.shares.push_back({pool.method, take});
            rest -= take;
        }
    }
    if (rest > 0) {
        // An existing cash share is enlarged so that the plan holds one share per method.
        auto cash = std::find_if(plan.shares.begin(), plan.shares.end(), [](const RefundShare &s) {
            return s.method == kCash;
        });
        if (cash != plan.shares.end())
            cash->amountMinor += rest;
        else
            plan.shares.push_back({kCash, rest});
    }
    return plan;
}

// The sale is kept by reference and must outlive the writer; the one timestamp is shared by the
// rows it writes.
SaleRefundWriter::SaleRefundWriter(AppDatabase &db, UuidGenerator &uuids, const Sale &sale, QString deviceId,
                                   QString userId, Timestamp now)
    : db_(db), uuids_(uuids), sale_(sale), deviceId_(std::move(deviceId)), userId_(std::move(userId)), now_(now)
{
}

void SaleRefundWriter::cutDebt(qint64 amountMinor, const QString &notes)
{
    if (amountMinor <= 0 || !sale_.customerId)
        return;
    // The type is "credit_sale" and not "payment", so a later SaleMoney::read sees less debt but
    // no extra money paid.
    auto movement = CustomerAccountMovementsCompanion::insert(uuids_.v7(), now_, now_, deviceId_, sale_.companyId,
                                                              *sale_.customerId, QStringLiteral("credit_sale"),
                                                              -amountMinor);
    movement.saleId = std::optional<QString>(sale_.id);
    movement.notes = std::optional<QString>(notes);
    db_.insert(db_.customerAccountMovements(), movement);
    // The movement and the customer's balance must change by the same amount, or the two would
    // disagree.
    db_.execute(QStringLiteral("UPDATE customers SET balance_minor = balance_minor - ?, updated_at = ? WHERE id = ?"),
                {amountMinor, now_, *sale_.customerId});
}

void SaleRefundWriter::payment(const QString &saleId, const QString &method, qint64 amountMinor,
                               const QString &reference)
{
    auto row = PaymentsCompanion::insert(uuids_.v7(), now_, now_, deviceId_, sale_.companyId, saleId, method,
                                         amountMinor);
    row.reference = std::optional<QString>(reference);
    db_.insert(db_.payments(), row);
}

// A zero or negative amount writes nothing and returns 0, so a nonzero result means only that cash
// went back without an open session.
qint64 SaleRefundWriter::cashOut(qint64 amountMinor, const QString &reason, const QString &referenceId)
{
    if (amountMinor <= 0)
        return 0;
    const auto session = openCashSessionId(db_, sale_.warehouseId, deviceId_);
    if (!session)
        return amountMinor;
    auto row = CashMovementsCompanion::insert(uuids_.v7(), now_, now_, deviceId_, *session, QStringLiteral("refund"),
                                              -amountMinor, reason, userId_);
    row.referenceId = std::optional<QString>(referenceId);
    db_.insert(db_.cashMovements(), row);
    return 0;
}

} // namespace korvane
