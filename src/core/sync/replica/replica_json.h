#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>

namespace korvane::replica {

// The text two values are compared by: object members sorted by key (code
// units), arrays in order, everything else in compact JSON.
QString canonicalText(const JsonValue &value);
void writeCanonical(const JsonValue &value, QString &out);
bool canonicalEqual(const JsonValue &a, const JsonValue &b);

// Strict UTF-8 decoding then JSON parsing; throws DriveFormatError with the
// parser's message.
JsonValue parseUtf8Json(const QByteArray &bytes);

} // namespace korvane::replica
