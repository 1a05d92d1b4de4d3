/*
 * Creates a shop with its first administrator, and keeps a restricted seller account present in an
 * existing shop. Both paths check their input first, then write inside one transaction, so a
 * failure leaves no half-made shop or role. They differ in how they report: creating a shop
 * returns failures as a Result, while ensuring the seller throws. The two share the permission
 * catalogue, and the seller's rows take over the device id stored with the company.
 */
#include "features/onboarding/domain/setup_company.h"

#include "core/security/pin_hasher.h"
#include "core/shop/shop_context.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/permission_catalog.h"

#include <QSet>

#include <stdexcept>

namespace korvane {

namespace {

// Used as the lookup key of the role as well as its stored name, so changing it would make the
// next start create a second role.
const QString kSellerRoleName = QStringLiteral("Vendedor");
const QString kFallbackUsername = QStringLiteral("vendedor-pos");

// A unit given to each new shop; the demo catalogue finds these rows again by code.
struct StandardUnit {
    const char *code;
    const char *name;
};

constexpr StandardUnit kUnits[] = {
    {"UN", "Unidade"}, {"KG", "Quilograma"}, {"L", "Litro"}, {"CX", "Caixa"}, {"PCT", "Pacote"},
};

// Goods sold by weight or volume may be split to thousandths, such as 1.250 KG, while pieces,
// boxes and packs are counted whole.
qint64 decimalPlacesFor(const QString &code)
{
    return (code == u"KG" || code == u"L") ? 3 : 0;
}

// Has no filter on active, so a switched-off user still occupies the name.
bool usernameTaken(AppDatabase &db, const QString &companyId, const QString &username)
{
    return db
        .selectFirst(QStringLiteral("SELECT 1 FROM users WHERE company_id = ? AND username = ? LIMIT 1"),
                     {companyId, username})
        .has_value();
}

// The typed username, else "vendedor-pos", else the first free "vendedor-pos-N".
QString freeSellerUsername(AppDatabase &db, const QString &companyId, const QString &wanted)
{
    // The common case costs a single query; the wider list is read only after a clash.
    if (!usernameTaken(db, companyId, wanted))
        return wanted;
    QSet<QString> taken;
    // Compares the first 12 characters instead of using LIKE, whose matching ignores ASCII case by
    // default. The result may include names such as "vendedor-posto", which do no harm because
    // only whole names are compared below.
    const auto rows = db.select(QStringLiteral("SELECT username FROM users WHERE company_id = ? AND "
                                               "substr(username, 1, ?) = ?"),
                                {companyId, qint64(kFallbackUsername.size()), kFallbackUsername});
    for (const ResultRow &row : rows)
        taken.insert(row.text(u"username"));
    if (!taken.contains(kFallbackUsername))
        return kFallbackUsername;
    // Needs no upper bound, since the set is finite and some number must be free. With
    // "vendedor-pos", "vendedor-pos-2" and "vendedor-pos-4" taken, the result is "vendedor-pos-3".
    for (qint64 n = 2;; ++n) {
        const QString candidate = kFallbackUsername + QLatin1Char('-') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace

SetupCompany::SetupCompany(AppDatabase &db, UuidGenerator &uuids, const Clock &clock)
    : db_(db), uuids_(uuids), clock_(clock)
{
}

// Trims and validates first, so a refused form touches neither the database nor the id generator.
// The PIN is not trimmed, and the currency code is stored as given.
Result<QString> SetupCompany::call(const QString &adminName, const QString &currencyCode, const QString &adminPin,
                                   const QString &tradeName, const QString &adminUsername)
{
    const QString trade = tradeName.trimmed();
    const QString name = adminName.trimmed();
    const QString username = adminUsername.trimmed();
    if (trade.isEmpty() || name.isEmpty() || username.isEmpty())
        return ValidationFailure(QStringLiteral("Preencha os dados obrigatórios."));
    // The administrator manages users and settings: never without a PIN.
    if (!PinHasher::isValidPin(adminPin))
        return ValidationFailure(QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));

    // Made before the writes because the rows refer to each other: the user needs the role id, and
    // both need the company id.
    const QString companyId = uuids_.v7();
    const QString roleId = uuids_.v7();
    const QString userId = uuids_.v7();
    try {
        QString deviceId;
        // Reuses the installation's device id when one is stored. Otherwise a new one is made and
        // kept in the rows written below, the company row included.
        if (const auto setting = db_.selectRow(db_.appSettings(), QStringLiteral("WHERE \"key\" = 'device.id'")))
            deviceId = setting->valueJson;
        else
            deviceId = uuids_.v4();
        const Timestamp now = clock_.nowUtc();
        // Hashed before the transaction opens, so the deliberately slow work does not hold it
        // open.
        const PinDigest digest = PinHasher().hash(adminPin);

        // Parents are inserted before the rows that name them: company, role, permissions, then
        // the user. An exception undoes all of it.
        db_.transaction([&] {
            auto company = CompaniesCompanion::insert(companyId, now, now, deviceId, trade);
            company.currencyCode = currencyCode;
            db_.insert(db_.companies(), company);

            auto role = RolesCompanion::insert(roleId, now, now, deviceId, companyId, QStringLiteral("Administrador"));
            role.systemRole = true;
            db_.insert(db_.roles(), role);

            for (const QString &code : permissions::baseCodes()) {
                // Permission rows belong to no company, so they may exist already and are then
                // kept. The links to the new role cannot, which is why the next insert is a plain
                // one.
                db_.insert(db_.permissions(), PermissionsCompanion::insert(code, permissions::description(code)),
                           InsertMode::InsertOrIgnore);
                db_.insert(db_.rolePermissions(), RolePermissionsCompanion::insert(roleId, code));
            }

            auto user = UsersCompanion::insert(userId, now, now, deviceId, companyId, roleId, name, username);
            user.pinHash = std::optional<QString>(digest.hash());
            user.pinSalt = std::optional<QString>(digest.salt());
            insertUserRow(db_, user);

            for (const StandardUnit &unitDef : kUnits) {
                const QString code = QString::fromLatin1(unitDef.code);
                auto unit = UnitsCompanion::insert(uuids_.v7(), now, now, deviceId, companyId, code,
                                                   QString::fromUtf8(unitDef.name));
                unit.decimalPlaces = decimalPlacesFor(code);
                db_.insert(db_.units(), unit);
            }

            db_.insert(db_.warehouses(), WarehousesCompanion::insert(uuids_.v7(), now, now, deviceId, companyId,
                                                                     QStringLiteral("Loja Principal"),
                                                                     QStringLiteral("MAIN")));
        });
    } catch (...) {
        // Also covers the device id lookup and the hashing. The original exception travels along
        // as the cause, while the user sees one general message.
        return StorageFailure(QStringLiteral("Não foi possível criar a empresa."), std::current_exception());
    }
    return companyId;
}

DefaultSellerAccount DefaultSellerAccount::withDefaults(const InstallationSettings &settings)
{
    // Name and username keep the struct's own defaults; only the PIN comes from the installation
    // and may be empty.
    DefaultSellerAccount account;
    account.pin = settings.defaultSellerPin();
    return account;
}

void ensureDefaultSeller(AppDatabase &db, const DefaultSellerAccount &account, UuidGenerator &uuids,
                         const Clock &clock)
{
    const QString name = account.name.trimmed();
    const QString username = account.username.trimmed();
    if (name.isEmpty() || username.isEmpty())
        throw std::invalid_argument(QStringLiteral("Nome e utilizador do vendedor são obrigatórios.").toStdString());
    // An empty PIN is allowed and leads to an inactive account further down; only a PIN that was
    // given must be valid.
    if (!account.pin.isEmpty() && !PinHasher::isValidPin(account.pin))
        throw std::invalid_argument(
            QStringLiteral("O PIN do vendedor deve conter entre 4 e 12 dígitos.").toStdString());

    const std::optional<Company> company = readCompany(db);
    if (!company)
        return;

    // The system role first, should a custom role share the name.
    std::optional<Role> role =
        db.selectRow(db.roles(), QStringLiteral("WHERE company_id = ? AND name = ? "
                                                "ORDER BY system_role DESC, created_at, id LIMIT 1"),
                     {company->id, kSellerRoleName});
    const Timestamp now = clock.nowUtc();

    db.transaction([&] {
        // Writes the full catalogue, including the code that the administrator's base list leaves
        // out, so that custom roles can refer to it.
        for (const QString &code : permissions::catalogue())
            db.insert(db.permissions(),
                      PermissionsCompanion::insert(code, permissions::description(code)),
                      InsertMode::InsertOrIgnore);

        if (!role) {
            const QString roleId = uuids.v7();
            auto values = RolesCompanion::insert(roleId, now, now, company->deviceId, company->id, kSellerRoleName);
            values.systemRole = true;
            db.insert(db.roles(), values);
            // Read back so that the code below works with a stored Role, whether it was found or
            // just created.
            role = db.selectRow(db.roles(), QStringLiteral("WHERE id = ?"), {roleId});
            if (!role)
                throw DatabaseError(QStringLiteral("The seller role was not stored"));
        }

        const QString sales = QString::fromLatin1(permissions::kSalesCreate);
        // Removes every other permission, and the insert after it adds the one that may be
        // missing. As this runs at each start, extra rights given to this role by hand last only
        // until the next one.
        db.execute(QStringLiteral("DELETE FROM role_permissions WHERE role_id = ? AND permission_code <> ?"),
                   {role->id, sales});
        db.insert(db.rolePermissions(), RolePermissionsCompanion::insert(role->id, sales),
                  InsertMode::InsertOrIgnore);

        // Any holder counts, active or not; otherwise each start would add another seller while
        // the first one waits for its PIN. The return leaves only the lambda, so the permission
        // changes above are still committed.
        if (db.selectFirst(QStringLiteral("SELECT 1 FROM users WHERE role_id = ? LIMIT 1"), {role->id}))
            return;

        // Chosen inside the transaction that inserts the user, so the name is checked against the
        // same data it is written to.
        const QString chosen = freeSellerUsername(db, company->id, username);
        auto user = UsersCompanion::insert(uuids.v7(), now, now, company->deviceId, company->id, role->id, name,
                                           chosen);
        if (account.pin.isEmpty()) {
            // No PIN known to everybody: the account waits, switched off,
            // until an administrator gives it a PIN on the users page.
            user.active = false;
        } else {
            const PinDigest digest = PinHasher().hash(account.pin);
            user.pinHash = std::optional<QString>(digest.hash());
            user.pinSalt = std::optional<QString>(digest.salt());
        }
        insertUserRow(db, user);
    });
}

} // namespace korvane
