#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace korvane {

// The codes of wanted that a holder of held may not hand to anyone, in the
// order given: nobody grants a right he does not hold. "users.manage" covers
// "users.reset_admin_pin", a part of what it already allows.
QStringList codesBeyond(const QSet<QString> &held, const QStringList &wanted);

// A role named like an administrator's ("admin" in any case): holders of
// "users.reset_admin_pin" alone may change the PINs of its users.
bool isAdministratorRoleName(const QString &roleName);

// The changes the users screen makes to the shop's accounts, on behalf of
// the signed-in user (currentSessionUser). Every change needs "users.manage"
// ("Não possui permissão para esta operação."), except a PIN change by a
// holder of "users.reset_admin_pin" on a user whose role name contains
// "admin"; and none reaches beyond the actor's own rights (codesBeyond). No
// signed-in user: "A sessão terminou. Entre novamente." (code
// "session.ended"). Synchronous: call through AppDatabase::run (PIN hashing
// is slow).
class UserAdminService {
public:
    explicit UserAdminService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The users list: every user, inactive ones included, in storage order:
    // userId, name, username, active (0 or 1) and roleName ("…" for a role
    // this computer does not hold), roleCodes (the role's codes, separated
    // by spaces).
    static StreamListModel::Query listQuery(int pageSize);

    // The new user, read back. Failures: "Informe o nome e utilizador.",
    // "Este nome de utilizador já existe.", "Este perfil exige um PIN de 4 a
    // 12 dígitos." (no PIN for a role holding "users.manage",
    // "settings.manage" or "backup.manage"), "Não pode atribuir um perfil com
    // permissões que não possui." (a role holding a right the actor lacks),
    // or "Não foi possível criar o utilizador." with the error as cause.
    Result<User> create(const QString &companyId, const QString &deviceId, const QString &name, const QString &pin,
                        const QString &roleId, const QString &username);

    // Switches a user on or off; the number of rows changed (0 for an unknown
    // id). Refuses, writing nothing, to switch off the signed-in user
    // ("Não pode desativar o seu próprio utilizador.") or the last active
    // holder of "users.manage" ("É necessário manter pelo menos um utilizador
    // ativo que possa gerir utilizadores."): the shop would lock itself out;
    // nor a user holding a right the actor lacks ("Não pode ativar ou
    // desativar um utilizador com permissões que não possui."). Storage errors
    // are thrown.
    Result<int> setActive(const QString &userId, bool active);

    // Failures: "O PIN deve conter entre 4 e 12 dígitos.", "Não pode alterar
    // o PIN de um utilizador com permissões que não possui." (his PIN would
    // open those rights to the actor), "Utilizador não encontrado.", or "Não
    // foi possível alterar o PIN." with the error as cause.
    Result<void> changePin(const QString &newPin, const QString &userId);

    // The new role's id. codes is a set: repeats count once, order is kept.
    // Failures: "Informe o perfil e as permissões.", "Já existe um perfil com
    // este nome.", "Não pode criar um perfil com permissões que não possui.",
    // or "Não foi possível criar o perfil."
    // with the error as cause (name taken, unknown code).
    Result<QString> createRole(const QString &companyId, const QString &deviceId, const QString &roleName,
                               const QStringList &codes);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
