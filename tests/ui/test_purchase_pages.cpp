// The purchase pages driven through the window: receiving goods without an
// order, the quick supplier, a receipt's detail, and an order created, sent
// and received in two parts with what each line still awaits.
#include "ui/support/purchasing_shop.h"

using namespace korvane;
using namespace korvane::test;

class PurchasePagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTestEnvironment(); }
    void cleanup();

    void receiveWithoutOrder_data();
    void receiveWithoutOrder();
    void nothingToReceiveFromIsSaid();
    void quickSupplier();
    void detailOfAReceipt();
    void orderSentAndReceivedInTwoParts();
    void orderQuantityMustBeWhole();
    void unknownPurchaseIsNotFound();
};

void PurchasePagesTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void PurchasePagesTest::receiveWithoutOrder_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("alert");   // "<no alert>" when received
    QTest::addColumn<QString>("received"); // quantity/unit cost/status of the receipt

    QTest::newRow("kilograms with comma decimals") << "prod-sugar" << "2,5" << "10,05" << "<no alert>"
                                                   << "2500/1005/received";
    QTest::newRow("cost with thousands") << "prod-rice" << "3" << "1.250,00" << "<no alert>" << "3000/125000/received";
    QTest::newRow("no cost typed") << "prod-rice" << "1" << "" << "<no alert>" << "1000/0/paid";
    QTest::newRow("cost in letters") << "prod-rice" << "1" << "dez" << "Não foi possível ler o valor \"dez\". Escreva-o assim: 1.500,00." << "";
    QTest::newRow("quantity in letters") << "prod-rice" << "dois" << "10" << "Quantidade inválida." << "";
    QTest::newRow("fraction of a unit product") << "prod-rice" << "1,5" << "10" 
                                                << "Esta unidade aceita apenas quantidades inteiras." << "";
    QTest::newRow("zero quantity") << "prod-rice" << "0" << "10" << "Adicione itens válidos à compra." << "";
}

void PurchasePagesTest::receiveWithoutOrder()
{
    QFETCH(QString, product);
    QFETCH(QString, quantity);
    QFETCH(QString, cost);
    QFETCH(QString, alert);
    QFETCH(QString, received);

    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("purchasesEmpty"))->isVisible());
    QVERIFY(ui.openDialog(QStringLiteral("receiveButton"), QStringLiteral("receiveDialog")));
    QCOMPARE(ui.item(QStringLiteral("receiveSupplier"))->property("currentText").toString(),
             QStringLiteral("Distribuidora Maputo"));
    QCOMPARE(ui.textOf(QStringLiteral("receiveQuantity")), QStringLiteral("1"));
    if (product == QLatin1String("prod-sugar")) {
        ui.type(QStringLiteral("productSearch"), QStringLiteral("car"));
        QTRY_COMPARE(ui.item(QStringLiteral("productMatches"))->property("count").toInt(), 1);
    }
    QTRY_COMPARE(ui.item(QStringLiteral("receiveProduct"))->property("productId").toString(), product);
    ui.type(QStringLiteral("receiveQuantity"), quantity);
    ui.type(QStringLiteral("receiveCost"), cost);
    QVERIFY(ui.accept(QStringLiteral("receiveDialog")));
    QCOMPARE(ui.nextAlert(received.isEmpty() ? kWaitMs : 1500), alert);

    if (received.isEmpty()) {
        QCOMPARE(fixture.integer(QStringLiteral("SELECT COUNT(*) FROM purchases")), 0);
        // The product's cost is left as it was.
        QCOMPARE(fixture.integer(QStringLiteral("SELECT cost_minor FROM products WHERE id = 'prod-rice'")), 7500);
        return;
    }
    QCOMPARE(fixture.text(QStringLiteral("SELECT i.quantity_milli || '/' || i.unit_cost_minor || '/' || p.status FROM "
                                         "purchase_items i JOIN purchases p ON p.id = i.purchase_id")),
             received);
    const QString number = fixture.text(QStringLiteral("SELECT document_number FROM purchases"));
    QVERIFY2(number.startsWith(QStringLiteral("COM-")), qPrintable(number));
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseRow:") + number));
}

void PurchasePagesTest::nothingToReceiveFromIsSaid()
{
    PurchasingShop fixture(false);
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    QVERIFY(ui.click(QStringLiteral("receiveButton")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Cadastre pelo menos um fornecedor e um produto."));
    QVERIFY(!ui.dialogOpen(QStringLiteral("receiveDialog")));
}

void PurchasePagesTest::quickSupplier()
{
    PurchasingShop fixture(false);
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    QVERIFY(ui.openDialog(QStringLiteral("newSupplierButton"), QStringLiteral("supplierDialog")));
    ui.type(QStringLiteral("supplierName"), QStringLiteral("  Grossista Sol  "));
    QVERIFY(ui.accept(QStringLiteral("supplierDialog")));
    QTRY_COMPARE(fixture.text(QStringLiteral("SELECT name FROM suppliers")), QStringLiteral("Grossista Sol"));

    // A blank name writes nothing and says nothing.
    QVERIFY(ui.openDialog(QStringLiteral("newSupplierButton"), QStringLiteral("supplierDialog")));
    ui.type(QStringLiteral("supplierName"), QStringLiteral("   "));
    QVERIFY(ui.accept(QStringLiteral("supplierDialog")));
    QTest::qWait(300);
    QCOMPARE(fixture.integer(QStringLiteral("SELECT COUNT(*) FROM suppliers")), 1);
    QVERIFY(ui.noAlerts());

    // The new supplier is offered at once.
    QVERIFY(ui.openDialog(QStringLiteral("receiveButton"), QStringLiteral("receiveDialog")));
    QCOMPARE(ui.item(QStringLiteral("receiveSupplier"))->property("currentText").toString(),
             QStringLiteral("Grossista Sol"));
}

void PurchasePagesTest::detailOfAReceipt()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    QVERIFY(ui.openDialog(QStringLiteral("receiveButton"), QStringLiteral("receiveDialog")));
    ui.type(QStringLiteral("productSearch"), QStringLiteral("car"));
    QTRY_COMPARE(ui.item(QStringLiteral("receiveProduct"))->property("productId").toString(), fixture.sugar);
    ui.type(QStringLiteral("receiveQuantity"), QStringLiteral("2,5"));
    ui.type(QStringLiteral("receiveCost"), QStringLiteral("10,05"));
    QVERIFY(ui.accept(QStringLiteral("receiveDialog")));
    const QString number = [&] {
        QString n;
        (void)QTest::qWaitFor([&] { return !(n = fixture.text(QStringLiteral("SELECT document_number FROM purchases"))).isEmpty(); }, 30000);
        return n;
    }();
    QVERIFY(ui.click(QStringLiteral("purchaseRow:") + number));
    QVERIFY(ui.app.waitForPage(QStringLiteral("PurchaseDetailPage")));
    QTRY_COMPARE(ui.textOf(QStringLiteral("appBarTitle")), number);
    QTRY_COMPARE(ui.textOf(QStringLiteral("purchaseLineDetail:Açúcar castanho")), QStringLiteral("2,5 KG × 10,05 MT"));
    QCOMPARE(ui.item(QStringLiteral("purchaseChip:total"))->property("text").toString(), QStringLiteral("25,12 MT"));
    QCOMPARE(ui.item(QStringLiteral("purchaseChip:paid"))->property("text").toString(), QStringLiteral("0,00 MT pago"));
    QVERIFY(ui.textOf(QStringLiteral("purchaseFacts")).contains(QStringLiteral("Distribuidora Maputo")));
}

void PurchasePagesTest::orderSentAndReceivedInTwoParts()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    QVERIFY(ui.click(QStringLiteral("ordersButton")));
    QVERIFY(ui.app.waitForPage(QStringLiteral("PurchaseOrdersPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("ordersEmpty"))->isVisible());

    QVERIFY(ui.openDialog(QStringLiteral("newOrderButton"), QStringLiteral("orderDialog")));
    QTRY_COMPARE(ui.item(QStringLiteral("orderProduct"))->property("productId").toString(), fixture.rice);
    ui.type(QStringLiteral("orderQuantity"), QStringLiteral("10"));
    QVERIFY(ui.accept(QStringLiteral("orderDialog")));
    QString number;
    QTRY_VERIFY(!(number = fixture.text(QStringLiteral("SELECT document_number FROM purchase_orders"))).isEmpty());
    // The line's cost is the product's cost when the order was made.
    QCOMPARE(fixture.text(QStringLiteral("SELECT quantity_milli || '/' || unit_cost_minor FROM purchase_order_items")),
             QStringLiteral("10000/7500"));
    QTRY_VERIFY(ui.item(QStringLiteral("orderRow:") + number));
    QVERIFY(!ui.item(QStringLiteral("receiveOrder:") + number)->isVisible());

    QVERIFY(ui.click(QStringLiteral("sendOrder:") + number));
    QTRY_VERIFY(ui.item(QStringLiteral("receiveOrder:") + number)->isVisible());
    QVERIFY(!ui.item(QStringLiteral("sendOrder:") + number)->isVisible());

    // Four arrive now: the dialog says what the line still awaits.
    QVERIFY(ui.openDialog(QStringLiteral("receiveOrder:") + number, QStringLiteral("receiveOrderDialog")));
    QCOMPARE(ui.textOf(QStringLiteral("awaited:Arroz Tio 5 kg")),
             QStringLiteral("Pedido: 10 UN · Recebido: 0 UN · Por receber: 10 UN"));
    QCOMPARE(ui.textOf(QStringLiteral("arrived:Arroz Tio 5 kg")), QStringLiteral("10"));
    ui.type(QStringLiteral("arrived:Arroz Tio 5 kg"), QStringLiteral("4"));
    QVERIFY(ui.accept(QStringLiteral("receiveOrderDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Pedido recebido e stock atualizado."));
    QTRY_COMPARE(ui.textOf(QStringLiteral("orderStatus:") + number),
                 QStringLiteral("Parcialmente recebida · 1 de 1 linhas por receber"));
    QCOMPARE(fixture.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = 'prod-rice'")),
             14000);

    // The rest: the dialog now starts at the six still awaited.
    QVERIFY(ui.openDialog(QStringLiteral("receiveOrder:") + number, QStringLiteral("receiveOrderDialog")));
    QCOMPARE(ui.textOf(QStringLiteral("awaited:Arroz Tio 5 kg")),
             QStringLiteral("Pedido: 10 UN · Recebido: 4 UN · Por receber: 6 UN"));
    QCOMPARE(ui.textOf(QStringLiteral("arrived:Arroz Tio 5 kg")), QStringLiteral("6"));
    QVERIFY(ui.accept(QStringLiteral("receiveOrderDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Pedido recebido e stock atualizado."));
    QTRY_COMPARE(ui.textOf(QStringLiteral("orderStatus:") + number), QStringLiteral("Recebida · 0 de 1 linhas por receber"));
    QVERIFY(!ui.item(QStringLiteral("receiveOrder:") + number)->isVisible());

    // Two receipts, each with a number of its own, both pointing to the order.
    QCOMPARE(fixture.integer(QStringLiteral("SELECT COUNT(DISTINCT document_number) FROM purchases "
                                            "WHERE purchase_order_id IS NOT NULL")),
             2);
    QCOMPARE(fixture.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = 'prod-rice'")),
             20000);
}

void PurchasePagesTest::orderQuantityMustBeWhole()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases/orders"), QStringLiteral("PurchaseOrdersPage")));
    QVERIFY(ui.openDialog(QStringLiteral("newOrderButton"), QStringLiteral("orderDialog")));
    ui.type(QStringLiteral("orderQuantity"), QStringLiteral("2,5"));
    QVERIFY(ui.accept(QStringLiteral("orderDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Esta unidade aceita apenas quantidades inteiras."));
    QCOMPARE(fixture.integer(QStringLiteral("SELECT COUNT(*) FROM purchase_orders")), 0);
}

void PurchasePagesTest::unknownPurchaseIsNotFound()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases/nao-existe"), QStringLiteral("PurchaseDetailPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseNotFound"))->isVisible());
}

QTEST_MAIN(PurchasePagesTest)
#include "test_purchase_pages.moc"
