// The route table, the shell's selection rules and the back button's parents.
#include "app/router/app_router.h"
#include "core/controls/adaptive_shell.h"
#include "core/controls/platform_controls.h"
#include "features/contacts/presentation/contact_kind.h"

#include <algorithm>

#include <QSignalSpy>
#include <QTest>

using namespace korvane;

// Checks how paths turn into pages, gates and rights, what the menus show for a set of rights, and
// where going back leads. Most tests come in pairs: the slot ending in _data fills a table, and Qt
// Test runs its partner once for each row. Resolution, selection and parent lookup are static
// calls and need no set-up. Only the test of go() needs a router object and a running event loop.
// Expected menu positions are tied together across tests, so moving an entry means changing
// several of them.
class RouterTest : public QObject {
    Q_OBJECT

private slots:
    void resolvesLocations_data();
    void resolvesLocations();
    void gatesFollowTheRouteTableAndTheAccessRules_data();
    void gatesFollowTheRouteTableAndTheAccessRules();
    void everyShellRouteHasItsOwnPage();
    void goReplacesTheLocationFromTheEventLoop();
    void selectsTheMenuEntry_data();
    void selectsTheMenuEntry();
    void layoutFollowsTheBreakpoints_data();
    void layoutFollowsTheBreakpoints();
    void bottomBarEntriesAndMoreSheet();
    void labelsFollowTheLanguage();
    void menuHoldsWhatTheRoleMayOpen_data();
    void menuHoldsWhatTheRoleMayOpen();
    void quickActionsHoldWhatTheRoleMayOpen_data();
    void quickActionsHoldWhatTheRoleMayOpen();
    void backButtonGoesToTheParent_data();
    void backButtonGoesToTheParent();
};

// Values are streamed in the order of the columns, and QFETCH in the partner slot finds them again
// by column name and type. String literals land in the QString columns because QTestData turns a
// const char * into a QString.
void RouterTest::resolvesLocations_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("inShell");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("idProperty");
    QTest::addColumn<QString>("idValue");

    QTest::newRow("start") << "/" << true << false << "StartupPage" << "" << "";
    QTest::newRow("onboarding") << "/onboarding" << true << false << "OnboardingPage" << "" << "";
    // "/products/import" and "/products/42" have the same shape, so the fixed word has to win over
    // the id. Otherwise this path would open ProductDetailPage with productId "import".
    QTest::newRow("import is not a product id") << "/products/import" << true << true << "ProductImportPage" << "" << "";
    QTest::newRow("labels is not a product id") << "/products/labels" << true << true << "LabelsPage" << "" << "";
    QTest::newRow("product detail") << "/products/42" << true << true << "ProductDetailPage" << "productId" << "42";
    QTest::newRow("product edit") << "/products/42/edit" << true << true << "ProductEditPage" << "productId" << "42";
    QTest::newRow("orders is not a purchase id") << "/purchases/orders" << true << true << "PurchaseOrdersPage" << "" << "";
    QTest::newRow("purchase detail") << "/purchases/abc" << true << true << "PurchaseDetailPage" << "purchaseId" << "abc";
    QTest::newRow("stock count detail") << "/inventory/counts/42" << true << true << "StockCountDetailPage" << "stockCountId" << "42";
    QTest::newRow("stock counts") << "/inventory/counts" << true << true << "StockCountsPage" << "" << "";
    QTest::newRow("inventory product") << "/inventory/product/42" << true << true << "InventoryProductPage" << "productId" << "42";
    QTest::newRow("sale detail") << "/sales/abc" << true << true << "SaleDetailPage" << "saleId" << "abc";
    QTest::newRow("quote detail") << "/quotes/5" << true << true << "QuoteDetailPage" << "quoteId" << "5";
    // The part from "?" on is dropped before matching: "/products?tab=2" gives the same page as
    // "/products".
    QTest::newRow("query is not part of the path") << "/products?tab=2" << true << true << "ProductsPage" << "" << "";
    // Percent escapes are undone before the id reaches the page, so "a%20b" arrives in saleId as
    // "a b".
    QTest::newRow("id is decoded") << "/sales/a%20b" << true << true << "SaleDetailPage" << "saleId" << "a b";
    // Matching is exact about letter case. A path that matches nothing yields found false, inShell
    // false and an empty page name, as in the rows below.
    QTest::newRow("other letter case") << "/POS" << false << false << "" << "" << "";
    // A closing slash is not trimmed: "/products" resolves and "/products/" does not, so links
    // must be written without it.
    QTest::newRow("trailing slash") << "/products/" << false << false << "" << "" << "";
    // A route must cover the whole path. "/products/42/edit" matches, but one more segment gives
    // no match instead of falling back to the edit page.
    QTest::newRow("too deep") << "/products/42/edit/more" << false << false << "" << "" << "";
    QTest::newRow("unknown") << "/nowhere" << false << false << "" << "" << "";
}

void RouterTest::resolvesLocations()
{
    QFETCH(QString, location);
    QFETCH(bool, found);
    QFETCH(bool, inShell);
    QFETCH(QString, page);
    QFETCH(QString, idProperty);
    QFETCH(QString, idValue);

    const RouteMatch m = AppRouter::resolve(location);
    QCOMPARE(m.found, found);
    QCOMPARE(m.inShell, inShell);
    QCOMPARE(m.page, page);
    // Rows without an id leave the properties unchecked, since a fixed path may still carry some,
    // as "/customers" carries kind. Where an id is expected, a missing property reads as an empty
    // string and fails the comparison.
    if (!idProperty.isEmpty())
        QCOMPARE(m.properties.value(idProperty).toString(), idValue);
}

void RouterTest::gatesFollowTheRouteTableAndTheAccessRules_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("gate");
    QTest::addColumn<QStringList>("permissions");

    // The gates are kept as int because the column is int; the partner slot casts the resolved
    // gate the same way before comparing.
    const int none = int(RouteGate::None);
    const int one = int(RouteGate::Permission);
    const int any = int(RouteGate::AnyPermission);
    // From the route table.
    QTest::newRow("dashboard") << "/dashboard" << none << QStringList();
    QTest::newRow("import") << "/products/import" << one << QStringList{"products.create"};
    QTest::newRow("inventory product") << "/inventory/product/42" << one << QStringList{"inventory.view"};
    QTest::newRow("pos") << "/pos" << one << QStringList{"sales.create"};
    QTest::newRow("debts") << "/debts" << one << QStringList{"sales.create"};
    QTest::newRow("deliveries") << "/deliveries" << one << QStringList{"sales.create"};
    QTest::newRow("backup") << "/settings/backup" << one << QStringList{"backup.manage"};
    QTest::newRow("adjustments") << "/inventory/adjustments" << one << QStringList{"inventory.adjust"};
    // The one row with two rights: AnyPermission means that holding either is enough. The lists
    // are compared item by item, so their order here must be the order the router returns.
    QTest::newRow("users") << "/settings/users" << any << QStringList{"users.manage", "users.reset_admin_pin"};
    // Named access rights the table left open.
    QTest::newRow("product detail") << "/products/42" << one << QStringList{"products.view"};
    QTest::newRow("categories") << "/categories" << one << QStringList{"products.view"};
    // Editing asks for a right of its own: "/products/42" needs products.view, while the same path
    // with "/edit" needs products.update.
    QTest::newRow("product edit") << "/products/42/edit" << one << QStringList{"products.update"};
    QTest::newRow("warehouses") << "/warehouses" << one << QStringList{"inventory.view"};
    QTest::newRow("transfers") << "/transfers" << one << QStringList{"inventory.view"};
    QTest::newRow("counts") << "/inventory/counts" << one << QStringList{"inventory.view"};
    QTest::newRow("count detail") << "/inventory/counts/7" << one << QStringList{"inventory.view"};
    QTest::newRow("sale detail") << "/sales/abc" << one << QStringList{"sales.create"};
    QTest::newRow("purchase orders") << "/purchases/orders" << one << QStringList{"purchases.create"};
    QTest::newRow("purchase detail") << "/purchases/abc" << one << QStringList{"purchases.create"};
    QTest::newRow("diagnostics") << "/settings/diagnostics" << one << QStringList{"settings.manage"};
    QTest::newRow("company") << "/settings/company" << one << QStringList{"settings.manage"};
    QTest::newRow("printing") << "/settings/printing" << one << QStringList{"settings.manage"};
    QTest::newRow("business rules") << "/settings/business-rules" << one << QStringList{"settings.manage"};
    // Areas without a named right stay open inside the frame.
    for (const char *open : {"/alerts", "/customers", "/suppliers", "/quotes", "/quotes/9", "/cash", "/expenses"})
        QTest::newRow(open) << QString::fromLatin1(open) << none << QStringList();
}

void RouterTest::gatesFollowTheRouteTableAndTheAccessRules()
{
    QFETCH(QString, location);
    QFETCH(int, gate);
    QFETCH(QStringList, permissions);

    const RouteMatch m = AppRouter::resolve(location);
    // Checked first, so that a row expecting no gate and no rights passes only for a route that
    // really exists.
    QVERIFY(m.found);
    QCOMPARE(int(m.gate), gate);
    QCOMPARE(m.permissions, permissions);
}

void RouterTest::everyShellRouteHasItsOwnPage()
{
    const auto &routes = AppRouter::shellRoutes();
    // Adding or removing a shell route means changing this number. The cast gives both sides of
    // the comparison one type.
    QCOMPARE(routes.size(), size_t(41));
    QSet<QString> patterns;
    for (const RouteDefinition &r : routes) {
        // Two routes with one pattern could never both be reached, so a repeat fails here and
        // names the pattern.
        QVERIFY2(!patterns.contains(r.pattern), qPrintable(r.pattern));
        patterns.insert(r.pattern);
        // A route's own path always resolves to itself (no earlier route hides it).
        QString path = r.pattern;
        // Fills the placeholder with a made-up id: a pattern like "/products/:id/edit" is tried as
        // "/products/x1/edit". The filler must not equal a fixed segment of another route, or that
        // route could answer instead.
        path.replace(QStringLiteral(":id"), QStringLiteral("x1"));
        // Compares patterns, not pages, because two routes may share a page, as customers and
        // suppliers do below. A fixed path placed behind a matching ":id" route would come back
        // with the other pattern and fail.
        QCOMPARE(AppRouter::resolve(path).pattern, r.pattern);
    }
    const RouteMatch customers = AppRouter::resolve(QStringLiteral("/customers"));
    const RouteMatch suppliers = AppRouter::resolve(QStringLiteral("/suppliers"));
    // One page serves both lists, and only the kind property tells them apart. Losing it from
    // either route would make the two paths open the same list.
    QCOMPARE(customers.page, suppliers.page);
    QCOMPARE(customers.properties.value("kind").toInt(), int(ContactKind::Customer));
    QCOMPARE(suppliers.properties.value("kind").toInt(), int(ContactKind::Supplier));
    // Compared as a QVariant, not through toBool(): a missing property would also read as false,
    // but an invalid QVariant does not equal QVariant(false).
    QCOMPARE(AppRouter::resolve(QStringLiteral("/expenses")).properties.value("embedded"), QVariant(false));
}

// go() only asks for the change. The location is still "/" right after the call, and moves once
// the event loop has run, so callers must not read the new location straight away.
void RouterTest::goReplacesTheLocationFromTheEventLoop()
{
    AppRouter router;
    QCOMPARE(router.location(), QStringLiteral("/"));
    // The spy has to exist before go() is called, and it is never cleared, so the second
    // navigation is seen as a total of 2.
    QSignalSpy changed(&router, &AppRouter::locationChanged);
    router.go(QStringLiteral("/products/7"));
    QCOMPARE(router.location(), QStringLiteral("/"));
    // Runs the event loop until the signal has come or the wait times out; a plain QCOMPARE here
    // would still see 0.
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(router.location(), QStringLiteral("/products/7"));
    QCOMPARE(router.page(), QStringLiteral("ProductDetailPage"));
    QVERIFY(router.inShell());

    // The same location again still rebuilds the page.
    router.go(QStringLiteral("/products/7"));
    QTRY_COMPARE(changed.size(), 2);
}

// The first number is a position among the 16 entries of mainEntries: "/finance" expects 11, where
// labelsFollowTheLanguage finds "Finance". The second is one of the five places on the bottom bar,
// where 4 is "Mais".
void RouterTest::selectsTheMenuEntry_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("bottomBar");

    QTest::newRow("dashboard") << "/dashboard" << 0 << 0;
    // A page without an entry selects the one it lies under: "/inventory/counts/7" belongs to
    // "/inventory", which is 3 in both bars.
    QTest::newRow("count detail selects Stock") << "/inventory/counts/7" << 3 << 3;
    // The two 4s mean different things: "Vendas" is entry 4 of the menu, while the bottom bar has
    // no place for it and marks "Mais".
    QTest::newRow("sale detail selects Vendas") << "/sales/abc" << 4 << 4;
    // With no entry of its own and none above it, a page falls back to 0, the dashboard, so
    // something is always marked in these cases.
    QTest::newRow("transfers selects Visão geral") << "/transfers" << 0 << 0;
    QTest::newRow("warehouses selects Visão geral") << "/warehouses" << 0 << 0;
    QTest::newRow("import selects Produtos") << "/products/import" << 2 << 2;
    QTest::newRow("users selects Configurações") << "/settings/users" << 10 << 4;
    // Pages with an entry of their own since the menu leads everywhere.
    QTest::newRow("purchases") << "/purchases" << 12 << 4;
    QTest::newRow("purchase orders select Compras") << "/purchases/orders" << 12 << 4;
    QTest::newRow("suppliers") << "/suppliers" << 13 << 4;
    QTest::newRow("alerts selects Visão geral") << "/alerts" << 0 << 0;
    QTest::newRow("cash") << "/cash" << 14 << 4;
    QTest::newRow("expenses") << "/expenses" << 15 << 4;
    QTest::newRow("sales on the bar is Mais") << "/sales" << 4 << 4;
    QTest::newRow("finance") << "/finance" << 11 << 4;
}

void RouterTest::selectsTheMenuEntry()
{
    QFETCH(QString, location);
    QFETCH(int, selected);
    QFETCH(int, bottomBar);
    QCOMPARE(ShellNavigation::selectedIndexFor(location), selected);
    QCOMPARE(ShellNavigation::bottomBarIndexFor(location), bottomBar);
}

void RouterTest::layoutFollowsTheBreakpoints_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("layout");
    QTest::newRow("699") << 699.0 << int(ShellNavigation::Mobile);
    // The width is compared as a fraction and not rounded: 699.5 stays Mobile, although rounding
    // would make it 700 and so Tablet.
    QTest::newRow("699.5") << 699.5 << int(ShellNavigation::Mobile);
    // Each breakpoint belongs to the wider layout: 700 is already Tablet and 1100 already Desktop.
    QTest::newRow("700") << 700.0 << int(ShellNavigation::Tablet);
    QTest::newRow("1099") << 1099.0 << int(ShellNavigation::Tablet);
    QTest::newRow("1100") << 1100.0 << int(ShellNavigation::Desktop);
}

void RouterTest::layoutFollowsTheBreakpoints()
{
    QFETCH(double, width);
    QFETCH(int, layout);
    QCOMPARE(int(ShellNavigation::layoutForWidth(width)), layout);
}

void RouterTest::bottomBarEntriesAndMoreSheet()
{
    ShellNavigation shell;
    const QVariantList bar = shell.bottomBarEntries(QStringLiteral("pt"));
    // The fifth place is the "Mais" entry, which selectsTheMenuEntry relies on as index 4.
    QCOMPARE(bar.size(), 5);
    QCOMPARE(bar[4].toMap().value("label").toString(), QStringLiteral("Mais"));
    QCOMPARE(shell.bottomBarEntries(QStringLiteral("en"))[4].toMap().value("label").toString(), QStringLiteral("More"));

    QStringList more;
    for (const QVariant &e : shell.moreEntries(QStringLiteral("pt")))
        more << e.toMap().value("label").toString();
    // Headings are entries of the list too, so 15 items stand for 3 headings and 12 pages. The 4
    // remaining pages of the 16 (Visão geral, Ponto de venda, Produtos, Stock) are left out, and
    // the heading "VISÃO GERAL" goes with its only page.
    QCOMPARE(more, (QStringList{"OPERAÇÕES", "Vendas", "Gestão de entregas", "Gestão de dívidas", "Cotações",
                                "INVENTÁRIO", "Compras", "Fornecedores", "GESTÃO", "Clientes", "Financeiro", "Caixa",
                                "Despesas", "Relatórios", "Configurações"}));

    QStringList seller;
    for (const QVariant &e : shell.sellerEntries(QStringLiteral("pt")))
        seller << e.toMap().value("path").toString();
    QCOMPARE(seller, (QStringList{"/pos", "/debts", "/deliveries"}));
    // In English too, and the narrow bar ends with signing out.
    QStringList sellerBar;
    for (const QVariant &e : shell.sellerBarEntries(QStringLiteral("en")))
        sellerBar << e.toMap().value("label").toString();
    QCOMPARE(sellerBar, (QStringList{"Point of sale", "Debt management", "Delivery management", "Sign out"}));
    // The index counts in the seller list above, not in the main menu: "/deliveries" is third
    // there, so 2. A path outside that list, such as "/dashboard", gives 0, the point of sale.
    QCOMPARE(ShellNavigation::sellerSelectedIndexFor(QStringLiteral("/deliveries")), 2);
    QCOMPARE(ShellNavigation::sellerSelectedIndexFor(QStringLiteral("/dashboard")), 0);

    // Headings in order, each followed by its entries.
    QStringList menu;
    for (const QVariant &e : shell.desktopMenu(QStringLiteral("pt")))
        menu << e.toMap().value("label").toString();
    // Called without codes, the menu is not narrowed by rights: 4 headings and all 16 pages.
    QCOMPARE(menu, (QStringList{"VISÃO GERAL", "Visão geral", "OPERAÇÕES", "Ponto de venda", "Vendas",
                                "Gestão de entregas", "Gestão de dívidas", "Cotações", "INVENTÁRIO", "Produtos",
                                "Stock", "Compras", "Fornecedores", "GESTÃO", "Clientes", "Financeiro", "Caixa",
                                "Despesas", "Relatórios", "Configurações"}));
    // The last entry is of kind "foot", not "heading", so loops that skip headings still count the
    // settings as a page.
    QCOMPARE(shell.desktopMenu(QStringLiteral("pt")).last().toMap().value("kind").toString(), QStringLiteral("foot"));

    // With 14 as the second argument the turn lies between 399 and 400. The first argument alone
    // does not decide: with 19, even 600 puts the chip on its own line.
    QVERIFY(!ShellNavigation::chipOnOwnLine(400, 14));
    QVERIFY(ShellNavigation::chipOnOwnLine(399, 14));
    QVERIFY(ShellNavigation::chipOnOwnLine(600, 19));
}

void RouterTest::menuHoldsWhatTheRoleMayOpen_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("paths");
    // Written in the order of the desktop menu, because the partner slot compares the menu
    // unsorted.
    const QStringList every{"/dashboard", "/pos", "/sales", "/deliveries", "/debts", "/quotes", "/products", "/inventory",
                            "/purchases", "/suppliers", "/customers", "/finance", "/cash", "/expenses", "/reports",
                            "/settings"};
    QTest::newRow("administrator") << QStringList{"products.view", "inventory.view", "sales.create", "purchases.create",
                                                  "reports.view", "settings.manage", "users.manage", "backup.manage"}
                                   << every;
    // Users and backups are reached through the settings by those who may
    // open them; without the settings the menu leads there itself.
    QTest::newRow("manager without settings")
        << QStringList{"reports.view", "users.manage", "backup.manage"}
        << QStringList{"/dashboard", "/quotes", "/suppliers", "/customers", "/finance", "/cash", "/expenses",
                       "/reports", "/settings/users", "/settings/backup"};
    // Without sales.create the sale, delivery and debt pages go, without reports.view finance and
    // reports go, and the settings go as well. Quotes, suppliers, customers, cash and expenses
    // need no right and stay.
    QTest::newRow("stock keeper") << QStringList{"products.view", "inventory.view", "purchases.create"}
                                  << QStringList{"/dashboard", "/quotes", "/products", "/inventory", "/purchases",
                                                 "/suppliers", "/customers", "/cash", "/expenses"};
}

void RouterTest::menuHoldsWhatTheRoleMayOpen()
{
    QFETCH(QStringList, codes);
    QFETCH(QStringList, paths);
    ShellNavigation shell;
    QStringList menu;
    for (const QVariant &e : shell.desktopMenu(QStringLiteral("pt"), codes)) {
        if (e.toMap().value("kind").toString() != u"heading")
            menu << e.toMap().value("path").toString();
    }
    QCOMPARE(menu, paths);
    // The rail and the more sheet hold the same pages.
    QStringList rail;
    for (const QVariant &e : shell.mainEntries(QStringLiteral("pt"), codes))
        rail << e.toMap().value("path").toString();
    // The menu and the rail order their pages differently: third place is "/sales" in the menu but
    // products in mainEntries. Both are sorted so that only the set of pages counts, and a copy is
    // used to leave the menu as it was.
    QStringList sortedMenu = menu;
    sortedMenu.sort();
    rail.sort();
    QCOMPARE(rail, sortedMenu);
    // Checked in one direction only: each page of the sheet must be in the menu, but not the
    // reverse, since pages on the bottom bar are not repeated in the sheet.
    for (const QVariant &e : shell.moreEntries(QStringLiteral("pt"), codes)) {
        if (e.toMap().value("kind").toString() != u"heading")
            QVERIFY(menu.contains(e.toMap().value("path").toString()));
    }
}

void RouterTest::labelsFollowTheLanguage()
{
    ShellNavigation shell;
    QStringList en;
    for (const QVariant &e : shell.mainEntries(QStringLiteral("en")))
        en << e.toMap().value("label").toString();
    // mainEntries holds pages without headings, so these positions are the same ones
    // selectedIndexFor returns.
    QCOMPARE(en.size(), 16);
    QCOMPARE(en[1], QStringLiteral("Point of sale"));
    QCOMPARE(en[6], QStringLiteral("Debt management"));
    QCOMPARE(en[11], QStringLiteral("Finance"));
    // Headings are not translated.
    QCOMPARE(shell.desktopMenu(QStringLiteral("en")).first().toMap().value("label").toString(),
             QStringLiteral("VISÃO GERAL"));
}

// The labels are those returned when asking in "en", Portuguese ones included, and they are
// compared in order.
void RouterTest::quickActionsHoldWhatTheRoleMayOpen_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("administrator") << QStringList{"products.view", "sales.create", "purchases.create", "settings.manage"}
                                   << QStringList{"Adicionar produto", "Nova venda", "Nova compra", "Global search",
                                                  "Sincronizar"};
    QTest::newRow("seller and reports") << QStringList{"sales.create", "reports.view", "users.manage"}
                                        << QStringList{"Nova venda", "Global search"};
    QTest::newRow("stock keeper") << QStringList{"products.view", "purchases.create"}
                                  << QStringList{"Adicionar produto", "Nova compra", "Global search"};
    // An empty list passed in means no rights at all, so only the search is left.
    QTest::newRow("nothing known yet") << QStringList{} << QStringList{"Global search"};
}

// The palette offers what the menus offer, and nothing it offers ends on
// the denial page.
void RouterTest::quickActionsHoldWhatTheRoleMayOpen()
{
    QFETCH(QStringList, codes);
    QFETCH(QStringList, labels);
    ShellNavigation shell;
    QStringList offered;
    for (const QVariant &e : shell.quickActionEntries(QStringLiteral("en"), codes)) {
        const QVariantMap action = e.toMap();
        offered << action.value("label").toString();
        const QString path = action.value("path").toString();
        // An action without a path opens no route, so there is no gate to check; its label still
        // counts in the final comparison.
        if (path.isEmpty())
            continue;
        const RouteMatch m = AppRouter::resolve(path);
        QVERIFY2(m.found, qPrintable(path));
        // Holding any one of the listed rights is enough, which suits AnyPermission and also the
        // Permission routes that list a single code. A route with no rights is open to everyone.
        QVERIFY2(m.permissions.isEmpty() ||
                     std::any_of(m.permissions.cbegin(), m.permissions.cend(),
                                 [&](const QString &c) { return codes.contains(c); }),
                 qPrintable(path));
    }
    QCOMPARE(offered, labels);
}

void RouterTest::backButtonGoesToTheParent_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("parent");
    // The parent is a list page, not the path cut by one segment: from "/products/42/edit" one
    // goes to "/products", not to "/products/42".
    QTest::newRow("product edit") << "/products/42/edit" << "/products";
    // The nearer list wins: "/inventory/counts" is chosen although "/inventory" also stands above
    // this path.
    QTest::newRow("count detail") << "/inventory/counts/7" << "/inventory/counts";
    QTest::newRow("lots") << "/inventory/lots" << "/inventory";
    QTest::newRow("purchase") << "/purchases/abc" << "/purchases";
    QTest::newRow("sale") << "/sales/abc" << "/sales";
    QTest::newRow("settings page") << "/settings/users" << "/settings";
    QTest::newRow("quote without fallback") << "/quotes/5" << "/dashboard";
    // A list page is not its own parent, or going back from it would lead nowhere; it leads to the
    // dashboard.
    QTest::newRow("products itself") << "/products" << "/dashboard";
}

void RouterTest::backButtonGoesToTheParent()
{
    QFETCH(QString, location);
    QFETCH(QString, parent);
    QCOMPARE(PlatformControls::parentPathOf(location), parent);
}

// Starts a QCoreApplication without a GUI, which still supplies the event loop that go() needs. A
// test that creates windows or items would need QTEST_MAIN instead. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(RouterTest)
#include "test_router.moc"
