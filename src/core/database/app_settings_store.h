#pragma once

#include "core/database/database.h"
#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace korvane {

// One text per dotted key in app_settings, written by the part of the program
// that owns the key.
std::optional<QString> readAppSetting(Database &db, const QString &key);
// Inserts the key or replaces its value, with updated_at = now.
void writeAppSetting(Database &db, const QString &key, const QString &value, Timestamp now);

} // namespace korvane
