#pragma once

#include <QLocale>
#include <QString>

namespace korvane {

// The label of a stored code (status, stock or cash movement type, payment
// method): English when the language is "en", Portuguese otherwise. The
// refund codes of returns and reversals ("refund_cash", "refund:card",
// "refund:refund_cash") are labelled by their kind and method. A code the
// table does not know (letter case counts) comes back as it is.
QString statusLabel(const QString &languageCode, const QString &code);
QString statusLabel(const QLocale &locale, const QString &code);

} // namespace korvane
