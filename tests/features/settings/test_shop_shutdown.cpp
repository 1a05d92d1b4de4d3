// The shop shutdown on a real database file and folder: what the wipe keeps
// (backups, this computer's device id) and erases (everything else, unsent
// sync operations and changes kept beside the database included); the background sync stopped before anything is
// erased; a failure half-way leaves the shop and its administrator in place
// for another try; only this shop's secrets leave the secret store, and one
// that cannot be removed does not stop the others.
#include "core/database/app_settings_store.h"
#include "core/network/async.h"
#include "core/security/pin_hasher.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/replica/replica_packet_writer.h"
#include "features/settings/domain/shop_shutdown.h"
#include "features/support/shop_fixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace korvane;
using korvane::test::kShopTime;
using korvane::test::Shop;

namespace {

// ShopOnDisk stores the digest of this PIN for its user, so verifyAdminPin(kPin) can succeed
// there; a bare Shop stores none.
const QString kPin = QStringLiteral("2468");

// Setup and checks both go through this mapping, so a key written under a short name is looked up
// in the same stored form.
QString secret(const QString &name)
{
    return SecureVaultSecrets::storageKey(name);
}

// A store whose removal of one key fails.
class FailingStorage : public InMemorySecureStorage {
public:
    // Holds the full stored key, so set it through secret(), not to the short name. While empty it
    // matches none of the keys these tests store.
    QString failingKey;
    QFuture<void> remove(const QString &key) override
    {
        // The failure comes back inside the future instead of being thrown, and the base class is
        // never called, so the value stays in the store.
        if (key == failingKey)
            return async::failed<void>(std::make_exception_ptr(std::runtime_error("keychain locked")));
        return InMemorySecureStorage::remove(key);
    }
};

// Waits by running the event loop in 5 ms slices, so work posted back to this thread can still
// complete; a plain blocking wait would starve it. After 30 seconds it returns false, which turns
// a hang into a failed check.
template <typename T>
bool finish(const QFuture<T> &future)
{
    QDeadlineTimer deadline(30000);
    while (!future.isFinished() && !deadline.hasExpired())
        QTest::qWait(5);
    return future.isFinished();
}

// The error text of a finished future, empty when it succeeded.
QString failureOf(QFuture<void> future)
{
    try {
        // Waiting rethrows the exception stored in the future, which is how its text is reached.
        // Call finish() first, because this wait does not run the event loop.
        future.waitForFinished();
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Adds to Shop a bit of everything the shutdown touches: rows, document folders, a spilled packet
// and secrets. The callbacks made by steps() capture this object, so it must outlive the run.
struct ShopOnDisk {
    Shop shop;
    std::shared_ptr<FailingStorage> storage = std::make_shared<FailingStorage>();
    QString documents;
    int googleDisconnects = 0;
    int syncStops = 0;
    // Whether the products were still there when the sync was stopped.
    bool shopWholeWhenSyncStopped = false;

    ShopOnDisk()
    {
        documents = shop.folder.file(QStringLiteral("Documents"));
        const PinDigest digest = PinHasher().hash(kPin);
        // No WHERE is needed here or in the next update, since Shop has created just one role and
        // one user.
        shop.db->execute(QStringLiteral("UPDATE roles SET system_role = 1, name = 'Administrador'"));
        shop.db->execute(QStringLiteral("UPDATE users SET pin_hash = ?, pin_salt = ?"), {digest.hash(), digest.salt()});
        shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        shop.db->execute(QStringLiteral("INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, "
                                        "device_id, payload_json, created_at, version, checksum) "
                                        "VALUES ('op-1', 'products', 'p-1', 'insert', 'device-1', '{}', 1, 1, 'x')"));
        shop.db->execute(QStringLiteral("INSERT INTO backups (id, path, checksum, schema_version, size_bytes, "
                                        "device_id, created_at, status) VALUES ('b-1', '/copies/a.sqlite', 'abc', 15, "
                                        "10, 'device-1', 1, 'valid')"));
        const Timestamp t = kShopTime;
        // Differs on purpose from the company row's device-1, so a check after the wipe can tell
        // which of the two values was kept.
        writeAppSetting(*shop.db, QStringLiteral("device.id"), QStringLiteral("stale-device"), t);
        writeAppSetting(*shop.db, QStringLiteral("appearance.palette"), QStringLiteral("1,2,3"), t);
        // The two ids here match the secret key.company-1.acct-1 stored below, which ties that key
        // to this shop; key.other-shop.acct-2 matches neither and has to survive.
        DriveVaultService::setting(*shop.db, QString::fromLatin1(DriveVaultService::kBindingKey),
                                   JsonValue(JsonObject{{QStringLiteral("companyId"), JsonValue("company-1")},
                                                        {QStringLiteral("accountId"), JsonValue("acct-1")}}),
                                   shop.clock);

        // Takes the folder names from the shutdown itself and puts a file one level down in each,
        // so every folder to be moved or erased is a tree with content.
        for (const QString &folder : ShopShutdown::localFolders()) {
            QVERIFY(QDir().mkpath(documents + u'/' + folder + QStringLiteral("/inner")));
            QFile file(documents + u'/' + folder + QStringLiteral("/inner/a.png"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("png");
        }
        // Made outside the loop because this is the one folder expected to remain after a
        // successful run.
        QVERIFY(QDir().mkpath(documents + QStringLiteral("/korvane_backups")));
        // An unsent packet's changes kept beside the database.
        QVERIFY(QDir().mkpath(spillDir()));
        QFile spilled(spillDir() + QStringLiteral("/packet-1.deflate"));
        QVERIFY(spilled.open(QIODevice::WriteOnly));
        spilled.write("rows");

        // Six keys in all. A full shutdown should remove four of them: oauth, installation, the
        // bound vault key and the old refresh token. The other shop's key and another.program must
        // stay.
        for (const QString &key : {secret(QStringLiteral("oauth")), secret(QStringLiteral("installation")),
                                   secret(QStringLiteral("key.company-1.acct-1")),
                                   secret(QStringLiteral("key.other-shop.acct-2")),
                                   QStringLiteral("google_drive_refresh_token"), QStringLiteral("another.program")})
            (void)storage->write(key, QStringLiteral("value"));
    }

    // Builds a fresh set on each call, so a test can replace one step to make it fail and later
    // ask for an intact set for the retry. Both callbacks finish at once.
    ShopShutdownSteps steps()
    {
        ShopShutdownSteps s;
        s.stopBackgroundSync = [this] {
            ++syncStops;
            // Only recorded here and checked after the run. A count of 1 means p-1 was still
            // present, which proves that the stop came before the wipe.
            shopWholeWhenSyncStopped = shop.count(QStringLiteral("products")) == 1;
            return async::ready();
        };
        s.documentsDirectory = documents;
        s.credentials.storage = storage;
        // Wraps the same storage object, so what is removed through it also disappears from the
        // values the tests inspect.
        s.credentials.legacyTokens = std::make_shared<SecureOAuthTokenStore>(storage);
        s.credentials.disconnectGoogle = [this] {
            ++googleDisconnects;
            return async::ready();
        };
        return s;
    }

    // Asks the packet writer for the path instead of spelling it out, so setup and checks use the
    // place the writer itself derives from the database path.
    QString spillDir() const { return replica::OutgoingPacketWriter::spillDirFor(shop.db->path()); }

    // Lists directories only, so a blocking file does not show up, but a folder left under a
    // temporary name would.
    QStringList foldersLeft() const
    {
        return QDir(documents).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// Written by hand in name order, because it is compared with the sorted result of foldersLeft().
// It also pins the list: a folder added to or dropped from localFolders() makes the comparison
// fail.
const QStringList kAllFolders{QStringLiteral("company_branding"), QStringLiteral("korvane_backups"),
                              QStringLiteral("product_images"), QStringLiteral("recovered-assets"),
                              QStringLiteral("sync-assets"), QStringLiteral("sync_snapshots")};

} // namespace

// Qt Test runs each private slot as a test, except the one ending in _data, which supplies rows to
// the slot of the same name. Each test builds its own shop, so none depends on another's
// leftovers.
class TestShopShutdown : public QObject {
    Q_OBJECT

private slots:
    void erasesTheShopButBackupsAndDeviceId();
    void failureHalfWayLeavesTheShopToRetry_data();
    void failureHalfWayLeavesTheShopToRetry();
    void credentialsOfThisShopOnly();
    void administratorCheck();
};

void TestShopShutdown::erasesTheShopButBackupsAndDeviceId()
{
    ShopOnDisk disk;
    const QFuture<void> done = ShopShutdown::run(disk.shop.db, disk.shop.clock, disk.steps());
    QVERIFY(finish(done));
    QCOMPARE(failureOf(done), QString());

    QCOMPARE(disk.syncStops, 1);
    QVERIFY(disk.shopWholeWhenSyncStopped);
    // Walks the schema's own table list, so a new table is covered without touching this test. The
    // single rows left are backup b-1 and the device.id setting; appearance.palette has to be
    // gone.
    for (const TableInfo *table : schema::allTableInfos()) {
        const QString name = QString::fromLatin1(table->sqlName);
        const qint64 expected = name == QLatin1String("backups") || name == QLatin1String("app_settings") ? 1 : 0;
        QCOMPARE(disk.shop.count(name), expected);
    }
    // The company's device id, not the stale setting, so the next shop keeps it.
    QCOMPARE(readAppSetting(*disk.shop.db, QStringLiteral("device.id")), std::optional<QString>(QStringLiteral("device-1")));
    // Foreign key enforcement belongs to the connection, not to the file, so the run must hand
    // this connection back with it switched on.
    QCOMPARE(disk.shop.db->selectSingle(QStringLiteral("PRAGMA foreign_keys")).at(0).toInteger(), qint64(1));
    QCOMPARE(disk.foldersLeft(), QStringList{QStringLiteral("korvane_backups")});
    QVERIFY(!QFileInfo::exists(disk.spillDir()));
    QCOMPARE(disk.googleDisconnects, 1);
}

void TestShopShutdown::failureHalfWayLeavesTheShopToRetry_data()
{
    // The value picks which stage breaks; the test body runs once per row, each time with a new
    // shop.
    QTest::addColumn<QString>("fault");
    QTest::newRow("the sync does not stop") << QStringLiteral("sync");
    QTest::newRow("a folder cannot be moved") << QStringLiteral("folder");
    QTest::newRow("the database refuses the wipe") << QStringLiteral("database");
}

void TestShopShutdown::failureHalfWayLeavesTheShopToRetry()
{
    QFETCH(QString, fault);
    ShopOnDisk disk;
    ShopShutdownSteps steps = disk.steps();
    // The name company_branding is given while it is moved aside. A plain file already there makes
    // that move fail.
    const QString blocker = disk.documents + QStringLiteral("/company_branding.shutdown");
    if (fault == QLatin1String("sync")) {
        steps.stopBackgroundSync = [] {
            return async::failed<void>(std::make_exception_ptr(std::runtime_error("sync still running")));
        };
    } else if (fault == QLatin1String("folder")) {
        // The second folder cannot take its place aside; the first is put back.
        QFile file(blocker);
        // Opening for writing creates the file, and its mere existence is enough to block the
        // move.
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // Refuses while the marker row is there (this connection cannot drop a trigger).
        disk.shop.db->execute(QStringLiteral("CREATE TABLE wipe_blocker (x)"));
        disk.shop.db->execute(QStringLiteral("INSERT INTO wipe_blocker VALUES (1)"));
        // ABORT undoes only the DELETE that hit the trigger. Rows already removed from other
        // tables come back only if the wipe rolls back its whole transaction.
        disk.shop.db->execute(QStringLiteral("CREATE TRIGGER keep_products BEFORE DELETE ON products "
                                             "WHEN EXISTS (SELECT 1 FROM wipe_blocker) "
                                             "BEGIN SELECT RAISE(ABORT, 'busy'); END"));
    }

    const QFuture<void> failed = ShopShutdown::run(disk.shop.db, disk.shop.clock, steps);
    QVERIFY(finish(failed));
    QVERIFY(!failureOf(failed).isEmpty());

    // Nothing erased: the administrator can still sign in and try again.
    QCOMPARE(disk.shop.count(QStringLiteral("products")), qint64(1));
    QCOMPARE(disk.shop.count(QStringLiteral("sync_operations")), qint64(1));
    // The retry still needs the binding to know which vault key belongs to this shop.
    QVERIFY(DriveVaultService::binding(*disk.shop.db).has_value());
    QVERIFY(ShopShutdown(*disk.shop.db, disk.shop.clock).verifyAdminPin(kPin).isSuccess());
    QCOMPARE(disk.shop.db->selectSingle(QStringLiteral("PRAGMA foreign_keys")).at(0).toInteger(), qint64(1));
    // Exact equality shows both that each folder is back under its own name and that none remains
    // set aside.
    QCOMPARE(disk.foldersLeft(), kAllFolders);
    QVERIFY(QFile::exists(disk.documents + QStringLiteral("/product_images/inner/a.png")));
    QVERIFY(QFile::exists(disk.spillDir() + QStringLiteral("/packet-1.deflate")));
    QVERIFY(disk.storage->contains(secret(QStringLiteral("key.company-1.acct-1"))));
    // Zero calls here against one after a successful run: Google is disconnected only once the
    // shop has really been erased.
    QCOMPARE(disk.googleDisconnects, 0);

    // Once the cause is gone, the retry erases the shop.
    QFile::remove(blocker);
    if (fault == QLatin1String("database"))
        disk.shop.db->execute(QStringLiteral("DELETE FROM wipe_blocker"));
    // Uses a new set of steps, because the earlier one may still hold the stop that fails.
    const QFuture<void> retried = ShopShutdown::run(disk.shop.db, disk.shop.clock, disk.steps());
    QVERIFY(finish(retried));
    QCOMPARE(failureOf(retried), QString());
    QCOMPARE(disk.shop.count(QStringLiteral("products")), qint64(0));
    QCOMPARE(disk.foldersLeft(), QStringList{QStringLiteral("korvane_backups")});
    QVERIFY(!QFileInfo::exists(disk.spillDir()));
}

void TestShopShutdown::credentialsOfThisShopOnly()
{
    ShopOnDisk disk;
    disk.storage->failingKey = secret(QStringLiteral("installation"));
    // Must be registered before the run. Qt Test also fails the test if this warning never
    // arrives, so the line checks that the failed removal is reported.
    QTest::ignoreMessage(QtWarningMsg, "Credencial não removida: keychain locked");
    const QFuture<void> done = ShopShutdown::run(disk.shop.db, disk.shop.clock, disk.steps());
    QVERIFY(finish(done));
    QCOMPARE(failureOf(done), QString());
    // The failed removal stays; every other step still ran.
    QStringList kept = disk.storage->values().keys();
    // Sorted so the comparison does not rest on the order in which the store returns its keys.
    kept.sort();
    QCOMPARE(kept, (QStringList{QStringLiteral("another.program"), secret(QStringLiteral("installation")),
                                secret(QStringLiteral("key.other-shop.acct-2"))}));

    // Without a vault binding no vault key is touched.
    Shop unbound;
    auto storage = std::make_shared<InMemorySecureStorage>();
    (void)storage->write(secret(QStringLiteral("key.company-1.acct-1")), QStringLiteral("k"));
    (void)storage->write(secret(QStringLiteral("oauth")), QStringLiteral("grant"));
    // Only the storage is set, so this also covers clearing with no legacy token store and no
    // Google callback.
    ShopCredentials credentials;
    credentials.storage = storage;
    const QFuture<void> cleared = ShopShutdown::clearCredentials(std::nullopt, credentials);
    QVERIFY(finish(cleared));
    // The oauth grant goes even without a binding, but the vault key stays, although its name fits
    // this shop's ids.
    QCOMPARE(storage->values().keys(), QStringList{secret(QStringLiteral("key.company-1.acct-1"))});
}

void TestShopShutdown::administratorCheck()
{
    Shop shop;
    // An administrator without a PIN is no administrator to ask.
    QCOMPARE(ShopShutdown(*shop.db, shop.clock).verifyAdminPin(kPin).failure().message(),
             ShopShutdown::kNoAdministratorMessage);
    ShopOnDisk disk;
    ShopShutdown shutdown(*disk.shop.db, disk.shop.clock);
    // Succeeds first, so the refusal further down can only come from the wrong attempts in
    // between.
    QVERIFY(shutdown.verifyAdminPin(kPin).isSuccess());
    // Attempts one to three each get the ordinary wrong-PIN message; the lock shows on the next
    // call, which fails with the right PIN.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(shutdown.verifyAdminPin(QStringLiteral("1111")).failure().message(),
                 QStringLiteral("PIN de administrador incorreto."));
    // Then even the right PIN waits, as on the start page.
    QVERIFY(shutdown.verifyAdminPin(kPin).isFailure());
    // Checking a PIN, right or wrong, erases nothing by itself.
    QCOMPARE(disk.shop.count(QStringLiteral("products")), qint64(1));
}

// Provides a core application without a GUI, which gives finish() an event loop to run.
QTEST_GUILESS_MAIN(TestShopShutdown)
#include "test_shop_shutdown.moc"
