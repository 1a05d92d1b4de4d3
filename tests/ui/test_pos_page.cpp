// The point-of-sale page driven the way a cashier drives it: a wedge scanner
// typing codes, clicks on the cart and in the payment dialog, F9 and Esc; the
// outcome is read back from the database file.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/controls/window_access.h"
#include "core/database/app_settings_store.h"
#include "features/pos/presentation/camera_scanner_model.h"
#include "features/pos/presentation/pos_cart_model.h"
#include "features/pos/presentation/pos_catalog_model.h"
#include "features/pos/presentation/pos_checkout_model.h"
#include "ui/support/sales_ui_fixture.h"
#include "ui/support/ui_test_support.h"
#include "support/video_frames.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QImage>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace korvane;
using namespace korvane::test;

namespace {


// A device's key presses, each stamped with the time the device gave it, gap
// ms after the previous one; Enter ends them when asked. The stamps, not the
// speed of this test on a busy machine, decide what the screen sees.
void deviceKeys(QWindow *window, const QString &text, int gap, bool enter)
{
    // The clock is static, so its stamps run on from call to call and from test to test and never
    // go back. Two calls are at least a second apart by their stamps, even if they run back to
    // back.
    static ulong clock = 1000000;
    // Press and release carry the same stamp and the clock moves on after both, so the distance
    // from one press to the next is exactly gap. With gap 8, thirteen digits are stamped 0 to 96
    // ms after the first and the Enter comes at 104.
    auto send = [&](Qt::Key key, const QString &character) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, character);
        press.setTimestamp(clock);
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, character);
        release.setTimestamp(clock);
        QCoreApplication::sendEvent(window, &release);
        clock += ulong(gap);
    };
    // For digits and plain letters Qt's key code equals the upper-case character's code, so the
    // character itself gives the key. The text is passed as it was typed, which keeps lower case.
    for (const QChar c : text)
        send(Qt::Key(c.toUpper().unicode()), QString(c));
    if (enter)
        send(Qt::Key_Return, QStringLiteral("\r"));
    // The extra second ends the burst: the first key of the next call is far enough away not to be
    // taken as a continuation of this code.
    clock += 1000;
}

// Key presses carrying each character of text, pause ms apart.
void typeKeys(QWindow *window, const QString &text, int pause = 0)
{
    // Unlike deviceKeys these events carry no stamps set by the test. Use this for text going into
    // a field, and deviceKeys wherever the time between keys decides the outcome.
    for (const QChar c : text) {
        if (pause > 0)
            QTest::qWait(pause);
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
}

// The last digit of each code is the EAN-13 check digit, with the other digits weighted 1 and 3 in
// turn. For the beans 5+18+0+3+2+9+4+6 gives 47, and 3 fills it up to 50; beansLabel and the
// camera tests need a valid code to draw.
constexpr const char *kRice = "5601234000016";
constexpr const char *kBeans = "5601234000023";

// A shop with one warehouse, two counted products, a weighed one and a
// product of another company sharing nothing but the screen.
struct PosShop {
    // The shop's database outlives any AppHarness started on it, so a test can change rows before
    // the program starts, while it runs, or between two starts.
    ShopFixture shop;
    QString rice = QStringLiteral("prod-rice");
    QString beans = QStringLiteral("prod-beans");
    QString meat = QStringLiteral("prod-meat");

    // The company has to be added first, because the rows below take their company_id from it. The
    // user gets every permission and a stored session, so the harness can go straight to the page
    // without signing in.
    PosShop()
    {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        const QString user = shop.addUser(QStringLiteral("Ana Gomes"),
                                          shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
        shop.storeSession(user);
        auto db = shop.db();
        const QString c = shop.companyId();
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                   "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                    {c});
        // The decimal places of a unit decide how a product is sold: UN with 0 goes into the cart
        // as one piece at a click or scan, KG with 3 opens the weight dialog first.
        db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                                   "decimal_places) VALUES ('u-un', 1, 1, 'device-abcd', ?, 'UN', 'Unidade', 0), "
                                   "('u-kg', 1, 1, 'device-abcd', ?, 'KG', 'Quilograma', 3)"),
                    {c, c});
        // Prices are in hundredths and stock in thousandths: 15000 is 150,00 MT and 10000 is ten
        // bags. The tests rely on these figures for their totals, their refusals and the stock
        // left after a sale.
        addProduct(rice, QStringLiteral("Arroz Tio 5 kg"), 15000, QStringLiteral("u-un"), kRice, 10000);
        addProduct(beans, QStringLiteral("Feijão manteiga 1 kg"), 8000, QStringLiteral("u-un"), kBeans, 5000);
        addProduct(meat, QStringLiteral("Carne moída"), 45000, QStringLiteral("u-kg"), "2000000000015", 4000);
    }

    // Writes the product, its primary barcode and its balance in warehouse wh-1 as three separate
    // inserts. The barcode's id is derived from the product's, so a product can be added only once
    // and with one code.
    void addProduct(const QString &id, const QString &name, qint64 price, const QString &unit, const char *barcode,
                    qint64 stock)
    {
        auto db = shop.db();
        // The cost is half the selling price in whole hundredths; the tests here check only
        // selling prices and totals, so the cost just has to be plausible.
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "cost_minor, sale_minor, unit_id) VALUES (?, 1, 1, 'device-abcd', ?, ?, ?, ?, ?)"),
                    {id, shop.companyId(), name, price / 2, price, unit});
        db->execute(QStringLiteral("INSERT INTO product_barcodes (id, created_at, updated_at, device_id, product_id, "
                                   "barcode, primary_barcode) VALUES (?, 1, 1, 'device-abcd', ?, ?, 1)"),
                    {QStringLiteral("bc-") + id, id, QString::fromLatin1(barcode)});
        db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                                   "VALUES (?, 'wh-1', ?, 1)"),
                    {id, stock});
    }

    // Gives the balance in thousandths as the file holds it now, so 8000 means eight bags. Nothing
    // here waits for a sale to be written; the caller must have seen the sale finish first.
    qint64 stockOf(const QString &productId) const
    {
        return shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ? AND "
                                      "warehouse_id = 'wh-1'"),
                       {productId});
    }
};

// A photo of the beans' label: their EAN-13, black on white.
QImage beansLabel()
{
    // The margin leaves a white quiet zone on both sides of the bars, which a reader needs to find
    // where the code starts and ends.
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).setMargin(10).encode(kBeans, 400, 120);
    // The size comes from the matrix and not from the 400 by 120 asked for, as the encoder may
    // settle on another width to give every bar a whole number of pixels.
    QImage image(bits.width(), bits.height(), QImage::Format_RGB32);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixel(x, y, bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

} // namespace

// Each test builds its own PosShop and then its own AppHarness on it, so no rows pass from one
// test to the next. Actions go in through the window as keys and clicks where they can, or through
// the page's models where a control is not the point; results are checked on the screen first and
// then in the database, since the screen is what tells the test that the work is done.
class PosPageTest : public UiTestCase {
    Q_OBJECT

protected:
    // Runs after each test, failed ones too, so a test may leave its camera setup in place when a
    // check ends it early.
    void tearDown() override;

private slots:
    void initTestCase() { initUiTestEnvironment(); }

    void scannedSaleWithSplitPaymentAndChange();
    void saleByKeyboardAlone();
    void saleIsPrintedFromTheSalesList();
    void creditSaleNeedsACustomer();
    void creditSaleWithNewCustomer();
    void customerFailuresAreShownInWords();
    void cartSurvivesRestartWithoutArchivedProducts();
    // Qt Test pairs this slot with the test of the same name by the _data ending and runs that
    // test once for each row.
    void slowTypingIsNotAScan_data();
    void slowTypingIsNotAScan();
    void retiredCodesDoNotRingUp();
    void escapeClearsAndF9NeedsACart();
    void weighedProductAsksForItsWeight();
    void insufficientStockKeepsTheLine();
    void binAtTheEndOfALineTakesItsPress();
    void favouritesAndSuspendedCart();
    void longListGrowsAsItIsScrolled();
    void searchesTypedFasterThanTheTilesAreMade();
    void cameraPageReadsACodeFromAPicture();
    void cameraPageReadsTheLiveView();
    void cameraPageWithoutTheCameraLibrary();
    void refusalsReachTheCashierInTheirLanguage();
    void paymentAndCustomerListsKeepTheModelRules();
    void newCustomerFieldsAreNamedInTheCashiersLanguage();
    void paymentMethodsAreNamedInTheCashiersLanguage();

private:
    // openPos and atPaymentInEnglish return a bool for the caller to check with QVERIFY. A QVERIFY
    // inside a helper leaves only the helper, and the test would go on with a page that never
    // came.
    bool openPos(AppHarness &app);
    bool atPaymentInEnglish(AppHarness &app, const PosShop &fixture);
    void scan(AppHarness &app, const QString &code);
    void typeInto(AppHarness &app, const QString &objectName, const QString &text);
    QString cartDetail(AppHarness &app, const QString &productId);
    // The models belong to the page that is showing, so they are looked up again at each call
    // instead of being kept. A pointer held over a change of page could outlive its model.
    template <typename Part>
    Part *part(AppHarness &app);
    PosCatalogModel *catalog(AppHarness &app) { return part<PosCatalogModel>(app); }
    PosCartModel *cart(AppHarness &app) { return part<PosCartModel>(app); }
    PosCheckoutModel *checkout(AppHarness &app) { return part<PosCheckoutModel>(app); }
};

void PosPageTest::tearDown()
{
    // The camera factory and the library's search folders are shared by the whole process. Left
    // set, they would give the next test this one's fake cameras or its empty library folder.
    CameraScannerModel::setCameraSourceFactory({});
    CameraLibrary::shared().setSearchDirs({});
}

template <typename Part>
Part *PosPageTest::part(AppHarness &app)
{
    // Gives null while no page is showing or the page has no such model. Only openPos checks for
    // that; the tests use the result directly, so they may call this only once openPos has
    // succeeded.
    return app.currentPage() ? app.currentPage()->findChild<Part *>() : nullptr;
}

bool PosPageTest::openPos(AppHarness &app)
{
    // The window is made wide on every call. A test that wants a narrow window has to resize it
    // after openPos, as the one for the bin at the end of a line does.
    app.resize(1280, 800);
    app.go(QStringLiteral("/pos"));
    if (!app.waitForPage(QStringLiteral("PosPage")))
        return false;
    // The page being there is not enough: the catalogue reads its products afterwards. Waiting for
    // both the state and the first rows lets a test click a product card at once; the model may
    // not exist yet on the first polls, hence the null check.
    return QTest::qWaitFor([&] {
        PosCatalogModel *pos = catalog(app);
        return pos && pos->state() == PosCatalogModel::Ready && pos->productsLoaded();
    }, 30000);
}

// The cashier at the payment dialog for a bag of rice, in English.
bool PosPageTest::atPaymentInEnglish(AppHarness &app, const PosShop &fixture)
{
    // The language is set before the page opens, so its texts are made in English from the start
    // rather than translated afterwards.
    app.container().theme()->setLanguage(QStringLiteral("en"));
    if (!openPos(app))
        return false;
    scan(app, QString::fromLatin1(kRice));
    // F9 does nothing on an empty cart, so the line must be in before the key is pressed.
    if (!QTest::qWaitFor([&] { return app.find(QStringLiteral("cartLine:") + fixture.rice) != nullptr; }))
        return false;
    QTest::keyClick(app.window(), Qt::Key_F9);
    return QTest::qWaitFor([&] { return popupShown(app, "paymentDialog"); });
}

// A wedge scanner: the digits as fast key presses, then Enter.
void PosPageTest::scan(AppHarness &app, const QString &code)
{
    // Eight milliseconds lies well under the 80 that slowTypingIsNotAScan shows to be still
    // accepted. The lookup goes on after this returns, so callers wait for the cart line or the
    // alert.
    deviceKeys(app.window(), code, 8, true);
}

// Replaces the whole content of a field by real key presses, so the field's own handling of input
// takes part. If a check fails here only this helper returns; the failure is recorded but the
// caller carries on.
void PosPageTest::typeInto(AppHarness &app, const QString &objectName, const QString &text)
{
    QQuickItem *field = app.find(objectName);
    QVERIFY2(field, qPrintable(objectName));
    field->forceActiveFocus();
    QTRY_VERIFY(field->hasActiveFocus());
    // Selecting all and deleting comes before the typing, so an empty text leaves the field empty.
    // The search test depends on that to get back to the full list.
    QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app.window(), Qt::Key_Backspace);
    typeKeys(app.window(), text);
}

QString PosPageTest::cartDetail(AppHarness &app, const QString &productId)
{
    QQuickItem *label = app.find(QStringLiteral("cartLineDetail:") + productId);
    // An empty string stands for a line that is not there, so a QTRY_COMPARE on it goes on polling
    // until the line appears instead of reading through a null pointer.
    return label ? label->property("text").toString() : QString();
}

void PosPageTest::scannedSaleWithSplitPaymentAndChange()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));

    // The second scan waits for the first one's line, which fixes the order of the two lines in
    // the stored cart compared further down.
    scan(app, QString::fromLatin1(kRice));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
    scan(app, QString::fromLatin1(kBeans));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));

    // Two bags of rice.
    app.click(app.find(QStringLiteral("increase:") + fixture.rice));
    QTRY_COMPARE(cartDetail(app, fixture.rice), QStringLiteral("2 UN × 150,00 MT / UN = 300,00 MT"));
    // 300,00 for two bags of rice and 80,00 for the beans.
    QTRY_COMPARE(app.read(QStringLiteral("cartTotal"), "text").toString(), QStringLiteral("380,00 MT"));
    // Read without any further wait: by the time the new total shows, the cart must already be
    // stored. Quantities are in thousandths, so 2000 is two bags, and the lines keep the order in
    // which they were scanned.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.active_cart'")),
             QStringLiteral("[{\"productId\":\"prod-rice\",\"quantityMilli\":2000},"
                            "{\"productId\":\"prod-beans\",\"quantityMilli\":1000}]"));

    QTest::keyClick(app.window(), Qt::Key_F9);
    QTRY_VERIFY(popupShown(app, "paymentDialog"));
    // The first payment line opens with the whole total filled in, so a plain cash sale needs no
    // typing.
    QCOMPARE(app.find(QStringLiteral("paymentAmount:0"))->property("text").toString(), QStringLiteral("380,00"));
    app.click(app.find(QStringLiteral("splitPayment")));
    QTRY_VERIFY(app.find(QStringLiteral("paymentAmount:1")));
    // A line added by the split takes a method of its own, here mpesa, and not the cash of the
    // first line.
    QCOMPARE(app.find(QStringLiteral("paymentMethod:1"))->property("currentValue").toString(), QStringLiteral("mpesa"));
    // An empty M-Pesa amount counts as nothing; with the whole total in cash
    // confirming works, but the cashier splits it.
    typeInto(app, QStringLiteral("paymentAmount:0"), QStringLiteral("200,00"));
    // 200,00 in cash and nothing in the second line leave 180,00 of the 380,00 uncovered, so the
    // sale cannot be confirmed.
    QTRY_VERIFY(!app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    typeInto(app, QStringLiteral("paymentAmount:1"), QStringLiteral("200,00"));
    QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    // 200,00 and 200,00 make 400,00, which is 20,00 over the total of 380,00. Paying too much is
    // allowed, and the excess is what the cashier gives back.
    QCOMPARE(app.find(QStringLiteral("paymentSummary:balance"))->property("text").toString(), QStringLiteral("20,00 MT"));
    app.click(app.find(QStringLiteral("paymentConfirm")));

    // The change dialog comes only once the sale is written, so its appearance is the signal that
    // the rows below can be read. The longer limit leaves room for the writing on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(app, "changeDialog"), 30000);
    QCOMPARE(app.find(QStringLiteral("changeAmount"))->property("text").toString(), QStringLiteral("20,00 MT"));
    const QString number = fixture.shop.text(QStringLiteral("SELECT document_number FROM sales"));
    QVERIFY(number.startsWith(QStringLiteral("VEN-")));
    // No till is open here: the cashier is told the cash went into none.
    QCOMPARE(app.find(QStringLiteral("changeMessage"))->property("text").toString(),
             QStringLiteral("Venda %1 concluída.\n\nNão há caixa aberto no armazém Loja neste computador: a venda foi "
                            "registada sem movimento de caixa.")
                 .arg(number));
    app.click(app.find(QStringLiteral("changeDelivered")));
    QTRY_VERIFY(!popupShown(app, "changeDialog"));

    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT total_minor FROM sales")), 38000);
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT status FROM sales")), QStringLiteral("paid"));
    // The change is a payment row of its own with a negative amount, and the lowest rowid of the
    // three. 20000 + 20000 - 2000 gives 38000, the sale's total, so the rows add up without
    // special treatment. The inner query fixes the order before the texts are joined.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT group_concat(method || '=' || amount_minor, ' ') FROM "
                                         "(SELECT method, amount_minor FROM payments ORDER BY rowid)")),
             QStringLiteral("change:cash=-2000 cash=20000 mpesa=20000"));
    // Ten bags less two leave 8000, five less one leave 4000, and each product has one movement of
    // type sale, whatever the quantity.
    QCOMPARE(fixture.stockOf(fixture.rice), 8000);
    QCOMPARE(fixture.stockOf(fixture.beans), 4000);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'sale'")), 2);
    // The stored cart is emptied with the sale. Were it left, the next start would bring back
    // goods already paid for.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.active_cart'")),
             QStringLiteral("[]"));
    QTRY_VERIFY(app.find(QStringLiteral("cartEmpty"))->isVisible());
}

// A cashier with a keyboard and no mouse: Tab to the search, a name typed,
// Tab to the product and Enter; "+", "−" and the bin of the lines; F9, Enter
// pays, Tab and Enter close the change; the next sale starts as the first.
// The focus is seen at every stop, and the sale is in the file as rung up.
void PosPageTest::saleByKeyboardAlone()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    QQuickWindow *window = app.window();
    // The window's own record of whether the focus ring is drawn; without it the test could tell
    // where the focus is but not whether the user can see it.
    auto *access = window->findChild<WindowAccess *>();
    QVERIFY(access);

    // Where the focus is, as a user sees it: the ring round a control, or
    // a text field's own caret and line.
    const auto seen = [&] {
        // A text input counts as seen without the ring, because its caret shows the place. With no
        // focused item at all the answer is false.
        QQuickItem *focus = window->activeFocusItem();
        return focus && (access->showing() || focus->inherits("QQuickTextInput"));
    };
    const auto focusedName = [&] {
        QQuickItem *focus = window->activeFocusItem();
        return focus ? focus->objectName() : QString();
    };
    // Tab (or Shift+Tab) until the control named so has the focus; every
    // stop on the way must show where it is.
    QString unseen;
    // The key is pressed before the name is compared, so calling it for the control that already
    // has the focus goes round the page once. After 120 steps it gives up and returns false, so a
    // control out of reach of Tab fails the test instead of hanging it.
    const auto tabTo = [&](const QString &objectName, bool back = false) {
        for (int step = 0; step < 120; ++step) {
            QTest::keyClick(window, back ? Qt::Key_Backtab : Qt::Key_Tab);
            // A stop without a visible focus does not end the walk. The first such name is kept
            // and reported at the end of the test, so the sale itself is still checked to its end.
            if (!QTest::qWaitFor(seen, 2000) && unseen.isEmpty())
                unseen = focusedName();
            if (focusedName() == objectName)
                return true;
        }
        return false;
    };
    // The model is asked and not the screen: a line or tile scrolled out of view may have no item,
    // while the model still has the row. A negative index means the product is not in the cart.
    const auto lineOf = [&](const QString &id) { return cart(app)->lines()->indexOfKey(id); };
    const auto listed = [&](const QString &id) { return catalog(app)->listed(id).has_value(); };

    // The page itself takes the focus when it opens, which is the starting point of the first Tab.
    QCOMPARE(window->activeFocusItem(), app.currentPage());
    // Tab goes on from the page, not from the window's first control.
    QTest::keyClick(window, Qt::Key_Tab);
    QTRY_VERIFY(window->activeFocusItem() && app.currentPage()->isAncestorOf(window->activeFocusItem()));
    // Find the beans by name and put them in the cart.
    QVERIFY(tabTo(QStringLiteral("searchInput")));
    typeKeys(window, QStringLiteral("feij"));
    // Waiting for the beans alone would pass at once, as the unfiltered list has them too. The
    // rice being gone shows that the filter is in force and the tiles are the ones to tab through.
    QTRY_VERIFY(listed(fixture.beans) && !listed(fixture.rice));
    QVERIFY(tabTo(QStringLiteral("productCard:") + fixture.beans));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(lineOf(fixture.beans) >= 0);
    // And the rice, found again from the search.
    QVERIFY(tabTo(QStringLiteral("searchInput"), true));
    // The typed text replaces the selection, so no Backspace is needed here; without Ctrl+A the
    // field would hold both words and find nothing.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeKeys(window, QStringLiteral("arroz"));
    QTRY_VERIFY(listed(fixture.rice) && !listed(fixture.beans));
    QVERIFY(tabTo(QStringLiteral("productCard:") + fixture.rice));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(lineOf(fixture.rice) >= 0);

    // Three bags of rice, then one back: two.
    QVERIFY(tabTo(QStringLiteral("increase:") + fixture.rice));
    // After each press the test waits for the new quantity before pressing again: 1 becomes 2,
    // then 3, and the minus button brings it back to 2.
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(cartDetail(app, fixture.rice), QStringLiteral("2 UN × 150,00 MT / UN = 300,00 MT"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(cartDetail(app, fixture.rice), QStringLiteral("3 UN × 150,00 MT / UN = 450,00 MT"));
    QVERIFY(tabTo(QStringLiteral("decrease:") + fixture.rice));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(cartDetail(app, fixture.rice), QStringLiteral("2 UN × 150,00 MT / UN = 300,00 MT"));
    // A scanner's code while a button has the keyboard: its Enter ends the
    // code and presses nothing.
    scan(app, QString::fromLatin1(kBeans));
    QTRY_COMPARE(cartDetail(app, fixture.beans), QStringLiteral("2 UN × 80,00 MT / UN = 160,00 MT"));
    // A press that should not happen leaves nothing to wait for. Letting the database and the
    // event queue run dry first gives an Enter that slipped through to the focused minus button
    // the time to show as one bag of rice.
    fixture.shop.db()->waitForIdle();
    QCoreApplication::processEvents();
    QCOMPARE(cartDetail(app, fixture.rice), QStringLiteral("2 UN × 150,00 MT / UN = 300,00 MT"));
    QCOMPARE(focusedName(), QStringLiteral("decrease:") + fixture.rice);
    // The beans are not wanted after all.
    QVERIFY(tabTo(QStringLiteral("removeLine:") + fixture.beans, true));
    // The button with the focus disappears together with its line, so the focus has to be handed
    // on to another control, which the next checks look for.
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(lineOf(fixture.beans) < 0);
    QTRY_COMPARE(app.read(QStringLiteral("cartTotal"), "text").toString(), QStringLiteral("300,00 MT"));
    // The keyboard is still on the page, and the focus still shows.
    QTRY_VERIFY(seen());

    // F9: the amount is ready to be typed over; Enter pays.
    QTest::keyClick(window, Qt::Key_F9);
    QTRY_VERIFY(popupOpened(app, "paymentDialog"));
    QTRY_COMPARE(focusedName(), QStringLiteral("paymentAmount:0"));
    // The amount is selected when the dialog opens, so typing replaces the 300,00 in it. 500,00
    // for a sale of 300,00 gives 200,00 in change.
    typeKeys(window, QStringLiteral("500"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(popupOpened(app, "changeDialog"), 30000);
    QCOMPARE(app.find(QStringLiteral("changeAmount"))->property("text").toString(), QStringLiteral("200,00 MT"));
    // Closed on purpose, not by a key typed ahead: Tab, then Enter.
    QVERIFY(tabTo(QStringLiteral("changeDelivered")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!popupShown(app, "changeDialog"));

    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT total_minor FROM sales")), 30000);
    // Only the two bags of rice are sold. The beans were in the cart twice and removed again, so
    // they have neither a sale item nor a change in stock.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT group_concat(product_id || '=' || quantity_milli, ' ') FROM sale_items")),
             QStringLiteral("prod-rice=2000"));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT group_concat(method || '=' || amount_minor, ' ') FROM "
                                         "(SELECT method, amount_minor FROM payments ORDER BY rowid)")),
             QStringLiteral("change:cash=-20000 cash=50000"));
    // Removing a line before paying never touches the stock: the beans are still at 5000, while
    // the rice went from 10000 to 8000.
    QCOMPARE(fixture.stockOf(fixture.rice), 8000);
    QCOMPARE(fixture.stockOf(fixture.beans), 5000);

    // The next sale: the search again, the beans by Enter, paid exactly.
    QTRY_VERIFY(cart(app)->isEmpty());
    // Starts again from wherever the closed dialog left the focus; tabTo finds the search from
    // there without the test knowing the place.
    QVERIFY(tabTo(QStringLiteral("searchInput")));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeKeys(window, QStringLiteral("feij"));
    QTRY_VERIFY(listed(fixture.beans) && !listed(fixture.rice));
    QVERIFY(tabTo(QStringLiteral("productCard:") + fixture.beans));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(lineOf(fixture.beans) >= 0);
    QVERIFY(tabTo(QStringLiteral("finishSale")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(popupOpened(app, "paymentDialog"));
    // The amount already equals the total, so Enter alone pays exactly. With no change to give
    // there is no change dialog, and the sale is announced by an alert instead.
    QTRY_COMPARE(focusedName(), QStringLiteral("paymentAmount:0"));
    QTest::keyClick(window, Qt::Key_Return);
    // "Venda … concluída." on a card; Tab reaches its "Fechar".
    QTRY_VERIFY_WITH_TIMEOUT(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")) == 2, 30000);
    QTRY_VERIFY(!newestAlertMessage(app).isEmpty());
    QVERIFY(tabTo(QStringLiteral("alertClose")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(newestAlertMessage(app).isEmpty());
    // The newest row by rowid is the second sale, 80,00 for one bag of beans; that takes their
    // stock from 5000 to 4000.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT total_minor FROM sales ORDER BY rowid DESC LIMIT 1")), 8000);
    QCOMPARE(fixture.stockOf(fixture.beans), 4000);
    // Checked last, so a focus that was not shown is reported with the name of its control after
    // everything else has been verified.
    QVERIFY2(unseen.isEmpty(), qPrintable(QStringLiteral("no focus shown on ") + unseen));
}

// The point of sale never prints: the cashier finds the sale just made on the
// sales list and prints its receipt from the sale's detail.
void PosPageTest::saleIsPrintedFromTheSalesList()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    // The recording dialog takes the place of the real one before any page opens. It keeps the
    // jobs it is given, so the test can tell that nothing was printed as well as what was.
    auto printer = std::make_shared<test::RecordingPrintDialog>();
    app.container().documents()->setPrintDialog(printer);
    app.resize(1280, 800);
    // The sales list is opened once while it is empty, so the later visit has to show a sale made
    // since then and cannot pass on a list read only once.
    app.go(QStringLiteral("/sales"));
    QVERIFY(app.waitForPage(QStringLiteral("SalesPage")));
    QTRY_VERIFY(app.find(QStringLiteral("salesEmptyText")) && app.find(QStringLiteral("salesEmptyText"))->isVisible());

    QVERIFY(openPos(app));
    scan(app, QString::fromLatin1(kRice));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
    QTest::keyClick(app.window(), Qt::Key_F9);
    QTRY_VERIFY(popupShown(app, "paymentDialog"));
    typeInto(app, QStringLiteral("paymentAmount:0"), QStringLiteral("200,00"));
    QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    app.click(app.find(QStringLiteral("paymentConfirm")));
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(app, "changeDialog"), 30000);
    app.click(app.find(QStringLiteral("changeDelivered")));
    QTRY_VERIFY(!popupShown(app, "changeDialog"));
    const QString number = fixture.shop.text(QStringLiteral("SELECT document_number FROM sales"));
    // A finished sale, with its change handed over, has sent nothing to the printer.
    QVERIFY(printer->jobs.isEmpty());

    app.go(QStringLiteral("/sales"));
    QVERIFY(app.waitForPage(QStringLiteral("SalesPage")));
    QTRY_VERIFY(app.find(QStringLiteral("saleRow:") + number));
    app.click(app.find(QStringLiteral("saleRow:") + number));
    QVERIFY(app.waitForPage(QStringLiteral("SaleDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("printButton")) && app.find(QStringLiteral("printButton"))->isVisible());
    app.click(app.find(QStringLiteral("printButton")));
    // One job, named after the sale's document number. A second job, or one with another name,
    // would fail the comparison.
    QTRY_COMPARE(printer->jobs, QStringList{number});
    QVERIFY(printer->lastPdf.startsWith("%PDF"));
    // Printing only reads the sale; its status is the same as before.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT status FROM sales")), QStringLiteral("paid"));
}

// A debt must have a debtor: the test goes as far as confirming a sale on credit with no customer
// in the shop, gives up there, and checks that the attempt left no trace.
void PosPageTest::creditSaleNeedsACustomer()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    scan(app, QString::fromLatin1(kBeans));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));

    app.click(app.find(QStringLiteral("finishSale")));
    QTRY_VERIFY(popupShown(app, "paymentDialog"));
    // All on credit.
    PosPaymentModel *payment = checkout(app)->payment();
    // The method is set on the model because choosing an entry in the list is not what is tested
    // here. The date field shows only once a line is on credit.
    payment->setMethod(0, QStringLiteral("credit"));
    QTRY_VERIFY(app.find(QStringLiteral("creditDueDate"))->isVisible());
    // A new credit line falls due a week from today, and the day before any choice is the one
    // expected on the screen.
    const QDate due = QDate::currentDate().addDays(7);
    QCOMPARE(app.find(QStringLiteral("creditDueDateText"))->property("text").toString(),
             due.toString(QStringLiteral("dd/MM/yyyy")));
    // The calendar opens on the due date's month; its last day replaces the date.
    app.click(app.find(QStringLiteral("creditDueDate")));
    QTRY_VERIFY(popupShown(app, "posDatePicker"));
    // The last day is taken from the length of the month, 28 to 31, so the test holds on whatever
    // day it runs. When the due date is itself the last day, the picked date is the same one.
    QTRY_VERIFY(app.find(QStringLiteral("day:%1").arg(due.daysInMonth())));
    app.click(app.find(QStringLiteral("day:%1").arg(due.daysInMonth())));
    QTRY_VERIFY(!popupShown(app, "posDatePicker"));
    const QDate picked(due.year(), due.month(), due.daysInMonth());
    QCOMPARE(app.find(QStringLiteral("creditDueDateText"))->property("text").toString(),
             picked.toString(QStringLiteral("dd/MM/yyyy")));
    app.click(app.find(QStringLiteral("paymentConfirm")));

    // No customer exists: the dialog says what is missing and cannot continue.
    QTRY_VERIFY(popupShown(app, "customerDialog"));
    // The explanation is found by its words among the items on the screen, so the test holds to
    // what the cashier reads and not to where it stands in the dialog.
    bool explained = false;
    for (QQuickItem *item : app.findAll(QString())) {
        if (item->property("text").toString() == QStringLiteral("Cadastre um cliente para registrar esta dívida."))
            explained = true;
    }
    QVERIFY(explained);
    QVERIFY(!app.find(QStringLiteral("customerContinue"))->isEnabled());
    app.click(app.find(QStringLiteral("customerCancel")));
    QTRY_VERIFY(!popupShown(app, "customerDialog"));

    // Nothing was recorded and no number was taken; the cart is as it was.
    QTest::qWait(200);
    // The short wait above gives a write that should not happen the time to arrive. The empty
    // sequences table shows that a document number is taken only together with a sale, so giving
    // up leaves no gap in the numbers.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM document_sequences")), 0);
    QVERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));
    // Were the cart left in its finishing state, the cashier could not try again with another
    // method.
    QVERIFY(!cart(app)->finishing());
}

// A sale part paid and part owed, by a customer registered on the way: 50,00 in cash and 100,00 on
// credit make up the 150,00 of the rice.
void PosPageTest::creditSaleWithNewCustomer()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    scan(app, QString::fromLatin1(kRice));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));

    QTest::keyClick(app.window(), Qt::Key_F9);
    QTRY_VERIFY(popupShown(app, "paymentDialog"));
    typeInto(app, QStringLiteral("paymentAmount:0"), QStringLiteral("50,00"));
    app.click(app.find(QStringLiteral("splitPayment")));
    QTRY_VERIFY(app.find(QStringLiteral("paymentMethod:1")));
    checkout(app)->payment()->setMethod(1, QStringLiteral("credit"));
    typeInto(app, QStringLiteral("paymentAmount:1"), QStringLiteral("100,00"));
    QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    app.click(app.find(QStringLiteral("paymentConfirm")));

    QTRY_VERIFY(popupShown(app, "customerDialog"));
    app.click(app.find(QStringLiteral("newCustomer")));
    QTRY_VERIFY(popupShown(app, "newCustomerDialog"));
    // The spaces around the name are typed on purpose. The name is expected without them in the
    // picker and in the file.
    typeInto(app, QStringLiteral("newCustomerName"), QStringLiteral("  Joana Macuácua "));
    typeInto(app, QStringLiteral("newCustomerPhone"), QStringLiteral("841234567"));
    // A hurried double tap: the second lands while the dialog closes.
    QQuickItem *save = app.find(QStringLiteral("newCustomerSave"));
    // The spot is worked out before the first click, because the button may be gone by the second.
    // Both clicks therefore go to the same place in the window, the second after 60 ms.
    const QPoint spot = save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint();
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, spot);
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, spot, 60);
    QTRY_VERIFY(!popupShown(app, "newCustomerDialog"));
    QTRY_VERIFY(app.find(QStringLiteral("customerContinue"))->isEnabled());
    QTRY_COMPARE(app.read(QStringLiteral("customerPicker"), "currentText").toString(), QStringLiteral("Joana Macuácua"));
    app.click(app.find(QStringLiteral("customerContinue")));

    QTRY_COMPARE_WITH_TIMEOUT(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 1, 30000);
    const QString customer = fixture.shop.text(QStringLiteral("SELECT id FROM customers WHERE name = 'Joana Macuácua' AND phone = '841234567'"));
    QVERIFY(!customer.isEmpty());
    // One row and not two: the second tap must not register the customer again.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM customers WHERE name = 'Joana Macuácua'")), 1);
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT customer_id FROM sales")), customer);
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT status FROM sales")), QStringLiteral("partially_paid"));
    // Only the part on credit is owed: 100,00 of the 150,00, the 50,00 in cash having been paid.
    // That is also why the sale is partially_paid.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT balance_minor FROM customers WHERE id = ?"), {customer}), 10000);
    // The success alert, no change dialog.
    QTRY_VERIFY(app.container().alerts()->openCount() == 1);
    // The amounts match the total exactly, so there is no change to hand over.
    QVERIFY(!popupShown(app, "changeDialog"));
}

// A customer who could not be stored, or a list of customers that could not
// be read, is said in words; neither passes for nothing or for an empty list.
void PosPageTest::customerFailuresAreShownInWords()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    scan(app, QString::fromLatin1(kRice));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
    // Used once for each failure, and the cart has to survive the first for the second to begin. A
    // failed check inside leaves only the lambda.
    const auto payOnCredit = [&] {
        // The dialog opens anew with one line for the whole total, so setting that line to credit
        // covers the sale and makes it confirmable.
        QTest::keyClick(app.window(), Qt::Key_F9);
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "paymentDialog"); }, 30000));
        checkout(app)->payment()->setMethod(0, QStringLiteral("credit"));
        QVERIFY(QTest::qWaitFor([&] { return app.find(QStringLiteral("paymentConfirm"))->isEnabled(); }, 30000));
        app.click(app.find(QStringLiteral("paymentConfirm")));
    };

    // The trigger refuses each insert into customers but leaves reading alone. The customer dialog
    // therefore opens as usual and only the saving fails, as it would on a full disk.
    fixture.shop.db()->execute(QStringLiteral("CREATE TRIGGER refuse_customers BEFORE INSERT ON customers "
                                              "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    payOnCredit();
    QTRY_VERIFY(popupShown(app, "customerDialog"));
    app.click(app.find(QStringLiteral("newCustomer")));
    QTRY_VERIFY(popupShown(app, "newCustomerDialog"));
    typeInto(app, QStringLiteral("newCustomerName"), QStringLiteral("Joana"));
    app.click(app.find(QStringLiteral("newCustomerSave")));
    QTRY_VERIFY(newestAlertMessage(app).startsWith(QStringLiteral("Não foi possível cadastrar o cliente.")));
    // The failure does not close the customer dialog: the cashier can try again or cancel.
    QVERIFY(popupShown(app, "customerDialog"));
    QVERIFY(closeNewestAlert(app));
    app.click(app.find(QStringLiteral("customerCancel")));
    QTRY_VERIFY(!popupShown(app, "customerDialog"));

    // With the table away even reading the customers fails. An empty list would look like a shop
    // with no customers, so the alert has to come in place of the dialog.
    fixture.shop.db()->execute(QStringLiteral("ALTER TABLE customers RENAME TO customers_away"));
    payOnCredit();
    QTRY_VERIFY(newestAlertMessage(app).startsWith(QStringLiteral("Não foi possível carregar os clientes.")));
    QVERIFY(!popupShown(app, "customerDialog"));
    QVERIFY(closeNewestAlert(app));
    fixture.shop.db()->waitForIdle();
    // Neither failure records a sale or loses the cart, so the cashier can still take the payment
    // another way.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    QVERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
}

// Three starts on one database file, each in its own block, so that the program before is gone
// when the next one begins. What the cart holds can only come from the file.
void PosPageTest::cartSurvivesRestartWithoutArchivedProducts()
{
    PosShop fixture;
    {
        AppHarness app(fixture.shop);
        QVERIFY(openPos(app));
        scan(app, QString::fromLatin1(kRice));
        QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
        // The second scan of rice and the beans follow without a wait between them; both must be
        // counted, in the same way as codes scanned in quick succession at a till.
        scan(app, QString::fromLatin1(kRice));
        scan(app, QString::fromLatin1(kBeans));
        QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));
        QTRY_COMPARE(cartDetail(app, fixture.rice).left(4), QStringLiteral("2 UN"));
        // Scope ends next, so the last change to the cart has to be in the file before the program
        // goes.
        fixture.shop.db()->waitForIdle();
    }
    {
        // The same file again, as after closing the program.
        AppHarness app(fixture.shop);
        QVERIFY(openPos(app));
        QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));
        QTRY_COMPARE(cartDetail(app, fixture.rice).left(4), QStringLiteral("2 UN"));
        QCOMPARE(app.find(QStringLiteral("cartTotal"))->property("text").toString(), QStringLiteral("380,00 MT"));
        // A cart that comes back whole is restored silently; an alert is kept for the case where
        // something was left out.
        QCOMPARE(app.container().alerts()->openCount(), 0);
    }
    // The beans are archived while the program is closed: the next start
    // leaves them out and says so instead of selling them.
    fixture.shop.db()->execute(QStringLiteral("UPDATE products SET deleted_at = 5, active = 0 WHERE id = ?"), {fixture.beans});
    {
        AppHarness app(fixture.shop);
        QVERIFY(openPos(app));
        QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
        QTRY_COMPARE(app.container().alerts()->openCount(), 1);
        QVERIFY(!app.find(QStringLiteral("cartLine:") + fixture.beans));
        // Two bags of rice at 150,00. The 80,00 of the beans is gone with their line.
        QCOMPARE(app.find(QStringLiteral("cartTotal"))->property("text").toString(), QStringLiteral("300,00 MT"));
        fixture.shop.db()->waitForIdle();
        // The shortened cart is stored again as well, so the start after this one has no archived
        // line to leave out.
        QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.active_cart'")),
                 QStringLiteral("[{\"productId\":\"prod-rice\",\"quantityMilli\":2000}]"));
    }
}

// The delay is the stamped gap between key presses in milliseconds. A gap of 80 still belongs to a
// scan and 120 does not, so the rows enclose the limit from both sides.
void PosPageTest::slowTypingIsNotAScan_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("added");
    QTest::newRow("scanner speed") << 10 << true;
    QTest::newRow("exactly the longest gap") << 80 << true;
    QTest::newRow("a person typing") << 120 << false;
}

// The same digits and the same Enter are sent each time; only their stamps differ, so nothing but
// the gap can decide whether the beans go into the cart.
void PosPageTest::slowTypingIsNotAScan()
{
    QFETCH(int, delay);
    QFETCH(bool, added);
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    deviceKeys(app.window(), QString::fromLatin1(kBeans), delay, true);
    if (added) {
        QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));
    } else {
        // Nothing happens when the code is ignored, so there is no event to wait for. The waits
        // let a product lookup start, finish and reach the cart, and only then does an empty cart
        // mean anything.
        QTest::qWait(300);
        fixture.shop.db()->waitForIdle();
        QTest::qWait(50);
        QVERIFY(cart(app)->isEmpty());
    }
}

// A code can stop working in two ways, by its own row being deleted or by its product being
// deleted, and a scan has to respect both.
void PosPageTest::retiredCodesDoNotRingUp()
{
    PosShop fixture;
    // The rice's code was retired and the beans archived.
    fixture.shop.db()->execute(QStringLiteral("UPDATE product_barcodes SET deleted_at = 5 WHERE product_id = ?"), {fixture.rice});
    // Here the barcode row stays live and only the product is deleted, the opposite of the rice
    // above. A lookup that checked one table alone would still find one of the two.
    fixture.shop.db()->execute(QStringLiteral("UPDATE products SET deleted_at = 5 WHERE id = ?"), {fixture.beans});
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    scan(app, QString::fromLatin1(kRice));
    scan(app, QString::fromLatin1(kBeans));
    // The meat's code goes last, so its dialog shows that scanning works and gives the test
    // something definite to wait for.
    scan(app, QStringLiteral("2000000000015"));
    // The live code goes in; the other two change nothing and say nothing.
    QTRY_VERIFY(popupShown(app, "weightDialog"));
    // Still empty, because the meat joins the cart only after its weight is confirmed; a line here
    // would have come from one of the dead codes.
    QVERIFY(cart(app)->isEmpty());
    QCOMPARE(app.container().alerts()->openCount(), 0);
}

// Follows one cart through its life: nothing to pay while it is empty, a sale in progress once it
// has a line, and none again after Esc or after leaving the page.
void PosPageTest::escapeClearsAndF9NeedsACart()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    QTest::keyClick(app.window(), Qt::Key_F9);
    // A dialog that must not open gives no signal, so the test waits a moment before looking.
    QTest::qWait(150);
    QVERIFY(!popupShown(app, "paymentDialog"));
    QVERIFY(!app.find(QStringLiteral("finishSale"))->isEnabled());

    QVERIFY(!app.container().saleInProgress());
    app.click(app.find(QStringLiteral("productCard:") + fixture.rice));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
    QVERIFY(app.find(QStringLiteral("finishSale"))->isEnabled());
    // A sale being rung up holds back what would close the window.
    QVERIFY(app.container().saleInProgress());
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTRY_VERIFY(cart(app)->isEmpty());
    QVERIFY(!app.container().saleInProgress());
    // The screen empties first and the write follows, so the database has to be idle before the
    // stored cart is read.
    fixture.shop.db()->waitForIdle();
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.active_cart'")),
             QStringLiteral("[]"));

    // A cart left behind is stored, and no one is selling.
    app.click(app.find(QStringLiteral("productCard:") + fixture.rice));
    QTRY_VERIFY(app.container().saleInProgress());
    // The cart is not cleared this time. The flag must fall because the page was left, or a
    // forgotten cart would keep the window from being closed.
    app.go(QStringLiteral("/dashboard"));
    QTRY_VERIFY(!app.container().saleInProgress());
}

// Goes through a refused weight, a corrected one and a later edit, all by the same dialog.
void PosPageTest::weighedProductAsksForItsWeight()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    app.click(app.find(QStringLiteral("productCard:") + fixture.meat));
    QTRY_VERIFY(popupShown(app, "weightDialog"));
    // A new line starts with an empty field, so the weight is always one the cashier typed and
    // never a suggested one.
    QCOMPARE(app.find(QStringLiteral("weightField"))->property("text").toString(), QString());
    QTRY_VERIFY(app.find(QStringLiteral("weightField"))->hasActiveFocus());

    // Four decimals are one more than KG allows, so Enter is refused and the dialog stays open
    // with the text in it.
    typeKeys(app.window(), QStringLiteral("0,7505"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_COMPARE(app.read(QStringLiteral("weightError"), "text").toString(),
                 QStringLiteral("Informe até 3 casas decimais."));
    QVERIFY(popupShown(app, "weightDialog"));

    // Dropping the last digit leaves 0,750, and 0,750 × 450,00 gives the 337,50 of the subtotal.
    // It is worked out while typing, before anything is confirmed.
    QTest::keyClick(app.window(), Qt::Key_Backspace);
    QTRY_COMPARE(app.read(QStringLiteral("weightSubtotal"), "text").toString(),
                 QStringLiteral("Subtotal: 337,50 MT"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_VERIFY(!popupShown(app, "weightDialog"));
    QTRY_COMPARE(cartDetail(app, fixture.meat), QStringLiteral("0,75 KG × 450,00 MT / KG = 337,50 MT"));

    // Editing replaces the weight instead of adding to it.
    app.click(app.find(QStringLiteral("editLine:") + fixture.meat));
    QTRY_VERIFY(popupShown(app, "weightDialog"));
    // The weight comes back without its trailing zero, 0,75 for the 0,750 that was typed.
    QCOMPARE(app.find(QStringLiteral("weightField"))->property("text").toString(), QStringLiteral("0,75"));
    QTRY_VERIFY(app.find(QStringLiteral("weightField"))->hasActiveFocus());
    QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
    typeKeys(app.window(), QStringLiteral("2"));
    app.click(app.find(QStringLiteral("weightConfirm")));
    // 2 KG is what was typed. Adding to the old weight would have given 2,75.
    QTRY_COMPARE(cartDetail(app, fixture.meat).left(4), QStringLiteral("2 KG"));
}

// The beans have a stock of five. The cart may reach that number but not pass it, and a refused
// sixth leaves the five in place.
void PosPageTest::insufficientStockKeepsTheLine()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    for (int i = 0; i < 5; ++i)
        scan(app, QString::fromLatin1(kBeans));
    // All five must be counted before the next scan, or the refusal could not be told from a scan
    // still under way.
    QTRY_COMPARE(cartDetail(app, fixture.beans).left(4), QStringLiteral("5 UN"));
    scan(app, QString::fromLatin1(kBeans));
    QTRY_COMPARE(app.container().alerts()->openCount(), 1);
    // The alert may show before the cart would change, so the quantity is compared only after the
    // database and the screen have had time to settle.
    fixture.shop.db()->waitForIdle();
    QTest::qWait(50);
    QCOMPARE(cartDetail(app, fixture.beans).left(4), QStringLiteral("5 UN"));
}

// At 600 wide the cart scrolls: the bin at each line's end lies clear of the
// scroll bar, so a press on its right half removes the line.
void PosPageTest::binAtTheEndOfALineTakesItsPress()
{
    PosShop fixture;
    // With the rice and the beans these make six lines, enough to overflow the cart at this window
    // size. Each code has a valid check digit, as the others do.
    const QStringList codes{"5601234000030", "5601234000047", "5601234000054", "5601234000061"};
    for (int i = 0; i < codes.size(); ++i)
        fixture.addProduct(QStringLiteral("prod-more-%1").arg(i), QStringLiteral("Produto extra %1").arg(i), 1000,
                           QStringLiteral("u-un"), codes[i].toLatin1().constData(), 5000);
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    // After openPos, which sets the wide window itself.
    app.resize(600, 800);
    for (const QString &code : QStringList{QString::fromLatin1(kRice), QString::fromLatin1(kBeans)} + codes)
        scan(app, code);
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:prod-more-3")));
    auto *list = app.find(QStringLiteral("cartList"));
    QVERIFY(list);
    // The case is only worth testing when the list really scrolls, so the test requires the
    // content to be higher than the view and does not assume it.
    QTRY_VERIFY(list->property("contentHeight").toReal() > list->height());
    QQuickItem *bin = nullptr;
    // The item is looked up again on each poll, since the list may remake its lines while it is
    // being laid out; the pointer used below is the one last seen visible.
    QTRY_VERIFY((bin = app.find(QStringLiteral("removeLine:") + fixture.rice)) && bin->isVisible());
    // Three pixels from the right edge of the bin, which is where a scroll bar lying over it would
    // take the press.
    const QPoint spot = bin->mapToScene(QPointF(bin->width() - 3, bin->height() / 2)).toPoint();
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, spot);
    QTRY_VERIFY(!app.find(QStringLiteral("cartLine:") + fixture.rice));
}

// A favourite is marked and filtered, then rung up from that view, put aside and taken back, with
// both lists watched by Qt's model tester all the while.
void PosPageTest::favouritesAndSuspendedCart()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    // The lists keep to the model rules while they filter and change.
    QAbstractItemModelTester productRules(catalog(app)->products(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The tester listens to the model's signals and checks that rows are announced as they come
    // and go. In QtTest mode a broken rule is reported as a failure of this test.
    QAbstractItemModelTester cartRules(cart(app)->lines(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    app.click(app.find(QStringLiteral("segment:Favoritos")));
    // An empty list of favourites has its own sentence, so the cashier does not take it for a shop
    // without products.
    QTRY_VERIFY(app.find(QStringLiteral("productsEmpty"))->isVisible());
    QCOMPARE(app.find(QStringLiteral("productsEmpty"))->property("text").toString(),
             QStringLiteral("Ainda não existem produtos favoritos."));
    app.click(app.find(QStringLiteral("segment:Todos")));
    QTRY_VERIFY(app.find(QStringLiteral("productCard:") + fixture.beans));
    app.click(app.find(QStringLiteral("favorite:") + fixture.beans));
    app.click(app.find(QStringLiteral("segment:Favoritos")));
    QTRY_COMPARE(catalog(app)->products()->count(), 1);
    fixture.shop.db()->waitForIdle();
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.favorites'")),
             QStringLiteral("[\"prod-beans\"]"));

    app.click(app.find(QStringLiteral("productCard:") + fixture.beans));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));
    app.click(app.find(QStringLiteral("suspendCart")));
    QTRY_VERIFY(cart(app)->isEmpty());
    app.click(app.find(QStringLiteral("resumeCart")));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.beans));
    fixture.shop.db()->waitForIdle();
    // Resuming takes the cart out of the suspended setting, so the same goods cannot be brought
    // back a second time.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.suspended_cart'")), QString());
}

// The list reads a page at a time as it is scrolled; a search starts again
// from the first page, and a favourite far down the shop is still shown.
void PosPageTest::longListGrowsAsItIsScrolled()
{
    PosShop fixture;
    // Two full pages and 40 more, so together with the four other products the list needs a third
    // page that is not full.
    const int extra = 2 * PosCatalogModel::kPageSize + 40;
    // One transaction for all the rows, which spares a commit for each insert. The number in the
    // name is padded to three digits so that the order by name is also the order by number.
    fixture.shop.db()->transaction([&] {
        for (int i = 0; i < extra; ++i)
            fixture.shop.db()->execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, sale_minor) "
                               "VALUES (?, 1, 1, 'device-abcd', ?, ?, 100)"),
                {QStringLiteral("prod-%1").arg(i), fixture.shop.companyId(),
                 QStringLiteral("Produto %1").arg(i, 3, 10, QLatin1Char('0'))});
        fixture.shop.db()->execute(
            QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, sale_minor) "
                           "VALUES ('prod-zimbro', 1, 1, 'device-abcd', ?, 'Zimbro', 100)"),
            {fixture.shop.companyId()});
    });
    // Stored before the program starts, because the favourites are read from the settings. Zimbro
    // sorts after every other name and so lies on the last page.
    fixture.shop.setSetting(QStringLiteral("pos.favorites"), QStringLiteral("[\"prod-zimbro\"]"));
    // The three products of the shop, the extra ones and Zimbro.
    const int all = 3 + extra + 1;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    PosCatalogModel *pos = catalog(app);
    QTRY_COMPARE(pos->products()->count(), PosCatalogModel::kPageSize);
    QVERIFY(pos->canLoadMore());

    QQuickItem *list = app.find(QStringLiteral("productList"));
    QVERIFY(list);
    // Each jump to the end brings in one more page: first two full pages, then all the rows. The
    // count has to settle before the next jump, as the end of the list moves with it.
    for (int shown : {2 * PosCatalogModel::kPageSize, all}) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_COMPARE(pos->products()->count(), shown);
    }
    // The last page came back short, so there is nothing further to ask for.
    QTRY_VERIFY(!pos->canLoadMore());
    QCOMPARE(pos->products()->get(all - 1).value(QStringLiteral("productId")).toString(), QStringLiteral("prod-zimbro"));

    pos->applySearchNow(QStringLiteral("produto"));
    QTRY_COMPARE(pos->products()->count(), PosCatalogModel::kPageSize);
    // The limit had grown to three pages by scrolling. A search that kept it would read far more
    // rows than the view shows.
    QCOMPARE(pos->pageLimit(), PosCatalogModel::kPageSize);
    QCOMPARE(pos->products()->get(0).value(QStringLiteral("productId")).toString(), QStringLiteral("prod-0"));
    pos->applySearchNow(QString());
    QTRY_COMPARE(pos->products()->count(), PosCatalogModel::kPageSize);

    app.click(app.find(QStringLiteral("segment:Favoritos")));
    // Zimbro is beyond the first page of the full list, so the filter must work on the whole shop
    // and not on the rows already read.
    QTRY_COMPARE(pos->products()->count(), 1);
    QCOMPARE(pos->products()->get(0).value(QStringLiteral("productId")).toString(), QStringLiteral("prod-zimbro"));
}

namespace {

// The most objects the window was making between frames at any moment, read
// as each event is delivered.
class IncubationWatch : public QObject {
public:
    // The controller is borrowed and must outlive the watch. The searching test declares its watch
    // after the harness, so the watch is destroyed first.
    explicit IncubationWatch(QQmlIncubationController *controller) : controller_(controller)
    {
        // A filter on the application object sees the events of every object in the main thread,
        // so the count is sampled far more often than once a frame.
        qApp->installEventFilter(this);
    }
    ~IncubationWatch() override { qApp->removeEventFilter(this); }
    int most() const { return most_; }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        // Only the highest value is kept; a single moment with an object in the making is enough
        // to show up at the end.
        most_ = std::max(most_, controller_->incubatingObjectCount());
        // False lets the event go on to its receiver, so watching changes nothing in how the
        // window behaves.
        return false;
    }

private:
    QQmlIncubationController *controller_;
    int most_ = 0;
};

} // namespace

// A cashier typing one search after another waits for no tile: each search
// is typed as soon as the previous one's rows are in, in both views. Tiles
// made between frames could lose their row as the list shrinks, which Qt
// warns about (cleanup fails on any warning): the tiles are made at once.
void PosPageTest::searchesTypedFasterThanTheTilesAreMade()
{
    PosShop fixture;
    // One page of numbered products besides the three of the shop, so the list without a search is
    // always cut at one page and never shows them all.
    fixture.shop.db()->transaction([&] {
        for (int i = 0; i < PosCatalogModel::kPageSize; ++i)
            fixture.shop.db()->execute(
                QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, sale_minor) "
                               "VALUES (?, 1, 1, 'device-abcd', ?, ?, 100)"),
                {QStringLiteral("prod-%1").arg(i), fixture.shop.companyId(),
                 QStringLiteral("Produto %1").arg(i, 3, 10, QLatin1Char('0'))});
    });
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    PosCatalogModel *pos = catalog(app);
    QTRY_COMPARE(pos->products()->count(), PosCatalogModel::kPageSize);
    // Set up only after the first page of products is in, so what was made while the page opened
    // is not counted.
    IncubationWatch watch(qmlEngine(app.window())->incubationController());

    // The expected counts follow from the names: "produto 00" finds 000 to 009, "produto 05" finds
    // 050 to 059, and "a" finds only Arroz, Feijão and Carne. "produto 1" finds nothing as long as
    // a page holds no more than a hundred, so a change of kPageSize may call for new counts.
    const struct {
        const char *typed;
        int listed;
    } searches[] = {{"produto 00", 10}, {"", PosCatalogModel::kPageSize}, {"produto 05", 10},
                    {"produto", PosCatalogModel::kPageSize}, {"feij", 1}, {"", PosCatalogModel::kPageSize},
                    {"zzz", 0}, {"a", 3}, {"", PosCatalogModel::kPageSize}, {"produto 1", 0}};
    // The grid and the list make their tiles separately, so the whole series runs in each.
    for (const char *view : {"gridViewToggle", "listViewToggle"}) {
        app.click(app.find(QString::fromLatin1(view)));
        for (const auto &search : searches) {
            typeInto(app, QStringLiteral("searchInput"), QString::fromUtf8(search.typed));
            // The rows being in is the only thing waited for. Waiting for the tiles too would hide
            // the very overlap this test is after.
            QTRY_COMPARE_WITH_TIMEOUT(pos->products()->count(), search.listed, kWaitMs);
        }
    }
    QVERIFY2(watch.most() == 0, "tiles were made between frames");
}

// A picture stands in for the camera: one without a code is refused and the page stays open, one
// with the beans' label closes it and fills the search.
void PosPageTest::cameraPageReadsACodeFromAPicture()
{
    // A computer without a camera.
    auto cameras = std::make_shared<FakeCameraSource::State>();
    // The lambda holds its own share of the state, so the state lasts as long as the factory can
    // still be called.
    CameraScannerModel::setCameraSourceFactory([cameras] { return std::make_unique<FakeCameraSource>(cameras); });
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    app.click(app.find(QStringLiteral("cameraScanButton")));
    QTRY_VERIFY(popupShown(app, "cameraScannerPage"));
    QTRY_VERIFY(app.find(QStringLiteral("noCameraText")) && app.find(QStringLiteral("noCameraText"))->isVisible());

    // A photo of the beans' label.
    TempFolder folder;
    const QImage image = beansLabel();
    const QString blank = folder.path() + QStringLiteral("/blank.png");
    const QString photo = folder.path() + QStringLiteral("/label.png");
    // A plain white picture is a valid image without a code, which tells "nothing found" apart
    // from a file that cannot be opened.
    QImage white(200, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    QVERIFY(white.save(blank));
    QVERIFY(image.save(photo));

    // Looked for under the window and not through part, which searches only the current page.
    auto *scanner = app.window()->findChild<CameraScannerModel *>();
    QVERIFY(scanner);
    // The model is called where the page would have a file chosen, as a file dialog of the system
    // cannot be driven from here.
    scanner->readImage(QUrl::fromLocalFile(blank));
    QTRY_COMPARE(scanner->message(), CameraScannerModel::kNoCodeMessage);
    QVERIFY(popupShown(app, "cameraScannerPage"));

    scanner->readImage(QUrl::fromLocalFile(photo));
    QTRY_VERIFY(!popupShown(app, "cameraScannerPage"));
    // The code fills the search at once and filters the list; the cart is untouched.
    QCOMPARE(app.find(QStringLiteral("searchInput"))->property("text").toString(), QString::fromLatin1(kBeans));
    // The code went into the search and not into the cart: the cashier sees the product first and
    // decides.
    QTRY_COMPARE(catalog(app)->products()->count(), 1);
    QCOMPARE(catalog(app)->products()->get(0).value(QStringLiteral("productId")).toString(), fixture.beans);
    QVERIFY(cart(app)->isEmpty());
}

// A program whose camera library is missing: the page says so, a picture is
// still read, and the rest of the point of sale goes on.
void PosPageTest::cameraPageWithoutTheCameraLibrary()
{
    TempFolder empty;
    // The folder is empty, so the library cannot be found there, just as with an installation that
    // lacks it.
    CameraLibrary::shared().setSearchDirs({empty.path()});
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    // Has to come before the click that causes the warning, and covers one message only. A second
    // warning, on the second opening for instance, would not be covered.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^camera library not loaded: ")));
    app.click(app.find(QStringLiteral("cameraScanButton")));
    QTRY_VERIFY(popupShown(app, "cameraScannerPage"));
    QTRY_VERIFY(app.find(QStringLiteral("noCameraText")) && app.find(QStringLiteral("noCameraText"))->isVisible());
    QCOMPARE(app.read(QStringLiteral("noCameraText"), "text").toString(),
             QStringLiteral("Não foi possível carregar o suporte de câmara do programa."));
    QVERIFY(!app.read(QStringLiteral("cameraView"), "visible").toBool());
    // The reason goes to the log, once.
    const QStringList logged = UiMessages::take();
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged[0].startsWith(QStringLiteral("korvane.scanner: camera library not loaded: ")), qPrintable(logged[0]));

    const QImage image = beansLabel();
    const QString photo = empty.path() + QStringLiteral("/label.png");
    QVERIFY(image.save(photo));
    auto *scanner = app.window()->findChild<CameraScannerModel *>();
    QVERIFY(scanner);
    // The missing library takes away the live view alone. Decoding a picture does not need it,
    // which the rest of the test shows.
    QVERIFY(!scanner->cameraSupport());
    scanner->readImage(QUrl::fromLocalFile(photo));
    QTRY_VERIFY(!popupShown(app, "cameraScannerPage"));
    QCOMPARE(app.find(QStringLiteral("searchInput"))->property("text").toString(), QString::fromLatin1(kBeans));
    QTRY_COMPARE(catalog(app)->products()->count(), 1);
    QVERIFY(cart(app)->isEmpty());

    // Opened again, the page still says so and closes as before.
    app.click(app.find(QStringLiteral("cameraScanButton")));
    QTRY_VERIFY(popupShown(app, "cameraScannerPage"));
    QTRY_VERIFY(app.find(QStringLiteral("noCameraText")) && app.find(QStringLiteral("noCameraText"))->isVisible());
    app.click(app.find(QStringLiteral("cameraBack")));
    QTRY_VERIFY(!popupShown(app, "cameraScannerPage"));
}

// Covers which camera is started, how a change of camera is remembered, and how frames are read
// until one holds a code.
void PosPageTest::cameraPageReadsTheLiveView()
{
    auto cameras = std::make_shared<FakeCameraSource::State>();
    // The preferred camera and the remembered one differ on purpose. Starting "usb" shows that the
    // cashier's earlier choice goes before the preferred camera.
    cameras->cameras = {{"front", QStringLiteral("Câmara integrada")}, {"usb", QStringLiteral("Webcam USB")}};
    cameras->preferred = "front";
    CameraScannerModel::setCameraSourceFactory([cameras] { return std::make_unique<FakeCameraSource>(cameras); });
    PosShop fixture;
    // This computer's cashier chose the USB webcam last time.
    writeAppSetting(*fixture.shop.db(), QString::fromLatin1(CameraScannerModel::kCameraSetting),
                    QStringLiteral("{\"id\":\"usb\"}"), Timestamp::nowUtc());
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    app.click(app.find(QStringLiteral("cameraScanButton")));
    QTRY_VERIFY(popupShown(app, "cameraScannerPage"));
    QTRY_VERIFY(app.find(QStringLiteral("cameraView")) && app.read(QStringLiteral("cameraView"), "visible").toBool());
    // With a working camera the page does not offer to open a picture in its place.
    QVERIFY(!app.find(QStringLiteral("openBarcodeImage"))->isVisible());
    QTRY_COMPARE(cameras->started, QList<QByteArray>{"usb"});
    // Index 1 is the USB webcam, so the list agrees with the camera that was started.
    QCOMPARE(app.read(QStringLiteral("cameraChoice"), "currentIndex").toInt(), 1);
    QVERIFY(cameras->sink);

    // Choosing the other camera shows it and is remembered.
    app.find(QStringLiteral("cameraChoice"))->setProperty("currentIndex", 0);
    // A combo box sends activated only when a user picks an entry. Setting the index from code
    // does not, so the signal is sent by hand.
    QMetaObject::invokeMethod(app.find(QStringLiteral("cameraChoice")), "activated", Q_ARG(int, 0));
    // The list keeps the order of the starts: usb first, then front, and neither of them twice.
    QTRY_COMPARE(cameras->started, (QList<QByteArray>{"usb", "front"}));
    fixture.shop.db()->waitForIdle();
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'scanner.camera'")),
             QStringLiteral("{\"id\":\"front\"}"));

    // The desk, then the beans' label, as the camera delivers them.
    auto *scanner = app.window()->findChild<CameraScannerModel *>();
    QVERIFY(scanner);
    cameras->sink->setVideoFrame(videoFrame(cameraScene({}), QVideoFrameFormat::Format_NV12));
    // The first frame must have been read before the next is sent. It holds no code, so it is
    // counted and the page stays open.
    QTRY_COMPARE(scanner->frameReader()->framesRead(), 1);
    QVERIFY(popupShown(app, "cameraScannerPage"));
    const QVideoFrame label = videoFrame(cameraScene(zintBarcode(BARCODE_EANX, kBeans)), QVideoFrameFormat::Format_NV12);
    cameras->sink->setVideoFrame(label);
    QTRY_VERIFY(!popupShown(app, "cameraScannerPage"));
    // Finding the code also stops the camera; it must not go on running behind the closed page.
    QVERIFY(!cameras->running);
    QCOMPARE(app.find(QStringLiteral("searchInput"))->property("text").toString(), QString::fromLatin1(kBeans));
    QTRY_COMPARE(catalog(app)->products()->count(), 1);
    QCOMPARE(catalog(app)->products()->get(0).value(QStringLiteral("productId")).toString(), fixture.beans);
    QVERIFY(cart(app)->isEmpty());
}

// Two refusals that are put together from a sentence and the shop's own data: the sentence is
// expected in English, while the product names stay as they were entered.
void PosPageTest::refusalsReachTheCashierInTheirLanguage()
{
    PosShop fixture;
    // A cart from before the beans were archived.
    fixture.shop.db()->execute(QStringLiteral("UPDATE products SET deleted_at = 5 WHERE id = ?"), {fixture.beans});
    // The cart is stored before the program starts, with a product already deleted, so the opening
    // page is what has to sort it out.
    fixture.shop.setSetting(QStringLiteral("pos.active_cart"),
                            QStringLiteral("[{\"productId\":\"prod-beans\",\"quantityMilli\":1000}]"));
    AppHarness app(fixture.shop);
    app.container().theme()->setLanguage(QStringLiteral("en"));
    // The spy is connected before the page opens, since the first alert comes while the cart is
    // being restored. Argument 3 of the signal is the text of the message.
    QSignalSpy shown(app.container().alerts(), &AppAlerts::requested);
    QVERIFY(openPos(app));
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(3).toString(), QStringLiteral("Feijão manteiga 1 kg was archived and left the cart."));
    // Closed as the cashier would: the card holds the keyboard until then.
    QVERIFY(closeNewestAlert(app));

    // The rice's stock is 10: the eleventh bag is refused.
    fixture.shop.db()->execute(QStringLiteral("UPDATE inventory_balances SET quantity_milli = 1000 WHERE product_id = ?"),
                               {fixture.rice});
    // The balance was set to 1000 thousandths, which is one bag. This scan takes it, and the next
    // is refused with "Available: 1 UN".
    scan(app, QString::fromLatin1(kRice));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));
    scan(app, QString::fromLatin1(kRice));
    QTRY_COMPARE(shown.count(), 2);
    QCOMPARE(shown.at(1).at(3).toString(), QStringLiteral("Insufficient stock for Arroz Tio 5 kg. Available: 1 UN."));
}

// The payment lines and the customers of a credit sale, checked while the
// cashier splits, edits and removes lines and registers a customer.
void PosPageTest::paymentAndCustomerListsKeepTheModelRules()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openPos(app));
    scan(app, QString::fromLatin1(kRice));
    QTRY_VERIFY(app.find(QStringLiteral("cartLine:") + fixture.rice));

    PosPaymentModel *payment = checkout(app)->payment();
    StreamListModel *customers = checkout(app)->customers();
    // Both testers are attached before the payment dialog opens, so they see the lists being
    // filled as well as changed.
    QAbstractItemModelTester lineRules(payment->lines(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester customerRules(customers, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTest::keyClick(app.window(), Qt::Key_F9);
    QTRY_VERIFY(popupShown(app, "paymentDialog"));
    // Two splits make three lines, so there is a middle one to remove.
    app.click(app.find(QStringLiteral("splitPayment")));
    app.click(app.find(QStringLiteral("splitPayment")));
    QTRY_VERIFY(app.find(QStringLiteral("paymentAmount:2")));
    QCOMPARE(payment->lines()->count(), 3);
    // The middle line goes; the third one's field keeps what was typed in it.
    typeInto(app, QStringLiteral("paymentAmount:2"), QStringLiteral("25,00"));
    app.click(app.find(QStringLiteral("paymentRemove:1")));
    QTRY_COMPARE(payment->lines()->count(), 2);
    // The third line has become index 1 and still shows 25,00. A field that kept its index and not
    // its line would show the text of the removed one.
    QTRY_COMPARE(app.read(QStringLiteral("paymentAmount:1"), "text").toString(), QStringLiteral("25,00"));
    payment->setMethod(1, QStringLiteral("credit"));
    QCOMPARE(payment->lines()->get(1).value(QStringLiteral("label")).toString(), QStringLiteral("Valor em dívida"));
    // 125,00 in cash and 25,00 on credit make the 150,00 of the rice, which is what lets the sale
    // be confirmed.
    typeInto(app, QStringLiteral("paymentAmount:0"), QStringLiteral("125,00"));
    QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    app.click(app.find(QStringLiteral("paymentConfirm")));

    QTRY_VERIFY(popupShown(app, "customerDialog"));
    QCOMPARE(customers->count(), 0);
    app.click(app.find(QStringLiteral("newCustomer")));
    QTRY_VERIFY(popupShown(app, "newCustomerDialog"));
    QTRY_VERIFY(app.find(QStringLiteral("newCustomerName"))->hasActiveFocus());
    typeInto(app, QStringLiteral("newCustomerName"), QStringLiteral("Rui Tembe"));
    app.click(app.find(QStringLiteral("newCustomerSave")));
    QTRY_VERIFY(!popupShown(app, "newCustomerDialog"));
    QTRY_COMPARE(customers->count(), 1);
    QCOMPARE(customers->get(0).value(QStringLiteral("label")).toString(), QStringLiteral("Rui Tembe"));
    app.click(app.find(QStringLiteral("newCustomer")));
    QTRY_VERIFY(popupShown(app, "newCustomerDialog"));
    // A field chosen while the dialog still opens keeps the keys once it has opened.
    QQuickItem *phone = app.find(QStringLiteral("newCustomerPhone"));
    // The dialog gives the name field the focus when it opens. That must not take the keys back
    // from a user who has already gone to the phone.
    phone->forceActiveFocus();
    QObject *dialog = app.currentPage()->findChild<QObject *>(QStringLiteral("newCustomerDialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(phone->hasActiveFocus());
    typeInto(app, QStringLiteral("newCustomerName"), QStringLiteral("Ana Chissano"));
    app.click(app.find(QStringLiteral("newCustomerSave")));
    QTRY_VERIFY(!popupShown(app, "newCustomerDialog"));
    QTRY_COMPARE(customers->count(), 2);
    // The customer just registered is the one selected, even with another already in the list.
    QTRY_COMPARE(app.read(QStringLiteral("customerPicker"), "currentText").toString(), QStringLiteral("Ana Chissano"));
    app.click(app.find(QStringLiteral("customerCancel")));
    QTRY_VERIFY(!popupShown(app, "customerDialog"));
}

// The new customer's two fields say what they hold, to the eye and to a screen
// reader, in the cashier's language.
void PosPageTest::newCustomerFieldsAreNamedInTheCashiersLanguage()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(atPaymentInEnglish(app, fixture));
    checkout(app)->payment()->setMethod(0, QStringLiteral("credit"));
    QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    app.click(app.find(QStringLiteral("paymentConfirm")));
    QTRY_VERIFY(popupShown(app, "customerDialog"));
    app.click(app.find(QStringLiteral("newCustomer")));
    QTRY_VERIFY(popupShown(app, "newCustomerDialog"));
    // One name serves both checks: the placeholder for the eye and the accessible name for a
    // screen reader.
    const struct { const char *field, *name; } fields[] = {{"newCustomerName", "Name"}, {"newCustomerPhone", "Phone"}};
    for (const auto &f : fields) {
        QQuickItem *field = app.find(QString::fromLatin1(f.field));
        QCOMPARE(field->property("placeholderText").toString(), QString::fromLatin1(f.name));
        // Gives null when an item offers nothing to a screen reader, so the pointer is checked
        // before the name is read from it.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromLatin1(f.name));
    }
    app.click(app.find(QStringLiteral("newCustomerSave")));
    QTRY_VERIFY(!popupShown(app, "newCustomerDialog"));
    app.click(app.find(QStringLiteral("customerCancel")));
    QTRY_VERIFY(!popupShown(app, "customerDialog"));
}

// The payment methods read in the cashier's language, as the sale's page
// names them afterwards; they were Portuguese in English.
void PosPageTest::paymentMethodsAreNamedInTheCashiersLanguage()
{
    PosShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(atPaymentInEnglish(app, fixture));
    QQuickItem *method = app.find(QStringLiteral("paymentMethod:0"));
    QVERIFY(method);
    // The order counts, as the entries are compared by index. A new method needs its name here in
    // the same place as in the list.
    const QStringList english = {QStringLiteral("Cash"),   QStringLiteral("Card"),  QStringLiteral("Bank transfer"),
                                 QStringLiteral("M-Pesa"), QStringLiteral("e-Mola"), QStringLiteral("mKesh"),
                                 QStringLiteral("Credit"), QStringLiteral("Other")};
    QCOMPARE(method->property("count").toInt(), english.size());
    for (int i = 0; i < english.size(); ++i) {
        QString text;
        // The text is asked from the box by index, so all the names are read without opening the
        // list or changing the choice.
        QVERIFY(QMetaObject::invokeMethod(method, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i)));
        QCOMPARE(text, english.at(i));
    }
    QCOMPARE(method->property("displayText").toString(), QStringLiteral("Cash"));
    // The method is set by its code, "card", which is the same in every language; only the text
    // shown for it is translated.
    checkout(app)->payment()->setMethod(0, QStringLiteral("card"));
    QTRY_COMPARE(method->property("displayText").toString(), QStringLiteral("Card"));

    // The language changes while the dialog is open. The shown text has to follow at once and the
    // chosen method has to stay the same.
    app.container().theme()->setLanguage(QStringLiteral("pt"));
    QTRY_COMPARE(method->property("displayText").toString(), QStringLiteral("Cartão"));
    app.click(app.find(QStringLiteral("paymentCancel")));
    QTRY_VERIFY(!popupShown(app, "paymentDialog"));
}

// Makes the application object and runs the private slots in the order of their declaration. The
// moc file is included below because the class with Q_OBJECT is declared in a source file and not
// in a header.
QTEST_MAIN(PosPageTest)
#include "test_pos_page.moc"
