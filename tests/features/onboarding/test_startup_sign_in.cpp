/*
 * Exercises the path from program start to an open session against real database files in
 * temporary folders. decideStartup picks one of four outcomes (onboarding, the sign-in card,
 * opening at once, or no active user), and the sign-in calls then turn a chosen user into a stored
 * session. The stored session user, the fingerprint's user and the count of wrong PINs are kept in
 * the database, so later calls and later starts build on what earlier ones wrote. Tests that
 * depend on waits or timestamps use a FixedClock and move it by hand; the rest run on the system
 * clock.
 */
#include "core/security/services/biometric_owner.h"
#include "core/security/services/session_state.h"
#include "core/security/services/user_rows.h"
#include "features/onboarding/domain/startup_sign_in.h"
#include "l10n/localized_text.h"
#include "features/security/security_fixture.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

using Kind = StartupDecision::Kind;

// Built from default settings, so the account carries no PIN. A seller that decideStartup makes
// from it is stored inactive, which several tests rely on to keep the seller out of the list of
// active users.
DefaultSellerAccount defaults()
{
    return DefaultSellerAccount::withDefaults(InstallationSettings());
}

// An installation whose file gives the seller's first PIN.
DefaultSellerAccount withSellerPin()
{
    DefaultSellerAccount account = defaults();
    account.pin = QStringLiteral("7319");
    return account;
}

// Goes by the role's name and not by the username, so it switches off whoever holds the Vendedor
// role. Roles of that name in any company in the file would match.
void deactivateSeller(const Shop &shop)
{
    shop.db->execute(QStringLiteral("UPDATE users SET active = 0 WHERE role_id IN "
                                    "(SELECT id FROM roles WHERE name = 'Vendedor')"));
}

} // namespace

// Each slot makes its own temporary folder and database, so the order of the tests does not matter
// and no count of wrong PINs leaks from one to the next.
class TestStartupSignIn : public QObject {
    Q_OBJECT

private slots:
    // The database is opened but no shop is made in it, so there is no company to sign in to.
    void noCompanyGoesToOnboarding()
    {
        TempFolder folder;
        auto db = openDatabase(folder);
        const StartupDecision decision = decideStartup(*db, defaults(), false, UuidGenerator::instance(), Clock::system());
        QCOMPARE(decision.kind, Kind::Onboarding);
        // The decision must come before any seeding: a file without a company is left without
        // permission rows.
        QCOMPARE(integer(*db, QStringLiteral("SELECT COUNT(*) FROM permissions")), 0);
    }

    void startEnsuresTheSellerAndListsActiveUsersByName()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        // The last argument makes Zé inactive. He must be missing from the names below although he
        // holds the administrator role.
        addUser(shop.database(), shop.company, shop.adminRoleId, QStringLiteral("Zé"), QStringLiteral("ze"), false);
        const StartupDecision decision = decideStartup(shop.database(), withSellerPin(), false, UuidGenerator::instance(), Clock::system());
        QCOMPARE(decision.kind, Kind::SignInCard);
        QStringList names;
        for (const User &user : decision.users)
            names << user.name;
        // The seller was not added by this test, so finding it here shows that decideStartup made
        // it. The order matters too: Ana Admin sorts before Vendedor, which is why back() below is
        // the seller.
        QCOMPARE(names, (QStringList{"Ana Admin", "Vendedor"}));
        const User seller = decision.users.back();
        QCOMPARE(seller.username, QStringLiteral("vendedor"));
        // The PIN has to be the installation's 7319, stored as a digest that pinUnlocks can check.
        QVERIFY(pinUnlocks(seller, QStringLiteral("7319")));
    }

    // Without a seller PIN from the installation the seller made at start-up
    // waits, switched off, for an administrator to give it a PIN: no number
    // anybody could guess opens it.
    void sellerMadeWithoutAPinIsNotListed()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(), Clock::system());
        // The size is checked first because front() on an empty list would be undefined behaviour;
        // QCOMPARE leaves the test when it fails.
        QCOMPARE(decision.users.size(), size_t(1));
        QCOMPARE(decision.users.front().id, shop.admin.id);
        // The account does exist, so an administrator has something to switch on, but it is
        // inactive and has no digest.
        QCOMPARE(integer(shop.database(), QStringLiteral("SELECT COUNT(*) FROM users WHERE username = 'vendedor' "
                                                           "AND active = 0 AND pin_hash IS NULL")),
                 1);
        const User seller = *shop.db->selectRow(shop.db->users(), QStringLiteral("WHERE username = 'vendedor'"));
        // The empty text matters as much as the number: an active cashier without a PIN is let in
        // by an empty PIN, as the Rui test shows, so this account has to be refused for being
        // inactive.
        for (const QString &typed : {QStringLiteral("7319"), QString()}) {
            const SignInAttempt attempt = signInWithPin(shop.database(), seller, typed, Clock::system());
            QVERIFY(!attempt.opened);
            QVERIFY(attempt.refused);
        }
    }

    void onlyActiveUserWithoutPinOpensAtOnce()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        // Neither permission is one that demands a PIN, so a user of this role may enter without
        // one.
        const QString cashier = addRole(shop.database(), shop.company, QStringLiteral("Caixa"),
                                        {QStringLiteral("sales.create"), QStringLiteral("reports.view")});
        User rui = addUser(shop.database(), shop.company, cashier, QStringLiteral("Rui"), QStringLiteral("rui"));
        // Leaves Rui as the single active user. The seller that decideStartup adds does not spoil
        // this, because defaults() gives it no PIN and it is stored inactive.
        shop.db->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id <> ?"), {rui.id});
        // Stores another user's session on purpose, so that the check after the start can tell a
        // newly written session from a leftover one.
        setCurrentSessionUser(shop.database(), shop.admin, Clock::system());

        const StartupDecision decision = decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(), Clock::system());
        // Opening at once needs both conditions: one active user, and that user free to enter
        // without a PIN. The third argument, false here, is what changes to true after a sign-out.
        QCOMPARE(decision.kind, Kind::AutoOpen);
        QCOMPARE(decision.selected->id, rui.id);
        // What Rui writes is recorded under Rui, not under the last stored user.
        QCOMPARE(storedSessionUserId(shop.database()), std::optional<QString>(rui.id));

        // After signing out the same shop shows the card, and the card opens it without a PIN.
        const StartupDecision locked = decideStartup(shop.database(), defaults(), true, UuidGenerator::instance(), Clock::system());
        QCOMPARE(locked.kind, Kind::SignInCard);
        // An empty QString means that no PIN was typed.
        const SignInAttempt entered = signInWithPin(shop.database(), *locked.selected, QString(), Clock::system());
        QVERIFY(entered.opened);
        QCOMPARE(entered.opened->userId, rui.id);
    }

    // Someone who may manage users, settings or backups never enters without
    // a PIN: an old account without one sets it first.
    void managerWithoutPinSetsOneBeforeEntering()
    {
        TempFolder folder;
        Shop shop = makeShop(folder); // an administrator without a PIN, as older shops have
        FixedClock clock(Timestamp::fromSeconds(1'760'000'000));
        // As in Rui's case there is one active user without a PIN, but this one is an
        // administrator, so the answer is the card and not AutoOpen.
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(),
                                                       clock);
        QCOMPARE(decision.kind, Kind::SignInCard);
        QVERIFY(decision.mustSetPin.contains(shop.admin.id));

        // The empty PIN that opens Rui's account is turned away here, and needsNewPin tells the
        // caller to ask for a first PIN instead of reporting a wrong one.
        const SignInAttempt plain = signInWithPin(shop.database(), shop.admin, QString(), clock);
        QVERIFY(!plain.opened);
        QVERIFY(plain.needsNewPin);
        // A refused entry must leave no trace: nothing had been stored before, and nothing is
        // stored now.
        QCOMPARE(storedSessionUserId(shop.database()), std::nullopt);

        // The PIN and its repetition differ in the last digit alone, so each is valid by itself
        // and the comparison is what refuses them.
        const SignInAttempt mismatch =
            setFirstPinAndSignIn(shop.database(), shop.admin, QStringLiteral("2580"), QStringLiteral("2581"), clock);
        QVERIFY(!mismatch.opened);
        QCOMPARE(mismatch.refused->message(), QStringLiteral("Os PINs informados não são iguais."));
        // Both texts agree, so the equality check passes and the length rule has to refuse: three
        // digits against a minimum of four.
        const SignInAttempt tooShort =
            setFirstPinAndSignIn(shop.database(), shop.admin, QStringLiteral("258"), QStringLiteral("258"), clock);
        QCOMPARE(tooShort.refused->message(), QStringLiteral("O PIN deve conter entre 4 e 12 dígitos."));

        const SignInAttempt set =
            setFirstPinAndSignIn(shop.database(), shop.admin, QStringLiteral("2580"), QStringLiteral("2580"), clock);
        QVERIFY(set.opened);
        QCOMPARE(storedSessionUserId(shop.database()), std::optional<QString>(shop.admin.id));
        // The row is read again so that the checks see what was stored and not what the test's own
        // User holds.
        const User admin = *shop.db->selectRow(shop.db->users(), QStringLiteral("WHERE id = ?"), {shop.admin.id});
        QVERIFY(pinUnlocks(admin, QStringLiteral("2580")));
        // The time comes from the clock handed in. Using the system clock for the update would
        // make this comparison fail.
        QCOMPARE(admin.updatedAt, clock.nowUtc());
        // A second dialog cannot replace the PIN now set.
        const SignInAttempt again =
            setFirstPinAndSignIn(shop.database(), shop.admin, QStringLiteral("1111"), QStringLiteral("1111"), clock);
        QVERIFY(!again.opened);
        // The refusal alone would not prove that the PIN survived, so the stored row must still
        // open with 2580.
        QVERIFY(pinUnlocks(*shop.db->selectRow(shop.db->users(), QStringLiteral("WHERE id = ?"), {shop.admin.id}),
                           QStringLiteral("2580")));
    }

    // A fingerprint opens only the session of the user who last signed in
    // with a PIN here: a seller's finger must not open the administrator's.
    void fingerprintOpensOnlyThisComputersPinUser()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        const QString role = addRole(shop.database(), shop.company, QStringLiteral("Caixa"), {QStringLiteral("sales.create")});
        // Rui gets the same PIN as the administrator, so the PIN cannot be what tells the two
        // apart in the checks below.
        const User seller = addUser(shop.database(), shop.company, role, QStringLiteral("Rui"), QStringLiteral("rui"),
                                    true, pin1234());
        FixedClock clock(Timestamp::fromSeconds(1'760'000'000));

        // Nobody has signed in with a PIN yet.
        SignInAttempt refused = signInWithBiometric(shop.database(), shop.admin, clock);
        QVERIFY(!refused.opened);
        QCOMPARE(refused.refused->message(), QString::fromUtf8(biometric_owner::kNotOwner));

        // A wrong PIN makes nobody the fingerprint's user.
        QVERIFY(!signInWithPin(shop.database(), seller, QStringLiteral("9999"), clock).opened);
        QVERIFY(!signInWithBiometric(shop.database(), seller, clock).opened);

        QVERIFY(signInWithPin(shop.database(), seller, QStringLiteral("1234"), clock).opened);
        refused = signInWithBiometric(shop.database(), shop.admin, clock);
        QVERIFY(!refused.opened);
        // The message matters: the administrator is refused for not being the fingerprint's user,
        // not for some other reason.
        QCOMPARE(refused.refused->message(), QString::fromUtf8(biometric_owner::kNotOwner));
        // The refusal did not open or store the administrator's session.
        QCOMPARE(currentSessionUser(shop.database()).id, seller.id);

        const SignInAttempt opened = signInWithBiometric(shop.database(), seller, clock);
        QVERIFY(opened.opened);
        // A role that can create sales lands on the till, also when a finger opened the session.
        QCOMPARE(opened.opened->landingRoute, QStringLiteral("/pos"));

        // The administrator's PIN hands the fingerprint over.
        QVERIFY(signInWithPin(shop.database(), shop.admin, QStringLiteral("1234"), clock).opened);
        // One user at a time owns the fingerprint. The seller could open with it a moment ago and
        // no longer can, although nothing about the seller's account changed.
        QVERIFY(!signInWithBiometric(shop.database(), seller, clock).opened);
        QVERIFY(signInWithBiometric(shop.database(), shop.admin, clock).opened);

        // A user deactivated since is refused even as the fingerprint's user.
        shop.db->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {shop.admin.id});
        refused = signInWithBiometric(shop.database(), shop.admin, clock);
        // The administrator still owns the fingerprint here, so the answer must be kUserGone and
        // not kNotOwner.
        QCOMPARE(refused.refused->message(), QString::fromUtf8(signin::kUserGone));
    }

    // The user stored as this computer's session signing in again writes
    // nothing, so on a large shop whose file is still being checked after
    // the start (its writes held until then) the sign-in does not wait.
    void signingInAgainWritesNothing()
    {
        TempFolder folder;
        FixedClock clock(Timestamp::fromSeconds(1'760'000'000));
        {
            // The inner scope ends this shop before the same folder is opened again, which plays
            // the part of a restart. The sign-in in it stores the session and leaves no failures
            // to clear, so the second one has nothing new to write.
            Shop shop = makeShop(folder, QStringLiteral("1234"));
            QVERIFY(signInWithPin(shop.database(), shop.admin, QStringLiteral("1234"), clock).opened);
        }
        auto db = openDatabase(folder);
        const User admin = *db->selectRow(db->users(), QStringLiteral("WHERE username = 'admin'"));
        // Every file is large at a one-byte bound: its writes are held.
        QVERIFY(db->run([](AppDatabase &d) { return d.validateForStart(1); }).result());
        // Without this the test could pass for the wrong reason: if writes were not held, a
        // sign-in that writes would finish in time as well.
        QVERIFY(db->writesHeld());
        // Run as a task so that the test can give up on it. The clock is captured by reference and
        // must outlive the task, while the user is copied into it.
        QFuture<bool> again = db->run([admin, &clock](AppDatabase &d) {
            return signInWithPin(d, admin, QStringLiteral("1234"), clock).opened.has_value();
        });
        // Waits up to ten seconds. The result is kept and not checked yet, because a failing
        // QVERIFY returns at once and would leave a held task behind.
        const bool waited = !QTest::qWaitFor([&] { return again.isFinished(); }, 10000);
        db->checkWholeFile(); // lets a held commit go
        QVERIFY(!waited);
        QVERIFY(again.result());
        QCOMPARE(currentSessionUser(*db).id, admin.id);
    }

    // Every PIN try goes through the counted check: after a few wrong PINs
    // the next try waits, longer each time, and the wait outlives a restart.
    void wrongPinsMakeTheNextTryWait()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        FixedClock clock(Timestamp::fromSeconds(1'760'000'000));
        // The first two failures cost nothing and the third starts a wait of 30 seconds. The third
        // still reads as a wrong PIN; the refusal that speaks of waiting comes with the next try.
        for (int i = 1; i <= 3; ++i) {
            const SignInAttempt wrong = signInWithPin(shop.database(), shop.admin, QStringLiteral("9999"), clock);
            QVERIFY(!wrong.opened);
            QCOMPARE(wrong.refused->message(), QStringLiteral("PIN incorreto."));
            QCOMPARE(wrong.waitSeconds, i < 3 ? qint64(0) : qint64(30));
        }
        // Even the right PIN waits its turn; the PIN is not even looked at.
        const SignInAttempt early = signInWithPin(shop.database(), shop.admin, QStringLiteral("1234"), clock);
        QVERIFY(!early.opened);
        QCOMPARE(early.refused->code(), QStringLiteral("security.pin_wait"));
        QCOMPARE(early.refused->message(), QStringLiteral("Demasiadas tentativas. Tente novamente dentro de 30 segundos."));
        clock.advanceMillis(10'000);
        // A new start reads the wait back.
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(),
                                                       clock);
        // waitUntil holds a point in time and not a length: 30 seconds less the 10 that have
        // passed leaves 20 from now.
        QCOMPARE(decision.waitUntil.value(shop.admin.id), clock.nowUtc().sqlSeconds() + 20);

        clock.advanceMillis(20'000);
        // After 10 and 20 seconds the wait is just over. This is counted as the fourth failure,
        // hence 60, so the try refused during the wait did not add to the count.
        QCOMPARE(signInWithPin(shop.database(), shop.admin, QStringLiteral("9999"), clock).waitSeconds, qint64(60));
        clock.advanceMillis(60'000);
        QVERIFY(signInWithPin(shop.database(), shop.admin, QStringLiteral("1234"), clock).opened);
        // The right PIN cleared the count: the next wrong one is free again.
        QCOMPARE(signInWithPin(shop.database(), shop.admin, QStringLiteral("9999"), clock).waitSeconds, qint64(0));
    }

    // From the third failure the wait doubles: 30, 60, 120, 240, 480. The eighth would give 960
    // and is held at 900. The row with a thousand failures guards the arithmetic, since doubling
    // that often would overflow 64 bits.
    void waitGrowsUpToItsLongest_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("wait");
        QTest::newRow("two") << 2 << qint64(0);
        QTest::newRow("three") << 3 << qint64(30);
        QTest::newRow("four") << 4 << qint64(60);
        QTest::newRow("six") << 6 << qint64(240);
        QTest::newRow("eight") << 8 << qint64(900);
        QTest::newRow("a thousand") << 1000 << qint64(900);
    }
    void waitGrowsUpToItsLongest()
    {
        QFETCH(int, failures);
        QFETCH(qint64, wait);
        QCOMPARE(PinAttemptGuard::waitAfter(failures), wait);
    }

    void waitIsToldInWords_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("pt");
        QTest::addColumn<QString>("en");
        QTest::newRow("seconds") << qint64(30) << "Demasiadas tentativas. Tente novamente dentro de 30 segundos."
                                 << "Too many attempts. Try again in 30 seconds.";
        QTest::newRow("one second") << qint64(1) << "Demasiadas tentativas. Tente novamente dentro de 1 segundo."
                                    << "Too many attempts. Try again in 1 second.";
        // 241 seconds is four minutes and one second. Rounding down would tell the user to come
        // back too early, so it becomes five.
        QTest::newRow("minutes, rounded up") << qint64(241) << "Demasiadas tentativas. Tente novamente dentro de 5 minutos."
                                             << "Too many attempts. Try again in 5 minutes.";
    }
    void waitIsToldInWords()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, pt);
        QFETCH(QString, en);
        const ValidationFailure failure = PinAttemptGuard::waitFailure(seconds);
        QCOMPARE(failure.message(), pt);
        // The English text is made from the same failure object, so the number and its unit have
        // to come out right in both languages.
        QCOMPARE(translateFailure(QStringLiteral("en"), failure), en);
    }

    // A clock set back does not stretch the wait beyond its length.
    void clockSetBackKeepsTheWaitShort()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        FixedClock clock(Timestamp::fromSeconds(1'760'000'000));
        PinAttemptGuard guard(shop.database(), clock);
        for (int i = 0; i < 3; ++i)
            guard.recordFailure(shop.admin.id);
        // Sets the clock back by 60,000,000 seconds. Plain subtraction from the stored end would
        // leave 60,000,030 seconds to wait; the answer is capped at the 30 that three failures
        // earn.
        clock.set(Timestamp::fromSeconds(1'700'000'000));
        QCOMPARE(guard.secondsLeft(shop.admin.id), qint64(30));
    }

    void halfStoredDigestNeverOpensAnAccount()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), defaults(), UuidGenerator::instance(), Clock::system());
        deactivateSeller(shop);
        // Only the hash column is written, on an account made without a PIN, so the digest is
        // incomplete although its hash is the real one for 1234.
        shop.db->execute(QStringLiteral("UPDATE users SET pin_hash = ? WHERE id = ?"),
                         {pin1234().hash(), shop.admin.id});

        const StartupDecision decision = decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(), Clock::system());
        QCOMPARE(decision.kind, Kind::SignInCard);
        // The account counts as having a PIN, so it is not opened at once or treated as one still
        // to be given a PIN. Neither the matching number nor an empty text may open it.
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
        setCurrentSessionUser(shop.database(), bea, Clock::system());
        // Two administrators are active, so the stored session is what decides that Bea is
        // preselected.
        QCOMPARE(decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(), Clock::system()).selected->id, bea.id);

        shop.db->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {bea.id});
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(), Clock::system());
        // The stored session still names Bea, but she is inactive now, so the choice has to fall
        // on somebody who can sign in.
        QVERIFY(decision.selected->id != bea.id);
        QVERIFY(decision.selected->active);
    }

    void everyUserInactiveIsReported()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        // Makes the seller beforehand so that the UPDATE below covers it too. The start must then
        // leave the existing seller switched off.
        ensureDefaultSeller(shop.database(), defaults(), UuidGenerator::instance(), Clock::system());
        shop.db->execute(QStringLiteral("UPDATE users SET active = 0"));
        const StartupDecision decision = decideStartup(shop.database(), defaults(), false, UuidGenerator::instance(), Clock::system());
        QCOMPARE(decision.kind, Kind::NoActiveUser);
        QVERIFY(decision.users.empty());
    }

    void aBadSellerSettingDoesNotBlockSignIn()
    {
        TempFolder folder;
        Shop shop = makeShop(folder, QStringLiteral("1234"));
        DefaultSellerAccount broken = defaults();
        broken.pin = QStringLiteral("abc"); // a mistyped installation file
        const StartupDecision decision = decideStartup(shop.database(), broken, false, UuidGenerator::instance(), Clock::system());
        QCOMPARE(decision.kind, Kind::SignInCard);
        // The PIN holds letters where digits are required. That costs the shop its seller account
        // at worst; the administrator still gets the card.
        QCOMPARE(decision.selected->id, shop.admin.id);
    }

    void openingASessionStoresItAndPicksTheLanding()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        ensureDefaultSeller(shop.database(), withSellerPin(), UuidGenerator::instance(), Clock::system());
        const User seller =
            *shop.db->selectRow(shop.db->users(), QStringLiteral("WHERE username = 'vendedor'"));
        // A role without permissions, to see where a session lands when nothing speaks for either
        // page.
        const QString empty = addRole(shop.database(), shop.company, QStringLiteral("Vazio"), {});
        User nobody = addUser(shop.database(), shop.company, empty, QStringLiteral("Nadia"), QStringLiteral("nadia"));

        // openSession takes no PIN. Checking one is the work of the sign-in calls, so whoever
        // calls this directly has to have settled that already.
        const OpenedSession asSeller = openSession(shop.database(), seller, Clock::system());
        QCOMPARE(asSeller.landingRoute, QStringLiteral("/pos"));
        QCOMPARE(storedSessionUserId(shop.database()), std::optional<QString>(seller.id));

        QCOMPARE(openSession(shop.database(), shop.admin, Clock::system()).landingRoute, QStringLiteral("/dashboard"));
        const OpenedSession asNobody = openSession(shop.database(), nobody, Clock::system());
        QVERIFY(asNobody.permissions.isEmpty());
        // The dashboard is also the fallback: the administrator lands there, and so does a user
        // who may do nothing.
        QCOMPARE(asNobody.landingRoute, QStringLiteral("/dashboard"));
        QCOMPARE(currentSessionUser(shop.database()).id, nobody.id);
    }
};

// The guiless main runs with a QCoreApplication, so no display is needed. The class has Q_OBJECT
// inside a .cpp file, which is why the generated .moc is included after it.
QTEST_GUILESS_MAIN(TestStartupSignIn)
#include "test_startup_sign_in.moc"
