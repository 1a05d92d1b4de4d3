/*
 * Backs two stock count pages: the list of a company's counts with the start of a new one, and a
 * single count with its lines, typed quantities and approval. Watched queries fill the lists once
 * the company is known. Changes go through write(), whose job runs on the worker and builds its
 * own ledger and count service there, while the result comes back on the model's thread and
 * becomes a signal or a failure message. Approval alone checks a permission here and uses a ledger
 * that refreshes alerts.
 */
#include "features/inventory/presentation/stock_counts_page_model.h"

#include "core/controls/property_setter.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/inventory/domain/stock_count_service.h"
#include "features/inventory/domain/stock_page_queries.h"

namespace korvane {

namespace {

// The ledger comes from the caller because its alert refresher differs: creating and counting pass
// none, approving passes a deferred one.
StockCountService countService(AppDatabase &d, UuidGenerator &uuids, const Clock &clock, InventoryLedger &ledger)
{
    return StockCountService(d, uuids, ledger, clock);
}

} // namespace

StockCountsPageModel::StockCountsPageModel(QObject *parent)
    : StockPageModel(parent),
      counts_({QStringLiteral("countId"), QStringLiteral("documentNumber"), QStringLiteral("status"),
               QStringLiteral("warehouse")},
              QStringLiteral("countId")),
      warehouses_({QStringLiteral("warehouseId"), QStringLiteral("name")}, QStringLiteral("warehouseId"))
{
}

void StockCountsPageModel::started()
{
    const StockPageQuery query = StockPageQueries::stockCounts(companyId());
    counts_.watch(*db(), {query.sql, query.binds, 50});
}

void StockCountsPageModel::prepareNewCount()
{
    // Checked before any reading, so the dialog can't be prepared without a company or while a
    // change is being written.
    if (!ready() || busy())
        return;
    // The first function picks the warehouses on the worker, and the last receives the choices
    // back on the model's thread. The id generator and clock are fetched here, so the worker needs
    // no access to the model.
    readChoices(
        [&uuids = uuids(), &clock = clock()](AppDatabase &d, const QString &companyId) {
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            // Every live warehouse: a depot is counted as well as the shop.
            return StockAdjustmentService(d, ledger).warehouseChoices(companyId, false);
        },
        &StockPageQueries::hasLiveProduct,
        [this](const Choices &choices) {
            // Without a warehouse there is nothing to count, so newCountReady is not emitted.
            if (choices.warehouses.empty())
                return;
            // The rows are set before the signal, so whoever handles it finds the list filled.
            warehouses_.setRows(choices.warehouses);
            emit newCountReady();
        });
}

void StockCountsPageModel::createCount(const QString &warehouseId)
{
    if (!ready())
        return;
    // Local copies let the job capture plain values; naming members inside it would capture this
    // and read the model from the worker.
    const QString companyId = this->companyId();
    const QString deviceId = companyDeviceId();
    const QString sessionUser = userId();
    write<QString>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) {
            NewStockCount count;
            count.companyId = companyId;
            count.deviceId = deviceId;
            // Resolved inside the job because it may have to read the stored session from the
            // database. It throws when no user is active, and write() turns that into the create
            // failure message.
            count.userId = signedInUser(d, sessionUser);
            count.warehouseId = warehouseId;
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            return countService(d, uuids, clock, ledger).create(count);
        },
        StockCountService::kCreateFailedMessage, [this](const Result<QString> &result) {
            if (result.isFailure())
                showFailure(result.failure());
            else
                emit countCreated(result.value());
        });
}

// The roles added below are worked out from each row's thousandths, so the query only has to
// deliver the two raw quantities.
StockCountDetailModel::StockCountDetailModel(QObject *parent)
    : StockPageModel(parent),
      header_({QStringLiteral("countId"), QStringLiteral("documentNumber"), QStringLiteral("status"),
               QStringLiteral("warehouse"), QStringLiteral("lineCount"), QStringLiteral("uncountedCount")},
              QStringLiteral("countId")),
      lines_({QStringLiteral("itemId"), QStringLiteral("productName"), QStringLiteral("unit"),
              QStringLiteral("systemMilli"), QStringLiteral("countedMilli")},
             QStringLiteral("itemId"))
{
    lines_.addRole("system", [](const ResultRow &row) { return formatQuantity(row.integer(u"systemMilli")); });
    // A null quantity means not counted yet. A counted zero is a real result, so the test is for
    // null and not for zero.
    lines_.addRole("isCounted", [](const ResultRow &row) { return !row.value(u"countedMilli").isNull(); });
    lines_.addRole("counted", [](const ResultRow &row) {
        const SqlValue &counted = row.value(u"countedMilli");
        return counted.isNull() ? QStringLiteral("—") : formatQuantity(counted.toInteger());
    });
    // Counted minus system, empty while the line is uncounted. A count of 12500 against 10000
    // gives 2500 with a plus in front; a zero or negative difference gets no plus.
    lines_.addRole("difference", [](const ResultRow &row) {
        const SqlValue &counted = row.value(u"countedMilli");
        if (counted.isNull())
            return QString();
        const qint64 difference = counted.toInteger() - row.integer(u"systemMilli");
        return (difference > 0 ? QStringLiteral("+") : QString()) + formatQuantity(difference);
    });
}

void StockCountDetailModel::setCountId(const QString &countId)
{
    if (!assignAndNotify(this, &StockCountDetailModel::countIdChanged, countId_, countId))
        return;
    // The id and the company may arrive in either order. If the company is not known yet, the id
    // waits and started() picks it up later.
    if (ready())
        started();
}

void StockCountDetailModel::started()
{
    // The company can be known before the page sets its count; setCountId() then calls this again.
    if (countId_.isEmpty())
        return;
    const StockPageQuery header = StockPageQueries::stockCountHeader(countId_);
    header_.watch(*db(), {header.sql, header.binds, 0});
    const StockPageQuery lines = StockPageQueries::stockCountLines(countId_);
    lines_.watch(*db(), {lines.sql, lines.binds, 50});
}

void StockCountDetailModel::count(const QString &itemId, const QString &typed)
{
    if (!ready())
        return;
    write<void>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) {
            InventoryLedger ledger(d, AlertRefresher::none(), uuids, clock); // moves no stock
            // The text goes to the service as typed, so parsing and refusal happen there and come
            // back as an ordinary failure result.
            return countService(d, uuids, clock, ledger).countTyped(itemId, typed);
        },
        StockCountService::kCountFailedMessage, [this](const Result<void> &result) {
            if (result.isFailure()) {
                // A refusal goes to the form, unlike the other changes here, which use
                // showFailure(). formDone and counted are emitted only on success.
                failForm(result.failure());
                return;
            }
            emit formDone();
            emit counted();
        });
}

void StockCountDetailModel::approve()
{
    // The permission is checked before any work is queued, and allow() shows the refusal itself.
    if (!ready() || !allow(QString::fromLatin1(kAdjust)))
        return;
    // Fixes the count being approved: the page may switch to another id before the worker gets to
    // the job.
    const QString countId = countId_;
    const QString sessionUser = userId();
    write<void>(
        [=, &uuids = uuids(), &clock = clock()](AppDatabase &d) {
            // Approval posts stock differences, so this ledger needs a real alert refresher. It is
            // declared before the ledger that takes it and so is destroyed after it.
            DeferredAlertRefresher alerts(d, clock, uuids);
            InventoryLedger ledger(d, alerts, uuids, clock);
            return countService(d, uuids, clock, ledger).approve(countId, signedInUser(d, sessionUser));
        },
        StockCountService::kApproveFailedMessage, [this](const Result<void> &result) {
            if (result.isFailure())
                showFailure(result.failure());
            else
                emit approved();
        });
}

} // namespace korvane

#include "moc_stock_counts_page_model.cpp"
