/*
 * Checks, against a shop database built by the fixture, what reversing a sale writes and what it
 * leaves alone. A scenario sells, in some cases returns goods or pays a debt, then calls reverse
 * and reads back the mirror sale, its payments, stock movements, till movements and customer
 * balance. The order of those steps matters: the reversal depends on the rows earlier steps
 * stored, so goods already returned and debt already paid change what comes back. Quantities are
 * in thousandths and money in minor units, so 2500 at a price of 2000 makes a line of 5000.
 */
#include "features/debts/domain/debt_service.h"
#include "features/sales/sales_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Joins each movement into one string so that a whole list compares at once, which also catches a
// missing or extra row. Sorting by rowid keeps the rows in the order they were written, and the
// expected lists depend on that order.
QStringList movementsOf(SalesShop &shop, const QString &referenceId)
{
    return shop.column(QStringLiteral("SELECT product_id || ' ' || movement_type || ' ' || quantity_milli FROM "
                                      "inventory_movements WHERE reference_id = ? ORDER BY rowid"),
                       {referenceId});
}

} // namespace

// Qt Test finds the tests through the private slots. Every test builds its own SalesShop, so
// document numbers start again at 000001 and no stock or debt carries over from one test to the
// next.
class TestReverseSale : public QObject {
    Q_OBJECT

private slots:
    void mirrorsTheSaleAndPutsItsGoodsBack()
    {
        SalesShop shop;
        shop.openTill();
        // The lines come to 4500 + 5000 = 9500, so 10000 in cash leaves 500 of change. The amounts
        // checked below follow from these three figures.
        const QString sale = shop.sell({saleLine(kArroz, 1000, 4500), saleLine(kAcucar, 2500, 2000)},
                                       {paid(QStringLiteral("cash"), 10000)});
        // Counted after the sale, so the difference at the end belongs to the reversal alone.
        const qint64 outboxBefore = shop.count(QStringLiteral("sync_operations"));

        // The spaces around the reason must be gone when it is stored as the mirror's notes.
        const auto result = shop.reverse(sale, QStringLiteral("  Cliente enganou-se  "));
        // QVERIFY leaves the test on failure, so value() is read only from a successful result.
        QVERIFY(result.isSuccess());
        const QString mirrorId = result.value();

        const auto mirror = shop.db->selectRow(shop.db->sales(), QStringLiteral("WHERE id = ?"), {mirrorId});
        QCOMPARE(mirror->documentNumber, QStringLiteral("CAN-2025-000001-DEVI"));
        QCOMPARE(mirror->status, QStringLiteral("refunded"));
        QCOMPARE(mirror->reversalOfId, std::optional<QString>(sale));
        QCOMPARE(mirror->notes, std::optional<QString>(QStringLiteral("Cliente enganou-se")));
        QCOMPARE(mirror->subtotalMinor, qint64(-9500));
        QCOMPARE(mirror->totalMinor, qint64(-9500));
        QCOMPARE(mirror->paidMinor, qint64(-9500));
        QCOMPARE(mirror->costMinor, qint64(-4750));
        QCOMPARE(mirror->createdBy, shop.userId);
        QCOMPARE(mirror->version, qint64(1));
        // Quantity and line total change sign but the unit price stays positive: -2500 at 2000
        // gives -5000.
        QCOMPARE(shop.column(QStringLiteral("SELECT quantity_milli || ' ' || unit_price_minor || ' ' || total_minor "
                                            "FROM sale_items WHERE sale_id = ? ORDER BY rowid"),
                             {mirrorId}),
                 (QStringList{"-1000 4500 -4500", "-2500 2000 -5000"}));

        // Every payment row comes back with the opposite sign, in order.
        QCOMPARE(shop.payments(mirrorId), (QStringList{"refund:change:cash 500", "refund:cash -10000"}));
        // Both mirrored payments, the change row included, carry the original sale's id as their
        // reference.
        QCOMPARE(shop.count(QStringLiteral("payments"), QStringLiteral("sale_id = ? AND reference = ?"),
                            {mirrorId, sale}),
                 qint64(2));
        QCOMPARE(movementsOf(shop, mirrorId), (QStringList{"p-arroz cancellation 1000", "p-acucar cancellation 2500"}));
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock));
        QCOMPARE(shop.balance(kAcucar), std::optional<qint64>(SalesShop::kStock));
        // Payments are mirrored row by row, but the till gets a single net movement: -10000 + 500
        // = -9500.
        QCOMPARE(shop.cashMovements(), (QStringList{"change -500", "sale 10000", "refund -9500"}));

        // The original keeps its amounts and its version; its status is what marks it as
        // cancelled.
        const auto reversed = shop.db->selectRow(shop.db->sales(), QStringLiteral("WHERE id = ?"), {sale});
        QCOMPARE(reversed->status, QStringLiteral("cancelled"));
        QCOMPARE(reversed->version, qint64(1));
        QCOMPARE(reversed->totalMinor, qint64(9500));
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), outboxBefore + 2);
    }

    // Qt Test pairs this slot with the test of the same name by its _data suffix and runs that
    // test once per row. The target column says which state the sale is brought to before the
    // refused call.
    void refusedReversalWritesNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cause");
        QTest::newRow("blank reason") << "open" << "   " << ReverseSale::kReasonMessage << QString();
        QTest::newRow("already cancelled") << "cancelled" << "Outra vez" << ReverseSale::kStorageMessage
                                           << QStringLiteral("Venda já revertida");
        // The mirror is itself a sale row, so its id can be passed to reverse; it is refused with
        // the same cause as a sale already cancelled.
        QTest::newRow("a mirror") << "mirror" << "Outra vez" << ReverseSale::kStorageMessage
                                  << QStringLiteral("Venda já revertida");
        QTest::newRow("fully returned") << "refunded" << "Outra vez" << ReverseSale::kRefundedMessage << QString();
    }

    void refusedReversalWritesNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QFETCH(QString, cause);
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 2000, 5000)}, {paid(QStringLiteral("cash"), 10000)});
        // For the "open" target no branch below applies, and the untouched sale itself is
        // reversed.
        QString id = sale;
        if (target == u"cancelled" || target == u"mirror") {
            const auto mirror = shop.reverse(sale);
            QVERIFY(mirror.isSuccess());
            if (target == u"mirror")
                id = mirror.value();
        } else if (target == u"refunded") {
            // Returning all 2000 sold is what turns the status to refunded.
            QVERIFY(shop.giveBack(sale, {{shop.itemOf(sale), 2000, true}}).isSuccess());
            QCOMPARE(shop.status(sale), QStringLiteral("refunded"));
        }
        // Taken once the setup is finished, so the rows written by the first reversal or the
        // return do not count as a change.
        const QString before = shop.footprint();
        const auto result = shop.reverse(id, reason);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QVERIFY2(result.failure().causeText().contains(cause), qPrintable(result.failure().causeText()));
        QCOMPARE(shop.footprint(), before);
    }

    // Returns already put back (or wrote off) their part; only what the
    // customer still holds comes back, and only its money.
    void afterReturnsOnlyWhatTheCustomerHoldsComesBack()
    {
        SalesShop shop;
        shop.openTill();
        const QString sale = shop.sell({saleLine(kArroz, 4000, 5000)}, {paid(QStringLiteral("cash"), 20000)});
        const QString rice = shop.itemOf(sale);
        // The last value of a returned line decides whether the goods go back on the shelf. Both
        // returns refund 5000, but only the first restores stock, which gives -4000 + 1000 = -3000
        // below.
        QVERIFY(shop.giveBack(sale, {{rice, 1000, true}}).isSuccess());
        QVERIFY(shop.giveBack(sale, {{rice, 1000, false}}).isSuccess());
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock - 3000));

        const auto mirror = shop.reverse(sale);
        QVERIFY(mirror.isSuccess());
        // Of the 4000 sold, 2000 were returned, so 2000 come back. The balance ends 1000 short of
        // the starting stock: the part that was written off stays lost.
        QCOMPARE(movementsOf(shop, mirror.value()), QStringList{"p-arroz cancellation 2000"});
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(SalesShop::kStock - 1000));
        // The earlier refunds are mirrored too, with a positive sign, so the rows add up to -20000
        // + 5000 + 5000 = -10000. That sum is the last till movement.
        QCOMPARE(shop.payments(mirror.value()),
                 (QStringList{"refund:cash -20000", "refund:refund_cash 5000", "refund:refund_cash 5000"}));
        QCOMPARE(shop.cashMovements(), (QStringList{"sale 20000", "refund -5000", "refund -5000", "refund -10000"}));
    }

    // The debt of a cancelled credit sale is settled by the cancellation;
    // cash goes back only for what was paid.
    void creditSaleReversalSettlesTheDebt()
    {
        SalesShop shop;
        shop.openTill();
        // 2800 at 15000 is 42000, split into 20000 in cash and 22000 on credit.
        const QString sale = shop.sell({saleLine(kArroz, 2800, 15000)},
                                       {paid(QStringLiteral("cash"), 20000), paid(QStringLiteral("credit"), 22000)},
                                       true);
        const auto mirror = shop.reverse(sale);
        QVERIFY(mirror.isSuccess());
        QCOMPARE(shop.payments(mirror.value()), (QStringList{"refund:cash -20000", "refund:credit -22000"}));
        // The customer owed 1000 before this sale: 1000 + 22000 - 22000 leaves that older amount
        // untouched.
        QCOMPARE(shop.customerBalance(), qint64(1000));
        // Both account movements are found under the original sale's id, not the mirror's, so the
        // debt and its settlement cancel out on the same sale.
        QCOMPARE(shop.column(QStringLiteral("SELECT type || ' ' || amount_minor || ' ' || notes FROM "
                                            "customer_account_movements WHERE sale_id = ? ORDER BY rowid"),
                             {sale}),
                 (QStringList{"credit_sale 22000 Venda VEN-2025-000001-DEVI",
                              "credit_sale -22000 Cancelamento CAN-2025-000001-DEVI"}));
        QCOMPARE(shop.cashMovements(), (QStringList{"sale 20000", "refund -20000"}));

        // No payment is recorded here, so the debt can only have been closed by the reversal.
        DebtService debts(*shop.db, shop.uuids, shop.clock);
        for (const CustomerDebt &debt : debts.debts(shop.companyId))
            QVERIFY(!debt.isOpen());
        QCOMPARE(DebtService::summarize(debts.debts(shop.companyId)).outstandingMinor, qint64(0));
    }

    void partlyPaidDebtComesBackAsCashOnReversal()
    {
        SalesShop shop;
        shop.openTill();
        const QString sale = shop.sell({saleLine(kArroz, 3000, 5000)}, {paid(QStringLiteral("credit"), 15000)}, true);
        DebtService debts(*shop.db, shop.uuids, shop.clock);
        QVERIFY(debts.recordPayment(5000, debts.debts(shop.companyId).at(0), shop.deviceId).isSuccess());
        QVERIFY(shop.giveBack(sale, {{shop.itemOf(sale), 1000, true}}).isSuccess());
        // 1000 owed before, plus 15000 on credit, less 5000 paid and 5000 returned, leaves 6000.
        QCOMPARE(shop.customerBalance(), qint64(6000));

        const auto mirror = shop.reverse(sale);
        QVERIFY(mirror.isSuccess());
        // 10000 still held: the 5000 owed is settled, the 5000 paid goes back.
        QCOMPARE(shop.payments(mirror.value()), (QStringList{"refund:credit -5000", "refund:cash -5000"}));
        QCOMPARE(shop.customerBalance(), qint64(1000));
        // The till was open all along, yet this is its only movement: neither the credit sale nor
        // the debt payment added one.
        QCOMPARE(shop.cashMovements(), QStringList{"refund -5000"});
        const auto left = debts.debts(shop.companyId);
        QCOMPARE(left.size(), size_t(1));
        QCOMPARE(left[0].remainingMinor(), qint64(0));
    }

    // Taking a settled debt off the debts list does not unpay it: the
    // customer gets back what they paid on it.
    void removedSettledDebtComesBackAsCashOnReversal()
    {
        SalesShop shop;
        shop.openTill();
        const QString sale = shop.sell({saleLine(kArroz, 2000, 5000)},
                                       {paid(QStringLiteral("cash"), 4000), paid(QStringLiteral("credit"), 6000)},
                                       true);
        DebtService debts(*shop.db, shop.uuids, shop.clock);
        // The debt is read again before every step, so each call works on what the previous one
        // left. 2500 + 3500 pays the 6000 in full, which is the state removeSettled is given.
        QVERIFY(debts.recordPayment(2500, debts.debts(shop.companyId).at(0), shop.deviceId).isSuccess());
        QVERIFY(debts.recordPayment(3500, debts.debts(shop.companyId).at(0), shop.deviceId).isSuccess());
        QVERIFY(debts.removeSettled(debts.debts(shop.companyId).at(0)).isSuccess());
        QVERIFY(debts.debts(shop.companyId).empty());

        const auto mirror = shop.reverse(sale);
        QVERIFY(mirror.isSuccess());
        // The 6000 paid on the debt returns as cash in a payment row of its own, while the till
        // shows one sum: 4000 + 6000 = 10000.
        QCOMPARE(shop.payments(mirror.value()), (QStringList{"refund:cash -4000", "refund:cash -6000"}));
        QCOMPARE(shop.cashMovements(), (QStringList{"sale 4000", "refund -10000"}));
        // Nothing is owed, so no account movement is written (the customer
        // owed 1000 before, on no sale).
        QCOMPARE(shop.customerBalance(), qint64(1000));
        QCOMPARE(shop.count(QStringLiteral("customer_account_movements"), QStringLiteral("deleted_at IS NULL")),
                 qint64(0));
    }

    // A service never left the shelf, so nothing comes back for it.
    void servicesMoveNoStock()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kEntrega, 1000, 2000), saleLine(kArroz, 1000, 1000)},
                                       {paid(QStringLiteral("card"), 3000)});
        const auto mirror = shop.reverse(sale);
        QVERIFY(mirror.isSuccess());
        QCOMPARE(movementsOf(shop, mirror.value()), QStringList{"p-arroz cancellation 1000"});
        // The service has no balance at all, which is different from a balance of zero.
        QCOMPARE(shop.balance(kEntrega), std::nullopt);
        QCOMPARE(shop.payments(mirror.value()), QStringList{"refund:card -3000"});
        // The sale was paid by card and no till was opened, so neither it nor its reversal touches
        // the cash movements.
        QCOMPARE(shop.count(QStringLiteral("cash_movements")), qint64(0));
    }

    void stockMayGoNegativeWhenComingBack()
    {
        SalesShop shop;
        const QString sale = shop.sell({saleLine(kArroz, 1000, 1000)}, {paid(QStringLiteral("cash"), 1000)});
        // Forces the stock below zero after the sale. The reversal adds its 1000 to whatever is
        // there, -5000 + 1000 = -4000, and does not refuse or round up to zero.
        shop.setBalance(kArroz, shop.warehouseId, -5000);
        QVERIFY(shop.reverse(sale).isSuccess());
        QCOMPARE(shop.balance(kArroz), std::optional<qint64>(-4000));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The .moc include has to follow the
// class, because Q_OBJECT is used here in a .cpp file.
QTEST_GUILESS_MAIN(TestReverseSale)
#include "test_reverse_sale.moc"
