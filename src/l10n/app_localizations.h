#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <utility>

namespace korvane {

// The labels of the main window's destinations, one subclass per language.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    // "en" or "pt".
    const QString &localeName() const { return localeName_; }

    virtual QString navDashboard() const = 0; // "/dashboard"
    virtual QString navProducts() const = 0;  // "/products"
    virtual QString navInventory() const = 0; // "/inventory"
    virtual QString navSales() const = 0;     // "/sales"
    virtual QString navSettings() const = 0;  // "/settings"

    // The object of the locale's language; the application's locale is always
    // one of supportedLocales(), anything else throws as lookupAppLocalizations.
    static const AppLocalizations &of(const QLocale &locale);
    static QList<QLocale> supportedLocales();

protected:
    explicit AppLocalizations(QString localeName) : localeName_(std::move(localeName)) {}

private:
    QString localeName_;
};

class AppLocalizationsPt final : public AppLocalizations {
public:
    AppLocalizationsPt() : AppLocalizations(QStringLiteral("pt")) {}
    QString navDashboard() const override;
    QString navProducts() const override;
    QString navInventory() const override;
    QString navSales() const override;
    QString navSettings() const override;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(QStringLiteral("en")) {}
    QString navDashboard() const override;
    QString navProducts() const override;
    QString navInventory() const override;
    QString navSales() const override;
    QString navSettings() const override;
};

// "en" gives the English object, "pt" the Portuguese one (both live for the
// whole run); any other language throws std::invalid_argument naming the locale.
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);

// Hands the localisation objects to the application.
class AppLocalizationsDelegate {
public:
    bool isSupported(const QLocale &locale) const;
    // Ready at once: the objects are built into the program.
    const AppLocalizations &load(const QLocale &locale) const;
    bool shouldReload(const AppLocalizationsDelegate &old) const;
};

} // namespace korvane
