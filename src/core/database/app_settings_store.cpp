/*
 * Keeps settings as single rows of app_settings. The field functions sit on the plain ones and
 * store a one-entry JSON object in the same value_json column, so both kinds share one set of
 * keys.
 */
#include "core/database/app_settings_store.h"

#include "core/utils/json.h"

namespace korvane {

std::optional<QString> readAppSetting(Database &db, const QString &key)
{
    const auto row = db.selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"), {key});
    // A missing row and a NULL value both read as none, while empty text comes back as a value.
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

void removeAppSetting(Database &db, const QString &key)
{
    db.execute(QStringLiteral("DELETE FROM app_settings WHERE key = ?"), {key});
}

std::optional<QString> readAppSettingField(Database &db, const QString &key, const QString &field)
{
    const auto setting = readAppSetting(db, key);
    if (!setting)
        return std::nullopt;
    QString error;
    const JsonValue value = parseJson(*setting, &error);
    // Both tests are needed: [1] parses without an error but has no fields.
    if (!error.isEmpty() || !value.isObject())
        return std::nullopt;
    const JsonValue text = value.value(field);
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

void writeAppSettingField(Database &db, const QString &key, const QString &field, const QString &value,
                          Timestamp now)
{
    // Replaces the whole value without merging: writing id over {"id": "a", "x": "b"} drops x.
    writeAppSetting(db, key, JsonValue(JsonObject{{field, value}}).toJsonText(), now);
}

} // namespace korvane
