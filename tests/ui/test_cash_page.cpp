// The cash page driven through the window: a shift opened, a cash sale rung
// up at the point of sale, a cash expense, and the closing count; typed
// amounts that cannot be read; several registers and another computer's till.
#include "ui/support/purchasing_shop.h"

using namespace korvane;
using namespace korvane::test;

// Each test builds its own shop, so no register, shift or sale carries over from one to the next.
// Amounts are typed with a decimal comma and stored as whole hundredths: 150,50 becomes 15050.
class CashPageTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }

    void shiftWithSaleExpenseAndCount();
    // Qt Test finds this function by its _data suffix and runs the test of the same name once for
    // every row added here, so the two must be renamed together.
    void unreadableAmountsAreRefused_data();
    void unreadableAmountsAreRefused();
    void severalRegistersAndAnotherComputersTill();
    void noPrimaryWarehouseIsSaid();
};

namespace {

// Picks a register in the drop-down as a user does.
void chooseRegister(QQuickItem *box, const QString &registerId)
{
    // indexOfValue gives -1 for a value the box does not hold, so an id missing from the drop-down
    // stops here instead of clearing the selection.
    int index = -1;
    QVERIFY(QMetaObject::invokeMethod(box, "indexOfValue", Q_RETURN_ARG(int, index), Q_ARG(QVariant, registerId)));
    QVERIFY(index >= 0);
    // Setting currentIndex from code does not emit activated, which a ComboBox sends on a user's
    // choice, so the signal is raised by hand. The index goes first: a handler that reads
    // currentValue then finds the new register.
    box->setProperty("currentIndex", index);
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));
}

} // namespace

void CashPageTest::shiftWithSaleExpenseAndCount()
{
    // Declared before the driver that uses it, so it is destroyed after it; swapping the two would
    // leave the driver with a dead shop.
    PurchasingShop fixture;
    PageDriver ui(fixture);

    // The first visit makes the register on the primary warehouse.
    QVERIFY(ui.open(QStringLiteral("/cash"), QStringLiteral("CashPage")));
    QTRY_COMPARE(ui.textOf(QStringLiteral("cashHeading")), QStringLiteral("Caixa fechado"));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT name || '/' || warehouse_id FROM cash_registers")),
             QStringLiteral("Caixa Principal/wh-1"));
    QTRY_VERIFY(ui.item(QStringLiteral("cashTillNote"))->isVisible());
    // The drop-down is hidden while the shop has a single register; the test with three registers
    // expects it shown.
    QVERIFY(!ui.item(QStringLiteral("cashRegisterBox"))->isVisible());

    QVERIFY(ui.openDialog(QStringLiteral("openCashButton"), QStringLiteral("openCashDialog")));
    QCOMPARE(ui.textOf(QStringLiteral("openingField")), QStringLiteral("0"));
    ui.type(QStringLiteral("openingField"), QStringLiteral("150,50"));
    QVERIFY(ui.accept(QStringLiteral("openCashDialog")));
    QTRY_COMPARE(ui.textOf(QStringLiteral("cashHeading")), QStringLiteral("Caixa aberto"));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT opening_minor FROM cash_sessions WHERE status = 'open'")), 15050);
    // The note was visible while the shift was closed. It goes once this computer has an open
    // shift of its own.
    QTRY_VERIFY(!ui.item(QStringLiteral("cashTillNote"))->isVisible());

    // A cash sale of 150,00 paid with 200,00 at the point of sale.
    QVERIFY(ui.open(QStringLiteral("/pos"), QStringLiteral("PosPage")));
    QVERIFY(ui.click(QStringLiteral("productCard:") + fixture.rice));
    QTRY_VERIFY(ui.item(QStringLiteral("cartLine:") + fixture.rice));
    QTest::keyClick(ui.app.window(), Qt::Key_F9);
    QTRY_VERIFY(popupShown(ui.app, "paymentDialog"));
    // Overpays on purpose: 200,00 against 150,00 leaves 50,00 of change, which is what brings up
    // the change dialog.
    ui.type(QStringLiteral("paymentAmount:0"), QStringLiteral("200,00"));
    QVERIFY(ui.click(QStringLiteral("paymentConfirm")));
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(ui.app, "changeDialog"), 30000);
    QVERIFY(ui.click(QStringLiteral("changeDelivered")));
    QTRY_VERIFY(!popupShown(ui.app, "changeDialog"));

    // A cash expense of 12,50.
    QVERIFY(ui.open(QStringLiteral("/expenses"), QStringLiteral("ExpensesPage")));
    QVERIFY(ui.openDialog(QStringLiteral("addExpenseButton"), QStringLiteral("expenseDialog")));
    ui.type(QStringLiteral("expenseDescription"), QStringLiteral("Carvao"));
    ui.type(QStringLiteral("expenseAmount"), QStringLiteral("12,50"));
    // The method is checked, not chosen: cash is the form's preset, and the expense has to be in
    // cash to lower the expected till amount.
    QCOMPARE(ui.item(QStringLiteral("expenseMethod"))->property("currentText").toString(), QStringLiteral("cash"));
    QVERIFY(ui.accept(QStringLiteral("expenseDialog")));
    QTRY_VERIFY(ui.item(QStringLiteral("expenseRow:Carvao")));

    // 150,50 + 200,00 - 50,00 - 12,50 = 288,00 expected; 280,00 counted.
    QVERIFY(ui.open(QStringLiteral("/cash"), QStringLiteral("CashPage")));
    QTRY_COMPARE(ui.textOf(QStringLiteral("cashExpected")), QStringLiteral("Esperado em caixa: 288,00 MT"));
    // Waiting for the expense row first means the movement list has loaded before the rows are
    // counted without a retry.
    QTRY_VERIFY(ui.item(QStringLiteral("cashMovement:Carvao")));
    QCOMPARE(ui.textOf(QStringLiteral("cashMovementAmount:Carvao")), QStringLiteral("-12,50 MT"));
    // The three are the sale, its change and the expense. The opening 150,50 is not a movement; it
    // is kept on the session as opening_minor.
    QCOMPARE(ui.app.findAll(QStringLiteral("cashMovement:")).size(), 3);

    QVERIFY(ui.openDialog(QStringLiteral("closeCashButton"), QStringLiteral("closeCashDialog")));
    // Counted minus expected gives the difference reported: 28000 - 28800 = -800, shown as -8,00.
    // A shortage does not stop the shift from closing.
    ui.type(QStringLiteral("countedField"), QStringLiteral("280,00"));
    QVERIFY(ui.accept(QStringLiteral("closeCashDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Caixa fechado. Diferença: -8,00 MT"));
    QTRY_COMPARE(ui.textOf(QStringLiteral("cashHeading")), QStringLiteral("Caixa fechado"));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT status || '/' || expected_minor || '/' || counted_minor "
                                         "FROM cash_sessions")),
             QStringLiteral("closed/28800/28000"));
    // The sale is kept at the full 20000 received with the change as a row of its own, not netted
    // to 15000. The inner query sorts by amount so the joined text has a known order.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT group_concat(type || '=' || amount_minor, ' ') FROM "
                                         "(SELECT type, amount_minor FROM cash_movements ORDER BY amount_minor DESC)")),
             QStringLiteral("sale=20000 expense=-1250 change=-5000"));
}

void CashPageTest::unreadableAmountsAreRefused_data()
{
    // The values streamed into each row follow the order and types of these columns, and QFETCH
    // looks them up by the same names. closing selects the closing dialog, otherwise the opening
    // one is tested.
    QTest::addColumn<bool>("closing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("opening in letters") << false << "cem" << "Não foi possível ler o valor \"cem\". Escreva-o assim: 1.500,00.";
    // -5 can be read as a number, so it passes the reading step and is refused by a separate rule
    // with its own message.
    QTest::newRow("opening negative") << false << "-5" << "O saldo inicial não pode ser negativo.";
    QTest::newRow("count in letters") << true << "duzentos" << "Não foi possível ler o valor \"duzentos\". Escreva-o assim: 1.500,00.";
    // A lone decimal comma is not taken as 0,00; without a digit it gets the same answer as
    // letters.
    QTest::newRow("count without a digit") << true << "," << "Não foi possível ler o valor \",\". Escreva-o assim: 1.500,00.";
    // Closing is for good: a negative or empty count would close the shift
    // with -5,00 or 0,00 counted.
    QTest::newRow("count negative") << true << "-5" << "O valor não pode ser negativo.";
    QTest::newRow("count empty") << true << "" << "Informe um valor.";
}

void CashPageTest::unreadableAmountsAreRefused()
{
    QFETCH(bool, closing);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    PurchasingShop fixture;
    if (closing) {
        // The register is inserted before the page is first opened, with the device id that stands
        // for this computer, so the visit finds it in place.
        fixture.shop.db()->execute(QStringLiteral(
            "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
            "VALUES ('reg-1', 1, 1, 'device-abcd', ?, 'wh-1', 'Caixa Principal')"),
                                   {fixture.shop.companyId()});
        // An open shift with 50,00 in it gives the closing rows something to close. status is left
        // to the column's default, which the check at the end expects to be open.
        fixture.shop.db()->execute(QStringLiteral(
            "INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, opened_by, "
            "opening_minor) VALUES ('s-1', 1, 1, 'device-abcd', 'reg-1', ?, 5000)"),
                                   {fixture.userId});
    }
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/cash"), QStringLiteral("CashPage")));
    const QString dialog = closing ? QStringLiteral("closeCashDialog") : QStringLiteral("openCashDialog");
    QVERIFY(ui.openDialog(closing ? QStringLiteral("closeCashButton") : QStringLiteral("openCashButton"), dialog));
    const QString field = closing ? QStringLiteral("countedField") : QStringLiteral("openingField");
    ui.type(field, typed);
    // The dialog stays open with what was typed and why it was refused.
    QCOMPARE(ui.acceptRefused(dialog), message);
    QCOMPARE(ui.textOf(field), typed);
    // The reason is given inside the dialog, so no separate alert may appear.
    QVERIFY(ui.noAlerts());
    // Typing again clears the reason; cancelling writes nothing either.
    ui.type(field, typed + QStringLiteral("x"));
    // The text with an x added is still no amount in any of the rows, so it is the edit itself
    // that clears the reason, not a valid value.
    QTRY_VERIFY(ui.refusalShown().isEmpty());
    QVERIFY(ui.cancel(dialog));
    // Nothing was written: the shift is as it was and can still be closed.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT COALESCE(group_concat(status), '') FROM cash_sessions")),
             closing ? QStringLiteral("open") : QString());
    // Holds for the opening rows too, where no session exists at all. For those, COALESCE in the
    // check above turns the NULL that group_concat gives over no rows into an empty text.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM cash_sessions WHERE counted_minor IS NOT NULL")), 0);
}

void CashPageTest::severalRegistersAndAnotherComputersTill()
{
    PurchasingShop fixture;
    auto db = fixture.shop.db();
    const QString c = fixture.shop.companyId();
    // Two computers each made "Caixa Principal" before they synchronised, and
    // the other computer opened a shift on its own.
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, name, code, "
                               "active) VALUES ('wh-2', 1, 1, 'device-other', ?, 'Armazém', 'B01', 0)"),
                {c});
    // Each rival of reg-here misses one condition: reg-other is older but made on another device,
    // and reg-store is from this device but in the inactive warehouse. Picking by age or by device
    // alone could choose wrongly.
    db->execute(QStringLiteral(
        "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) VALUES "
        "('reg-other', 1, 1, 'device-other', ?, 'wh-1', 'Caixa Principal'), "
        "('reg-here', 2, 2, 'device-abcd', ?, 'wh-1', 'Caixa Principal'), "
        "('reg-store', 3, 3, 'device-abcd', ?, 'wh-2', 'Caixa Armazém')"),
                {c, c, c});
    // Both the session and its register carry the other device's id, which sets this shift apart
    // from one opened here.
    db->execute(QStringLiteral("INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                               "opened_by, opening_minor) VALUES ('s-other', 1, 1, 'device-other', 'reg-other', ?, 0)"),
                {fixture.userId});

    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/cash"), QStringLiteral("CashPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("cashRegisterBox"))->isVisible());
    QQuickItem *box = ui.item(QStringLiteral("cashRegisterBox"));
    // The list is not narrowed to the primary warehouse or to this device: registers of both kinds
    // are offered.
    QCOMPARE(box->property("count").toInt(), 3);
    // The primary warehouse's register made on this computer is shown first.
    QCOMPARE(box->property("currentValue").toString(), QStringLiteral("reg-here"));
    // The open shift on reg-other does not count here; the heading follows the register chosen.
    QCOMPARE(ui.textOf(QStringLiteral("cashHeading")), QStringLiteral("Caixa fechado"));
    QVERIFY(!ui.item(QStringLiteral("cashPlaceNote"))->isVisible());

    // A till of a warehouse the point of sale does not sell from says so.
    chooseRegister(box, QStringLiteral("reg-store"));
    QTRY_VERIFY(ui.item(QStringLiteral("cashPlaceNote"))->isVisible());
    QCOMPARE(ui.textOf(QStringLiteral("cashPlaceNote")),
             QStringLiteral("Este caixa é do armazém Armazém, que não é o principal: as vendas do ponto de venda não "
                            "entram nele."));

    // The other computer's register shows its shift, which this computer's cash does not reach.
    chooseRegister(box, QStringLiteral("reg-other"));
    QTRY_COMPARE(ui.textOf(QStringLiteral("cashHeading")), QStringLiteral("Caixa aberto"));
    // The same note item is also shown for a closed shift, so its text is compared as well as its
    // visibility.
    QVERIFY(ui.item(QStringLiteral("cashTillNote"))->isVisible());
    QCOMPARE(ui.textOf(QStringLiteral("cashTillNote")),
             QStringLiteral("Este turno foi aberto noutro computador: as vendas e despesas em dinheiro deste "
                            "computador não entram nele."));

    // This computer opens its own shift on its register.
    chooseRegister(box, QStringLiteral("reg-here"));
    QTRY_COMPARE(ui.textOf(QStringLiteral("cashHeading")), QStringLiteral("Caixa fechado"));
    QVERIFY(ui.openDialog(QStringLiteral("openCashButton"), QStringLiteral("openCashDialog")));
    // Accepted without typing, so the amount offered by the dialog is used; opening with nothing
    // in the till is allowed.
    QVERIFY(ui.accept(QStringLiteral("openCashDialog")));
    QTRY_COMPARE(ui.textOf(QStringLiteral("cashHeading")), QStringLiteral("Caixa aberto"));
    // Filtered by device because s-other is still in the table: two shifts are now open at once,
    // one for each computer.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT cash_register_id FROM cash_sessions WHERE device_id = 'device-abcd'")),
             QStringLiteral("reg-here"));
    QTRY_VERIFY(!ui.item(QStringLiteral("cashTillNote"))->isVisible());
}

void CashPageTest::noPrimaryWarehouseIsSaid()
{
    PurchasingShop fixture;
    // The active flag marks the primary warehouse. Clearing it before the page opens leaves the
    // first visit nowhere to put a register.
    fixture.shop.db()->execute(QStringLiteral("UPDATE warehouses SET active = 0"));
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/cash"), QStringLiteral("CashPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("cashLoadMessage"))->isVisible());
    QCOMPARE(ui.textOf(QStringLiteral("cashLoadText")), QStringLiteral("Defina um armazém principal nas configurações."));
    // The visit must not leave a register without a warehouse behind; the message and the retry
    // button are all it yields.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM cash_registers")), 0);
    QVERIFY(ui.item(QStringLiteral("cashRetry"))->isVisible());
}

// Supplies main() for this test program. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(CashPageTest)
#include "test_cash_page.moc"
