/*
 * Reads and writes the stored session, a JSON object in app_settings with the user's id, and
 * derives the current user and the permission codes from it. Reading takes two steps:
 * storedSessionUserId only parses the setting, so its id may name a user who no longer exists, and
 * currentSessionUser then requires an active row for it. Two plain checks on codes and paths serve
 * seller-only users.
 */
#include "core/security/services/session_state.h"

#include "core/security/services/authorization_service.h"
#include "core/utils/json.h"

namespace korvane {

std::optional<QString> storedSessionUserId(AppDatabase &db)
{
    const auto setting =
        db.selectRow(db.appSettings(), QStringLiteral("WHERE \"key\" = ?"), {QString::fromLatin1(kSessionSettingKey)});
    if (!setting)
        return std::nullopt;
    QString error;
    const JsonValue value = parseJson(setting->valueJson, &error);
    if (!error.isEmpty() || !value.isObject())
        return std::nullopt;
    const JsonValue id = value.value(u"userId");
    if (!id.isString())
        return std::nullopt;
    return id.toString();
}

User currentSessionUser(AppDatabase &db)
{
    if (const auto candidate = storedSessionUserId(db)) {
        // The query itself asks for active, so a deleted user and a switched-off one both fall
        // through to the throw.
        if (auto user = db.selectRow(db.users(), QStringLiteral("WHERE id = ? AND active = 1"), {*candidate}))
            return std::move(*user);
    }
    throw NoSessionUserError();
}

void setCurrentSessionUser(AppDatabase &db, const User &user, const Clock &clock)
{
    // Already stored: a write would change nothing, and a large shop's
    // writes wait for its file's check after the start.
    if (storedSessionUserId(db) == user.id)
        return;
    const JsonValue value(JsonObject{{QStringLiteral("userId"), user.id}});
    db.insert(db.appSettings(),
              AppSettingsCompanion::insert(QString::fromLatin1(kSessionSettingKey), value.toJsonText(),
                                           clock.nowUtc()),
              InsertMode::InsertOrReplace);
}

bool isSellerOnly(const QSet<QString> &permissions)
{
    return permissions.size() == 1 && permissions.contains(QString::fromLatin1(kSellerPermission));
}

bool isSellerOperationalPath(QStringView path)
{
    for (const QStringView root : {QStringView(u"/pos"), QStringView(u"/debts"), QStringView(u"/deliveries")}) {
        if (path == root)
            return true;
        // The slash keeps out paths that merely begin alike: "/pos/x" passes, "/postal" does not.
        // The size test comes first so that the index stays in range.
        if (path.size() > root.size() && path.startsWith(root) && path[root.size()] == u'/')
            return true;
    }
    return false;
}

QSet<QString> activePermissionsFor(AppDatabase &db, const std::optional<QString> &sessionUserId)
{
    std::optional<User> user;
    if (sessionUserId)
        user = db.selectRow(db.users(), QStringLiteral("WHERE id = ?"), {*sessionUserId});
    else
        user = currentSessionUser(db);
    // Matters for the branch with an id, whose query does not filter on active; currentSessionUser
    // has thrown already if there was no active user.
    if (!user || !user->active)
        return {};
    return AuthorizationService(db).permissionsFor(user->id);
}

} // namespace korvane
