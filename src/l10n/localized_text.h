#pragma once

#include <QLocale>
#include <QString>

namespace korvane {

class AppFailure;

// The language that picks the texts of a locale: its language code after Qt's
// mapping of obsolete codes ("iw" reads as "he"). Only "en" selects English.
QString appLanguageCode(const QLocale &locale);

// The English of a Portuguese source text when the language is "en": the whole
// text from the exact-phrase table, else the first fragment of the fragment
// table that occurs in it, replaced wherever it occurs. Any other language, or
// a text the tables do not know, comes back unchanged.
QString translateAppText(const QString &languageCode, const QString &text);
QString translateAppText(const QLocale &locale, const QString &text);

// Whether the text is one of the program's own Portuguese sentences, known
// to the translation tables as a whole.
bool isAppText(const QString &portuguese);

// A failure's message in the language: a coded failure's template is
// translated and its values filled in; a plain one as translateAppText.
QString translateFailure(const QString &languageCode, const AppFailure &failure);

} // namespace korvane
