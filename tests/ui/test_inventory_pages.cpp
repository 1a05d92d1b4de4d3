// The stock pages driven through the window as a shop's user does: a second
// warehouse, a transfer to it dispatched and received, a count with one
// difference approved; the balances checked in the file and on the pages.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/inventory/presentation/lots_page_model.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "ui/support/stock_shop.h"
#include "ui/support/ui_test_support.h"

#include <QDateTime>
#include <QTimeZone>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Runs the stock pages in a real window over a shop's own database and checks each step twice: by
// SQL on what was written and by the properties of what is shown. Each test makes a StockShop, and
// open() builds the window over it on first use, then only moves it between pages. Since the alert
// spies need that window's container, open() has to come before them. Controls are found by object
// name, and most forms are filled with typeInto() and confirmed with accept(), which does not wait
// for the outcome, so the tests poll for it. Quantities in the database are whole thousandths: 4
// sacks are 4000.
class InventoryPagesTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();

    void secondWarehouseTransferAndCount();
    void countRefusesTextThatIsNotAQuantity();
    void quickAdjustmentOnTheInventoryPage();
    void adjustmentTakesTheProductSearched();
    void secondTapWhileTheFormClosesAdjustsNothing();
    void productStockEntryGoesToThePrimaryWarehouseAsTheSignedInUser();
    void periodPickerChangesTheFigures();
    void viewerSeesNoChangingButtons();
    void unknownCountSaysSo();
    void lotDatesAreReadAsWritten();
    void warehouseDeactivateAndDeleteDialogs();
    // Qt Test pairs the two by the _data suffix: the function below runs once for each row this
    // one adds, each time with a new StockShop.
    void refusedFormKeepsWhatWasTyped_data();
    void refusedFormKeepsWhatWasTyped();

private:
    void open(StockShop &shop, const QString &location, const QString &page);
    QString nextAlert(QSignalSpy &spy);
    void typeInto(const QString &objectName, const QString &text);
    QObject *openDialog(const QString &button, const QString &dialogName);
    void accept();
    QString refusalShown() const;
    void cancelOpenForm(const QString &dialogName);

    // Empty until a test's first open(). Whatever reads through it, the spies and helpers
    // included, needs that call first.
    std::unique_ptr<AppHarness> app_;
};

void InventoryPagesTest::initTestCase()
{
    initUiTestEnvironment();
}

void InventoryPagesTest::tearDown()
{
    // open() looks at its shop argument only while this pointer is empty, so a window left here
    // would keep the next test on the previous shop's data.
    app_.reset();
}

// Goes to a location and returns once the named page is up. The shop matters on the first call of
// a test; later calls reuse the window and just navigate. A QVERIFY that fails in this helper
// leaves the helper, not the test that called it.
void InventoryPagesTest::open(StockShop &shop, const QString &location, const QString &page)
{
    if (!app_) {
        app_ = std::make_unique<AppHarness>(shop.shop);
        app_->resize(1280, 900);
    }
    app_->go(location);
    // Which buttons show depends on the user's permissions. A check that a button is hidden, made
    // before they are in, could pass for the wrong reason.
    QVERIFY(app_->waitForPermissions());
    QVERIFY(app_->waitForPage(page));
}

// Takes the next alert out of the spy and gives its text. Because it is taken out, a test that
// expects some alerts can still end by checking that the spy is empty.
QString InventoryPagesTest::nextAlert(QSignalSpy &spy)
{
    return takeAlert(*app_, spy).message;
}

// Replaces a field's content through real key events. The text is selected and erased first, so a
// default or earlier value does not get mixed with the new one, and an empty text leaves the field
// empty, as the lot without an expiry needs.
void InventoryPagesTest::typeInto(const QString &objectName, const QString &text)
{
    QQuickItem *field = app_->find(objectName);
    QVERIFY2(field, qPrintable(objectName));
    app_->click(field);
    // Key events go to the window, which hands them to the item with focus. Typing before the
    // click has moved focus would write into another field.
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(app_->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app_->window(), Qt::Key_Backspace);
    if (!text.isEmpty())
        typeText(app_->window(), text);
}

// Returns the dialog once it is fully open, or nullptr when the button or the dialog is missing or
// not ready within 30 seconds. The QVERIFY macros return without a value and so cannot be used
// here; the caller has to check the pointer.
QObject *InventoryPagesTest::openDialog(const QString &button, const QString &dialogName)
{
    QQuickItem *opener = app_->find(button);
    if (!opener || !QTest::qWaitFor([&] { return opener->isVisible() && opener->isEnabled(); }, 30000))
        return nullptr;
    app_->click(opener);
    QObject *dialog = app_->window()->findChild<QObject *>(dialogName);
    // A popup's "opened" turns true when its opening transition has ended, later than "visible".
    // Waiting for it keeps clicks from landing on fields that are still moving.
    if (!dialog || !QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 30000))
        return nullptr;
    return dialog;
}

// Presses the confirming button as soon as it is enabled and returns at once. Whether the form was
// taken or refused is for the caller to poll, by SQL, by the popup going away or by
// refusalShown().
void InventoryPagesTest::accept()
{
    QQuickItem *button = app_->find(QStringLiteral("dialogAccept"));
    QVERIFY(button);
    QTRY_VERIFY(button->isEnabled());
    app_->click(button);
}

// The reason under the open form's fields, empty when none is shown.
QString InventoryPagesTest::refusalShown() const
{
    return app_->formRefusal();
}

// Closes a form by its cancel path and waits until it is off the screen, so that the next click
// reaches the page and not a form that is fading out.
void InventoryPagesTest::cancelOpenForm(const QString &dialogName)
{
    QVERIFY(app_->cancelForm());
    QTRY_VERIFY_WITH_TIMEOUT(!popupShown(*app_, dialogName.toUtf8().constData()), kWaitMs);
}

// Follows the rice in thousandths: wh-1 starts at 10000, dispatch of 4 sacks leaves 6000 there and
// 0 at the depot, receipt puts 4000 at the depot, and the approved count brings wh-1 to 5000. Each
// stage uses the stock the one before it left, so the stages cannot be reordered on their own.
void InventoryPagesTest::secondWarehouseTransferAndCount()
{
    StockShop shop;
    open(shop, QStringLiteral("/warehouses"), QStringLiteral("WarehousesPage"));
    // Attached once for the whole walk; the check after the approval covers each step from here
    // on.
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);

    // A second warehouse, so stock has somewhere to go.
    QVERIFY(openDialog(QStringLiteral("newWarehouseButton"), QStringLiteral("newWarehouseDialog")));
    typeInto(QStringLiteral("newWarehouseName"), QStringLiteral("Deposito"));
    typeInto(QStringLiteral("newWarehouseCode"), QStringLiteral("D01"));
    accept();
    QString depot;
    // The assignment is inside the polled condition, so the query is run again on each try until
    // the row exists. The app makes the id, and it is needed below to ask for the depot's stock.
    QTRY_VERIFY(!(depot = shop.shop.text(QStringLiteral("SELECT id FROM warehouses WHERE code = 'D01' AND name = 'Deposito'")))
                     .isEmpty());
    // The form closes once the warehouse is written.
    QTRY_VERIFY(!popupShown(*app_, "newWarehouseDialog"));
    QTRY_VERIFY(app_->find(QStringLiteral("warehouseRow:D01")));

    // A location of the new warehouse.
    app_->click(app_->find(QStringLiteral("warehouseRow:D01")));
    QObject *locations = app_->window()->findChild<QObject *>(QStringLiteral("locationsDialog"));
    QTRY_VERIFY(locations && locations->property("opened").toBool());
    QTRY_VERIFY(app_->find(QStringLiteral("noLocations"))->isVisible());
    typeInto(QStringLiteral("locationCode"), QStringLiteral("C1"));
    typeInto(QStringLiteral("locationAisle"), QStringLiteral("3"));
    accept();
    // One string carries both facts: the location belongs to the depot, not to the shop's first
    // warehouse, and its aisle is 3.
    QTRY_COMPARE(shop.shop.text(QStringLiteral("SELECT warehouse_id || '/' || aisle FROM warehouse_locations WHERE code = 'C1'")),
                 depot + QStringLiteral("/3"));
    // Opened again, the warehouse lists it.
    QTRY_VERIFY(!locations->property("visible").toBool());
    app_->click(app_->find(QStringLiteral("warehouseRow:D01")));
    QTRY_VERIFY(locations->property("opened").toBool());
    QTRY_VERIFY(app_->find(QStringLiteral("location:C1")) && app_->find(QStringLiteral("location:C1"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("noLocations"))->isVisible());
    // Left open, the dialog would still lie over the page when the test goes on to the transfers.
    QTest::keyClick(app_->window(), Qt::Key_Escape);
    QTRY_VERIFY(!locations->property("visible").toBool());

    // Four sacks of rice from the shop to the depot.
    open(shop, QStringLiteral("/transfers"), QStringLiteral("TransfersPage"));
    QVERIFY(openDialog(QStringLiteral("newTransferButton"), QStringLiteral("newTransferDialog")));
    // Neither warehouse is chosen by the test. The form proposes the shop's own as the source and
    // the other as the destination, and the transfer below is made with those proposals.
    QCOMPARE(app_->find(QStringLiteral("transferSource"))->property("currentText").toString(), QStringLiteral("Loja"));
    QCOMPARE(app_->find(QStringLiteral("transferDestination"))->property("currentText").toString(),
             QStringLiteral("Deposito"));
    typeInto(QStringLiteral("productSearch"), QStringLiteral("Arroz"));
    typeInto(QStringLiteral("transferQuantity"), QStringLiteral("4"));
    accept();
    QString document;
    QTRY_VERIFY(!(document = shop.shop.text(QStringLiteral("SELECT document_number FROM stock_transfers"))).isEmpty());
    QTRY_VERIFY(!popupShown(*app_, "newTransferDialog"));
    // Confirming the form writes a draft with its line, 4 sacks as 4000. Dispatch and receipt are
    // separate steps on the same button.
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT status FROM stock_transfers")), QStringLiteral("draft"));
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT product_id || '=' || quantity_milli FROM stock_transfer_items")),
             shop.rice + QStringLiteral("=4000"));

    QQuickItem *advance = nullptr;
    QTRY_VERIFY((advance = app_->find(QStringLiteral("advance:") + document)));
    QTRY_VERIFY(advance->isEnabled());
    // The point is fixed before the first click and used for both taps. Looking the button up
    // again for the second tap would not show what happens when a finger stays on one spot while
    // the button under it changes.
    const QPoint spot = advance->mapToScene(QPointF(advance->width() / 2, advance->height() / 2)).toPoint();
    QTest::mouseClick(app_->window(), Qt::LeftButton, Qt::NoModifier, spot);
    QTRY_COMPARE(shop.shop.text(QStringLiteral("SELECT status FROM stock_transfers")), QStringLiteral("in_transit"));
    // The second tap of a double tap lands on "Receber", which has just taken
    // the place of "Expedir": the goods have not arrived.
    QTRY_COMPARE(app_->find(QStringLiteral("advance:") + document)->property("text").toString(),
                 QStringLiteral("Receber"));
    QTest::mouseClick(app_->window(), Qt::LeftButton, Qt::NoModifier, spot);
    // There is no event to poll for when nothing should happen. The pause lets a wrongly sent
    // request start and the wait for the database lets it finish; checked at once, the status
    // would read in_transit even if a receipt were on its way.
    QTest::qWait(200);
    shop.shop.db()->waitForIdle();
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT status FROM stock_transfers")), QStringLiteral("in_transit"));
    // Goods on the road belong to neither balance: the source has already lost its 4000 and the
    // destination gains them on receipt.
    QCOMPARE(shop.stock(shop.rice, QStringLiteral("wh-1")), 6000);
    QCOMPARE(shop.stock(shop.rice, depot), 0);

    // With the button enabled again, one deliberate click does receive. The source stays at 6000,
    // as its share was taken at dispatch.
    QTRY_VERIFY(app_->find(QStringLiteral("advance:") + document)->isEnabled());
    app_->click(app_->find(QStringLiteral("advance:") + document));
    QTRY_COMPARE(shop.shop.text(QStringLiteral("SELECT status FROM stock_transfers")), QStringLiteral("received"));
    QCOMPARE(shop.stock(shop.rice, QStringLiteral("wh-1")), 6000);
    QCOMPARE(shop.stock(shop.rice, depot), 4000);
    // A received transfer offers no further step.
    QTRY_VERIFY(!app_->find(QStringLiteral("advance:") + document)
                || !app_->find(QStringLiteral("advance:") + document)->isVisible());

    // The warehouses page shows what each holds now.
    open(shop, QStringLiteral("/warehouses"), QStringLiteral("WarehousesPage"));
    QTRY_VERIFY(app_->find(QStringLiteral("warehouseRow:D01")));
    QTRY_VERIFY(app_->find(QStringLiteral("warehouseRow:D01"))->property("subtitle").toString().contains(
        QStringLiteral("Stock: 4")));

    // A count of the shop: five sacks of rice found where six were booked.
    open(shop, QStringLiteral("/inventory/counts"), QStringLiteral("StockCountsPage"));
    QVERIFY(openDialog(QStringLiteral("startCountButton"), QStringLiteral("startCountDialog")));
    QCOMPARE(app_->find(QStringLiteral("countWarehouse"))->property("currentText").toString(), QStringLiteral("Loja"));
    accept();
    QVERIFY(app_->waitForPage(QStringLiteral("StockCountDetailPage")));
    QTRY_VERIFY(app_->find(QStringLiteral("countLine:Arroz Tio 5 kg")));
    // No line has been counted yet, so there is nothing to approve. The button is looked at again
    // after both lines are in.
    QVERIFY(!app_->find(QStringLiteral("approveButton"))->isEnabled());

    // Counts one product by its row and confirms with Return, not with the button. It waits for
    // the dialog to be gone, because the next call clicks a row of the page underneath.
    const auto countLine = [&](const QString &name, const QString &typed) {
        app_->click(app_->find(QStringLiteral("countLine:") + name));
        QObject *dialog = app_->window()->findChild<QObject *>(QStringLiteral("countDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        typeInto(QStringLiteral("countedQuantity"), typed);
        QTest::keyClick(app_->window(), Qt::Key_Return);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    };
    countLine(QStringLiteral("Arroz Tio 5 kg"), QStringLiteral("5"));
    countLine(QStringLiteral("Feijão manteiga 1 kg"), QStringLiteral("5"));
    // The difference is counted minus booked: rice 5 - 6 = -1, beans 5 - 5 = 0. The beans line
    // matters too, as a line that agrees must still be counted and must leave its balance alone.
    QTRY_COMPARE(app_->find(QStringLiteral("difference:Arroz Tio 5 kg"))->property("text").toString(),
                 QStringLiteral("Diferença -1"));
    QTRY_COMPARE(app_->find(QStringLiteral("difference:Feijão manteiga 1 kg"))->property("text").toString(),
                 QStringLiteral("Diferença 0"));
    QTRY_VERIFY(app_->find(QStringLiteral("approveButton"))->isEnabled());
    app_->click(app_->find(QStringLiteral("approveButton")));
    QVERIFY(app_->waitForPage(QStringLiteral("StockCountsPage")));
    QTRY_COMPARE(shop.shop.text(QStringLiteral("SELECT status FROM stock_counts")), QStringLiteral("approved"));
    // Argument 3 of the alert signal is its text. The message looks at isEmpty() again because
    // first() may not be called on an empty list, and the macro's message may be evaluated even
    // when the check passes.
    QVERIFY2(alerts.isEmpty(), qPrintable(alerts.isEmpty() ? QString() : alerts.first().at(3).toString()));
    // Approval applies the differences to the balances: 6000 - 1000 = 5000 for rice, no change for
    // beans, and the depot, which was not part of this count, keeps its 4000.
    QCOMPARE(shop.stock(shop.rice, QStringLiteral("wh-1")), 5000);
    QCOMPARE(shop.stock(shop.beans, QStringLiteral("wh-1")), 5000);
    QCOMPARE(shop.stock(shop.rice, depot), 4000);

    // The balances are what the movements say.
    const QString before = shop.balances();
    // Works the balances out again from the movements. Had a transfer or count step changed a
    // balance without a matching movement, the text taken before would differ from the one after.
    shop.shop.db()->rebuildInventoryBalances();
    QCOMPARE(shop.balances(), before);
}

// Sends five texts through the same count line. The order of the cases matters: what is stored
// stays for the next round, so the accepted 9 comes last and the four before it can each expect a
// line that is still uncounted.
void InventoryPagesTest::countRefusesTextThatIsNotAQuantity()
{
    StockShop shop;
    open(shop, QStringLiteral("/inventory/counts"), QStringLiteral("StockCountsPage"));
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QVERIFY(openDialog(QStringLiteral("startCountButton"), QStringLiteral("startCountDialog")));
    accept();
    QVERIFY(app_->waitForPage(QStringLiteral("StockCountDetailPage")));
    QTRY_VERIFY(app_->find(QStringLiteral("countLine:Arroz Tio 5 kg")));

    // A null message marks a text that is accepted. "stored" is the counted quantity in
    // thousandths, or empty while the column is NULL. 1,0005 would be 1000.5 thousandths and has
    // no exact form; 9,5 would fit as 9500 but is refused by the unit.
    const struct {
        const char *typed;
        const char *message;
        const char *stored;
    } cases[] = {
        {"muitos", "Quantidade inválida.", ""},
        {"-2", "Quantidade inválida.", ""},
        // Decimal text, not through a double.
        {"1,0005", "Informe até 3 casas decimais.", ""},
        // Rice is counted in units.
        {"9,5", "Esta unidade aceita apenas quantidades inteiras.", ""},
        {"9", nullptr, "9000"},
    };
    for (const auto &c : cases) {
        app_->click(app_->find(QStringLiteral("countLine:Arroz Tio 5 kg")));
        QObject *dialog = app_->window()->findChild<QObject *>(QStringLiteral("countDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        typeInto(QStringLiteral("countedQuantity"), QString::fromUtf8(c.typed));
        QTest::keyClick(app_->window(), Qt::Key_Return);
        if (c.message) {
            // Refused: the form stays with what was typed and why.
            QTRY_COMPARE(refusalShown(), QString::fromUtf8(c.message));
            QVERIFY(dialog->property("visible").toBool());
            QCOMPARE(app_->read(QStringLiteral("countedQuantity"), "text").toString(), QString::fromUtf8(c.typed));
            QVERIFY(alerts.isEmpty());
            cancelOpenForm(QStringLiteral("countDialog"));
        }
        // Both outcomes meet here: an accepted form closes by itself and a refused one was
        // cancelled just above. The row can then be clicked again in the next round.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Compared without polling, so the test relies on the form closing after the value is
        // written and not before. COALESCE turns an uncounted line into the empty text the table
        // expects.
        QCOMPARE(shop.shop.text(QStringLiteral("SELECT COALESCE(counted_quantity_milli, '') FROM stock_count_items "
                                          "WHERE product_id = ?"),
                           {shop.rice}),
                 QString::fromUtf8(c.stored));
    }
}

void InventoryPagesTest::quickAdjustmentOnTheInventoryPage()
{
    StockShop shop;
    // Rice is otherwise counted in whole units, and 2,5 would be refused. This has to come before
    // the page opens and the adjustment is made.
    shop.sellByWeight(shop.rice);
    open(shop, QStringLiteral("/inventory"), QStringLiteral("InventoryPage"));
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QTRY_VERIFY(app_->find(QStringLiteral("quantity:Arroz Tio 5 kg")));
    QVERIFY(openDialog(QStringLiteral("adjustButton"), QStringLiteral("adjustDialog")));
    typeInto(QStringLiteral("productSearch"), QStringLiteral("Arroz"));
    // Decimal text: 2,5 kg, not 25 nor 2.
    typeInto(QStringLiteral("adjustQuantity"), QStringLiteral("2,5"));
    typeInto(QStringLiteral("adjustReason"), QStringLiteral("Achado no armazem"));
    accept();
    // 10000 + 2500 = 12500. A comma dropped in reading would give 35000, and a cut at the comma
    // 12000.
    QTRY_COMPARE(shop.stock(shop.rice, QStringLiteral("wh-1")), 12500);
    // Type, amount, user and reason are compared as one text. The direction was not touched in the
    // form, so adjustmentIn also shows that adding is what it proposes.
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT movement_type || '/' || quantity_milli || '/' || user_id || '/' || reason "
                                      "FROM inventory_movements WHERE reason = 'Achado no armazem'")),
             QStringLiteral("adjustmentIn/2500/%1/Achado no armazem").arg(shop.userId));
    // The list behind the form follows the new balance without being opened again, and writes it
    // with a decimal comma.
    QTRY_COMPARE(app_->find(QStringLiteral("quantity:Arroz Tio 5 kg"))->property("text").toString(), QStringLiteral("12,5"));
    QVERIFY(alerts.isEmpty());
}

// Confirmed at once after a search is typed, the adjustment is of the
// search's first match, not of the product chosen before it was read.
void InventoryPagesTest::adjustmentTakesTheProductSearched()
{
    StockShop shop;
    open(shop, QStringLiteral("/inventory"), QStringLiteral("InventoryPage"));
    QTRY_VERIFY(app_->find(QStringLiteral("quantity:Arroz Tio 5 kg")));
    QVERIFY(openDialog(QStringLiteral("adjustButton"), QStringLiteral("adjustDialog")));
    typeInto(QStringLiteral("productSearch"), QStringLiteral("Arroz"));
    // Waits until the first search has narrowed the list to rice. This makes the earlier choice a
    // settled one, which the quick second search then has to replace.
    QTRY_VERIFY(!app_->find(QStringLiteral("productMatch:Feijão manteiga 1 kg")));
    typeInto(QStringLiteral("adjustQuantity"), QStringLiteral("2"));
    typeInto(QStringLiteral("adjustReason"), QStringLiteral("Contagem"));
    retype(*app_, QStringLiteral("productSearch"), QStringLiteral("feij"));
    QQuickItem *confirm = nullptr;
    // Dialogs share the name dialogAccept, so the one that is visible and enabled is picked out.
    // accept() is not used because it may wait, and a wait would give the second search time to
    // finish, which is the very case under test.
    for (QQuickItem *button : app_->findAll(QStringLiteral("dialogAccept")))
        if (button->isVisible() && button->isEnabled())
            confirm = button;
    QVERIFY(confirm);
    // Clicked where it is, without waiting for anything to settle.
    QTest::mouseClick(app_->window(), Qt::LeftButton, Qt::NoModifier,
                      confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
    // Beans go from 5000 to 7000. Had the earlier choice been used, rice would stand at 12000 and
    // beans at 5000; the unchanged 10000 rules that out.
    QTRY_COMPARE(shop.stock(shop.beans, QStringLiteral("wh-1")), 7000);
    QCOMPARE(shop.stock(shop.rice, QStringLiteral("wh-1")), 10000);
    QTRY_VERIFY(!popupShown(*app_, "adjustDialog"));
}

// A double tap on the confirming button: the second lands while the form is
// already closing on the first one's answer, and must not send it again.
void InventoryPagesTest::secondTapWhileTheFormClosesAdjustsNothing()
{
    StockShop shop;
    open(shop, QStringLiteral("/inventory"), QStringLiteral("InventoryPage"));
    QTRY_VERIFY(app_->find(QStringLiteral("quantity:Arroz Tio 5 kg")));
    QObject *dialog = openDialog(QStringLiteral("adjustButton"), QStringLiteral("adjustDialog"));
    QVERIFY(dialog);
    typeInto(QStringLiteral("productSearch"), QStringLiteral("Arroz"));
    typeInto(QStringLiteral("adjustQuantity"), QStringLiteral("2"));
    typeInto(QStringLiteral("adjustReason"), QStringLiteral("Duas vezes"));
    QQuickItem *confirm = app_->find(QStringLiteral("dialogAccept"));
    QVERIFY(confirm);
    QTRY_VERIFY(confirm->isEnabled());
    // Taken while the form stands still and used for both taps, so the second one falls on the
    // same spot without a new lookup or wait.
    const QPoint spot = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint();
    QTest::mouseClick(app_->window(), Qt::LeftButton, Qt::NoModifier, spot);
    // "opened" turns false when the closing transition starts, while "visible" stays true until it
    // ends. The second tap has to fall between the two.
    QVERIFY(QTest::qWaitFor([&] { return !dialog->property("opened").toBool(); }, kWaitMs));
    // Still on screen, fading out, its button under the finger.
    QVERIFY(dialog->property("visible").toBool());
    // Shows that a disabled button is not what stops the second tap: the form itself has to ignore
    // it.
    QVERIFY(confirm->isEnabled());
    QTest::mouseClick(app_->window(), Qt::LeftButton, Qt::NoModifier, spot);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // Gives a second adjustment time to reach the database if one was sent. Without the pause the
    // checks could run ahead of it.
    QTest::qWait(200);
    // One adjustment gives 10000 + 2000 = 12000 and one movement; two would give 14000 and a count
    // of 2. The reason text is used in this test alone and so singles out its rows.
    QCOMPARE(shop.stock(shop.rice, QStringLiteral("wh-1")), 12000);
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT COUNT(*) FROM inventory_movements WHERE reason = 'Duas vezes'")),
             QStringLiteral("1"));
}

void InventoryPagesTest::productStockEntryGoesToThePrimaryWarehouseAsTheSignedInUser()
{
    StockShop shop;
    // Another active warehouse sorts first and another user was made first;
    // the entry belongs to the primary warehouse and to whoever is signed in.
    auto db = shop.shop.db();
    // Written straight to the table, with a code that sorts before the shop's own and an early
    // creation time. An entry that simply took the first warehouse would end up in wh-0.
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code) "
                               "VALUES ('wh-0', 1, 1, 'device-abcd', ?, 'Antigo', 'A00')"),
                {shop.shop.companyId()});
    const QString signedIn =
        shop.shop.addUser(QStringLiteral("Beatriz Mondlane"), shop.shop.addRole(QStringLiteral("Fiel"), allPermissionCodes()));
    // The session is stored before open() builds the app, so the window starts as this user and
    // not as the shop's usual one. The two ids differ, and the user_id checked below tells them
    // apart.
    shop.shop.storeSession(signedIn);

    open(shop, QStringLiteral("/inventory/product/") + shop.rice, QStringLiteral("InventoryProductPage"));
    QTRY_VERIFY(app_->find(QStringLiteral("productStock")) && app_->find(QStringLiteral("productStock"))->isVisible());
    QVERIFY(openDialog(QStringLiteral("addEntryButton"), QStringLiteral("entryDialog")));
    typeInto(QStringLiteral("entryBarcode"), QStringLiteral("5601234000016"));
    typeInto(QStringLiteral("entryQuantity"), QStringLiteral("3"));
    // Both active and none chosen yet: the owner is sent to choose, and
    // nothing is written.
    accept();
    QTRY_COMPARE(refusalShown(), QStringLiteral("Defina um armazém principal nas configurações."));
    // 3000 marks this entry: the quantity is unlike the opening movements, so the query finds the
    // entry without knowing its id.
    QCOMPARE(shop.shop.integer(QStringLiteral("SELECT COUNT(*) FROM inventory_movements WHERE quantity_milli = 3000")), 0);
    // Set while the form is still open with its fields filled. The second accept() sends the same
    // entry and succeeds, so the choice is read at the time of confirming and nothing has to be
    // typed again.
    shop.shop.setSetting(QStringLiteral("inventory.primary_warehouse"), QStringLiteral("{\"id\":\"wh-1\"}"));
    accept();
    // 10000 + 3000 = 13000 in wh-1. The movement is then checked for both its warehouse and the
    // signed-in user.
    QTRY_COMPARE(shop.stock(shop.rice, QStringLiteral("wh-1")), 13000);
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT warehouse_id || '/' || user_id FROM inventory_movements "
                                      "WHERE quantity_milli = 3000")),
             QStringLiteral("wh-1/") + signedIn);
    // The page shows the new balance without being opened again.
    QTRY_VERIFY(app_->find(QStringLiteral("productStock"))->property("text").toString().startsWith(QStringLiteral("13")));
}

void InventoryPagesTest::periodPickerChangesTheFigures()
{
    StockShop shop;
    // The opening stock came in three weeks ago; two sacks sold an hour ago.
    auto db = shop.shop.db();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Has no WHERE and so moves every movement there is back by 21 days, 1814400 seconds. The sale
    // must be inserted after it, or it would be moved back as well.
    db->execute(QStringLiteral("UPDATE inventory_movements SET created_at = ?, updated_at = ?"), {now - 86400 * 21, now - 86400 * 21});
    // An outgoing movement has a negative quantity, and its two balances must agree with it: 10000
    // - 2000 = 8000.
    db->execute(QStringLiteral("INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, "
                               "product_id, warehouse_id, movement_type, quantity_milli, balance_before_milli, "
                               "balance_after_milli, user_id) VALUES ('m-sale', ?, ?, 'device-abcd', ?, ?, 'wh-1', "
                               "'sale', -2000, 10000, 8000, ?)"),
                {now - 3600, now - 3600, shop.shop.companyId(), shop.rice, shop.userId});
    // The sale went into the table by plain SQL, past the code that keeps balances, so they are
    // worked out again before the page reads them.
    db->rebuildInventoryBalances();

    open(shop, QStringLiteral("/inventory/adjustments"), QStringLiteral("MovementsPage"));
    // Gives an empty text while the card does not exist yet, so a polled comparison tries again
    // where a null item would crash.
    const auto card = [&](const char *name) {
        QQuickItem *item = app_->find(QString::fromLatin1(name));
        return item ? item->property("value").toString() : QString();
    };
    // Thirty days at first: the opening stock and the sale.
    QTRY_COMPARE(card("incomingCard"), QStringLiteral("15"));
    // Incoming is the opening stock, 10 sacks of rice and 5 of beans. Outgoing is shown without
    // its sign, so -2000 reads 2.
    QTRY_COMPARE(card("outgoingCard"), QStringLiteral("2"));
    app_->click(app_->find(QStringLiteral("periodChip:1")));
    // The shorter period leaves out what came in 21 days ago but still holds the sale of an hour
    // ago. Incoming falls to 0, outgoing stays at 2, and the list is left with the sale as its one
    // row.
    QTRY_COMPARE(card("incomingCard"), QStringLiteral("0"));
    QCOMPARE(card("outgoingCard"), QStringLiteral("2"));
    QVERIFY(app_->find(QStringLiteral("periodChip:1"))->property("checked").toBool());
    QTRY_VERIFY(app_->find(QStringLiteral("movementsList"))->property("count").toInt() == 1);
}

void InventoryPagesTest::viewerSeesNoChangingButtons()
{
    // Sees the stock pages but may not change stock.
    StockShop shop(QStringList{QStringLiteral("inventory.view")});
    open(shop, QStringLiteral("/warehouses"), QStringLiteral("WarehousesPage"));
    // The row shows that the list has loaded. The hidden buttons are looked at after that, so they
    // are not hidden merely because the page is still empty.
    QTRY_VERIFY(app_->find(QStringLiteral("warehouseRow:A01")));
    QVERIFY(!app_->find(QStringLiteral("newWarehouseButton"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("warehouseMenuButton:A01"))->isVisible());

    // A product's stock page offers neither an entry nor an adjustment.
    open(shop, QStringLiteral("/inventory/product/") + shop.rice, QStringLiteral("InventoryProductPage"));
    QTRY_VERIFY(app_->find(QStringLiteral("productStock")) && app_->find(QStringLiteral("productStock"))->isVisible());
    for (const char *button : {"addEntryButton", "adjustStockButton"}) {
        // A button that was not created at all counts the same as one that is hidden. The page may
        // do either.
        const QQuickItem *shown = app_->find(QString::fromLatin1(button));
        QVERIFY2(!shown || !shown->isVisible(), button);
    }

    // A lot's expiry is the product's to change: not offered, and refused.
    open(shop, QStringLiteral("/inventory/lots"), QStringLiteral("LotsPage"));
    QVERIFY(!app_->find(QStringLiteral("newLotButton"))->isVisible());
    // With the button hidden, a click cannot reach the operation, so the page's model is called
    // directly. This shows that the permission is checked behind the page as well, not just by
    // leaving the button out.
    auto *lots = app_->currentPage()->findChild<LotsPageModel *>();
    QTRY_VERIFY(lots->property("ready").toBool());
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    lots->createLot(shop.rice, QStringLiteral("wh-1"), QStringLiteral("L-1"), QStringLiteral("31/01/2027"));
    // A call outside any form has no form to show its refusal in, so the refusal comes as an
    // alert. Argument 0 is the number that finished() takes to end that alert.
    QTRY_COMPARE(alerts.size(), 1);
    QCOMPARE(alerts.last().at(3).toString(), QStringLiteral("Não possui permissão para esta operação."));
    app_->container().alerts()->finished(alerts.last().at(0).toInt());
    QTest::qWait(100);
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT COUNT(*) FROM lots")), QStringLiteral("0"));
}

// The id in the address matches no count. The detail page must still open, say that the count was
// not found and offer a way back to the list.
void InventoryPagesTest::unknownCountSaysSo()
{
    StockShop shop;
    open(shop, QStringLiteral("/inventory/counts/nao-existe"), QStringLiteral("StockCountDetailPage"));
    QTRY_VERIFY(app_->find(QStringLiteral("countNotFound"))->isVisible());
    app_->click(app_->find(QStringLiteral("backToCounts")));
    QVERIFY(app_->waitForPage(QStringLiteral("StockCountsPage")));
}

void InventoryPagesTest::lotDatesAreReadAsWritten()
{
    StockShop shop;
    open(shop, QStringLiteral("/inventory/lots"), QStringLiteral("LotsPage"));
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    // Fills and confirms the form but does not wait for it to close, because the refused date
    // needs it still open. addLot() adds that wait for lots that should be accepted.
    const auto fillLot = [&](const QString &batch, const QString &expiry) {
        QVERIFY2(openDialog(QStringLiteral("newLotButton"), QStringLiteral("newLotDialog")), qPrintable(batch));
        typeInto(QStringLiteral("productSearch"), QStringLiteral("Arroz"));
        typeInto(QStringLiteral("lotBatch"), batch);
        typeInto(QStringLiteral("lotExpiry"), expiry);
        accept();
    };
    const auto addLot = [&](const QString &batch, const QString &expiry) {
        fillLot(batch, expiry);
        // The next one opens once this one has gone.
        QTRY_VERIFY(!popupShown(*app_, "newLotDialog"));
    };

    // 30 February is refused, never carried into March: the form keeps it.
    const int nextYear = QDate::currentDate().year() + 1;
    // Taken from next year so that the date cannot be refused for being past. The day that does
    // not exist is the one thing wrong with it.
    const QString february30 = QStringLiteral("%1-02-30").arg(nextYear);
    fillLot(QStringLiteral("L-FEV"), february30);
    QTRY_COMPARE(refusalShown(), QStringLiteral("Data inválida: %1. Use o formato AAAA-MM-DD.").arg(february30));
    QVERIFY(popupShown(*app_, "newLotDialog"));
    QCOMPARE(app_->read(QStringLiteral("lotExpiry"), "text").toString(), february30);
    QVERIFY(alerts.isEmpty());
    QCOMPARE(shop.shop.text(QStringLiteral("SELECT COUNT(*) FROM lots")), QStringLiteral("0"));
    cancelOpenForm(QStringLiteral("newLotDialog"));

    // A date ahead reads in whole days from now; a past one as expired; none as such.
    const QDate ahead = QDate::currentDate().addDays(12);
    addLot(QStringLiteral("L-12"), ahead.toString(Qt::ISODate));
    // A past date is accepted and stored, unlike an impossible one; the list then marks the lot as
    // expired.
    addLot(QStringLiteral("L-OLD"), QDate::currentDate().addDays(-3).toString(Qt::ISODate));
    addLot(QStringLiteral("L-NONE"), QString());
    // The lots are added one after another, so the state of the last one appearing means the rows
    // compared below can be read without polling.
    QTRY_VERIFY(app_->find(QStringLiteral("lotState:L-NONE")));
    QVERIFY(alerts.isEmpty());
    const qint64 expiresAt =
        shop.shop.text(QStringLiteral("SELECT expires_at FROM lots WHERE batch_number = 'L-12'")).toLongLong();
    // The expiry is stored in seconds and stands for a date in UTC. Read in local time it could
    // fall on the day before or after the one typed.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(expiresAt, QTimeZone::utc()).date(), ahead);
    // Worked out from the stored time, not taken as 12, because whole days are cut down: with 11
    // days and 9 hours left, 982800000 / 86400000 gives 11. The integer division drops the rest,
    // as the page's text must.
    const qint64 days = (expiresAt * 1000 - QDateTime::currentMSecsSinceEpoch()) / 86400000;
    QCOMPARE(app_->read(QStringLiteral("lotState:L-12"), "text").toString(), QStringLiteral("Vence em %1 dias").arg(days));
    QCOMPARE(app_->read(QStringLiteral("lotState:L-OLD"), "text").toString(), QStringLiteral("Vencido"));
    QCOMPARE(app_->read(QStringLiteral("lotState:L-NONE"), "text").toString(), QStringLiteral("Sem validade"));
    // Typed as year-month-day, the date is shown day first. Checking the end of the subtitle
    // leaves the text before it free to change.
    QVERIFY(app_->read(QStringLiteral("lotRow:L-12"), "subtitle").toString().endsWith(ahead.toString(QStringLiteral("dd/MM/yyyy"))));
}

void InventoryPagesTest::warehouseDeactivateAndDeleteDialogs()
{
    StockShop shop;
    shop.shop.db()->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, "
                                           "name, code) VALUES ('wh-2', 2, 2, 'device-abcd', ?, 'Depósito', 'A02')"),
                            {shop.shop.companyId()});
    // Names wh-1 as the primary before the page opens, so of two active warehouses the page can
    // mark one as Principal and the other as merely Ativo.
    shop.shop.setSetting(QStringLiteral("inventory.primary_warehouse"), QStringLiteral("{\"id\":\"wh-1\"}"));
    open(shop, QStringLiteral("/warehouses"), QStringLiteral("WarehousesPage"));
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    // Opens a warehouse's menu, picks an action and waits for its dialog. Menu entries are named
    // "action:code", so "deactivate" for A02 looks for deactivate:A02. It does not suit
    // "activate", which acts at once and answers with an alert instead of a dialog.
    const auto fromMenu = [&](const QString &code, const QString &action, const QString &dialog) {
        QTRY_VERIFY(app_->find(QStringLiteral("warehouseMenuButton:") + code));
        app_->click(app_->find(QStringLiteral("warehouseMenuButton:") + code));
        QTRY_VERIFY(app_->find(action + QLatin1Char(':') + code) &&
                    app_->find(action + QLatin1Char(':') + code)->isVisible());
        app_->click(app_->find(action + QLatin1Char(':') + code));
        QObject *shown = app_->window()->findChild<QObject *>(dialog);
        QVERIFY(shown);
        QTRY_VERIFY(shown->property("opened").toBool());
    };
    // Gives "active/deleted" as two digits: 1/0 is in use, 0/0 is switched off and 0/1 is deleted.
    const auto state = [&](const QString &id) {
        return shop.shop.text(QStringLiteral("SELECT active || '/' || (deleted_at IS NOT NULL) FROM warehouses WHERE id = ?"),
                         {id});
    };

    // Two active, as an older demonstration load left a shop: the page says
    // which one is the primary and asks the owner to settle on one.
    QTRY_VERIFY(app_->find(QStringLiteral("severalActiveNote")) && app_->find(QStringLiteral("severalActiveNote"))->isVisible());
    QCOMPARE(app_->read(QStringLiteral("severalActiveNote"), "text").toString(),
             QStringLiteral("Há 2 armazéns ativos, mas a loja trabalha com um só. Escolha o principal com «Tornar "
                            "principal» no menu dele: os outros ficam inativos."));
    QTRY_COMPARE(app_->read(QStringLiteral("warehouseState:A01"), "text").toString(), QStringLiteral("Principal"));
    QCOMPARE(app_->read(QStringLiteral("warehouseState:A02"), "text").toString(), QStringLiteral("Ativo"));
    app_->click(app_->find(QStringLiteral("warehouseMenuButton:A01")));
    QTRY_VERIFY(app_->find(QStringLiteral("activate:A01")) && app_->find(QStringLiteral("activate:A01"))->isVisible());
    QCOMPARE(app_->read(QStringLiteral("activate:A01"), "text").toString(), QStringLiteral("Tornar principal"));
    app_->click(app_->find(QStringLiteral("activate:A01")));
    // Making wh-1 the primary switches wh-2 off as well. With one active warehouse left, the note
    // about several has nothing to say and goes.
    QCOMPARE(nextAlert(alerts), QStringLiteral("Loja é agora o ativo."));
    QTRY_COMPARE(state(QStringLiteral("wh-2")), QStringLiteral("0/0"));
    QTRY_VERIFY(!app_->find(QStringLiteral("severalActiveNote"))->isVisible());
    QTRY_COMPARE(app_->read(QStringLiteral("warehouseState:A02"), "text").toString(), QStringLiteral("Inativo"));
    // Switches wh-2 back on behind the page's back, for the deactivation steps below. The page is
    // not opened again: the note coming back shows that it follows changes in the database.
    shop.shop.db()->execute(QStringLiteral("UPDATE warehouses SET active = 1 WHERE id = 'wh-2'"));
    QTRY_VERIFY(app_->find(QStringLiteral("severalActiveNote"))->isVisible());

    // Cancel changes nothing; accepting switches the warehouse off.
    fromMenu(QStringLiteral("A02"), QStringLiteral("deactivate"), QStringLiteral("deactivateWarehouseDialog"));
    app_->click(app_->find(QStringLiteral("dialogCancel")));
    QTRY_VERIFY(!popupShown(*app_, "deactivateWarehouseDialog"));
    // Read as soon as the dialog has gone. Still 1/0, so opening the dialog and cancelling it
    // wrote nothing.
    QCOMPARE(state(QStringLiteral("wh-2")), QStringLiteral("1/0"));
    fromMenu(QStringLiteral("A02"), QStringLiteral("deactivate"), QStringLiteral("deactivateWarehouseDialog"));
    accept();
    QTRY_COMPARE(state(QStringLiteral("wh-2")), QStringLiteral("0/0"));
    QTRY_COMPARE(app_->read(QStringLiteral("warehouseState:A02"), "text").toString(), QStringLiteral("Inativo"));

    // Activating says which warehouse is now the active one; the other goes off.
    QTRY_VERIFY(app_->find(QStringLiteral("warehouseMenuButton:A02")));
    app_->click(app_->find(QStringLiteral("warehouseMenuButton:A02")));
    QTRY_VERIFY(app_->find(QStringLiteral("activate:A02")) && app_->find(QStringLiteral("activate:A02"))->isVisible());
    app_->click(app_->find(QStringLiteral("activate:A02")));
    QCOMPARE(nextAlert(alerts), QStringLiteral("Depósito é agora o ativo."));
    // Activating one switches the other off, and the Principal mark moves along with it, although
    // the setting was written for wh-1 at the start.
    QTRY_COMPARE(state(QStringLiteral("wh-1")), QStringLiteral("0/0"));
    QTRY_COMPARE(state(QStringLiteral("wh-2")), QStringLiteral("1/0"));
    QTRY_COMPARE(app_->read(QStringLiteral("warehouseState:A02"), "text").toString(), QStringLiteral("Principal"));
    QCOMPARE(app_->read(QStringLiteral("warehouseState:A01"), "text").toString(), QStringLiteral("Inativo"));
    // Back as the test found it: the shop's own warehouse the active one.
    app_->click(app_->find(QStringLiteral("warehouseMenuButton:A01")));
    QTRY_VERIFY(app_->find(QStringLiteral("activate:A01")) && app_->find(QStringLiteral("activate:A01"))->isVisible());
    app_->click(app_->find(QStringLiteral("activate:A01")));
    QCOMPARE(nextAlert(alerts), QStringLiteral("Loja é agora o ativo."));
    // Leaves A01 active and primary and A02 switched off, which is what both deletions below need:
    // one must be refused, the other may go through.
    QTRY_COMPARE(state(QStringLiteral("wh-2")), QStringLiteral("0/0"));

    // The primary warehouse, with stock, is refused in words and kept.
    fromMenu(QStringLiteral("A01"), QStringLiteral("delete"), QStringLiteral("deleteWarehouseDialog"));
    QVERIFY(app_->read(QStringLiteral("deleteWarehouseText"), "text").toString().contains(QStringLiteral("Loja")));
    accept();
    // The refusal comes as an alert here, since this dialog has no field to correct, and the state
    // stays at 1/0.
    QCOMPARE(nextAlert(alerts), QStringLiteral("Selecione outro armazém principal antes de apagar este."));
    QCOMPARE(state(QStringLiteral("wh-1")), QStringLiteral("1/0"));

    // An unused one goes, and leaves the list.
    fromMenu(QStringLiteral("A02"), QStringLiteral("delete"), QStringLiteral("deleteWarehouseDialog"));
    accept();
    // The row is kept and marked with a deletion time, so the query still finds it and gives 0/1.
    // The page, though, no longer lists it.
    QTRY_COMPARE(state(QStringLiteral("wh-2")), QStringLiteral("0/1"));
    QTRY_VERIFY(!app_->find(QStringLiteral("warehouseRow:A02")));
    // The alerts expected along the way were each taken by nextAlert(). One still here would be an
    // extra, for instance from the deletion that went through.
    QVERIFY(alerts.isEmpty());
}

// A value a stock form cannot take is refused in the form, which stays open
// with what was typed; nothing is written and no alert covers the page.
// Fields are "object=typed", or "object.property=value" to set a choice;
// the last typed field is the one checked, and Return may confirm in it.
void InventoryPagesTest::refusedFormKeepsWhatWasTyped_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("page");
    // A row's strings are fixed before its shop exists, so anything it needs beyond the standard
    // shop comes as SQL that needs no values filled in.
    QTest::addColumn<QString>("seed");     // SQL run before the page opens
    QTest::addColumn<QStringList>("open"); // clicked in turn
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("written"); // the same before and after

    // Count and sum together show both a movement that was added and one whose quantity was
    // changed.
    const QString movements = QStringLiteral("SELECT COUNT(*) || '/' || SUM(quantity_milli) FROM inventory_movements");
    // The inner query sorts first, so the joined text has a steady order and can be compared as it
    // stands. It shows a new warehouse as well as a changed code or name.
    const QString warehouses = QStringLiteral("SELECT group_concat(code || '=' || name, ',') FROM "
                                              "(SELECT code, name FROM warehouses ORDER BY id)");
    // Copies the company from wh-1 by a SELECT, because no shop exists here to ask for its id. The
    // transfer rows need this second warehouse to send to, and the edit row needs it to rename.
    const QString depot = QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, "
                                         "name, code) SELECT 'wh-2', 2, 2, 'device-abcd', company_id, 'Depósito', "
                                         "'A02' FROM warehouses WHERE id = 'wh-1'");
    QTest::newRow("inventory: quantity in letters")
        << "/inventory" << "InventoryPage" << QString() << QStringList{"adjustButton"} << "adjustDialog"
        << QStringList{"productSearch=Arroz", "adjustReason=Contagem", "adjustQuantity=muitos"} << true
        << "Quantidade inválida." << movements;
    // Nothing chosen is said, not a dead button.
    QTest::newRow("inventory: no product found")
        << "/inventory" << "InventoryPage" << QString() << QStringList{"adjustButton"} << "adjustDialog"
        << QStringList{"adjustQuantity=2", "adjustReason=Contagem", "productSearch=bolachas"} << false
        << "Escolha um produto." << movements;
    // The reason is a single blank, not an empty text. It must count as no reason, yet still be in
    // the field afterwards exactly as typed.
    QTest::newRow("inventory: no reason")
        << "/inventory" << "InventoryPage" << QString() << QStringList{"adjustButton"} << "adjustDialog"
        << QStringList{"productSearch=Arroz", "adjustQuantity=2", "adjustReason= "} << false
        << "Informe o motivo do ajuste." << movements;
    // Rice is counted in units ("UN"): half a bag is no stock the till can sell.
    QTest::newRow("inventory: half a unit")
        << "/inventory" << "InventoryPage" << QString() << QStringList{"adjustButton"} << "adjustDialog"
        << QStringList{"productSearch=Arroz", "adjustReason=Contagem", "adjustQuantity=1,5"} << true
        << "Esta unidade aceita apenas quantidades inteiras." << movements;
    // 50 against the 10 held. The direction is set before the quantity so that the quantity is
    // still the last field typed and the one compared.
    QTest::newRow("inventory: more removed than held")
        << "/inventory" << "InventoryPage" << QString() << QStringList{"adjustButton"} << "adjustDialog"
        << QStringList{"productSearch=Arroz", "adjustDirection.value=remove", "adjustReason=Quebra",
                       "adjustQuantity=50"}
        << false << "Stock insuficiente para concluir a operação." << movements;
    // 1,0005 is neither whole nor within three decimals. The expected reason is about the
    // decimals, so that rule is the one reported when both are broken.
    QTest::newRow("product: four decimals")
        << "/inventory/product/prod-rice" << "InventoryProductPage" << QString() << QStringList{"adjustStockButton"}
        << "productAdjustDialog" << QStringList{"productAdjustReason=Contagem", "productAdjustQuantity=1,0005"} << true
        << "Informe até 3 casas decimais." << movements;
    QTest::newRow("product entry: quantity in letters")
        << "/inventory/product/prod-rice" << "InventoryProductPage" << QString() << QStringList{"addEntryButton"}
        << "entryDialog" << QStringList{"entryBarcode=5601234000016", "entryQuantity=doze"} << false
        << "Quantidade inválida." << movements;
    QTest::newRow("transfer: quantity in letters")
        << "/transfers" << "TransfersPage" << depot << QStringList{"newTransferButton"} << "newTransferDialog"
        << QStringList{"productSearch=Arroz", "transferQuantity=muitos"} << true << "Quantidade inválida."
        << "SELECT COUNT(*) FROM stock_transfers";
    // The form proposes the shop's own warehouse as the source. Index 0 puts the destination on
    // that same warehouse.
    QTest::newRow("transfer: to where it comes from")
        << "/transfers" << "TransfersPage" << depot << QStringList{"newTransferButton"} << "newTransferDialog"
        << QStringList{"productSearch=Arroz", "transferDestination.currentIndex=0", "transferQuantity=2"} << false
        << "Selecione armazéns diferentes e itens válidos." << "SELECT COUNT(*) FROM stock_transfers";
    QTest::newRow("new warehouse: code taken")
        << "/warehouses" << "WarehousesPage" << QString() << QStringList{"newWarehouseButton"} << "newWarehouseDialog"
        << QStringList{"newWarehouseName=Outra loja", "newWarehouseCode=A01"} << true
        << "Já existe um armazém com este código." << warehouses;
    // Two clicks lead to this form: the first opens the menu of A02, the second picks its edit
    // entry. A01 belongs to the other warehouse, so the code clashes.
    QTest::newRow("edit warehouse: code taken")
        << "/warehouses" << "WarehousesPage" << depot << QStringList{"warehouseMenuButton:A02", "edit:A02"}
        << "editWarehouseDialog" << QStringList{"editWarehouseCode=A01"} << false
        << "Já existe um armazém com este código." << warehouses;
    // The seeded location has no aisle and reads "C1/". The form gives aisle 4, so an overwrite of
    // the old row would read "C1/4" and show up even though the number of rows is the same.
    QTest::newRow("location: code taken")
        << "/warehouses" << "WarehousesPage"
        << "INSERT INTO warehouse_locations (id, created_at, updated_at, device_id, warehouse_id, code) "
           "VALUES ('loc-1', 1, 1, 'device-abcd', 'wh-1', 'C1')"
        << QStringList{"warehouseRow:A01"} << "locationsDialog" << QStringList{"locationAisle=4", "locationCode=C1"}
        << true << WarehouseService::kDuplicateLocationMessage
        << "SELECT group_concat(code || '/' || COALESCE(aisle, ''), ',') FROM warehouse_locations";
}

void InventoryPagesTest::refusedFormKeepsWhatWasTyped()
{
    QFETCH(QString, location);
    QFETCH(QString, page);
    QFETCH(QString, seed);
    QFETCH(QStringList, open);
    QFETCH(QString, dialog);
    QFETCH(QStringList, fields);
    QFETCH(bool, byReturn);
    QFETCH(QString, reason);
    QFETCH(QString, written);

    StockShop shop;
    if (!seed.isEmpty())
        shop.shop.db()->execute(seed);
    // The local list fetched above is also called open and hides the method, so the call has to go
    // through this.
    this->open(shop, location, page);
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    // Taken after the seed has run, so the rows it adds are on both sides of the comparison.
    const QString before = shop.shop.text(written);

    // Each item is looked up again on every try, since a menu entry may not be there until the
    // click before it has opened the menu.
    for (const QString &name : open) {
        QQuickItem *item = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((item = app_->find(name)) && item->isVisible() && item->isEnabled(),
                                  qPrintable(name), kWaitMs);
        app_->click(item);
    }
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(*app_, dialog.toUtf8().constData()), kWaitMs);
    QString checked;
    QString typed;
    for (const QString &field : fields) {
        // Splits at the first "=" alone, so a value may contain more of them.
        // "adjustDirection.value=remove" gives the name adjustDirection.value and the value
        // remove; the dot then parts the object from its property.
        const QString name = field.section(QLatin1Char('='), 0, 0);
        const QString value = field.section(QLatin1Char('='), 1);
        if (name.contains(QLatin1Char('.'))) {
            QQuickItem *item = app_->find(name.section(QLatin1Char('.'), 0, 0));
            QVERIFY2(item, qPrintable(name));
            // The value is set as text and Qt converts it to the property's type, so "0" becomes
            // the number 0 for currentIndex.
            item->setProperty(name.section(QLatin1Char('.'), 1).toUtf8().constData(), value);
            continue;
        }
        typeInto(name, value);
        // Overwritten by each typed field and skipped for choices, so the last typed field
        // remains. It also holds the focus, which is where the Return below has to arrive.
        checked = name;
        typed = value;
    }
    if (byReturn)
        QTest::keyClick(app_->window(), Qt::Key_Return);
    else
        accept();

    // The reason is polled for first, because it marks the end of the attempt. The open form, the
    // kept text, the missing alert and the unchanged data mean something only after that.
    QTRY_COMPARE_WITH_TIMEOUT(refusalShown(), reason, kWaitMs);
    QVERIFY(popupShown(*app_, dialog.toUtf8().constData()));
    QCOMPARE(app_->read(checked, "text").toString(), typed);
    QVERIFY2(alerts.isEmpty(), qPrintable(alerts.isEmpty() ? QString() : alerts.first().at(3).toString()));
    QCOMPARE(shop.shop.text(written), before);

    // Typing again takes the reason away.
    typeInto(checked, typed + QStringLiteral("0"));
    // The added 0 makes the text differ from what was refused, for example "muitos0", so the edit
    // is a real change even though the new text may be just as wrong.
    QTRY_COMPARE(refusalShown(), QString());
    cancelOpenForm(dialog);
    // Checked once more after cancelling, since closing the form must not write what was typed
    // either.
    QCOMPARE(shop.shop.text(written), before);
}

// Supplies main() with a Qt application and runs the slots of the class. The class is declared in
// a .cpp with Q_OBJECT, so its moc output has to be included below it.
QTEST_MAIN(InventoryPagesTest)
#include "test_inventory_pages.moc"
