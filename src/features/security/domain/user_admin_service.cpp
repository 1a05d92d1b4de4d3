#include "features/security/domain/user_admin_service.h"

#include "core/security/pin_hasher.h"
#include "core/security/services/authorization_service.h"
#include "core/security/services/session_state.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/permission_catalog.h"

#include <optional>

namespace korvane {

StreamListModel::Query UserAdminService::listQuery(int pageSize)
{
    return {QStringLiteral("SELECT u.id AS userId, u.name, u.username, u.active = 1 AS active, "
                           "COALESCE(r.name, '…') AS roleName "
                           "FROM users u LEFT JOIN roles r ON r.id = u.role_id ORDER BY u.rowid"),
            {},
            pageSize};
}

UserAdminService::UserAdminService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

Result<User> UserAdminService::create(const QString &companyId, const QString &deviceId, const QString &name,
                                      const QString &pin, const QString &roleId, const QString &username)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedUsername = username.trimmed();
    if (trimmedName.isEmpty() || trimmedUsername.isEmpty())
        return ValidationFailure(QStringLiteral("Informe o nome e utilizador."));
    // Said before anything is stored: a PIN the hasher refuses is the
    // owner's typing, not a failure of the computer.
    if (!pin.isEmpty() && !PinHasher::isValidPin(pin))
        return ValidationFailure(QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));

    try {
        if (db_.selectFirst(QStringLiteral("SELECT 1 FROM users WHERE company_id = ? AND username = ? LIMIT 1"),
                            {companyId, trimmedUsername}))
            return ValidationFailure(QStringLiteral("Este nome de utilizador já existe."));
        if (pin.isEmpty() && roleRequiresPin(db_, roleId))
            return ValidationFailure(QStringLiteral("Este perfil exige um PIN de 4 a 12 dígitos."));

        std::optional<PinDigest> digest;
        if (!pin.isEmpty())
            digest = PinHasher().hash(pin);

        const QString id = uuids_.v7();
        const Timestamp now = clock_.nowUtc();
        auto values = UsersCompanion::insert(id, now, now, deviceId, companyId, roleId, trimmedName, trimmedUsername);
        if (digest) {
            values.pinHash = std::optional<QString>(digest->hash());
            values.pinSalt = std::optional<QString>(digest->salt());
        }
        insertUserRow(db_, values);
        auto row = db_.selectRow(db_.users(), QStringLiteral("WHERE id = ?"), {id});
        if (!row)
            throw DatabaseError(QStringLiteral("The new user was not stored"));
        return std::move(*row);
    } catch (...) {
        return StorageFailure(QStringLiteral("Não foi possível criar o utilizador."), std::current_exception());
    }
}

Result<int> UserAdminService::setActive(const QString &userId, bool active)
{
    const Timestamp now = clock_.nowUtc();
    return db_.transaction([&]() -> Result<int> {
        if (!active) {
            const auto target = db_.selectRow(db_.users(), QStringLiteral("WHERE id = ?"), {userId});
            if (target && target->active) {
                std::optional<QString> signedIn;
                try {
                    signedIn = currentSessionUser(db_).id;
                } catch (const NoSessionUserError &) {
                }
                if (signedIn && *signedIn == userId)
                    return ValidationFailure(QStringLiteral("Não pode desativar o seu próprio utilizador."));

                const QString manage = QString::fromLatin1(permissions::kUsersManage);
                if (AuthorizationService(db_).permissionsFor(userId).contains(manage)) {
                    const ResultRow others = db_.selectSingle(
                        QStringLiteral("SELECT COUNT(*) AS n FROM users u JOIN role_permissions rp "
                                       "ON rp.role_id = u.role_id WHERE u.company_id = ? AND u.active = 1 "
                                       "AND u.id <> ? AND rp.permission_code = ?"),
                        {target->companyId, userId, manage});
                    if (others.integer(u"n") == 0)
                        return ValidationFailure(QStringLiteral(
                            "É necessário manter pelo menos um utilizador ativo que possa gerir utilizadores."));
                }
            }
        }
        UsersCompanion values;
        values.active = active;
        values.updatedAt = now;
        return db_.update(db_.users(), values, QStringLiteral("id = ?"), {userId});
    });
}

Result<void> UserAdminService::changePin(const QString &newPin, const QString &userId)
{
    if (!PinHasher::isValidPin(newPin))
        return ValidationFailure(QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));
    int changed = 0;
    try {
        const PinDigest digest = PinHasher().hash(newPin);
        UsersCompanion values;
        values.pinHash = std::optional<QString>(digest.hash());
        values.pinSalt = std::optional<QString>(digest.salt());
        values.updatedAt = clock_.nowUtc();
        changed = db_.update(db_.users(), values, QStringLiteral("id = ?"), {userId});
    } catch (...) {
        return StorageFailure(QStringLiteral("Não foi possível alterar o PIN."), std::current_exception());
    }
    if (changed != 1)
        return StorageFailure(QStringLiteral("Utilizador não encontrado."), nullptr);
    return Result<void>::success();
}

Result<QString> UserAdminService::createRole(const QString &companyId, const QString &deviceId,
                                             const QString &roleName, const QStringList &codes)
{
    const QString name = roleName.trimmed();
    if (name.isEmpty() || codes.isEmpty())
        return ValidationFailure(QStringLiteral("Informe o perfil e as permissões."));

    QStringList unique = codes;
    unique.removeDuplicates();
    try {
        if (db_.selectFirst(QStringLiteral("SELECT 1 FROM roles WHERE company_id = ? AND name = ? LIMIT 1"),
                            {companyId, name}))
            return ValidationFailure(QStringLiteral("Já existe um perfil com este nome."));
        const QString roleId = uuids_.v7();
        const Timestamp now = clock_.nowUtc();
        db_.transaction([&] {
            db_.insert(db_.roles(), RolesCompanion::insert(roleId, now, now, deviceId, companyId, name));
            for (const QString &code : unique)
                db_.insert(db_.rolePermissions(), RolePermissionsCompanion::insert(roleId, code));
        });
        return roleId;
    } catch (...) {
        return StorageFailure(QStringLiteral("Não foi possível criar o perfil."), std::current_exception());
    }
}

} // namespace korvane
