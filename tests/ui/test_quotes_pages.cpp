// The quotes list and detail driven as a shop user drives them: clicks, typed
// quantities and keys; the outcome is read back from the database file and
// from the pages.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/utils/money.h"
#include "features/products/domain/product_catalog.h"
#include "features/quotes/domain/quote_service.h"
#include "features/quotes/presentation/quote_detail_model.h"
#include "ui/support/hurried_user.h"
#include "ui/support/ui_test_support.h"

#include <QDateTime>
#include <QQuickItem>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A shop with one warehouse and two products. The signed-in seller is not
// the first user, so a document made "by the first user" would show.
struct QuoteShop {
    // Declared first, so it exists before the constructor body adds rows to it, and each QuoteShop
    // brings its own.
    ShopFixture shop;
    QString rice = QStringLiteral("prod-rice");
    QString beans = QStringLiteral("prod-beans");
    // The id of the user who is signed in, set by the constructor and compared with the created_by
    // of quotes and sales.
    QString seller;

    // Builds the shop in the order its rows depend on one another: the company, the users with
    // their roles, the session, the warehouse, then the products with stock in it. The codes limit
    // the signed-in seller alone; the first user has all the permissions whatever is passed.
    explicit QuoteShop(const QStringList &codes = allPermissionCodes())
    {
        shop.addCompany(QStringLiteral("Mercearia Tembe"));
        shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
        seller = shop.addUser(QStringLiteral("Rui Sitoe"), shop.addRole(QStringLiteral("Balcão"), codes));
        // The session is stored before an AppHarness is made on this shop, so the application
        // starts with the seller signed in.
        shop.storeSession(seller);
        auto db = shop.db();
        db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                                   "VALUES ('wh-1', 1, 1, 'device-abcd', ?, 'Loja', 'A01')"),
                    {shop.companyId()});
        // Prices are in hundredths and stock in thousandths: rice sells at 150,00 with 10 units in
        // stock, beans at 80,00 with 5.
        addProduct(rice, QStringLiteral("Arroz Tio 5 kg"), 15000, 10000);
        addProduct(beans, QStringLiteral("Feijão manteiga 1 kg"), 8000, 5000);
    }

    // Inserts a product with its stock in wh-1, so the warehouse must exist first. The cost is
    // half the price. Without a unit id the unit stays null, and such a product is sold in whole
    // units: 2,5 of rice is refused in the tests below, while sugar, given a unit with three
    // decimals, takes it.
    void addProduct(const QString &id, const QString &name, qint64 price, qint64 stock,
                    const SqlValue &unitId = SqlValue())
    {
        auto db = shop.db();
        db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name, "
                                   "cost_minor, sale_minor, unit_id) VALUES (?, 1, 1, 'device-abcd', ?, ?, ?, ?, ?)"),
                    {id, shop.companyId(), name, price / 2, price, unitId});
        db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                                   "VALUES (?, 'wh-1', ?, 1)"),
                    {id, stock});
    }

    // Reads the document afresh at each call, so a copy kept from earlier does not follow later
    // changes and has to be fetched again. The result is dereferenced directly: the number must
    // belong to a stored quote.
    Quote quote(const QString &number) const
    {
        return *shop.db()->selectRow(shop.db()->quotes(), QStringLiteral("WHERE document_number = ?"), {number});
    }
};

// Dialogs are popups, not items: found under the page that owns them.
QObject *popupOf(AppHarness &app, const char *objectName)
{
    QQuickItem *page = app.currentPage();
    QObject *popup = page ? page->findChild<QObject *>(QString::fromLatin1(objectName)) : nullptr;
    // qFatal ends the whole test program, so callers first wait for popupShown and look the popup
    // up afterwards. The pointer may be kept while the page lives: the tests go on using it after
    // the dialog was closed and opened again.
    if (!popup)
        qFatal("no popup %s", objectName);
    return popup;
}

// The app bar lays out its actions a frame after they show.
bool insideWindow(AppHarness &app, QQuickItem *item)
{
    if (!item)
        return false;
    // Checks the sides alone, in scene coordinates, because the actions of the app bar shift along
    // its width. A click sent too early would land beside the button.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.left() >= 0 && box.right() <= app.window()->width();
}

// A missing item reads as an empty text, so the function can be polled while a page is still being
// built.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// What the open form says under its fields.
QString formError(AppHarness &app)
{
    // More than one form may hold such a label, and hidden ones can keep their text, so the first
    // visible label counts. An empty answer means that no refusal is shown.
    for (QQuickItem *label : app.findAll(QStringLiteral("dialogError")))
        if (label->isVisible())
            return textOf(label);
    return QString();
}

} // namespace

// Each test makes its own QuoteShop and an AppHarness on it, so the class holds helpers and no
// state. The helpers work with real clicks and keys and wait for each step to settle before the
// next; the tests then compare the form, the alerts and the stored rows. A failed check inside a
// void helper is recorded but leaves just that helper, and the test calling it goes on.
class QuotesPagesTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }

    void makeEditAndConvert();
    void deletedDocumentLeavesTheList();
    void unknownIdSaysNotFound();
    void refusedCreationWritesNothing();
    void doubleClickLeavesOneForm();
    void editMadeElsewhereIsRefused();
    void sellingNeedsThePermission();
    void offersProductsStillSoldByTheirUnits();

private:
    bool openList(AppHarness &app);
    void typeInto(AppHarness &app, const QString &objectName, const QString &text);
    // Picks the entry of a drop-down by keys: open it, step down, Enter.
    void choose(AppHarness &app, const QString &objectName, int steps);
    // Picks a product in the open dialog: part of its name typed, its match clicked.
    void pickProduct(AppHarness &app, const QString &search, const QString &name);
    // The newest alert's message, closed with its button.
    QString takeAlert(AppHarness &app);
    // Without a product name the dialog's first product stays chosen.
    void create(AppHarness &app, int kindSteps, const QString &product, const QString &quantity);
    QString infoValue(AppHarness &app, const QString &card);
};

// The window gets its size before the page is opened, so the page is laid out for that width from
// the start.
bool QuotesPagesTest::openList(AppHarness &app)
{
    app.resize(1280, 800);
    app.go(QStringLiteral("/quotes"));
    return app.waitForPage(QStringLiteral("QuotesPage"));
}

// Replaces the whole content of a field: click, wait for the focus, select all, delete, type. The
// keys go to the window and not to the field, so typing before the focus has arrived would put the
// text elsewhere.
void QuotesPagesTest::typeInto(AppHarness &app, const QString &objectName, const QString &text)
{
    QQuickItem *field = app.find(objectName);
    QVERIFY2(field, qPrintable(objectName));
    app.click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app.window(), Qt::Key_Backspace);
    typeText(app.window(), text);
    // Waits until the field holds the full text, so that a confirmation sent next can't overtake
    // the typing.
    QTRY_COMPARE(field->property("text").toString(), text);
}

void QuotesPagesTest::choose(AppHarness &app, const QString &objectName, int steps)
{
    QQuickItem *box = app.find(objectName);
    QVERIFY2(box, qPrintable(objectName));
    // The steps count from the entry now chosen, and a negative number goes up. With the kind at
    // index 0, 1 step reaches the estimate at index 1, and -1 from there leads back to the
    // quotation.
    const int target = box->property("currentIndex").toInt() + steps;
    box->forceActiveFocus();
    QTRY_VERIFY(box->hasActiveFocus());
    QTest::keyClick(app.window(), Qt::Key_Space);
    QObject *popup = box->property("popup").value<QObject *>();
    // The list has to be fully open before the arrow keys are sent, because on a closed box they
    // would not move through the popup's entries.
    QTRY_VERIFY(popup && popup->property("opened").toBool());
    for (int i = 0; i < std::abs(steps); ++i)
        QTest::keyClick(app.window(), steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_VERIFY(!popup->property("visible").toBool());
    // Comparing the index at the end catches a step that was lost or that ran against the end of
    // the list.
    QTRY_COMPARE(box->property("currentIndex").toInt(), target);
}

void QuotesPagesTest::pickProduct(AppHarness &app, const QString &search, const QString &name)
{
    retype(app, QStringLiteral("productSearch"), search);
    // The match is looked up again on each try instead of being kept, since the search may replace
    // the items of the list while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("productMatch:") + name)
                                 && app.find(QStringLiteral("productMatch:") + name)->isVisible(),
                             30000);
    app.click(app.find(QStringLiteral("productMatch:") + name));
    // Waits until the field itself has taken the product. The click alone doesn't tell that a
    // quantity typed next will be judged by the new product's unit.
    QTRY_COMPARE(app.read(QStringLiteral("quoteProductField"), "productName").toString(), name);
}

// Returns a marker text when no alert comes or when it won't close. The caller compares the result
// with the message it expects, so the marker shows up in the failure. Closing the alert keeps it
// from being taken for the next one.
QString QuotesPagesTest::takeAlert(AppHarness &app)
{
    if (!QTest::qWaitFor([&] { return !newestAlertMessage(app).isEmpty(); }, kWaitMs))
        return QStringLiteral("<no alert>");
    const QString message = newestAlertMessage(app);
    if (!closeNewestAlert(app))
        return QStringLiteral("<alert stayed open>");
    return message;
}

// Makes a document through the dialog and returns once the dialog has closed. That does not mean
// it was stored: the caller reads the alert to learn the outcome, and one test uses this for a
// creation that is refused afterwards.
void QuotesPagesTest::create(AppHarness &app, int kindSteps, const QString &product, const QString &quantity)
{
    app.click(app.find(QStringLiteral("newQuoteButton")));
    // Shown comes before opened: the popup must exist before popupOf looks for it, and it must
    // have finished opening before it is sent keys.
    QTRY_VERIFY(popupShown(app, "newQuoteDialog"));
    QTRY_VERIFY(popupOf(app, "newQuoteDialog")->property("opened").toBool());
    // The dialog opens on a quotation of one unit of the first product by name.
    QCOMPARE(textOf(app.find(QStringLiteral("quoteQuantityField"))), QStringLiteral("1"));
    QCOMPARE(app.find(QStringLiteral("quoteKindField"))->property("currentValue").toString(), QStringLiteral("quote"));
    QTRY_COMPARE(app.read(QStringLiteral("quoteProductField"), "productName").toString(),
                 QStringLiteral("Arroz Tio 5 kg"));
    if (kindSteps > 0)
        choose(app, QStringLiteral("quoteKindField"), kindSteps);
    // The first word of the name serves as the search, "Feijão" for the beans, and the match is
    // then picked by its full name.
    if (!product.isEmpty())
        pickProduct(app, product.section(QLatin1Char(' '), 0, 0), product);
    // The quantity is typed last because typeInto leaves the focus in its field, and the Enter
    // that follows confirms the form from there.
    typeInto(app, QStringLiteral("quoteQuantityField"), quantity);
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_VERIFY(!popupShown(app, "newQuoteDialog"));
}

QString QuotesPagesTest::infoValue(AppHarness &app, const QString &card)
{
    QQuickItem *item = app.find(card);
    if (!item)
        return QString();
    // Returns at the first child with that name, so a card is expected to hold one value. A
    // missing card or value gives an empty text, which lets callers poll it.
    for (QQuickItem *child : item->findChildren<QQuickItem *>(QStringLiteral("infoValue")))
        return textOf(child);
    return QString();
}

// Takes a quotation through its whole life: made, edited after one refusal, converted into a sale
// and shown as converted. An estimate made beside it has to stay a draft, which shows that the
// conversion touches its own document alone.
void QuotesPagesTest::makeEditAndConvert()
{
    QuoteShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openList(app));
    QTRY_VERIFY(app.find(QStringLiteral("quotesEmpty")) && app.find(QStringLiteral("quotesEmpty"))->isVisible());

    // A quotation of two bags of rice.
    create(app, 0, {}, QStringLiteral("2"));
    QCOMPARE(takeAlert(app), QStringLiteral("Cotação guardada com sucesso."));
    // An estimate of three packs of beans.
    create(app, 1, QStringLiteral("Feijão manteiga 1 kg"), QStringLiteral("3"));
    QCOMPARE(takeAlert(app), QStringLiteral("Orçamento guardado com sucesso."));

    // The year in the document numbers is taken in UTC, while the dates compared with the page are
    // local.
    const QString year = QString::number(QDateTime::currentDateTimeUtc().date().year());
    // The two kinds are numbered apart: both documents are the first of their kind, so both end in
    // 000001.
    const QString cot = QStringLiteral("COT-%1-000001-DEVI").arg(year);
    const QString orc = QStringLiteral("ORC-%1-000001-DEVI").arg(year);
    // Two units at 15000 make 30000, and three at 8000 make 24000 for the estimate below.
    QCOMPARE(fixture.quote(cot).totalMinor, qint64(30000));
    QCOMPARE(fixture.quote(orc).totalMinor, qint64(24000));
    QCOMPARE(fixture.quote(orc).kind, QStringLiteral("budget"));
    // The seller is the second user, so a document credited to whoever comes first in the table
    // would fail here.
    QCOMPARE(fixture.quote(cot).createdBy, fixture.seller);
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT product_id || ' ' || quantity_milli FROM quote_items WHERE quote_id = ?"),
                          {fixture.quote(orc).id}),
             QStringLiteral("prod-beans 3000"));

    // Both in the list, newest first, with their labels and totals.
    QTRY_COMPARE(app.findAll(QStringLiteral("quoteRow:")).size(), 2);
    const QString today = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(textOf(app.find(QStringLiteral("quoteSubtitle:") + cot)), QStringLiteral("Cotação · Rascunho · ") + today);
    QCOMPARE(textOf(app.find(QStringLiteral("quoteSubtitle:") + orc)), QStringLiteral("Orçamento · Rascunho · ") + today);
    QCOMPARE(textOf(app.find(QStringLiteral("quoteTotal:") + cot)), QStringLiteral("300,00 MT"));
    QVERIFY(!app.find(QStringLiteral("quotesEmpty"))->isVisible());

    // The quotation's page.
    app.click(app.find(QStringLiteral("quoteRow:") + cot));
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_COMPARE(textOf(app.find(QStringLiteral("appBarTitle"))), cot);
    QCOMPARE(infoValue(app, QStringLiteral("infoKind")), QStringLiteral("Cotação"));
    QCOMPARE(infoValue(app, QStringLiteral("infoStatus")), QStringLiteral("Rascunho"));
    QCOMPARE(infoValue(app, QStringLiteral("infoDate")), today);
    QCOMPARE(infoValue(app, QStringLiteral("infoTotal")), QStringLiteral("300,00 MT"));
    QCOMPARE(textOf(app.find(QStringLiteral("quoteLineDetail:0"))), QStringLiteral("2 × 150,00 MT"));

    // Edit the line: 2,5 bags are refused (a sale of them could not be
    // returned or delivered), 3 taken. The title follows the kind chosen.
    QTRY_VERIFY(insideWindow(app, app.find(QStringLiteral("editQuote"))));
    app.click(app.find(QStringLiteral("editQuote")));
    QTRY_VERIFY(popupShown(app, "editQuoteDialog"));
    // The same popup object is read three times, because its title must change while it is open,
    // as soon as another kind is chosen.
    QObject *edit = popupOf(app, "editQuoteDialog");
    QTRY_VERIFY(edit->property("opened").toBool());
    QCOMPARE(edit->property("title").toString(), QStringLiteral("Editar cotação"));
    QCOMPARE(textOf(app.find(QStringLiteral("quoteQuantityField"))), QStringLiteral("2"));
    // It opens on the line's own product, shown in the search.
    QCOMPARE(app.read(QStringLiteral("quoteProductField"), "productId").toString(), fixture.rice);
    QCOMPARE(textOf(app.find(QStringLiteral("productSearch"))), QStringLiteral("Arroz Tio 5 kg"));
    choose(app, QStringLiteral("quoteKindField"), 1);
    QCOMPARE(edit->property("title").toString(), QStringLiteral("Editar orçamento"));
    // Steps back to the quotation, so the kind ends where it began. The check after the save
    // confirms that the detour left no trace in the stored document.
    choose(app, QStringLiteral("quoteKindField"), -1);
    QCOMPARE(edit->property("title").toString(), QStringLiteral("Editar cotação"));
    typeInto(app, QStringLiteral("quoteQuantityField"), QStringLiteral("2,5"));
    app.click(app.find(QStringLiteral("dialogAccept")));
    // Said in the form, which stays as typed.
    QTRY_COMPARE(formError(app), QStringLiteral("Esta unidade aceita apenas quantidades inteiras."));
    QVERIFY(popupShown(app, "editQuoteDialog"));
    QCOMPARE(textOf(app.find(QStringLiteral("quoteQuantityField"))), QStringLiteral("2,5"));
    QCOMPARE(newestAlertMessage(app), QString());
    // Version 1 is the document as it was created. A refused edit must not raise it, and the
    // accepted one below takes it to 2.
    QCOMPARE(fixture.quote(cot).version, qint64(1));
    typeInto(app, QStringLiteral("quoteQuantityField"), QStringLiteral("3"));
    app.click(app.find(QStringLiteral("dialogAccept")));
    QTRY_VERIFY(!popupShown(app, "editQuoteDialog"));
    QCOMPARE(takeAlert(app), QStringLiteral("Documento atualizado."));

    // Read again after the save: three units at 15000 now make 45000.
    Quote quote = fixture.quote(cot);
    QCOMPARE(quote.totalMinor, qint64(45000));
    QCOMPARE(quote.version, qint64(2));
    QCOMPARE(quote.kind, QStringLiteral("quote"));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT quantity_milli FROM quote_items WHERE quote_id = ?"), {quote.id}),
             QStringLiteral("3000"));
    QTRY_COMPARE(infoValue(app, QStringLiteral("infoTotal")), QStringLiteral("450,00 MT"));
    QCOMPARE(textOf(app.find(QStringLiteral("quoteLineDetail:0"))), QStringLiteral("3 × 150,00 MT"));

    // Convert it: 500,00 in cash for 450,00.
    app.click(app.find(QStringLiteral("convertQuote")));
    QTRY_VERIFY(popupShown(app, "paymentDialog"));
    // The payment opens with the full total already entered. Typing 500,00 over it is what
    // produces change.
    QTRY_COMPARE(textOf(app.find(QStringLiteral("paymentAmount:0"))), QStringLiteral("450,00"));
    typeInto(app, QStringLiteral("paymentAmount:0"), QStringLiteral("500,00"));
    QTRY_VERIFY(app.find(QStringLiteral("paymentConfirm"))->isEnabled());
    app.click(app.find(QStringLiteral("paymentConfirm")));
    // Converting writes the sale, its stock and the quote's new state, so this wait has a longer
    // limit than usual. The change is 500,00 less 450,00.
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(app, "changeDialog"), 30000);
    QCOMPARE(textOf(app.find(QStringLiteral("changeAmount"))), QStringLiteral("50,00 MT"));
    const QString sale = fixture.shop.text(QStringLiteral("SELECT document_number FROM sales"));
    QCOMPARE(sale, QStringLiteral("VEN-%1-000001-DEVI").arg(year));
    // No cash register is open in this shop. The sale still goes through, and the message has to
    // say that no cash movement was recorded for it.
    QCOMPARE(textOf(app.find(QStringLiteral("changeMessage"))),
             QStringLiteral("Venda %1 concluída.\n\nNão há caixa aberto no armazém Loja neste computador: a venda foi "
                            "registada sem movimento de caixa.")
                 .arg(sale));
    app.click(app.find(QStringLiteral("changeDelivered")));
    QTRY_VERIFY(!popupShown(app, "changeDialog"));

    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
    // The sale is worth the quote's total of 45000 and not the 50000 handed over.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT total_minor FROM sales")), 45000);
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT status FROM sales")), QStringLiteral("paid"));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT created_by FROM sales")), fixture.seller);
    // The 10 units in stock less the 3 sold leave 7000. Making and editing the quotation moved no
    // stock, or the figure would be lower.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = ?"),
                             {fixture.rice}),
             7000);
    quote = fixture.quote(cot);
    QCOMPARE(quote.status, QStringLiteral("converted"));
    // The quote keeps the id of its sale, while the page shows the sale's document number instead.
    QCOMPARE(quote.convertedSaleId, std::optional<QString>(fixture.shop.text(QStringLiteral("SELECT id FROM sales"))));
    QCOMPARE(fixture.quote(orc).status, QStringLiteral("draft"));

    // The page follows: converted, with its sale; no second conversion or edit.
    QTRY_COMPARE(infoValue(app, QStringLiteral("infoStatus")), QStringLiteral("Convertido"));
    QCOMPARE(infoValue(app, QStringLiteral("infoSale")), sale);
    // The buttons are still in the page and merely hidden, so their visibility is checked rather
    // than their absence.
    QVERIFY(!app.find(QStringLiteral("convertQuote"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("editQuote"))->isVisible());

    // Back in the list the status shows too.
    app.click(app.find(QStringLiteral("appBarBack")));
    QVERIFY(app.waitForPage(QStringLiteral("QuotesPage")));
    QTRY_COMPARE(textOf(app.find(QStringLiteral("quoteSubtitle:") + cot)), QStringLiteral("Cotação · Convertido · ") + today);
}

// Deletion is asked for twice, first cancelled and then confirmed. The row stays in the table with
// deleted_at set, so the list drops the document while its own address can still open it.
void QuotesPagesTest::deletedDocumentLeavesTheList()
{
    QuoteShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openList(app));
    create(app, 1, {}, QStringLiteral("1"));
    QCOMPARE(takeAlert(app), QStringLiteral("Orçamento guardado com sucesso."));
    QTRY_COMPARE(app.findAll(QStringLiteral("quoteRow:")).size(), 1);
    const QString number = fixture.shop.text(QStringLiteral("SELECT document_number FROM quotes"));
    app.click(app.find(QStringLiteral("quoteRow:") + number));
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("deleteQuote"))->isVisible());

    // Asked first; "Cancelar" keeps it.
    app.click(app.find(QStringLiteral("deleteQuote")));
    QTRY_VERIFY(popupShown(app, "deleteQuoteDialog"));
    // The pointer is taken once and used again for the second question, as the page keeps the same
    // popup.
    QObject *ask = popupOf(app, "deleteQuoteDialog");
    QCOMPARE(ask->property("title").toString(), QStringLiteral("Apagar orçamento?"));
    QTRY_VERIFY(ask->property("opened").toBool());
    app.click(app.find(QStringLiteral("destructiveCancel")));
    QTRY_VERIFY(!popupShown(app, "deleteQuoteDialog"));
    // That nothing happens can't be polled for. The short pause gives a wrongly started deletion
    // the time to reach the table before the row is read.
    QTest::qWait(100);
    QVERIFY(fixture.shop.text(QStringLiteral("SELECT deleted_at FROM quotes")).isEmpty());

    app.click(app.find(QStringLiteral("deleteQuote")));
    // Waits for opened before confirming: the dialog was closed a moment ago, and the click must
    // reach its button rather than the page behind it.
    QTRY_VERIFY(ask->property("opened").toBool());
    app.click(app.find(QStringLiteral("destructiveConfirm")));
    QVERIFY(app.waitForPage(QStringLiteral("QuotesPage")));
    QTRY_VERIFY(app.find(QStringLiteral("quotesEmpty")) && app.find(QStringLiteral("quotesEmpty"))->isVisible());
    QVERIFY(!fixture.shop.text(QStringLiteral("SELECT deleted_at FROM quotes")).isEmpty());
    // Other operations on the quote, such as its creation, may be queued as well. Sorting by rowid
    // downwards puts the latest first, and that one has to be the deletion.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT operation FROM sync_operations WHERE entity_type = 'quote' "
                                         "ORDER BY rowid DESC")),
             QStringLiteral("DELETE"));

    // Its address still shows it, marked as deleted.
    app.go(QStringLiteral("/quotes/") + fixture.shop.text(QStringLiteral("SELECT id FROM quotes")));
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("quoteArchivedNote")) && app.find(QStringLiteral("quoteArchivedNote"))->isVisible());
    QCOMPARE(textOf(app.find(QStringLiteral("appBarTitle"))), number);
}

void QuotesPagesTest::unknownIdSaysNotFound()
{
    QuoteShop fixture;
    AppHarness app(fixture.shop);
    app.resize(900, 800);
    app.go(QStringLiteral("/quotes/no-such-quote"));
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    // An unknown id opens the detail page and is answered there, with a way back to the list. The
    // actions stay hidden because there is no document for them to work on.
    QTRY_VERIFY(app.find(QStringLiteral("quoteNotFound")) && app.find(QStringLiteral("quoteNotFound"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("editQuote"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("deleteQuote"))->isVisible());
    app.click(app.find(QStringLiteral("backToQuotes")));
    QVERIFY(app.waitForPage(QStringLiteral("QuotesPage")));
}

// A quantity that is not a quantity of the product's unit above zero, or a
// shop without an active product, is refused in words; no document and no
// number is taken. A quantity is refused in the form, which keeps all that
// was typed and chosen, so the user mends only the quantity.
void QuotesPagesTest::refusedCreationWritesNothing()
{
    QuoteShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openList(app));
    // The pairs are the text typed and the answer expected. 1.500 may mean fifteen hundred or one
    // and a half, so it is refused as ambiguous; 0 can be read but is no valid quantity; -1 and
    // letters get the same message.
    const std::pair<QString, QString> refused[] = {
        {QStringLiteral("2,5"), QStringLiteral("Esta unidade aceita apenas quantidades inteiras.")},
        {QStringLiteral("1.500"), QString::fromUtf8(kAmbiguousQuantityMessage)},
        {QStringLiteral("0"), QStringLiteral("Informe uma quantidade válida.")},
        {QStringLiteral("-1"), QStringLiteral("Quantidade inválida.")},
        {QStringLiteral("dois"), QStringLiteral("Quantidade inválida.")},
    };
    app.click(app.find(QStringLiteral("newQuoteButton")));
    QTRY_VERIFY(popupShown(app, "newQuoteDialog"));
    QObject *form = popupOf(app, "newQuoteDialog");
    QTRY_VERIFY(form->property("opened").toBool());
    // Kind and product are moved off their defaults before the first refusal. A form that was
    // reset would show a quotation of rice again, and the checks in the loop would notice.
    choose(app, QStringLiteral("quoteKindField"), 1);
    pickProduct(app, QStringLiteral("feij"), QStringLiteral("Feijão manteiga 1 kg"));
    // All the refusals happen in one form that is never closed, so each round also shows that the
    // one before left the form usable.
    for (const auto &[typed, message] : refused) {
        typeInto(app, QStringLiteral("quoteQuantityField"), typed);
        QTest::keyClick(app.window(), Qt::Key_Return);
        // Two refusals in a row may say the same: the answer is in once
        // the form is no longer busy.
        QTRY_VERIFY(!form->property("busy").toBool() && formError(app) == message);
        QVERIFY2(popupShown(app, "newQuoteDialog"), qPrintable(typed));
        QCOMPARE(textOf(app.find(QStringLiteral("quoteQuantityField"))), typed);
        QCOMPARE(app.find(QStringLiteral("quoteKindField"))->property("currentValue").toString(),
                 QStringLiteral("budget"));
        QCOMPARE(app.read(QStringLiteral("quoteProductField"), "productId").toString(), fixture.beans);
        // The search field keeps the part of the name that was typed, not the full name of the
        // product picked.
        QCOMPARE(textOf(app.find(QStringLiteral("productSearch"))), QStringLiteral("feij"));
        QCOMPARE(newestAlertMessage(app), QString());
    }
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM quotes")), 0);
    // A number is drawn from this table when a document is made. An empty table shows that the
    // refusals used none up.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM document_sequences")), 0);

    // The quantity mended, the rest as it was chosen.
    typeInto(app, QStringLiteral("quoteQuantityField"), QStringLiteral("3"));
    // Confirms the same form after mending the quantity alone; the stored row below must carry the
    // estimate and the beans chosen before the refusals.
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_VERIFY(!popupShown(app, "newQuoteDialog"));
    QCOMPARE(takeAlert(app), QStringLiteral("Orçamento guardado com sucesso."));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT kind || ' ' || product_id || ' ' || quantity_milli "
                                         "FROM quotes JOIN quote_items ON quote_items.quote_id = quotes.id")),
             QStringLiteral("budget prod-beans 3000"));
    // Opened again, the form starts afresh, without the last refusal.
    app.click(app.find(QStringLiteral("newQuoteButton")));
    // The form is the same object as before, so a refusal or a quantity left over from last time
    // would still be there if opening did not reset it.
    QTRY_VERIFY(form->property("opened").toBool());
    QCOMPARE(formError(app), QString());
    QCOMPARE(textOf(app.find(QStringLiteral("quoteQuantityField"))), QStringLiteral("1"));
    app.click(app.find(QStringLiteral("dialogCancel")));
    QTRY_VERIFY(!popupShown(app, "newQuoteDialog"));

    // A second warehouse active and none chosen, as an older shop file may
    // hold: the owner is sent to choose the primary one, and nothing is kept.
    auto db = fixture.shop.db();
    // Two active warehouses leave it open which one the document belongs to, as none is marked as
    // primary.
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-2', 1, 1, 'device-abcd', ?, 'Depósito', 'A00')"),
                {fixture.shop.companyId()});
    // Here the refusal is an alert and not a text in the form, so the dialog does close and create
    // can be used. The count stays at the one estimate made above.
    create(app, 0, {}, QStringLiteral("2"));
    QCOMPARE(takeAlert(app), QStringLiteral("Defina um armazém principal nas configurações."));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM quotes")), 1);
    // Leaves one active warehouse again, so the refusal that follows can come from the missing
    // products alone.
    db->execute(QStringLiteral("UPDATE warehouses SET active = 0 WHERE id = 'wh-2'"));

    db->execute(QStringLiteral("UPDATE products SET active = 0"));
    // With no active product the dialog must not open at all. Waiting for the alert first makes
    // sure the click has been answered before the dialog is looked for.
    app.click(app.find(QStringLiteral("newQuoteButton")));
    QCOMPARE(takeAlert(app), QStringLiteral("Cadastre um produto antes de criar o documento."));
    QVERIFY(!popupShown(app, "newQuoteDialog"));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM quotes")), 1);
}

// A fast double-click on "Nova cotação": the form opens on the first click
// once the products are read, and the second, landing beside it, leaves it
// open. A tap beside it afterwards still closes it.
void QuotesPagesTest::doubleClickLeavesOneForm()
{
    QuoteShop fixture;
    AppHarness app(fixture.shop);
    QVERIFY(openList(app));
    QQuickItem *button = app.find(QStringLiteral("newQuoteButton"));
    QTRY_VERIFY(button && button->isEnabled());
    // Taps the button without waiting for the dialog to finish opening, so the second click comes
    // while it is on its way.
    QVERIFY(HurriedUser::tap(app.window(), button));
    QTRY_VERIFY(popupShown(app, "newQuoteDialog"));
    // The button's centre is worked out in scene coordinates and used for raw clicks. With the
    // dialog shown, the same point lies outside it, so the click counts as a tap beside the form.
    const QPoint spot = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, spot);
    QObject *form = popupOf(app, "newQuoteDialog");
    QTRY_VERIFY(form->property("opened").toBool());
    // One more frame is drawn before looking again, so that a closing started by the second click
    // would have had time to show.
    QVERIFY(nextFrame(app.window()));
    QVERIFY(form->property("opened").toBool());
    QCOMPARE(textOf(app.find(QStringLiteral("quoteQuantityField"))), QStringLiteral("1"));

    // This property turns true some time after the form has opened. Until then a click outside is
    // ignored; afterwards the very same click closes the form and nothing is written.
    QTRY_VERIFY(form->property("outsideTapCloses").toBool());
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, spot);
    QTRY_VERIFY(!popupShown(app, "newQuoteDialog"));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM quotes")), 0);
}

// The page's copy is older than the stored row: the save is refused in words
// and the other computer's change stays.
void QuotesPagesTest::editMadeElsewhereIsRefused()
{
    QuoteShop fixture;
    // The document is made through the service and not the dialog, as this test is about editing
    // it. It starts at version 1, which is the copy the page loads.
    const QString id = QuoteService(*fixture.shop.db(), UuidGenerator::instance(), Clock::system())
                           .create(fixture.shop.companyId(), QStringLiteral("device-abcd"), QStringLiteral("quote"),
                                   {{fixture.rice, QStringLiteral("Arroz Tio 5 kg"), 1000, 15000}}, fixture.seller,
                                   QStringLiteral("wh-1"))
                           .value();
    AppHarness app(fixture.shop);
    app.resize(1280, 800);
    app.go(QStringLiteral("/quotes/") + id);
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("editQuote")) && app.find(QStringLiteral("editQuote"))->isVisible());
    QTRY_VERIFY(insideWindow(app, app.find(QStringLiteral("editQuote"))));
    app.click(app.find(QStringLiteral("editQuote")));
    QTRY_VERIFY(popupShown(app, "editQuoteDialog"));
    QTRY_VERIFY(popupOf(app, "editQuoteDialog")->property("opened").toBool());

    // Another computer edits the document while the dialog is open.
    auto other = AppDatabase::openFile(fixture.shop.path());
    // Goes through a second connection to the same file, as another computer would. The row read
    // here carries the current version, so this update is accepted and moves the stored document
    // to version 2, while the open dialog still holds version 1.
    const Quote stored = *other->selectRow(other->quotes(), QStringLiteral("WHERE id = ?"), {id});
    QVERIFY(QuoteService(*other, UuidGenerator::instance(), Clock::system()).update(stored, QStringLiteral("budget"),
                                       {{fixture.beans, QStringLiteral("Feijão"), 4000, 8000}})
                .isSuccess());

    // The 9 is a sound quantity, so the save can be refused for its old version alone. The refusal
    // comes as an alert, since there is nothing in the form to mend.
    typeInto(app, QStringLiteral("quoteQuantityField"), QStringLiteral("9"));
    app.click(app.find(QStringLiteral("dialogAccept")));
    QCOMPARE(takeAlert(app), QuoteService::kStaleMessage);
    // Kind, version, product and quantity are all those of the other computer: nothing of the
    // refused save was mixed into them.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT kind || ' ' || version FROM quotes")), QStringLiteral("budget 2"));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT product_id || ' ' || quantity_milli FROM quote_items")),
             QStringLiteral("prod-beans 4000"));
    // The page already shows the other computer's version.
    QTRY_COMPARE(infoValue(app, QStringLiteral("infoKind")), QStringLiteral("Orçamento"));
}

// A seller without "sales.create" is offered no conversion, and asking
// anyway is refused before anything is written.
void QuotesPagesTest::sellingNeedsThePermission()
{
    // One permission is given so that the seller is a real user with a limited role. The document
    // is then made through the service, which is handed the seller's id directly.
    QuoteShop fixture({QStringLiteral("products.view")});
    const QString id = QuoteService(*fixture.shop.db(), UuidGenerator::instance(), Clock::system())
                           .create(fixture.shop.companyId(), QStringLiteral("device-abcd"), QStringLiteral("quote"),
                                   {{fixture.rice, QStringLiteral("Arroz Tio 5 kg"), 1000, 15000}}, fixture.seller,
                                   QStringLiteral("wh-1"))
                           .value();
    AppHarness app(fixture.shop);
    // The permissions must be loaded before the buttons are judged. A convert button still hidden
    // because nothing had loaded would pass the check for the wrong reason.
    QVERIFY(app.waitForPermissions());
    app.resize(1280, 800);
    app.go(QStringLiteral("/quotes/") + id);
    QVERIFY(app.waitForPage(QStringLiteral("QuoteDetailPage")));
    QTRY_VERIFY(app.find(QStringLiteral("editQuote")) && app.find(QStringLiteral("editQuote"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("convertQuote"))->isVisible());

    // The button is hidden, so the request goes straight to the page's model. This shows that the
    // permission is checked in the action as well and not just by hiding the button.
    app.currentPage()->findChild<QuoteDetailModel *>()->requestConvert();
    QCOMPARE(takeAlert(app), QStringLiteral("Não possui permissão para esta operação."));
    QVERIFY(!popupShown(app, "paymentDialog"));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT status FROM quotes")), QStringLiteral("draft"));
}

// Archived and inactive products are not offered, and the quantity follows
// the chosen product's unit: 2,5 bags are refused, 2,5 kg taken.
void QuotesPagesTest::offersProductsStillSoldByTheirUnits()
{
    QuoteShop fixture;
    auto db = fixture.shop.db();
    // Three decimal places let sugar be sold by the gram; products without a unit, such as the
    // rice, take whole quantities.
    db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, code, name, "
                               "decimal_places) VALUES ('u-kg', 1, 1, 'device-abcd', ?, 'KG', 'Quilograma', 3)"),
                {fixture.shop.companyId()});
    fixture.addProduct(QStringLiteral("prod-sugar"), QStringLiteral("Açúcar castanho"), 6000, 10000,
                       QStringLiteral("u-kg"));
    fixture.addProduct(QStringLiteral("prod-old"), QStringLiteral("Arroz antigo"), 9000, 0);
    fixture.addProduct(QStringLiteral("prod-paused"), QStringLiteral("Arroz agulha"), 9000, 0);
    // One rice is archived through the catalogue and the other is switched off in the table,
    // because the two states are separate and both must keep a product out of the search.
    QVERIFY(ProductCatalog(*db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system()).archive(QStringLiteral("prod-old")).isSuccess());
    db->execute(QStringLiteral("UPDATE products SET active = 0 WHERE id = 'prod-paused'"));

    AppHarness app(fixture.shop);
    QVERIFY(openList(app));
    app.click(app.find(QStringLiteral("newQuoteButton")));
    QTRY_VERIFY(popupShown(app, "newQuoteDialog"));
    QTRY_VERIFY(popupOf(app, "newQuoteDialog")->property("opened").toBool());
    // Of the rice, only the one still sold is found.
    retype(app, QStringLiteral("productSearch"), QStringLiteral("arroz"));
    // Waits for sugar to leave the list, which shows that the search has taken effect. Only then
    // do the absent entries below mean anything.
    QTRY_VERIFY(!app.find(QStringLiteral("productMatch:Açúcar castanho")));
    QVERIFY(app.find(QStringLiteral("productMatch:Arroz Tio 5 kg")));
    QVERIFY(!app.find(QStringLiteral("productMatch:Arroz antigo")));
    QVERIFY(!app.find(QStringLiteral("productMatch:Arroz agulha")));
    // Searching an archived one finds nothing, and nothing can be created.
    retype(app, QStringLiteral("productSearch"), QStringLiteral("antigo"));
    QTRY_VERIFY(app.find(QStringLiteral("noProductMatch"))->isVisible());
    // Finding nothing also clears the product chosen before, so the form can't be confirmed with a
    // product the user no longer sees.
    QCOMPARE(app.read(QStringLiteral("quoteProductField"), "productId").toString(), QString());
    QVERIFY(!app.find(QStringLiteral("dialogAccept"))->isEnabled());

    // Confirmed by Enter at once after a search is typed, the form waits
    // for the search and takes its first match, not the product chosen
    // before: 2,5 bags of rice are refused, where 2,5 kg of sugar were not.
    pickProduct(app, QStringLiteral("açúcar"), QStringLiteral("Açúcar castanho"));
    // Starts from a search that has come to rest on sugar. Otherwise the next search might replace
    // one that was still running, and it would be unclear which product was held before it.
    QTRY_VERIFY(app.read(QStringLiteral("quoteProductField"), "settled").toBool());
    typeInto(app, QStringLiteral("quoteQuantityField"), QStringLiteral("2,5"));
    retype(app, QStringLiteral("productSearch"), QStringLiteral("tio"));
    // The accept button stays enabled while the new search is pending, unlike after one that has
    // found nothing.
    QVERIFY(app.find(QStringLiteral("dialogAccept"))->isEnabled());
    // Focus is moved directly, without a click or a wait, so that Enter follows the typing as
    // closely as possible. A form that confirmed at once would take 2,5 of sugar and store a
    // document.
    app.find(QStringLiteral("quoteQuantityField"))->forceActiveFocus();
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_COMPARE(formError(app), QStringLiteral("Esta unidade aceita apenas quantidades inteiras."));
    QCOMPARE(app.read(QStringLiteral("quoteProductField"), "productName").toString(),
             QStringLiteral("Arroz Tio 5 kg"));
    QVERIFY(popupShown(app, "newQuoteDialog"));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM quotes")), 0);

    // 2,5 kg of sugar are taken, in the same form.
    pickProduct(app, QStringLiteral("açúcar"), QStringLiteral("Açúcar castanho"));
    // The quantity of 2,5 is still in the form from before and is not typed again. This time the
    // product found has a unit that accepts it.
    QTRY_VERIFY(app.find(QStringLiteral("dialogAccept"))->isEnabled());
    app.click(app.find(QStringLiteral("dialogAccept")));
    QTRY_VERIFY(!popupShown(app, "newQuoteDialog"));
    QCOMPARE(takeAlert(app), QStringLiteral("Cotação guardada com sucesso."));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT product_id || ' ' || quantity_milli || ' ' || unit_price_minor "
                                         "FROM quote_items")),
             QStringLiteral("prod-sugar 2500 6000"));
    // 2500 thousandths at 6000 make 15000.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT total_minor FROM quotes")), 15000);
}

// Provides the main function for the class. Its generated code is included below, as the class is
// declared in this .cpp and not in a header.
QTEST_MAIN(QuotesPagesTest)
#include "test_quotes_pages.moc"
