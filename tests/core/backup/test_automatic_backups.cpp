/*
 * Checks when the scheduler makes an automatic backup, what it records and which old backups it
 * removes. Each test builds its own Shop, a temporary folder with a real database file and a fixed
 * clock, seeds backup rows and files, calls runIfDue and then compares the backups table with the
 * disk. The last two tests make the new copy fail in different ways and expect the old backups to
 * stay untouched.
 */
#include "core/backup/automatic_backup_scheduler.h"
#include "core/backup/backup_service.h"
#include "core/database/app_database.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

constexpr qint64 kStart = 1740837909; // 2025-03-01 14:05:09 UTC

// The order of the members matters: clock must exist before uuids, which is built from it, and tmp
// comes first so that it is destroyed last, after db has let go of its file.
struct Shop {
    TempFolder tmp;
    std::shared_ptr<AppDatabase> db;
    FixedClock clock{Timestamp::fromSeconds(kStart)};
    UuidGenerator uuids{clock};

    explicit Shop(bool withCompany = true)
    {
        db = AppDatabase::openFile(tmp.file(QStringLiteral("active.sqlite")));
        if (withCompany)
            db->insert(db->companies(), CompaniesCompanion::insert(QStringLiteral("c1"), Timestamp::fromSeconds(1),
                                                                   Timestamp::fromSeconds(1), QStringLiteral("dev-1"),
                                                                   QStringLiteral("Loja")));
    }
    QString documents() const { return tmp.file(QStringLiteral("Documents")); }
    // The 10 is the number of automatic backups to keep, which the pruning tests count on.
    AutomaticBackupScheduler scheduler() { return AutomaticBackupScheduler(*db, 10, documents(), clock, uuids); }
    // Adds the table row only, with a made-up checksum; tests that need the file as well call
    // touch().
    void addRow(const QString &path, qint64 createdAt, const QString &status = QStringLiteral("valid"))
    {
        db->insert(db->backups(), BackupsCompanion::insert(uuids.v7(), path, QStringLiteral("x"), 15, 1,
                                                           QStringLiteral("dev-1"),
                                                           Timestamp::fromSeconds(createdAt), status));
    }
    // Ten automatic backups a month old, with their rows, oldest first.
    QStringList tenOldAutomaticBackups()
    {
        QStringList made;
        for (int i = 0; i < 10; ++i) {
            const QString path =
                documents() + QStringLiteral("/korvane_backups/automatic-old-%1.sqlite").arg(i);
            touch(path);
            // An hour apart, so that ordering by created_at is definite. The newest, i = 9, is
            // still more than 29 days old, so a new backup is due.
            addRow(path, kStart - 30 * 24 * 3600 + i * 3600);
            made << path;
        }
        return made;
    }
    QStringList paths()
    {
        // Oldest first, the same order in which tenOldAutomaticBackups() returns its list, so the
        // two can be compared directly.
        QStringList out;
        for (const ResultRow &row : db->select(QStringLiteral("SELECT path FROM backups ORDER BY created_at")))
            out << row.at(0).toText();
        return out;
    }
    // A file with its description, as a backup leaves them.
    void touch(const QString &path)
    {
        // Opening a file for writing does not create its folder, so the folder has to be made
        // first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        for (const QString &file : {path, path + QStringLiteral(".json")}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }
};

} // namespace

class TestAutomaticBackups : public QObject {
    Q_OBJECT
private slots:
    void fileNameHoldsNoColon();
    void noCompanyNoBackup();
    void dueAfterADay_data();
    void dueAfterADay();
    void firstBackupIsSoundAndRecorded();
    void pruneKeepsNewestTenAndUserCopies();
    void failedCopyPrunesNothing();
    void copyThatDoesNotReadBackPrunesNothing();
};

// Windows does not allow colons in file names, so the time is written with dashes. The two cases
// also fix the fraction: 123456 microseconds keep six digits, while a whole second is written with
// three zeros.
void TestAutomaticBackups::fileNameHoldsNoColon()
{
    QCOMPARE(AutomaticBackupScheduler::fileNameFor(Timestamp::fromMicros(1740837909123456)),
             QStringLiteral("automatic-2025-03-01T14-05-09.123456Z.sqlite"));
    QCOMPARE(AutomaticBackupScheduler::fileNameFor(Timestamp::fromMicros(1740837909000000)),
             QStringLiteral("automatic-2025-03-01T14-05-09.000Z.sqlite"));
}

void TestAutomaticBackups::noCompanyNoBackup()
{
    Shop shop(false);
    shop.scheduler().runIfDue();
    QVERIFY(shop.paths().isEmpty());
    // The folder must not appear either: without a company the scheduler leaves no trace on the
    // disk.
    QVERIFY(!QFileInfo::exists(shop.documents() + QStringLiteral("/korvane_backups")));
}

// Pins the limit from both sides: one minute short of a day makes no backup, and exactly 24 hours
// does. The last row shows that a recent backup counts only when its status is valid.
void TestAutomaticBackups::dueAfterADay_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("made");
    QTest::newRow("23h59m") << qint64(24 * 3600 - 60) << "valid" << false;
    QTest::newRow("24h exactly") << qint64(24 * 3600) << "valid" << true;
    QTest::newRow("recent but not valid") << qint64(60) << "failed" << true;
}

void TestAutomaticBackups::dueAfterADay()
{
    QFETCH(qint64, age);
    QFETCH(QString, status);
    QFETCH(bool, made);
    Shop shop;
    // The path lies outside the backup folder and no such file exists, so the decision rests on
    // the row's time and status. A user's own recent backup therefore puts off the automatic one.
    shop.addRow(QStringLiteral("/elsewhere/mine.sqlite"), kStart - age, status);
    shop.scheduler().runIfDue();
    // One row is the seeded one; a second means that a backup was made.
    QCOMPARE(shop.paths().size(), made ? 2 : 1);
}

void TestAutomaticBackups::firstBackupIsSoundAndRecorded()
{
    Shop shop;
    shop.scheduler().runIfDue();
    const auto row = shop.db->selectSingle(
        QStringLiteral("SELECT path, checksum, size_bytes, schema_version, device_id, created_at, status FROM backups"));
    const QString path = row.at(0).toText();
    QCOMPARE(path, shop.documents() + QStringLiteral("/korvane_backups/automatic-2025-03-01T14-05-09.000Z.sqlite"));
    QCOMPARE(row.at(2).toInteger(), QFileInfo(path).size());
    QCOMPARE(row.at(3).toInteger(), qint64(15));
    QCOMPARE(row.at(4).toText(), QStringLiteral("dev-1"));
    QCOMPARE(row.at(5).toInteger(), kStart);
    QCOMPARE(row.at(6).toText(), QStringLiteral("valid"));
    QVERIFY(QFile::exists(path + QStringLiteral(".json")));
    // Checks the copy against the checksum stored in its own row, so the file and its record must
    // agree.
    QVERIFY(BackupService(*shop.db).verify(path, row.at(1).toText()).isSuccess());
    // Made a moment ago: the next start makes none.
    shop.scheduler().runIfDue();
    QCOMPARE(shop.paths().size(), 1);
}

// Eleven old automatic backups and the new one make twelve. Keeping ten drops the two oldest,
// numbers 00 and 01.
void TestAutomaticBackups::pruneKeepsNewestTenAndUserCopies()
{
    Shop shop;
    const QString folder = shop.documents() + QStringLiteral("/korvane_backups/");
    QStringList automatic;
    for (int i = 0; i < 11; ++i) {
        const QString path = folder + QStringLiteral("automatic-old-%1.sqlite").arg(i, 2, 10, QLatin1Char('0'));
        shop.touch(path);
        shop.addRow(path, kStart - 30 * 24 * 3600 + i * 3600);
        automatic << path;
    }
    // The user's own copies: one named like ours but elsewhere, one in our
    // folder with another name, one beside the program.
    const QStringList mine{shop.tmp.file(QStringLiteral("usb/automatic-copy.sqlite")),
                           folder + QStringLiteral("korvane-backup-mine.sqlite"),
                           shop.tmp.file(QStringLiteral("mine.sqlite"))};
    for (const QString &path : mine) {
        shop.touch(path);
        // Older than all the automatic ones, so pruning by age alone would take these first and
        // the test would notice.
        shop.addRow(path, kStart - 40 * 24 * 3600);
    }
    // One automatic row whose file was deleted by hand.
    QFile::remove(automatic.at(1));
    // Number 01 is due for removal but its file is already gone; its row must still be cleared,
    // and the missing file must not stop the pruning.
    QFile::remove(automatic.at(1) + QStringLiteral(".json"));

    shop.scheduler().runIfDue();

    const QStringList left = shop.paths();
    // The user's three copies, nine old automatic ones and the new one: 13 rows.
    QCOMPARE(left.size(), 3 + 10);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(!left.contains(automatic.at(i)));
        QVERIFY(!QFile::exists(automatic.at(i)));
        QVERIFY(!QFile::exists(automatic.at(i) + QStringLiteral(".json")));
    }
    for (int i = 2; i < 11; ++i)
        QVERIFY(QFile::exists(automatic.at(i)));
    for (const QString &path : mine) {
        QVERIFY(left.contains(path));
        QVERIFY(QFile::exists(path));
    }
}

void TestAutomaticBackups::failedCopyPrunesNothing()
{
    Shop shop;
    const QString folder = shop.documents() + QStringLiteral("/korvane_backups/");
    const QStringList automatic = shop.tenOldAutomaticBackups();
    // The new copy cannot be written: a folder stands where its file would go.
    const QString target = folder + AutomaticBackupScheduler::fileNameFor(shop.clock.nowUtc());
    // The folder is given something inside, so that it cannot be removed or replaced as an empty
    // one could.
    QVERIFY(QDir().mkpath(target + QStringLiteral("/blocked")));
    shop.scheduler().runIfDue();
    // Equal lists prove two things at once: no old row was removed, and no row was added for the
    // failed copy.
    QCOMPARE(shop.paths(), automatic);
    for (const QString &path : automatic)
        QVERIFY(QFile::exists(path));
}

// A page of the shop's file went bad on the disk: its copy is as bad, and
// must neither count as a backup nor push out the last good one.
void TestAutomaticBackups::copyThatDoesNotReadBackPrunesNothing()
{
    Shop shop;
    // 300 values of about 1000 characters make some 300 KB, so app_settings spreads over many
    // pages and its root page leads to the others.
    shop.db->transaction([&] {
        for (int i = 0; i < 300; ++i)
            shop.db->execute(QStringLiteral("INSERT INTO app_settings(key, value_json, updated_at) VALUES (?, ?, 1)"),
                             {QStringLiteral("k%1").arg(i), QStringLiteral("\"%1\"").arg(QString(1000, QLatin1Char('x')))});
    });
    const QString folder = shop.documents() + QStringLiteral("/korvane_backups/");
    const QStringList automatic = shop.tenOldAutomaticBackups();
    // Moves what the write-ahead log holds into the main file and empties the log. Otherwise an
    // intact copy of the page in the log could hide the damage done below.
    shop.db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const qint64 pageSize = shop.db->selectSingle(QStringLiteral("PRAGMA page_size")).at(0).toInteger();
    const qint64 root = shop.db->selectSingle(
        QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'app_settings'")).at(0).toInteger();
    {
        // The inner block closes the file, and so writes out the damage, before the scheduler
        // runs.
        QFile file(shop.db->path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // SQLite counts pages from 1, so page n starts at (n - 1) * pageSize: with pages of 4096
        // bytes, page 5 starts at 16384. The first 8 bytes are left alone and the write stops at
        // the page's end, which spares the neighbouring pages.
        QVERIFY(file.seek((root - 1) * pageSize + 8));
        QVERIFY(file.write(QByteArray(int(pageSize) - 8, '\x5a')) > 0);
    }

    shop.scheduler().runIfDue();
    // The ten old rows are unchanged, and the 20 files expected next are those ten backups with
    // one description each.
    QCOMPARE(shop.paths(), automatic);
    // Nothing of the bad copy is left beside them.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 20);
    for (const QString &path : automatic)
        QVERIFY(QFile::exists(path));
}

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestAutomaticBackups)
#include "test_automatic_backups.moc"
