/*
 * Records a customer's payment by spreading it over their open debts, and reads back the movements
 * on the account. A payment is stored as negative movements, so what a sale still owes is the sum
 * of its credit_sale and payment amounts. The movements, the updates to the sales and the lower
 * customer balance are written in one transaction, and they must keep adding up to the same
 * amount.
 */
#include "features/contacts/domain/customer_credit_service.h"

#include "core/database/app_database.h"
#include "core/utils/money.h"
#include "features/debts/domain/debt_service.h"

#include <algorithm>

namespace korvane {

namespace {

// The customer's open debts that can still be paid, oldest sale first.
const QString kOpenDebtsSql = QStringLiteral(
    "SELECT s.id, s.paid_minor, s.total_minor, s.status, s.version, m.remaining FROM "
    "(SELECT sale_id, SUM(CASE WHEN type IN ('credit_sale', 'payment') THEN amount_minor ELSE 0 END) AS remaining, "
    "  SUM(CASE WHEN type = 'credit_sale' THEN amount_minor ELSE 0 END) AS credited "
    "  FROM customer_account_movements WHERE customer_id = ? AND deleted_at IS NULL AND sale_id IS NOT NULL "
    "  GROUP BY sale_id) m "
    "JOIN sales s ON s.id = m.sale_id "
    "WHERE m.credited > 0 AND m.remaining > 0 AND s.deleted_at IS NULL "
    "AND s.status NOT IN ('cancelled', 'refunded') "
    "ORDER BY s.created_at, s.id");

} // namespace

CustomerCreditService::CustomerCreditService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

// Example: the balance is 1000, two sales still owe 300 and 500, and 900 is paid. The movements
// are -300 and -500 on the sales and -100 without one, and the balance ends at 100.
Result<void> CustomerCreditService::recordPayment(qint64 amountMinor, const QString &customerId,
                                                  const QString &deviceId)
{
    // Checked before the database is used: a negative amount would pass the balance test below and
    // raise the balance.
    if (amountMinor < 1)
        return ValidationFailure(kAmountMessage);
    try {
        db_.transaction([&] {
            const ResultRow customer = db_.selectSingle(
                QStringLiteral("SELECT company_id, balance_minor FROM customers WHERE id = ?"), {customerId});
            const qint64 balance = customer.integer(u"balance_minor");
            // The balance is read in the same transaction that lowers it. Paying exactly the
            // balance is allowed; a refusal carries the formatted balance for the message's %1.
            if (balance < amountMinor)
                throw Refusal{ValidationFailure(kOverBalanceCode, kOverBalanceMessage, {formatMoneyMinor(balance)})};
            const Timestamp now = clock_.nowUtc();
            const QString companyId = customer.text(u"company_id");
            // Takes a positive amount and stores it negated. The movements of one payment share
            // the same time and differ by id.
            const auto pay = [&](qint64 amount, const std::optional<QString> &saleId) {
                auto movement = CustomerAccountMovementsCompanion::insert(
                    uuids_.v7(), now, now, deviceId, companyId, customerId, QStringLiteral("payment"), -amount);
                movement.saleId = saleId;
                db_.insert(db_.customerAccountMovements(), movement);
            };

            qint64 left = amountMinor;
            for (const ResultRow &sale : db_.select(kOpenDebtsSql, {customerId})) {
                if (left == 0)
                    break;
                // Both sides are above zero here, as the query leaves out settled sales and the
                // loop stops at zero, so no empty movement is written. A sale owing 500 with 200
                // left gets 200 and stays open.
                const qint64 part = std::min(left, sale.integer(u"remaining"));
                const QString saleId = sale.text(u"id");
                pay(part, saleId);
                // The row also carries the paid_minor, total_minor, status and version that the
                // query selected, so those columns must stay in it.
                DebtService::raiseSalePaid(db_, sale, saleId, part, now);
                left -= part;
            }
            // Owed apart from any open debt (a balance carried in, a debt of
            // a sale since cancelled).
            if (left > 0)
                pay(left, std::nullopt);

            // Takes off the whole amount once, which equals the parts paid in the loop plus the
            // remainder. The version is left alone, so a customer edit opened before the payment
            // still passes its version check.
            db_.execute(QStringLiteral("UPDATE customers SET balance_minor=balance_minor-?, updated_at=? WHERE id=?"),
                        {amountMinor, now, customerId});
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }
    return {};
}

// Both queries skip deleted movements. The count ignores limit, so it can exceed the number of
// lines returned.
CustomerMovements CustomerCreditService::movements(const QString &customerId, int limit)
{
    CustomerMovements found;
    found.count = int(db_.selectSingle(QStringLiteral("SELECT COUNT(*) FROM customer_account_movements "
                                                      "WHERE customer_id = ? AND deleted_at IS NULL"),
                                       {customerId})
                          .at(0)
                          .toInteger());
    // The id settles ties in created_at, which do occur because one payment can write several
    // movements with the same time.
    for (const ResultRow &row : db_.select(QStringLiteral("SELECT type, amount_minor FROM customer_account_movements "
                                                          "WHERE customer_id = ? AND deleted_at IS NULL "
                                                          "ORDER BY created_at DESC, id DESC "
                                                          "LIMIT ?"),
                                           {customerId, qint64(limit)}))
        found.latest.push_back({row.text(u"type"), row.integer(u"amount_minor")});
    return found;
}

} // namespace korvane
