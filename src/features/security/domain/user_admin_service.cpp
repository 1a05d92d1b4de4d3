/*
 * Creates users and roles, switches users on or off and changes PINs, each within the limits of
 * what the signed-in user holds. The changing methods share one path: find the actor from the
 * session, check the permission, compare the codes involved with the actor's own through
 * codesBeyond, then write. Refusals return as ValidationFailure, while a missing session travels
 * as NoSessionUserError and is turned into a result at the end of each method. For setActive and
 * changePin the checks and the write share one transaction.
 */
#include "features/security/domain/user_admin_service.h"

#include "core/security/pin_hasher.h"
#include "core/security/services/authorization_service.h"
#include "core/security/services/session_state.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/permission_catalog.h"

#include <optional>

namespace korvane {

namespace {

const QString kManage = QString::fromLatin1(permissions::kUsersManage);
const QString kResetAdminPin = QString::fromLatin1(permissions::kUsersResetAdminPin);

ValidationFailure notAllowed()
{
    return ValidationFailure(QStringLiteral("Não possui permissão para esta operação."));
}

ValidationFailure sessionEnded()
{
    return ValidationFailure(QStringLiteral("session.ended"), QStringLiteral("A sessão terminou. Entre novamente."));
}

// Who asks for the change, and what he holds. Throws NoSessionUserError.
struct Actor {
    QString id;
    QSet<QString> codes;
};

Actor signedInActor(AppDatabase &db)
{
    const User user = currentSessionUser(db);
    return {user.id, AuthorizationService(db).permissionsFor(user.id)};
}

// Codes come back in the order they were inserted. A role without rows gives an empty list, in
// which codesBeyond finds nothing to refuse.
QStringList roleCodes(AppDatabase &db, const QString &roleId)
{
    QStringList codes;
    for (const ResultRow &row : db.select(QStringLiteral("SELECT permission_code FROM role_permissions "
                                                         "WHERE role_id = ? ORDER BY rowid"),
                                          {roleId}))
        codes << row.text(u"permission_code");
    return codes;
}

UsersCompanion activeValues(bool active, const Timestamp &now)
{
    UsersCompanion values;
    values.active = active;
    values.updatedAt = now;
    return values;
}

} // namespace

// A substring match that ignores case: "Administrador" and "Loja ADMIN" both count, "Gerente" does
// not. In changePin this decides whose PIN the narrower reset permission reaches, so renaming a
// role can change the answer.
bool isAdministratorRoleName(const QString &roleName)
{
    return roleName.toLower().contains(QLatin1String("admin"));
}

// Gives the wanted codes that held does not cover, in their first order and without repeats; an
// empty result means the actor may grant or touch them. With held {A} and wanted [A, B, B] the
// result is [B].
QStringList codesBeyond(const QSet<QString> &held, const QStringList &wanted)
{
    QStringList beyond;
    for (const QString &code : wanted) {
        // The cover runs one way: kManage stands in for kResetAdminPin, but holding kResetAdminPin
        // never covers kManage.
        const bool covered = held.contains(code) || (code == kResetAdminPin && held.contains(kManage));
        if (!covered && !beyond.contains(code))
            beyond << code;
    }
    return beyond;
}

StreamListModel::Query UserAdminService::listQuery(int pageSize)
{
    // The LEFT JOIN keeps a user whose role row is missing, shown with "…" as its role.
    // group_concat gives NULL when a role has no codes, hence the empty text; otherwise the codes
    // are joined by single spaces.
    return {QStringLiteral("SELECT u.id AS userId, u.name, u.username, u.active = 1 AS active, "
                           "COALESCE(r.name, '…') AS roleName, "
                           "COALESCE((SELECT group_concat(rp.permission_code, ' ') FROM role_permissions rp "
                           "WHERE rp.role_id = u.role_id), '') AS roleCodes "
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
    // The trimmed forms serve both the duplicate check and the insert, so " ana " collides with a
    // stored "ana".
    const QString trimmedName = name.trimmed();
    const QString trimmedUsername = username.trimmed();
    if (trimmedName.isEmpty() || trimmedUsername.isEmpty())
        return ValidationFailure(QStringLiteral("Informe o nome e utilizador."));
    // Said before anything is stored: a PIN the hasher refuses is the
    // owner's typing, not a failure of the computer.
    if (!pin.isEmpty() && !PinHasher::isValidPin(pin))
        return ValidationFailure(QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));

    try {
        const Actor actor = signedInActor(db_);
        if (!actor.codes.contains(kManage))
            return notAllowed();
        // Managing users is not enough to hand out every role: an actor with kManage alone cannot
        // assign a role that also grants another code, unless that code is kResetAdminPin.
        if (!codesBeyond(actor.codes, roleCodes(db_, roleId)).isEmpty())
            return ValidationFailure(QStringLiteral("Não pode atribuir um perfil com permissões que não possui."));
        if (db_.selectFirst(QStringLiteral("SELECT 1 FROM users WHERE company_id = ? AND username = ? LIMIT 1"),
                            {companyId, trimmedUsername}))
            return ValidationFailure(QStringLiteral("Este nome de utilizador já existe."));
        // A user may be created without a PIN only when the role does not demand one; pinHash and
        // pinSalt are then left unset.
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
        // Read back so the caller receives the row as stored. The throw below lands in this
        // method's own catch and reaches the caller as a StorageFailure.
        auto row = db_.selectRow(db_.users(), QStringLiteral("WHERE id = ?"), {id});
        if (!row)
            throw DatabaseError(QStringLiteral("The new user was not stored"));
        return std::move(*row);
    } catch (const NoSessionUserError &) {
        // Must stand before the catch-all, which would otherwise report an ended session as a
        // storage failure.
        return sessionEnded();
    } catch (...) {
        return StorageFailure(QStringLiteral("Não foi possível criar o utilizador."), std::current_exception());
    }
}

Result<int> UserAdminService::setActive(const QString &userId, bool active)
{
    const Timestamp now = clock_.nowUtc();
    try {
        // One transaction, so the count of remaining managers still holds when the update runs.
        // Each refusal returns before anything is written.
        return db_.transaction([&]() -> Result<int> {
            const Actor actor = signedInActor(db_);
            if (!actor.codes.contains(kManage))
                return notAllowed();
            const auto target = db_.selectRow(db_.users(), QStringLiteral("WHERE id = ?"), {userId});
            // An unknown user is not a failure: the result is the number of rows changed, here 0.
            if (!target)
                return 0;
            // True only for a real change from active to inactive. Switching on, or switching off
            // a user already inactive, skips the own-user and last-manager checks.
            const bool switchingOff = target->active && !active;
            if (switchingOff && actor.id == userId)
                return ValidationFailure(QStringLiteral("Não pode desativar o seu próprio utilizador."));
            const QStringList targetCodes = roleCodes(db_, target->roleId);
            if (!codesBeyond(actor.codes, targetCodes).isEmpty())
                return ValidationFailure(
                    QStringLiteral("Não pode ativar ou desativar um utilizador com permissões que não possui."));
            // Counts the other active users of the target's company whose role grants kManage. If
            // one other remains, n is 1 and the change goes on; if the target is the only one, n
            // is 0 and it is refused.
            if (switchingOff && targetCodes.contains(kManage)) {
                const ResultRow others = db_.selectSingle(
                    QStringLiteral("SELECT COUNT(*) AS n FROM users u JOIN role_permissions rp "
                                   "ON rp.role_id = u.role_id WHERE u.company_id = ? AND u.active = 1 "
                                   "AND u.id <> ? AND rp.permission_code = ?"),
                    {target->companyId, userId, kManage});
                if (others.integer(u"n") == 0)
                    return ValidationFailure(QStringLiteral(
                        "É necessário manter pelo menos um utilizador ativo que possa gerir utilizadores."));
            }
            return db_.update(db_.users(), activeValues(active, now), QStringLiteral("id = ?"), {userId});
        });
    } catch (const NoSessionUserError &) {
        // Only the missing session becomes a result here; a database error leaves this method as
        // an exception, which the caller has to expect.
        return sessionEnded();
    }
}

Result<void> UserAdminService::changePin(const QString &newPin, const QString &userId)
{
    if (!PinHasher::isValidPin(newPin))
        return ValidationFailure(QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));
    try {
        // Hashed before the transaction opens, so the transaction does not stay open for the
        // hashing.
        const PinDigest digest = PinHasher().hash(newPin);
        // Checked where it is written: a role or session that changed meanwhile counts.
        return db_.transaction([&]() -> Result<void> {
            const Actor actor = signedInActor(db_);
            const auto target = db_.selectRow(db_.users(), QStringLiteral("WHERE id = ?"), {userId});
            if (!target)
                return StorageFailure(QStringLiteral("Utilizador não encontrado."), nullptr);
            const auto role = db_.selectRow(db_.roles(), QStringLiteral("WHERE id = ?"), {target->roleId});
            // Two ways in: kManage for any user, or kResetAdminPin when the target's role has an
            // administrator name. Without a role row only kManage is enough. There is no exception
            // for the actor's own PIN.
            const bool mayChange = actor.codes.contains(kManage) ||
                                   (actor.codes.contains(kResetAdminPin) && role &&
                                    isAdministratorRoleName(role->name));
            if (!mayChange)
                return notAllowed();
            // Applies after either way in. An actor holding kResetAdminPin but not kManage is
            // still refused for an administrator whose role grants kManage, since that code is
            // beyond his own.
            if (!codesBeyond(actor.codes, roleCodes(db_, target->roleId)).isEmpty())
                return ValidationFailure(
                    QStringLiteral("Não pode alterar o PIN de um utilizador com permissões que não possui."));
            UsersCompanion values;
            values.pinHash = std::optional<QString>(digest.hash());
            values.pinSalt = std::optional<QString>(digest.salt());
            values.updatedAt = clock_.nowUtc();
            if (db_.update(db_.users(), values, QStringLiteral("id = ?"), {userId}) != 1)
                return StorageFailure(QStringLiteral("Utilizador não encontrado."), nullptr);
            return Result<void>::success();
        });
    } catch (const NoSessionUserError &) {
        return sessionEnded();
    } catch (...) {
        return StorageFailure(QStringLiteral("Não foi possível alterar o PIN."), std::current_exception());
    }
}

Result<QString> UserAdminService::createRole(const QString &companyId, const QString &deviceId,
                                             const QString &roleName, const QStringList &codes)
{
    const QString name = roleName.trimmed();
    if (name.isEmpty() || codes.isEmpty())
        return ValidationFailure(QStringLiteral("Informe o perfil e as permissões."));

    // Repeats are dropped before the inserts, so each code gets one row: [A, B, A] stores A, then
    // B, the order roleCodes later reads.
    QStringList unique = codes;
    unique.removeDuplicates();
    try {
        const Actor actor = signedInActor(db_);
        if (!actor.codes.contains(kManage))
            return notAllowed();
        if (!codesBeyond(actor.codes, unique).isEmpty())
            return ValidationFailure(QStringLiteral("Não pode criar um perfil com permissões que não possui."));
        if (db_.selectFirst(QStringLiteral("SELECT 1 FROM roles WHERE company_id = ? AND name = ? LIMIT 1"),
                            {companyId, name}))
            return ValidationFailure(QStringLiteral("Já existe um perfil com este nome."));
        const QString roleId = uuids_.v7();
        const Timestamp now = clock_.nowUtc();
        // The role and its codes are stored together: if one insert throws, no role is left with
        // only part of its permissions, and the catch-all below reports the failure.
        db_.transaction([&] {
            db_.insert(db_.roles(), RolesCompanion::insert(roleId, now, now, deviceId, companyId, name));
            for (const QString &code : unique)
                db_.insert(db_.rolePermissions(), RolePermissionsCompanion::insert(roleId, code));
        });
        return roleId;
    } catch (const NoSessionUserError &) {
        return sessionEnded();
    } catch (...) {
        return StorageFailure(QStringLiteral("Não foi possível criar o perfil."), std::current_exception());
    }
}

} // namespace korvane
