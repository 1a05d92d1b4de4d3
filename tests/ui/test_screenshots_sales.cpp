// Pictures of the sales list, a sale's detail, the deliveries page and each
// of their dialogs at the three widths in both languages, written to
// <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR) for looking at. The
// test checks that pages and dialogs stay inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/sales/presentation/sale_detail_model.h"
#include "ui/support/sales_ui_fixture.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

// Builds one invented trading day in a fresh database for every data row, then opens the real
// window on it and photographs one page or one dialog. sellADay makes the sales through
// SalesUiShop, and the Day it returns carries the ids the tests navigate by. Both tests follow one
// order: sell first, open AppHarness on the same database, set language and size, navigate, wait
// for the content, take the picture. Quantities are thousandths of a unit, so 1000 is one bag or
// one kilogram. Line totals are price times quantity over 1000, and the payments are written to
// match them exactly or with change.
SaleLineInput line(const QString &product, const QString &description, qint64 quantityMilli, qint64 priceMinor)
{
    return {product, description, quantityMilli, priceMinor, priceMinor * 4 / 5, 0, 0};
}

// Stands in for QVERIFY inside sellADay, which returns a value: QVERIFY leaves its function with a
// bare return and needs a void one. Throwing stops the day at the failed step, so no picture is
// taken of a half-made shop. The step itself runs as the argument, so it takes place in any build
// type, unlike one placed in an assert.
void require(bool done, const char *what)
{
    if (!done)
        throw std::runtime_error(what);
}

// A grocery's day: paid sales, one on credit waiting for its goods, one
// partly returned, one cancelled.
struct Day {
    QString detail;  // three lines, one of them handed over in part
    QString pending; // nothing handed over yet
};

// Makes five sales, and SalesScreenshotsTest::pages counts on that number when it waits for the
// list. Adding or dropping a sale here means looking at that wait as well.
Day sellADay(SalesUiShop &shop)
{
    shop.openTill();
    const QString rice = QStringLiteral("Arroz Tio Lucas agulha 5 kg (UN)");
    const QString sugar = QStringLiteral("Açúcar castanho a granel (KG)");
    // Moves the shop's clock on by 421234 ms, just over seven minutes, so consecutive steps don't
    // fall on the same moment.
    const auto later = [&] { shop.clock.advanceMillis(7 * 60 * 1000 + 1234); };
    Day day;
    shop.sell({line(kArroz, rice, 1000, 45000)}, {paid(QStringLiteral("cash"), 50000)});
    later();
    // Three bags at 45000 make 135000. The next call gives back 1000 of the 3000, so the sale ends
    // partly returned with two bags kept.
    const QString returned = shop.sell({line(kArroz, rice, 3000, 45000)}, {paid(QStringLiteral("mpesa"), 135000)});
    require(shop.giveBack(returned, {{shop.itemOf(returned), 1000, true}}).isSuccess(), "return");
    later();
    const QString cancelled = shop.sell({line(kAcucar, sugar, 2000, 9500)}, {paid(QStringLiteral("cash"), 19000)});
    later();
    require(shop.reverse(cancelled).isSuccess(), "reversal");
    later();
    // 12500 thousandths at 9500 is 118750, split here into 60000 cash and 58750 on credit. The
    // parts have to be recalculated together if the quantity or the price changes.
    day.pending = shop.sell({line(kAcucar, sugar, 12500, 9500)},
                            {paid(QStringLiteral("cash"), 60000), paid(QStringLiteral("credit"), 58750)}, true, false);
    later();
    // The lines come to 90000, 16625 (1750 thousandths at 9500) and 15000, in all 121625, which is
    // the 100000 in cash plus the 21625 by card.
    day.detail = shop.sell({line(kArroz, rice, 2000, 45000), line(kAcucar, sugar, 1750, 9500),
                            line(kEntrega, QStringLiteral("Entrega ao domicílio"), 1000, 15000)},
                           {paid(QStringLiteral("cash"), 100000), paid(QStringLiteral("card"), 21625)}, false, false);
    // Takes the sale's line with the lowest rowid, expected to be the rice because it is listed
    // first above. The result is dereferenced at once, so the sale must already be stored.
    const SaleItem first =
        *shop.db->selectRow(shop.db->saleItems(), QStringLiteral("WHERE sale_id = ? ORDER BY rowid"), {day.detail});
    // Hands over 1000 of the 2000, one bag of two. The other bag is still due, which leaves the
    // detail page something to deliver when the dialogs are opened from it.
    require(SaleDeliveryService(*shop.db).deliver(first, 1000).isSuccess(), "delivery");
    return day;
}

const QStringList kEveryone{QStringLiteral("sales.create"), QStringLiteral("sales.cancel"),
                            QStringLiteral("products.view"), QStringLiteral("inventory.view")};

} // namespace

// Qt Test pairs each test with the _data slot of the same name, runs initTestCase once before them
// and cleanup after every row. No shop or window outlives its row, so rows can be run singly or in
// any order.
class SalesScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();
    void dialogs_data();
    void dialogs();

private:
    QImage grab(AppHarness &app, const QString &name);
    // A failed check in here returns from this helper and not from the test that called it. The
    // row is marked as failed, yet the remaining names are still measured and reported.
    void fitsTheWindow(AppHarness &app, const QString &objectName);
    QString folder_;
};

void SalesScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // The fallback is used when the variable is not set at all; a variable set to an empty text is
    // taken as it is.
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    // mkpath also succeeds when the folder already exists, so repeated runs write into the same
    // place. If it fails, Qt Test runs none of the tests.
    QVERIFY(QDir().mkpath(folder_));
}

void SalesScreenshotsTest::cleanup()
{
    // Runs after each row, so a message collected while a page was open fails that row even when
    // its own checks passed.
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

QImage SalesScreenshotsTest::grab(AppHarness &app, const QString &name)
{
    // The pointer leaves the page so no button shows its hover or tooltip.
    QTest::mouseMove(app.window(), QPoint(app.window()->width() - 2, app.window()->height() - 2));
    // Taken after the pointer has moved, so the wait for a settled window also covers a hover
    // effect fading out.
    const QImage image = grabSettled(app.window());
    image.save(QDir(folder_).filePath(name + QStringLiteral(".png")));
    return image;
}

void SalesScreenshotsTest::fitsTheWindow(AppHarness &app, const QString &objectName)
{
    QQuickItem *item = app.find(objectName);
    QVERIFY2(item, qPrintable(objectName));
    // Maps the item's own rectangle to window coordinates, so offsets of parents and scrolling are
    // counted in. An item 580 wide at x 20 ends at 600 and just fits the narrowest window.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Compares the left and right edges alone. Pages may be taller than the window, so a row below
    // its lower edge is accepted.
    QVERIFY2(box.left() >= 0 && box.right() <= app.window()->width(),
             qPrintable(QStringLiteral("%1 spans %2..%3").arg(objectName).arg(box.left()).arg(box.right())));
}

void SalesScreenshotsTest::pages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    // Three pages, three widths and two languages give 18 rows with tags such as list-600-pt. The
    // values must be streamed in the order in which the columns were added.
    for (const char *page : {"list", "detail", "deliveries"})
        for (int width : {600, 900, 1280})
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", page, width, language)
                    << QString::fromLatin1(page) << width << QString::fromLatin1(language);
}

void SalesScreenshotsTest::pages()
{
    QFETCH(QString, page);
    QFETCH(int, width);
    QFETCH(QString, language);
    SalesUiShop shop(kEveryone);
    const Day day = sellADay(shop);
    // Opened after the day is sold, on the same database, so the pages find the finished sales
    // when they first load.
    AppHarness app(shop.db);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);

    // Holds object names instead of item pointers: fitsTheWindow looks each one up again after the
    // picture, so a row rebuilt in the meantime does not leave a dangling pointer.
    QStringList shown;
    if (page == QLatin1String("list")) {
        app.go(QStringLiteral("/sales"));
        QVERIFY(app.waitForPage(QStringLiteral("SalesPage")));
        QTRY_VERIFY(app.findAll(QStringLiteral("saleRow:")).size() >= 5);
        for (QQuickItem *row : app.findAll(QStringLiteral("saleRow:")))
            shown << row->objectName();
    } else if (page == QLatin1String("detail")) {
        app.go(QStringLiteral("/sales/") + day.detail);
        QVERIFY(app.waitForPage(QStringLiteral("SaleDetailPage")));
        // The model is looked up once and then polled. The pointer is tested first in the
        // condition, so a page without the model fails the wait and does not crash.
        auto *detail = app.currentPage()->findChild<SaleDetailModel *>();
        QTRY_VERIFY(detail && detail->state() == SaleDetailModel::Ready);
        QTRY_VERIFY(app.find(QStringLiteral("cancelSaleButton")) && app.find(QStringLiteral("cancelSaleButton"))->isVisible());
        for (const char *name : {"figureTotal", "figureProfit", "deliverAllButton", "cancelSaleButton"})
            shown << QString::fromLatin1(name);
    } else {
        app.go(QStringLiteral("/deliveries"));
        QVERIFY(app.waitForPage(QStringLiteral("DeliveriesPage")));
        QTRY_VERIFY(!app.findAll(QStringLiteral("deliveryCard:")).isEmpty());
        for (QQuickItem *button : app.findAll(QStringLiteral("deliverAll:")))
            shown << button->objectName();
    }
    // Measured once the picture is taken, when the page has settled.
    QVERIFY(!grab(app, QStringLiteral("sales-%1-%2-%3").arg(page).arg(width).arg(language)).isNull());
    for (const QString &name : shown)
        fitsTheWindow(app, name);
    // A card's number and its date and total are read whole.
    for (const char *prefix : {"deliveryNumber:", "deliverySaleLine:"}) {
        // Reads the property that a QML Text sets when its content is elided. Where no item
        // carries the prefix the inner loop does nothing and the check passes.
        for (QQuickItem *label : app.findAll(QString::fromLatin1(prefix)))
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(label->objectName()));
    }
}

void SalesScreenshotsTest::dialogs_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    // Six scenes give 36 rows. The first five open from the sale's detail page, and deliveriesAll
    // from a card on the deliveries page.
    for (const char *scene : {"return", "cancel", "deliver", "deliverAll", "noPrinter", "deliveriesAll"})
        for (int width : {600, 900, 1280})
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", scene, width, language)
                    << QString::fromLatin1(scene) << width << QString::fromLatin1(language);
}

void SalesScreenshotsTest::dialogs()
{
    QFETCH(QString, scene);
    QFETCH(int, width);
    QFETCH(QString, language);
    SalesUiShop shop(kEveryone);
    const Day day = sellADay(shop);
    AppHarness app(shop.db);
    auto printer = std::make_shared<RecordingPrintDialog>();
    // Makes the print dialog report no printer, which the noPrinter scene relies on when it clicks
    // printButton and waits for noPrinterDialog. It has to be installed before that click.
    printer->printer = false;
    app.container().documents()->setPrintDialog(printer);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);

    QString dialogName;
    if (scene == QLatin1String("deliveriesAll")) {
        app.go(QStringLiteral("/deliveries"));
        QVERIFY(app.waitForPage(QStringLiteral("DeliveriesPage")));
        QTRY_VERIFY(!app.findAll(QStringLiteral("deliverAll:")).isEmpty());
        app.click(app.findAll(QStringLiteral("deliverAll:")).first());
        // The same dialog name as in the deliverAll scene, reached from another page. The pictures
        // stay apart because files are named after the scene.
        dialogName = QStringLiteral("deliverAllDialog");
    } else {
        app.go(QStringLiteral("/sales/") + day.detail);
        QVERIFY(app.waitForPage(QStringLiteral("SaleDetailPage")));
        auto *detail = app.currentPage()->findChild<SaleDetailModel *>();
        QTRY_VERIFY(detail && detail->state() == SaleDetailModel::Ready);
        // The deliver button belongs to a line of the sale, so the rows must have been created
        // before it is looked for.
        QVERIFY(app.waitForDelegates());
        // This chain and the next one are a pair: a new scene needs a branch in both, or it falls
        // through to the printer case. The deliverItem name contains the description given to the
        // rice line in sellADay, and the two texts must stay equal.
        const QString opener = scene == QLatin1String("return")       ? QStringLiteral("returnButton")
                             : scene == QLatin1String("cancel")       ? QStringLiteral("cancelSaleButton")
                             : scene == QLatin1String("deliver")      ? QStringLiteral("deliverItem:Arroz Tio Lucas agulha 5 kg (UN)")
                             : scene == QLatin1String("deliverAll")   ? QStringLiteral("deliverAllButton")
                                                                      : QStringLiteral("printButton");
        dialogName = scene == QLatin1String("return")       ? QStringLiteral("returnDialog")
                   : scene == QLatin1String("cancel")       ? QStringLiteral("cancelSaleDialog")
                   : scene == QLatin1String("deliver")      ? QStringLiteral("deliverDialog")
                   : scene == QLatin1String("deliverAll")   ? QStringLiteral("deliverAllDialog")
                                                            : QStringLiteral("noPrinterDialog");
        QTRY_VERIFY(app.find(opener) && app.find(opener)->isVisible());
        app.click(app.find(opener));
    }
    QTRY_VERIFY(popupShown(app, qPrintable(dialogName)));
    QObject *dialog = app.currentPage()->findChild<QObject *>(dialogName);
    QVERIFY(dialog);
    // A popup's opened property turns true once its opening transition has ended, so the position
    // and size read below are final.
    QTRY_VERIFY(dialog->property("opened").toBool());
    if (scene == QLatin1String("return")) {
        // A refusal under the fields, as a user would meet it.
        QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A has selected the text of the focused field, so 1,5 replaces it and is not
        // appended. The dialog must therefore open with the focus in the quantity field.
        typeText(app.window(), QStringLiteral("1,5"));
        app.click(app.find(QStringLiteral("returnDialogAccept")));
        QTRY_VERIFY(app.find(QStringLiteral("returnDialogError"))->isVisible());
    }
    // A dialog sits on the window's overlay, which covers the window.
    const QRectF box(dialog->property("x").toReal(), dialog->property("y").toReal(), dialog->property("width").toReal(),
                     dialog->property("height").toReal());
    // Checks both directions, unlike fitsTheWindow: a box 500 by 850 fails in the 800 high window
    // however narrow it is. Touching an edge still counts as inside.
    QVERIFY2(QRectF(0, 0, app.window()->width(), app.window()->height()).contains(box),
             qPrintable(QStringLiteral("%1 x %2 at %3,%4").arg(box.width()).arg(box.height()).arg(box.x()).arg(box.y())));
    QVERIFY(!grab(app, QStringLiteral("sales-dialog-%1-%2-%3").arg(scene).arg(width).arg(language)).isNull());
}

// The class is defined in this source file, so the moc output has to be included below it for its
// meta-object code to be built.
QTEST_MAIN(SalesScreenshotsTest)
#include "test_screenshots_sales.moc"
