#pragma once

#include "core/errors/result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace korvane {

// Puts one of the program's Portuguese sentences (a whole sentence, or a
// template with %1, %2…) into the language a code below the pages must speak
// in; a page hands in its own (translateAppText in its language). Empty:
// Portuguese as written.
using Wording = std::function<QString(const QString &portuguese)>;

// The sentence made from its template in the wording's language, the values
// filled in afterwards (a value is never looked up).
inline QString worded(const Wording &words, const QString &pattern, const QStringList &values = {})
{
    return AppFailure::fill(words ? words(pattern) : pattern, values);
}

// A sentence as it was built: its Portuguese template and the values for its
// markers, so that it can be worded again later (a recorded failure shown in
// the language of the day).
struct Sentence {
    QString pattern;
    QStringList values;

    QString in(const Wording &words) const { return worded(words, pattern, values); }
};

} // namespace korvane
