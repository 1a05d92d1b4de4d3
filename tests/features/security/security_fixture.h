#pragma once

// Small shops for the sign-in and user tests, on a real database file.

#include "core/database/app_database.h"
#include "core/security/pin_hasher.h"
#include "core/utils/uuid.h"
#include "features/onboarding/domain/setup_company.h"
#include "support/database_reads.h"
#include "support/fixtures.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace korvane::test {

// PBKDF2-HMAC-SHA256("1234", bytes 00..0f, 210000, 32): a stored PIN without
// paying for a derivation in every fixture.
inline PinDigest pin1234()
{
    return PinDigest(QStringLiteral("lC7thYbwSqjMSxRTfrArtgG2cXSbb5XAei0iYfg+dac="),
                     QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
}

// Hands out ids "...-0001", "...-0002"... in call order, v4 and v7 alike.
class CountingUuids : public UuidGenerator {
public:
    // Its ids follow no clock.
    CountingUuids() : UuidGenerator(Clock::system()) {}
    QString v4() override { return next(QStringLiteral("4")); }
    QString v7() override { return next(QStringLiteral("7")); }
    int issued() const { return n_; }

private:
    QString next(const QString &version)
    {
        ++n_;
        return QStringLiteral("00000000-0000-") + version + QStringLiteral("000-8000-") +
               QStringLiteral("%1").arg(n_, 12, 10, QLatin1Char('0'));
    }
    int n_ = 0;
};

struct Shop {
    std::shared_ptr<AppDatabase> db;
    Company company;
    QString adminRoleId;
    User admin;

    AppDatabase &database() const { return *db; }
};

inline std::shared_ptr<AppDatabase> openDatabase(const TempFolder &folder)
{
    return AppDatabase::openFile(folder.file(QStringLiteral("shop.sqlite")));
}

// A shop made by SetupCompany; the administrator has no PIN unless given.
// An empty adminPin leaves the administrator without a PIN, as in shops set up
// before the administrator's PIN was required.
inline Shop makeShop(const TempFolder &folder, const QString &adminPin = {})
{
    Shop shop;
    shop.db = openDatabase(folder);
    auto created = SetupCompany(*shop.db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana Admin"), QStringLiteral("MZN"),
                                               adminPin.isEmpty() ? QStringLiteral("0000") : adminPin,
                                               QStringLiteral("Loja Teste"), QStringLiteral("admin"));
    if (created.isFailure())
        throw std::runtime_error(created.failure().message().toStdString());
    if (adminPin.isEmpty())
        shop.db->execute(QStringLiteral("UPDATE users SET pin_hash = NULL, pin_salt = NULL WHERE username = 'admin'"));
    shop.company = *shop.db->selectRow(shop.db->companies());
    shop.admin = *shop.db->selectRow(shop.db->users(), QStringLiteral("WHERE username = 'admin'"));
    shop.adminRoleId = shop.admin.roleId;
    return shop;
}

inline QString addRole(AppDatabase &db, const Company &company, const QString &name, const QStringList &codes)
{
    const QString id = UuidGenerator::instance().v7();
    const Timestamp now = Timestamp::nowUtc();
    db.insert(db.roles(), RolesCompanion::insert(id, now, now, company.deviceId, company.id, name));
    for (const QString &code : codes) {
        db.insert(db.permissions(), PermissionsCompanion::insert(code, code), InsertMode::InsertOrIgnore);
        db.insert(db.rolePermissions(), RolePermissionsCompanion::insert(id, code));
    }
    return id;
}

inline User addUser(AppDatabase &db, const Company &company, const QString &roleId, const QString &name,
                    const QString &username, bool active = true, std::optional<PinDigest> pin = std::nullopt)
{
    const QString id = UuidGenerator::instance().v7();
    const Timestamp now = Timestamp::nowUtc();
    auto values = UsersCompanion::insert(id, now, now, company.deviceId, company.id, roleId, name, username);
    values.active = active;
    if (pin) {
        values.pinHash = std::optional<QString>(pin->hash());
        values.pinSalt = std::optional<QString>(pin->salt());
    }
    db.insert(db.users(), values);
    return *db.selectRow(db.users(), QStringLiteral("WHERE id = ?"), {id});
}

inline User reload(AppDatabase &db, const QString &userId)
{
    return *db.selectRow(db.users(), QStringLiteral("WHERE id = ?"), {userId});
}

} // namespace korvane::test
