// The parallel digest pass must give exactly what one reader going through
// the table gives: the same rows in row id order and the same sums.

#include "core/database/database_error.h"
#include "core/sync/replica/replica_parallel_scan.h"
#include "support/fixtures.h"

#include <QtTest>

#include <sqlite3.h>

#include <stdexcept>

using namespace korvane;
using namespace korvane::replica;
using korvane::test::TempFolder;

namespace {

// The column order matters: the digest reads a as column 1, and the row id is column 0.
const QString kSelect = QStringLiteral("SELECT rowid, a FROM t");

// A digest of the row's value; its bucket from the value too.
ParallelScan::RowDigest valueDigest()
{
    return [](const Statement &s, quint16 *bucket) {
        // The casts to unsigned make the products wrap, which is well defined also for negative
        // values. For a = 1 the bucket is 2654435761 >> 7 = 20737779, cut to 16 bits: 28403.
        const qint64 a = s.integer(1);
        *bucket = quint16(quint64(a) * 2654435761u >> 7);
        return DigestSum{quint64(a) * 0x9e3779b97f4a7c15ull, quint64(a) ^ 0x5555};
    };
}

// SQLite allocates the error text, so it is copied into a QString and freed before QFAIL returns.
void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        QFAIL(qPrintable(message));
    }
}

} // namespace

class TestReplicaParallelScan : public QObject {
    Q_OBJECT

private slots:
    void givesWhatOneReaderGives_data()
    {
        QTest::addColumn<int>("readers");
        QTest::addColumn<QString>("rows"); // SQL filling t
        QTest::newRow("empty table") << 3 << "";
        QTest::newRow("one row") << 3 << "INSERT INTO t (a) VALUES (7)";
        QTest::newRow("many rows, one reader")
            << 1 << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                    "INSERT INTO t (a) SELECT i * 3 FROM n";
        // The row ids cannot collide: for two values i and j they would need (i - j)(i + j + 7) to
        // be divisible by the prime 100003, and both factors are smaller. Skipping each fifth i
        // leaves 16000 rows, plus one below zero and one far above the rest.
        QTest::newRow("many rows with gaps, a negative and a huge row id")
            << 4 << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                    "INSERT INTO t (rowid, a) SELECT i * i % 100003 + i * 7, i FROM n WHERE i % 5 <> 0; "
                    "INSERT INTO t (rowid, a) VALUES (-5, -1), (9000000000000000000, 42)";
    }
    void givesWhatOneReaderGives()
    {
        QFETCH(int, readers);
        QFETCH(QString, rows);
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("scan.sqlite"));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // In WAL mode other connections can read while this one holds the write lock, which the
        // scan needs here.
        exec(db, "PRAGMA journal_mode = WAL");
        exec(db, "CREATE TABLE t (a INTEGER)");
        if (!rows.isEmpty())
            exec(db, rows.toUtf8().constData());
        // The caller's write lock is held, as during a pass.
        exec(db, "BEGIN IMMEDIATE");

        // The reference is filled by hand in the same type as the scan's result, with one ordered
        // read, so the two can be compared field by field.
        ParallelScan expected;
        sqlite3_stmt *raw = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT rowid, a FROM t ORDER BY rowid", -1, &raw, nullptr), SQLITE_OK);
        const auto digest = valueDigest();
        // Starts at 0 and therefore stays 0 for an empty table; the negative row id does not lower
        // it either.
        qint64 last = 0;
        {
            Statement s(raw);
            while (s.step()) {
                quint16 bucket = 0;
                const DigestSum d = digest(s, &bucket);
                expected.sums[bucket].add(d);
                expected.seen[bucket] = 1;
                expected.rows.push_back({bucket, s.integer(0)});
                last = std::max(last, s.integer(0));
            }
        }

        // A row id far above the others is still read: the last range is open.
        const auto scan = ParallelScan::run(path, kSelect, std::min<qint64>(last, 200000), readers, valueDigest);
        QVERIFY(scan.has_value());
        // Checked first, because the loop below indexes the scan's rows by the expected count.
        QCOMPARE(scan->rows.size(), expected.rows.size());
        for (size_t i = 0; i < expected.rows.size(); ++i) {
            QCOMPARE(scan->rows[i].rowid, expected.rows[i].rowid);
            QCOMPARE(scan->rows[i].bucket, expected.rows[i].bucket);
        }
        QVERIFY(scan->sums == expected.sums);
        QVERIFY(scan->seen == expected.seen);
        exec(db, "COMMIT");
        sqlite3_close(db);
    }

    // A file that cannot be read gives an empty optional and no exception, so a caller can tell it
    // from a failing digest.
    void missingFileFallsBack()
    {
        TempFolder tmp;
        QVERIFY(!ParallelScan::run(tmp.file(QStringLiteral("none.sqlite")), kSelect, 10, 2, valueDigest).has_value());
    }

    void digestFailureIsThrown()
    {
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("scan.sqlite"));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        exec(db, "CREATE TABLE t (a INTEGER)");
        exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                 "INSERT INTO t (a) SELECT i FROM n");
        sqlite3_close(db);
        auto failing = [] {
            // Rows go into an empty table in order, so a matches the row id and exactly one row of
            // the 1000 fails.
            return ParallelScan::RowDigest([](const Statement &s, quint16 *) -> DigestSum {
                if (s.integer(1) == 777)
                    throw std::runtime_error("unreadable picture");
                return {};
            });
        };
        // The error must come out of run with its type intact, and not be turned into the empty
        // optional of the missing file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ParallelScan::run(path, kSelect, 1000, 3, failing));
    }
};

QTEST_GUILESS_MAIN(TestReplicaParallelScan)
#include "test_replica_parallel_scan.moc"
