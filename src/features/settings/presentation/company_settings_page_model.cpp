/*
 * Moves the company data between the database and the page's fields. Loading keeps two things: a
 * map of field values for the view and the row exactly as read, which a later save hands back so
 * that a change made in between can be detected. The logo travels separately: picking one copies
 * the file and changes the page's path, and the database learns of it only with the next save.
 * Loading and saving run on the database worker and report back through callbacks on this object.
 */
#include "features/settings/presentation/company_settings_page_model.h"

#include "core/database/database_location.h"
#include "core/network/async.h"
#include "core/utils/clock.h"
#include "core/controls/product_image_picking.h"

#include <QFileInfo>

namespace korvane {

namespace {

using Loaded = std::optional<std::pair<Company, CompanyForm>>;

} // namespace

CompanySettingsPageModel::CompanySettingsPageModel(QObject *parent) : PageViewModel(parent) {}

// The stored path can outlive its file, so existence is checked on each call; a missing file gives
// an empty URL instead of one that cannot be loaded.
QUrl CompanySettingsPageModel::logoSource() const
{
    if (!logoPath_ || !QFileInfo::exists(*logoPath_))
        return {};
    return QUrl::fromLocalFile(*logoPath_);
}

void CompanySettingsPageModel::reload()
{
    if (!db())
        return;
    // Clears an earlier failure so a retry starts clean. loaded_ is left alone: during a repeated
    // read the page keeps the values it already has.
    failed_ = false;
    emit loadedChanged();
    async::onOwner(db()->run([](AppDatabase &db) { return CompanySettings(db).load(); }),
        this, [this](QFuture<Loaded> done) {
            Loaded found;
            try {
                found = done.result();
            } catch (const std::exception &e) {
                failed_ = true;
                emit loadedChanged();
                showReadError(e);
                return;
            }
            // The read worked but there is no company row to edit. The page is marked failed
            // without an alert, and read_ is not set.
            if (!found) {
                failed_ = true;
                emit loadedChanged();
                return;
            }
            read_ = found->first;
            const CompanyForm &f = found->second;
            form_ = {{QStringLiteral("tradeName"), f.tradeName},       {QStringLiteral("subtitle"), f.subtitle},
                     {QStringLiteral("legalName"), f.legalName},       {QStringLiteral("taxId"), f.taxId},
                     {QStringLiteral("phone"), f.phone},               {QStringLiteral("email"), f.email},
                     {QStringLiteral("address"), f.address},           {QStringLiteral("receiptFooter"), f.receiptFooter},
                     {QStringLiteral("currencyCode"), f.currencyCode}};
            logoPath_ = f.logoPath;
            loaded_ = true;
            emit loadedChanged();
            emit logoChanged();
        });
}

// A folder set through setDocumentsDirectory takes precedence over the platform's. It is resolved
// before the picker opens and captured by value, so the copy goes to the folder in force at that
// moment.
void CompanySettingsPageModel::pickLogo()
{
    const QString documents =
        documents_.isEmpty() ? DatabaseLocation::platform().documentsDirectory : documents_;
    pickProductImage(files(), alerts(), this, translated(QStringLiteral("Logotipo da empresa")),
                     {translated(QStringLiteral("Imagens")) + QStringLiteral(" (*.png *.jpg *.jpeg *.webp)")},
                     [this, documents](const QString &picked) {
                         const Result<QString> copied = CompanySettings::copyLogo(picked, documents);
                         if (copied.isFailure()) {
                             showFailure(copied.failure());
                             return;
                         }
                         // Only the page's state changes here; leaving without saving keeps the
                         // old path in the database.
                         logoPath_ = copied.value();
                         emit logoChanged();
                     });
}

void CompanySettingsPageModel::save(const QVariantMap &fields)
{
    // read_ is empty until a load has succeeded, so default values can never be written over a row
    // that was not read.
    if (!db() || !read_ || busy() || !allow(QStringLiteral("settings.manage")))
        return;
    CompanyForm form;
    form.tradeName = fields.value(QStringLiteral("tradeName")).toString();
    // The domain save would also write nothing for a blank name; stopping here avoids the busy
    // state and a worker job.
    if (form.tradeName.trimmed().isEmpty())
        return;
    form.subtitle = fields.value(QStringLiteral("subtitle")).toString();
    form.legalName = fields.value(QStringLiteral("legalName")).toString();
    form.taxId = fields.value(QStringLiteral("taxId")).toString();
    form.phone = fields.value(QStringLiteral("phone")).toString();
    form.email = fields.value(QStringLiteral("email")).toString();
    form.address = fields.value(QStringLiteral("address")).toString();
    form.receiptFooter = fields.value(QStringLiteral("receiptFooter")).toString();
    form.currencyCode = fields.value(QStringLiteral("currencyCode")).toString();
    // The logo is not among the submitted fields; it comes from the load or the last successful
    // pick.
    form.logoPath = logoPath_;
    // Copied for the worker, so the job does not touch a member that belongs to this object's
    // thread.
    const Company read = *read_;
    const Timestamp now = clock().nowUtc();
    setBusy(true);
    async::onOwner(db()->run([read, form, now](AppDatabase &db) { return CompanySettings(db).save(read, form, now); }),
        this, [this](QFuture<Result<bool>> done) {
            setBusy(false);
            const Result<bool> result = resultOf(done, CompanySettings::kStorageMessage);
            if (result.isFailure()) {
                showFailure(result.failure());
                return;
            }
            if (!result.value())
                return;
            // The save raised the stored version by one, so the kept row must follow. After
            // reading version 7 and saving, the database holds 8; with 7 still here, the next save
            // would be refused as stale.
            read_->version += 1;
            emit saved();
            if (alerts())
                alerts()->showAppAlert(this, QStringLiteral("Dados da empresa atualizados."));
        });
}

} // namespace korvane

#include "moc_company_settings_page_model.cpp"
