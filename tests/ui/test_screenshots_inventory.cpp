// Pictures of every stock page at the three widths in both languages, over a
// shop with two warehouses, a transfer, a count, lots and a month of
// movements, written to <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR)
// for looking at. Each page must show its data, not a loading or error pane,
// and keep its content inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Drives the real app window over a database seeded with plain SQL, one data row per page, width
// and language. For each row page() builds a new shop, lets stock() fill it, starts the app, opens
// the route, waits for the page and its data, then saves a picture and checks the layout. Rows for
// the warehouses page go on to warehouseDialogs(), which opens two dialogs and cancels them. The
// rows share only folder_, which initTestCase() must set before a picture is saved.
class InventoryScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void page_data();
    void page();

private:
    // These two stay out of the slots section because Qt Test runs private slots as tests; page()
    // calls them itself.
    void stock(ShopFixture &shop);
    void warehouseDialogs(AppHarness &app, int width, const QString &language);
    QString folder_;
};

void InventoryScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // The second argument is used only when the variable is not set.
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    // mkpath() also creates missing parents and succeeds when the folder is already there, so
    // repeated runs reuse it and overwrite pictures of the same name.
    QVERIFY(QDir().mkpath(folder_));
}

void InventoryScreenshotsTest::cleanup()
{
    // Qt Test calls this after each data row, so a message is reported against the row that caused
    // it. Any message at all fails the row, even when its picture was saved.
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

// A grocery with a shop and a depot, eight products, a transfer on its way, a
// count half done, two lots and movements over the last weeks.
void InventoryScreenshotsTest::stock(ShopFixture &shop)
{
    // The company comes first because the later rows carry its id. The session is stored here,
    // before page() starts the app, so that the app finds a user with all permissions.
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const QString user =
        shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    shop.storeSession(user);
    auto db = shop.db();
    const QString c = shop.companyId();
    // A01 is active and D01 is not, which goes with the two menu actions warehouseDialogs() looks
    // for: deactivate on A01 and delete on D01.
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code, "
                               "active) VALUES ('wh-1', 1, 1, 'd', ?, 'Loja', 'A01', 1), "
                               "('wh-2', 1, 1, 'd', ?, 'Depósito central', 'D01', 0)"),
                {c, c});
    db->execute(QStringLiteral("INSERT INTO warehouse_locations (id, created_at, updated_at, device_id, warehouse_id, "
                               "code, aisle, shelf) VALUES ('loc-1', 1, 1, 'd', 'wh-2', 'C1', '3', 'B')"));
    // Two units with 0 and 3 decimal places; only product p6, the minced meat, is given the second
    // one.
    db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                               "decimal_places) VALUES ('u-un', 1, 1, 'd', ?, 'UN', 'Unidade', 0), "
                               "('u-kg', 1, 1, 'd', ?, 'KG', 'Quilograma', 3)"),
                {c, c});
    const QStringList names{QStringLiteral("Arroz Tio 5 kg"),         QStringLiteral("Feijão manteiga 1 kg"),
                            QStringLiteral("Açúcar castanho 2 kg"),   QStringLiteral("Óleo de girassol 1 L"),
                            QStringLiteral("Farinha de milho 10 kg"), QStringLiteral("Sabão em barra"),
                            QStringLiteral("Carne moída"),            QStringLiteral("Café moído 250 g")};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int movement = 0;
    // Product i gets 12000 + 7000 * i in and 3000 + 1500 * i out, which leaves 9000 + 5500 * i in
    // wh-1: 9000 for p0, 14500 for p1 and 47500 for p7. All are above the minimum of 5000.
    for (int i = 0; i < names.size(); ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor, minimum_stock_milli, unit_id) VALUES (?, 1, 1, 'd', ?, ?, ?, 5000, ?)"),
                    {id, c, names[i], 2500 + 1750 * i, i == 6 ? QStringLiteral("u-kg") : QStringLiteral("u-un")});
        const qint64 in = 12000 + 7000 * i;
        const qint64 sold = 3000 + 1500 * i;
        // Quantities are signed, so callers pass outgoing stock as a negative number. The counter
        // lives outside the loop, which keeps the ids unique across products: m-1 to m-19 in all.
        // The balance before and after is stored as 0 in each row.
        const auto move = [&](const QString &warehouse, const QString &type, qint64 milli, qint64 at) {
            db->execute(QStringLiteral("INSERT INTO inventory_movements (id, created_at, updated_at, device_id, "
                                       "company_id, product_id, warehouse_id, movement_type, quantity_milli, "
                                       "balance_before_milli, balance_after_milli, reason, user_id) VALUES (?, ?, ?, 'd', ?, ?, ?, ?, ?, 0, 0, ?, ?)"),
                        {QStringLiteral("m-%1").arg(++movement), at, at, c, id, warehouse, type, milli,
                         QStringLiteral("Movimento"), user});
        };
        // Each purchase is ten days older than the sale of the same product: p0 is bought 20 days
        // ago and sold 10 days ago, p7 13 and 3 days ago.
        move(QStringLiteral("wh-1"), QStringLiteral("purchase"), in, now - 86400 * (20 - i));
        move(QStringLiteral("wh-1"), QStringLiteral("sale"), -sold, now - 86400 * (10 - i));
        // Only p0, p1 and p2 also have stock in the second warehouse.
        if (i < 3)
            move(QStringLiteral("wh-2"), QStringLiteral("adjustmentIn"), 20000, now - 86400 * 5);
    }
    // Must follow the movements, since no balance row is inserted by hand here.
    db->rebuildInventoryBalances();
    // One lot expires in 12 days and the other in 200, so the lots page has both a near and a
    // distant date to show.
    db->execute(QStringLiteral("INSERT INTO lots (id, created_at, updated_at, device_id, product_id, "
                               "warehouse_id, batch_number, expires_at) VALUES "
                               "('lot-1', 1, 1, 'd', 'p1', 'wh-1', 'L-2026-01', ?), "
                               "('lot-2', 1, 1, 'd', 'p3', 'wh-1', 'L-2026-07', ?)"),
                {now + 86400 * 12, now + 86400 * 200});
    // The document number is what page_data() waits for in the transfers list, so the two must
    // change together.
    db->execute(QStringLiteral("INSERT INTO stock_transfers (id, created_at, updated_at, device_id, company_id, "
                               "document_number, source_warehouse_id, destination_warehouse_id, status, created_by) "
                               "VALUES ('tr-1', 1, 1, 'd', ?, 'TRF-000001', 'wh-1', 'wh-2', 'draft', ?)"),
                {c, user});
    db->execute(QStringLiteral("INSERT INTO stock_transfer_items (id, transfer_id, product_id, quantity_milli) "
                               "VALUES ('tri-1', 'tr-1', 'p0', 4000)"));
    db->execute(QStringLiteral("INSERT INTO stock_counts (id, created_at, updated_at, device_id, company_id, "
                               "document_number, warehouse_id, status, created_by) "
                               "VALUES ('sc-1', 1, 1, 'd', ?, 'INV-000001', 'wh-1', 'draft', ?)"),
                {c, user});
    // The system quantities repeat what the movements leave in wh-1, 9000 for p0 and 14500 for p1.
    // The first line is counted 1000 short; NULL marks the second as not counted yet.
    db->execute(QStringLiteral("INSERT INTO stock_count_items (id, stock_count_id, product_id, "
                               "system_quantity_milli, counted_quantity_milli) VALUES "
                               "('sci-1', 'sc-1', 'p0', 9000, 8000), ('sci-2', 'sc-1', 'p1', 14500, NULL)"));
}

void InventoryScreenshotsTest::page_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("pageName");
    // Object name of an item that proves the data has arrived. An empty value means the test waits
    // for the page alone.
    QTest::addColumn<QString>("ready");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    const struct {
        const char *name;
        const char *location;
        const char *page;
        const char *ready;
    } pages[] = {
        {"inventory", "/inventory", "InventoryPage", "inventoryRow:Arroz Tio 5 kg"},
        {"product-stock", "/inventory/product/p0", "InventoryProductPage", ""},
        {"warehouses", "/warehouses", "WarehousesPage", "warehouseRow:D01"},
        {"transfers", "/transfers", "TransfersPage", "transferRow:TRF-000001"},
        {"counts", "/inventory/counts", "StockCountsPage", "countRow:INV-000001"},
        {"count", "/inventory/counts/sc-1", "StockCountDetailPage", "countLine:Arroz Tio 5 kg"},
        {"lots", "/inventory/lots", "LotsPage", ""},
        {"movements", "/inventory/adjustments", "MovementsPage", ""},
        {"recent-entries", "/inventory/recent-entries", "RecentEntriesPage", ""},
    };
    // Nine pages, three widths and two languages give 54 rows, tagged like "product-stock-600-pt".
    // page() cuts the page name out of the tag again, so width and language must stay its last two
    // parts.
    for (const auto &p : pages)
        for (int width : {600, 900, 1280})
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", p.name, width, language)
                    << QString::fromLatin1(p.location) << QString::fromLatin1(p.page) << QString::fromUtf8(p.ready)
                    << width << QString::fromLatin1(language);
}

void InventoryScreenshotsTest::page()
{
    QFETCH(QString, location);
    QFETCH(QString, pageName);
    QFETCH(QString, ready);
    QFETCH(int, width);
    QFETCH(QString, language);

    ShopFixture shop;
    stock(shop);
    // Built after stock(), so the app starts on a filled database with its session in place.
    AppHarness app(shop);
    // Language and size are set before the route is opened, so the page is laid out for them from
    // the start.
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);
    app.go(location);
    QVERIFY(app.waitForPermissions());
    QVERIFY(app.waitForPage(pageName));
    // The item may not exist on the first tries, hence the null test before isVisible(). The macro
    // keeps the event loop running while it retries, here for up to 30 seconds.
    if (!ready.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(app.find(ready) && app.find(ready)->isVisible(), 30000);
    const QImage image = grabSettled(app.window());
    // Nothing is still loading or failed.
    for (QQuickItem *pane : app.findAll(QStringLiteral("asyncErrorPane")))
        QVERIFY2(!pane->isVisible(), qPrintable(pageName));

    QVERIFY(!image.isNull());
    // section() from 0 to -3 drops the last two dash-separated parts: "product-stock-600-pt" gives
    // "product-stock" and the file inventory-product-stock-600-pt.png. Counting from the end is
    // what lets page names contain dashes.
    const QString name = QStringLiteral("inventory-%1-%2-%3")
                             .arg(QString(QTest::currentDataTag()).section(QLatin1Char('-'), 0, -3))
                             .arg(width)
                             .arg(language);
    QVERIFY(image.save(QDir(folder_).filePath(name + QStringLiteral(".png"))));

    // The page's content is no wider than the window.
    QQuickItem *page = app.currentPage();
    QVERIFY(page->width() <= width);

    // Comes last because it clicks around in the window, while the page picture must show the
    // untouched page.
    if (pageName == u"WarehousesPage")
        warehouseDialogs(app, width, language);
}

// The deactivate and delete questions of the warehouses page.
void InventoryScreenshotsTest::warehouseDialogs(AppHarness &app, int width, const QString &language)
{
    const struct {
        const char *code;
        const char *action;
        const char *dialog;
    } shots[] = {{"A01", "deactivate", "deactivateWarehouseDialog"}, {"D01", "delete", "deleteWarehouseDialog"}};
    // A failed check leaves only this helper, not page(), but the row still counts as failed.
    for (const auto &shot : shots) {
        const QString code = QString::fromLatin1(shot.code);
        const QString menuButton = QStringLiteral("warehouseMenuButton:") + code;
        const QString action = QString::fromLatin1(shot.action) + QLatin1Char(':') + code;
        // On the second pass this also waits for the list to be usable again after the first
        // dialog.
        QTRY_VERIFY_WITH_TIMEOUT(app.find(menuButton) && app.find(menuButton)->isVisible(), 30000);
        app.click(app.find(menuButton));
        QTRY_VERIFY(app.find(action) && app.find(action)->isVisible());
        app.click(app.find(action));
        QTRY_VERIFY(popupShown(app, shot.dialog));
        // Settled first: a dialog still growing in is smaller than it will be.
        const QImage image = grabSettled(app.window());
        // The buttons lie inside the window.
        QQuickItem *accept = app.find(QStringLiteral("dialogAccept"));
        QVERIFY(accept);
        // Scene coordinates are window coordinates here, so the right edge can be compared with
        // the window's width directly. Only that edge is checked.
        QVERIFY(accept->mapRectToScene(QRectF(0, 0, accept->width(), accept->height())).right() <= width);
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(folder_).filePath(
            QStringLiteral("inventory-warehouse-%1-%2-%3.png").arg(QString::fromLatin1(shot.action)).arg(width).arg(language))));
        // Cancelling leaves both warehouses as they were, and the wait below keeps the next menu
        // click from landing on a dialog that is still closing.
        app.click(app.find(QStringLiteral("dialogCancel")));
        QTRY_VERIFY(!popupShown(app, shot.dialog));
    }
}

// Defines main(), so this file builds as a program of its own. The .moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(InventoryScreenshotsTest)
#include "test_screenshots_inventory.moc"
