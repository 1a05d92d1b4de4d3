/*
 * Drives stock counts through a shop database from start to approval and checks what each step
 * leaves behind. A count takes its lines when it is created, the lines then receive counted
 * quantities, and approval turns the differences into ledger movements. Products and opening stock
 * therefore have to exist before `start()`, and the quantities before `approve()`. Each test
 * builds its own shop, so no state passes between tests, and results are read back partly through
 * the service and partly by SQL. Quantities are whole thousandths of a unit: 7000 is 7.
 */
#include "features/inventory/domain/stock_count_service.h"
#include "features/support/shop_fixture.h"
#include "features/support/stock_moves.h"

#include <QtTest>

using namespace korvane;
using korvane::test::Shop;

namespace {

const QString kP1 = QStringLiteral("p-1");
const QString kP2 = QStringLiteral("p-2");

// The `Shop` base is constructed before the members, so `db`, `uuids` and `clock` already exist
// when the ledger and the count service are built on them. Both work on the same connection, which
// lets a test mix ledger moves and count steps freely.
class CountShop : public Shop {
public:
    CountShop() : ledger(*db, AlertRefresher::none(), uuids, clock), counts(*db, uuids, ledger, clock) {}

    // `milli` carries the sign: positive brings stock in, and a sale is passed as a negative
    // number. A failing QVERIFY returns from this helper only; the test is marked failed, but the
    // caller goes on with its next line.
    void move(const QString &product, qint64 milli, InventoryMovementType type = InventoryMovementType::purchase)
    {
        QVERIFY(ledger.move(test::stockMove(*this, product, milli, type)).isSuccess());
    }

    // A refused creation gives a null string instead of stopping the test, so a caller that needs
    // the count must check `isEmpty()` itself.
    QString start()
    {
        const auto created = counts.create({.companyId = companyId,
                                            .deviceId = deviceId,
                                            .userId = userId,
                                            .warehouseId = warehouseId});
        return created.isSuccess() ? created.value() : QString();
    }

    // `count()` and `countTyped()` take the id of a count line, not of a product, so tests look
    // the line up here by count and product.
    QString itemOf(const QString &countId, const QString &product)
    {
        return db->selectSingle(
                     QStringLiteral("SELECT id FROM stock_count_items WHERE stock_count_id = ? AND product_id = ?"),
                     {countId, product})
            .at(0)
            .toText();
    }

    // Reads the column itself to keep NULL apart from 0: `nullopt` means nobody has counted the
    // line, while 0 means it was counted and nothing was found.
    std::optional<qint64> counted(const QString &itemId)
    {
        const SqlValue v = db->selectSingle(
                                 QStringLiteral("SELECT counted_quantity_milli FROM stock_count_items WHERE id = ?"),
                                 {itemId})
                               .at(0);
        return v.isNull() ? std::nullopt : std::optional<qint64>(v.toInteger());
    }

    // Reads the stored row without going through the service, so a refused approval is judged by
    // what the database holds.
    QString status(const QString &countId)
    {
        return db->selectSingle(QStringLiteral("SELECT status FROM stock_counts WHERE id = ?"), {countId})
            .at(0)
            .toText();
    }

    // Members are built in the order they are declared. `counts` receives `ledger` in its
    // constructor, so the ledger has to stay above it.
    InventoryLedger ledger;
    StockCountService counts;
};

} // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in `_data` is not a test: it
// fills the table of rows for the slot of the same name, which then runs once per row.
class TestStockCountService : public QObject {
    Q_OBJECT

private slots:
    // Three products are added and two lines are expected: the deleted one is left out, while the
    // one that does not track stock still gets a line, with a balance of 0.
    void startTakesEveryLiveProductWithItsBalance()
    {
        CountShop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        shop.addProduct(kP2, QStringLiteral("Feijão"), /*trackStock=*/false);
        shop.addProduct(QStringLiteral("p-gone"), QStringLiteral("Antigo"));
        // The deletion only marks the row, which stays in the table, so creating a count has to
        // filter on `deleted_at` to leave this product out.
        shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = 'p-gone'"));
        shop.move(kP1, 7000);
        const QString id = shop.start();
        QVERIFY(!id.isEmpty());

        const auto header = shop.counts.header(id);
        QVERIFY(header);
        QCOMPARE(header->count.status, QStringLiteral("draft"));
        QCOMPARE(header->count.createdBy, shop.userId);
        // Nothing has been counted yet, so the number of lines and the number of uncounted lines
        // are equal.
        QCOMPARE(header->lineCount, qint64(2));
        QCOMPARE(header->uncountedCount, qint64(2));
        const auto lines = shop.counts.lines(id);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0].productName, QStringLiteral("Arroz"));
        QCOMPARE(lines[0].systemQuantityMilli, qint64(7000));
        QCOMPARE(lines[1].systemQuantityMilli, qint64(0));
        QVERIFY(!lines[1].countedQuantityMilli);
        // Pages follow on from the last position.
        const auto rest = shop.counts.lines(id, lines[0].position, 10);
        // The position passed in is excluded: asking for up to 10 lines after the first one's
        // position returns just the second. Were it included, the last line of a page would show
        // again on the next.
        QCOMPARE(rest.size(), size_t(1));
        QCOMPARE(rest[0].productId, kP2);
        QVERIFY(!shop.counts.header(QStringLiteral("no-such-count")));
    }

    // What the user typed is read as a quantity or refused; it never
    // becomes 0, which approval would book as the whole stock gone.
    void typedCountIsAQuantityOrRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byWeight");
        QTest::addColumn<qint64>("stored"); // -1: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("letters") << "doze" << true << qint64(-1) << "Quantidade inválida.";
        QTest::newRow("empty") << "" << true << qint64(-1) << "Quantidade inválida.";
        QTest::newRow("negative") << "-2" << true << qint64(-1) << "Quantidade inválida.";
        // 1,0005 would be 1000.5 thousandths, which a whole number of thousandths cannot hold. It
        // is refused instead of rounded, with a message of its own.
        QTest::newRow("four decimals") << "1,0005" << true << qint64(-1) << "Informe até 3 casas decimais.";
        // The comma is the decimal sign: 1,25 becomes 1250 thousandths.
        QTest::newRow("decimal comma") << "1,25" << true << qint64(1250) << "";
        // A typed 0 is a real count and is stored as 0, unlike the empty text above, which is
        // refused.
        QTest::newRow("zero") << "0" << true << qint64(0) << "";
        // The text is a well-formed number and would pass for a product sold by weight; the
        // product's unit is what refuses it.
        QTest::newRow("a fraction of a whole unit") << "1,5" << false << qint64(-1)
                                                    << "Esta unidade aceita apenas quantidades inteiras.";
        QTest::newRow("whole units") << "12" << false << qint64(12000) << "";
    }
    void typedCountIsAQuantityOrRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byWeight);
        QFETCH(qint64, stored);
        QFETCH(QString, message);
        CountShop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        // Products take whole quantities unless this is called, as the "1,5" row shows. The
        // malformed texts run with weight allowed, so their refusal cannot come from the
        // whole-unit rule.
        if (byWeight)
            shop.sellByWeight(kP1);
        const QString id = shop.start();
        const QString item = shop.itemOf(id, kP1);
        const auto result = shop.counts.countTyped(item, typed);
        // No accepted count is below zero, so a negative `stored` can mark the rows that expect a
        // refusal.
        if (stored < 0) {
            QVERIFY(result.isFailure());
            QVERIFY(result.failure().isValidation());
            QCOMPARE(result.failure().message(), message);
            // The line must still be uncounted after the refusal, so a later approval is held back
            // by it instead of booking a wrong quantity.
            QCOMPARE(shop.counted(item), std::nullopt);
        } else {
            QVERIFY(result.isSuccess());
            QCOMPARE(shop.counted(item), std::optional<qint64>(stored));
        }
    }

    // `count()` takes thousandths directly and no text is parsed on the way, so it needs its own
    // check for negatives. The value used is -1, the nearest one below zero, and the 3000 counted
    // earlier has to survive the refusal.
    void negativeCountIsRefused()
    {
        CountShop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        const QString item = shop.itemOf(shop.start(), kP1);
        QVERIFY(shop.counts.count(item, 3000).isSuccess());
        const auto result = shop.counts.count(item, -1);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), StockCountService::kNegativeMessage);
        QCOMPARE(shop.counted(item), std::optional<qint64>(3000));
    }

    // Snapshot 10 units, 2 sold during the count. A line counted after the
    // sale is measured against the balance at that moment, so the sale is not
    // deducted a second time; a line counted before the sale keeps the sale.
    void approvalPostsCountedMinusTheBalanceCountedAgainst_data()
    {
        QTest::addColumn<bool>("countedBeforeSale");
        QTest::addColumn<qint64>("counted");
        QTest::addColumn<qint64>("posted"); // 0: no movement
        QTest::addColumn<qint64>("finalBalance");
        // The sale leaves 8000 and the line is counted against that: 8000 - 8000 = 0, so nothing
        // is posted.
        QTest::newRow("counted 8 after the sale") << false << qint64(8000) << qint64(0) << qint64(8000);
        // Counted against the 8000 left by the sale: 10000 - 8000 = +2000, which brings the
        // balance back to 10000.
        QTest::newRow("counted 10 after the sale") << false << qint64(10000) << qint64(2000) << qint64(10000);
        // Counted against the 10000 held before the sale: the difference is 0, and the later sale
        // alone takes the balance to 8000.
        QTest::newRow("counted 10 before the sale") << true << qint64(10000) << qint64(0) << qint64(8000);
        // Counted against 10000: 9000 - 10000 = -1000. Posted on top of the sale, it gives 8000 -
        // 1000 = 7000, not the 9000 that was counted.
        QTest::newRow("counted 9 before the sale") << true << qint64(9000) << qint64(-1000) << qint64(7000);
    }
    void approvalPostsCountedMinusTheBalanceCountedAgainst()
    {
        QFETCH(bool, countedBeforeSale);
        QFETCH(qint64, counted);
        QFETCH(qint64, posted);
        QFETCH(qint64, finalBalance);
        CountShop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        shop.move(kP1, 10000);
        const QString id = shop.start();
        const QString item = shop.itemOf(id, kP1);
        // The sale is the same in every row; only the side of it on which the line is counted
        // changes, and with it the balance the line is measured against.
        if (countedBeforeSale)
            QVERIFY(shop.counts.count(item, counted).isSuccess());
        shop.move(kP1, -2000, InventoryMovementType::sale);
        if (!countedBeforeSale)
            QVERIFY(shop.counts.count(item, counted).isSuccess());

        QVERIFY(shop.counts.approve(id, QStringLiteral("user-approver")).isSuccess());
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(finalBalance));
        // Approval writes the count's id as the reference of its movements, so this query leaves
        // out the opening purchase and the sale.
        const auto moves = shop.db->selectRows(shop.db->inventoryMovements(), QStringLiteral("WHERE reference_id = ?"),
                                               {id});
        // A zero difference writes no row at all, not a movement of 0.
        QCOMPARE(moves.size(), size_t(posted == 0 ? 0 : 1));
        if (posted != 0) {
            QCOMPARE(moves[0].quantityMilli, posted);
            QCOMPARE(moves[0].movementType, posted < 0 ? QStringLiteral("adjustmentOut") : QStringLiteral("adjustmentIn"));
            // The reason carries the count's document number, which lets a reader of the stock
            // history find the count behind an adjustment.
            QCOMPARE(moves[0].reason, std::optional<QString>(QStringLiteral("Inventário INV-2025-000001-DEVI")));
            // The approver differs from the user who started the count, so this shows that the
            // movement records the user given to `approve()`.
            QCOMPARE(moves[0].userId, std::optional<QString>(QStringLiteral("user-approver")));
        }
        const auto header = shop.counts.header(id);
        QCOMPARE(header->count.status, QStringLiteral("approved"));
        // The expected time goes through whole seconds first, so any finer part of the fixture's
        // time cannot make the comparison fail.
        QCOMPARE(header->count.approvedAt, std::optional<Timestamp>(Timestamp::fromSeconds(test::kShopTime.sqlSeconds())));
    }

    // One line is counted and one is not. Had the counted line been posted by itself, its balance
    // would have dropped from 5000 to 4000; it must stay at 5000 and the count must stay a draft.
    void approvalNeedsEveryLineCountedAndChangesNothingOtherwise()
    {
        CountShop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        shop.addProduct(kP2, QStringLiteral("Feijão"));
        shop.move(kP1, 5000);
        const QString id = shop.start();
        QVERIFY(shop.counts.count(shop.itemOf(id, kP1), 4000).isSuccess());
        const auto result = shop.counts.approve(id, shop.userId);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), StockCountService::kApproveFailedMessage);
        QCOMPARE(result.failure().causeText(), StockCountService::kUncountedCause);
        QCOMPARE(shop.status(id), QStringLiteral("draft"));
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(5000));
    }

    // A difference the ledger refuses undoes the lines posted before it.
    void aRefusedDifferenceUndoesTheWholeApproval()
    {
        CountShop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        shop.addProduct(kP2, QStringLiteral("Feijão"));
        shop.move(kP1, 5000);
        shop.move(kP2, 5000);
        const QString id = shop.start();
        // 6000 against 5000 is a difference of +1000, which the ledger would accept by itself.
        QVERIFY(shop.counts.count(shop.itemOf(id, kP1), 6000).isSuccess());
        QVERIFY(shop.counts.count(shop.itemOf(id, kP2), 1000).isSuccess()); // -4000 against 5000
        shop.move(kP2, -4500, InventoryMovementType::sale);                // leaves 500
        // Taken after the opening moves and the sale, so any change in this number can come only
        // from the approval.
        const qint64 movesBefore = shop.count(QStringLiteral("inventory_movements"));

        // The second product's -4000 meets a balance of 500 and would leave -3500, which the
        // ledger refuses. The first product's +1000 must not remain either, so its balance has to
        // read 5000 and not 6000.
        const auto result = shop.counts.approve(id, shop.userId);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), StockCountService::kApproveFailedMessage);
        QCOMPARE(result.failure().causeText(), InventoryLedger::kInsufficientMessage);
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(5000));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), movesBefore);
        QCOMPARE(shop.status(id), QStringLiteral("draft"));
    }

    // A double click or a second computer on the file: the second approval
    // posts nothing, and an approved count's lines stay as posted.
    void anApprovedCountIsClosed()
    {
        CountShop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        shop.move(kP1, 5000);
        const QString id = shop.start();
        const QString item = shop.itemOf(id, kP1);
        // 7000 against 5000 makes one movement of +2000. Posting it a second time would show as a
        // balance of 9000.
        QVERIFY(shop.counts.count(item, 7000).isSuccess());
        QVERIFY(shop.counts.approve(id, shop.userId).isSuccess());

        UuidGenerator uuids(shop.clock);
        // A second connection to the same file plays the part of the other computer. It gets its
        // own ledger and service because both are bound to the connection they are built on.
        auto other = AppDatabase::openFile(shop.db->path());
        InventoryLedger otherLedger(*other, AlertRefresher::none(), uuids, shop.clock);
        const auto again = StockCountService(*other, uuids, otherLedger, shop.clock).approve(id, shop.userId);
        QVERIFY(again.isFailure());
        QCOMPARE(again.failure().causeText(), StockCountService::kNotDraftCause);
        // The connection that made the approval is refused too, so the rule does not depend on
        // which one asks.
        QVERIFY(shop.counts.approve(id, shop.userId).isFailure());
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(7000));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements"), QStringLiteral("reference_id = ?"), {id}), qint64(1));

        // Changing the line now would leave it disagreeing with the movement already posted from
        // it, so the 7000 has to stay.
        const auto recount = shop.counts.count(item, 1000);
        QVERIFY(recount.isFailure());
        QCOMPARE(recount.failure().message(), StockCountService::kClosedMessage);
        QCOMPARE(shop.counted(item), std::optional<qint64>(7000));
    }

    // With no products there are no lines, so no line is left uncounted and approval goes through.
    // The count is closed like any other, without touching the ledger.
    void aCountWithoutLinesApprovesAndPostsNothing()
    {
        CountShop shop;
        const QString id = shop.start();
        QCOMPARE(shop.counts.header(id)->lineCount, qint64(0));
        QVERIFY(shop.counts.approve(id, shop.userId).isSuccess());
        QCOMPARE(shop.status(id), QStringLiteral("approved"));
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(0));
    }

    void aRefusedCountUsesNoNumber()
    {
        CountShop shop;
        // The shop has a product, so a creation that failed halfway could leave a line behind;
        // both tables are checked for that below.
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        // A warehouse that is not there: the count fails whole, its number with it.
        const auto refused = shop.counts.create({.companyId = shop.companyId,
                                                 .deviceId = shop.deviceId,
                                                 .userId = shop.userId,
                                                 .warehouseId = QStringLiteral("nowhere")});
        QVERIFY(refused.isFailure());
        QCOMPARE(refused.failure().message(), StockCountService::kCreateFailedMessage);
        QCOMPARE(shop.count(QStringLiteral("stock_counts")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("stock_count_items")), qint64(0));

        // The next count that succeeds must get number 000001, which shows that the refused
        // attempt did not use it up.
        const QString id = shop.start();
        QVERIFY(!id.isEmpty());
        const QString number =
            shop.db->selectSingle(QStringLiteral("SELECT document_number FROM stock_counts WHERE id = ?"), {id})
                .at(0)
                .toText();
        // Only the prefix and the running number are checked here, so the test does not depend on
        // what follows them.
        QVERIFY2(number.startsWith(QStringLiteral("INV-")) && number.contains(QStringLiteral("-000001-")),
                 qPrintable(number));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The `.moc` include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStockCountService)
#include "test_stock_count_service.moc"
