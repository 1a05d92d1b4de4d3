#include "core/security/services/session_state.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/startup_sign_in.h"
#include "features/security/security_fixture.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

using Kind = StartupDecision::Kind;

DefaultSellerAccount defaults()
{
    return DefaultSellerAccount::withDefaults(InstallationSettings());
}

void deactivateSeller(const Shop &shop)
{
    shop.db->execute(QStringLiteral("UPDATE users SET active = 0 WHERE role_id IN "
                                    "(SELECT id FROM roles WHERE name = 'Vendedor')"));
}

} // namespace

class TestStartupSignIn : public QObject {
    Q_OBJECT

private slots:
    void noCompanyGoesToOnboarding()
    {
        TempFolder folder;
        auto db = openDatabase(folder);
        const StartupDecision decision = decideStartup(*db, defaults(), false);
        QCOMPARE(decision.kind, Kind::Onboarding);
        QCOMPARE(countRows(*db, QStringLiteral("SELECT COUNT(*) FROM permissions")), 0);
    }

    void startEnsuresTheSellerAndListsActiveUsersByName()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Zé"), QStringLiteral("ze"), false);
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false);
        QCOMPARE(decision.kind, Kind::SignInCard);
        QStringList names;
        for (const User &user : decision.users)
            names << user.name;
        QCOMPARE(names, (QStringList{"Ana Admin", "Vendedor"}));
        const User seller = decision.users.back();
        QCOMPARE(seller.username, QStringLiteral("vendedor"));
        QVERIFY(pinUnlocks(seller, QStringLiteral("7319")));
    }

    void onlyActiveUserWithoutPinOpensAtOnce()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), defaults());
        deactivateSeller(shop);

        const StartupDecision decision = decideStartup(shop.database(), defaults(), false);
        QCOMPARE(decision.kind, Kind::AutoOpen);
        QCOMPARE(decision.selected->id, shop.admin.id);
        QCOMPARE(storedSessionUserId(shop.database()), std::nullopt);

        // After signing out the same shop shows the card, and the card opens it without a PIN.
        const StartupDecision locked = decideStartup(shop.database(), defaults(), true);
        QCOMPARE(locked.kind, Kind::SignInCard);
        QVERIFY(pinUnlocks(*locked.selected, QString()));
    }

    void halfStoredDigestNeverOpensAnAccount()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), defaults());
        deactivateSeller(shop);
        shop.db->execute(QStringLiteral("UPDATE users SET pin_hash = ? WHERE id = ?"),
                         {pin1234().hash(), shop.admin.id});

        const StartupDecision decision = decideStartup(shop.database(), defaults(), false);
        QCOMPARE(decision.kind, Kind::SignInCard);
        QVERIFY(userHasPin(*decision.selected));
        QVERIFY(!pinUnlocks(*decision.selected, QStringLiteral("1234")));
        QVERIFY(!pinUnlocks(*decision.selected, QString()));
    }

    void preselectsTheStoredSessionWhileActive()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        User bea = addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Bea"),
                           QStringLiteral("bea"), true, pin1234());
        setCurrentSessionUser(shop.database(), bea);
        QCOMPARE(decideStartup(shop.database(), defaults(), false).selected->id, bea.id);

        shop.db->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {bea.id});
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false);
        QVERIFY(decision.selected->id != bea.id);
        QVERIFY(decision.selected->active);
    }

    void everyUserInactiveIsReported()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), defaults());
        shop.db->execute(QStringLiteral("UPDATE users SET active = 0"));
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false);
        QCOMPARE(decision.kind, Kind::NoActiveUser);
        QVERIFY(decision.users.empty());
    }

    void aBadSellerSettingDoesNotBlockSignIn()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        DefaultSellerAccount broken = defaults();
        broken.pin = QStringLiteral("abc"); // a mistyped installation file
        const StartupDecision decision = decideStartup(shop.database(), broken, false);
        QCOMPARE(decision.kind, Kind::SignInCard);
        QCOMPARE(decision.selected->id, shop.admin.id);
    }

    void openingASessionStoresItAndPicksTheLanding()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), defaults());
        const User seller =
            *shop.db->selectRow(shop.db->users(), QStringLiteral("WHERE username = 'vendedor'"));
        const QString empty = addRole(shop.database(), shop.company, QStringLiteral("Vazio"), {});
        User nobody = addUser(shop.database(), shop.company, empty, QStringLiteral("Nadia"), QStringLiteral("nadia"));

        const OpenedSession asSeller = openSession(shop.database(), seller);
        QCOMPARE(asSeller.landingRoute, QStringLiteral("/pos"));
        QCOMPARE(storedSessionUserId(shop.database()), std::optional<QString>(seller.id));

        QCOMPARE(openSession(shop.database(), shop.admin).landingRoute, QStringLiteral("/dashboard"));
        const OpenedSession asNobody = openSession(shop.database(), nobody);
        QVERIFY(asNobody.permissions.isEmpty());
        QCOMPARE(asNobody.landingRoute, QStringLiteral("/dashboard"));
        QCOMPARE(currentSessionUser(shop.database()).id, nobody.id);
    }
};

QTEST_GUILESS_MAIN(TestStartupSignIn)
#include "test_startup_sign_in.moc"
