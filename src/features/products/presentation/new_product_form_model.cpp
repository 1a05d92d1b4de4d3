#include "features/products/presentation/new_product_form_model.h"

#include "core/controls/permission_gate.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/printing/label_pdf.h"
#include "core/security/services/session_state.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/categories/domain/category_brand_service.h"
#include "features/products/domain/product_catalog.h"
#include "features/products/domain/product_form_rules.h"
#include "features/products/presentation/product_choice_rows.h"
#include "features/products/domain/product_image_service.h"
#include "features/products/domain/product_queries.h"
#include "core/controls/product_image_picking.h"
#include "core/shop/shop_context.h"

#include <QTimeZone>

namespace korvane {

namespace {

const QString kCreate = QStringLiteral("products.create");
const QString kUpdate = QStringLiteral("products.update");
const QString kNoWarehouse = QStringLiteral("Cadastre um armazém antes do produto.");
const QString kNoPrimaryWarehouse = QStringLiteral("Defina um armazém principal nas configurações.");
const QString kUnexpected = QStringLiteral("Não foi possível concluir o cadastro do produto.");
const QString kAfterCreation = QStringLiteral(
    "O produto foi criado, mas não foi possível concluir os passos seguintes. Abra o produto para verificar os dados.");
const QString kAfterCreationCode = QStringLiteral("products.after_creation");


std::optional<QString> idOrNone(const QString &id)
{
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// What a save did, from the worker back to the form.
struct SaveOutcome {
    std::optional<AppFailure> refusal; // nothing was created
    QString productId;
    std::optional<AppFailure> imageFailure; // created, the picture not stored
};

} // namespace

NewProductFormModel::NewProductFormModel(QObject *parent)
    : PageViewModel(parent), categories_(product_choices::columns(), product_choices::kValue),
      brands_(product_choices::columns(), product_choices::kValue),
      units_(product_choices::unitColumns(), product_choices::kValue)
{
}

void NewProductFormModel::setFiles(FileDialogs *files)
{
    if (files == files_)
        return;
    files_ = files;
    emit servicesChanged();
}

void NewProductFormModel::setSaving(bool saving)
{
    if (saving_ == saving)
        return;
    saving_ = saving;
    emit busyChanged();
}

void NewProductFormModel::setImagePath(const QString &path)
{
    if (imagePath_ == path)
        return;
    imagePath_ = path;
    emit imagePathChanged();
}

void NewProductFormModel::showError(const QString &message, const QString &details)
{
    if (alerts())
        alerts()->showAppError(this, message, details);
}

void NewProductFormModel::start()
{
    if (!db() || busy() || !allowAction(permissions(), alerts(), this, kCreate))
        return;
    setBusy(true);
    async::onOwner(db()->run([](AppDatabase &db) { return ProductQueries(db).newProductChoices(); }),
        this, [this](QFuture<NewProductChoices> done) {
            setBusy(false);
            try {
                const NewProductChoices choices = done.result();
                if (!choices.company)
                    throw DatabaseError(QStringLiteral("No company row"));
                companyId_ = choices.company->id;
                deviceId_ = choices.company->deviceId;
                categories_.setRows(product_choices::entries(choices.categories));
                brands_.setRows(product_choices::entries(choices.brands));
                unitRows_ = choices.units;
                units_.setRows(product_choices::units(unitRows_));
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "new product: the form was not read:" << e.what();
                showError(QStringLiteral("Não foi possível abrir o cadastro do produto."), errorMessage(e));
                return;
            }
            setImagePath({});
            emit ready();
        });
}

void NewProductFormModel::pickImage(const QString &title, const QStringList &nameFilters)
{
    pickProductImage(files_, alerts(), this, title, nameFilters, [this](const QString &path) { setImagePath(path); });
}

void NewProductFormModel::quickCreate(const QString &kind, const QString &name)
{
    if (!db() || name.trimmed().isEmpty() || !allowAction(permissions(), alerts(), this, kUpdate))
        return;
    const TaxonomyKind which = kind == QLatin1String("brand") ? TaxonomyKind::brand : TaxonomyKind::category;
    struct Created {
        Result<std::optional<QString>> id;
        std::vector<TaxonomyEntry> entries;
    };
    async::onOwner(db()->run([which, name](AppDatabase &db) {
            CategoryBrandService service(db);
            Created out{service.quickCreate(which, name), {}};
            out.entries = service.choices(which);
            return out;
        }),
        this, [this, kind, which](QFuture<Created> done) {
            try {
                const Created created = done.result();
                if (created.id.isFailure()) {
                    if (alerts())
                        alerts()->showAppFailure(this, created.id.failure());
                    return;
                }
                (which == TaxonomyKind::brand ? brands_ : categories_).setRows(product_choices::entries(created.entries));
                if (created.id.value())
                    emit chosen(kind, *created.id.value());
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "new product: quick creation failed:" << e.what();
            }
        });
}

int NewProductFormModel::precisionOf(const QString &unitId) const
{
    for (const Unit &unit : unitRows_) {
        if (unit.id == unitId)
            return quantityPrecision(&unit);
    }
    return quantityPrecision(static_cast<const Unit *>(nullptr));
}

QString NewProductFormModel::barcodeNote(const QString &code) const
{
    const auto digit = eanExpectedCheckDigit(code.trimmed());
    if (!digit)
        return {};
    const QString note = QStringLiteral("Não é um %1 válido: o último dígito devia ser %2. As etiquetas sairão em "
                                        "Code 128.");
    return (alerts() ? alerts()->translated(note) : note)
        .arg(code.trimmed().size() == 13 ? QStringLiteral("EAN-13") : QStringLiteral("EAN-8"), QString::number(*digit));
}

void NewProductFormModel::save(const QString &name, const QString &barcode, const QString &salePrice,
                               const QString &cost, const QString &wholesale, const QString &quantity,
                               const QString &validity, const QString &categoryId, const QString &brandId,
                               const QString &unitId)
{
    if (saving_ || !db() || !allowAction(permissions(), alerts(), this, kCreate))
        return;
    if (name.trimmed().isEmpty()) {
        showError(QStringLiteral("Informe o nome do produto."));
        return;
    }
    if (barcode.trimmed().isEmpty()) {
        showError(QStringLiteral("Informe o código de barras."));
        return;
    }
    const Result<NewProductPrices> prices = parseNewProductPrices(salePrice, cost, wholesale);
    if (prices.isFailure()) {
        alerts() ? void(alerts()->showAppFailure(this, prices.failure())) : void();
        return;
    }
    const Result<qint64> opening = parseQuantityField(quantity, precisionOf(unitId));
    if (opening.isFailure()) {
        alerts() ? void(alerts()->showAppFailure(this, opening.failure())) : void();
        return;
    }

    NewProductInput input;
    input.barcode = barcode;
    input.brandId = idOrNone(brandId);
    input.categoryId = idOrNone(categoryId);
    input.companyId = companyId_;
    input.costMinor = prices.value().costMinor;
    input.deviceId = deviceId_;
    const QDate day = QDate::fromString(validity, Qt::ISODate);
    if (day.isValid())
        input.expiresAt = Timestamp::fromDateTime(QDateTime(day, QTime(0, 0), QTimeZone::utc()));
    input.initialQuantityMilli = opening.value();
    input.name = name;
    input.saleMinor = prices.value().saleMinor;
    input.unitId = idOrNone(unitId);
    input.wholesaleMinor = prices.value().wholesaleMinor;
    const QString picture = imagePath_;

    setSaving(true);
    async::onOwner(db()->run([input, picture](AppDatabase &db) mutable {
            SaveOutcome out;
            const auto warehouse = ShopContext(db).primaryWarehouse(input.companyId);
            if (!warehouse) {
                // Several active and none chosen is the owner's choice to make, not a missing warehouse.
                out.refusal = ValidationFailure(ShopContext(db).activeWarehouseCount(input.companyId) > 1
                                                    ? kNoPrimaryWarehouse
                                                    : kNoWarehouse);
                return out;
            }
            input.warehouseId = warehouse->id;
            input.userId = currentSessionUser(db).id;
            DeferredAlertRefresher refresher(db);
            const Result<QString> created = ProductCatalog(db, refresher).create(input);
            if (created.isFailure()) {
                out.refusal = created.failure();
                return out;
            }
            out.productId = created.value();
            if (!picture.isEmpty()) {
                try {
                    // The picture is stored under the new product's id.
                    Product product;
                    product.id = out.productId;
                    const Result<QString> attached = ProductImageService(db).attach(product, picture);
                    if (attached.isFailure())
                        out.imageFailure = attached.failure();
                } catch (...) {
                    out.imageFailure = StorageFailure(kAfterCreationCode, kAfterCreation, {}, std::current_exception());
                }
            }
            return out;
        }),
        this, [this, name](QFuture<SaveOutcome> done) {
            setSaving(false);
            SaveOutcome out;
            try {
                out = done.result();
            } catch (const std::exception &e) {
                showError(kUnexpected, errorMessage(e));
                return;
            }
            if (out.refusal) {
                if (alerts())
                    alerts()->showAppFailure(this, *out.refusal);
                return;
            }
            emit created(out.productId);
            const QString productId = out.productId;
            if (!alerts()) {
                emit finished(productId);
                return;
            }
            const QString done_ =
                alerts()->translated(QStringLiteral("Produto \"%1\" criado com sucesso.")).arg(name.trimmed());
            // The picture's message first, then the success; the product opens after both.
            QFuture<void> before = QtFuture::makeReadyFuture();
            if (out.imageFailure) {
                const AppFailure &failure = *out.imageFailure;
                const QString message =
                    failure.code() == kAfterCreationCode
                        ? alerts()->translated(kAfterCreation)
                        : alerts()->translated(QStringLiteral("O produto foi criado, mas a imagem não foi guardada."))
                              + QLatin1Char(' ') + alerts()->translated(failure) + QLatin1Char(' ')
                              + alerts()->translated(QStringLiteral("Pode adicionar a imagem na edição do produto."));
                before = alerts()->showTranslatedAlert(this, AppAlerts::errorText(message, AppAlerts::failureDetails(failure)),
                                                      QStringLiteral("Operação não concluída"), AppAlerts::Error);
            }
            async::onOwner(before, this, [this, productId, done_] {
                if (!alerts()) {
                    emit finished(productId);
                    return;
                }
                async::onOwner(alerts()->showTranslatedAlert(this, done_), this, [this, productId] { emit finished(productId); });
            });
        });
}

} // namespace korvane

#include "moc_new_product_form_model.cpp"
