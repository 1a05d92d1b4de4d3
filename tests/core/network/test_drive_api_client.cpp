/*
 * Exercises the Drive client over real HTTP against a loopback Google server. A Fixture starts the
 * server, takes a token from it and hands that token to a BearerClient, through which the
 * DriveApiClient sends its requests. The tests wait for the returned futures, then compare them
 * with the files and the request log the server holds. Faults are queued on the server before the
 * call they should hit, and the renewal test builds its own BearerClients because the fixture's
 * has no way to renew a token.
 */
#include "core/network/bearer_client.h"
#include "core/network/drive_api_client.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "support/drive/future_wait.h"
#include "support/fixtures.h"
#include "support/drive/loopback_google.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kAccount = QStringLiteral("account-1");

// Members are destroyed in reverse order, so the Drive client and the bearer client go before the
// server they talk to. With signedIn false the token is one the server never issued, and as no
// renewal callback is given, the 401 goes straight to the caller.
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
    // The destructor body runs before any member is destroyed, so the client is closed while the
    // server still exists.
    ~Fixture() { client->close(); }
};

// Waits before it reads, because result() on an unfinished future would block this thread, and the
// QNetworkAccessManager living here needs the thread's event loop to deliver a reply. A timeout
// ends the process through qFatal, since QVERIFY cannot be used in a function that returns a
// value. A failed future throws its error from result().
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
        // The length is given because construction from plain text would stop at the embedded NUL.
        // The 17 bytes are the 16 written ones and the literal's closing NUL, so the whole content
        // is 1017 bytes.
        const QByteArray first = QByteArray("--a\r\n\r\n--b--\r\n\0\xff", 17) + QByteArray(1000, '\x01');
        const JsonObject metadata{{QStringLiteral("name"), QStringLiteral("latest-recovery-snapshot.sqlite")},
                                  {QStringLiteral("mimeType"), QStringLiteral("application/vnd.sqlite3")},
                                  {QStringLiteral("parents"), JsonArray{JsonValue(QStringLiteral("appDataFolder"))}}};
        const QString id = valueOf(f.drive->create(metadata, first, QStringLiteral("application/vnd.sqlite3")));
        QCOMPARE(f.google.file(kAccount, id)->content, first);
        QCOMPARE(f.google.file(kAccount, id)->mimeType, QStringLiteral("application/vnd.sqlite3"));

        const QByteArray second("replaced");
        QVERIFY(waitFor(f.drive->update(id, {{QStringLiteral("mimeType"), QStringLiteral("application/vnd.sqlite3")}}, second)));
        // An empty metadata object is a valid update too. Neither update names the file, so the
        // name given at creation must still stand below, and the count of one shows that the
        // content was replaced in place.
        QCOMPARE(errorText(f.drive->update(id, {}, second)), QString());
        QCOMPARE(f.google.files(kAccount).size(), 1);
        QCOMPARE(f.google.file(kAccount, id)->name, QStringLiteral("latest-recovery-snapshot.sqlite"));
        QCOMPARE(valueOf(f.drive->download(id)), second);

        DriveListRequest byName;
        // The name sits between single quotes in the query, so it goes through quote() first; a
        // quote inside it would otherwise end the text early.
        byName.query = QStringLiteral("name = '") + DriveApiClient::quote(QStringLiteral("latest-recovery-snapshot.sqlite")) +
                       QStringLiteral("' and trashed = false");
        // createdTime is not asked for, so the answer lacks it and the parsed file must leave that
        // optional empty, not fill in a zero time.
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
            // waitForFinished() rethrows the error held by the future, which gives the catch block
            // the exception object and so its status and reasons. Another type of exception would
            // not be caught here and would fail the test.
            refused.waitForFinished();
            QFAIL("no error");
        } catch (const DriveApiError &e) {
            QCOMPARE(e.status(), 401);
            QCOMPARE(e.reasons(), QStringList{QStringLiteral("authError")});
        }

        // A body that is not JSON, as a proxy may send, still gives an error with its status; just
        // the reasons stay empty.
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
        // The answer starts and then breaks off inside the 4096 bytes. The download must fail and
        // not hand over the part that arrived as if it were the file.
        f.google.http().addFault(HttpFault::cutBody().on("GET", QStringLiteral("^/drive/v3/files/")));
        auto cut = f.drive->download(id);
        QVERIFY(waitFor(cut));
        QVERIFY(failedWith<TransportError>(cut));
    }

    // A connection lost before the answer fails the call as it is: the HTTP
    // client never sends the request again by itself, so the caller's retry
    // schedule alone decides when the next attempt goes (and an upload never
    // reaches Drive twice behind its back).
    void aLostConnectionIsNotSentAgainBehindTheCaller_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        for (const char *call : {"list", "download", "create", "createFromFile", "update", "remove"}) {
            const QString name = QString::fromLatin1(call);
            // Verb and path must both fit the call, or the fault would not hit it. For example
            // "createFromFile" matches none of the three tests and becomes POST, and its "create"
            // prefix gives it the upload path. The patterns are anchored at the start alone, so
            // they also cover addresses that go on with a file id.
            const QByteArray verb = name == u"list" || name == u"download" ? "GET"
                : name == u"update"                                          ? "PATCH"
                : name == u"remove"                                          ? "DELETE"
                                                                             : "POST";
            const QString path = name.startsWith(u"create") || name == u"update" ? QStringLiteral("^/upload/drive/v3/files")
                                                                                  : QStringLiteral("^/drive/v3/files");
            QTest::newRow(call) << name << verb << path;
        }
    }

    void aLostConnectionIsNotSentAgainBehindTheCaller()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        Fixture f;
        const QString id = f.google.putFile(kAccount, QStringLiteral("x.bin"), QByteArray(4096, 'x'));
        TempFolder folder;
        const QString file = folder.file(QStringLiteral("upload.bin"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(100000, 'y'));
        // Closed before the call so that the buffered bytes are on disk when createFromFile reads
        // them.
        out.close();
        // The count below must hold the requests of this one call and nothing from the setup.
        f.google.http().clearLog();
        f.google.http().addFault(HttpFault::drop().on(verb, path));
        const JsonObject metadata{{QStringLiteral("name"), QStringLiteral("y.bin")}};
        // The calls return different types, so the continuations drop the values to fit one
        // QFuture<void>. They run on success alone; a failure has to pass through them unchanged
        // for the check on TransportError to see it.
        QFuture<void> done;
        if (call == u"list")
            done = async::then(f.drive->list({}), [](DriveFilePage) {});
        else if (call == u"download")
            done = async::then(f.drive->download(id), [](QByteArray) {});
        else if (call == u"create")
            done = async::then(f.drive->create(metadata, "content"), [](QString) {});
        else if (call == u"createFromFile")
            done = async::then(f.drive->createFromFile(metadata, file), [](QString) {});
        else if (call == u"update")
            done = f.drive->update(id, {}, "content");
        else
            done = f.drive->remove(id);
        QVERIFY(waitFor(done));
        QVERIFY(failedWith<TransportError>(done));
        // A hidden second attempt would make this 2. The next two checks show that the server's
        // data is untouched whichever call it was: nothing created, replaced or removed.
        QCOMPARE(f.google.http().requests().size(), 1);
        QCOMPARE(f.google.files(kAccount).size(), 1);
        QCOMPARE(f.google.files(kAccount).first().content, QByteArray(4096, 'x'));
    }

    // A token Google stopped accepting is renewed once from the grant, for
    // every request that met it, and the requests go again with the new one;
    // a refused renewal fails with its own words, and a second 401 stands.
    void anExpiredTokenIsRenewedOnce()
    {
        Fixture f;
        int renewals = 0;
        const QString id = f.google.putFile(kAccount, QStringLiteral("x.bin"), "sealed");
        auto client = std::make_shared<BearerClient>(f.google.issueAccessToken(kAccount),
                                                     std::make_unique<QNetworkAccessManager>(), [&]() {
                                                         ++renewals;
                                                         return async::ready(f.google.issueAccessToken(kAccount));
                                                     });
        DriveApiClient drive(client, f.google.driveApiUrl(), f.google.driveUploadUrl());
        f.google.expireAccessTokens(kAccount);
        // Both requests start before either is waited for, so both meet the 401 with the same
        // expired token and have to share one renewal.
        auto first = drive.download(id);
        auto second = drive.list({});
        QCOMPARE(valueOf(first), QByteArray("sealed"));
        QCOMPARE(valueOf(second).files.size(), 1);
        QCOMPARE(renewals, 1);
        // Two calls, each sent once with the old token and once with the new one, make 4.
        QCOMPARE(f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files")).size(), 4);

        // Renewal refused: the sign-in's words reach the caller.
        auto refusing = std::make_shared<BearerClient>(QStringLiteral("ya29.expired"), std::make_unique<QNetworkAccessManager>(),
                                                       []() {
                                                           return async::failed<QString>(std::make_exception_ptr(StateError(
                                                               QStringLiteral("A autorização Google expirou ou foi revogada "
                                                                              "(invalid_grant). Volte a ligar a conta."))));
                                                       });
        // The DriveApiClient is a temporary that is gone at the end of this statement, so the
        // returned future must be able to finish without it.
        auto refused = DriveApiClient(refusing, f.google.driveApiUrl(), f.google.driveUploadUrl()).download(id);
        QVERIFY(waitFor(refused));
        QCOMPARE(errorText(refused), QStringLiteral("A autorização Google expirou ou foi revogada (invalid_grant). Volte a ligar a conta."));

        // A renewed token that is refused too: the 401 stands, with no third try.
        renewals = 0;
        auto stale = std::make_shared<BearerClient>(QStringLiteral("ya29.expired"), std::make_unique<QNetworkAccessManager>(),
                                                    [&]() {
                                                        ++renewals;
                                                        return async::ready(QStringLiteral("ya29.still-wrong"));
                                                    });
        f.google.http().clearLog();
        auto again = DriveApiClient(stale, f.google.driveApiUrl(), f.google.driveUploadUrl()).download(id);
        QVERIFY(waitFor(again));
        QVERIFY(failedWith<DriveApiError>(again));
        QCOMPARE(renewals, 1);
        // The first try and the one after the renewal.
        QCOMPARE(f.google.http().requests().size(), 2);
        // The fixture closes its own client only. These are closed here, while the server and the
        // counter used by their callbacks still exist.
        for (auto *c : {client.get(), refusing.get(), stale.get()})
            c->close();
    }

    void timesParseAsDriveWritesThem()
    {
        // 1714979289 seconds is 07:08:09 UTC on that day, and the fraction .123 gives the last
        // three digits. Reading the text as local time would shift the result by the zone's
        // offset.
        QCOMPARE(DriveApiClient::parseTime(QStringLiteral("2024-05-06T07:08:09.123Z")),
                 std::optional<Timestamp>(Timestamp::fromMillis(1714979289123)));
        // Missing or unreadable text gives no value; it is neither an error nor a zero time.
        QCOMPARE(DriveApiClient::parseTime(QString()), std::optional<Timestamp>());
        QCOMPARE(DriveApiClient::parseTime(QStringLiteral("yesterday")), std::optional<Timestamp>());
        // Every single quote gets its own backslash, not just the first.
        QCOMPARE(DriveApiClient::quote(QStringLiteral("d'ouro's")), QStringLiteral("d\\'ouro\\'s"));
    }
};

QTEST_GUILESS_MAIN(TestDriveApiClient)
#include "test_drive_api_client.moc"
