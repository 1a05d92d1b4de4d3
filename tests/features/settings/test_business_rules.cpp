// Tax rates read from decimal text, the negative-stock policy stored and
// applied by the ledger to every move.
#include "core/database/app_settings_store.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/inventory/domain/negative_stock_policy.h"
#include "features/settings/domain/business_rules.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::CountingUuids;
using korvane::test::kShopTime;
using korvane::test::Shop;

// Checks how tax percentages and the negative-stock policy behave, from typed text down to stored
// rows. Qt Test runs each _data slot first and then calls the slot of the same name once per row,
// so those slots share nothing but the columns fetched by name. The two percent tests call static
// conversions and need no database, while the tax and policy tests each build their own Shop. The
// policy is judged by its effect: it is saved through BusinessRules, and InventoryLedger is then
// asked for a move that would take stock below zero.
class TestBusinessRules : public QObject {
    Q_OBJECT

private slots:
    void percentBasisPoints_data();
    void percentBasisPoints();
    void percentText_data();
    void percentText();
    void addTaxStoresBasisPoints();
    void policyDecidesBelowZero_data();
    void policyDecidesBelowZero();
};

// One percent is 100 basis points, so two decimals are the finest text that still gives a whole
// number.
void TestBusinessRules::percentBasisPoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("basisPoints"); // -1: refused
    // The casts matter: Qt Test stops when a value's type is not exactly the column's, and a plain
    // 1600 would be an int.
    QTest::newRow("whole") << "16" << qint64(1600);
    // A single decimal digit counts as tenths: 16.5 is 1600 + 50, not 1600 + 5.
    QTest::newRow("point") << "16.5" << qint64(1650);
    QTest::newRow("comma") << "16,5" << qint64(1650);
    QTest::newRow("two decimals") << "16.25" << qint64(1625);
    QTest::newRow("blanks") << " 17 " << qint64(1700);
    // Zero is a valid rate and must stay distinct from refused text, as must the empty text
    // further down, which is not read as 0.
    QTest::newRow("zero") << "0" << qint64(0);
    // 16.255% would be 1625.5 basis points; the text is refused rather than rounded.
    QTest::newRow("three decimals") << "16.255" << qint64(-1);
    QTest::newRow("negative") << "-5" << qint64(-1);
    QTest::newRow("letters") << "dezasseis" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("two separators") << "1.6.5" << qint64(-1);
}

void TestBusinessRules::percentBasisPoints()
{
    QFETCH(QString, text);
    QFETCH(qint64, basisPoints);
    const std::optional<qint64> read = BusinessRules::percentBasisPoints(text);
    // A refusal is an empty optional, turned into the table's -1. No accepted row expects a
    // negative number, and "-5" wrongly read as -500 would still fail here.
    QCOMPARE(read.value_or(-1), basisPoints);
}

// The text keeps at least one decimal and shows the second only when it is not zero: 1600 gives
// "16,0%", 1625 gives "16,25%".
void TestBusinessRules::percentText_data()
{
    QTest::addColumn<qint64>("basisPoints");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << qint64(1600) << "pt" << "16,0%";
    QTest::newRow("half") << qint64(1750) << "pt" << "17,5%";
    QTest::newRow("hundredths") << qint64(1625) << "pt" << "16,25%";
    QTest::newRow("zero") << qint64(0) << "pt" << "0,0%";
    // The zero in the tenths has to survive: 5 basis points shown as "0,5%" would read as 50.
    QTest::newRow("small") << qint64(5) << "pt" << "0,05%";
    // The language changes only the decimal separator; the digits match the "pt" row for 1750.
    QTest::newRow("english half") << qint64(1750) << "en" << "17.5%";
    QTest::newRow("english small") << qint64(5) << "en" << "0.05%";
}

void TestBusinessRules::percentText()
{
    QFETCH(qint64, basisPoints);
    QFETCH(QString, language);
    QFETCH(QString, text);
    QCOMPARE(BusinessRules::percentText(basisPoints, language), text);
}

void TestBusinessRules::addTaxStoresBasisPoints()
{
    Shop shop;
    CountingUuids uuids;
    BusinessRules rules(*shop.db, uuids);

    // The padded name and the decimal comma go in as typed, so this call covers the trimming and
    // the percent reading together.
    const Result<bool> added = rules.addTax(QStringLiteral("  IVA  "), QStringLiteral("16,5"), true, kShopTime);
    QVERIFY(added.isSuccess());
    QVERIFY(added.value());
    // There is no WHERE, so the row read is the one just added; the last column is a comparison
    // made by the database, 1 when both times are equal.
    const ResultRow row = shop.db->selectSingle(QStringLiteral(
        "SELECT id, company_id, device_id, name, rate_basis_points, price_includes_tax, active, version, "
        "deleted_at, created_at = updated_at FROM tax_rates"));
    // CountingUuids numbers its ids, which makes the first one handed out predictable here.
    QCOMPARE(row.at(0).toText(), CountingUuids::id(1));
    QCOMPARE(row.at(1).toText(), shop.companyId);
    QCOMPARE(row.at(2).toText(), shop.deviceId);
    QCOMPARE(row.at(3).toText(), QStringLiteral("IVA"));
    QCOMPARE(row.at(4).toInteger(), qint64(1650));
    QCOMPARE(row.at(5).toInteger(), qint64(1));
    QCOMPARE(row.at(6).toInteger(), qint64(1));
    QCOMPARE(row.at(7).toInteger(), qint64(1));
    QVERIFY(row.at(8).isNull());
    QCOMPARE(row.at(9).toInteger(), qint64(1));

    // A blank name adds nothing; unreadable text is refused with its code and writes nothing.
    const Result<bool> blank = rules.addTax(QStringLiteral("   "), QStringLiteral("16"), false, kShopTime);
    QVERIFY(blank.isSuccess());
    // Success holding false means there was nothing to do, which callers can tell apart from a
    // failure.
    QVERIFY(!blank.value());
    const Result<bool> bad = rules.addTax(QStringLiteral("Taxa"), QStringLiteral("16%x"), false, kShopTime);
    QVERIFY(bad.isFailure());
    QCOMPARE(bad.failure().code(), BusinessRules::kPercentCode);
    // The refused text travels with the failure, exactly as typed.
    QCOMPARE(bad.failure().args(), QStringList{QStringLiteral("16%x")});
    QCOMPARE(shop.count(QStringLiteral("tax_rates")), qint64(1));
}

void TestBusinessRules::policyDecidesBelowZero_data()
{
    QTest::addColumn<QString>("policy"); // empty: never stored
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<bool>("allowed");
    // With nothing stored, even an administrator is refused, the same outcome as an explicit "no".
    QTest::newRow("unset") << QString() << true << false;
    QTest::newRow("no") << "no" << true << false;
    // Run with a user who is not an administrator, to show that "yes" does not depend on the role.
    QTest::newRow("yes") << "yes" << false << true;
    QTest::newRow("admin, administrator") << "admin" << true << true;
    QTest::newRow("admin, other user") << "admin" << false << false;
}

void TestBusinessRules::policyDecidesBelowZero()
{
    QFETCH(QString, policy);
    QFETCH(bool, administrator);
    QFETCH(bool, allowed);

    Shop shop;
    CountingUuids uuids;
    shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
    // Every row gets the same role name, so in the "admin" rows only the system_role flag can make
    // the difference.
    shop.db->execute(QStringLiteral("UPDATE roles SET system_role = ?, name = 'Administrador'"), {administrator});
    // The unset row skips the save, leaving the ledger to meet a missing setting rather than an
    // empty one.
    if (!policy.isEmpty())
        QVERIFY(BusinessRules(*shop.db, uuids).savePolicy(policy, kShopTime).isSuccess());
    if (!policy.isEmpty())
        QCOMPARE(readAppSetting(*shop.db, NegativeStockPolicy::kKey).value(),
                 QStringLiteral("{\"policy\":\"%1\"}").arg(policy));

    InventoryLedger ledger(*shop.db, AlertRefresher::none(), uuids, Clock::system());
    // Two units (2000 thousandths) leave a product that has had no stock put in, so any success
    // must end below zero: 0 - 2000 = -2000.
    const Result<qint64> moved = ledger.move({
        .companyId = shop.companyId,
        .deviceId = shop.deviceId,
        .productId = QStringLiteral("p-1"),
        .quantityMilli = -2000,
        .reason = QStringLiteral("Venda"),
        .type = InventoryMovementType::adjustmentOut,
        .userId = shop.userId,
        .warehouseId = shop.warehouseId,
    });
    QCOMPARE(moved.isSuccess(), allowed);
    if (allowed) {
        QCOMPARE(moved.value(), qint64(-2000));
        QCOMPARE(shop.balance(QStringLiteral("p-1"), shop.warehouseId), std::optional<qint64>(-2000));
    } else {
        QCOMPARE(moved.failure().message(), InventoryLedger::kInsufficientMessage);
        // A refused move must leave no trace in the history, not just an unchanged balance.
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")), qint64(0));
    }
}

// Supplies main() with a QCoreApplication and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestBusinessRules)
#include "test_business_rules.moc"
