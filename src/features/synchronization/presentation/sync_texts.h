#pragma once

#include <QString>

namespace korvane {

// A text of the Drive code (a progress step, a summary, a message) in the
// language: sentences built from a template with numbers or details reach
// English through their template, the others through the one lookup.
QString translateSyncText(const QString &language, const QString &text);

} // namespace korvane
