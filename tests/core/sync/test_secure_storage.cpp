/*
 * Checks the storage of secrets at two levels: the stores that choose the key names, run over an
 * in-memory storage, and the keychain storage, run against the real system. The in-memory tests
 * keep a handle on the storage beneath a store where they need to see the raw keys. Writes, reads
 * and clears return futures, so a test waits for one to end before it looks at its effect. The
 * keychain test accepts either a full round trip or a clear failure, depending on the machine.
 */
#include "core/network/drive_errors.h"
#include "core/network/secure_storage.h"
#include "core/network/vault_secrets.h"
#include "support/drive/future_wait.h"
#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

class TestSecureStorage : public QObject {
    Q_OBJECT

private slots:
    void secretsLiveUnderTheirPrefixedKeys()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        SecureVaultSecrets secrets(storage);
        QVERIFY(waitFor(secrets.write(QStringLiteral("oauth"), QStringLiteral("{\"refreshToken\":\"r\"}"))));
        QVERIFY(waitFor(secrets.write(QStringLiteral("key.shop.acc"), QStringLiteral("k"))));
        // The whole map is compared, so a missing prefix fails here and so does any extra entry:
        // "oauth" must be held as "korvane.drive.v2.oauth" and nothing more.
        QCOMPARE(storage->values(), (QHash<QString, QString>{{QStringLiteral("korvane.drive.v2.oauth"), QStringLiteral("{\"refreshToken\":\"r\"}")},
                                                            {QStringLiteral("korvane.drive.v2.key.shop.acc"), QStringLiteral("k")}}));
        QCOMPARE(secrets.read(QStringLiteral("key.shop.acc")).result(), std::optional<QString>(QStringLiteral("k")));
    }

    void emptyTextIsNotAbsence()
    {
        SecureVaultSecrets secrets(std::make_shared<InMemorySecureStorage>());
        QCOMPARE(secrets.read(QStringLiteral("installation")).result(), std::optional<QString>());
        // QString() is a null string, yet reading it back must give a present, empty value;
        // nullopt is kept for a key that was never written, like "installation" above.
        QVERIFY(waitFor(secrets.write(QStringLiteral("oauth"), QString())));
        const std::optional<QString> read = secrets.read(QStringLiteral("oauth")).result();
        QVERIFY(read.has_value());
        QVERIFY(read->isEmpty());
    }

    void clearingTheOlderTokenTouchesNothingElse()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        QVERIFY(waitFor(storage->write(QStringLiteral("google_drive_refresh_token"), QStringLiteral("old"))));
        // This is the full key that SecureVaultSecrets uses for "oauth", so a clear that reached
        // too far would lose the newer grant.
        QVERIFY(waitFor(storage->write(QStringLiteral("korvane.drive.v2.oauth"), QStringLiteral("grant"))));
        SecureOAuthTokenStore tokens(storage);
        QVERIFY(waitFor(tokens.clear()));
        QVERIFY(!storage->contains(QStringLiteral("google_drive_refresh_token")));
        QCOMPARE(storage->value(QStringLiteral("korvane.drive.v2.oauth")), QStringLiteral("grant"));
        QVERIFY(waitFor(tokens.clear())); // nothing left to clear is fine
        // waitFor also passes for a future that ended in an error, so only the empty text shows
        // that clearing again succeeds.
        QCOMPARE(errorText(tokens.clear()), QString());
    }

    void eachDataFolderHasItsOwnKeychainService()
    {
        TempFolder temp;
        const QString one = temp.file(QStringLiteral("one/Korvane/Data"));
        const QString two = temp.file(QStringLiteral("two/Korvane/Data"));
        const QString a = KeychainSecureStorage::serviceNameFor(one);
        QVERIFY(QRegularExpression(QStringLiteral("^Korvane-[0-9a-f]{16}$")).match(a).hasMatch());
        // The two paths differ only in their first folder, so a name drawn from the last folders
        // alone would collide.
        QVERIFY(a != KeychainSecureStorage::serviceNameFor(two));
        // Other spellings of one folder must give one name, or its secrets would be sought under
        // another service: "one/Korvane/x/../Data" is "one/Korvane/Data".
        QCOMPARE(KeychainSecureStorage::serviceNameFor(one + QStringLiteral("/")), a);
        QCOMPARE(KeychainSecureStorage::serviceNameFor(temp.file(QStringLiteral("one/Korvane/x/../Data"))), a);
    }

    // Where the system has a keychain the round trip works; where it has none
    // (a headless machine) each call ends with a clear error instead of hanging.
    void keychainAnswersOrFailsClearly()
    {
        // The process id keeps test runs going on at the same time out of each other's entries.
        KeychainSecureStorage keychain(QStringLiteral("Korvane-test-") + QString::number(QCoreApplication::applicationPid()),
                                       std::chrono::seconds(5));
        const QString key = QStringLiteral("korvane.drive.v2.installation");
        auto written = keychain.write(key, QStringLiteral("value"));
        QVERIFY(waitFor(written, 30000));
        const std::exception_ptr error = errorOf(written);
        if (error) {
            qInfo().noquote() << "No keychain here:" << errorText(written);
            QVERIFY(failedWith<StateError>(written));
            QVERIFY2(errorText(written).contains(QStringLiteral("armazenamento seguro")), qPrintable(errorText(written)));
            // The text "value" is the secret itself here, and an error shown to the user must not
            // repeat it.
            QVERIFY(!errorText(written).contains(QStringLiteral("value")));
            auto read = keychain.read(key);
            QVERIFY(waitFor(read, 30000));
            // Without a keychain a read must fail too; an empty answer would pass for a secret
            // never stored.
            QVERIFY(failedWith<StateError>(read));
            return;
        }
        auto read = keychain.read(key);
        QVERIFY(waitFor(read, 30000));
        QCOMPARE(read.result(), std::optional<QString>(QStringLiteral("value")));
        QVERIFY(waitFor(keychain.remove(key), 30000));
        auto gone = keychain.read(key);
        QVERIFY(waitFor(gone, 30000));
        QCOMPARE(gone.result(), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestSecureStorage)
#include "test_secure_storage.moc"
