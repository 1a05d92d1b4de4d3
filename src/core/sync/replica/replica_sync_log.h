#pragma once

#include <QLoggingCategory>

namespace korvane {

// The Drive replica's diagnostics (how long each step took); defined in
// drive_replica_sync.cpp.
Q_DECLARE_LOGGING_CATEGORY(lcReplica)

} // namespace korvane
