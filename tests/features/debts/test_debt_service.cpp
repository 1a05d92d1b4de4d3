/*
 * Covers the debts that come from credit sales: listing them, adding them up, paying one, removing
 * a settled one and grouping the products behind them per customer. A debt is built from a sale's
 * live movements, with credit making up the original amount and payments the paid amount, so the
 * tests seed movements and check what the service makes of them. A payment or removal takes a
 * CustomerDebt, mostly one read from the listing just before, and the tables are then read back.
 * The failure cases also check that movements, balance and sale stay as they were.
 */
#include "features/debts/debt_fixture.h"
#include "features/debts/domain/debt_service.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A moment n days after the shop time, 86400 seconds each. The factor is widened to 64 bits before
// multiplying, so a large n does not overflow an int.
Timestamp day(int n)
{
    return Timestamp::fromSeconds(kShopTime.sqlSeconds() + qint64(n) * 86400);
}

// Six sales of two customers, each showing one rule of the listing.
void addListingFixture(Shop &shop)
{
    addCustomerNamed(shop, QStringLiteral("cust-1"), QStringLiteral("Maria"));
    // The deleted customer has a debt below, which must still show his name.
    addCustomerNamed(shop, QStringLiteral("cust-2"), QStringLiteral("João"), /*deleted*/ true);
    // The sales are created ten seconds apart, from t - 50 up to t, so newest first has just one
    // possible order.
    const qint64 t = kShopTime.sqlSeconds();

    // Open, two credit movements with different due dates.
    addSale(shop, {.id = "s-open", .number = "VEN-1", .createdAtSeconds = t - 50});
    // The two credits make an original amount of 5000 and the live payment leaves 4000. The
    // deleted payment of 700 must not lower it to 3300.
    addAccountMovement(shop, "m1", "s-open", "credit_sale", 3000, day(3));
    addAccountMovement(shop, "m2", "s-open", "credit_sale", 2000, day(5));
    addAccountMovement(shop, "m3", "s-open", "payment", -1000);
    addAccountMovement(shop, "m3x", "s-open", "payment", -700, std::nullopt, /*deleted*/ true);
    // Settled: credit and payment sum to zero; no due date.
    addSale(shop, {.id = "s-settled", .number = "VEN-2", .createdAtSeconds = t - 40});
    addAccountMovement(shop, "m4", "s-settled", "credit_sale", 1500);
    addAccountMovement(shop, "m5", "s-settled", "payment", -1500);
    // Every movement soft-deleted: gone.
    addSale(shop, {.id = "s-removed", .number = "VEN-3", .createdAtSeconds = t - 30});
    addAccountMovement(shop, "m6", "s-removed", "credit_sale", 900, std::nullopt, true);
    // Only a payment: no debt.
    addSale(shop, {.id = "s-payonly", .number = "VEN-4", .createdAtSeconds = t - 20});
    addAccountMovement(shop, "m7", "s-payonly", "payment", -500);
    // Cancelled later, customer soft-deleted: still listed at its remaining amount.
    addSale(shop, {.id = "s-cancelled", .number = "VEN-5", .createdAtSeconds = t - 10,
                   .customerId = "cust-2", .status = "cancelled"});
    addAccountMovement(shop, "m8", "s-cancelled", "credit_sale", 4000, day(1), false, "cust-2");
    // A deleted sale: not listed.
    addSale(shop, {.id = "s-deleted", .number = "VEN-6", .createdAtSeconds = t, .deleted = true});
    addAccountMovement(shop, "m9", "s-deleted", "credit_sale", 800);
}

// Keeps the order of the debts, so one comparison checks both which sales are listed and how they
// are sorted.
QStringList saleIds(const std::vector<CustomerDebt> &debts)
{
    QStringList ids;
    for (const auto &d : debts)
        ids << d.saleId;
    return ids;
}

} // namespace

class TestDebtService : public QObject {
    Q_OBJECT

private slots:
    void listsCreditSalesNewestFirst()
    {
        Shop shop;
        addListingFixture(shop);
        // Another company's credit sale never shows.
        shop.db->insert(shop.db->companies(), CompaniesCompanion::insert("company-2", kShopTime, kShopTime, "d2", "Outra"));
        // The movement added next carries this shop's company, so it is the company of the sale
        // that has to keep it out of the listing.
        addSale(shop, {.id = "s-other", .number = "VEN-1", .companyId = "company-2"});
        addAccountMovement(shop, "m10", "s-other", "credit_sale", 100);

        const auto debts = DebtService(*shop.db, shop.uuids, shop.clock).debts(shop.companyId);
        // Three of the six fixture sales remain: the one with deleted movements, the one with only
        // a payment and the deleted one are left out.
        QCOMPARE(saleIds(debts), (QStringList{"s-cancelled", "s-settled", "s-open"}));

        const CustomerDebt &cancelled = debts[0];
        QCOMPARE(cancelled.customerName, QStringLiteral("João"));
        QCOMPARE(cancelled.documentNumber, QStringLiteral("VEN-5"));
        QCOMPARE(cancelled.remainingMinor(), qint64(4000));

        const CustomerDebt &settled = debts[1];
        QCOMPARE(settled.status(), QStringLiteral("Liquidada"));
        QVERIFY(!settled.dueAt);

        // The summary the engine adds up is the listing's, another company's
        // sale and a debt paid past its amount included.
        addSale(shop, {.id = "s-over", .number = "VEN-7", .createdAtSeconds = kShopTime.sqlSeconds() - 60});
        addAccountMovement(shop, "m11", "s-over", "credit_sale", 1000);
        addAccountMovement(shop, "m12", "s-over", "payment", -1200);
        QCOMPARE(DebtService(*shop.db, shop.uuids, shop.clock).summary(shop.companyId),
                 DebtService::summarize(DebtService(*shop.db, shop.uuids, shop.clock).debts(shop.companyId)));
        // The four debts in turn: 4000 open, 0 settled, 4000 cancelled and -200 overpaid, 7800 in
        // all. An overpaid debt lowers the total and is not raised to 0.
        QCOMPARE(DebtService(*shop.db, shop.uuids, shop.clock).summary(shop.companyId).outstandingMinor, qint64(4000 + 0 + 4000 - 200));

        // The vector was filled before s-over was added, so index 2 is still s-open.
        const CustomerDebt &open = debts[2];
        QCOMPARE(open.customerId, QStringLiteral("cust-1"));
        QCOMPARE(open.originalMinor, qint64(5000));
        QCOMPARE(open.paidMinor, qint64(1000));
        // Of the two credit movements, due on days 3 and 5, the later date is the one shown.
        QCOMPARE(open.dueAt, std::optional<Timestamp>(day(5)));
        // This is the time of the sale, 50 seconds before the shop time that its movements carry.
        QCOMPARE(open.createdAt, Timestamp::fromSeconds(kShopTime.sqlSeconds() - 50));
        QCOMPARE(open.status(), QStringLiteral("Parcialmente liquidada"));
    }

    void summaryCountsSettledDebtsUntilRemoved()
    {
        Shop shop;
        addListingFixture(shop);
        DebtService service(*shop.db, shop.uuids, shop.clock);
        // In order: original amounts 10500, paid 2500, outstanding 8000 and 2 debts still open.
        // The settled sale adds 1500 to the first two and nothing to the others.
        QCOMPARE(service.summary(shop.companyId), (DebtSummary{5000 + 1500 + 4000, 1000 + 1500, 4000 + 0 + 4000, 2}));

        const auto debts = service.debts(shop.companyId);
        // Index 1 is s-settled, as in the listing order. Removing it takes 1500 off both the
        // original and the paid sum, while the outstanding amount and the number of open debts
        // stay.
        QVERIFY(service.removeSettled(debts[1]).isSuccess());
        QCOMPARE(service.summary(shop.companyId), (DebtSummary{9000, 1000, 8000, 2}));
    }

    void status_data()
    {
        QTest::addColumn<qint64>("original");
        QTest::addColumn<qint64>("paid");
        QTest::addColumn<QString>("status");
        QTest::newRow("nothing paid") << qint64(1000) << qint64(0) << "Não liquidada";
        // The smallest possible payment is already enough to leave the unpaid state.
        QTest::newRow("part paid") << qint64(1000) << qint64(1) << "Parcialmente liquidada";
        QTest::newRow("all paid") << qint64(1000) << qint64(1000) << "Liquidada";
        // Both computers may have recorded the payment before seeing each other's, so paid can
        // pass the original; the debt then counts as settled.
        QTest::newRow("paid twice from two computers") << qint64(1000) << qint64(1500) << "Liquidada";
    }
    void status()
    {
        QFETCH(qint64, original);
        QFETCH(qint64, paid);
        QFETCH(QString, status);
        // The status follows from the two amounts alone, so no database is needed.
        CustomerDebt debt;
        debt.originalMinor = original;
        debt.paidMinor = paid;
        QCOMPARE(debt.status(), status);
    }

    void debtItemsAreLinesOfLiveCreditSales()
    {
        Shop shop;
        addListingFixture(shop);
        shop.addProduct("p-1", "Arroz");
        shop.addProduct("p-2", "Óleo");
        addSaleItem(shop, "i1", "s-open", "p-1", "Arroz 1kg", 2000, 3000);
        // The sale behind this line has a payment but no credit, so the line must not show. The
        // line of s-removed is left out because its only movement is deleted.
        addSaleItem(shop, "i2", "s-payonly", "p-1", "Arroz 1kg", 1000, 1500);
        addSaleItem(shop, "i3", "s-open", "p-2", "Óleo", 1000, 2000);
        addSaleItem(shop, "i4", "s-removed", "p-2", "Óleo", 1000, 900);
        addSaleItem(shop, "i5", "s-settled", "p-2", "Óleo", 1000, 1500);

        DebtService service(*shop.db, shop.uuids, shop.clock);
        const auto items = service.debtItems(shop.companyId);
        // s-open has two credit movements; its lines still come once each.
        QCOMPARE(items, (std::vector<DebtItem>{{"s-open", "p-1", "Arroz 1kg", 2000, 3000},
                                               {"s-open", "p-2", "Óleo", 1000, 2000},
                                               {"s-settled", "p-2", "Óleo", 1000, 1500}}));

        // Once the settled debt is removed its line goes as well, which leaves the two lines of
        // s-open.
        QVERIFY(service.removeSettled(service.debts(shop.companyId)[1]).isSuccess());
        QCOMPARE(service.debtItems(shop.companyId).size(), size_t(2));
    }

    void recordPayment_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("salePaid");
        QTest::addColumn<QString>("saleStatus");
        // Sale of 10000 with 6000 on credit, 1000 of it paid back already.
        QTest::newRow("the whole remainder") << qint64(5000) << qint64(10000) << "paid";
        // The sale already shows 5000 paid: 4000 at the counter and 1000 later. Another 2000 makes
        // 7000 of 10000, so it stays partially paid.
        QTest::newRow("part of it") << qint64(2000) << qint64(7000) << "partially_paid";
        QTest::newRow("one centavo") << qint64(1) << qint64(5001) << "partially_paid";
    }
    void recordPayment()
    {
        QFETCH(qint64, amount);
        QFETCH(qint64, salePaid);
        QFETCH(QString, saleStatus);
        Shop shop;
        // The balance of 5000 matches the movements seeded below: 6000 on credit less 1000 paid
        // back.
        addCustomerNamed(shop, "cust-1", "Maria", false, 5000);
        addSale(shop, {.id = "s-1", .number = "VEN-1", .totalMinor = 10000, .paidMinor = 5000});
        addAccountMovement(shop, "m1", "s-1", "credit_sale", 6000, day(7));
        addAccountMovement(shop, "m2", "s-1", "payment", -1000);

        // Two days after the seeded rows, so a time written by the payment can be told from one
        // that was there before.
        FixedClock clock(day(2));
        // Hands out predictable ids, which lets the test look up the new movement without
        // searching for it.
        CountingUuids uuids;
        DebtService service(*shop.db, uuids, clock);
        const CustomerDebt debt = service.debts(shop.companyId).front();
        const auto result = service.recordPayment(amount, debt, "device-7");
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));

        // The movement must get the first id the service asks for; asking for another one earlier
        // would make this lookup come back empty.
        const auto m = shop.db->selectRow(shop.db->customerAccountMovements(), "WHERE id = ?", {CountingUuids::id(1)});
        QVERIFY(m);
        QCOMPARE(m->type, QStringLiteral("payment"));
        // A payment lowers what is owed, so it is stored as a negative amount, in line with the
        // seeded ones.
        QCOMPARE(m->amountMinor, -amount);
        QCOMPARE(m->companyId, shop.companyId);
        QCOMPARE(m->customerId, QStringLiteral("cust-1"));
        QCOMPARE(m->saleId, std::optional<QString>("s-1"));
        QCOMPARE(m->deviceId, QStringLiteral("device-7"));
        QCOMPARE(m->createdAt, Timestamp::fromSeconds(day(2).sqlSeconds()));
        QVERIFY(!m->dueAt && !m->notes && !m->deletedAt);
        QCOMPARE(m->version, qint64(1));

        const auto customer = shop.db->selectRow(shop.db->customers(), "WHERE id = 'cust-1'");
        QCOMPARE(customer->balanceMinor, 5000 - amount);
        // The customer and the sale both go from version 1 to 2, so a screen still holding version
        // 1 can be recognised as out of date.
        QCOMPARE(customer->version, qint64(2));
        QCOMPARE(customer->updatedAt, Timestamp::fromSeconds(day(2).sqlSeconds()));

        const auto sale = shop.db->selectRow(shop.db->sales(), "WHERE id = 's-1'");
        QCOMPARE(sale->paidMinor, salePaid);
        QCOMPARE(sale->status, saleStatus);
        QCOMPARE(sale->version, qint64(2));

        // The debt is still listed after full payment, so front() has an element even in the first
        // row, where paid becomes 6000 of 6000.
        QCOMPARE(service.debts(shop.companyId).front().paidMinor, 1000 + amount);
    }

    void recordPaymentRefusesBadAmounts_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
        // 6000 on credit less 1000 paid back leaves 5000, so this is one too many.
        QTest::newRow("above the remainder") << qint64(5001);
    }
    void recordPaymentRefusesBadAmounts()
    {
        QFETCH(qint64, amount);
        Shop shop;
        addCustomerNamed(shop, "cust-1", "Maria", false, 5000);
        // The sale row says nothing of its 10000 has been paid, yet 5001 must be refused: the
        // limit comes from the movements, not from the sale's own amounts.
        addSale(shop, {.id = "s-1", .number = "VEN-1"});
        addAccountMovement(shop, "m1", "s-1", "credit_sale", 6000);
        addAccountMovement(shop, "m2", "s-1", "payment", -1000);
        DebtService service(*shop.db, shop.uuids, shop.clock);
        const auto result = service.recordPayment(amount, service.debts(shop.companyId).front(), shop.deviceId);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), DebtService::kAmountMessage);
        // The two seeded movements only; the refused payment added none.
        QCOMPARE(shop.count("customer_account_movements"), qint64(2));
        QCOMPARE(shop.db->selectRow(shop.db->customers(), "WHERE id = 'cust-1'")->balanceMinor, qint64(5000));
    }

    // A sale reversed or refunded must not come back as "paid".
    void recordPaymentOnReversedSale_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("cancelled") << "cancelled" << false;
        QTest::newRow("refunded") << "refunded" << false;
        // A sale refunded in part can still be owed on, so its payment is accepted.
        QTest::newRow("partially refunded") << "partially_refunded" << true;
    }
    void recordPaymentOnReversedSale()
    {
        QFETCH(QString, status);
        QFETCH(bool, accepted);
        Shop shop;
        addCustomerNamed(shop, "cust-1", "Maria", false, 6000);
        // 4000 was paid at the sale and 6000 went on credit, so the payment below would complete
        // the 10000.
        addSale(shop, {.id = "s-1", .number = "VEN-1", .totalMinor = 10000, .paidMinor = 4000, .status = status});
        addAccountMovement(shop, "m1", "s-1", "credit_sale", 6000);
        DebtService service(*shop.db, shop.uuids, shop.clock);
        const auto result = service.recordPayment(6000, service.debts(shop.companyId).front(), shop.deviceId);

        const auto sale = shop.db->selectRow(shop.db->sales(), "WHERE id = 's-1'");
        // Holds for the accepted payment too: with 10000 of 10000 paid, the sale stays
        // partially_refunded and does not become paid.
        QCOMPARE(sale->status, status);
        if (accepted) {
            QVERIFY(result.isSuccess());
            QCOMPARE(sale->paidMinor, qint64(10000));
            QCOMPARE(shop.count("customer_account_movements"), qint64(2));
            return;
        }
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), DebtService::kClosedSaleMessage);
        QCOMPARE(sale->paidMinor, qint64(4000));
        // An unchanged version shows that the sale row was not written at all, beyond its amount
        // being the same.
        QCOMPARE(sale->version, qint64(1));
        QCOMPARE(shop.count("customer_account_movements"), qint64(1));
        QCOMPARE(shop.db->selectRow(shop.db->customers(), "WHERE id = 'cust-1'")->balanceMinor, qint64(6000));
    }

    void recordPaymentStorageFailureWritesNothing_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::newRow("customer missing") << "customer";
        QTest::newRow("sale missing") << "sale";
        // The customer and the sale are both valid in this row; a second company in the table is
        // enough to make the payment fail.
        QTest::newRow("two company rows") << "companies";
    }
    void recordPaymentStorageFailureWritesNothing()
    {
        QFETCH(QString, broken);
        Shop shop;
        addCustomerNamed(shop, "cust-1", "Maria", false, 6000);
        addSale(shop, {.id = "s-1", .number = "VEN-1"});
        addAccountMovement(shop, "m1", "s-1", "credit_sale", 6000);
        DebtService service(*shop.db, shop.uuids, shop.clock);
        // The debt is read while everything is in order. The first two cases then change only this
        // copy, so it points at a row that does not exist, while the stored data stays intact for
        // the checks at the end.
        CustomerDebt debt = service.debts(shop.companyId).front();
        if (broken == "customer")
            debt.customerId = "nobody";
        else if (broken == "sale")
            debt.saleId = "no-sale";
        else
            shop.db->insert(shop.db->companies(), CompaniesCompanion::insert("company-2", kShopTime, kShopTime, "d2", "Outra"));

        // 1000 is within the 6000 owed, so the amount check passes and the failure comes from a
        // later step.
        const auto result = service.recordPayment(1000, debt, shop.deviceId);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), DebtService::kPaymentStorageMessage);
        // The message is a fixed text for the user; the cause keeps the underlying error.
        QVERIFY(result.failure().hasCause());
        // Whichever row was the missing one, the movement, the balance and the sale must all be as
        // before: a payment is written whole or not at all.
        QCOMPARE(shop.count("customer_account_movements"), qint64(1));
        QCOMPARE(shop.db->selectRow(shop.db->customers(), "WHERE id = 'cust-1'")->balanceMinor, qint64(6000));
        QCOMPARE(shop.db->selectRow(shop.db->sales(), "WHERE id = 's-1'")->paidMinor, qint64(0));
    }

    void removeSettledHidesOnlyItsMovements()
    {
        Shop shop;
        // The balance is the open 2500 of s-2. The settled sale adds nothing to it, which is why
        // its removal must leave the balance alone.
        addCustomerNamed(shop, "cust-1", "Maria", false, 2500);
        addSale(shop, {.id = "s-1", .number = "VEN-1"});
        addAccountMovement(shop, "m1", "s-1", "credit_sale", 1500);
        addAccountMovement(shop, "m2", "s-1", "payment", -1500);
        // Already deleted beforehand, to check that the removal does not stamp it a second time.
        addAccountMovement(shop, "m2x", "s-1", "payment", -200, std::nullopt, /*deleted*/ true);
        addSale(shop, {.id = "s-2", .number = "VEN-2"});
        addAccountMovement(shop, "m3", "s-2", "credit_sale", 2500);

        FixedClock clock(day(1));
        DebtService service(*shop.db, UuidGenerator::instance(), clock);
        const auto debts = service.debts(shop.companyId);
        QCOMPARE(debts.size(), size_t(2));
        // Both sales have the same creation time, so the test picks them by id instead of relying
        // on their order in the list.
        const CustomerDebt settled = debts[0].saleId == "s-1" ? debts[0] : debts[1];
        const CustomerDebt open = debts[0].saleId == "s-1" ? debts[1] : debts[0];

        const auto refused = service.removeSettled(open);
        QVERIFY(refused.isFailure());
        QCOMPARE(refused.failure().message(), DebtService::kOpenDebtMessage);
        // Only m2x, which was deleted from the start; the refused removal hid nothing.
        QCOMPARE(shop.count("customer_account_movements", "deleted_at IS NOT NULL"), qint64(1));

        QVERIFY(service.removeSettled(settled).isSuccess());
        QCOMPARE(saleIds(service.debts(shop.companyId)), QStringList{"s-2"});
        for (const QString id : {"m1", "m2"}) {
            const auto m = shop.db->selectRow(shop.db->customerAccountMovements(), "WHERE id = ?", {id});
            // The time comes from the injected clock, a day after the seeded rows. Deletion and
            // update time are the same moment, and the version rises by one.
            QCOMPARE(m->deletedAt, std::optional<Timestamp>(Timestamp::fromSeconds(day(1).sqlSeconds())));
            QCOMPARE(m->updatedAt, Timestamp::fromSeconds(day(1).sqlSeconds()));
            QCOMPARE(m->version, qint64(2));
        }
        // The one deleted before keeps its own time and version.
        const auto old = shop.db->selectRow(shop.db->customerAccountMovements(), "WHERE id = 'm2x'");
        QCOMPARE(old->version, qint64(1));
        QCOMPARE(shop.db->selectRow(shop.db->customers(), "WHERE id = 'cust-1'")->balanceMinor, qint64(2500));
        // The sales themselves stay: the debt leaves the list because its movements are hidden.
        QCOMPARE(shop.count("sales", "deleted_at IS NULL"), qint64(2));
    }

    void groupingOfEmptyListIsEmpty() { QVERIFY(groupDebtProducts({}, {}).empty()); }

    void groupsProductsPerCustomer()
    {
        // Fills only the fields this grouping case depends on; the rest keep their defaults.
        auto debt = [](QString sale, QString customer, QString name, qint64 original, qint64 paid) {
            CustomerDebt d;
            d.saleId = sale;
            d.customerId = customer;
            d.customerName = name;
            d.originalMinor = original;
            d.paidMinor = paid;
            return d;
        };
        // Sales s1 and s3 belong to the same customer under two names, so the grouping has to go
        // by customer id.
        const std::vector<CustomerDebt> debts{
            debt("s1", "c1", "Maria", 3000, 0),
            debt("s2", "c2", "João", 9000, 1000),
            debt("s3", "c1", "Maria Silva", 2000, 2000), // settled: adds 0 but its lines count
            debt("s4", "c3", "Ana", 500, 0),            // no lines
        };
        // The last line belongs to s9, which matches no debt, so it must not appear under any
        // customer.
        const std::vector<DebtItem> items{
            {"s1", "p-rice", "Arroz 1kg", 1000, 1000},
            {"s1", "p-oil", "Óleo", 1000, 2000},
            {"s2", "p-rice", "Arroz", 5000, 9000},
            {"s3", "p-rice", "Arroz (novo)", 2000, 2000},
            {"s9", "p-ghost", "Sem dívida", 1000, 100},
        };
        const auto grouped = groupDebtProducts(debts, items);
        QCOMPARE(grouped.size(), size_t(3));

        // The customers come with the largest balance first: 8000, 3000 and 500, which is not the
        // order of the debts passed in.
        QCOMPARE(grouped[0].customerId, QStringLiteral("c2"));
        QCOMPARE(grouped[0].balanceMinor, qint64(8000));

        const CustomerDebtProducts &maria = grouped[1];
        QCOMPARE(maria.customerId, QStringLiteral("c1"));
        // The name shown is that of s3, the later of her two debts in the list.
        QCOMPARE(maria.customerName, QStringLiteral("Maria Silva"));
        // 3000 open on s1 plus 0 from the settled s3.
        QCOMPARE(maria.balanceMinor, qint64(3000));
        // Rice sold on credit twice: once, summed, first description, last sale; ordered by total.
        QCOMPARE(maria.products, (std::vector<DebtItem>{{"s3", "p-rice", "Arroz 1kg", 3000, 3000},
                                                        {"s1", "p-oil", "Óleo", 1000, 2000}}));
        // Rice 1000 + 2000 and oil 2000.
        QCOMPARE(maria.totalMinor(), qint64(5000));
        // Lines count at their full sale amount and payments are not taken off, so the products
        // can add up to more than the customer still owes.
        QVERIFY(maria.totalMinor() > maria.balanceMinor);

        // A customer with a debt but no lines is kept, with an empty product list, so the balance
        // is not lost from view.
        QCOMPARE(grouped[2].customerId, QStringLiteral("c3"));
        QCOMPARE(grouped[2].balanceMinor, qint64(500));
        QVERIFY(grouped[2].products.empty());
    }
};

QTEST_GUILESS_MAIN(TestDebtService)
#include "test_debt_service.moc"
