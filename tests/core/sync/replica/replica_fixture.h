/*
 * Builds the small world the replica tests run in: a loopback Drive account, one or more computers
 * that share it, and the rows of a first shop. A ReplicaCloud is made first and must outlive its
 * computers, which keep a pointer to it; each Computer then asks a DriveVaultIdentity for its own
 * installation id and uses that id as the source of its changes. ShopSeed fills one computer's
 * tables, and a sync carries those rows through the cloud's store to the others. The waiting
 * helpers block the test until a future settles and abort the process on a timeout, so a stuck
 * pass cannot look like a finished one.
 */
#pragma once

// Computers of one shop for replica tests: each its own database file,
// documents folder and in-memory secret store; all of them on one loopback
// Drive account.

#include "core/database/app_database.h"
#include "core/network/bearer_client.h"
#include "core/network/drive_errors.h"
#include "core/sync/drive_vault_identity.h"
#include "core/sync/drive_vault_store.h"
#include "core/sync/replica/drive_replica_sync.h"
#include "core/sync/replica/replica_capture.h"
#include "core/sync/replica/replica_keeping.h"
#include "core/sync/replica/replica_tables.h"
#include "core/network/secure_storage.h"
#include "core/sync/vault_cipher.h"
#include "core/network/vault_secrets.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"
#include "support/fixtures.h"
#include "support/replicated_rows.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace korvane::test {

// Ids "rev-0001", "rev-0002", ... in call order, v4 and v7 alike; canonical
// ones are in the uuid form ("00000000-0000-4000-8000-000000000001", ...).
class SeqUuids : public UuidGenerator {
public:
    // Its ids follow no clock.
    explicit SeqUuids(bool canonical = false) : UuidGenerator(Clock::system()), canonical_(canonical) {}
    // The counter is raised before it is formatted, so the first id ends in 1. v7() forwards here
    // and shares the counter: v4(), v7(), v4() give 1, 2, 3.
    QString v4() override
    {
        return canonical_ ? QStringLiteral("00000000-0000-4000-8000-%1").arg(++n_, 12, 10, QLatin1Char('0'))
                          : QStringLiteral("rev-%1").arg(++n_, 4, 10, QLatin1Char('0'));
    }
    QString v7() override { return v4(); }

private:
    bool canonical_;
    int n_ = 0;
};

inline const QString kReplicaAccount = QStringLiteral("account-1");
inline const QString kReplicaCompany = QStringLiteral("0190c0de-0000-7000-8000-00000000c0de");

// The Drive account and the shop's recovery key.
struct ReplicaCloud {
    LoopbackGoogle google;
    std::shared_ptr<BearerClient> client;
    std::shared_ptr<GoogleDriveVaultStore> store;
    QString key = VaultCipher::newRecoveryKey();

    // The store is built last because it takes the client and both of the server's addresses, and
    // the client takes a token issued by the server. A server that does not start aborts the run
    // here instead of failing in each test.
    ReplicaCloud()
    {
        if (!google.start())
            qFatal("loopback server did not start");
        client = std::make_shared<BearerClient>(google.issueAccessToken(kReplicaAccount),
                                                std::make_unique<QNetworkAccessManager>());
        DriveRetryPolicy policy;
        // A retry is queued on the event loop with no delay. It still runs after the current call
        // returns, as a real wait would, but the tests spend no time on it.
        policy.sleep = [](std::chrono::milliseconds, std::function<void()> then) { QTimer::singleShot(0, then); };
        store = std::make_shared<GoogleDriveVaultStore>(client, google.driveApiUrl(), google.driveUploadUrl(), policy);
    }
    ~ReplicaCloud()
    {
        client->close();
        // Replies of this account's client are deleted later; that must
        // happen while the client and the server still exist.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<LoopbackGoogle::StoredFile> filesStartingWith(const QString &prefix) const
    {
        QList<LoopbackGoogle::StoredFile> out;
        for (const auto &f : google.files(kReplicaAccount))
            if (f.name.startsWith(prefix))
                out << f;
        return out;
    }
    int packetCount() const { return int(filesStartingWith(QStringLiteral("korvane-v3-changes-")).size()); }
    int snapshotCount() const { return int(filesStartingWith(QStringLiteral("korvane-v3-snapshot-")).size()); }
};

// Runs until the future finishes, then returns its value; an exception stored in the future is
// rethrown to the caller. A void future has no value to return, so it is waited on instead,
// through a copy because waitForFinished() is not const.
template <typename T>
T settle(const QFuture<T> &future, int timeoutMs = 120000)
{
    if (!waitFor(future, timeoutMs))
        qFatal("future did not settle");
    if constexpr (std::is_void_v<T>)
        QFuture<T>(future).waitForFinished();
    else
        return future.result();
}

struct Computer {
    TempFolder folder;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    QString source;
    QString documents;
    ReplicaCloud *cloud = nullptr;
    QStringList progress;

    // The identity is given this computer's own secret storage, so two computers on one cloud do
    // not share an installation id. The default member initialisers have already run here, which
    // is why the storage can be used in the body.
    explicit Computer(ReplicaCloud &c) : cloud(&c)
    {
        db = AppDatabase::openFile(folder.file(QStringLiteral("stock_manager.sqlite")));
        documents = folder.file(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        DriveVaultIdentity identity(c.store, std::make_shared<SecureVaultSecrets>(storage));
        source = settle(identity.installationId());
    }

    // Makes a new object on each call, so a test can replace db between passes and the next pass
    // uses the new one. An empty key means the shop's real key.
    DriveReplicaSync replica(const QString &key = {}) const
    {
        return DriveReplicaSync(*db, cloud->store, kReplicaCompany, source, key.isEmpty() ? cloud->key : key,
                                documents);
    }

    // This computer's changes captured into an outgoing packet, as a pass
    // begins, without uploading it. Run inside a transaction.
    replica::CaptureOutcome capture() const
    {
        replica::ReplicaKeeping keeping(*db, Clock::system());
        return replica::ReplicaCapture(*db, keeping, kReplicaCompany, source, UuidGenerator::instance(), Clock::system())
            .run();
    }

    // The progress list is emptied first, so it holds the texts of the latest pass. The callback
    // keeps a pointer to this computer, which therefore has to stay alive and in place until the
    // future settles.
    QFuture<ReplicaSyncResult> startSync(const QString &key = {})
    {
        progress.clear();
        return replica(key).synchronize([this](const QString &text) { progress << text; });
    }

    ReplicaSyncResult sync()
    {
        const QFuture<ReplicaSyncResult> f = startSync();
        if (!waitFor(f, 120000))
            qFatal("synchronisation did not settle");
        const QString error = errorText(f);
        if (!error.isEmpty())
            qFatal("synchronisation failed: %s", qPrintable(error));
        return f.result();
    }

    // The sync's error text, empty when it succeeded.
    QString syncError(const QString &key = {})
    {
        const QFuture<ReplicaSyncResult> f = startSync(key);
        if (!waitFor(f, 120000))
            qFatal("synchronisation did not settle");
        return errorText(f);
    }

    qint64 count(const QString &sql, const SqlValues &binds = {}) const
    {
        return db->selectSingle(sql, binds).at(0).toInteger();
    }

    QString setting(const QString &key) const
    {
        const auto row = db->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"), {key});
        return row ? row->at(0).toText() : QString();
    }

    // Every replicated row as text, in key order, without what differs
    // between computers on purpose.
    QStringList contents() const { return replicatedRows(*db); }
};

// A shop's first rows, written straight into a computer's tables.
struct ShopSeed {
    static constexpr Timestamp kTime = Timestamp::fromSeconds(1740824130);
    static inline const QString kDevice = QStringLiteral("device-a");
    static inline const QString kWarehouse = QStringLiteral("0190c0de-0000-7000-8000-0000000000a1");
    static inline const QString kRole = QStringLiteral("0190c0de-0000-7000-8000-0000000000b1");
    static inline const QString kUser = QStringLiteral("0190c0de-0000-7000-8000-0000000000c1");
    static inline const QString kCustomer = QStringLiteral("0190c0de-0000-7000-8000-0000000000d1");

    // The number is added to 0xe00 and written as twelve hexadecimal digits: product(1) ends in
    // 000000000e01 and product(20) in 000000000e14.
    static QString product(int n) { return QStringLiteral("0190c0de-0000-7000-8000-%1").arg(0xe00 + n, 12, 16, QLatin1Char('0')); }

    // Parents go in before the rows that name them: the company first, and the role before its
    // user. With the default three products this makes 8 rows, a count the upload tests rely on.
    // Product i costs 1000 * i, so product 3 costs 3000, and negative stock is allowed so that a
    // test can sell without stocking first.
    static void write(AppDatabase &db, int products = 3)
    {
        const Timestamp t = kTime;
        db.transaction([&] {
            db.insert(db.companies(), CompaniesCompanion::insert(kReplicaCompany, t, t, kDevice, QStringLiteral("Loja Central")));
            db.insert(db.warehouses(), WarehousesCompanion::insert(kWarehouse, t, t, kDevice, kReplicaCompany,
                                                                  QStringLiteral("Armazém"), QStringLiteral("A01")));
            db.insert(db.roles(), RolesCompanion::insert(kRole, t, t, kDevice, kReplicaCompany, QStringLiteral("Administrador")));
            db.insert(db.users(), UsersCompanion::insert(kUser, t, t, kDevice, kReplicaCompany, kRole,
                                                         QStringLiteral("Ana"), QStringLiteral("ana")));
            auto c = CustomersCompanion::insert(kCustomer, t, t, kDevice, kReplicaCompany, QStringLiteral("Cliente Um"));
            db.insert(db.customers(), c);
            for (int i = 1; i <= products; ++i) {
                auto p = ProductsCompanion::insert(product(i), t, t, kDevice, kReplicaCompany,
                                                   QStringLiteral("Produto %1").arg(i));
                p.saleMinor = qint64(1000 * i);
                p.allowNegativeStock = true;
                db.insert(db.products(), p);
            }
        });
    }
};

} // namespace korvane::test
