/*
 * Builds a database fixture for stock tests and reads its balances back as plain values. The
 * constructor writes the company, role, user, session, warehouse and unit in that order, then
 * passes each product through the stock adjustment service. Later steps use ids set by earlier
 * ones, so the order matters. Quantities are in thousandths throughout: 10000 is 10 units.
 */
#pragma once

#include "core/database/app_database.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "ui/support/ui_test_support.h"

#include <QTest>

namespace korvane::test {

// One shop warehouse with rice and beans, each brought in by a movement so the
// balances can be rebuilt from the movements.
struct StockShop {
    ShopFixture shop;
    QString userId;
    QString rice = QStringLiteral("prod-rice");
    QString beans = QStringLiteral("prod-beans");

    // The codes become the permissions of the signed-in user's role, so a test can pass a shorter
    // list to open the pages with fewer rights.
    explicit StockShop(const QStringList &codes = allPermissionCodes())
    {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        userId = shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Gerente"), codes));
        // addProduct records this user on each adjustment, so userId must be set before the first
        // product is added.
        shop.storeSession(userId);
        auto db = shop.db();
        const QString c = shop.companyId();
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, "
                                   "code) VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                    {c});
        db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                                   "decimal_places) VALUES ('u-un', 1, 1, 'device-abcd', ?, 'UN', 'Unidade', 0)"),
                    {c});
        addProduct(rice, QStringLiteral("Arroz Tio 5 kg"), 10000);
        addProduct(beans, QStringLiteral("Feijão manteiga 1 kg"), 5000);
    }

    void addProduct(const QString &id, const QString &name, qint64 stock)
    {
        auto db = shop.db();
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor, unit_id) VALUES (?, 1, 1, 'device-abcd', ?, ?, 1000, 'u-un')"),
                    {id, shop.companyId(), name});
        InventoryLedger ledger(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
        StockAdjustment in;
        in.companyId = shop.companyId();
        in.deviceId = QStringLiteral("device-abcd");
        in.productId = id;
        in.warehouseId = QStringLiteral("wh-1");
        in.userId = userId;
        in.quantityMilli = stock;
        in.reason = QStringLiteral("Stock inicial");
        // QVERIFY returns from addProduct alone: a refused adjustment marks the test failed, but
        // the caller carries on with its next line.
        QVERIFY(StockAdjustmentService(*db, ledger).adjust(in).isSuccess());
    }

    // The product is sold by weight ("KG", three decimals) instead of in units.
    void sellByWeight(const QString &product)
    {
        auto db = shop.db();
        // OR IGNORE lets a test switch several products to kilograms, as the second call finds
        // u-kg already there. Stored quantities stay as they are: 10000 then means 10.000 kg.
        db->execute(QStringLiteral("INSERT OR IGNORE INTO units (id, created_at, updated_at, device_id, company_id, "
                                   "code, name, decimal_places) VALUES ('u-kg', 1, 1, 'device-abcd', ?, 'KG', "
                                   "'Quilograma', 3)"),
                    {shop.companyId()});
        db->execute(QStringLiteral("UPDATE products SET unit_id = 'u-kg' WHERE id = ?"), {product});
    }

    qint64 stock(const QString &product, const QString &warehouse) const
    {
        // A product with no balance row in the warehouse gives NULL in the inner SELECT, which
        // COALESCE turns into 0.
        return shop.text(QStringLiteral("SELECT COALESCE((SELECT quantity_milli FROM inventory_balances WHERE product_id = ? "
                                   "AND warehouse_id = ?), 0)"),
                    {product, warehouse})
            .toLongLong();
    }
    QString balances() const
    {
        // Sorted rows make the text comparable as a whole, in entries like prod-rice@wh-1=10000
        // parted by spaces. Zero balances are left out, so an emptied row and an absent one read
        // the same.
        return shop.text(QStringLiteral("SELECT group_concat(product_id || '@' || warehouse_id || '=' || quantity_milli, ' ') "
                                   "FROM (SELECT * FROM inventory_balances WHERE quantity_milli <> 0 "
                                   "ORDER BY product_id, warehouse_id)"));
    }
};

} // namespace korvane::test
