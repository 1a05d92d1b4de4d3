// The sales list, the sale detail and the deliveries page driven through the
// window as a user does, with the database checked after each step: a sale
// printed, an item returned, the sale cancelled; a receipt saved as a PDF;
// goods handed over; what a viewer without the right to cancel is offered; a
// sale that does not exist.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/sales/presentation/sale_detail_model.h"
#include "ui/support/sales_ui_fixture.h"
#include "ui/support/ui_test_support.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The default rights for start(). Dropping sales.cancel from this list hides the return and cancel
// buttons, as viewerWithoutCancelRightCannotReturnOrCancel() checks.
const QStringList kManager{QStringLiteral("sales.create"), QStringLiteral("sales.cancel"),
                           QStringLiteral("products.view")};

// The two parts of a shown alert that these tests compare, copied out of the ShownAlert which
// takeAlert() gives back.
struct Alert {
    QString title;
    QString message;
};

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase(), which runs once before
// them, and the _data slot, which fills the table of the test it is named after. Helpers therefore
// stay in the plain private section, or they would be run as tests too. One object serves all the
// tests, so what a test leaves in the members is seen by the next one unless tearDown() drops it.
class SalesPagesTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase() { initUiTestEnvironment(); }

    void printReturnAndCancelASaleOnCredit();
    void printWithoutAPrinterSavesThePdf();
    void closingThePrintDialogSaysNothing();
    void networkProfileSendsTheReceiptToThePrinter();
    void returnQuantitiesFollowTheProductsUnit_data();
    void returnQuantitiesFollowTheProductsUnit();
    void returnOpensOnAnItemLeftToReturn();
    void viewerWithoutCancelRightCannotReturnOrCancel();
    void missingSaleShowsNotFound();
    void detailHandsOverPendingGoods();
    void deliveriesPageHandsOverGoods();
    void sellerOnlyDeliversWithoutOpeningSales();

private:
    void start(const QStringList &codes = kManager);
    SaleDetailModel *openSale(const QString &number);
    Alert nextAlert(QSignalSpy &spy);
    QObject *openDialog(const QString &button, const QString &dialogName);
    void retype(const QString &objectName, const QString &text);
    QString number(const QString &saleId);
    // The text of the item, or none while it is not there.
    QString textOf(const QString &objectName);
    // Waits for the window to draw, so what just appeared is laid out.

    std::unique_ptr<SalesUiShop> shop_;
    // Null until a test opens a window. openSale() takes a null here as the sign to build one, so
    // a test may also build its own beforehand.
    std::unique_ptr<AppHarness> app_;
    // The print dialog and save picker are shared with the container's documents service, so a
    // test can script them and read what they recorded. They are set only where openSale() builds
    // the window; a test that builds its own has no fresh ones.
    std::shared_ptr<RecordingPrintDialog> printer_;
    std::shared_ptr<ScriptedSavePicker> saver_;
};

void SalesPagesTest::tearDown()
{
    // The window was built on the shop's database, so it goes first. Clearing app_ also makes the
    // next openSale() build a new window on the new shop.
    app_.reset();
    shop_.reset();
}

void SalesPagesTest::start(const QStringList &codes)
{
    // The shop must exist before number(), openSale() or any window, since all of them go through
    // shop_->db.
    shop_ = std::make_unique<SalesUiShop>(codes);
}

QString SalesPagesTest::number(const QString &saleId)
{
    // Read from the database rather than from the page, so the expected number does not depend on
    // the text under test.
    return text(*shop_->db, QStringLiteral("SELECT document_number FROM sales WHERE id = ?"), {saleId});
}

QString SalesPagesTest::textOf(const QString &objectName)
{
    QQuickItem *item = app_->find(objectName);
    // The marker differs from an empty text, so a comparison with QString() fails when the item is
    // not there instead of passing by accident.
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// Opens the window on the sales list and the sale from its row.
SaleDetailModel *SalesPagesTest::openSale(const QString &number)
{
    // A second call in the same test keeps the window, and with it the print dialog, the save
    // picker and any signal spy already connected to the container.
    if (!app_) {
        app_ = std::make_unique<AppHarness>(shop_->db);
        app_->resize(1280, 800);
        printer_ = std::make_shared<RecordingPrintDialog>();
        saver_ = std::make_shared<ScriptedSavePicker>();
        // Put in place before the first page opens, so that pressing print reaches the recording
        // dialog and the scripted picker and a test can run with nobody at the screen.
        app_->container().documents()->setPrintDialog(printer_);
        app_->container().documents()->setSaveLocationPicker(saver_);
    }
    app_->go(QStringLiteral("/sales"));
    // Each wait that fails ends in a null result, which is why callers wrap the call in QVERIFY or
    // check the pointer.
    if (!app_->waitForPermissions() || !app_->waitForPage(QStringLiteral("SalesPage")))
        return nullptr;
    // The parameter hides the number() method here: this is the document number itself, not a sale
    // id to look up.
    const QString row = QStringLiteral("saleRow:") + number;
    // The row is looked up anew at each poll, because it appears only after the list has loaded.
    // The limit is 30 seconds.
    if (!QTest::qWaitFor([&] { return app_->find(row) && app_->find(row)->isVisible(); }, 30000))
        return nullptr;
    app_->click(app_->find(row));
    if (!app_->waitForPage(QStringLiteral("SaleDetailPage")))
        return nullptr;
    // The model is found below the page, which gives tests its state and lets them call it
    // directly. The page can be up before the sale is loaded, hence the wait for Ready.
    auto *detail = app_->currentPage()->findChild<SaleDetailModel *>();
    if (!detail || !QTest::qWaitFor([&] { return detail->state() == SaleDetailModel::Ready; }, 30000))
        return nullptr;
    // The page lays its rows out on the next frame.
    return nextFrame(app_->window()) ? detail : nullptr;
}

Alert SalesPagesTest::nextAlert(QSignalSpy &spy)
{
    // Takes the alert out of the spy as well as reading it, so a later alerts.isEmpty() speaks
    // only of alerts raised since.
    const ShownAlert shown = takeAlert(*app_, spy);
    return {shown.title, shown.message};
}

QObject *SalesPagesTest::openDialog(const QString &button, const QString &dialogName)
{
    QQuickItem *opener = nullptr;
    // A button may exist before the page makes it visible and enabled. A click before then would
    // open nothing, so all three conditions are polled and the last item found is kept for the
    // click.
    if (!QTest::qWaitFor([&] {
            opener = app_->find(button);
            return opener && opener->isVisible() && opener->isEnabled();
        }, 30000))
        return nullptr;
    // Lets the button get its final place first, as the click goes to a position in the window.
    if (!nextFrame(app_->window()))
        return nullptr;
    app_->click(opener);
    // Looked up as a QObject because a Qt Quick popup is not an item, and from the current page so
    // that a dialog of the same name elsewhere is not picked up.
    QObject *dialog = app_->currentPage()->findChild<QObject *>(dialogName);
    // The opened property turns true once the enter transition has ended, whereas visible is
    // already true while it runs. Waiting for opened keeps later clicks and keys from landing on a
    // moving dialog.
    if (!dialog || !QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 30000))
        return nullptr;
    return dialog;
}

// Replaces a field's text by typing, as a user selecting it all would.
void SalesPagesTest::retype(const QString &objectName, const QString &text)
{
    // The checks below return without a value when they fail, so this helper has to stay void.
    QQuickItem *field = app_->find(objectName);
    QVERIFY2(field, qPrintable(objectName));
    // A dialog may already have put the focus in the field, and then no click is needed.
    if (!field->hasActiveFocus())
        app_->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    // Select all and delete first, or the typed text would be added to a value filled in
    // beforehand: typing 2 after a suggested 3 would give 32 or 23.
    QTest::keyClick(app_->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app_->window(), Qt::Key_Delete);
    typeText(app_->window(), text);
    // Waits until the field holds exactly what was typed, so the accept click that follows does
    // not submit half of it.
    QTRY_COMPARE(field->property("text").toString(), text);
}

void SalesPagesTest::printReturnAndCancelASaleOnCredit()
{
    // Follows one sale through print, return and cancel in the same window. Each stage starts from
    // the figures the one before left, so the stages cannot be reordered without working out the
    // amounts again.
    start();
    // The till has to be open before the sale, so that its cash is recorded as a movement. With
    // none open, a cash return is registered without one, as the return quantities test shows.
    shop_->openTill();
    // Two units of rice and 1,5 kg of sugar: 100 MT now in cash, 120 MT owed.
    const QString sale = shop_->sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                     {paid(QStringLiteral("cash"), 10000), paid(QStringLiteral("credit"), 12000)},
                                     true);
    // Quantities are in thousandths and amounts in hundredths: 2000 at 5000 is 2 x 50,00 = 100,00
    // and 1500 at 8000 is 1,5 x 80,00 = 120,00, so the sale totals 220,00.
    const QString doc = number(sale);
    // The sale adds 12000 of credit, so the customer already owed 1000 before it. That 1000 must
    // still be there once the sale has been cancelled.
    QCOMPARE(shop_->customerBalance(), qint64(13000));
    // Taken after the sale, so the later counts measure only what the return and the cancellation
    // queue for syncing.
    const qint64 outbox = shop_->count(QStringLiteral("sync_operations"));

    SaleDetailModel *detail = openSale(doc);
    QVERIFY(detail);
    QCOMPARE(app_->find(QStringLiteral("appBarTitle"))->property("text").toString(), doc);
    QCOMPARE(app_->find(QStringLiteral("figureTotalValue"))->property("text").toString(), QStringLiteral("220,00 MT"));
    QCOMPARE(app_->find(QStringLiteral("figureProfitValue"))->property("text").toString(), QStringLiteral("110,00 MT"));
    // Methods read in words, never as stored.
    QCOMPARE(app_->find(QStringLiteral("paymentMethod:0"))->property("text").toString(), QStringLiteral("Dinheiro"));
    QCOMPARE(app_->find(QStringLiteral("paymentMethod:1"))->property("text").toString(), QStringLiteral("Crédito"));
    QCOMPARE(app_->find(QStringLiteral("itemState:p-acucar"))->property("text").toString(),
             QStringLiteral("Entregue 1,5 de 1,5"));

    // Printing hands the receipt's PDF to the print dialog under the sale's number.
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    // A snapshot of the database to prove that printing writes nothing.
    const QString before = shop_->footprint();
    app_->click(app_->find(QStringLiteral("printButton")));
    // Comparing the whole list also shows that one click made one job.
    QTRY_COMPARE(printer_->jobs, QStringList{doc});
    QVERIFY(printer_->lastPdf.startsWith("%PDF"));
    QTRY_VERIFY(!detail->printing());
    // Nothing marks the moment when an alert did not come, so a late one gets 200 ms to show up
    // before the spy is checked.
    QTest::qWait(200);
    QVERIFY(alerts.isEmpty());
    QCOMPARE(shop_->footprint(), before);

    // One unit of rice comes back: it first comes off what the customer owes.
    QVERIFY(openDialog(QStringLiteral("returnButton"), QStringLiteral("returnDialog")));
    // The dialog opens on the first item that still has something to return, here the rice.
    QCOMPARE(app_->find(QStringLiteral("returnItem"))->property("currentText").toString(), QStringLiteral("p-arroz"));
    QCOMPARE(app_->find(QStringLiteral("returnLeft"))->property("text").toString(), QStringLiteral("Por devolver: 2"));
    QTRY_VERIFY(app_->find(QStringLiteral("returnQuantity"))->hasActiveFocus());
    // The suggested quantity is 1, not the 2 that are left. It is kept as it is, so one unit is
    // returned.
    QCOMPARE(app_->find(QStringLiteral("returnQuantity"))->property("text").toString(), QStringLiteral("1"));
    retype(QStringLiteral("returnReason"), QStringLiteral("Embalagem rota"));
    app_->click(app_->find(QStringLiteral("returnDialogAccept")));
    const Alert returned = nextAlert(alerts);
    QCOMPARE(returned.message, QStringLiteral("Devolução concluída."));
    QVERIFY(app_->waitForPage(QStringLiteral("SalesPage")));

    // One of the two units of rice is back: 2000 sold less 1000 returned leaves the stock 1000
    // short. The sugar is untouched, still 1500 short.
    QCOMPARE(shop_->status(sale), QStringLiteral("partially_refunded"));
    QCOMPARE(shop_->balance(kArroz), std::optional<qint64>(SalesShop::kStock - 1000));
    QCOMPARE(shop_->balance(kAcucar), std::optional<qint64>(SalesShop::kStock - 1500));
    // The returned unit is worth 5000 and 12000 was owed, so the whole amount comes off the
    // credit: 13000 - 5000 = 8000. No cash goes back, and the till keeps its single movement.
    QCOMPARE(shop_->payments(sale), (QStringList{"cash 10000", "credit 12000", "refund_credit -5000"}));
    QCOMPARE(shop_->customerBalance(), qint64(8000));
    QCOMPARE(shop_->cashMovements(), QStringList{"sale 10000"});
    QCOMPARE(shop_->column(QStringLiteral("SELECT reason || ' ' || total_minor FROM sale_returns WHERE sale_id = ?"), {sale}),
             QStringList{"Embalagem rota 5000"});
    // The return queues one operation. The inventory movements queued so far come to three,
    // counting those of the sale itself.
    QCOMPARE(shop_->count(QStringLiteral("sync_operations")), outbox + 1);
    QCOMPARE(shop_->count(QStringLiteral("sync_operations"), QStringLiteral("entity_type = 'inventory_movement'")),
             qint64(3));
    // The list follows: the sale's status changed under its row.
    QTRY_VERIFY(textOf(QStringLiteral("saleSubtitle:") + doc).contains(QStringLiteral("Parcialmente reembolsada")));

    // Cancelling the sale: the rest of the debt is settled, the cash paid comes out of the till.
    detail = openSale(doc);
    // The page was left after the return, so the sale is opened again and detail has to point to
    // the new page's model; the old pointer must not be used.
    QVERIFY(detail);
    QVERIFY(openDialog(QStringLiteral("cancelSaleButton"), QStringLiteral("cancelSaleDialog")));
    QTRY_VERIFY(app_->find(QStringLiteral("cancelReason"))->hasActiveFocus());
    typeText(app_->window(), QStringLiteral("Cliente desistiu"));
    // Return is pressed in the reason field, which covers accepting the dialog from the keyboard.
    QTest::keyClick(app_->window(), Qt::Key_Return);
    QVERIFY(app_->waitForPage(QStringLiteral("SalesPage")));

    QCOMPARE(shop_->status(sale), QStringLiteral("cancelled"));
    // A cancellation keeps the sale and adds a second one that points back to it through
    // reversal_of_id.
    const QString mirror =
        text(*shop_->db, QStringLiteral("SELECT id FROM sales WHERE reversal_of_id = ?"), {sale});
    QVERIFY(!mirror.isEmpty());
    QVERIFY2(number(mirror).startsWith(QStringLiteral("CAN-")), qPrintable(number(mirror)));
    // The mirror carries the full total of the sale with its sign turned, -22000, even though 5000
    // had been returned before. The reason typed in the dialog ends up in its notes.
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT status || ' ' || total_minor || ' ' || notes FROM sales WHERE id = ?"),
                         {mirror}),
             QStringLiteral("refunded -22000 Cliente desistiu"));
    // One cancellation has used the first number, so the next one stands at 2.
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT document_type || ' ' || next_value FROM document_sequences "
                                        "WHERE document_type = 'sale_cancellation'")),
             QStringLiteral("sale_cancellation 2"));
    // The rice still out, 1000, and the sugar, 1500, are back, so both balances are at their
    // starting value. The unit returned earlier is not added a second time.
    QCOMPARE(shop_->balance(kArroz), std::optional<qint64>(SalesShop::kStock));
    QCOMPARE(shop_->balance(kAcucar), std::optional<qint64>(SalesShop::kStock));
    QCOMPARE(shop_->customerBalance(), qint64(1000));
    // What is paid back is only what the return had left: 7000 of credit (12000 - 5000) and 10000
    // of cash, together -17000. This is why it differs from the mirror's total of -22000.
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT SUM(amount_minor) FROM payments WHERE sale_id = ?"), {mirror}),
             QStringLiteral("-17000"));
    QCOMPARE(shop_->cashMovements(), (QStringList{"sale 10000", "refund -10000"}));
    // The cancellation adds two operations to the one from the return.
    QCOMPARE(shop_->count(QStringLiteral("sync_operations")), outbox + 3);

    // Neither the cancelled sale nor its mirror can be returned or cancelled again.
    for (const QString &id : {doc, number(mirror)}) {
        // Opening by number goes through the list, so this also shows that both the cancelled sale
        // and its mirror have a row there.
        QVERIFY(openSale(id));
        QVERIFY(app_->find(QStringLiteral("printButton"))->isVisible());
        QVERIFY(!app_->find(QStringLiteral("returnButton"))->isVisible());
        QVERIFY(!app_->find(QStringLiteral("cancelSaleButton"))->isVisible());
    }
    // The return's alert was taken above, so this also says that cancelling with the till open
    // raised no alert.
    QVERIFY(alerts.isEmpty());
}

void SalesPagesTest::printWithoutAPrinterSavesThePdf()
{
    start();
    const QString sale = shop_->sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)});
    QVERIFY(openSale(number(sale)));
    // Has to come after openSale(), which creates the recording dialog along with the window.
    printer_->printer = false;
    const TempFolder folder;
    const QString path = folder.file(QStringLiteral("recibo.pdf"));
    // The scripted picker answers with this file, in place of a user choosing one.
    saver_->chosen = QUrl::fromLocalFile(path);

    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    app_->click(app_->find(QStringLiteral("printButton")));
    // With no printer the page asks first. Nothing has been printed or saved until the dialog is
    // accepted.
    QTRY_VERIFY(popupShown(*app_, "noPrinterDialog"));
    QVERIFY(printer_->jobs.isEmpty());
    app_->click(app_->find(QStringLiteral("noPrinterDialogAccept")));
    const Alert saved = nextAlert(alerts);
    QCOMPARE(saved.title, QStringLiteral("Recibo guardado"));
    QCOMPARE(saved.message, QDir::toNativeSeparators(path));
    // The picker is offered the sale's number as the file name; the file is written under the name
    // chosen, recibo.pdf.
    QCOMPARE(saver_->lastName, number(sale) + QStringLiteral(".pdf"));
    QCOMPARE(saver_->lastTitle, QStringLiteral("Guardar recibo"));
    // The file is read back, since the alert alone would not prove that a PDF was written.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("%PDF"));

    // A save dialog closed without a file: nothing said, nothing written.
    saver_->chosen = QUrl();
    app_->click(app_->find(QStringLiteral("printButton")));
    QTRY_VERIFY(popupShown(*app_, "noPrinterDialog"));
    app_->click(app_->find(QStringLiteral("noPrinterDialogAccept")));
    // Waits for the attempt to end before looking for alerts, otherwise the check could pass while
    // the save is still under way.
    QTRY_VERIFY(!app_->currentPage()->findChild<SaleDetailModel *>()->printing());
    QTest::qWait(200);
    QVERIFY(alerts.isEmpty());
}

void SalesPagesTest::closingThePrintDialogSaysNothing()
{
    start();
    const QString sale = shop_->sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)});
    SaleDetailModel *detail = openSale(number(sale));
    QVERIFY(detail);
    // The dialog still gets the job but reports that nothing was printed, as when the user closes
    // it.
    printer_->prints = false;
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    app_->click(app_->find(QStringLiteral("printButton")));
    // The job count proves that the dialog was reached, so the silence checked below is not just a
    // click that did nothing.
    QTRY_COMPARE(printer_->jobs.size(), 1);
    QTRY_VERIFY(!detail->printing());
    QTest::qWait(200);
    QVERIFY(alerts.isEmpty());
    QVERIFY(app_->find(QStringLiteral("printButton"))->isVisible());
}

void SalesPagesTest::networkProfileSendsTheReceiptToThePrinter()
{
    start();
    QTcpServer server;
    // No port is given, so the system picks a free one and the test cannot clash with another
    // program. The setting below takes it from serverPort().
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Written before the window is built, so the profile is in the database by the time the
    // receipt is printed.
    shop_->db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES "
                                      "('printing.receipts', ?, 1)"),
                       {QStringLiteral("{\"type\":\"network\",\"width\":\"80\",\"host\":\"127.0.0.1\","
                                       "\"port\":%1}")
                            .arg(server.serverPort())});
    const QString sale = shop_->sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)});
    SaleDetailModel *detail = openSale(number(sale));
    QVERIFY(detail);
    app_->click(app_->find(QStringLiteral("printButton")));
    // The polling runs the event loop, which the server needs to accept the connection in this
    // same thread.
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    QByteArray job;
    // Each poll first gathers the bytes that have arrived and then checks for the end of the
    // connection. The job has no length to count to, so the sender closing the connection marks
    // its end.
    QTRY_VERIFY((job += peer->readAll(), peer->state() == QAbstractSocket::UnconnectedState));
    job += peer->readAll();
    // On failure the job is shown as hex, because it is not readable text.
    QVERIFY2(job.startsWith("\x1B\x40"), job.toHex(' ').constData());
    QVERIFY(job.contains(number(sale).toLatin1()));
    // The length is given so that exactly these three bytes are compared. They must be the last
    // ones, so anything sent after them fails the test.
    QVERIFY(job.endsWith(QByteArray("\x1D\x56\x01", 3)));
    // Not the system dialog.
    QTRY_VERIFY(!detail->printing());
    QVERIFY(printer_->jobs.isEmpty());
}

void SalesPagesTest::returnQuantitiesFollowTheProductsUnit_data()
{
    // The typed column holds text as a user enters it and stockBack holds thousandths: 0,5 becomes
    // 500 and 0.25 becomes 250, so a comma and a point both work. On refused rows stockBack is not
    // read, as the test compares the whole snapshot instead.
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // empty: returned
    QTest::addColumn<qint64>("stockBack");
    QTest::newRow("half a kilo of sugar") << "p-acucar" << "0,5" << "" << qint64(500);
    QTest::newRow("grams of sugar with a point") << "p-acucar" << "0.25" << "" << qint64(250);
    // 1,5 is less than the 2 packets sold, so the quantity can be refused only for not being
    // whole.
    QTest::newRow("half a packet of rice") << "p-arroz" << "1,5" << "Esta unidade aceita apenas quantidades inteiras."
                                          << qint64(0);
    // 0,1234 would be 123,4 thousandths, finer than the stored quantity can hold.
    QTest::newRow("four decimals of sugar") << "p-acucar" << "0,1234" << "Informe até 3 casas decimais." << qint64(0);
    QTest::newRow("letters") << "p-arroz" << "um" << "Quantidade inválida." << qint64(0);
}

void SalesPagesTest::returnQuantitiesFollowTheProductsUnit()
{
    QFETCH(QString, product);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(qint64, stockBack);
    start();
    const QString sale = shop_->sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                     {paid(QStringLiteral("cash"), 22000)});
    QVERIFY(openSale(number(sale)));
    const QString before = shop_->footprint();
    // Read after the sale, so it is already reduced: for the sugar it is 1500 below the start, and
    // a return of 500 must leave it 1000 below.
    const qint64 stock = *shop_->balance(product);

    QObject *dialog = openDialog(QStringLiteral("returnButton"), QStringLiteral("returnDialog"));
    QVERIFY(dialog);
    // The dialog opens on the rice, the first line of the sale, so only the sugar rows have to
    // pick another item.
    if (product != kArroz) {
        app_->click(app_->find(QStringLiteral("returnItem")));
        // The options may come into being only when the list opens, so the item is looked for
        // before asking whether it is visible.
        QTRY_VERIFY(app_->find(QStringLiteral("returnOption:") + product)
                    && app_->find(QStringLiteral("returnOption:") + product)->isVisible());
        app_->click(app_->find(QStringLiteral("returnOption:") + product));
        // The choice must have taken effect before the quantity is typed, because the product's
        // unit decides which quantities are accepted.
        QTRY_COMPARE(app_->find(QStringLiteral("returnItem"))->property("currentText").toString(), product);
    }
    retype(QStringLiteral("returnQuantity"), typed);
    retype(QStringLiteral("returnReason"), QStringLiteral("Troca"));
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    app_->click(app_->find(QStringLiteral("returnDialogAccept")));
    if (refusal.isEmpty()) {
        // Cash went back with no till open here, and the page says so.
        QCOMPARE(nextAlert(alerts).message,
                 QStringLiteral("Devolução concluída.\n\nNão há caixa aberto no armazém Armazém A01 neste computador: a "
                                "devolução foi registada sem movimento de caixa."));
        QCOMPARE(*shop_->balance(product), stock + stockBack);
        // Both accepted rows return less than was sold, so the sale is partly refunded and not
        // fully.
        QCOMPARE(shop_->status(sale), QStringLiteral("partially_refunded"));
        return;
    }
    // The dialog stays open with the refusal under its fields; nothing is written.
    QTRY_COMPARE(textOf(QStringLiteral("returnDialogError")), refusal);
    // Visible and not opened is asked here, as visible stays true for as long as any part of the
    // dialog is showing.
    QVERIFY(dialog->property("visible").toBool());
    QTest::qWait(200);
    QVERIFY(alerts.isEmpty());
    QCOMPARE(shop_->footprint(), before);
}

// Once the first item has all come back, the dialog opens on the next one
// rather than on one with nothing left to return.
void SalesPagesTest::returnOpensOnAnItemLeftToReturn()
{
    start();
    const QString sale = shop_->sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                     {paid(QStringLiteral("cash"), 22000)});
    // Returned straight through the shop rather than the window: 2000 is all of the rice, the
    // first line of the sale, which itemOf() gives when no other is named.
    QVERIFY(shop_->giveBack(sale, {{shop_->itemOf(sale), 2000, true}}).isSuccess());
    QVERIFY(openSale(number(sale)));
    QVERIFY(openDialog(QStringLiteral("returnButton"), QStringLiteral("returnDialog")));
    QCOMPARE(app_->find(QStringLiteral("returnItem"))->property("currentText").toString(), kAcucar);
    // The figure left is that of the item shown: 1500 thousandths of sugar read as 1,5.
    QCOMPARE(app_->find(QStringLiteral("returnLeft"))->property("text").toString(), QStringLiteral("Por devolver: 1,5"));
}

void SalesPagesTest::viewerWithoutCancelRightCannotReturnOrCancel()
{
    // The same rights as the manager but for sales.cancel, so the hidden buttons can be put down
    // to that one right.
    start({QStringLiteral("sales.create"), QStringLiteral("products.view")});
    const QString sale = shop_->sell({saleLine(kArroz, 2000, 5000)}, {paid(QStringLiteral("cash"), 10000)});
    SaleDetailModel *detail = openSale(number(sale));
    QVERIFY(detail);
    QVERIFY(app_->find(QStringLiteral("printButton"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("returnButton"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("cancelSaleButton"))->isVisible());

    // Asked all the same, the page refuses and writes nothing.
    const QString before = shop_->footprint();
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    // Calls the model directly, past the hidden button, to prove that the right is checked there
    // too. The empty result means there is no text to show under the dialog's fields; the refusal
    // comes as an alert.
    QCOMPARE(detail->returnItem(shop_->itemOf(sale), QStringLiteral("1"), QStringLiteral("Troca"), true), QString());
    QCOMPARE(nextAlert(alerts).message, QStringLiteral("Não possui permissão para esta operação."));
    detail->cancelSale(QStringLiteral("Erro"));
    QCOMPARE(nextAlert(alerts).message, QStringLiteral("Não possui permissão para esta operação."));
    QTest::qWait(200);
    QCOMPARE(shop_->footprint(), before);
    // A refused cancellation must not use up a document number either, so not even the sequence
    // row is created.
    QCOMPARE(shop_->count(QStringLiteral("document_sequences")), qint64(0));
}

void SalesPagesTest::missingSaleShowsNotFound()
{
    start();
    // Built here because openSale() goes through a row of the list, and this sale has none.
    app_ = std::make_unique<AppHarness>(shop_->db);
    app_->resize(900, 800);
    // A well-formed id that no sale has, since the shop starts with none. The address is opened
    // directly, as a stale link would be.
    app_->go(QStringLiteral("/sales/00000000-0000-7000-8000-00000000dead"));
    QVERIFY(app_->waitForPermissions());
    QVERIFY(app_->waitForPage(QStringLiteral("SaleDetailPage")));
    QTRY_VERIFY(app_->find(QStringLiteral("saleNotFound")) && app_->find(QStringLiteral("saleNotFound"))->isVisible());
    // These items are part of the page even without a sale, so they are found and must be hidden.
    // If one were created only on demand, find() would give null and this line would have to
    // change.
    QVERIFY(!app_->find(QStringLiteral("printButton"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("printBusy"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("saleDetailBody"))->isVisible());
    app_->click(app_->find(QStringLiteral("backToSales")));
    QVERIFY(app_->waitForPage(QStringLiteral("SalesPage")));
    // No sale was made in this test, so the list it returns to shows its empty text.
    QTRY_VERIFY(app_->find(QStringLiteral("salesEmptyText")) && app_->find(QStringLiteral("salesEmptyText"))->isVisible());
}

void SalesPagesTest::detailHandsOverPendingGoods()
{
    start();
    // With both trailing flags false the goods are sold and paid for, 150,00 + 120,00 = 270,00,
    // but not handed over.
    const QString sale = shop_->sell({saleLine(kArroz, 3000, 5000), saleLine(kAcucar, 1500, 8000)},
                                     {paid(QStringLiteral("cash"), 27000)}, false, false);
    SaleDetailModel *detail = openSale(number(sale));
    QVERIFY(detail);
    QVERIFY(app_->find(QStringLiteral("deliverAllButton"))->isVisible());
    QCOMPARE(app_->find(QStringLiteral("itemState:p-arroz"))->property("text").toString(),
             QStringLiteral("Não entregue · Entregue 0 de 3"));

    QObject *dialog = openDialog(QStringLiteral("deliverItem:p-arroz"), QStringLiteral("deliverDialog"));
    QVERIFY(dialog);
    // The dialog suggests everything still pending, unlike the return dialog, which suggests 1.
    QCOMPARE(app_->find(QStringLiteral("deliverQuantity"))->property("text").toString(), QStringLiteral("3"));
    retype(QStringLiteral("deliverQuantity"), QStringLiteral("1,2345"));
    app_->click(app_->find(QStringLiteral("deliverDialogAccept")));
    // This text is for a quantity that cannot be accepted as typed. One above what is pending gets
    // another, checked next in English and in the deliveries test in Portuguese.
    QTRY_COMPARE(textOf(QStringLiteral("deliverDialogError")),
                 QStringLiteral("Informe uma quantidade válida."));
    QVERIFY(dialog->property("visible").toBool());
    // More than the 3 pending: the form stays, with the reason, in English too.
    app_->container().theme()->setLanguage(QStringLiteral("en"));
    retype(QStringLiteral("deliverQuantity"), QStringLiteral("4"));
    app_->click(app_->find(QStringLiteral("deliverDialogAccept")));
    QTRY_COMPARE(textOf(QStringLiteral("deliverDialogError")), QStringLiteral("Enter a valid quantity to deliver."));
    QVERIFY(dialog->property("visible").toBool());
    // Asks the database too: both refusals must have left the delivered quantity at 0.
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT delivered_quantity_milli FROM sale_items WHERE id = ?"),
                         {shop_->itemOf(sale)}),
             QStringLiteral("0"));
    // The texts expected from here on are Portuguese again.
    app_->container().theme()->setLanguage(QStringLiteral("pt"));
    retype(QStringLiteral("deliverQuantity"), QStringLiteral("2"));
    QTest::keyClick(app_->window(), Qt::Key_Return);
    // Polled, because the key press returns before the delivery need have been written.
    QTRY_COMPARE(text(*shop_->db, QStringLiteral("SELECT delivered_quantity_milli FROM sale_items WHERE id = ?"),
                             {shop_->itemOf(sale)}),
                 QStringLiteral("2000"));
    // The page follows without being reopened.
    QTRY_COMPARE(textOf(QStringLiteral("itemState:p-arroz")),
                 QStringLiteral("Parcialmente entregue · Entregue 2 de 3"));

    // The first dialog must be gone before the next button is clicked, or it could take the click
    // meant for the page.
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(openDialog(QStringLiteral("deliverAllButton"), QStringLiteral("deliverAllDialog")));
    app_->click(app_->find(QStringLiteral("deliverAllDialogAccept")));
    // Gives one quantity/flag pair for each item, the flag being 1 once delivered_at is set. The
    // rice goes from 2000 to 3000 and the sugar from 0 to 1500, so only what was pending is added.
    QTRY_COMPARE(text(*shop_->db, QStringLiteral("SELECT group_concat(delivered_quantity_milli || '/' || "
                                            "(delivered_at IS NOT NULL), ' ') FROM sale_items WHERE sale_id = ?"),
                             {sale}),
                 QStringLiteral("3000/1 1500/1"));
    QTRY_VERIFY(!app_->find(QStringLiteral("deliverAllButton"))->isVisible());
    // The line total stays 3 x 50,00 = 150,00: handing goods over does not change what they cost.
    QCOMPARE(app_->find(QStringLiteral("lineTotal:p-arroz"))->property("text").toString(), QStringLiteral("150,00 MT"));
}

void SalesPagesTest::deliveriesPageHandsOverGoods()
{
    start();
    const QString first = shop_->sell({saleLine(kArroz, 2000, 5000), saleLine(kAcucar, 1500, 8000)},
                                      {paid(QStringLiteral("cash"), 22000)}, false, false);
    const QString second = shop_->sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)}, false,
                                       false);
    // Goods of a cancelled sale are no longer handed over.
    const QString cancelled = shop_->sell({saleLine(kAcucar, 1000, 8000)}, {paid(QStringLiteral("cash"), 8000)}, false,
                                          false);
    // Reversed before the window opens, so the page has to leave it out on its first load. Of the
    // three sales made, two are counted.
    QVERIFY(shop_->reverse(cancelled).isSuccess());
    // This snapshot is compared again after the deliveries and must be equal, so footprint() does
    // not reflect delivered quantities. A check that nothing was delivered needs its own query on
    // sale_items.
    const QString stock = shop_->footprint();

    app_ = std::make_unique<AppHarness>(shop_->db);
    app_->resize(900, 800);
    app_->go(QStringLiteral("/deliveries"));
    QVERIFY(app_->waitForPermissions());
    QVERIFY(app_->waitForPage(QStringLiteral("DeliveriesPage")));
    QTRY_COMPARE(textOf(QStringLiteral("deliveryCount")),
                 QStringLiteral("2 vendas com produtos por entregar"));
    // No card at all is expected here, not a hidden one.
    QVERIFY(!app_->find(QStringLiteral("deliveryCard:") + number(cancelled)));

    // Searching for sugar leaves the first sale's sugar line alone.
    // The field shows with the first answer and takes its place at the next frame.
    QVERIFY(nextFrame(app_->window()));
    app_->click(app_->find(QStringLiteral("searchInput")));
    QTRY_VERIFY(app_->find(QStringLiteral("searchInput"))->hasActiveFocus());
    // Typed in capitals and without accents, it must still find the sugar. Only the first sale has
    // some pending, so the count falls from 2 to 1.
    typeText(app_->window(), QStringLiteral("ACUCAR"));
    QTRY_COMPARE(textOf(QStringLiteral("deliveryCount")),
                 QStringLiteral("1 venda com produtos por entregar"));
    // Added to what is already in the field, so the search becomes ACUCARzz and matches nothing.
    typeText(app_->window(), QStringLiteral("zz"));
    QTRY_COMPARE(textOf(QStringLiteral("deliveriesEmptyText")),
                 QStringLiteral("Nenhuma entrega corresponde à pesquisa."));
    app_->click(app_->find(QStringLiteral("clearSearch")));
    QTRY_COMPARE(textOf(QStringLiteral("deliveryCount")),
                 QStringLiteral("2 vendas com produtos por entregar"));

    // One unit of the first sale's rice, typed.
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    // The id of the first sale's first line, the rice. The delivery buttons and lines on this page
    // are named by item, the cards by document number.
    const QString rice = shop_->itemOf(first);
    QObject *dialog = openDialog(QStringLiteral("deliver:") + rice, QStringLiteral("deliverDialog"));
    QVERIFY(dialog);
    QCOMPARE(app_->find(QStringLiteral("deliverQuantity"))->property("text").toString(), QStringLiteral("2"));
    retype(QStringLiteral("deliverQuantity"), QStringLiteral("abc"));
    app_->click(app_->find(QStringLiteral("deliverDialogAccept")));
    QTRY_COMPARE(textOf(QStringLiteral("deliverDialogError")),
                 QStringLiteral("Informe uma quantidade válida."));
    // More than is pending: said under the field, which keeps it; nothing written.
    retype(QStringLiteral("deliverQuantity"), QStringLiteral("3"));
    // 3 is above the 2 pending. The refusal must not trim the quantity to 2 or clear the field.
    app_->click(app_->find(QStringLiteral("deliverDialogAccept")));
    QTRY_COMPARE(textOf(QStringLiteral("deliverDialogError")),
                 QStringLiteral("Informe uma quantidade válida para entrega."));
    QVERIFY(dialog->property("visible").toBool());
    QCOMPARE(app_->find(QStringLiteral("deliverQuantity"))->property("text").toString(), QStringLiteral("3"));
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT delivered_quantity_milli FROM sale_items WHERE id = ?"), {rice}),
             QStringLiteral("0"));
    // Both refusals were shown in the dialog, so the next alert taken can only be that of the
    // delivery.
    QCOMPARE(alerts.count(), 0);
    retype(QStringLiteral("deliverQuantity"), QStringLiteral("1"));
    // Typing a new quantity clears the old refusal before anything is submitted.
    QCOMPARE(textOf(QStringLiteral("deliverDialogError")), QString());
    app_->click(app_->find(QStringLiteral("deliverDialogAccept")));
    QCOMPARE(nextAlert(alerts).message, QStringLiteral("Entrega registrada."));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // One of two units is delivered, so the quantity is 1000 and delivered_at is still null, which
    // the expression shows as 1. The date is set only once the whole line has been handed over.
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT delivered_quantity_milli || '/' || (delivered_at IS NULL) FROM "
                                        "sale_items WHERE id = ?"),
                         {shop_->itemOf(first)}),
             QStringLiteral("1000/1"));
    QTRY_COMPARE(textOf(QStringLiteral("deliveryLine:") + rice),
                 QStringLiteral("Entregue 1 de 2 · Pendente 1"));

    // The whole second sale: its card goes.
    QVERIFY(openDialog(QStringLiteral("deliverAll:") + number(second), QStringLiteral("deliverAllDialog")));
    // The text names the sale, so the user can tell which card is being confirmed.
    QCOMPARE(app_->find(QStringLiteral("deliverAllDialogText"))->property("text").toString(),
             QStringLiteral("Todos os produtos pendentes da venda %1 serão marcados como entregues.").arg(number(second)));
    app_->click(app_->find(QStringLiteral("deliverAllDialogAccept")));
    QCOMPARE(nextAlert(alerts).message, QStringLiteral("Todos os produtos foram entregues."));
    // The sale has a single line, so the query gives a single value.
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT delivered_quantity_milli FROM sale_items WHERE sale_id = ?"), {second}),
             QStringLiteral("1000"));
    QTRY_COMPARE(textOf(QStringLiteral("deliveryCount")),
                 QStringLiteral("1 venda com produtos por entregar"));
    // The list may destroy the card or keep it hidden for reuse, and either counts as gone.
    QTRY_VERIFY(!app_->find(QStringLiteral("deliveryCard:") + number(second))
                || !app_->find(QStringLiteral("deliveryCard:") + number(second))->isVisible());
    // Deliveries move no stock and write no other row.
    QCOMPARE(shop_->footprint(), stock);

    // A sale opened from its card leads back to the deliveries.
    app_->click(app_->find(QStringLiteral("openSale:") + number(first)));
    QVERIFY(app_->waitForPage(QStringLiteral("SaleDetailPage")));
    QTRY_COMPARE(textOf(QStringLiteral("appBarTitle")), number(first));
    // Back returns to the page the sale was opened from, not to the sales list.
    app_->click(app_->find(QStringLiteral("appBarBack")));
    QVERIFY(app_->waitForPage(QStringLiteral("DeliveriesPage")));
}

void SalesPagesTest::sellerOnlyDeliversWithoutOpeningSales()
{
    // Without products.view as well. The viewer in the earlier test held it and could open a sale;
    // here the deliveries page is reached directly, and only handing over is possible.
    start({QStringLiteral("sales.create")});
    const QString sale = shop_->sell({saleLine(kArroz, 2000, 5000)}, {paid(QStringLiteral("cash"), 10000)}, false, false);
    app_ = std::make_unique<AppHarness>(shop_->db);
    app_->resize(600, 800);
    app_->go(QStringLiteral("/deliveries"));
    QVERIFY(app_->waitForPermissions());
    QVERIFY(app_->waitForPage(QStringLiteral("DeliveriesPage")));
    QTRY_VERIFY(app_->find(QStringLiteral("deliverAll:") + number(sale)));
    // The item is created but hidden, while the button to deliver all is on offer, so the two
    // depend on different rights.
    QVERIFY(!app_->find(QStringLiteral("openSale:") + number(sale))->isVisible());

    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QVERIFY(openDialog(QStringLiteral("deliverAll:") + number(sale), QStringLiteral("deliverAllDialog")));
    app_->click(app_->find(QStringLiteral("deliverAllDialogAccept")));
    QCOMPARE(nextAlert(alerts).message, QStringLiteral("Todos os produtos foram entregues."));
    QCOMPARE(text(*shop_->db, QStringLiteral("SELECT delivered_quantity_milli FROM sale_items WHERE sale_id = ?"), {sale}),
             QStringLiteral("2000"));
    // With no search typed, an empty page says that nothing is pending, not that nothing matches.
    // The search field goes too, as there is nothing left to search.
    QTRY_COMPARE(textOf(QStringLiteral("deliveriesEmptyText")), QStringLiteral("Não existem produtos pendentes de entrega."));
    QVERIFY(!app_->find(QStringLiteral("deliverySearch"))->isVisible());
}

// Supplies main(), which creates the application and runs the slots. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SalesPagesTest)
#include "test_sales_pages.moc"
