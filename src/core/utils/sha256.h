#pragma once

#include "core/utils/durable_file.h"

#include <QByteArray>
#include <QString>

namespace korvane {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
QString sha256Hex(const QByteArray &bytes);
// SHA-256 of the text's UTF-8 bytes.
QString sha256Hex(const QString &text);
// SHA-256 of a file's bytes, read in pieces (a backup need not fit in
// memory). Throws std::runtime_error naming the file when it cannot be read.
QString sha256HexOfFile(const QString &path, const ByteProgress &progress = {});

} // namespace korvane
