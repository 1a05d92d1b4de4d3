/*
 * Checks how a payment against a customer's whole balance is spread over the open credit sales,
 * and how the customer's account movements are listed. The seeded customer owes more than her
 * sales explain, so a large enough payment must also leave a part that belongs to no sale. Results
 * are read back from three places that have to agree: the customer's stored balance, the paid
 * amount and status on each sale, and the sum of the movements. Refused payments must leave the
 * seeded data as it was.
 */
#include "features/contacts/domain/customer_credit_service.h"
#include "features/debts/debt_fixture.h"
#include "features/debts/domain/debt_service.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Maria owes 9000: two credit sales (older 5000 with 1000 paid, newer 3000)
// and 2000 carried in without a sale. Her row was made on another computer.
void addMaria(Shop &shop)
{
    // The device differs from the shop's own and from the one passed with the payment, so a
    // movement that copied its device from the customer row would be noticed.
    auto c = CustomersCompanion::insert("cust-1", kShopTime, kShopTime, "other-device", shop.companyId, "Maria");
    // The balance is set by hand. The movements below add up to 5000 - 1000 + 3000 = 7000, which
    // leaves 2000 with no sale behind it.
    c.balanceMinor = 9000;
    shop.db->insert(shop.db->customers(), c);
    const qint64 t = kShopTime.sqlSeconds();
    // The creation times, 200 and 100 seconds before the shop time, are what make this sale the
    // older one. Its paid 1000 matches the payment movement below, so 4000 is still open.
    addSale(shop, {.id = "old", .number = "VEN-1", .createdAtSeconds = t - 200, .totalMinor = 5000, .paidMinor = 1000});
    addAccountMovement(shop, "m-old", "old", "credit_sale", 5000, kShopTime);
    addAccountMovement(shop, "m-old-p", "old", "payment", -1000);
    addSale(shop, {.id = "new", .number = "VEN-2", .createdAtSeconds = t - 100, .totalMinor = 3000});
    addAccountMovement(shop, "m-new", "new", "credit_sale", 3000, kShopTime);
}

qint64 balance(Shop &shop)
{
    return shop.db->selectSingle("SELECT balance_minor FROM customers WHERE id = 'cust-1'").integer(u"balance_minor");
}

// Paid amount and status are joined in one text, such as "3500 partially_paid", so a data row can
// state both in a single column.
QString saleState(Shop &shop, const QString &id)
{
    const ResultRow r = shop.db->selectSingle("SELECT paid_minor, status FROM sales WHERE id = ?", {id});
    return QStringLiteral("%1 %2").arg(r.integer(u"paid_minor")).arg(r.text(u"status"));
}

} // namespace

class TestCustomerCreditService : public QObject {
    Q_OBJECT

private slots:
    void settlesOpenDebtsOldestFirst_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("oldRemaining");
        QTest::addColumn<qint64>("newRemaining");
        // The part of the payment that no sale could take, as a positive amount.
        QTest::addColumn<qint64>("withoutSale");
        QTest::addColumn<QString>("oldSale");
        QTest::addColumn<QString>("newSale");
        // The old sale's 1000 is already in its paid amount.
        QTest::newRow("part of the oldest") << qint64(2500) << qint64(1500) << qint64(3000) << qint64(0)
                                            << "3500 partially_paid" << "0 partially_paid";
        // The 5000 first closes the 4000 open on the old sale; the 1000 left goes to the new one,
        // whose remainder falls from 3000 to 2000.
        QTest::newRow("oldest and part of the next") << qint64(5000) << qint64(0) << qint64(2000) << qint64(0)
                                                     << "5000 paid" << "1000 partially_paid";
        // 9000 splits into 4000 for the old sale, 3000 for the new one and 2000 that is recorded
        // without a sale.
        QTest::newRow("every debt and the rest") << qint64(9000) << qint64(0) << qint64(0) << qint64(2000)
                                                 << "5000 paid" << "3000 paid";
    }

    void settlesOpenDebtsOldestFirst()
    {
        QFETCH(qint64, amount);
        QFETCH(qint64, oldRemaining);
        QFETCH(qint64, newRemaining);
        QFETCH(qint64, withoutSale);
        QFETCH(QString, oldSale);
        QFETCH(QString, newSale);
        Shop shop;
        addMaria(shop);
        CountingUuids uuids;
        FixedClock clock(kShopTime);

        QVERIFY(CustomerCreditService(*shop.db, uuids, clock).recordPayment(amount, "cust-1", "this-pc").isSuccess());

        // The balance falls by the full amount, however the payment was split between sales.
        QCOMPARE(balance(shop), 9000 - amount);
        std::map<QString, qint64> remaining;
        // The remainders come from the debt listing rather than from the sales rows, so both views
        // of the same payment are checked.
        for (const CustomerDebt &d : DebtService(*shop.db, shop.uuids, shop.clock).debts(shop.companyId))
            remaining[d.saleId] = d.remainingMinor();
        QCOMPARE(remaining["old"], oldRemaining);
        QCOMPARE(remaining["new"], newRemaining);
        QCOMPARE(saleState(shop, "old"), oldSale);
        QCOMPARE(saleState(shop, "new"), newSale);
        // Payments are stored as negative amounts, hence the minus sign in front. COALESCE turns
        // the sum over no rows into 0 for the cases where the sales absorb everything.
        QCOMPARE(-shop.db->selectSingle("SELECT COALESCE(SUM(amount_minor), 0) FROM customer_account_movements "
                                        "WHERE type = 'payment' AND sale_id IS NULL").at(0).toInteger(),
                 withoutSale);
        // Every new movement is this computer's, never the customer row's.
        QVERIFY(shop.count("customer_account_movements", "device_id = 'this-pc'") >= 1);
        // These three are the seeded movements, which carry the shop's device. A new movement
        // stamped with anything but "this-pc" would raise the count.
        QCOMPARE(shop.count("customer_account_movements", "device_id <> 'this-pc'"), qint64(3));
        QCOMPARE(shop.count("customer_account_movements", "device_id = 'other-device'"), qint64(0));
        // The balance still equals the live movements plus what was carried in.
        QCOMPARE(shop.db->selectSingle("SELECT SUM(amount_minor) FROM customer_account_movements").at(0).toInteger()
                     + 2000,
                 balance(shop));
    }

    void refusesWithoutWriting_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << qint64(0) << "Informe um valor positivo.";
        QTest::newRow("negative") << qint64(-5) << "Informe um valor positivo.";
        // One more than the 9000 owed. The message quotes the balance with two decimals, 9000
        // becoming 90,00, and the whole text is compared, so a change of wording or number format
        // has to be made here as well.
        QTest::newRow("over the balance") << qint64(9001)
                                          << "O valor excede o saldo do cliente (90,00 MT). Verifique o saldo.";
    }

    void refusesWithoutWriting()
    {
        QFETCH(qint64, amount);
        QFETCH(QString, message);
        Shop shop;
        addMaria(shop);
        const auto result = CustomerCreditService(*shop.db, shop.uuids, shop.clock).recordPayment(amount, "cust-1", "this-pc");
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().kind(), AppFailure::Kind::Validation);
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(balance(shop), qint64(9000));
        // The three seeded movements are still the only ones.
        QCOMPARE(shop.count("customer_account_movements"), qint64(3));
    }

    // The details count the live movements and list the newest five: by
    // time, then by id when two share a moment; other customers' and
    // deleted ones (a removed settled debt) never show.
    void movementsCountAllAndListTheNewest()
    {
        Shop shop;
        addMaria(shop);
        addAccountMovement(shop, "m-z", "new", "payment", -500);
        addAccountMovement(shop, "m-deleted", "new", "payment", -700, std::nullopt, true);
        shop.db->insert(shop.db->customers(),
                        CustomersCompanion::insert("cust-2", kShopTime, kShopTime, shop.deviceId, shop.companyId, "Rui"));
        // This movement hangs on Maria's sale but belongs to the other customer, so a listing that
        // filtered by sale would wrongly include it.
        addAccountMovement(shop, "m-other", "new", "payment", -900, std::nullopt, false, "cust-2");
        // Three adjustments at one, two and three seconds after the shop time; the amounts 100 to
        // 102 tell them apart. They are built here because addAccountMovement gives its rows the
        // shop time.
        for (int i = 0; i < 3; ++i) {
            auto m = CustomerAccountMovementsCompanion::insert(QStringLiteral("m-late-%1").arg(i), kShopTime,
                                                               kShopTime, shop.deviceId, shop.companyId, "cust-1",
                                                               "adjustment", 100 + i);
            m.createdAt = Timestamp::fromMicros(kShopTime.micros() + (i + 1) * 1000000);
            shop.db->insert(shop.db->customerAccountMovements(), m);
        }

        const CustomerMovements found = CustomerCreditService(*shop.db, shop.uuids, shop.clock).movements("cust-1", 5);
        // Seven live movements: three seeded with Maria, m-z and the three late ones. The count is
        // not cut by the limit of 5, which applies to the list alone.
        QCOMPARE(found.count, 7);
        QStringList seen;
        for (const auto &line : found.latest)
            seen << QStringLiteral("%1 %2").arg(line.type).arg(line.amountMinor);
        // The late adjustments come first, newest on top. Four movements share the shop time, and
        // the higher id goes first: m-z with -500, then m-old-p with -1000; m-old and m-new fall
        // outside the five.
        QCOMPARE(seen, (QStringList{"adjustment 102", "adjustment 101", "adjustment 100", "payment -500",
                                    "payment -1000"}));
        // For an unknown customer the listing is empty with a count of 0, while recordPayment
        // reports a failure.
        QCOMPARE(CustomerCreditService(*shop.db, shop.uuids, shop.clock).movements("nobody", 5).count, 0);
        QVERIFY(CustomerCreditService(*shop.db, shop.uuids, shop.clock).movements("nobody", 5).latest.empty());
    }

    void unknownCustomerIsAStorageFailure()
    {
        Shop shop;
        // The amount of 100 is valid in itself, so the failure comes from the missing customer and
        // carries the storage message instead of a validation one.
        const auto result = CustomerCreditService(*shop.db, shop.uuids, shop.clock).recordPayment(100, "nobody", "this-pc");
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), CustomerCreditService::kStorageMessage);
    }
};

QTEST_GUILESS_MAIN(TestCustomerCreditService)
#include "test_customer_credit_service.moc"
