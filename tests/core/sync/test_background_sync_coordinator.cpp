/*
 * Runs the background sync coordinator against a loopback Google and a replica cloud, and the
 * connectivity check against real loopback sockets. A Station hands the coordinator callbacks that
 * count their calls, so a test can tell how far a run got. An edit in one station's database goes
 * out with that station's run and reaches the other database with the other's run, so the runs
 * must come in that order. Outcomes are read from the coordinator's status and from the failure
 * record in app_settings. A test that replaces a callback in services calls remake() afterwards to
 * get a coordinator built with it.
 */
#include "core/database/database_error.h"
#include "core/network/connectivity_service.h"
#include "core/network/desktop_google_auth.h"
#include "core/network/browser_opener.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "replica/replica_fixture.h"
#include "support/drive/http_test_server.h"
#include "support/drive/loopback_settings.h"

#include <future>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("dono@example.com");

// One computer of the shop with the program's sign-in (its stored grant on
// the loopback Google) and a coordinator.
struct Station {
    // Members are destroyed in reverse order, so the coordinator goes first, while the database,
    // the sign-in and the fields its callbacks touch still exist. Keep the computer first and the
    // coordinator last.
    Computer computer;
    std::shared_ptr<SecureVaultSecrets> secrets;
    std::unique_ptr<DesktopGoogleAuth> auth;
    // The callback reads this on each check, so a test can go offline and back without remake().
    bool online = true;
    // Zero after a run shows that the run ended before it asked about the network.
    int reachabilityChecks = 0;
    int signIns = 0;
    // Held here after the session is gone, so that a test can check that the run closed it. It
    // stays null until a reconnect yields an identity.
    std::shared_ptr<BearerClient> lastClient;
    BackgroundSyncCoordinator::Services services;
    std::unique_ptr<BackgroundSyncCoordinator> coordinator;

    // The callbacks capture this station and the cloud by reference, so the station must stay
    // where it was built and the cloud must outlive it. An empty installationClientId stands for
    // an installation without a client id.
    explicit Station(ReplicaCloud &cloud, QString installationClientId = QStringLiteral("installation-client"))
        : computer(cloud), secrets(std::make_shared<SecureVaultSecrets>(computer.storage))
    {
        auth = std::make_unique<DesktopGoogleAuth>(secrets, loopbackSettings(cloud.google),
                                                   std::make_shared<SystemBrowserOpener>());
        services.hasInternet = [this] {
            ++reachabilityChecks;
            return async::ready(online);
        };
        // Counted before the reconnect, so an attempt that yields no identity counts too.
        services.reconnectSilently = [this, &cloud] {
            ++signIns;
            return async::then(auth->reconnect(), [this, &cloud](std::optional<GoogleIdentity> identity) {
                // Without an identity the answer is an empty session, not an error, and lastClient
                // keeps its earlier value.
                if (!identity)
                    return std::optional<GoogleDriveSession>();
                GoogleDriveSession session;
                session.accountId = identity->accountId;
                session.email = identity->email;
                // The session and the station share one client, so a close made through the
                // session shows in lastClient.
                session.client = lastClient =
                    std::make_shared<BearerClient>(identity->token, std::make_unique<QNetworkAccessManager>());
                session.driveApiUrl = cloud.google.driveApiUrl();
                session.driveUploadUrl = cloud.google.driveUploadUrl();
                return std::optional<GoogleDriveSession>(session);
            });
        };
        services.secrets = secrets;
        services.documentsDir = computer.documents;
        services.installationClientId = installationClientId;
        remake();
    }

    // A coordinator with services as they are now.
    void remake()
    {
        // The old coordinator is destroyed first; assignment alone would build the new one while
        // the old one was still alive on the same database.
        coordinator.reset();
        coordinator = std::make_unique<BackgroundSyncCoordinator>(*computer.db, services);
    }

    // The grant a sign-in on this computer would have stored.
    void signIn(ReplicaCloud &cloud, const QString &accountId = kReplicaAccount)
    {
        // The refresh token is issued by the loopback Google itself, so a later reconnect can
        // redeem it. Another accountId gives a sign-in that works but belongs to a different
        // account than the shop's.
        const JsonValue grant(JsonObject{{QStringLiteral("refreshToken"), cloud.google.issueRefreshToken(accountId)},
                                         {QStringLiteral("clientId"), cloud.google.clientId()},
                                         {QStringLiteral("accountId"), accountId}});
        settle(secrets->write(QStringLiteral("oauth"), grant.toJsonText()));
    }

    // Works on the vault directly with a fixed account and cloud.store, so a shop can be set up
    // before anyone has signed in.
    DriveVaultService vault(ReplicaCloud &cloud)
    {
        return DriveVaultService(*computer.db, cloud.store, secrets, computer.documents, kReplicaAccount, kEmail,
                                 Clock::system(), UuidGenerator::instance());
    }

    // Meant for when no run is under way: a request made during a run returns a finished future at
    // once, and settling that would wait for nothing.
    void run() { settle(coordinator->synchronizeIfAuthorized()); }

    // Gives the message field of the recorded failure, or an empty string when none is recorded. A
    // stored {"at":"x","message":"antes"} gives "antes".
    QString failure() const
    {
        const QString stored = computer.setting(QString::fromLatin1(DriveVaultService::kLastFailureKey));
        if (stored.isEmpty())
            return {};
        return parseJson(stored).value(u"message").toString();
    }
};

QString addProduct(Computer &c, int n, const QString &name)
{
    // With n = 1 this is ShopSeed::product(201). Use a different n for each product added to one
    // database, or the ids collide.
    const QString id = ShopSeed::product(200 + n);
    auto p = ProductsCompanion::insert(id, ShopSeed::kTime, ShopSeed::kTime, c.source, kReplicaCompany, name);
    c.db->insert(c.db->products(), p);
    return id;
}

QUrl loopbackUrl(quint16 port)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/discovery").arg(port));
}

// A loopback port that listens but never accepts: its queue of connections
// is filled by connections of its own, so the kernel leaves new ones hanging.
class NonAcceptingListener {
public:
    NonAcceptingListener() = default;
    // A copy would close the same descriptors a second time.
    NonAcceptingListener(const NonAcceptingListener &) = delete;
    NonAcceptingListener &operator=(const NonAcceptingListener &) = delete;
    ~NonAcceptingListener()
    {
        for (int fd : fillers_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }

    // True only once a connection has been left hanging. It is false when a socket call fails, and
    // also when all 16 connections go through, since the port would then still take new ones.
    bool listen()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one at bind; getsockname then
        // writes the chosen port back into this structure, which the connections below use as
        // their target.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The calls run left to right and stop at the first failure. A backlog of 0 asks for the
        // shortest queue, but the kernel may still take a connection or so, hence the loop below.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        // Connect until one connection is left waiting.
        for (int i = 0; i < 16; ++i) {
            // Non-blocking, so connect returns at once and the poll decides how long to wait; a
            // blocking connect would hang here on the full queue.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return false;
            // Stored before connecting, so the destructor closes it however this method ends. The
            // open fillers are also what keeps the queue full.
            fillers_.push_back(fd);
            (void)::connect(fd, reinterpret_cast<sockaddr *>(&address), size);
            pollfd wait{fd, POLLOUT, 0};
            // 0 means that 200 ms passed without the handshake ending, so the queue is full. A
            // completed connection makes poll return 1, and the loop adds another.
            if (::poll(&wait, 1, 200) == 0)
                return true;
        }
        return false;
    }

    quint16 port() const { return port_; }

private:
    // -1 marks a socket that was not opened, which the destructor then leaves alone.
    int listener_ = -1;
    quint16 port_ = 0;
    std::vector<int> fillers_;
};

bool hasProduct(Computer &c, const QString &id)
{
    return c.count(QStringLiteral("SELECT COUNT(*) FROM products WHERE id = ?"), {id}) == 1;
}

// A shop registered from a, with b joined to it.
void setUpShop(ReplicaCloud &cloud, Station &a, Station &b)
{
    // The order matters: a needs data before it registers the shop, and b can recover only what a
    // has already synchronised. The claim from the registration and the shared key are what let b
    // join.
    ShopSeed::write(*a.computer.db);
    const VaultClaim claim = settle(a.vault(cloud).registerShop(cloud.key));
    settle(a.vault(cloud).synchronize());
    settle(b.vault(cloud).recoverLatest(claim, cloud.key, {}));
    // Both grants are stored last, because the vault calls above don't use them; the coordinators'
    // reconnects do.
    a.signIn(cloud);
    b.signIn(cloud);
}

} // namespace

// QtTest calls each slot once per row of the slot with the same name and _data, or once if there
// is none. Every test builds its own cloud and stations, so no state passes from one test to the
// next.
class TestBackgroundSyncCoordinator : public QObject {
    Q_OBJECT

private slots:
    // An answer counts as online even when it refuses the request. The border lies between 499,
    // still online, and 500, offline.
    void reachabilityFollowsTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("online");
        QTest::newRow("ok") << 200 << true;
        QTest::newRow("not found") << 404 << true;
        QTest::newRow("refused request") << 499 << true;
        QTest::newRow("server error") << 500 << false;
        QTest::newRow("unavailable") << 503 << false;
    }
    void reachabilityFollowsTheStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, online);
        HttpTestServer server([status](const HttpTestRequest &) { return HttpTestResponse::json(status, "{}"); });
        QVERIFY(server.listen());
        QCOMPARE(settle(ConnectivityService(server.baseUrl().resolved(QUrl(QStringLiteral("discovery")))).hasInternet()),
                 online);
    }

    // Connecting and answering have limits of their own: a connection made
    // at once leaves the whole answer limit to the answer, and a silent
    // server or a connection never taken ends at its own limit, not at the sum.
    void reachabilityKeepsItsTwoLimitsApart()
    {
        HttpTestServer server([](const HttpTestRequest &) { return HttpTestResponse::json(200, "{}"); });
        QVERIFY(server.listen());
        const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("discovery")));
        ConnectivityService::Limits limits;
        limits.connect = 300ms;
        limits.response = 4000ms;
        // An answer after 900 ms is far past the 300 ms connect limit but well within the 4000 ms
        // for the answer. Were the connect limit applied to the whole exchange, this would come
        // out false.
        server.addFault(HttpFault::delay(900));
        QCOMPARE(settle(ConnectivityService(url, limits).hasInternet()), true);

        // Accepts and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The sockets stay open, so the client sees silence and not a closed connection. A filled
        // list also proves that the connection was made, so it was the answer limit that ran out.
        std::vector<QTcpSocket *> held;
        QObject::connect(&silent, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held.push_back(socket);
        });
        // The limits are now the other way round. Ending below 4000 ms shows that the 5000 ms
        // connect limit played no part; at least 250 ms shows that a wait took place, with 50 ms
        // of slack for the timers.
        limits.connect = 5000ms;
        limits.response = 300ms;
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(settle(ConnectivityService(loopbackUrl(silent.serverPort()), limits).hasInternet()), false);
        QVERIFY(!held.empty());
        QVERIFY2(waited.elapsed() >= 250 && waited.elapsed() < 4000, qPrintable(QString::number(waited.elapsed())));

        // Never accepts: its queue of connections is full.
        NonAcceptingListener full;
        QVERIFY(full.listen());
        // Here the connect limit is the short one. Waiting for the answer limit too would take
        // 5300 ms and break the upper bound of 4000.
        limits.connect = 300ms;
        limits.response = 5000ms;
        waited.restart();
        QCOMPARE(settle(ConnectivityService(loopbackUrl(full.port()), limits).hasInternet()), false);
        QVERIFY2(waited.elapsed() >= 250 && waited.elapsed() < 4000, qPrintable(QString::number(waited.elapsed())));
    }

    void reachabilityIsFalseWhenTheConnectionFails()
    {
        HttpTestServer server([](const HttpTestRequest &) { return HttpTestResponse::json(200, "{}"); });
        QVERIFY(server.listen());
        const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("discovery")));
        // With a single drop the repeated GET would get the 200 and the result would be true; five
        // leave a drop for the repeat as well.
        server.addFault(HttpFault::drop(5)); // the client sends a dropped GET again
        QCOMPARE(settle(ConnectivityService(url).hasInternet()), false);

        // Nothing listens there any more; plain http elsewhere is never asked.
        const quint16 port = server.port();
        // The port is read before closing, so the next check goes to an address that was just in
        // use and now refuses connections.
        server.close();
        QCOMPARE(settle(ConnectivityService(loopbackUrl(port)).hasInternet()), false);
        QCOMPARE(settle(ConnectivityService(QUrl(QStringLiteral("http://example.com/x"))).hasInternet()), false);
    }

    void requestsDuringARunMakeExactlyOneMoreRun()
    {
        ReplicaCloud cloud;
        Station a(cloud);
        ShopSeed::write(*a.computer.db);
        // Keeps the first run open at its reachability check until the test resolves it, so the
        // other requests surely arrive during that run.
        async::Promise<bool> firstCheck;
        int checks = 0;
        a.services.hasInternet = [&] {
            ++checks;
            // Later checks answer at once, so the extra run ends without help from the test.
            return checks == 1 ? firstCheck.future() : async::ready(false);
        };
        a.remake();
        BackgroundSyncCoordinator &coordinator = *a.coordinator;

        const QFuture<void> first = coordinator.synchronizeIfAuthorized();
        // The check may come only after the event loop has turned, so the count is awaited and not
        // read directly.
        QTRY_COMPARE(checks, 1);
        QVERIFY(coordinator.isRunning());
        QCOMPARE(coordinator.status().state, SyncStatus::State::Running);
        // These callers get a finished future at once; their three requests together lead to one
        // more run.
        for (int i = 0; i < 3; ++i)
            QVERIFY(coordinator.synchronizeIfAuthorized().isFinished());
        QVERIFY(!first.isFinished());

        firstCheck.resolve(false);
        // The first future covers the extra run too: when it settles, checks is already 2, one for
        // each run.
        settle(first);
        QCOMPARE(checks, 2);
        QVERIFY(!coordinator.isRunning());
        QCOMPARE(coordinator.status().state, SyncStatus::State::Idle);
    }

    void stopWaitsForTheRunAndStartsNoOther()
    {
        ReplicaCloud cloud;
        Station a(cloud);
        async::Promise<bool> check;
        int checks = 0;
        a.services.hasInternet = [&] {
            ++checks;
            return check.future();
        };
        a.remake();
        BackgroundSyncCoordinator &coordinator = *a.coordinator;

        (void)coordinator.synchronizeIfAuthorized();
        QTRY_COMPARE(checks, 1);
        (void)coordinator.synchronizeIfAuthorized(); // would make one more run
        // A run is open and another is asked for. Stopping must wait for the first and drop the
        // second, so checks stays at 1 to the end.
        const QFuture<void> stopped = coordinator.stop();
        QVERIFY(!stopped.isFinished());
        check.resolve(false);
        settle(stopped);
        // After stop() a request still returns a finished future, but starts no run.
        QVERIFY(coordinator.synchronizeIfAuthorized().isFinished());
        QCOMPARE(checks, 1);
    }

    // A status read still on its way holds stop() back, so nothing of the
    // coordinator is left waiting when the program ends.
    void stopWaitsForAStatusRead()
    {
        ReplicaCloud cloud;
        Station a(cloud);
        std::promise<void> release;
        // This job holds the database until release is set, so the status read asked for next has
        // to wait behind it. Asked for in the other order, the read could finish before stop() is
        // called.
        auto gate = a.computer.db->run([held = release.get_future().share()](AppDatabase &) { held.wait(); });
        const QFuture<SyncStatus> read = a.coordinator->refreshStatus();
        const QFuture<void> stopped = a.coordinator->stop();
        QVERIFY(!stopped.isFinished());
        // Must come before settling: the stop waits for the read, and the read for this.
        release.set_value();
        settle(stopped);
        QVERIFY(read.isFinished());
        QVERIFY(gate.isFinished());
    }

    void vaultModeSynchronisesBothComputers()
    {
        ReplicaCloud cloud;
        Station a(cloud), b(cloud);
        setUpShop(cloud, a, b);
        // At least two signals are expected, not exactly two, since writes to the database can
        // change the status as well.
        QSignalSpy changed(a.coordinator.get(), &BackgroundSyncCoordinator::statusChanged);

        const QString made = addProduct(a.computer, 1, QStringLiteral("Vendido em A"));
        // a must run first: its run uploads the product, which b's run then fetches.
        a.run();
        b.run();
        QVERIFY(hasProduct(b.computer, made));
        QVERIFY(a.lastClient && a.lastClient->isClosed());
        QCOMPARE(a.failure(), QString());
        QVERIFY(changed.count() >= 2); // running, then done
        const SyncStatus status = a.coordinator->status();
        QCOMPARE(status.state, SyncStatus::State::Idle);
        QVERIFY(status.lastSuccessAt.has_value());
        QVERIFY(status.lastSummary.startsWith(QStringLiteral("Concluído: ")));
        QCOMPARE(status.pendingConflicts, 0);
    }

    // Each failure is recorded in words, the next run retries, and the local
    // change made meanwhile still reaches the other computer.
    void failingRunsAreRecordedInWordsAndLoseNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // How many requests get the fault before the loopback answers normally again. They must be
        // used up in the first run, as the second one is expected to succeed.
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("message");
        QTest::newRow("drive full") << 403 << driveErrorBody(403, QStringLiteral("storageQuotaExceeded")) << 1
                                    << QStringLiteral("O Google Drive desta conta está cheio. Liberte espaço para retomar a sincronização.");
        QTest::newRow("server error") << 503 << driveErrorBody(503, QStringLiteral("backendError")) << 4
                                      << QStringLiteral("O Google Drive não está disponível de momento. A sincronização será repetida mais tarde.");
    }
    void failingRunsAreRecordedInWordsAndLoseNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, times);
        QFETCH(QString, message);
        ReplicaCloud cloud;
        Station a(cloud), b(cloud);
        setUpShop(cloud, a, b);

        const QString made = addProduct(a.computer, 2, QStringLiteral("Feito sem Drive"));
        // Only POSTs to the upload address fail, so signing in and reading still work and the run
        // breaks while sending.
        cloud.google.http().addFault(HttpFault::withStatus(status, body, times).on("POST", QStringLiteral("^/upload/")));
        a.run();
        QCOMPARE(a.failure(), message);
        QCOMPARE(a.coordinator->status().state, SyncStatus::State::Failed);
        QCOMPARE(a.coordinator->status().message, message);
        QVERIFY(a.lastClient->isClosed());

        // Nothing is added or repaired between the runs. The product still goes out, so the failed
        // upload did not mark it as sent, and success clears the recorded failure.
        a.run();
        QCOMPARE(a.failure(), QString());
        QCOMPARE(a.coordinator->status().state, SyncStatus::State::Idle);
        b.run();
        QVERIFY(hasProduct(b.computer, made));
    }

    void noNetworkEndsQuietlyAndKeepsTheLastFailure()
    {
        ReplicaCloud cloud;
        Station a(cloud), b(cloud);
        setUpShop(cloud, a, b);
        const QString made = addProduct(a.computer, 3, QStringLiteral("Offline"));
        // A failure put in by hand, so that the offline run would be caught both if it cleared the
        // record and if it wrote one of its own.
        a.computer.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES "
                                              "('sync.last_failure', '{\"at\":\"x\",\"message\":\"antes\"}', 0)"));
        a.online = false;
        a.run();
        // The network is checked before the sign-in, so an offline run doesn't touch the grant.
        QCOMPARE(a.signIns, 0);
        QCOMPARE(a.failure(), QStringLiteral("antes"));
        a.online = true;
        a.run();
        b.run();
        QVERIFY(hasProduct(b.computer, made));
    }

    void refusedGrantAndChangedAccountsAreRecorded()
    {
        ReplicaCloud cloud;
        Station a(cloud), b(cloud);
        setUpShop(cloud, a, b);

        // Withdrawn on Google's side only. The computer still holds its grant, so the next run
        // tries it and is refused.
        cloud.google.revokeRefreshTokens(kReplicaAccount);
        a.run();
        // Only the start and the end are compared; the detail in brackets is left open.
        QVERIFY2(a.failure().startsWith(QStringLiteral("A autorização Google expirou ou foi revogada (")), qPrintable(a.failure()));
        QVERIFY(a.failure().endsWith(QStringLiteral("Volte a ligar a conta.")));

        // The refused grant was dropped: an enabled binding now asks to sign in again.
        a.run();
        QCOMPARE(a.failure(), QString::fromUtf8(BackgroundSyncCoordinator::kReconnectMessage));

        // This sign-in works, but account-2 is not the account in the binding. The session already
        // has a client by then, so the run must close it before giving up.
        a.signIn(cloud, QStringLiteral("account-2"));
        a.run();
        QCOMPARE(a.failure(), QString::fromUtf8(BackgroundSyncCoordinator::kAccountChangedMessage));
        QVERIFY(a.lastClient->isClosed());
    }

    void disabledMissingOrDamagedBindings()
    {
        ReplicaCloud cloud;
        Station a(cloud), b(cloud);
        setUpShop(cloud, a, b);
        // Compared after each run below; an unchanged count shows that the run sent nothing.
        const int packets = cloud.packetCount();
        auto binding = DriveVaultService::binding(*a.computer.db)->object();
        // Only the enabled flag changes; the other fields stay as registration wrote them, so the
        // binding remains readable and merely switched off.
        for (auto &[key, value] : binding)
            if (key == u"enabled")
                value = false;
        DriveVaultService::setting(*a.computer.db, QString::fromLatin1(DriveVaultService::kBindingKey),
                                   JsonValue(binding), Clock::system());
        // Gives the run something to send. Without it the packet count would stay the same even if
        // the disabled binding were ignored.
        addProduct(a.computer, 4, QStringLiteral("Fica aqui"));
        a.run();
        QCOMPARE(cloud.packetCount(), packets);
        QCOMPARE(a.failure(), QString());
        QVERIFY(a.lastClient->isClosed());

        // A damaged binding fails the run in words, and the client still closes.
        a.computer.db->execute(QStringLiteral("UPDATE app_settings SET value_json = '[1' WHERE key = 'sync.drive_v2'"));
        a.run();
        QCOMPARE(a.failure(), QStringLiteral("A associação ao Google Drive guardada neste computador está danificada."));
        QVERIFY(a.lastClient->isClosed());
        QCOMPARE(cloud.packetCount(), packets);

        // Not signed in and no binding: nothing recorded either.
        Station c(cloud);
        // This computer holds no grant: the sign-in is tried once and yields nothing. With an
        // enabled binding the same outcome would record the reconnect message.
        c.run();
        QCOMPARE(c.signIns, 1);
        QCOMPARE(c.failure(), QString());
    }

    // A signed-in shop with no vault binding runs the operation log, when
    // the program has one: its failure is recorded, its success clears it; a
    // run that had nothing to run with (no key kept) leaves the record alone.
    void withoutABindingTheOperationLogRuns()
    {
        ReplicaCloud cloud;
        Station a(cloud);
        ShopSeed::write(*a.computer.db);
        a.signIn(cloud);
        QStringList runs;
        // The two flags choose the answer of the operation log: an error while fail is set,
        // otherwise the value of exchanged, where false means that nothing could be run.
        bool fail = true;
        bool exchanged = false;
        a.services.operationLog = [&](AppDatabase &, const GoogleDriveSession &session) {
            runs << session.accountId;
            return fail ? async::failed<bool>(std::make_exception_ptr(StateError(QStringLiteral("Envelope recusado. causa"))))
                        : async::ready(exchanged);
        };
        a.remake();

        a.run();
        QCOMPARE(runs, QStringList{kReplicaAccount});
        // The text of a StateError is recorded word for word, as it is already written for the
        // user.
        QCOMPARE(a.failure(), QStringLiteral("Envelope recusado. causa"));
        QVERIFY(a.lastClient->isClosed());
        fail = false;
        a.run();
        QCOMPARE(runs.size(), 2);
        // The log was called a second time but answered false, so the earlier failure stays.
        QCOMPARE(a.failure(), QStringLiteral("Envelope recusado. causa"));
        exchanged = true;
        a.run();
        QCOMPARE(runs.size(), 3);
        QCOMPARE(a.coordinator->status().state, SyncStatus::State::Idle);
        QCOMPARE(a.failure(), QString());
    }

    void withoutAClientIdSyncIsNotSetUp()
    {
        ReplicaCloud cloud;
        Station a(cloud, QString());
        ShopSeed::write(*a.computer.db);
        // A new coordinator learns its state from the database after it is built, so the status is
        // awaited.
        QTRY_COMPARE(a.coordinator->status().state, SyncStatus::State::NotSetUp);
        a.run();
        // The client id is looked for before the network, so the run ends without a single check.
        QCOMPARE(a.reachabilityChecks, 0);
        QCOMPARE(a.coordinator->status().state, SyncStatus::State::NotSetUp);
        QCOMPARE(a.coordinator->status().message, QString::fromUtf8(BackgroundSyncCoordinator::kNotSetUpMessage));

        // A client id in the database sets it up; the status follows by itself.
        a.computer.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES "
                                              "('google.oauth.client_id', '\"from-db\"', 0)"));
        QTRY_COMPARE(a.coordinator->status().state, SyncStatus::State::Idle);
        a.run();
        QCOMPARE(a.reachabilityChecks, 1);
    }

    // What the sync page or the merge writes shows in the status too.
    void statusFollowsWhatOthersWrite()
    {
        ReplicaCloud cloud;
        Station a(cloud);
        ShopSeed::write(*a.computer.db);
        QSignalSpy changed(a.coordinator.get(), &BackgroundSyncCoordinator::statusChanged);
        // No run is made in this test; the database write alone must move the status. The trailing
        // Z makes the time UTC, so failedAt is 10:00 UTC whatever the local zone.
        a.computer.db->execute(QStringLiteral("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('sync.last_failure', "
                                              "'{\"at\":\"2026-03-01T10:00:00.000Z\",\"message\":\"Sem rede.\"}', 0)"));
        QTRY_COMPARE(a.coordinator->status().state, SyncStatus::State::Failed);
        QCOMPARE(a.coordinator->status().message, QStringLiteral("Sem rede."));
        QCOMPARE(a.coordinator->status().failedAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
        // One conflict is open and one is resolved; only the open one counts, which gives 1.
        a.computer.db->execute(QStringLiteral("INSERT INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, "
                                              "remote_payload_json, status, created_at) VALUES "
                                              "('c1', 'products', 'k', 'null', 'null', 'open', 0), "
                                              "('c2', 'products', 'k2', 'null', 'null', 'resolved', 0)"));
        QTRY_COMPARE(a.coordinator->status().pendingConflicts, 1);
        QVERIFY(changed.count() >= 2);
    }

    void failureWordsNameTheCause_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("transport") << 0 << QStringLiteral("Não foi possível comunicar com o Google Drive. A sincronização será repetida mais tarde.");
        QTest::newRow("timeout") << 1 << QStringLiteral("Não foi possível comunicar com o Google Drive. A sincronização será repetida mais tarde.");
        QTest::newRow("state") << 2 << QStringLiteral("Frase para o utilizador.");
        QTest::newRow("unauthorised") << 3 << QStringLiteral("O Google recusou o acesso ao Drive. Volte a ligar a conta Google.");
        // This row and "forbidden" are both status 403; the reason in the answer, not the status,
        // decides the words.
        QTest::newRow("rate limit") << 4 << QStringLiteral("O Google Drive pediu uma pausa. A sincronização será repetida mais tarde.");
        QTest::newRow("other Drive answer") << 5 << QStringLiteral("O Google Drive recusou o pedido (erro 400). Tente novamente mais tarde.");
        QTest::newRow("forbidden") << 6 << QString::fromUtf8(kDriveForbiddenMessage);
        QTest::newRow("taken value") << 7 << QStringLiteral("Já existe um registo com um valor que não se pode repetir.");
        QTest::newRow("program fault") << 8 << QString::fromUtf8(BackgroundSyncCoordinator::kUnexpectedMessage);
    }
    void failureWordsNameTheCause()
    {
        QFETCH(int, kind);
        QFETCH(QString, words);
        std::exception_ptr error;
        switch (kind) {
        case 0: error = std::make_exception_ptr(TransportError(QStringLiteral("Connection refused"))); break;
        case 1: error = std::make_exception_ptr(TimeoutError(QStringLiteral("x"))); break;
        case 2: error = std::make_exception_ptr(StateError(QStringLiteral("Frase para o utilizador."))); break;
        case 3: error = std::make_exception_ptr(DriveApiError(401, QStringLiteral("x"), {})); break;
        case 4: error = std::make_exception_ptr(DriveApiError(403, QStringLiteral("x"), {QStringLiteral("userRateLimitExceeded")})); break;
        case 5: error = std::make_exception_ptr(DriveApiError(400, QStringLiteral("O Google Drive respondeu com o erro 400: Bad Request"), {})); break;
        case 6:
            error = std::make_exception_ptr(DriveApiError(
                403, QStringLiteral("O Google Drive respondeu com o erro 403: The user has not granted the app access"),
                {QStringLiteral("appNotAuthorizedToFile")}));
            break;
        case 7:
            // The engine's message names a table, columns and a statement; the user's sentence may
            // repeat none of them.
            error = std::make_exception_ptr(DatabaseError(
                QStringLiteral("UNIQUE constraint failed: sales.company_id, sales.document_number (INSERT INTO sales ...)"),
                2067));
            break;
        // A standard exception and not one of the program's own errors, so it gets the general
        // message and its text is left out.
        default: error = std::make_exception_ptr(std::runtime_error("deflate failed")); break;
        }
        QCOMPARE(BackgroundSyncCoordinator::failureInWords(error), words);
        // What a user reads never carries Google's or the engine's own text.
        for (const char *foreign : {"Bad Request", "granted", "UNIQUE", "INSERT", "deflate"})
            QVERIFY(!words.contains(QLatin1String(foreign)));
    }
};

// Starts an application without a display, which still gives the event loop that the futures and
// sockets need. The .moc include below is required because the Q_OBJECT class is defined in this
// .cpp.
QTEST_GUILESS_MAIN(TestBackgroundSyncCoordinator)
#include "test_background_sync_coordinator.moc"
