#pragma once

// Movements written straight into the table at chosen times, as a shop's
// history holds them (also ones that arrive late from another computer).

#include "features/support/shop_fixture.h"

#include <QDateTime>
#include <QTimeZone>

namespace korvane::test {

class MovementShop : public Shop {
public:
    // A stored time from a Maputo wall-clock time.
    static Timestamp maputo(int year, int month, int day, int hour = 12, int minute = 0)
    {
        return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute),
                                                 QTimeZone(QByteArrayLiteral("Africa/Maputo"))));
    }

    QString addMovement(const QString &product, Timestamp at, const QString &type, qint64 milli,
                        const QString &warehouse = {}, const std::optional<QString> &user = std::nullopt,
                        const QString &company = {}, std::optional<qint64> rowid = std::nullopt)
    {
        const QString id = QStringLiteral("m-%1").arg(++movements_, 6, 10, QLatin1Char('0'));
        auto m = InventoryMovementsCompanion::insert(id, at, at, deviceId, company.isEmpty() ? companyId : company,
                                                     product, warehouse.isEmpty() ? warehouseId : warehouse, type,
                                                     milli, 0, milli);
        m.userId = user;
        m.reason = std::optional<QString>(QStringLiteral("Movimento"));
        if (rowid) // far from its neighbours, as a late arrival in a large table
            m.rowid = *rowid;
        db->insert(db->inventoryMovements(), m);
        return id;
    }

    void addUnit(const QString &id, const QString &code)
    {
        db->insert(db->units(), UnitsCompanion::insert(id, kShopTime, kShopTime, deviceId, companyId, code, code));
    }

    void setUnit(const QString &product, const QString &unit)
    {
        db->execute(QStringLiteral("UPDATE products SET unit_id = ? WHERE id = ?"), {unit, product});
    }

    // A second company with its own warehouse and product.
    void addOtherCompany()
    {
        db->insert(db->companies(), CompaniesCompanion::insert(QStringLiteral("company-2"), kShopTime, kShopTime,
                                                               deviceId, QStringLiteral("Outra")));
        db->insert(db->warehouses(),
                   WarehousesCompanion::insert(QStringLiteral("wh-x"), kShopTime, kShopTime, deviceId,
                                               QStringLiteral("company-2"), QStringLiteral("Outro"), QStringLiteral("X1")));
        db->insert(db->products(), ProductsCompanion::insert(QStringLiteral("p-x"), kShopTime, kShopTime, deviceId,
                                                             QStringLiteral("company-2"), QStringLiteral("Alheio")));
    }

private:
    int movements_ = 0;
};

} // namespace korvane::test
