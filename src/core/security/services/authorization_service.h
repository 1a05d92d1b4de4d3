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

} // namespace korvane
