/*
 * Covers where the addresses and the OAuth client of the Google services come from: built-in
 * defaults, values from a map, and the app_settings table of a shop's database. The table-driven
 * test runs each address through the acceptance check and through fromValues, so the two cannot
 * drift apart. The later tests follow the fallbacks, from the shop's value to the installation's
 * client or the default, and show that one bad address refuses the whole set.
 */
#include "core/database/app_database.h"
#include "core/network/google_settings.h"
#include "support/fixtures.h"

#include <QtTest>

using namespace korvane;

class TestGoogleSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultsAreGooglesOwn()
    {
        const GoogleServiceSettings s = GoogleServiceSettings::defaults();
        for (const QUrl &url : {s.authorizeUrl, s.tokenUrl, s.userinfoUrl, s.driveApiUrl, s.driveUploadUrl, s.reachabilityUrl}) {
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            // The leading dot matters: it demands a real subdomain, so a host such as
            // notgoogle.com would not pass.
            QVERIFY2(url.host().endsWith(QLatin1String(".google.com")) || url.host().endsWith(QLatin1String(".googleapis.com")),
                     qPrintable(url.toString()));
        }
        QCOMPARE(s.authorizeUrl.path(), QStringLiteral("/o/oauth2/v2/auth"));
        QCOMPARE(s.tokenUrl.path(), QStringLiteral("/token"));
        QCOMPARE(s.userinfoUrl.path(), QStringLiteral("/v1/userinfo"));
        // The closing slash is needed because resolving a relative address replaces whatever
        // follows the last slash. "files" resolved against /drive/v3/ gives /drive/v3/files, but
        // against /drive/v3 it gives /drive/files.
        QVERIFY(s.driveApiUrl.path().endsWith(QLatin1String("/drive/v3/")));
        QVERIFY(s.driveUploadUrl.path().endsWith(QLatin1String("/upload/drive/v3/")));
        QVERIFY(s.clientSecret.isEmpty());
        QVERIFY(s.browserCommand.isEmpty());
    }

    void addressesMustBeHttpsOrLoopback_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://oauth2.example.org/token") << true;
        QTest::newRow("http on 127.0.0.1") << QStringLiteral("http://127.0.0.1:8123/token") << true;
        QTest::newRow("http on localhost") << QStringLiteral("http://localhost:8123/token") << false;
        QTest::newRow("http on 127.0.0.2") << QStringLiteral("http://127.0.0.2:8123/token") << false;
        QTest::newRow("http on ::1") << QStringLiteral("http://[::1]:8123/token") << false;
        QTest::newRow("http on a LAN address") << QStringLiteral("http://192.168.1.20/token") << false;
        QTest::newRow("http on a name") << QStringLiteral("http://oauth2.googleapis.com/token") << false;
        QTest::newRow("127.0.0.1 as a user name") << QStringLiteral("http://127.0.0.1@evil.example/token") << false;
        // Scheme and host would both pass, so the user name and password alone cause the refusal.
        QTest::newRow("credentials in https") << QStringLiteral("https://user:pw@oauth2.googleapis.com/token") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        // Without a scheme QUrl reads the whole text as a relative path, with no host to judge.
        QTest::newRow("no scheme") << QStringLiteral("oauth2.googleapis.com/token") << false;
    }

    void addressesMustBeHttpsOrLoopback()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(GoogleServiceSettings::isAcceptedAddress(QUrl(address)), accepted);
        // The same address goes in as a setting, and a refusal has to name the key so that the
        // wrong setting can be found.
        const auto result = GoogleServiceSettings::fromValues({{QString::fromLatin1(GoogleServiceSettings::kTokenUrlKey), address}});
        QCOMPARE(result.isSuccess(), accepted);
        if (accepted)
            QCOMPARE(result.value().tokenUrl, QUrl(address));
        else
            QVERIFY(result.failure().message().contains(QStringLiteral("google.oauth.token_url")));
    }

    void settingsReplaceTheDefaults()
    {
        // Values may be JSON text in quotes or bare text, and both forms appear here. The blank
        // userinfo address counts as not set and leaves the default in place.
        const auto result = GoogleServiceSettings::fromValues({
            {QStringLiteral("google.oauth.authorize_url"), QStringLiteral("\"http://127.0.0.1:9000/o/oauth2/v2/auth\"")},
            {QStringLiteral("google.drive.api_url"), QStringLiteral("http://127.0.0.1:9000/drive/v3")},
            {QStringLiteral("google.oauth.client_id"), QStringLiteral("\"desktop-client.apps\"")},
            {QStringLiteral("google.oauth.client_secret"), QStringLiteral("GOCSPX-abc")},
            {QStringLiteral("google.oauth.userinfo_url"), QStringLiteral("  ")},
        });
        QVERIFY(result.isSuccess());
        const GoogleServiceSettings &s = result.value();
        QCOMPARE(s.authorizeUrl, QUrl(QStringLiteral("http://127.0.0.1:9000/o/oauth2/v2/auth")));
        // A base address always ends in "/" so paths resolve under it.
        QCOMPARE(s.driveApiUrl, QUrl(QStringLiteral("http://127.0.0.1:9000/drive/v3/")));
        QCOMPARE(s.clientId, QStringLiteral("desktop-client.apps"));
        QCOMPARE(s.clientSecret, QStringLiteral("GOCSPX-abc"));
        QCOMPARE(s.userinfoUrl, GoogleServiceSettings::defaults().userinfoUrl);
        QCOMPARE(s.tokenUrl, GoogleServiceSettings::defaults().tokenUrl);
    }

    void readsTheShopsSettings()
    {
        korvane::test::TempFolder temp;
        auto db = AppDatabase::openFile(temp.file(QStringLiteral("stock_manager.sqlite")));
        // value_json holds JSON, hence the inner quotes. The unrelated sync key must not disturb
        // the reading.
        db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, 0), (?, ?, 0), (?, ?, 0)"),
                    {QStringLiteral("google.oauth.token_url"), QStringLiteral("\"http://127.0.0.1:4444/token\""),
                     QStringLiteral("google.oauth.client_id"), QStringLiteral("\"shop-client\""),
                     QStringLiteral("sync.last_success"), QStringLiteral("\"x\"")});
        const auto result = GoogleServiceSettings::read(*db);
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().tokenUrl, QUrl(QStringLiteral("http://127.0.0.1:4444/token")));
        QCOMPARE(result.value().clientId, QStringLiteral("shop-client"));
        QCOMPARE(result.value().authorizeUrl, GoogleServiceSettings::defaults().authorizeUrl);
        // The shop's own client wins over the installation's.
        const auto withInstallation = GoogleServiceSettings::read(*db, QStringLiteral("installation-client"),
                                                                  QStringLiteral("installation-secret"));
        QCOMPARE(withInstallation.value().clientId, QStringLiteral("shop-client"));
        // Id and secret are taken as a pair. The shop's client has no secret, so the secret stays
        // empty; borrowing the installation's would send it with a client it does not belong to.
        QCOMPARE(withInstallation.value().clientSecret, QString());
        // With the shop's id gone, both halves come from the installation. The new read has to see
        // the deletion, so no earlier result may be reused.
        db->execute(QStringLiteral("DELETE FROM app_settings WHERE key = 'google.oauth.client_id'"));
        const auto fromInstallation = GoogleServiceSettings::read(*db, QStringLiteral("installation-client"),
                                                                  QStringLiteral("installation-secret"));
        QCOMPARE(fromInstallation.value().clientId, QStringLiteral("installation-client"));
        QCOMPARE(fromInstallation.value().clientSecret, QStringLiteral("installation-secret"));

        db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?, ?, 0)"),
                    {QStringLiteral("google.drive.upload_url"), QStringLiteral("\"http://10.0.0.5/upload/drive/v3/\"")});
        // Plain HTTP to another machine is refused. The token address in the table is still good,
        // yet no partial settings come back, so a caller cannot go on with a mix of the shop's
        // addresses and defaults.
        const auto refused = GoogleServiceSettings::read(*db);
        QVERIFY(refused.isFailure());
        QVERIFY(refused.failure().isValidation());
    }
};

QTEST_GUILESS_MAIN(TestGoogleSettings)
#include "test_google_settings.moc"
