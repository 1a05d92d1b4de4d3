/*
 * Answers questions about the shop with fresh database reads, except for the favourite products,
 * which are kept in a cache attached to the database. The company leads to the rest: its id picks
 * the primary warehouse, first by the stored setting and then by there being just one active. A
 * favourites change goes through a read of the list, an edit and a rewrite of the whole setting. A
 * read inside an open transaction bypasses the cache, and a read outside one refreshes it when
 * app_settings has changed.
 */
#include "core/shop/shop_context.h"

#include "core/database/app_settings_store.h"
#include "core/database/change_memory.h"
#include "core/database/database_error.h"
#include "core/database/shop_company.h"
#include "core/utils/json.h"

#include <mutex>

namespace korvane {

namespace {

// What was read last, kept with the database.
struct ShopCache {
    // Held over the whole check, read and store in favoriteProducts(), so that settingChanges and
    // favorites describe the same state.
    std::mutex mutex;
    ChangeMemory settingChanges{{QStringLiteral("app_settings")}};
    QStringList favorites;
};

// Missing, malformed or non-array text gives an empty list. Otherwise the first mention of an id
// sets its place: ["a","b","a",3,"c"] gives a, b, because the repeat is skipped and the number
// ends the reading.
QStringList parseFavorites(const std::optional<QString> &stored)
{
    QStringList ids;
    if (!stored)
        return ids;
    QString error;
    const JsonValue value = parseJson(*stored, &error);
    if (!error.isEmpty() || !value.isArray())
        return ids;
    for (const JsonValue &id : value.array()) {
        // A list written by something else is read up to what makes sense.
        if (!id.isString())
            break;
        if (!ids.contains(id.toString()))
            ids.append(id.toString());
    }
    return ids;
}

} // namespace

std::optional<Company> ShopContext::company()
{
    return readShopCompany(db_);
}

Company ShopContext::requireCompany()
{
    auto found = company();
    if (!found)
        throw DatabaseError(QStringLiteral("No company row"));
    return std::move(*found);
}

std::optional<Warehouse> ShopContext::primaryWarehouse(const QString &companyId)
{
    // A setting that names a deleted, inactive or foreign warehouse finds no row here and falls
    // through to the search below, as if nothing were set.
    if (const auto id = readAppSettingField(db_, settingKeys::primaryWarehouse, QStringLiteral("id"))) {
        auto named = db_.selectRow(db_.warehouses(),
                                   QStringLiteral("WHERE id = ? AND company_id = ? AND active = 1 "
                                                  "AND deleted_at IS NULL"),
                                   {*id, companyId});
        if (named)
            return named;
    }
    // Two rows are enough to tell "exactly one" from "several", so the query reads no further.
    auto active = db_.selectRows(db_.warehouses(),
                                 QStringLiteral("WHERE company_id = ? AND active = 1 AND deleted_at IS NULL "
                                                "ORDER BY code ASC LIMIT 2"),
                                 {companyId});
    if (active.size() != 1)
        return std::nullopt;
    return std::move(active.front());
}

qint64 ShopContext::activeWarehouseCount(const QString &companyId)
{
    return db_.selectSingle(QStringLiteral("SELECT COUNT(*) FROM warehouses WHERE company_id = ? AND active = 1 "
                                           "AND deleted_at IS NULL"),
                            {companyId})
        .at(0)
        .toInteger();
}

// Looks only at the count and not at the setting, so it is meant for a caller whose
// primaryWarehouse() came back empty. A count of 0 or 1 gives `otherwise`, 2 or more the request
// to choose.
QString ShopContext::noPrimaryWarehouseReason(const QString &companyId, const QString &otherwise)
{
    return activeWarehouseCount(companyId) > 1 ? kChoosePrimaryMessage : otherwise;
}

std::optional<Warehouse> ShopContext::primaryWarehouse()
{
    const auto shop = company();
    return shop ? primaryWarehouse(shop->id) : std::nullopt;
}

QTimeZone ShopContext::timeZone(const QString &companyId)
{
    const auto row = db_.selectFirst(QStringLiteral("SELECT timezone FROM companies WHERE id = ?"), {companyId});
    const QTimeZone zone(row ? row->at(0).toText().trimmed().toUtf8() : QByteArray());
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

QStringList ShopContext::favoriteProducts()
{
    // The transaction sees its own uncommitted writes, so a second toggle inside it builds on the
    // first.
    if (db_.inTransaction())
        return parseFavorites(readAppSetting(db_, settingKeys::favoriteProducts));
    const auto cache = db_.attachment<ShopCache>();
    std::lock_guard lock(cache->mutex);
    const ChangeMemory::Look look = cache->settingChanges.look(db_);
    // Any write to app_settings counts as a change, not just one to the favourites. The new
    // position is remembered after the read, so a read that throws is tried again on the next
    // call.
    if (look.everything || !look.changed.isEmpty()) {
        cache->favorites = parseFavorites(readAppSetting(db_, settingKeys::favoriteProducts));
        cache->settingChanges.remember(look.now);
    }
    return cache->favorites;
}

void ShopContext::setFavoriteProducts(const QStringList &productIds, Timestamp now)
{
    JsonArray ids;
    for (const QString &id : productIds)
        ids.emplace_back(id);
    // Replaces the whole list. Repeated ids are stored as given and dropped when the list is read
    // back.
    db_.insert(db_.appSettings(),
               AppSettingsCompanion::insert(settingKeys::favoriteProducts, JsonValue(std::move(ids)).toJsonText(), now),
               InsertMode::InsertOrReplace);
}

QStringList ShopContext::toggleFavoriteProduct(const QString &productId, Timestamp now)
{
    QStringList ids = favoriteProducts();
    // Removing one entry is enough, since parseFavorites() lets no id in twice. With a, b stored,
    // toggling a leaves b; toggling it again gives b, a, so a product marked anew goes to the end.
    if (!ids.removeOne(productId))
        ids.append(productId);
    setFavoriteProducts(ids, now);
    return ids;
}

std::optional<Company> readCompany(AppDatabase &db)
{
    return ShopContext(db).company();
}

Company requireCompany(AppDatabase &db)
{
    return ShopContext(db).requireCompany();
}

} // namespace korvane
