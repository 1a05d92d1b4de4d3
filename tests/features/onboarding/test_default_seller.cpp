/*
 * Runs ensureDefaultSeller against a database and reads the tables back to see what it left there.
 * The tests cover refused arguments, a database with no company, the first run, and later runs
 * over rows changed in between. Many call ensureDefaultSeller twice, because it has to be
 * repeatable: the role's grants are put right again, while an existing seller account is left
 * alone. Each test opens its own folder and database, so no rows pass from one to another. The
 * helpers at the top find the seller through the role name 'Vendedor', which keeps the checks
 * independent of the username that was finally chosen.
 */
#include "core/security/services/authorization_service.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/security/security_fixture.h"

#include <QTest>

#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

// Only the PIN is set here; name and username stay at the defaults of DefaultSellerAccount. The
// "free" row further down shows that the default username comes out as "vendedor".
DefaultSellerAccount seller(const QString &pin = QStringLiteral("7319"))
{
    DefaultSellerAccount account;
    account.pin = pin;
    return account;
}

// Selects by role and not by username, so a seller stored under a fallback such as "vendedor-pos"
// is found too. An empty vector means that nobody holds the role, or that the role does not exist.
std::vector<User> sellers(const Shop &shop)
{
    return shop.db->selectRows(shop.db->users(),
                               QStringLiteral("WHERE role_id IN (SELECT id FROM roles WHERE name = 'Vendedor')"));
}

// Needs the role to exist already, so tests call it only after a first ensureDefaultSeller.
QString sellerRoleId(const Shop &shop)
{
    return shop.db->selectSingle(QStringLiteral("SELECT id FROM roles WHERE name = 'Vendedor'")).text(u"id");
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data feeds the slot of
// the same name, which then runs once per row. Renaming one of such a pair means renaming the
// other.
class TestDefaultSeller : public QObject {
    Q_OBJECT

private slots:
    void badArgumentsThrowBeforeAnything_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("message");
        const QString names = QStringLiteral("Nome e utilizador do vendedor são obrigatórios.");
        const QString pins = QStringLiteral("O PIN do vendedor deve conter entre 4 e 12 dígitos.");
        QTest::newRow("blank name") << "  " << "vendedor" << "7319" << names;
        QTest::newRow("blank username") << "Vendedor" << "" << "7319" << names;
        QTest::newRow("pin of three digits") << "Vendedor" << "vendedor" << "731" << pins;
        // "7319 " has five characters, which is within 4 to 12, so the blank itself is what gets
        // it refused. Unlike the name and the username, a PIN is not trimmed.
        QTest::newRow("pin with blank") << "Vendedor" << "vendedor" << "7319 " << pins;
        QTest::newRow("3 digits") << "Vendedor" << "vendedor" << "731" << pins;
    }

    void badArgumentsThrowBeforeAnything()
    {
        QFETCH(QString, name);
        QFETCH(QString, username);
        QFETCH(QString, pin);
        QFETCH(QString, message);
        // Declared before the shop so that it outlives it: locals are destroyed in reverse order.
        TempFolder folder;
        Shop shop = makeShop(folder);
        // The aggregate takes name, PIN, username, while the data columns run name, username, PIN.
        // All three are QString, so swapped arguments would still compile.
        const DefaultSellerAccount account{name, pin, username};
        try {
            ensureDefaultSeller(shop.database(), account, UuidGenerator::instance(), Clock::system());
            // Reached only when the call returns normally; without it a call that accepts bad
            // arguments would get past the message check unnoticed.
            QFAIL("no error");
        } catch (const std::invalid_argument &e) {
            // what() gives plain bytes, and the expected texts hold accented letters, so the bytes
            // must be decoded as UTF-8 before comparing.
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QVERIFY(sellers(shop).empty());
        // The one role is what makeShop had already put there, so a refused call has not added the
        // seller's role.
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM roles")), 1);
    }

    void withoutACompanyNothingIsWritten()
    {
        TempFolder folder;
        auto db = openDatabase(folder);
        // The account itself is valid here; the missing company alone makes the call do nothing.
        // It must also return quietly, since an exception would fail the test.
        ensureDefaultSeller(*db, seller(), UuidGenerator::instance(), Clock::system());
        QCOMPARE(integer(*db, QStringLiteral("SELECT COUNT(*) FROM permissions")), 0);
        QCOMPARE(integer(*db, QStringLiteral("SELECT COUNT(*) FROM roles")), 0);
    }

    void firstRunCreatesRoleAndSeller()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        // A fixed time lets createdAt be compared for equality; with the system clock the two
        // readings could differ.
        FixedClock clock(Timestamp::fromSeconds(1'760'000'000));
        // The blanks around name and username are deliberate: " Vera " and " vera " must be stored
        // as "Vera" and "vera".
        ensureDefaultSeller(shop.database(), DefaultSellerAccount{QStringLiteral(" Vera "), QStringLiteral("2468"),
                                                                  QStringLiteral(" vera ")},
                            UuidGenerator::instance(), clock);

        const Role role = *shop.db->selectRow(shop.db->roles(), QStringLiteral("WHERE name = 'Vendedor'"));
        QVERIFY(role.systemRole);
        QCOMPARE(role.deviceId, shop.company.deviceId);
        QCOMPARE(role.companyId, shop.company.id);
        QCOMPARE(role.createdAt, clock.nowUtc());

        const auto holders = sellers(shop);
        // A failed QCOMPARE returns from the test function, so front() below is never reached with
        // an empty vector.
        QCOMPARE(holders.size(), size_t(1));
        const User &vera = holders.front();
        QCOMPARE(vera.name, QStringLiteral("Vera"));
        QCOMPARE(vera.username, QStringLiteral("vera"));
        QCOMPARE(vera.deviceId, shop.company.deviceId);
        QVERIFY(pinUnlocks(vera, QStringLiteral("2468")));
        // Compares the whole set, so a right too many fails just as a missing one does.
        QCOMPARE(AuthorizationService(shop.database()).permissionsFor(vera.id),
                 QSet<QString>{QStringLiteral("sales.create")});

        // The whole catalogue exists, each right described in words; the
        // rows SetupCompany made keep theirs.
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM permissions")), 17);
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT description FROM permissions WHERE code = "
                                                      "'sales.create'"))
                     .text(u"description"),
                 QStringLiteral("Acessar e vender no Ponto de Venda"));
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT description FROM permissions WHERE code = "
                                                      "'users.reset_admin_pin'"))
                     .text(u"description"),
                 QStringLiteral("Redefinir o PIN dos administradores"));
    }

    // Without a PIN from the installation nobody knows the seller's PIN: the
    // account is made switched off, with no PIN, until an administrator
    // gives it one. It is not made again at the next start.
    void sellerWithoutAPinStartsSwitchedOff()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("2468"));
        // Run twice on purpose: the second call finds a holder who is inactive and has no PIN, and
        // must still count that account as the seller. If it looked for active holders only, there
        // would be two.
        ensureDefaultSeller(shop.database(), DefaultSellerAccount::withDefaults(InstallationSettings()), UuidGenerator::instance(), Clock::system());
        ensureDefaultSeller(shop.database(), DefaultSellerAccount::withDefaults(InstallationSettings()), UuidGenerator::instance(), Clock::system());
        const auto holders = sellers(shop);
        QCOMPARE(holders.size(), size_t(1));
        QVERIFY(!holders.front().active);
        QVERIFY(!userHasPin(holders.front()));
        // The result is empty although the same role gives an active seller "sales.create" in the
        // first-run test: a switched-off account gets no rights from its role.
        QCOMPARE(AuthorizationService(shop.database()).permissionsFor(holders.front().id), QSet<QString>());
    }

    void salesCreateDescriptionWhenItInsertsTheRow()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        // Grants are deleted before the permission they name, so no grant is left pointing at a
        // missing code. The call below then has to insert the permission row itself, with its
        // description.
        shop.db->execute(QStringLiteral("DELETE FROM role_permissions WHERE permission_code = 'sales.create'"));
        shop.db->execute(QStringLiteral("DELETE FROM permissions WHERE code = 'sales.create'"));
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT description FROM permissions WHERE code = "
                                                      "'sales.create'"))
                     .text(u"description"),
                 QStringLiteral("Acessar e vender no Ponto de Venda"));
    }

    // An older shop's rows hold their codes as descriptions: they are left
    // as they are (the role dialog words each right by its code).
    void olderDescriptionsAreLeftAsTheyAre()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        // Makes description equal to code in the full catalogue. If the next call rewrote even one
        // description, the count below would drop under 17.
        shop.db->execute(QStringLiteral("UPDATE permissions SET description = code"));
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM permissions WHERE description = code")),
                 17);
    }

    void roleIsResetToExactlySalesCreate()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        const QString roleId = sellerRoleId(shop);
        // Sets up both kinds of damage at once: the right the role should have is gone, and two it
        // should not have are added. Passing needs the call to add the one and remove the others.
        shop.db->execute(QStringLiteral("DELETE FROM role_permissions WHERE role_id = ?"), {roleId});
        for (const char *code : {"reports.view", "users.manage"})
            shop.db->insert(shop.db->rolePermissions(), RolePermissionsCompanion::insert(roleId, QString::fromLatin1(code)));

        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        const auto rows = shop.db->select(QStringLiteral("SELECT permission_code FROM role_permissions WHERE role_id = ?"),
                                          {roleId});
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front().text(u"permission_code"), QStringLiteral("sales.create"));
        // Another role's grants are untouched.
        QCOMPARE(AuthorizationService(shop.database()).permissionsFor(shop.admin.id).size(), 16);
    }

    void existingSellerIsKeptAsItIs()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        // Must be a copy: sellers() returns a temporary vector, and a reference into it would
        // dangle after this statement.
        const User first = sellers(shop).front();
        shop.db->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {first.id});

        // Name, PIN and username all differ from the stored account. The same id and PIN hash
        // afterwards show that the new values were neither applied nor used for a second seller,
        // and the account stays switched off.
        ensureDefaultSeller(shop.database(), DefaultSellerAccount{QStringLiteral("Outro"), QStringLiteral("1111"),
                                                                  QStringLiteral("outro")}, UuidGenerator::instance(), Clock::system());
        const auto holders = sellers(shop);
        QCOMPARE(holders.size(), size_t(1));
        QCOMPARE(holders.front().id, first.id);
        QVERIFY(!holders.front().active);
        QCOMPARE(holders.front().pinHash, first.pinHash);
    }

    void takenUsernamesFallBackWithoutHarm_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "vendedor";
        QTest::newRow("vendedor taken") << QStringList{"vendedor"} << "vendedor-pos";
        QTest::newRow("vendedor-pos taken too") << QStringList{"vendedor", "vendedor-pos"} << "vendedor-pos-2";
        // The lowest free number wins, not the highest plus one: with -2 and -4 taken the seller
        // becomes "vendedor-pos-3".
        QTest::newRow("gap kept") << QStringList{"vendedor", "vendedor-pos", "vendedor-pos-2", "vendedor-pos-4"}
                                  << "vendedor-pos-3";
    }

    void takenUsernamesFallBackWithoutHarm()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        TempFolder folder;
        Shop shop = makeShop(folder);
        // Keeps the users as they were created, so that reload can show below that those who own
        // the taken names were not changed. They hold the administrator role, so sellers() does
        // not count them.
        std::vector<User> before;
        for (const QString &username : taken)
            before.push_back(addUser(shop.database(), shop.company, shop.adminRoleId, username.toUpper(), username));

        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        const auto holders = sellers(shop);
        QCOMPARE(holders.size(), size_t(1));
        QCOMPARE(holders.front().username, expected);
        for (const User &user : before)
            QCOMPARE(reload(shop.database(), user.id), user);
        // And the next start is quiet.
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        QCOMPARE(sellers(shop).size(), size_t(1));
    }

    void severalHoldersOfTheRoleAreAccepted()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        addUser(shop.database(), shop.company, sellerRoleId(shop), QStringLiteral("Segundo"), QStringLiteral("segundo"));
        // Counted after the second holder is added, so the comparison below shows that two holders
        // lead to neither a new account nor a removal.
        const qint64 users = integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM users"));
        ensureDefaultSeller(shop.database(), seller(), UuidGenerator::instance(), Clock::system());
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM users")), users);
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(TestDefaultSeller)
#include "test_default_seller.moc"
