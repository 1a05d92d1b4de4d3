/*
 * Drives the stock overview. A new search text waits out the debounce timer and ends in apply,
 * which points the product list and the total at the same filter; the watched queries then keep
 * both current. The adjustment takes two steps: prepareAdjust reads the choices and fills the
 * warehouse list, then adjust checks the typed quantity and hands the write to a database job,
 * whose result comes back as signals or a form failure.
 */
#include "features/inventory/presentation/inventory_page_model.h"

#include "core/controls/property_setter.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/inventory/domain/stock_page_queries.h"

namespace korvane {

InventoryPageModel::InventoryPageModel(QObject *parent)
    : StockPageModel(parent),
      products_({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("unit"),
                 QStringLiteral("quantityMilli")},
                QStringLiteral("productId")),
      totals_({QStringLiteral("totalMilli")}, QStringLiteral("totalMilli")),
      warehouses_({QStringLiteral("warehouseId"), QStringLiteral("name")}, QStringLiteral("warehouseId"))
{
    products_.addRole("quantity", [](const ResultRow &row) { return formatQuantity(row.integer(u"quantityMilli")); });
    // Each restart puts the deadline off again: changes at 0, 100 and 200 ms lead to one apply at
    // about 450 ms.
    debounce_.setSingleShot(true);
    debounce_.setInterval(250);
    connect(&debounce_, &QTimer::timeout, this, &InventoryPageModel::apply);
    connect(&totals_, &StreamListModel::updated, this, [this] {
        const QString total = totals_.count() > 0 ? formatQuantity(totals_.rows().front().integer(u"totalMilli"))
                                                  : QString();
        // The query runs again after commits that may leave the sum as it was; the page is then
        // not notified.
        if (total == total_)
            return;
        total_ = total;
        emit totalChanged();
    });
}

void InventoryPageModel::setSearch(const QString &search)
{
    if (assignAndNotify(this, &InventoryPageModel::searchChanged, search_, search))
        debounce_.start();
}

void InventoryPageModel::started()
{
    apply();
}

void InventoryPageModel::apply()
{
    if (!ready())
        return;
    const QString applied = search_.trimmed();
    // watching_ matters on the first call: search_ and applied_ both start empty, so comparing the
    // text alone would return before any list was watched.
    if (watching_ && applied == applied_)
        return; // the list already follows this search
    watching_ = true;
    if (applied != applied_) {
        applied_ = applied;
        emit appliedSearchChanged();
    }
    const StockPageQuery rows = StockPageQueries::stockRows(companyId(), applied_);
    products_.watch(*db(), {rows.sql, rows.binds, 50});
    const StockPageQuery total = StockPageQueries::stockTotal(companyId(), applied_);
    totals_.watch(*db(), {total.sql, total.binds, 0});
}

void InventoryPageModel::prepareAdjust()
{
    if (!ready() || busy() || !allow(QString::fromLatin1(kAdjust)))
        return;
    readChoices(
        [&uuids = uuids(), &clock = clock()](AppDatabase &d, const QString &companyId) {
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            // Every live warehouse, the primary first: a depot's stock is adjusted here too.
            return StockAdjustmentService(d, ledger).warehouseChoices(companyId, false);
        },
        &StockPageQueries::hasLiveProduct,
        [this](const Choices &choices) {
            // An adjustment needs both a warehouse and a product, so either one missing keeps
            // adjustReady from being emitted.
            if (choices.warehouses.empty() || !choices.hasProduct) {
                showError(kNothingToAdjustMessage);
                return;
            }
            // The list is filled before the signal, so a dialog opened by it finds its warehouses.
            warehouses_.setRows(choices.warehouses);
            emit adjustReady();
        });
}

void InventoryPageModel::adjust(const QString &productId, const QString &warehouseId, bool remove,
                                const QString &quantity, const QString &reason)
{
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    // Read before the write is handed over, so a quantity that cannot be read ends in the form and
    // changes nothing.
    const Result<qint64> typed = readQuantity(quantity);
    if (typed.isFailure()) {
        failForm(typed.failure());
        return;
    }
    StockAdjustment adjustment;
    adjustment.companyId = companyId();
    adjustment.deviceId = companyDeviceId();
    adjustment.productId = productId;
    adjustment.warehouseId = warehouseId;
    adjustment.operation = remove ? StockAdjustmentOperation::remove : StockAdjustmentOperation::add;
    adjustment.quantityMilli = typed.value();
    adjustment.reason = reason;
    adjustment.allowNegative = false;
    // Copied here so that the job carries the id itself. The job resolves it into userId, where it
    // has the database at hand, on the lambda's own copy of the adjustment, which is why the
    // lambda is mutable.
    const QString sessionUser = userId();
    write<StockAdjustmentOutcome>(
        [adjustment, sessionUser, &uuids = uuids(), &clock = clock()](AppDatabase &d) mutable {
            adjustment.userId = signedInUser(d, sessionUser);
            DeferredAlertRefresher alerts(d, clock, uuids);
            InventoryLedger ledger(d, alerts, uuids, clock);
            return StockAdjustmentService(d, ledger).adjust(adjustment);
        },
        InventoryLedger::kStorageMessage, [this](const Result<StockAdjustmentOutcome> &result) {
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            emit adjusted();
        });
}

} // namespace korvane

#include "moc_inventory_page_model.cpp"
