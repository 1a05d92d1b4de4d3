/*
 * Exercises CompleteSale against a seeded database, from the exact rows and sync payload of a good
 * sale to the absence of any trace after a refused one. Most tests create their own SaleShop,
 * build an input with line() and pay(), run it through sell() and then query the tables. The
 * shop's counting ids and its clock make whole payloads predictable, so they are compared as text.
 * Failure tests take a footprint before and after the call and expect them to be equal. The last
 * two tests race two sales for the same stock and use the real id generator.
 */
#include "features/sales/domain/complete_sale.h"
#include "core/utils/money.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

#include <atomic>
#include <limits>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::Shop;

namespace {

// Lets the overflow cases land exactly one past the 64-bit limit: kMax / 2 + 1 is 2^62, and twice
// that is kMax + 1.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Stock is in thousandths and differs by product on purpose: 10 units of rice, 5 of beans and half
// a unit of salt. Sugar doesn't track stock, so tests use it when stock must not matter. Several
// tests depend on these amounts, above all on salt being too short for one whole unit.
struct SaleShop : Shop {
    SaleShop()
    {
        addProduct(QStringLiteral("p-arroz"), QStringLiteral("Arroz"));
        addProduct(QStringLiteral("p-acucar"), QStringLiteral("Açúcar"), false);
        addProduct(QStringLiteral("p-feijao"), QStringLiteral("Feijão"));
        addProduct(QStringLiteral("p-sal"), QStringLiteral("Sal"));
        setBalance(QStringLiteral("p-arroz"), warehouseId, 10000);
        setBalance(QStringLiteral("p-feijao"), warehouseId, 5000);
        setBalance(QStringLiteral("p-sal"), warehouseId, 500);
        // The opening balance of 1000 makes a credit sale show up as an addition to an existing
        // debt.
        addCustomer(QStringLiteral("cust-1"), 1000);
    }

    // Fills in what a plain sale needs. The customer, due time, cash session and delivery choice
    // keep their defaults, and tests that need them set them on the returned value. The document
    // number is fixed by default, so a second sale in the same shop should pass its own.
    CompleteSaleInput input(std::vector<SaleLineInput> lines, std::vector<PaymentInput> payments,
                            const QString &number = QStringLiteral("VEN-2025-000001-DEVI"))
    {
        CompleteSaleInput in;
        in.companyId = companyId;
        in.deviceId = deviceId;
        in.documentNumber = number;
        in.lines = std::move(lines);
        in.payments = std::move(payments);
        in.userId = userId;
        in.warehouseId = warehouseId;
        return in;
    }

    // Builds a fresh ledger and service for each call, over the shop's shared database, ids and
    // clock. The result is returned unopened, because many tests expect a refusal. The alerts
    // parameter lets a test put in a refresher that fails.
    Result<QString> sell(const CompleteSaleInput &in, AlertRefresher &alerts = AlertRefresher::none())
    {
        InventoryLedger ledger(*db, alerts, uuids, clock);
        return CompleteSale(*db, uuids, ledger, clock).call(in);
    }

    // Everything a sale may write, to prove a failed one left nothing.
    QString footprint()
    {
        // Counts catch added rows, while the stock and customer balances catch updates, which
        // would leave the counts unchanged. The balances are sorted by product, so equal states
        // give equal strings.
        QStringList parts;
        for (const char *t : {"sales", "sale_items", "inventory_movements", "payments", "cash_movements",
                              "sync_operations", "customer_account_movements", "audit_logs", "notifications"})
            parts << QStringLiteral("%1=%2").arg(QLatin1String(t)).arg(count(QString::fromLatin1(t)));
        for (const auto &row :
             db->select(QStringLiteral("SELECT product_id, quantity_milli FROM inventory_balances ORDER BY 1")))
            parts << row.text(u"product_id") + QLatin1Char(':') + row.text(u"quantity_milli");
        parts << QStringLiteral("customer=")
                     + db->selectSingle(QStringLiteral("SELECT balance_minor FROM customers WHERE id = 'cust-1'"))
                           .at(0)
                           .toText();
        return parts.join(QLatin1Char(' '));
    }

    QStringList column(const QString &sql)
    {
        QStringList out;
        for (const auto &row : db->select(sql))
            out << row.at(0).toText();
        return out;
    }
};

// The cost defaults to zero and the description to the product id, for tests that look at neither.
// Quantity is in thousandths, price and cost in minor units per whole unit.
SaleLineInput line(const QString &product, qint64 quantity, qint64 price, qint64 cost = 0,
                   const QString &description = {})
{
    return {product, description.isEmpty() ? product : description, quantity, price, cost, 0, 0};
}

PaymentInput pay(const QString &method, qint64 amount)
{
    return {method, amount, std::nullopt};
}

// Stands in for an alert refresh that breaks, to show that its exception stays out of the sale's
// result.
class ThrowingAlerts : public AlertRefresher {
public:
    void refresh(const QString &, const QString &) override { throw std::runtime_error("alerts down"); }
};

} // namespace

class TestCompleteSale : public QObject {
    Q_OBJECT

private slots:
    void cashWithChangeWritesEveryRowAndGoldenPayload()
    {
        SaleShop shop;
        const QString session = shop.openCashSession();
        // Quantity times price over 1000 gives 2000 x 15000 = 30000 and 1500 x 8000 = 12000, a
        // total of 42000. The cost is 20000 + 7500 = 27500. The customer hands over 50000 in cash,
        // so 8000 goes back as change.
        auto in = shop.input({line(QStringLiteral("p-arroz"), 2000, 15000, 10000, QStringLiteral("Arroz 1kg (UN)")),
                              line(QStringLiteral("p-acucar"), 1500, 8000, 5000, QStringLiteral("Açúcar (KG)"))},
                             {pay(QStringLiteral("cash"), 50000)});
        in.cashSessionId = session;
        const auto result = shop.sell(in);
        QVERIFY(result.isSuccess());
        const QString saleId = result.value();
        // The sale takes the first id of the counting source. This and the other ids pinned below
        // depend on the order in which the service asks for them.
        QCOMPARE(saleId, CountingUuids::id(1));

        const auto sale = shop.db->selectRow(shop.db->sales());
        QCOMPARE(sale->status, QStringLiteral("paid"));
        QCOMPARE(sale->subtotalMinor, qint64(42000));
        QCOMPARE(sale->totalMinor, qint64(42000));
        QCOMPARE(sale->costMinor, qint64(27500));
        // The paid amount is net of change: 42000, not the 50000 handed over.
        QCOMPARE(sale->paidMinor, qint64(42000));
        QCOMPARE(sale->createdBy, shop.userId);
        QVERIFY(!sale->customerId && !sale->reversalOfId);
        // Compared in whole seconds; the payload below shows the same instant with its 123
        // milliseconds.
        QCOMPARE(sale->createdAt.sqlSeconds(), qint64(1740824130));

        const auto items = shop.db->selectRows(shop.db->saleItems(), QStringLiteral("ORDER BY rowid"));
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[0].id, CountingUuids::id(2));
        QCOMPARE(items[0].totalMinor, qint64(30000));
        // Goods are handed over at once in this sale, so the delivered quantity equals the
        // quantity sold and a delivery time is set.
        QCOMPARE(items[0].deliveredQuantityMilli, qint64(2000));
        QVERIFY(items[0].deliveredAt);
        // Ids 3 to 5 were drawn between the two items, so adding or dropping an id while the first
        // line is handled moves this number.
        QCOMPARE(items[1].id, CountingUuids::id(6));
        QCOMPARE(items[1].description, QStringLiteral("Açúcar (KG)"));

        // Only the product that tracks stock moved.
        const auto movements = shop.db->selectRows(shop.db->inventoryMovements());
        QCOMPARE(movements.size(), size_t(1));
        QCOMPARE(movements[0].productId, QStringLiteral("p-arroz"));
        QCOMPARE(movements[0].movementType, QStringLiteral("sale"));
        QCOMPARE(movements[0].quantityMilli, qint64(-2000));
        QCOMPARE(movements[0].reason, std::optional<QString>(QStringLiteral("Venda VEN-2025-000001-DEVI")));
        QCOMPARE(movements[0].referenceId, std::optional<QString>(saleId));
        // 10000 in stock less the 2000 sold.
        QCOMPARE(shop.balance(QStringLiteral("p-arroz")), std::optional<qint64>(8000));

        // The change comes first in the tables.
        QCOMPARE(shop.column(QStringLiteral("SELECT method || ' ' || amount_minor FROM payments ORDER BY rowid")),
                 (QStringList{"change:cash -8000", "cash 50000"}));
        // These rows exist because the sale names a cash session. The notes of money in and change
        // differ, and both carry the document number.
        QCOMPARE(shop.column(QStringLiteral(
                     "SELECT type || ' ' || amount_minor || ' ' || reason FROM cash_movements ORDER BY rowid")),
                 (QStringList{"change -8000 Troco da venda VEN-2025-000001-DEVI",
                              "sale 50000 Venda VEN-2025-000001-DEVI"}));
        QCOMPARE(shop.count(QStringLiteral("cash_movements"), QStringLiteral("reference_id = ? AND user_id = ?"),
                            {saleId, shop.userId}),
                 qint64(2));

        // The filter on entity type keeps the check to the sale's own entry in the sync table.
        const auto outbox = shop.db->selectRow(shop.db->syncOperations(), QStringLiteral("WHERE entity_type = 'sale'"));
        QVERIFY(outbox);
        QCOMPARE(outbox->operationId, CountingUuids::id(15));
        QCOMPARE(outbox->entityId, saleId);
        QCOMPARE(outbox->operation, QStringLiteral("CREATE"));
        QCOMPARE(outbox->version, qint64(1));
        // The text is compared character by character, so key order, spacing and null fields all
        // count. Here the change follows the payments, the reverse of the table order, and its
        // entry has no reference key. Items and payments carry ids 11 to 14, drawn after the
        // stored item rows got 2 and 6.
        const QString golden = QStringLiteral(
            "{\"companyId\":\"company-1\",\"warehouseId\":\"wh-main\",\"customerId\":null,"
            "\"documentNumber\":\"VEN-2025-000001-DEVI\",\"status\":\"paid\",\"subtotalMinor\":42000,"
            "\"discountMinor\":0,\"taxMinor\":0,\"totalMinor\":42000,\"costMinor\":27500,\"paidMinor\":42000,"
            "\"deliveryStatus\":\"delivered\",\"changeMinor\":8000,\"createdBy\":\"user-1\","
            "\"createdAt\":\"2025-03-01T10:15:30.123Z\",\"items\":["
            "{\"id\":\"00000000-0000-7000-8000-000000000011\",\"productId\":\"p-arroz\","
            "\"description\":\"Arroz 1kg (UN)\",\"quantityMilli\":2000,\"unitPriceMinor\":15000,"
            "\"unitCostMinor\":10000,\"discountMinor\":0,\"taxMinor\":0,\"totalMinor\":30000,"
            "\"deliveredQuantityMilli\":2000},"
            "{\"id\":\"00000000-0000-7000-8000-000000000012\",\"productId\":\"p-acucar\","
            "\"description\":\"Açúcar (KG)\",\"quantityMilli\":1500,\"unitPriceMinor\":8000,"
            "\"unitCostMinor\":5000,\"discountMinor\":0,\"taxMinor\":0,\"totalMinor\":12000,"
            "\"deliveredQuantityMilli\":1500}],\"payments\":["
            "{\"id\":\"00000000-0000-7000-8000-000000000013\",\"method\":\"cash\",\"amountMinor\":50000,"
            "\"reference\":null},"
            "{\"id\":\"00000000-0000-7000-8000-000000000014\",\"method\":\"change:cash\",\"amountMinor\":-8000}]}");
        QCOMPARE(outbox->payloadJson, golden);
        QCOMPARE(outbox->checksum, QStringLiteral("287378324cf74fa821ecb937655ae67fbbefbb9c125dd810b690d39149b5670f"));
        // The sync entry took id 15, and nothing may draw another after it.
        QCOMPARE(shop.uuids.count(), 15);
    }

    void creditSaleDeliveredLaterRaisesTheDebt()
    {
        SaleShop shop;
        // 2800 x 15000 / 1000 makes 42000, covered by 20000 in cash and 22000 on credit. The cost
        // is 2800 x 10000 / 1000 = 28000.
        auto in = shop.input({line(QStringLiteral("p-arroz"), 2800, 15000, 10000, QStringLiteral("Arroz 1kg (UN)"))},
                             {pay(QStringLiteral("cash"), 20000), pay(QStringLiteral("credit"), 22000)},
                             QStringLiteral("VEN-2025-000002-DEVI"));
        in.customerId = QStringLiteral("cust-1");
        in.creditDueAt = Timestamp::fromSeconds(1743379200);
        in.deliverNow = false;
        const auto result = shop.sell(in);
        QVERIFY(result.isSuccess());

        const auto sale = shop.db->selectRow(shop.db->sales());
        QCOMPARE(sale->status, QStringLiteral("partially_paid"));
        // Credit is a promise and not money received, so the paid amount holds the cash alone and
        // the status is partially_paid.
        QCOMPARE(sale->paidMinor, qint64(20000));
        QCOMPARE(sale->customerId, std::optional<QString>(QStringLiteral("cust-1")));
        const auto item = shop.db->selectRow(shop.db->saleItems());
        // With delivery put off, the item records nothing as delivered and has no delivery time,
        // although stock has already been taken.
        QCOMPARE(item->deliveredQuantityMilli, qint64(0));
        QVERIFY(!item->deliveredAt);
        QCOMPARE(shop.balance(QStringLiteral("p-arroz")), std::optional<qint64>(7200)); // stock leaves at once
        QCOMPARE(shop.count(QStringLiteral("cash_movements")), qint64(0));             // no session

        const auto debt = shop.db->selectRow(shop.db->customerAccountMovements());
        QVERIFY(debt);
        // Ids 8 to 10 are in the payload below, so the debt row gets its id after the payload's
        // items and payments have theirs.
        QCOMPARE(debt->id, CountingUuids::id(12));
        QCOMPARE(debt->type, QStringLiteral("credit_sale"));
        QCOMPARE(debt->amountMinor, qint64(22000));
        QCOMPARE(debt->saleId, std::optional<QString>(result.value()));
        QCOMPARE(debt->dueAt, std::optional<Timestamp>(Timestamp::fromSeconds(1743379200)));
        QCOMPARE(debt->notes, std::optional<QString>(QStringLiteral("Venda VEN-2025-000002-DEVI")));
        const auto customer = shop.db->selectRow(shop.db->customers());
        // The opening 1000 plus the 22000 on credit. The cash part must not raise the debt.
        QCOMPARE(customer->balanceMinor, qint64(23000));
        QCOMPARE(customer->version, qint64(1));
        QCOMPARE(customer->updatedAt.sqlSeconds(), qint64(1740824130));

        const auto outbox = shop.db->selectRow(shop.db->syncOperations(), QStringLiteral("WHERE entity_type = 'sale'"));
        // Compared with the cash sale, this payload has a customer, a pending delivery with zero
        // delivered, and no change. The credit payment is listed like the cash one.
        QCOMPARE(outbox->payloadJson,
                 QStringLiteral(
                     "{\"companyId\":\"company-1\",\"warehouseId\":\"wh-main\",\"customerId\":\"cust-1\","
                     "\"documentNumber\":\"VEN-2025-000002-DEVI\",\"status\":\"partially_paid\","
                     "\"subtotalMinor\":42000,\"discountMinor\":0,\"taxMinor\":0,\"totalMinor\":42000,"
                     "\"costMinor\":28000,\"paidMinor\":20000,\"deliveryStatus\":\"pending\",\"changeMinor\":0,"
                     "\"createdBy\":\"user-1\",\"createdAt\":\"2025-03-01T10:15:30.123Z\",\"items\":["
                     "{\"id\":\"00000000-0000-7000-8000-000000000008\",\"productId\":\"p-arroz\","
                     "\"description\":\"Arroz 1kg (UN)\",\"quantityMilli\":2800,\"unitPriceMinor\":15000,"
                     "\"unitCostMinor\":10000,\"discountMinor\":0,\"taxMinor\":0,\"totalMinor\":42000,"
                     "\"deliveredQuantityMilli\":0}],\"payments\":["
                     "{\"id\":\"00000000-0000-7000-8000-000000000009\",\"method\":\"cash\",\"amountMinor\":20000,"
                     "\"reference\":null},"
                     "{\"id\":\"00000000-0000-7000-8000-000000000010\",\"method\":\"credit\",\"amountMinor\":22000,"
                     "\"reference\":null}]}"));
        QCOMPARE(outbox->checksum, QStringLiteral("167703d7ae961956e89598b43dcd302e5fed98c0f5559a027eb7efb24c8fb5cc"));
    }

    void acceptedPaymentShapes_data()
    {
        // A row gives one unit's price, the payments as two parallel lists, and the status, paid
        // amount and stored payments expected.
        QTest::addColumn<qint64>("price");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QList<qint64>>("amounts");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("paid");
        QTest::addColumn<QStringList>("paymentRows");
        QTest::newRow("exact card") << qint64(42000) << QStringList{"card"} << QList<qint64>{42000} << "paid"
                                    << qint64(42000) << QStringList{"card 42000"};
        // Nothing is paid yet, but the status is still partially_paid; a sale wholly on credit has
        // no status of its own.
        QTest::newRow("all on credit") << qint64(42000) << QStringList{"credit"} << QList<qint64>{42000}
                                       << "partially_paid" << qint64(0) << QStringList{"credit 42000"};
        // A total of zero needs no payment at all and counts as paid, leaving the payments table
        // empty.
        QTest::newRow("free goods, no payment") << qint64(0) << QStringList{} << QList<qint64>{} << "paid" << qint64(0)
                                                << QStringList{};
        // 30000 + 20000 is 8000 more than the total. The change is taken from the cash even though
        // another method comes first, and its row is stored ahead of both payments.
        QTest::newRow("split with change from cash")
            << qint64(42000) << QStringList{"mpesa", "cash"} << QList<qint64>{30000, 20000} << "paid" << qint64(42000)
            << QStringList{"change:cash -8000", "mpesa 30000", "cash 20000"};
    }
    void acceptedPaymentShapes()
    {
        QFETCH(qint64, price);
        QFETCH(QStringList, methods);
        QFETCH(QList<qint64>, amounts);
        QFETCH(QString, status);
        QFETCH(qint64, paid);
        QFETCH(QStringList, paymentRows);
        SaleShop shop;
        std::vector<PaymentInput> payments;
        // Pairs the two lists by position, so a data row must give as many amounts as methods.
        for (int i = 0; i < methods.size(); ++i)
            payments.push_back(pay(methods[i], amounts[i]));
        // A quantity of 1000 is one unit, so the price is also the sale's total.
        auto in = shop.input({line(QStringLiteral("p-arroz"), 1000, price)}, payments);
        // The customer and due time are set for all rows, because the credit row needs them. The
        // other rows show that having them does no harm when nothing is on credit.
        in.customerId = QStringLiteral("cust-1");
        in.creditDueAt = Timestamp::fromSeconds(1743379200);
        const auto result = shop.sell(in);
        QVERIFY(result.isSuccess());
        const auto sale = shop.db->selectRow(shop.db->sales());
        QCOMPARE(sale->status, status);
        QCOMPARE(sale->paidMinor, paid);
        QCOMPARE(shop.column(QStringLiteral("SELECT method || ' ' || amount_minor FROM payments ORDER BY rowid")),
                 paymentRows);
    }

    void lineTotalIsTruncated()
    {
        SaleShop shop;
        // 1500 x 19999 / 1000 is 29998.5 and must come down to 29998. The cash matches the
        // truncated total exactly; rounding up would leave the payment one short and refuse the
        // sale.
        const auto result = shop.sell(
            shop.input({line(QStringLiteral("p-acucar"), 1500, 19999, 333)}, {pay(QStringLiteral("cash"), 29998)}));
        QVERIFY(result.isSuccess());
        QCOMPARE(shop.db->selectRow(shop.db->saleItems())->totalMinor, qint64(29998));
        QCOMPARE(shop.db->selectRow(shop.db->sales())->costMinor, qint64(499)); // 499.5 truncated
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(0));
    }

    void refusedBeforeAnythingIsWritten_data()
    {
        // The kind picks which change the test makes to a valid sale. Message and code are both
        // pinned, and the three groups of refusals, for lines, payments and size, have one of
        // each.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        const QString lines = CompleteSale::kLinesMessage;
        const QString payment = CompleteSale::kPaymentMessage;
        const QString tooLarge = CompleteSale::kTooLargeMessage;
        QTest::newRow("no lines") << "no-lines" << lines << "sale.invalid_lines";
        QTest::newRow("zero quantity") << "zero-quantity" << lines << "sale.invalid_lines";
        QTest::newRow("negative price") << "negative-price" << lines << "sale.invalid_lines";
        QTest::newRow("change from card") << "card-change" << payment << "sale.payment_not_covered";
        QTest::newRow("short payment") << "short" << payment << "sale.payment_not_covered";
        QTest::newRow("credit without customer") << "credit-no-customer" << payment << "sale.payment_not_covered";
        QTest::newRow("credit without due date") << "credit-no-due" << payment << "sale.payment_not_covered";
        // A total below zero is refused under the payment code, not the lines code.
        QTest::newRow("negative total") << "negative-total" << payment << "sale.payment_not_covered";
        QTest::newRow("unknown method") << "unknown-method" << payment << "sale.payment_not_covered";
        QTest::newRow("negative payment") << "negative-payment" << payment << "sale.payment_not_covered";
        QTest::newRow("quantity x price overflows") << "line-overflow" << tooLarge << "sale.amounts_too_large";
        QTest::newRow("subtotal overflows") << "subtotal-overflow" << tooLarge << "sale.amounts_too_large";
        QTest::newRow("cost overflows") << "cost-overflow" << tooLarge << "sale.amounts_too_large";
        QTest::newRow("discounts overflow") << "discount-overflow" << tooLarge << "sale.amounts_too_large";
        QTest::newRow("payments overflow") << "tendered-overflow" << tooLarge << "sale.amounts_too_large";
        // Within 64 bits, but past what a till or an account may add up.
        QTest::newRow("total past the most") << "total-past-most" << tooLarge << "sale.amounts_too_large";
        // Here the total itself is an ordinary 42000; the amount handed over is what passes the
        // limit.
        QTest::newRow("payment past the most") << "tendered-past-most" << tooLarge << "sale.amounts_too_large";
    }
    void refusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, code);
        SaleShop shop;
        const QString before = shop.footprint();
        const QString p = QStringLiteral("p-acucar");
        // One unit at 42000 paid exactly in cash is valid as it stands, so whatever the branch
        // below changes is the reason for the refusal. The product doesn't track stock, which
        // rules out a stock refusal.
        auto in = shop.input({line(p, 1000, 42000)}, {pay(QStringLiteral("cash"), 42000)});
        // The amounts aim at one rule at a time. A card payment of 50000 is refused because change
        // can't come from a card. The negative payment pairs 50000 with -8000, which adds up to
        // exactly 42000, so the sign alone is at fault. In the line overflow, 10^12 x 10^10 =
        // 10^22 is far past 64 bits. In the subtotal overflow each line is 2^62 and fits, but
        // their sum of 2^63 doesn't.
        if (kind == "no-lines")
            in.lines.clear();
        else if (kind == "zero-quantity")
            in.lines[0].quantityMilli = 0;
        else if (kind == "negative-price")
            in.lines[0].unitPriceMinor = -1;
        else if (kind == "card-change")
            in.payments = {pay(QStringLiteral("card"), 50000)};
        else if (kind == "short")
            in.payments = {pay(QStringLiteral("cash"), 41999)};
        else if (kind == "credit-no-customer") {
            // The due time is given and the customer is missing; the next branch does the
            // opposite. Credit needs both.
            in.payments = {pay(QStringLiteral("credit"), 42000)};
            in.creditDueAt = Timestamp::fromSeconds(1743379200);
        } else if (kind == "credit-no-due") {
            in.payments = {pay(QStringLiteral("credit"), 42000)};
            in.customerId = QStringLiteral("cust-1");
        } else if (kind == "negative-total") {
            // 42000 - 50000 leaves -8000. The payments are cleared so that no amount handed over
            // hides the negative total.
            in.lines[0].discountMinor = 50000;
            in.payments.clear();
        } else if (kind == "unknown-method")
            in.payments = {pay(QStringLiteral("cheque"), 42000)};
        else if (kind == "negative-payment")
            in.payments = {pay(QStringLiteral("cash"), 50000), pay(QStringLiteral("card"), -8000)};
        else if (kind == "line-overflow")
            in.lines[0] = line(p, 1000000000000, 10000000000);
        else if (kind == "subtotal-overflow")
            in.lines = {line(p, 1000, kMax / 2 + 1), line(p, 1000, kMax / 2 + 1)};
        else if (kind == "cost-overflow")
            in.lines = {line(p, 1000, 0, kMax), line(p, 1000, 0, 1)};
        else if (kind == "discount-overflow") {
            // The goods are free, so the two discounts are the only large numbers, and adding the
            // lowest 64-bit value to itself overflows downwards.
            in.lines = {line(p, 1000, 0), line(p, 1000, 0)};
            in.lines[0].discountMinor = in.lines[1].discountMinor = std::numeric_limits<qint64>::min();
        } else if (kind == "tendered-overflow")
            in.payments = {pay(QStringLiteral("cash"), kMax), pay(QStringLiteral("card"), 1)};
        else if (kind == "total-past-most") {
            // One minor unit above the limit, with a payment that matches, so the sale isn't
            // refused as short.
            in.lines[0] = line(p, 1000, kMostMoneyMinor + 1);
            in.payments = {pay(QStringLiteral("cash"), kMostMoneyMinor + 1)};
        } else if (kind == "tendered-past-most")
            in.payments = {pay(QStringLiteral("cash"), kMostMoneyMinor + 1)};

        const auto result = shop.sell(in);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), message);
        // Pages tell refusals apart by their code, not by their text.
        QCOMPARE(result.failure().code(), code);
        QCOMPARE(shop.footprint(), before);
        // No id was drawn either, so the input is judged before the service starts to build any
        // row.
        QCOMPARE(shop.uuids.count(), 0);
    }

    void notEnoughStockOnLineThreeLeavesNoTrace()
    {
        SaleShop shop;
        const QString session = shop.openCashSession();
        const QString before = shop.footprint();
        // Rice and beans have enough stock, so they pass before salt fails with 500 in stock
        // against 1000 wanted. The payments of 200 + 200 cover the four lines at 100, so stock is
        // the only obstacle. Cash, session and credit are included so that a partial write to
        // those tables would show.
        auto in = shop.input({line(QStringLiteral("p-arroz"), 1000, 100), line(QStringLiteral("p-feijao"), 1000, 100),
                              line(QStringLiteral("p-sal"), 1000, 100), line(QStringLiteral("p-acucar"), 1000, 100)},
                             {pay(QStringLiteral("cash"), 200), pay(QStringLiteral("credit"), 200)});
        in.cashSessionId = session;
        in.customerId = QStringLiteral("cust-1");
        in.creditDueAt = Timestamp::fromSeconds(1743379200);
        const auto result = shop.sell(in);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isValidation());
        QCOMPARE(result.failure().message(), InventoryLedger::kInsufficientMessage);
        // The stock taken for the first two lines must be back, not just the sale row gone.
        QCOMPARE(shop.footprint(), before);
    }

    void storageErrorOnPaymentInsertLeavesNoTrace()
    {
        SaleShop shop;
        const QString session = shop.openCashSession();
        // The trigger makes the database itself refuse a card payment, an error that no check of
        // the input can foresee.
        shop.db->execute(QStringLiteral("CREATE TRIGGER broken_payment BEFORE INSERT ON payments "
                                        "WHEN NEW.method = 'card' BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
        const QString before = shop.footprint();
        // The total is 100 + 100 + 50 + 100 = 350, and salt uses exactly the 500 it has. The
        // payments add up to 450, so change is due as well. Card is second in the list, so the
        // fault strikes in the middle of the payments, with stock and items already handled.
        auto in = shop.input({line(QStringLiteral("p-arroz"), 1000, 100), line(QStringLiteral("p-feijao"), 1000, 100),
                              line(QStringLiteral("p-sal"), 500, 100), line(QStringLiteral("p-acucar"), 1000, 100)},
                             {pay(QStringLiteral("cash"), 300), pay(QStringLiteral("card"), 100),
                              pay(QStringLiteral("credit"), 50)});
        in.cashSessionId = session;
        in.customerId = QStringLiteral("cust-1");
        in.creditDueAt = Timestamp::fromSeconds(1743379200);
        const auto result = shop.sell(in);
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        // The message is the service's general one, while the database's own text stays available
        // as the cause.
        QCOMPARE(result.failure().message(), CompleteSale::kStorageMessage);
        QVERIFY(result.failure().causeText().contains(QLatin1String("injected fault")));
        QCOMPARE(shop.footprint(), before);
    }

    void missingProductIsAStorageFailure()
    {
        SaleShop shop;
        const QString before = shop.footprint();
        const auto result =
            shop.sell(shop.input({line(QStringLiteral("p-arroz"), 1000, 100), line(QStringLiteral("ghost"), 1000, 100)},
                                 {pay(QStringLiteral("cash"), 200)}));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), CompleteSale::kStorageMessage);
        QCOMPARE(shop.footprint(), before);
    }

    // The products' stock flags are read once for all lines: a product on
    // two lines moves its stock twice, from the balance the first line left,
    // and the second line alone may be the one that runs out.
    void productOnTwoLinesMovesStockTwice()
    {
        SaleShop shop;
        // The three lines cost 20 + 100 + 30 = 150, and the rest of the 600 is change. Salt starts
        // at 500, so the lines of 200 and 300 use it up exactly; the untracked sugar between them
        // adds no movement.
        const auto sold = shop.sell(shop.input(
            {line(QStringLiteral("p-sal"), 200, 100), line(QStringLiteral("p-acucar"), 1000, 100),
             line(QStringLiteral("p-sal"), 300, 100)},
            {pay(QStringLiteral("cash"), 600)}));
        QVERIFY(sold.isSuccess());
        QCOMPARE(shop.balance(QStringLiteral("p-sal")), std::optional<qint64>(0));
        QCOMPARE(shop.column(QStringLiteral("SELECT balance_before_milli || '>' || balance_after_milli FROM "
                                            "inventory_movements WHERE product_id = 'p-sal' ORDER BY rowid")),
                 QStringList({QStringLiteral("500>300"), QStringLiteral("300>0")}));

        const QString before = shop.footprint();
        // Either line alone fits in the 10000 of rice, but 6000 + 5000 = 11000 doesn't. Checking
        // both lines against the opening balance would let this through. The cash of 1100 is
        // exact, so payment isn't the reason.
        const auto refused = shop.sell(shop.input(
            {line(QStringLiteral("p-arroz"), 6000, 100), line(QStringLiteral("p-arroz"), 5000, 100)},
            {pay(QStringLiteral("cash"), 1100)}, QStringLiteral("VEN-2025-000002-DEVI")));
        QVERIFY(refused.isFailure());
        QCOMPARE(shop.footprint(), before);
    }

    void productAllowingNegativeStockMaySellBelowZero()
    {
        SaleShop shop;
        // The last flag allows stock below zero. No balance is set for this product, so selling
        // 2000 takes it from nothing to -2000.
        shop.addProduct(QStringLiteral("p-neg"), QStringLiteral("Gelo"), true, true);
        const auto result =
            shop.sell(shop.input({line(QStringLiteral("p-neg"), 2000, 100)}, {pay(QStringLiteral("cash"), 200)}));
        QVERIFY(result.isSuccess());
        QCOMPARE(shop.balance(QStringLiteral("p-neg")), std::optional<qint64>(-2000));
    }

    void failingAlertRefreshDoesNotFailTheSale()
    {
        SaleShop shop;
        ThrowingAlerts alerts;
        // Two stock-tracking lines are sold, so the test also shows that the exception doesn't
        // stop the second line from being recorded.
        const auto result = shop.sell(
            shop.input({line(QStringLiteral("p-arroz"), 1000, 100), line(QStringLiteral("p-feijao"), 1000, 100)},
                       {pay(QStringLiteral("cash"), 200)}),
            alerts);
        QVERIFY(result.isSuccess());
        // Success alone isn't enough: the sale, both movements and the new balance must really be
        // stored.
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(1));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(2));
        QCOMPARE(shop.balance(QStringLiteral("p-feijao")), std::optional<qint64>(4000));
    }

    // Two sales of the last unit, posted from two threads to the worker.
    void lastUnitSoldOnceThroughTheWorker()
    {
        SaleShop shop;
        // Replaces the usual 500 with exactly one unit, enough for either sale but not for both.
        shop.setBalance(QStringLiteral("p-sal"), shop.warehouseId, 1000);
        std::mutex mutex;
        std::vector<Result<QString>> results;
        std::counting_semaphore<2> done(0);
        // Queues one sale on the database worker. The number is captured by value because the job
        // may run after post() has returned. The rest is captured by reference and must outlive
        // the job, which is why the test waits on the semaphore below.
        auto post = [&](const QString &number) {
            shop.db->run([&, number](AppDatabase &db) {
                InventoryLedger ledger(db, AlertRefresher::none(), UuidGenerator::instance(), shop.clock);
                auto result = CompleteSale(db, UuidGenerator::instance(), ledger, shop.clock)
                                  .call(shop.input({line(QStringLiteral("p-sal"), 1000, 100)},
                                                   {pay(QStringLiteral("cash"), 100)}, number));
                {
                    // Guards the list while a result is added. The release comes after this block,
                    // so a thread that has acquired the semaphore finds the result in place.
                    std::lock_guard guard(mutex);
                    results.push_back(result);
                }
                done.release();
                return result.isSuccess();
            });
        };
        std::thread ta(post, QStringLiteral("VEN-A"));
        std::thread tb(post, QStringLiteral("VEN-B"));
        // Joining shows that both jobs were posted, not that they have run. The two acquires that
        // follow wait for the jobs themselves, with a limit so that a stuck worker fails the test
        // instead of hanging it.
        ta.join();
        tb.join();
        QVERIFY(done.try_acquire_for(std::chrono::seconds(30)));
        QVERIFY(done.try_acquire_for(std::chrono::seconds(30)));
        QCOMPARE(results.size(), size_t(2));
        // Which sale wins depends on timing, so the test asks for exactly one success and then
        // looks up the loser, which must be refused for lack of stock and not for a storage error.
        QCOMPARE(int(results[0].isSuccess()) + int(results[1].isSuccess()), 1);
        const AppFailure &refusal = results[0].isSuccess() ? results[1].failure() : results[0].failure();
        QCOMPARE(refusal.message(), InventoryLedger::kInsufficientMessage);
        QCOMPARE(shop.balance(QStringLiteral("p-sal")), std::optional<qint64>(0));
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(1));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(1));
    }

    // The same, calling the service directly on two threads: the balance is
    // read inside the transaction, which holds the connection until it ends.
    void lastUnitSoldOnceFromTwoThreads()
    {
        SaleShop shop;
        shop.setBalance(QStringLiteral("p-sal"), shop.warehouseId, 1000);
        // A starting gate: each thread prepares its service and input, reports in, and spins until
        // the other is there too. The two calls then begin as close together as possible.
        std::atomic<int> ready{0};
        auto sell = [&](const QString &number, Result<QString> *out) {
            InventoryLedger ledger(*shop.db, AlertRefresher::none(), UuidGenerator::instance(), shop.clock);
            CompleteSale sale(*shop.db, UuidGenerator::instance(), ledger, shop.clock);
            const auto in = shop.input({line(QStringLiteral("p-sal"), 1000, 100)}, {pay(QStringLiteral("cash"), 100)},
                                       number);
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            *out = sale.call(in);
        };
        // Repeating the race gives an unlucky interleaving more chances to appear.
        for (int round = 0; round < 5; ++round) {
            // Each round starts again with one unit. The gate must be reset as well, or the
            // threads would pass it without waiting for each other.
            shop.setBalance(QStringLiteral("p-sal"), shop.warehouseId, 1000);
            ready = 0;
            // Placeholders that the threads overwrite. Both start as failures, so a result that
            // was never written can't pass for a sale.
            Result<QString> ra = ValidationFailure(QString()), rb = ValidationFailure(QString());
            std::thread ta(sell, QStringLiteral("VEN-A%1").arg(round), &ra);
            std::thread tb(sell, QStringLiteral("VEN-B%1").arg(round), &rb);
            ta.join();
            tb.join();
            QCOMPARE(int(ra.isSuccess()) + int(rb.isSuccess()), 1);
            QCOMPARE((ra.isSuccess() ? rb : ra).failure().message(), InventoryLedger::kInsufficientMessage);
            QCOMPARE(shop.balance(QStringLiteral("p-sal")), std::optional<qint64>(0));
        }
        // Five rounds with one winner each. The last check looks through the whole movement
        // history, so a balance that dipped below zero and was later corrected would still be
        // found.
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(5));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements"), QStringLiteral("balance_after_milli < 0")), qint64(0));
    }
};

// These tests need an application object but no windows, so they can run without a display.
QTEST_GUILESS_MAIN(TestCompleteSale)
#include "test_complete_sale.moc"
