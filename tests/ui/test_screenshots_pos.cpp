// Pictures of the point-of-sale page at the three widths in both languages,
// with a cart being rung up, and of its dialogs, written to
// <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR) for looking at. The
// test checks that the cart sits beside the products from 900 wide and below
// them when narrower, and that the main controls fit the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/pos/presentation/camera_scanner_model.h"
#include "features/pos/presentation/pos_cart_model.h"
#include "features/pos/presentation/pos_catalog_model.h"
#include "features/pos/presentation/pos_checkout_model.h"
#include "ui/support/ui_test_support.h"
#include "support/video_frames.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;


// Rings up a prepared cart in the real app and photographs the page, its dialogs and the camera
// view, in three data-driven tests. Each row seeds a new shop with stock(), starts the app on it
// and calls open(), which returns once the products and the three saved cart lines are loaded;
// grab() then saves the window. The rows share folder_ and the process-wide camera source factory,
// which cameraPage() replaces before the app starts and cleanup() clears after each row.
class PosScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void page_data();
    void page();
    void dialogs_data();
    void dialogs();
    void cameraPage_data();
    void cameraPage();

private:
    void stock(ShopFixture &shop);
    // Only the "change" scene asks for the dark theme, so one dialog is pictured in it per
    // language.
    bool open(AppHarness &app, int width, const QString &language, bool dark = false);
    QImage grab(AppHarness &app, const QString &name);
    QString folder_;
};

void PosScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

void PosScreenshotsTest::cleanup()
{
    // The factory is static and would outlive the row that set it, handing its fake camera to
    // later rows. It is cleared before the check below, because a failing QVERIFY2 returns at
    // once.
    CameraScannerModel::setCameraSourceFactory({});
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

// A grocery with a dozen products, one of them weighed, and a cart of three lines.
void PosScreenshotsTest::stock(ShopFixture &shop)
{
    // Everything here has to be in the database before the AppHarness is built, above all the
    // session, the cart and the favourites.
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const QString user = shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    shop.storeSession(user);
    auto db = shop.db();
    const QString c = shop.companyId();
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                {c});
    db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                               "decimal_places) VALUES ('u-un', 1, 1, 'd', ?, 'UN', 'Unidade', 0), "
                               "('u-kg', 1, 1, 'd', ?, 'KG', 'Quilograma', 3)"),
                {c, c});
    // Positions matter: the index becomes the product id, and index 8, the minced meat, is the one
    // sold by weight.
    const QStringList names{QStringLiteral("Arroz Tio 5 kg"),          QStringLiteral("Feijão manteiga 1 kg"),
                            QStringLiteral("Açúcar castanho 2 kg"),    QStringLiteral("Óleo de girassol 1 L"),
                            QStringLiteral("Farinha de milho 10 kg"),  QStringLiteral("Sabão em barra"),
                            QStringLiteral("Leite UHT meio gordo 1 L"), QStringLiteral("Massa esparguete 500 g"),
                            QStringLiteral("Carne moída"),             QStringLiteral("Café moído 250 g"),
                            QStringLiteral("Sumo de manga 1 L"),       QStringLiteral("Água mineral 1,5 L")};
    for (int i = 0; i < names.size(); ++i) {
        // Padded to two digits, so index 8 becomes "p08". The cart, the favourites and the
        // "editLine:p08" button in dialogs() rely on this form.
        const QString id = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "sale_minor, unit_id) VALUES (?, 1, 1, 'd', ?, ?, ?, ?)"),
                    {id, c, names[i], 2500 + 1750 * i, i == 8 ? QStringLiteral("u-kg") : QStringLiteral("u-un")});
        // Balances are written directly, without movements: 50000 of each product, far more than
        // the cart takes.
        db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                                   "VALUES (?, 'wh-1', 50000, 1)"),
                    {id});
    }
    // Quantities are in thousandths, so this is 2 of p00, 1.25 of p08 and 1 of p03. At the seeded
    // prices of 2500, 16500 and 7750 the lines come to 5000, 20625 and 7750, together 33375.
    // open() waits for exactly three lines, so a change here needs one there.
    shop.setSetting(QStringLiteral("pos.active_cart"),
                    QStringLiteral("[{\"productId\":\"p00\",\"quantityMilli\":2000},{\"productId\":\"p08\",\"quantityMilli\":1250},"
                                   "{\"productId\":\"p03\",\"quantityMilli\":1000}]"));
    shop.setSetting(QStringLiteral("pos.favorites"), QStringLiteral("[\"p01\",\"p08\"]"));
}

// Returns false on a timeout instead of asserting, since QVERIFY contains a plain return and does
// not compile in a function with a result. Callers wrap the call in QVERIFY.
bool PosScreenshotsTest::open(AppHarness &app, int width, const QString &language, bool dark)
{
    app.container().theme()->setLanguage(language);
    app.container().theme()->setMode(dark ? ThemeController::Dark : ThemeController::Light);
    app.resize(width, 800);
    app.go(QStringLiteral("/pos"));
    if (!app.waitForPage(QStringLiteral("PosPage")))
        return false;
    // The models are looked up again on each try because they may not exist yet when the page
    // first appears. A ready catalog alone is not enough: its products and the restored cart must
    // be there too, or the picture would show a half-filled page.
    return QTest::qWaitFor([&] {
        auto *catalog = app.currentPage()->findChild<PosCatalogModel *>();
        auto *cart = app.currentPage()->findChild<PosCartModel *>();
        return catalog && cart && catalog->state() == PosCatalogModel::Ready && catalog->productsLoaded() &&
               cart->lines()->count() == 3;
    }, 30000);
}

// Hands the image back so that the caller can check it for null.
QImage PosScreenshotsTest::grab(AppHarness &app, const QString &name)
{
    const QImage image = grabSettled(app.window());
    image.save(QDir(folder_).filePath(name + QStringLiteral(".png")));
    return image;
}

void PosScreenshotsTest::page_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    // True only for the 1280 rows, so the grid is pictured at that width and the view the page
    // opens with at 600 and 900.
    QTest::addColumn<bool>("grid");
    for (int width : {600, 900, 1280})
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language) << (width == 1280);
}

void PosScreenshotsTest::page()
{
    QFETCH(int, width);
    QFETCH(QString, language);
    QFETCH(bool, grid);
    ShopFixture shop;
    stock(shop);
    AppHarness app(shop);
    QVERIFY(open(app, width, language));
    if (grid) {
        app.click(app.find(QStringLiteral("gridViewToggle")));
        // The pointer leaves the button so its tooltip does not cover the cart.
        QTest::mouseMove(app.window(), QPoint(app.window()->width() / 2, app.window()->height() - 4));
    }
    const QImage image = grab(app, QStringLiteral("pos-%1-%2").arg(width).arg(language));
    QVERIFY(!image.isNull());

    QQuickItem *page = app.currentPage();
    QQuickItem *cart = app.find(QStringLiteral("cartPanel"));
    QQuickItem *finish = app.find(QStringLiteral("finishSale"));
    QVERIFY(cart && finish);
    // The page's own width picks the expected layout, not the window's, as the two need not be
    // equal.
    if (page->width() >= 900) {
        // Beside the products the cart has a fixed width of 390 and is 56 shorter than the page.
        QCOMPARE(cart->width(), 390.0);
        QCOMPARE(cart->height(), page->height() - 56);
    } else {
        // Stacked, the cart takes the full width and starts more than 100 down, which leaves room
        // for the products above it.
        QCOMPARE(cart->width(), page->width());
        QVERIFY(cart->y() > 100);
    }
    // The finish button is whole and inside the window.
    const QRectF button = finish->mapRectToScene(QRectF(0, 0, finish->width(), finish->height()));
    // Unlike a check of the right edge alone, this also catches a button pushed below the 800 high
    // window.
    QVERIFY2(QRectF(0, 0, app.window()->width(), app.window()->height()).contains(button), qPrintable(language));
    QVERIFY(finish->isEnabled());
}

void PosScreenshotsTest::dialogs_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    // Each scene runs twice, in Portuguese at 1280 and in English at 600, which makes ten rows. A
    // language always goes with the same width, so the file name can leave the width out.
    for (const char *scene : {"payment", "credit", "weight", "change", "camera"}) {
        QTest::addRow("%s-pt", scene) << QString::fromLatin1(scene) << QStringLiteral("pt") << 1280;
        QTest::addRow("%s-en", scene) << QString::fromLatin1(scene) << QStringLiteral("en") << 600;
    }
}

void PosScreenshotsTest::dialogs()
{
    QFETCH(QString, scene);
    QFETCH(QString, language);
    QFETCH(int, width);
    ShopFixture shop;
    stock(shop);
    AppHarness app(shop);
    QVERIFY(open(app, width, language, scene == QLatin1String("change")));
    // Used by the payment scenes to fill in the dialog through its model instead of typing.
    auto *pos = app.currentPage()->findChild<PosCheckoutModel *>();

    if (scene == QLatin1String("payment") || scene == QLatin1String("credit") || scene == QLatin1String("change")) {
        // The three payment scenes share this start: F9 opens the dialog, split() adds a second
        // payment, and the wait makes sure its amount field exists before the model is changed
        // further.
        QTest::keyClick(app.window(), Qt::Key_F9);
        QTRY_VERIFY(popupShown(app, "paymentDialog"));
        pos->payment()->split();
        QTRY_VERIFY(app.find(QStringLiteral("paymentAmount:1")));
        if (scene == QLatin1String("credit")) {
            // Payments are numbered from 0, so 1 is the one split() added. It becomes the credit
            // part with 100,00, and the first is set to 50,00.
            pos->payment()->setMethod(1, QStringLiteral("credit"));
            pos->payment()->setAmount(0, QStringLiteral("50,00"));
            pos->payment()->setAmount(1, QStringLiteral("100,00"));
        } else {
            // Only the second amount is set; the first stays as the dialog and split() left it.
            pos->payment()->setAmount(1, QStringLiteral("100,00"));
        }
        if (scene == QLatin1String("change")) {
            // A click on a disabled button would do nothing and the wait below would run out, so
            // the button has to be enabled first. The picture then shows the change dialog, not
            // the payment.
            QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
            app.click(app.find(QStringLiteral("paymentConfirm")));
            QTRY_VERIFY_WITH_TIMEOUT(popupShown(app, "changeDialog"), 30000);
        }
    } else if (scene == QLatin1String("weight")) {
        // p08 is the weighed product of the cart, so editing its line opens the weight dialog.
        app.click(app.find(QStringLiteral("editLine:p08")));
        QTRY_VERIFY(popupShown(app, "weightDialog"));
    } else {
        // What remains is the "camera" scene. It installs no fake source and expects the text
        // shown when there is no camera.
        app.click(app.find(QStringLiteral("cameraScanButton")));
        QTRY_VERIFY(app.find(QStringLiteral("noCameraText")) && app.find(QStringLiteral("noCameraText"))->isVisible());
    }
    const QImage image = grab(app, QStringLiteral("pos-dialog-%1-%2").arg(scene, language));
    QVERIFY(!image.isNull());
}

void PosScreenshotsTest::cameraPage_data()
{
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    // Twelve rows: with and without a camera, in two languages, at three widths.
    for (const bool camera : {true, false})
        for (const char *language : {"pt", "en"})
            for (const int width : {1280, 900, 600})
                QTest::addRow("%s-%s-%d", camera ? "live" : "none", language, width)
                    << camera << QString::fromLatin1(language) << width;
}

// The live view of a webcam over a shop counter, or the page without a camera.
void PosScreenshotsTest::cameraPage()
{
    QFETCH(bool, camera);
    QFETCH(QString, language);
    QFETCH(int, width);
    // Shared between the test and the sources the factory makes. Through it the test decides which
    // cameras exist and later reaches the sink the app wants its frames in.
    auto cameras = std::make_shared<FakeCameraSource::State>();
    if (camera)
        cameras->cameras = {{"front", QStringLiteral("Câmara integrada")}, {"usb", QStringLiteral("Webcam USB")}};
    // Has to be in place before the scan button is pressed. The lambda holds its own reference to
    // the state, so the state lives as long as the factory does.
    CameraScannerModel::setCameraSourceFactory([cameras] { return std::make_unique<FakeCameraSource>(cameras); });
    ShopFixture shop;
    stock(shop);
    AppHarness app(shop);
    QVERIFY(open(app, width, language));
    app.click(app.find(QStringLiteral("cameraScanButton")));
    if (camera) {
        // The sink appears only after the app has started the camera, and a frame cannot be
        // delivered before that.
        QTRY_VERIFY(cameras->sink);
        // A box on the counter, its label turned away from the camera.
        QImage view = cameraScene({}, {1280, 720});
        {
            // The inner block ends the painter before the image is turned into a frame; an image
            // should not be read while a painter is still active on it.
            QPainter painter(&view);
            // The box spans 520 to 760 and its label 560 to 720, both centred on 640, the middle
            // of the 1280 wide scene.
            painter.fillRect(QRect(520, 250, 240, 200), QColor(196, 140, 76));
            painter.fillRect(QRect(560, 290, 160, 40), QColor(240, 236, 226));
        }
        // A single frame is enough, as the view only has to become visible with a picture in it.
        cameras->sink->setVideoFrame(videoFrame(view, QVideoFrameFormat::Format_XRGB8888));
        QTRY_VERIFY(app.read(QStringLiteral("cameraView"), "visible").toBool());
    } else {
        QTRY_VERIFY(app.find(QStringLiteral("noCameraText")) && app.read(QStringLiteral("noCameraText"), "visible").toBool());
    }
    // The width is converted first because the arg() overload with several values takes strings
    // only.
    const QImage image =
        grab(app, QStringLiteral("pos-camera-%1-%2-%3").arg(camera ? QStringLiteral("live") : QStringLiteral("none"),
                                                             language, QString::number(width)));
    QVERIFY(!image.isNull());
}

// This program has its own main() as well, so the static camera factory is never shared with the
// other screenshot tests.
QTEST_MAIN(PosScreenshotsTest)
#include "test_screenshots_pos.moc"
