// The expenses page driven through the window: the first expense makes the
// default categories, amounts go through the money parser, and only a cash
// expense with this computer's shift open leaves the till.
#include "ui/support/purchasing_shop.h"

using namespace korvane;
using namespace korvane::test;

// Each test, and each row of recordExpense(), builds its own PurchasingShop with a PageDriver on
// top, so no rows carry over. The driver is declared after the shop and therefore destroyed before
// it.
class ExpensesPageTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }

    void firstExpenseMakesTheCategories();
    void recordExpense_data();
    void recordExpense();
    void cancelledDialogWritesNothing();
};

// The categories are already in the database while the dialog is merely open; no expense has been
// accepted at this point.
void ExpensesPageTest::firstExpenseMakesTheCategories()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/expenses"), QStringLiteral("ExpensesPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("expensesEmpty"))->isVisible());
    QVERIFY(ui.openDialog(QStringLiteral("addExpenseButton"), QStringLiteral("expenseDialog")));
    // The inner query sorts by rowid, which follows the order of insertion, so the text checks the
    // order of the categories as well as their names.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM expense_categories "
                                         "ORDER BY rowid)")),
             QStringLiteral("Energia,Transporte,Salários,Internet,Aluguer,Manutenção,Outros"));
    QCOMPARE(ui.item(QStringLiteral("expenseCategory"))->property("currentText").toString(), QStringLiteral("Energia"));
    // The five methods are the ones recordExpense_data() addresses by index, 0 to 4.
    QCOMPARE(ui.item(QStringLiteral("expenseMethod"))->property("count").toInt(), 5);
}

// Amounts are typed as text and expected in minor units: "12,50" is stored as 1250. A stored value
// of -1 goes with a refusal, and a movement is negative because the money leaves the till.
void ExpensesPageTest::recordExpense_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("method"); // index in the drop-down: cash, card, mpesa, emola, transfer
    QTest::addColumn<bool>("shiftOpen");
    QTest::addColumn<QString>("alert");  // "<no alert>" when none
    QTest::addColumn<qint64>("stored");  // -1 when nothing is written
    QTest::addColumn<qint64>("movement"); // the till's movement, 0 for none
    QTest::addColumn<QString>("refusal"); // said under the fields, the dialog left open
    QTest::addColumn<QString>("description"); // when not the usual one

    QTest::newRow("cash with the shift open") << "12,50" << 0 << true << "<no alert>" << qint64(1250) << qint64(-1250)
                                              << QString() << QString();
    QTest::newRow("cash with no shift here")
        << "12,50" << 0 << false
        << "Despesa registada sem movimento de caixa: não há turno aberto neste computador." << qint64(1250) << qint64(0)
        << QString() << QString();
    // The dot groups thousands and the comma starts the decimals, so 1.250,00 becomes 125000. The
    // shift is open here, so only the card keeps the movement at 0.
    QTest::newRow("card never touches the till") << "1.250,00" << 1 << true << "<no alert>" << qint64(125000)
                                                 << qint64(0) << QString() << QString();
    QTest::newRow("amount in letters") << "doze" << 0 << true << "<no alert>" << qint64(-1) << qint64(0)
                                       << "Não foi possível ler o valor \"doze\". Escreva-o assim: 1.500,00." << QString();
    // Refused before the dialog closes, what was typed kept.
    QTest::newRow("zero") << "0" << 0 << true << "<no alert>" << qint64(-1) << qint64(0)
                          << "Informe uma descrição e um valor válido." << QString();
    // Three spaces are not a null string, so recordExpense() types them as they are instead of its
    // usual description.
    QTest::newRow("blank description") << "12,50" << 0 << true << "<no alert>" << qint64(-1) << qint64(0)
                                        << "Informe uma descrição e um valor válido." << "   ";
}

void ExpensesPageTest::recordExpense()
{
    QFETCH(QString, amount);
    QFETCH(int, method);
    QFETCH(bool, shiftOpen);
    QFETCH(QString, alert);
    QFETCH(qint64, stored);
    QFETCH(qint64, movement);
    QFETCH(QString, refusal);
    QFETCH(QString, description);
    // isNull() and not isEmpty(): only a row that leaves the description out gets the usual one.
    // Its outer spaces are there to be trimmed, as the stored text below has none.
    if (description.isNull())
        description = QStringLiteral("  Gasolina gerador  ");

    PurchasingShop fixture;
    auto db = fixture.shop.db();
    // The register must exist before the session inserted next, which refers to it by id.
    db->execute(QStringLiteral(
        "INSERT INTO cash_registers (id, created_at, updated_at, device_id, company_id, warehouse_id, name) "
        "VALUES ('reg-1', 1, 1, 'device-abcd', ?, 'wh-1', 'Caixa Principal')"),
                {fixture.shop.companyId()});
    // Without a shift here, another computer's open shift must stay untouched.
    db->execute(QStringLiteral("INSERT INTO cash_sessions (id, created_at, updated_at, device_id, cash_register_id, "
                               "opened_by, opening_minor) VALUES ('s-1', 1, 1, ?, 'reg-1', ?, 0)"),
                {shiftOpen ? QStringLiteral("device-abcd") : QStringLiteral("device-other"), fixture.userId});

    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/expenses"), QStringLiteral("ExpensesPage")));
    QVERIFY(ui.openDialog(QStringLiteral("addExpenseButton"), QStringLiteral("expenseDialog")));
    ui.type(QStringLiteral("expenseDescription"), description);
    ui.type(QStringLiteral("expenseAmount"), amount);
    // The index is set on the drop-down directly, without opening its list.
    ui.item(QStringLiteral("expenseMethod"))->setProperty("currentIndex", method);
    if (refusal.isEmpty()) {
        QVERIFY(ui.accept(QStringLiteral("expenseDialog")));
    } else {
        // The refusal is read from the open dialog, and both fields must still hold exactly what
        // was typed, outer spaces included.
        QCOMPARE(ui.acceptRefused(QStringLiteral("expenseDialog")), refusal);
        QCOMPARE(ui.textOf(QStringLiteral("expenseAmount")), amount);
        QCOMPARE(ui.textOf(QStringLiteral("expenseDescription")), description);
    }

    // Where no alert is expected the whole wait is spent, so it is cut to 1500 ms. The text "<no
    // alert>" is then what nextAlert() has to return.
    QCOMPARE(ui.nextAlert(alert == QLatin1String("<no alert>") ? 1500 : kWaitMs), alert);
    if (stored < 0) {
        QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM expenses")), 0);
    } else {
        // The row is looked up by the trimmed description, and waited for because the list
        // refreshes after the dialog closes.
        QTRY_VERIFY(ui.item(QStringLiteral("expenseRow:Gasolina gerador")));
        // Gives for example "Gasolina gerador/1250/s-1" for cash in an open shift and "Gasolina
        // gerador/125000/-" for the card. With the shift on the other computer the session must
        // also be "-", although s-1 exists.
        QCOMPARE(fixture.shop.text(QStringLiteral("SELECT description || '/' || amount_minor || '/' || "
                                             "COALESCE(cash_session_id, '-') FROM expenses")),
                 QStringLiteral("Gasolina gerador/%1/%2").arg(stored).arg(movement ? QStringLiteral("s-1") : QStringLiteral("-")));
        QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'expense.create'")), 1);
    }
    // Checked for refused rows too. COALESCE turns the NULL sum of an empty table into 0.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COALESCE(SUM(amount_minor), 0) FROM cash_movements")), movement);
}

void ExpensesPageTest::cancelledDialogWritesNothing()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/expenses"), QStringLiteral("ExpensesPage")));
    QVERIFY(ui.openDialog(QStringLiteral("addExpenseButton"), QStringLiteral("expenseDialog")));
    // Both fields are filled in, so that leaving by Escape is what keeps the expense out and not
    // an empty form.
    ui.type(QStringLiteral("expenseDescription"), QStringLiteral("Renda"));
    ui.type(QStringLiteral("expenseAmount"), QStringLiteral("5000"));
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("expenseDialog")));
    // Leaves time for a late write to reach the table before it is counted.
    QTest::qWait(300);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM expenses")), 0);
    QVERIFY(ui.noAlerts());
}

QTEST_MAIN(ExpensesPageTest)
#include "test_expenses_page.moc"
