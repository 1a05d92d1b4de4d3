#pragma once

#include <QString>

#include <atomic>

namespace korvane {

// "PRAGMA quick_check" of the whole file at path, on a read-only connection
// of its own, so the program's connection keeps serving meanwhile. The bytes
// the check has read so far are added to *bytesRead as it goes (from the
// checking thread), for a progress shown elsewhere. True for the lone answer
// "ok"; damage bad enough to stop the check throws DatabaseError.
bool quickCheckFile(const QString &path, std::atomic<qint64> *bytesRead = nullptr);

} // namespace korvane
