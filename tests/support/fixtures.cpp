/*
 * Constructing a TempFolder creates its directory on disk at once.
 */
#include "support/fixtures.h"

namespace korvane::test {

TempFolder::TempFolder() : dir_(std::make_unique<QTemporaryDir>()) {}

} // namespace korvane::test
