/*
 * Feeds the product page: its figures, its tabs and the actions on it. reload copies the id and
 * the movement limit, reads the data in one worker job into a Loaded, and apply turns that into
 * display rows. Stock by warehouse goes its own way: watchStock opens a stream that refills stock_
 * and is opened anew when another product is loaded. Quantity, expiry and picture changes run on
 * the worker and, once they succeed, emit changed and reload; archive emits archived instead.
 * product_ holds the last product read, and is empty before the first read or when none was found.
 */
#include "features/products/presentation/product_detail_model.h"

#include "core/controls/permission_gate.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/security/services/session_state.h"
#include "core/utils/date_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "core/shop/shop_context.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/domain/product_form_rules.h"
#include "features/products/domain/product_image_service.h"
#include "features/products/domain/product_queries.h"
#include "core/controls/product_image_picking.h"
#include "l10n/status_label.h"

namespace korvane {

namespace {

// Which right guards which action: update for expiry days and pictures, delete for archiving,
// adjust for setting a quantity.
const QString kUpdate = QStringLiteral("products.update");
const QString kDelete = QStringLiteral("products.delete");
const QString kAdjust = QStringLiteral("inventory.adjust");


// Expiry days are stored as midnight UTC of the day chosen.
QString dayText(const std::optional<Timestamp> &at, const QString &format)
{
    // The date is taken in UTC because local time could move it: midnight UTC on the 10th is still
    // the 9th at UTC-3. No expiry gives an empty text.
    return at ? at->toUtc().toDateTime().toUTC().date().toString(format) : QString();
}

std::vector<ResultRow> documentRows(const std::vector<ProductDocumentLine> &lines, const QString &joiner,
                                    const QTimeZone &zone)
{
    std::vector<ResultRow> rows;
    // Keyed by the line's row: a new line on top must come in as a row of
    // its own, not shift its text into every row below.
    for (const ProductDocumentLine &line : lines) {
        rows.push_back(ResultRow::fromPairs({
            {QStringLiteral("lineKey"), line.itemId},
            {QStringLiteral("documentNumber"), line.documentNumber},
            {QStringLiteral("timeText"), formatDateTime(line.createdAt, zone)},
            {QStringLiteral("detailText"), formatQuantity(line.quantityMilli) + joiner + formatMoneyMinor(line.amountMinor)},
        }));
    }
    return rows;
}

} // namespace

// One read of the page: the product and every tab but the live stock.
struct ProductDetailModel::Loaded {
    // Empty when the id matches no product; the other fields then keep their defaults, since the
    // job returns early.
    std::optional<ProductDetail> detail;
    QString currency = QStringLiteral("MT");
    std::vector<InventoryMovement> movements;
    std::vector<ProductDocumentLine> purchases;
    std::vector<ProductDocumentLine> sales;
    std::vector<AuditLog> history;
};

// The names listed here have to match those given to ResultRow::fromPairs in documentRows, apply
// and watchStock, so a new column is added in both places. The last argument of each list names
// the column that identifies a row.
ProductDetailModel::ProductDetailModel(QObject *parent)
    : PageViewModel(parent),
      barcodes_({QStringLiteral("barcodeId"), QStringLiteral("barcode"), QStringLiteral("quantityText"),
                 QStringLiteral("expiryText"), QStringLiteral("expiryIso")},
                QStringLiteral("barcodeId")),
      serials_({QStringLiteral("serialId"), QStringLiteral("serial"), QStringLiteral("subtitle")},
               QStringLiteral("serialId")),
      stock_({QStringLiteral("warehouseId"), QStringLiteral("name"), QStringLiteral("quantityText"),
              QStringLiteral("quantityMilli")},
             QStringLiteral("warehouseId")),
      movements_({QStringLiteral("movementId"), QStringLiteral("typeLabel"), QStringLiteral("movementType"), QStringLiteral("reason"),
                  QStringLiteral("quantityText"), QStringLiteral("incoming")},
                 QStringLiteral("movementId")),
      purchases_({QStringLiteral("lineKey"), QStringLiteral("documentNumber"), QStringLiteral("timeText"),
                  QStringLiteral("detailText")},
                 QStringLiteral("lineKey")),
      sales_({QStringLiteral("lineKey"), QStringLiteral("documentNumber"), QStringLiteral("timeText"),
              QStringLiteral("detailText")},
             QStringLiteral("lineKey")),
      history_({QStringLiteral("auditId"), QStringLiteral("action"), QStringLiteral("timeText")},
               QStringLiteral("auditId"))
{
}

ProductDetailModel::~ProductDetailModel() = default;

void ProductDetailModel::servicesReady()
{
    reload();
}

// Before the page has started the id is just stored, and servicesReady makes the first read.
// Setting the same id again does nothing.
void ProductDetailModel::setProductId(const QString &id)
{
    if (id == productId_)
        return;
    productId_ = id;
    emit productIdChanged();
    if (isStarted())
        reload();
}

QString ProductDetailModel::name() const
{
    return product_ ? product_->name : QString();
}

QString ProductDetailModel::imagePath() const
{
    return product_ ? product_->imagePath.value_or(QString()) : QString();
}

void ProductDetailModel::reload()
{
    if (!db())
        return;
    const QString id = productId_;
    const int limit = movementLimit_;
    async::onOwner(db()->run([id, limit](AppDatabase &db) {
            Loaded loaded;
            ProductQueries queries(db);
            loaded.detail = queries.detail(id);
            if (!loaded.detail)
                return loaded;
            if (const auto company = readCompany(db))
                loaded.currency = currencySymbol(company->currencyCode);
            loaded.movements = queries.movements(id, limit);
            loaded.purchases = queries.purchases(id);
            loaded.sales = queries.sales(id);
            loaded.history = queries.history(id, 100);
            return loaded;
        }),
        this, [this, id](QFuture<Loaded> done) {
            // Answers can arrive after the page has moved on: if A was asked for and the id is now
            // B, A's answer is dropped and B's own read fills the page.
            if (id != productId_)
                return;
            try {
                apply(done.result());
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "product detail: not read:" << e.what();
                // What the last good read filled in stays; just the state changes.
                state_ = Failed;
                emit stateChanged();
            }
        });
}

void ProductDetailModel::apply(const Loaded &loaded)
{
    if (!loaded.detail) {
        // Cleared before the signals, so name() and imagePath() already answer with empty text
        // when listeners ask. The stock stream goes too, as it belonged to the product that was
        // shown before.
        product_.reset();
        stockStream_.reset();
        state_ = NotFound;
        emit productChanged();
        emit stateChanged();
        return;
    }
    const ProductDetail &detail = *loaded.detail;
    // Has to be worked out before product_ is overwritten on the next line. Reading the same
    // product again gives false, and its stock stream stays open.
    const bool first = !product_ || product_->id != detail.product.id;
    product_ = detail.product;
    currency_ = loaded.currency;
    salePriceText_ = formatMoneyMinor(detail.product.saleMinor, u"pt_MZ", currency_);
    costText_ = formatMoneyMinor(detail.product.costMinor, u"pt_MZ", currency_);
    totalQuantityText_ = formatQuantity(detail.totalQuantityMilli);

    QStringList codes;
    std::vector<ResultRow> barcodeRows;
    for (const ProductBarcode &code : detail.barcodes) {
        codes << code.barcode;
        // The expiry goes in twice: day first for reading, and in ISO form, which is what
        // setBarcodeExpiry parses.
        barcodeRows.push_back(ResultRow::fromPairs({
            {QStringLiteral("barcodeId"), code.id},
            {QStringLiteral("barcode"), code.barcode},
            {QStringLiteral("quantityText"), formatQuantity(code.quantityMilli)},
            {QStringLiteral("expiryText"), dayText(code.expiresAt, QStringLiteral("dd/MM/yyyy"))},
            {QStringLiteral("expiryIso"), dayText(code.expiresAt, QStringLiteral("yyyy-MM-dd"))},
        }));
    }
    barcodesText_ = codes.join(QStringLiteral(", "));
    barcodes_.setRows(std::move(barcodeRows));

    std::vector<ResultRow> serialRows;
    for (const SerialNumber &serial : detail.serials) {
        serialRows.push_back(ResultRow::fromPairs({
            {QStringLiteral("serialId"), serial.id},
            {QStringLiteral("serial"), serial.serial},
            {QStringLiteral("subtitle"), serial.imei ? *serial.imei : statusLabel(QStringLiteral("pt"), serial.status)},
        }));
    }
    serials_.setRows(std::move(serialRows));

    std::vector<ResultRow> movementRows;
    for (const InventoryMovement &m : loaded.movements) {
        // The type goes in as a label and as the raw value. incoming follows the sign of the
        // quantity, so 3000 is incoming while -3000 and 0 are not.
        movementRows.push_back(ResultRow::fromPairs({
            {QStringLiteral("movementId"), m.id},
            {QStringLiteral("typeLabel"), statusLabel(QStringLiteral("pt"), m.movementType)},
            {QStringLiteral("movementType"), m.movementType},
            {QStringLiteral("reason"), m.reason.value_or(QString())},
            {QStringLiteral("quantityText"), formatQuantity(m.quantityMilli)},
            {QStringLiteral("incoming"), m.quantityMilli > 0},
        }));
    }
    movements_.setRows(std::move(movementRows));
    // One zone for purchases, sales and history, so their times agree.
    const QTimeZone zone = shopZone();
    purchases_.setRows(documentRows(loaded.purchases, QStringLiteral(" × "), zone));
    sales_.setRows(documentRows(loaded.sales, QStringLiteral(" · "), zone));

    std::vector<ResultRow> historyRows;
    for (const AuditLog &row : loaded.history) {
        historyRows.push_back(ResultRow::fromPairs({
            {QStringLiteral("auditId"), row.id},
            {QStringLiteral("action"), row.action},
            {QStringLiteral("timeText"), formatDateTime(row.createdAt, zone)},
        }));
    }
    history_.setRows(std::move(historyRows));

    // The lists above are filled before the signals go out, so a listener that reacts to Ready
    // finds the new rows in these tabs.
    state_ = Ready;
    emit productChanged();
    emit stateChanged();
    if (first)
        watchStock();
}

// Called by apply once product_ is set, as the stream is opened for that product. Storing the new
// stream replaces the one of the product shown before, and a delivery replaces the whole list.
void ProductDetailModel::watchStock()
{
    if (!db() || !product_)
        return;
    stockStream_ = ProductQueries(*db()).watchStockByWarehouse(*product_, this, [this](const std::vector<WarehouseStock> &rows) {
        std::vector<ResultRow> out;
        qint64 total = 0;
        for (const WarehouseStock &row : rows) {
            total += row.quantityMilli;
            // The number goes beside its text in thousandths, the unit setQuantity expects for
            // shownMilli.
            out.push_back(ResultRow::fromPairs({
                {QStringLiteral("warehouseId"), row.warehouseId},
                {QStringLiteral("name"), row.name},
                {QStringLiteral("quantityText"), formatQuantity(row.quantityMilli)},
                {QStringLiteral("quantityMilli"), row.quantityMilli},
            }));
        }
        stock_.setRows(std::move(out));
    });
}

// Pages by raising the limit and reading again from the start, not by fetching just the next part.
void ProductDetailModel::loadMoreMovements()
{
    // Fewer rows than the limit mean the last read reached the end: with a limit of 50, 37 rows
    // stop here and 50 go on. A second call during the reload stops too, because the limit has
    // already grown past the rows shown.
    if (state_ != Ready || movements_.count() < movementLimit_)
        return;
    movementLimit_ += kMovementPage;
    reload();
}

void ProductDetailModel::setQuantity(const QString &warehouseId, qint64 shownMilli, const QString &quantity,
                                     const QString &reason)
{
    if (!db() || !product_ || busy() || !allow(kAdjust))
        return;
    const Result<qint64> wanted = parseNewQuantity(quantity);
    if (wanted.isFailure()) {
        failForm(wanted.failure());
        return;
    }
    SetQuantityInput input{*product_, warehouseId, shownMilli, wanted.value(), reason, {}};
    setBusy(true);
    async::onOwner(db()->run([input, &uuids = uuids(), &clock = clock()](AppDatabase &db) mutable -> Result<qint64> {
            // The user is looked up in the database, so this waits until the job is on the worker;
            // the lambda is mutable because it writes to its own copy of input.
            input.userId = currentSessionUser(db).id;
            DeferredAlertRefresher refresher(db, clock, uuids);
            return ProductCatalog(db, refresher, uuids, clock).setQuantity(input);
        }),
        this, [this](QFuture<Result<qint64>> done) {
            setBusy(false);
            const Result<qint64> result = futureResult(done, InventoryLedger::kStorageMessage);
            if (result.isFailure()) {
                failForm(result.failure());
                return;
            }
            emit formDone();
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Quantidade atualizada com movimento de ajuste."));
            emit changed();
            // Brings the new total and the movements up to date; the stock tab has its own stream.
            reload();
        });
}

void ProductDetailModel::setBarcodeExpiry(const QString &barcodeId, const QString &day)
{
    // An empty text or a day that does not exist, such as 31 February, gives an invalid date and
    // the call ends without a message. An expiry is therefore set here, not removed.
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (!db() || !date.isValid() || !allow(kUpdate))
        return;
    async::onOwner(db()->run([barcodeId, date, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return ProductCatalog(db, AlertRefresher::none(), uuids, clock).setBarcodeExpiry(barcodeId, date); }),
        this, [this](QFuture<Result<void>> done) {
            const Result<void> result = futureResult(done, ProductCatalog::kExpiryMessage);
            if (result.isFailure()) {
                if (alerts())
                    alerts()->showAppFailure(this, result.failure());
                return;
            }
            emit changed();
            reload();
        });
}

void ProductDetailModel::attachImage(const QString &title, const QStringList &nameFilters)
{
    if (!product_ || !allow(kUpdate))
        return;
    // The callback runs once a picture has been picked, which can be much later, so attach checks
    // the database and the product again.
    pickProductImage(files(), alerts(), this, title, nameFilters, [this](const QString &path) { attach(path); });
}

void ProductDetailModel::attach(const QString &path)
{
    if (!db() || !product_)
        return;
    // A copy, because a reload may replace product_ while the job runs.
    const Product product = *product_;
    setBusy(true);
    async::onOwner(db()->run([product, path, &clock = clock()](AppDatabase &db) { return ProductImageService(db, {}, clock).attach(product, path); }),
        this, [this](QFuture<Result<QString>> done) {
            setBusy(false);
            const Result<QString> result = futureResult(done, QStringLiteral("Não foi possível guardar a imagem."));
            if (result.isFailure()) {
                if (alerts())
                    alerts()->showAppFailure(this, result.failure());
                return;
            }
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Imagem adicionada."));
            emit changed();
            reload();
        });
}

void ProductDetailModel::archive()
{
    if (!db() || !product_ || busy() || !allow(kDelete))
        return;
    const QString id = product_->id;
    setBusy(true);
    async::onOwner(db()->run([id, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return ProductCatalog(db, AlertRefresher::none(), uuids, clock).archive(id); }),
        this, [this](QFuture<Result<void>> done) {
            setBusy(false);
            const Result<void> result = futureResult(done, ProductCatalog::kArchiveMessage);
            if (result.isFailure()) {
                if (alerts())
                    alerts()->showAppFailure(this, result.failure());
                return;
            }
            // There is no reload and no changed here: the listeners of archived decide what the
            // page does next.
            emit archived();
        });
}

} // namespace korvane

#include "moc_product_detail_model.cpp"
