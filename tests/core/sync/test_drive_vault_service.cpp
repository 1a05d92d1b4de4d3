/*
 * Runs whole vault scenarios against DriveVaultService: registering a shop, joining it from
 * another computer, syncing, rotating the key and recovering from damage or a race. Nodes built
 * over one ReplicaCloud share its files, while each has its own database and secrets, so two nodes
 * act as two computers. HookedStore and FlakySecrets sit between the service and the real store
 * and secrets, to place an event or a failure at an exact step. Tests judge the outcome by message
 * texts, stored keys, the files left in the cloud and, for convergence, equal contents() on both
 * nodes.
 */
#include "core/sync/drive_vault_service.h"
#include "replica/replica_fixture.h"

#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The vault store with hooks: something that happens on Drive right after
// a file is created, and a failure on a given write.
class HookedStore : public DriveVaultStore {
public:
    explicit HookedStore(std::shared_ptr<DriveVaultStore> inner) : inner_(std::move(inner)) {}
    // Runs once the inner create has succeeded and before the caller sees the id, so the caller
    // finds whatever the hook changed. An empty function is skipped.
    std::function<void(const QString &name)> afterCreate;

    QFuture<QList<VaultFile>> list(const QString &prefix) override { return inner_->list(prefix); }
    QFuture<QByteArray> read(const QString &fileId) override { return inner_->read(fileId); }
    QFuture<QString> create(const QString &name, const QByteArray &bytes) override
    {
        // The continuation captures this, so the HookedStore has to outlive the pending create.
        // The name is copied because the caller's reference may be gone by then.
        return async::then(inner_->create(name, bytes), [this, name](QString id) {
            if (afterCreate)
                afterCreate(name);
            return id;
        });
    }
    QFuture<void> remove(const QString &fileId) override { return inner_->remove(fileId); }

private:
    std::shared_ptr<DriveVaultStore> inner_;
};

// Secrets that fail the next write of a name beginning with failPrefix.
class FlakySecrets : public VaultSecrets {
public:
    explicit FlakySecrets(std::shared_ptr<VaultSecrets> inner) : inner_(std::move(inner)) {}
    // Empty means that writes pass. A match clears it, so a single write fails and the next one
    // gets through.
    QString failPrefix;
    QFuture<std::optional<QString>> read(const QString &name) override { return inner_->read(name); }
    QFuture<void> write(const QString &name, const QString &value) override
    {
        // Names ending in ".next" pass without using up the failure. With the prefix "key.", a
        // write of a "key." name with that ending goes to the inner secrets, and the first such
        // name without it fails.
        if (!failPrefix.isEmpty() && name.startsWith(failPrefix) && !name.endsWith(QStringLiteral(".next"))) {
            failPrefix.clear();
            return async::failed<void>(std::make_exception_ptr(StateError(QStringLiteral("keychain unavailable"))));
        }
        return inner_->write(name, value);
    }

private:
    std::shared_ptr<VaultSecrets> inner_;
};

// The error text once the future settles; a loaded machine gets two minutes.
template <typename T>
QString failureText(const QFuture<T> &future)
{
    // QVERIFY and QFAIL return without a value and cannot be used in a function that returns one,
    // so a future that never settles ends the run.
    if (!waitFor(future, 120000))
        qFatal("future did not settle");
    // Success gives an empty text. Node::sync and the race test below rely on that to tell success
    // from failure.
    return errorText(future);
}

// One computer as the service sees it. Members are initialised in the order declared, so computer
// has to stay first: the secrets are built from its storage.
struct Node {
    Computer computer;
    std::shared_ptr<HookedStore> store;
    std::shared_ptr<FlakySecrets> secrets;

    explicit Node(ReplicaCloud &cloud)
        : computer(cloud), store(std::make_shared<HookedStore>(cloud.store)),
          secrets(std::make_shared<FlakySecrets>(std::make_shared<SecureVaultSecrets>(computer.storage)))
    {
    }
    // Each call builds a new service, so whatever must last from one step to the next has to live
    // in the database, the secrets or the cloud, much as after a restart of the program.
    DriveVaultService service()
    {
        return DriveVaultService(*computer.db, store, secrets, computer.documents, kReplicaAccount,
                                 QStringLiteral("dono@example.com"), Clock::system(), UuidGenerator::instance());
    }
    // An empty optional means that no key was ever stored, while an empty string means that a key
    // was blanked. The tests tell the two apart.
    std::optional<QString> storedKey()
    {
        return settle(secrets->read(DriveVaultService::keySecretName(kReplicaCompany, kReplicaAccount)));
    }
    QString sync()
    {
        // The temporary service is destroyed at the end of this statement, before the future is
        // waited for, so the work under way must not depend on that object.
        const auto f = service().synchronize();
        const QString error = failureText(f);
        if (!error.isEmpty())
            return QStringLiteral("error: ") + error;
        return f.result();
    }
};

// Writes the row straight to the computer's database, as a local change for the next sync. The id
// follows from n, so n = 3 gives ShopSeed::product(103); rows added in one test use different n to
// stay separate products.
QString addProduct(Computer &c, int n, const QString &name)
{
    const QString id = ShopSeed::product(100 + n);
    const Timestamp t = ShopSeed::kTime;
    auto p = ProductsCompanion::insert(id, t, t, c.source, kReplicaCompany, name);
    c.db->insert(c.db->products(), p);
    return id;
}

// A missing row gives a null string, so a comparison with the expected name fails plainly instead
// of reading through an empty row.
QString productName(Computer &c, const QString &id)
{
    const auto row = c.db->selectFirst(QStringLiteral("SELECT name FROM products WHERE id = ?"), {id});
    return row ? row->at(0).toText() : QString();
}

const QString kUpdateMessage = QString::fromUtf8(DriveVaultIdentity::kNewerClaimMessage);

} // namespace

// Every test builds its own cloud and nodes, so no test depends on the order of the slots. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestDriveVaultService : public QObject {
    Q_OBJECT

private slots:
    void lockRunsInOrderAndAFailureDoesNotBlock()
    {
        QStringList ran;
        auto first = VaultLock::run<int>([&] {
            ran << "1";
            // The timer keeps a copy of the promise, which resolves the future returned here 30 ms
            // later. Until then the first job holds the lock, and the other two are already queued
            // behind it.
            async::Promise<int> p;
            QTimer::singleShot(30, [p] { p.resolve(1); });
            return p.future();
        });
        // The return type is spelled out because the body only throws, and the compiler would
        // otherwise deduce void. The throw must come back as a failed future and still release the
        // lock for the third job.
        auto second = VaultLock::run<int>([&]() -> QFuture<int> {
            ran << "2";
            throw StateError(QStringLiteral("boom"));
        });
        auto third = VaultLock::run<int>([&] {
            ran << "3";
            return async::ready(3);
        });
        QCOMPARE(settle(first), 1);
        QCOMPARE(failureText(second), QStringLiteral("boom"));
        QCOMPARE(settle(third), 3);
        QCOMPARE(ran, (QStringList{"1", "2", "3"}));
    }

    void registerJoinSyncAndConverge()
    {
        ReplicaCloud cloud;
        Node a(cloud), b(cloud);
        ShopSeed::write(*a.computer.db);

        const VaultClaim claim = settle(a.service().registerShop(cloud.key));
        QCOMPARE(claim.companyId, kReplicaCompany);
        QCOMPARE(claim.companyName, QStringLiteral("Loja Central"));
        QCOMPARE(a.storedKey(), std::optional<QString>(cloud.key));
        QCOMPARE(cloud.filesStartingWith(DriveVaultService::keyCheckName(kReplicaCompany)).size(), 1);
        const auto binding = DriveVaultService::binding(*a.computer.db);
        QVERIFY(binding);
        QCOMPARE(binding->value(u"enabled"), JsonValue(true));
        QCOMPARE(binding->value(u"mode").toString(), QStringLiteral("replica"));
        QCOMPARE(binding->value(u"id").toString(), claim.id);

        // A second registration of the same shop changes nothing.
        QCOMPARE(failureText(a.service().registerShop(VaultCipher::newRecoveryKey())),
                 QStringLiteral("Esta loja já existe no Drive. Use Reconectar ou Restaurar loja existente."));
        QCOMPARE(a.storedKey(), std::optional<QString>(cloud.key));

        QVERIFY(a.sync().startsWith(QStringLiteral("Concluído: ")));
        // The setting holds JSON text, and matching this fragment checks the conflict count
        // without fixing the other fields.
        QVERIFY(a.computer.setting(QStringLiteral("sync.last_success")).contains(QStringLiteral("\"conflicts\":0")));

        // B has no shop yet; the wrong key is refused, the right one joins.
        const QList<VaultClaim> stores = settle(b.service().stores());
        QCOMPARE(stores.size(), 1);
        // The refused key must leave nothing behind, which the count of zero companies below
        // confirms before the right key is tried.
        QCOMPARE(failureText(b.service().join(stores.first(), VaultCipher::newRecoveryKey())),
                 QStringLiteral("A chave de recuperação não corresponde a esta loja. Confirme a chave guardada no computador principal."));
        QCOMPARE(b.computer.count(QStringLiteral("SELECT COUNT(*) FROM companies")), 0);
        settle(b.service().recoverLatest(stores.first(), cloud.key, {}));
        QCOMPARE(b.computer.count(QStringLiteral("SELECT COUNT(*) FROM companies")), 1);

        addProduct(a.computer, 1, QStringLiteral("Feito em A"));
        addProduct(b.computer, 2, QStringLiteral("Feito em B"));
        // Three syncs are needed: A uploads its product, B takes it and uploads its own, then A
        // takes B's.
        QVERIFY(!a.sync().startsWith("error"));
        QVERIFY(!b.sync().startsWith("error"));
        QVERIFY(!a.sync().startsWith("error"));
        QCOMPARE(a.computer.contents(), b.computer.contents());
        // With both sides level, one more sync must find nothing to send or fetch. Any other text
        // would mean that A keeps producing changes from what it has merged.
        QCOMPARE(a.sync(), QStringLiteral("Verificação concluída. Nenhuma alteração nova no dispositivo ou no Drive."));
    }

    void rotationKeepsOtherComputersChangesAndOthersEnterTheNewKey()
    {
        ReplicaCloud cloud;
        Node a(cloud), b(cloud);
        ShopSeed::write(*a.computer.db);
        const VaultClaim claim = settle(a.service().registerShop(cloud.key));
        QVERIFY(!a.sync().startsWith("error"));
        settle(b.service().recoverLatest(claim, cloud.key, {}));

        // B's change reaches Drive, but A has not merged it when it rotates.
        const QString fromB = addProduct(b.computer, 3, QStringLiteral("Só em B"));
        QVERIFY(!b.sync().startsWith("error"));
        const QString newKey = settle(a.service().rotateKey([](const QString &) {}));
        QVERIFY(newKey != cloud.key);
        // A has not synced since B's upload, so the product can only have arrived during the
        // rotation itself.
        QCOMPARE(productName(a.computer, fromB), QStringLiteral("Só em B"));
        QCOMPARE(a.storedKey(), std::optional<QString>(newKey));

        // B's old key no longer opens the vault: blanked once, then asked for.
        QCOMPARE(b.sync(), QStringLiteral("error: A chave desta loja foi alterada noutro aparelho. Em Sincronização → Atualizar chave, introduza a nova chave."));
        QCOMPARE(b.storedKey(), std::optional<QString>(QString()));
        QCOMPARE(b.sync(), QStringLiteral("error: Chave indisponível. Volte a ligar a conta com a chave de recuperação."));
        // The blanked key has to count as no key here too, not as a key that happens to be empty.
        QVERIFY(!settle(b.service().currentKey()));

        settle(b.service().reconnect(claim, newKey));
        addProduct(b.computer, 4, QStringLiteral("Depois da troca"));
        // B goes first so that its new product is in the cloud when A syncs; one sync each is then
        // enough for equal contents.
        QVERIFY(!b.sync().startsWith("error"));
        QVERIFY(!a.sync().startsWith("error"));
        QCOMPARE(a.computer.contents(), b.computer.contents());
    }

    void computerEnteringTheNewKeyReceivesWhatItMissedBeforeTheRotation()
    {
        ReplicaCloud cloud;
        Node a(cloud), b(cloud);
        ShopSeed::write(*a.computer.db);
        const VaultClaim claim = settle(a.service().registerShop(cloud.key));
        QVERIFY(!a.sync().startsWith("error"));
        settle(b.service().recoverLatest(claim, cloud.key, {}));

        // A's change reaches Drive under the old key; B has not read it when A rotates.
        const QString fromA = addProduct(a.computer, 6, QStringLiteral("Antes da troca"));
        QVERIFY(!a.sync().startsWith("error"));
        const QString newKey = settle(a.service().rotateKey([](const QString &) {}));
        // Added after the rotation and still only on B, because the sync that follows fails on the
        // old key. It must survive the change of key and be sent later.
        const QString fromB = addProduct(b.computer, 7, QStringLiteral("Feito em B"));

        QVERIFY(b.sync().startsWith("error"));
        settle(b.service().reconnect(claim, newKey));
        // This one sync has to work both ways: fetch the product A uploaded under the old key and
        // send the one that waited on B.
        QVERIFY(!b.sync().startsWith("error"));
        QCOMPARE(productName(b.computer, fromA), QStringLiteral("Antes da troca"));
        QVERIFY(!a.sync().startsWith("error"));
        QCOMPARE(productName(a.computer, fromB), QStringLiteral("Feito em B"));
        QCOMPARE(a.computer.contents(), b.computer.contents());
    }

    void rotationCutShortLeavesAKeyThatOpensTheVault()
    {
        ReplicaCloud cloud;
        Node a(cloud);
        ShopSeed::write(*a.computer.db);
        settle(a.service().registerShop(cloud.key));
        QVERIFY(!a.sync().startsWith("error"));

        // The new key-check file is on Drive when storing the new key fails.
        a.secrets->failPrefix = QStringLiteral("key.");
        QCOMPARE(failureText(a.service().rotateKey([](const QString &) {})), QStringLiteral("keychain unavailable"));
        QCOMPARE(a.storedKey(), std::optional<QString>(cloud.key));

        addProduct(a.computer, 5, QStringLiteral("Depois da falha"));
        QVERIFY(!a.sync().startsWith("error"));
        const std::optional<QString> adopted = a.storedKey();
        // No key was entered by hand, yet the sync ends with a different, non-empty one stored: it
        // completed the change that the failed write had interrupted. The second sync shows that
        // the adopted key keeps working.
        QVERIFY(adopted && !adopted->isEmpty() && *adopted != cloud.key);
        QVERIFY(!a.sync().startsWith("error"));
    }

    void damagedKeyCheckFileDoesNotMakeComputersForgetTheKey_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("not an envelope") << false;
        QTest::newRow("an envelope that does not open") << true;
    }
    void damagedKeyCheckFileDoesNotMakeComputersForgetTheKey()
    {
        QFETCH(bool, readable);
        ReplicaCloud cloud;
        Node a(cloud);
        ShopSeed::write(*a.computer.db);
        settle(a.service().registerShop(cloud.key));
        QVERIFY(!a.sync().startsWith("error"));

        const QString name = DriveVaultService::keyCheckName(kReplicaCompany);
        for (const auto &f : cloud.filesStartingWith(name))
            settle(cloud.store->remove(f.id));
        // Starts from a proper envelope under the right key. For the readable case one middle byte
        // is changed, an 'A' to 'B' and anything else to 'A', so the byte differs whatever it was;
        // the other case replaces the whole content.
        QByteArray damaged = VaultCipher::encrypt(kReplicaCompany.toUtf8(), cloud.key, kReplicaCompany);
        if (readable)
            damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
        else
            damaged = "\x1f\x8b garbage";
        cloud.google.putFile(kReplicaAccount, name, damaged);

        QVERIFY2(!a.sync().startsWith("error"), qPrintable(a.sync()));
        QCOMPARE(a.storedKey(), std::optional<QString>(cloud.key));
        const auto checks = cloud.filesStartingWith(name);
        // The sync must have put a good check file in place of the damaged one, not beside it. The
        // result of verifyKey is not used, so a mismatch can fail the test only through an
        // exception.
        QCOMPARE(checks.size(), 1);
        VaultCipher::verifyKey(checks.first().content, cloud.key, kReplicaCompany);
    }

    void computersRegisteringAtOnceEndInOneVault_data()
    {
        QTest::addColumn<bool>("rivalFirst");
        QTest::newRow("the rival's claim came first") << true;
        QTest::newRow("ours came first") << false;
    }
    void computersRegisteringAtOnceEndInOneVault()
    {
        QFETCH(bool, rivalFirst);
        ReplicaCloud cloud;
        Node a(cloud);
        ShopSeed::write(*a.computer.db);
        // Same company and account as A's claim but another claim id and installation, so it is a
        // second computer registering the same shop.
        VaultClaim rival{QStringLiteral("rival-claim"), kReplicaCompany, QStringLiteral("Loja Central"), kReplicaAccount,
                         QStringLiteral("other-installation"), std::nullopt};
        const QByteArray rivalBytes = rival.toJson().toJsonText().toUtf8();
        if (rivalFirst)
            a.store->afterCreate = [&](const QString &name) {
                // The second condition limits the hook to one run: once the rival's file exists,
                // later claims pass untouched.
                if (name.startsWith(VaultClaim::kFilePrefix) && cloud.filesStartingWith(rival.fileName()).isEmpty()) {
                    // Put before ours: the rival's file takes the older time.
                    const auto ours = cloud.filesStartingWith(name);
                    // The hook waits here inside the continuation of create, so the files are
                    // already swapped when registerShop goes on to look at the claims.
                    settle(cloud.store->remove(ours.first().id));
                    cloud.google.putFile(kReplicaAccount, rival.fileName(), rivalBytes);
                    cloud.google.putFile(kReplicaAccount, name, ours.first().content);
                }
            };
        else
            a.store->afterCreate = [&](const QString &name) {
                if (name.startsWith(VaultClaim::kFilePrefix) && cloud.filesStartingWith(rival.fileName()).isEmpty())
                    cloud.google.putFile(kReplicaAccount, rival.fileName(), rivalBytes);
            };

        const auto registered = a.service().registerShop(cloud.key);
        if (rivalFirst) {
            QCOMPARE(failureText(registered),
                     QStringLiteral("Esta loja já existe no Drive. Use Reconectar ou Restaurar loja existente."));
            // The losing computer must end as if it had never registered: no key, no binding, and
            // its own claim withdrawn so that the rival's is the one left.
            QVERIFY(!a.storedKey());
            QVERIFY(!DriveVaultService::binding(*a.computer.db));
            const auto claims = cloud.filesStartingWith(QString::fromLatin1(VaultClaim::kFilePrefix));
            QCOMPARE(claims.size(), 1);
            QCOMPARE(claims.first().name, rival.fileName());
        } else {
            QCOMPARE(failureText(registered), QString());
            // Once the rival withdraws, the vault is one usable chain.
            for (const auto &f : cloud.filesStartingWith(rival.fileName()))
                settle(cloud.store->remove(f.id));
            // The hook would put the rival back at the next claim file, since its own file is gone
            // again and the condition holds once more.
            a.store->afterCreate = {};
            QVERIFY(!a.sync().startsWith("error"));
        }
    }

    void claimOfANewerVersionStopsRegisteringAndKeyChanges()
    {
        ReplicaCloud cloud;
        Node a(cloud);
        ShopSeed::write(*a.computer.db);
        // A claim whose schema this program does not know. Registration must stop before it stores
        // a key or a binding, as the two checks further down confirm.
        cloud.google.putFile(kReplicaAccount, VaultClaim::fileNameFor(QStringLiteral("future")),
                             R"({"schema":3,"id":"future","companyId":"x"})");
        QCOMPARE(failureText(a.service().registerShop(cloud.key)), kUpdateMessage);
        QVERIFY(!a.storedKey());
        QVERIFY(!DriveVaultService::binding(*a.computer.db));
        // Reading the shops still works: the newer claim is only skipped.
        QCOMPARE(settle(a.service().stores()).size(), 0);
    }

    void syncBeforeBindingAndJoinOnAnotherShopFail()
    {
        ReplicaCloud cloud;
        Node a(cloud), other(cloud);
        ShopSeed::write(*a.computer.db);
        QCOMPARE(a.sync(), QStringLiteral("error: Ligue esta loja ao Google Drive antes de sincronizar."));
        const VaultClaim claim = settle(a.service().registerShop(cloud.key));
        // A bare company row is enough to make this computer belong to another shop, so join must
        // refuse even though the key is right.
        other.computer.db->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                                                  "VALUES ('another', 0, 0, 'd', 'Outra')"));
        QCOMPARE(failureText(other.service().join(claim, cloud.key)), QStringLiteral("Este dispositivo já pertence a outra loja."));
    }
};

// Provides an event loop without a display, which the timers and futures need.
QTEST_GUILESS_MAIN(TestDriveVaultService)
#include "test_drive_vault_service.moc"
