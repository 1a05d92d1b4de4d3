// Pictures of the debts, customers, suppliers and finance pages and their
// dialogs at the three widths in both languages, written to
// <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR) for looking at. The
// test checks that each page's main controls lie inside the window.
#include "ui/support/credit_seed.h"

#include <QDir>
#include <QImage>

using namespace korvane;
using namespace korvane::test;

// Takes one shop with four credit sales through the debts, customers, suppliers and finance pages,
// in that order and in a single app per width and language. It saves nine pictures on the way,
// each after waiting for an item that shows the page, tab or dialog is filled. The steps build on
// each other: a dialog is closed, and seen to be closed, before the next click. The helpers grab()
// and inside() record a failure but return only to pages(), which then continues.
class FinanceScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();

private:
    void grab(PageDriver &ui, const QString &name);
    void inside(PageDriver &ui, const QString &objectName);
    QString folder_;
};

void FinanceScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

void FinanceScreenshotsTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

// The pointer first goes to the bottom left corner, where it should not leave a control
// highlighted in the picture. A file that cannot be written fails the row.
void FinanceScreenshotsTest::grab(PageDriver &ui, const QString &name)
{
    QTest::mouseMove(ui.app.window(), QPoint(2, ui.app.window()->height() - 2));
    const QImage image = grabSettled(ui.app.window());
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QDir(folder_).filePath(name + QStringLiteral(".png"))));
}

void FinanceScreenshotsTest::inside(PageDriver &ui, const QString &objectName)
{
    QQuickItem *item = ui.item(objectName);
    QVERIFY2(item && item->isVisible(), qPrintable(objectName));
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Half a pixel is allowed on the right for fractional layout widths: at 900, an edge at 900.4
    // passes and one at 900.6 fails. Top and bottom are not checked.
    QVERIFY2(box.left() >= 0 && box.right() <= ui.app.window()->width() + 0.5, qPrintable(objectName));
}

void FinanceScreenshotsTest::pages_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (int width : {600, 900, 1280})
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
}

void FinanceScreenshotsTest::pages()
{
    QFETCH(int, width);
    QFETCH(QString, language);
    PurchasingShop fixture;
    // Read once, so that all sales and payments are placed against the same moment; 86400 is a day
    // in seconds.
    const qint64 now = nowSeconds();
    addCustomer(fixture, "joana", "Joana Macuácua", "841234567");
    addCustomer(fixture, "pedro", "Pedro Nhaca");
    addCustomer(fixture, "carla", "Carla Sitoe", "823456789");
    // The four sales cover the due dates a debt can have here: s-1 is due today, s-2 has no date,
    // s-3 was due two days ago and s-4 is due in two days. The dates follow the clock, so they
    // keep this meaning on whatever day the test runs.
    addCreditSale(fixture, "s-1", "VEN-ABCD-000001", "joana", 15000, 10000, now - 2 * 86400, dueInDays(0));
    addCreditSale(fixture, "s-2", "VEN-ABCD-000002", "pedro", 5000, 5000, now - 40 * 86400, std::nullopt);
    // Pays 5000 against the 5000 of s-2, which gives the page a settled debt beside the open ones.
    addDebtPayment(fixture, "p-2", "s-2", "pedro", 5000, now - 60);
    addCreditSale(fixture, "s-3", "VEN-ABCD-000003", "carla", 3000, 3000, now - 5 * 86400, dueInDays(-2));
    addCreditSale(fixture, "s-4", "VEN-ABCD-000004", "joana", 8000, 2000, now - 3600, dueInDays(2));

    PageDriver ui(fixture);
    ui.app.container().theme()->setLanguage(language);
    ui.app.resize(width, 800);
    // Ends every picture's name, as in "debts-pay-600-pt", so the rows do not overwrite each
    // other's files.
    const QString suffix = QStringLiteral("-%1-%2").arg(width).arg(language);

    QVERIFY(ui.open(QStringLiteral("/debts"), QStringLiteral("DebtsPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("debtCard:s-3")));
    inside(ui, QStringLiteral("debtRemaining:s-1"));
    inside(ui, QStringLiteral("showSettled"));
    grab(ui, QStringLiteral("debts") + suffix);
    QVERIFY(ui.openDialog(QStringLiteral("debtCard:s-1"), QStringLiteral("payDebtDialog")));
    grab(ui, QStringLiteral("debts-pay") + suffix);
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    // Escape only starts the closing; a dialog still open could take the click meant for the page
    // beneath.
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("payDebtDialog")));
    // The segment is found by its Portuguese name in both languages, so object names must not be
    // translated.
    QVERIFY(ui.click(QStringLiteral("segment:Por cliente")));
    QTRY_VERIFY(ui.item(QStringLiteral("customerToggle:Joana Macuácua")));
    grab(ui, QStringLiteral("debts-customers") + suffix);

    QVERIFY(ui.open(QStringLiteral("/customers"), QStringLiteral("ContactsPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("contactRow:Carla Sitoe")));
    inside(ui, QStringLiteral("contactActions:Joana Macuácua"));
    grab(ui, QStringLiteral("customers") + suffix);
    QVERIFY(ui.openDialog(QStringLiteral("contactRow:Joana Macuácua"), QStringLiteral("customerDetailsDialog")));
    grab(ui, QStringLiteral("customers-details") + suffix);
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("customerDetailsDialog")));

    QVERIFY(ui.open(QStringLiteral("/suppliers"), QStringLiteral("ContactsPage")));
    // Customers and suppliers share the page name ContactsPage, so the name alone does not tell
    // them apart. This row does; the supplier comes with the fixture, as the test adds none.
    QTRY_VERIFY(ui.item(QStringLiteral("contactRow:Distribuidora Maputo")));
    grab(ui, QStringLiteral("suppliers") + suffix);

    QVERIFY(ui.open(QStringLiteral("/finance"), QStringLiteral("FinancePage")));
    // Waits for s-4, sold an hour ago and the newest of the four sales.
    QTRY_VERIFY(ui.item(QStringLiteral("income:VEN-ABCD-000004")));
    grab(ui, QStringLiteral("finance-income") + suffix);
    QVERIFY(ui.click(QStringLiteral("tabGains")));
    QTRY_VERIFY(ui.item(QStringLiteral("gainsValue"))->isVisible());
    inside(ui, QStringLiteral("gainLine:gains"));
    grab(ui, QStringLiteral("finance-gains") + suffix);
    QVERIFY(ui.click(QStringLiteral("tabExpenses")));
    // No expense is added by this test, so the tab is expected to show its empty text.
    QTRY_VERIFY(ui.item(QStringLiteral("expensesEmpty"))->isVisible());
    grab(ui, QStringLiteral("finance-expenses") + suffix);
}

// Supplies main() and runs the private slots; the moc output for the class has to follow it here.
QTEST_MAIN(FinanceScreenshotsTest)
#include "test_screenshots_finance.moc"
