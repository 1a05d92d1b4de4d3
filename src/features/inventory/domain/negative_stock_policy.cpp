/*
 * Reads the shop's negative stock rule from the settings and applies it to a user, falling back to
 * kNo whenever the stored or given code is not a known one.
 */
#include "features/inventory/domain/negative_stock_policy.h"

#include "core/database/app_settings_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace korvane {

QString NegativeStockPolicy::read(Database &db)
{
    const auto text = readAppSetting(db, kKey);
    if (!text)
        return kNo;
    // Malformed JSON, a missing key or a value that is not text yields an empty string here
    // instead of an exception, and isCode then rejects it.
    const QString code = QJsonDocument::fromJson(text->toUtf8()).object().value(QStringLiteral("policy")).toString();
    return isCode(code) ? code : kNo;
}

QString NegativeStockPolicy::settingText(const QString &code)
{
    return QStringLiteral("{\"policy\":\"%1\"}").arg(isCode(code) ? code : kNo);
}

bool NegativeStockPolicy::allowsBelowZero(Database &db, const QString &userId)
{
    const QString policy = read(db);
    if (policy == kYes)
        return true;
    // The user is looked up only under kAdmin; the other codes decide alone.
    return policy == kAdmin && isAdministrator(db, userId);
}

bool NegativeStockPolicy::isAdministrator(Database &db, const QString &userId)
{
    return db
        .selectFirst(QStringLiteral("SELECT 1 FROM users u JOIN roles r ON r.id = u.role_id WHERE u.id = ? "
                                    "AND u.active = 1 AND u.deleted_at IS NULL AND r.system_role = 1 "
                                    "AND lower(r.name) LIKE '%admin%'"),
                     {userId})
        .has_value();
}

} // namespace korvane
