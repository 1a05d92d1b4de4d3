// The purchase pages driven through the window: receiving goods without an
// order, the quick supplier, a receipt's detail, and an order created, sent
// and received in two parts with what each line still awaits.
#include "core/utils/money.h"
#include "ui/support/purchasing_shop.h"

using namespace korvane;
using namespace korvane::test;

// Plays a shop user against the purchase pages and checks each outcome in three places: the open
// form, the alerts and the rows of the database. A test builds its own PurchasingShop and then a
// PageDriver on it, so nothing passes from one test to the next through the class. The driver
// opens a page, fills a dialog and confirms it; SQL on the fixture then tells what was written.
// Results that arrive after a dialog closes are polled with the QTRY macros, while plain
// comparisons follow once something has shown that the answer is in. Input the user can mend must
// be refused inside the form, and a failed write must come as an alert.
class PurchasePagesTest : public UiTestCase {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once, before the first test function, so the environment is ready
    // before any fixture or window exists.
    void initTestCase() { initUiTestEnvironment(); }

    // Qt Test pairs the two slots by name: the one ending in _data fills a table, and the other
    // runs once for each of its rows. Renaming one without the other breaks the pair.
    void receiveWithoutOrder_data();
    void receiveWithoutOrder();
    void nothingToReceiveFromIsSaid();
    void quickSupplier();
    void detailOfAReceipt();
    void orderSentAndReceivedInTwoParts();
    void orderQuantityMustBeWhole();
    void unknownPurchaseIsNotFound();
    void refusedFormKeepsWhatWasTyped_data();
    void refusedFormKeepsWhatWasTyped();
    void storageFailureIsAnAlert();
};

void PurchasePagesTest::receiveWithoutOrder_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("refusal");  // said under the fields; empty when received
    QTest::addColumn<QString>("received"); // quantity/unit cost/status of the receipt

    // Quantities are stored in thousandths and money in hundredths: 2,5 becomes 2500 and 10,05
    // becomes 1005. The refusal column is empty, which sends the row down the accepted branch.
    QTest::newRow("kilograms with comma decimals") << "prod-sugar" << "2,5" << "10,05" << ""
                                                   << "2500/1005/received";
    // In an amount of money the point groups thousands and the comma starts the decimals, so
    // 1.250,00 is stored as 125000. A quantity is read more strictly: 1.000 is refused as
    // ambiguous in the refused forms below.
    QTest::newRow("cost with thousands") << "prod-rice" << "3" << "1.250,00" << "" << "3000/125000/received";
    // A blank cost is not an error but zero. Such a receipt is stored as paid at once, while the
    // two rows above, which have a cost, stay at received.
    QTest::newRow("no cost typed") << "prod-rice" << "1" << "" << "" << "1000/0/paid";
    // The refusal quotes the text typed as the cost, so the word in the message must change
    // together with the one in the cost column.
    QTest::newRow("cost in letters") << "prod-rice" << "1" << "dez" << "Não foi possível ler o valor \"dez\". Escreva-o assim: 1.500,00." << "";
    QTest::newRow("quantity in letters") << "prod-rice" << "dois" << "10" << "Quantidade inválida." << "";
    // Whether a fraction is allowed depends on the product and not on the number: 2,5 of sugar was
    // taken above, but rice is counted in whole units.
    QTest::newRow("fraction of a unit product") << "prod-rice" << "1,5" << "10" 
                                                << "Esta unidade aceita apenas quantidades inteiras." << "";
    // Zero is a readable number, so it gets a message of its own and not the one given for
    // letters.
    QTest::newRow("zero quantity") << "prod-rice" << "0" << "10" << "Informe uma quantidade maior que zero." << "";
}

// Runs one row through the receive dialog. Both branches share the opening and the typing, then
// part on the refusal column: a refused row must leave the database and the alert as they were, an
// accepted one must write the receipt and lift the alert.
void PurchasePagesTest::receiveWithoutOrder()
{
    QFETCH(QString, product);
    QFETCH(QString, quantity);
    QFETCH(QString, cost);
    QFETCH(QString, refusal);
    QFETCH(QString, received);

    PurchasingShop fixture;
    // The product is made low before the window opens, and the single alert is confirmed at once.
    // Without that starting point, the later drop to 0 would prove nothing.
    fixture.makeLow(product);
    QCOMPARE(fixture.lowAlerts(product), 1);
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    // The empty list also shows that no purchase exists yet. The queries further down have no
    // WHERE clause and rely on this row's receipt being the sole one.
    QTRY_VERIFY(ui.item(QStringLiteral("purchasesEmpty"))->isVisible());
    QVERIFY(ui.openDialog(QStringLiteral("receiveButton"), QStringLiteral("receiveDialog")));
    // The supplier is never chosen in this test, so the receipt depends on the dialog preselecting
    // one.
    QCOMPARE(ui.item(QStringLiteral("receiveSupplier"))->property("currentText").toString(),
             QStringLiteral("Distribuidora Maputo"));
    QCOMPARE(ui.textOf(QStringLiteral("receiveQuantity")), QStringLiteral("1"));
    // The dialog opens on rice, so sugar alone has to be searched for. The text "car" is the end
    // of "Açúcar", which shows that a match may lie inside a word, and one match is enough for the
    // field to take it.
    if (product == QLatin1String("prod-sugar")) {
        ui.type(QStringLiteral("productSearch"), QStringLiteral("car"));
        QTRY_COMPARE(ui.item(QStringLiteral("productMatches"))->property("count").toInt(), 1);
    }
    // Waits until the field holds the row's product before the quantity is typed, because the
    // product's unit decides whether that quantity is accepted.
    QTRY_COMPARE(ui.item(QStringLiteral("receiveProduct"))->property("productId").toString(), product);
    ui.type(QStringLiteral("receiveQuantity"), quantity);
    ui.type(QStringLiteral("receiveCost"), cost);
    if (refusal.isEmpty()) {
        QVERIFY(ui.accept(QStringLiteral("receiveDialog")));
    } else {
        // Refused: the form stays open with what was typed and why.
        QCOMPARE(ui.acceptRefused(QStringLiteral("receiveDialog")), refusal);
        QCOMPARE(ui.textOf(QStringLiteral("receiveQuantity")), quantity);
        QCOMPARE(ui.textOf(QStringLiteral("receiveCost")), cost);
    }
    // Checked after both branches: a receipt that went well raises no alert here, and a refusal is
    // said in the form alone.
    QCOMPARE(ui.nextAlert(1500), QStringLiteral("<no alert>"));

    // An empty received column marks the refused rows. Their checks end here, since there is no
    // receipt to look for.
    if (received.isEmpty()) {
        // The cost check below names prod-rice outright because all the refused rows use rice. A
        // refused row for another product would need its own id and starting cost there.
        QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM purchases")), 0);
        // The product's cost is left as it was.
        QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT cost_minor FROM products WHERE id = 'prod-rice'")), 7500);
        QCOMPARE(fixture.lowAlerts(product), 1);
        return;
    }
    // The goods that came in lift the product over its minimum: its alert
    // goes at once, not at the next periodic refresh.
    QTRY_COMPARE(fixture.lowAlerts(product), 0);
    // Joins the three stored values into one text so that a single comparison covers them. For the
    // sugar row it reads 2500/1005/received.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT i.quantity_milli || '/' || i.unit_cost_minor || '/' || p.status FROM "
                                         "purchase_items i JOIN purchases p ON p.id = i.purchase_id")),
             received);
    // The number is made by the application and can't be known beforehand, so its prefix is
    // checked and the rest is read back to find the row in the list.
    const QString number = fixture.shop.text(QStringLiteral("SELECT document_number FROM purchases"));
    QVERIFY2(number.startsWith(QStringLiteral("COM-")), qPrintable(number));
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseRow:") + number));
}

void PurchasePagesTest::nothingToReceiveFromIsSaid()
{
    // With false the shop starts without a supplier but still has products: in quickSupplier the
    // same fixture can open the receive dialog as soon as one supplier is added.
    PurchasingShop fixture(false);
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    // A plain click and not openDialog, since here the dialog must stay closed. The alert is
    // awaited first; looking for the dialog earlier could pass merely because the click had not
    // been answered yet.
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
    // The spaces around the name are part of the test: the stored name must come out as "Grossista
    // Sol" without them.
    ui.type(QStringLiteral("supplierName"), QStringLiteral("  Grossista Sol  "));
    QVERIFY(ui.accept(QStringLiteral("supplierDialog")));
    QTRY_COMPARE(fixture.shop.text(QStringLiteral("SELECT name FROM suppliers")), QStringLiteral("Grossista Sol"));

    // A blank name writes nothing and says why in the form.
    QVERIFY(ui.openDialog(QStringLiteral("newSupplierButton"), QStringLiteral("supplierDialog")));
    // Three spaces are trimmed to nothing, so this counts as a missing name. The refused form
    // stays open and has to be cancelled before another dialog can be used; the count then remains
    // at the one supplier made above.
    ui.type(QStringLiteral("supplierName"), QStringLiteral("   "));
    QCOMPARE(ui.acceptRefused(QStringLiteral("supplierDialog")), QStringLiteral("Informe o nome do fornecedor."));
    QVERIFY(ui.cancel(QStringLiteral("supplierDialog")));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM suppliers")), 1);
    QVERIFY(ui.noAlerts());

    // The new supplier is offered at once.
    QVERIFY(ui.openDialog(QStringLiteral("receiveButton"), QStringLiteral("receiveDialog")));
    QCOMPARE(ui.item(QStringLiteral("receiveSupplier"))->property("currentText").toString(),
             QStringLiteral("Grossista Sol"));
}

// Makes the receipt through the dialog and then follows its row to the detail page, so the figures
// shown there come from what was really stored.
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
    // A lambda waits for the number and hands it back as a const. The QTRY macros leave a function
    // by a bare return, which does not fit a lambda that returns a string, so qWaitFor is used
    // directly with its own limit of 30 seconds.
    const QString number = [&] {
        QString n;
        (void)QTest::qWaitFor([&] { return !(n = fixture.shop.text(QStringLiteral("SELECT document_number FROM purchases"))).isEmpty(); }, 30000);
        return n;
    }();
    QVERIFY(ui.click(QStringLiteral("purchaseRow:") + number));
    QVERIFY(ui.app.waitForPage(QStringLiteral("PurchaseDetailPage")));
    // The title is polled because the page can be current before its purchase has been read.
    QTRY_COMPARE(ui.textOf(QStringLiteral("appBarTitle")), number);
    QTRY_COMPARE(ui.textOf(QStringLiteral("purchaseLineDetail:Açúcar castanho")), QStringLiteral("2,5 KG × 10,05 MT"));
    // 2500 thousandths at 1005 is 2512,5 hundredths, and the total shows 2512: the half is not
    // rounded up. Nothing was paid on receipt, so the paid chip stays at zero.
    QCOMPARE(ui.item(QStringLiteral("purchaseChip:total"))->property("text").toString(), QStringLiteral("25,12 MT"));
    QCOMPARE(ui.item(QStringLiteral("purchaseChip:paid"))->property("text").toString(), QStringLiteral("0,00 MT pago"));
    QVERIFY(ui.textOf(QStringLiteral("purchaseFacts")).contains(QStringLiteral("Distribuidora Maputo")));
}

// Follows one order through created, sent, partly received and received. The buttons on its row
// show which step is allowed next, and stock and alert are compared after both deliveries.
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
    // The assignment sits inside the polled condition, so the number is read again on each try
    // until the order exists. It then names the row and its send and receive buttons.
    QTRY_VERIFY(!(number = fixture.shop.text(QStringLiteral("SELECT document_number FROM purchase_orders"))).isEmpty());
    // The line's cost is the product's cost when the order was made.
    QCOMPARE(fixture.shop.text(QStringLiteral("SELECT quantity_milli || '/' || unit_cost_minor FROM purchase_order_items")),
             QStringLiteral("10000/7500"));
    QTRY_VERIFY(ui.item(QStringLiteral("orderRow:") + number));
    // Goods can't be received on an order that has not been sent, so the receive button exists but
    // is hidden.
    QVERIFY(!ui.item(QStringLiteral("receiveOrder:") + number)->isVisible());

    // Rice is low until the whole order is in: its alert stays after the
    // first part and goes with the second.
    fixture.shop.db()->execute(QStringLiteral("UPDATE products SET minimum_stock_milli = 15000 WHERE id = 'prod-rice'"));
    // The minimum was changed by SQL, behind the application's back, so the alerts have to be
    // worked out by hand. Stock is 10000 against a minimum of 15000, which makes rice low from
    // here on.
    AlertService(*fixture.shop.db(), Clock::system(), UuidGenerator::instance())
        .refresh(fixture.shop.companyId(), QStringLiteral("device-abcd"));
    QCOMPARE(fixture.lowAlerts(fixture.rice), 1);

    QVERIFY(ui.click(QStringLiteral("sendOrder:") + number));
    QTRY_VERIFY(ui.item(QStringLiteral("receiveOrder:") + number)->isVisible());
    QVERIFY(!ui.item(QStringLiteral("sendOrder:") + number)->isVisible());

    // Four arrive now: the dialog says what the line still awaits.
    QVERIFY(ui.openDialog(QStringLiteral("receiveOrder:") + number, QStringLiteral("receiveOrderDialog")));
    // Ordered, received and awaited are shown together, and the field for what arrived is filled
    // in with the awaited amount. Accepting it untouched would take in the whole remainder.
    QCOMPARE(ui.textOf(QStringLiteral("awaited:Arroz Tio 5 kg")),
             QStringLiteral("Pedido: 10 UN · Recebido: 0 UN · Por receber: 10 UN"));
    QCOMPARE(ui.textOf(QStringLiteral("arrived:Arroz Tio 5 kg")), QStringLiteral("10"));
    ui.type(QStringLiteral("arrived:Arroz Tio 5 kg"), QStringLiteral("4"));
    QVERIFY(ui.accept(QStringLiteral("receiveOrderDialog")));
    // Waiting for this alert tells that the receipt has been dealt with, so the stock can be read
    // below without polling.
    QCOMPARE(ui.nextAlert(), QStringLiteral("Pedido recebido e stock atualizado."));
    QTRY_COMPARE(ui.textOf(QStringLiteral("orderStatus:") + number),
                 QStringLiteral("Parcialmente recebida · 1 de 1 linhas por receber"));
    // The 10000 in stock plus the 4000 that arrived. That is still under the 15000 minimum, so the
    // alert must stay.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = 'prod-rice'")),
             14000);
    QCOMPARE(fixture.lowAlerts(fixture.rice), 1);

    // The rest: the dialog now starts at the six still awaited.
    QVERIFY(ui.openDialog(QStringLiteral("receiveOrder:") + number, QStringLiteral("receiveOrderDialog")));
    QCOMPARE(ui.textOf(QStringLiteral("awaited:Arroz Tio 5 kg")),
             QStringLiteral("Pedido: 10 UN · Recebido: 4 UN · Por receber: 6 UN"));
    // The suggested amount is 10 less the 4 already received. It is accepted as it stands, which
    // closes the line.
    QCOMPARE(ui.textOf(QStringLiteral("arrived:Arroz Tio 5 kg")), QStringLiteral("6"));
    QVERIFY(ui.accept(QStringLiteral("receiveOrderDialog")));
    QCOMPARE(ui.nextAlert(), QStringLiteral("Pedido recebido e stock atualizado."));
    // The status counts lines and not units: after the first part the single line was still open,
    // 1 of 1, and now it is 0 of 1.
    QTRY_COMPARE(ui.textOf(QStringLiteral("orderStatus:") + number), QStringLiteral("Recebida · 0 de 1 linhas por receber"));
    QVERIFY(!ui.item(QStringLiteral("receiveOrder:") + number)->isVisible());

    // Two receipts, each with a number of its own, both pointing to the order.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(DISTINCT document_number) FROM purchases "
                                            "WHERE purchase_order_id IS NOT NULL")),
             2);
    // 14000 plus the remaining 6000 makes 20000, which is above the minimum of 15000 and so clears
    // the alert below.
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT quantity_milli FROM inventory_balances WHERE product_id = 'prod-rice'")),
             20000);
    QTRY_COMPARE(fixture.lowAlerts(fixture.rice), 0);
}

void PurchasePagesTest::orderQuantityMustBeWhole()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases/orders"), QStringLiteral("PurchaseOrdersPage")));
    QVERIFY(ui.openDialog(QStringLiteral("newOrderButton"), QStringLiteral("orderDialog")));
    // Relies on the dialog opening on rice, which is sold in whole units. The refused form is
    // mended and accepted without being opened again, so the first answer must not block the
    // second.
    ui.type(QStringLiteral("orderQuantity"), QStringLiteral("2,5"));
    QCOMPARE(ui.acceptRefused(QStringLiteral("orderDialog")), QStringLiteral("Esta unidade aceita apenas quantidades inteiras."));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM purchase_orders")), 0);
    // Made whole in the same form, the order is created.
    ui.type(QStringLiteral("orderQuantity"), QStringLiteral("2"));
    QVERIFY(ui.accept(QStringLiteral("orderDialog")));
    QTRY_COMPARE(fixture.shop.text(QStringLiteral("SELECT quantity_milli FROM purchase_order_items")), QStringLiteral("2000"));
    QVERIFY(ui.noAlerts());
}

void PurchasePagesTest::unknownPurchaseIsNotFound()
{
    PurchasingShop fixture;
    PageDriver ui(fixture);
    // The last part of the address is the purchase's id. An id that matches no row still opens the
    // detail page, which says so itself.
    QVERIFY(ui.open(QStringLiteral("/purchases/nao-existe"), QStringLiteral("PurchaseDetailPage")));
    QTRY_VERIFY(ui.item(QStringLiteral("purchaseNotFound"))->isVisible());
}

void PurchasePagesTest::refusedFormKeepsWhatWasTyped_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QStringList>("seed");   // SQL run before the page opens
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("fields"); // typed in turn, name=text
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("written");    // the same before and after

    // Takes receipts, stock movements and all product costs in one text. Receiving goods touches
    // more than one table, so counting purchases alone would miss a write that went halfway.
    const QString receipts = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM purchases) || '/' || (SELECT COUNT(*) FROM inventory_movements) || '/' || "
        "(SELECT group_concat(cost_minor) FROM products)");
    const QString orders = QStringLiteral("SELECT COUNT(*) FROM purchase_orders");
    const QString ambiguous = QString::fromUtf8(kAmbiguousQuantityMessage);
    const QString zero = QStringLiteral("Informe uma quantidade maior que zero.");
    // An order sent to the supplier, ten sacks of rice awaited.
    const QStringList sentOrder{
        QStringLiteral("INSERT INTO purchase_orders (id, created_at, updated_at, device_id, company_id, supplier_id, "
                       "document_number, status, total_minor, created_by) SELECT 'po-1', 1, 1, 'device-abcd', "
                       "company_id, id, 'PC-0001', 'sent', 75000, (SELECT id FROM users LIMIT 1) FROM suppliers"),
        QStringLiteral("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, quantity_milli, "
                       "unit_cost_minor) VALUES ('poi-1', 'po-1', 'prod-rice', 10000, 7500)")};
    // Counts the receipts and reads what the seeded order's single line has taken in. The seed
    // stands for ten units at 7500, a total of 75000, and makes one order per supplier under a
    // fixed id, so the shop must hold exactly one supplier.
    const QString arrived = QStringLiteral("SELECT (SELECT COUNT(*) FROM purchases) || '/' || "
                                           "(SELECT received_quantity_milli FROM purchase_order_items)");

    // 1.000 could mean one thousand or one with three decimals, so it is refused rather than
    // guessed. The field under test comes last in its list, because the last one typed is the one
    // compared and retyped afterwards.
    QTest::newRow("receive: thousands point in a quantity")
        << "/purchases" << QStringList() << "receiveButton" << "receiveDialog"
        << QStringList{"receiveCost=10", "receiveQuantity=1.000"} << false << ambiguous << receipts;
    QTest::newRow("receive: negative quantity")
        << "/purchases" << QStringList() << "receiveButton" << "receiveDialog"
        << QStringList{"receiveCost=10", "receiveQuantity=-2"} << true << "Quantidade inválida." << receipts;
    // A blank quantity is invalid in this dialog, while the order dialogs below treat it as zero
    // and answer with the other message.
    QTest::newRow("receive: no quantity")
        << "/purchases" << QStringList() << "receiveButton" << "receiveDialog"
        << QStringList{"receiveCost=10", "receiveQuantity="} << false << "Quantidade inválida." << receipts;
    QTest::newRow("receive: negative cost")
        << "/purchases" << QStringList() << "receiveButton" << "receiveDialog"
        << QStringList{"receiveQuantity=2", "receiveCost=-5"} << true << "O valor não pode ser negativo." << receipts;
    // A search that finds nothing leaves no product chosen, even though the dialog had opened with
    // one.
    QTest::newRow("receive: no product found")
        << "/purchases" << QStringList() << "receiveButton" << "receiveDialog"
        << QStringList{"receiveQuantity=2", "productSearch=bolachas"} << false << "Escolha um produto." << receipts;
    QTest::newRow("supplier: blank name")
        << "/purchases" << QStringList() << "newSupplierButton" << "supplierDialog"
        << QStringList{"supplierName=  "} << true << "Informe o nome do fornecedor."
        << "SELECT COUNT(*) FROM suppliers";
    // 200 characters against a limit of 160.
    QTest::newRow("supplier: name too long")
        << "/purchases" << QStringList() << "newSupplierButton" << "supplierDialog"
        << QStringList{"supplierName=" + QString(200, QLatin1Char('x'))} << false
        << "O nome do fornecedor pode ter até 160 caracteres." << "SELECT COUNT(*) FROM suppliers";
    QTest::newRow("order: quantity in letters")
        << "/purchases/orders" << QStringList() << "newOrderButton" << "orderDialog"
        << QStringList{"orderQuantity=doze"} << true << "Quantidade inválida." << orders;
    QTest::newRow("order: zero")
        << "/purchases/orders" << QStringList() << "newOrderButton" << "orderDialog"
        << QStringList{"orderQuantity=0"} << false << zero << orders;
    QTest::newRow("order: no quantity")
        << "/purchases/orders" << QStringList() << "newOrderButton" << "orderDialog"
        << QStringList{"orderQuantity="} << true << zero << orders;
    QTest::newRow("order: thousands point")
        << "/purchases/orders" << QStringList() << "newOrderButton" << "orderDialog"
        << QStringList{"orderQuantity=1.000"} << true << ambiguous << orders;
    QTest::newRow("order: no product found")
        << "/purchases/orders" << QStringList() << "newOrderButton" << "orderDialog"
        << QStringList{"productSearch=bolachas", "orderQuantity=3"} << false << "Escolha um produto." << orders;
    // This dialog has a field for each line of the order, so a refusal names the product it
    // belongs to.
    QTest::newRow("order receipt: quantity in letters")
        << "/purchases/orders" << sentOrder << "receiveOrder:PC-0001" << "receiveOrderDialog"
        << QStringList{"arrived:Arroz Tio 5 kg=doze"} << true << "Arroz Tio 5 kg: Quantidade inválida." << arrived;
    QTest::newRow("order receipt: fraction of a unit")
        << "/purchases/orders" << sentOrder << "receiveOrder:PC-0001" << "receiveOrderDialog"
        << QStringList{"arrived:Arroz Tio 5 kg=2,5"} << false
        << "Arroz Tio 5 kg: Esta unidade aceita apenas quantidades inteiras." << arrived;
    // A blank line means that nothing came for it. With no other line filled in there is nothing
    // to receive, and the message carries no product name because it concerns the whole form.
    QTest::newRow("order receipt: nothing arrived")
        << "/purchases/orders" << sentOrder << "receiveOrder:PC-0001" << "receiveOrderDialog"
        << QStringList{"arrived:Arroz Tio 5 kg="} << false << zero << arrived;
}

// A form refused for what was typed stays open with the text and why under
// it: nothing is written and no alert covers it; typing again clears why.
void PurchasePagesTest::refusedFormKeepsWhatWasTyped()
{
    QFETCH(QString, location);
    QFETCH(QStringList, seed);
    QFETCH(QString, opener);
    QFETCH(QString, dialog);
    QFETCH(QStringList, fields);
    QFETCH(bool, byReturn);
    QFETCH(QString, reason);
    QFETCH(QString, written);

    PurchasingShop fixture;
    // The statements run in their listed order, since an order line refers to the order inserted
    // before it, and before the window opens, so the page finds them on its first read.
    for (const QString &sql : seed)
        fixture.shop.db()->execute(sql);
    PageDriver ui(fixture);
    QVERIFY(ui.open(location, location == QLatin1String("/purchases") ? QStringLiteral("PurchasesPage")
                                                                      : QStringLiteral("PurchaseOrdersPage")));
    // Taken after the seed and before the dialog, so it already holds the seeded rows and anything
    // that changes later comes from the form.
    const QString before = fixture.shop.text(written);
    QVERIFY(ui.openDialog(opener, dialog));
    QString last;
    QString typed;
    for (const QString &field : fields) {
        last = field.section(QLatin1Char('='), 0, 0);
        // Takes all that follows the first equals sign, so "receiveQuantity=" gives an empty text
        // and the field is cleared.
        typed = field.section(QLatin1Char('='), 1);
        ui.type(last, typed);
    }
    // The rows are split between Enter and the accept button, so both ways of confirming are held
    // to the same rule. Enter goes to the window as a bare key, so its answer has to be polled
    // here.
    if (byReturn) {
        QTest::keyClick(ui.app.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ui.refusalShown(), reason, kWaitMs);
        QVERIFY(ui.dialogOpen(dialog));
    } else {
        QCOMPARE(ui.acceptRefused(dialog), reason);
    }
    QCOMPARE(ui.textOf(last), typed);
    QCOMPARE(fixture.shop.text(written), before);
    QVERIFY2(ui.noAlerts(), qPrintable(ui.nextAlert(0)));

    // Typing again takes the reason away; cancelled, the form writes nothing.
    ui.type(last, typed + QStringLiteral("1"));
    QTRY_COMPARE(ui.refusalShown(), QString());
    QVERIFY(ui.cancel(dialog));
    QCOMPARE(fixture.shop.text(written), before);
    QVERIFY(ui.noAlerts());
}

// What the database could not write is an alert, not a refusal in the form.
void PurchasePagesTest::storageFailureIsAnAlert()
{
    PurchasingShop fixture;
    // The trigger stops inserts into purchases but leaves the table readable, so the page opens as
    // usual and the failure comes when the receipt is saved.
    fixture.shop.db()->execute(QStringLiteral("CREATE TRIGGER no_receipts BEFORE INSERT ON purchases "
                                              "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    PageDriver ui(fixture);
    QVERIFY(ui.open(QStringLiteral("/purchases"), QStringLiteral("PurchasesPage")));
    QVERIFY(ui.openDialog(QStringLiteral("receiveButton"), QStringLiteral("receiveDialog")));
    ui.type(QStringLiteral("receiveQuantity"), QStringLiteral("2"));
    // The input is sound, so the dialog closes although the write then fails. A closed dialog
    // alone doesn't prove that anything was stored.
    QVERIFY(ui.accept(QStringLiteral("receiveDialog")));
    const QString alert = ui.nextAlert();
    QVERIFY2(alert.startsWith(QStringLiteral("Não foi possível receber a compra.")), qPrintable(alert));
    QCOMPARE(fixture.shop.integer(QStringLiteral("SELECT COUNT(*) FROM purchases")), 0);
}

// Writes the main function that runs the class. The moc file is included below because a Q_OBJECT
// class declared in a .cpp needs its generated code in the same unit.
QTEST_MAIN(PurchasePagesTest)
#include "test_purchase_pages.moc"
