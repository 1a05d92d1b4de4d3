#pragma once

#include "l10n/localized_text.h"

#include <QString>

#include <functional>

namespace korvane {

// The program's Portuguese sentences in the language, in the form code below
// the pages takes its wording (Wording).
inline std::function<QString(const QString &portuguese)> appWording(const QString &languageCode)
{
    return [languageCode](const QString &portuguese) { return translateAppText(languageCode, portuguese); };
}

} // namespace korvane
