/*
 * Follows one product with its stock and movements, and writes stock adjustments and entries for
 * it. started() sets the three watches for the product id, and setProductId() runs it again for
 * another product. Both writes take the company and device from the product row, so they do
 * nothing until that row has been read. The typed quantity is checked first; the database work
 * then runs on copies of the input, and its result comes back as form messages and signals.
 */
#include "features/inventory/presentation/product_stock_page_model.h"

#include "core/controls/property_setter.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/inventory/domain/stock_entries.h"
#include "features/inventory/domain/stock_page_queries.h"
#include "core/shop/shop_context.h"

#include <QDateTime>
#include <QTimeZone>

namespace korvane {

namespace {


} // namespace

ProductStockPageModel::ProductStockPageModel(QObject *parent)
    : StockPageModel(parent),
      product_({QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("imagePath"), QStringLiteral("unit"),
                QStringLiteral("companyId"), QStringLiteral("deviceId"), QStringLiteral("allowNegative")},
               QStringLiteral("productId")),
      stockRow_({QStringLiteral("productId"), QStringLiteral("stockMilli")}, QStringLiteral("productId")),
      movements_({QStringLiteral("movementId"), QStringLiteral("movementType"), QStringLiteral("quantityMilli"),
                  QStringLiteral("reason"), QStringLiteral("createdAt"), QStringLiteral("warehouse")},
                 QStringLiteral("movementId")),
      warehouses_({QStringLiteral("warehouseId"), QStringLiteral("name")}, QStringLiteral("warehouseId"))
{
    movements_.addRole("when", [this](const ResultRow &row) {
        // createdAt is held in Unix seconds and shown in the shop's zone.
        return formatDateTime(Timestamp::fromSeconds(row.integer(u"createdAt")), shopZone());
    });
    movements_.addRole("incoming", [](const ResultRow &row) { return row.integer(u"quantityMilli") >= 0; });
    movements_.addRole("quantity", [](const ResultRow &row) {
        const qint64 milli = row.integer(u"quantityMilli");
        // Only the plus is added, since a negative number brings its own sign. Zero counts as
        // incoming here, as in the role above.
        return (milli >= 0 ? QStringLiteral("+") : QString()) + formatQuantity(milli);
    });
    connect(&stockRow_, &StreamListModel::updated, this, [this] {
        // No row gives empty text, which a page can tell from a stock of zero. The signal goes out
        // only when the text differs from the one held.
        const QString stock =
            stockRow_.count() > 0 ? formatQuantity(stockRow_.rows().front().integer(u"stockMilli")) : QString();
        if (stock == stock_)
            return;
        stock_ = stock;
        emit stockChanged();
    });
}

// An id set before the page is ready is only stored, and started() reads it later. On a ready page
// started() is called from here, as the page will not do so again for a new id.
void ProductStockPageModel::setProductId(const QString &productId)
{
    if (!assignAndNotify(this, &ProductStockPageModel::productIdChanged, productId_, productId))
        return;
    if (ready())
        started();
}

void ProductStockPageModel::started()
{
    if (productId_.isEmpty())
        return;
    const StockPageQuery product = StockPageQueries::product(productId_);
    product_.watch(*db(), {product.sql, product.binds, 0});
    const StockPageQuery stock = StockPageQueries::productStock(productId_);
    stockRow_.watch(*db(), {stock.sql, stock.binds, 0});
    const StockPageQuery movements = StockPageQueries::productMovements(productId_);
    movements_.watch(*db(), {movements.sql, movements.binds, 0});
}

// Reads the warehouses before the adjustment form is shown. It needs the product row for the
// company, and does nothing while the page is busy or the user lacks the permission.
void ProductStockPageModel::prepareAdjust()
{
    if (!ready() || busy() || product_.count() == 0 || !allow(QString::fromLatin1(kAdjust)))
        return;
    const QString companyId = product_.rows().front().text(u"companyId");
    async::onOwnerFailed(async::onOwner(db()->run([companyId, &uuids = uuids(), &clock = clock()](AppDatabase &d) {
            // Needed only because the service is built on a ledger; with no alerts to refresh, it
            // serves for reading the choices.
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            std::vector<ResultRow> rows;
            for (const Warehouse &w : StockAdjustmentService(d, ledger).warehouseChoices(companyId, true))
                rows.push_back(ResultRow::fromPairs({{QStringLiteral("warehouseId"), w.id}, {QStringLiteral("name"), w.name}}));
            return rows;
        }),
        this, [this](const std::vector<ResultRow> &rows) {
                  // Without an active warehouse there is nothing to adjust, so the error takes the
                  // place of adjustReady().
                  if (rows.empty()) {
                      showError(kNoActiveWarehouseMessage);
                      return;
                  }
                  // The rows must be in place before the signal, so that a form opened by it finds
                  // its choices.
                  warehouses_.setRows(rows);
                  emit adjustReady();
              }),
        this, [this](const std::exception &e) { showError(errorMessage(e)); });
}

void ProductStockPageModel::adjust(const QString &warehouseId, const QString &operation, const QString &quantity,
                                   const QString &reason)
{
    if (!ready() || product_.count() == 0 || !allow(QString::fromLatin1(kAdjust)))
        return;
    // An unreadable quantity is reported on the form, and nothing reaches the database.
    const Result<qint64> typed = readQuantity(quantity);
    if (typed.isFailure()) {
        failForm(typed.failure());
        return;
    }
    // This refers to a row of a live list, which a new reading may replace, so what the write
    // needs is copied into the adjustment before it starts.
    const ResultRow &product = product_.rows().front();
    StockAdjustment adjustment;
    adjustment.companyId = product.text(u"companyId");
    adjustment.deviceId = product.text(u"deviceId");
    adjustment.productId = productId_;
    adjustment.warehouseId = warehouseId;
    // Text other than "remove" or "set" counts as add.
    adjustment.operation = operation == QLatin1String("remove") ? StockAdjustmentOperation::remove
                           : operation == QLatin1String("set")  ? StockAdjustmentOperation::set
                                                                : StockAdjustmentOperation::add;
    adjustment.quantityMilli = typed.value();
    adjustment.reason = reason;
    adjustment.allowNegative = product.integer(u"allowNegative") != 0;
    const QString sessionUser = userId();
    write<StockAdjustmentOutcome>(
        [adjustment, sessionUser, &uuids = uuids(), &clock = clock()](AppDatabase &d) mutable {
            // The user is looked up inside the write, on the same database; the lambda is mutable
            // so that it can fill this in on its own copy.
            adjustment.userId = signedInUser(d, sessionUser);
            // Declared before the ledger that is built on it, so that it also outlives it.
            DeferredAlertRefresher alerts(d, clock, uuids);
            InventoryLedger ledger(d, alerts, uuids, clock);
            return StockAdjustmentService(d, ledger).adjust(adjustment);
        },
        InventoryLedger::kStorageMessage, [this](const Result<StockAdjustmentOutcome> &result) {
            // On failure formDone() is not sent, so the form can stay open with its message.
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            // Setting the quantity already held moves nothing and says nothing.
            if (result.value().moved)
                showSuccess(kAdjustedMessage);
            // Sent even when nothing moved, as the request itself went through.
            emit adjusted();
        });
}

// Books goods received for the product. Unlike adjust() it takes no warehouse, which is found
// inside the write.
void ProductStockPageModel::addEntry(const QString &code, const QString &quantity, const QString &expiry)
{
    if (!ready() || product_.count() == 0 || !allow(QString::fromLatin1(kAdjust)))
        return;
    const Result<qint64> typed = readQuantity(quantity);
    if (typed.isFailure()) {
        failForm(typed.failure());
        return;
    }
    const ResultRow &product = product_.rows().front();
    StockEntryInput entry;
    entry.code = code;
    entry.companyId = product.text(u"companyId");
    entry.deviceId = product.text(u"deviceId");
    entry.productId = productId_;
    entry.quantityMilli = typed.value();
    // The expiry is optional: empty text gives no valid day and leaves expiresAt unset. A day is
    // stored as midnight UTC whatever the shop's zone, so "2025-06-30" becomes 30 June 2025, 00:00
    // UTC.
    const QDate day = QDate::fromString(expiry, Qt::ISODate);
    if (day.isValid())
        entry.expiresAt = Timestamp::fromDateTime(QDateTime(day, QTime(0, 0), QTimeZone::utc()));
    const QString sessionUser = userId();
    write<void>(
        [entry, sessionUser, &uuids = uuids(), &clock = clock()](AppDatabase &d) mutable -> Result<void> {
            // Goods arrive where the shop sells from.
            const auto warehouse = ShopContext(d).primaryWarehouse(entry.companyId);
            // Returning here comes before add(), so no entry is written without a warehouse, and
            // the reason reaches the form through the failure branch below.
            if (!warehouse)
                return ValidationFailure(ShopContext(d).noPrimaryWarehouseReason(entry.companyId, kNoActiveWarehouseMessage));
            entry.warehouseId = warehouse->id;
            entry.userId = signedInUser(d, sessionUser);
            DeferredAlertRefresher alerts(d, clock, uuids);
            return StockEntries(d, uuids, clock, alerts).add(entry);
        },
        StockEntries::kStorageMessage, [this](const Result<void> &result) {
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            // The form is closed first, then the message is shown, and entryAdded() comes last.
            emit formDone();
            showSuccess(kEntryAddedMessage);
            emit entryAdded();
        });
}

} // namespace korvane

#include "moc_product_stock_page_model.cpp"
