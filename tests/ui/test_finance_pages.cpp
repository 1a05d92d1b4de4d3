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
    QQuickItem *input = field->findChild<QQuickItem *>(QStringLiteral("searchInput"));
    QVERIFY(input);
    input->forceActiveFocus();
    QTRY_VERIFY(input->hasActiveFocus());
    QTest::keyClick(ui.app.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ui.app.window(), Qt::Key_Backspace);
    if (!text.isEmpty())
        typeText(ui.app.window(), text);
}

} // namespace

class FinancePagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void cleanup();

    void debtsPagePaysAndRemoves();
};

void FinancePagesTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void FinancePagesTest::debtsPagePaysAndRemoves()
{
    PurchasingShop fixture;
    const qint64 now = nowSeconds();
    addCustomer(fixture, "joana", "Joana Macuácua");
    addCustomer(fixture, "pedro", "Pedro Nhaca");
    addCustomer(fixture, "carla", "Carla Sitoe");
    addCreditSale(fixture, "s-1", "VEN-1", "joana", 15000, 10000, now - 2 * 86400, dueInDays(0));
    addCreditSale(fixture, "s-2", "VEN-2", "pedro", 5000, 5000, now - 3 * 86400, std::nullopt);
    addDebtPayment(fixture, "p-2", "s-2", "pedro", 5000, now - 86400);
    addCreditSale(fixture, "s-3", "VEN-3", "carla", 3000, 3000, now - 5 * 86400, dueInDays(-2));

    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/debts"), QStringLiteral("DebtsPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("debtCard:s-1")));
    QCOMPARE(ui.app.read(QStringLiteral("metricTotal"), "value").toString(), QStringLiteral("180,00 MT"));
    QCOMPARE(ui.app.read(QStringLiteral("metricPaid"), "value").toString(), QStringLiteral("50,00 MT"));
    QCOMPARE(ui.app.read(QStringLiteral("metricOutstanding"), "value").toString(), QStringLiteral("130,00 MT"));
    QCOMPARE(ui.app.read(QStringLiteral("metricOpen"), "value").toString(), QStringLiteral("2"));
    QVERIFY2(ui.textOf(QStringLiteral("debtDue:s-1")).endsWith(QStringLiteral(" · Vence hoje")), qPrintable(ui.textOf(QStringLiteral("debtDue:s-1"))));
    QVERIFY(ui.textOf(QStringLiteral("debtDue:s-3")).endsWith(QStringLiteral(" · Vencida há 2 dias")));
    QCOMPARE(ui.textOf(QStringLiteral("debtDue:s-2")), QStringLiteral("Vencimento não informado"));

    // Text without an amount keeps the dialog open; a partial payment goes in.
    QVERIFY(ui.openDialog(QStringLiteral("debtCard:s-1"), QStringLiteral("payDebtDialog")));
    QCOMPARE(ui.textOf(QStringLiteral("payDebtBalance")), QStringLiteral("Saldo: 100,00 MT"));
    ui.type(QStringLiteral("payDebtAmount"), QStringLiteral("abc"));
    ui.click(QStringLiteral("dialogAccept"));
    QTest::qWait(300);
    QVERIFY(ui.dialogOpen(QStringLiteral("payDebtDialog")));
    ui.type(QStringLiteral("payDebtAmount"), QStringLiteral("40,00"));
    QVERIFY(ui.accept(QStringLiteral("payDebtDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Pagamento registrado."));
    QCOMPARE(fixture.text(QStringLiteral("SELECT amount_minor || '/' || device_id || '/' || company_id FROM "
                                         "customer_account_movements WHERE sale_id = 's-1' AND type = 'payment'")),
             QStringLiteral("-4000/device-abcd/") + fixture.shop.companyId());
    QCOMPARE(fixture.integer(QStringLiteral("SELECT balance_minor FROM customers WHERE id = 'joana'")), 6000);
    QCOMPARE(fixture.text(QStringLiteral("SELECT paid_minor || ' ' || status FROM sales WHERE id = 's-1'")),
             QStringLiteral("9000 partially_paid"));
    QTRY_COMPARE(ui.app.read(QStringLiteral("debtRemaining:s-1"), "text").toString(), QStringLiteral("60,00 MT"));
    QCOMPARE(ui.textOf(QStringLiteral("debtStatus:s-1")), QStringLiteral("Parcialmente liquidada"));
    QCOMPARE(ui.app.read(QStringLiteral("metricOutstanding"), "value").toString(), QStringLiteral("90,00 MT"));

    // A settled debt leaves the list; its sale stays.
    QVERIFY(ui.openDialog(QStringLiteral("removeDebt:s-2"), QStringLiteral("removeDebtDialog")));
    QVERIFY(ui.click(QStringLiteral("confirmAccept")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Dívida liquidada removida."));
    QTRY_VERIFY(!ui.item(QStringLiteral("debtCard:s-2")));
    QCOMPARE(fixture.integer(QStringLiteral("SELECT COUNT(*) FROM customer_account_movements WHERE sale_id = 's-2' "
                                            "AND deleted_at IS NULL")), 0);
    QCOMPARE(fixture.integer(QStringLiteral("SELECT COUNT(*) FROM sales WHERE id = 's-2'")), 1);

    // More than is left is refused and writes nothing.
    QVERIFY(ui.openDialog(QStringLiteral("debtCard:s-3"), QStringLiteral("payDebtDialog")));
    ui.type(QStringLiteral("payDebtAmount"), QStringLiteral("31"));
    ui.click(QStringLiteral("dialogAccept"));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Informe um valor válido até ao saldo da dívida."));
    QTest::keyClick(ui.app.window(), Qt::Key_Escape);
    QTRY_VERIFY(!ui.dialogOpen(QStringLiteral("payDebtDialog")));
    QCOMPARE(fixture.integer(QStringLiteral("SELECT COUNT(*) FROM customer_account_movements WHERE sale_id = 's-3'")), 1);

    // The status is searched in any letter case.
    search(ui, QStringLiteral("debtsSearch"), QStringLiteral("PARCIAL"));
    QTRY_VERIFY(!ui.item(QStringLiteral("debtCard:s-3")));
    QVERIFY(ui.item(QStringLiteral("debtCard:s-1")));
    search(ui, QStringLiteral("debtsSearch"), QString());
    QTRY_VERIFY(ui.item(QStringLiteral("debtCard:s-3")));

    QVERIFY(ui.click(QStringLiteral("segment:Por cliente")));
    QTRY_COMPARE(ui.app.read(QStringLiteral("customerBalance:Joana Macuácua"), "text").toString(),
                 QStringLiteral("Saldo a receber: 60,00 MT"));
}

QTEST_MAIN(FinancePagesTest)
#include "test_finance_pages.moc"
