/*
 * Checks that copying a lot with changes replaces the expiry alone and tells an argument left out
 * from one that is present but empty.
 */
#include "core/database/app_database.h"

#include <QTest>

using namespace korvane;

class TestLotCopy : public QObject {
    Q_OBJECT

private slots:
    void copyWithChangesOnlyTheExpiry()
    {
        Lot lot;
        lot.id = QStringLiteral("l1");
        lot.batchNumber = QStringLiteral("B-7");
        lot.expiresAt = Timestamp::fromSeconds(1000);

        const Lot kept = lot.copyWith();
        QCOMPARE(kept, lot);

        // The value is wrapped in an optional explicitly, the same type as the empty one passed
        // further down, so both calls differ only in whether a timestamp is inside.
        const Lot moved = lot.copyWith(std::optional<Timestamp>(Timestamp::fromSeconds(2000)));
        QCOMPARE(moved.expiresAt, std::optional<Timestamp>(Timestamp::fromSeconds(2000)));
        QCOMPARE(moved.batchNumber, lot.batchNumber);
        QCOMPARE(moved.id, lot.id);

        // A present null clears the expiry; absent keeps it.
        const Lot cleared = lot.copyWith(std::optional<Timestamp>());
        QVERIFY(!cleared.expiresAt.has_value());
        // The copies are separate values: the source keeps its 1000 seconds after both changes.
        QCOMPARE(lot.expiresAt, std::optional<Timestamp>(Timestamp::fromSeconds(1000)));
    }
};

QTEST_APPLESS_MAIN(TestLotCopy)
#include "test_lot_copy.moc"
