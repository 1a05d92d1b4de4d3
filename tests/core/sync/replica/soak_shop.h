#pragma once

// What the two-computer soaks share: a stocked shop with customers to sell
// to on credit, and a payment on one of the debts a computer sees.

#include "features/debts/domain/debt_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "replica_fixture.h"

#include <optional>
#include <random>

namespace korvane::test {

// Customers whose balance is not what their account movements add up to.
inline const QString kBalancesNotAddingUp = QStringLiteral(
    "SELECT COUNT(*) FROM customers c WHERE c.balance_minor IS NOT (SELECT COALESCE(SUM(amount_minor), 0) "
    "FROM customer_account_movements m WHERE m.customer_id = c.id AND m.deleted_at IS NULL)");
// Stock balances that are not the sum of their moves.
inline const QString kStockNotAddingUp = QStringLiteral(
    "SELECT COUNT(*) FROM (SELECT product_id, warehouse_id, SUM(quantity_milli) AS q FROM inventory_movements "
    "WHERE deleted_at IS NULL GROUP BY product_id, warehouse_id) m LEFT JOIN inventory_balances b "
    "ON b.product_id = m.product_id AND b.warehouse_id = m.warehouse_id WHERE b.quantity_milli IS NOT m.q");

// The shop's customers: the seed's own first, then "...-000000000d01" and on.
inline QString soakCustomer(int n)
{
    return n == 0 ? ShopSeed::kCustomer : QStringLiteral("0190c0de-0000-7000-8000-%1").arg(0xd00 + n, 12, 16, QLatin1Char('0'));
}

// The seed's rows with `customers` customers and 1000 units of each product.
inline void seedSoakShop(AppDatabase &db, int products, int customers)
{
    ShopSeed::write(db, products);
    const Timestamp t = ShopSeed::kTime;
    db.transaction([&] {
        for (int i = 1; i < customers; ++i)
            db.insert(db.customers(), CustomersCompanion::insert(soakCustomer(i), t, t, ShopSeed::kDevice, kReplicaCompany,
                                                                 QStringLiteral("Cliente %1").arg(i + 1)));
    });
    InventoryLedger ledger(db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    for (int p = 1; p <= products; ++p) {
        InventoryMove move;
        move.companyId = kReplicaCompany;
        move.deviceId = ShopSeed::kDevice;
        move.productId = ShopSeed::product(p);
        move.quantityMilli = 1000000;
        move.reason = QStringLiteral("Entrada inicial");
        move.userId = ShopSeed::kUser;
        move.warehouseId = ShopSeed::kWarehouse;
        if (!ledger.move(move).isSuccess())
            qFatal("stock move failed");
    }
}

// A payment on one of the open debts this computer sees, of at most 30 MT;
// none when nothing is owed.
inline std::optional<Result<void>> payAnOpenDebt(AppDatabase &db, std::mt19937 &random, const QString &deviceId)
{
    DebtService debts(db, UuidGenerator::instance(), Clock::system());
    std::vector<CustomerDebt> open;
    for (const CustomerDebt &d : debts.debts(kReplicaCompany))
        if (d.isOpen())
            open.push_back(d);
    if (open.empty())
        return std::nullopt;
    const CustomerDebt &debt = open[random() % open.size()];
    const qint64 amount = std::min(debt.remainingMinor(), qint64(100 + random() % 3000));
    return debts.recordPayment(amount, debt, deviceId);
}

} // namespace korvane::test
