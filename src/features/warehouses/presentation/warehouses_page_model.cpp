/*
 * Feeds the warehouse list and one warehouse's location list to the screen, and carries the user's
 * changes to the database. Both lists are filled by jobs that name the tables they depend on and
 * build their rows from WarehouseService. Changes first pass the ready and permission checks, then
 * run as a write job whose Result comes back to a callback. Form actions answer with formDone or
 * failForm, while actions on a listed warehouse use showFailure. The write callbacks do not touch
 * the lists, which follow the tables by themselves.
 */
#include "features/warehouses/presentation/warehouses_page_model.h"

#include "core/database/database_error.h"
#include "core/utils/money.h"
#include "features/warehouses/domain/warehouse_service.h"

#include <QStringList>

namespace korvane {

namespace {

// Reads the warehouse again inside the write job, so the change works on the stored row and not on
// what the screen last showed. A deleted warehouse counts as missing. Throwing means callers hold
// a live row whenever the next statement runs.
Warehouse requireWarehouse(AppDatabase &db, const QString &id)
{
    auto row = db.selectRow(db.warehouses(), QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), {id});
    if (!row)
        throw DatabaseError(QStringLiteral("No warehouse with id ") + id);
    return std::move(*row);
}

} // namespace

// The column names given here must match the keys of the rows built in started() and
// showLocations(). The last argument names the column that identifies a row, the id in both lists.
WarehousesPageModel::WarehousesPageModel(QObject *parent)
    : StockPageModel(parent),
      warehouses_({QStringLiteral("warehouseId"), QStringLiteral("name"), QStringLiteral("code"),
                   QStringLiteral("active"), QStringLiteral("primary"), QStringLiteral("productCount"),
                   QStringLiteral("stockMilli")},
                  QStringLiteral("warehouseId")),
      locations_({QStringLiteral("locationId"), QStringLiteral("code"), QStringLiteral("detail")},
                 QStringLiteral("locationId"))
{
    // The stock text is worked out from stockMilli when the role is read, so the row itself keeps
    // the plain number.
    warehouses_.addRole("stock", [](const ResultRow &row) { return formatQuantity(row.integer(u"stockMilli")); });
    // The active count depends on the rows, and these four signals cover the ways they can change:
    // a full reset, rows added, rows removed and values edited in place. Without dataChanged,
    // switching a warehouse off would leave the old count standing.
    connect(&warehouses_, &QAbstractItemModel::modelReset, this, &WarehousesPageModel::countActive);
    connect(&warehouses_, &QAbstractItemModel::rowsInserted, this, &WarehousesPageModel::countActive);
    connect(&warehouses_, &QAbstractItemModel::rowsRemoved, this, &WarehousesPageModel::countActive);
    connect(&warehouses_, &QAbstractItemModel::dataChanged, this, &WarehousesPageModel::countActive);
}

void WarehousesPageModel::countActive()
{
    int active = 0;
    for (const ResultRow &row : warehouses_.rows())
        active += row.integer(u"active") != 0 ? 1 : 0;
    // One refresh can raise several of the model signals, so listeners hear only of a count that
    // really differs. For example, renaming a warehouse raises dataChanged but leaves the count at
    // 2, and nothing is emitted.
    if (active == activeCount_)
        return;
    activeCount_ = active;
    emit activeCountChanged();
}

void WarehousesPageModel::started()
{
    // Taken into a local so that the job captures a copy of the id and does not reach back into
    // the page model when it runs.
    const QString companyId = this->companyId();
    // The list and each warehouse's stock are two reads of the service; the
    // primary one follows its setting too.
    warehouses_.watchJob(
        *db(), {{QStringLiteral("warehouses"), QStringLiteral("inventory_balances"), QStringLiteral("app_settings")},
                [companyId, &uuids = uuids(), &clock = clock()](AppDatabase &d, int) {
                    WarehouseService service(d, uuids, clock);
                    // Read once for the whole company and looked up by warehouse id in the loop,
                    // which spares a stock query per warehouse.
                    const auto summaries = service.stockSummaries(companyId);
                    // May hold nothing, in which case every row gets primary 0.
                    const auto primary = service.primary(companyId);
                    std::vector<ResultRow> rows;
                    for (const Warehouse &w : d.selectRows(d.warehouses(),
                                                           QStringLiteral("WHERE company_id = ? AND deleted_at IS NULL "
                                                                          "ORDER BY code"),
                                                           {companyId})) {
                        // A warehouse with no entry in the summaries gets a default
                        // WarehouseStockSummary, so it is still listed.
                        const WarehouseStockSummary summary = summaries.value(w.id);
                        // Flags are stored as the integers 1 and 0, because countActive() reads
                        // the active column with integer().
                        rows.push_back(ResultRow::fromPairs({{QStringLiteral("warehouseId"), w.id},
                                                             {QStringLiteral("name"), w.name},
                                                             {QStringLiteral("code"), w.code},
                                                             {QStringLiteral("active"), qint64(w.active ? 1 : 0)},
                                                             {QStringLiteral("primary"),
                                                              qint64(primary && primary->id == w.id ? 1 : 0)},
                                                             {QStringLiteral("productCount"), summary.productCount},
                                                             {QStringLiteral("stockMilli"), summary.quantityMilli}}));
                    }
                    return rows;
                },
                0});
}

void WarehousesPageModel::createWarehouse(const QString &name, const QString &code)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    const QString companyId = this->companyId();
    const QString deviceId = companyDeviceId();
    // The job captures its texts by value and the generator and clock by reference, so those two
    // must outlive it. The type argument is what the job yields on success, here a QString that
    // the callback leaves unused.
    write<QString>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) { return WarehouseService(d, uuids, clock).createWarehouse(companyId, deviceId, name, code); },
        WarehouseService::kCreateFailedMessage, [this](const Result<QString> &result) {
            if (result.isFailure())
                failForm(result.failure());
            else
                emit formDone();
        });
}

void WarehousesPageModel::activate(const QString &warehouseId)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    // The job returns the warehouse's name, since the callback knows only the id and needs the
    // name for its message.
    write<QString>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) -> Result<QString> {
            const Warehouse warehouse = requireWarehouse(d, warehouseId);
            WarehouseService(d, uuids, clock).setPrimary(warehouse);
            return warehouse.name;
        },
        kSaveFailedMessage, [this](const Result<QString> &result) {
            // Success is announced only when alerts() gives an object; without one the change
            // still stands and nothing is shown.
            if (result.isFailure()) {
                showFailure(result.failure());
            } else if (AppAlerts *shown = alerts()) {
                // The name is filled in after the sentence is translated.
                shown->showTranslatedAlert(this, shown->translated(QStringLiteral("%1 é agora o ativo.")).arg(result.value()));
            }
        });
}

void WarehousesPageModel::deactivate(const QString &warehouseId)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    // Success needs no message here: the callback reports failures only, and the list picks up the
    // change from the warehouses table.
    write<void>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) -> Result<void> {
            WarehouseService(d, uuids, clock).deactivate(requireWarehouse(d, warehouseId));
            return {};
        },
        kSaveFailedMessage, [this](const Result<void> &result) {
            if (result.isFailure())
                showFailure(result.failure());
        });
}

void WarehousesPageModel::updateWarehouse(const QString &warehouseId, const QString &name, const QString &code)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    // Texts made of blanks alone count as empty. The call then ends before any write, so neither
    // formDone nor failForm follows.
    if (name.trimmed().isEmpty() || code.trimmed().isEmpty())
        return;
    write<void>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) -> Result<void> {
            // Kept outside the try block, so that a missing warehouse is not reported as a code
            // already taken.
            const Warehouse warehouse = requireWarehouse(d, warehouseId);
            try {
                // The stored active flag is passed back unchanged: editing the name or code must
                // not switch the warehouse on or off.
                WarehouseService(d, uuids, clock).updateWarehouse(warehouse, name, code, warehouse.active);
            } catch (const std::exception &) {
                // The code is taken (deleted warehouses keep theirs).
                return ValidationFailure(WarehouseService::kDuplicateCodeMessage);
            }
            return {};
        },
        kSaveFailedMessage, [this](const Result<void> &result) {
            if (result.isFailure())
                failForm(result.failure());
            else
                emit formDone();
        });
}

void WarehousesPageModel::deleteWarehouse(const QString &warehouseId)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    write<void>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) -> Result<void> {
            // The service answers a refusal with a message and a completed deletion with nothing.
            // The refusal becomes a ValidationFailure, so the callback shows that reason. Deleting
            // the same warehouse twice fails earlier, in requireWarehouse.
            if (const auto refusal = WarehouseService(d, uuids, clock).deleteWarehouse(requireWarehouse(d, warehouseId)))
                return ValidationFailure(*refusal);
            return {};
        },
        kSaveFailedMessage, [this](const Result<void> &result) {
            if (result.isFailure())
                showFailure(result.failure());
        });
}

void WarehousesPageModel::showLocations(const QString &warehouseId)
{
    // Reading locations needs only an open database, without the permission check that the changes
    // make.
    if (!db())
        return;
    locations_.watchJob(*db(), {{QStringLiteral("warehouse_locations")},
                                [warehouseId, &uuids = uuids(), &clock = clock()](AppDatabase &d, int) {
                                    std::vector<ResultRow> rows;
                                    for (const WarehouseLocation &l : WarehouseService(d, uuids, clock).locations(warehouseId)) {
                                        QStringList parts;
                                        // Each part is optional, and missing or empty ones are
                                        // left out so that no stray separators appear. Aisle "A",
                                        // no shelf and position "3" give "A · 3"; with no parts at
                                        // all the detail is an empty text.
                                        for (const auto &part : {l.aisle, l.shelf, l.position}) {
                                            if (part && !part->isEmpty())
                                                parts << *part;
                                        }
                                        rows.push_back(ResultRow::fromPairs(
                                            {{QStringLiteral("locationId"), l.id},
                                             {QStringLiteral("code"), l.code},
                                             {QStringLiteral("detail"), parts.join(QStringLiteral(" · "))}}));
                                    }
                                    return rows;
                                },
                                0});
}

void WarehousesPageModel::addLocation(const QString &warehouseId, const QString &code, const QString &aisle,
                                      const QString &shelf, const QString &position)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    write<QString>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) {
            // The live row is required first, so a location cannot be added to a warehouse that
            // was deleted while the form was open.
            return WarehouseService(d, uuids, clock).addLocation(requireWarehouse(d, warehouseId), code, aisle, shelf, position);
        },
        WarehouseService::kLocationFailedMessage, [this](const Result<QString> &result) {
            if (result.isFailure())
                failForm(result.failure());
            else
                emit formDone();
        });
}

} // namespace korvane

#include "moc_warehouses_page_model.cpp"
