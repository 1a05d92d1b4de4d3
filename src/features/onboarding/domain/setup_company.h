#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/security/services/installation_settings.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

#include <optional>

namespace korvane {

// Creates a new shop on first run: the company, the administrator role with
// the sixteen base permissions, the administrator, the five units and the
// main warehouse, in one transaction. Hashing runs on the calling thread:
// call it through AppDatabase::run.
class SetupCompany {
public:
    explicit SetupCompany(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The new company's id. Failures: "Preencha os dados obrigatórios.",
    // "O PIN deve conter entre 4 e 12 dígitos." (the administrator's PIN is
    // required; nothing written), or "Não foi possível criar a empresa." with
    // the error as cause.
    Result<QString> call(const QString &adminName, const QString &currencyCode, const QString &adminPin,
                         const QString &tradeName, const QString &adminUsername);

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

// The default seller account's sign-in data.
struct DefaultSellerAccount {
    QString name = QStringLiteral("Vendedor");
    QString pin; // empty: none
    QString username = QStringLiteral("vendedor");

    // The start page's arguments: the name and username above and the
    // installation's defaultSellerPin (none unless the installation sets one).
    static DefaultSellerAccount withDefaults(const InstallationSettings &settings);
};

// Makes sure the permission catalogue exists, that the role "Vendedor" holds
// exactly "sales.create", and that some user holds that role, creating the
// seller when none does. Does nothing without a company. A seller made
// without a PIN is made inactive: an administrator gives it a PIN and
// switches it on on the users page.
//
// Throws std::invalid_argument ("Nome e utilizador do vendedor são
// obrigatórios.", "O PIN do vendedor deve conter entre 4 e 12 dígitos." for a
// PIN given but not 4 to 12 digits) before writing; storage errors pass
// through after a rollback.
//
// It runs at every start, so nothing in existing data may make it fail for
// good: a taken username falls back to "vendedor-pos", then "vendedor-pos-2",
// "vendedor-pos-3"...; several holders of the role, or several roles called
// "Vendedor", are accepted as they are.
void ensureDefaultSeller(AppDatabase &db, const DefaultSellerAccount &account,
                         UuidGenerator &uuids, const Clock &clock);

} // namespace korvane
