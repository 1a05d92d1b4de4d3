/*
 * Writes rows straight into the shop's database with SQL, without going through the program's own
 * sale or payment code. The functions build on each other by id: a customer first, then a sale on
 * credit, then payments against that sale. Each debt is kept twice, as signed rows in
 * customer_account_movements and as the running customers.balance_minor, so the sale and payment
 * functions change both by the same amount.
 */
#pragma once

// Credit sales, customers and their account movements for the debts,
// contacts and finance pages, dated from now so no test depends on the day.
#include "ui/support/purchasing_shop.h"

#include <QDateTime>
#include <QTimeZone>

namespace korvane::test {

inline qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Midnight UTC of the calendar day `days` from today, as the POS stores due dates.
inline qint64 dueInDays(int days)
{
    // The local calendar day is read as a UTC date: on the 10th, 5 gives the 15th at 00:00 UTC,
    // and -3 gives the 7th, a debt already overdue.
    return QDateTime(QDate::currentDate().addDays(days), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

inline void addCustomer(PurchasingShop &fixture, const QString &id, const QString &name, const QString &phone = {},
                        const QString &device = QStringLiteral("device-abcd"))
{
    // An empty phone is stored as NULL, and balance_minor is left to the column's default, which
    // later sales add to.
    fixture.shop.db()->execute(
        QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, company_id, name, phone) "
                       "VALUES (?, 1, 1, ?, ?, ?, ?)"),
        {id, device, fixture.shop.companyId(), name, phone.isEmpty() ? SqlValue() : SqlValue(phone)});
}

// A sale of `total` with `credit` of it on credit, one line of rice.
inline void addCreditSale(PurchasingShop &fixture, const QString &id, const QString &number, const QString &customer,
                          qint64 total, qint64 credit, qint64 createdAt, std::optional<qint64> dueAt)
{
    auto db = fixture.shop.db();
    const QString c = fixture.shop.companyId();
    // What is not on credit counts as paid at the till: a total of 10000 with 4000 on credit
    // stores paid_minor 6000 and cost_minor 5000.
    db->execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, warehouse_id, "
                               "customer_id, document_number, status, subtotal_minor, total_minor, cost_minor, "
                               "paid_minor, created_by) VALUES (?, ?, ?, 'device-abcd', ?, 'wh-1', ?, ?, ?, ?, ?, ?, "
                               "?, ?)"),
                {id, createdAt, createdAt, c, customer, number,
                 QStringLiteral("partially_paid"), total, total,
                 total / 2, total - credit, fixture.userId});
    // A quantity of 2000 thousandths is 2 units, so each costs half the total. Pass an even total:
    // 10001 would give a unit price of 5000, and the line would no longer multiply out.
    db->execute(QStringLiteral("INSERT INTO sale_items (id, sale_id, product_id, description, quantity_milli, "
                               "unit_price_minor, unit_cost_minor, total_minor) VALUES (?, ?, 'prod-rice', "
                               "'Arroz Tio 5 kg', 2000, ?, 0, ?)"),
                {id + QStringLiteral("-i"), id, total / 2, total});
    // The debt itself, as a positive amount; without dueAt its due date is NULL. Row ids derive
    // from the sale's, so sale "s1" gets "s1-i" and "s1-c", and one sale id cannot be used twice.
    db->execute(QStringLiteral("INSERT INTO customer_account_movements (id, created_at, updated_at, device_id, "
                               "company_id, customer_id, sale_id, type, amount_minor, due_at, notes) VALUES "
                               "(?, ?, ?, 'device-abcd', ?, ?, ?, 'credit_sale', ?, ?, ?)"),
                {id + QStringLiteral("-c"), createdAt, createdAt, c, customer, id, credit,
                 dueAt ? SqlValue(*dueAt) : SqlValue(), QStringLiteral("Venda ") + number});
    // The customer must exist already: with an unknown id this changes no row.
    db->execute(QStringLiteral("UPDATE customers SET balance_minor = balance_minor + ? WHERE id = ?"),
                {credit, customer});
}

// A payment on a sale's debt, as the debts page writes it.
inline void addDebtPayment(PurchasingShop &fixture, const QString &id, const QString &saleId, const QString &customer,
                           qint64 amount, qint64 at)
{
    auto db = fixture.shop.db();
    // Pass amount as a positive number; the movement stores it negated. After 4000 on credit, a
    // payment of 1500 leaves the movements adding up to 2500.
    db->execute(QStringLiteral("INSERT INTO customer_account_movements (id, created_at, updated_at, device_id, "
                               "company_id, customer_id, sale_id, type, amount_minor) VALUES "
                               "(?, ?, ?, 'device-abcd', ?, ?, ?, 'payment', ?)"),
                {id, at, at, fixture.shop.companyId(), customer, saleId, -amount});
    db->execute(QStringLiteral("UPDATE customers SET balance_minor = balance_minor - ? WHERE id = ?"),
                {amount, customer});
    // The sale's paid part grows by what the debt lost: 6000 of 10000 becomes 7500, leaving the
    // same 2500 open.
    db->execute(QStringLiteral("UPDATE sales SET paid_minor = paid_minor + ? WHERE id = ?"), {amount, saleId});
}

} // namespace korvane::test
