#include "core/network/bearer_client.h"
#include "core/network/drive_api_client.h"
#include "core/network/drive_errors.h"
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
    std::shared_ptr<BearerClient> client;
    std::unique_ptr<DriveApiClient> drive;

    explicit Fixture(bool signedIn = true)
    {
        if (!google.start())
            qFatal("loopback server did not start");
        client = std::make_shared<BearerClient>(signedIn ? google.issueAccessToken(kAccount) : QStringLiteral("ya29.unknown"),
                                                std::make_unique<QNetworkAccessManager>());
        drive = std::make_unique<DriveApiClient>(client, google.driveApiUrl(), google.driveUploadUrl());
    }
    ~Fixture() { client->close(); }
};

template <typename T>
T valueOf(const QFuture<T> &future)
{
    if (!waitFor(future))
        qFatal("future did not settle");
    return future.result();
}

} // namespace

class TestDriveApiClient : public QObject {
    Q_OBJECT

private slots:
    // Binary content with CR LF and boundary-like lines survives the multipart upload.
    void createUpdateAndDownload()
    {
        Fixture f;
        const QByteArray first = QByteArray("--a\r\n\r\n--b--\r\n\0\xff", 17) + QByteArray(1000, '\x01');
        const JsonObject metadata{{QStringLiteral("name"), QStringLiteral("latest-recovery-snapshot.sqlite")},
                                  {QStringLiteral("mimeType"), QStringLiteral("application/vnd.sqlite3")},
                                  {QStringLiteral("parents"), JsonArray{JsonValue(QStringLiteral("appDataFolder"))}}};
        const QString id = valueOf(f.drive->create(metadata, first, QStringLiteral("application/vnd.sqlite3")));
        QCOMPARE(f.google.file(kAccount, id)->content, first);
        QCOMPARE(f.google.file(kAccount, id)->mimeType, QStringLiteral("application/vnd.sqlite3"));

        const QByteArray second("replaced");
        QVERIFY(waitFor(f.drive->update(id, {{QStringLiteral("mimeType"), QStringLiteral("application/vnd.sqlite3")}}, second)));
        QCOMPARE(errorText(f.drive->update(id, {}, second)), QString());
        QCOMPARE(f.google.files(kAccount).size(), 1);
        QCOMPARE(f.google.file(kAccount, id)->name, QStringLiteral("latest-recovery-snapshot.sqlite"));
        QCOMPARE(valueOf(f.drive->download(id)), second);

        DriveListRequest byName;
        byName.query = QStringLiteral("name = '") + DriveApiClient::quote(QStringLiteral("latest-recovery-snapshot.sqlite")) +
                       QStringLiteral("' and trashed = false");
        byName.fields = QStringLiteral("files(id,name,modifiedTime)");
        byName.pageSize = 1;
        const DriveFilePage page = valueOf(f.drive->list(byName));
        QCOMPARE(page.files.size(), 1);
        QCOMPARE(page.files.first().id, id);
        QVERIFY(page.files.first().modifiedTime.has_value());
        QVERIFY(!page.files.first().createdTime.has_value());

        QVERIFY(waitFor(f.drive->remove(id)));
        QVERIFY(f.google.files(kAccount).isEmpty());
    }

    void errorAnswersCarryStatusAndReasons()
    {
        Fixture f(false);
        auto refused = f.drive->download(QStringLiteral("nothing"));
        QVERIFY(waitFor(refused));
        try {
            refused.waitForFinished();
            QFAIL("no error");
        } catch (const DriveApiError &e) {
            QCOMPARE(e.status(), 401);
            QCOMPARE(e.reasons(), QStringList{QStringLiteral("authError")});
        }

        const DriveApiError plain = DriveApiClient::errorFrom(502, "<html>bad gateway</html>");
        QCOMPARE(plain.status(), 502);
        QVERIFY(plain.reasons().isEmpty());
        const DriveApiError shaped = DriveApiClient::errorFrom(403, driveErrorBody(403, QStringLiteral("userRateLimitExceeded"), QStringLiteral("Slow down")));
        QCOMPARE(shaped.reasons(), QStringList{QStringLiteral("userRateLimitExceeded")});
        QVERIFY(shaped.message().contains(QStringLiteral("Slow down")));
    }

    void aDroppedConnectionIsATransportFailure()
    {
        Fixture f;
        const QString id = f.google.putFile(kAccount, QStringLiteral("x.bin"), QByteArray(4096, 'x'));
        f.google.http().addFault(HttpFault::cutBody().on("GET", QStringLiteral("^/drive/v3/files/")));
        auto cut = f.drive->download(id);
        QVERIFY(waitFor(cut));
        QVERIFY(failedWith<TransportError>(cut));
    }

    void timesParseAsDriveWritesThem()
    {
        QCOMPARE(DriveApiClient::parseTime(QStringLiteral("2024-05-06T07:08:09.123Z")),
                 std::optional<Timestamp>(Timestamp::fromMillis(1714979289123)));
        QCOMPARE(DriveApiClient::parseTime(QString()), std::optional<Timestamp>());
        QCOMPARE(DriveApiClient::parseTime(QStringLiteral("yesterday")), std::optional<Timestamp>());
        QCOMPARE(DriveApiClient::quote(QStringLiteral("d'ouro's")), QStringLiteral("d\\'ouro\\'s"));
    }
};

QTEST_GUILESS_MAIN(TestDriveApiClient)
#include "test_drive_api_client.moc"
