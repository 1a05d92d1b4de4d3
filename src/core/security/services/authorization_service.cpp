#include "core/security/services/authorization_service.h"

namespace korvane {

QSet<QString> AuthorizationService::permissionsFor(const QString &userId) const
{
    const auto rows = db_.select(QStringLiteral("SELECT rp.permission_code FROM users u JOIN role_permissions rp "
                                                "ON rp.role_id=u.role_id WHERE u.id=? AND u.active=1"),
                                 {userId});
    QSet<QString> codes;
    for (const ResultRow &row : rows)
        codes.insert(row.text(u"permission_code"));
    return codes;
}

} // namespace korvane
