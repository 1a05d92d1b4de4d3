#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace korvane {

// What the company page edits: the shop's own row and the subtitle the main
// window shows under the trade name.
struct CompanyForm {
    QString tradeName;
    QString subtitle;
    QString legalName;
    QString taxId;
    QString phone;
    QString email;
    QString address;
    QString receiptFooter;
    QString currencyCode = QStringLiteral("MZN");
    std::optional<QString> logoPath;
};

class CompanySettings {
public:
    static inline const QString kSubtitleKey = QStringLiteral("branding.subtitle");
    static inline const QString kDefaultSubtitle = QStringLiteral("Gestão de Stock");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível guardar os dados da empresa.");
    static inline const QString kStaleMessage =
        QStringLiteral("Os dados da empresa foram alterados entretanto. Abra a página de novo para os ver.");
    static inline const QString kLogoMessage = QStringLiteral("Não foi possível copiar o logotipo.");
    static inline const QStringList kCurrencies = {QStringLiteral("MZN"), QStringLiteral("USD"), QStringLiteral("EUR"),
                                                   QStringLiteral("ZAR")};

    explicit CompanySettings(AppDatabase &db) : db_(db) {}

    // The form as stored: the company row and the subtitle.
    std::optional<std::pair<Company, CompanyForm>> load();

    // Writes the form over the row read as `read` (version + 1), and the
    // subtitle, in one transaction. A blank trade name writes nothing and
    // succeeds with false; a row changed since it was read is refused.
    Result<bool> save(const Company &read, const CompanyForm &form, Timestamp now);

    // Copies the picked picture to <documents>/company_branding/logo.<ext>,
    // replacing an earlier one of that extension; returns the copy's path.
    static Result<QString> copyLogo(const QString &picked, const QString &documents);

private:
    AppDatabase &db_;
};

} // namespace korvane
