// The window as a user meets it: every route's page, the frame at each width,
// the seller's reduced frame, the gates and the keyboard shortcuts.
#include "app/provider_container.h"
#include "core/controls/adaptive_shell.h"
#include "core/database/app_database.h"
#include "ui/support/ui_test_support.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Runs the application's real window against a fresh shop database for each test and checks which
// page, frame and denial the user gets. A test seeds the shop with makeShop (or by hand when it
// must stay empty), moves by router location, mouse or keyboard, waits for the page, then looks
// items up by object name. Permission codes are the main input: they decide between the full
// frame, the seller's frame and the denial page. Results that arrive through the event loop are
// polled, and checks that nothing happened follow a fixed pause or an earlier wait. Many object
// names contain visible Portuguese labels, so renaming a label changes what a test finds.
class ShellTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();

    void emptyDatabaseLeadsToOnboarding();
    void everyRouteLoadsItsPage_data();
    void everyRouteLoadsItsPage();
    void unknownLocationShowsNotFound();
    void frameFollowsTheWidth_data();
    void frameFollowsTheWidth();
    void mobileHeaderOnlyOnTheDashboard();
    void barEntriesTheUserMayNotOpenAreGreyed();
    void sellerSeesThreeEntriesAndNoShortcuts_data();
    void sellerSeesThreeEntriesAndNoShortcuts();
    void sellerOutsideTheOperationalPathsIsSentToPos();
    void missingPermissionShowsDenial_data();
    void missingPermissionShowsDenial();
    void anyOfTwoPermissionsOpensUsers();
    void quickActionsAndSearchFromTheKeyboard();
    void signOutFromTheMoreSheet();
    void menuEntryNavigates();
    void widenAfterLanguageSwitch();

private:
    // A shop with an administrator holding every permission, signed in.
    void makeShop(const QStringList &codes);

    // The harness is built from this fixture, so the fixture has to be created first and destroyed
    // last. Declaring it above app_ gives the same order in the destructor.
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
};

void ShellTest::initTestCase()
{
    // Qt Test calls this slot once, before the first test function, so the environment is ready
    // before any harness is created.
    initUiTestEnvironment();
}

void ShellTest::tearDown()
{
    // The application goes before the shop it was built on; the other order would leave a running
    // window whose fixture is already destroyed.
    app_.reset();
    shop_.reset();
}

// The user's role holds just the codes passed in, so a test narrows what may be opened by listing
// fewer. Call it once per test while both pointers are empty: assigning shop_ first would
// otherwise destroy the old fixture under a live harness.
void ShellTest::makeShop(const QStringList &codes)
{
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany();
    const QString role = shop_->addRole(QStringLiteral("Perfil"), codes);
    const QString user = shop_->addUser(QStringLiteral("Ana Gomes"), role);
    // The session is written before the harness exists, so the application finds a signed-in user
    // when it starts and no test has to go through a login.
    shop_->storeSession(user);
    app_ = std::make_unique<AppHarness>(*shop_);
}

void ShellTest::emptyDatabaseLeadsToOnboarding()
{
    // Built by hand instead of through makeShop, because here no company, user or session may be
    // added.
    shop_ = std::make_unique<ShopFixture>();
    app_ = std::make_unique<AppHarness>(*shop_);
    QVERIFY(app_->waitForPage(QStringLiteral("OnboardingPage")));
    QCOMPARE(app_->container().router()->location(), QStringLiteral("/onboarding"));
    // Neither page is framed.
    QVERIFY(!app_->find(QStringLiteral("adaptiveShell")));
}

void ShellTest::everyRouteLoadsItsPage_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");

    // The rows come from the router's own table, so a route added there is tested without touching
    // this file.
    for (const RouteDefinition &r : AppRouter::shellRoutes()) {
        QString path = r.pattern;
        // Fills the placeholder with a fixed id, so a pattern such as /products/:id is visited as
        // /products/42, and 42 is then the value expected in the page's id property.
        path.replace(QStringLiteral(":id"), QStringLiteral("42"));
        QString property = r.idProperty;
        QVariant value = QStringLiteral("42");
        // An id property takes precedence; without one, the first fixed argument of the route is
        // checked instead. The emptiness test is required because firstKey and first may not be
        // called on an empty map. With neither, property stays empty and the test skips the
        // comparison, so the leftover 42 does no harm.
        if (property.isEmpty() && !r.arguments.isEmpty()) {
            property = r.arguments.firstKey();
            value = r.arguments.first();
        }
        QTest::newRow(qPrintable(path)) << path << r.page << property << value;
    }
}

void ShellTest::everyRouteLoadsItsPage()
{
    QFETCH(QString, location);
    QFETCH(QString, page);
    QFETCH(QString, property);
    QFETCH(QVariant, value);

    // All permissions are granted so that no gate can stand between the location and its page.
    makeShop(allPermissionCodes());
    app_->go(location);
    QVERIFY2(app_->waitForPage(page), qPrintable(location));
    QQuickItem *shown = app_->currentPage();
    // Proves that the route handed its id or argument to the page, not merely that the right page
    // was loaded.
    if (!property.isEmpty())
        QCOMPARE(shown->property(qPrintable(property)), value);
    // Placeholder pages show their title in the app bar, after fading in.
    QVERIFY(!shown->property("title").toString().isEmpty());
    // Polled because the fade is still running when the page first counts as loaded.
    QTRY_COMPARE(shown->opacity(), 1.0);
    QVERIFY(app_->find(QStringLiteral("adaptiveShell")));
}

void ShellTest::unknownLocationShowsNotFound()
{
    makeShop(allPermissionCodes());
    // Differs from the real /pos only in case, so this also fixes that locations are matched
    // case-sensitively.
    app_->go(QStringLiteral("/POS"));
    QVERIFY(app_->waitForPage(QStringLiteral("notFoundPage")));
    QVERIFY(!app_->find(QStringLiteral("adaptiveShell")));
}

void ShellTest::frameFollowsTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("navigation");
    // The rows sit one pixel either side of both limits: the bar up to 699, the rail from 700 to
    // 1099, the side menu from 1100. Moving a limit in the shell means moving its pair of rows
    // here.
    QTest::newRow("699 bottom bar") << 699 << "bottomBar";
    QTest::newRow("700 rail") << 700 << "navigationRail";
    QTest::newRow("1099 rail") << 1099 << "navigationRail";
    QTest::newRow("1100 side menu") << 1100 << "sideMenu";
}

void ShellTest::frameFollowsTheWidth()
{
    QFETCH(int, width);
    QFETCH(QString, navigation);

    makeShop(allPermissionCodes());
    app_->go(QStringLiteral("/products"));
    QVERIFY(app_->waitForPage(QStringLiteral("ProductsPage")));
    // The resize comes after the page has loaded, so the frame has to adapt around a page that is
    // already showing.
    app_->resize(width, 760);

    const QStringList all{"bottomBar", "navigationRail", "sideMenu"};
    for (const QString &name : all) {
        QQuickItem *item = app_->find(name);
        // A navigation that was never created and one that is merely hidden both count as not
        // shown, so the shell may do either.
        const bool shown = item && item->isVisible();
        QVERIFY2(shown == (name == navigation), qPrintable(name));
    }
    // The page sits beside or above the navigation, never under it.
    QQuickItem *page = app_->currentPage();
    QQuickItem *nav = app_->find(navigation);
    // Page and navigation can have different parents, so both rectangles are mapped to scene
    // coordinates before they are compared.
    const QRectF pageRect = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    const QRectF navRect = nav->mapRectToScene(QRectF(0, 0, nav->width(), nav->height()));
    // Rectangles that only share an edge do not intersect, so a page lying flush against the
    // navigation passes.
    QVERIFY(!pageRect.intersects(navRect));
    // An empty rectangle intersects nothing, so without this check a page squeezed to zero size
    // would pass the one before.
    QVERIFY(pageRect.width() > 0 && pageRect.height() > 0);

    // The selected entry follows the location.
    if (navigation == QLatin1String("sideMenu")) {
        QQuickItem *entry = app_->find(QStringLiteral("menuEntry:/products"));
        QVERIFY(entry);
        QVERIFY(entry->property("selected").toBool());
        QVERIFY(!app_->find(QStringLiteral("menuEntry:/dashboard"))->property("selected").toBool());
    } else if (navigation == QLatin1String("bottomBar")) {
        // Positions count from zero: overview 0, point of sale 1, products 2, stock 3, more 4.
        QCOMPARE(nav->property("selected").toInt(), 2);
    }
}

// The bar keeps its four places; those the user may not open are greyed
// and take no press, instead of leading to the denial page.
void ShellTest::barEntriesTheUserMayNotOpenAreGreyed()
{
    // With sales.create alone the user would get the seller's reduced frame. The second code keeps
    // the ordinary bar, while neither code opens products or stock.
    makeShop({QStringLiteral("sales.create"), QStringLiteral("users.manage")});
    app_->resize(600, 800);
    app_->go(QStringLiteral("/customers"));
    QVERIFY(app_->waitForPage(QStringLiteral("ContactsPage")));
    QVERIFY(app_->waitForPermissions());
    // Object names carry the label as shown, and labels such as Visão geral are not ASCII, so they
    // must be decoded as UTF-8 to match.
    const auto entry = [&](const char *label) { return app_->find(QStringLiteral("barEntry:") + QString::fromUtf8(label)); };
    QTRY_VERIFY(!entry("Produtos")->isEnabled());
    QVERIFY(!entry("Stock")->isEnabled());
    for (const char *open : {"Visão geral", "Ponto de venda", "Mais"})
        QVERIFY2(entry(open)->isEnabled(), open);
    app_->click(entry("Produtos"));
    // There is no signal to wait for when a press should do nothing, so a short pause gives a
    // wrong navigation time to happen before the location is compared.
    QTest::qWait(100);
    QCOMPARE(app_->container().router()->location(), QStringLiteral("/customers"));
}

void ShellTest::mobileHeaderOnlyOnTheDashboard()
{
    makeShop(allPermissionCodes());
    app_->resize(600, 800);
    app_->go(QStringLiteral("/dashboard"));
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage")));
    QQuickItem *header = app_->find(QStringLiteral("dashboardHeader"));
    QVERIFY(header && header->isVisible());
    QVERIFY(app_->find(QStringLiteral("notificationBell")));
    QVERIFY(app_->find(QStringLiteral("sqliteChip")));
    // The page starts under the header.
    QQuickItem *page = app_->currentPage();
    // One pixel of slack absorbs rounding: with a header 64 high, the page may start at 63 or
    // lower down.
    QVERIFY(page->mapToScene(QPointF(0, 0)).y() >= header->height() - 1);

    app_->go(QStringLiteral("/sales"));
    QVERIFY(app_->waitForPage(QStringLiteral("SalesPage")));
    // Looked up again instead of reusing the old pointer, since the header may have been destroyed
    // on leaving the dashboard.
    header = app_->find(QStringLiteral("dashboardHeader"));
    QVERIFY(!header || !header->isVisible());
    // Sales has no place of its own in the bar, so the last entry is the one marked.
    QCOMPARE(app_->find(QStringLiteral("bottomBar"))->property("selected").toInt(), 4); // "Mais"
}

void ShellTest::sellerSeesThreeEntriesAndNoShortcuts_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide panel") << 1280;
    QTest::newRow("narrow bar") << 600;
}

void ShellTest::sellerSeesThreeEntriesAndNoShortcuts()
{
    QFETCH(int, width);
    // This single code is what brings up the seller's frame.
    makeShop({QStringLiteral("sales.create")});
    app_->resize(width, 760);
    app_->go(QStringLiteral("/pos"));
    QVERIFY(app_->waitForPage(QStringLiteral("PosPage")));

    // At 1280 an ordinary user would get the side menu, so its absence shows that the role
    // outweighs the width.
    QVERIFY(!app_->find(QStringLiteral("sideMenu")));
    QVERIFY(!app_->find(QStringLiteral("navigationRail")));
    if (width >= 700) {
        QCOMPARE(app_->findAll(QStringLiteral("sellerEntry:")).size(), 3);
        QVERIFY(app_->find(QStringLiteral("sellerEntry:/pos"))->property("selected").toBool());
    } else {
        // The three entries, then signing out: nothing else in the narrow
        // frame offers it, and the till would stay in the seller's name.
        QQuickItem *bar = app_->find(QStringLiteral("bottomBar"));
        QVERIFY(bar);
        // Checks the list given to the bar and, next, the items actually drawn from it; both must
        // be three entries plus signing out.
        QCOMPARE(bar->property("entries").toList().size(), 4);
        QCOMPARE(app_->findAll(QStringLiteral("barEntry:")).size(), 4);
    }
    QQuickItem *watermark = app_->find(QStringLiteral("appWatermark"));
    QVERIFY(!watermark || !watermark->isVisible());

    QTest::keyClick(app_->window(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(app_->window(), Qt::Key_F, Qt::ControlModifier);
    QObject *palette = nullptr;
    QObject *search = nullptr;
    // Both objects must be found before their state is read, otherwise the checks that they stayed
    // closed would prove nothing. The lookup is repeated until they exist.
    QTRY_VERIFY((palette = app_->window()->findChild<QObject *>(QStringLiteral("commandPalette")))
                && (search = app_->window()->findChild<QObject *>(QStringLiteral("globalSearchPage"))));
    QVERIFY(!palette->property("opened").toBool());
    QVERIFY(!search->property("opened").toBool());

    // Only the narrow frame has signing out as a bar entry, so the wide row ends above.
    if (width < 700) {
        app_->click(app_->find(QStringLiteral("barEntry:Terminar sessão")));
        QTRY_VERIFY(app_->container().session()->sessionLockedProvider().value());
        QTRY_COMPARE(app_->container().router()->location(), QStringLiteral("/"));
    }
}

void ShellTest::sellerOutsideTheOperationalPathsIsSentToPos()
{
    makeShop({QStringLiteral("sales.create")});
    app_->go(QStringLiteral("/dashboard"));
    QVERIFY(app_->waitForPermissions());
    // Here the denial replaces the whole frame and points to /pos, whereas a user with the
    // ordinary frame keeps it and is pointed to /dashboard.
    QTRY_VERIFY(app_->find(QStringLiteral("deniedPage")));
    QVERIFY(!app_->find(QStringLiteral("adaptiveShell")));
    QCOMPARE(app_->find(QStringLiteral("deniedPage"))->property("target").toString(), QStringLiteral("/pos"));
    app_->click(app_->find(QStringLiteral("deniedBackButton")));
    QTRY_COMPARE(app_->container().router()->location(), QStringLiteral("/pos"));
    QVERIFY(app_->waitForPage(QStringLiteral("PosPage")));

    // Paths below the operational ones pass the frame.
    app_->go(QStringLiteral("/deliveries"));
    QVERIFY(app_->waitForPage(QStringLiteral("DeliveriesPage")));
}

void ShellTest::missingPermissionShowsDenial_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("products without products.view") << "/products" << QStringList{"reports.view"};
    // A detail path needs the same permission as its list, so it cannot be used to get round the
    // refusal.
    QTest::newRow("product detail without products.view") << "/products/1" << QStringList{"reports.view"};
    QTest::newRow("warehouses without inventory.view") << "/warehouses" << QStringList{"products.view"};
    QTest::newRow("company settings without settings.manage") << "/settings/company" << QStringList{"products.view"};
    // A user with no codes at all is not taken for a seller: the ordinary frame and the dashboard
    // target are still expected.
    QTest::newRow("empty set") << "/reports" << QStringList{};
}

void ShellTest::missingPermissionShowsDenial()
{
    QFETCH(QString, location);
    QFETCH(QStringList, codes);
    makeShop(codes);
    app_->go(location);
    // Permissions load after the start, so the outcome is judged only once they are known.
    QVERIFY(app_->waitForPermissions());
    // The frame stays; the page is refused and the way back is the dashboard.
    QTRY_VERIFY(app_->find(QStringLiteral("deniedPage")));
    QVERIFY(app_->find(QStringLiteral("adaptiveShell")));
    QCOMPARE(app_->find(QStringLiteral("deniedPage"))->property("target").toString(), QStringLiteral("/dashboard"));
}

void ShellTest::anyOfTwoPermissionsOpensUsers()
{
    // Holds just one of the codes that open the page; requiring both would end in denial here.
    makeShop({QStringLiteral("users.reset_admin_pin")});
    app_->go(QStringLiteral("/settings/users"));
    QVERIFY(app_->waitForPage(QStringLiteral("UsersPage")));

    // The quick actions hold only what this role may open: the search.
    QVERIFY(app_->waitForPermissions());
    QObject *palette = app_->window()->findChild<QObject *>(QStringLiteral("commandPalette"));
    QTest::keyClick(app_->window(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(palette->property("opened").toBool());
    const QList<QQuickItem *> actions = app_->findAll(QStringLiteral("quickAction:"));
    // One action is left here against five with every permission, so the list is filtered by role
    // and not just greyed.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.front()->objectName(), QStringLiteral("quickAction:Pesquisa global"));
}

void ShellTest::quickActionsAndSearchFromTheKeyboard()
{
    makeShop(allPermissionCodes());
    app_->go(QStringLiteral("/dashboard"));
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage")));

    QObject *palette = app_->window()->findChild<QObject *>(QStringLiteral("commandPalette"));
    QTest::keyClick(app_->window(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // Nothing should open, so there is no change to poll for; the pause lets a wrongly accepted
    // shortcut take effect first.
    QTest::qWait(50);
    QVERIFY(!palette->property("opened").toBool()); // exactly Ctrl, no Shift
    QTest::keyClick(app_->window(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(palette->property("opened").toBool());
    QCOMPARE(app_->findAll(QStringLiteral("quickAction:")).size(), 5);
    app_->click(app_->find(QStringLiteral("quickAction:Nova venda")));
    // The palette has to be gone from view, not just told to close, before the test goes on to the
    // keyboard again.
    QTRY_VERIFY(!palette->property("visible").toBool());
    QVERIFY(app_->waitForPage(QStringLiteral("PosPage")));

    // Inserted directly into the database while the application is running, so the search must
    // read current rows. The row carries the signed-in user's company id.
    shop_->db()->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name) "
                                        "VALUES ('p1', 1, 1, 'd', ?, 'Café moído')"),
                         {shop_->companyId()});
    QObject *search = app_->window()->findChild<QObject *>(QStringLiteral("globalSearchPage"));
    QTest::keyClick(app_->window(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->property("opened").toBool());
    // The keys go to the window, not to a field, so they arrive only if the search took the focus
    // on opening. The typed caf must match Café moído: it differs in case but stops before the
    // accented letter.
    for (const char c : {'c', 'a', 'f'})
        QTest::keyClick(app_->window(), c);
    QObject *results = search->property("results").value<QObject *>();
    QTRY_COMPARE(results->property("count").toInt(), 1);
    // Calls the page's own function by name, with the argument wrapped in a QVariant as untyped
    // QML functions expect. The last part of the path, p1, must then turn up as productId.
    QMetaObject::invokeMethod(search, "choose", Q_ARG(QVariant, QStringLiteral("/products/p1")));
    QTRY_VERIFY(!search->property("visible").toBool());
    QVERIFY(app_->waitForPage(QStringLiteral("ProductDetailPage")));
    QCOMPARE(app_->currentPage()->property("productId").toString(), QStringLiteral("p1"));
}

void ShellTest::signOutFromTheMoreSheet()
{
    makeShop(allPermissionCodes());
    app_->resize(600, 800);
    app_->go(QStringLiteral("/products"));
    QVERIFY(app_->waitForPage(QStringLiteral("ProductsPage")));

    app_->click(app_->find(QStringLiteral("barEntry:Mais")));
    QObject *sheet = app_->window()->findChild<QObject *>(QStringLiteral("moreSheet"));
    QTRY_VERIFY(sheet->property("opened").toBool());
    // Signing out has a name outside the moreEntry: prefix, so it is not among the twelve.
    QCOMPARE(app_->findAll(QStringLiteral("moreEntry:")).size(), 12);
    app_->click(app_->find(QStringLiteral("moreSignOut")));

    QVERIFY(app_->waitForPage(QStringLiteral("StartupPage")));
    QCOMPARE(app_->container().router()->location(), QStringLiteral("/"));
    // Signing out locks the session and drops the user held in memory; the row in the database is
    // checked separately below.
    QVERIFY(app_->container().session()->sessionLockedProvider().value());
    QVERIFY(!app_->container().session()->sessionUserIdProvider().hasUser());
    // The stored session stays.
    const auto stored = shop_->db()->selectFirst(
        QStringLiteral("SELECT value_json FROM app_settings WHERE key='session.current_user'"));
    QVERIFY(stored.has_value());
}

void ShellTest::menuEntryNavigates()
{
    makeShop(allPermissionCodes());
    app_->resize(1280, 800);
    app_->go(QStringLiteral("/dashboard"));
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage")));
    // The name is polled because it can arrive later than the page.
    QTRY_COMPARE(app_->find(QStringLiteral("footerUserName"))->property("text").toString(), QStringLiteral("Ana Gomes"));
    app_->click(app_->find(QStringLiteral("menuEntry:/quotes")));
    QVERIFY(app_->waitForPage(QStringLiteral("QuotesPage")));
    QVERIFY(app_->find(QStringLiteral("menuEntry:/quotes"))->property("selected").toBool());

    // By keyboard on a low window: Tab walks the entries, each scrolled into
    // sight above the foot, and Enter opens the page.
    app_->resize(1280, 480);
    // The new height has to be laid out before positions are measured.
    QVERIFY(nextFrame(app_->window()));
    QQuickWindow *window = app_->window();
    QStringList seen;
    // The limit of 120 presses ends the loop if the focus gets stuck or never reaches the wanted
    // entry; the check after the loop then reports the entries that were seen.
    for (int step = 0; step < 120 && !seen.contains(QStringLiteral("menuEntry:/expenses")); ++step) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *entry = window->activeFocusItem();
        // The focus also passes through controls outside the menu; these use up a step but are not
        // measured.
        if (!entry || !entry->objectName().startsWith(QStringLiteral("menuEntry:")))
            continue;
        QQuickItem *list = entry->parentItem();
        // Climbs to the scrolling list around the entry. The class is matched by name because it
        // belongs to Qt's private headers, and inherits also accepts types derived from it.
        while (list && !list->inherits("QQuickFlickable"))
            list = list->parentItem();
        if (!list)
            continue; // the foot's own entries
        seen << entry->objectName();
        // Gives the list a frame to scroll the newly focused entry into place before it is
        // measured.
        QVERIFY(nextFrame(window));
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF box = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
        // The entry's whole box must lie inside the visible part of the list; one cut off at the
        // edge fails.
        QVERIFY2(shown.contains(box), qPrintable(entry->objectName()));
    }
    QVERIFY2(seen.contains(QStringLiteral("menuEntry:/expenses")), qPrintable(seen.join(u' ')));
    QVERIFY(app_->read(QStringLiteral("focusRing"), "visible").toBool());
    // The loop stopped right after reaching the expenses entry, so it still has the focus and
    // receives the key.
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(app_->waitForPage(QStringLiteral("ExpensesPage")));
}

// Switching the language in place and then widening the window from the bottom
// bar to the rail once crashed inside the layout of a popup.
void ShellTest::widenAfterLanguageSwitch()
{
    makeShop(allPermissionCodes());
    app_->resize(600, 800);
    app_->go(QStringLiteral("/dashboard"));
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage")));
    QTRY_VERIFY(app_->read(QStringLiteral("bottomBar"), "visible").toBool());

    app_->container().theme()->setLanguage(QStringLiteral("en"));
    // Lets the window draw once with the new texts, so that the resize acts on a frame already
    // rebuilt in English.
    QVERIFY(nextFrame(app_->window()));
    app_->resize(900, 800);
    QTRY_VERIFY(app_->read(QStringLiteral("navigationRail"), "visible").toBool());
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage")));
    // Going back below 700 brings the bar in again, which the sheet opened below depends on.
    app_->resize(600, 800);
    QTRY_VERIFY(app_->read(QStringLiteral("bottomBar"), "visible").toBool());

    // The sheet built in the new language still lays out its entries one under
    // another across its width.
    app_->click(app_->find(QStringLiteral("barEntry:More")));
    QObject *sheet = app_->window()->findChild<QObject *>(QStringLiteral("moreSheet"));
    QTRY_VERIFY(sheet->property("opened").toBool());
    const QList<QQuickItem *> entries = app_->findAll(QStringLiteral("moreEntry:"));
    QCOMPARE(entries.size(), 12);
    QQuickItem *signOut = app_->find(QStringLiteral("moreSignOut"));
    // In a window 600 wide, anything above 500 means the row spans the sheet instead of shrinking
    // to its text.
    QVERIFY(signOut->width() > 500);
    // Signing out comes after twelve entries of at least 44 each, so it must start at 528 or
    // lower; entries piled on top of one another would leave it far higher.
    QVERIFY(signOut->y() >= 12 * 44);
    for (QQuickItem *entry : entries)
        QCOMPARE(entry->width(), signOut->width());
}

// Supplies main and runs the private slots as tests. The include after it is needed because a
// class with Q_OBJECT is declared in a source file, not a header.
QTEST_MAIN(ShellTest)
#include "test_shell.moc"
