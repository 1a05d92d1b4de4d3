#include "core/controls/theme/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace korvane {

namespace {

// Texts of Qt's own dialogs that its Portuguese catalogs lack (Qt Quick's
// file dialog is newer than they are), in the catalogs' own words.
class MissingToolkitTexts : public QTranslator {
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (!context || !sourceText || qstrcmp(context, "FileDialog") != 0)
            return {};
        if (qstrcmp(sourceText, "File name") == 0)
            return QStringLiteral("Nome do arquivo");
        if (qstrcmp(sourceText, "Filter") == 0)
            return QStringLiteral("Filtro");
        // The names the window gives the dialog's unnamed parts.
        if (qstrcmp(sourceText, "Parent folder") == 0)
            return QStringLiteral("Pasta acima");
        if (qstrcmp(sourceText, "Folder") == 0)
            return QStringLiteral("Pasta");
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

ToolkitTranslations::~ToolkitTranslations()
{
    install(false);
}

void ToolkitTranslations::setLanguage(const QString &language)
{
    if (language == language_)
        return;
    language_ = language;
    install(false);
    catalogs_.clear();
    if (language == QLatin1String("pt")) {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // The shop's Portuguese is Europe's; Brazil's where Qt has no other.
        for (const char *catalog : {"qtbase", "qtdeclarative", "qtmultimedia"}) {
            for (const char *variant : {"_pt_PT", "_pt_BR", "_pt"}) {
                auto translator = std::make_unique<QTranslator>();
                if (translator->load(QLatin1String(catalog) + QLatin1String(variant), folder)) {
                    catalogs_.push_back(std::move(translator));
                    break;
                }
            }
        }
        if (!catalogs_.empty())
            catalogs_.push_back(std::make_unique<MissingToolkitTexts>());
    }
    install(installed_);
}

void ToolkitTranslations::setInstalled(bool installed)
{
    install(false);
    installed_ = installed;
    install(installed);
}

void ToolkitTranslations::install(bool on)
{
    if (!QCoreApplication::instance())
        return;
    // Qt's own controls write dates and sizes (the file dialog's "18/12/2026
    // 14:03", "1,2 KB") in the default locale: the program's language, day
    // first in both.
    if (on)
        QLocale::setDefault(language_ == QLatin1String("en") ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                               : QLocale(QLocale::Portuguese, QLocale::Mozambique));
    else
        QLocale::setDefault(QLocale::system());
    for (const auto &catalog : catalogs_) {
        if (on)
            QCoreApplication::installTranslator(catalog.get());
        else
            QCoreApplication::removeTranslator(catalog.get());
    }
}

} // namespace korvane
