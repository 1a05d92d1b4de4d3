/*
 * Loads the company form, saves it back, and copies a chosen logo into the documents folder. load
 * returns the company row together with the form, and save needs that same row, because its
 * version shows whether someone else has saved in between. copyLogo only returns the new path; the
 * database learns of it when save writes form.logoPath.
 */
#include "features/settings/domain/company_settings.h"

#include "core/database/app_settings_store.h"
#include "core/shop/shop_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvane {

namespace {

// Turns a blank field into no value, so that save stores NULL rather than an empty string; load
// turns it back into empty text.
std::optional<QString> optional(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

std::optional<std::pair<Company, CompanyForm>> CompanySettings::load()
{
    const std::optional<Company> company = readCompany(db_);
    if (!company)
        return std::nullopt;
    CompanyForm form;
    form.tradeName = company->tradeName;
    // The subtitle lives in the app settings, not in the company row, which is why save has two
    // writes to keep together.
    form.subtitle = readAppSetting(db_, kSubtitleKey).value_or(kDefaultSubtitle);
    form.legalName = company->legalName.value_or(QString());
    form.taxId = company->taxId.value_or(QString());
    form.phone = company->phone.value_or(QString());
    form.email = company->email.value_or(QString());
    form.address = company->address.value_or(QString());
    form.receiptFooter = company->receiptFooter.value_or(QString());
    form.currencyCode = company->currencyCode;
    form.logoPath = company->logoPath;
    return std::make_pair(*company, form);
}

Result<bool> CompanySettings::save(const Company &read, const CompanyForm &form, Timestamp now)
{
    const QString tradeName = form.tradeName.trimmed();
    if (tradeName.isEmpty())
        return false;
    const QString subtitle = form.subtitle.trimmed().isEmpty() ? kDefaultSubtitle : form.subtitle.trimmed();
    try {
        // One transaction covers the company row and the subtitle, so neither is stored without
        // the other.
        return db_.transaction([&]() -> Result<bool> {
            // The version read with the form must still be the stored one. If two screens both
            // read version 7, the first save writes 8; the second still looks for 7, changes no
            // row and is refused. The time zone is not on the form, so the value read is written
            // back.
            const int changed = db_.execute(
                QStringLiteral("UPDATE companies SET trade_name = ?, legal_name = ?, tax_id = ?, phone = ?, "
                               "email = ?, address = ?, receipt_footer = ?, logo_path = ?, currency_code = ?, "
                               "timezone = ?, updated_at = ?, version = ? WHERE id = ? AND version = ?"),
                {tradeName, optional(form.legalName), optional(form.taxId), optional(form.phone), optional(form.email),
                 optional(form.address), optional(form.receiptFooter), form.logoPath, form.currencyCode, read.timezone,
                 now.sqlSeconds(), read.version + 1, read.id, read.version});
            // Thrown rather than returned, so the transaction is left through an exception and the
            // subtitle is never written.
            if (changed == 0)
                throw Refusal{ValidationFailure(QStringLiteral("company.stale"), kStaleMessage)};
            writeAppSetting(db_, kSubtitleKey, subtitle, now);
            return true;
        });
    } catch (const Refusal &refusal) {
        // Caught before the general handler, which would otherwise report a stale form as a
        // storage error.
        return refusal.failure;
    } catch (...) {
        return StorageFailure(kStorageMessage, std::current_exception());
    }
}

Result<QString> CompanySettings::copyLogo(const QString &picked, const QString &documents)
{
    const QString folder = documents + QStringLiteral("/company_branding");
    // The target keeps the picked file's last extension in lower case: "Foto.PNG" is copied to
    // "logo.png", by way of "logo.png.part".
    const QString extension = QFileInfo(picked).suffix().toLower();
    const QString target = folder + QStringLiteral("/logo.") + extension;
    const QString part = target + QStringLiteral(".part");
    // The old logo stays until the new copy is whole.
    QFile::remove(part);
    // QFile::copy does not overwrite, so a part file left by an interrupted copy had to be removed
    // first.
    if (!QDir().mkpath(folder) || !QFile::copy(picked, part))
        return StorageFailure(kLogoMessage, std::make_exception_ptr(std::runtime_error(
                                                 QStringLiteral("cannot copy %1").arg(picked).toStdString())));
    // QFile::rename does not replace an existing file either, so the target name must be free.
    // This comes only after the copy has succeeded.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        return StorageFailure(kLogoMessage, std::make_exception_ptr(std::runtime_error(
                                                 QStringLiteral("cannot replace %1").arg(target).toStdString())));
    }
    return target;
}

} // namespace korvane
