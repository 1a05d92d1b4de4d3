// The debts, contacts and finance pages driven through the window: paying a
// debt, a payment on account, editing and removing customers, and the
// finance figures following the database.
#include "ui/support/credit_seed.h"

using namespace korvane;
using namespace korvane::test;

namespace {

// Types into the text input inside a search box.
void search(PageDriver &ui, const QString &box, const QString &text)
{
    QQuickItem *field = ui.item(box);
    QVERIFY2(field, qPrintable(box));
    // The box is only the frame; the keys must reach the text input inside it.
    QQuickItem *input = field->findChild<QQuickItem *>(QStringLiteral("searchInput"));
    QVERIFY(input);
    // Key events are sent to the window, which passes them to the item with active focus, so
    // typing has to wait until the input has it.
    input->forceActiveFocus();
    QTRY_VERIFY(input->hasActiveFocus());
    // Selects and deletes what an earlier search left. With an empty text this is all that
    // happens, which clears the search.
    QTest::keyClick(ui.app.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ui.app.window(), Qt::Key_Backspace);
    if (!text.isEmpty())
        typeText(ui.app.window(), text);
}

} // namespace

// Each test writes its rows straight into a PurchasingShop, opens one page on it and then checks
// both sides: the texts on screen and the rows in the database. Within a test the steps build on
// each other, so balances and names carry over from one block to the next.
class FinancePagesTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }

    void debtsPagePaysAndRemoves();
    void contactsPayOnAccountEditAndRemove();
    void financeFollowsTheDatabase();
};

void FinancePagesTest::debtsPagePaysAndRemoves()
{
    PurchasingShop fixture;
    // Taken once, so all the ages in this test are measured from the same moment.
    const qint64 now = nowSeconds();
    addCustomer(fixture, "joana", "Joana Macuácua");
    addCustomer(fixture, "pedro", "Pedro Nhaca");
    addCustomer(fixture, "carla", "Carla Sitoe");
    // The sale is 150,00, of which 100,00 is on credit, so 50,00 was paid at the counter. The debt
    // figures count only the credit part.
    addCreditSale(fixture, "s-1", "VEN-1", "joana", 15000, 10000, now - 2 * 86400, dueInDays(0));
    addCreditSale(fixture, "s-2", "VEN-2", "pedro", 5000, 5000, now - 3 * 86400, std::nullopt);
    // Settles VEN-2 in full, which is what lets it be removed further down.
    addDebtPayment(fixture, "p-2", "s-2", "pedro", 5000, now - 86400);
    addCreditSale(fixture, "s-3", "VEN-3", "carla", 3000, 3000, now - 5 * 86400, dueInDays(-2));

    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/debts"), QStringLiteral("DebtsPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("debtCard:s-1")));
    // Credit given: 100,00 + 50,00 + 30,00 = 180,00. Paid back is the 50,00 on VEN-2, which leaves
    // 130,00 on the two debts still open.
    QCOMPARE(ui.app.read(QStringLiteral("metricTotal"), "value").toString(), QStringLiteral("180,00 MT"));
    QCOMPARE(ui.app.read(QStringLiteral("metricPaid"), "value").toString(), QStringLiteral("50,00 MT"));
    QCOMPARE(ui.app.read(QStringLiteral("metricOutstanding"), "value").toString(), QStringLiteral("130,00 MT"));
    QCOMPARE(ui.app.read(QStringLiteral("metricOpen"), "value").toString(), QStringLiteral("2"));
    QVERIFY2(ui.textOf(QStringLiteral("debtDue:s-1")).endsWith(QStringLiteral(" · Vence hoje")), qPrintable(ui.textOf(QStringLiteral("debtDue:s-1"))));
    QVERIFY(ui.textOf(QStringLiteral("debtDue:s-3")).endsWith(QStringLiteral(" · Vencida há 2 dias")));
    QCOMPARE(ui.textOf(QStringLiteral("debtDue:s-2")), QStringLiteral("Vencimento não informado"));

    // Text without an amount keeps the dialog open; a partial payment goes in.
    QVERIFY(ui.openDialog(QStringLiteral("debtCard:s-1"), QStringLiteral("payDebtDialog")));
    // The balance is the credit part, not the 150,00 of the sale.
    QCOMPARE(ui.textOf(QStringLiteral("payDebtBalance")), QStringLiteral("Saldo: 100,00 MT"));
    ui.type(QStringLiteral("payDebtAmount"), QStringLiteral("abc"));
    ui.click(QStringLiteral("dialogAccept"));
    // The dialog staying open cannot be waited for, so it gets time to close by mistake before the
    // check.
    QTest::qWait(300);
    QVERIFY(ui.dialogOpen(QStringLiteral("payDebtDialog")));
    ui.type(QStringLiteral("payDebtAmount"), QStringLiteral("40,00"));
    QVERIFY(ui.accept(QStringLiteral("payDebtDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Pagamento registrado."));
    // A payment is stored as a negative movement, 40,00 as -4000, under this computer's device id
    // and the shop's company.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT amount_minor || '/' || device_id || '/' || company_id FROM "
                                         "customer_account_movements WHERE sale_id = 's-1' AND type = 'payment'")),
             QStringLiteral("-4000/device-abcd/") + fixture.shop.companyId());
    // The balance kept on the customer row must move together with the movements: 10000 - 4000 =
    // 6000.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT balance_minor FROM customers WHERE id = 'joana'")), 6000);
    // The 5000 paid at the counter and the 4000 paid now make 9000 of 15000, so the sale is only
    // partly paid.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT paid_minor || ' ' || status FROM sales WHERE id = 's-1'")),
             QStringLiteral("9000 partially_paid"));
    QTRY_COMPARE(ui.app.read(QStringLiteral("debtRemaining:s-1"), "text").toString(), QStringLiteral("60,00 MT"));
    QCOMPARE(ui.textOf(QStringLiteral("debtStatus:s-1")), QStringLiteral("Parcialmente liquidada"));
    // 130,00 - 40,00. Read without waiting, because the card above has already shown the new
    // balance.
    QCOMPARE(ui.app.read(QStringLiteral("metricOutstanding"), "value").toString(), QStringLiteral("90,00 MT"));

    // The card opens onto its sale's lines.
    QVERIFY(ui.click(QStringLiteral("debtItemsToggle:s-1")));
    // The sale's line shows its full 150,00, whatever part of it was on credit.
    QTRY_COMPARE(ui.textOf(QStringLiteral("itemLineTotal:Arroz Tio 5 kg")), QStringLiteral("150,00 MT"));

    // A settled debt leaves the list; its sale stays.
    QVERIFY(ui.openDialog(QStringLiteral("removeDebt:s-2"), QStringLiteral("removeDebtDialog")));
    QVERIFY(ui.click(QStringLiteral("confirmAccept")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Dívida liquidada removida."));
    QTRY_VERIFY(!ui.item(QStringLiteral("debtCard:s-2")));
    // The movements of the removed debt are judged by deleted_at: none may be left without it.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM customer_account_movements WHERE sale_id = 's-2' "
                                            "AND deleted_at IS NULL")), 0);
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM sales WHERE id = 's-2'")), 1);

    // More than is left is refused and writes nothing.
    QVERIFY(ui.openDialog(QStringLiteral("debtCard:s-3"), QStringLiteral("payDebtDialog")));
    // 31,00 is 3100 against a debt of 3000. Unlike text that is no amount, this is answered by an
    // alert.
    ui.type(QStringLiteral("payDebtAmount"), QStringLiteral("31"));
    ui.click(QStringLiteral("dialogAccept"));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Informe um valor válido até ao saldo da dívida."));
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("payDebtDialog")));
    // The one movement left is the debt itself.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM customer_account_movements WHERE sale_id = 's-3'")), 1);

    // The status is searched in any letter case.
    search(ui, QStringLiteral("debtsSearch"), QStringLiteral("PARCIAL"));
    // "PARCIAL" matches the status of VEN-1, "Parcialmente liquidada". VEN-3 has no payment and
    // must go; once it has gone the filter has been applied, so VEN-1 can be checked at once.
    QTRY_VERIFY(!ui.item(QStringLiteral("debtCard:s-3")));
    QVERIFY(ui.item(QStringLiteral("debtCard:s-1")));
    search(ui, QStringLiteral("debtsSearch"), QString());
    QTRY_VERIFY(ui.item(QStringLiteral("debtCard:s-3")));

    QVERIFY(ui.click(QStringLiteral("segment:Por cliente")));
    // What Joana has left after the payment of 40,00 above.
    QTRY_COMPARE(ui.app.read(QStringLiteral("customerBalance:Joana Macuácua"), "text").toString(),
                 QStringLiteral("Saldo a receber: 60,00 MT"));
}

void FinancePagesTest::contactsPayOnAccountEditAndRemove()
{
    PurchasingShop fixture;
    const qint64 now = nowSeconds();
    // Joana's row came from another computer; her two credit sales are open.
    addCustomer(fixture, "joana", "Joana Macuácua", "841234567", "device-other");
    // The older sale owes 60,00 and the newer one 40,00, so a payment on account of 80,00 has to
    // be split between them.
    addCreditSale(fixture, "s-1", "VEN-1", "joana", 6000, 6000, now - 5 * 86400, dueInDays(-1));
    addCreditSale(fixture, "s-2", "VEN-2", "joana", 4000, 4000, now - 2 * 86400, dueInDays(3));

    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/customers"), QStringLiteral("ContactsPage")));
    QTRY_COMPARE(ui.app.read(QStringLiteral("contactBalance:Joana Macuácua"), "text").toString(),
                 QStringLiteral("100,00 MT"));

    QVERIFY(ui.openDialog(QStringLiteral("contactRow:Joana Macuácua"), QStringLiteral("customerDetailsDialog")));
    // The two movements are the two credit sales; nothing has been paid yet.
    QCOMPARE(ui.textOf(QStringLiteral("customerMovementCount")), QStringLiteral("Últimos movimentos (2)"));
    ui.type(QStringLiteral("accountPayment"), QStringLiteral("80,00"));
    QVERIFY(ui.accept(QStringLiteral("customerDetailsDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Pagamento registrado."));
    // 100,00 - 80,00. The list behind the dialog has to follow the payment.
    QTRY_COMPARE(ui.app.read(QStringLiteral("contactBalance:Joana Macuácua"), "text").toString(),
                 QStringLiteral("20,00 MT"));
    // The oldest debt is settled, the next one partly paid, by this computer.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT group_concat(sale_id || ':' || amount_minor || ':' || device_id, ' ') "
                                         "FROM (SELECT * FROM customer_account_movements WHERE type = 'payment' "
                                         "ORDER BY sale_id)")),
             QStringLiteral("s-1:-6000:device-abcd s-2:-2000:device-abcd"));
    // In order of sale id: VEN-1 got its whole 60,00 and VEN-2 the remaining 20,00 of its 40,00.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT group_concat(status, ' ') FROM (SELECT status FROM sales ORDER BY id)")),
             QStringLiteral("paid partially_paid"));

    // Someone else edits Joana after this screen listed her: the edit is refused.
    QVERIFY(ui.click(QStringLiteral("contactActions:Joana Macuácua")));
    QVERIFY(ui.click(QStringLiteral("contactEdit:Joana Macuácua")));
    QTRY_VERIFY(ui.dialogOpen(QStringLiteral("editCustomerDialog")));
    // Raises the version while the dialog is open, so the form still carries the one it was opened
    // with. The name stays the same, so the version alone causes the refusal.
    fixture.shop.db()->execute(QStringLiteral("UPDATE customers SET version = version + 1 WHERE id = 'joana'"));
    ui.type(QStringLiteral("editCustomerName"), QStringLiteral("Joana M."));
    QCOMPARE(ui.acceptRefused(QStringLiteral("editCustomerDialog")),
             QStringLiteral("Este cliente foi alterado entretanto. Reveja os dados e tente novamente."));
    // The refusal keeps the typed name in the form while the database keeps the old one, and it is
    // said in the form, not as an alert.
    QCOMPARE(ui.textOf(QStringLiteral("editCustomerName")), QStringLiteral("Joana M."));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT name FROM customers WHERE id = 'joana'")),
             QStringLiteral("Joana Macuácua"));
    QVERIFY(ui.noAlerts());
    // A blank name is refused in the form too, by Return as by the button.
    ui.type(QStringLiteral("editCustomerName"), QStringLiteral("   "));
    // Sent to the window as a key press, so this goes through the form's own handling of Return
    // and not the button.
    QTest::keyClick(ui.app.window(), Qt::Key_Return);
    QTRY_COMPARE(ui.refusalShown(), QStringLiteral("Informe o nome do cliente."));
    QVERIFY(ui.dialogOpen(QStringLiteral("editCustomerDialog")));
    // This form must be closed: it belongs to the old version, and only opening it again picks up
    // the new one.
    QVERIFY(ui.cancel(QStringLiteral("editCustomerDialog")));
    QVERIFY(ui.noAlerts());

    // Listed again with the new version, the edit goes in; a blank phone clears it.
    QVERIFY(ui.click(QStringLiteral("contactActions:Joana Macuácua")));
    QVERIFY(ui.click(QStringLiteral("contactEdit:Joana Macuácua")));
    QTRY_VERIFY(ui.dialogOpen(QStringLiteral("editCustomerDialog")));
    // The outer spaces must be trimmed from the name, and a phone of spaces alone must be stored
    // as NULL, which the query below shows as "-".
    ui.type(QStringLiteral("editCustomerName"), QStringLiteral("  Joana M.  "));
    ui.type(QStringLiteral("editCustomerPhone"), QStringLiteral("  "));
    QVERIFY(ui.accept(QStringLiteral("editCustomerDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Cliente atualizado."));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT name || '/' || COALESCE(phone, '-') FROM customers WHERE id = 'joana'")),
             QStringLiteral("Joana M./-"));

    // She still owes 20,00: not removable.
    QVERIFY(ui.click(QStringLiteral("contactActions:Joana M.")));
    // The items are named after the customer, so from here on Joana is found under her new name.
    // With a debt the refusal comes at once, without the question that Rui gets below.
    QVERIFY(ui.click(QStringLiteral("contactRemove:Joana M.")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Este cliente possui uma dívida pendente e não pode ser removido."));

    // A new customer, then found by search; a blank name is refused in the
    // form, which keeps the phone typed.
    const QString customers = fixture.shop.text(QStringLiteral("SELECT COUNT(*) FROM customers"));
    QVERIFY(ui.openDialog(QStringLiteral("addContact"), QStringLiteral("addContactDialog")));
    ui.type(QStringLiteral("contactPhone"), QStringLiteral("84 000 0000"));
    ui.type(QStringLiteral("contactName"), QStringLiteral("  "));
    QCOMPARE(ui.acceptRefused(QStringLiteral("addContactDialog")), QStringLiteral("Informe o nome do cliente."));
    QCOMPARE(ui.textOf(QStringLiteral("contactPhone")), QStringLiteral("84 000 0000"));
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT COUNT(*) FROM customers")), customers);
    QVERIFY(ui.noAlerts());
    // Emptied again, so that the new customer is stored without a phone.
    ui.type(QStringLiteral("contactPhone"), QString());
    ui.type(QStringLiteral("contactName"), QStringLiteral("  Rui Tembe "));
    QVERIFY(ui.accept(QStringLiteral("addContactDialog")));
    QTRY_VERIFY(ui.item(QStringLiteral("contactRow:Rui Tembe")));
    // A customer made here carries this computer's device id, unlike Joana's row, and the name is
    // stored without its outer spaces.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT device_id || '/' || COALESCE(phone, '-') FROM customers "
                                         "WHERE name = 'Rui Tembe'")),
             QStringLiteral("device-abcd/-"));
    // Typed in lower case, it must still find "Rui Tembe". The search stays in the box for the
    // rest of the test.
    search(ui, QStringLiteral("contactsSearch"), QStringLiteral("tembe"));
    QTRY_VERIFY(!ui.item(QStringLiteral("contactRow:Joana M.")));
    QVERIFY(ui.item(QStringLiteral("contactRow:Rui Tembe")));

    // Rui owes nothing: removed after the question.
    QVERIFY(ui.click(QStringLiteral("contactActions:Rui Tembe")));
    QVERIFY(ui.click(QStringLiteral("contactRemove:Rui Tembe")));
    QTRY_VERIFY(ui.dialogOpen(QStringLiteral("removeCustomerDialog")));
    QVERIFY(ui.click(QStringLiteral("confirmAccept")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Cliente removido."));
    QTRY_VERIFY(!ui.item(QStringLiteral("contactRow:Rui Tembe")));
    // The list is empty because the search for "tembe" is still on. Joana has not been removed,
    // only filtered out.
    QVERIFY(ui.item(QStringLiteral("contactsEmpty"))->isVisible());
}

void FinancePagesTest::financeFollowsTheDatabase()
{
    PurchasingShop fixture;
    const qint64 now = nowSeconds();
    addCustomer(fixture, "joana", "Joana Macuácua");
    // Today: 100,00 sold with 60,00 on credit, cost 50,00; 30,00 paid on a
    // sale of 40 days ago; a 12,00 expense.
    addCreditSale(fixture, "s-old", "VEN-OLD", "joana", 5000, 5000, now - 40 * 86400, std::nullopt);
    // Of the 100,00 sold, 60,00 is on credit and 40,00 was paid at the counter.
    addCreditSale(fixture, "s-1", "VEN-1", "joana", 10000, 6000, now - 60, dueInDays(7));
    // The sale is 40 days old but the payment is from now, so the payment counts in this period
    // and the sale does not.
    addDebtPayment(fixture, "p-1", "s-old", "joana", 3000, now - 30);
    // The category goes in first because the expense below refers to it. No page has been opened
    // here to make the usual ones.
    fixture.shop.db()->execute(QStringLiteral(
        "INSERT INTO expense_categories (id, created_at, updated_at, device_id, company_id, name) VALUES "
        "('cat-1', 1, 1, 'device-abcd', ?, 'Energia')"), {fixture.shop.companyId()});
    fixture.shop.db()->execute(QStringLiteral(
        "INSERT INTO expenses (id, created_at, updated_at, device_id, company_id, category_id, description, "
        "amount_minor, payment_method, created_by) VALUES ('e-1', ?, ?, 'device-abcd', ?, 'cat-1', 'Luz', 1200, "
        "'cash', ?)"), {now, now, fixture.shop.companyId(), fixture.userId});

    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/finance"), QStringLiteral("FinancePage")));
    QTRY_VERIFY(ui.item(QStringLiteral("income:VEN-1")));
    // A debt payment is listed under the number of the sale it pays, so only the subtitle tells it
    // from a sale.
    QVERIFY(ui.textOf(QStringLiteral("incomeSubtitle:VEN-OLD")).startsWith(QStringLiteral("Pagamento de dívida · ")));
    QVERIFY(ui.textOf(QStringLiteral("incomeSubtitle:VEN-1")).startsWith(QStringLiteral("Venda · ")));
    // The sale counts in full, credit included: 100,00 + 30,00. The credit is taken off only in
    // the gains.
    QCOMPARE(ui.textOf(QStringLiteral("incomeTotal")), QStringLiteral("130,00 MT"));
    // The period selector marks the month by its tint alone, without a check mark.
    QVERIFY(ui.app.read(QStringLiteral("segment:Este mês"), "checked").toBool());
    // Compared with QVariant(false) because an invalid value must fail here; toBool() would turn
    // it into false and pass.
    QCOMPARE(ui.app.read(QStringLiteral("segmentIcon:Este mês"), "visible"), QVariant(false));

    QVERIFY(ui.click(QStringLiteral("tabGains")));
    // 100 + 30 - 50 (cost) - 12 - 60 (still owed) = 8,00
    QTRY_COMPARE(ui.app.read(QStringLiteral("gainsValue"), "text").toString(), QStringLiteral("8,00 MT"));
    // The sale less its cost, 100,00 - 50,00. The expense and the credit are not in this line.
    QCOMPARE(ui.textOf(QStringLiteral("gainLine:gross")), QStringLiteral("50,00 MT"));
    QCOMPARE(ui.textOf(QStringLiteral("gainLine:receivable")), QStringLiteral("-60,00 MT"));
    QCOMPARE(ui.textOf(QStringLiteral("gainLine:debts")), QStringLiteral("30,00 MT"));
    // The named item is the amount; the line that is hidden when there are no returns is its
    // parent.
    QVERIFY(!ui.item(QStringLiteral("gainLine:returns"))->parentItem()->isVisible());

    // A return of today's sale shows at once.
    fixture.shop.db()->execute(QStringLiteral(
        "INSERT INTO sale_returns (id, created_at, updated_at, device_id, company_id, sale_id, document_number, "
        "total_minor, reason, created_by) VALUES ('r-1', ?, ?, 'device-abcd', ?, 's-1', 'DEV-1', 2000, 'x', ?)"),
        {now, now, fixture.shop.companyId(), fixture.userId});
    // 8,00 - 20,00 = -12,00. The row is written straight to the database and nothing is clicked,
    // so the page has to notice the change by itself.
    QTRY_COMPARE(ui.app.read(QStringLiteral("gainsValue"), "text").toString(), QStringLiteral("-12,00 MT"));
    QCOMPARE(ui.textOf(QStringLiteral("gainLine:returns")), QStringLiteral("-20,00 MT"));
    QVERIFY(ui.item(QStringLiteral("gainLine:returns"))->parentItem()->isVisible());

    // While another period is read, the month's gains stay dimmed beside the
    // busy sign, never passed off as the new period's.
    QQuickItem *busy = ui.item(QStringLiteral("gainsPeriodBusy"));
    // Must be hidden before the click, or finding it visible later would prove nothing.
    QVERIFY(busy && !busy->isVisible());
    QQuickItem *gains = ui.item(QStringLiteral("gainsValue"));
    // The dimming is set two levels above the amount. An item's own opacity stays at 1 when an
    // ancestor is dimmed, so that ancestor is the one to read.
    QCOMPARE(gains->parentItem()->parentItem()->opacity(), 1.0);
    {
        // Keeps the database worker occupied until the end of this block, so the read for the new
        // period cannot finish. The checks inside do not wait: the busy state must be there right
        // after the click.
        HeldWorker slowRead(*fixture.shop.db());
        QVERIFY(ui.click(QStringLiteral("segment:Hoje")));
        QVERIFY(busy->isVisible());
        QCOMPARE(gains->property("text").toString(), QStringLiteral("-12,00 MT"));
        QVERIFY(gains->parentItem()->parentItem()->opacity() < 1);
    }
    // The worker is free again, so the read can end; the sign must go and the figures return to
    // full strength.
    QTRY_VERIFY(!busy->isVisible());
    QCOMPARE(gains->parentItem()->parentItem()->opacity(), 1.0);
    QVERIFY(ui.app.read(QStringLiteral("segment:Hoje"), "checked").toBool());
}

QTEST_MAIN(FinancePagesTest)
#include "test_finance_pages.moc"
