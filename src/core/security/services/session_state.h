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

// Raised when no valid user is signed in: no stored session, or its user is
// gone or inactive. Whatever was to be written for that user is refused.
class NoSessionUserError : public DatabaseError {
public:
    NoSessionUserError() : DatabaseError(QStringLiteral("No user is signed in")) {}
};

// The signed-in user: the active user named by the stored session. Never
// another user in its place, or sales would be recorded under someone else.
// A malformed stored value counts as none. Throws NoSessionUserError.
User currentSessionUser(AppDatabase &db);

// Stores user as the session: "session.current_user" = {"userId":"<id>"},
// replacing any earlier value.
void setCurrentSessionUser(AppDatabase &db, const User &user, const Clock &clock);

// The user id held by the stored session, when its value is readable.
std::optional<QString> storedSessionUserId(AppDatabase &db);

// Exactly one code, and that code is "sales.create".
bool isSellerOnly(const QSet<QString> &permissions);

// "/pos", "/debts", "/deliveries" and the paths below them.
bool isSellerOperationalPath(QStringView path);

// The permission set of the session: with an id, that user's codes (empty
// when the user is missing or inactive); without one, the codes of
// currentSessionUser (which throws when no valid user is signed in).
QSet<QString> activePermissionsFor(AppDatabase &db, const std::optional<QString> &sessionUserId);

} // namespace korvane
