/*
 * Drives GoogleDriveVaultStore over real HTTP against a loopback Google server and checks both
 * what the store returns and which requests it made. Fixture ties together the server, a bearer
 * client and the store, and replaces the retry sleep with one that only notes the wait. Tests
 * plant files or faults on the server, call the store, then read the outcome from the result, the
 * request count and the noted waits. Faults are matched by method and path, so a test can fail an
 * upload and leave the listing before it alone.
 */
#include "core/network/bearer_client.h"
#include "core/network/drive_errors.h"
#include "core/sync/drive_vault_store.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"

#include <QNetworkAccessManager>
#include <QTemporaryFile>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// Used both for the access token and for planting files, so the store sees the files a test puts
// there.
const QString kAccount = QStringLiteral("account-1");

// A store on the loopback Drive whose retry waits are noted, not spent.
struct Fixture {
    // Members are destroyed in reverse order, so the store goes before the client and the client
    // before the server they talk to.
    LoopbackGoogle google;
    std::shared_ptr<BearerClient> client;
    QList<qint64> waits;
    std::unique_ptr<GoogleDriveVaultStore> store;

    // The long default keeps a slow machine from turning an ordinary request into a timeout. Tests
    // of the timeout itself pass a short one.
    explicit Fixture(std::chrono::milliseconds attemptTimeout = 120s)
    {
        // Has to come first, because the token and both URLs below are taken from the running
        // server.
        if (!google.start())
            qFatal("loopback server did not start");
        client = std::make_shared<BearerClient>(google.issueAccessToken(kAccount),
                                                std::make_unique<QNetworkAccessManager>());
        DriveRetryPolicy policy;
        policy.attemptTimeout = attemptTimeout;
        // Notes the wait and goes on from the event loop at once, so a full schedule of 400, 800
        // and 1600 ms costs no real time. The zero timer also keeps the next attempt from running
        // nested inside the failed one. The lambda captures this, so the Fixture must stay where
        // it was built.
        policy.sleep = [this](std::chrono::milliseconds wait, std::function<void()> then) {
            waits.append(wait.count());
            QTimer::singleShot(0, then);
        };
        store = std::make_unique<GoogleDriveVaultStore>(client, google.driveApiUrl(), google.driveUploadUrl(), policy);
    }
    ~Fixture() { client->close(); }
};

template <typename T>
T valueOf(const QFuture<T> &future)
{
    // Only settling is checked here. If the future failed, result() below throws its error again
    // and the test fails with it.
    if (!waitFor(future))
        qFatal("future did not settle");
    return future.result();
}

} // namespace

// Lets HttpFault be a column of test data. It has to stand at global scope, outside the
// namespaces, and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(korvane::test::HttpFault)

class TestDriveVaultStore : public QObject {
    Q_OBJECT

private slots:
    void listsEveryPageNewestFirst()
    {
        Fixture f;
        const QDateTime base(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
        // Stored oldest first, so the store has to sort.
        for (int i = 0; i < 2500; ++i)
            f.google.putFile(kAccount, QStringLiteral("korvane-v3-changes-shop-%1.bin").arg(i), "x", base.addSecs(i));
        // Neither of these two may be listed: the first has the prefix in the middle of its name,
        // the second lacks it. Both are newer than all the others, so if one slipped through it
        // would also upset the check of the first entry.
        f.google.putFile(kAccount, QStringLiteral("old-korvane-v3-changes-shop-x.bin"), "x", base.addSecs(9000));
        f.google.putFile(kAccount, QStringLiteral("sync-dev-1-2.json"), "x", base.addSecs(9001));

        const QList<VaultFile> files = valueOf(f.store->list(QStringLiteral("korvane-v3-changes-shop-")));
        QCOMPARE(files.size(), 2500);
        // File 2499 was stored last with the latest time, base plus 2499 seconds, so it must come
        // first and file 0 last.
        QCOMPARE(files.first().name, QStringLiteral("korvane-v3-changes-shop-2499.bin"));
        QCOMPARE(files.last().name, QStringLiteral("korvane-v3-changes-shop-0.bin"));
        QCOMPARE(files.first().createdTime, Timestamp::fromDateTime(base.addSecs(2499)));
        for (qsizetype i = 1; i < files.size(); ++i)
            QVERIFY(files[i - 1].createdTime >= files[i].createdTime);

        const auto pages = f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files"));
        // With 1000 files to a page, 2500 files take three requests: 1000, 1000 and 500.
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[0].queryValue(QStringLiteral("q")),
                 QStringLiteral("name contains 'korvane-v3-changes-shop-' and trashed = false"));
        QCOMPARE(pages[0].queryValue(QStringLiteral("spaces")), QStringLiteral("appDataFolder"));
        QCOMPARE(pages[0].queryValue(QStringLiteral("fields")), QStringLiteral("nextPageToken,files(id,name,createdTime)"));
        QCOMPARE(pages[0].queryValue(QStringLiteral("pageSize")), QStringLiteral("1000"));
        QVERIFY(!pages[0].query().hasQueryItem(QStringLiteral("pageToken")));
        QVERIFY(!pages[1].queryValue(QStringLiteral("pageToken")).isEmpty());
        // Different tokens show that each request follows the answer before it, not that one page
        // is fetched twice.
        QVERIFY(pages[1].queryValue(QStringLiteral("pageToken")) != pages[2].queryValue(QStringLiteral("pageToken")));
    }

    void prefixWithApostropheIsEscapedAndMatchedExactly()
    {
        Fixture f;
        f.google.putFile(kAccount, QStringLiteral("korvane-v2-backup-d'ouro-1"), "a");
        // Lacks the final hyphen of the prefix, and the next name lacks the apostrophe, so only
        // the first file is a true match.
        f.google.putFile(kAccount, QStringLiteral("korvane-v2-backup-d'ouro"), "b");
        f.google.putFile(kAccount, QStringLiteral("korvane-v2-backup-douro-1"), "c");
        const QList<VaultFile> files = valueOf(f.store->list(QStringLiteral("korvane-v2-backup-d'ouro-")));
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().name, QStringLiteral("korvane-v2-backup-d'ouro-1"));
        const auto request = f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files")).last();
        // The doubled backslash in the source is a single one in the request. Without it the
        // apostrophe would end the quoted text of the Drive query early.
        QCOMPARE(request.queryValue(QStringLiteral("q")),
                 QStringLiteral("name contains 'korvane-v2-backup-d\\'ouro-' and trashed = false"));
    }

    void createUploadsOnceAndNeverReplaces()
    {
        Fixture f;
        const QString name = QStringLiteral("korvane-v2-claim-c1.json");
        const QString id = valueOf(f.store->create(name, "first"));
        QVERIFY(!id.isEmpty());
        const auto stored = f.google.file(kAccount, id);
        QVERIFY(stored.has_value());
        QCOMPARE(stored->name, name);
        QCOMPARE(stored->content, QByteArray("first"));
        QCOMPARE(stored->mimeType, QStringLiteral("application/octet-stream"));
        const auto uploads = f.google.http().requestsTo("POST", QStringLiteral("/upload/drive/v3/files"));
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads[0].queryValue(QStringLiteral("uploadType")), QStringLiteral("multipart"));
        QCOMPARE(uploads[0].queryValue(QStringLiteral("fields")), QStringLiteral("id"));
        // The file has to go to the hidden application folder, the same space the listing
        // searches; elsewhere a later list would not find it.
        QVERIFY(uploads[0].body.contains("\"parents\":[\"appDataFolder\"]"));

        // The name is already taken, so create returns the existing id and sends nothing, even
        // though the bytes differ. Callers must not read success as proof that their own bytes
        // were stored.
        QCOMPARE(valueOf(f.store->create(name, "second")), id);
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).size(), 1);
        QCOMPARE(f.google.filesNamed(kAccount, name).size(), 1);
        QCOMPARE(f.google.file(kAccount, id)->content, QByteArray("first"));
    }

    // A failed upload starts the whole step again, looking for the name first.
    void createRetriesFromTheListing()
    {
        Fixture f;
        // Only the upload is made to fail; the listing that looks for the name is a GET and
        // passes.
        f.google.http().addFault(HttpFault::withStatus(503, driveErrorBody(503, QStringLiteral("backendError")))
                                     .on("POST", QStringLiteral("^/upload/drive/v3/files$")));
        const QString id = valueOf(f.store->create(QStringLiteral("korvane-v3-key-shop.bin"), "check"));
        QCOMPARE(f.google.file(kAccount, id)->content, QByteArray("check"));
        // Two listings and two uploads, one of each per attempt. Looking again matters because a
        // failed upload may still have left its file on Drive, and a blind repeat would make a
        // second one with the same name.
        QCOMPARE(f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files")).size(), 2);
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).size(), 2);
        QCOMPARE(f.waits, QList<qint64>{400});
    }

    // A file is sent as it is read: the request is the very multipart body
    // create sends, a failed attempt sends it again from the start, and a
    // name already there is not uploaded again.
    void createFromFileSendsTheFileAndRetriesFromTheStart()
    {
        Fixture f;
        QTemporaryFile file;
        QVERIFY(file.open());
        QByteArray content;
        // The repeating alphabet makes lost or shifted bytes visible. The odd length of 300001
        // ends in the middle of a round: the last index is 300000, which leaves 12 when divided by
        // 26, so the last byte is 'M'.
        for (int i = 0; i < 300001; ++i)
            content.append(char('A' + i % 26));
        QCOMPARE(file.write(content), qint64(content.size()));
        // The store opens the file by its name, so the bytes must have left this object's buffer
        // or it would read a shorter file.
        QVERIFY(file.flush());
        f.google.http().addFault(HttpFault::withStatus(503, driveErrorBody(503, QStringLiteral("backendError")))
                                     .on("POST", QStringLiteral("^/upload/drive/v3/files$")));
        const QString name = QStringLiteral("korvane-v3-snapshot-shop-1.bin");
        const QString id = valueOf(f.store->createFromFile(name, file.fileName()));
        const auto stored = f.google.file(kAccount, id);
        QVERIFY(stored.has_value());
        QCOMPARE(stored->name, name);
        // This is the content of the second attempt. Had the file not been read again from the
        // start, bytes would be missing here.
        QCOMPARE(stored->content, content);
        QCOMPARE(stored->mimeType, QStringLiteral("application/octet-stream"));
        const auto uploads = f.google.http().requestsTo("POST", QStringLiteral("/upload/drive/v3/files"));
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads[1].queryValue(QStringLiteral("uploadType")), QStringLiteral("multipart"));
        QVERIFY(uploads[1].body.contains("\"parents\":[\"appDataFolder\"]"));

        QCOMPARE(valueOf(f.store->createFromFile(name, file.fileName())), id);
        // Still the two uploads from before: the repeated call found the name and sent nothing.
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).size(), 2);
    }

    void createFromAMissingFileFails()
    {
        Fixture f;
        const auto future = f.store->createFromFile(QStringLiteral("korvane-v3-snapshot-shop-1.bin"),
                                                    QStringLiteral("/nonexistent/korvane-vault.bin"));
        // waitFor only tells that the future settled. The error comes out of result() on the next
        // line, and it must be a StateError, the type for a local failure and not one of Drive or
        // the network.
        QVERIFY(waitFor(future));
        QVERIFY_THROWS_EXCEPTION(StateError, future.result());
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).size(), 0);
    }

    void createIgnoresFilesThatOnlyStartWithTheName()
    {
        Fixture f;
        // This name begins with the whole name created below, so a search by prefix finds it too.
        // Create has to compare full names, or it would take this id for its own and never upload.
        const QString longer = f.google.putFile(kAccount, QStringLiteral("korvane-v3-key-shop.bin.old"), "old");
        const QString id = valueOf(f.store->create(QStringLiteral("korvane-v3-key-shop.bin"), "new"));
        QVERIFY(id != longer);
        QCOMPARE(f.google.file(kAccount, id)->content, QByteArray("new"));
    }

    void readsAndDeletes()
    {
        Fixture f;
        QByteArray content(300 * 1024, Qt::Uninitialized);
        // The values run through 0 to 250 and repeat after 251 bytes, a length that fits no usual
        // buffer size. Zero bytes and bytes outside ASCII are included, so any handling as text
        // would show.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 31 % 251);
        const QString id = f.google.putFile(kAccount, QStringLiteral("korvane-v3-snapshot-shop-1.bin"), content);
        QCOMPARE(valueOf(f.store->read(id)), content);
        QVERIFY(waitFor(f.store->remove(id)));
        QVERIFY(!f.google.file(kAccount, id).has_value());
        const auto missing = f.store->read(id);
        QVERIFY(waitFor(missing));
        // The file was just deleted, so Drive answers 404, which must reach the caller as a Drive
        // error and not as empty content.
        QVERIFY(failedWith<DriveApiError>(missing));
        QCOMPARE(f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files/")).size(), 2); // 404 is not retried
    }

    void downloadCutShortStartsAgain()
    {
        Fixture f;
        const QByteArray content(64 * 1024, 'z');
        const QString id = f.google.putFile(kAccount, QStringLiteral("korvane-v3-changes-shop-p.bin"), content);
        // The first answer stops partway through its body. The store has to drop what it received
        // and ask again; joining the pieces would give a wrong length.
        f.google.http().addFault(HttpFault::cutBody().on("GET", QStringLiteral("^/drive/v3/files/")));
        QCOMPARE(valueOf(f.store->read(id)), content);
        QCOMPARE(f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files/")).size(), 2);
        QCOMPARE(f.waits, QList<qint64>{400});
    }

    // Each row gives a fault, whether the read succeeds in the end, the number of requests and the
    // waits between them. Four attempts are the limit, with waits that double from 400 ms, so a
    // row has always one wait fewer than it has attempts.
    void retriesOnlyWhatIsWorthRetrying_data()
    {
        QTest::addColumn<HttpFault>("fault");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("attempts"); // requests that reach the server
        QTest::addColumn<QList<qint64>>("waits");

        auto status = [](int code, const QString &reason, int times) {
            return HttpFault::withStatus(code, driveErrorBody(code, reason), times);
        };
        const QList<qint64> none;
        QTest::newRow("500 once") << status(500, "backendError", 1) << true << 2 << QList<qint64>{400};
        // Three failures use up the three waits and the fourth attempt succeeds. In the next row
        // that attempt fails as well, and the error is final.
        QTest::newRow("503 three times") << status(503, "backendError", 3) << true << 4 << QList<qint64>{400, 800, 1600};
        QTest::newRow("503 four times") << status(503, "backendError", 4) << false << 4 << QList<qint64>{400, 800, 1600};
        QTest::newRow("429") << status(429, "rateLimitExceeded", 1) << true << 2 << QList<qint64>{400};
        // A 403 is retried only when its reason names a rate limit. Other reasons, or a body
        // without one, fail at the first attempt because asking again would not help.
        QTest::newRow("403 userRateLimitExceeded") << status(403, "userRateLimitExceeded", 1) << true << 2 << QList<qint64>{400};
        QTest::newRow("403 rateLimitExceeded twice") << status(403, "rateLimitExceeded", 2) << true << 3 << QList<qint64>{400, 800};
        QTest::newRow("403 other reason") << status(403, "insufficientFilePermissions", 1) << false << 1 << none;
        QTest::newRow("403 without details") << HttpFault::withStatus(403, "{}", 1) << false << 1 << none;
        QTest::newRow("400") << status(400, "invalid", 1) << false << 1 << none;
        QTest::newRow("401") << status(401, "authError", 1) << false << 1 << none;
        QTest::newRow("404") << status(404, "notFound", 1) << false << 1 << none;
        QTest::newRow("body cut short twice") << HttpFault::cutBody(2) << true << 3 << QList<qint64>{400, 800};
        QTest::newRow("body cut short four times") << HttpFault::cutBody(4) << false << 4 << QList<qint64>{400, 800, 1600};
        // The answer comes after 1500 ms, while the test below gives each attempt 300 ms in these
        // rows, so every delayed attempt times out.
        QTest::newRow("no answer in time") << HttpFault::delay(1500, 1) << true << 2 << QList<qint64>{400};
        QTest::newRow("never an answer in time") << HttpFault::delay(1500, 4) << false << 4 << QList<qint64>{400, 800, 1600};
    }

    void retriesOnlyWhatIsWorthRetrying()
    {
        QFETCH(HttpFault, fault);
        QFETCH(bool, succeeds);
        QFETCH(int, attempts);
        QFETCH(QList<qint64>, waits);

        // Only the delay rows get the short timeout. Using it for all of them could make a slow
        // machine add timeouts, and so attempts, to the other rows.
        Fixture f(fault.kind == HttpFault::Kind::Delay ? 300ms : 120s);
        const QString id = f.google.putFile(kAccount, QStringLiteral("korvane-v3-key-shop.bin"), "sealed");
        // Changes the fetched fault in place to hit downloads by id only; the trailing slash in
        // the pattern leaves listings out.
        fault.on("GET", QStringLiteral("^/drive/v3/files/"));
        f.google.http().addFault(fault);

        QFuture<QByteArray> read = f.store->read(id);
        // The waits are only noted, so even the longest row needs about 1.2 seconds: four attempts
        // of 300 ms each.
        QVERIFY(waitFor(read, 30000));
        QCOMPARE(f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files/")).size(), attempts);
        QCOMPARE(f.waits, waits);
        if (succeeds) {
            QCOMPARE(read.result(), QByteArray("sealed"));
        } else if (fault.kind == HttpFault::Kind::Delay) {
            // The kind of the last failure decides the error type: a timeout, a broken transfer
            // and an answer from Drive must stay distinct for the caller.
            QVERIFY(failedWith<TimeoutError>(read));
        } else if (fault.kind == HttpFault::Kind::CutBody) {
            QVERIFY(failedWith<TransportError>(read));
        } else {
            QVERIFY(failedWith<DriveApiError>(read));
            try {
                // Throws the stored error again, which gives access to its status. That it is a
                // DriveApiError was checked just before, so the catch is reached.
                read.waitForFinished();
            } catch (const DriveApiError &e) {
                QCOMPARE(e.status(), fault.status); // the last error reaches the caller
            }
        }
    }

    // A dropped connection is a transport failure, tried again on the
    // schedule only: one attempt each after 400 and 800 ms, none in between.
    void droppedConnectionsAreTriedAgain()
    {
        Fixture f;
        const QString id = f.google.putFile(kAccount, QStringLiteral("korvane-v3-key-shop.bin"), "sealed");
        f.google.http().addFault(HttpFault::drop(2).on("GET", QStringLiteral("^/drive/v3/files/")));
        QCOMPARE(valueOf(f.store->read(id)), QByteArray("sealed"));
        QCOMPARE(f.waits, (QList<qint64>{400, 800}));
        // Two dropped requests and the good one. If the network layer sent a request again by
        // itself, the count would go past three.
        QCOMPARE(f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files/")).size(), 3);
    }

    void eachListingPageRetriesOnItsOwn()
    {
        Fixture f;
        // More than one page of 1000 but less than two, so a listing without faults takes two
        // requests.
        for (int i = 0; i < 1500; ++i)
            f.google.putFile(kAccount, QStringLiteral("korvane-v3-snapshot-shop-%1.bin").arg(i), "s");
        // The first page passes; the second fails once.
        HttpFault fault = HttpFault::withStatus(503, driveErrorBody(503, QStringLiteral("backendError")));
        fault.on("GET", QStringLiteral("^/drive/v3/files$"));
        // A delay of zero changes nothing, but it is used up by the first page. The fault added
        // after it then falls on the second page.
        f.google.http().addFault(HttpFault::delay(0).on("GET", QStringLiteral("^/drive/v3/files$")));
        f.google.http().addFault(fault);
        QCOMPARE(valueOf(f.store->list(QStringLiteral("korvane-v3-snapshot-shop-"))).size(), 1500);
        const auto pages = f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files"));
        QCOMPARE(pages.size(), 3);
        // The same token twice shows that only the failed page was asked for again. Starting over
        // would have repeated the first request, which has no token.
        QCOMPARE(pages[1].queryValue(QStringLiteral("pageToken")), pages[2].queryValue(QStringLiteral("pageToken")));
        QCOMPARE(f.waits, QList<qint64>{400});
    }

    void aClosedClientFailsAsTransport()
    {
        Fixture f;
        f.client->close();
        const auto listing = f.store->list(QStringLiteral("korvane-"));
        QVERIFY(waitFor(listing));
        QVERIFY(failedWith<TransportError>(listing));
        // Failing on a closed client counts as a transport failure, so the full schedule is gone
        // through before the caller hears of it.
        QCOMPARE(f.waits, (QList<qint64>{400, 800, 1600}));
        // No attempt reached the server: each one failed in the client.
        QCOMPARE(f.google.http().requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDriveVaultStore)
#include "test_drive_vault_store.moc"
