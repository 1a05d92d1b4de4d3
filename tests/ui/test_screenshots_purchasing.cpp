// Pictures of the purchases, orders, purchase detail, cash and expenses
// pages and their dialogs at the three widths in both languages, written to
// <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR) for looking at. The
// test checks that each page's main controls lie inside the window.
#include "ui/support/purchasing_shop.h"

#include <QDir>
#include <QImage>

using namespace korvane;
using namespace korvane::test;

// Walks one running app through purchases, orders, a purchase, cash and expenses, and saves nine
// pictures per row. stock() adds documents to the shop that PurchasingShop provides; pages() then
// opens each route, waits for a seeded row, checks controls with inside() and saves with grab().
// Where a dialog is opened, it is closed again before the next page, except for the last one. The
// steps share one app and one database, so each must leave the data as it found it.
class PurchasingScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();

private:
    void stock(PurchasingShop &fixture);
    // This and inside() use QVERIFY, which returns only from the helper. The row is marked as
    // failed, but pages() carries on with its next step.
    void grab(PageDriver &ui, const QString &name);
    void inside(PageDriver &ui, const QString &objectName);
    QString folder_;
};

void PurchasingScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // The same folder as the other screenshot tests by default, so the file names must differ
    // between them.
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

void PurchasingScreenshotsTest::cleanup()
{
    // Runs once per width and language, so a message is tied to that row but not to one of its
    // pages.
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

// An order half received, a receipt without an order, an open shift with a
// sale's movements and two expenses.
void PurchasingScreenshotsTest::stock(PurchasingShop &fixture)
{
    // The supplier, warehouse, products and user named below are not created here; the fixture
    // must already hold them under these ids.
    auto db = fixture.shop.db();
    const QString c = fixture.shop.companyId();
    // The totals agree with the items below: po-1 is 10 at 7500 plus 10 at 6000, which is 135000,
    // and po-2 is 10 at 6000, which is 60000. Times are fixed numbers, so they do not move with
    // the day of the run.
    db->execute(QStringLiteral(
        "INSERT INTO purchase_orders (id, created_at, updated_at, device_id, company_id, supplier_id, document_number, "
        "status, total_minor, created_by) VALUES ('po-1', 1765800000, 1765800000, 'device-abcd', ?, 'sup-1', "
        "'PC-ABCD-000001', 'partially_received', 135000, ?), ('po-2', 1765810000, 1765810000, 'device-abcd', ?, "
        "'sup-1', 'PC-ABCD-000002', 'draft', 60000, ?)"),
                {c, fixture.userId, c, fixture.userId});
    // 4000 of the 10000 rice has arrived and none of the sugar, which is what makes po-1 partially
    // received.
    db->execute(QStringLiteral(
        "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, quantity_milli, "
        "received_quantity_milli, unit_cost_minor) VALUES ('poi-1', 'po-1', 'prod-rice', 10000, 4000, 7500), "
        "('poi-2', 'po-1', 'prod-sugar', 10000, 0, 6000), ('poi-3', 'po-2', 'prod-sugar', 10000, 0, 6000)"));
    // pu-1 is the delivery for po-1, an hour after the order: 4 at 7500 is 30000, with nothing
    // paid. pu-2 has no order and is paid in full; 2.5 at 1005 is 2512.5, stored rounded up as
    // 2513.
    db->execute(QStringLiteral(
        "INSERT INTO purchases (id, created_at, updated_at, device_id, company_id, supplier_id, warehouse_id, "
        "purchase_order_id, document_number, status, subtotal_minor, total_minor, paid_minor, created_by) VALUES "
        "('pu-1', 1765803600, 1765803600, 'device-abcd', ?, 'sup-1', 'wh-1', 'po-1', 'COM-ABCD-000001', 'unpaid', "
        "30000, 30000, 0, ?), ('pu-2', 1765807200, 1765807200, 'device-abcd', ?, 'sup-1', 'wh-1', NULL, "
        "'COM-ABCD-000002', 'paid', 2513, 2513, 2513, ?)"),
                {c, fixture.userId, c, fixture.userId});
    db->execute(QStringLiteral(
        "INSERT INTO purchase_items (id, purchase_id, product_id, quantity_milli, unit_cost_minor, total_minor) "
        "VALUES ('pi-1', 'pu-1', 'prod-rice', 4000, 7500, 30000), ('pi-2', 'pu-2', 'prod-sugar', 2500, 1005, 2513)"));
    db->execute(QStringLiteral(
        "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
        "VALUES ('reg-1', 1, 1, 'device-abcd', ?, 'wh-1', 'Caixa Principal')"),
                {c});
    // No closing data is given, so the shift counts as open, which the close button on the cash
    // page needs.
    db->execute(QStringLiteral("INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                               "opened_by, opening_minor) VALUES ('s-1', 1765796400, 1765796400, 'device-abcd', "
                               "'reg-1', ?, 150000)"),
                {fixture.userId});
    // Amounts are signed: 20000 in, 5000 and 1250 out, a net 13750. With the opening 150000 the
    // drawer should hold 163750.
    db->execute(QStringLiteral(
        "INSERT INTO cash_movements (id, created_at, updated_at, device_id, cash_session_id, type, amount_minor, "
        "reason, reference_id, user_id) VALUES "
        "('m-1', 1765800000, 1765800000, 'device-abcd', 's-1', 'sale', 20000, 'Venda VEN-ABCD-000001', NULL, ?), "
        "('m-2', 1765800000, 1765800000, 'device-abcd', 's-1', 'change', -5000, 'Troco da venda VEN-ABCD-000001', NULL, ?), "
        "('m-3', 1765801000, 1765801000, 'device-abcd', 's-1', 'expense', -1250, 'Gasolina do gerador', NULL, ?)"),
                {fixture.userId, fixture.userId, fixture.userId});
    db->execute(QStringLiteral(
        "INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, name) VALUES "
        "('cat-1', 1, 1, 'device-abcd', ?, 'Energia'), ('cat-2', 1, 1, 'device-abcd', ?, 'Transporte')"),
                {c, c});
    // The first expense was paid in cash and belongs to the shift; it matches movement m-3 in
    // text, time and amount, there with a minus sign. The second went by transfer, so it has no
    // shift and no movement.
    db->execute(QStringLiteral(
        "INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, category_id, cash_session_id, "
        "description, amount_minor, payment_method, created_by) VALUES "
        "('e-1', 1765801000, 1765801000, 'device-abcd', ?, 'cat-1', 's-1', 'Gasolina do gerador', 1250, 'cash', ?), "
        "('e-2', 1765790000, 1765790000, 'device-abcd', ?, 'cat-2', NULL, 'Frete de Xai-Xai a Maputo', 350000, "
        "'transfer', ?)"),
                {c, fixture.userId, c, fixture.userId});
}

void PurchasingScreenshotsTest::grab(PageDriver &ui, const QString &name)
{
    // Parks the pointer in the bottom left corner, so that no hover effect or tooltip from the
    // last click gets into the picture.
    QTest::mouseMove(ui.app.window(), QPoint(2, ui.app.window()->height() - 2));
    const QImage image = grabSettled(ui.app.window());
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QDir(folder_).filePath(name + QStringLiteral(".png"))));
}

void PurchasingScreenshotsTest::inside(PageDriver &ui, const QString &objectName)
{
    // The item may be null, so the check below tests that first and names the missing control when
    // it fails.
    QQuickItem *item = ui.item(objectName);
    QVERIFY2(item && item->isVisible(), qPrintable(objectName));
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Only left and right are checked, so a control may lie below the visible part. Half a pixel
    // is allowed for rounding: at a width of 600 a right edge of 600.5 still passes.
    QVERIFY2(box.left() >= 0 && box.right() <= ui.app.window()->width() + 0.5, qPrintable(objectName));
}

void PurchasingScreenshotsTest::pages_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (int width : {600, 900, 1280})
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
}

void PurchasingScreenshotsTest::pages()
{
    QFETCH(int, width);
    QFETCH(QString, language);
    // Declared before the driver, so it is destroyed after it and the database outlives the app.
    PurchasingShop fixture;
    stock(fixture);
    PageDriver ui(fixture);
    ui.app.container().theme()->setLanguage(language);
    ui.app.resize(width, 800);
    // Gives names such as purchases-600-pt.png; without it the six rows would overwrite each
    // other's pictures.
    const QString suffix = QStringLiteral("-%1-%2").arg(width).arg(language);

    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    // The page can be open before its rows are loaded, so a seeded row is awaited before anything
    // is measured or saved.
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseRow:COM-ABCD-000002")));
    inside(ui, QStringLiteral("receiveButton"));
    inside(ui, QStringLiteral("ordersButton"));
    grab(ui, QStringLiteral("purchases") + suffix);
    QVERIFY(ui.openDialog(QStringLiteral("receiveButton"), QStringLiteral("receiveDialog")));
    grab(ui, QStringLiteral("purchases-receive") + suffix);
    // Escape leaves the dialog without saving, and the wait makes sure it is gone before the next
    // route is opened.
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("receiveDialog")));

    QVERIFY(ui.open(QStringLiteral("/purchases/orders"), QStringLiteral("PurchaseOrdersPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("orderRow:PC-ABCD-000001")));
    // The two orders offer different actions: the partly received one can be received, the draft
    // can be sent.
    inside(ui, QStringLiteral("receiveOrder:PC-ABCD-000001"));
    inside(ui, QStringLiteral("sendOrder:PC-ABCD-000002"));
    grab(ui, QStringLiteral("purchase-orders") + suffix);
    QVERIFY(ui.openDialog(QStringLiteral("receiveOrder:PC-ABCD-000001"), QStringLiteral("receiveOrderDialog")));
    grab(ui, QStringLiteral("purchase-orders-receive") + suffix);
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("receiveOrderDialog")));

    // Opened by the id of the purchase, not its document number. Its only line is the rice.
    QVERIFY(ui.open(QStringLiteral("/purchases/pu-1"), QStringLiteral("PurchaseDetailPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseLine:Arroz Tio 5 kg")));
    grab(ui, QStringLiteral("purchase-detail") + suffix);

    QVERIFY(ui.open(QStringLiteral("/cash"), QStringLiteral("CashPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("cashMovement:Gasolina do gerador")));
    inside(ui, QStringLiteral("closeCashButton"));
    grab(ui, QStringLiteral("cash") + suffix);
    // Only the question is pictured. Confirming it would close the shift that the page is showing.
    QVERIFY(ui.openDialog(QStringLiteral("closeCashButton"), QStringLiteral("closeCashDialog")));
    grab(ui, QStringLiteral("cash-close") + suffix);
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("closeCashDialog")));

    QVERIFY(ui.open(QStringLiteral("/expenses"), QStringLiteral("ExpensesPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("expenseRow:Gasolina do gerador")));
    inside(ui, QStringLiteral("addExpenseButton"));
    grab(ui, QStringLiteral("expenses") + suffix);
    // This dialog stays open, as the row ends here and the app goes with it.
    QVERIFY(ui.openDialog(QStringLiteral("addExpenseButton"), QStringLiteral("expenseDialog")));
    grab(ui, QStringLiteral("expenses-dialog") + suffix);
}

// Gives this test its own program, run apart from the others.
QTEST_MAIN(PurchasingScreenshotsTest)
#include "test_screenshots_purchasing.moc"
