// Screen readers and assistive tools find a control by its name. This walks
// the accessibility tree of every page of a shop with data, and of the
// frame's own sheets and dialogs, at the three widths, and fails on any
// interactive control (button, field, check box, list entry, tab, menu
// entry) without a name. The dialogs of each page are walked where their
// pictures are taken (grabSettled checks every picture).
#include "app/provider_container.h"
#include "core/controls/theme/theme_controller.h"
#include "core/database/app_database.h"
#include "features/onboarding/domain/demo_data_seeder.h"
#include "core/shop/shop_context.h"
#include "features/onboarding/domain/setup_company.h"
#include "ui/support/ui_test_support.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

struct PageVisit {
    QString path;
    QString page;
};

} // namespace

class AccessibleNamesTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void everyControlHasAName_data();
    void everyControlHasAName();
};

void AccessibleNamesTest::everyControlHasAName_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (int width : {600, 900, 1280})
        QTest::addRow("%d-pt", width) << width << QStringLiteral("pt");
    QTest::addRow("600-en") << 600 << QStringLiteral("en");
}

void AccessibleNamesTest::everyControlHasAName()
{
    QFETCH(int, width);
    QFETCH(QString, language);

    // A shop as a new owner has it after loading the demonstration data.
    ShopFixture shop;
    AppDatabase &db = *shop.db();
    QVERIFY(SetupCompany(db)
                .call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"), QStringLiteral("4821"),
                      QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"))
                .isSuccess());
    DemoDataSeeder(db).seed(requireCompany(db));
    shop.storeSession(db.selectSingle(QStringLiteral("SELECT id FROM users WHERE username = 'ana'")).at(0).toText());
    const auto idOf = [&db](const char *sql) {
        const auto row = db.selectFirst(QString::fromLatin1(sql));
        return row ? row->at(0).toText() : QStringLiteral("none");
    };
    const QString product = idOf("SELECT id FROM products ORDER BY name LIMIT 1");
    const QString sale = idOf("SELECT id FROM sales ORDER BY created_at LIMIT 1");
    const QString purchase = idOf("SELECT id FROM purchases LIMIT 1");

    const std::vector<PageVisit> pages{
        {"/dashboard", "DashboardPage"},
        {"/pos", "PosPage"},
        {"/sales", "SalesPage"},
        {"/sales/" + sale, "SaleDetailPage"},
        {"/deliveries", "DeliveriesPage"},
        {"/debts", "DebtsPage"},
        {"/quotes", "QuotesPage"},
        {"/products", "ProductsPage"},
        {"/products/" + product, "ProductDetailPage"},
        {"/products/" + product + "/edit", "ProductEditPage"},
        {"/products/import", "ProductImportPage"},
        {"/products/labels", "LabelsPage"},
        {"/categories", "CategoriesPage"},
        {"/inventory", "InventoryPage"},
        {"/inventory/product/" + product, "InventoryProductPage"},
        {"/inventory/recent-entries", "RecentEntriesPage"},
        {"/inventory/lots", "LotsPage"},
        {"/inventory/counts", "StockCountsPage"},
        {"/inventory/adjustments", "MovementsPage"},
        {"/warehouses", "WarehousesPage"},
        {"/transfers", "TransfersPage"},
        {"/purchases", "PurchasesPage"},
        {"/purchases/orders", "PurchaseOrdersPage"},
        {"/purchases/" + purchase, "PurchaseDetailPage"},
        {"/customers", "ContactsPage"},
        {"/suppliers", "ContactsPage"},
        {"/cash", "CashPage"},
        {"/expenses", "ExpensesPage"},
        {"/finance", "FinancePage"},
        {"/reports", "ReportsPage"},
        {"/alerts", "AlertsPage"},
        {"/settings", "SettingsPage"},
        {"/settings/users", "UsersPage"},
        {"/settings/backup", "BackupPage"},
        {"/settings/sync", "SyncPage"},
        {"/settings/company", "CompanySettingsPage"},
        {"/settings/printing", "PrintingSettingsPage"},
        {"/settings/business-rules", "BusinessRulesPage"},
        {"/settings/diagnostics", "DiagnosticsPage"},
    };

    AppHarness app(shop);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);
    QVERIFY(app.waitForPermissions());
    for (const PageVisit &visit : pages) {
        app.go(visit.path);
        QVERIFY2(app.waitForPage(visit.page, 30000), qPrintable(visit.path));
        (void)grabSettled(app.window());
        const QStringList unnamed = unnamedControls(app.window());
        QVERIFY2(unnamed.isEmpty(), qPrintable(visit.path + QStringLiteral(":\n") + unnamed.join(u'\n')));
    }

    // The frame's own sheets: quick actions, global search and, on a
    // narrow window, the "Mais" sheet.
    app.go(QStringLiteral("/dashboard"));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));
    QTest::keyClick(app.window(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(popupShown(app, "commandPalette"));
    QVERIFY2(unnamedControls(app.window()).isEmpty(), qPrintable(unnamedControls(app.window()).join(u'\n')));
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!popupShown(app, "commandPalette"));
    QTest::keyClick(app.window(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(popupShown(app, "globalSearchPage"));
    QVERIFY2(unnamedControls(app.window()).isEmpty(), qPrintable(unnamedControls(app.window()).join(u'\n')));
    app.click(app.find(QStringLiteral("searchBack")));
    QTRY_VERIFY(!popupShown(app, "globalSearchPage"));
    if (width < 700) {
        app.click(app.find(language == u"en" ? QStringLiteral("barEntry:More") : QStringLiteral("barEntry:Mais")));
        QTRY_VERIFY(popupShown(app, "moreSheet"));
        QVERIFY2(unnamedControls(app.window()).isEmpty(), qPrintable(unnamedControls(app.window()).join(u'\n')));
    }
}

QTEST_MAIN(AccessibleNamesTest)
#include "test_accessible_names.moc"
