#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace korvane {

// Bytes done of a known total, for the progress of long file work.
using ByteProgress = std::function<void(qint64 done, qint64 total)>;

// Writes bytes to path, creating or replacing the file, and returns once
// they have reached the disk. Throws std::runtime_error naming the path; a
// file it would replace stays whole until the new one is.
void writeFileDurably(const QString &path, const QByteArray &bytes);
// Flushes the bytes of an existing file to the disk.
void syncFileToDisk(const QString &path);
// Copies from to to (created or replaced) in pieces, flushed to the disk.
// Throws std::runtime_error naming the file that failed; a file it would
// replace stays whole until the copy is.
void copyFileDurably(const QString &from, const QString &to, const ByteProgress &progress = {});
// Flushes a folder's entries (a rename into it) to the disk; a no-op where
// the platform has no such call.
void syncFolderToDisk(const QString &folder);

} // namespace korvane
