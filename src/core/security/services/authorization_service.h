#pragma once

#include "core/database/app_database.h"

#include <QSet>
#include <QString>

namespace korvane {

// Which permission codes a user holds through the user's role.
class AuthorizationService {
public:
    explicit AuthorizationService(AppDatabase &db) : db_(db) {}

    // The codes granted to the role of an active user; empty for an inactive
    // user or an unknown id.
    QSet<QString> permissionsFor(const QString &userId) const;

private:
    AppDatabase &db_;
};

// Whoever holds one of these decides who gets in and what the shop keeps
// ("users.manage", "settings.manage", "backup.manage"): such a user must have
// a PIN.
bool permissionsRequirePin(const QSet<QString> &codes);
// The same for the codes a role grants.
bool roleRequiresPin(AppDatabase &db, const QString &roleId);

} // namespace korvane
