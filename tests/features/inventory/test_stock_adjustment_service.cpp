/*
 * Checks manual stock adjustments from the request to the rows they leave behind. Each test builds
 * a Shop and an InventoryLedger over the same database, and StockAdjustmentService works through
 * that ledger, so a sale made directly on the ledger and an adjustment see the same balance.
 * Quantities are in thousandths: 1500 is one and a half. An accepted change is checked by its
 * movement and resulting balance, a refused one by its message and the absence of movements.
 */
#include "features/inventory/domain/stock_adjustment_service.h"
#include "features/warehouses/domain/warehouse_service.h"
#include "features/support/shop_fixture.h"
#include "features/support/stock_moves.h"

#include <QtTest>

using namespace korvane;
using korvane::test::Shop;

// Lets the enum be used as a column type in the test tables and be read back by QFETCH. The macro
// has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(korvane::StockAdjustmentOperation)

namespace {

const QString kP1 = QStringLiteral("p-1");

// Gives a complete, valid request for p-1 with a reason filled in. It is returned by value, so a
// test can overwrite a single field, such as reason or userId, and know that nothing else differs.
StockAdjustment adjustmentOf(const Shop &shop, StockAdjustmentOperation operation, qint64 milli,
                             bool allowNegative = false)
{
    return {.companyId = shop.companyId,
            .deviceId = shop.deviceId,
            .productId = kP1,
            .warehouseId = shop.warehouseId,
            .userId = shop.userId,
            .operation = operation,
            .quantityMilli = milli,
            .reason = QStringLiteral("Contagem de prateleira"),
            .allowNegative = allowNegative};
}

} // namespace

class TestStockAdjustmentService : public QObject {
    Q_OBJECT

private slots:
    void operations_data()
    {
        // Having no balance row differs from a balance of 0: the first checks that the service
        // copes with a product never stocked in this warehouse.
        QTest::addColumn<qint64>("balance"); // -1: no balance row
        QTest::addColumn<StockAdjustmentOperation>("operation");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<bool>("allowNegative");
        QTest::addColumn<qint64>("moved"); // 0: nothing moved
        QTest::addColumn<QString>("refusal");
        using Op = StockAdjustmentOperation;
        // For "set" the quantity is the target, not the change: 10000 wanted minus 12000 held
        // gives a movement of -2000.
        QTest::newRow("set 10 over 12") << qint64(12000) << Op::set << qint64(10000) << false << qint64(-2000) << "";
        // Nothing to change is a success, not a refusal, but it must not leave a movement of zero
        // in the history.
        QTest::newRow("set to what is held") << qint64(12000) << Op::set << qint64(12000) << false << qint64(0) << "";
        // A missing balance counts as zero, so the whole target of 4500 becomes the movement.
        QTest::newRow("set without a balance row") << qint64(-1) << Op::set << qint64(4500) << false << qint64(4500)
                                                   << "";
        // The target itself is refused here, before any question of whether enough stock is held.
        QTest::newRow("set below zero") << qint64(1000) << Op::set << qint64(-1) << false << qint64(0)
                                        << "A quantidade não pode ser negativa.";
        QTest::newRow("add one and a half") << qint64(0) << Op::add << qint64(1500) << false << qint64(1500) << "";
        QTest::newRow("remove two") << qint64(5000) << Op::remove << qint64(2000) << false << qint64(-2000) << "";
        // Taking 3000 from 1000 would leave -2000, which is refused unless the request allows it.
        // In the next row it is allowed, and the full 3000 is taken, not just the 1000 on hand.
        QTest::newRow("remove beyond the stock") << qint64(1000) << Op::remove << qint64(3000) << false << qint64(0)
                                                 << "Stock insuficiente para concluir a operação.";
        QTest::newRow("remove beyond, negative allowed") << qint64(1000) << Op::remove << qint64(3000) << true
                                                         << qint64(-3000) << "";
        QTest::newRow("add nothing") << qint64(1000) << Op::add << qint64(0) << false << qint64(0)
                                     << "Informe uma quantidade maior que zero.";
    }
    void operations()
    {
        QFETCH(qint64, balance);
        QFETCH(StockAdjustmentOperation, operation);
        QFETCH(qint64, quantity);
        QFETCH(bool, allowNegative);
        QFETCH(qint64, moved);
        QFETCH(QString, refusal);
        Shop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        // Several rows use fractions such as 4500 and 1500. A product counted in whole pieces
        // would refuse them for that reason and hide the rule each row is about.
        shop.sellByWeight(kP1);
        if (balance >= 0)
            shop.setBalance(kP1, shop.warehouseId, balance);
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        const auto result = StockAdjustmentService(*shop.db, ledger)
                                .adjust(adjustmentOf(shop, operation, quantity, allowNegative));
        // Read before the branch because both outcomes need it: a refusal must leave the table
        // empty, a success at most one row.
        const auto movements = shop.db->selectRows(shop.db->inventoryMovements());
        if (!refusal.isEmpty()) {
            QVERIFY(result.isFailure());
            QCOMPARE(result.failure().message(), refusal);
            QVERIFY(movements.empty());
            return;
        }
        QVERIFY(result.isSuccess());
        // moved tells the caller whether a movement was written, which success alone does not say.
        QCOMPARE(result.value().moved, moved != 0);
        QCOMPARE(movements.size(), size_t(moved != 0 ? 1 : 0));
        // Turns the -1 marker into the zero that a missing row stands for; the 4500 case then
        // expects 0 + 4500.
        const qint64 before = std::max<qint64>(balance, 0);
        QCOMPARE(result.value().balanceMilli, before + moved);
        if (moved != 0) {
            // The type follows the sign of the change, not the operation asked for: setting 10
            // over 12 is recorded as adjustmentOut with -2000.
            QCOMPARE(movements[0].quantityMilli, moved);
            QCOMPARE(movements[0].movementType,
                     moved < 0 ? QStringLiteral("adjustmentOut") : QStringLiteral("adjustmentIn"));
            QCOMPARE(movements[0].reason, std::optional<QString>(QStringLiteral("Contagem de prateleira")));
        }
    }

    // A quantity finer than the product's unit, or no reason, is refused in
    // its own words and moves nothing: stock counted in pieces stays whole.
    void refusalsSayWhatIsWrong_data()
    {
        // The first two rows show that a product without a unit is treated as counted in whole
        // pieces, the same as a unit with 0 decimals.
        QTest::addColumn<int>("unitDecimals"); // -1: no unit
        QTest::addColumn<StockAdjustmentOperation>("operation");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("refusal"); // empty: moved
        using Op = StockAdjustmentOperation;
        const QString whole = QStringLiteral("Esta unidade aceita apenas quantidades inteiras.");
        const QString shelf = QStringLiteral("Contagem");
        QTest::newRow("add 1,5 pieces") << -1 << Op::add << qint64(1500) << shelf << whole;
        QTest::newRow("remove half a piece") << -1 << Op::remove << qint64(500) << shelf << whole;
        QTest::newRow("set 100,5 pieces") << 0 << Op::set << qint64(100500) << shelf << whole;
        QTest::newRow("add 2 pieces") << 0 << Op::add << qint64(2000) << shelf << "";
        // 1250 is 1.25, one decimal too many for this unit, while 1200 in the next row is 1.2 and
        // fits. The message names the number of decimals the unit allows.
        QTest::newRow("two decimals of a one-decimal unit") << 1 << Op::add << qint64(1250) << shelf
                                                            << "Informe até 1 casa decimal.";
        QTest::newRow("one decimal of a one-decimal unit") << 1 << Op::add << qint64(1200) << shelf << "";
        // Two spaces count as no reason at all; the quantity is valid, so only the reason can
        // cause the refusal.
        QTest::newRow("no reason") << 0 << Op::add << qint64(2000) << "  " << "Informe o motivo do ajuste.";
    }
    void refusalsSayWhatIsWrong()
    {
        QFETCH(int, unitDecimals);
        QFETCH(StockAdjustmentOperation, operation);
        QFETCH(qint64, quantity);
        QFETCH(QString, reason);
        QFETCH(QString, refusal);
        Shop shop;
        shop.addProduct(kP1, QStringLiteral("Caneta Azul"));
        // 99 in stock is enough for every removal in the table, so a refusal cannot be due to a
        // shortage.
        shop.setBalance(kP1, shop.warehouseId, 99000);
        // The unit has to exist and be linked to the product before adjust runs, since the allowed
        // decimals are reached through the product's unit_id. With -1 both steps are skipped and
        // the product keeps no unit.
        if (unitDecimals >= 0) {
            shop.db->execute(QStringLiteral("INSERT INTO units (id, created_at, updated_at, device_id, company_id, "
                                            "code, name, decimal_places) VALUES ('unit-1', 1, 1, ?, ?, 'UN', "
                                            "'Unidade', ?)"),
                             {shop.deviceId, shop.companyId, qint64(unitDecimals)});
            shop.db->execute(QStringLiteral("UPDATE products SET unit_id = 'unit-1' WHERE id = ?"), {kP1});
        }
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        StockAdjustment adjustment = adjustmentOf(shop, operation, quantity);
        adjustment.reason = reason;
        const auto result = StockAdjustmentService(*shop.db, ledger).adjust(adjustment);
        if (refusal.isEmpty()) {
            QVERIFY(result.isSuccess());
            QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(1));
            return;
        }
        // Besides the wording, the failure must be of the validation kind, which marks it as
        // something the user can correct in the form.
        QCOMPARE(result.failure().message(), refusal);
        QVERIFY(result.failure().isValidation());
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(0));
        // Both halves are checked: no movement was written, and the balance did not change without
        // one.
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(99000));
    }

    // A sale made while the dialog was open: "set" works from the balance at
    // the moment of writing, so the sold units are not put back or taken twice.
    void setUsesTheBalanceAtTheMomentOfWriting()
    {
        Shop shop;
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        StockAdjustmentService adjustments(*shop.db, ledger);
        // There is no balance row yet, so this addition also creates the starting stock of 12.
        QVERIFY(adjustments.adjust(adjustmentOf(shop, StockAdjustmentOperation::add, 12000)).isSuccess());
        // The dialog shows 12; meanwhile 2 are sold.
        QVERIFY(ledger.move(test::stockMove(shop, kP1, -2000, InventoryMovementType::sale)).isSuccess());
        // By now 10 are held, so reaching 11 takes +1000. Working from the 12 on screen would give
        // -1000 and end at 9, taking sold units off a second time.
        const auto set = adjustments.adjust(adjustmentOf(shop, StockAdjustmentOperation::set, 11000));
        QVERIFY(set.isSuccess());
        QCOMPARE(set.value().balanceMilli, qint64(11000));
        QCOMPARE(shop.balance(kP1), std::optional<qint64>(11000));
        // Ordering by rowid finds the row written last, which is the one made by "set", without
        // depending on the movements having different times.
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT quantity_milli FROM inventory_movements "
                                                      "ORDER BY rowid DESC LIMIT 1"))
                     .at(0)
                     .toInteger(),
                 qint64(1000));
    }

    // The movement records the user and warehouse the screen passes: the
    // signed-in user (not the first active one) and, preselected, the
    // primary warehouse (not the first active row in storage order).
    void recordsTheSignedInUserAndOffersThePrimaryWarehouseFirst()
    {
        Shop shop;
        // A second user next to the shop's own: if the service picked a user itself instead of
        // using the one in the request, the checks at the end would find the wrong id.
        shop.db->insert(shop.db->users(),
                        UsersCompanion::insert(QStringLiteral("user-2"), test::kShopTime, test::kShopTime,
                                               shop.deviceId, shop.companyId, QStringLiteral("role-1"),
                                               QStringLiteral("Bruno"), QStringLiteral("bruno")));
        // Rows a synchronised shop can hold: a deleted warehouse still flagged
        // active, and two active ones, the primary not first by code or storage.
        shop.addWarehouse(QStringLiteral("wh-deleted"), QStringLiteral("A00"));
        shop.db->execute(QStringLiteral("UPDATE warehouses SET deleted_at = 1 WHERE id = 'wh-deleted'"));
        shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"));
        // The primary warehouse is kept as a small JSON value under this key. InsertOrReplace
        // makes the row take effect whether or not the setting already exists.
        shop.db->insert(shop.db->appSettings(),
                        AppSettingsCompanion::insert(WarehouseService::kPrimarySetting, QStringLiteral("{\"id\":\"wh-b\"}"),
                                                     test::kShopTime),
                        InsertMode::InsertOrReplace);
        shop.addProduct(kP1, QStringLiteral("Arroz"));
        InventoryLedger ledger(*shop.db, AlertRefresher::none(), shop.uuids, shop.clock);
        StockAdjustmentService adjustments(*shop.db, ledger);

        // The final false keeps this warehouse out of the choices when the second argument of
        // warehouseChoices is true, and lets it in when that is false.
        shop.addWarehouse(QStringLiteral("wh-depot"), QStringLiteral("A05"), false);
        // Expects the primary first although its code and storage order would put it later, and
        // the deleted warehouse nowhere.
        const auto choices = adjustments.warehouseChoices(shop.companyId, true);
        QCOMPARE(choices.size(), size_t(2));
        QCOMPARE(choices[0].id, QStringLiteral("wh-b"));
        QCOMPARE(choices[1].id, shop.warehouseId);
        // The wider list adds only wh-depot. The deleted warehouse stays out here too, and the
        // primary still comes first.
        const auto all = adjustments.warehouseChoices(shop.companyId, false);
        QCOMPARE(all.size(), size_t(3));
        QCOMPARE(all[0].id, QStringLiteral("wh-b"));
        QCOMPARE(all[2].id, QStringLiteral("wh-depot"));

        auto adjustment = adjustmentOf(shop, StockAdjustmentOperation::add, 1000);
        // Both fields are changed from the helper's defaults, so finding user-2 and wh-b in the
        // movement proves that they came from the request.
        adjustment.userId = QStringLiteral("user-2");
        adjustment.warehouseId = choices[0].id;
        QVERIFY(adjustments.adjust(adjustment).isSuccess());
        const auto movement = shop.db->selectRows(shop.db->inventoryMovements()).at(0);
        QCOMPARE(movement.userId, std::optional<QString>(QStringLiteral("user-2")));
        QCOMPARE(movement.warehouseId, QStringLiteral("wh-b"));
        // The adjustment also leaves an audit entry, and it must name the same user as the
        // movement.
        QCOMPARE(shop.db->selectSingle(QStringLiteral("SELECT user_id FROM audit_logs")).at(0).toText(),
                 QStringLiteral("user-2"));
    }
};

QTEST_GUILESS_MAIN(TestStockAdjustmentService)
#include "test_stock_adjustment_service.moc"
