// The snapshot reads every row state of a table by row id, in pieces.

#include "core/sync/replica/replica_keeping.h"
#include "replica_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::replica;
using namespace korvane::test;

// Each test writes states through ReplicaKeeping into a fresh file, lists their row ids and reads
// the texts back by those ids.
class TestReplicaKeeping : public QObject {
    Q_OBJECT

private slots:
    void readsEveryStateOnceInRowIdOrder_data()
    {
        // How many ids each call is given. For 150 states, 7 makes 22 calls with 3 ids in the
        // last, 64 makes calls of 64, 64 and 22, and 100000 asks for far more than there are.
        QTest::addColumn<int>("piece");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("across batches") << 7;
        QTest::newRow("one batch") << 64;
        QTest::newRow("whole table") << 100000;
    }

    void readsEveryStateOnceInRowIdOrder()
    {
        QFETCH(int, piece);
        TempFolder folder;
        auto db = AppDatabase::openFile(folder.file(QStringLiteral("db.sqlite")));
        FixedClock clock{Timestamp::fromSeconds(1750000000)};
        // Two tables' states interleaved, with other settings between them
        // and a table whose name starts like the other's.
        QStringList expected;
        db->transaction([&] {
            ReplicaKeeping keeping(*db, clock);
            for (int i = 0; i < 150; ++i) {
                const QString text = QStringLiteral("{\"n\":%1}").arg(i);
                // Collected in the order of writing, which is also row id order, as SQLite gives
                // new rows rising ids.
                keeping.put(ReplicaKeeping::stateKey(QStringLiteral("sales"), QStringLiteral("[\"s%1\"]").arg(i)), text);
                expected << text;
                keeping.put(ReplicaKeeping::stateKey(QStringLiteral("sale_items"), QStringLiteral("[\"i%1\"]").arg(i)),
                            QStringLiteral("{\"item\":%1}").arg(i));
                keeping.put(QStringLiteral("sync.replica.seen.f%1").arg(i), QStringLiteral("{\"ok\":true}"));
            }
            // Rewriting a state keeps its place.
            keeping.put(ReplicaKeeping::stateKey(QStringLiteral("sales"), QStringLiteral("[\"s3\"]")),
                        QStringLiteral("{\"n\":\"three\"}"));
            // Replaced at index 3 and not appended. If put deleted and inserted again, the state
            // would get a new row id and come last.
            expected[3] = QStringLiteral("{\"n\":\"three\"}");
        });

        QStringList read;
        db->transaction([&] {
            ReplicaKeeping keeping(*db, clock);
            // Must list the states of sales alone, 150 of the 450 entries written.
            const std::vector<qint64> rowids = keeping.stateRowids(QStringLiteral("sales"));
            QCOMPARE(int(rowids.size()), 150);
            QVERIFY(std::is_sorted(rowids.begin(), rowids.end()));
            // The last piece may reach past the end of the list, so the read has to stop at the
            // ids there are.
            for (size_t from = 0; from < rowids.size(); from += size_t(piece))
                keeping.forEachStateTextAt(QStringLiteral("sales"), rowids, from, size_t(piece),
                                           [&](QByteArrayView text) { read << QString::fromUtf8(text); });
        });
        // Comparing lists catches a state read twice, left out or out of order at the seam between
        // two pieces.
        QCOMPARE(read, expected);
    }

    // A state removed after the ids were listed is skipped, not read as
    // whatever lies under its id later.
    void stateGoneSinceTheListingIsSkipped()
    {
        TempFolder folder;
        auto db = AppDatabase::openFile(folder.file(QStringLiteral("db.sqlite")));
        FixedClock clock{Timestamp::fromSeconds(1750000000)};
        QStringList read;
        db->transaction([&] {
            ReplicaKeeping keeping(*db, clock);
            for (int i = 0; i < 3; ++i)
                keeping.put(ReplicaKeeping::stateKey(QStringLiteral("sales"), QStringLiteral("[\"s%1\"]").arg(i)),
                            QStringLiteral("{\"n\":%1}").arg(i));
            const std::vector<qint64> rowids = keeping.stateRowids(QStringLiteral("sales"));
            // s2 was written last and holds the highest of the three row ids. SQLite can hand that
            // id to the next new row, which is the entry put right after.
            keeping.remove(ReplicaKeeping::stateKey(QStringLiteral("sales"), QStringLiteral("[\"s2\"]")));
            keeping.put(QStringLiteral("sync.replica.seen.x"), QStringLiteral("{\"ok\":true}"));
            keeping.forEachStateTextAt(QStringLiteral("sales"), rowids, 0, rowids.size(),
                                       [&](QByteArrayView text) { read << QString::fromUtf8(text); });
        });
        // Three ids went in and two texts come out. The new entry must not appear, even if it now
        // sits under s2's old id.
        QCOMPARE(read, (QStringList{"{\"n\":0}", "{\"n\":1}"}));
    }
};

QTEST_GUILESS_MAIN(TestReplicaKeeping)
#include "test_replica_keeping.moc"
