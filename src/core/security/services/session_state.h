#pragma once

#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/utils/clock.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace korvane {

// The app_settings key of the stored session. It survives restarts and
// signing out.
inline constexpr const char *kSessionSettingKey = "session.current_user";

// The only permission of a seller-only user.
inline constexpr const char *kSellerPermission = "sales.create";

// Raised when the database holds no active user at all.
class NoActiveUserError : public DatabaseError {
public:
    NoActiveUserError() : DatabaseError(QStringLiteral("No active user in the database")) {}
};

// The signed-in user: the active user named by the stored session, else the
// first active user the engine returns. A malformed stored value counts as
// none. Throws NoActiveUserError when no user is active.
User currentSessionUser(AppDatabase &db);

// Stores user as the session: "session.current_user" = {"userId":"<id>"},
// replacing any earlier value.
void setCurrentSessionUser(AppDatabase &db, const User &user, const Clock &clock = Clock::system());

// The user id held by the stored session, when its value is readable.
std::optional<QString> storedSessionUserId(AppDatabase &db);

// Exactly one code, and that code is "sales.create".
bool isSellerOnly(const QSet<QString> &permissions);

// "/pos", "/debts", "/deliveries" and the paths below them.
bool isSellerOperationalPath(QStringView path);

// The permission set of the session: with an id, that user's codes (empty
// when the user is missing or inactive); without one, the codes of
// currentSessionUser (which throws when no user is active).
QSet<QString> activePermissionsFor(AppDatabase &db, const std::optional<QString> &sessionUserId);

} // namespace korvane
