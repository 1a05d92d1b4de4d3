/*
 * Collects what a new product needs, creates it on the database worker and leads the user through
 * the messages that follow. start has to succeed before save: it fills the company and device ids
 * and the unit rows that save and precisionOf rely on, besides the three pick lists. quickCreate
 * swaps in a fresh category or brand list in between. save checks the typed text on the calling
 * thread, then hands a parsed copy to the worker. A new product is announced at once with created,
 * while finished waits for the picture's message and the success message.
 */
#include "features/products/presentation/new_product_form_model.h"

#include "core/controls/permission_gate.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/printing/label_pdf.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/alerts/domain/alert_service.h"
#include "features/categories/domain/category_brand_service.h"
#include "features/products/domain/product_form.h"
#include "features/products/presentation/product_choice_rows.h"
#include "features/products/domain/product_queries.h"
#include "core/controls/product_image_picking.h"

namespace korvane {

namespace {

const QString kCreate = QStringLiteral("products.create");
const QString kUpdate = QStringLiteral("products.update");
const QString kUnexpected = QStringLiteral("Não foi possível concluir o cadastro do produto.");

} // namespace

NewProductFormModel::NewProductFormModel(QObject *parent)
    : PageViewModel(parent), categories_(product_choices::columns(), product_choices::kValue),
      brands_(product_choices::columns(), product_choices::kValue),
      units_(product_choices::unitColumns(), product_choices::kValue)
{
}

// saving has no signal of its own: its property is declared to notify through busyChanged. It is
// separate from the flag that start raises with setBusy.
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
                // Thrown here to land in the catch below, so a missing company row ends like a
                // failed read: message shown, ready not emitted.
                if (!choices.company)
                    throw DatabaseError(QStringLiteral("No company row"));
                companyId_ = choices.company->id;
                deviceId_ = choices.company->deviceId;
                categories_.setRows(product_choices::entries(choices.categories));
                brands_.setRows(product_choices::entries(choices.brands));
                // The units are kept whole as well as shown, because precisionOf needs the Unit
                // and not just its label.
                unitRows_ = choices.units;
                units_.setRows(product_choices::units(unitRows_));
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "new product: the form was not read:" << e.what();
                showError(QStringLiteral("Não foi possível abrir o cadastro do produto."), errorMessage(e));
                return;
            }
            // A picture left from an earlier product is dropped before ready, so the form opens
            // without one.
            setImagePath({});
            emit ready();
        });
}

void NewProductFormModel::pickImage(const QString &title, const QStringList &nameFilters)
{
    pickProductImage(files(), alerts(), this, title, nameFilters, [this](const QString &path) { setImagePath(path); });
}

void NewProductFormModel::quickCreate(const QString &kind, const QString &name)
{
    if (!db() || name.trimmed().isEmpty() || !allowAction(permissions(), alerts(), this, kUpdate))
        return;
    // Anything other than "brand" counts as a category.
    const TaxonomyKind which = kind == QLatin1String("brand") ? TaxonomyKind::brand : TaxonomyKind::category;
    // Both come from one worker job, so the list read after the creation already holds the new
    // entry.
    struct Created {
        Result<std::optional<QString>> id;
        std::vector<TaxonomyEntry> entries;
    };
    async::onOwner(db()->run([which, name, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            CategoryBrandService service(db, uuids, clock);
            Created out{service.quickCreate(which, name), {}};
            out.entries = CategoryBrandService::choices(db, which);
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
                // The list is replaced before this, so a picker told to choose the id can find it.
                // Without an id the list is still refreshed and nothing is chosen.
                if (created.id.value())
                    emit chosen(kind, *created.id.value());
            } catch (const std::exception &e) {
                qCWarning(lcCatalog) << "new product: quick creation failed:" << e.what();
            }
        });
}

// An id that matches no unit, the empty one included, falls back to the precision
// quantityPrecision gives for no unit at all.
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
    // The text is translated with %1 and %2 still in place and filled afterwards, so one
    // translation serves all codes. 5901234123450 gives EAN-13 and 7.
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
    // The quantity is read with the precision of the chosen unit. A failure returns before saving
    // is raised, so the fields can be corrected and sent again.
    const Result<NewProductInput> read =
        ProductForm::readNew({name, barcode, salePrice, cost, wholesale, quantity, validity, categoryId, brandId, unitId},
                             precisionOf(unitId), companyId_, deviceId_);
    if (read.isFailure()) {
        alerts() ? void(alerts()->showAppFailure(this, read.failure())) : void();
        return;
    }
    // Copied now, so a picture picked later cannot change the one being saved.
    const QString picture = imagePath_;

    setSaving(true);
    async::onOwner(db()->run([input = read.value(), picture, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
            DeferredAlertRefresher refresher(db, clock, uuids);
            return ProductForm(db, refresher, uuids, clock).create(input, picture);
        }),
        this, [this, name](QFuture<ProductForm::Created> done) {
            setSaving(false);
            ProductForm::Created out;
            try {
                out = done.result();
            } catch (const std::exception &e) {
                showError(kUnexpected, errorMessage(e));
                return;
            }
            // A refusal is returned rather than thrown. Neither created nor finished is emitted
            // for it, so nothing tells the dialog to close.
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
            // A failed picture does not undo the product, so this just adds a message ahead of the
            // success.
            if (out.pictureFailure) {
                const AppFailure &failure = *out.pictureFailure;
                // The after-creation code has a complete message of its own. Other failures are
                // wrapped in context: the product exists without its picture, then the reason,
                // then the advice to add it while editing.
                const QString message =
                    failure.code() == ProductForm::kAfterCreationCode
                        ? alerts()->translated(ProductForm::kAfterCreationMessage)
                        : alerts()->translated(QStringLiteral("O produto foi criado, mas a imagem não foi guardada."))
                              + QLatin1Char(' ') + alerts()->translated(failure) + QLatin1Char(' ')
                              + alerts()->translated(QStringLiteral("Pode adicionar a imagem na edição do produto."));
                before = alerts()->showTranslatedAlert(this, AppAlerts::errorText(message, AppAlerts::failureDetails(failure)),
                                                      QStringLiteral("Operação não concluída"), AppAlerts::Error);
            }
            // Chained through futures: the success text is shown once the first message is done,
            // and finished follows that. alerts() is asked again because time has passed while a
            // message was open.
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
