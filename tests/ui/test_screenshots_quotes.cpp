// Pictures of the quotes list, a document and each of their dialogs at the
// three widths in both languages, written to <build>/tests/screenshots (or
// KORVANE_SCREENSHOT_DIR) for looking at; the test checks that rows, cards
// and dialogs lie inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/quotes/domain/quote_service.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Creates four documents through QuoteService, turns one of them into a sale, and then shows them
// in the app. quotes() does all the work for one width and language: seed, list, detail page with
// its dialogs, the converted document, and an id that does not exist. Its lambdas open, save and
// close the dialogs. Each dialog is left with Escape, because later steps need the same document
// unchanged.
class QuoteScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void quotes_data();
    void quotes();

private:
    QString folder_;
};

void QuoteScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    // When this fails, Qt Test skips the test rows, so no picture is attempted without a folder.
    QVERIFY(QDir().mkpath(folder_));
}

void QuoteScreenshotsTest::cleanup()
{
    // Also catches messages raised on the page for an unknown quote, which must cope without one.
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void QuoteScreenshotsTest::quotes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (int width : {600, 900, 1280}) {
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
    }
}

namespace {

// Takes the window size as numbers and checks all four edges with no tolerance. The item must not
// be null.
bool inside(QQuickItem *item, int width, int height)
{
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.left() >= 0 && box.top() >= 0 && box.right() <= width && box.bottom() <= height;
}

} // namespace

void QuoteScreenshotsTest::quotes()
{
    QFETCH(int, width);
    QFETCH(QString, language);

    ShopFixture shop;
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const QString user = shop.addUser(QStringLiteral("Ana Gomes"),
                                      shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    shop.storeSession(user);
    auto db = shop.db();
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                {shop.companyId()});
    struct Seed {
        const char *id;
        const char *name;
        qint64 price;
    };
    // The first name is far longer than the others and belongs to the document shown in detail, so
    // wrapping or cutting is put to the test at 600.
    const Seed products[] = {
        {"p-oil", "Óleo de cozinha vegetal refinado, garrafa de 1 litro, caixa de 12 unidades", 215050},
        {"p-rice", "Arroz agulha 5 kg", 45000},
        {"p-sugar", "Açúcar castanho 1 kg", 9500},
    };
    for (const Seed &p : products) {
        // The cost is half the price, for example 22500 for the rice.
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "cost_minor, sale_minor) VALUES (?, 1, 1, 'device-abcd', ?, ?, ?, ?)"),
                    {QString::fromLatin1(p.id), shop.companyId(), QString::fromUtf8(p.name), p.price / 2, p.price});
        db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                                   "VALUES (?, 'wh-1', 1000000, 1)"),
                    {QString::fromLatin1(p.id)});
    }
    QuoteService service(*db);
    // Makes a document with a single line at the product's list price and returns its id, which
    // the routes below are built from.
    auto make = [&](const char *kind, const Seed &p, qint64 quantityMilli) {
        return service
            .create(shop.companyId(), QStringLiteral("device-abcd"), QString::fromLatin1(kind),
                    {{QString::fromLatin1(p.id), QString::fromUtf8(p.name), quantityMilli, p.price}}, user,
                    QStringLiteral("wh-1"))
            .value();
    };
    make("budget", products[1], 3000);
    // 12 at 9500 is 114000, exactly the cash payment used to convert it below.
    const QString sold = make("quote", products[2], 12000);
    make("budget", products[2], 1500);
    // This one stays unsold, so its page still offers the convert button. 24 at 215050 comes to
    // 5161200.
    const QString shown = make("quote", products[0], 24000);
    PosPaymentRecord cash;
    cash.payments.push_back({QStringLiteral("cash"), 114000, std::nullopt});
    // convert() takes the whole row, while make() returns only the id, so the row is read back. It
    // was created just above, so a result is expected.
    const Quote toSell = *db->selectRow(db->quotes(), QStringLiteral("WHERE id = ?"), {sold});
    QVERIFY(service.convert(toSell, cash, std::nullopt, user).isSuccess());

    AppHarness app(shop);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);
    auto save = [&](const QString &scene) {
        const QImage image = grabSettled(app.window());
        QVERIFY(!image.isNull());
        image.save(QDir(folder_).filePath(QStringLiteral("quotes-%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    };
    // Waits in two steps: the popup is shown, then its "opened" property is true, which Qt sets
    // only when the enter transition is over. Measured earlier, the box could still be moving or
    // growing. The 800 is the height given to resize() above.
    auto openDialog = [&](const char *button, const char *dialog) {
        app.click(app.find(QString::fromLatin1(button)));
        QTRY_VERIFY(popupShown(app, dialog));
        QObject *popup = app.currentPage()->findChild<QObject *>(QString::fromLatin1(dialog));
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *box = qvariant_cast<QQuickItem *>(popup->property("contentItem"));
        QVERIFY(box && inside(box, width, 800));
    };
    auto closeDialog = [&](const char *dialog) {
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTRY_VERIFY(!popupShown(app, dialog));
    };

    app.go(QStringLiteral("/quotes"));
    QVERIFY(app.waitForPage(QStringLiteral("QuotesPage")));
    // Matches by the start of the name and expects the four documents made above; adding one means
    // changing this number.
    QTRY_COMPARE(app.findAll(QStringLiteral("quoteRow:")).size(), 4);
    // Height counts here too, so all four rows have to fit without scrolling.
    for (QQuickItem *row : app.findAll(QStringLiteral("quoteRow:")))
        QVERIFY(inside(row, width, 800));
    save(QStringLiteral("list"));

    openDialog("newQuoteButton", "newQuoteDialog");
    save(QStringLiteral("create"));
    closeDialog("newQuoteDialog");

    app.go(QStringLiteral("/quotes/") + shown);
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("quoteLine:0")));
    // The convert button is in the list because the payment dialog is opened from it further down.
    for (const char *card : {"infoKind", "infoStatus", "infoDate", "infoTotal", "quoteLine:0", "convertQuote"})
        QVERIFY2(inside(app.find(QString::fromLatin1(card)), width, 800), card);
    save(QStringLiteral("detail"));

    openDialog("editQuote", "editQuoteDialog");
    save(QStringLiteral("edit"));
    closeDialog("editQuoteDialog");

    // Escape declines the question; the document must survive for the payment dialog that follows.
    openDialog("deleteQuote", "deleteQuoteDialog");
    save(QStringLiteral("delete"));
    closeDialog("deleteQuoteDialog");

    openDialog("convertQuote", "paymentDialog");
    save(QStringLiteral("payment"));
    closeDialog("paymentDialog");

    // The document converted before the app started. Its page shows the sale, which is why that
    // item is awaited rather than a line.
    app.go(QStringLiteral("/quotes/") + sold);
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("infoSale")) && app.find(QStringLiteral("infoSale"))->isVisible());
    save(QStringLiteral("converted"));

    // An unknown id still opens the detail page, which then has to show its not-found text.
    app.go(QStringLiteral("/quotes/no-such-quote"));
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("quoteNotFound")) && app.find(QStringLiteral("quoteNotFound"))->isVisible());
    save(QStringLiteral("notfound"));
}

QTEST_MAIN(QuoteScreenshotsTest)
#include "test_screenshots_quotes.moc"
