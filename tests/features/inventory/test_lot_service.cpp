/*
 * Checks how typed expiry dates are parsed and how lots are created and re-dated, running the real
 * service against a database. Each database test builds its own Shop, adds product p-1 and hands
 * the service the shop's database, id source and clock, so no rows pass from one test to another.
 * Results are read twice: from the returned success or failure, and from the stored rows, which
 * show whether a refused call left something behind.
 */
#include "features/inventory/domain/lot_service.h"
#include "features/support/shop_fixture.h"

#include <QtTest>

using namespace korvane;
using korvane::test::Shop;

namespace {

// An expiry is a calendar day stored as the UTC start of that day, so expected values are built in
// UTC and do not shift with the time zone of the machine running the test.
Timestamp utcMidnight(int year, int month, int day)
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC));
}

// Names product p-1, so a test adds that product to its shop before passing the result to create.
// Batch and expiry go in as typed; trimming and parsing are left to the service.
NewLot lotOf(const Shop &shop, const QString &batch, const QString &expiry)
{
    return {.deviceId = shop.deviceId,
            .productId = QStringLiteral("p-1"),
            .warehouseId = shop.warehouseId,
            .batchNumber = batch,
            .expiryText = expiry};
}

} // namespace

class TestLotService : public QObject {
    Q_OBJECT

private slots:
    void typedExpiry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("seconds"); // -1: no date
        QTest::newRow("a date") << "2026-03-31" << true << utcMidnight(2026, 3, 31).sqlSeconds();
        // Surrounding spaces and missing leading zeros are tolerated, so this gives the same
        // second as 2026-01-05 would.
        QTest::newRow("single digits, spaces") << " 2026-1-5 " << true << utcMidnight(2026, 1, 5).sqlSeconds();
        QTest::newRow("leap day") << "2024-02-29" << true << utcMidnight(2024, 2, 29).sqlSeconds();
        // Blank text is a valid answer meaning that the lot has no expiry, unlike the rows below,
        // which are refused.
        QTest::newRow("blank") << "  " << true << qint64(-1);
        // The next four rows have well-formed text but name days that do not exist; 2026-02-29 is
        // refused while 2024-02-29 above passes, because only 2024 is a leap year.
        QTest::newRow("30 February") << "2026-02-30" << false << qint64(0);
        QTest::newRow("29 February of a common year") << "2026-02-29" << false << qint64(0);
        QTest::newRow("month 13") << "2026-13-01" << false << qint64(0);
        QTest::newRow("day 0") << "2026-03-00" << false << qint64(0);
        QTest::newRow("slashes") << "2026/02/10" << false << qint64(0);
        QTest::newRow("day first") << "10-02-2026" << false << qint64(0);
        QTest::newRow("words") << "amanhã" << false << qint64(0);
    }
    void typedExpiry()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(qint64, seconds);
        const auto parsed = LotService::parseExpiry(typed);
        QCOMPARE(parsed.isSuccess(), accepted);
        if (!accepted) {
            QCOMPARE(parsed.failure().code(), LotService::kInvalidDateCode);
            // The failure carries the text after trimming, both as its argument and inside the
            // message, so the user sees what was understood as typed.
            QCOMPARE(parsed.failure().args(), QStringList{typed.trimmed()});
            QCOMPARE(parsed.failure().message(),
                     QStringLiteral("Data inválida: %1. Use o formato AAAA-MM-DD.").arg(typed.trimmed()));
            return;
        }
        // Success wraps an optional: the parse can succeed and still hold no date. The value is
        // therefore tested for emptiness before it is dereferenced.
        if (seconds < 0)
            QVERIFY(!parsed.value());
        else
            QCOMPARE(parsed.value()->sqlSeconds(), seconds);
    }

    void createStoresTheLotAlone()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Leite"));
        LotService lots(*shop.db, shop.uuids, shop.clock);
        const auto made = lots.create(lotOf(shop, QStringLiteral("  L-778 "), QStringLiteral("2026-03-31")));
        QVERIFY(made.isSuccess());
        const Lot lot = *shop.db->selectRow(shop.db->lots(), QStringLiteral("WHERE id = ?"), {made.value()});
        // The spaces around the typed batch are gone in the stored row; otherwise "L-778" and "
        // L-778" could count as two batches.
        QCOMPARE(lot.batchNumber, QStringLiteral("L-778"));
        QCOMPARE(lot.expiresAt, std::optional<Timestamp>(utcMidnight(2026, 3, 31)));
        QCOMPARE(lot.deviceId, shop.deviceId);
        QVERIFY(!lot.manufacturedAt);
        // Counts cannot be negative, so a sum of zero proves that each of the three tables is
        // empty: creating a lot moves no stock and queues no sync or audit entry.
        QCOMPARE(shop.count(QStringLiteral("inventory_movements")) + shop.count(QStringLiteral("sync_operations"))
                     + shop.count(QStringLiteral("audit_logs")),
                 qint64(0));

        QVERIFY(lots.create(lotOf(shop, QStringLiteral("L-779"), QString())).isSuccess());
        QVERIFY(!shop.db->selectRow(shop.db->lots(), QStringLiteral("WHERE batch_number = 'L-779'"))->expiresAt);
    }

    void createRefusesWithoutWriting_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<bool>("existing"); // the batch is already recorded
        QTest::addColumn<QString>("message");
        QTest::newRow("blank batch") << "   " << "2026-03-31" << false << "Informe o código do lote.";
        QTest::newRow("30 February") << "L-1" << "2026-02-30" << false
                                     << "Data inválida: 2026-02-30. Use o formato AAAA-MM-DD.";
        // The expiry is blank, which is accepted, so the refusal can come only from the batch
        // already being there.
        QTest::newRow("same batch twice") << "L-1" << "" << true << "Não foi possível registrar o lote.";
    }
    void createRefusesWithoutWriting()
    {
        QFETCH(QString, batch);
        QFETCH(QString, expiry);
        QFETCH(bool, existing);
        QFETCH(QString, message);
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Leite"));
        LotService lots(*shop.db, shop.uuids, shop.clock);
        if (existing)
            QVERIFY(lots.create(lotOf(shop, batch, QString())).isSuccess());
        const auto made = lots.create(lotOf(shop, batch, expiry));
        QVERIFY(made.isFailure());
        QCOMPARE(made.failure().message(), message);
        // With an existing batch the one row is the lot from the setup call; in the other cases
        // the table must still be empty.
        QCOMPARE(shop.count(QStringLiteral("lots")), qint64(existing ? 1 : 0));
    }

    void expiryIsChangedAtOnce()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Leite"));
        LotService lots(*shop.db, shop.uuids, shop.clock);
        const QString id = lots.create(lotOf(shop, QStringLiteral("L-1"), QStringLiteral("2026-03-31"))).value();
        // Moves the clock on by 60 seconds so that updatedAt can be told apart from the creation
        // time; without this step the check below could not show that setExpiry touched it.
        shop.clock.advanceMillis(60000);
        QVERIFY(lots.setExpiry(id, utcMidnight(2027, 1, 2)).isSuccess());
        Lot lot = *shop.db->selectRow(shop.db->lots(), QStringLiteral("WHERE id = ?"), {id});
        QCOMPARE(lot.expiresAt, std::optional<Timestamp>(utcMidnight(2027, 1, 2)));
        QCOMPARE(lot.updatedAt.sqlSeconds(), test::kShopTime.sqlSeconds() + 60);
        QCOMPARE(lot.version, qint64(1));
        // An empty optional clears the stored date rather than leaving the earlier one in place.
        QVERIFY(lots.setExpiry(id, std::nullopt).isSuccess());
        QVERIFY(!shop.db->selectRow(shop.db->lots(), QStringLiteral("WHERE id = ?"), {id})->expiresAt);
        // An unknown id must be reported as a failure, not pass as an update that happened to
        // match no row.
        QVERIFY(lots.setExpiry(QStringLiteral("no-such-lot"), std::nullopt).isFailure());
    }
};

QTEST_GUILESS_MAIN(TestLotService)
#include "test_lot_service.moc"
