/*
 * Turns a location string into the page to show. resolve() walks two fixed tables in order and
 * copies the first fitting entry into a RouteMatch; apply() stores that match beside the location
 * and emits locationChanged(), after which the getters answer from the stored copy. Permissions
 * are only carried along here as data for others to read. pageUrlFor() stands apart from this: it
 * finds the QML file of a page name in an index built once from the program's resources.
 */
#include "app/router/app_router.h"

#include "features/contacts/presentation/contact_kind.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QStringView>

namespace korvane {

namespace {

// The braces fill RouteDefinition in declaration order (pattern, page, gate, permissions,
// idProperty, arguments), so a field added or moved there has to be followed here.
RouteDefinition route(const char *pattern, const char *pageName)
{
    return RouteDefinition{QString::fromLatin1(pattern), QString::fromLatin1(pageName), RouteGate::None, {}, {}, {}};
}

RouteDefinition gated(const char *pattern, const char *pageName, const char *permission)
{
    RouteDefinition r = route(pattern, pageName);
    r.gate = RouteGate::Permission;
    r.permissions = {QString::fromLatin1(permission)};
    return r;
}

// Takes the entry by value and hands back the changed copy, so the helpers nest:
// withId(gated(...), "productId").
RouteDefinition withId(RouteDefinition r, const char *idProperty)
{
    r.idProperty = QString::fromLatin1(idProperty);
    return r;
}

RouteDefinition withArgs(RouteDefinition r, QVariantMap args)
{
    r.arguments = std::move(args);
    return r;
}

// Whole-path match of a pattern with at most one ":id" segment.
bool matches(const QString &pattern, const QString &path, QString *id)
{
    // Empty parts are kept: "/" gives two empty segments, "/sales" gives "" and "sales", and
    // "/sales/" gives three, so a trailing slash does not match "/sales".
    const QList<QStringView> want = QStringView(pattern).split(u'/');
    const QList<QStringView> have = QStringView(path).split(u'/');
    if (want.size() != have.size())
        return false;
    // Collected locally so that the caller's id stays untouched when a later segment fails.
    QString value;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] == u":id") {
            // Without this, "/sales/" would match "/sales/:id" with an empty id. "/sales/42"
            // passes and yields "42".
            if (have[i].isEmpty())
                return false;
            value = have[i].toString();
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    *id = value;
    return true;
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<RouteDefinition> &AppRouter::topLevelRoutes()
{
    static const std::vector<RouteDefinition> routes{
        route("/", "StartupPage"),
        route("/onboarding", "OnboardingPage"),
    };
    return routes;
}

// The first match wins, so a literal path must stand before a ":id" pattern with as many segments.
// "/purchases/orders" comes before "/purchases/:id"; the other way round, "orders" would be taken
// for a purchase id. The same holds for "/products/import" and "/products/labels" against
// "/products/:id".
const std::vector<RouteDefinition> &AppRouter::shellRoutes()
{
    // Gates marked "rights" check named access rights that a page would
    // otherwise leave open to every signed-in user.
    static const std::vector<RouteDefinition> routes{
        route("/dashboard", "DashboardPage"),
        gated("/products", "ProductsPage", "products.view"),
        gated("/products/import", "ProductImportPage", "products.create"),
        gated("/products/labels", "LabelsPage", "products.view"),
        gated("/inventory", "InventoryPage", "inventory.view"),
        withId(gated("/inventory/product/:id", "InventoryProductPage", "inventory.view"), "productId"),
        gated("/inventory/recent-entries", "RecentEntriesPage", "inventory.view"),
        gated("/inventory/lots", "LotsPage", "inventory.view"),
        gated("/pos", "PosPage", "sales.create"),
        gated("/sales", "SalesPage", "sales.create"),
        route("/quotes", "QuotesPage"),
        withId(route("/quotes/:id", "QuoteDetailPage"), "quoteId"),
        route("/alerts", "AlertsPage"),
        gated("/purchases", "PurchasesPage", "purchases.create"),
        gated("/purchases/orders", "PurchaseOrdersPage", "purchases.create"),              // rights
        withId(gated("/purchases/:id", "PurchaseDetailPage", "purchases.create"), "purchaseId"), // rights
        gated("/reports", "ReportsPage", "reports.view"),
        gated("/settings", "SettingsPage", "settings.manage"),
        gated("/settings/backup", "BackupPage", "backup.manage"),
        gated("/settings/sync", "SyncPage", "settings.manage"),
        gated("/warehouses", "WarehousesPage", "inventory.view"),                          // rights
        gated("/transfers", "TransfersPage", "inventory.view"),                            // rights
        gated("/inventory/counts", "StockCountsPage", "inventory.view"),                   // rights
        withId(gated("/inventory/counts/:id", "StockCountDetailPage", "inventory.view"), "stockCountId"), // rights
        withId(gated("/sales/:id", "SaleDetailPage", "sales.create"), "saleId"),           // rights
        gated("/categories", "CategoriesPage", "products.view"),                           // rights
        withArgs(route("/customers", "ContactsPage"), {{QStringLiteral("kind"), int(ContactKind::Customer)}}),
        gated("/debts", "DebtsPage", "sales.create"),
        gated("/deliveries", "DeliveriesPage", "sales.create"),
        withArgs(route("/suppliers", "ContactsPage"), {{QStringLiteral("kind"), int(ContactKind::Supplier)}}),
        gated("/inventory/adjustments", "MovementsPage", "inventory.adjust"),
        withId(gated("/products/:id", "ProductDetailPage", "products.view"), "productId"),  // rights
        withId(gated("/products/:id/edit", "ProductEditPage", "products.update"), "productId"), // rights
        route("/cash", "CashPage"),
        withArgs(route("/expenses", "ExpensesPage"), {{QStringLiteral("embedded"), false}}),
        gated("/finance", "FinancePage", "reports.view"),
        [] {
            // Filled by hand because gated() sets exactly one permission and the Permission gate,
            // while this entry carries two names under AnyPermission.
            RouteDefinition r = route("/settings/users", "UsersPage");
            r.gate = RouteGate::AnyPermission;
            r.permissions = {QStringLiteral("users.manage"), QStringLiteral("users.reset_admin_pin")};
            return r;
        }(),
        gated("/settings/diagnostics", "DiagnosticsPage", "settings.manage"),              // rights
        gated("/settings/company", "CompanySettingsPage", "settings.manage"),              // rights
        gated("/settings/printing", "PrintingSettingsPage", "settings.manage"),            // rights
        gated("/settings/business-rules", "BusinessRulesPage", "settings.manage"),         // rights
    };
    return routes;
}

// A location that fits no route comes back with found false, an empty page and only path filled
// in; pageUrl() then gives an empty QUrl.
RouteMatch AppRouter::resolve(const QString &location)
{
    RouteMatch m;
    // Segments are matched as written ("%2F" stays inside its segment); the
    // ":id" value reaches the page decoded.
    m.path = QUrl(location).path(QUrl::PrettyDecoded);

    const auto tryRoutes = [&m](const std::vector<RouteDefinition> &routes, bool inShell) {
        for (const RouteDefinition &r : routes) {
            QString id;
            if (!matches(r.pattern, m.path, &id))
                continue;
            m.found = true;
            m.inShell = inShell;
            m.pattern = r.pattern;
            m.page = r.page;
            m.gate = r.gate;
            m.permissions = r.permissions;
            m.properties = r.arguments;
            // The id is decoded only now, after the split into segments, so "/sales/a%2Fb" is one
            // id and reaches the page as "a/b". Inserted after the fixed arguments, it would
            // replace one of the same name.
            if (!r.idProperty.isEmpty())
                m.properties.insert(r.idProperty, QUrl::fromPercentEncoding(id.toUtf8()));
            return true;
        }
        return false;
    };
    // The shell table is searched only when no top-level route fits. Its result can be ignored,
    // since m.found already tells.
    if (!tryRoutes(topLevelRoutes(), false))
        tryRoutes(shellRoutes(), true);
    return m;
}

QUrl AppRouter::pageUrlFor(const QString &page)
{
    // A page sits at the top of its area's module (Korvane/<Area>/) or of the
    // program's own (Korvane/); its file name is unique across them.
    static const QHash<QString, QUrl> pages = [] {
        QHash<QString, QUrl> found;
        QDirIterator files(QStringLiteral(":/qt/qml/Korvane"), {QStringLiteral("*.qml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The iterator gives ":/qt/qml/...", so putting "qrc" in front makes the URL form
            // "qrc:/qt/qml/...". A second file with the same base name would replace the first.
            found.insert(QFileInfo(path).completeBaseName(), QUrl(QStringLiteral("qrc") + path));
        }
        return found;
    }();
    // A name missing from the index still gets a URL in the module's top folder, though no such
    // file was found.
    return pages.value(page, QUrl(QStringLiteral("qrc:/qt/qml/Korvane/") + page + QStringLiteral(".qml")));
}

// Applied directly rather than through go(), so a match exists as soon as the router does and
// navigationCount() starts at 1.
AppRouter::AppRouter(QObject *parent) : PageRouter(parent)
{
    apply(QStringLiteral("/"));
}

// Until the queued call runs, the getters still describe the old location. Several calls in a row
// are applied in the order they were made, so the last one stays.
void AppRouter::go(const QString &location)
{
    // Applied from the event loop, so the view that asked (a menu entry, the
    // sign-out button) is never torn down inside its own handler.
    QMetaObject::invokeMethod(this, [this, location] { apply(location); }, Qt::QueuedConnection);
}

// All three fields are set before the signal, because receivers read them through the getters. The
// signal goes out even for an unchanged location; only the counter then tells the two navigations
// apart.
void AppRouter::apply(const QString &location)
{
    location_ = location;
    match_ = resolve(location);
    ++navigations_;
    emit locationChanged();
}

} // namespace korvane

#include "moc_app_router.cpp"
