#pragma once

#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

namespace korvane {

// Qt's own texts (the file dialogs' "File name", "Filter", "Cancel", the
// standard buttons) in the program's language, from the toolkit's catalogs
// (Debian's qt6-translations-l10n). English is the toolkit's own language
// and takes none. A missing catalog leaves those texts in English. While
// installed, the default locale is the language's, for the dates and sizes
// those controls write.
class ToolkitTranslations {
public:
    ToolkitTranslations() = default;
    ToolkitTranslations(const ToolkitTranslations &) = delete;
    ToolkitTranslations &operator=(const ToolkitTranslations &) = delete;
    ~ToolkitTranslations();

    // Loads the catalogs of "pt" or "en", in place of those in use.
    void setLanguage(const QString &language);
    // Whether the application translates through them.
    void setInstalled(bool installed);
    // How many catalogs are loaded for the language.
    int loadedCount() const { return int(catalogs_.size()); }

private:
    void install(bool on);

    QString language_;
    bool installed_ = false;
    std::vector<std::unique_ptr<QTranslator>> catalogs_;
};

} // namespace korvane
