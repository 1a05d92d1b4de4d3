/*
 * Feeds the deliveries page from a watch on the company's pending items and records handovers
 * through SaleDeliveryService. start() reads the company, then opens the watch; its cards are kept
 * whole in cards_, and show() narrows them by the search text into flat rows for the list. Writes
 * run as database jobs whose replies return to this object, with the busy flag set from the
 * request to the reply. They do not touch cards_ themselves: the list changes when the watch
 * delivers new cards.
 */
#include "features/deliveries/presentation/deliveries_page_model.h"

#include "core/controls/permission_gate.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/date_text.h"
#include "core/utils/money.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "core/shop/shop_context.h"

namespace korvane {

namespace {

const QString kSellPermission = QStringLiteral("sales.create");

} // namespace

DeliveriesPageModel::DeliveriesPageModel(QObject *parent)
    : PageViewModel(parent),
      rows_({QStringLiteral("itemId"), QStringLiteral("saleId"), QStringLiteral("documentNumber"),
             QStringLiteral("saleLine"), QStringLiteral("itemCount"), QStringLiteral("description"),
             QStringLiteral("delivered"), QStringLiteral("quantity"), QStringLiteral("pendingText"),
             QStringLiteral("firstOfCard"), QStringLiteral("lastOfCard")},
            QStringLiteral("itemId"))
{
}

DeliveriesPageModel::~DeliveriesPageModel() = default;

void DeliveriesPageModel::servicesReady()
{
    if (!db())
        return;
    start();
}

void DeliveriesPageModel::setSearch(const QString &search)
{
    // Setting the same text again stops here, so it neither signals nor rebuilds the rows.
    if (search == search_)
        return;
    search_ = search;
    emit searchChanged();
    // Before the watch exists there are no cards to narrow; the stored text is applied when the
    // first ones reach show().
    if (stream_)
        show();
}

void DeliveriesPageModel::retry()
{
    start();
}

// The pending items are the company's; its id comes first.
void DeliveriesPageModel::start()
{
    // The old watch is dropped first, so a retry does not leave it feeding cards_ while the
    // company is read again.
    stream_.reset();
    if (!db())
        return;
    // The reply handler holds this pointer too, which keeps the database alive until the watch has
    // been opened on it.
    std::shared_ptr<AppDatabase> shared = databasePointer();
    async::onOwner(shared->run([](AppDatabase &db) { return readCompany(db); }),
        this, [this, shared](QFuture<std::optional<Company>> done) {
            std::optional<Company> company;
            try {
                // result() rethrows an exception raised in the job, so a failed read ends up as
                // the list's error.
                company = done.result();
            } catch (const std::exception &e) {
                rows_.setError(errorMessage(e));
                return;
            }
            if (!company) {
                rows_.setError(QStringLiteral("No company row"));
                return;
            }
            stream_ = DeliveryQueries(*shared).watchPending(
                company->id, this,
                [this](const std::vector<DeliveryCard> &cards) {
                    // Kept without narrowing, because anyPending, deliver() and deliverAll() must
                    // also see cards that the search hides.
                    cards_ = cards;
                    show();
                },
                [this](const QString &error) {
                    // The cards go with the error, so anyPending turns false and no delivery can
                    // be started from outdated items.
                    cards_.clear();
                    saleCount_ = 0;
                    rows_.setError(error);
                    emit cardsChanged();
                });
        });
}

void DeliveriesPageModel::show()
{
    const std::vector<DeliveryCard> shown = DeliveryQueries::narrow(cards_, search_);
    std::vector<ResultRow> rows;
    for (const DeliveryCard &card : shown) {
        // Built once per card and repeated on each of its rows, since the list is flat and a row
        // must carry its sale's details.
        const QString saleLine = formatDateTime(card.sale.createdAt, shopZone()) + QStringLiteral(" · ") +
                                 formatMoneyMinor(card.sale.totalMinor);
        for (size_t i = 0; i < card.items.size(); ++i) {
            const SaleItem &item = card.items[i];
            // itemCount counts the items left after narrowing, not those of the whole sale. An
            // item with 5000 sold and 3000 delivered shows 2000 as pending, passed through
            // formatQuantity. A card with a single item has both firstOfCard and lastOfCard true.
            rows.push_back(ResultRow::fromPairs({
                {QStringLiteral("itemId"), item.id},
                {QStringLiteral("saleId"), card.sale.id},
                {QStringLiteral("documentNumber"), card.sale.documentNumber},
                {QStringLiteral("saleLine"), saleLine},
                {QStringLiteral("itemCount"), qint64(card.items.size())},
                {QStringLiteral("description"), item.description},
                {QStringLiteral("delivered"), formatQuantity(item.deliveredQuantityMilli)},
                {QStringLiteral("quantity"), formatQuantity(item.quantityMilli)},
                {QStringLiteral("pendingText"), formatQuantity(item.quantityMilli - item.deliveredQuantityMilli)},
                {QStringLiteral("firstOfCard"), i == 0},
                {QStringLiteral("lastOfCard"), i + 1 == card.items.size()},
            }));
        }
    }
    saleCount_ = int(shown.size());
    rows_.setRows(std::move(rows));
    emit cardsChanged();
}

// Looks through the full cards and not the rows shown. The pointer leads into cards_ and is valid
// until the watch replaces them, so copy the item before any asynchronous work; null means the
// item is not pending in the latest cards.
const SaleItem *DeliveriesPageModel::pendingItem(const QString &itemId) const
{
    for (const DeliveryCard &card : cards_)
        for (const SaleItem &item : card.items)
            if (item.id == itemId)
                return &item;
    return nullptr;
}

void DeliveriesPageModel::finish(const Result<void> &result, const QString &success)
{
    if (!alerts())
        return;
    if (result.isFailure())
        alerts()->showAppFailure(this, result.failure());
    else
        alerts()->showAppAlert(this, success);
}

QString DeliveriesPageModel::deliver(const QString &itemId, const QString &quantity)
{
    if (!db() || busy())
        return {};
    const SaleItem *item = pendingItem(itemId);
    const std::optional<qint64> quantityMilli = SaleDeliveryService::readQuantity(quantity);
    // An item that has left the pending cards gets the same message as a quantity that cannot be
    // read.
    if (!item || !quantityMilli)
        return SaleDeliveryService::kUnreadableMessage;
    // The empty text tells the dialog there is no input error, and formDone is emitted here
    // because no job will follow to do it.
    if (!allowAction(permissions(), alerts(), this, kSellPermission)) {
        emit formDone();
        return {};
    }
    // Set before the job is handed over, so a second call returns at the busy() test until the
    // reply clears the flag.
    setBusy(true);
    // The item and quantity are copied into the job, as cards_ may be replaced while it runs.
    async::onOwner(db()->run([row = *item, milli = *quantityMilli, &clock = clock()](AppDatabase &db) { return SaleDeliveryService(db, clock).deliver(row, milli); }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            // A quantity over what is pending goes back to the open form.
            const Result<void> result = futureResult(done, SaleDeliveryService::kStorageMessage);
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            // Failures have already gone to the form, so finish() just announces the success here.
            finish(result, QStringLiteral("Entrega registrada."));
        });
    return {};
}

void DeliveriesPageModel::deliverAll(const QString &saleId)
{
    if (!db() || busy())
        return;
    // Searched in the full cards, so the job receives the sale's pending items whatever the search
    // text is.
    const auto card = std::find_if(cards_.cbegin(), cards_.cend(),
                                   [&](const DeliveryCard &c) { return c.sale.id == saleId; });
    if (card == cards_.cend() || !allowAction(permissions(), alerts(), this, kSellPermission))
        return;
    setBusy(true);
    // The items are copied as they were last delivered by the watch; the service reads each one
    // again, so an older copy cannot overwrite a newer quantity.
    async::onOwner(db()->run([items = card->items, &clock = clock()](AppDatabase &db) { return SaleDeliveryService(db, clock).deliverAll(items); }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            // No form is open for this action, so failure and success both go through finish() as
            // alerts.
            finish(futureResult(done, SaleDeliveryService::kStorageMessage), QStringLiteral("Todos os produtos foram entregues."));
        });
}

} // namespace korvane

#include "moc_deliveries_page_model.cpp"
