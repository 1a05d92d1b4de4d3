/*
 * Reads a user's permission codes through the role and decides which codes oblige their holder to
 * have a PIN. One private list of codes serves both checks, the one on a set already loaded and
 * the one that asks the database about a role.
 */
#include "core/security/services/authorization_service.h"

#include <QStringList>

namespace korvane {

QSet<QString> AuthorizationService::permissionsFor(const QString &userId) const
{
    // The inner join gives no rows for a role without grants, so that case also ends in an empty
    // set.
    const auto rows = db_.select(QStringLiteral("SELECT rp.permission_code FROM users u JOIN role_permissions rp "
                                                "ON rp.role_id=u.role_id WHERE u.id=? AND u.active=1"),
                                 {userId});
    QSet<QString> codes;
    for (const ResultRow &row : rows)
        codes.insert(row.text(u"permission_code"));
    return codes;
}

namespace {
const QStringList &codesRequiringPin()
{
    static const QStringList codes{QStringLiteral("users.manage"), QStringLiteral("settings.manage"),
                                   QStringLiteral("backup.manage")};
    return codes;
}
} // namespace

bool permissionsRequirePin(const QSet<QString> &codes)
{
    for (const QString &code : codesRequiringPin())
        if (codes.contains(code))
            return true;
    return false;
}

bool roleRequiresPin(AppDatabase &db, const QString &roleId)
{
    const auto &codes = codesRequiringPin();
    // The three placeholders match the three codes in codesRequiringPin; a code added there needs
    // another placeholder and another argument here, or this check and permissionsRequirePin
    // disagree.
    return db
        .selectFirst(QStringLiteral("SELECT 1 FROM role_permissions WHERE role_id = ? AND permission_code IN (?, ?, ?) "
                                    "LIMIT 1"),
                     {roleId, codes.at(0), codes.at(1), codes.at(2)})
        .has_value();
}

} // namespace korvane
