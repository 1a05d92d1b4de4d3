/*
 * Holds the supplier and product check that purchase dialogs share, and the page that lists
 * receipts, receives goods and adds suppliers. prepareChoices runs before a dialog opens: it reads
 * in a db()->run job, then fills suppliers_ and calls the given callback. A submitted form takes a
 * similar path: checks on the page, busy on, a job that writes, then busy off and either failForm
 * or formDone. While busy is set, a further submit or prepareChoices returns without doing
 * anything.
 */
#include "features/purchases/presentation/purchases_page_model.h"

#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/security/services/session_state.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "core/utils/timestamp.h"
#include "core/utils/typed_amount.h"
#include "features/alerts/domain/alert_service.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/stock_page_queries.h"
#include "core/shop/shop_context.h"
#include "features/purchases/domain/purchase_queries.h"
#include "features/purchases/domain/purchase_receipts.h"
#include "l10n/status_label.h"

namespace korvane {

namespace {

// What the job hands back: finished supplier rows, but for products just whether one exists.
struct Choices {
    std::vector<ResultRow> suppliers;
    bool hasProduct = false;
};

} // namespace

PurchaseChoicesModel::PurchaseChoicesModel(QObject *parent)
    : PageViewModel(parent), suppliers_({QStringLiteral("id"), QStringLiteral("name")})
{
}

void PurchaseChoicesModel::prepareChoices(const QString &emptyMessage, std::function<void()> ready)
{
    if (!db() || busy())
        return;
    setBusy(true);
    async::onOwner(db()->run([](AppDatabase &db) {
            const Company company = requireCompany(db);
            Choices choices;
            for (const Supplier &s : PurchaseQueries(db).suppliers(company.id))
                choices.suppliers.push_back(
                    ResultRow::fromPairs({{QStringLiteral("id"), s.id}, {QStringLiteral("name"), s.name}}));
            choices.hasProduct = StockPageQueries::hasLiveProduct(db, company.id);
            return choices;
        }),
        this, [this, emptyMessage, ready = std::move(ready)](QFuture<Choices> done) {
            // Cleared first, so ready may itself start an action that refuses to run while busy.
            setBusy(false);
            Choices choices;
            try {
                choices = done.result();
            } catch (const std::exception &e) {
                showReadError(e);
                return;
            }
            if (choices.suppliers.empty() || !choices.hasProduct) {
                if (alerts())
                    alerts()->showAppError(this, emptyMessage);
                return;
            }
            // Filled before ready runs, so a dialog opened by the callback finds its suppliers in
            // place.
            suppliers_.setRows(std::move(choices.suppliers));
            ready();
        });
}

// Reports one gap at a time, supplier first: with both ids empty the answer is
// kChooseSupplierMessage.
QString PurchaseChoicesModel::missingChoice(const QString &supplierId, const QString &productId)
{
    if (supplierId.isEmpty())
        return kChooseSupplierMessage;
    if (productId.isEmpty())
        return kChooseProductMessage;
    return {};
}

PurchasesPageModel::PurchasesPageModel(QObject *parent)
    : PurchaseChoicesModel(parent),
      purchases_({QStringLiteral("id"), QStringLiteral("document_number"), QStringLiteral("supplier_name")})
{
    purchases_.addRole("subtitle", [this](const ResultRow &row) {
        return formatDateTime(Timestamp::fromSeconds(row.integer(u"created_at")), shopZone()) + QStringLiteral(" • ") +
               statusLabel(language(), row.text(u"status"));
    });
    purchases_.addRole("total", [](const ResultRow &row) { return formatMoneyMinor(row.integer(u"total_minor")); });
}

void PurchasesPageModel::servicesReady()
{
    if (!db())
        return;
    // The company id has to be read before the query can be built. If that read throws, result()
    // rethrows it in the continuation and the list carries the error.
    async::onOwner(db()->run([](AppDatabase &db) { return requireCompany(db).id; }),
        this, [this](QFuture<QString> done) {
            try {
                purchases_.watch(*db(), PurchaseQueries::purchasesQuery(done.result(), 50));
            } catch (const std::exception &e) {
                purchases_.setError(errorMessage(e));
            }
        });
}

void PurchasesPageModel::prepareReceive()
{
    if (allow(kCreatePermission))
        prepareChoices(kNothingToReceiveMessage, [this] { emit receiveReady(); });
}

// The quantity cannot be parsed on the page, because the allowed decimals are known once the
// product has been read. Parsing therefore happens in the job, and the checks there answer with
// the first failure in the order product, quantity, cost, before the receipt is written.
void PurchasesPageModel::receive(const QString &supplierId, const QString &productId, const QString &typedQuantity,
                                 const QString &typedCost)
{
    if (!db() || busy() || !allow(kCreatePermission))
        return;
    if (const QString missing = missingChoice(supplierId, productId); !missing.isEmpty()) {
        failForm(ValidationFailure(missing));
        return;
    }
    setBusy(true);
    // The quantity's decimals are those of the product as stored now.
    async::onOwner(db()->run([=, &uuids = uuids(), &clock = clock()](AppDatabase &db) -> Result<QString> {
            const Company company = requireCompany(db);
            const auto product = PurchaseQueries(db).product(company.id, productId);
            if (!product)
                return ValidationFailure(ReceivePurchase::kLinesMessage);
            const Result<qint64> quantity = readQuantityMilli(typedQuantity, product->quantityDecimals);
            if (quantity.isFailure())
                return quantity.failure();
            if (quantity.value() == 0)
                return ValidationFailure(kQuantityMessage);
            // No cost typed: the goods came at no cost.
            const Result<std::optional<qint64>> cost = readOptionalTypedMoney(typedCost);
            if (cost.isFailure())
                return cost.failure();
            // A blank cost is a success without a value, unlike an unreadable one, which was
            // returned above. Quantity "2" with a blank cost gives 2000 thousandths at cost 0.
            const PurchaseLineInput line{productId, quantity.value(), cost.value().value_or(0)};
            DeferredAlertRefresher refresher(db, clock, uuids);
            InventoryLedger ledger(db, refresher, uuids, clock);
            return PurchaseReceipts(db, uuids, ledger, clock).receive(company, supplierId, {line}, currentSessionUser(db).id);
        }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = resultOf(done, ReceivePurchase::kStorageMessage);
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            // formDone is shared with addSupplier; received is emitted for goods alone, so a
            // listener can tell the two apart.
            emit formDone();
            emit received();
        });
}

void PurchasesPageModel::addSupplier(const QString &name)
{
    if (!db() || busy() || !allow(kCreatePermission))
        return;
    // Trimming serves the blank test alone; the job gets the name as typed.
    if (name.trimmed().isEmpty()) {
        failForm(ValidationFailure(PurchaseReceipts::kSupplierNameMessage));
        return;
    }
    setBusy(true);
    async::onOwner(db()->run([name, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            // PurchaseReceipts is built with a ledger whatever it is used for, hence one here with
            // a refresher of none().
            InventoryLedger ledger(db, AlertRefresher::none(), uuids, clock); // moves no stock
            return PurchaseReceipts(db, uuids, ledger, clock).addSupplier(requireCompany(db), name);
        }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = resultOf(done, PurchaseReceipts::kSupplierStorageMessage);
            if (result.isFailure())
                failForm(result.failure());
            else
                emit formDone();
        });
}

} // namespace korvane

#include "moc_purchases_page_model.cpp"
