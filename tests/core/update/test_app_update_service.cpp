// The update check and download against a loopback download service: which
// release is offered, and that an installer is started only when it arrived
// whole, from an accepted address, with the published digest.
#include "core/update/app_update_service.h"
#include "core/utils/sha256.h"
#include "support/drive/future_wait.h"
#include "support/drive/http_test_server.h"
#include "support/recording_launcher.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// When run, the script creates installer-ran in its working directory, which is how the install
// test sees that it really started. The long row of # is a single shell comment: it makes the body
// over 200 kB without changing what the script does.
const QByteArray kInstaller = "#!/bin/sh\ntouch installer-ran\n" + QByteArray(200000, '#') + "\n";

} // namespace

// Qt Test calls init() before each test function and again before each data row, so the folder,
// the server and the launcher start fresh every time. The network client and list_ live as long as
// the test object.
class AppUpdateServiceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void releaseForReadsThisPlatformsEntry_data();
    void releaseForReadsThisPlatformsEntry();
    void releaseForRefusesMalformedLists();
    void isNewer_data();
    void isNewer();
    void availableAgainstTheService_data();
    void availableAgainstTheService();
    void availableFailures_data();
    void availableFailures();
    void goodDownloadIsWholeCheckedAndExecutable();
    void failedDownloadsLeaveNothing_data();
    void failedDownloadsLeaveNothing();
    void downloadWithoutLengthReportsNoProgress();
    void stalledDownloadTimesOut();
    void installStartsTheCheckedInstallerOnly();
    void fileNameNeverLeavesTheFolder();

private:
    // The default of 1.4.2 build 57 is what the rows of availableAgainstTheService_data are
    // measured against.
    AppUpdateService service(const QUrl &serviceUrl, const InstalledVersion &installed = {QStringLiteral("1.4.2"), 57});
    // A null digest means the true digest of kInstaller; any other value, even an empty one, is
    // published as given.
    AppRelease releaseAt(const QString &path, const QByteArray &digest = {}) const;
    // Hidden files are listed too, so a partial download under a dot name would also be seen.
    QStringList leftovers() const { return QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<HttpTestServer> server_;
    // Shared with the service through its options, so a test can set it up beforehand and read
    // afterwards what was started.
    std::shared_ptr<RecordingLauncher> launcher_;
    // A network access manager cannot be copied, so all the services of these tests work with this
    // one.
    QNetworkAccessManager client_;
    // The handler reads this when a request arrives, so a test sets it after init() and before it
    // asks the service.
    QByteArray list_;
};

void AppUpdateServiceTest::init()
{
    folder_ = std::make_unique<TempFolder>();
    launcher_ = std::make_shared<RecordingLauncher>();
    // The server answers by path alone. It captures this, not a copy of the list, which lets a
    // test choose the list later.
    server_ = std::make_unique<HttpTestServer>([this](const HttpTestRequest &request) {
        if (request.path() == QLatin1String("/api/v1/downloads"))
            return HttpTestResponse::json(200, list_);
        if (request.path() == QLatin1String("/installer.sh"))
            return HttpTestResponse{200, {{"Content-Type", "application/octet-stream"}}, kInstaller};
        if (request.path() == QLatin1String("/to-http")) {
            return HttpTestResponse::redirect(
                QUrl(QStringLiteral("http://localhost:%1/installer.sh").arg(server_->port())));
        }
        // Stays on the server's own base address, so this redirect may be followed.
        if (request.path() == QLatin1String("/to-loopback"))
            return HttpTestResponse::redirect(server_->baseUrl().resolved(QUrl(QStringLiteral("installer.sh"))));
        // Also serves "/gone", the missing file of the failure table.
        return HttpTestResponse::empty(404);
    });
    QVERIFY(server_->listen());
}

AppUpdateService AppUpdateServiceTest::service(const QUrl &serviceUrl, const InstalledVersion &installed)
{
    AppUpdateService::Options options;
    // May be an empty QUrl, which stands for an installation without an update service.
    options.serviceUrl = serviceUrl;
    options.installed = installed;
    options.downloadDirectory = folder_->path();
    options.launcher = launcher_;
    return AppUpdateService(client_, options);
}

AppRelease AppUpdateServiceTest::releaseAt(const QString &path, const QByteArray &digest) const
{
    AppRelease release;
    release.version = QStringLiteral("1.5.0");
    release.buildNumber = 60;
    release.fileName = QStringLiteral("Korvane-1.5.0.sh");
    release.downloadUrl = server_->baseUrl().resolved(QUrl(path)).toString();
    // The test is isNull(), not isEmpty(): QByteArray() gets the real digest, while QByteArray("")
    // stays empty and acts as a release without one.
    release.sha256 = digest.isNull() ? sha256Hex(kInstaller) : QString::fromLatin1(digest);
    return release;
}

void AppUpdateServiceTest::releaseForReadsThisPlatformsEntry_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("number build") << QByteArray(R"([{"id":"korvane-linux","version":"1.4.2","downloadUrl":"https://x/a","buildNumber":58,"fileName":"k.run"}])")
                                  << true << "1.4.2 (58)" << "k.run";
    // A build number written as text counts when it is a whole number, and a missing file name
    // falls back to "Korvane-update".
    QTest::newRow("text build, no file name") << QByteArray(R"([{"id":"korvane-linux","version":"1.4.2","downloadUrl":"https://x/a","buildNumber":"58"}])")
                                              << true << "1.4.2 (58)" << "Korvane-update";
    // 58.0 is a fraction to the JSON parser even though its value is whole, so the build reads as
    // 0, not 58. A null file name counts as missing.
    QTest::newRow("fraction build, null file name") << QByteArray(R"([{"id":"korvane-linux","version":"1.4.2","downloadUrl":"https://x/a","buildNumber":58.0,"fileName":null}])")
                                                    << true << "1.4.2 (0)" << "Korvane-update";
    // "58a" gives 0, not the 58 it starts with.
    QTest::newRow("other text build") << QByteArray(R"([{"id":"korvane-linux","version":"2.0","downloadUrl":"https://x/a","buildNumber":"58a"}])")
                                      << true << "2.0 (0)" << "Korvane-update";
    // The first entry with the id decides. It has no address, so nothing is found, although a
    // complete entry with the same id follows.
    QTest::newRow("first entry lacks its address") << QByteArray(R"([{"id":"korvane-linux","version":"1.4.2"},{"id":"korvane-linux","version":"1.5.0","downloadUrl":"https://x/b"}])")
                                                   << false << "" << "";
    QTest::newRow("only the windows entry") << QByteArray(R"([{"id":"korvane-windows","version":"9.0.0","downloadUrl":"https://x/setup.exe","buildNumber":1}])")
                                            << false << "" << "";
    QTest::newRow("an object, not a list") << QByteArray(R"({"id":"korvane-linux","version":"1.4.2","downloadUrl":"https://x/a"})")
                                           << false << "" << "";
    // The bare text "korvane-linux" equals the id but is not an entry; the search passes over it
    // to the object.
    QTest::newRow("non-objects skipped") << QByteArray(R"([1,"korvane-linux",null,{"id":"korvane-linux","version":"1.6","downloadUrl":"https://x/c","buildNumber":3}])")
                                         << true << "1.6 (3)" << "Korvane-update";
}

void AppUpdateServiceTest::releaseForReadsThisPlatformsEntry()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, found);
    QFETCH(QString, label);
    QFETCH(QString, fileName);
    const std::optional<AppRelease> release = AppUpdateService::releaseFor(body, QStringLiteral("korvane-linux"));
    // Stops the row on a mismatch; the later checks apply only where a release was found.
    QCOMPARE(release.has_value(), found);
    if (release) {
        QCOMPARE(release->label(), label);
        QCOMPARE(release->fileName, fileName);
    }
}

void AppUpdateServiceTest::releaseForRefusesMalformedLists()
{
    QVERIFY_THROWS_EXCEPTION(AppUpdateError, AppUpdateService::releaseFor("<html>", QStringLiteral("korvane-linux")));
    // The entry is good apart from a file name of the wrong type. Unlike null, a number is an
    // error and does not fall back to the default name.
    QVERIFY_THROWS_EXCEPTION(
        AppUpdateError,
        AppUpdateService::releaseFor(R"([{"id":"korvane-linux","version":"1","downloadUrl":"https://x","fileName":7}])",
                                     QStringLiteral("korvane-linux")));
}

void AppUpdateServiceTest::isNewer_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("installedVersion");
    QTest::addColumn<int>("installedBuild");
    QTest::addColumn<bool>("newer");

    // The first three pieces of the version are compared as numbers, and the build decides only
    // when they are equal: here 58 against 57.
    QTest::newRow("same version, later build") << "1.4.2" << 58 << "1.4.2" << 57 << true;
    QTest::newRow("same version and build") << "1.4.2" << 57 << "1.4.2" << 57 << false;
    // 1.5.0 wins over 1.4.2 although its build, 1, is far below 57.
    QTest::newRow("later minor, build 1") << "1.5.0" << 1 << "1.4.2" << 57 << true;
    // The reverse case: build 99 cannot lift 1.4.1 above 1.4.2.
    QTest::newRow("earlier patch, later build") << "1.4.1" << 99 << "1.4.2" << 57 << false;
    // "1.4" reads as 1.4.0, so the versions tie and build 58 wins over 57.
    QTest::newRow("missing piece is zero") << "1.4.0" << 58 << "1.4" << 57 << true;
    // Were the 9 counted, this would be newer. Without it both the version and the build tie.
    QTest::newRow("fourth piece ignored") << "1.4.2.9" << 57 << "1.4.2" << 57 << false;
    // "1.x.0" becomes 1.0.0, a tie with the installed version, and build 99 beats 1.
    QTest::newRow("letters count as zero") << "1.x.0" << 99 << "1.0.0" << 1 << true;
    // The piece " 5" has a blank in it and counts as 0, so this is 1.0.0 and older than 1.4.0.
    // Trimming the blank would turn the answer round.
    QTest::newRow("spaces count as zero") << "1. 5.0" << 1 << "1.4.0" << 1 << false;
    // Compared as text, "10" would sort before "9".
    QTest::newRow("ten after nine") << "1.10.0" << 1 << "1.9.0" << 1 << true;
}

void AppUpdateServiceTest::isNewer()
{
    QFETCH(QString, version);
    QFETCH(int, build);
    QFETCH(QString, installedVersion);
    QFETCH(int, installedBuild);
    QFETCH(bool, newer);
    AppRelease release;
    release.version = version;
    release.buildNumber = build;
    // The installed build comes before the installed version in this call, the other way round
    // from the columns.
    QCOMPARE(AppUpdateService::isNewer(release, installedBuild, installedVersion), newer);
}

void AppUpdateServiceTest::availableAgainstTheService_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("offered");

    const QByteArray entry = R"({"id":"korvane-linux","version":"%1","buildNumber":%2,"downloadUrl":"https://d/k","sha256":"ab"})";
    // The Windows entry comes first and has a higher version, so an answer that ignored the id
    // would offer 9.9.9.
    auto listOf = [&](const char *version, int build) {
        // Each arg() fills the lowest marker left, so the version must be given before the build.
        return "[{\"id\":\"korvane-windows\",\"version\":\"9.9.9\",\"downloadUrl\":\"https://d/w.exe\"}," +
               QString::fromLatin1(entry).arg(QLatin1String(version)).arg(build).toUtf8() + "]";
    };
    QTest::newRow("newer") << listOf("1.5.0", 1) << "1.5.0 (1)";
    // An empty text stands for no offer. An equal version and build is not newer.
    QTest::newRow("same") << listOf("1.4.2", 57) << "";
    // Build 80 is above 57, but 1.3.9 is below 1.4.2.
    QTest::newRow("older") << listOf("1.3.9", 80) << "";
    QTest::newRow("windows only") << QByteArray(R"([{"id":"korvane-windows","version":"9.9.9","downloadUrl":"https://d/w.exe"}])")
                                  << "";
}

void AppUpdateServiceTest::availableAgainstTheService()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, offered);
    list_ = list;
    AppUpdateService updates = service(server_->baseUrl());
    const QFuture<std::optional<AppRelease>> answer = updates.available();
    QVERIFY(waitFor(answer));
    // Checked before result(), which would throw the stored exception if the future had failed.
    QCOMPARE(errorText(answer), QString());
    // Having nothing newer is a normal, empty answer and not an error.
    QCOMPARE(answer.result().has_value(), !offered.isEmpty());
    if (answer.result())
        QCOMPARE(answer.result()->label(), offered);
    // One check makes exactly one request for the list.
    QCOMPARE(server_->requestsTo("GET", QStringLiteral("/api/v1/downloads")).size(), 1);
}

void AppUpdateServiceTest::availableFailures_data()
{
    QTest::addColumn<QString>("serviceUrl");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // The port is known only once the server listens, so %1 is filled in by the test and not here.
    const QString loopback = QStringLiteral("http://127.0.0.1:%1/");
    // Status 0 means no fault is set: the server answers 200 and the cut-off list itself is the
    // problem.
    QTest::newRow("malformed") << loopback << QByteArray("[{\"id\":") << 0
                               << "A lista de versões do serviço de atualizações não é JSON válido.";
    QTest::newRow("server error") << loopback << QByteArray("[]") << 503 << "Serviço de atualizações (503).";
    // The list would be valid and the port is the right one; the host name alone causes the
    // refusal.
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://localhost:%1/") << QByteArray("[]") << 0
                                          << "O endereço da atualização não é seguro: só são aceites endereços https.";
    QTest::newRow("not configured") << QString() << QByteArray("[]") << 0
                                    << "O serviço de atualizações não está configurado nesta instalação.";
}

void AppUpdateServiceTest::availableFailures()
{
    QFETCH(QString, serviceUrl);
    QFETCH(QByteArray, list);
    QFETCH(int, status);
    QFETCH(QString, message);
    list_ = list;
    // The fault has to be in place before the service sends its request.
    if (status)
        server_->addFault(HttpFault::withStatus(status));
    // An empty text becomes an empty QUrl, without passing through arg(), which has no marker to
    // fill there.
    AppUpdateService updates =
        service(serviceUrl.isEmpty() ? QUrl() : QUrl(serviceUrl.arg(server_->port())));
    QCOMPARE(errorText(updates.available()), message);
}

void AppUpdateServiceTest::goodDownloadIsWholeCheckedAndExecutable()
{
    AppUpdateService updates = service(server_->baseUrl());
    QList<double> progress;
    // Through a redirect that stays on the loopback address.
    const QFuture<QString> file = updates.download(releaseAt(QStringLiteral("/to-loopback")),
                                                   [&](double f) { progress.append(f); });
    QCOMPARE(errorText(file), QString());
    // The name comes from the release and not from the address: the redirect ended at
    // "installer.sh".
    QCOMPARE(file.result(), QDir(folder_->path()).filePath(QStringLiteral("Korvane-1.5.0.sh")));
    QFile written(file.result());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), kInstaller);
    // An HTTP answer carries no file permissions, so the service must set this bit itself for the
    // installer to be startable.
    QVERIFY(written.permissions() & QFile::ExeOwner);
    QVERIFY(!progress.isEmpty());
    // Progress is a fraction from 0 to 1, and the last report must say that the download is
    // complete.
    QCOMPARE(progress.last(), 1.0);
    // Equal neighbours pass, but a step backwards does not, not even across the redirect.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    // No partial file may remain beside the finished one.
    QCOMPARE(leftovers(), QStringList{QStringLiteral("Korvane-1.5.0.sh")});
}

void AppUpdateServiceTest::failedDownloadsLeaveNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<bool>("cut");
    // Tells whether the server may see a request at all: some releases must be refused before
    // anything is sent.
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("message");

    const QString unsafe = QStringLiteral("O endereço da atualização não é seguro: só são aceites endereços https.");
    // 64 letters have the length of a SHA-256 in hex, so the digest looks plausible and the file
    // arrives whole; only the comparison can refuse it.
    QTest::newRow("wrong digest") << "/installer.sh" << QByteArray(64, 'a') << false << true
                                  << "O instalador transferido não corresponde ao resumo SHA-256 publicado: foi apagado "
                                     "e nada foi instalado.";
    // The null digest stands for the right one, so the cut body is the only thing wrong.
    QTest::newRow("cut connection") << "/installer.sh" << QByteArray() << true << true
                                    << "Transferência incompleta. Tente novamente.";
    // The first address is accepted and requested; the refusal comes at the redirect.
    QTest::newRow("redirect to http") << "/to-http" << QByteArray() << false << true << unsafe;
    QTest::newRow("missing file") << "/gone" << QByteArray() << false << true << "Transferência falhou (404).";
    // An empty digest that is not null reaches the release as it is. Nothing could be checked
    // against it, so the download must not begin.
    QTest::newRow("no digest published") << "/installer.sh" << QByteArray("") << false << false
                                         << "A versão oferecida não publica o resumo SHA-256 do instalador; nada foi "
                                            "transferido.";
    // An absolute address replaces the server's own, and the refusal comes before any request.
    QTest::newRow("plain http address") << "http://localhost/installer.sh" << QByteArray() << false << false << unsafe;
}

void AppUpdateServiceTest::failedDownloadsLeaveNothing()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, digest);
    QFETCH(bool, cut);
    QFETCH(bool, requested);
    QFETCH(QString, message);
    // An earlier installer of the same name stays as it was.
    QFile earlier(QDir(folder_->path()).filePath(QStringLiteral("Korvane-1.5.0.sh")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    // Closing writes the content out, so the file is complete on disk before the download starts.
    earlier.close();
    if (cut)
        server_->addFault(HttpFault::cutBody());

    AppUpdateService updates = service(server_->baseUrl());
    QCOMPARE(errorText(updates.download(releaseAt(path, digest))), message);
    // One name, no more and no less: the partial file is gone and the earlier installer is still
    // there.
    QCOMPARE(leftovers(), QStringList{QStringLiteral("Korvane-1.5.0.sh")});
    // Opens the file by its name again, so it reads whatever stands there now. If the download had
    // replaced the earlier installer, the text would differ.
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    QCOMPARE(server_->requests().isEmpty(), !requested);
    if (path == QLatin1String("/to-http")) // the refused redirect was never followed
        QVERIFY(server_->requestsTo("GET", QStringLiteral("/installer.sh")).isEmpty());
}

void AppUpdateServiceTest::downloadWithoutLengthReportsNoProgress()
{
    // A body that ends when the line closes, with no length announced.
    QTcpServer raw;
    // No port is given, so the system picks a free one, read below through serverPort().
    QVERIFY(raw.listen(QHostAddress::LocalHost));
    connect(&raw, &QTcpServer::newConnection, this, [&raw] {
        QTcpSocket *socket = raw.nextPendingConnection();
        // Passing the socket as context ends the connection together with the socket.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // A request may arrive in several pieces, so what came earlier is kept in a property
            // of the socket and joined with the new bytes.
            const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
            socket->setProperty("request", request);
            // The blank line ends the request headers; answering before it would be too early.
            if (!request.contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kInstaller);
            // Lets the bytes already written go out before it closes. That close is the only mark
            // of the body's end, so dropping the line at once could cut the installer short.
            socket->disconnectFromHost();
        });
    });
    AppRelease release = releaseAt(QStringLiteral("/installer.sh"));
    // Only the address changes; the digest from releaseAt() still fits, because the same installer
    // is sent.
    release.downloadUrl = QStringLiteral("http://127.0.0.1:%1/installer.sh").arg(raw.serverPort());
    AppUpdateService updates = service(server_->baseUrl());
    int progressCalls = 0;
    const QFuture<QString> file = updates.download(release, [&](double) { ++progressCalls; });
    QCOMPARE(errorText(file), QString());
    // Without a total there is no fraction to report, so not even a final 1.0 is expected.
    QCOMPARE(progressCalls, 0);
    QCOMPARE(QFileInfo(file.result()).size(), kInstaller.size());
}

void AppUpdateServiceTest::stalledDownloadTimesOut()
{
    // The server waits 3000 ms and the service allows 200 ms without data, so the time limit is
    // reached long before the answer.
    server_->addFault(HttpFault::delay(3000));
    // Filled in by hand because service() has no way to set the read limit. The service address
    // stays unset: a download uses the address in the release.
    AppUpdateService::Options options;
    options.downloadDirectory = folder_->path();
    options.launcher = launcher_;
    options.readInactivity = std::chrono::milliseconds(200);
    AppUpdateService updates(client_, options);
    const QFuture<QString> file = updates.download(releaseAt(QStringLiteral("/installer.sh")));
    QVERIFY(failedWith<TimeoutError>(file));
    // The folder was empty at the start, so any file here would come from the stalled download.
    QVERIFY(leftovers().isEmpty());
}

void AppUpdateServiceTest::installStartsTheCheckedInstallerOnly()
{
    // Set before the installs, so the launcher also runs what it records.
    launcher_->startReally = true;
    AppUpdateService updates = service(server_->baseUrl());

    // 64 times b is no match for the installer, so this attempt must fail. Its wording is checked
    // in the failure table; here an error of any text will do.
    QVERIFY(!errorText(updates.install(releaseAt(QStringLiteral("/installer.sh"), QByteArray(64, 'b')))).isEmpty());
    // A refused installer must leave both records untouched: nothing started and nothing ended.
    QVERIFY(launcher_->started.isEmpty());
    QCOMPARE(launcher_->ended, 0);

    // The same service and folder again, now with the right digest: a refused attempt must not
    // stand in the way of the next one.
    const QFuture<void> done = updates.install(releaseAt(QStringLiteral("/installer.sh")));
    QCOMPARE(errorText(done), QString());
    const QString installer = QDir(folder_->path()).filePath(QStringLiteral("Korvane-1.5.0.sh"));
    // The exact path of the checked file, and only that one, although install was called twice.
    QCOMPARE(launcher_->started, QStringList{installer});
    QCOMPARE(launcher_->ended, 1);
    // Started for real, detached, in its own folder.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(folder_->path()).filePath(QStringLiteral("installer-ran"))), 30000);
}

void AppUpdateServiceTest::fileNameNeverLeavesTheFolder()
{
    const QString folder = folder_->path();
    // Only the part after the last slash is kept: "../../etc/k.run" gives "k.run", directly inside
    // the folder.
    QCOMPARE(AppUpdateService::targetPath(folder, QStringLiteral("../../etc/k.run")), QDir(folder).filePath("k.run"));
    // A backslash separates folders here as well, even on systems where it is an ordinary
    // character in a file name.
    QCOMPARE(AppUpdateService::targetPath(folder, QStringLiteral("..\\..\\k.exe")), QDir(folder).filePath("k.exe"));
    // ".." has no slash to cut at, yet it names the parent folder, so the default name takes its
    // place.
    QCOMPARE(AppUpdateService::targetPath(folder, QStringLiteral("..")), QDir(folder).filePath("Korvane-update"));
    // Nothing follows the last slash, and an empty name would point at the folder itself, so the
    // default is used again.
    QCOMPARE(AppUpdateService::targetPath(folder, QStringLiteral("dir/")), QDir(folder).filePath("Korvane-update"));
}

QTEST_MAIN(AppUpdateServiceTest)
#include "test_app_update_service.moc"
