/*
 * Checks how a shop's warehouses are created, edited, switched on and off and deleted, and which
 * one counts as the primary. The answer rests on two pieces of state that have to agree: the
 * active flag on the warehouse rows and a setting holding JSON such as {"id":"wh-b"}. The helpers
 * write and read both directly in the database, so that a test can set up states the service
 * itself would not leave behind. The service's edits take a loaded Warehouse, so a test loads the
 * row again afterwards to see the new values.
 */
#include "features/warehouses/domain/warehouse_service.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::Shop;

namespace {

// Dereferences the result, so the id must exist. Deleted rows are not filtered out, which lets the
// deletion tests look at a row after it was marked as deleted.
Warehouse load(Shop &shop, const QString &id)
{
    return *shop.db->selectRow(shop.db->warehouses(), QStringLiteral("WHERE id = ?"), {id});
}

// Stores the text as given, without checking it, so that tests can plant broken JSON. An existing
// value is replaced.
void setSetting(Shop &shop, const QString &value)
{
    shop.db->insert(shop.db->appSettings(),
                    AppSettingsCompanion::insert(WarehouseService::kPrimarySetting, value, test::kShopTime),
                    InsertMode::InsertOrReplace);
}

// No value means that the row is missing, which is how the tests see that the service has
// forgotten the setting. Otherwise the raw JSON text comes back.
std::optional<QString> setting(Shop &shop)
{
    const auto row = shop.db->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"),
                                          {WarehouseService::kPrimarySetting});
    return row ? std::optional<QString>(row->at(0).toText()) : std::nullopt;
}

// wh-main (A01), active, plus B (B02) and C (C03), inactive: a shop keeps
// one active warehouse.
void threeWarehouses(Shop &shop)
{
    shop.addWarehouse(QStringLiteral("wh-b"), QStringLiteral("B02"), false);
    shop.addWarehouse(QStringLiteral("wh-c"), QStringLiteral("C03"), false);
}

// Sorted by id, so the result can be compared with a fixed list.
QStringList activeIds(Shop &shop)
{
    QStringList ids;
    for (const ResultRow &row : shop.db->select(QStringLiteral("SELECT id FROM warehouses WHERE active = 1 ORDER BY id")))
        ids << row.at(0).toText();
    return ids;
}

} // namespace

// Each test starts from a Shop of its own with one active warehouse; most add two inactive ones
// through threeWarehouses.
class TestWarehouseService : public QObject {
    Q_OBJECT

private slots:
    void primaryFollowsSettingOrTheOnlyActiveOne_data()
    {
        QTest::addColumn<QString>("settingValue"); // empty: no setting
        // Names a change made to the database before the question is asked; empty leaves the three
        // warehouses as they were added.
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("no setting") << "" << "" << "wh-main";
        QTest::newRow("setting names the active one") << "{\"id\":\"wh-b\"}" << "only-b" << "wh-b";
        // A setting that cannot be used is passed over, and the only active warehouse is taken.
        // The rows from here to "id not a string" reach that same answer by different ways of
        // being unusable.
        QTest::newRow("named warehouse inactive") << "{\"id\":\"wh-b\"}" << "" << "wh-main";
        QTest::newRow("named warehouse deleted") << "{\"id\":\"wh-b\"}" << "delete-b" << "wh-main";
        QTest::newRow("named warehouse of another company") << "{\"id\":\"wh-x\"}" << "other-company" << "wh-main";
        QTest::newRow("named warehouse missing") << "{\"id\":\"gone\"}" << "" << "wh-main";
        // The bare id is not enough: the value has to be a JSON object with a string under "id".
        QTest::newRow("not JSON") << "wh-b" << "" << "wh-main";
        QTest::newRow("not an object") << "[\"wh-b\"]" << "" << "wh-main";
        QTest::newRow("id not a string") << "{\"id\":7}" << "" << "wh-main";
        // A file left with several active: no pick by code for the owner.
        QTest::newRow("several active, none named") << "" << "all-active" << "";
        // Here the setting alone decides, since the active flags do not single out one warehouse.
        QTest::newRow("several active, one named") << "{\"id\":\"wh-c\"}" << "all-active" << "wh-c";
        // With three active and no readable name there is nothing to decide by, so the answer is
        // none.
        QTest::newRow("several active, unreadable name") << "nonsense" << "all-active" << "";
    }
    void primaryFollowsSettingOrTheOnlyActiveOne()
    {
        QFETCH(QString, settingValue);
        QFETCH(QString, prepare);
        QFETCH(QString, expected);
        Shop shop;
        threeWarehouses(shop);
        if (!settingValue.isEmpty())
            setSetting(shop, settingValue);
        // In SQLite the comparison yields 1 or 0, so one statement switches wh-b on and all the
        // others off.
        if (prepare == QLatin1String("only-b"))
            shop.db->execute(QStringLiteral("UPDATE warehouses SET active = (id = 'wh-b')"));
        if (prepare == QLatin1String("all-active"))
            shop.db->execute(QStringLiteral("UPDATE warehouses SET active = 1"));
        if (prepare == QLatin1String("delete-b"))
            shop.db->execute(QStringLiteral("UPDATE warehouses SET deleted_at = 1 WHERE id = 'wh-b'"));
        if (prepare == QLatin1String("other-company")) {
            // The company goes in before the warehouse that belongs to it. The setting then names
            // a warehouse that exists, but not in the company being asked about.
            shop.db->insert(shop.db->companies(), CompaniesCompanion::insert(QStringLiteral("company-2"), test::kShopTime,
                                                                             test::kShopTime, shop.deviceId,
                                                                             QStringLiteral("Outra")));
            shop.db->insert(shop.db->warehouses(),
                            WarehousesCompanion::insert(QStringLiteral("wh-x"), test::kShopTime, test::kShopTime,
                                                        shop.deviceId, QStringLiteral("company-2"),
                                                        QStringLiteral("X"), QStringLiteral("X00")));
        }
        const auto primary = WarehouseService(*shop.db, shop.uuids, shop.clock).primary(shop.companyId);
        // An absent primary is turned into an empty string, which is how the rows write "none".
        QCOMPARE(primary ? primary->id : QString(), expected);
    }

    void primaryIsNoneWithoutActiveWarehouse()
    {
        Shop shop;
        WarehouseService service(*shop.db, shop.uuids, shop.clock);
        // The shop's single warehouse is switched off, so neither the setting nor an active row is
        // left to give an answer.
        service.deactivate(load(shop, shop.warehouseId));
        QVERIFY(!service.primary(shop.companyId));
    }

    void setPrimaryLeavesOnlyTheChosenActive()
    {
        Shop shop;
        threeWarehouses(shop);
        // Moves the clock one minute on, so that the rows written by setPrimary carry a time that
        // belongs to this call.
        shop.clock.advanceMillis(60000);
        WarehouseService service(*shop.db, shop.uuids, shop.clock);
        service.setPrimary(load(shop, QStringLiteral("wh-b")));

        const auto a = load(shop, shop.warehouseId);
        const auto b = load(shop, QStringLiteral("wh-b"));
        const auto c = load(shop, QStringLiteral("wh-c"));
        QVERIFY(!a.active && b.active && !c.active);
        // The warehouse that loses its place gets a new updatedAt but keeps its version; only the
        // chosen one goes from 1 to 2. Code that compares versions will not notice the switch-off.
        QCOMPARE(a.version, qint64(1));
        QCOMPARE(c.version, qint64(1));
        QCOMPARE(b.version, qint64(2));
        QCOMPARE(a.updatedAt.sqlSeconds(), qint64(1740824190));
        QCOMPARE(b.updatedAt.sqlSeconds(), qint64(1740824190));
        QCOMPARE(setting(shop), std::optional<QString>(QStringLiteral("{\"id\":\"wh-b\"}")));
        QCOMPARE(service.primary(shop.companyId)->id, QStringLiteral("wh-b"));
    }

    void deactivateForgetsOnlyItsOwnOrUnreadableSetting_data()
    {
        QTest::addColumn<QString>("settingValue");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("settingKept");
        // The setting is dropped when it names the warehouse being switched off.
        QTest::newRow("names the warehouse") << "{\"id\":\"wh-b\"}" << "wh-b" << false;
        QTest::newRow("names another") << "{\"id\":\"wh-c\"}" << "wh-b" << true;
        // Text that cannot be read is dropped as well, while a readable object without an id, as
        // in the next row, is left alone.
        QTest::newRow("unreadable") << "nonsense" << "wh-b" << false;
        QTest::newRow("object without id") << "{\"x\":1}" << "wh-b" << true;
    }
    void deactivateForgetsOnlyItsOwnOrUnreadableSetting()
    {
        QFETCH(QString, settingValue);
        QFETCH(QString, target);
        QFETCH(bool, settingKept);
        Shop shop;
        threeWarehouses(shop);
        setSetting(shop, settingValue);
        // wh-b is already inactive here, and deactivate still writes the row: the version goes up
        // by one all the same.
        const Warehouse before = load(shop, target);
        WarehouseService(*shop.db, shop.uuids, shop.clock).deactivate(before);
        const Warehouse after = load(shop, target);
        QVERIFY(!after.active);
        QCOMPARE(after.version, before.version + 1);
        QCOMPARE(setting(shop).has_value(), settingKept);
    }

    void updateTrimsAndUpperCasesCode()
    {
        Shop shop;
        threeWarehouses(shop);
        // The setting names the very warehouse being edited, the case in which a deactivation
        // would remove it.
        setSetting(shop, QStringLiteral("{\"id\":\"wh-b\"}"));
        WarehouseService service(*shop.db, shop.uuids, shop.clock);
        // The return value is the number of rows changed. The flag passed is false, as it already
        // was, so this must not count as a deactivation.
        QCOMPARE(service.updateWarehouse(load(shop, QStringLiteral("wh-b")), QStringLiteral("  Loja Baixa "),
                                         QStringLiteral(" lb-01 "), false),
                 1);
        const auto b = load(shop, QStringLiteral("wh-b"));
        QCOMPARE(b.name, QStringLiteral("Loja Baixa"));
        QCOMPARE(b.code, QStringLiteral("LB-01"));
        QVERIFY(!b.active);
        QCOMPARE(b.version, qint64(2));
        QCOMPARE(b.deviceId, shop.deviceId);
        QVERIFY(setting(shop)); // untouched: the flag changed nothing
    }

    // The edit's active flag keeps the shop at one active warehouse: on is
    // an activation, off a deactivation.
    void updateWithTheActiveFlagKeepsOneActive_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("activeAfter");
        QTest::addColumn<QString>("settingAfter"); // empty: none
        QTest::newRow("switch an inactive one on") << "wh-b" << true << QStringList{"wh-b"} << "{\"id\":\"wh-b\"}";
        // Switching the only active warehouse off leaves the shop with none: no other is picked in
        // its place, and the setting goes too.
        QTest::newRow("switch the active one off") << "wh-main" << false << QStringList{} << "";
        QTest::newRow("leave the active one on") << "wh-main" << true << QStringList{"wh-main"} << "{\"id\":\"wh-main\"}";
    }
    void updateWithTheActiveFlagKeepsOneActive()
    {
        QFETCH(QString, target);
        QFETCH(bool, active);
        QFETCH(QStringList, activeAfter);
        QFETCH(QString, settingAfter);
        Shop shop;
        threeWarehouses(shop);
        // Every row starts with the setting on wh-main, so the first row has to rewrite it, the
        // second to remove it and the third to keep it.
        setSetting(shop, QStringLiteral("{\"id\":\"wh-main\"}"));
        WarehouseService service(*shop.db, shop.uuids, shop.clock);
        QCOMPARE(service.updateWarehouse(load(shop, target), QStringLiteral("Nome"), QStringLiteral("N-1"), active), 1);
        QCOMPARE(activeIds(shop), activeAfter);
        QCOMPARE(setting(shop).value_or(QString()), settingAfter);
        // value(0) gives an empty string for an empty list, which matches the empty string used
        // when there is no primary.
        QCOMPARE(service.primary(shop.companyId) ? service.primary(shop.companyId)->id : QString(),
                 activeAfter.value(0));
    }

    void updateWithDuplicateCodeThrowsAndChangesNothing()
    {
        Shop shop;
        threeWarehouses(shop);
        WarehouseService service(*shop.db, shop.uuids, shop.clock);
        // "c03" becomes C03, the code of wh-c, so the write is refused by the database. The edit
        // also asks for activation, to prove that both parts are undone together.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, service.updateWarehouse(load(shop, QStringLiteral("wh-b")),
                                                                        QStringLiteral("B"), QStringLiteral("c03"),
                                                                        true));
        QCOMPARE(load(shop, QStringLiteral("wh-b")).code, QStringLiteral("B02"));
        // The activation it carried went with it.
        QCOMPARE(activeIds(shop), QStringList{shop.warehouseId});
        QVERIFY(!setting(shop));
    }

    void deleteWarehouseRefusals_data()
    {
        QTest::addColumn<QString>("use");
        QTest::addColumn<QString>("expected"); // empty: deleted
        const QString inUse = QStringLiteral("Este armazém possui stock ou operações. Desative-o em vez de apagar.");
        QTest::newRow("unused") << "" << "";
        // The row itself blocks the deletion, whatever its quantity: a balance of zero still ties
        // the warehouse to a product.
        QTest::newRow("balance row of zero") << "balance" << inUse;
        QTest::newRow("cash register") << "register" << inUse;
        QTest::newRow("transfer destination") << "transfer" << inUse;
        QTest::newRow("primary") << "primary" << "Selecione outro armazém principal antes de apagar este.";
    }
    void deleteWarehouseRefusals()
    {
        QFETCH(QString, use);
        QFETCH(QString, expected);
        Shop shop;
        threeWarehouses(shop);
        // The primary case needs the active warehouse as its target; the other cases use wh-b, so
        // that being primary cannot be the reason for the refusal.
        const QString target = use == QLatin1String("primary") ? shop.warehouseId : QStringLiteral("wh-b");
        if (use == QLatin1String("balance")) {
            shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
            shop.setBalance(QStringLiteral("p-1"), target, 0);
        } else if (use == QLatin1String("register")) {
            shop.db->insert(shop.db->cashRegisters(),
                            CashRegistersCompanion::insert(QStringLiteral("r"), test::kShopTime, test::kShopTime,
                                                           shop.deviceId, shop.companyId, target, QStringLiteral("C")));
        } else if (use == QLatin1String("transfer")) {
            shop.db->insert(shop.db->stockTransfers(),
                            StockTransfersCompanion::insert(QStringLiteral("t"), test::kShopTime, test::kShopTime,
                                                            shop.deviceId, shop.companyId, QStringLiteral("TRF-1"),
                                                            shop.warehouseId, target, shop.userId));
        }
        // The result is the text of the refusal; no value means that the warehouse was deleted.
        const auto refusal = WarehouseService(*shop.db, shop.uuids, shop.clock).deleteWarehouse(load(shop, target));
        const auto row = load(shop, target);
        if (expected.isEmpty()) {
            QVERIFY(!refusal);
            // Deleting keeps the row: it gets a deletion time, loses its active flag and moves to
            // version 2. A refused deletion leaves the version at 1.
            QVERIFY(row.deletedAt && !row.active);
            QCOMPARE(row.version, qint64(2));
        } else {
            QCOMPARE(refusal, std::optional<QString>(expected));
            QVERIFY(!row.deletedAt);
            QCOMPARE(row.version, qint64(1));
        }
    }

    void stockSummariesCountNonZeroBalances()
    {
        Shop shop;
        threeWarehouses(shop);
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.addProduct(QStringLiteral("p-2"), QStringLiteral("Feijão"));
        shop.addProduct(QStringLiteral("p-3"), QStringLiteral("Sal"));
        // 2500 and -500 both count and add up to 2000. The zero for p-3 is left out of the count,
        // which gives 2 products and not 3.
        shop.setBalance(QStringLiteral("p-1"), shop.warehouseId, 2500);
        shop.setBalance(QStringLiteral("p-2"), shop.warehouseId, -500);
        shop.setBalance(QStringLiteral("p-3"), shop.warehouseId, 0);
        shop.setBalance(QStringLiteral("p-1"), QStringLiteral("wh-b"), 0);
        shop.db->execute(QStringLiteral("UPDATE warehouses SET deleted_at = 1 WHERE id = 'wh-c'"));

        const auto summaries = WarehouseService(*shop.db, shop.uuids, shop.clock).stockSummaries(shop.companyId);
        QCOMPARE(summaries.size(), 2);
        // The extra parentheses keep the macro from splitting the braces at the comma.
        QCOMPARE(summaries.value(shop.warehouseId), (WarehouseStockSummary{2, 2000}));
        // A warehouse without stock still gets an entry, with zeros. The size check above matters,
        // because value() would also return something for a missing id.
        QCOMPARE(summaries.value(QStringLiteral("wh-b")), (WarehouseStockSummary{0, 0}));
        QVERIFY(!summaries.contains(QStringLiteral("wh-c")));
    }

    // New warehouses start inactive, so the shop keeps selling from its
    // active one; the code is stored trimmed and in upper case.
    void createWarehouseStartsInactive()
    {
        Shop shop;
        WarehouseService service(*shop.db, shop.uuids, shop.clock);
        const auto made = service.createWarehouse(shop.companyId, shop.deviceId, QStringLiteral("  Depósito "),
                                                  QStringLiteral(" dp-1 "));
        QVERIFY(made.isSuccess());
        const Warehouse w = load(shop, made.value());
        QCOMPARE(w.name, QStringLiteral("Depósito"));
        QCOMPARE(w.code, QStringLiteral("DP-1"));
        QVERIFY(!w.active);
        QCOMPARE(w.deviceId, shop.deviceId);
        // The shop goes on with its old primary, because the new warehouse is inactive and no
        // setting was written for it.
        QCOMPARE(service.primary(shop.companyId)->id, shop.warehouseId);
    }

    void createWarehouseRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name") << " " << "X1" << "Informe o nome e o código do armazém.";
        QTest::newRow("blank code") << "Depósito" << "  " << "Informe o nome e o código do armazém.";
        // The comparison is made on the upper-case code: "a01" meets the A01 of the shop's own
        // warehouse.
        QTest::newRow("code taken") << "Outro" << "a01" << "Já existe um armazém com este código.";
        // A deleted warehouse keeps its code, so the code cannot be used again.
        QTest::newRow("code of a deleted warehouse") << "Outro" << "z09" << "Já existe um armazém com este código.";
        // Too long for its column: not reported as a taken code.
        QTest::newRow("name too long") << QString(161, u'N') << "X1" << "Não foi possível criar o armazém.";
    }
    void createWarehouseRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, message);
        Shop shop;
        shop.addWarehouse(QStringLiteral("wh-z"), QStringLiteral("Z09"), false);
        shop.db->execute(QStringLiteral("UPDATE warehouses SET deleted_at = 1 WHERE id = 'wh-z'"));
        const auto made = WarehouseService(*shop.db, shop.uuids, shop.clock)
                              .createWarehouse(shop.companyId, shop.deviceId, name, code);
        QVERIFY(made.isFailure());
        QCOMPARE(made.failure().message(), message);
        // The shop's own warehouse and the deleted wh-z; the refused one added no row.
        QCOMPARE(shop.count(QStringLiteral("warehouses")), qint64(2));
    }

    void locationsAreAddedAndListed()
    {
        Shop shop;
        WarehouseService service(*shop.db, shop.uuids, shop.clock);
        const Warehouse main = load(shop, shop.warehouseId);
        // The code and the aisle are trimmed and the code is put in upper case. The empty shelf
        // and the blank position are stored as no value, which the last checks of this test
        // confirm.
        QVERIFY(service.addLocation(main, QStringLiteral(" b-01-02 "), QStringLiteral(" B "), QStringLiteral(""),
                                    QStringLiteral("  "))
                    .isSuccess());
        QVERIFY(service.addLocation(main, QStringLiteral("a-03-04"), QStringLiteral("A"), QStringLiteral("3"),
                                    QStringLiteral("4"))
                    .isSuccess());
        const auto blank = service.addLocation(main, QStringLiteral("  "), {}, {}, {});
        QVERIFY(blank.isFailure());
        QCOMPARE(blank.failure().message(), WarehouseService::kBlankLocationMessage);
        // The same code as the second location, which was typed in lower case: duplicates are
        // found after the change to upper case.
        const auto twice = service.addLocation(main, QStringLiteral("A-03-04"), {}, {}, {});
        QVERIFY(twice.isFailure());
        QCOMPARE(twice.failure().message(), WarehouseService::kDuplicateLocationMessage);

        const auto locations = service.locations(shop.warehouseId);
        QCOMPARE(locations.size(), size_t(2));
        // Listed by code, not by the order of entry: A-03-04 was added second and comes first.
        QCOMPARE(locations[0].code, QStringLiteral("A-03-04"));
        QCOMPARE(locations[0].shelf, std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(locations[1].code, QStringLiteral("B-01-02"));
        QCOMPARE(locations[1].aisle, std::optional<QString>(QStringLiteral("B")));
        QVERIFY(!locations[1].shelf && !locations[1].position);
        // A location takes its device id from the warehouse it is added to, since addLocation is
        // given no other.
        QCOMPARE(locations[1].deviceId, main.deviceId);
    }
};

QTEST_GUILESS_MAIN(TestWarehouseService)
#include "test_warehouse_service.moc"
