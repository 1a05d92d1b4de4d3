#include "core/database/app_settings_store.h"

namespace korvane {

std::optional<QString> readAppSetting(Database &db, const QString &key)
{
    const auto row = db.selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"), {key});
    if (!row || row->at(0).isNull())
        return std::nullopt;
    return row->at(0).toText();
}

void writeAppSetting(Database &db, const QString &key, const QString &value, Timestamp now)
{
    db.execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?) "
                              "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json, "
                              "updated_at = excluded.updated_at"),
               {key, value, now.sqlSeconds()});
}

} // namespace korvane
