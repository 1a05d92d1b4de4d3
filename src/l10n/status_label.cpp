#include "l10n/status_label.h"

#include "l10n/app_text_tables.h"
#include "l10n/localized_text.h"

namespace korvane {

QString statusLabel(const QString &languageCode, const QString &code)
{
    const auto &labels = appTextTables().statusLabels;
    const auto found = labels.constFind(code);
    if (found == labels.cend())
        return code;
    return languageCode == u"en" ? found->english : found->portuguese;
}

QString statusLabel(const QLocale &locale, const QString &code)
{
    return statusLabel(appLanguageCode(locale), code);
}

} // namespace korvane
