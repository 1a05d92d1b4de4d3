#pragma once

// A shop's products, sales, balances and cash written straight into a
// fixture database at times relative to a given instant, for the overview
// and the reports screens.

#include "core/database/app_database.h"

#include <QDateTime>
#include <QTimeZone>

namespace korvane::test {

struct SalesSeed {
    std::shared_ptr<AppDatabase> db;
    QString companyId;
    QString deviceId = QStringLiteral("device-abcd");
    QString userId;
    QString warehouseId = QStringLiteral("wh-main");
    int sales = 0;

    void start()
    {
        const Timestamp t = Timestamp::fromSeconds(1740824130);
        db->insert(db->warehouses(), WarehousesCompanion::insert(warehouseId, t, t, deviceId, companyId,
                                                                 QStringLiteral("Loja"), QStringLiteral("A01")));
    }

    void product(const QString &id, const QString &name, qint64 costMinor, qint64 minimumMilli, qint64 stockMilli)
    {
        const Timestamp t = Timestamp::fromSeconds(1740824130);
        auto p = ProductsCompanion::insert(id, t, t, deviceId, companyId, name);
        p.costMinor = costMinor;
        p.minimumStockMilli = minimumMilli;
        p.saleMinor = qint64(1000);
        db->insert(db->products(), p);
        auto b = InventoryBalancesCompanion::insert(id, warehouseId, t);
        b.quantityMilli = stockMilli;
        db->upsert(db->inventoryBalances(), b);
    }

    // A paid sale of one line, or on credit with nothing paid.
    void sale(Timestamp at, const QString &productId, const QString &description, qint64 quantityMilli,
              qint64 totalMinor, qint64 costMinor, bool credit = false)
    {
        const QString id = QStringLiteral("sale-%1").arg(++sales);
        auto s = SalesCompanion::insert(id, at, at, deviceId, companyId, warehouseId,
                                        QStringLiteral("VEN-2026-%1").arg(sales, 6, 10, QLatin1Char('0')), totalMinor,
                                        totalMinor, costMinor, userId);
        s.status = credit ? QStringLiteral("partially_paid") : QStringLiteral("paid");
        s.paidMinor = credit ? 0 : totalMinor;
        db->insert(db->sales(), s);
        db->insert(db->saleItems(), SaleItemsCompanion::insert(id + QStringLiteral("-1"), id, productId, description,
                                                               quantityMilli, 0, 0, totalMinor));
    }
};

// Local noon (or `hour`) of the day `daysAgo` days before now's day in
// Maputo. An hour still to come today is a few seconds before now, earlier
// hours further back, so sales of today keep their order at any time of day.
inline Timestamp maputoDay(Timestamp now, int daysAgo, int hour = 12)
{
    const QTimeZone zone(QByteArrayLiteral("Africa/Maputo"));
    const QDate day = QDateTime::fromMSecsSinceEpoch(now.millis(), zone).date().addDays(-daysAgo);
    const Timestamp at = Timestamp::fromDateTime(QDateTime(day, QTime(hour, 0), zone));
    return at > now ? Timestamp::fromSeconds(now.sqlSeconds() - (24 - hour)) : at;
}

} // namespace korvane::test
