/*
 * Drives SessionState and the providers it hands out for user id, lock and permissions, against a
 * database in a temporary folder. Permission sets are not ready when a call returns, so the tests
 * look at the state twice: right after the call, when it is still loading or answers with the
 * earlier set, and again after `settle`. Direct SQL changes behind the session's back show what it
 * notices by itself and what needs `invalidate`.
 */
#include "core/security/services/session_providers.h"
#include "core/security/services/session_state.h"
#include "features/security/security_fixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

using Status = ActivePermissionsState::Status;

// Waits until the permission state has settled (not refreshing).
bool settle(ActivePermissionsState &state)
{
    // Keeps the event loop running while it waits, so results delivered through it can arrive.
    // After 30 seconds it gives up and returns false, which the callers turn into a test failure
    // with QVERIFY. A settled state may still be Failed, so the status needs its own check.
    return QTest::qWaitFor([&] { return !state.isRefreshing(); }, 30000);
}

} // namespace

class TestSessionProviders : public QObject {
    Q_OBJECT

private slots:
    void startsSignedOutAndFollowsTheStoredSession()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        setCurrentSessionUser(shop.database(), shop.admin, Clock::system());
        SessionState session(shop.database());
        // A stored session is no sign-in: there is no session user right after construction, yet
        // the stored administrator's codes are what gets loaded. These checks come before
        // `settle`, because Loading gives way to Ready once events are handled.
        QVERIFY(!session.sessionUserIdProvider().hasUser());
        QVERIFY(!session.sessionLockedProvider().value());
        QCOMPARE(session.activePermissionsProvider().status(), Status::Loading);

        QVERIFY(settle(session.activePermissionsProvider()));
        QCOMPARE(session.activePermissionsProvider().status(), Status::Ready);
        QVERIFY(session.activePermissionsProvider().holds(QStringLiteral("users.manage")));
    }

    void noActiveUserFailsUntilSignIn()
    {
        TempFolder folder;
        auto db = openDatabase(folder);
        SessionState session(*db);
        QVERIFY(settle(session.activePermissionsProvider()));
        // Without a user to compute for, the state ends in Failed with a text to show, not in
        // Ready with an empty set.
        QCOMPARE(session.activePermissionsProvider().status(), Status::Failed);
        QVERIFY(!session.activePermissionsProvider().errorText().isEmpty());
        QVERIFY(!session.activePermissionsProvider().holds(QStringLiteral("sales.create")));
    }

    void signInSwitchesToTheNewUsersSet()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        const QString seller = addRole(shop.database(), shop.company, QStringLiteral("Vendedor"),
                                       {QStringLiteral("sales.create")});
        User sam = addUser(shop.database(), shop.company, seller, QStringLiteral("Sam"), QStringLiteral("sam"));
        setCurrentSessionUser(shop.database(), shop.admin, Clock::system());
        SessionState session(shop.database());
        ActivePermissionsState &perms = session.activePermissionsProvider();
        QVERIFY(settle(perms));
        QVERIFY(perms.holds(QStringLiteral("users.manage")));
        session.signOut();
        QVERIFY(session.sessionLockedProvider().value());
        QVERIFY(!session.sessionUserIdProvider().hasUser());
        // The sign-out settles first, so that the Loading seen after `signIn` belongs to the
        // sign-in and is not left over.
        QVERIFY(settle(perms));

        session.signIn(sam.id);
        // A new user's set is never answered with the old one.
        QCOMPARE(perms.status(), Status::Loading);
        QVERIFY(!perms.holds(QStringLiteral("users.manage")));
        QVERIFY(!session.sessionLockedProvider().value());
        QCOMPARE(session.sessionUserIdProvider().userIdText(), sam.id);

        QVERIFY(settle(perms));
        QCOMPARE(perms.status(), Status::Ready);
        QCOMPARE(perms.permissions(), QSet<QString>{QStringLiteral("sales.create")});
        QVERIFY(perms.isSellerOnly());
    }

    void invalidationKeepsTheEarlierSetUntilTheNewOne()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        SessionState session(shop.database());
        ActivePermissionsState &perms = session.activePermissionsProvider();
        session.signIn(shop.admin.id);
        QVERIFY(settle(perms));
        QVERIFY(perms.holds(QStringLiteral("users.manage")));

        // The role loses a code; the set changes only once it is computed again.
        shop.db->execute(QStringLiteral("DELETE FROM role_permissions WHERE permission_code = 'users.manage'"));
        QVERIFY(perms.holds(QStringLiteral("users.manage")));
        // Unlike a sign-in, this keeps the same user, so the status stays Ready and the old codes
        // go on answering while the refresh runs. `products.view` at the end shows that the set
        // was computed again and not just emptied.
        perms.invalidate();
        QVERIFY(perms.isRefreshing());
        QCOMPARE(perms.status(), Status::Ready);
        QVERIFY(perms.holds(QStringLiteral("users.manage")));
        QVERIFY(settle(perms));
        QVERIFY(!perms.holds(QStringLiteral("users.manage")));
        QVERIFY(perms.holds(QStringLiteral("products.view")));
    }

    void deactivatedUserGetsTheEmptySetOnRecompute()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        SessionState session(shop.database());
        ActivePermissionsState &perms = session.activePermissionsProvider();
        session.signIn(shop.admin.id);
        QVERIFY(settle(perms));
        shop.db->execute(QStringLiteral("UPDATE users SET active = 0"));
        perms.invalidate();
        QVERIFY(settle(perms));
        // An inactive user is an answer and not a failure: Ready, with no codes. No codes is not
        // seller only either, as that needs `sales.create`.
        QCOMPARE(perms.status(), Status::Ready);
        QVERIFY(perms.permissions().isEmpty());
        QVERIFY(!perms.isSellerOnly());
    }

    // The signed-in user switched off, removed, or no longer the stored
    // session: the session ends (the window then goes back to the start page).
    void sessionEndsWhenItsUserIsNoLongerValid_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("switched off") << "UPDATE users SET active = 0 WHERE username = 'admin'";
        QTest::newRow("removed") << "DELETE FROM users WHERE username = 'admin'";
        QTest::newRow("stored session gone") << "DELETE FROM app_settings WHERE key = 'session.current_user'";
        QTest::newRow("stored session of another user")
            << "UPDATE app_settings SET value_json = '{\"userId\":\"other\"}' WHERE key = 'session.current_user'";
    }
    void sessionEndsWhenItsUserIsNoLongerValid()
    {
        QFETCH(QString, change);
        TempFolder folder;
        Shop shop = makeShop(folder);
        setCurrentSessionUser(shop.database(), shop.admin, Clock::system());
        SessionState session(shop.database());
        QSignalSpy ended(&session, &SessionState::sessionEnded);
        session.signIn(shop.admin.id);
        QVERIFY(settle(session.activePermissionsProvider()));
        // Whatever the sign-in set off gets time to finish. The zero then shows that a valid
        // session stays open, and leaves `change` as the reason for the one signal expected below.
        shop.db->waitForIdle();
        QTest::qWait(50);
        QCOMPARE(ended.size(), 0);

        shop.db->execute(change);
        QTRY_COMPARE(ended.size(), 1);
    }

    void aLateResultForAnEarlierUserIsDropped()
    {
        TempFolder folder;
        Shop shop = makeShop(folder);
        const QString seller = addRole(shop.database(), shop.company, QStringLiteral("Vendedor"),
                                       {QStringLiteral("sales.create")});
        User sam = addUser(shop.database(), shop.company, seller, QStringLiteral("Sam"), QStringLiteral("sam"));
        SessionState session(shop.database());
        ActivePermissionsState &perms = session.activePermissionsProvider();
        QVERIFY(settle(perms));

        // Hold the worker so the administrator's computation is still queued
        // when the session passes to the seller.
        QSemaphore release;
        auto blocker = shop.db->run([&release](AppDatabase &) { release.acquire(); });
        session.signIn(shop.admin.id);
        // Lets events queued by the first sign-in run before the second, so that the
        // administrator's computation is asked for and not merely skipped.
        QCoreApplication::processEvents();
        session.signIn(sam.id);
        QCoreApplication::processEvents();

        bool sawAdminSet = false;
        // Watches the changes on the way and not just the final state: an administrator's set that
        // appeared briefly and was then replaced would pass the last comparison.
        connect(&perms, &ActivePermissionsState::changed, this,
                [&] { sawAdminSet = sawAdminSet || perms.holds(QStringLiteral("users.manage")); });
        release.release();
        // The job holds a reference to `release`, so it must be over before this function returns.
        blocker.waitForFinished();
        QVERIFY(settle(perms));
        QTest::qWait(100);
        QVERIFY(!sawAdminSet);
        QCOMPARE(perms.permissions(), QSet<QString>{QStringLiteral("sales.create")});
    }
};

QTEST_GUILESS_MAIN(TestSessionProviders)
#include "test_session_providers.moc"
