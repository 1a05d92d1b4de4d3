/*
 * Prepares the rows that feature tests start from. Constructing a Shop opens a database in its own
 * temporary folder and inserts a company, a role, a user and a main warehouse; the helpers then
 * add further rows on request. They take company, device and user ids from the same public
 * members, so the rows refer to each other, and a parent has to be added before a row that names
 * it. Helpers write straight to the tables, so a balance set here has no stock movement behind it.
 * Tests hand db, clock and uuids to the code they exercise.
 */
#pragma once

// A small shop on a real database file: one company, a user, warehouses,
// products and customers made on demand; ids and time fixed so payloads can
// be compared with hand-written texts.

#include "core/database/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "support/fixtures.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace korvane::test {

// Hands out 00000000-0000-7000-8000-000000000001, ...02, ... in call order.
class CountingUuids : public UuidGenerator {
public:
    // Its ids follow no clock.
    CountingUuids() : UuidGenerator(Clock::system()) {}
    QString v7() override
    {
        // Guards the counter so that calls from several threads still get distinct ids.
        std::lock_guard guard(mutex_);
        // Counts before formatting, so the first id ends in 1. The number is decimal, padded to 12
        // digits: call 42 ends in 000000000042.
        return QStringLiteral("00000000-0000-7000-8000-%1").arg(++count_, 12, 10, QLatin1Char('0'));
    }
    // Shares the counter with v7(), so ids of both kinds form one sequence and never repeat.
    QString v4() override { return v7(); }
    // Tells which id call n returns without using one up; id(3) is the third id handed out.
    static QString id(int n) { return QStringLiteral("00000000-0000-7000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }
    // Reads without the lock, so ask once no other thread is making ids.
    int count() const { return count_; }

private:
    std::mutex mutex_;
    int count_ = 0;
};

// 2025-03-01T10:15:30.123Z
inline constexpr Timestamp kShopTime = Timestamp::fromMicros(1740824130123000);

class Shop {
public:
    // Company, role, user and warehouse go in from parent to child, since each later row names an
    // earlier one.
    Shop() : db(AppDatabase::openFile(folder.file(QStringLiteral("shop.sqlite"))))
    {
        const Timestamp t = kShopTime;
        db->insert(db->companies(), CompaniesCompanion::insert(companyId, t, t, deviceId, QStringLiteral("Loja Teste")));
        db->insert(db->roles(),
                   RolesCompanion::insert(QStringLiteral("role-1"), t, t, deviceId, companyId, QStringLiteral("Admin")));
        db->insert(db->users(), UsersCompanion::insert(userId, t, t, deviceId, companyId, QStringLiteral("role-1"),
                                                       QStringLiteral("Ana"), QStringLiteral("ana")));
        addWarehouse(warehouseId, QStringLiteral("A01"));
    }

    void addWarehouse(const QString &id, const QString &code, bool active = true)
    {
        // insert() takes the required columns and optional ones are set afterwards. The code also
        // forms the name: A01 gives "Armazém A01".
        auto w = WarehousesCompanion::insert(id, kShopTime, kShopTime, deviceId, companyId,
                                             QStringLiteral("Armazém ") + code, code);
        w.active = active;
        db->insert(db->warehouses(), w);
    }

    void addProduct(const QString &id, const QString &name, bool trackStock = true, bool allowNegative = false,
                    const QString &device = {})
    {
        // An empty device means the shop's own; pass another to make the row look as if it came
        // from a different computer.
        auto p = ProductsCompanion::insert(id, kShopTime, kShopTime, device.isEmpty() ? deviceId : device, companyId,
                                           name);
        p.trackStock = trackStock;
        p.allowNegativeStock = allowNegative;
        // The same price for every product, so expected totals can be worked out by hand.
        p.saleMinor = qint64(1000);
        db->insert(db->products(), p);
    }

    // Sells the product by weight ("KG", three decimals); a product without
    // a unit takes whole quantities only.
    void sellByWeight(const QString &productId)
    {
        // The unit has a fixed id, so a second product sold by weight reuses the row instead of
        // failing on a duplicate.
        db->execute(QStringLiteral("INSERT OR IGNORE INTO units (id, created_at, updated_at, device_id, company_id, "
                                   "code, name, decimal_places) VALUES ('unit-kg', 1, 1, ?, ?, 'KG', 'Quilograma', 3)"),
                    {deviceId, companyId});
        // The product must already exist; an update that matches no row changes nothing and
        // reports no error.
        db->execute(QStringLiteral("UPDATE products SET unit_id = 'unit-kg' WHERE id = ?"), {productId});
    }

    void addBarcode(const QString &id, const QString &productId, const QString &code, bool deleted = false)
    {
        auto b = ProductBarcodesCompanion::insert(id, kShopTime, kShopTime, deviceId, productId, code);
        // A deleted barcode keeps its row and only gets a deletion time.
        if (deleted)
            b.deletedAt = std::optional<Timestamp>(kShopTime);
        db->insert(db->productBarcodes(), b);
    }

    void setBalance(const QString &productId, const QString &warehouse, qint64 quantityMilli)
    {
        auto b = InventoryBalancesCompanion::insert(productId, warehouse, kShopTime);
        b.quantityMilli = quantityMilli;
        // Replaces an existing balance instead of adding to it: setting 5000 and then 2000 leaves
        // 2000.
        db->upsert(db->inventoryBalances(), b);
    }

    std::optional<qint64> balance(const QString &productId, const QString &warehouse = {})
    {
        const auto row = db->selectFirst(
            QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ? AND warehouse_id = ?"),
            {productId, warehouse.isEmpty() ? warehouseId : warehouse});
        // No row gives nullopt, which keeps "never stocked here" apart from a balance of zero.
        if (!row)
            return std::nullopt;
        return row->at(0).toInteger();
    }

    void addCustomer(const QString &id, qint64 balanceMinor = 0)
    {
        auto c = CustomersCompanion::insert(id, kShopTime, kShopTime, deviceId, companyId, QStringLiteral("Cliente"));
        c.balanceMinor = balanceMinor;
        db->insert(db->customers(), c);
    }

    // An open session of a register standing in the main warehouse.
    QString openCashSession()
    {
        // The register comes first because the session refers to it. Both ids are fixed, so call
        // this once per shop.
        db->insert(db->cashRegisters(), CashRegistersCompanion::insert(QStringLiteral("reg-1"), kShopTime, kShopTime,
                                                                       deviceId, companyId, warehouseId,
                                                                       QStringLiteral("Caixa 1")));
        db->insert(db->cashSessions(), CashSessionsCompanion::insert(QStringLiteral("session-1"), kShopTime,
                                                                     kShopTime, deviceId, QStringLiteral("reg-1"),
                                                                     userId, 0));
        return QStringLiteral("session-1");
    }

    qint64 count(const QString &table, const QString &where = {}, const SqlValues &binds = {})
    {
        // Table and condition are pasted into the SQL as they are; pass values through binds. Rows
        // marked deleted count too unless the condition leaves them out.
        QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + table;
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;
        return db->selectSingle(sql, binds).at(0).toInteger();
    }

    // Must stay declared before db: members are built in this order, and the constructor asks the
    // folder for the database path. Destruction runs in reverse, so this shop's hold on the
    // database ends before the folder goes.
    TempFolder folder;
    std::shared_ptr<AppDatabase> db;
    QString companyId = QStringLiteral("company-1");
    QString deviceId = QStringLiteral("device-1");
    QString userId = QStringLiteral("user-1");
    QString warehouseId = QStringLiteral("wh-main");
    // Stands at the same instant the rows are stamped with.
    FixedClock clock{kShopTime};
    CountingUuids uuids;
};

} // namespace korvane::test
