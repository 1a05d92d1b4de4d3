/*
 * Loads one product with its choices, balances and lots through a database job, turns them into
 * form texts and list rows, and sends the edited form back as one update. A new id or the services
 * becoming ready leads to reload, whose result goes through apply. That step keeps the product,
 * units and balances that save needs to interpret the form, so save does nothing until a product
 * has loaded. The database jobs leave the model's fields alone; the callbacks passed to
 * async::onOwner update them from the results. A failed read becomes the Failed state, while
 * failures to store are shown through the alerts.
 */
#include "features/products/presentation/product_edit_model.h"

#include "core/controls/permission_gate.h"
#include "core/errors/future_result.h"
#include "core/network/async.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/domain/product_form.h"
#include "features/products/domain/product_queries.h"
#include "features/products/presentation/product_choice_rows.h"
#include "core/controls/product_image_picking.h"

namespace korvane {

namespace {

// Required for saving and for a lot's expiry; kAdjust is asked for on top of it only when the form
// yields a quantity.
const QString kUpdate = QStringLiteral("products.update");
const QString kAdjust = QStringLiteral("inventory.adjust");


// The day is taken in UTC so it does not shift with the machine's time zone: 23:30 UTC on 10 March
// stays 10 March even where local clocks already read 11 March. Without a timestamp the text is
// empty.
QString dayOf(const std::optional<Timestamp> &at, const QString &format)
{
    return at ? at->toUtc().toDateTime().toUTC().date().toString(format) : QString();
}

// The keys must match the columns given to lots_ in the constructor and the row rebuilt in
// setLotExpiry. A lot expiring on 5 March 2026 gets 05/03/2026 to show and 2026-03-05 in the form
// setLotExpiry parses.
ResultRow lotRow(const Lot &lot)
{
    return ResultRow::fromPairs({
        {QStringLiteral("lotId"), lot.id},
        {QStringLiteral("batchNumber"), lot.batchNumber},
        {QStringLiteral("expiryText"), dayOf(lot.expiresAt, QStringLiteral("dd/MM/yyyy"))},
        {QStringLiteral("expiryIso"), dayOf(lot.expiresAt, QStringLiteral("yyyy-MM-dd"))},
    });
}

} // namespace

// An empty edit becomes NotFound in apply. A query that throws yields no Data at all and ends as
// Failed, which keeps the two cases apart.
struct ProductEditModel::Data {
    std::optional<ProductEditData> edit;
};

ProductEditModel::ProductEditModel(QObject *parent)
    : PageViewModel(parent),
      categories_(product_choices::columns(), product_choices::kValue),
      brands_(product_choices::columns(), product_choices::kValue),
      units_(product_choices::unitColumns(), product_choices::kValue),
      warehouses_(product_choices::columns(), product_choices::kValue),
      lots_({QStringLiteral("lotId"), QStringLiteral("batchNumber"), QStringLiteral("expiryText"),
             QStringLiteral("expiryIso")},
            QStringLiteral("lotId"))
{
}

ProductEditModel::~ProductEditModel() = default;

void ProductEditModel::servicesReady()
{
    reload();
}

// An id set before the page has started is only kept, and servicesReady does the first read with
// it. Setting the same id again does not read again; reload does.
void ProductEditModel::setProductId(const QString &id)
{
    if (id == productId_)
        return;
    productId_ = id;
    emit productIdChanged();
    if (isStarted())
        reload();
}

// Empty both before a product has loaded and for a product without a picture.
QString ProductEditModel::imagePath() const
{
    return product_ ? product_->imagePath.value_or(QString()) : QString();
}

void ProductEditModel::setSaving(bool saving)
{
    if (saving_ == saving)
        return;
    saving_ = saving;
    emit savingChanged();
}

void ProductEditModel::fail(const AppFailure &failure)
{
    if (alerts())
        alerts()->showAppFailure(this, failure);
}

void ProductEditModel::reload()
{
    if (!db())
        return;
    const QString id = productId_;
    async::onOwner(db()->run([id](AppDatabase &db) { return Data{ProductQueries(db).editData(id)}; }),
        this, [this, id](QFuture<Data> done) {
            // The id can change while the query runs. This result then belongs to the former
            // product and is dropped, as setProductId has already asked for the new one.
            if (id != productId_)
                return;
            // result() rethrows what the job threw, so it has to be called inside the try.
            try {
                apply(done.result());
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "product edit: not read:" << e.what();
                state_ = Failed;
                emit stateChanged();
            }
        });
}

void ProductEditModel::apply(const Data &data)
{
    if (!data.edit) {
        // Without a product, save returns at once and imagePath is empty.
        product_.reset();
        state_ = NotFound;
        emit stateChanged();
        return;
    }
    const ProductEditData &edit = *data.edit;
    const Product &p = edit.product;
    product_ = p;
    // Kept beyond filling the lists: precisionOf searches the units, and balanceText and save use
    // the balances.
    unitRows_ = edit.units;
    balances_ = edit.balances;
    namespace choices = product_choices;
    categories_.setRows(choices::withNone(choices::columns(), choices::entries(edit.categories)));
    brands_.setRows(choices::withNone(choices::columns(), choices::entries(edit.brands)));
    units_.setRows(choices::withNone(choices::unitColumns(), choices::units(unitRows_)));
    std::vector<ResultRow> warehouses;
    for (const Warehouse &w : edit.warehouses)
        warehouses.push_back(choices::entry(w.id, w.name));
    warehouses_.setRows(choices::withNone(choices::columns(), std::move(warehouses)));
    // The form starts on the first warehouse, and its quantity text below is that warehouse's
    // balance. With no warehouses the id is empty and the quantity is that of zero.
    const QString warehouseId = edit.warehouses.empty() ? QString() : edit.warehouses.front().id;

    loaded_ = QVariantMap{
        {QStringLiteral("name"), p.name},
        {QStringLiteral("sku"), p.sku.value_or(QString())},
        {QStringLiteral("barcode"), edit.barcodeText},
        {QStringLiteral("description"), p.description.value_or(QString())},
        // Through the one formatter, so -50 shows as -0,50 and a save reads it back unchanged.
        {QStringLiteral("salePrice"), formatMoneyInput(p.saleMinor)},
        {QStringLiteral("costPrice"), formatMoneyInput(p.costMinor)},
        {QStringLiteral("wholesalePrice"), formatMoneyInput(p.wholesaleMinor)},
        {QStringLiteral("minimumPrice"), formatMoneyInput(p.minimumPriceMinor)},
        {QStringLiteral("weight"), p.weightMilli ? formatQuantity(*p.weightMilli) : QString()},
        {QStringLiteral("minimumStock"), formatQuantity(p.minimumStockMilli)},
        {QStringLiteral("maximumStock"), formatQuantity(p.maximumStockMilli)},
        {QStringLiteral("quantity"), balanceText(warehouseId)},
        {QStringLiteral("location"), p.location.value_or(QString())},
        {QStringLiteral("shelf"), p.shelf.value_or(QString())},
        {QStringLiteral("categoryId"), p.categoryId.value_or(QString())},
        {QStringLiteral("brandId"), p.brandId.value_or(QString())},
        {QStringLiteral("unitId"), p.unitId.value_or(QString())},
        {QStringLiteral("productType"), p.productType},
        {QStringLiteral("warehouseId"), warehouseId},
        {QStringLiteral("trackStock"), p.trackStock},
        {QStringLiteral("allowNegativeStock"), p.allowNegativeStock},
        {QStringLiteral("active"), p.active},
        {QStringLiteral("trackLots"), p.trackLots},
        {QStringLiteral("trackSerials"), p.trackSerials},
    };
    std::vector<ResultRow> lots;
    for (const Lot &lot : edit.lots)
        lots.push_back(lotRow(lot));
    lots_.setRows(std::move(lots));
    state_ = Ready;
    // Comes after every assignment because loaded and imagePath also notify through this signal.
    // It is sent even if the state was Ready before, so a reload refreshes the form.
    emit stateChanged();
}

// An empty id, or a warehouse without a balance entry, counts as zero.
QString ProductEditModel::balanceText(const QString &warehouseId) const
{
    return formatQuantity(warehouseId.isEmpty() ? 0 : balances_.value(warehouseId, 0));
}

// An empty or unmatched unit id falls through to the precision quantityPrecision gives for no
// unit.
int ProductEditModel::precisionOf(const QString &unitId) const
{
    for (const Unit &unit : unitRows_) {
        if (unit.id == unitId)
            return quantityPrecision(&unit);
    }
    return quantityPrecision(static_cast<const Unit *>(nullptr));
}

// Only the path is remembered here; the picture is stored by the next save, after the product's
// own changes.
void ProductEditModel::pickImage(const QString &title, const QStringList &nameFilters)
{
    pickProductImage(files(), alerts(), this, title, nameFilters, [this](const QString &path) {
        picked_ = path;
        emit pickedImagePathChanged();
    });
}

void ProductEditModel::save(const QVariantMap &form)
{
    // saving_ turns away a second save while one is running.
    if (!db() || !product_ || saving_ || !allowAction(permissions(), alerts(), this, kUpdate))
        return;
    // The form is read against the loaded product and balances, with the precision of the unit
    // chosen in the form, not the one the product had.
    const Result<ProductEditInput> read =
        ProductForm::readEdit(form, *product_, balances_, precisionOf(form.value(QStringLiteral("unitId")).toString()));
    if (read.isFailure())
        return fail(read.failure());
    // Setting the stock is an adjustment of its own right.
    if (read.value().quantityMilli && !allowAction(permissions(), alerts(), this, kAdjust))
        return;

    const QString picture = picked_;
    setSaving(true);
    // The input and picture path are copied into the job, but uuids and clock are captured by
    // reference and must outlive it.
    async::onOwner(db()->run([input = read.value(), picture, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            DeferredAlertRefresher refresher(db, clock, uuids);
            return ProductForm(db, refresher, uuids, clock).update(input, picture);
        }),
        this, [this](QFuture<ProductForm::Updated> done) {
            ProductForm::Updated out;
            try {
                out = done.result();
            } catch (...) {
                // An exception is turned into a failed update, so the checks below handle it like
                // a returned failure.
                out.update = StorageFailure(ProductCatalog::kUpdateMessage, std::current_exception());
            }
            if (out.update.isFailure()) {
                setSaving(false);
                return fail(out.update.failure());
            }
            if (out.pictureFailure) {
                // The edit is stored; the page stays so the picture can be tried again.
                setSaving(false);
                return fail(*out.pictureFailure);
            }
            // saving_ stays true here, so another save is refused while the page leaves.
            emit saved();
        });
}

void ProductEditModel::setLotExpiry(const QString &lotId, const QString &day)
{
    // A day such as 2026-02-30 or 05/03/2026 parses to an invalid date, and the call ends without
    // a message.
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (!db() || !date.isValid() || !allowAction(permissions(), alerts(), this, kUpdate))
        return;
    async::onOwner(db()->run([lotId, date, &uuids = uuids(), &clock = clock()](AppDatabase &db) { return ProductCatalog(db, AlertRefresher::none(), uuids, clock).setLotExpiry(lotId, date); }),
        this, [this, lotId, date](QFuture<Result<void>> done) {
            const Result<void> stored = futureResult(done, ProductCatalog::kExpiryMessage);
            if (stored.isFailure())
                return fail(stored.failure());
            // Only the shown row is replaced, without a reload, which would set loaded again and
            // signal the form while it is being edited.
            std::vector<ResultRow> rows = lots_.rows();
            for (ResultRow &row : rows) {
                if (row.text(u"lotId") == lotId)
                    row = ResultRow::fromPairs({
                        {QStringLiteral("lotId"), lotId},
                        {QStringLiteral("batchNumber"), row.text(u"batchNumber")},
                        {QStringLiteral("expiryText"), date.toString(QStringLiteral("dd/MM/yyyy"))},
                        {QStringLiteral("expiryIso"), date.toString(Qt::ISODate)},
                    });
            }
            lots_.setRows(std::move(rows));
            emit lotExpiryStored(lotId);
        });
}

} // namespace korvane

#include "moc_product_edit_model.cpp"
