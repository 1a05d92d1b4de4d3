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
// Removes the key; nothing happens when it is missing.
void removeAppSetting(Database &db, const QString &key);

// Settings kept as one JSON object naming one thing, as {"id": "..."}: the
// text under field; none when the key is missing, unreadable or holds no text there.
std::optional<QString> readAppSettingField(Database &db, const QString &key, const QString &field);
void writeAppSettingField(Database &db, const QString &key, const QString &field, const QString &value,
                          Timestamp now);

} // namespace korvane
