/*
 * Feeds the orders list and carries out creating, sending and receiving orders. Those actions
 * share one path: they check database, busy state and permission on the page, set busy, do the
 * database work in a db()->run job and come back through async::onOwner, where busy is cleared
 * before the result is handled. Receiving needs two calls: prepareReceive stores the order's id,
 * number and line rows, and receive matches the typed texts to those rows by position.
 */
#include "features/purchases/presentation/purchase_orders_page_model.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/security/services/session_state.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "core/shop/shop_context.h"
#include "features/purchases/domain/purchase_order_service.h"
#include "features/purchases/domain/purchase_queries.h"
#include "features/purchases/domain/purchase_receipts.h"
#include "l10n/localized_text.h"
#include "l10n/status_label.h"

#include <algorithm>

namespace korvane {

namespace {

const QString kApprove = QStringLiteral("purchases.approve");

QString quantityText(qint64 milli, const QString &unitCode)
{
    return unitCode.isEmpty() ? formatQuantity(milli) : formatQuantity(milli) + QLatin1Char(' ') + unitCode;
}

} // namespace

PurchaseOrdersPageModel::PurchaseOrdersPageModel(QObject *parent)
    : PurchaseChoicesModel(parent),
      orders_({QStringLiteral("id"), QStringLiteral("document_number"), QStringLiteral("supplier_name"),
               QStringLiteral("status")}),
      receiveLines_({QStringLiteral("itemId"), QStringLiteral("productName"), QStringLiteral("ordered"),
                     QStringLiteral("received"), QStringLiteral("awaited"), QStringLiteral("awaitedTyped"),
                     QStringLiteral("decimals")},
                    QStringLiteral("itemId"))
{
    orders_.addRole("statusText", [this](const ResultRow &row) { return statusLabel(language(), row.text(u"status")); });
    orders_.addRole("total", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"total_minor")); });
    // The first arg fills %1 and the second %2: with awaiting_count 2 and line_count 5 the
    // untranslated template reads "2 de 5 linhas por receber".
    orders_.addRole("awaitingText", [this](const ResultRow &row) {
        return translated(kAwaitingTemplate)
            .arg(row.integer(u"awaiting_count"))
            .arg(row.integer(u"line_count"));
    });
    orders_.addRole("canSend", [](const ResultRow &row) {
        return PurchaseOrderService::allows(row.text(u"status"), QStringLiteral("sent"));
    });
    orders_.addRole("canReceive", [](const ResultRow &row) {
        const QString status = row.text(u"status");
        return status == u"sent" || status == u"partially_received";
    });
}

void PurchaseOrdersPageModel::servicesReady()
{
    if (!db())
        return;
    // The orders query needs the company id, so the watch starts after that read returns.
    // done.result() rethrows what the job threw, and the catch puts the message on the list
    // itself.
    async::onOwner(db()->run([](AppDatabase &db) { return requireCompany(db).id; }),
        this, [this](QFuture<QString> done) {
            try {
                orders_.watch(*db(), PurchaseQueries::ordersQuery(done.result(), 50));
            } catch (const std::exception &e) {
                orders_.setError(errorMessage(e));
            }
        });
}

void PurchaseOrdersPageModel::prepareCreate()
{
    // createReady is emitted from the callback, so it does not come when prepareChoices finds no
    // supplier or no product.
    if (allow(kCreatePermission))
        prepareChoices(kNothingToOrderMessage, [this] { emit createReady(); });
}

void PurchaseOrdersPageModel::create(const QString &supplierId, const QString &productId, const QString &typedQuantity)
{
    if (!db() || busy() || !allow(kCreatePermission))
        return;
    if (const QString missing = missingChoice(supplierId, productId); !missing.isEmpty()) {
        failForm(ValidationFailure(missing));
        return;
    }
    // Orders are of whole units.
    const Result<qint64> quantity = readQuantityMilli(typedQuantity, 0);
    // Unreadable text gets the parser's own failure, while a blank field and a typed 0 both end in
    // kQuantityMessage below.
    if (quantity.isFailure() && !typedQuantity.trimmed().isEmpty()) {
        failForm(quantity.failure());
        return;
    }
    if (quantity.isFailure() || quantity.value() == 0) {
        failForm(ValidationFailure(kQuantityMessage));
        return;
    }
    const qint64 quantityMilli = quantity.value();
    setBusy(true);
    // [=] copies the ids and the quantity, because the reference parameters may be gone when the
    // job runs. uuids and clock are captured by reference and must outlive the job.
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<QString> {
            const Company company = requireCompany(db);
            // The line costs what the product costs now.
            const auto product = PurchaseQueries(db).product(company.id, productId);
            if (!product)
                return ValidationFailure(PurchaseOrderService::kLinesMessage);
            return PurchaseOrderService(db, uuids, clock)
                .create(company.id, company.deviceId, {PurchaseOrderLine{productId, quantityMilli, product->costMinor}},
                        supplierId, currentSessionUser(db).id);
        }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = resultOf(done, PurchaseOrderService::kCreateStorageMessage);
            if (result.isFailure())
                failForm(result.failure());
            else
                emit formDone();
        });
}

// Needs the approve permission, unlike the other actions here, which ask for kCreatePermission. A
// failure goes to showFailure, since no form is involved; success emits nothing, as the new status
// reaches the page through the watch on orders_.
void PurchaseOrdersPageModel::send(const QString &orderId)
{
    if (!db() || busy() || !allow(kApprove))
        return;
    setBusy(true);
    async::onOwner(db()->run([orderId, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            return PurchaseOrderService(db, uuids, clock).transition(orderId, QStringLiteral("sent"));
        }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = resultOf(done, PurchaseOrderService::kUpdateStorageMessage);
            if (result.isFailure())
                showFailure(result.failure());
        });
}

void PurchaseOrdersPageModel::prepareReceive(const QString &orderId)
{
    if (!db() || busy() || !allow(kCreatePermission))
        return;
    setBusy(true);
    async::onOwner(db()->run([orderId](AppDatabase &db) { return PurchaseQueries(db).order(orderId); }),
        this, [this, orderId](QFuture<std::optional<PurchaseOrderDetail>> done) {
            setBusy(false);
            std::optional<PurchaseOrderDetail> detail;
            try {
                detail = done.result();
            } catch (const std::exception &e) {
                showReadError(e);
                return;
            }
            if (!detail) {
                if (alerts())
                    alerts()->showAppError(this, PurchaseOrderService::kUpdateStorageMessage);
                return;
            }
            std::vector<ResultRow> rows;
            for (const PurchaseOrderDetailLine &line : detail->lines) {
                const QString name = line.productName.isEmpty() ? line.item.productId : line.productName;
                // awaitedTyped carries no unit because the field's text goes back through
                // readQuantityMilli in receive. It is empty when nothing is awaited, so an
                // untouched field of a completed line is skipped there. decimals travels with the
                // row as the precision for that parsing.
                rows.push_back(ResultRow::fromPairs(
                    {{QStringLiteral("itemId"), line.item.id},
                     {QStringLiteral("productName"), name},
                     {QStringLiteral("ordered"), quantityText(line.item.quantityMilli, line.unitCode)},
                     {QStringLiteral("received"), quantityText(line.item.receivedQuantityMilli, line.unitCode)},
                     {QStringLiteral("awaited"), quantityText(line.awaitedMilli(), line.unitCode)},
                     {QStringLiteral("awaitedTyped"),
                      line.awaitedMilli() > 0 ? formatQuantity(line.awaitedMilli()) : QString()},
                     {QStringLiteral("decimals"), qint64(line.quantityDecimals)}}));
            }
            // Rows, id and number are set before the signal, which is also the notifier of
            // receivingNumber: a page reacting to it reads the values of this order.
            receiveLines_.setRows(std::move(rows));
            receivingOrderId_ = orderId;
            receivingNumber_ = detail->entry.order.documentNumber;
            emit receiveOrderReady();
        });
}

void PurchaseOrdersPageModel::receive(const QStringList &typedQuantities)
{
    if (!db() || busy() || receivingOrderId_.isEmpty() || !allow(kCreatePermission))
        return;
    const auto &lines = receiveLines_.rows();
    std::vector<OrderReceiptLine> arrived;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A list shorter than the rows counts as empty fields for the rest.
        const QString typed = int(i) < typedQuantities.size() ? typedQuantities[int(i)] : QString();
        if (typed.trimmed().isEmpty())
            continue;
        const Result<qint64> quantity = readQuantityMilli(typed, int(lines[i].integer(u"decimals")));
        // The first refused line ends the call before the job starts, so a typing error in one
        // line keeps the others from being received without it.
        if (quantity.isFailure()) {
            // Said with the line's product: the form may hold several.
            failForm(ValidationFailure(QStringLiteral("purchases.line_refused"), QStringLiteral("%1: %2"),
                                       {lines[i].text(u"productName"), translateFailure(language(), quantity.failure())}));
            return;
        }
        arrived.push_back({lines[i].text(u"itemId"), quantity.value()});
    }
    // A typed 0 is kept in arrived. Fields "", "0" and "3" give two entries, 0 and 3000
    // thousandths, and pass; "" and "0" alone are refused. So is a form left blank, since none_of
    // is true for an empty list.
    if (std::none_of(arrived.begin(), arrived.end(), [](const OrderReceiptLine &line) { return line.quantityMilli > 0; })) {
        failForm(ValidationFailure(kQuantityMessage));
        return;
    }
    // A local copy lets [=] capture the id by value; naming the member in the job would capture
    // this and read the page's state from there.
    const QString orderId = receivingOrderId_;
    setBusy(true);
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            // The ledger is given the refresher and PurchaseReceipts the ledger, so they are built
            // in this order and destroyed in reverse, after the receipt is done.
            DeferredAlertRefresher refresher(db, clock, uuids);
            InventoryLedger ledger(db, refresher, uuids, clock);
            return PurchaseReceipts(db, uuids, ledger, clock)
                .receiveOrder(requireCompany(db), orderId, arrived, currentSessionUser(db).id);
        }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = resultOf(done, ReceivePurchase::kStorageMessage);
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            if (alerts())
                alerts()->showAppAlert(this, kReceivedMessage);
        });
}

} // namespace korvane

#include "moc_purchase_orders_page_model.cpp"
