#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace korvane {

// The line printed for one log record: level name, a blank, the logger's
// name, ": " and the message. Records below INFO (Qt's debug) print nothing.
std::optional<QString> formatLogRecord(QtMsgType type, const char *logger, const QString &message);

// Sends every record at INFO or above to the debug output in that form.
void installAppLogging();

} // namespace korvane
