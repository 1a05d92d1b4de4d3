// What a keyboard or screen-reader user meets, through Qt's accessibility
// interface: the start and onboarding pages, every page of a shop with data,
// every dialog and sheet those pages hold, the frame's sheets and the file
// dialogs, at the three widths. It fails on an interactive control without a
// name, on two controls of one view named alike that act on different things,
// on a control Tab never reaches and on selectable text a reader cannot find.
#include "app/bootstrap/app_restart_scope.h"
#include "app/provider_container.h"
#include "core/controls/file_save_service.h"
#include "core/controls/theme/theme_controller.h"
#include "core/database/app_database.h"
#include "core/shop/shop_context.h"
#include "features/pos/presentation/pos_cart_model.h"
#include "features/onboarding/domain/demo_data_seeder.h"
#include "features/onboarding/domain/setup_company.h"
#include "ui/support/ui_test_support.h"

#include <algorithm>

#include <QDir>
#include <QColor>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

struct PageVisit {
    QString path;
    QString page;
};

// What one pass found, over every view it audited. A fault of the frame
// or of a page seen again under each of its dialogs counts once.
struct Walk {
    int views = 0;
    int controls = 0;
    int tabStops = 0;
    QStringList unnamed;
    QStringList duplicates;
    QStringList unreachable;
    QStringList untold;
    QStringList stuck; // dialogs that would not open or close

    void add(const AccessibilityAudit &audit, const QString &where)
    {
        ++views;
        controls += audit.controls;
        tabStops += audit.tabStops;
        const auto note = [&](QStringList &into, const QStringList &found) {
            for (const QString &fault : found) {
                if (!std::any_of(into.cbegin(), into.cend(), [&](const QString &seen) { return seen.endsWith(fault); }))
                    into << where + QStringLiteral(" (") + audit.view + QStringLiteral("): ") + fault;
            }
        };
        note(unnamed, audit.unnamed);
        note(duplicates, audit.duplicates);
        note(unreachable, audit.unreachable);
        note(untold, audit.untold);
    }
    QStringList faults() const { return unnamed + duplicates + unreachable + untold + stuck; }
};

// Opens a dialog as its page does: those that take what they show when they
// open (a title, a product, a key) get it, the others open as they are.
// False for a dialog the page never opens (a customer's details among the
// suppliers).
bool openAsInUse(AppHarness &app, QObject *popup)
{
    const QString name = popup->objectName();
    const QString any = QStringLiteral("Nova categoria");
    if (name == u"weightDialog") {
        // A product sold by weight asks for its weight.
        const QString sugar = app.container()
                                  .database()
                                  .selectSingle(QStringLiteral("SELECT id FROM products WHERE name = 'Açúcar Branco 1 kg'"))
                                  .at(0)
                                  .toText();
        QMetaObject::invokeMethod(app.currentPage()->findChild<PosCartModel *>(), "add", Q_ARG(QString, sugar));
    } else if (name == u"customerDetailsDialog") {
        if (!app.currentPage()->property("customers").toBool())
            return false;
        app.click(app.findAll(QStringLiteral("contactRow:")).value(0));
    } else if (popup->metaObject()->indexOfMethod("openWith(QVariant,QVariant)") >= 0) {
        QMetaObject::invokeMethod(popup, "openWith", Q_ARG(QVariant, any), Q_ARG(QVariant, QString()));
    } else if (name == u"colorPicker") {
        QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, 0), Q_ARG(QVariant, QColor(Qt::blue)),
                                  Q_ARG(QVariant, QStringLiteral("Cor principal")));
    } else if (name == u"recoveryKeyShowDialog") {
        QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, QStringLiteral("KVR1-ABCD-EFGH")),
                                  Q_ARG(QVariant, QStringLiteral("Chave de recuperação")),
                                  Q_ARG(QVariant, QStringLiteral("Guarde esta chave.")));
    } else {
        QMetaObject::invokeMethod(popup, "open");
    }
    return true;
}

bool isDialogOfPage(QObject *popup)
{
    // A drop-down's list and a tooltip belong to their control, not to the
    // page; a popup of a dialog not open has no window to open in.
    if (!popup->inherits("QQuickPopup") || popup->inherits("QQuickToolTip")
        || (popup->parent() && popup->parent()->inherits("QQuickComboBox")))
        return false;
    auto *holder = popup->property("parent").value<QQuickItem *>();
    return holder && holder->window();
}

} // namespace

class AccessibleNamesTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void everyViewIsNamedAndReachable_data();
    void everyViewIsNamedAndReachable();

private:
    // Audits the view shown once it has settled.
    void audit(AppHarness &app, Walk &walk, const QString &where, QQuickItem *view = nullptr);
    // Opens each dialog and sheet the page holds, audits it and closes it.
    void auditDialogsOf(AppHarness &app, Walk &walk, const QString &where);
};

void AccessibleNamesTest::audit(AppHarness &app, Walk &walk, const QString &where, QQuickItem *view)
{
    waitSettled(app.window());
    walk.add(auditAccessibility(app.window(), view), where);
}

void AccessibleNamesTest::auditDialogsOf(AppHarness &app, Walk &walk, const QString &where)
{
    QQuickItem *page = app.currentPage();
    QList<QPointer<QObject>> popups;
    for (QObject *child : page->findChildren<QObject *>()) {
        if (isDialogOfPage(child) && !child->property("visible").toBool())
            popups << child;
    }
    for (const QPointer<QObject> &popup : popups) {
        if (!popup)
            continue;
        const QString name = where + QLatin1Char(' ') + QString::fromLatin1(popup->metaObject()->className())
                           + QLatin1Char(' ') + popup->objectName();
        if (!openAsInUse(app, popup))
            continue;
        if (!QTest::qWaitFor([&] { return !popup || popup->property("opened").toBool(); }, kWaitMs)) {
            walk.stuck << name + QStringLiteral(": never opened");
            continue;
        }
        // Open: its controls are there; a frame lays them out.
        QVERIFY(nextFrame(app.window()));
        walk.add(auditAccessibility(app.window(), popupItemOf(popup)), name);
        QMetaObject::invokeMethod(popup, "close");
        if (!QTest::qWaitFor([&] { return !popup || !popup->property("visible").toBool(); }, kWaitMs))
            walk.stuck << name + QStringLiteral(": never closed");
    }
}

void AccessibleNamesTest::everyViewIsNamedAndReachable_data()
{
    QTest::addColumn<int>("width");
    for (int width : {600, 900, 1280})
        QTest::addRow("%d", width) << width;
}

void AccessibleNamesTest::everyViewIsNamedAndReachable()
{
    QFETCH(int, width);
    Walk walk;

    // The first start: onboarding.
    {
        ShopFixture empty;
        AppHarness app(empty);
        app.resize(width, 800);
        QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
        audit(app, walk, QStringLiteral("onboarding"));
        auditDialogsOf(app, walk, QStringLiteral("onboarding"));
    }

    // A shop as a new owner has it after loading the demonstration data.
    ShopFixture shop;
    AppDatabase &db = *shop.db();
    QVERIFY(SetupCompany(db, UuidGenerator::instance(), Clock::system())
                .call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"), QStringLiteral("4821"),
                      QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"))
                .isSuccess());
    DemoDataSeeder(db, UuidGenerator::instance(), Clock::system()).seed(requireCompany(db));

    // Signed out: the start page.
    {
        AppHarness app(shop);
        app.resize(width, 800);
        QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
        audit(app, walk, QStringLiteral("start"));
        auditDialogsOf(app, walk, QStringLiteral("start"));
    }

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
    app.resize(width, 800);
    QVERIFY(app.waitForPermissions());
    for (const PageVisit &visit : pages) {
        app.go(visit.path);
        QVERIFY2(app.waitForPage(visit.page, 30000), qPrintable(visit.path));
        audit(app, walk, visit.path, app.currentPage());
        auditDialogsOf(app, walk, visit.path);
    }

    // The frame's own sheets: quick actions, global search and, on a
    // narrow window, the "Mais" sheet.
    app.go(QStringLiteral("/dashboard"));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));
    QTest::keyClick(app.window(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(popupOpened(app, "commandPalette"));
    audit(app, walk, QStringLiteral("quick actions"));
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!popupShown(app, "commandPalette"));
    QTest::keyClick(app.window(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(popupOpened(app, "globalSearchPage"));
    audit(app, walk, QStringLiteral("global search"));
    app.click(app.find(QStringLiteral("searchBack")));
    QTRY_VERIFY(!popupShown(app, "globalSearchPage"));
    if (width < 700) {
        app.click(app.find(QStringLiteral("barEntry:Mais")));
        QTRY_VERIFY(popupOpened(app, "moreSheet"));
        audit(app, walk, QStringLiteral("more sheet"));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTRY_VERIFY(!popupShown(app, "moreSheet"));
    }

    // The window's file dialogs, over a folder with a file and a folder in it.
    TempFolder folder;
    {
        QFile file(folder.file(QStringLiteral("logo.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("fotos")));
    }
    auto opener = std::make_shared<QuickOpenLocationPicker>(&app.scope().engine(), app.window());
    auto opened = opener->pick(QStringLiteral("Logotipo da empresa"), {QStringLiteral("Imagens (*.png *.jpg)")});
    QObject *dialog = nullptr;
    QTRY_VERIFY((dialog = app.window()->findChild<QObject *>(QStringLiteral("openFileDialog"))));
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    QTRY_COMPARE(app.read(QStringLiteral("fileDialogListView"), "count").toInt(), 2);
    audit(app, walk, QStringLiteral("open dialog"));
    QMetaObject::invokeMethod(dialog, "reject");
    QTRY_VERIFY(opened.isFinished());
    auto saver = std::make_shared<QuickSaveLocationPicker>(&app.scope().engine(), app.window());
    auto saved = saver->pick(QStringLiteral("Exportar relatório"), QStringLiteral("vendas.csv"));
    QTRY_VERIFY((dialog = app.window()->findChild<QObject *>(QStringLiteral("saveFileDialog"))));
    QTRY_VERIFY(dialog->property("visible").toBool());
    audit(app, walk, QStringLiteral("save dialog"));
    QMetaObject::invokeMethod(dialog, "reject");
    QTRY_VERIFY(saved.isFinished());

    const QStringList faults = walk.faults();
    qInfo("width %d: %d views, %d controls, %d Tab stops; %d unnamed, %d duplicate names, %d unreachable, "
          "%d selectable texts untold",
          width, walk.views, walk.controls, walk.tabStops, int(walk.unnamed.size()), int(walk.duplicates.size()),
          int(walk.unreachable.size()), int(walk.untold.size()));
    for (const QString &fault : faults)
        qInfo().noquote() << fault;
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
}

QTEST_MAIN(AccessibleNamesTest)
#include "test_accessible_names.moc"
