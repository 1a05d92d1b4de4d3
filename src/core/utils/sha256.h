#pragma once

#include <QByteArray>
#include <QString>

namespace korvane {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
QString sha256Hex(const QByteArray &bytes);
// SHA-256 of the text's UTF-8 bytes.
QString sha256Hex(const QString &text);

} // namespace korvane
