#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>
#include <QStringList>

namespace korvane {

// The changes the users screen makes to the shop's accounts. Synchronous:
// call through AppDatabase::run (PIN hashing is slow).
class UserAdminService {
public:
    explicit UserAdminService(AppDatabase &db, UuidGenerator &uuids = UuidGenerator::instance(),
                              const Clock &clock = Clock::system());

    // The users list: every user, inactive ones included, in storage order:
    // userId, name, username, active (0 or 1) and roleName ("…" for a role
    // this computer does not hold).
    static StreamListModel::Query listQuery(int pageSize);

    // The new user, read back. Failures: "Informe o nome e utilizador.",
    // "Este nome de utilizador já existe.", "Este perfil exige um PIN de 4 a
    // 12 dígitos." (no PIN for a role holding "users.manage",
    // "settings.manage" or "backup.manage"), or "Não foi possível criar o
    // utilizador." with the error as cause (a PIN that is not 4 to 12 digits
    // included).
    Result<User> create(const QString &companyId, const QString &deviceId, const QString &name, const QString &pin,
                        const QString &roleId, const QString &username);

    // Switches a user on or off; the number of rows changed (0 for an unknown
    // id). Refuses, writing nothing, to switch off the signed-in user
    // ("Não pode desativar o seu próprio utilizador.") or the last active
    // holder of "users.manage" ("É necessário manter pelo menos um utilizador
    // ativo que possa gerir utilizadores."): the shop would lock itself out.
    // Storage errors are thrown.
    Result<int> setActive(const QString &userId, bool active);

    // Failures: "O PIN deve conter entre 4 e 12 dígitos.", "Utilizador não
    // encontrado.", or "Não foi possível alterar o PIN." with the error as cause.
    Result<void> changePin(const QString &newPin, const QString &userId);

    // The new role's id. codes is a set: repeats count once, order is kept.
    // Failures: "Informe o perfil e as permissões.", or "Não foi possível
    // criar o perfil." with the error as cause (name taken, unknown code).
    Result<QString> createRole(const QString &companyId, const QString &deviceId, const QString &roleName,
                               const QStringList &codes);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
