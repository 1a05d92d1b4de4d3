// Figures of several statements followed like stream queries: a job re-run on
// the worker after the commits that touch its tables, delivered on the
// owner's thread, and silent once its owner is gone.
#include "core/database/app_database.h"
#include "core/database/live_job.h"
#include "support/fixtures.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace korvane;
using namespace korvane::test;

namespace {

// The folder is declared before the database, so destruction in reverse order gives up the
// database first and only then the folder that holds its file.
struct Ledger {
    TempFolder folder;
    std::shared_ptr<AppDatabase> db = AppDatabase::openFile(folder.file(QStringLiteral("ledger.sqlite")));

    Ledger()
    {
        db->execute(QStringLiteral("CREATE TABLE moves (id INTEGER PRIMARY KEY, quantity INTEGER NOT NULL)"));
        db->execute(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"));
    }
    // Called on its own it commits at once, while inside a transaction it joins that commit; the
    // run counts in the tests depend on this difference.
    void move(qint64 quantity) { db->execute(QStringLiteral("INSERT INTO moves (quantity) VALUES (?)"), {quantity}); }
    void note() { db->execute(QStringLiteral("INSERT INTO notes (text) VALUES ('x')")); }
};

// Two statements: the number of moves and their sum.
struct Totals {
    qint64 count = 0;
    qint64 sum = 0;
};

// Runs inside the job on the worker. SUM over an empty table is NULL, so COALESCE turns it into 0
// and a ledger without moves reads as {0, 0}.
Totals readTotals(AppDatabase &db)
{
    return {db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM moves")).at(0).toInteger(),
            db.selectSingle(QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM moves")).at(0).toInteger()};
}

} // namespace

class TestLiveJob : public QObject {
    Q_OBJECT

private slots:
    void runsAtOnceAndAfterCommitsToItsTables()
    {
        Ledger ledger;
        ledger.move(5);
        QObject owner;
        // Atomic because the job body raises it on the worker while the test reads it on its own
        // thread. The vector below needs no such care, as it is touched only in the delivery
        // callback and in the test.
        std::atomic<int> runs{0};
        std::vector<qint64> sums;
        bool onOwnerThread = true;
        LiveJob job(*ledger.db, {QStringLiteral("moves")}, &owner,
                    [&](AppDatabase &db) {
                        ++runs;
                        return readTotals(db);
                    },
                    [&](const Totals &totals) {
                        onOwnerThread = onOwnerThread && QThread::currentThread() == owner.thread();
                        sums.push_back(totals.sum);
                    });
        // The retrying compare keeps the event loop turning, which a delivery to the owner's
        // thread needs. No commit follows the construction, so this first result comes from the
        // run made at once.
        QTRY_COMPARE(sums.size(), size_t(1));
        QCOMPARE(sums.back(), 5);

        // A transaction of two writes is one commit: one run.
        ledger.db->transaction([&] {
            ledger.move(2);
            ledger.move(3);
        });
        // The sum goes from 5 to 5 + 2 + 3 = 10. A run per write would have delivered 7 on the way
        // and made the size 3.
        QTRY_COMPARE(sums.size(), size_t(2));
        QCOMPARE(sums.back(), 10);

        // Another table's commits leave the figure alone.
        ledger.note();
        // Two waits are needed to show that nothing happens: the first lets the worker finish
        // whatever it was given, the second lets this thread's event loop hand over a late
        // delivery.
        ledger.db->waitForIdle();
        QTest::qWait(50);
        QCOMPARE(runs.load(), 2);
        QCOMPARE(sums.size(), size_t(2));
        QVERIFY(onOwnerThread);
    }

    void commitsWhileARunWaitsAddOneRun()
    {
        Ledger ledger;
        QObject owner;
        std::atomic<int> runs{0};
        std::vector<Totals> seen;
        LiveJob job(*ledger.db, {QStringLiteral("moves")}, &owner,
                    [&](AppDatabase &db) {
                        ++runs;
                        return readTotals(db);
                    },
                    [&](const Totals &totals) { seen.push_back(totals); });
        QTRY_COMPARE(seen.size(), size_t(1));

        // The worker is busy; five commits from this thread meanwhile.
        QSemaphore gate;
        // Holds the worker inside this task until the gate opens, so the re-run asked for by the
        // commits below cannot start before all five are in.
        ledger.db->run([&](AppDatabase &) {
            gate.acquire();
            return 0;
        });
        for (int i = 1; i <= 5; ++i)
            ledger.move(i);
        gate.release();
        ledger.db->waitForIdle();
        // The single waiting run reads the table after the last commit, so it sees five rows with
        // the sum 1 + 2 + 3 + 4 + 5 = 15.
        QTRY_COMPARE(seen.size(), size_t(2));
        QTest::qWait(50);
        QCOMPARE(runs.load(), 2);
        QCOMPARE(seen.back().count, 5);
        QCOMPARE(seen.back().sum, 15);
    }

    void endsWithItsOwner()
    {
        Ledger ledger;
        QObject owner;
        std::atomic<int> runs{0};
        int delivered = 0;
        QSemaphore inJob;
        QSemaphore release;
        auto job = std::make_unique<LiveJob>(
            *ledger.db, QStringList{QStringLiteral("moves")}, &owner,
            [&](AppDatabase &db) {
                // Only the second run stops here; the first passes straight through, so the
                // initial delivery can be awaited without touching the semaphores.
                if (++runs == 2) {
                    // The second run is under way when the owner goes.
                    inJob.release();
                    release.acquire();
                }
                return readTotals(db);
            },
            [&](const Totals &) { ++delivered; });
        QTRY_COMPARE(delivered, 1);

        ledger.move(1);
        // Waits until the worker is really inside the second run, for at most 5000 ms, so that a
        // run that never starts fails the test instead of hanging it.
        QVERIFY(inJob.tryAcquire(1, 5000));
        // Destroys the job while its callback is blocked on the worker; the owner object itself
        // lives on. The release has to come after this, otherwise the run could finish and deliver
        // first.
        job.reset();
        release.release();
        // The callback uses this function's semaphores and counter by reference, so the worker
        // must have left it before the test ends. The result it still returns must not be
        // delivered.
        ledger.db->waitForIdle();
        QTest::qWait(50);
        QCOMPARE(delivered, 1);

        // No longer following the table.
        ledger.move(2);
        ledger.db->waitForIdle();
        QTest::qWait(50);
        QCOMPARE(runs.load(), 2);
        QCOMPARE(delivered, 1);
    }

    void aFailureIsReportedAndRerunRecovers()
    {
        Ledger ledger;
        QObject owner;
        // Switched on the test's thread and read on the worker, hence atomic.
        std::atomic<bool> broken{true};
        QStringList errors;
        std::vector<qint64> counts;
        LiveJob job(*ledger.db, {QStringLiteral("moves")}, &owner,
                    [&](AppDatabase &db) {
                        // The select throws on the worker before any totals are read, so the job
                        // has no result and the last callback gets the message instead of the one
                        // that takes totals.
                        if (broken)
                            db.select(QStringLiteral("SELECT * FROM missing_table"));
                        return readTotals(db);
                    },
                    [&](const Totals &totals) { counts.push_back(totals.count); },
                    [&](const QString &error) { errors << error; });
        QTRY_COMPARE(errors.size(), 1);
        // In words: the engine's text (naming the table) goes to the log only.
        QCOMPARE(errors.front(), QStringLiteral("Não foi possível ler ou gravar os dados deste computador."));
        QVERIFY(counts.empty());

        broken = false;
        // Nothing was committed since the failure, so without this call no new run would be due.
        // The table is still empty, which makes the first count 0.
        job.rerun();
        QTRY_COMPARE(counts.size(), size_t(1));
        QCOMPARE(counts.front(), 0);
        // Still following its table after the failure.
        ledger.move(4);
        QTRY_COMPARE(counts.size(), size_t(2));
        QCOMPARE(counts.back(), 1);
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_MAIN(TestLiveJob)
#include "test_live_job.moc"
