#include "core/database/sync_outbox.h"
#include "core/network/bearer_client.h"
#include "core/network/drive_errors.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/oplog/operation_log_key.h"
#include "core/sync/oplog/operation_log_run.h"
#include "core/network/secure_storage.h"
#include "core/sync/vault_cipher.h"
#include "core/network/vault_secrets.h"
#include "features/support/shop_fixture.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kAccount = QStringLiteral("account-1");

struct Fixture {
    LoopbackGoogle google;
    Shop shop;
    GoogleDriveSession session;
    std::shared_ptr<VaultSecrets> secrets =
        std::make_shared<SecureVaultSecrets>(std::make_shared<InMemorySecureStorage>());

    // kept: the owner has kept the shop's key (the page's "Proteger a loja").
    explicit Fixture(bool kept = true)
    {
        if (!google.start())
            qFatal("loopback server did not start");
        if (kept && !waitFor(OperationLogKey::keep(secrets, shop.companyId, kAccount, VaultCipher::newRecoveryKey())))
            qFatal("key not kept");
        session.accountId = kAccount;
        session.client = std::make_shared<BearerClient>(google.issueAccessToken(kAccount),
                                                        std::make_unique<QNetworkAccessManager>());
        session.driveApiUrl = google.driveApiUrl();
        session.driveUploadUrl = google.driveUploadUrl();
    }
    ~Fixture() { session.client->close(); }

    void addPending()
    {
        SyncOutbox(*shop.db, shop.uuids)
            .append({QStringLiteral("quote"), QStringLiteral("q-1"), QStringLiteral("DELETE"), shop.deviceId,
                     JsonObject{}, kShopTime, 2});
    }
    QString run() { return errorText(runOperationLog(*shop.db, session, secrets, shop.folder.path())); }
    QString key()
    {
        auto reading = secrets->read(DriveVaultService::keySecretName(shop.companyId, kAccount));
        waitFor(reading);
        return reading.result().value_or(QString());
    }
};

// A computer just installed, signed in to the shop's account: an empty
// database and a secret store of its own.
struct NewComputer {
    TempFolder folder;
    std::shared_ptr<AppDatabase> db = AppDatabase::openFile(folder.file(QStringLiteral("data.sqlite")));
    std::shared_ptr<VaultSecrets> secrets =
        std::make_shared<SecureVaultSecrets>(std::make_shared<InMemorySecureStorage>());
    GoogleDriveSession session;
    int keyRequests = 0;

    ~NewComputer()
    {
        if (session.client)
            session.client->close();
    }

    // The recovery with the person answering key (none: cancel).
    std::optional<Result<InitialDriveRecovery>> recover(LoopbackGoogle &drive, std::optional<QString> key)
    {
        if (session.client)
            session.client->close();
        session.accountId = kAccount;
        session.client = std::make_shared<BearerClient>(drive.issueAccessToken(kAccount),
                                                        std::make_unique<QNetworkAccessManager>());
        session.driveApiUrl = drive.driveApiUrl();
        session.driveUploadUrl = drive.driveUploadUrl();
        auto recovering = recoverOperationLogShop(*db, session, secrets, folder.path(), [this, key] {
            ++keyRequests;
            return async::ready(key);
        });
        if (!waitFor(recovering, 60000))
            qFatal("the recovery did not end");
        return recovering.result();
    }
    std::optional<QString> secret(const QString &name)
    {
        auto reading = secrets->read(name);
        waitFor(reading);
        return reading.result();
    }
};

} // namespace

class TestOperationLogRun : public QObject {
    Q_OBJECT

private slots:
    // A run that moved something publishes under the shop's kept key and
    // refreshes the recovery copy; a quiet run uploads no copy.
    void publishesRefreshesTheCopyAndClearsTheFailure()
    {
        Fixture f;
        f.addPending();
        QCOMPARE(f.run(), QString());
        const QString key = f.key();
        QVERIFY(!key.isEmpty());
        const auto files = f.google.files(kAccount);
        QCOMPARE(files.size(), 3); // the envelope file and the recovery pair
        QVERIFY(files[0].name.startsWith(QStringLiteral("sync-device-1-")));
        QVERIFY(!GoogleDriveSyncTransport::open(files[0].content, key).isEmpty());

        QCOMPARE(f.run(), QString()); // only its own envelope comes back
        f.google.http().clearLog();
        QCOMPARE(f.run(), QString());
        QCOMPARE(f.google.http().requestsTo("PATCH", QStringLiteral("/upload/")).size(), 0);
        QCOMPARE(f.key(), key);
    }

    // No key its owner has kept, nothing leaves: no key is made, no request
    // reaches Drive, the changes stay pending. A key an older version made
    // on its own is not used either until the owner keeps it.
    void nothingLeavesWithoutAKeptKey()
    {
        Fixture f(false);
        f.addPending();
        auto quiet = runOperationLog(*f.shop.db, f.session, f.secrets, f.shop.folder.path());
        QVERIFY(waitFor(quiet));
        QCOMPARE(quiet.result(), false);
        QCOMPARE(f.key(), QString());
        QVERIFY(f.google.http().requests().isEmpty());

        const QString older = VaultCipher::newRecoveryKey();
        QVERIFY(waitFor(f.secrets->write(DriveVaultService::keySecretName(f.shop.companyId, kAccount), older)));
        QCOMPARE(f.run(), QString());
        QVERIFY(f.google.http().requests().isEmpty());
        QCOMPARE(f.shop.count(QStringLiteral("sync_operations"), QStringLiteral("status = 'pending'")), 1);

        QVERIFY(waitFor(OperationLogKey::keep(f.secrets, f.shop.companyId, kAccount, older)));
        QCOMPARE(f.run(), QString());
        const auto files = f.google.files(kAccount);
        QCOMPARE(files.size(), 3);
        QVERIFY(!GoogleDriveSyncTransport::open(files[0].content, older).isEmpty());
    }

    // A new computer takes the shop's copy under the key the person types: a
    // key of another shop installs nothing, a cancel ends quietly, and the
    // right key installs the copy and is kept for the shop and the account,
    // so what the new computer publishes opens on the first one.
    void newComputerTakesTheShopUnderItsKey()
    {
        Fixture a;
        a.shop.addProduct(QStringLiteral("p-1"), QStringLiteral("Arroz"));
        a.addPending();
        QCOMPARE(a.run(), QString());
        const QString key = a.key();
        NewComputer b;
        const QString path = b.db->path();
        const QString keyName = DriveVaultService::keySecretName(a.shop.companyId, kAccount);

        const auto wrong = b.recover(a.google, VaultCipher::newRecoveryKey());
        QVERIFY(wrong && wrong->isFailure());
        QCOMPARE(wrong->failure().message(),
                 QStringLiteral("A chave de recuperação não corresponde a esta loja. Confirme a chave guardada no "
                                "computador principal."));
        QVERIFY(b.db->isOpen());
        QCOMPARE(b.db->selectSingle(QStringLiteral("SELECT COUNT(*) FROM companies")).at(0).toInteger(), 0);
        QCOMPARE(b.secret(keyName), std::nullopt);

        QCOMPARE(b.recover(a.google, std::nullopt), std::nullopt);
        QVERIFY(b.db->isOpen());

        // Typed with blanks, as a key copied from a message may come.
        QString spaced = key;
        spaced.insert(10, QStringLiteral(" \n "));
        const auto right = b.recover(a.google, spaced);
        QVERIFY(right);
        QVERIFY2(right->isSuccess(), qPrintable(right->isFailure() ? right->failure().message() : QString()));
        QCOMPARE(right->value(), InitialDriveRecovery::restored);
        QCOMPARE(b.keyRequests, 3);
        QCOMPARE(b.secret(keyName), std::optional<QString>(key));
        // Typed by the person: kept, so the new computer's log runs.
        QCOMPARE(b.secret(OperationLogKey::keptName(a.shop.companyId, kAccount)),
                 std::optional<QString>(OperationLogKey::digest(key)));

        // The program starts again on the installed file and publishes.
        b.db = AppDatabase::openFile(path);
        QCOMPARE(b.db->selectSingle(QStringLiteral("SELECT name FROM products")).at(0).toText(), QStringLiteral("Arroz"));
        const QString device = b.db->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText();
        QVERIFY(device != a.shop.deviceId);
        const QString operation = SyncOutbox(*b.db, a.shop.uuids)
                                      .append({QStringLiteral("quote"), QStringLiteral("q-2"), QStringLiteral("DELETE"),
                                               device, JsonObject{}, kShopTime, 3})
                                      .operationId;
        QCOMPARE(errorText(runOperationLog(*b.db, b.session, b.secrets, b.folder.path())), QString());
        QCOMPARE(b.secret(keyName), std::optional<QString>(key));
        QCOMPARE(a.run(), QString());
        QCOMPARE(a.shop.count(QStringLiteral("applied_operations"), QStringLiteral("operation_id = '%1'").arg(operation)), 1);
    }

    // Nothing is asked of Drive on a computer with its own records, and no key
    // is asked when Drive holds no copy.
    void recoveryAsksForNoKeyWithoutACopyOrOnALocalShop()
    {
        Fixture drive;
        {
            NewComputer local;
            local.db->insert(local.db->companies(), CompaniesCompanion::insert(QStringLiteral("company-x"), kShopTime,
                                                                               kShopTime, QStringLiteral("d"),
                                                                               QStringLiteral("Loja")));
            local.db->execute(QStringLiteral(
                "INSERT INTO products (id, created_at, updated_at, device_id, company_id, name) "
                "VALUES ('p-1', 1, 1, 'd', 'company-x', 'Arroz')"));
            drive.google.http().clearLog();
            const auto outcome = local.recover(drive.google, VaultCipher::newRecoveryKey());
            QVERIFY(outcome && outcome->isSuccess());
            QCOMPARE(outcome->value(), InitialDriveRecovery::localDataPresent);
            QVERIFY(drive.google.http().requests().isEmpty());
            QCOMPARE(local.keyRequests, 0);
        }
        NewComputer fresh;
        const auto outcome = fresh.recover(drive.google, VaultCipher::newRecoveryKey());
        QVERIFY(outcome && outcome->isSuccess());
        QCOMPARE(outcome->value(), InitialDriveRecovery::noRemoteSnapshot);
        QCOMPARE(fresh.keyRequests, 0);
    }

    // A file on Drive that does not open under the shop's key: the run does
    // its work and then fails, so the refusal is recorded.
    void refusedFilesFailTheRun()
    {
        Fixture f;
        f.google.putFile(kAccount, QStringLiteral("sync-other-a-b.json"),
                         GoogleDriveSyncTransport::seal("[]", VaultCipher::newRecoveryKey()));
        f.addPending();
        QCOMPARE(f.run(), QStringLiteral("Recusados por não passarem na verificação: 1 arquivos e 0 alterações do Google "
                                         "Drive. Nada disso foi aplicado; confirme que todos os computadores usam a "
                                         "chave da loja."));
        QCOMPARE(f.shop.count(QStringLiteral("sync_operations"), QStringLiteral("status = 'synced'")), 1);
    }

    // A recovery copy that cannot go up fails the run with its message and
    // cause; the envelopes published before it stay published.
    void failedCopyKeepsThePublishedWork()
    {
        Fixture f;
        f.addPending();
        QCOMPARE(f.run(), QString());
        f.addPending();
        f.google.http().addFault(HttpFault::withStatus(400, driveErrorBody(400, QStringLiteral("badRequest")))
                                     .on("PATCH", QStringLiteral("^/upload/drive/v3/files/")));
        const QString text = f.run();
        QVERIFY2(text.startsWith(QStringLiteral("Não foi possível atualizar o snapshot de recuperação. ")), qPrintable(text));
        QVERIFY(text.size() > QStringLiteral("Não foi possível atualizar o snapshot de recuperação. ").size());
        QCOMPARE(f.shop.count(QStringLiteral("sync_operations"), QStringLiteral("status = 'synced'")), 2);
    }

    // Through the background coordinator: a failing recovery copy is recorded
    // with its message while the published work stays; the next runs clear
    // it, a run that moved nothing without uploading a copy.
    void coordinatorRecordsAndClearsTheOperationLogsFailures()
    {
        Fixture f;
        BackgroundSyncCoordinator::Services services;
        services.installationClientId = QStringLiteral("client");
        services.hasInternet = [] { return async::ready(true); };
        services.reconnectSilently = [&f] {
            GoogleDriveSession session = f.session;
            session.client = std::make_shared<BearerClient>(f.google.issueAccessToken(kAccount),
                                                            std::make_unique<QNetworkAccessManager>());
            return async::ready(std::optional<GoogleDriveSession>(session));
        };
        services.secrets = f.secrets;
        services.documentsDir = f.shop.folder.path();
        services.operationLog = [&f](AppDatabase &db, const GoogleDriveSession &session) {
            return runOperationLog(db, session, f.secrets, f.shop.folder.path());
        };
        services.clock = &f.shop.clock;
        BackgroundSyncCoordinator coordinator(*f.shop.db, services);
        const auto lastFailure = [&f]() -> QString {
            const auto row = f.shop.db->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'sync.last_failure'"));
            return row ? row->at(0).toText() : QString();
        };
        const auto runOnce = [&coordinator] {
            if (!waitFor(coordinator.synchronizeIfAuthorized(), 60000))
                qFatal("the run did not end");
        };

        f.addPending();
        runOnce();
        QCOMPARE(lastFailure(), QString());
        f.addPending();
        f.google.http().addFault(HttpFault::withStatus(400, driveErrorBody(400, QStringLiteral("badRequest")))
                                     .on("PATCH", QStringLiteral("^/upload/drive/v3/files/")));
        runOnce();
        QVERIFY2(lastFailure().contains(QStringLiteral("Não foi possível atualizar o snapshot de recuperação.")),
                 qPrintable(lastFailure()));
        QCOMPARE(f.shop.count(QStringLiteral("sync_operations"), QStringLiteral("status = 'synced'")), 2);

        runOnce(); // its own envelope comes back: the copy goes up again
        QCOMPARE(lastFailure(), QString());
        runOnce(); // quiet: nothing moved
        f.shop.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) "
                                          "VALUES ('sync.last_failure', '{}', 1)"));
        f.google.http().clearLog();
        runOnce();
        QCOMPARE(lastFailure(), QString());
        QCOMPARE(f.google.http().requestsTo("PATCH", QStringLiteral("/upload/")).size(), 0);
        // The write above makes the coordinator read its status again; that
        // read ends before the coordinator goes.
        QVERIFY(waitFor(coordinator.stop()));
    }
};

QTEST_GUILESS_MAIN(TestOperationLogRun)
#include "test_operation_log_run.moc"
