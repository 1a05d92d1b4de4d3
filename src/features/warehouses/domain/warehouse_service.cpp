/*
 * Manages a company's warehouses and keeps two facts in step: the active flag on the rows and the
 * app setting that names the primary one. setPrimary, deactivate and updateWarehouse change both
 * inside one transaction, using private helpers that open none themselves. Deletion only marks the
 * row, and is refused while the warehouse is primary or in use. createWarehouse and addLocation
 * look for a taken code and insert in the same transaction, and report through Result instead of
 * throwing.
 */
#include "features/warehouses/domain/warehouse_service.h"

#include "core/database/app_settings_store.h"
#include "core/shop/shop_context.h"

#include "core/utils/json.h"

namespace korvane {

namespace {

// Turns " B " into "B" and a text of spaces into none, so an optional field left blank is stored
// as no value and not as an empty string.
std::optional<QString> blankAsNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

WarehouseService::WarehouseService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

std::optional<Warehouse> WarehouseService::primary(const QString &companyId)
{
    // Delegated so that deleteWarehouse, which asks through here, judges by the same rule as
    // ShopContext.
    return ShopContext(db_).primaryWarehouse(companyId);
}

void WarehouseService::setPrimary(const Warehouse &warehouse)
{
    // The three writes belong together: stopping after the first would leave the company with no
    // active warehouse, and stopping after the second would leave the setting on the old one.
    db_.transaction([&] {
        const Timestamp now = clock_.nowUtc();
        _othersOff(warehouse, now);
        // Only the fields set on the companion are written, so name and code stay as stored.
        WarehousesCompanion on;
        on.active = true;
        on.updatedAt = now;
        on.version = warehouse.version + 1;
        db_.update(db_.warehouses(), on, QStringLiteral("id = ?"), {warehouse.id});
        _namePrimary(warehouse, now);
    });
}

void WarehouseService::deactivate(const Warehouse &warehouse)
{
    db_.transaction([&] {
        WarehousesCompanion change;
        change.active = false;
        change.updatedAt = clock_.nowUtc();
        change.version = warehouse.version + 1;
        db_.update(db_.warehouses(), change, QStringLiteral("id = ?"), {warehouse.id});
        // No other warehouse is switched on in its place. If this was the only active one, primary
        // finds none until another is activated.
        _forgetPrimary(warehouse);
    });
}

int WarehouseService::updateWarehouse(const Warehouse &warehouse, const QString &name, const QString &code, bool active)
{
    return db_.transaction([&] {
        // The stored row, not the caller's copy, tells whether the flag really changes. A copy
        // that still says active, after the row was switched off elsewhere, would hide an
        // activation.
        const auto stored = db_.selectRow(db_.warehouses(), QStringLiteral("WHERE id = ?"), {warehouse.id});
        // Returns before the helpers run, so an id that is gone does not switch off the other
        // warehouses.
        if (!stored)
            return 0;
        const Timestamp now = clock_.nowUtc();
        // The shop keeps one active warehouse: switching one on here is an
        // activation, switching it off a deactivation, as on the menu.
        if (active && !stored->active && !stored->deletedAt) {
            _othersOff(warehouse, now);
            _namePrimary(warehouse, now);
        } else if (!active && stored->active) {
            _forgetPrimary(warehouse);
        }
        WarehousesCompanion change;
        change.name = name.trimmed();
        change.code = code.trimmed().toUpper();
        // A deleted warehouse stays inactive even when asked to be active. The first branch above
        // skips it for the same reason, so the others keep their flags and the setting keeps its
        // name.
        change.active = active && !stored->deletedAt;
        change.updatedAt = now;
        change.version = warehouse.version + 1;
        return db_.update(db_.warehouses(), change, QStringLiteral("id = ?"), {warehouse.id});
    });
}

// Leaves the given warehouse out because the callers write that row themselves. Rows already
// inactive match too, so their updated_at moves as well. Call it inside the caller's transaction.
void WarehouseService::_othersOff(const Warehouse &warehouse, Timestamp now)
{
    WarehousesCompanion off;
    off.active = false;
    off.updatedAt = now;
    db_.update(db_.warehouses(), off, QStringLiteral("company_id = ? AND deleted_at IS NULL AND id <> ?"),
               {warehouse.companyId, warehouse.id});
}

void WarehouseService::_namePrimary(const Warehouse &warehouse, Timestamp now)
{
    // Stored as an object such as {"id":"w1"}, the shape _forgetPrimary reads back. Replacing on
    // conflict serves the first naming and later ones alike.
    const QString value = JsonValue(JsonObject{{QStringLiteral("id"), warehouse.id}}).toJsonText();
    db_.insert(db_.appSettings(), AppSettingsCompanion::insert(kPrimarySetting, value, now),
               InsertMode::InsertOrReplace);
}

void WarehouseService::_forgetPrimary(const Warehouse &warehouse)
{
    const auto setting = readAppSetting(db_, kPrimarySetting);
    if (!setting)
        return;
    QString error;
    const JsonValue value = parseJson(*setting, &error);
    // An unreadable setting goes too; one naming another warehouse stays.
    const bool unreadable = !error.isEmpty() || !value.isObject();
    // For warehouse w1, {"id":"w1"} is removed and {"id":"w2"} stays. Broken text or an array is
    // removed whichever warehouse is given, while an object without a text id stays, since it is
    // readable but does not name this one.
    const JsonValue id = unreadable ? JsonValue() : value.value(u"id");
    if (unreadable || (id.isString() && id.toString() == warehouse.id))
        removeAppSetting(db_, kPrimarySetting);
}

std::optional<QString> WarehouseService::deleteWarehouse(const Warehouse &warehouse)
{
    return db_.transaction([&]() -> std::optional<QString> {
        // Read inside the transaction, so the checks and the deletion mark rest on the same state.
        // The primary is refused first, whether or not it has been used.
        const auto current = primary(warehouse.companyId);
        if (current && current->id == warehouse.id)
            return QStringLiteral("Selecione outro armazém principal antes de apagar este.");

        const QString &id = warehouse.id;
        // Five tables name a warehouse once and stock_transfers names it at either end, hence
        // seven binds. Rows are counted, not quantities: a balance of zero or a transfer already
        // received still blocks the deletion, because those rows go on pointing here.
        const qint64 uses = db_.selectSingle(
                                   QStringLiteral(
                                       "SELECT (SELECT COUNT(*) FROM inventory_balances WHERE warehouse_id = ?)"
                                       " + (SELECT COUNT(*) FROM inventory_movements WHERE warehouse_id = ?)"
                                       " + (SELECT COUNT(*) FROM purchases WHERE warehouse_id = ?)"
                                       " + (SELECT COUNT(*) FROM sales WHERE warehouse_id = ?)"
                                       " + (SELECT COUNT(*) FROM cash_registers WHERE warehouse_id = ?)"
                                       " + (SELECT COUNT(*) FROM stock_transfers"
                                       " WHERE source_warehouse_id = ? OR destination_warehouse_id = ?) AS uses"),
                                   {id, id, id, id, id, id, id})
                                .at(0)
                                .toInteger();
        if (uses > 0)
            return QStringLiteral("Este armazém possui stock ou operações. Desative-o em vez de apagar.");

        const Timestamp now = clock_.nowUtc();
        WarehousesCompanion change;
        change.deletedAt = std::optional<Timestamp>(now);
        change.updatedAt = now;
        // Cleared along with the mark because a warehouse can be active without being the primary
        // one, and so get past the first check.
        change.active = false;
        change.version = warehouse.version + 1;
        db_.update(db_.warehouses(), change, QStringLiteral("id = ?"), {id});
        return std::nullopt;
    });
}

QHash<QString, WarehouseStockSummary> WarehouseService::stockSummaries(const QString &companyId)
{
    QHash<QString, WarehouseStockSummary> result;
    // The LEFT JOIN keeps a warehouse without balances: its joined columns are null, so the count
    // is 0 and COALESCE turns the null sum into 0. Balances of 500, 0 and -200 give a product
    // count of 2 and a quantity of 300.
    const auto rows = db_.select(
        QStringLiteral("SELECT w.id AS warehouse_id,"
                       " COUNT(CASE WHEN b.quantity_milli <> 0 THEN 1 END) AS product_count,"
                       " COALESCE(SUM(b.quantity_milli), 0) AS quantity_milli"
                       " FROM warehouses w LEFT JOIN inventory_balances b ON b.warehouse_id = w.id"
                       " WHERE w.company_id = ? AND w.deleted_at IS NULL GROUP BY w.id"),
        {companyId});
    for (const auto &row : rows)
        result.insert(row.text(u"warehouse_id"),
                      WarehouseStockSummary{row.integer(u"product_count"), row.integer(u"quantity_milli")});
    return result;
}

Result<QString> WarehouseService::createWarehouse(const QString &companyId, const QString &deviceId,
                                                  const QString &name, const QString &code)
{
    // Normalised before both the blank test and the lookup, so " a1 " and "A1" are the same code
    // and spaces alone are refused.
    const QString trimmedName = name.trimmed();
    const QString upperCode = code.trimmed().toUpper();
    if (trimmedName.isEmpty() || upperCode.isEmpty())
        return ValidationFailure(kBlankWarehouseMessage);
    const QString id = uuids_.v7();
    try {
        // Lookup and insert share the transaction, so a code found free is still free when the row
        // goes in. The refusal is thrown so that it leaves the transaction without inserting.
        db_.transaction([&] {
            // Told apart from other errors, so a name too long is not reported as a taken code.
            if (db_.selectFirst(QStringLiteral("SELECT 1 FROM warehouses WHERE company_id = ? AND code = ?"),
                                {companyId, upperCode}))
                throw Refusal{ValidationFailure(kDuplicateCodeMessage)};
            const Timestamp now = clock_.nowUtc().toUtc();
            auto row = WarehousesCompanion::insert(id, now, now, deviceId, companyId, trimmedName, upperCode);
            // Switching it on here would bypass _othersOff and could leave the company with two
            // active warehouses. Activation goes through setPrimary or updateWarehouse.
            row.active = false;
            db_.insert(db_.warehouses(), row);
        });
    } catch (const Refusal &refused) {
        // Must stand before the catch-all, which would turn the taken code into a general storage
        // failure.
        return refused.failure;
    } catch (...) {
        return StorageFailure(kCreateFailedMessage, std::current_exception());
    }
    return id;
}

Result<QString> WarehouseService::addLocation(const Warehouse &warehouse, const QString &code, const QString &aisle,
                                              const QString &shelf, const QString &position)
{
    // Only the code is required. It is compared within one warehouse, so "A1" may exist in two of
    // them.
    const QString upperCode = code.trimmed().toUpper();
    if (upperCode.isEmpty())
        return ValidationFailure(kBlankLocationMessage);
    const QString id = uuids_.v7();
    try {
        db_.transaction([&] {
            if (db_.selectFirst(QStringLiteral("SELECT 1 FROM warehouse_locations WHERE warehouse_id = ? AND code = ?"),
                                {warehouse.id, upperCode}))
                throw Refusal{ValidationFailure(kDuplicateLocationMessage)};
            const Timestamp now = clock_.nowUtc().toUtc();
            // No device is passed in, so the location takes the one recorded on its warehouse.
            auto row = WarehouseLocationsCompanion::insert(id, now, now, warehouse.deviceId, warehouse.id, upperCode);
            // These three are trimmed but keep their case, unlike the code.
            row.aisle = blankAsNone(aisle);
            row.shelf = blankAsNone(shelf);
            row.position = blankAsNone(position);
            db_.insert(db_.warehouseLocations(), row);
        });
    } catch (const Refusal &refused) {
        return refused.failure;
    } catch (...) {
        return StorageFailure(kLocationFailedMessage, std::current_exception());
    }
    return id;
}

std::vector<WarehouseLocation> WarehouseService::locations(const QString &warehouseId)
{
    // A warehouse without live locations, or an unknown id, gives an empty list.
    return db_.selectRows(db_.warehouseLocations(),
                          QStringLiteral("WHERE warehouse_id = ? AND deleted_at IS NULL ORDER BY code"), {warehouseId});
}

} // namespace korvane
