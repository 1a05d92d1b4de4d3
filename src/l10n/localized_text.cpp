/*
 * Turns the program's Portuguese texts into the user's language, using the tables from
 * appTextTables. Lookups go from the narrowest match to the loosest: whole phrases, screen
 * phrases, then fragments. Failures take the same path, except that coded ones are translated
 * before their values go in.
 */
#include "l10n/localized_text.h"

#include "l10n/app_text_tables.h"

#include "core/errors/result.h"

namespace korvane {

QString appLanguageCode(const QLocale &locale)
{
    return QLocale::languageToCode(locale.language());
}

QString translateAppText(const QString &languageCode, const QString &text)
{
    // Source texts are already Portuguese, so other languages return before the tables are even
    // loaded.
    if (languageCode != u"en")
        return text;

    const AppTextTables &tables = appTextTables();
    const auto exact = tables.exactPhrases.constFind(text);
    if (exact != tables.exactPhrases.cend())
        return exact.value();
    const auto screen = tables.screenPhrases.constFind(text);
    if (screen != tables.screenPhrases.cend())
        return screen.value();

    // Texts built at run time reach English through their first known piece only.
    for (const auto &[portuguese, english] : tables.fragments) {
        if (text.contains(portuguese))
            return QString(text).replace(portuguese, english);
    }
    return text;
}

bool isAppText(const QString &portuguese)
{
    const AppTextTables &tables = appTextTables();
    return tables.exactPhrases.contains(portuguese) || tables.screenPhrases.contains(portuguese);
}

QString translateAppText(const QLocale &locale, const QString &text)
{
    return translateAppText(appLanguageCode(locale), text);
}

QString translateFailure(const QString &languageCode, const AppFailure &failure)
{
    // Without both a code and values there is nothing to fill in, so the finished message is
    // looked up.
    if (failure.code().isEmpty() || failure.args().isEmpty())
        return translateAppText(languageCode, failure.message());
    // The template must be translated first: once its values are filled in, the sentence would no
    // longer equal its key in the table.
    return AppFailure::fill(translateAppText(languageCode, failure.messageTemplate()), failure.args());
}

} // namespace korvane
