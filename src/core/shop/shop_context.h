#pragma once

#include "core/database/app_database.h"
#include "core/utils/timestamp.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace korvane {

// The app_settings keys read by more than the area that writes them.
namespace settingKeys {
inline const QString primaryWarehouse = QStringLiteral("inventory.primary_warehouse");
inline const QString favoriteProducts = QStringLiteral("pos.favorites");
inline const QString palette = QStringLiteral("appearance.palette");
} // namespace settingKeys

// What every area of the shop asks of the shop itself: its company, its
// primary warehouse, its time zone and the products marked as favourites.
// Read here and nowhere else (the company below core/shop too, through
// core/database/shop_company.h); the company row and the favourites are kept
// with the database between calls and read again once a commit wrote their
// tables (never from inside an open transaction, whose writes may roll back).
class ShopContext {
public:
    explicit ShopContext(AppDatabase &db) : db_(db) {}

    // The shop's company row (core/database/shop_company.h says which), or
    // none before onboarding.
    std::optional<Company> company();
    // The company row of a shop that is set up; throws DatabaseError without one.
    Company requireCompany();

    // The warehouse the setting names when it is the company's, active and
    // not deleted; else the company's one active warehouse; else none. A
    // file where several are active and none is named (an older demo load,
    // two computers activating at once) gets none: which one sells, buys and
    // holds the till is the owner's choice, made on the warehouses page.
    std::optional<Warehouse> primaryWarehouse(const QString &companyId);
    // The same for the shop's company; none before onboarding.
    std::optional<Warehouse> primaryWarehouse();
    // How many live warehouses of the company are active: the shop works
    // with one, so more means the owner still has to choose.
    qint64 activeWarehouseCount(const QString &companyId);
    // Why the company has no primary warehouse, as the owner should read it:
    // several active and none chosen sends him to choose; else `otherwise`.
    QString noPrimaryWarehouseReason(const QString &companyId, const QString &otherwise);
    static inline const QString kChoosePrimaryMessage =
        QStringLiteral("Defina um armazém principal nas configurações.");

    // The zone the company names; the system's when it names none this
    // system knows.
    QTimeZone timeZone(const QString &companyId);

    // The products marked as favourites, in the order they were marked.
    QStringList favoriteProducts();
    void setFavoriteProducts(const QStringList &productIds, Timestamp now);
    // Marks the product, or unmarks it when it was marked; the list as stored.
    QStringList toggleFavoriteProduct(const QString &productId, Timestamp now);

private:
    AppDatabase &db_;
};

// ShopContext(db).company() and requireCompany(), for the many callers that
// want only these.
std::optional<Company> readCompany(AppDatabase &db);
Company requireCompany(AppDatabase &db);

} // namespace korvane
