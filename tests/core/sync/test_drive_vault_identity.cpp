/*
 * Checks how vault claims are written to and read from a loopback Google Drive, and which claim is
 * the active one. Each test builds its own Fixture, places claim files straight into the Drive and
 * then asks a DriveVaultIdentity, which answers through futures. A claim may name a parent, and
 * the resulting chain decides who is active; branches and rival roots are errors. Identities are
 * made anew for each call, so whatever lasts between calls lies in the Drive or the secure
 * storage.
 */
#include "core/network/bearer_client.h"
#include "core/network/drive_errors.h"
#include "core/sync/drive_vault_identity.h"
#include "core/sync/drive_vault_store.h"
#include "core/network/vault_secrets.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The access token, the files and the claims all use this one account, so that the store finds
// what put() places.
const QString kAccount = QStringLiteral("account-1");

struct Fixture {
    // Declared first and so destroyed last: the server outlives the client and the store that talk
    // to it.
    LoopbackGoogle google;
    std::shared_ptr<BearerClient> client;
    // Kept by its own type so that tests can look into it and remove entries. It must stay above
    // secrets, whose initialiser uses it.
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<GoogleDriveVaultStore> store;
    std::shared_ptr<SecureVaultSecrets> secrets = std::make_shared<SecureVaultSecrets>(storage);

    Fixture()
    {
        // A constructor can't fail a test with QVERIFY, and nothing here works without the server,
        // so the program stops.
        if (!google.start())
            qFatal("loopback server did not start");
        client = std::make_shared<BearerClient>(google.issueAccessToken(kAccount),
                                                std::make_unique<QNetworkAccessManager>());
        store = std::make_shared<GoogleDriveVaultStore>(client, google.driveApiUrl(), google.driveUploadUrl());
    }
    // Runs before the members are destroyed, so the client is closed while the server is still up.
    ~Fixture() { client->close(); }

    // A new object on each call, often gone before its future settles, so the work it starts must
    // not depend on it staying alive.
    DriveVaultIdentity identity() const { return DriveVaultIdentity(store, secrets); }

    // Adds a file even when one of that name exists; the tests of duplicates rely on this.
    void put(const VaultClaim &claim) { google.putFile(kAccount, claim.fileName(), claim.toJson().toJsonText().toUtf8()); }
};

// Without a parent the claim is the root of a chain; with one it follows the claim of that id.
VaultClaim claim(const QString &id, std::optional<QString> parent = std::nullopt, const QString &company = QStringLiteral("shop"))
{
    return VaultClaim{id, company, QStringLiteral("Loja Central"), kAccount, QStringLiteral("inst-1"), parent};
}

template <typename T>
T valueOf(const QFuture<T> &future)
{
    // Stops the program on a future that doesn't settle. One that settled with an error throws
    // from result() instead, so expected errors are read with errorText.
    if (!waitFor(future))
        qFatal("future did not settle");
    return future.result();
}

QStringList ids(const QList<VaultClaim> &claims)
{
    QStringList out;
    for (const VaultClaim &c : claims)
        out.append(c.id);
    return out;
}

} // namespace

// QtTest needs these types registered to carry them in data columns and fetch them again.
Q_DECLARE_METATYPE(QList<korvane::VaultClaim>)
Q_DECLARE_METATYPE(korvane::VaultClaim)

class TestDriveVaultIdentity : public QObject {
    Q_OBJECT

private slots:
    void installationIdIsMadeOnceAndKept()
    {
        Fixture f;
        const QString first = valueOf(f.identity().installationId());
        // Text that is no UUID would give a null one, whose version is not Random, so this checks
        // the format too.
        QCOMPARE(QUuid(first).version(), QUuid::Random);
        QCOMPARE(f.storage->value(QStringLiteral("korvane.drive.v2.installation")), first);
        // Asked of a new object, so the equal id can only come from the storage.
        QCOMPARE(valueOf(f.identity().installationId()), first);

        // Once the secure storage loses it, a new one is made and kept.
        QVERIFY(waitFor(f.storage->remove(QStringLiteral("korvane.drive.v2.installation"))));
        const QString second = valueOf(f.identity().installationId());
        QVERIFY(second != first);
        QCOMPARE(valueOf(f.identity().installationId()), second);
    }

    void claimsAreReadNewestFirstOnePerId()
    {
        Fixture f;
        f.put(claim(QStringLiteral("A")));
        f.put(claim(QStringLiteral("B"), QStringLiteral("A")));
        f.put(claim(QStringLiteral("A"))); // a second, identical file of A
        // A file of another kind in the same Drive, which must not be read as a claim.
        f.google.putFile(kAccount, QStringLiteral("korvane-v3-key-shop.bin"), "sealed");
        const QList<VaultClaim> claims = valueOf(f.identity().claims());
        // The second file of A is the newest, so A comes before B and appears once. Without it the
        // order would be B, A.
        QCOMPARE(ids(claims), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(claims[1].parent, std::optional<QString>(QStringLiteral("A")));
    }

    void twoDifferentFilesOfOneIdFail()
    {
        Fixture f;
        f.put(claim(QStringLiteral("A")));
        // The same id gives the same file name; only the company name differs. Identical copies
        // merge into one, but differing ones leave no way to tell which holds.
        VaultClaim changed = claim(QStringLiteral("A"));
        changed.companyName = QStringLiteral("Outra loja");
        f.put(changed);
        const auto claims = f.identity().claims();
        QVERIFY(waitFor(claims));
        QCOMPARE(errorText(claims), QStringLiteral("Associações inconsistentes no Drive."));
    }

    void aDamagedClaimFileIsSkippedWithAWarning_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // A valid claim. The rows below each spoil one thing in a copy of it, and the last keeps
        // the content and alters only the file name.
        const QByteArray goodC = claim(QStringLiteral("C")).toJson().toJsonText().toUtf8();
        // The byte 0xFF cannot occur in UTF-8.
        QTest::newRow("not UTF-8") << QStringLiteral("korvane-v2-claim-X.json") << QByteArray("{\"schema\":2,\"id\":\"\xff\"}");
        QTest::newRow("not JSON") << QStringLiteral("korvane-v2-claim-X.json") << QByteArray("{\"schema\":2,");
        QTest::newRow("empty file") << QStringLiteral("korvane-v2-claim-X.json") << QByteArray();
        QTest::newRow("JSON array") << QStringLiteral("korvane-v2-claim-X.json") << QByteArray("[]");
        QTest::newRow("schema 3") << QStringLiteral("korvane-v2-claim-C.json") << QByteArray(goodC).replace("\"schema\":2", "\"schema\":3");
        QTest::newRow("id not a text") << QStringLiteral("korvane-v2-claim-C.json") << QByteArray(goodC).replace("\"id\":\"C\"", "\"id\":12");
        QTest::newRow("renamed by hand") << QStringLiteral("korvane-v2-claim-C-copy.json") << goodC;
    }

    void aDamagedClaimFileIsSkippedWithAWarning()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        Fixture f;
        f.put(claim(QStringLiteral("A")));
        f.google.putFile(kAccount, name, content);
        f.put(claim(QStringLiteral("B"), QStringLiteral("A")));

        // Has to be set before the call. QtTest fails the test if the warning doesn't come, so a
        // silent skip is caught too. The name is escaped because of its dots.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Ignoring claim file ") +
                                                              QRegularExpression::escape(name)));
        const QList<VaultClaim> claims = valueOf(f.identity().claims());
        // The damaged file lies between A and B, and both are still read. B follows A and is
        // therefore the active one.
        QCOMPARE(ids(claims), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
        QCOMPARE(DriveVaultIdentity::active(claims, QStringLiteral("shop"), kAccount).id, QStringLiteral("B"));
    }

    void aClaimFileThatCannotBeFetchedFailsTheCall()
    {
        Fixture f;
        f.put(claim(QStringLiteral("A")));
        // Only fetching a single file fails; the listing has no trailing slash and still works.
        // Unlike damaged content this is not skipped, since the list would then lack a claim
        // without anyone knowing.
        f.google.http().addFault(HttpFault::withStatus(404, driveErrorBody(404, QStringLiteral("notFound")))
                                     .on("GET", QStringLiteral("^/drive/v3/files/")));
        const auto claims = f.identity().claims();
        QVERIFY(waitFor(claims));
        QVERIFY(failedWith<DriveApiError>(claims));
    }

    void publishingTwiceLeavesOneFile()
    {
        Fixture f;
        const VaultClaim root = claim(QStringLiteral("A"));
        QVERIFY(waitFor(f.identity().publish(root)));
        // Repeating a publish must succeed and add no file, so a caller can try again after an
        // unclear outcome.
        const auto again = f.identity().publish(root);
        QVERIFY(waitFor(again));
        QCOMPARE(errorText(again), QString());
        const auto files = f.google.filesNamed(kAccount, QStringLiteral("korvane-v2-claim-A.json"));
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().content, root.toJson().toJsonText().toUtf8());
    }

    void publishFailsWhenItsClaimIsNotTheActiveOne_data()
    {
        QTest::addColumn<QList<VaultClaim>>("existing");
        QTest::addColumn<VaultClaim>("published");
        QTest::addColumn<QString>("error");
        // R and A both have no parent, so there are two roots and neither follows the other.
        QTest::newRow("a rival root") << QList<VaultClaim>{claim(QStringLiteral("R"))} << claim(QStringLiteral("A"))
                                      << QStringLiteral("Há associações concorrentes. A sincronização foi suspensa; contacte o suporte.");
        QTest::newRow("the chain moved on")
            << QList<VaultClaim>{claim(QStringLiteral("A")), claim(QStringLiteral("B"), QStringLiteral("A"))}
            << claim(QStringLiteral("A")) << QStringLiteral("A caixa principal mudou. Volte a ligar a loja.");
        // B and C both name A as their parent, so the chain forks. In the row above, A is
        // published again although B already follows it.
        QTest::newRow("a rival follower")
            << QList<VaultClaim>{claim(QStringLiteral("A")), claim(QStringLiteral("B"), QStringLiteral("A"))}
            << claim(QStringLiteral("C"), QStringLiteral("A"))
            << QStringLiteral("Transferências concorrentes detetadas. Contacte o suporte antes de sincronizar.");
        // Built by hand because claim() fills in kAccount. The file still lies in that account's
        // Drive but names account-2 as its owner.
        VaultClaim foreign = claim(QStringLiteral("F"));
        foreign.accountId = QStringLiteral("account-2");
        QTest::newRow("the shop claimed by another account") << QList<VaultClaim>{foreign} << claim(QStringLiteral("A"))
                                                             << QStringLiteral("A conta Google não corresponde à loja.");
    }

    void publishFailsWhenItsClaimIsNotTheActiveOne()
    {
        QFETCH(QList<VaultClaim>, existing);
        QFETCH(VaultClaim, published);
        QFETCH(QString, error);
        Fixture f;
        // Placed in list order, so a parent is there before its follower, as in a real chain.
        for (const VaultClaim &c : existing)
            f.put(c);
        const auto done = f.identity().publish(published);
        QVERIFY(waitFor(done));
        QCOMPARE(errorText(done), error);
    }
};

QTEST_GUILESS_MAIN(TestDriveVaultIdentity)
#include "test_drive_vault_identity.moc"
