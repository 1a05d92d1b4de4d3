#pragma once

namespace korvane {

// The schema this build writes: the file's "PRAGMA user_version" once it is
// created or upgraded, and the "schema" of every change packet and snapshot
// of the Drive replica (a newer one is refused). Raise it with each
// migration step.
inline constexpr int kSchemaVersion = 15;

} // namespace korvane
