/*
 * Checks how a shop's database is copied to Google Drive and installed on a new computer, against
 * a loopback server instead of the real service. An upload leaves two files, the sealed database
 * and a description with its checksum, and a restore must read both from the same upload. The
 * tests cover each way a restore can end: local records present, no complete pair, a corrupt pair,
 * and a copy installed. In the last case the local database object ends up closed, so the test
 * opens the file again to look inside.
 */
#include "core/network/bearer_client.h"
#include "core/sync/oplog/drive_recovery_snapshot.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/vault_cipher.h"
#include "core/utils/sha256.h"
#include "features/support/shop_fixture.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"
#include "oplog_fixture.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kAccount = LoopbackDrive::kAccount;

// The Drive pair as a transport reads it; before that, it can hand out a
// pair whose two files came from different uploads.
class PairTransport : public GoogleDriveSyncTransport {
public:
    using GoogleDriveSyncTransport::GoogleDriveSyncTransport;
    // Counts every read and spends one planned mismatch at a time; once they run out, the real
    // download answers. With mismatchedReads at 1, the first read gives the false pair and the
    // second the true one.
    QFuture<std::optional<RecoveryCopy>> downloadRecoverySnapshot() override
    {
        ++reads;
        if (mismatchedReads > 0) {
            --mismatchedReads;
            // The checksum belongs to the bytes "older" while the database holds "another upload",
            // so the two can never agree.
            return async::ready(std::optional<RecoveryCopy>(
                RecoveryCopy{"another upload", JsonObject{{QStringLiteral("checksum"), sha256Hex(QByteArray("older"))}}}));
        }
        return GoogleDriveSyncTransport::downloadRecoverySnapshot();
    }
    int mismatchedReads = 0;
    int reads = 0;
};

template <typename T>
T valueOf(const QFuture<T> &future)
{
    // The wait has a limit of 60 seconds, whereas result() alone would block for as long as the
    // future stayed unfinished.
    if (!waitFor(future, 60000))
        qFatal("future did not settle");
    return future.result();
}

// A computer just set up: the program's database with nothing in it yet.
struct FreshComputer {
    // Members are built in this order and released in reverse: the folder must exist before the
    // database opens in it and must outlast it.
    TempFolder folder;
    std::shared_ptr<AppDatabase> db = AppDatabase::openFile(folder.file(QStringLiteral("data.sqlite")));
    FixedClock clock{kShopTime};
    CountingUuids uuids;

    DriveRecoverySnapshot recovery(std::shared_ptr<GoogleDriveSyncTransport> transport)
    {
        DriveRecoverySnapshot r(*db, std::move(transport), folder.path(), clock, uuids);
        // Three reads leave room to recover from one mismatched pair, and the short time keeps the
        // tests quick.
        r.setPairReads(3, std::chrono::milliseconds(1));
        return r;
    }
};

} // namespace

class TestDriveRecoverySnapshot : public QObject {
    Q_OBJECT

private slots:
    // One live product, or one movement alone, is enough to keep the local
    // data: nothing is asked of Drive. Archived products do not count.
    void localRecordsKeepTheLocalDatabase()
    {
        LoopbackDrive drive;
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        // The product stays in the table but now has a deletion time, so the count below is 0 even
        // though the row is there.
        shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1"));
        DriveRecoverySnapshot archivedOnly(*shop.db, drive.transport<PairTransport>(), shop.folder.path());
        QCOMPARE(archivedOnly._businessRecordCount(), 0);

        // The only product is still archived, so this movement alone is what makes the local data
        // worth keeping.
        shop.db->execute(QStringLiteral(
            "INSERT INTO inventory_movements (id, created_at, updated_at, device_id, company_id, product_id, warehouse_id, "
            "movement_type, quantity_milli, balance_before_milli, balance_after_milli) "
            "VALUES ('mv-1', 1, 1, 'device-1', 'company-1', 'p-1', 'wh-main', 'purchase', 1000, 0, 1000)"));
        const Result<InitialDriveRecovery> result =
            valueOf(DriveRecoverySnapshot(*shop.db, drive.transport<PairTransport>(), shop.folder.path()).restoreIfLocalIsFresh());
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), InitialDriveRecovery::localDataPresent);
        // The decision is made from the local database before Drive is contacted, so the loopback
        // server has seen no request.
        QVERIFY(drive.google.http().requests().isEmpty());
    }

    void missingHalfOfThePairIsNoSnapshot()
    {
        LoopbackDrive drive;
        FreshComputer computer;
        // Only the database half is put up, with no description beside it. That counts as having
        // no snapshot, a successful result, and not as a corrupt copy.
        drive.google.putFile(kAccount, QStringLiteral("latest-recovery-snapshot.sqlite"), "x");
        const Result<InitialDriveRecovery> result = valueOf(computer.recovery(drive.transport<PairTransport>()).restoreIfLocalIsFresh());
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), InitialDriveRecovery::noRemoteSnapshot);
    }

    void corruptCopyChangesNothing_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("mismatchedReads");
        // The description column has two special values: "upper" stands for the right checksum in
        // capitals, and an empty text for the right checksum as it is. Any other text is stored
        // unchanged.
        QTest::newRow("no checksum") << QStringLiteral("{\"path\":\"x\"}") << 0;
        QTest::newRow("checksum in upper case") << QStringLiteral("upper") << 0;
        // The database of one upload beside the description of another, on
        // every read: never installed.
        QTest::newRow("pair of two uploads") << QString() << 99;
    }

    void corruptCopyChangesNothing()
    {
        QFETCH(QString, description);
        QFETCH(int, mismatchedReads);
        LoopbackDrive drive;
        FreshComputer computer;
        auto transport = drive.transport<PairTransport>();
        transport->mismatchedReads = mismatchedReads;
        const QByteArray database = "database bytes";
        // This runs before the check for an empty text and leaves the description filled, so the
        // lower-case form does not overwrite it.
        if (description == QLatin1String("upper"))
            description = QStringLiteral("{\"checksum\":\"%1\"}").arg(sha256Hex(database).toUpper());
        if (description.isEmpty())
            description = QStringLiteral("{\"checksum\":\"%1\"}").arg(sha256Hex(database));
        drive.google.putFile(kAccount, QStringLiteral("latest-recovery-snapshot.sqlite"),
                             GoogleDriveSyncTransport::seal(database, drive.key));
        drive.google.putFile(kAccount, QStringLiteral("latest-recovery-snapshot.json"), description.toUtf8());

        // The temporary recovery object lives until the end of this whole statement, so it is
        // still there while valueOf waits for its future.
        const Result<InitialDriveRecovery> result = valueOf(computer.recovery(transport).restoreIfLocalIsFresh());
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("O snapshot do Google Drive está corrompido."));
        // A refused copy leaves no downloaded file behind, and the local database stays open and
        // usable, unlike after a successful restore.
        QVERIFY(!QFile::exists(computer.folder.file(QStringLiteral("sync_snapshots/downloaded-recovery.sqlite"))));
        QVERIFY(computer.db->isOpen());
    }

    // A shop's copy goes up and a new computer installs it: a pair read while
    // the other computer was between its two files is read again; the
    // installed copy has no sync markers or signed-in user of the other
    // computer, keeps its other settings, takes this computer's own device
    // id and starts its document counters afresh.
    void installsTheShopsCopyAsThisComputersOwn()
    {
        LoopbackDrive drive;
        Shop shop;
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        const auto setting = [&](const QString &key) {
            shop.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, '\"v\"', 1)"),
                             {key});
        };
        // Of these four settings only appearance.palette should arrive as it is: the first two are
        // dropped, and device.id gives way to the new computer's own.
        setting(QStringLiteral("sync.last_failure"));
        setting(QStringLiteral("session.current_user"));
        setting(QStringLiteral("device.id"));
        setting(QStringLiteral("appearance.palette"));
        shop.db->execute(QStringLiteral("INSERT INTO document_sequences (company_id, document_type, year, next_value) "
                                        "VALUES ('company-1', 'sale', 2025, 41)"));
        const Result<void> uploaded =
            valueOf(DriveRecoverySnapshot(*shop.db, drive.transport<PairTransport>(), shop.folder.path()).uploadLatest());
        QVERIFY2(uploaded.isSuccess(), qPrintable(uploaded.isFailure() ? uploaded.failure().message() : QString()));
        // The description is sealed like the copy, and names no folder of this computer.
        const QByteArray stored = drive.google.filesNamed(kAccount, QStringLiteral("latest-recovery-snapshot.json")).first().content;
        QVERIFY(!stored.contains("checksum"));
        const QString description = QString::fromUtf8(GoogleDriveSyncTransport::open(stored, drive.key));
        // The path is a bare file name, so the description says nothing about where the shop keeps
        // its data.
        QVERIFY(description.startsWith(QStringLiteral("{\"path\":\"latest-recovery.sqlite\",\"checksum\":\"")));
        QVERIFY(description.contains(QStringLiteral("\"appVersion\":\"1.0.0\",\"purpose\":\"initial-device-recovery\"}")));
        QVERIFY(!description.contains(shop.folder.path()));

        FreshComputer computer;
        // A device id alone does not make the computer count as used, so the restore still goes
        // ahead. The value has no JSON quotes, which makes it easy to tell from the shop's "v"
        // afterwards.
        computer.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) "
                                            "VALUES ('device.id', 'this-computer', 1)"));
        const QString path = computer.db->path();
        auto transport = drive.transport<PairTransport>();
        transport->mismatchedReads = 1;
        const Result<InitialDriveRecovery> result = valueOf(computer.recovery(transport).restoreIfLocalIsFresh());
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));
        QCOMPARE(result.value(), InitialDriveRecovery::restored);
        // One read for the mismatched pair and one for the real pair that was installed.
        QCOMPARE(transport->reads, 2);
        // The restore closes the database whose file it replaces, so the caller must open the path
        // again to see the new data.
        QVERIFY(!computer.db->isOpen());
        // The computer's previous database is kept as a single backup, even though it held no shop
        // records.
        QCOMPARE(QDir(computer.folder.file(QStringLiteral("backups"))).entryList({QStringLiteral("pre-drive-recovery-*.sqlite")}).size(), 1);

        const auto installed = AppDatabase::openFile(path);
        QCOMPARE(installed->selectSingle(QStringLiteral("SELECT COUNT(*) FROM products")).at(0).toInteger(), 1);
        // The company row came from the shop's computer, but its device_id has been rewritten to
        // match the id kept in the settings.
        QCOMPARE(installed->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText(),
                 QStringLiteral("this-computer"));
        QStringList keys;
        for (const ResultRow &row : installed->select(QStringLiteral("SELECT key, value_json FROM app_settings ORDER BY key")))
            keys << row.at(0).toText() + QLatin1Char('=') + row.at(1).toText();
        QCOMPARE(keys, (QStringList{QStringLiteral("appearance.palette=\"v\""), QStringLiteral("device.id=this-computer")}));
        // The shop's counter stood at 41 for sales in 2025; the row is gone, so the new computer
        // does not go on from the shop's numbers.
        QCOMPARE(installed->selectSingle(QStringLiteral("SELECT COUNT(*) FROM document_sequences")).at(0).toInteger(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDriveRecoverySnapshot)
#include "test_drive_recovery_snapshot.moc"
