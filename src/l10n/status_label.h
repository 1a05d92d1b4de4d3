#pragma once

#include <QLocale>
#include <QString>

namespace korvane {

// The label of a status or stock movement code: English when the language is
// "en", Portuguese otherwise. A code the table does not know (letter case
// counts) comes back as it is, in every language.
QString statusLabel(const QString &languageCode, const QString &code);
QString statusLabel(const QLocale &locale, const QString &code);

} // namespace korvane
