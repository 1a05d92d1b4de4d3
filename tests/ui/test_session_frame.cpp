// The gates' decisions, the session lifecycle's relock and jobs, and the
// frame's data: brand, logo and the signed-in user.
#include "app/provider_container.h"
#include "app/session/session_lifecycle.h"
#include "core/controls/company_branding.h"
#include "core/controls/permission_gate.h"
#include "core/database/app_database.h"
#include "ui/support/ui_test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

using Status = ActivePermissionsState::Status;
// Lets a Status travel in a QVariant, which is how Qt Test stores the cells of a data table and
// how QFETCH reads them back.
Q_DECLARE_METATYPE(Status)

class SessionFrameTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase();

    void gateDecisions_data();
    void gateDecisions();
    void gateFollowsThePermissionState();
    void relockAfterFiveMinutesAway_data();
    void relockAfterFiveMinutesAway();
    void resumeSynchronisesOnlyWithACompany();
    void timersAndUpdateCheck();
    void brandingDefaultsWithoutACompany();
    void brandingFollowsTheCompanyAndItsLogoFile();
    void footerShowsTheSessionUser();
    void signOutLocksAndGoesToStart();
    void actionsWithoutThePermissionAreRefused();

private:
    // Left out, background is a null pointer. Tests that count synchronisations or update checks
    // pass a RecordingBackground and keep their own shared_ptr to read the counters.
    std::unique_ptr<ProviderContainer> containerFor(const ShopFixture &shop,
                                                    std::shared_ptr<BackgroundServices> background = {});
};

void SessionFrameTest::initTestCase()
{
    initUiTestEnvironment();
}

// The container works on the shop's own database, so rows a test writes through the fixture are
// the ones the container reads. The tests declare the shop first, so the container is destroyed
// before it.
std::unique_ptr<ProviderContainer> SessionFrameTest::containerFor(const ShopFixture &shop,
                                                                  std::shared_ptr<BackgroundServices> background)
{
    return std::make_unique<ProviderContainer>(ProviderContainer::Overrides{shop.db(), std::nullopt, std::move(background)});
}

// Each row gives the inputs of one decision and the expected outcome. Session rows leave the
// required codes empty and go by the location; the other kinds leave the location empty and go by
// the codes. A target is expected only with Denied.
void SessionFrameTest::gateDecisions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("required");
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("target");

    // Plain ints because the kind and outcome columns are ints; gateDecisions() casts the kind
    // back to its enum.
    const int session = GateLogic::SessionAccess, one = GateLogic::Permission, any = GateLogic::AnyPermission,
              builder = GateLogic::Builder;
    const int wait = GateOutcome::Waiting, allow = GateOutcome::Allowed, deny = GateOutcome::Denied;
    // This single code is what marks the restricted seller in the rows below: alone it confines
    // the user to a few sections, with any second code it does not.
    const QStringList seller{"sales.create"};

    // While the permissions are still being computed the answer is to wait, not to deny; a denial
    // here would send the user away from the page at each start.
    QTest::newRow("frame while computing") << session << Status::Loading << QStringList() << QStringList() << "/pos" << wait << "";
    QTest::newRow("frame without any active user") << session << Status::Failed << QStringList() << QStringList() << "/pos" << deny << "/";
    QTest::newRow("seller at pos") << session << Status::Ready << seller << QStringList() << "/pos" << allow << "";
    // A path below an allowed section is allowed as well.
    QTest::newRow("seller below pos") << session << Status::Ready << seller << QStringList() << "/pos/x" << allow << "";
    QTest::newRow("seller at debts") << session << Status::Ready << seller << QStringList() << "/debts" << allow << "";
    QTest::newRow("seller at deliveries") << session << Status::Ready << seller << QStringList() << "/deliveries" << allow << "";
    QTest::newRow("seller at dashboard") << session << Status::Ready << seller << QStringList() << "/dashboard" << deny << "/pos";
    QTest::newRow("seller at sales") << session << Status::Ready << seller << QStringList() << "/sales" << deny << "/pos";
    // "/possible" starts with the same letters as "/pos" but is another section. The row fails if
    // the locations are compared as bare text prefixes and not by whole segments.
    QTest::newRow("seller at possible") << session << Status::Ready << seller << QStringList() << "/possible" << deny << "/pos";
    // The second code has nothing to do with the dashboard; holding more than sales.create is
    // enough to lift the seller's restriction.
    QTest::newRow("seller plus one code") << session << Status::Ready << QStringList{"sales.create", "reports.view"}
                                          << QStringList() << "/dashboard" << allow << "";
    // The frame lets a user without codes through, since the restriction is tied to the seller's
    // set. The pages behind it still refuse, as the row "page with an empty set" shows.
    QTest::newRow("empty set passes the frame") << session << Status::Ready << QStringList() << QStringList() << "/reports" << allow << "";
    QTest::newRow("page while computing") << one << Status::Loading << QStringList() << QStringList{"products.view"} << "" << wait << "";
    // A failure denies here just as a missing code does, but the user goes to the dashboard,
    // whereas the frame's failure leads to the start page.
    QTest::newRow("page on failure") << one << Status::Failed << QStringList() << QStringList{"products.view"} << "" << deny << "/dashboard";
    QTest::newRow("page with the code") << one << Status::Ready << QStringList{"products.view"} << QStringList{"products.view"} << "" << allow << "";
    // Codes are compared exactly: products.create does not bring products.view with it.
    QTest::newRow("page without the code") << one << Status::Ready << QStringList{"products.create"} << QStringList{"products.view"} << "" << deny << "/dashboard";
    QTest::newRow("page with an empty set") << one << Status::Ready << QStringList() << QStringList{"products.view"} << "" << deny << "/dashboard";
    QTest::newRow("any: first code") << any << Status::Ready << QStringList{"users.manage"} << QStringList{"users.manage", "users.reset_admin_pin"} << "" << allow << "";
    // Holding the last code of the list is as good as holding the first, which a check of the
    // first entry alone would miss.
    QTest::newRow("any: second code") << any << Status::Ready << QStringList{"users.reset_admin_pin"} << QStringList{"users.manage", "users.reset_admin_pin"} << "" << allow << "";
    QTest::newRow("any: neither") << any << Status::Ready << QStringList{"sales.create"} << QStringList{"users.manage", "users.reset_admin_pin"} << "" << deny << "/dashboard";
    QTest::newRow("builder while computing") << builder << Status::Loading << QStringList() << QStringList{"inventory.adjust"} << "" << wait << "";
    QTest::newRow("builder with the code") << builder << Status::Ready << QStringList{"inventory.adjust"} << QStringList{"inventory.adjust"} << "" << allow << "";
}

void SessionFrameTest::gateDecisions()
{
    QFETCH(int, kind);
    QFETCH(Status, status);
    QFETCH(QStringList, held);
    QFETCH(QStringList, required);
    QFETCH(QString, location);
    QFETCH(int, outcome);
    QFETCH(QString, target);

    // decide() is a function of its arguments alone, so the table needs neither a database nor a
    // container. The held codes go in as a set, the required ones as a list.
    const GateOutcome o = GateLogic::decide(GateLogic::Kind(kind), status, QSet<QString>(held.begin(), held.end()),
                                            required, location);
    QCOMPARE(int(o.kind), outcome);
    QCOMPARE(o.deniedTarget, target);
}

// Puts a live gate on a container's permission state and checks that it moves by itself from
// waiting to a decision, then to another one when the user changes.
void SessionFrameTest::gateFollowsThePermissionState()
{
    ShopFixture shop;
    shop.addCompany();
    const QString seller = shop.addUser(QStringLiteral("Vendedor"), shop.addRole(QStringLiteral("Vendedor"), {"sales.create"}));
    const QString admin = shop.addUser(QStringLiteral("Admin"), shop.addRole(QStringLiteral("Admin"), allPermissionCodes()));
    shop.storeSession(seller);
    auto container = containerFor(shop);

    GateLogic gate;
    gate.setKind(GateLogic::SessionAccess);
    gate.setLocation(QStringLiteral("/dashboard"));
    gate.setSource(container->permissions());
    // Checked before the event loop has run, so the permissions cannot have arrived yet. The
    // polling on the next line lets them in.
    QCOMPARE(gate.outcome(), GateLogic::Waiting);
    QTRY_COMPARE(gate.outcome(), GateLogic::Denied);
    QCOMPARE(gate.deniedTarget(), QStringLiteral("/pos"));

    // Signing another user in (stored as the session, as the start page does) recomputes the set.
    shop.storeSession(admin);
    // The gate is neither rebuilt nor given its source again: at the same location Denied must
    // turn into Allowed through the permission state alone.
    container->session()->signIn(admin);
    QTRY_COMPARE(gate.outcome(), GateLogic::Allowed);
}

void SessionFrameTest::relockAfterFiveMinutesAway_data()
{
    QTest::addColumn<QList<int>>("changes"); // SessionLifecycle::Change values, -1 = advance the clock
    QTest::addColumn<qint64>("awaySeconds");
    QTest::addColumn<bool>("relocked");

    using C = SessionLifecycle::Change;
    // 299 seconds is one short of the limit and the next row is exactly on it, which fixes the
    // comparison as "at least 300 seconds".
    QTest::newRow("hidden 4:59") << QList<int>{int(C::Hidden)} << qint64(299) << false;
    QTest::newRow("hidden exactly 5:00") << QList<int>{int(C::Hidden)} << qint64(300) << true;
    // Paused, 150 s, hidden, 200 s, resumed: 350 s since the pause, so the app relocks. Counted
    // from the hidden change it would be only 200 s and the app would stay open.
    QTest::newRow("paused then hidden counts from the first") << QList<int>{int(C::Paused), -1, int(C::Hidden)} << qint64(200) << true;
    // Losing the focus alone does not start the count, so even an hour passes without a relock.
    QTest::newRow("inactive only") << QList<int>{int(C::Inactive)} << qint64(3600) << false;
}

// Plays the row's changes on a clock that moves only when told to, then resumes. The outcome is
// read from the router: "/" after a relock, "/sales" otherwise.
void SessionFrameTest::relockAfterFiveMinutesAway()
{
    QFETCH(QList<int>, changes);
    QFETCH(qint64, awaySeconds);
    QFETCH(bool, relocked);

    ShopFixture shop;
    shop.addCompany();
    auto background = std::make_shared<RecordingBackground>();
    auto container = containerFor(shop, background);
    container->router()->go(QStringLiteral("/sales"));
    // The first navigation has to be over before the test begins; if it were still on its way, the
    // later check of the location could not tell it from a relock.
    QTRY_COMPARE(container->router()->location(), QStringLiteral("/sales"));

    FixedClock clock(Timestamp::fromSeconds(1'700'000'000));
    SessionLifecycle lifecycle(*container, clock);
    for (int change : changes) {
        if (change < 0)
            clock.advanceMillis(150 * 1000); // a second change 150 s after the first
        else
            lifecycle.handle(SessionLifecycle::Change(change));
    }
    clock.advanceMillis(awaySeconds * 1000);
    lifecycle.handle(SessionLifecycle::Change::Resumed);
    // The moment of leaving is forgotten on each resume, with or without a relock, so the next
    // absence is counted from its own start.
    QVERIFY(!lifecycle.backgroundSince().has_value());

    // Coming back synchronises once in all the rows, because this shop has a company; the relock
    // makes no difference to it.
    QTRY_COMPARE(background->syncs, 1);
    // A row that expects no relock has nothing to poll for, so a wrong navigation gets a moment to
    // show itself.
    QTest::qWait(20);
    QCOMPARE(container->router()->location(), relocked ? QStringLiteral("/") : QStringLiteral("/sales"));
    // Relocking leaves the session as it was.
    QVERIFY(!container->session()->sessionLockedProvider().value());
}

void SessionFrameTest::resumeSynchronisesOnlyWithACompany()
{
    ShopFixture shop;
    auto background = std::make_shared<RecordingBackground>();
    auto container = containerFor(shop, background);
    SessionLifecycle lifecycle(*container);
    // Both ways in are tried, the resume event and the direct call, and neither may synchronise
    // while there is no company.
    lifecycle.handle(SessionLifecycle::Change::Resumed);
    lifecycle.syncIfConfigured();
    // The company is looked up in the database. Waiting for the queue to drain and then running
    // the event loop makes sure the zero below is the answer and not just an early look.
    shop.db()->waitForIdle();
    QTest::qWait(50);
    QCOMPARE(background->syncs, 0);

    shop.addCompany();
    // The same lifecycle object now synchronises, so the company has to be looked up at each call
    // and not remembered from the first.
    lifecycle.syncIfConfigured();
    QTRY_COMPARE(background->syncs, 1);
}

void SessionFrameTest::timersAndUpdateCheck()
{
    ShopFixture shop;
    auto background = std::make_shared<RecordingBackground>();
    auto container = containerFor(shop, background);
    SessionLifecycle lifecycle(*container);
    QVERIFY(lifecycle.syncTimer().isActive());
    // 600 seconds are ten minutes between synchronisations; the update check below runs every
    // 21600 seconds, which is six hours.
    QCOMPARE(lifecycle.syncTimer().interval(), 600 * 1000);
    QVERIFY(lifecycle.updateTimer().isActive());
    QCOMPARE(lifecycle.updateTimer().interval(), 21600 * 1000);

    // Nothing on screen yet: no update check.
    lifecycle.checkUpdate();
    // Without an attached window the direct call is ignored, so the count reached further down
    // comes from the window's first frame alone.
    QCOMPARE(background->updateChecks, 0);

    QQuickWindow window;
    window.resize(200, 200);
    // Attached before show(), so that the first frame cannot go by unnoticed.
    lifecycle.attachWindow(&window);
    window.show();
    QTRY_COMPARE(background->updateChecks, 1);
    QVERIFY(!background->lastUpdateManual);
    // Asks for another frame, which must not start a second check.
    window.update();
    QTest::qWait(100);
    QCOMPARE(background->updateChecks, 1); // only after the first frame
}

void SessionFrameTest::brandingDefaultsWithoutACompany()
{
    ShopFixture shop;
    CompanyBranding branding(shop.db());
    // The default texts are there before anything has been read. Without waiting for loaded() the
    // checks below would pass even if the read then replaced them.
    QTRY_VERIFY(branding.loaded());
    QCOMPARE(branding.tradeName(), QStringLiteral("Korvane"));
    QCOMPARE(branding.subtitle(), QStringLiteral("Gestão de Stock"));
    QCOMPARE(branding.logoSource(), CompanyBranding::builtInLogo());
    // The comparison above only matches two URLs; this makes sure the picture is really compiled
    // into the program's resources.
    QVERIFY(QFile::exists(QStringLiteral(":/assets/branding/korvane_logo_transparent.png")));
}

void SessionFrameTest::brandingFollowsTheCompanyAndItsLogoFile()
{
    ShopFixture shop;
    TempFolder folder;
    const QString logo = folder.file(QStringLiteral("logo.png"));
    // A copy on disk, because the test deletes the file later and a compiled-in resource cannot be
    // deleted.
    QVERIFY(QFile::copy(QStringLiteral(":/assets/branding/korvane_logo_transparent.png"), logo));
    shop.addCompany(QStringLiteral("Mercearia Tembe"), logo);
    CompanyBranding branding(shop.db());
    QTRY_COMPARE(branding.tradeName(), QStringLiteral("Mercearia Tembe"));
    QCOMPARE(branding.logoSource(), QUrl::fromLocalFile(logo));

    QSignalSpy changed(&branding, &CompanyBranding::changed);
    // Written while the object is alive: the subtitle must follow the database without a new
    // CompanyBranding.
    shop.setSetting(QStringLiteral("branding.subtitle"), QStringLiteral("Maputo"));
    QTRY_COMPARE(branding.subtitle(), QStringLiteral("Maputo"));

    // A logo whose file is gone falls back to the built-in one.
    QVERIFY(QFile::remove(logo));
    // No waiting here: whether the file exists must be found out when the source is asked for,
    // since deleting a file changes nothing in the database.
    QCOMPARE(branding.logoSource(), CompanyBranding::builtInLogo());
}

void SessionFrameTest::footerShowsTheSessionUser()
{
    ShopFixture shop;
    shop.addCompany();
    const QString role = shop.addRole(QStringLiteral("Admin"), allPermissionCodes());
    // A second active user, added first, so a footer that simply takes the first user it finds
    // would show the wrong name.
    shop.addUser(QStringLiteral("zé"), role);
    const QString ana = shop.addUser(QStringLiteral("ana Gomes"), role);
    shop.storeSession(ana);
    auto container = containerFor(shop);

    UserFooterModel footer;
    footer.setDatabase(container->databaseHandle());
    QTRY_COMPARE(footer.name(), QStringLiteral("ana Gomes"));
    // The stored name begins with a small letter; the initial is shown as a capital.
    QCOMPARE(footer.initial(), QStringLiteral("A"));

    // No active user at all: the footer keeps its placeholder name.
    shop.db()->execute(QStringLiteral("UPDATE users SET active = 0"));
    UserFooterModel nobody;
    nobody.setDatabase(container->databaseHandle());
    shop.db()->waitForIdle();
    // The placeholder is there from the beginning, so the read must have had time to replace it
    // before the name proves anything.
    QTest::qWait(50);
    QCOMPARE(nobody.name(), QStringLiteral("Utilizador"));
}

void SessionFrameTest::signOutLocksAndGoesToStart()
{
    ShopFixture shop;
    shop.addCompany();
    const QString user = shop.addUser(QStringLiteral("Ana"), shop.addRole(QStringLiteral("Admin"), allPermissionCodes()));
    shop.storeSession(user);
    auto container = containerFor(shop);
    // There has to be a signed-in user in memory, or the check after signOut() that none is left
    // would prove nothing.
    container->session()->signIn(user);
    container->router()->go(QStringLiteral("/dashboard"));
    QTRY_COMPARE(container->router()->location(), QStringLiteral("/dashboard"));

    container->signOut();
    // Lock and user are checked without waiting because signOut() must have changed both by the
    // time it returns. Only the navigation may follow later through the event loop.
    QVERIFY(container->session()->sessionLockedProvider().value());
    QVERIFY(!container->session()->sessionUserIdProvider().hasUser());
    QTRY_COMPARE(container->router()->location(), QStringLiteral("/"));
    const auto stored = shop.db()->selectFirst(
        QStringLiteral("SELECT value_json FROM app_settings WHERE key='session.current_user'"));
    // The stored session still names the user after signing out: signOut() clears the user in
    // memory and leaves the database row alone.
    QVERIFY(stored && stored->text(u"value_json").contains(user));
}

void SessionFrameTest::actionsWithoutThePermissionAreRefused()
{
    ShopFixture shop;
    shop.addCompany();
    const QString user = shop.addUser(QStringLiteral("Ana"), shop.addRole(QStringLiteral("Caixa"), {"sales.create"}));
    shop.storeSession(user);
    auto container = containerFor(shop);
    // The arguments read below are the alert's id at 0, its kind at 1 and its message at 3.
    QSignalSpy requested(container->alerts(), &AppAlerts::requested);

    // Nothing is allowed before the set is known.
    QVERIFY(!container->allow(QStringLiteral("sales.create")));
    QCOMPARE(requested.size(), 1);
    QTRY_COMPARE(container->permissions()->status(), ActivePermissionsState::Status::Ready);

    QVERIFY(container->allow(QStringLiteral("sales.create")));
    // Still one: a permitted action raises no alert.
    QCOMPARE(requested.size(), 1);
    QVERIFY(!container->allow(QStringLiteral("sales.cancel")));
    QCOMPARE(requested.size(), 2);
    QCOMPARE(requested.last().at(3).toString(), QStringLiteral("Não possui permissão para esta operação."));
    QCOMPARE(requested.last().at(1).toInt(), int(AppAlerts::Error));
    // Each alert is answered by its id, so none is left waiting for an answer when the container
    // is destroyed.
    for (int i = 0; i < requested.size(); ++i)
        container->alerts()->finished(requested.at(i).at(0).toInt());
}

QTEST_MAIN(SessionFrameTest)
#include "test_session_frame.moc"
