/*
 * Checks the payment form, checkout and stored cart of a point of sale against a real database,
 * with Qt Test as the runner. The form tests work on amounts typed as text and need no shop. The
 * checkout tests build a fresh CheckoutShop, fill a PosCart, pass it with a payment record to
 * PosCheckout::finish, and then read the result, the cart and the tables. No state passes from one
 * test to the next. One test starts this same executable again as a child process, which sells the
 * cart stored in the parent's database file and kills itself, so main has two ways to run.
 */
#include "features/cash/domain/cash_session_service.h"
#include "features/inventory/domain/negative_stock_policy.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/domain/pos_checkout.h"
#include "features/support/shop_fixture.h"
#include "features/warehouses/domain/warehouse_service.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace korvane;
using korvane::test::Shop;

namespace {

// "a" (21000) and "b" (10000) track stock; "svc" (5000) does not.
struct CheckoutShop : Shop {
    // The products are added before their prices are set, because an UPDATE on a missing row
    // changes nothing and reports no error. The balances and the signed-in user come last, so that
    // a cart filled right after construction can be sold without more setup.
    CheckoutShop()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Arroz"));
        addProduct(QStringLiteral("b"), QStringLiteral("Feijão"));
        addProduct(QStringLiteral("svc"), QStringLiteral("Entrega"), false);
        db->execute(QStringLiteral("UPDATE products SET sale_minor = 21000, cost_minor = 15000 WHERE id = 'a'"));
        db->execute(QStringLiteral("UPDATE products SET sale_minor = 10000 WHERE id = 'b'"));
        db->execute(QStringLiteral("UPDATE products SET sale_minor = 5000 WHERE id = 'svc'"));
        db->insert(db->appSettings(),
                   AppSettingsCompanion::insert(QStringLiteral("inventory.primary_warehouse"),
                                                QStringLiteral("{\"id\":\"wh-main\"}"), test::kShopTime));
        // Quantities are in thousandths of a unit, so 5000 is five units. Filling the cart takes
        // two of "a" and one of "b", which leaves room for two such sales (4 and 2 units) in one
        // test.
        setBalance(QStringLiteral("a"), warehouseId, 5000);
        setBalance(QStringLiteral("b"), warehouseId, 5000);
        signIn(userId);
    }

    // What a sign-in stores: "session.current_user".
    void signIn(const QString &id)
    {
        // InsertOrReplace lets a later call switch the user, since the setting's key may already
        // be there.
        db->insert(db->appSettings(),
                   AppSettingsCompanion::insert(QStringLiteral("session.current_user"),
                                                QStringLiteral("{\"userId\":\"%1\"}").arg(id), test::kShopTime),
                   InsertMode::InsertOrReplace);
    }

    // The row is read again on each call, so the product carries the prices in the table at that
    // moment. The id must exist: the result of selectRow is dereferenced without a check.
    Product product(const QString &id) { return *db->selectRow(db->products(), QStringLiteral("WHERE id = ?"), {id}); }
    Company company() { return *db->selectRow(db->companies()); }

    // 2 x "a" + 1 x "b" = 52000.
    void fill(PosCart &cart)
    {
        // QVERIFY returns from the function it stands in, so a failure here marks the test as
        // failed but the calling test still goes on with its next line. With 2000 thousandths at
        // 21000 and 1000 thousandths at 10000, the total is 42000 + 10000.
        QVERIFY(cart.setQuantity(product(QStringLiteral("a")), 2000).isSuccess());
        QVERIFY(cart.setQuantity(product(QStringLiteral("b")), 1000).isSuccess());
    }

    // Gives each payment as "method=amount" in rowid order, so a comparison checks the order of
    // the rows as well as their content. Change appears as a row of its own with a negative
    // amount.
    QStringList payments()
    {
        QStringList out;
        for (const auto &row : db->select(QStringLiteral("SELECT method, amount_minor FROM payments ORDER BY rowid")))
            out << row.at(0).toText() + QLatin1Char('=') + QString::number(row.at(1).toInteger());
        return out;
    }

    // Reads the stored cart straight from the settings, not through PosCart. A shop that never
    // stored a cart gives an empty string, while an emptied cart gives "[]", so the tests can tell
    // the two apart.
    QString activeCart()
    {
        const auto row = db->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'pos.active_cart'"));
        return row ? row->at(0).toText() : QString();
    }
};

// Sets only the payments. Other fields keep their defaults, so a credit sale must set creditDueAt
// itself afterwards.
PosPaymentRecord pay(std::vector<PaymentInput> payments)
{
    PosPaymentRecord record;
    record.payments = std::move(payments);
    return record;
}

// The child side of the crash test: sells the stored cart and dies the moment
// the sale's transaction has committed, before any later write.
int saleChild(const QString &path)
{
    // This is the same file the parent test still has open. The child has its own connection and
    // its own cart object, so all it knows of the sale is what the parent had already written.
    auto db = AppDatabase::openFile(path);
    FixedClock clock(test::kShopTime);
    PosCart cart(*db, clock);
    cart.loadUnits();
    cart.restoreActive();
    // Exit code 2 means there was nothing to sell. Like the 3 at the end, it is a normal exit, so
    // the parent, which expects a crash, fails instead of passing without a sale.
    if (cart.isEmpty())
        return 2;
    // The listener must be in place before finish is called. SIGKILL cannot be caught, so no
    // destructor, later listener or remaining line of finish gets to run, and whatever the file
    // holds then was written by the sale's own transaction.
    db->changes().addListener([](const QSet<QString> &tables) {
        if (tables.contains(QStringLiteral("sales")))
            ::kill(::getpid(), SIGKILL);
    });
    const Company company = *db->selectRow(db->companies());
    // The payment is exactly the total of the stored cart, so the sale involves no change.
    // Reaching the return below means the listener never fired.
    PosCheckout(*db, UuidGenerator::instance(), clock)
        .finish(cart, company, pay({{QStringLiteral("cash"), 52000, std::nullopt}}), std::nullopt);
    return 3;
}

} // namespace

// Qt Test runs each private slot that takes no arguments, and a slot with the suffix _data
// supplies the rows for the slot of the same name. Because Q_OBJECT stands in a .cpp file, the
// generated moc file has to be included at the end.
class TestPosCheckout : public QObject {
    Q_OBJECT

private slots:
    void formStartsWithCashForTheTotal()
    {
        const QDateTime now(QDate(2025, 3, 1), QTime(22, 30));
        PosPaymentForm form(42000, now);
        QCOMPARE(form.lines.size(), size_t(1));
        QCOMPARE(form.lines[0].method, QStringLiteral("cash"));
        QCOMPARE(form.lines[0].amountText, QStringLiteral("420,00"));
        QVERIFY(form.deliverNow);
        // The form proposes seven days and keeps the time of day, here 22:30. The time is only cut
        // off when the form is confirmed with a credit line.
        QCOMPARE(form.creditDueAt, now.addDays(7));
        // With a single line there is nothing to remove, so the form cannot end up without a
        // payment.
        QVERIFY(!form.canRemove());
        QVERIFY(form.canConfirm());
        const auto record = form.confirm();
        QVERIFY(record);
        QCOMPARE(record->payments.size(), size_t(1));
        QCOMPARE(record->payments[0].amountMinor, qint64(42000));
        // The form has a proposed due date, but the record carries it only if something is owed.
        // This payment is all cash, so it stays unset.
        QVERIFY(!record->creditDueAt);
        QCOMPARE(posPaymentMethods().size(), size_t(8));
        // Amounts below one unit keep the leading zero and two decimals: 5 becomes "0,05", not
        // "0,5".
        QCOMPARE(PosPaymentForm(5, now).lines[0].amountText, QStringLiteral("0,05"));
    }

    void formRules_data()
    {
        // Each entry is split at its first colon into method and typed amount. The balance has no
        // sign: its label says whether it is still missing ("Por alocar") or is change to hand
        // back ("Troco").
        QTest::addColumn<QStringList>("lines"); // "method:amount"
        QTest::addColumn<bool>("confirmable");
        QTest::addColumn<QString>("balanceLabel");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("owed");
        // The total is 420,00 throughout.
        QTest::newRow("exact cash") << QStringList{"cash:420,00"} << true << "Por alocar" << qint64(0)
                                    << qint64(42000) << qint64(0);
        QTest::newRow("cash with change") << QStringList{"cash:500,00"} << true << "Troco" << qint64(8000)
                                          << qint64(50000) << qint64(0);
        // The cash line alone covers the total, so the balance is zero, yet the empty second line
        // still blocks confirming.
        QTest::newRow("split with empty mpesa") << QStringList{"cash:420,00", "mpesa:"} << false << "Por alocar"
                                                << qint64(0) << qint64(42000) << qint64(0);
        // Change may only come out of cash. Here 300,00 + 200,00 - 420,00 leaves 80,00, and the
        // 200,00 in cash can supply it. In the next row the same 80,00 would have to come from a
        // card, so it is refused.
        QTest::newRow("card plus cash covers change") << QStringList{"card:300,00", "cash:200,00"} << true
                                                      << "Troco" << qint64(8000) << qint64(50000) << qint64(0);
        QTest::newRow("change from card") << QStringList{"card:500,00"} << false << "Troco" << qint64(8000)
                                          << qint64(50000) << qint64(0);
        // Amounts without decimals are accepted: "100" is read as 100,00. The lines add up to
        // 300,00, so 120,00 is missing.
        QTest::newRow("short") << QStringList{"cash:100", "mpesa:200"} << false << "Por alocar" << qint64(12000)
                               << qint64(30000) << qint64(0);
        // Credit covers the total but is not money taken in, so it counts as owed and leaves
        // received at zero. In the next row the two sums split as 100,00 received and 320,00 owed.
        QTest::newRow("credit") << QStringList{"credit:420,00"} << true << "Por alocar" << qint64(0) << qint64(0)
                                << qint64(42000);
        QTest::newRow("part credit") << QStringList{"cash:100,00", "credit:320,00"} << true << "Por alocar"
                                     << qint64(0) << qint64(10000) << qint64(32000);
        // A payment is never negative: the minus is refused, so the line counts
        // as nothing and cannot hide change taken from a card.
        QTest::newRow("negative cash cannot hide card change")
            << QStringList{"cash:-480,00", "card:900,00"} << false << "Troco" << qint64(48000) << qint64(90000)
            << qint64(0);
        // The whole text is refused; the digits are not picked out to make 420, so the full total
        // remains to be allocated.
        QTest::newRow("letters inside an amount") << QStringList{"cash:4a20"} << false << "Por alocar" << qint64(42000)
                                                  << qint64(0) << qint64(0);
    }
    void formRules()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, confirmable);
        QFETCH(QString, balanceLabel);
        QFETCH(qint64, balance);
        QFETCH(qint64, received);
        QFETCH(qint64, owed);
        PosPaymentForm form(42000, QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
        // The form opens with a cash line for the total, which would be added to the lines of each
        // row if it stayed.
        form.lines.clear();
        for (const QString &line : lines)
            form.lines.push_back({line.section(QLatin1Char(':'), 0, 0), line.section(QLatin1Char(':'), 1)});
        QCOMPARE(form.canConfirm() && form.confirm().has_value(), confirmable);
        QCOMPARE(form.balanceLabel(), balanceLabel);
        QCOMPARE(form.balanceMinor(), balance);
        QCOMPARE(form.received(), received);
        QCOMPARE(form.owed(), owed);
        QCOMPARE(form.showsCashOutNote(), balanceLabel == u"Troco");
    }

    void splitAndCreditDueDate()
    {
        PosPaymentForm form(42000, QDateTime(QDate(2025, 3, 1), QTime(23, 50)));
        // Splitting adds a second line with another method and no amount, and that empty line
        // stops confirm until it is filled in or removed.
        form.split();
        QCOMPARE(form.lines[1].method, QStringLiteral("mpesa"));
        QVERIFY(form.lines[1].amountText.isEmpty());
        QVERIFY(!form.confirm());
        form.remove(1);
        // Only the method changes. The line keeps its amount of 420,00, so the whole total becomes
        // credit and the record has to carry a due date.
        form.lines[0].method = QStringLiteral("credit");
        QCOMPARE(PosPaymentForm::amountLabel(form.lines[0].method), QStringLiteral("Valor em dívida"));
        form.deliverNow = false;
        const auto record = form.confirm();
        QVERIFY(record);
        QVERIFY(!record->deliverNow);
        // The local calendar day, as midnight UTC.
        QCOMPARE(record->creditDueAt->millis(),
                 QDateTime(QDate(2025, 3, 8), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    }

    // Gives an empty string when the line has no error, so one QCOMPARE covers both cases. Qt Test
    // does not run it as a test although it stands among the slots, because it takes arguments and
    // returns a value.
    static QString errorOf(const PosPaymentForm &form, size_t line)
    {
        const auto error = form.amountError(line);
        return error ? error->message() : QString();
    }

    // "1.500" as the screen writes a thousand: not read as 15,00, and the
    // dialog says how to type it.
    void pointAndThreeDigitsIsRefusedWithTheFormToType()
    {
        PosPaymentForm form(150000, QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
        form.lines[0].amountText = QStringLiteral("1.500");
        QCOMPARE(errorOf(form, 0), QStringLiteral("Use a vírgula antes dos cêntimos: mil e quinhentos escreve-se 1.500,00."));
        // A refused amount counts as zero towards what was received, so the line is not guessed to
        // be either 1,50 or 1500,00.
        QCOMPARE(form.received(), qint64(0));
        QVERIFY(!form.canConfirm());
        form.lines[0].amountText = QStringLiteral("1.500,00");
        QCOMPARE(errorOf(form, 0), QString());
        QVERIFY(form.canConfirm());
        // A line left empty says so, since confirming cannot go on with it.
        form.split();
        QCOMPARE(errorOf(form, 1), QStringLiteral("Informe um valor."));
        QVERIFY(!form.confirm());
    }

    void cashAndMpesaWithChange()
    {
        CheckoutShop shop;
        PosCart cart(*shop.db, shop.clock);
        shop.fill(cart);
        QCOMPARE(cart.total(), qint64(52000));
        PosCheckout checkout(*shop.db, shop.uuids, shop.clock);
        // The payments come to 55000 for a total of 52000, so 3000 goes back as change. The last
        // argument is the customer's id, which a sale without credit can leave out.
        const auto result = checkout.finish(
            cart, shop.company(),
            pay({{QStringLiteral("cash"), 30000, std::nullopt}, {QStringLiteral("mpesa"), 25000, std::nullopt}}),
            std::nullopt);
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));
        QCOMPARE(result.value().changeMinor, qint64(3000));
        QCOMPARE(result.value().documentNumber, QStringLiteral("VEN-2025-000001-DEVI"));
        QVERIFY(cart.isEmpty());
        QVERIFY(!cart.finishing());
        QCOMPARE(shop.activeCart(), QStringLiteral("[]"));
        // Cash is recorded as handed over, 30000, with the change as a separate row of -3000. The
        // three rows add up to the sale's total of 52000, so a sum over payments needs no
        // correction.
        QCOMPARE(shop.payments(), (QStringList{"change:cash=-3000", "cash=30000", "mpesa=25000"}));
        QCOMPARE(shop.balance(QStringLiteral("a")), std::optional<qint64>(3000));
        QCOMPARE(shop.balance(QStringLiteral("b")), std::optional<qint64>(4000));
        const auto sale = shop.db->selectSingle(
            QStringLiteral("SELECT document_number, warehouse_id, total_minor FROM sales WHERE id = ?"),
            {result.value().saleId});
        QCOMPARE(sale.at(0).toText(), result.value().documentNumber);
        QCOMPARE(sale.at(1).toText(), shop.warehouseId);
        QCOMPARE(sale.at(2).toInteger(), qint64(52000));
        // The sold line stores its own description, made of the product's name and unit.
        QCOMPARE(shop.count(QStringLiteral("sale_items"), QStringLiteral("description = 'Arroz (UN)'")), qint64(1));
    }

    // A sale that arrived from elsewhere (or a copy of this file restored on
    // another computer) holds the numbers this computer would give next: the
    // checkout takes the next free one, and keeps selling.
    void takenSaleNumbersAreSkipped()
    {
        CheckoutShop shop;
        // The rows belong to the device 'other' but carry the number ending this computer uses.
        // Skipping therefore has to look at the number itself, not at the device that made the
        // sale.
        for (const char *number : {"VEN-2025-000001-DEVI", "VEN-2025-000002-DEVI"})
            shop.db->execute(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, company_id, "
                                            "warehouse_id, document_number, status, subtotal_minor, total_minor, "
                                            "cost_minor, paid_minor, created_by) VALUES (?, 1, 1, 'other', ?, ?, ?, "
                                            "'paid', 100, 100, 0, 100, ?)"),
                             {QStringLiteral("arrived-") + QLatin1String(number), shop.companyId, shop.warehouseId,
                              QString::fromLatin1(number), shop.userId});
        PosCheckout checkout(*shop.db, shop.uuids, shop.clock);
        // The second round shows that numbering goes on from the last number used, 3, to 4, with
        // the same checkout object and a new cart.
        for (const char *expected : {"VEN-2025-000003-DEVI", "VEN-2025-000004-DEVI"}) {
            PosCart cart(*shop.db, shop.clock);
            shop.fill(cart);
            const auto result = checkout.finish(cart, shop.company(), pay({{QStringLiteral("cash"), 52000, std::nullopt}}),
                                                std::nullopt);
            QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));
            QCOMPARE(result.value().documentNumber, QString::fromLatin1(expected));
        }
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(4));
    }

    // A file an older demonstration load left with two active warehouses
    // and no primary chosen, its till made on the other one: the sale still
    // comes from the warehouse holding the goods, and the seller is told no
    // till there counts its cash. Once the owner chooses, the till follows.
    void twoActiveWarehousesNeverHideCash()
    {
        CheckoutShop shop;
        // The fixture sets a primary warehouse, so the setting has to go before the checkout is
        // forced to choose by stock. Only the shop's own warehouse holds goods; the one added
        // below has none.
        shop.db->execute(QStringLiteral("DELETE FROM app_settings WHERE key = 'inventory.primary_warehouse'"));
        shop.db->execute(QStringLiteral("UPDATE warehouses SET code = 'MAIN', name = 'Loja Principal'"));
        shop.addWarehouse(QStringLiteral("wh-central"), QStringLiteral("CENTRAL"));
        shop.db->insert(shop.db->cashRegisters(),
                        CashRegistersCompanion::insert(QStringLiteral("reg-central"), test::kShopTime, test::kShopTime,
                                                       shop.deviceId, shop.companyId, QStringLiteral("wh-central"),
                                                       CashSessionService::kRegisterName));
        CashSessionService cash(*shop.db, shop.uuids, shop.clock);
        // The only open till is on the warehouse without the goods, with 100000 in it. That figure
        // must not move when the first sale is made.
        const QString central = cash.open(shop.deviceId, 100000, QStringLiteral("reg-central"), shop.userId).value();
        PosCheckout checkout(*shop.db, shop.uuids, shop.clock);

        PosCart cart(*shop.db, shop.clock);
        shop.fill(cart);
        // The customer hands over 60000 for 52000. Neither the cash nor the change may reach the
        // other warehouse's till, so there are no movements at all and noTillIn names the
        // warehouse without one.
        auto sold = checkout.finish(cart, shop.company(), pay({{QStringLiteral("cash"), 60000, std::nullopt}}),
                                    std::nullopt);
        QVERIFY(sold.isSuccess());
        QCOMPARE(sold.value().noTillIn, std::optional<QString>(QStringLiteral("Loja Principal")));
        QCOMPARE(shop.count(QStringLiteral("cash_movements")), qint64(0));
        QCOMPARE(cash.expectedCash(central), std::optional<qint64>(100000));

        // Nothing to take stock from: no warehouse is picked by its code.
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("svc")), 1000).isSuccess());
        // The first sale emptied the cart, so it now holds only the service. With no stock to
        // point to a warehouse, two active ones and no primary, the checkout refuses. The refused
        // cart is not filled again: the sale at the end of this test sells this same line.
        const auto refused = checkout.finish(cart, shop.company(), pay({{QStringLiteral("cash"), 5000, std::nullopt}}),
                                             std::nullopt);
        QVERIFY(refused.isFailure());
        QCOMPARE(refused.failure().message(), PosCheckout::kNoPrimaryMessage);

        // The owner makes the shop's own warehouse the primary one; the cash
        // page gives it a till, and the next cash sale lands there.
        WarehouseService(*shop.db, shop.uuids, shop.clock).setPrimary(
            *shop.db->selectRow(shop.db->warehouses(), QStringLiteral("WHERE id = ?"), {shop.warehouseId}));
        // (The till still open on the other warehouse is shown first: its cash is yet to be counted.)
        const CashOverview overview = cash.overview(shop.company()).value();
        QCOMPARE(overview.registers.size(), size_t(2));
        QCOMPARE(overview.primaryWarehouseId, std::optional<QString>(shop.warehouseId));
        const auto till = std::find_if(overview.registers.begin(), overview.registers.end(), [&](const auto &entry) {
            return entry.cashRegister.warehouseId == shop.warehouseId;
        });
        QVERIFY(till != overview.registers.end());
        const QString here = cash.open(shop.deviceId, 0, till->cashRegister.id, shop.userId).value();
        sold = checkout.finish(cart, shop.company(), pay({{QStringLiteral("cash"), 5000, std::nullopt}}), std::nullopt);
        QVERIFY(sold.isSuccess());
        QVERIFY(!sold.value().noTillIn);
        // The till opened with 0 and took one service at 5000. The earlier 60000 is not added to
        // it afterwards.
        QCOMPARE(cash.expectedCash(here), std::optional<qint64>(5000));
    }

    void openCashSessionTakesTheCash()
    {
        CheckoutShop shop;
        const QString session = shop.openCashSession();
        PosCart cart(*shop.db, shop.clock);
        shop.fill(cart);
        const auto result = PosCheckout(*shop.db, shop.uuids, shop.clock)
                                .finish(cart, shop.company(), pay({{QStringLiteral("cash"), 52000, std::nullopt}}),
                                        std::nullopt);
        QVERIFY(result.isSuccess());
        // The payment is exact, so there is no change, and the single cash payment leads to one
        // movement tied to the open session.
        QCOMPARE(shop.count(QStringLiteral("cash_movements"), QStringLiteral("cash_session_id = ?"), {session}),
                 qint64(1));
    }

    void refusalsKeepTheCart_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // The number of rows expected in document_sequences after the refusal. Zero means that the
        // row created for the series was undone together with the sale.
        QTest::addColumn<qint64>("numbersTaken");
        QTest::addColumn<QString>("code");
        // A refused sale gives its number back: no gap in the series.
        QTest::newRow("credit without customer") << "credit" << CompleteSale::kPaymentMessage << qint64(0)
                                                 << "sale.payment_not_covered";
        QTest::newRow("the disk refuses the sale") << "full" << CompleteSale::kStorageMessage << qint64(0)
                                                   << "sale.storage_failed";
        QTest::newRow("only services, no warehouse") << "services" << PosCheckout::kNoWarehouseMessage << qint64(0)
                                                     << "pos.checkout_no_warehouse";
        QTest::newRow("stock split over two warehouses")
            << "split" << PosCheckout::kNoCoveringWarehouseMessage << qint64(0) << "pos.checkout_no_covering_warehouse";
    }
    void refusalsKeepTheCart()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(qint64, numbersTaken);
        QFETCH(QString, code);
        CheckoutShop shop;
        PosCart cart(*shop.db, shop.clock);
        PosPaymentRecord record = pay({{QStringLiteral("cash"), 52000, std::nullopt}});
        if (setup == u"credit") {
            shop.fill(cart);
            // The same payment and due date succeed in creditSaleWithCustomer, so the customer
            // missing from finish is what gets this one refused.
            record = pay({{QStringLiteral("credit"), 52000, std::nullopt}});
            record.creditDueAt = test::kShopTime;
        } else if (setup == u"full") {
            shop.fill(cart);
            // The trigger makes the insert into sales fail with an SQL error in the middle of the
            // checkout, without filling a disk. Being TEMP, it exists only on this connection,
            // which is also the one the checkout uses.
            shop.db->execute(QStringLiteral("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON sales "
                                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
        } else if (setup == u"services") {
            QVERIFY(cart.setQuantity(shop.product(QStringLiteral("svc")), 1000).isSuccess());
            // The primary warehouse setting still names this warehouse, but one that is switched
            // off does not count.
            shop.db->execute(QStringLiteral("UPDATE warehouses SET active = 0"));
            record = pay({{QStringLiteral("cash"), 5000, std::nullopt}});
        } else {
            shop.fill(cart);
            shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B01"));
            // The stock is enough in total but no single warehouse has it all: the first has only
            // "a" and the second only "b". A sale takes its goods from one warehouse, so it is
            // refused and not divided.
            shop.setBalance(QStringLiteral("b"), shop.warehouseId, 0);
            shop.setBalance(QStringLiteral("b"), QStringLiteral("wh-b"), 9000);
        }
        const QString before = shop.activeCart();
        const auto result = PosCheckout(*shop.db, shop.uuids, shop.clock).finish(cart, shop.company(), record,
                                                                                 std::nullopt);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(result.failure().code(), code);
        QVERIFY(!cart.isEmpty());
        // The finishing mark has to be cleared on failure too, or the cart would stay busy and the
        // seller could not try again.
        QVERIFY(!cart.finishing());
        QCOMPARE(shop.activeCart(), before);
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("document_sequences")), numbersTaken);
        if (setup != u"full")
            return;
        // Once the disk takes writes again, the sale is the first of the year.
        shop.db->execute(QStringLiteral("DROP TRIGGER full_disk"));
        // The same cart and record are used again without any repair, which shows that the refusal
        // left both ready for another try.
        const auto sold = PosCheckout(*shop.db, shop.uuids, shop.clock).finish(cart, shop.company(), record,
                                                                               std::nullopt);
        QVERIFY(sold.isSuccess());
        QCOMPARE(sold.value().documentNumber, QStringLiteral("VEN-2025-000001-DEVI"));
    }

    // With the shop's rule "always", more than the stock sells and the
    // balance goes below zero.
    void shopRuleLetsTheSaleGoBelowZero()
    {
        CheckoutShop shop;
        shop.db->insert(shop.db->appSettings(),
                        AppSettingsCompanion::insert(NegativeStockPolicy::kKey,
                                                     NegativeStockPolicy::settingText(NegativeStockPolicy::kYes),
                                                     test::kShopTime));
        PosCart cart(*shop.db, shop.clock);
        // Seven units against five in stock, at 21000 each, make 147000. The balance ends at 5000
        // - 7000 = -2000.
        QVERIFY(cart.setQuantity(shop.product(QStringLiteral("a")), 7000).isSuccess());
        const auto result = PosCheckout(*shop.db, shop.uuids, shop.clock)
                                .finish(cart, shop.company(), pay({{QStringLiteral("cash"), 147000, std::nullopt}}),
                                        std::nullopt);
        QVERIFY2(result.isSuccess(), qPrintable(result.isSuccess() ? QString() : result.failure().message()));
        QCOMPARE(shop.balance(QStringLiteral("a"), shop.warehouseId), std::optional<qint64>(-2000));
    }

    void creditSaleWithCustomer()
    {
        CheckoutShop shop;
        PosCheckout checkout(*shop.db, shop.uuids, shop.clock);
        // A name of spaces only is not an error: the call succeeds and gives no id. Callers must
        // therefore check both the result and the optional inside it, as the next check does.
        QCOMPARE(checkout.createCustomer(QStringLiteral("   "), QString()).value(), std::optional<QString>());
        const auto id = checkout.createCustomer(QStringLiteral("  Maria  "), QStringLiteral(" "));
        QVERIFY(id.isSuccess() && id.value());
        const auto customers = checkout.customers();
        QCOMPARE(customers.size(), size_t(1));
        QCOMPARE(customers[0].name, QStringLiteral("Maria"));
        // A phone of spaces only is stored as no phone at all, not as an empty text.
        QVERIFY(!customers[0].phone);
        QCOMPARE(PosCheckout::customerLabel(customers[0]), QStringLiteral("Maria"));

        PosCart cart(*shop.db, shop.clock);
        shop.fill(cart);
        PosPaymentRecord record = pay({{QStringLiteral("credit"), 52000, std::nullopt}});
        record.creditDueAt = test::kShopTime;
        const auto result = checkout.finish(cart, shop.company(), record, *id.value());
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));
        QCOMPARE(result.value().changeMinor, qint64(0));
        const auto after = checkout.customers();
        // The whole sale is on credit, so the customer owes its full total, and the label, which
        // was the bare name before, now ends with the debt.
        QCOMPARE(after[0].balanceMinor, qint64(52000));
        QVERIFY(PosCheckout::customerLabel(after[0]).endsWith(QStringLiteral(" em dívida")));
    }

    // The sold lines must not come back at the next start, whatever stops
    // the program right after the sale.
    void storedCartIsEmptiedWithTheSale()
    {
        CheckoutShop shop;
        PosCart cart(*shop.db, shop.clock);
        shop.fill(cart);
        // No save was called: setting a quantity already writes the cart to the settings. The
        // child depends on this, since it can only sell what is stored.
        QVERIFY(shop.activeCart().contains(QStringLiteral("quantityMilli")));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANE_SALE_CHILD"), shop.folder.file(QStringLiteral("shop.sqlite")));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // Only death by a signal counts as CrashExit. A child that returns 2 or 3 has exited
        // normally and fails here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(1));
        // The child died before any later write, so the stored cart can only have been emptied in
        // the same transaction as the sale. If the two were separate, the sale would be there and
        // the old lines too.
        QCOMPARE(shop.activeCart(), QStringLiteral("[]"));
        // The first cart object still holds its lines in memory, because the sale was made in
        // another process. A new one shows what the next start would load.
        PosCart restored(*shop.db, shop.clock);
        restored.loadUnits();
        restored.restoreActive();
        QVERIFY(restored.isEmpty());
    }

    // Without a valid signed-in user nothing is sold, least of all under
    // another user.
    void saleRefusedWithoutAValidSignedInUser_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("no stored session") << "DELETE FROM app_settings WHERE key = 'session.current_user'";
        QTest::newRow("signed-in user switched off") << "UPDATE users SET active = 0 WHERE id = 'user-1'";
    }
    void saleRefusedWithoutAValidSignedInUser()
    {
        QFETCH(QString, change);
        CheckoutShop shop;
        // Another active user the sale must not fall to.
        shop.db->insert(shop.db->users(),
                        UsersCompanion::insert(QStringLiteral("user-2"), test::kShopTime, test::kShopTime,
                                               shop.deviceId, shop.companyId, QStringLiteral("role-1"),
                                               QStringLiteral("Bia"), QStringLiteral("bia")));
        PosCart cart(*shop.db, shop.clock);
        shop.fill(cart);
        // The change is made after the cart is filled, as when a user is switched off in the
        // middle of a sale. The session must therefore be checked at checkout, not only when the
        // cart is started.
        shop.db->execute(change);
        const auto result = PosCheckout(*shop.db, shop.uuids, shop.clock)
                                .finish(cart, shop.company(), pay({{QStringLiteral("cash"), 52000, std::nullopt}}),
                                        std::nullopt);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), PosCheckout::kNoSessionMessage);
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(0));
        QCOMPARE(cart.lines().size(), size_t(2));
    }

    void busyCartIsNotFinishedTwice()
    {
        CheckoutShop shop;
        PosCart cart(*shop.db, shop.clock);
        shop.fill(cart);
        // Puts the cart in the state it has while another finish is under way, such as after a
        // second press of the button. The cart and payment are otherwise good, so the mark alone
        // causes the refusal.
        cart.setFinishing(true);
        const auto result = PosCheckout(*shop.db, shop.uuids, shop.clock)
                                .finish(cart, shop.company(), pay({{QStringLiteral("cash"), 52000, std::nullopt}}),
                                        std::nullopt);
        QVERIFY(result.isFailure());
        QCOMPARE(shop.count(QStringLiteral("sales")), qint64(0));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The variable is set only in the environment given to the child, so a normal start finds it
    // empty and runs the tests. It is read before Qt Test starts; otherwise the child would run
    // the whole suite and start children of its own.
    const QString salePath = qEnvironmentVariable("KORVANE_SALE_CHILD");
    if (!salePath.isEmpty())
        return saleChild(salePath);
    TestPosCheckout test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_pos_checkout.moc"
