/*
 * Checks, against a real database, that returning goods from a sale writes the document, stock,
 * refunds, debt and till rows together, or nothing at all. A typical test builds its own
 * SalesShop, sells something, hands item ids and quantities back through giveBack, then reads the
 * tables directly and compares exact rows. Refusal tests take a footprint of the shop before the
 * call and demand the same one afterwards. The order matters: the till must be opened before a
 * sale whose cash movements are checked, and a footprint taken after the setup it should include.
 * Quantities are in thousandths of a unit and money is in minor units, so 3000 at 5000 comes to
 * 15000.
 */
#include "features/debts/domain/debt_service.h"
#include "features/deliveries/domain/sale_delivery_service.h"
#include "features/sales/sales_fixture.h"
#include "l10n/localized_text.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

// Builds one return line. Restock defaults to true, so a test names it only when the goods must
// stay out of stock.
ReturnLineInput back(const QString &itemId, qint64 quantityMilli, bool restock = true)
{
    return {itemId, quantityMilli, restock};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus _data supplies its
// rows. No state is kept in the class, so tests do not depend on the order they run in.
class TestReturnSale : public QObject {
    Q_OBJECT

private slots:
    void cashSaleReturnWritesDocumentStockRefundAndStatus()
    {
        SalesShop shop;
        shop.openTill();
        // The sale is worth 15000 and 20000 is handed over, so 5000 of change is recorded too.
        // That puts a change row beside the refund row, and the checks below prove the two are
        // kept apart.
        const QString sale = shop.sell({saleLine(kArroz, 3000, 5000)}, {paid(QStringLiteral("cash"), 20000)});
        const QString item = shop.itemOf(sale);
        const qint64 outboxBefore = shop.count(QStringLiteral("sync_operations"));

        // The spaces around the reason are deliberate: the stored document must hold the trimmed
        // text.
        const auto result = shop.giveBack(sale, {back(item, 1000)}, QStringLiteral("  Embalagem aberta  "));
        QVERIFY(result.isSuccess());
        const QString returnId = result.value();

        const auto doc = shop.db->selectRow(shop.db->saleReturns());
        QCOMPARE(doc->id, returnId);
        QCOMPARE(doc->documentNumber, QStringLiteral("DEV-2025-000001-DEVI"));
        QCOMPARE(doc->saleId, sale);
        QCOMPARE(doc->totalMinor, qint64(5000));
        QCOMPARE(doc->reason, QStringLiteral("Embalagem aberta"));
        QCOMPARE(doc->type, QStringLiteral("refund"));
        QCOMPARE(doc->createdBy, shop.userId);
        QCOMPARE(doc->deviceId, shop.deviceId);
        QCOMPARE(doc->createdAt.sqlSeconds(), test::kShopTime.sqlSeconds());

        const auto lines = shop.db->selectRows(shop.db->saleReturnItems());
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].returnId, returnId);
        QCOMPARE(lines[0].saleItemId, item);
        QCOMPARE(lines[0].productId, kArroz);
        QCOMPARE(lines[0].quantityMilli, qint64(1000));
        QCOMPARE(lines[0].refundMinor, qint64(5000));
        QVERIFY(lines[0].restock);

        // The sale has already written its own stock movement, so the newest row is read first to
        // reach the one made by the return.
        const auto movement = shop.db->selectRow(shop.db->inventoryMovements(), QStringLiteral("ORDER BY rowid DESC"));
        QCOMPARE(movement->movementType, QStringLiteral("returnIn"));
        QCOMPARE(movement->quantityMilli, qint64(1000));
        QCOMPARE(movement->reason, std::optional<QString>(QStringLiteral("Devolução DEV-2025-000001-DEVI")));
        QCOMPARE(movement->referenceId, std::optional<QString>(returnId));
        // 3000 went out and 1000 came back, which leaves the balance 2000 below the starting
        // stock.
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock - 2000));

        QCOMPARE(shop.payments(sale), (QStringList{"change:cash -5000", "cash 20000", "refund_cash -5000"}));
        // The refund row carries the return's id as its reference, which ties the money to the
        // document that caused it.
        QCOMPARE(shop.count(QStringLiteral("payments"), QStringLiteral("reference = ?"), {returnId}), qint64(1));
        // The cash leaves this computer's open till in the same transaction.
        QCOMPARE(shop.cashMovements(), (QStringList{"change -5000", "sale 20000", "refund -5000"}));
        QCOMPARE(shop.count(QStringLiteral("cash_movements"), QStringLiteral("reference_id = ? AND reason = ?"),
                            {returnId, QStringLiteral("Devolução DEV-2025-000001-DEVI")}),
                 qint64(1));

        QCOMPARE(shop.status(sale), QStringLiteral("partially_refunded"));
        // One sale followed by one return leaves the sale at version 2, so changing the status
        // must also raise the version.
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT version FROM sales WHERE id = ?"), {sale}).at(0).toInteger(),
                 qint64(2));
        // Only the ledger's own outbox row for the stock move.
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), outboxBefore + 1);
        // One row comes from the stock leaving with the sale and one from the stock coming back.
        QCOMPARE(shop.count(QStringLiteral("sync_operations"), QStringLiteral("entity_type = 'inventory_movement'")),
                 qint64(2));
    }

    void refusedInputWritesNothing_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("quantity");
        // With zero lines the quantity column is not used, because the test pushes no line at all.
        QTest::newRow("no lines") << 0 << QStringLiteral("Defeito") << qint64(1000);
        QTest::newRow("blank reason") << 1 << QStringLiteral("   ") << qint64(1000);
        QTest::newRow("zero quantity") << 1 << QStringLiteral("Defeito") << qint64(0);
    }

    void refusedInputWritesNothing()
    {
        QFETCH(int, lines);
        QFETCH(QString, reason);
        QFETCH(qint64, quantity);
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 3000, 5000)}, {paid(QStringLiteral("cash"), 15000)});
        const QString before = shop.footprint();
        std::vector<ReturnLineInput> input;
        if (lines)
            input.push_back(back(shop.itemOf(sale), quantity));
        const auto result = shop.giveBack(sale, input, reason);
        // Bad input must come back as a validation failure, the same message serving all three
        // rows, and not as a storage failure.
        QVERIFY(result.isFailure() && result.failure().isValidation());
        QCOMPARE(result.failure().message(), ReturnSale::kInvalidMessage);
        QCOMPARE(shop.footprint(), before);
    }

    void itemOfAnotherSaleFailsTheWholeReturn()
    {
        SalesShop shop;
        const QString first = shop.sell({saleLine(kArroz, 3000, 5000)}, {paid(QStringLiteral("cash"), 15000)});
        const QString second = shop.sell({saleLine(kAcucar, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)});
        const QString before = shop.footprint();
        // The first line is valid by itself and the second belongs to the other sale. Putting the
        // good line first shows that work already accepted is undone when a later line fails.
        const auto result = shop.giveBack(first, {back(shop.itemOf(first), 1000), back(shop.itemOf(second), 1000)});
        QVERIFY(result.isFailure() && result.failure().isStorage());
        QCOMPARE(result.failure().message(), ReturnSale::kStorageMessage);
        // The number taken inside went back with the rollback.
        QCOMPARE(shop.footprint(), before);
    }

    // What earlier returns took, and what this return already holds, counts.
    void returnNeverExceedsWhatIsLeft_data()
    {
        QTest::addColumn<QList<qint64>>("quantities");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("left");
        // The test sells 3000 and returns 1000 before these rows apply, so 2000 is left. 2001 is
        // refused with "2" still available. For 1500 then 1000, the first line leaves 500, so the
        // second is refused with "0,5".
        QTest::newRow("exactly the rest") << QList<qint64>{2000} << true << QString();
        QTest::newRow("one thousandth more") << QList<qint64>{2001} << false << QStringLiteral("2");
        QTest::newRow("the same item twice in one return") << QList<qint64>{1500, 1000} << false << QStringLiteral("0,5");
    }

    void returnNeverExceedsWhatIsLeft()
    {
        QFETCH(QList<qint64>, quantities);
        QFETCH(bool, accepted);
        QFETCH(QString, left);
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 3000, 5000)}, {paid(QStringLiteral("cash"), 15000)});
        const QString item = shop.itemOf(sale);
        // This earlier return is what makes the limit 2000 instead of the 3000 sold. The footprint
        // is taken after it, so a refusal must leave this return in place.
        QVERIFY(shop.giveBack(sale, {back(item, 1000)}).isSuccess());
        const QString before = shop.footprint();

        std::vector<ReturnLineInput> lines;
        for (qint64 q : quantities)
            lines.push_back(back(item, q));
        const auto result = shop.giveBack(sale, lines);
        QCOMPARE(result.isSuccess(), accepted);
        if (accepted) {
            // Taking exactly the rest closes the sale as refunded, where a smaller return leaves
            // it partially_refunded.
            QCOMPARE(shop.status(sale), QStringLiteral("refunded"));
            return;
        }
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().code(), ReturnSale::kExceedsCode);
        // The failure carries the product and the amount left as arguments, so the text can be
        // built in the reader's language. The amount arrives already formatted with a decimal
        // comma and appears unchanged in the English sentence.
        QCOMPARE(result.failure().args(), (QStringList{QStringLiteral("p-arroz"), left}));
        QCOMPARE(translateFailure(QStringLiteral("en"), result.failure()),
                 QStringLiteral("The quantity returned of p-arroz is more than is left to return (%1).").arg(left));
        QCOMPARE(shop.footprint(), before);
    }

    // Two computers return the rest of one item at the same moment: the
    // check runs under the write lock, so exactly one of them passes.
    void racingReturnsOfTheRestOnlyOnePasses()
    {
        SalesShop shop;
        // A second connection to the same database file stands in for the other computer, so the
        // two returns meet at the database's lock and not inside one shared connection.
        const auto other = AppDatabase::openFile(shop.db->path());
        // The race is repeated because a single round could happen to run one return after the
        // other.
        for (int round = 0; round < 4; ++round) {
            const QString sale = shop.sell({saleLine(kArroz, 3000, 5000)}, {paid(QStringLiteral("cash"), 15000)});
            const QString item = shop.itemOf(sale);
            std::atomic<int> ready{0};
            // Each thread builds its own ledger and return service on its own connection. The
            // result goes out through a pointer, which is read only after both threads have been
            // joined.
            auto run = [&](AppDatabase &db, Result<QString> *out) {
                InventoryLedger ledger(db, AlertRefresher::none(), shop.uuids, shop.clock);
                ReturnSale returns(db, shop.uuids, ledger, shop.clock);
                // The counter is a starting gate: each thread announces itself and spins until
                // both have arrived, so the two calls begin as close together as possible.
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                *out = returns.call(shop.deviceId, {back(item, 3000)}, QStringLiteral("Defeito"), sale, shop.userId);
            };
            // Both results start as failures only so that the variables exist before the threads
            // assign the real outcome.
            Result<QString> a = ValidationFailure(QString()), b = ValidationFailure(QString());
            std::thread ta(run, std::ref(*shop.db), &a);
            std::thread tb(run, std::ref(*other), &b);
            ta.join();
            tb.join();
            QCOMPARE(int(a.isSuccess()) + int(b.isSuccess()), 1);
            // The loser must be told that the quantity exceeds what is left. A storage failure
            // from a busy database would not do, since the loser has to wait, then see the
            // winner's return.
            QCOMPARE((a.isSuccess() ? b : a).failure().code(), ReturnSale::kExceedsCode);
            QCOMPARE(shop.count(QStringLiteral("sale_returns"), QStringLiteral("sale_id = ?"), {sale}), qint64(1));
            QCOMPARE(shop.status(sale), QStringLiteral("refunded"));
        }
        // Every round sells 3000 and takes 3000 back once, so four rounds end at the starting
        // stock. A second accepted return would leave it 3000 too high.
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock));
    }

    // 1,5 kg at 9,99 makes a line of 14,98 that thirds cannot split: the
    // last return refunds what the first left, so the whole line comes back.
    void returningEverythingLeftRefundsExactlyTheRest()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kAcucar, 1500, 999)}, {paid(QStringLiteral("cash"), 1498)});
        const QString sugar = shop.itemOf(sale);
        QVERIFY(shop.giveBack(sale, {back(sugar, 500)}).isSuccess());
        QCOMPARE(shop.status(sale), QStringLiteral("partially_refunded"));
        QVERIFY(shop.giveBack(sale, {back(sugar, 1000)}).isSuccess());
        // A third of 1498 is 499.33 and is refunded as 499. The last return gets 1498 - 499 = 999,
        // so the two add up to the amount paid.
        QCOMPARE(shop.column(QStringLiteral("SELECT refund_minor FROM sale_return_items ORDER BY rowid")),
                 (QStringList{"499", "999"}));
        QCOMPARE(shop.payments(sale), (QStringList{"cash 1498", "refund_cash -499", "refund_cash -999"}));
        QCOMPARE(shop.status(sale), QStringLiteral("refunded"));
    }

    void fractionalReturnOfAProductSoldByWeight()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kAcucar, 2500, 8000)}, {paid(QStringLiteral("cash"), 20000)});
        QVERIFY(shop.giveBack(sale, {back(shop.itemOf(sale), 1500)}).isSuccess());
        QCOMPARE(shop.column(QStringLiteral("SELECT refund_minor FROM sale_return_items")), QStringList{"12000"});
        // 2500 sold less 1500 returned leaves the stock 1000 lower, and the refund is 1.5 times
        // 8000, which is 12000.
        QCOMPARE(shop.balance(kAcucar), std::optional<qint64>(SalesShop::kStock - 1000));
        QCOMPARE(shop.status(sale), QStringLiteral("partially_refunded"));
    }

    // A service never left the shelf; a line without restock moves nothing.
    void stockComesBackOnlyForRestockedTrackedProducts()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kEntrega, 1000, 2000), saleLine(kArroz, 2000, 1000)},
                                       {paid(QStringLiteral("cash"), 4000)});
        const qint64 movements = shop.count(QStringLiteral("inventory_movements"));
        // The service line asks for restock and the rice line declines it, so each reason for
        // moving no stock is covered in one return.
        QVERIFY(shop.giveBack(sale, {back(shop.itemOf(sale), 1000), back(shop.itemOf(sale, 1), 1000, false)})
                    .isSuccess());
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), movements);
        // The flag is stored as it was asked for, even for the service, where it had no effect on
        // stock.
        QCOMPARE(shop.column(QStringLiteral("SELECT product_id || ' ' || restock FROM sale_return_items ORDER BY rowid")),
                 (QStringList{"p-entrega 1", "p-arroz 0"}));
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock - 2000));
        QCOMPARE(shop.balance(kEntrega), std::nullopt);
    }

    // What the customer still owes for the sale goes first; cash comes back
    // only for what was paid, and the debt ends settled.
    void creditSaleReturnReducesTheDebtBeforeGivingCash()
    {
        SalesShop shop;
        shop.openTill();
        const QString sale = shop.sell({saleLine(kArroz, 2800, 15000)},
                                       {paid(QStringLiteral("cash"), 20000), paid(QStringLiteral("credit"), 22000)},
                                       true);
        // The sale adds 22000 to the 1000 the customer already owed. That older 1000 must survive
        // both returns, which is why the balance ends at 1000 and not at zero.
        QCOMPARE(shop.customerBalance(), qint64(23000));
        const QString rice = shop.itemOf(sale);

        QVERIFY(shop.giveBack(sale, {back(rice, 1000)}).isSuccess());
        QCOMPARE(shop.payments(sale), (QStringList{"cash 20000", "credit 22000", "refund_credit -15000"}));
        QCOMPARE(shop.customerBalance(), qint64(8000));
        // The reduction is booked on the customer's account as a negative credit_sale row, with
        // the return's number in its notes.
        QCOMPARE(shop.column(QStringLiteral("SELECT type || ' ' || amount_minor || ' ' || notes FROM "
                                            "customer_account_movements WHERE sale_id = ? ORDER BY rowid"),
                             {sale}),
                 (QStringList{"credit_sale 22000 Venda VEN-2025-000001-DEVI",
                              "credit_sale -15000 Devolução DEV-2025-000001-DEVI"}));
        QCOMPARE(shop.cashMovements(), QStringList{"sale 20000"});

        // 1800 at 15000 is worth 27000. Only 7000 of this sale's debt remains after the first
        // return, so 7000 clears it and the other 20000 is paid out in cash.
        QVERIFY(shop.giveBack(sale, {back(rice, 1800)}).isSuccess());
        QCOMPARE(shop.payments(sale), (QStringList{"cash 20000", "credit 22000", "refund_credit -15000",
                                                   "refund_credit -7000", "refund_cash -20000"}));
        QCOMPARE(shop.customerBalance(), qint64(1000));
        QCOMPARE(shop.cashMovements(), (QStringList{"sale 20000", "refund -20000"}));
        QCOMPARE(shop.status(sale), QStringLiteral("refunded"));

        DebtService debts(*shop.db, shop.uuids, shop.clock);
        for (const CustomerDebt &debt : debts.debts(shop.companyId))
            QVERIFY(!debt.isOpen());
    }

    // Money paid later against the debt has no method of its own: it comes
    // back as cash once the debt is gone.
    void debtPaidLaterComesBackAsCash()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 3000, 5000)}, {paid(QStringLiteral("credit"), 15000)}, true);
        DebtService debts(*shop.db, shop.uuids, shop.clock);
        // Paying 5000 leaves 10000 of this debt open. The full return of 15000 therefore cancels
        // 10000 and gives 5000 back in cash, although the sale itself took no cash.
        QVERIFY(debts.recordPayment(5000, debts.debts(shop.companyId).at(0), shop.deviceId).isSuccess());
        QCOMPARE(shop.customerBalance(), qint64(11000));

        QVERIFY(shop.giveBack(sale, {back(shop.itemOf(sale), 3000)}).isSuccess());
        QCOMPARE(shop.payments(sale), (QStringList{"credit 15000", "refund_credit -10000", "refund_cash -5000"}));
        QCOMPARE(shop.customerBalance(), qint64(1000));
        // The debts are read again because the return changed them. The settled debt is still
        // listed with nothing remaining, and even a payment of 1 against it is refused.
        const auto remaining = debts.debts(shop.companyId);
        QCOMPARE(remaining.size(), size_t(1));
        QCOMPARE(remaining[0].remainingMinor(), qint64(0));
        QVERIFY(debts.recordPayment(1, remaining[0], shop.deviceId).isFailure());
    }

    // Each method gives back what it brought, in the order the sale was
    // paid; only cash leaves the till.
    void refundGoesBackByTheSalesOwnMethods()
    {
        SalesShop shop;
        shop.openTill();
        // 16000 is paid for a sale of 15000, so 1000 goes back as change and cash really brought
        // in 5000. That net amount, not the 6000 handed over, is the most that cash can refund.
        const QString sale = shop.sell({saleLine(kArroz, 3000, 5000)},
                                       {paid(QStringLiteral("mpesa"), 10000), paid(QStringLiteral("cash"), 6000)});
        const QString rice = shop.itemOf(sale);
        QVERIFY(shop.giveBack(sale, {back(rice, 2000)}).isSuccess());
        // The first three rows are the two payments and the change, so skipping them leaves only
        // the refunds. The return is worth 10000, which mpesa covers alone, and the till stays
        // untouched.
        QCOMPARE(shop.payments(sale).mid(3), QStringList{"refund_mpesa -10000"});
        QCOMPARE(shop.cashMovements(), (QStringList{"change -1000", "sale 6000"}));
        QVERIFY(shop.giveBack(sale, {back(rice, 1000)}).isSuccess());
        QCOMPARE(shop.payments(sale).mid(4), QStringList{"refund_cash -5000"});
        QCOMPARE(shop.cashMovements(), (QStringList{"change -1000", "sale 6000", "refund -5000"}));

        const QString card = shop.sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("card"), 5000)});
        QVERIFY(shop.giveBack(card, {back(shop.itemOf(card), 1000)}).isSuccess());
        QCOMPARE(shop.payments(card), (QStringList{"card 5000", "refund_card -5000"}));
        // Selling and returning by card adds no till movement, so the three earlier ones are still
        // all there is.
        QCOMPARE(shop.cashMovements().size(), 3);
    }

    void withoutAnOpenTillNoCashMovementIsWritten()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 1000, 5000)}, {paid(QStringLiteral("cash"), 5000)});
        QVERIFY(shop.giveBack(sale, {back(shop.itemOf(sale), 1000)}).isSuccess());
        // The refund is still recorded as a payment of the sale; only the till entry depends on an
        // open till.
        QCOMPARE(shop.payments(sale), (QStringList{"cash 5000", "refund_cash -5000"}));
        QCOMPARE(shop.count(QStringLiteral("cash_movements")), qint64(0));
    }

    void messagesReadInEnglish()
    {
        for (const QString &message :
             {ReturnSale::kInvalidMessage, ReturnSale::kStorageMessage, ReturnSale::kClosedSaleMessage,
              ReturnSale::kExceedsTemplate, ReverseSale::kReasonMessage, ReverseSale::kStorageMessage,
              ReverseSale::kRefundedMessage, SaleDeliveryService::kQuantityMessage,
              SaleDeliveryService::kClosedSaleMessage, SaleDeliveryService::kStorageMessage})
            QVERIFY2(translateAppText(QStringLiteral("en"), message) != message, qPrintable(message));
    }

    void cancelledSaleTakesNoReturn()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 2000, 5000)}, {paid(QStringLiteral("cash"), 10000)});
        const auto mirror = shop.reverse(sale);
        QVERIFY(mirror.isSuccess());
        const QString before = shop.footprint();
        // Reversing a sale produces a second, mirror sale with its own items. Both are tried,
        // because neither the cancelled sale nor its mirror may accept a return.
        for (const QString &target : {sale, mirror.value()}) {
            const auto result = shop.giveBack(target, {back(shop.itemOf(target), 1000)});
            QVERIFY(result.isFailure() && result.failure().isValidation());
            QCOMPARE(result.failure().message(), ReturnSale::kClosedSaleMessage);
        }
        QCOMPARE(shop.footprint(), before);
    }
};

// Runs the tests without a GUI application. The moc include that follows is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReturnSale)
#include "test_return_sale.moc"
