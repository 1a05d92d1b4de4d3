/*
 * Exercises the backup service, and the recovery of a damaged shop file, on real SQLite files in
 * temporary folders. A test typically builds a shop with makeShop, lets BackupService write a copy
 * with its ".json" description beside it, spoils or changes one of the files, and then checks the
 * outcome through everyRow (the contents as text) or bytesOf (the exact bytes). Clock, sleep,
 * rename, stop request and phase hook are set from the tests, so times, retries and interruptions
 * are under their control. The crash test starts this same program again as a child: main sees an
 * environment variable and goes to restoreChild instead of running the tests. Before a damaged
 * start is tried, a block ends and destroys the AppDatabase that held the file.
 */
#include "core/backup/automatic_backup_scheduler.h"
#include "core/backup/backup_service.h"
#include "core/backup/damaged_database_recovery.h"
#include "core/backup/shop_identity.h"
#include "core/database/connection.h"
#include "core/database/app_database.h"
#include "l10n/localized_text.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>

using namespace korvane;
using korvane::test::TempFolder;

namespace {

Timestamp at(qint64 seconds) { return Timestamp::fromSeconds(seconds); }

// The fixed values are relied on elsewhere: the restore tests expect the name "Loja" and the
// device "dev-1" back, and the identity test expects the time at(100). Change them here and those
// expectations have to follow.
void insertCompany(AppDatabase &db, const QString &id = QStringLiteral("c1"))
{
    db.insert(db.companies(),
              CompaniesCompanion::insert(id, at(100), at(100), QStringLiteral("dev-1"), QStringLiteral("Loja")));
}

// The entity id is derived from the row id, so "a1" gets "m-a1". The text in after is the lever
// for size: tests pass long strings here to make the file grow past a page or past several
// megabytes.
void insertAudit(AppDatabase &db, const QString &id, const QString &after = QStringLiteral("{}"),
                 const QString &company = QStringLiteral("c1"))
{
    auto row = AuditLogsCompanion::insert(id, company, QStringLiteral("inventory.move"),
                                          QStringLiteral("inventory_movement"), QStringLiteral("m-") + id,
                                          QStringLiteral("dev-1"), at(200));
    row.afterJson = std::optional<QString>(after);
    db.insert(db.auditLogs(), row);
}

// A file that cannot be opened gives the same empty array as an empty file, so whether a file
// exists has to be tested with QFile::exists and not with this.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every row of every table of the file, as text, table by table in rowid
// order (a table without rowids in its key's order).
QStringList everyRow(const QString &path)
{
    // Read-only, so a test can look at a shop file while the program's own connection is still
    // open on it. Rows that are committed but still in the write-ahead log are seen too.
    Connection file = Connection::openFile(path, Connection::Mode::ReadOnly);
    QStringList out;
    // The wr column is 1 for a table declared WITHOUT ROWID. The type filter leaves out views and
    // virtual tables, and the name filter SQLite's own tables.
    const auto tables = file.query(QStringLiteral(
        "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
        "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const SqlValues &t : tables) {
        const QString name = t.at(0).toText();
        // A table without rowids has no such column to sort by, and naming it would make the query
        // fail. Other tables need the explicit order so that two files with the same rows give the
        // same list.
        const QString order = t.at(1).toText() == u"1" ? QString() : QStringLiteral(" ORDER BY rowid");
        for (const SqlValues &row : file.query(QStringLiteral("SELECT * FROM \"%1\"%2").arg(name, order))) {
            // The table's name is the first cell, so equal rows of two tables stay distinct. NULL
            // gets its own mark because as plain text it could not be told from an empty string.
            QStringList cells{name};
            for (const SqlValue &v : row)
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toText());
            out << cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

// A shop file with a company and some rows, open.
std::shared_ptr<AppDatabase> makeShop(const QString &path, const QString &company = QStringLiteral("c1"),
                                      int rows = 20)
{
    // The rows go in as one transaction, so they are committed together. Row i has the id "a" plus
    // i and 200 copies of one letter, which starts again after 26 rows: row 27 holds 'b' like row
    // 1. The caller shares ownership, and the file stays open until the last pointer is dropped.
    auto db = AppDatabase::openFile(path);
    insertCompany(*db, company);
    db->transaction([&] {
        for (int i = 0; i < rows; ++i)
            insertAudit(*db, QStringLiteral("a%1").arg(i), QString(200, QLatin1Char('a' + i % 26)), company);
    });
    return db;
}

// Overwrites a page in the middle of a file with garbage.
void damagePages(const QString &path)
{
    // ReadWrite keeps the existing contents, where WriteOnly alone would empty the file. A QVERIFY
    // that fails in this helper marks the test as failed but returns only from the helper, so the
    // caller runs on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // More than six pages of 4096 bytes puts the middle at the fourth page or later, so the first
    // page, with the file header, is not the one overwritten.
    QVERIFY(f.size() > 6 * 4096);
    // Integer division rounds the middle down to the start of a page. A file of 7 pages has 28672
    // bytes: half is 14336, divided by 4096 is 3, times 4096 is 12288, the start of the fourth
    // page.
    f.seek(f.size() / 2 / 4096 * 4096);
    f.write(QByteArray(4096, '\x5a'));
}

// The child side of the crash test: restores, and stops for good at one
// phase boundary so the parent can kill it there.
int restoreChild(const QString &folder, int stopAt)
{
    // The three file names are an agreement with killedAtEachPhaseLeavesOldOrNew, which puts
    // active.sqlite and backup.sqlite in the folder before it starts this process.
    auto db = AppDatabase::openFile(folder + QStringLiteral("/active.sqlite"));
    BackupService service(*db);
    int boundary = 0;
    service.setPhaseHook([&](RestorePhase, bool) {
        // The count starts at 0 and grows on each call of the hook, at the start and at the end of
        // a phase alike. With stopAt 3 the first three calls pass and the fourth stops.
        if (boundary++ == stopAt) {
            std::fputs("ready\n", stdout);
            // Standard output is a pipe here and so is buffered. Without the flush "ready" would
            // stay in this process while it sleeps, and the parent would wait until its time ran
            // out.
            std::fflush(stdout);
            // Never returning from the hook keeps the restore frozen exactly at this boundary
            // until the parent kills the process.
            for (;;)
                QThread::sleep(1);
        }
    });
    const auto result = service.restore(folder + QStringLiteral("/backup.sqlite"),
                                        folder + QStringLiteral("/active.sqlite"),
                                        folder + QStringLiteral("/rollback.sqlite"));
    // Reached when the restore ends without coming to the chosen boundary. The parent waits for
    // "ready", so either of these words makes its wait fail and shows up in its message.
    std::fputs(result.isSuccess() ? "done\n" : "failed\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table from which the slot of the same name is run once per
// row.
class TestBackupService : public QObject {
    Q_OBJECT
private slots:
    void createWritesCopyAndDescription();
    void createTwiceReplacesBoth();
    void verifyRefusesBadFiles_data();
    void verifyRefusesBadFiles();
    void restoreBringsBackEveryRowExactly();
    void restoreOnAnotherComputerKeepsItsDeviceIdentity();
    void refusedBackupReplacesNothing_data();
    void refusedBackupReplacesNothing();
    void existingRollbackPathStopsBeforeClosing();
    void restoredFileFailingItsCheckPutsOldBack();
    void renameRetriesOnlyBusyErrors_data();
    void renameRetriesOnlyBusyErrors();
    void killedAtEachPhaseLeavesOldOrNew();
    void damagedStartFindsTheNewestGoodBackup();
    void descriptionTimesReadBack_data();
    void descriptionTimesReadBack();
    void damagedStartRestoresAndKeepsTheDamagedFile();
    void damagedStartChecksTheShopKeptBeside_data();
    void damagedStartChecksTheShopKeptBeside();
    void stoppedCopyLeavesNothing_data();
    void stoppedCopyLeavesNothing();
    void copyOfALoggedFileIsOneFile();
    void leftoversAreRemoved();
    void shopIdentityFollowsTheShop();
};

void TestBackupService::createWritesCopyAndDescription()
{
    TempFolder tmp;
    auto db = makeShop(tmp.file(QStringLiteral("active.sqlite")));
    // A fixed time makes the description predictable to the last digit, so the whole JSON text can
    // be compared below. These microseconds are 2025-03-01T14:05:09.123456Z.
    FixedClock clock(Timestamp::fromMicros(1740837909123456));
    BackupService service(*db);
    service.setClock(clock);
    // An apostrophe in the path must not end the statement.
    const QString target = tmp.file(QStringLiteral("new folder/o'brien's copy.sqlite"));
    const auto made = service.create(target);
    QVERIFY2(made.isSuccess(), made.isFailure() ? qPrintable(made.failure().causeText()) : "");
    const BackupMetadata &meta = made.value();
    QCOMPARE(meta.path, target);
    QCOMPARE(meta.sizeBytes, QFileInfo(target).size());
    // The schema version is written out as a number here and in the JSON below, so raising the
    // schema means changing both.
    QCOMPARE(meta.schemaVersion, 15);
    QCOMPARE(meta.checksum.size(), 64);
    QCOMPARE(everyRow(target), everyRow(db->path()));

    QFile json(target + QStringLiteral(".json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    // This pins the exact text: the order of the keys, no spaces, and six digits after the second.
    // The path and the checksum are filled in by one call, so a percent sign inside the path is
    // not taken for the place of the checksum.
    QCOMPARE(QString::fromUtf8(json.readAll()),
             QStringLiteral("{\"path\":\"%1\",\"checksum\":\"%2\",\"sizeBytes\":%3,\"schemaVersion\":15,"
                            "\"createdAt\":\"2025-03-01T14:05:09.123456Z\"}")
                 .arg(target, meta.checksum)
                 .arg(meta.sizeBytes));
    // The checksum reported by create has to be that of the file as it finally lies on disk, or
    // verify would refuse the copy it has just made.
    QVERIFY(service.verify(target, meta.checksum).isSuccess());
    // The program's database went on working beside the copy.
    insertAudit(*db, QStringLiteral("after"));
}

void TestBackupService::createTwiceReplacesBoth()
{
    TempFolder tmp;
    auto db = makeShop(tmp.file(QStringLiteral("active.sqlite")));
    BackupService service(*db);
    const QString target = tmp.file(QStringLiteral("copy.sqlite"));
    const auto first = service.create(target);
    QVERIFY(first.isSuccess());
    // The text of 5000 characters is longer than a page of 4096 bytes. The contents now differ
    // from those of the first copy, so an unchanged checksum would mean that the old file was
    // still there.
    insertAudit(*db, QStringLiteral("more"), QString(5000, QLatin1Char('m')));
    const auto second = service.create(target);
    QVERIFY(second.isSuccess());
    QVERIFY(first.value().checksum != second.value().checksum);
    QVERIFY(service.verify(target, second.value().checksum).isSuccess());
    // The description has to be replaced together with the copy. Left over from the first run, it
    // would carry a checksum that the new file cannot match.
    QVERIFY(bytesOf(target + QStringLiteral(".json")).contains(second.value().checksum.toLatin1()));
    QCOMPARE(everyRow(target), everyRow(db->path()));
}

void TestBackupService::verifyRefusesBadFiles_data()
{
    // An empty message stands for a copy that must be accepted. Only the "altered" row hands
    // verify the checksum; for the damaged and the text file it has to find the trouble from the
    // contents alone.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withChecksum");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << false << "O arquivo de backup não existe.";
    QTest::newRow("altered") << "altered" << true << "O backup está corrompido ou foi alterado.";
    QTest::newRow("damaged pages") << "damaged" << false << "O backup não passou na verificação de integridade.";
    QTest::newRow("text file") << "text" << false << "Não foi possível validar o backup.";
    QTest::newRow("sound, no checksum") << "sound" << false << "";
}

void TestBackupService::verifyRefusesBadFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, withChecksum);
    QFETCH(QString, message);
    TempFolder tmp;
    // 400 rows of 200 characters are 80000 bytes of text alone, well over the 24576 that
    // damagePages asks for.
    auto db = makeShop(tmp.file(QStringLiteral("active.sqlite")), QStringLiteral("c1"), 400);
    BackupService service(*db);
    const QString target = tmp.file(QStringLiteral("copy.sqlite"));
    const auto made = service.create(target);
    QVERIFY(made.isSuccess());
    if (kind == QLatin1String("missing"))
        QFile::remove(target);
    else if (kind == QLatin1String("altered")) {
        // One more zero byte at the end leaves the existing pages as they were but changes the
        // checksum, which is what this row is meant to trip over.
        QFile f(target);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(1, '\0'));
    } else if (kind == QLatin1String("damaged"))
        damagePages(target);
    else if (kind == QLatin1String("text")) {
        // 200 lines of 32 bytes make 6400 bytes, longer than a page, so the file is refused for
        // what it contains and not for being too short.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("just some notes, not a database\n").repeated(200));
    }
    const auto result =
        service.verify(target, withChecksum ? std::optional<QString>(made.value().checksum) : std::nullopt);
    if (message.isEmpty()) {
        QVERIFY(result.isSuccess());
    } else {
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
    }
}

void TestBackupService::restoreBringsBackEveryRowExactly()
{
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("active.sqlite"));
    auto db = makeShop(active);
    BackupService service(*db);
    const QString backup = tmp.file(QStringLiteral("backups/copy.sqlite"));
    const auto made = service.create(backup);
    QVERIFY(made.isSuccess());
    // Read before the shop is changed and before the restore, as the state the active file has to
    // return to.
    const QStringList backedUp = everyRow(backup);

    // Changes after the backup, some of them still only in the log.
    db->execute(QStringLiteral("DELETE FROM audit_logs WHERE id IN ('a1', 'a2')"));
    db->execute(QStringLiteral("UPDATE companies SET trade_name = 'Outra' WHERE id = 'c1'"));
    insertAudit(*db, QStringLiteral("later"));
    const QStringList changed = everyRow(active);
    // Makes sure that the two states really differ. If they were equal, the comparisons after the
    // restore would pass without proving anything.
    QVERIFY(changed != backedUp);
    // A log that is not empty means that a plain copy of the main file could miss the latest
    // changes. The rollback copy compared further down must contain them all the same.
    QVERIFY(QFileInfo(active + QStringLiteral("-wal")).size() > 0);

    const QString rollback = tmp.file(QStringLiteral("backups/pre-restore-1.sqlite"));
    const auto restored = service.restore(backup, active, rollback, made.value().checksum);
    QVERIFY2(restored.isSuccess(), restored.isFailure() ? qPrintable(restored.failure().message()) : "");

    // The file in place is the backup, byte for byte, with no log of the old one beside it.
    QCOMPARE(bytesOf(active), bytesOf(backup));
    // SQLite looks for a log under the file's own name plus "-wal". One left by the old file would
    // be picked up with the new one. The comparison of bytes and these two checks come before the
    // file is reopened, because AppDatabase puts it in write-ahead mode and so changes it.
    QVERIFY(!QFile::exists(active + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(active + QStringLiteral("-shm")));
    QCOMPARE(everyRow(active), backedUp);
    // The rollback copy equals the state just before the restore, including the rows that were
    // still in the log at that time.
    QCOMPARE(everyRow(rollback), changed);
    // The work folders begin with a dot, so without QDir::Hidden the list would be empty on Unix
    // even if one had been left behind.
    QVERIFY(QDir(tmp.path()).entryList({QStringLiteral(".korvane-restore-*")}, QDir::AllEntries | QDir::Hidden)
                .isEmpty());
    // The program's connection is gone for good.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db->select(QStringLiteral("SELECT 1")));
    // The object is let go before a new one opens the same path, as happens when the program is
    // started again.
    db.reset();

    // The next start opens it and finds it whole.
    auto reopened = AppDatabase::openFile(active);
    reopened->validateIntegrity();
    QCOMPARE(reopened->selectSingle(QStringLiteral("SELECT trade_name FROM companies")).at(0).toText(),
             QStringLiteral("Loja"));
}

// A backup made on one computer of the shop, restored on another: the shop's
// rows come back, but the computer stays itself, so its document numbers and
// the rows it writes never pass for the first computer's.
void TestBackupService::restoreOnAnotherComputerKeepsItsDeviceIdentity()
{
    TempFolder tmp;
    const QString first = tmp.file(QStringLiteral("first.sqlite"));
    auto a = makeShop(first);
    // In the first shop the device is named in two places, the companies row and this setting.
    // Both are carried over in the backup and both must be replaced on the second computer.
    a->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('device.id', 'dev-1', 1)"));
    const QString backup = tmp.file(QStringLiteral("backups/first.sqlite"));
    QVERIFY(BackupService(*a).create(backup).isSuccess());

    const QString second = tmp.file(QStringLiteral("second.sqlite"));
    // The company id has to be the same, since a backup of another shop is refused. One audit row
    // against the first shop's 20 lets the count below tell whose rows are in the file.
    auto b = makeShop(second, QStringLiteral("c1"), 1);
    // The test sets "dev-2" in the companies row and nowhere else, yet after the restore the
    // device.id setting has to read "dev-2" as well.
    b->execute(QStringLiteral("UPDATE companies SET device_id = 'dev-2'"));
    BackupService service(*b);
    const auto restored = service.restore(backup, second, tmp.file(QStringLiteral("backups/pre-restore-2.sqlite")));
    QVERIFY2(restored.isSuccess(), restored.isFailure() ? qPrintable(restored.failure().message()) : "");
    b.reset();

    auto reopened = AppDatabase::openFile(second);
    reopened->validateIntegrity();
    // 20 is the default number of rows in makeShop. A result of 1 would mean that the second
    // computer's old file was still in place.
    QCOMPARE(reopened->selectSingle(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).at(0).toInteger(), qint64(20));
    QCOMPARE(reopened->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText(), QStringLiteral("dev-2"));
    QCOMPARE(reopened->selectSingle(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'device.id'")).at(0).toText(),
             QStringLiteral("dev-2"));
    // The first computer's file is untouched.
    QCOMPARE(a->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText(), QStringLiteral("dev-1"));
}

void TestBackupService::refusedBackupReplacesNothing_data()
{
    // The "altered", "foreign", "newer" and "plain" files are sound SQLite databases, so an
    // integrity check alone would let them through. They have to be told apart by the checksum,
    // the company, the schema version and the tables.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("corrupt") << "corrupt" << "O backup não passou na verificação de integridade.";
    QTest::newRow("truncated") << "truncated" << "O backup não passou na verificação de integridade.";
    QTest::newRow("altered against its checksum") << "altered" << "O backup está corrompido ou foi alterado.";
    QTest::newRow("another shop") << "foreign" << "O backup pertence a outra loja.";
    QTest::newRow("newer schema") << "newer" << "O backup exige uma versão mais recente do Korvane.";
    QTest::newRow("not a shop file") << "plain" << "O arquivo não é um backup do Korvane.";
}

void TestBackupService::refusedBackupReplacesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("active.sqlite"));
    auto db = makeShop(active, QStringLiteral("c1"), 400);
    const QString backup = tmp.file(QStringLiteral("copy.sqlite"));
    std::optional<QString> checksum;
    // The other shop has its own company id, "c2", but the same trade name "Loja", so the refusal
    // cannot rest on the name.
    if (kind == QLatin1String("foreign")) {
        auto other = makeShop(tmp.file(QStringLiteral("other.sqlite")), QStringLiteral("c2"));
        QVERIFY(BackupService(*other).create(backup).isSuccess());
    } else if (kind == QLatin1String("plain")) {
        // Made with the plain SQLite interface, because opening the path through AppDatabase would
        // give the file the tables of a shop.
        sqlite3 *plain = nullptr;
        QCOMPARE(sqlite3_open(backup.toUtf8().constData(), &plain), SQLITE_OK);
        QCOMPARE(sqlite3_exec(plain, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(plain);
    } else {
        const auto made = BackupService(*db).create(backup);
        QVERIFY(made.isSuccess());
        if (kind == QLatin1String("altered")) {
            // The checksum is taken from create and stays that of the copy before the edit. Only
            // this case passes one to restore; in the others the optional stays empty.
            checksum = made.value().checksum;
            // The edit goes through SQLite, so the file stays a valid database and only its
            // checksum gives the change away. The connection closes at the end of this branch,
            // before the restore looks at the file.
            Connection edit = Connection::openFile(backup, Connection::Mode::Aside);
            edit.execute(QStringLiteral("UPDATE companies SET trade_name = 'X'"));
        } else if (kind == QLatin1String("corrupt")) {
            damagePages(backup);
        } else if (kind == QLatin1String("truncated")) {
            QFile f(backup);
            QVERIFY(f.resize(f.size() / 2));
        } else if (kind == QLatin1String("newer")) {
            Connection edit = Connection::openFile(backup, Connection::Mode::Aside);
            // One above the 15 that createWritesCopyAndDescription expects, so the backup claims
            // to come from a later schema than the program knows.
            edit.execute(QStringLiteral("PRAGMA user_version = 16"));
        }
    }
    // Moves the log into the main file and empties it. Without this a later checkpoint could
    // change the bytes of the active file by itself, and the comparison with bytesBefore would
    // fail though nothing had been replaced.
    db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QStringList before = everyRow(active);
    const QByteArray bytesBefore = bytesOf(active);

    BackupService service(*db);
    const QString rollback = tmp.file(QStringLiteral("pre-restore.sqlite"));
    const auto result = service.restore(backup, active, rollback, checksum);
    QVERIFY(result.isFailure());
    QCOMPARE(result.failure().message(), message);
    QCOMPARE(bytesOf(active), bytesBefore);
    // No rollback copy may exist either: the backup has to be refused before the restore starts to
    // save the current state.
    QVERIFY(!QFile::exists(rollback));
    QVERIFY(QDir(tmp.path()).entryList({QStringLiteral(".korvane-restore-*")}, QDir::AllEntries | QDir::Hidden)
                .isEmpty());
    // Still open and usable.
    insertAudit(*db, QStringLiteral("still-works"));
    // The extra row shows that the connection was never closed, and the count of one more shows
    // that the old rows are still there.
    QCOMPARE(everyRow(active).size(), before.size() + 1);
}

void TestBackupService::existingRollbackPathStopsBeforeClosing()
{
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("active.sqlite"));
    auto db = makeShop(active);
    BackupService service(*db);
    const QString backup = tmp.file(QStringLiteral("copy.sqlite"));
    QVERIFY(service.create(backup).isSuccess());
    const QString rollback = tmp.file(QStringLiteral("taken.sqlite"));
    // A file of one byte takes the place where the rollback copy should go. It may be someone's
    // earlier safety copy, so the restore has to stop rather than write over it.
    QFile taken(rollback);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("x");
    taken.close();

    const auto result = service.restore(backup, active, rollback);
    QVERIFY(result.isFailure());
    // The message names the step that failed and does not ask for the program to be reopened,
    // unlike the one in restoredFileFailingItsCheckPutsOldBack, because here the database has not
    // been closed yet.
    QCOMPARE(result.failure().message(),
             QStringLiteral("Não foi possível restaurar ao preparar a cópia de segurança do estado atual. O estado "
                            "anterior foi preservado."));
    // The precise reason is kept apart from the message, in causeText. translateFailure turns the
    // same failure into English for a reader in that language.
    QVERIFY(result.failure().causeText().contains(QStringLiteral("O destino da cópia de segurança já existe")));
    QCOMPARE(translateFailure(QStringLiteral("en"), result.failure()),
             QStringLiteral("Could not restore: failed to prepare the safety copy of the current state. The previous "
                            "state was preserved."));
    QCOMPARE(bytesOf(rollback), QByteArray("x"));
    insertAudit(*db, QStringLiteral("still-open"));
}

void TestBackupService::restoredFileFailingItsCheckPutsOldBack()
{
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("active.sqlite"));
    auto db = makeShop(active, QStringLiteral("c1"), 400);
    BackupService service(*db);
    const QString backup = tmp.file(QStringLiteral("copy.sqlite"));
    QVERIFY(service.create(backup).isSuccess());
    // This row is not in the backup, so the comparisons at the end can tell the old file put back
    // from the restored one.
    insertAudit(*db, QStringLiteral("after-backup"));
    const QStringList current = everyRow(active);

    // The disk damages the file right after it was put in place.
    service.setPhaseHook([&](RestorePhase phase, bool finished) {
        // The hook runs at the end of the Install phase, after the file is in place and before it
        // is checked. Damage done at the start of the phase would hit the old file instead.
        if (phase == RestorePhase::Install && finished)
            damagePages(active);
    });
    const QString rollback = tmp.file(QStringLiteral("pre-restore.sqlite"));
    const auto result = service.restore(backup, active, rollback);
    QVERIFY(result.isFailure());
    // The text tells the user to reopen the program, since by this step the restore has closed the
    // database.
    QCOMPARE(result.failure().message(),
             QStringLiteral("Não foi possível restaurar ao verificar o banco restaurado. O estado anterior foi "
                            "preservado. Reabra a aplicação antes de tentar novamente."));
    // The old state is back in place, and the rollback copy still exists beside it with the same
    // rows; putting the old file back does not use it up.
    QCOMPARE(everyRow(active), current);
    QCOMPARE(everyRow(rollback), current);
    db.reset();
    AppDatabase::openFile(active)->validateIntegrity();
}

void TestBackupService::renameRetriesOnlyBusyErrors_data()
{
    // The pause before a retry grows by 100 ms each time. An error that lasts gets five retries,
    // which with the first try makes six attempts and 1500 ms of waiting. 99 failures are more
    // than those attempts can use up, so such a rename never succeeds.
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QList<int>>("waits");
    QTest::newRow("busy twice") << EBUSY << 2 << true << QList<int>{100, 200};
    QTest::newRow("locked once") << int(EAGAIN) << 1 << true << QList<int>{100};
    QTest::newRow("busy for good") << EBUSY << 99 << false << QList<int>{100, 200, 300, 400, 500};
    QTest::newRow("no permission is not retried") << EACCES << 99 << false << QList<int>{};
}

void TestBackupService::renameRetriesOnlyBusyErrors()
{
    QFETCH(int, error);
    QFETCH(int, failures);
    QFETCH(bool, succeeds);
    QFETCH(QList<int>, waits);
    TempFolder tmp;
    // An empty database is enough here, because the rename is replaced and no file called "a" or
    // "b" is touched.
    auto db = AppDatabase::openFile(tmp.file(QStringLiteral("a.sqlite")));
    BackupService service(*db);
    int attempts = 0;
    QList<int> slept;
    service.setRenameFile([&](const QString &, const QString &) {
        // The first calls fail and the later ones give an empty error code, which means success.
        // With failures at 2, attempts 1 and 2 return EBUSY and attempt 3 succeeds.
        return ++attempts <= failures ? std::error_code(error, std::generic_category()) : std::error_code();
    });
    // The pauses are written down instead of waited for, so their lengths can be compared exactly
    // and the test takes no time.
    service.setSleep([&](int ms) { slept << ms; });
    bool threw = false;
    try {
        service.renameWithRetry(QStringLiteral("a"), QStringLiteral("b"));
    } catch (const std::system_error &e) {
        threw = true;
        // The exception has to carry the error that the rename gave, so that the caller can tell a
        // busy file from a forbidden one.
        QCOMPARE(e.code().value(), error);
    }
    QCOMPARE(threw, !succeeds);
    QCOMPARE(slept, waits);
    // Each wait is followed by one more attempt. "Busy twice" has the waits 100 and 200 and three
    // attempts; the permission error has no wait and a single attempt.
    QCOMPARE(attempts, waits.size() + 1);
}

void TestBackupService::killedAtEachPhaseLeavesOldOrNew()
{
    // Seven phases, each with a start and an end.
    for (int stopAt = 0; stopAt < 14; ++stopAt) {
        TempFolder tmp;
        const QString active = tmp.file(QStringLiteral("active.sqlite"));
        QStringList oldRows;
        QStringList newRows;
        {
            // The block closes the shop before the child opens the same file. The rows removed and
            // the one added after the backup make the old state and the new one differ, so it is
            // clear afterwards which of them is in place.
            auto db = makeShop(active, QStringLiteral("c1"), 300);
            QVERIFY(BackupService(*db).create(tmp.file(QStringLiteral("backup.sqlite"))).isSuccess());
            newRows = everyRow(tmp.file(QStringLiteral("backup.sqlite")));
            db->execute(QStringLiteral("DELETE FROM audit_logs WHERE rowid % 2 = 0"));
            insertAudit(*db, QStringLiteral("old-only"));
            oldRows = everyRow(active);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is this same program, started without arguments. These two variables are what
        // main and restoreChild read to know the folder and the boundary.
        env.insert(QStringLiteral("KORVANE_RESTORE_CHILD"), tmp.path());
        env.insert(QStringLiteral("KORVANE_RESTORE_STOP"), QString::number(stopAt));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30000));
        QByteArray out;
        // Output can arrive in pieces, so it is gathered until the word is complete. If the child
        // ends or falls silent, the message shows what it had printed up to then.
        while (!out.contains("ready")) {
            QVERIFY2(child.waitForReadyRead(60000), qPrintable(QStringLiteral("stop %1: %2").arg(stopAt).arg(out)));
            out += child.readAllStandardOutput();
        }
        // The process gets no chance to run destructors or to tidy up, so the folder is left as a
        // sudden stop would leave it.
        child.kill(); // SIGKILL
        // Waiting for the end matters: until the process is gone, its open files and locks could
        // still get in the way of the reopening below.
        QVERIFY(child.waitForFinished(30000));

        // Killed once its work folder was made: the next start removes it.
        const auto workFolders = [&] {
            return QDir(tmp.path()).entryList({QStringLiteral(".korvane-restore-*")}, QDir::Dirs | QDir::Hidden);
        };
        // At boundary 0, the start of the first phase, the work folder does not exist yet. From
        // boundary 1 on it does, up to the last one, so a single stale folder is expected.
        const bool leftWork = stopAt >= 1;
        QCOMPARE(workFolders().size(), leftWork ? 1 : 0);
        QCOMPARE(BackupService::removeStaleWorkFolders(tmp.path()), leftWork ? 1 : 0);
        QVERIFY(workFolders().isEmpty());
        QVERIFY(QFile::exists(tmp.file(QStringLiteral("backup.sqlite"))));

        // Opened as on the next start, so that SQLite can first bring in any log left beside the
        // file. It is closed again before the rows are read.
        auto reopened = AppDatabase::openFile(active);
        reopened->validateIntegrity();
        reopened.reset();
        const QStringList rows = everyRow(active);
        // Counting from 0, phase p starts at boundary 2p and ends at 2p + 1. Boundary 11 is 2 * 5
        // + 1, the end of the sixth phase, and from there on the new rows must be in place. At 10
        // and below it is the old ones. A mixture of the two is never accepted.
        QVERIFY2(rows == oldRows || rows == newRows, qPrintable(QStringLiteral("stopped at %1").arg(stopAt)));
        // Before the backup is installed the old shop is there; after, the new one.
        QCOMPARE(rows == newRows, stopAt >= 11);
    }
}

void TestBackupService::damagedStartFindsTheNewestGoodBackup()
{
    TempFolder tmp;
    const QString folder = tmp.file(QStringLiteral("korvane_backups"));
    const QString damaged = tmp.file(QStringLiteral("damaged-shop.sqlite"));
    QVERIFY(QDir().mkpath(folder));
    // An empty folder and a damaged file that does not exist yet give an offer without a backup,
    // not an error.
    QVERIFY(!DamagedDatabaseRecovery::latestRestorable(QStringList{folder}, damaged).backup);

    // Each copy is described as made an hour apart, oldest first.
    FixedClock clock(Timestamp::fromSeconds(1765800000));
    // The clock is moved before the copy is made, so the first one, "good", is described as
    // 1765800000 + 3600. The service follows the clock as it moves after setClock, which is why
    // setting it once is enough.
    const auto copy = [&](BackupService &service, const QString &name) {
        clock.advanceMillis(3600 * 1000);
        QVERIFY(service.create(folder + QLatin1Char('/') + name + QStringLiteral(".sqlite")).isSuccess());
    };
    {
        auto shop = makeShop(damaged, QStringLiteral("c1"), 40);
        BackupService service(*shop);
        service.setClock(clock);
        copy(service, QStringLiteral("good"));
        copy(service, QStringLiteral("broken"));
        copy(service, QStringLiteral("newer-version"));
        copy(service, QStringLiteral("altered"));
        copy(service, QStringLiteral("undescribed"));
        // The newest good copy, saved by hand where the save dialog opens,
        // beside the backups folder rather than in it.
        clock.advanceMillis(3600 * 1000);
        QVERIFY(service.create(tmp.file(QStringLiteral("korvane-backup-by-hand.sqlite"))).isSuccess());
        auto other = makeShop(tmp.file(QStringLiteral("other-shop.sqlite")), QStringLiteral("c2"), 40);
        BackupService foreign(*other);
        foreign.setClock(clock);
        // One hour newer than the copy saved by hand and six newer than "good". It must be left
        // out for its company and not for its age.
        copy(foreign, QStringLiteral("other-shop"));
        // The rollback copy the backup page leaves is the newest file of all.
        copy(service, QStringLiteral("pre-restore-1765900000000"));
    }
    damagePages(damaged);
    damagePages(folder + QStringLiteral("/broken.sqlite"));
    {
        Connection newer = Connection::openFile(folder + QStringLiteral("/newer-version.sqlite"), Connection::Mode::Aside);
        // Both edits leave the pages sound. One copy now asks for a schema this program does not
        // have; the other no longer matches the checksum in its description. closeChecked ends
        // each connection before the files are searched.
        newer.execute(QStringLiteral("PRAGMA user_version = %1").arg(AppDatabase::schemaVersion + 1));
        newer.closeChecked();
        Connection altered = Connection::openFile(folder + QStringLiteral("/altered.sqlite"), Connection::Mode::Aside);
        altered.execute(QStringLiteral("UPDATE companies SET trade_name = 'Outra'"));
        altered.closeChecked();
    }
    // Without the description nothing states when the copy was made or what its checksum should
    // be, so it is not offered although the file itself is whole.
    QVERIFY(QFile::remove(folder + QStringLiteral("/undescribed.sqlite.json")));
    // The files' own dates say the opposite of their descriptions: a copy
    // moved later must not pass for the newest.
    const QStringList names{QStringLiteral("good"), QStringLiteral("broken"), QStringLiteral("newer-version"),
                            QStringLiteral("altered"), QStringLiteral("undescribed"), QStringLiteral("other-shop")};
    // File i is dated 600 * i seconds back: "good" is the newest by file date and "other-shop" the
    // oldest, 3000 seconds earlier.
    for (int i = 0; i < names.size(); ++i) {
        QFile f(folder + QLatin1Char('/') + names[i] + QStringLiteral(".sqlite"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-600 * i), QFileDevice::FileModificationTime));
    }

    // Five later files in this folder are passed over: broken, of a newer schema, altered,
    // undescribed and of another shop. The rollback copy, later still, is not offered either. That
    // leaves "good", the oldest of them.
    const RecoveryOffer offer = DamagedDatabaseRecovery::latestRestorable(QStringList{folder}, damaged);
    // The company could still be read from the damaged file, since damagePages leaves its first
    // page alone.
    QCOMPARE(offer.companyId, std::optional<QString>(QStringLiteral("c1")));
    QVERIFY(offer.backup);
    QCOMPARE(QFileInfo(offer.backup->path).fileName(), QStringLiteral("good.sqlite"));
    QCOMPARE(offer.backup->companyName, QStringLiteral("Loja"));
    QCOMPARE(offer.backup->createdAt, Timestamp::fromSeconds(1765800000 + 3600));
    QCOMPARE(offer.backup->checksum, BackupMetadata::readBeside(offer.backup->path)->checksum);
    QVERIFY(offer.otherShopsSkipped);
    // With the parent folder searched as well, the copy saved by hand is found. It is described as
    // made five hours after "good" and so wins.
    const RecoveryOffer beside = DamagedDatabaseRecovery::latestRestorable(QStringList{folder, tmp.path()}, damaged);
    QVERIFY(beside.backup);
    QCOMPARE(QFileInfo(beside.backup->path).fileName(), QStringLiteral("korvane-backup-by-hand.sqlite"));

    // A damaged file whose shop cannot be read, with nothing kept beside it
    // to say: no copy is taken; each shop's newest good one, for the owner.
    QFile header(damaged);
    QVERIFY(header.open(QIODevice::ReadWrite));
    // The first 100 bytes of a SQLite file are its header. Once they are overwritten, the file
    // cannot be opened as a database and no longer tells whose shop it is.
    header.write(QByteArray(100, '\x42'));
    header.close();
    const RecoveryOffer unknown = DamagedDatabaseRecovery::latestRestorable(QStringList{folder}, damaged);
    QVERIFY(!unknown.companyId);
    QVERIFY(!unknown.backup);
    // One entry for each shop, newest first by the time in the description. By file date "good"
    // would come before "other-shop".
    QCOMPARE(unknown.shops.size(), size_t(2));
    QCOMPARE(QFileInfo(unknown.shops[0].path).fileName(), QStringLiteral("other-shop.sqlite"));
    QCOMPARE(unknown.shops[0].companyId, QStringLiteral("c2"));
    QCOMPARE(QFileInfo(unknown.shops[1].path).fileName(), QStringLiteral("good.sqlite"));
    QCOMPARE(unknown.shops[1].companyId, QStringLiteral("c1"));
}

void TestBackupService::descriptionTimesReadBack_data()
{
    // A value of -1 marks a text that must be refused. A time without its zone is refused as well,
    // not taken as UTC or as local time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("micros");
    QTest::newRow("micros") << "2025-03-01T14:05:09.123456Z" << qint64(1740837909123456);
    QTest::newRow("millis") << "2025-03-01T14:05:09.120Z" << qint64(1740837909120000);
    QTest::newRow("no zone") << "2025-03-01T14:05:09.120" << qint64(-1);
    QTest::newRow("a date only") << "2025-03-01" << qint64(-1);
    QTest::newRow("not a time") << "yesterday" << qint64(-1);
}

void TestBackupService::descriptionTimesReadBack()
{
    QFETCH(QString, text);
    QFETCH(qint64, micros);
    const auto parsed = BackupMetadata::parseIsoTime(text);
    QCOMPARE(parsed.has_value(), micros >= 0);
    if (parsed) {
        QCOMPARE(parsed->micros(), micros);
        // The way back must give the same text. Whole milliseconds are therefore written with
        // three digits, ".120Z", and finer times with six, ".123456Z".
        QCOMPARE(BackupMetadata::isoTime(*parsed), text);
    }
}

void TestBackupService::damagedStartRestoresAndKeepsTheDamagedFile()
{
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("active.sqlite"));
    const QString backup = tmp.file(QStringLiteral("backup.sqlite"));
    const QString foreign = tmp.file(QStringLiteral("foreign.sqlite"));
    QStringList expected;
    {
        auto shop = makeShop(active, QStringLiteral("c1"), 40);
        QVERIFY(BackupService(*shop).create(backup).isSuccess());
        expected = everyRow(backup);
        // Written after the backup, so it is not in expected. If it were found after the recovery,
        // the damaged file's contents would have been mixed in.
        insertAudit(*shop, QStringLiteral("after-backup"));
        auto other = makeShop(tmp.file(QStringLiteral("other.sqlite")), QStringLiteral("c2"), 40);
        QVERIFY(BackupService(*other).create(foreign).isSuccess());
    }
    damagePages(active);
    // What the damaged file's log held stays with it.
    QFile wal(active + QStringLiteral("-wal"));
    // The bytes are not a real log. They only have to be recognisable later, to show that the file
    // was moved along unchanged.
    QVERIFY(wal.open(QIODevice::WriteOnly));
    wal.write(QByteArray(512, '\x11'));
    wal.close();
    // Taken after the damage, as the exact bytes that must survive under the kept name.
    const QByteArray damaged = bytesOf(active);
    // Fills in the path and the checksum and leaves the other fields alone. The company goes to
    // restore as an argument of its own, and it is compared with what the copy really holds.
    const auto offered = [](const QString &path) {
        RestorableBackup b;
        b.path = path;
        b.checksum = BackupMetadata::readBeside(path)->checksum;
        return b;
    };

    // Another shop's copy is refused even when it is handed in directly.
    FixedClock clock(Timestamp::fromSeconds(1765800000));
    const Result<QString> refused =
        DamagedDatabaseRecovery::restore(active, offered(foreign), QStringLiteral("c1"), clock);
    QVERIFY(refused.isFailure());
    QCOMPARE(refused.failure().code(), QString::fromLatin1(BackupService::kOtherShopCode));
    QCOMPARE(bytesOf(active), damaged);

    const Result<QString> restored = DamagedDatabaseRecovery::restore(active, offered(backup), QStringLiteral("c1"), clock);
    QVERIFY2(restored.isSuccess(), restored.isFailure() ? qPrintable(restored.failure().causeText()) : "");
    // On success the value is the path where the damaged file was kept. It is worked out from the
    // active path and the clock, so a fixed clock makes it known beforehand.
    QCOMPARE(restored.value(), DamagedDatabaseRecovery::keptPathFor(active, clock));
    QCOMPARE(bytesOf(restored.value()), damaged);
    // The log keeps the name of its database plus "-wal", so SQLite would still see the two as a
    // pair. Left beside the active path, it would be taken for the log of the restored file.
    QCOMPARE(bytesOf(restored.value() + QStringLiteral("-wal")), QByteArray(512, '\x11'));
    QVERIFY(!QFileInfo::exists(active + QStringLiteral("-wal")));
    QCOMPARE(everyRow(active), expected);
    QVERIFY(Connection::openFile(active, Connection::Mode::ReadOnly).integrityOk());

    // A second try in the same second never overwrites what was kept.
    damagePages(active);
    // The clock has not moved, so the kept path is the same as before and is already taken. The
    // restore has to fail rather than replace the first damaged file.
    QVERIFY(DamagedDatabaseRecovery::restore(active, offered(backup), QStringLiteral("c1"), clock).isFailure());
    QCOMPARE(bytesOf(restored.value()), damaged);
}

void TestBackupService::damagedStartChecksTheShopKeptBeside_data()
{
    // An empty kept column means that no identity file is written. Where the damaged file can
    // still be read, its company and the kept one must agree. Where it cannot, the kept one
    // decides, and without it the owner has to choose.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("offered"); // the shop whose copy is offered; "choose" for a list
    QTest::newRow("cut short, own shop kept") << "cut" << "c1" << "c1";
    QTest::newRow("emptied, own shop kept") << "empty" << "c1" << "c1";
    QTest::newRow("cut short, nothing kept") << "cut" << "" << "choose";
    QTest::newRow("emptied, nothing kept") << "empty" << "" << "choose";
    // The file and the computer disagree: neither is believed.
    QTest::newRow("readable, another shop kept") << "pages" << "c2" << "choose";
    QTest::newRow("readable, own shop kept") << "pages" << "c1" << "c1";
}

// A shop's own backup and a newer one of another shop of the same name: the
// shop the computer holds decides, never the newest copy on its own.
void TestBackupService::damagedStartChecksTheShopKeptBeside()
{
    QFETCH(QString, damage);
    QFETCH(QString, kept);
    QFETCH(QString, offered);
    TempFolder tmp;
    const QString folder = tmp.file(QStringLiteral("korvane_backups"));
    const QString active = tmp.file(QStringLiteral("data/stock_manager.sqlite"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(QFileInfo(active).absolutePath()));
    FixedClock clock(Timestamp::fromSeconds(1765800000));
    {
        // The shop's own copy is described as made at 1765800000 and the other shop's an hour
        // later, so a choice by date alone would take the wrong one.
        auto shop = makeShop(active, QStringLiteral("c1"), 40);
        BackupService own(*shop);
        own.setClock(clock);
        QVERIFY(own.create(folder + QStringLiteral("/automatic-own.sqlite")).isSuccess());
        auto other = makeShop(tmp.file(QStringLiteral("other.sqlite")), QStringLiteral("c2"), 40);
        BackupService foreign(*other);
        clock.advanceMillis(3600 * 1000);
        foreign.setClock(clock);
        QVERIFY(foreign.create(folder + QStringLiteral("/automatic-other.sqlite")).isSuccess());
    }
    // Nothing may be left in a log that could give back the pages cut off below.
    QFile::remove(active + QStringLiteral("-wal"));
    QFile::remove(active + QStringLiteral("-shm"));
    // Cutting at 4196 bytes leaves the first page whole and 100 bytes of the second, so the file
    // still begins like a database but its tables are gone. The other cases leave no bytes at all,
    // or damage a page in the middle.
    if (damage == QLatin1String("cut"))
        QVERIFY(QFile::resize(active, 4096 + 100));
    else if (damage == QLatin1String("empty"))
        QVERIFY(QFile::resize(active, 0));
    else
        damagePages(active);
    if (!kept.isEmpty())
        ShopIdentity::writeBeside(active, ShopIdentity{kept, QStringLiteral("Loja"), {}, at(100)});

    const RecoveryOffer offer = DamagedDatabaseRecovery::latestRestorable(QStringList{folder}, active);
    if (offered == QLatin1String("choose")) {
        // With no company settled, no copy is put forward. Both shops are listed, the newer copy
        // first, and there is nothing to restore, so the test ends here.
        QVERIFY(!offer.companyId);
        QVERIFY(!offer.backup);
        QCOMPARE(offer.shops.size(), size_t(2));
        QCOMPARE(offer.shops[0].companyId, QStringLiteral("c2"));
        QCOMPARE(offer.shops[1].companyId, QStringLiteral("c1"));
        return;
    }
    QCOMPARE(offer.companyId, std::optional<QString>(offered));
    QVERIFY(offer.shops.empty());
    QVERIFY(offer.backup);
    QCOMPARE(QFileInfo(offer.backup->path).fileName(), QStringLiteral("automatic-own.sqlite"));
    QVERIFY(offer.otherShopsSkipped);
    // The owner's own copy comes back; another shop's is refused even if handed in.
    QVERIFY(DamagedDatabaseRecovery::restore(active, offer.backup.value(), QStringLiteral("c2"), clock).isFailure());
    // The refused try just before must have left both the damaged file and the backup usable, or
    // this one could not succeed.
    const Result<QString> restored = DamagedDatabaseRecovery::restore(active, *offer.backup, *offer.companyId, clock);
    QVERIFY2(restored.isSuccess(), restored.isFailure() ? qPrintable(restored.failure().causeText()) : "");
    // The company is read once from the restored database and once from the file beside it; after
    // a recovery the two must agree.
    QCOMPARE(ShopIdentity::ofFile(active)->companyId, QStringLiteral("c1"));
    QCOMPARE(ShopIdentity::readBeside(active)->companyId, QStringLiteral("c1"));
}

void TestBackupService::stoppedCopyLeavesNothing_data()
{
    // The number counts the calls of the stop request, beginning with 1, so -1 is never reached.
    QTest::addColumn<int>("stopAt"); // the ask that says stop; -1 never
    QTest::newRow("while copying") << 1;
    QTest::newRow("while summing") << 3;
    QTest::newRow("before it is named") << 5;
    QTest::newRow("not stopped") << -1;
}

// Stopped at any point, a copy leaves nothing of itself, and a copy that was
// at its place before stays whole with its description.
void TestBackupService::stoppedCopyLeavesNothing()
{
    QFETCH(int, stopAt);
    TempFolder tmp;
    auto db = makeShop(tmp.file(QStringLiteral("active.sqlite")));
    // Over 4 MB: the copy and its checksum each take more than one piece.
    db->transaction([&] {
        // 1600 rows of 3000 characters are 4800000 bytes, over the 4194304 of 4 MB. The number of
        // asks checked below depends on this size, so a change here can move the points at which
        // the rows of data stop.
        for (int i = 0; i < 1600; ++i)
            insertAudit(*db, QStringLiteral("big%1").arg(i), QString(3000, QLatin1Char('b')));
    });
    const QString target = tmp.file(QStringLiteral("backups/copy.sqlite"));
    QVERIFY(BackupService(*db).create(target).isSuccess());
    const QByteArray before = bytesOf(target);
    const QByteArray describedBefore = bytesOf(target + QStringLiteral(".json"));
    // Makes a new copy differ from the first one, so the comparison of bytes would notice if the
    // old copy had been replaced.
    insertAudit(*db, QStringLiteral("later"));

    BackupService service(*db);
    int asks = 0;
    // Says stop at one ask only. The later check that asks equals stopAt therefore also shows that
    // the service did not go on and ask again after being told to stop.
    service.setStopRequest([&] { return ++asks == stopAt; });
    const auto made = service.create(target);
    // Hidden files are listed too, because a copy in progress has a name that begins with a dot
    // and would otherwise go unnoticed.
    const QStringList folder = QDir(QFileInfo(target).absolutePath())
                                   .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(folder, (QStringList{QStringLiteral("copy.sqlite"), QStringLiteral("copy.sqlite.json")}));
    if (stopAt < 0) {
        QVERIFY(made.isSuccess());
        // An undisturbed run asks five times, so the row that stops at 5 stops at the very last
        // chance, with the copy complete but not yet under its name.
        QCOMPARE(asks, 5);
        QCOMPARE(everyRow(target), everyRow(db->path()));
        QVERIFY(service.verify(target, made.value().checksum).isSuccess());
        return;
    }
    QVERIFY(made.isFailure());
    QCOMPARE(made.failure().code(), QString::fromLatin1(BackupService::kStoppedCode));
    QCOMPARE(asks, stopAt);
    QCOMPARE(bytesOf(target), before);
    QCOMPARE(bytesOf(target + QStringLiteral(".json")), describedBefore);
}

// A copy of a shop in write-ahead mode is one file; checking a copy that is
// in that mode leaves nothing beside it.
void TestBackupService::copyOfALoggedFileIsOneFile()
{
    TempFolder tmp;
    auto db = makeShop(tmp.file(QStringLiteral("active.sqlite")));
    // Confirms the starting point: the shop really is in write-ahead mode, otherwise the rest
    // would show nothing.
    QVERIFY(QFileInfo(db->path() + QStringLiteral("-wal")).exists());
    const QString target = tmp.file(QStringLiteral("copies/copy.sqlite"));
    const auto made = BackupService(*db).create(target);
    QVERIFY(made.isSuccess());
    // Bytes 18 and 19 of a SQLite header give the write and the read version: 1 for a rollback
    // journal, 2 for write-ahead mode. A copy marked 1 needs no log file beside it.
    QCOMPARE(bytesOf(target).mid(18, 2), QByteArray("\x01\x01", 2));

    // A copy taken as the file lies, in write-ahead mode, as an older copy was.
    db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QString logged = tmp.file(QStringLiteral("copies/logged.sqlite"));
    // A plain copy of the main file is complete only because the checkpoint just before has
    // emptied the log into it. It keeps the marks of write-ahead mode, 2 and 2.
    QVERIFY(QFile::copy(db->path(), logged));
    QCOMPARE(bytesOf(logged).mid(18, 2), QByteArray("\x02\x02", 2));
    // Checking a copy needs no open shop, so this service is made without a database.
    BackupService checks;
    QVERIFY(checks.verify(logged).isSuccess());
    QVERIFY(checks.checkRestorable(logged, std::nullopt, QStringLiteral("c1")).isSuccess());
    QVERIFY(checks.verify(target, made.value().checksum).isSuccess());
    // Opening a database in write-ahead mode normally creates "-wal" and "-shm" files next to it.
    // The list shows that none remain after the checks. The logged copy has no description because
    // create did not make it.
    QCOMPARE(QDir(tmp.file(QStringLiteral("copies"))).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("copy.sqlite"), QStringLiteral("copy.sqlite.json"),
                          QStringLiteral("logged.sqlite")}));
}

void TestBackupService::leftoversAreRemoved()
{
    TempFolder tmp;
    const QString folder = tmp.file(QStringLiteral("korvane_backups"));
    QVERIFY(QDir().mkpath(folder));
    // Each file holds a single byte, so what is removed is decided by names and by what lies
    // beside them, not by contents.
    const auto touch = [&](const QString &name) {
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    for (const char *name : {".automatic-2026-01-01T00-00-00.000Z.sqlite.korvane-partial",
                             ".automatic-2026-01-01T00-00-00.000Z.sqlite.korvane-partial-journal",
                             ".loja.db.korvane-partial", "automatic-2026-01-02T00-00-00.000Z.sqlite",
                             "notes.korvane-partial.txt", "pre-restore-1765800000000.sqlite",
                             "pre-restore-1765900000000.sqlite", "pre-restore-1765700000000.sqlite",
                             "pre-restore-1766000000000.sqlite", "pre-restore-1766000000000.sqlite-wal",
                             "pre-restore-1765600000000.sqlite", "pre-restore-mine.sqlite",
                             // Cut short by an earlier version: its journal, no description.
                             "automatic-2025-12-01T00-00-00.000Z.sqlite",
                             "automatic-2025-12-01T00-00-00.000Z.sqlite-journal",
                             // Whole, described: kept, whatever lies beside it.
                             "automatic-2025-12-02T00-00-00.000Z.sqlite",
                             "automatic-2025-12-02T00-00-00.000Z.sqlite.json",
                             "automatic-2025-12-02T00-00-00.000Z.sqlite-journal"})
        touch(QString::fromLatin1(name));
    // The three that begin with a dot and carry the partial mark, one of them with "-journal"
    // after it. The notes file has the mark in the middle of its name and no dot in front, so it
    // stays.
    QCOMPARE(BackupService::removeUnfinishedCopies(folder), 3);
    // Takes the parent folder, where the calls around it take the backup folder itself. The copy
    // of 2025-12-01 goes with its journal, which makes 2. The one of 2026-01-02 has no description
    // either, but no journal, and stays.
    QCOMPARE(AutomaticBackupScheduler::removeCopiesCutShort(tmp.path()), 2);
    // Keeps the three highest numbers, 1766000000000, 1765900000000 and 1765800000000, and removes
    // the two below them. The log of a kept copy stays with it, and "pre-restore-mine" has no
    // number, so it is neither counted nor removed.
    QCOMPARE(BackupService::pruneRollbackCopies(folder, 3), 2);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("automatic-2025-12-02T00-00-00.000Z.sqlite"),
                          QStringLiteral("automatic-2025-12-02T00-00-00.000Z.sqlite-journal"),
                          QStringLiteral("automatic-2025-12-02T00-00-00.000Z.sqlite.json"),
                          QStringLiteral("automatic-2026-01-02T00-00-00.000Z.sqlite"),
                          QStringLiteral("notes.korvane-partial.txt"), QStringLiteral("pre-restore-1765800000000.sqlite"),
                          QStringLiteral("pre-restore-1765900000000.sqlite"),
                          QStringLiteral("pre-restore-1766000000000.sqlite"),
                          QStringLiteral("pre-restore-1766000000000.sqlite-wal"),
                          QStringLiteral("pre-restore-mine.sqlite")}));
}

// The file beside the shop's names its shop from the first look on, follows
// a rename and goes with the shop.
void TestBackupService::shopIdentityFollowsTheShop()
{
    TempFolder tmp;
    const QString active = tmp.file(QStringLiteral("stock_manager.sqlite"));
    auto db = AppDatabase::openFile(active);
    // Run once, before there is a company. That creates no file, but from here on later changes to
    // the shop are followed without another call.
    db->run([](AppDatabase &d) { ShopIdentity::follow(d); }).waitForFinished();
    QVERIFY(!QFileInfo::exists(ShopIdentity::pathBeside(active)));
    db->run([](AppDatabase &d) { insertCompany(d); }).waitForFinished();
    // The file is read only once the database is idle, since the end of the run alone does not
    // promise that the identity has been written.
    db->waitForIdle();
    // The empty third value is the tax id, which insertCompany does not set.
    QCOMPARE(ShopIdentity::readBeside(active), std::optional<ShopIdentity>(ShopIdentity{
                                                   QStringLiteral("c1"), QStringLiteral("Loja"), {}, at(100)}));
    db->run([](AppDatabase &d) {
          d.execute(QStringLiteral("UPDATE companies SET trade_name = 'Loja Nova', tax_id = '400123456'"));
      }).waitForFinished();
    db->waitForIdle();
    QCOMPARE(ShopIdentity::readBeside(active)->tradeName, QStringLiteral("Loja Nova"));
    QCOMPARE(ShopIdentity::readBeside(active)->taxId, QStringLiteral("400123456"));
    // Shut down: no shop is held any more.
    db->run([](AppDatabase &d) { d.execute(QStringLiteral("DELETE FROM companies")); }).waitForFinished();
    db->waitForIdle();
    QVERIFY(!QFileInfo::exists(ShopIdentity::pathBeside(active)));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Looked at before Qt Test gets control. With the variable set, the process restores one file
    // and runs no test, so a child never starts children of its own.
    const QString childFolder = qEnvironmentVariable("KORVANE_RESTORE_CHILD");
    if (!childFolder.isEmpty())
        return restoreChild(childFolder, qEnvironmentVariableIntValue("KORVANE_RESTORE_STOP"));
    TestBackupService test;
    // The result is the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_backup_service.moc"
