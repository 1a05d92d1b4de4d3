#include "core/network/bearer_client.h"
#include "core/sync/oplog/google_drive_sync_transport.h"
#include "core/sync/vault_cipher.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"
#include "oplog_fixture.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kAccount = QStringLiteral("account-1");
const QString kKey = VaultCipher::newRecoveryKey();

// A transport on the loopback Drive whose retry waits are noted, not spent.
struct Fixture {
    LoopbackGoogle google;
    std::shared_ptr<BearerClient> client;
    QList<qint64> waits;
    std::unique_ptr<GoogleDriveSyncTransport> transport;

    Fixture()
    {
        if (!google.start())
            qFatal("loopback server did not start");
        client = std::make_shared<BearerClient>(google.issueAccessToken(kAccount), std::make_unique<QNetworkAccessManager>());
        DriveRetryPolicy policy = GoogleDriveSyncTransport::retryPolicy();
        policy.sleep = [this](std::chrono::milliseconds wait, std::function<void()> then) {
            waits.append(wait.count());
            QTimer::singleShot(0, then);
        };
        transport = std::make_unique<GoogleDriveSyncTransport>(client, google.driveApiUrl(), google.driveUploadUrl(), kKey,
                                                               policy);
    }
    ~Fixture() { client->close(); }

    // A file of envelopes as another computer of the shop writes it.
    void putEnvelopes(const QString &name, const QByteArray &json, const QString &key = kKey)
    {
        google.putFile(kAccount, name, GoogleDriveSyncTransport::seal(json, key));
    }
};

template <typename T>
T valueOf(const QFuture<T> &future)
{
    if (!waitFor(future))
        qFatal("future did not settle");
    return future.result();
}

void finish(QFuture<void> future)
{
    if (!waitFor(future))
        qFatal("future did not settle");
    future.waitForFinished();
}

QList<SyncEnvelope> numbered(int count, Timestamp base)
{
    QList<SyncEnvelope> out;
    for (int i = 0; i < count; ++i) {
        out.append(envelope(QStringLiteral("op-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("quote"),
                            QStringLiteral("q-%1").arg(i), QStringLiteral("UPDATE"), i + 1,
                            JsonObject{{QStringLiteral("n"), i}}, Timestamp::fromSeconds(base.sqlSeconds() + i),
                            QStringLiteral("dev-a")));
    }
    return out;
}

QByteArray jsonOf(const QList<SyncEnvelope> &envelopes)
{
    JsonArray items;
    for (const SyncEnvelope &e : envelopes)
        items.emplace_back(e.toJson());
    return JsonValue(std::move(items)).toJsonText().toUtf8();
}

const Timestamp kBase = Timestamp::fromSeconds(1740800000);

} // namespace

class TestGoogleDriveSyncTransport : public QObject {
    Q_OBJECT

private slots:
    // 250 envelopes make files of 100, 100 and 50, named after their first
    // device and first and last operations; the content is sealed and opens
    // to the envelopes' JSON, and everything comes back in order.
    void uploadsSealedChunksAndReadsThemBack()
    {
        Fixture f;
        const QList<SyncEnvelope> all = numbered(250, kBase);
        finish(f.transport->upload(all));

        const auto files = f.google.files(kAccount);
        QCOMPARE(files.size(), 3);
        QCOMPARE(files[0].name, QStringLiteral("sync-dev-a-op-000-op-099.json"));
        QCOMPARE(files[1].name, QStringLiteral("sync-dev-a-op-100-op-199.json"));
        QCOMPARE(files[2].name, QStringLiteral("sync-dev-a-op-200-op-249.json"));
        QCOMPARE(files[0].mimeType, QStringLiteral("application/json"));
        QVERIFY(!files[0].content.contains("operationId"));
        const QByteArray opened = GoogleDriveSyncTransport::open(files[2].content, kKey);
        QCOMPARE(opened, jsonOf(all.mid(200)));

        const SyncDownload got = valueOf(f.transport->download({QStringLiteral("op-001")}));
        QCOMPARE(got.envelopes.size(), 249);
        QCOMPARE(got.envelopes.first(), all[0]);
        QCOMPARE(got.envelopes.last(), all[249]);
        QVERIFY(got.refusedFiles.isEmpty());
    }

    // A chunk whose name is on Drive already is not written again.
    void existingChunkIsNotUploadedAgain()
    {
        Fixture f;
        const QList<SyncEnvelope> all = numbered(3, kBase);
        f.putEnvelopes(GoogleDriveSyncTransport::fileName(all), "[]");
        finish(f.transport->upload(all));
        QCOMPARE(f.google.files(kAccount).size(), 1);
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/upload/")).size(), 0);
    }

    // A run that stopped half way: of 350 envelopes, the second and fourth
    // files are on Drive already. Only the others are written, in order,
    // and what was there is left as it was.
    void severalChunksSkipTheFilesAlreadyThere()
    {
        Fixture f;
        const QList<SyncEnvelope> all = numbered(350, kBase);
        const QString second = GoogleDriveSyncTransport::fileName(all.mid(100, 100));
        const QString fourth = GoogleDriveSyncTransport::fileName(all.mid(300, 50));
        f.putEnvelopes(second, "[]");
        f.putEnvelopes(fourth, "[]");
        finish(f.transport->upload(all));

        const auto files = f.google.files(kAccount);
        QStringList names;
        for (const auto &file : files)
            names << file.name;
        QCOMPARE(names, (QStringList{second, fourth, GoogleDriveSyncTransport::fileName(all.mid(0, 100)),
                                     GoogleDriveSyncTransport::fileName(all.mid(200, 100))}));
        QCOMPARE(GoogleDriveSyncTransport::open(files[1].content, kKey), QByteArray("[]"));
        QCOMPARE(GoogleDriveSyncTransport::open(files[3].content, kKey), jsonOf(all.mid(200, 100)));
        QCOMPARE(f.google.http().requestsTo("POST", QStringLiteral("/upload/")).size(), 2);
    }

    // The files this transport just wrote hold nothing new once their
    // operations are known, so they are not read back; a file another
    // computer wrote still is, and so is one of its own with an operation
    // not yet known.
    void filesItWroteAreReadOnlyForWhatIsNotKnown()
    {
        Fixture f;
        const QList<SyncEnvelope> mine = numbered(150, kBase);
        finish(f.transport->upload(mine));
        SyncEnvelope other = envelope(QStringLiteral("op-other"), QStringLiteral("quote"), QStringLiteral("q-x"),
                                      QStringLiteral("UPDATE"), 1, JsonObject{{QStringLiteral("n"), 0}}, kBase,
                                      QStringLiteral("dev-b"));
        f.putEnvelopes(QStringLiteral("sync-dev-b-op-other-op-other.json"), jsonOf({other}));
        QSet<QString> known;
        for (const SyncEnvelope &e : mine)
            known.insert(e.operationId);
        const auto reads = [&] { return f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files/")).size(); };

        const SyncDownload allKnown = valueOf(f.transport->download(known));
        QCOMPARE(allKnown.envelopes, (QList<SyncEnvelope>{other}));
        QCOMPARE(reads(), 1);

        known.remove(QStringLiteral("op-120"));
        const SyncDownload oneNot = valueOf(f.transport->download(known));
        QCOMPARE(oneNot.envelopes, (QList<SyncEnvelope>{other, mine[120]}));
        QCOMPARE(reads(), 3);
    }

    // Files are read a few at once but taken in the order they are listed:
    // envelopes of one instant keep the order they were published in.
    void envelopesOfOneInstantKeepTheOrderOfTheirFiles()
    {
        Fixture f;
        QList<SyncEnvelope> all;
        for (int i = 0; i < 12; ++i) {
            all.append(envelope(QStringLiteral("op-%1").arg(11 - i, 2, 10, QLatin1Char('0')), QStringLiteral("quote"),
                                QStringLiteral("q-%1").arg(i), QStringLiteral("UPDATE"), i + 1,
                                JsonObject{{QStringLiteral("n"), i}}, kBase, QStringLiteral("dev-a")));
            f.putEnvelopes(QStringLiteral("sync-dev-a-%1.json").arg(i, 2, 10, QLatin1Char('0')), jsonOf({all.last()}));
        }
        QCOMPARE(valueOf(f.transport->download({})).envelopes, all);
    }

    // Files another computer wrote: one object instead of a list, a list
    // broken at its third element, text that is no JSON, a file sealed
    // under another key and one altered after sealing. Readable envelopes
    // are taken up to the first bad one; the sealed files that do not open
    // are reported.
    void readsWhatItCanAndReportsFilesThatDoNotOpen()
    {
        Fixture f;
        const QList<SyncEnvelope> all = numbered(6, kBase);
        f.putEnvelopes(QStringLiteral("sync-dev-a-1.json"), JsonValue(all[5].toJson()).toJsonText().toUtf8());
        JsonObject broken = all[2].toJson();
        broken.erase(broken.begin() + 7); // "checksum"
        f.putEnvelopes(QStringLiteral("sync-dev-a-2.json"),
                       JsonValue(JsonArray{all[0].toJson(), all[1].toJson(), broken, all[3].toJson()}).toJsonText().toUtf8());
        f.putEnvelopes(QStringLiteral("sync-dev-a-3.json"), "{not json");
        f.putEnvelopes(QStringLiteral("sync-dev-a-4.json"), jsonOf({all[4]}), VaultCipher::newRecoveryKey());
        QByteArray altered = GoogleDriveSyncTransport::seal(jsonOf({all[3]}), kKey);
        altered[altered.size() - 5] = altered[altered.size() - 5] == 'A' ? 'B' : 'A';
        f.google.putFile(kAccount, QStringLiteral("sync-dev-a-5.json"), altered);

        const SyncDownload got = valueOf(f.transport->download({}));
        QCOMPARE(got.envelopes, (QList<SyncEnvelope>{all[0], all[1], all[5]}));
        QCOMPARE(got.refusedFiles, (QStringList{QStringLiteral("sync-dev-a-4.json"), QStringLiteral("sync-dev-a-5.json")}));
    }

    // More than one page of files: every page is read.
    void readsEveryPage()
    {
        Fixture f;
        const QList<SyncEnvelope> all = numbered(1001, kBase);
        for (const SyncEnvelope &e : all)
            f.putEnvelopes(QStringLiteral("sync-dev-a-%1.json").arg(e.operationId), jsonOf({e}));
        const SyncDownload got = valueOf(f.transport->download({}));
        QCOMPARE(got.envelopes.size(), 1001);
        const auto pages = f.google.http().requestsTo("GET", QStringLiteral("/drive/v3/files"));
        QCOMPARE(pages.first().queryValue(QStringLiteral("q")), QStringLiteral("name contains 'sync-' and trashed = false"));
        QCOMPARE(pages.first().queryValue(QStringLiteral("pageSize")), QStringLiteral("1000"));
    }

    // A request that fails three times succeeds on its fourth attempt after
    // waits of 400, 937 and 1874 ms.
    void retriesWithGrowingWaits()
    {
        Fixture f;
        f.google.http().addFault(HttpFault::withStatus(503, {}, 3).on("GET", QStringLiteral("^/drive/v3/files$")));
        const SyncDownload got = valueOf(f.transport->download({}));
        QVERIFY(got.envelopes.isEmpty());
        QCOMPARE(f.waits, (QList<qint64>{400, 937, 1874}));
    }

    // The recovery pair: written, overwritten in place (same ids), read back
    // with the database opened; missing either file gives nothing.
    void recoveryPairIsOverwrittenInPlace()
    {
        Fixture f;
        QVERIFY(!valueOf(f.transport->downloadRecoverySnapshot()).has_value());
        finish(f.transport->uploadRecoverySnapshot("first database", JsonObject{{QStringLiteral("checksum"), QStringLiteral("a")}}));
        const auto before = f.google.files(kAccount);
        QCOMPARE(before.size(), 2);
        QCOMPARE(before[0].name, QStringLiteral("latest-recovery-snapshot.sqlite"));
        QCOMPARE(before[0].mimeType, QStringLiteral("application/vnd.sqlite3"));
        QVERIFY(!before[0].content.contains("first database"));
        QCOMPARE(before[1].name, QStringLiteral("latest-recovery-snapshot.json"));
        QVERIFY(!before[1].content.contains("checksum"));

        finish(f.transport->uploadRecoverySnapshot("second database", JsonObject{{QStringLiteral("checksum"), QStringLiteral("b")}}));
        const auto after = f.google.files(kAccount);
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[0].id, before[0].id);
        QCOMPARE(after[1].id, before[1].id);
        const std::optional<RecoveryCopy> copy = valueOf(f.transport->downloadRecoverySnapshot());
        QVERIFY(copy.has_value());
        QCOMPARE(copy->database, QByteArray("second database"));
        QCOMPARE(JsonValue(copy->description).toJsonText(), QStringLiteral("{\"checksum\":\"b\"}"));
    }

    void onlyOneRecoveryFileGivesNothing()
    {
        Fixture f;
        f.google.putFile(kAccount, QStringLiteral("latest-recovery-snapshot.json"), "{\"checksum\":\"x\"}");
        QVERIFY(!valueOf(f.transport->downloadRecoverySnapshot()).has_value());
    }
};

QTEST_GUILESS_MAIN(TestGoogleDriveSyncTransport)
#include "test_google_drive_sync_transport.moc"
