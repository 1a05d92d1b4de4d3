/*
 * Runs UserAdminService against a temporary shop database: creating users and roles, changing
 * PINs, switching users on and off, and listing them. The service takes the acting user from the
 * stored session and not from its arguments, so a test changes who acts by calling
 * `setCurrentSessionUser`, even between two calls on the same service. Refusals come back as a
 * failure inside the result, and the exact message is compared because it tells one refusal from
 * another. Row counts and reloaded users then show that a refused call wrote nothing.
 */
#include "core/security/services/authorization_service.h"
#include "core/security/services/session_state.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/permission_catalog.h"
#include "features/security/domain/user_admin_service.h"
#include "features/security/security_fixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A shop whose administrator is signed in: every change is made by someone.
Shop managedShop(const TempFolder &folder, const QString &adminPin = {})
{
    // The session has to be stored here, since the service refuses its changes without one, as
    // `withoutASessionNothingChanges` shows. `adminPin` is empty by default; tests that must prove
    // the administrator's PIN unchanged pass one.
    Shop shop = makeShop(folder, adminPin);
    setCurrentSessionUser(shop.database(), shop.admin, Clock::system());
    return shop;
}

} // namespace

class TestUserAdminService : public QObject {
    Q_OBJECT

private:
    // Inactive users are counted too, so the same number before and after a refused call means
    // that no row was added, active or not.
    qint64 userCount(const Shop &shop) { return integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM users")); }

private slots:
    void createRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("message");
        // Blank means nothing left after trimming. Either field alone is enough for the refusal,
        // and both share one message.
        QTest::newRow("blank name") << "  " << "novo" << "Informe o nome e utilizador.";
        QTest::newRow("blank username") << "Novo" << " " << "Informe o nome e utilizador.";
        // The administrator made by the set-up has the username `admin`. The spaces must go before
        // the comparison, otherwise this would pass as a new name and then be stored as a second
        // `admin`.
        QTest::newRow("taken, spaces around") << "Outra" << "  admin " << "Este nome de utilizador já existe.";
        // Switching a user off does not free the username: `velho` is added as inactive in the
        // test below and still blocks a new user.
        QTest::newRow("taken by an inactive user") << "Outra" << "velho" << "Este nome de utilizador já existe.";
    }

    void createRefuses()
    {
        QFETCH(QString, name);
        QFETCH(QString, username);
        QFETCH(QString, message);
        TempFolder folder;
        Shop shop = managedShop(folder);
        addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Velho"), QStringLiteral("velho"),
                false);
        const qint64 before = userCount(shop);

        // The PIN is empty although the administrator's role demands one. The expected messages
        // therefore also fix the order of the checks: name and username are judged before the PIN.
        const auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system())
                                .create(shop.company.id, shop.company.deviceId, name, QString(), shop.adminRoleId,
                                        username);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(userCount(shop), before);
    }

    void createStoresTrimmedUser()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        CountingUuids uuids;
        FixedClock clock(Timestamp::fromSeconds(1'720'000'000));
        // Ids and time are handed in, so the stored row can be foreseen down to its id and
        // timestamps. Name and username carry spaces on both sides to show that the trimmed form
        // is what gets stored, not just what gets checked.
        const auto result = UserAdminService(shop.database(), uuids, clock)
                                .create(shop.company.id, shop.company.deviceId, QStringLiteral("  Maria "),
                                        QStringLiteral("4321"), shop.adminRoleId, QStringLiteral(" maria "));
        QVERIFY(result.isSuccess());
        const User &user = result.value();
        QCOMPARE(user.id, QStringLiteral("00000000-0000-7000-8000-000000000001"));
        QCOMPARE(user.name, QStringLiteral("Maria"));
        QCOMPARE(user.username, QStringLiteral("maria"));
        QCOMPARE(user.deviceId, shop.company.deviceId);
        QCOMPARE(user.roleId, shop.adminRoleId);
        QVERIFY(user.active);
        QCOMPARE(user.version, 1);
        QCOMPARE(user.createdAt, clock.nowUtc());
        QCOMPARE(user.updatedAt, clock.nowUtc());
        // The row keeps a hash and a salt, so the PIN can only be tried and not read back. The
        // wrong neighbour 4322 shows that `pinUnlocks` does not simply accept any PIN for this
        // user.
        QVERIFY(pinUnlocks(user, QStringLiteral("4321")));
        QVERIFY(!pinUnlocks(user, QStringLiteral("4322")));
    }

    void createWithoutPinLeavesBothHalvesEmpty()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        // Neither code of this role is one of those that demand a PIN, so an empty one is
        // accepted. The administrator's role would be refused in the same call.
        const QString cashier = addRole(shop.database(), shop.company, QStringLiteral("Caixa"),
                                        {QStringLiteral("sales.create"), QStringLiteral("reports.view")});
        const auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system())
                                .create(shop.company.id, shop.company.deviceId, QStringLiteral("Sem PIN"), QString(),
                                        cashier, QStringLiteral("sempin"));
        QVERIFY(result.isSuccess());
        // Hash and salt are both null, not empty texts. They belong together: a hash without its
        // salt could not be checked against a typed PIN.
        QCOMPARE(result.value().pinHash, std::nullopt);
        QCOMPARE(result.value().pinSalt, std::nullopt);
        QVERIFY(!userHasPin(result.value()));
    }

    // Whoever may manage users, settings or backups gets a PIN from the start.
    void createRefusesAManagerWithoutPin_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("users.manage") << "users.manage";
        QTest::newRow("settings.manage") << "settings.manage";
        QTest::newRow("backup.manage") << "backup.manage";
    }
    void createRefusesAManagerWithoutPin()
    {
        QFETCH(QString, code);
        TempFolder folder;
        Shop shop = managedShop(folder);
        // `sales.create` goes along with the tested code to show that a single managing code among
        // others is enough to demand a PIN. The role is added directly, so the refusal below can
        // only concern the user.
        const QString role = addRole(shop.database(), shop.company, QStringLiteral("Gerente"),
                                     {QStringLiteral("sales.create"), code});
        const qint64 before = userCount(shop);
        const auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system())
                                .create(shop.company.id, shop.company.deviceId, QStringLiteral("Gil"), QString(), role,
                                        QStringLiteral("gil"));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Este perfil exige um PIN de 4 a 12 dígitos."));
        QCOMPARE(userCount(shop), before);
    }

    // A PIN the hasher would refuse is the owner's typing: said as such, so
    // the form stays open with it, not as the computer failing to store.
    void createWithABadPinSaysWhatAPinIs_data()
    {
        // Each row breaks one rule: 123 is one digit short of four, `abcd` has an allowed length
        // but no digits, and 1234567890123 is one digit over twelve.
        QTest::addColumn<QString>("pin");
        QTest::newRow("too short") << "123";
        QTest::newRow("letters") << "abcd";
        QTest::newRow("13 digits") << "1234567890123";
    }
    void createWithABadPinSaysWhatAPinIs()
    {
        QFETCH(QString, pin);
        TempFolder folder;
        Shop shop = managedShop(folder);
        // Taken after the set-up, so it already includes the administrator; the comparison at the
        // end looks at this call alone.
        const qint64 before = userCount(shop);
        const auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system())
                                .create(shop.company.id, shop.company.deviceId, QStringLiteral("Curto"), pin,
                                        shop.adminRoleId, QStringLiteral("curto"));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));
        QCOMPARE(userCount(shop), before);
    }

    void refusedRowNeverShowsTheDigest()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        // The name of 161 characters gets past the checks that answer in their own words and is
        // turned down as a row, hence the general message. The PIN is a good one on purpose: only
        // then are there a hash and a salt that the cause text could give away.
        const auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system())
                                .create(shop.company.id, shop.company.deviceId, QString(161, QLatin1Char('x')),
                                        QStringLiteral("1234"), shop.adminRoleId, QStringLiteral("longo"));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível criar o utilizador."));
        const QString cause = result.failure().causeText();
        // The cause still has to be of use, so it must mention the field at fault. The pattern
        // further down would match a text such as `pinHash: Value(`, which is how a value would
        // show up next to its field.
        QVERIFY2(cause.contains(QStringLiteral("name")), qPrintable(cause));
        // The digest's fields may be named, never shown with a value.
        QVERIFY2(!cause.contains(QRegularExpression(QStringLiteral("pin(Hash|Salt): Value\\("))), qPrintable(cause));
    }

    // The list keeps storage order, shows inactive users, and names each
    // user's role by the role's row.
    void listShowsEveryUserWithTheirRole()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        // A role without any codes is enough here, as the list needs only its name. Zé is inactive
        // and is added before Bea, so both the flag and the order can be told apart in the result.
        const QString cashierRole = addRole(shop.database(), shop.company, QStringLiteral("Caixa"), {});
        addUser(shop.database(), shop.company, cashierRole, QStringLiteral("Zé"), QStringLiteral("ze"), false);
        addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Bea"), QStringLiteral("bea"));

        // The query's SQL and binds are run directly, without a list model, so the rows are seen
        // in the order the database returns them.
        const StreamListModel::Query query = UserAdminService::listQuery(50);
        QCOMPARE(query.pageSize, 50);
        QStringList seen;
        // Turns each row into one short text, such as `ze 0 Caixa`: username, active flag as 0 or
        // 1, and role name. A wrong role or flag then shows in the same comparison as a wrong
        // order.
        for (const ResultRow &row : shop.database().select(query.sql, query.binds))
            seen << QStringLiteral("%1 %2 %3").arg(row.text(u"username")).arg(row.integer(u"active")).arg(
                        row.text(u"roleName"));
        const QString adminRole =
            shop.database().selectSingle(QStringLiteral("SELECT name FROM roles WHERE id = ?"), {shop.adminRoleId}).text(u"name");
        // Those the set-up made come first; the two added last, in the order added.
        QCOMPARE(seen.first(), QStringLiteral("admin 1 ") + adminRole);
        // Only the last two are compared, so further users made by the set-up would not disturb
        // this. Sorting by name would put Bea before Zé and fail here.
        QCOMPARE(seen.mid(seen.size() - 2), (QStringList{QStringLiteral("ze 0 Caixa"), QStringLiteral("bea 1 ") + adminRole}));
    }

    void setActiveSwitchesAndCounts()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        FixedClock clock(Timestamp::fromSeconds(1'730'000'000));
        User bea = addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Bea"),
                           QStringLiteral("bea"));
        UserAdminService service(shop.database(), UuidGenerator::instance(), clock);
        setCurrentSessionUser(shop.database(), shop.admin, Clock::system());

        auto off = service.setActive(bea.id, false);
        QVERIFY(off.isSuccess());
        // The success value is the number of users changed: 1 for Bea, and 0 further down for an
        // id that nobody has.
        QCOMPARE(off.value(), 1);
        User stored = reload(shop.database(), bea.id);
        QVERIFY(!stored.active);
        QCOMPARE(stored.updatedAt, clock.nowUtc());
        // Switching a user moves `updatedAt` but leaves `version` as it was. `changePin` keeps the
        // same rule.
        QCOMPARE(stored.version, bea.version);
        // Bea keeps her administrator's role, so it is the flag alone that empties her set.
        // Nothing has to be removed from the role, and switching her on again needs no new grants.
        QVERIFY(AuthorizationService(shop.database()).permissionsFor(bea.id).isEmpty());

        auto on = service.setActive(bea.id, true);
        QVERIFY(on.isSuccess());
        QVERIFY(reload(shop.database(), bea.id).active);

        // An unknown id is no failure here. A caller who needs to know whether somebody was found
        // has to look at the count, unlike with `changePin`, which fails for the same id.
        auto unknown = service.setActive(QStringLiteral("nobody"), false);
        QVERIFY(unknown.isSuccess());
        QCOMPARE(unknown.value(), 0);
    }

    void nobodySwitchesThemselvesOff()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        User second = addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Bea"),
                              QStringLiteral("bea"));
        // Bea acts while the administrator is active as well, so two managers exist. The refusal
        // therefore rests on her being her own target and not on her being the last manager.
        setCurrentSessionUser(shop.database(), second, Clock::system());

        auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system()).setActive(second.id, false);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Não pode desativar o seu próprio utilizador."));
        QVERIFY(reload(shop.database(), second.id).active);
        // Another manager may still be switched off by this one.
        QVERIFY(UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system()).setActive(shop.admin.id, false).isSuccess());
    }

    // Somebody always keeps the right to manage users: the only manager is
    // switched off neither by himself nor by anyone without that right, and
    // of two managers the one who switches the other off stays.
    void aManagerAlwaysStays()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        const QString sellers = addRole(shop.database(), shop.company, QStringLiteral("Vendedor"),
                                        {QStringLiteral("sales.create")});
        // Sam holds no managing code. His later attempt must fail on the missing right itself,
        // before it matters whom he wants to switch off.
        User seller = addUser(shop.database(), shop.company, sellers, QStringLiteral("Sam"), QStringLiteral("sam"));
        UserAdminService service(shop.database(), UuidGenerator::instance(), Clock::system());

        auto own = service.setActive(shop.admin.id, false);
        QCOMPARE(own.failure().message(), QStringLiteral("Não pode desativar o seu próprio utilizador."));
        // Storing another session is enough to change the acting user: `service` was built earlier
        // and still answers for Sam at the next call.
        setCurrentSessionUser(shop.database(), seller, Clock::system());
        auto bySeller = service.setActive(shop.admin.id, false);
        QCOMPARE(bySeller.failure().message(), QStringLiteral("Não possui permissão para esta operação."));
        QVERIFY(reload(shop.database(), shop.admin.id).active);

        // Added only now, so that up to here the shop had a single manager. The pair needed for
        // the last part begins with this line.
        User bea = addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Bea"),
                           QStringLiteral("bea"));
        setCurrentSessionUser(shop.database(), bea, Clock::system());
        QVERIFY(service.setActive(shop.admin.id, false).isSuccess());
        QVERIFY(!reload(shop.database(), shop.admin.id).active);
        // With the administrator off, Bea is the only manager left. The rule against switching
        // oneself off is what keeps her, so no count of the remaining managers is needed for this
        // case.
        QVERIFY(service.setActive(bea.id, false).isFailure());
        QVERIFY(reload(shop.database(), bea.id).active);
    }

    // A user who may manage users but not everything hands out nothing he
    // lacks: no administrator made, no role with more rights, no PIN of a
    // user holding more, no switch of such a user; within his rights he
    // works as before. Refused in words, with nothing written.
    void nobodyGrantsARightHeLacks()
    {
        TempFolder folder;
        Shop shop = managedShop(folder, QStringLiteral("2468"));
        // With `users.manage` Gil passes the plain check for the right, so the refusals below have
        // to come from comparing codes. He holds just two of them, far fewer than the
        // administrator.
        const QString managers = addRole(shop.database(), shop.company, QStringLiteral("Gerente"),
                                         {QStringLiteral("users.manage"), QStringLiteral("sales.create")});
        const QString sellers = addRole(shop.database(), shop.company, QStringLiteral("Vendedor"),
                                        {QStringLiteral("sales.create")});
        User gil = addUser(shop.database(), shop.company, managers, QStringLiteral("Gil"), QStringLiteral("gil"), true,
                           pin1234());
        User sam = addUser(shop.database(), shop.company, sellers, QStringLiteral("Sam"), QStringLiteral("sam"));
        setCurrentSessionUser(shop.database(), gil, Clock::system());
        UserAdminService service(shop.database(), UuidGenerator::instance(), Clock::system());
        // Both counts are taken after the roles and users above were added, so any difference
        // later comes from the service calls.
        const qint64 users = userCount(shop);
        const qint64 roles = integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM roles"));

        // Name, username and PIN are all in order here. What is left to object to is the role,
        // whose codes go beyond Gil's two.
        auto admin = service.create(shop.company.id, shop.company.deviceId, QStringLiteral("Administrador"),
                                    QStringLiteral("1111"), shop.adminRoleId, QStringLiteral("chefe"));
        QCOMPARE(admin.failure().message(),
                 QStringLiteral("Não pode atribuir um perfil com permissões que não possui."));
        QVERIFY(admin.failure().isValidation());
        // Holding some of the wanted codes does not help: Gil has `sales.create` and
        // `users.manage`, but a single code beyond them is enough to refuse the whole role.
        auto everything = service.createRole(shop.company.id, shop.company.deviceId, QStringLiteral("Tudo"),
                                             permissions::catalogue());
        QCOMPARE(everything.failure().message(),
                 QStringLiteral("Não pode criar um perfil com permissões que não possui."));
        // The target's rights count here, not a role being handed out: whoever could set this PIN
        // could sign in as the administrator and so gain what he lacks.
        auto adminPin = service.changePin(QStringLiteral("1111"), shop.admin.id);
        QCOMPARE(adminPin.failure().message(),
                 QStringLiteral("Não pode alterar o PIN de um utilizador com permissões que não possui."));
        auto adminOff = service.setActive(shop.admin.id, false);
        QCOMPARE(adminOff.failure().message(),
                 QStringLiteral("Não pode ativar ou desativar um utilizador com permissões que não possui."));
        QCOMPARE(userCount(shop), users);
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM roles")), roles);
        const User storedAdmin = reload(shop.database(), shop.admin.id);
        QVERIFY(storedAdmin.active);
        // The PIN from the set-up still unlocks, so the refused change did not replace the stored
        // hash. This is why the shop is made with 2468 and not without a PIN.
        QVERIFY(pinUnlocks(storedAdmin, QStringLiteral("2468")));

        // Within his own rights ("users.manage" covers resetting
        // administrators' PINs, a part of it).
        shop.db->execute(QStringLiteral("INSERT OR IGNORE INTO permissions (code, description) "
                                        "VALUES ('users.reset_admin_pin', 'users.reset_admin_pin')"));
        // Rita gets no PIN, which is allowed because the sellers' role has none of the codes that
        // demand one.
        QVERIFY(service.create(shop.company.id, shop.company.deviceId, QStringLiteral("Rita"), QString(), sellers,
                               QStringLiteral("rita"))
                    .isSuccess());
        // Gil does not hold `users.reset_admin_pin` by that name. It passes because `users.manage`
        // covers it; compared as plain texts, it would be refused.
        QVERIFY(service.createRole(shop.company.id, shop.company.deviceId, QStringLiteral("Balcão"),
                                   {QStringLiteral("sales.create"), QStringLiteral("users.reset_admin_pin")})
                    .isSuccess());
        QVERIFY(service.changePin(QStringLiteral("5555"), sam.id).isSuccess());
        // Changing his own PIN is allowed, since he holds exactly what he himself holds. The rule
        // against acting on oneself concerns switching off, not PINs.
        QVERIFY(service.changePin(QStringLiteral("6666"), gil.id).isSuccess());
        QVERIFY(service.setActive(sam.id, false).isSuccess());
    }

    // Who may not manage users changes nobody, and a holder of
    // "users.reset_admin_pin" alone changes only the PINs of administrators
    // holding nothing more than he does.
    void withoutTheRightNothingChanges()
    {
        TempFolder folder;
        Shop shop = managedShop(folder, QStringLiteral("2468"));
        // Kim and Sam share this role, so between them no codes lie beyond the other's. Lia's role
        // holds only `sales.create`, which Kim has too. None of the three may manage users.
        const QString keepers = addRole(shop.database(), shop.company, QStringLiteral("Recuperação"),
                                        {QStringLiteral("users.reset_admin_pin"), QStringLiteral("sales.create")});
        const QString smallAdmins = addRole(shop.database(), shop.company, QStringLiteral("Admin da caixa"),
                                            {QStringLiteral("sales.create")});
        User kim = addUser(shop.database(), shop.company, keepers, QStringLiteral("Kim"), QStringLiteral("kim"));
        User lia = addUser(shop.database(), shop.company, smallAdmins, QStringLiteral("Lia"), QStringLiteral("lia"));
        User sam = addUser(shop.database(), shop.company, keepers, QStringLiteral("Sam"), QStringLiteral("sam"));
        setCurrentSessionUser(shop.database(), kim, Clock::system());
        UserAdminService service(shop.database(), UuidGenerator::instance(), Clock::system());
        const QString denied = QStringLiteral("Não possui permissão para esta operação.");

        // All that is asked for lies within Kim's codes, as the role holds just `sales.create`.
        // The refusal is for the missing right to manage users, hence the general message.
        QCOMPARE(service.create(shop.company.id, shop.company.deviceId, QStringLiteral("Novo"), QString(), smallAdmins,
                                QStringLiteral("novo"))
                     .failure()
                     .message(),
                 denied);
        QCOMPARE(service.createRole(shop.company.id, shop.company.deviceId, QStringLiteral("Caixa"),
                                    {QStringLiteral("sales.create")})
                     .failure()
                     .message(),
                 denied);
        QCOMPARE(service.setActive(lia.id, false).failure().message(), denied);
        // Sam holds no more than Kim, so this cannot be a matter of codes. He is refused because
        // he does not count as an administrator, and Kim's right reaches no further.
        QCOMPARE(service.changePin(QStringLiteral("1111"), sam.id).failure().message(), denied);
        // The opposite case: the target is an administrator, but one with more codes than Kim. The
        // message differs, which shows that the right itself was accepted and the comparison of
        // codes refused.
        QCOMPARE(service.changePin(QStringLiteral("1111"), shop.admin.id).failure().message(),
                 QStringLiteral("Não pode alterar o PIN de um utilizador com permissões que não possui."));
        QVERIFY(pinUnlocks(reload(shop.database(), shop.admin.id), QStringLiteral("2468")));
        // Lia meets both conditions: she counts as an administrator, and her one code is among
        // Kim's.
        QVERIFY(service.changePin(QStringLiteral("4444"), lia.id).isSuccess());
        QVERIFY(pinUnlocks(reload(shop.database(), lia.id), QStringLiteral("4444")));
    }

    // Nobody signed in (the session ended on another page): nothing is
    // written under anyone's name.
    void withoutASessionNothingChanges()
    {
        TempFolder folder;
        // Uses makeShop and not `managedShop`, because the latter would store a session for the
        // administrator.
        Shop shop = makeShop(folder, QStringLiteral("2468"));
        UserAdminService service(shop.database(), UuidGenerator::instance(), Clock::system());
        const QString ended = QStringLiteral("A sessão terminou. Entre novamente.");
        const auto user = service.create(shop.company.id, shop.company.deviceId, QStringLiteral("Novo"), QString(),
                                         shop.adminRoleId, QStringLiteral("novo"));
        QCOMPARE(user.failure().message(), ended);
        // The code lets a caller recognise an ended session without comparing the text shown to
        // the user.
        QCOMPARE(user.failure().code(), QStringLiteral("session.ended"));
        QCOMPARE(service.createRole(shop.company.id, shop.company.deviceId, QStringLiteral("Caixa"),
                                    {QStringLiteral("sales.create")})
                     .failure()
                     .message(),
                 ended);
        QCOMPARE(service.changePin(QStringLiteral("1111"), shop.admin.id).failure().message(), ended);
        QCOMPARE(service.setActive(shop.admin.id, false).failure().message(), ended);
        // The one user is the administrator from the set-up, so the refused `create` left no row.
        QCOMPARE(userCount(shop), 1);
        QVERIFY(pinUnlocks(reload(shop.database(), shop.admin.id), QStringLiteral("2468")));
    }

    void codesBeyondTheHolder_data()
    {
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("beyond");
        QTest::newRow("all held") << QStringList{"sales.create", "reports.view"} << QStringList{"reports.view"}
                                  << QStringList{};
        // Traced: `settings.manage` is lacking, `sales.create` is held, `backup.manage` is
        // lacking, and the second `settings.manage` was already named. Two codes are left, in the
        // order they were asked for.
        QTest::newRow("some lacking, in order, once")
            << QStringList{"sales.create"} << QStringList{"settings.manage", "sales.create", "backup.manage",
                                                          "settings.manage"}
            << QStringList{"settings.manage", "backup.manage"};
        QTest::newRow("users.manage covers resetting admin PINs")
            << QStringList{"users.manage"} << QStringList{"users.reset_admin_pin"} << QStringList{};
        // The cover works one way only. If it worked both ways, someone who may only reset PINs
        // could hand out the right to manage users.
        QTest::newRow("resetting admin PINs does not cover users.manage")
            << QStringList{"users.reset_admin_pin"} << QStringList{"users.manage"} << QStringList{"users.manage"};
        QTest::newRow("nothing held") << QStringList{} << QStringList{"sales.create"} << QStringList{"sales.create"};
    }
    void codesBeyondTheHolder()
    {
        QFETCH(QStringList, held);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, beyond);
        // The held codes become a set, since their order means nothing, while the wanted ones stay
        // a list because the answer keeps their order.
        QCOMPARE(codesBeyond(QSet<QString>(held.begin(), held.end()), wanted), beyond);
    }

    void changePin()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        FixedClock clock(Timestamp::fromSeconds(1'740'000'000));
        UserAdminService service(shop.database(), UuidGenerator::instance(), clock);

        // Four characters is an allowed length, so only the letter makes this PIN a bad one. A
        // check of the length alone would let it through.
        auto bad = service.changePin(QStringLiteral("12a4"), shop.admin.id);
        QVERIFY(bad.isFailure());
        QVERIFY(bad.failure().isValidation());
        QCOMPARE(bad.failure().message(), QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));

        // The PIN is a good one, so the call gets as far as looking for the user. Nobody found
        // counts as a storage failure, but without a cause, as no database error lies behind it.
        auto missing = service.changePin(QStringLiteral("1234"), QStringLiteral("nobody"));
        QVERIFY(missing.isFailure());
        QVERIFY(missing.failure().isStorage());
        QCOMPARE(missing.failure().message(), QStringLiteral("Utilizador não encontrado."));
        QVERIFY(!missing.failure().hasCause());

        QVERIFY(service.changePin(QStringLiteral("555555"), shop.admin.id).isSuccess());
        const User after = reload(shop.database(), shop.admin.id);
        QVERIFY(pinUnlocks(after, QStringLiteral("555555")));
        QCOMPARE(after.updatedAt, clock.nowUtc());
        QCOMPARE(after.version, shop.admin.version);
    }

    void createRoleRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codes");
        // Either half missing leads to the same message: the first row has a good name without
        // codes, the second a good code with a name that is empty once trimmed.
        QTest::newRow("no codes") << "Caixa" << QStringList{};
        QTest::newRow("name of spaces") << "   " << QStringList{"sales.create"};
    }

    void createRoleRefuses()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codes);
        TempFolder folder;
        Shop shop = managedShop(folder);
        auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system()).createRole(shop.company.id, shop.company.deviceId, name, codes);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Informe o perfil e as permissões."));
    }

    void createRoleStoresRoleAndGrants()
    {
        TempFolder folder;
        Shop shop = managedShop(folder);
        // `sales.create` is listed twice and the name has spaces around it. Three codes given must
        // become two grants, and the success value is the new role's id, used below to find both
        // the role and its grants.
        auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system())
                          .createRole(shop.company.id, shop.company.deviceId, QStringLiteral(" Caixa "),
                                      {QStringLiteral("sales.create"), QStringLiteral("reports.view"),
                                       QStringLiteral("sales.create")});
        QVERIFY(result.isSuccess());
        const auto role = shop.db->selectRow(shop.db->roles(), QStringLiteral("WHERE id = ?"), {result.value()});
        QVERIFY(role.has_value());
        QCOMPARE(role->name, QStringLiteral("Caixa"));
        // A role made through the service is never marked as a system role; the caller has no
        // argument to ask for it.
        QVERIFY(!role->systemRole);
        QCOMPARE(role->deviceId, shop.company.deviceId);
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM role_permissions WHERE role_id = ?"),
                           {result.value()}),
                 2);
    }

    void createRoleFailureAddsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("message");
        // Refused as typing: the dialog keeps the name and the ticks.
        QTest::newRow("name taken") << "Administrador" << QStringList{"sales.create"}
                                    << "Já existe um perfil com este nome.";
        // Nobody can hold a code that does not exist, the administrator included, so it is refused
        // like any other code beyond the acting user's own. The good code next to it does not get
        // a role made with only that one.
        QTest::newRow("unknown code") << "Caixa" << QStringList{"sales.create", "no.such.code"}
                                      << "Não pode criar um perfil com permissões que não possui.";
    }

    void createRoleFailureAddsNothing()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codes);
        QFETCH(QString, message);
        TempFolder folder;
        Shop shop = managedShop(folder);
        // Both tables are counted, because a role is written to two of them. A role stored without
        // its grants, or grants left behind by a refused role, would show up in one of the two
        // numbers.
        const qint64 roles = integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM roles"));
        const qint64 grants = integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM role_permissions"));
        auto result = UserAdminService(shop.database(), UuidGenerator::instance(), Clock::system()).createRole(shop.company.id, shop.company.deviceId, name, codes);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QVERIFY(result.failure().isValidation());
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM roles")), roles);
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM role_permissions")), grants);
    }
};

QTEST_GUILESS_MAIN(TestUserAdminService)
#include "test_user_admin_service.moc"
