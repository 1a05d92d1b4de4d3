/*
 * Exercises the shop database against real SQLite files: where the file lives, how an older one is
 * taken over, how newer or damaged files are refused, and how transactions, worker jobs and
 * watched queries behave. Each test works in its own temporary folder, and the helpers prepare
 * files in a given state, often with commits left only in the "-wal". Many tests follow one path:
 * build a file, close it, note its bytes, reopen it through AppDatabase, then check results or
 * bytes. Closing before the byte comparison matters, because closing can itself write to an SQLite
 * file. The same executable also serves as the child process of the crash test, chosen in main by
 * an environment variable.
 */
#include "core/database/app_database.h"
#include "core/database/connection.h"
#include "core/database/database_location.h"
#include "core/database/migrations.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

Timestamp at(qint64 seconds) { return Timestamp::fromSeconds(seconds); }

// The default id is the "c1" that insertAudit writes as its company, so tests call this first and
// then add audit rows without passing a company along.
void insertCompany(AppDatabase &db, const QString &id = QStringLiteral("c1"))
{
    db.insert(db.companies(), CompaniesCompanion::insert(id, at(100), at(100), QStringLiteral("dev-1"), QStringLiteral("Loja")));
}

// Only id and after vary between rows. The entity id is built from id, so "a7" gives "m-a7", and a
// repeated id fails on the primary key, which failedTransactionWritesNothing relies on.
void insertAudit(AppDatabase &db, const QString &id, const QString &after = {})
{
    auto row = AuditLogsCompanion::insert(id, QStringLiteral("c1"), QStringLiteral("inventory.move"),
                                          QStringLiteral("inventory_movement"), QStringLiteral("m-") + id,
                                          QStringLiteral("dev-1"), at(200));
    // An empty after leaves the column unset in the companion instead of writing an empty text.
    if (!after.isEmpty())
        row.afterJson = std::optional<QString>(after);
    db.insert(db.auditLogs(), row);
}

// The table name is joined into the statement because SQL cannot bind a name as a parameter, so
// pass a plain table name and nothing else.
qint64 count(AppDatabase &db, const QString &table)
{
    return db.selectSingle(QStringLiteral("SELECT COUNT(*) FROM ") + table).at(0).toInteger();
}

// Builds a location that depends on nothing from the real machine: the environment is a function
// answering only for LOCALAPPDATA, and both fallback directories lie inside the temporary folder.
// The lambda holds its own copy of localAppData, so the result may outlive the caller's string.
DatabaseLocation locationIn(const TempFolder &tmp, const QString &localAppData)
{
    DatabaseLocation where;
    where.environment = [localAppData](const char *name) {
        return qstrcmp(name, "LOCALAPPDATA") == 0 ? localAppData : QString();
    };
    where.applicationSupportDirectory = tmp.file(QStringLiteral("support"));
    where.documentsDirectory = tmp.file(QStringLiteral("documents"));
    return where;
}

// A file that cannot be opened gives the same empty array as an empty file. Comparing the bytes of
// a "-wal" therefore does not tell a missing log from an empty one; where that matters, the tests
// check for existence separately.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs sql on the file at path and closes it without folding its log into the
// main file, so what sql committed lives only in the "-wal".
void commitIntoLogOnly(const QString &path, const char *sql)
{
    // Uses the SQLite C interface directly, so that nothing AppDatabase does on opening or closing
    // touches the log. The write-ahead mode is recorded in the file itself, so this connection
    // logs to the "-wal" without asking for it; the file must already be in that mode.
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // Without this, a commit that brings the log to SQLite's page threshold would copy it into the
    // main file at once.
    QCOMPARE(sqlite3_exec(raw, "PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    // The last connection to close normally folds the log into the main file and deletes it. This
    // setting keeps the log on disk, as it would be after a crash.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(raw);
    // Confirms the setup before a test builds on it: with an empty log, the commit would sit in
    // the main file and the test would prove nothing about logs.
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
}

// A shop an older version kept in the documents directory; its path.
QString writeLegacyShop(const DatabaseLocation &where)
{
    QDir().mkpath(where.documentsDirectory);
    const QString legacy = where.documentsDirectory + QStringLiteral("/stock_manager.sqlite");
    // The database closes when this function returns, so the caller gets a path whose file is no
    // longer open here and can be copied or renamed.
    auto old = AppDatabase::openFile(legacy);
    insertCompany(*old, QStringLiteral("legacy-shop"));
    return legacy;
}

// The child side of the crash test: holds a big write transaction open until killed.
int crashChild(const QString &path)
{
    auto db = AppDatabase::openFile(path);
    // The lambda never returns, so neither a commit nor a rollback takes place; the transaction
    // ends only when the parent kills the process.
    db->transaction([&] {
        // Write until pages of the open transaction have spilled into the
        // log, however large the page cache is.
        const QString filler(2000, QLatin1Char('x'));
        // Kept for its path only. QFileInfo remembers the size it read, so the loop builds a new
        // one for each look at the log.
        const QFileInfo wal(path + QStringLiteral("-wal"));
        for (int i = 0; i < 200000; ++i) {
            insertAudit(*db, QStringLiteral("killed-%1").arg(i), filler);
            // The log is looked at once per 500 rows, first at i = 499, when about 500 * 2000 =
            // 1,000,000 characters of filler have been written. The row limit only keeps the loop
            // finite.
            if (i % 500 == 499 && QFileInfo(wal.filePath()).size() > 0)
                break;
        }
        std::fputs("ready\n", stdout);
        // Output to a pipe is buffered, so without the flush the parent would wait for "ready"
        // while the word sat in this process.
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    });
    return 0;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows its
// namesake reads with QFETCH. Since the class is declared in a .cpp file, its moc output has to be
// included at the end of this same file.
class TestAppDatabase : public QObject {
    Q_OBJECT

private slots:
    void locationFollowsLocalAppData_data();
    void locationFollowsLocalAppData();
    void activeFileCreatesMissingDirectories();
    void legacyFileIsTakenOverOnce();
    void legacyFileIgnoredWhenActiveExists();
    void legacyLogSurvivesATakeOverStoppedHalfWay();
    void newerFileIsRefusedAndLeftAsItWas_data();
    void newerFileIsRefusedAndLeftAsItWas();
    void newDatabasePassesIntegrityCheck();
    void damagedFileFailsItsCheckAndStaysAsFound_data();
    void damagedFileFailsItsCheckAndStaysAsFound();
    void largeFileIsCheckedWholeWhileItsChangesWait_data();
    void largeFileIsCheckedWholeWhileItsChangesWait();
    void damageInTheTablesTheSignInReadsStopsTheStart();
    void programsOpenLeavesMissingIndexesForLater();
    void indexBuildGivesWayToTheShop();
    void rebuildBalancesSumsLiveMovements();
    void rebuildBalancesWithoutMovementsEmptiesTable();
    void nestedTransactionRollsBackOnlyItsSavepoint();
    void failedTransactionWritesNothing();
    void hasTableFollowsTheSchema();
    void invalidChangeSetIsRefusedWithItsTextAndWritesNothing();
    void jobsRunOnTheWorkerAndDoNotBlockTheCaller();
    void closingDrainsJobsThatPostAnother();
    void failingJobReachesTheCaller();
    void firstJobWaitsForBackgroundOpen();
    void streamQueryRerunsAfterCommitOfTableItReads();
    void streamQueryIgnoresOtherTablesAndRollbacks();
    void streamWhoseTablesCannotBeFoundRunsAfterEveryCommit();
    void cascadeDeleteNotifiesChildTable();
    void killedWriterLeavesCleanFile();
};

// A value of blanks only must count as unset; taken literally, it would give a directory whose
// name starts with spaces. The "set" path need not exist, as the test only compares the directory
// name returned.
void TestAppDatabase::locationFollowsLocalAppData_data()
{
    QTest::addColumn<QString>("localAppData");
    QTest::addColumn<bool>("usesSupportDirectory");
    QTest::newRow("unset") << QString() << true;
    QTest::newRow("blank") << QStringLiteral("   ") << true;
    QTest::newRow("set") << QStringLiteral("/data/local") << false;
}

void TestAppDatabase::locationFollowsLocalAppData()
{
    QFETCH(QString, localAppData);
    QFETCH(bool, usesSupportDirectory);
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, localAppData);
    const QString dir = applicationDataDirectory(where);
    if (usesSupportDirectory)
        QCOMPARE(dir, where.applicationSupportDirectory);
    else
        QCOMPARE(dir, localAppData + QDir::separator() + QStringLiteral("Korvane") + QDir::separator() + QStringLiteral("Data"));
}

// Asking for the active file has a side effect: its directories are made, but not the file. Other
// tests rely on this when they open or write to the returned path straight away.
void TestAppDatabase::activeFileCreatesMissingDirectories()
{
    TempFolder tmp;
    const QString base = tmp.file(QStringLiteral("appdata"));
    // The "appdata" folder itself does not exist yet, so the whole chain appdata/Korvane/Data has
    // to be created.
    const QString file = activeDatabaseFile(locationIn(tmp, base));
    QCOMPARE(file, base + QStringLiteral("/Korvane/Data/stock_manager.sqlite"));
    QVERIFY(QDir(base + QStringLiteral("/Korvane/Data")).exists());
    QVERIFY(!QFile::exists(file));
}

// Covers the whole take-over: main file and existing companions are copied, the old main file is
// renamed to ".migrated", and a second call changes nothing once an active file exists.
void TestAppDatabase::legacyFileIsTakenOverOnce()
{
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, tmp.file(QStringLiteral("appdata")));
    const QString legacy = writeLegacyShop(where);
    // A -wal companion but no -shm.
    QFile::remove(legacy + QStringLiteral("-shm"));
    {
        // Opening for writing creates an empty log, or empties one that is there. That is enough
        // to show the companion is copied, and the rows themselves are in the main file because
        // the shop was closed before.
        QFile wal(legacy + QStringLiteral("-wal"));
        QVERIFY(wal.open(QIODevice::WriteOnly));
    }

    migrateLegacyWindowsDatabase(where);
    const QString active = activeDatabaseFile(where);
    QVERIFY(QFile::exists(active));
    QVERIFY(QFile::exists(active + QStringLiteral("-wal")));
    // A companion the old shop lacked must not appear beside the new file.
    QVERIFY(!QFile::exists(active + QStringLiteral("-shm")));
    QVERIFY(!QFile::exists(legacy));
    QVERIFY(QFile::exists(legacy + QStringLiteral(".migrated")));
    QVERIFY(QFile::exists(legacy + QStringLiteral("-wal"))); // copied, not moved
    // No working copy under the temporary name may be left once the take-over has finished.
    QVERIFY(!QFile::exists(active + QStringLiteral(".migrating")));

    // A legacy file that shows up later is ignored.
    QVERIFY(QFile::copy(legacy + QStringLiteral(".migrated"), legacy));
    // Now both files exist, as if the old program had put its file back. The second call must
    // leave the legacy file under its own name, since taking it over again would replace the
    // shop's current data.
    migrateLegacyWindowsDatabase(where);
    QVERIFY(QFile::exists(legacy));

    // The hand-made empty log has served its purpose and is removed before the copy is opened and
    // read.
    QFile::remove(active + QStringLiteral("-wal"));
    auto db = AppDatabase::openFile(active);
    QCOMPARE(db->selectSingle(QStringLiteral("SELECT id FROM companies")).at(0).toText(), QStringLiteral("legacy-shop"));
}

// Both files are empty, so the outcome rests on the active file being there and not on what it
// holds: even an empty active file keeps the legacy one from being taken over.
void TestAppDatabase::legacyFileIgnoredWhenActiveExists()
{
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, tmp.file(QStringLiteral("appdata")));
    QDir().mkpath(where.documentsDirectory);
    const QString legacy = where.documentsDirectory + QStringLiteral("/stock_manager.sqlite");
    QFile(legacy).open(QIODevice::WriteOnly);
    const QString active = activeDatabaseFile(where);
    QFile(active).open(QIODevice::WriteOnly);
    migrateLegacyWindowsDatabase(where);
    QVERIFY(QFile::exists(legacy));
    QVERIFY(!QFile::exists(legacy + QStringLiteral(".migrated")));
}

// A take-over that stops after some files were copied (a crash, a full disk)
// must not leave a main file in place without the old file's log: the next
// start copies again, and what was committed only in the log is kept.
void TestAppDatabase::legacyLogSurvivesATakeOverStoppedHalfWay()
{
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, tmp.file(QStringLiteral("appdata")));
    const QString legacy = writeLegacyShop(where);
    // This row exists only in the old log, so it reaches the new place only if the log is copied
    // together with the main file.
    commitIntoLogOnly(legacy, "INSERT INTO app_settings (key, value_json, updated_at) VALUES ('only.in.log', '1', 1)");

    // The log cannot be copied this time: a folder stands where it goes.
    const QString active = activeDatabaseFile(where);
    QVERIFY(QDir().mkpath(active + QStringLiteral("-wal")));
    // The failure must reach the caller as an error. Had a main file stayed in place after it, the
    // next call would see an active file, skip the take-over and lose the row in the log.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, migrateLegacyWindowsDatabase(where));
    QVERIFY(QDir(active + QStringLiteral("-wal")).removeRecursively());

    // With the obstacle gone, the same call starts over from the legacy files, which the failed
    // attempt must have left in place.
    migrateLegacyWindowsDatabase(where);
    QVERIFY(QFile::exists(legacy + QStringLiteral(".migrated")));
    auto db = AppDatabase::openFile(active);
    // The companies row comes from the main file and this one from the log; finding both shows the
    // two were copied as a pair.
    QCOMPARE(db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key = 'only.in.log'")).at(0).toInteger(),
             qint64(1));
    QCOMPARE(db->selectSingle(QStringLiteral("SELECT id FROM companies")).at(0).toText(), QStringLiteral("legacy-shop"));
}

// The two rows differ in where the version can be read. In the second, the main file's header
// still shows the old number, so a check of the header bytes alone would take the file for a
// current one.
void TestAppDatabase::newerFileIsRefusedAndLeftAsItWas_data()
{
    QTest::addColumn<bool>("onlyInLog"); // the newer version not yet folded into the main file
    QTest::newRow("version in the header") << false;
    QTest::newRow("version only in the log") << true;
}

void TestAppDatabase::newerFileIsRefusedAndLeftAsItWas()
{
    QFETCH(bool, onlyInLog);
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, tmp.file(QStringLiteral("appdata")));
    const QString path = activeDatabaseFile(where);
    {
        auto made = AppDatabase::openFile(path);
        insertCompany(*made);
        // The number has to be above AppDatabase::schemaVersion for the file to count as newer, so
        // both uses of it here must grow when the schema version reaches it.
        if (!onlyInLog)
            made->execute(QStringLiteral("PRAGMA user_version = 16"));
    }
    if (onlyInLog)
        commitIntoLogOnly(path, "PRAGMA user_version = 16");
    const QByteArray before = bytesOf(path);
    const QByteArray logBefore = bytesOf(path + QStringLiteral("-wal"));
    // Noted before the database is opened, since merely reading a write-ahead file can create the
    // "-shm".
    const bool hadShm = QFile::exists(path + QStringLiteral("-shm"));

    auto db = AppDatabase::open(where);
    // AppDatabase::open does the opening in the background, so the refusal does not surface there
    // but in the first job that waits for it.
    auto opened = db->run([](AppDatabase &d) { d.validateIntegrity(); });
    try {
        opened.waitForFinished();
        QFAIL("a file of a newer version was opened");
    } catch (const NewerSchemaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("newer version of Korvane")), qPrintable(e.message()));
    }
    // The direct open has to refuse with the same error, thrown straight at the caller instead of
    // through a future.
    QVERIFY_THROWS_EXCEPTION(NewerSchemaError, AppDatabase::openFile(path));
    // The database goes before the bytes are compared, so that anything written while closing
    // would show up too.
    db.reset();

    QCOMPARE(bytesOf(path), before);
    QCOMPARE(bytesOf(path + QStringLiteral("-wal")), logBefore);
    // This check of existence is needed beside the byte comparison: a log newly created but empty
    // would compare equal to no log at all.
    QCOMPARE(QFile::exists(path + QStringLiteral("-wal")), onlyInLog);
    if (!onlyInLog)
        QCOMPARE(QFile::exists(path + QStringLiteral("-shm")), hadShm);
}

// The brand-new file is made by the background open and then checked on the worker. The path is
// returned from the job, and only its end is compared because the temporary folder's name varies.
void TestAppDatabase::newDatabasePassesIntegrityCheck()
{
    TempFolder tmp;
    auto db = AppDatabase::open(locationIn(tmp, tmp.file(QStringLiteral("appdata"))));
    auto done = db->run([](AppDatabase &d) {
        d.validateIntegrity();
        return d.path();
    });
    done.waitForFinished();
    QVERIFY(done.result().endsWith(QStringLiteral("Korvane/Data/stock_manager.sqlite")));
}

void TestAppDatabase::damagedFileFailsItsCheckAndStaysAsFound_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("damaged");
    // A file in the rollback journal is rewritten by the switch to the
    // write-ahead one; a restored backup starts that way.
    QTest::newRow("rollback journal, damaged") << "delete" << true;
    QTest::newRow("write-ahead journal with a log, damaged") << "wal" << true;
    QTest::newRow("rollback journal, whole") << "delete" << false;
}

// Builds a file of several hundred rows, puts it in the journal mode of the row, optionally ruins
// one page, and then starts as the program does. A whole file must pass and be switched to
// write-ahead; a damaged one must be refused before that switch rewrites anything.
void TestAppDatabase::damagedFileFailsItsCheckAndStaysAsFound()
{
    QFETCH(QString, journal);
    QFETCH(bool, damaged);
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, tmp.file(QStringLiteral("appdata")));
    const QString path = activeDatabaseFile(where);
    {
        auto db = AppDatabase::openFile(path);
        insertCompany(*db);
        db->transaction([&] {
            for (int i = 0; i < 400; ++i)
                insertAudit(*db, QStringLiteral("a%1").arg(i), QString(300, QLatin1Char('y')));
        });
        // Moves every page into the main file and empties the log. Otherwise the log could still
        // hold a good copy of the page ruined below, and SQLite would read that one instead.
        db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (journal == QLatin1String("delete"))
            db->execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    // Gives the damaged file a log with content, so the final comparison can show that the check
    // did not fold it in.
    if (journal == QLatin1String("wal"))
        commitIntoLogOnly(path, "INSERT INTO app_settings(key, value_json, updated_at) VALUES ('in.log', '1', 1)");
    if (damaged) {
        // Overwrite a page in the middle of the file with garbage.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The garbage goes at offset 30 * 4096 = 122,880, one whole page. Requiring more than 40
        // pages keeps the write inside the file; past the end it would lengthen the file instead
        // of damaging it.
        QVERIFY(f.size() > 40 * 4096);
        f.seek(30 * 4096);
        f.write(QByteArray(4096, '\x5a'));
    }
    const QByteArray before = bytesOf(path);
    const QByteArray logBefore = bytesOf(path + QStringLiteral("-wal"));

    // As the program starts: opened in the background, then checked.
    auto db = AppDatabase::open(where);
    QFuture<void> check = db->run([](AppDatabase &d) { d.validateIntegrity(); });
    if (!damaged) {
        check.waitForFinished();
        // For the file that started in the rollback journal, this shows the open did switch it, so
        // the unchanged bytes in the damaged case come from the refusal and not from a switch that
        // never happens.
        QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA journal_mode")).at(0).toText(), QStringLiteral("wal"));
        QCOMPARE(count(*db, QStringLiteral("audit_logs")), qint64(400));
        return;
    }
    // Either the check finds the damage or SQLite refuses the file outright.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, check.waitForFinished());
    // A second attempt meets the same refusal.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db->run([](AppDatabase &d) { d.validateIntegrity(); }).waitForFinished());
    db.reset();

    // Not a byte of the file, nor of its log, was written.
    QCOMPARE(bytesOf(path), before);
    QCOMPARE(bytesOf(path + QStringLiteral("-wal")), logBefore);
}

namespace {

// A shop file in the write-ahead journal, as a running shop's is, with 400
// audit rows across many pages; damaged (a page of the audit rows
// overwritten) when asked. Its path.
QString auditedShop(const TempFolder &tmp, bool damaged)
{
    const QString path = tmp.file(QStringLiteral("shop.sqlite"));
    {
        auto db = AppDatabase::openFile(path);
        insertCompany(*db);
        db->transaction([&] {
            for (int i = 0; i < 400; ++i)
                insertAudit(*db, QStringLiteral("a%1").arg(i), QString(300, QLatin1Char('y')));
        });
        // Leaves the rows in the main file with an empty log, so the page overwritten below is the
        // copy SQLite will read.
        db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    if (damaged) {
        // The audit rows fill the file's second half; the start's tables
        // were written first.
        QFile f(path);
        // A file too short for the damage to land among the audit rows gives an empty path, which
        // the calling test checks before going on.
        if (!f.open(QIODevice::ReadWrite) || f.size() < 40 * 4096)
            return {};
        // The division comes first so the offset falls on a page boundary: a file of 50 pages
        // gives 50 * 3 / 4 = 37, so the garbage covers exactly the page at 37 * 4096.
        f.seek(f.size() / 4096 * 3 / 4 * 4096);
        f.write(QByteArray(4096, '\x5a'));
    }
    return path;
}

} // namespace

// A file larger than the start's bound: the sign-in's tables are checked
// before the start goes on, the rest after; until the whole file has passed,
// a change waits (a commit that changes nothing goes through), and when it
// fails the change is refused and not a byte of the file or its log is written.
void TestAppDatabase::largeFileIsCheckedWholeWhileItsChangesWait_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("whole") << false;
    QTest::newRow("damaged past the sign-in's tables") << true;
}

// Steps through the order the start needs: a bounded check, a change that has to wait, then the
// check of the whole file, which either lets the change through or fails it.
void TestAppDatabase::largeFileIsCheckedWholeWhileItsChangesWait()
{
    QFETCH(bool, damaged);
    TempFolder tmp;
    const QString path = auditedShop(tmp, damaged);
    QVERIFY(!path.isEmpty());
    const QByteArray before = bytesOf(path);
    auto db = AppDatabase::openFile(path);

    // Bounded at one byte: every file is "large".
    QVERIFY(db->run([](AppDatabase &d) { return d.validateForStart(1); }).result());
    QVERIFY(db->writesHeld());
    // The start's own "insert if missing", a transaction that changes
    // nothing, is not held.
    db->run([](AppDatabase &d) {
          d.transaction([&] {
              d.insert(d.companies(),
                       CompaniesCompanion::insert(QStringLiteral("c1"), at(1), at(1), QStringLiteral("x"),
                                                  QStringLiteral("Outra")),
                       InsertMode::InsertOrIgnore);
              // Matches no row, so together with the ignored insert of the existing "c1" the
              // transaction commits without a change. If it were held, waitForFinished would block
              // here, since the whole-file check has not been started.
              d.execute(QStringLiteral("DELETE FROM app_settings WHERE key = 'none'"));
          });
      }).waitForFinished();
    // A change in a table the start checked, so only the hold can stop it.
    const auto setting = [](const QString &key) {
        // Returns a job that holds its own copy of key, so it can run on the worker after the
        // caller's string is gone.
        return [key](AppDatabase &d) {
            d.execute(QStringLiteral("INSERT INTO app_settings(key, value_json, updated_at) VALUES (?, '1', 1)"), {key});
        };
    };
    QFuture<void> change = db->run(setting(QStringLiteral("new")));
    // Expects the wait to run out: the change must still be unfinished after 300 ms.
    QVERIFY(!QTest::qWaitFor([&] { return change.isFinished(); }, 300));
    {
        // Nothing of it reached the file meanwhile.
        Connection reader = Connection::openFile(path, Connection::Mode::ReadOnly);
        QCOMPARE(reader.query(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key = 'new'")).at(0).at(0).toInteger(),
                 0);
    }

    std::atomic<qint64> read{0};
    if (!damaged) {
        // Called from the test's own thread, not as a job, while the change is still waiting on
        // the database; the check's success is what lets that change finish.
        db->checkWholeFile(&read);
        // Half the file's size is a loose lower bound. It shows the check went well beyond the few
        // tables of the bounded one without tying the test to an exact count of bytes.
        QVERIFY(read.load() >= QFileInfo(path).size() / 2);
        change.waitForFinished();
        QVERIFY(!db->writesHeld());
        QCOMPARE(db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key = 'new'")).at(0).toInteger(),
                 1);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db->checkWholeFile(&read));
    // The waiting change must end with the error as well; left unfinished, it would block whoever
    // waits for it.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, change.waitForFinished());
    // Every later change is refused too.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db->run(setting(QStringLiteral("later"))).waitForFinished());
    db.reset();
    QCOMPARE(bytesOf(path), before);
    // QFileInfo reports size 0 for a missing file too, so either no log or an empty one is
    // accepted.
    QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), qint64(0));
}

// Damage where the sign-in reads stops the start before anything is shown.
void TestAppDatabase::damageInTheTablesTheSignInReadsStopsTheStart()
{
    TempFolder tmp;
    // The settings page is found while the database is still open, and the damage is done only
    // after it has closed, so no open connection is working on the file meanwhile.
    const QString path = tmp.file(QStringLiteral("shop.sqlite"));
    qint64 settingsPage = 0;
    {
        auto db = AppDatabase::openFile(path);
        insertCompany(*db);
        // The audit rows make the file large, and the settings follow so that they get pages of
        // their own: 60 values of 300 characters are about 18,000 bytes, more than four pages of
        // 4096.
        db->transaction([&] {
            for (int i = 0; i < 400; ++i)
                insertAudit(*db, QStringLiteral("a%1").arg(i), QString(300, QLatin1Char('y')));
            for (int i = 0; i < 60; ++i)
                db->execute(QStringLiteral("INSERT INTO app_settings(key, value_json, updated_at) VALUES (?, ?, 1)"),
                            {QStringLiteral("k%1").arg(i), QString(300, QLatin1Char('x'))});
        });
        db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // A leaf of the settings, the last rows written.
        settingsPage = db->selectSingle(QStringLiteral("SELECT MAX(pageno) FROM dbstat WHERE name = 'app_settings'"))
                           .at(0)
                           .toInteger();
    }
    // Page 1 holds the file header and the schema; ruining it would stop SQLite from opening the
    // file at all and leave the check of the settings untested.
    QVERIFY(settingsPage > 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // SQLite numbers pages from 1, so page n starts at (n - 1) * 4096; page 2, for example, begins
    // at byte 4096.
    f.seek((settingsPage - 1) * 4096);
    f.write(QByteArray(4096, '\x5a'));
    f.close();

    auto db = AppDatabase::openFile(path);
    // The same bound of one byte as for the large file, but here the damage lies in a table that
    // is checked before the start goes on, so the call throws instead of returning true.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db->run([](AppDatabase &d) { return d.validateForStart(1); }).waitForFinished());
    // A start that was refused must not leave the hold behind, as the hold belongs to a start that
    // went on with part of the file still unchecked.
    QVERIFY(!db->writesHeld());
}

// The program's own open does not build the indexes a file at this version
// lacks (over a large shop, minutes): they are listed, and built one by one.
void TestAppDatabase::programsOpenLeavesMissingIndexesForLater()
{
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, tmp.file(QStringLiteral("appdata")));
    const QString path = activeDatabaseFile(where);
    {
        auto db = AppDatabase::openFile(path);
        db->execute(QStringLiteral("DROP INDEX idx_sales_finance"));
        db->execute(QStringLiteral("DROP INDEX idx_sale_items_sold"));
    }
    // Counts only the two dropped indexes by name, so the result is 0, 1 or 2 whatever other
    // indexes the schema has.
    const auto indexes = [](AppDatabase &d) {
        return d.selectSingle(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name IN "
                                             "('idx_sales_finance', 'idx_sale_items_sold')"))
            .at(0)
            .toInteger();
    };
    auto db = AppDatabase::open(where);
    QCOMPARE(db->run(indexes).result(), qint64(0));
    // The list holds the statements themselves, ready for runUpkeep, and the test fixes their
    // order. The job before it has finished, so the background open is over by the time the list
    // is read.
    const QStringList due = db->pendingUpkeep();
    QCOMPARE(due.size(), 2);
    QVERIFY(due.at(0).contains(QStringLiteral("idx_sales_finance")));
    QVERIFY(due.at(1).contains(QStringLiteral("idx_sale_items_sold")));
    for (const QString &statement : due)
        db->run([statement](AppDatabase &d) { d.runUpkeep(statement); }).waitForFinished();
    QCOMPARE(db->run(indexes).result(), qint64(2));
    // A statement that has been run must leave the list, or the same index would be offered again.
    QVERIFY(db->pendingUpkeep().isEmpty());
}

// An index being built stops for a job of the shop (the sign-in, a sale),
// leaves nothing half-made, and is built whole at a quiet moment.
void TestAppDatabase::indexBuildGivesWayToTheShop()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("big.sqlite")));
    db->execute(QStringLiteral("CREATE TABLE big (v TEXT)"));
    // Enough rows for the build to last well past the job's arrival.
    db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600000) "
                               "INSERT INTO big SELECT hex(randomblob(12)) FROM n"));
    const QString statement = QStringLiteral("CREATE INDEX idx_big ON big(v)");
    const auto built = [](AppDatabase &d) {
        return d.selectSingle(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'idx_big'")).at(0).toInteger();
    };
    std::atomic<bool> started{false};
    // The flag is set on the worker just before the build starts. The test waits for it so that
    // the next job arrives behind the build and not ahead of it. The captured locals outlive the
    // job because its result is read below.
    QFuture<bool> building = db->run([&](AppDatabase &d) {
        started = true;
        return d.runUpkeepUnlessWanted(statement);
    });
    QVERIFY(QTest::qWaitFor([&] { return started.load(); }, 10000));
    QFuture<qint64> job = db->run(built);
    // The count of 0 shows the job ran with no index in place, and the build's false result says
    // it gave way and still has to be done.
    QCOMPARE(job.result(), qint64(0));
    QCOMPARE(building.result(), false);
    // A job already waiting behind it: it does not even start.
    db->run([](AppDatabase &) { QThread::msleep(200); });
    QFuture<bool> early = db->run([statement](AppDatabase &d) { return d.runUpkeepUnlessWanted(statement); });
    db->run(built);
    QCOMPARE(early.result(), false);
    // Quiet: built whole.
    QCOMPARE(db->run([statement](AppDatabase &d) { return d.runUpkeepUnlessWanted(statement); }).result(), true);
    QCOMPARE(db->run(built).result(), qint64(1));
    // The interrupted attempts must not have left the file inconsistent, so SQLite checks all of
    // it, the new index included.
    QVERIFY(db->run([](AppDatabase &d) { return d.selectSingle(QStringLiteral("PRAGMA integrity_check")).at(0).toText(); })
                .result() == QLatin1String("ok"));
}

// The balance is recomputed from the movements alone: 5000 - 1500 = 3500. The soft-deleted 7000 is
// left out, and the wrong stored balance of 123456 is replaced, not added to.
void TestAppDatabase::rebuildBalancesSumsLiveMovements()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("b.sqlite")));
    insertCompany(*db);
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, code, name) "
                               "VALUES ('w1', 1, 1, 'd', 'c1', 'W1', 'Main')"));
    db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, sku, name) "
                               "VALUES ('p1', 1, 1, 'd', 'c1', 'SKU1', 'Rice')"));
    const QString movement = QStringLiteral(
        "INSERT INTO inventory_movements (id, created_at, updated_at, deleted_at, device_id, company_id, product_id, "
        "warehouse_id, movement_type, quantity_milli, balance_before_milli, balance_after_milli) "
        "VALUES (?, ?, ?, ?, 'd', 'c1', 'p1', 'w1', 'adjustment', ?, 0, 0)");
    db->execute(movement, {QStringLiteral("m1"), qint64(10), qint64(10), nullptr, qint64(5000)});
    db->execute(movement, {QStringLiteral("m2"), qint64(20), qint64(20), nullptr, qint64(-1500)});
    db->execute(movement, {QStringLiteral("m3"), qint64(99), qint64(99), qint64(100), qint64(7000)}); // soft-deleted
    db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                               "VALUES ('p1', 'w1', 123456, 1)"));

    db->rebuildInventoryBalances();
    const auto rows = db->selectRows(db->inventoryBalances());
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].quantityMilli, qint64(3500));
    // The date comes from the latest movement that counts, at 20. Taking the deleted one into
    // account would give 99 or 100.
    QCOMPARE(rows[0].updatedAt, at(20));
}

void TestAppDatabase::rebuildBalancesWithoutMovementsEmptiesTable()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("b.sqlite")));
    insertCompany(*db);
    db->execute(QStringLiteral("INSERT INTO warehouses (id, created_at, updated_at, device_id, company_id, code, name) "
                               "VALUES ('w1', 1, 1, 'd', 'c1', 'W1', 'Main')"));
    db->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, sku, name) "
                               "VALUES ('p1', 1, 1, 'd', 'c1', 'SKU1', 'Rice')"));
    // A stored balance with no movement behind it. A rebuild that only updated the products it
    // found movements for would leave this row in place.
    db->execute(QStringLiteral("INSERT INTO inventory_balances (product_id, warehouse_id, quantity_milli, updated_at) "
                               "VALUES ('p1', 'w1', 10, 1)"));
    db->rebuildInventoryBalances();
    QCOMPARE(count(*db, QStringLiteral("inventory_balances")), qint64(0));
}

// The inner failure is caught inside the outer transaction, so only the inner savepoint is undone.
// Had the exception gone past the outer lambda, all three rows would be lost.
void TestAppDatabase::nestedTransactionRollsBackOnlyItsSavepoint()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("t.sqlite")));
    insertCompany(*db);
    db->transaction([&] {
        insertAudit(*db, QStringLiteral("outer-1"));
        try {
            db->transaction([&] {
                insertAudit(*db, QStringLiteral("inner"));
                throw std::runtime_error("inner fails");
            });
        } catch (const std::runtime_error &) {
        }
        // After the inner rollback the outer transaction must still be open; otherwise "outer-2"
        // would be committed on its own and the row count alone would not show it.
        QVERIFY(db->inTransaction());
        insertAudit(*db, QStringLiteral("outer-2"));
    });
    QVERIFY(!db->inTransaction());
    const auto ids = db->select(QStringLiteral("SELECT id FROM audit_logs ORDER BY id"));
    QCOMPARE(ids.size(), size_t(2));
    QCOMPARE(ids[0].at(0).toText(), QStringLiteral("outer-1"));
    QCOMPARE(ids[1].at(0).toText(), QStringLiteral("outer-2"));
}

// Tables only: an index, a trigger or a name made to look like SQL is no
// table; one made in a transaction is seen there, and gone after a rollback.
void TestAppDatabase::hasTableFollowsTheSchema()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("t.sqlite")));
    QVERIFY(db->hasTable(QStringLiteral("sales")));
    QVERIFY(!db->hasTable(QStringLiteral("no_such_table")));
    QVERIFY(!db->hasTable(QStringLiteral("sales' OR '1'='1")));
    // Any index of the schema will do, so the test takes whichever comes first and does not depend
    // on a name. Those SQLite makes itself, named sqlite_ and so on, are left out.
    const QString index = db->selectSingle(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' "
                                                          "AND name NOT LIKE 'sqlite_%' LIMIT 1"))
                              .at(0)
                              .toText();
    QVERIFY(!index.isEmpty());
    QVERIFY(!db->hasTable(index));
    try {
        db->transaction([&] {
            db->execute(QStringLiteral("CREATE TABLE made_here (x INTEGER)"));
            QVERIFY(db->hasTable(QStringLiteral("made_here")));
            throw std::runtime_error("undo");
        });
    } catch (const std::runtime_error &) {
    }
    // An answer remembered from inside the transaction would be wrong here, so hasTable has to
    // follow the rollback.
    QVERIFY(!db->hasTable(QStringLiteral("made_here")));
}

// The first insert succeeds and the second fails on the same key; the first must be undone with
// it, leaving 0 rows and a connection that can start new work.
void TestAppDatabase::failedTransactionWritesNothing()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("t.sqlite")));
    insertCompany(*db);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db->transaction([&] {
        insertAudit(*db, QStringLiteral("a1"));
        insertAudit(*db, QStringLiteral("a1")); // duplicate primary key
    }));
    QCOMPARE(count(*db, QStringLiteral("audit_logs")), qint64(0));
    // The connection is usable afterwards.
    insertAudit(*db, QStringLiteral("a2"));
    QCOMPARE(count(*db, QStringLiteral("audit_logs")), qint64(1));
}

void TestAppDatabase::invalidChangeSetIsRefusedWithItsTextAndWritesNothing()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("v.sqlite")));
    auto company = CompaniesCompanion::insert(QStringLiteral("c1"), at(1), at(1), QStringLiteral("d"), QString());
    // Two characters where at least three are needed. The trade name is invalid as well, so the
    // test shows that both faults are gathered into one message and not just the first one found.
    company.currencyCode = QStringLiteral("MT");
    try {
        db->insert(db->companies(), company);
        QFAIL("an invalid change set was written");
    } catch (const InvalidDataError &e) {
        // The whole text is compared, line breaks included, so rewording a rule or changing how
        // the companion prints itself makes this fail.
        QCOMPARE(e.message(), QStringLiteral("Sorry, ") + company.toString()
                                  + QStringLiteral(" cannot be used for that because: \n"
                                                   "• tradeName: Must at least be 1 characters long.\n"
                                                   "• currencyCode: Must at least be 3 characters long.\n"));
    }
    QCOMPARE(count(*db, QStringLiteral("companies")), qint64(0));
}

// Background work posts its next step from the worker (the report sums'
// fill does); a database closed meanwhile runs what was queued and drops the
// next step instead of posting to a worker already gone.
void TestAppDatabase::closingDrainsJobsThatPostAnother()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("d.sqlite")));
    std::atomic<int> ran{0};
    // Shared with the job so that the future created on the worker can be read after the database
    // is gone. Reading it is in order only once reset has returned, because by then the worker has
    // finished.
    auto waiting = std::make_shared<QFuture<int>>();
    db->post([&ran, waiting](AppDatabase &d) {
        // The pause lets the close begin while this job is still running, so the two steps below
        // are posted to a database that is already shutting down.
        QThread::msleep(50);
        ++ran;
        d.post([&ran](AppDatabase &) { ran += 100; });
        *waiting = d.run([](AppDatabase &) { return 1; });
    });
    db.reset();
    // 1 means the queued job ran and its next step was dropped; 101 would mean the step ran as
    // well, and 0 that the close did not wait for the queue.
    QCOMPARE(ran.load(), 1);
    // A caller waiting on a dropped job is told it was cancelled.
    QVERIFY(waiting->isCanceled());
}

// The job spins until the test sets release, so if run executed it on the calling thread, the test
// would hang right here and never reach the checks.
void TestAppDatabase::jobsRunOnTheWorkerAndDoNotBlockTheCaller()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("j.sqlite")));
    std::atomic<bool> release{false};
    QThread *caller = QThread::currentThread();
    auto slow = db->run([&](AppDatabase &) {
        while (!release)
            QThread::msleep(1);
        return QThread::currentThread();
    });
    // The caller is free while the job waits.
    QVERIFY(!slow.isFinished());
    release = true;
    QThread *ranOn = nullptr;
    QFutureWatcher<QThread *> watcher;
    // The spy is connected before the future is set, so a job that finishes at once cannot send
    // its signal unseen.
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(slow);
    QVERIFY(finished.wait(30000));
    ranOn = slow.result();
    QVERIFY(ranOn != caller);
    // Every job runs on the same worker thread.
    auto second = db->run([](AppDatabase &) { return QThread::currentThread(); });
    second.waitForFinished();
    QCOMPARE(second.result(), ranOn);
}

void TestAppDatabase::failingJobReachesTheCaller()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("f.sqlite")));
    QString seen;
    bool continued = false;
    // The job fails before its return, so then is skipped and the error passes on to onFailed.
    // Both continuations are tied to this object and run in its thread, which is why the test has
    // to keep the event loop turning while it waits.
    auto future = db->run([](AppDatabase &d) {
                        d.execute(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
                        return 1;
                    })
                      .then(this, [&](int) { continued = true; })
                      .onFailed(this, [&](const DatabaseError &e) { seen = e.message(); });
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 30000);
    QVERIFY(!continued);
    QVERIFY(seen.contains(QStringLiteral("no_such_table")));
}

void TestAppDatabase::firstJobWaitsForBackgroundOpen()
{
    TempFolder tmp;
    const DatabaseLocation where = locationIn(tmp, tmp.file(QStringLiteral("appdata")));
    auto db = AppDatabase::open(where);
    // Queued right after open returns, so the job must wait until the background open has created
    // the file and set its version; run any earlier, it could not read the current schemaVersion.
    auto version = db->run([](AppDatabase &d) { return d.selectSingle(QStringLiteral("PRAGMA user_version")).at(0).toInteger(); });
    version.waitForFinished();
    QCOMPARE(version.result(), qint64(AppDatabase::schemaVersion));
}

void TestAppDatabase::streamQueryRerunsAfterCommitOfTableItReads()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("s.sqlite")));
    insertCompany(*db);
    std::vector<qint64> seen;
    auto handle = db->watch(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE company_id = ?"), {QStringLiteral("c1")},
                            this, [&](const std::vector<ResultRow> &rows) { seen.push_back(rows.at(0).at(0).toInteger()); });
    // The first result comes without any commit, and only while the event loop runs; the retrying
    // comparison keeps it running.
    QTRY_COMPARE(seen.size(), size_t(1));
    QCOMPARE(seen.back(), qint64(0));

    // Both rows are committed together from the worker, so the stream should end at 2. Only the
    // last value is compared, not how many times the query ran.
    db->run([](AppDatabase &d) {
          d.transaction([&] {
              insertAudit(d, QStringLiteral("x1"));
              insertAudit(d, QStringLiteral("x2"));
          });
          return 0;
      }).waitForFinished();
    QTRY_COMPARE(seen.back(), qint64(2));

    // Dropping the handle ends the stream.
    handle.reset();
    const size_t before = seen.size();
    insertAudit(*db, QStringLiteral("x3"));
    // The order matters: first the worker finishes whatever it has queued, then the event loop
    // delivers anything it sent back. Without both, the comparison could pass merely because a
    // result had not arrived yet.
    db->waitForIdle();
    QCoreApplication::processEvents();
    QCOMPARE(seen.size(), before);
}

void TestAppDatabase::streamQueryIgnoresOtherTablesAndRollbacks()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("s.sqlite")));
    insertCompany(*db);
    int runs = 0;
    auto handle = db->watch(QStringLiteral("SELECT id FROM audit_logs"), {}, this,
                            [&](const std::vector<ResultRow> &) { ++runs; });
    // The first run must be in before the other writes, or it could not be told from a rerun they
    // caused.
    QTRY_COMPARE(runs, 1);
    // A write to another table, and a rolled-back write to the watched one.
    db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('k', 'v', 1)"));
    // The rolled-back insert does touch audit_logs, so counting it shows that streams are told at
    // the commit and not at the write.
    try {
        db->transaction([&] {
            insertAudit(*db, QStringLiteral("gone"));
            throw std::runtime_error("undo");
        });
    } catch (const std::runtime_error &) {
    }
    db->waitForIdle();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

// A stream whose statement cannot be prepared yet (its table is missing)
// says so, and runs again after every commit until its tables are found.
void TestAppDatabase::streamWhoseTablesCannotBeFoundRunsAfterEveryCommit()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("s.sqlite")));
    // Put in place before the stream starts, so the warning from its first failed attempt is
    // caught.
    test::LogCapture log;
    std::vector<qint64> seen;
    QStringList errors;
    auto handle = db->watch(
        QStringLiteral("SELECT COUNT(*) FROM later_notes"), {}, this,
        [&](const std::vector<ResultRow> &rows) { seen.push_back(rows.at(0).at(0).toInteger()); },
        [&](const QString &message) { errors << message; });
    // The failure goes to the error callback and the log, while the row callback stays silent; an
    // empty result would look like a table with no rows.
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY(seen.empty());
    QVERIFY(log.warned(QStringLiteral("korvane.database"), QStringLiteral("later_notes")));

    db->execute(QStringLiteral("CREATE TABLE later_notes (id TEXT)"));
    db->execute(QStringLiteral("INSERT INTO later_notes VALUES ('n1')"));
    // Accepts any number of runs as long as the last one counts 1, since the stream may also have
    // run between the two commits and seen 0.
    QTRY_VERIFY(!seen.empty() && seen.back() == 1);

    // Found now: a commit to another table leaves it be, one to its own runs it.
    db->waitForIdle();
    QCoreApplication::processEvents();
    // Counted once the queue and the pending events are empty, so a late rerun from the commits
    // above is not taken for one caused by the next write.
    const size_t runs = seen.size();
    db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('k', 'v', 1)"));
    db->waitForIdle();
    QCoreApplication::processEvents();
    QCOMPARE(seen.size(), runs);
    db->execute(QStringLiteral("INSERT INTO later_notes VALUES ('n2')"));
    QTRY_COMPARE(seen.back(), qint64(2));
}

// The DELETE names only roles, yet a stream reading role_permissions must hear of it too. No
// role_permissions row is inserted by this test, and the table still has to be reported.
void TestAppDatabase::cascadeDeleteNotifiesChildTable()
{
    TempFolder tmp;
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("c.sqlite")));
    insertCompany(*db);
    db->execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                               "VALUES ('r1', 1, 1, 'd', 'c1', 'Gerente')"));
    QSet<QString> changed;
    const int id = db->changes().addListener([&](const QSet<QString> &tables) { changed.unite(tables); });
    db->execute(QStringLiteral("DELETE FROM roles"));
    // The listener writes to a local set by reference, so it is removed before that set goes out
    // of scope.
    db->changes().removeListener(id);
    QVERIFY(changed.contains(QStringLiteral("roles")));
    QVERIFY(changed.contains(QStringLiteral("role_permissions")));
}

// Kills a process in the middle of a transaction whose pages are already in the log. On the next
// open SQLite ignores log entries without a commit, so just the row committed beforehand remains.
void TestAppDatabase::killedWriterLeavesCleanFile()
{
    TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("crash.sqlite"));
    {
        auto db = AppDatabase::openFile(path);
        insertCompany(*db);
        insertAudit(*db, QStringLiteral("kept"));
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable carries the path and also turns the started copy of this program into the
    // writer; its absence makes a normal test run.
    env.insert(QStringLiteral("KORVANE_CRASH_CHILD"), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(30000));
    QByteArray out;
    // Output may arrive in pieces, so it is collected until the whole word is there. The wait is
    // limited, and a child that dies early makes the test fail instead of hang.
    while (!out.contains("ready")) {
        QVERIFY2(child.waitForReadyRead(60000), "the child never reached the middle of its transaction");
        out += child.readAllStandardOutput();
    }
    // Makes sure the case is the intended one: uncommitted pages have reached the disk and are not
    // just in the child's memory.
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(30000));

    auto db = AppDatabase::openFile(path);
    QCOMPARE(db->selectSingle(QStringLiteral("PRAGMA integrity_check")).at(0).toText(), QStringLiteral("ok"));
    QCOMPARE(count(*db, QStringLiteral("audit_logs")), qint64(1));
    QCOMPARE(db->selectSingle(QStringLiteral("SELECT id FROM audit_logs")).at(0).toText(), QStringLiteral("kept"));
}

// The variable is read before any test is set up, so the child goes straight to its transaction.
// If it ran the tests instead, it would start a child of its own in turn.
int main(int argc, char **argv)
{
    const QString crashPath = qEnvironmentVariable("KORVANE_CRASH_CHILD");
    if (!crashPath.isEmpty()) {
        QCoreApplication app(argc, argv);
        return crashChild(crashPath);
    }
    QCoreApplication app(argc, argv);
    TestAppDatabase test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_database.moc"
