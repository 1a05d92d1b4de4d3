/*
 * Supplies the navigation labels in Portuguese and English and picks the set that fits a locale.
 * Both AppLocalizations::of and the delegate's load go through lookupAppLocalizations, which holds
 * the two shared objects. A new language must be added to supportedLocales, the lookup and
 * isSupported together, or they will disagree.
 */
#include "l10n/app_localizations.h"

#include "l10n/localized_text.h"

#include <stdexcept>

namespace korvane {

QString AppLocalizationsPt::navDashboard() const { return QStringLiteral("Visão geral"); }
QString AppLocalizationsPt::navProducts() const { return QStringLiteral("Produtos"); }
QString AppLocalizationsPt::navInventory() const { return QStringLiteral("Stock"); }
QString AppLocalizationsPt::navSales() const { return QStringLiteral("Vendas"); }
QString AppLocalizationsPt::navSettings() const { return QStringLiteral("Configurações"); }

QString AppLocalizationsEn::navDashboard() const { return QStringLiteral("Overview"); }
QString AppLocalizationsEn::navProducts() const { return QStringLiteral("Products"); }
QString AppLocalizationsEn::navInventory() const { return QStringLiteral("Inventory"); }
QString AppLocalizationsEn::navSales() const { return QStringLiteral("Sales"); }
QString AppLocalizationsEn::navSettings() const { return QStringLiteral("Settings"); }

const AppLocalizations &AppLocalizations::of(const QLocale &locale)
{
    return lookupAppLocalizations(locale);
}

QList<QLocale> AppLocalizations::supportedLocales()
{
    return {QLocale(QLocale::English), QLocale(QLocale::Portuguese)};
}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale)
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const AppLocalizationsEn english;
    static const AppLocalizationsPt portuguese;

    // Only the language counts, not the region: pt_BR and pt_PT both give "pt" and share one
    // object.
    const QString language = appLanguageCode(locale);
    if (language == u"en")
        return english;
    if (language == u"pt")
        return portuguese;
    throw std::invalid_argument("AppLocalizations has no texts for the unsupported locale \""
                                + locale.bcp47Name().toStdString()
                                + "\"; the supported languages are en and pt.");
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale) const
{
    // Lets a caller test a locale first, as load() throws for the ones refused here.
    const QString language = appLanguageCode(locale);
    return language == u"en" || language == u"pt";
}

const AppLocalizations &AppLocalizationsDelegate::load(const QLocale &locale) const
{
    return lookupAppLocalizations(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate &) const
{
    // The texts are fixed at build time, so a new delegate has nothing different to offer.
    return false;
}

} // namespace korvane
