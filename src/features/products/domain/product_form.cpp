/*
 * Turns the raw text of the new-product dialog and the edit page into catalog inputs, then writes
 * those inputs through the catalog. The two static reads take no database: each returns the first
 * refusal it meets, or a filled input for create or update. The saves add what a form does not
 * carry: the signed-in user and, for a new product, the warehouse. The product is written first
 * and its picture second, as separate steps, so a picture that fails leaves a stored product
 * behind and is reported apart from a refusal.
 */
#include "features/products/domain/product_form.h"

#include "core/database/app_database.h"
#include "core/security/services/session_state.h"
#include "core/shop/shop_context.h"
#include "features/products/domain/product_form_rules.h"
#include "features/products/domain/product_image_service.h"

#include <QDate>
#include <QTimeZone>

namespace korvane {

namespace {

std::optional<QString> idOrNone(const QString &id)
{
    // An empty id stands for no choice; it becomes no value here, so the catalog gets a missing
    // reference and not an id of zero length.
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

} // namespace

ProductForm::ProductForm(AppDatabase &db, AlertRefresher &alerts, UuidGenerator &uuids, const Clock &clock)
    : db_(db), alerts_(alerts), uuids_(uuids), clock_(clock)
{
}

Result<NewProductInput> ProductForm::readNew(const NewProductFields &fields, int precision, const QString &companyId,
                                             const QString &deviceId)
{
    // Trimming serves only the test for blank: the name and the barcode go on as typed, outer
    // spaces included.
    if (fields.name.trimmed().isEmpty())
        return ValidationFailure(QStringLiteral("Informe o nome do produto."));
    if (fields.barcode.trimmed().isEmpty())
        return ValidationFailure(QStringLiteral("Informe o código de barras."));
    const Result<NewProductPrices> prices = parseNewProductPrices(fields.salePrice, fields.cost, fields.wholesale);
    if (prices.isFailure())
        return prices.failure();
    const Result<qint64> opening = parseQuantityField(fields.quantity, precision);
    if (opening.isFailure())
        return opening.failure();

    NewProductInput input;
    input.barcode = fields.barcode;
    input.brandId = idOrNone(fields.brandId);
    input.categoryId = idOrNone(fields.categoryId);
    input.companyId = companyId;
    input.costMinor = prices.value().costMinor;
    input.deviceId = deviceId;
    // An empty text gives an invalid QDate, which leaves the expiry unset. A valid day is kept as
    // its midnight in UTC, so the stored value does not shift with the time zone of the machine.
    const QDate day = QDate::fromString(fields.validity, Qt::ISODate);
    if (day.isValid())
        input.expiresAt = Timestamp::fromDateTime(QDateTime(day, QTime(0, 0), QTimeZone::utc()));
    input.initialQuantityMilli = opening.value();
    input.name = fields.name;
    input.saleMinor = prices.value().saleMinor;
    input.unitId = idOrNone(fields.unitId);
    input.wholesaleMinor = prices.value().wholesaleMinor;
    return input;
}

// The product goes into the input as the caller loaded it, with the edited values beside it in
// fields. What can be refused is read first (prices, stock limits, weight, stock); the plain texts
// and flags after it cannot fail.
Result<ProductEditInput> ProductForm::readEdit(const QVariantMap &form, const Product &product,
                                               const QHash<QString, qint64> &shown, int precision)
{
    // A key absent from the map gives an invalid QVariant, whose text is empty, so a missing field
    // reads the same as a blank one.
    const auto text = [&form](const char *key) { return form.value(QString::fromLatin1(key)).toString(); };

    ProductEditInput input;
    input.product = product;
    ProductUpdateFields &f = input.fields;
    // Read in the page's order; the first refusal is the one shown.
    const std::pair<const char *, PriceField> prices[] = {{"salePrice", PriceField::sale},
                                                          {"costPrice", PriceField::cost},
                                                          {"wholesalePrice", PriceField::wholesale},
                                                          {"minimumPrice", PriceField::minimum}};
    // Runs parallel to prices: entry i here receives what entry i there reads. Reorder or extend
    // the two together, and the loop's bound of 4 with them.
    qint64 *targets[] = {&f.saleMinor, &f.costMinor, &f.wholesaleMinor, &f.minimumPriceMinor};
    for (int i = 0; i < 4; ++i) {
        const Result<qint64> price = parseEditPrice(text(prices[i].first), prices[i].second);
        if (price.isFailure())
            return price.failure();
        *targets[i] = price.value();
    }
    const Result<qint64> minimum = parseQuantityField(text("minimumStock"), precision);
    if (minimum.isFailure())
        return minimum.failure();
    const Result<qint64> maximum = parseQuantityField(text("maximumStock"), precision);
    if (maximum.isFailure())
        return maximum.failure();
    const Result<std::optional<qint64>> weight = parseWeightField(text("weight"));
    if (weight.isFailure())
        return weight.failure();
    f.minimumStockMilli = minimum.value();
    f.maximumStockMilli = maximum.value();
    f.weightMilli = weight.value();

    f.trackStock = form.value(QStringLiteral("trackStock")).toBool();
    const QString warehouseId = text("warehouseId");
    // With tracking off the stock text is not read at all: a bad one refuses nothing, and both
    // quantities stay without a value, so no stock change is asked for.
    if (f.trackStock) {
        // A warehouse that shown does not list counts as a balance of 0. With 5000 shown and a
        // text read as 8000, the input asks for 8000 and expects to find 5000.
        const Result<StockRequest> stock = editStockRequest(
            text("quantity"), warehouseId.isEmpty() ? 0 : shown.value(warehouseId, 0), precision, !warehouseId.isEmpty());
        if (stock.isFailure())
            return stock.failure();
        input.quantityMilli = stock.value().quantityMilli;
        input.expectedQuantityMilli = stock.value().expectedQuantityMilli;
    }
    input.warehouseId = idOrNone(warehouseId);

    f.name = text("name");
    f.sku = text("sku");
    f.barcode = text("barcode");
    f.description = text("description");
    f.location = text("location");
    f.shelf = text("shelf");
    f.categoryId = idOrNone(text("categoryId"));
    f.brandId = idOrNone(text("brandId"));
    f.unitId = idOrNone(text("unitId"));
    const QString type = text("productType");
    // A form without a type counts as a simple product.
    f.productType = type.isEmpty() ? QStringLiteral("simple") : type;
    f.allowNegativeStock = form.value(QStringLiteral("allowNegativeStock")).toBool();
    f.active = form.value(QStringLiteral("active")).toBool();
    f.trackLots = form.value(QStringLiteral("trackLots")).toBool();
    f.trackSerials = form.value(QStringLiteral("trackSerials")).toBool();
    return input;
}

// A missing warehouse ends the creation before the catalog is called. Once the catalog has
// returned an id, refusal stays empty whatever happens to the picture, so a caller must look at
// pictureFailure too and not submit the form again for it.
ProductForm::Created ProductForm::create(NewProductInput input, const QString &picture)
{
    Created out;
    const auto warehouse = ShopContext(db_).primaryWarehouse(input.companyId);
    if (!warehouse) {
        // Several active and none chosen is the owner's choice to make, not a missing warehouse.
        out.refusal = ValidationFailure(ShopContext(db_).activeWarehouseCount(input.companyId) > 1
                                            ? kNoPrimaryWarehouseMessage
                                            : kNoWarehouseMessage);
        return out;
    }
    input.warehouseId = warehouse->id;
    // Set here and not by the form, so the opening stock is moved under whoever is signed in when
    // the save runs.
    input.userId = currentSessionUser(db_).id;
    const Result<QString> created = ProductCatalog(db_, alerts_, uuids_, clock_).create(input);
    if (created.isFailure()) {
        out.refusal = created.failure();
        return out;
    }
    out.productId = created.value();
    if (picture.isEmpty())
        return out;
    // The product exists from here on, so an exception must not escape: the caller would take it
    // for a failed creation. A failure that attach returns and anything thrown both end in
    // pictureFailure, beside the new id.
    try {
        // The picture is stored under the new product's id.
        Product product;
        // attach uses nothing but the id, so a product with no other field set is enough.
        product.id = out.productId;
        const Result<QString> attached = ProductImageService(db_, {}, clock_).attach(product, picture);
        if (attached.isFailure())
            out.pictureFailure = attached.failure();
    } catch (...) {
        out.pictureFailure = StorageFailure(kAfterCreationCode, kAfterCreationMessage, {}, std::current_exception());
    }
    return out;
}

ProductForm::Updated ProductForm::update(ProductEditInput input, const QString &picture)
{
    Updated out;
    // An edit without a stock change needs no user for a movement, so the session is not looked up
    // and userId stays as the caller gave it.
    if (input.quantityMilli)
        input.userId = currentSessionUser(db_).id;
    out.update = ProductCatalog(db_, alerts_, uuids_, clock_).updateComplete(input);
    // A refused update ends here, so its picture is not stored either.
    if (out.update.isFailure() || picture.isEmpty())
        return out;
    // The picture is stored under the product's id, which an edit never changes.
    const Result<QString> attached = ProductImageService(db_, {}, clock_).attach(input.product, picture);
    // The update is already stored at this point; out.update stays a success and only the picture
    // is reported as failed.
    if (attached.isFailure())
        out.pictureFailure = attached.failure();
    return out;
}

} // namespace korvane
