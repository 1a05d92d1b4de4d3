/*
 * Seeds customers, credit sales, sale lines and account movements directly as table rows, without
 * going through the services under test. Nothing is derived or kept in step: the customer's
 * balance, the sale's paid amount and status and the movements are separate values, and a test
 * that needs them to agree has to pass matching amounts. Rows take the shop's device and, unless a
 * sale names another, its company.
 */
#pragma once

// Credit sales and their account movements written straight into a Shop, so
// each test controls every amount, date and state.

#include "features/support/shop_fixture.h"

#include <optional>

namespace korvane::test {

// Made for designated initializers, so a test names only the fields that matter to it. They must
// be given in the order declared here, or the code does not compile.
struct SaleSeed {
    QString id;
    QString number;
    qint64 createdAtSeconds = kShopTime.sqlSeconds();
    QString customerId = QStringLiteral("cust-1");
    qint64 totalMinor = 10000;
    qint64 paidMinor = 0;
    // Not worked out from paidMinor: a seed with nothing paid still says partially_paid unless
    // told otherwise.
    QString status = QStringLiteral("partially_paid");
    bool deleted = false;
    QString companyId = QStringLiteral("company-1");
};

inline void addCustomerNamed(Shop &shop, const QString &id, const QString &name, bool deleted = false,
                             qint64 balanceMinor = 0)
{
    auto c = CustomersCompanion::insert(id, kShopTime, kShopTime, shop.deviceId, shop.companyId, name);
    c.balanceMinor = balanceMinor;
    if (deleted)
        c.deletedAt = std::optional<Timestamp>(kShopTime);
    shop.db->insert(shop.db->customers(), c);
}

inline void addSale(Shop &shop, const SaleSeed &seed)
{
    // One time serves as creation and update time, and as the deletion time of a deleted sale.
    const Timestamp at = Timestamp::fromSeconds(seed.createdAtSeconds);
    auto s = SalesCompanion::insert(seed.id, at, at, shop.deviceId, seed.companyId, shop.warehouseId, seed.number,
                                    seed.totalMinor, seed.totalMinor, 0, shop.userId);
    s.customerId = std::optional<QString>(seed.customerId);
    s.paidMinor = seed.paidMinor;
    s.status = seed.status;
    if (seed.deleted)
        s.deletedAt = std::optional<Timestamp>(at);
    shop.db->insert(shop.db->sales(), s);
}

// The amount is stored with the sign it is given: credit is positive, a payment negative. Creation
// time is the shop time, so movements made here tie when sorted by time.
inline void addAccountMovement(Shop &shop, const QString &id, const QString &saleId, const QString &type,
                               qint64 amountMinor, std::optional<Timestamp> dueAt = std::nullopt,
                               bool deleted = false, const QString &customerId = QStringLiteral("cust-1"))
{
    // The company is the shop's own even when the sale belongs to another one.
    auto m = CustomerAccountMovementsCompanion::insert(id, kShopTime, kShopTime, shop.deviceId, shop.companyId,
                                                       customerId, type, amountMinor);
    m.saleId = std::optional<QString>(saleId);
    m.dueAt = dueAt;
    if (deleted)
        m.deletedAt = std::optional<Timestamp>(kShopTime);
    shop.db->insert(shop.db->customerAccountMovements(), m);
}

inline void addSaleItem(Shop &shop, const QString &id, const QString &saleId, const QString &productId,
                        const QString &description, qint64 quantityMilli, qint64 totalMinor)
{
    shop.db->insert(shop.db->saleItems(), SaleItemsCompanion::insert(id, saleId, productId, description,
                                                                     quantityMilli, 0, 0, totalMinor));
}

// A credit sale of one customer with one "credit_sale" movement.
inline void addCreditSale(Shop &shop, const QString &saleId, const QString &number, qint64 creditMinor,
                          std::optional<Timestamp> dueAt, const QString &customerId = QStringLiteral("cust-1"),
                          qint64 createdAtSeconds = kShopTime.sqlSeconds())
{
    SaleSeed seed;
    seed.id = saleId;
    seed.number = number;
    seed.customerId = customerId;
    seed.createdAtSeconds = createdAtSeconds;
    seed.totalMinor = creditMinor;
    addSale(shop, seed);
    // The movement's id comes from the sale's, "s-1" giving "s-1-credit", so a second call for the
    // same sale would repeat both ids.
    addAccountMovement(shop, saleId + QStringLiteral("-credit"), saleId, QStringLiteral("credit_sale"), creditMinor,
                       dueAt, false, customerId);
}

} // namespace korvane::test
