// The update prompt in the window against a loopback download service: what
// each list and each download ends in, with the dialogs' and alerts' texts on
// screen, in both languages. Pictures go to <build>/tests/screenshots (or
// KORVANE_SCREENSHOT_DIR) for looking at.
#include "app/provider_container.h"
#include "core/utils/sha256.h"
#include "support/drive/http_test_server.h"
#include "support/recording_launcher.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <algorithm>

using namespace korvane;
using namespace korvane::test;

namespace {

// A script that ends at once, followed by filler that the shell never reaches: 17 bytes and 300000
// more. The server sends these bytes and the tests hash them, so the listed digest matches the
// body unless a scene changes one of them.
const QByteArray kInstaller = "#!/bin/sh\nexit 0\n" + QByteArray(300000, '#');

// Has to stay above the installed version. Once the app itself reaches it, no release would be
// offered and the tests that wait for the dialog would time out.
QString newerVersion() { return QStringLiteral("9.1.0"); }

} // namespace

// init() runs before every test and every data row, so each starts with its own shop, download
// folder, launcher and server. A test fills list_ first, then opens the window, then checks,
// because the server answers from list_ as soon as it is asked.
class UpdatePromptTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void checks_data();
    void checks();
    void installs_data();
    void installs();
    void declinedReleaseStaysQuietUntilAskedByHand();
    void secondCheckWhileOneRunsIsDropped();
    void automaticOfferWaitsForAManagerAndTheSale();

private:
    // The shop's window with the prompt pointed at the test server, the
    // administrator signed in unless signIn is false.
    std::unique_ptr<AppHarness> openWindow(const QString &language, int width = 900, bool signIn = true);
    void saveShot(AppHarness &app, const QString &scene, const QString &language, int width);
    QByteArray listWith(const QString &version, int build, const QString &path, const QString &digest) const;
    // "Procurar atualizações": the question comes, and is put off.
    void askByHandAndSayLater(AppHarness &app);

    QString folder_;
    QString adminId_;
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<TempFolder> downloads_;
    std::unique_ptr<HttpTestServer> server_;
    // Shared with the options handed to the prompt, so the test can read what was started after
    // the prompt has used it.
    std::shared_ptr<RecordingLauncher> launcher_;
    // The body of the version list, read anew for each request. A test may change it between two
    // checks, as when build 12 becomes 13.
    QByteArray list_;
};

void UpdatePromptTest::initTestCase()
{
    initUiTestEnvironment();
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    // Creates the missing parent folders too, and succeeds if the folder is already there.
    QVERIFY(QDir().mkpath(folder_));
}

void UpdatePromptTest::init()
{
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany(QStringLiteral("Mercearia Tembe"));
    // The administrator's role holds every permission code, which includes the right to change
    // settings that an automatic offer depends on.
    adminId_ = shop_->addUser(QStringLiteral("Ana Gomes"),
                              shop_->addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    shop_->storeSession(adminId_);
    downloads_ = std::make_unique<TempFolder>();
    launcher_ = std::make_shared<RecordingLauncher>();
    // The handler reads list_ and the port when a request arrives, not when it is made. That is
    // why it can be built before the port is known and before a test has written its list.
    server_ = std::make_unique<HttpTestServer>([this](const HttpTestRequest &request) {
        if (request.path() == QLatin1String("/api/v1/downloads"))
            return HttpTestResponse::json(200, list_);
        if (request.path() == QLatin1String("/installer.run"))
            return HttpTestResponse{200, {}, kInstaller};
        // Sends the download on to a plain http address. The same server would answer there with
        // the whole installer, so a refusal comes from the address and not from a missing file.
        if (request.path() == QLatin1String("/to-http"))
            return HttpTestResponse::redirect(QUrl(QStringLiteral("http://localhost:%1/installer.run").arg(server_->port())));
        return HttpTestResponse::empty(404);
    });
    // The port is known only once the server listens, and listWith() builds its download address
    // from it, so no list can be written before this point.
    QVERIFY(server_->listen());
}

// Gives nullptr when the permissions do not arrive, so every caller checks the result before using
// it.
std::unique_ptr<AppHarness> UpdatePromptTest::openWindow(const QString &language, int width, bool signIn)
{
    auto app = std::make_unique<AppHarness>(*shop_);
    // Set before the page is opened, so that the texts compared later are in the language of the
    // row.
    app->container().theme()->setLanguage(language);
    app->resize(width, 800);
    if (signIn) {
        app->container().session()->signIn(adminId_);
        if (!app->waitForPermissions())
            return nullptr;
    }
    app->go(QStringLiteral("/dashboard"));
    // The source is a function, so the address and folder are read when the prompt asks for them.
    // It must be in place before the first check. The server, folder and launcher it reads are
    // members and outlive the window, which is local to each test.
    app->container().updates()->setOptionsSource([this] {
        AppUpdateService::Options options;
        options.serviceUrl = server_->baseUrl();
        options.downloadDirectory = downloads_->path();
        options.launcher = launcher_;
        return options;
    });
    return app;
}

void UpdatePromptTest::saveShot(AppHarness &app, const QString &scene, const QString &language, int width)
{
    // Waits until the window has stopped changing, so it suits only scenes that come to rest; the
    // moving download bar is grabbed differently in installs().
    const QImage image = grabSettled(app.window());
    QVERIFY(!image.isNull());
    // Scene, width and language go into the name, as in update-offer-900-pt.png, so the rows of
    // one run do not overwrite each other's pictures.
    QVERIFY(image.save(QDir(folder_).filePath(QStringLiteral("update-%1-%2-%3.png").arg(scene).arg(width).arg(language))));
}

QByteArray UpdatePromptTest::listWith(const QString &version, int build, const QString &path, const QString &digest) const
{
    // The first entry is for another platform and has a far higher version; choosing by version
    // alone would offer 99.0.0. "%1" stands twice, in the version and in the file name, and one
    // arg() fills both. The address and the digest go in together, so a percent sign in the
    // address is not taken for a placeholder.
    return QStringLiteral(R"([{"id":"korvane-windows","version":"99.0.0","buildNumber":1,"downloadUrl":"https://x/setup.exe"},)"
                          R"({"id":"korvane-linux","version":"%1","buildNumber":%2,"downloadUrl":"%3","fileName":"Korvane-%1.run","sha256":"%4"}])")
        .arg(version)
        .arg(build)
        .arg(server_->baseUrl().resolved(QUrl(path)).toString(), digest)
        .toUtf8();
}

// Leaves the prompt idle again. It expects a release to be on offer and fails by timeout if none
// is.
void UpdatePromptTest::askByHandAndSayLater(AppHarness &app)
{
    AppUpdateCheck check;
    check.setUpdates(app.container().updates());
    check.check();
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(app, "updateDialog"), 30000);
    app.click(app.find(QStringLiteral("updateLaterButton")));
    // Waits for the check to end, because another one started while it still runs would be
    // dropped.
    QTRY_VERIFY(!app.container().updates()->running());
}

void UpdatePromptTest::checks_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    // Each scene has its expected alert in both languages. A failure is made of a headline, an
    // empty line and the reason.
    const struct {
        const char *scene;
        const char *pt;
        const char *en;
    } rows[] = {
        {"same", "Já tem a versão mais recente do Korvane.", "You already have the latest version of Korvane."},
        {"older", "Já tem a versão mais recente do Korvane.", "You already have the latest version of Korvane."},
        {"malformed", "Não foi possível procurar atualizações.\n\nA lista de versões do serviço de atualizações não é JSON válido.",
         "Could not check for updates.\n\nThe update service's list of versions is not valid JSON."},
        {"windows-only", "Já tem a versão mais recente do Korvane.", "You already have the latest version of Korvane."},
    };
    // Four scenes in two languages make eight rows, named like "malformed-en".
    for (const auto &row : rows) {
        QTest::addRow("%s-pt", row.scene) << row.scene << "pt" << QString::fromUtf8(row.pt);
        QTest::addRow("%s-en", row.scene) << row.scene << "en" << QString::fromUtf8(row.en);
    }
}

// A manual check says what it found; the automatic one stays silent.
void UpdatePromptTest::checks()
{
    QFETCH(QString, scene);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    // Read from the running build, so the "same" scene holds whatever version is being tested.
    const InstalledVersion installed = InstalledVersion::current();
    const QString digest = sha256Hex(kInstaller);
    // "older" pairs version 0.0.1 with build 999: a high build number must not make an older
    // version count as newer. "malformed" breaks off in the middle of an entry, and the last scene
    // lists no release for this platform.
    if (scene == QLatin1String("same"))
        list_ = listWith(installed.version, installed.buildNumber, QStringLiteral("/installer.run"), digest);
    else if (scene == QLatin1String("older"))
        list_ = listWith(QStringLiteral("0.0.1"), 999, QStringLiteral("/installer.run"), digest);
    else if (scene == QLatin1String("malformed"))
        list_ = "[{\"id\": \"korvane-linux\", \"version\": ";
    else
        list_ = R"([{"id":"korvane-windows","version":"99.0.0","buildNumber":1,"downloadUrl":"https://x/setup.exe"}])";

    auto app = openWindow(language);
    QVERIFY(app);
    AppUpdatePrompt *updates = app->container().updates();

    // The false marks this as an automatic check. It comes first, while no alert is on screen, so
    // that a count of zero afterwards shows it stayed silent.
    QVERIFY(waitForFuture(updates->checkForAppUpdate(app->window(), false), 10000));
    QCOMPARE(app->container().alerts()->openCount(), 0);
    QCOMPARE(updates->phase(), AppUpdatePrompt::Idle);
    if (scene == QLatin1String("malformed")) {
        // Silent on screen, but still logged. Taking the messages empties the log, so the count at
        // the end of the test belongs to the manual check alone.
        const QStringList logged = UiMessages::take();
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(QStringLiteral("Verificação falhou")), qPrintable(logged.first()));
    }

    AppUpdateCheck check;
    check.setUpdates(updates);
    check.check();
    // The check made by hand answers later, so the alert is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(newestAlertMessage(*app), expected, 30000);
    QVERIFY(!popupShown(*app, "updateDialog"));
    // One request for each of the two checks. None goes to the installer, because nothing was
    // offered.
    QCOMPARE(server_->requestsTo("GET", QStringLiteral("/api/v1/downloads")).size(), 2);
    QVERIFY(server_->requestsTo("GET", QStringLiteral("/installer.run")).isEmpty());
    saveShot(*app, scene, language, 900);
    // The alert is closed before the wait for running() to turn false, so the test does not depend
    // on the check ending while its message is still open.
    QVERIFY(closeNewestAlert(*app));
    QTRY_VERIFY(!updates->running());
    // The manual check logs the same failure once more, in addition to showing it.
    if (scene == QLatin1String("malformed"))
        QCOMPARE(UiMessages::take().size(), 1);
}

void UpdatePromptTest::installs_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("details");

    // The reason shown under the headline of each failure. It is empty for "good", which returns
    // before any alert is compared.
    const struct {
        const char *scene;
        const char *pt;
        const char *en;
    } rows[] = {
        {"good", "", ""},
        {"wrong-digest",
         "O instalador transferido não corresponde ao resumo SHA-256 publicado: foi apagado e nada foi instalado.",
         "The downloaded installer does not match its published SHA-256 digest: it was deleted and nothing was installed."},
        {"cut", "Transferência incompleta. Tente novamente.", "Download incomplete. Please try again."},
        {"redirect-to-http", "O endereço da atualização não é seguro: só são aceites endereços https.",
         "The update address is not safe: only https addresses are accepted."},
    };
    // Four scenes at three widths in two languages make 24 rows, so each dialog is seen narrow,
    // medium and wide.
    for (const auto &row : rows) {
        for (int width : {600, 900, 1280}) {
            QTest::addRow("%s-%d-pt", row.scene, width) << row.scene << "pt" << width << QString::fromUtf8(row.pt);
            QTest::addRow("%s-%d-en", row.scene, width) << row.scene << "en" << width << QString::fromUtf8(row.en);
        }
    }
}

// A newer release is offered; "Atualizar" downloads it and starts it only
// when it arrived whole with its digest, else says why.
void UpdatePromptTest::installs()
{
    QFETCH(QString, scene);
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(QString, details);
    const bool english = language == QLatin1String("en");
    const QString path = scene == QLatin1String("redirect-to-http") ? QStringLiteral("/to-http")
                                                                     : QStringLiteral("/installer.run");
    // 64 characters is the length of a SHA-256 in hex, so the entry has the right form and is
    // refused for not matching the file.
    const QString digest = scene == QLatin1String("wrong-digest") ? QString(64, QLatin1Char('0')) : sha256Hex(kInstaller);
    list_ = listWith(newerVersion(), 12, path, digest);
    const bool cut = scene == QLatin1String("cut");
    // Faults are set before the window opens and apply by method and path. This one breaks off the
    // installer's body; the version list is left alone, so the offer still appears.
    if (cut)
        server_->addFault(HttpFault::cutBody().on("GET", QStringLiteral("^/installer")));
    else // the download waits a moment, so its dialog can be seen
        server_->addFault(HttpFault::delay(1500).on("GET", QStringLiteral("^/(installer|to-http)")));

    auto app = openWindow(language, width);
    QVERIFY(app);
    AppUpdatePrompt *updates = app->container().updates();
    AppUpdateCheck check;
    check.setUpdates(updates);
    check.check();

    QTRY_VERIFY_WITH_TIMEOUT(popupShown(*app, "updateDialog"), 30000);
    QCOMPARE(app->read(QStringLiteral("updateDialogTitle"), "text").toString(),
             english ? QStringLiteral("New version available") : QStringLiteral("Nova versão disponível"));
    // The label is the version with the build in brackets, "9.1.0 (12)", and is also the form in
    // which a declined release is remembered.
    const QString label = newerVersion() + QStringLiteral(" (12)");
    const QString installed = InstalledVersion::current().text();
    QCOMPARE(app->read(QStringLiteral("updateDialogBody"), "text").toString(),
             english ? QStringLiteral("Korvane %1 is available. Installed: %2. The app closes to install it.").arg(label, installed)
                     : QStringLiteral("O Korvane %1 está disponível. Instalada: %2. A aplicação fecha para a instalar.")
                           .arg(label, installed));
    QCOMPARE(app->read(QStringLiteral("updateLaterButton"), "text").toString(),
             english ? QStringLiteral("Later") : QStringLiteral("Mais tarde"));
    QCOMPARE(app->read(QStringLiteral("updateInstallButton"), "text").toString(),
             english ? QStringLiteral("Update") : QStringLiteral("Atualizar"));
    saveShot(*app, QStringLiteral("offer"), language, width);

    // Filled from the signals, connected before the click, so that even a short phase is recorded.
    // Reading phase() afterwards would give only the last one.
    QList<double> progress;
    QList<AppUpdatePrompt::Phase> phases;
    connect(updates, &AppUpdatePrompt::progressChanged, this, [&] { progress.append(updates->progress()); });
    connect(updates, &AppUpdatePrompt::phaseChanged, this, [&] { phases.append(updates->phase()); });
    app->click(app->find(QStringLiteral("updateInstallButton")));
    // A download that is cut off is not delayed and its dialog may be gone before it can be looked
    // at, so these checks are left out for it.
    if (!cut) {
        QTRY_VERIFY(popupShown(*app, "downloadDialog"));
        QTRY_VERIFY(!popupShown(*app, "updateDialog"));
        QCOMPARE(app->read(QStringLiteral("downloadDialogTitle"), "text").toString(),
                 english ? QStringLiteral("Downloading update…") : QStringLiteral("A transferir a atualização…"));
        // No answer yet: no percentage.
        QCOMPARE(app->read(QStringLiteral("downloadPercent"), "text").toString(), QString());
        // A popup's opened property turns true only when its entry animation is over, while
        // popupShown() may already be true during it.
        if (scene == QLatin1String("good")) {
            // The bar moves until the download ends, so the window never
            // settles: the shot is taken once the dialog is fully in, and
            // must still show it.
            QTRY_VERIFY(std::ranges::any_of(app->window()->findChildren<QObject *>(QStringLiteral("downloadDialog")),
                                            [](QObject *d) { return d->property("opened").toBool(); }));
            const QImage image = app->window()->grabWindow();
            // Checked after the grab and before saving: if the dialog had closed in the meantime,
            // the picture would show something else.
            QVERIFY(popupShown(*app, "downloadDialog"));
            QVERIFY(!image.isNull());
            QVERIFY(image.save(QDir(folder_).filePath(QStringLiteral("update-downloading-%1-%2.png").arg(width).arg(language))));
        }
    }

    // Looks in the recorded phases for a return to Idle after the click, so the end is found even
    // if it came before this line.
    QTRY_VERIFY_WITH_TIMEOUT(phases.contains(AppUpdatePrompt::Idle), 30000);
    QCOMPARE(phases.first(), AppUpdatePrompt::Downloading);
    // The file name comes from the list's fileName, placed in the download folder given in the
    // options.
    const QString target = QDir(downloads_->path()).filePath(QStringLiteral("Korvane-%1.run").arg(newerVersion()));
    if (scene == QLatin1String("good")) {
        // Compares the whole list, so the installer must have been started exactly once and from
        // this path.
        QCOMPARE(launcher_->started, QStringList{target});
        QCOMPARE(launcher_->ended, 1);
        QVERIFY(!progress.isEmpty());
        // The last step of the bar has to be reported too, not just some progress along the way.
        QVERIFY(progress.contains(1.0));
        QTRY_VERIFY(!updates->running());
        QCOMPARE(app->container().alerts()->openCount(), 0);
        return;
    }
    // In each failed scene nothing may be started and the app may not be told to end.
    QVERIFY(launcher_->started.isEmpty());
    QCOMPARE(launcher_->ended, 0);
    // Hidden files are counted as well, so a partial download left under a dotted name would also
    // fail the test.
    QVERIFY(QDir(downloads_->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QTRY_COMPARE(newestAlertMessage(*app),
                 (english ? QStringLiteral("Could not install the update.") : QStringLiteral("Não foi possível instalar a atualização."))
                     + QStringLiteral("\n\n") + details);
    QTRY_VERIFY(!popupShown(*app, "downloadDialog"));
    saveShot(*app, scene, language, width);
    // As in checks(), the alert is closed first and the end of the run awaited after it.
    QVERIFY(closeNewestAlert(*app));
    QTRY_VERIFY(!updates->running());
}

// Follows one release through being put off, checked again automatically, replaced by a later
// build and asked for by hand. Each step relies on the label the step before it left behind.
void UpdatePromptTest::declinedReleaseStaysQuietUntilAskedByHand()
{
    list_ = listWith(newerVersion(), 12, QStringLiteral("/installer.run"), sha256Hex(kInstaller));
    auto app = openWindow(QStringLiteral("pt"));
    QVERIFY(app);
    AppUpdatePrompt *updates = app->container().updates();

    // The result is not waited for here, since the check goes on until the question is answered;
    // the dialog is awaited instead.
    updates->check(app->window(), false);
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(*app, "updateDialog"), 30000);
    app->click(app->find(QStringLiteral("updateLaterButton")));
    QTRY_VERIFY(!updates->running());
    // Only this label keeps the release quiet, and it includes the build, which is why build 13 is
    // offered further down.
    QCOMPARE(updates->declinedReleaseLabel(), newerVersion() + QStringLiteral(" (12)"));
    QTRY_VERIFY(!popupShown(*app, "updateDialog"));

    // The automatic check asks the service and says nothing about that release.
    QVERIFY(waitForFuture(updates->checkForAppUpdate(app->window(), false), 10000));
    // The second request shows that the automatic check really ran and was not skipped.
    QCOMPARE(server_->requestsTo("GET", QStringLiteral("/api/v1/downloads")).size(), 2);
    QVERIFY(!popupShown(*app, "updateDialog"));

    // A later build of it is offered again; so is the same one on request.
    list_ = listWith(newerVersion(), 13, QStringLiteral("/installer.run"), sha256Hex(kInstaller));
    updates->check(app->window(), false);
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(*app, "updateDialog"), 30000);
    // Escape counts as putting the release off, just like the button: the label moves on to build
    // 13.
    QTest::keyClick(app->window(), Qt::Key_Escape);
    QTRY_VERIFY(!updates->running());
    QCOMPARE(updates->declinedReleaseLabel(), newerVersion() + QStringLiteral(" (13)"));

    // The list still offers build 13, which has just been declined, so this passes only if a check
    // by hand ignores the label.
    askByHandAndSayLater(*app);
    QVERIFY(server_->requestsTo("GET", QStringLiteral("/installer.run")).isEmpty());
}

// A manual check while the automatic one waits for the service starts no
// second one, and says so.
void UpdatePromptTest::secondCheckWhileOneRunsIsDropped()
{
    list_ = listWith(newerVersion(), 12, QStringLiteral("/installer.run"), sha256Hex(kInstaller));
    // Holds back the version list for a second and a half, so the first check is still waiting
    // when the second is made.
    server_->addFault(HttpFault::delay(1500).on("GET", QStringLiteral("^/api/")));
    auto app = openWindow(QStringLiteral("pt"));
    QVERIFY(app);
    AppUpdatePrompt *updates = app->container().updates();

    const QFuture<void> first = updates->checkForAppUpdate(app->window(), false);
    AppUpdateCheck check;
    check.setUpdates(updates);
    // This object did not start the check, yet it reports it: the running state is the prompt's
    // and is shared by whatever is attached to it.
    QVERIFY(check.running());
    check.check();
    // Compared without waiting, so the message has to be on screen by the time check() returns.
    QCOMPARE(newestAlertMessage(*app), QStringLiteral("A procura de atualizações já está em curso."));
    QVERIFY(closeNewestAlert(*app));
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(*app, "updateDialog"), 30000);
    // A single request shows that the second check was dropped and not queued behind the first.
    QCOMPARE(server_->requestsTo("GET", QStringLiteral("/api/v1/downloads")).size(), 1);
    // The future stays open while the question is on screen and finishes once it has been
    // answered.
    QVERIFY(!first.isFinished());
    app->click(app->find(QStringLiteral("updateLaterButton")));
    QVERIFY(waitForFuture(first, 5000));
    QCOMPARE(app->container().alerts()->openCount(), 0);
}

// What an automatic check finds is asked only of a signed-in user who may
// change settings, and never while a sale is being rung up.
void UpdatePromptTest::automaticOfferWaitsForAManagerAndTheSale()
{
    list_ = listWith(newerVersion(), 12, QStringLiteral("/installer.run"), sha256Hex(kInstaller));
    // This role may sell and nothing else, so it lacks the right to change settings that an
    // automatic offer asks for.
    const QString sellerId = shop_->addUser(QStringLiteral("Rui Caixa"),
                                            shop_->addRole(QStringLiteral("Caixa"), {QStringLiteral("sales.create")}));
    auto app = openWindow(QStringLiteral("pt"), 900, false);
    QVERIFY(app);
    ProviderContainer &container = app->container();
    AppUpdatePrompt *updates = container.updates();
    // As the start page opens a session and goes on.
    const auto signIn = [&](const QString &userId, const QString &page) {
        // The session is stored before the sign-in, and the page is opened only once the
        // permissions are in, since they decide whether the offer may appear.
        shop_->storeSession(userId);
        container.session()->signIn(userId);
        QVERIFY(app->waitForPermissions());
        app->go(page);
    };

    // No one signed in: the release is held back.
    updates->check(app->window(), false);
    // waiting() means that a release was found and is held back. It is awaited before the dialog
    // is looked for, as its absence would prove nothing while the list is still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(updates->waiting(), 30000);
    QVERIFY(!popupShown(*app, "updateDialog"));

    // The cashier may not change settings: still held back.
    signIn(sellerId, QStringLiteral("/pos"));
    // Nothing signals that a dialog did not come, so a fixed pause gives a wrong one time to
    // appear.
    QTest::qWait(300);
    QVERIFY(updates->waiting());
    QVERIFY(!popupShown(*app, "updateDialog"));

    // A sale is being rung up when the administrator signs in.
    QObject till;
    // The object stands for the till that has the sale, and the same one is passed again to end
    // it. The sale is set before the administrator signs in, so the offer is never allowed for a
    // moment in between.
    container.setSaleInProgress(&till, true);
    signIn(adminId_, QStringLiteral("/dashboard"));
    QTest::qWait(300);
    QVERIFY(!popupShown(*app, "updateDialog"));

    // The sale ends: now the question.
    container.setSaleInProgress(&till, false);
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(*app, "updateDialog"), 30000);

    // A sale starts while it is shown: it goes away, declining nothing, and
    // comes back once the till is gone.
    {
        // Its sale is never ended by a call. The object is destroyed at the closing brace, and
        // that alone has to release the offer.
        QObject secondTill;
        container.setSaleInProgress(&secondTill, true);
        QTRY_VERIFY(!popupShown(*app, "updateDialog"));
        QVERIFY(updates->waiting());
        // Had the closing counted as "Later", the label would be set and the automatic offer would
        // not come back.
        QVERIFY(updates->declinedReleaseLabel().isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(popupShown(*app, "updateDialog"), 30000);

    // Signed out, back on the start page: held back again. Asked for by
    // hand, it is asked at once.
    container.signOut();
    QTRY_VERIFY(!popupShown(*app, "updateDialog"));
    QVERIFY(updates->waiting());
    // Works with no one signed in: the hold applies to automatic offers only.
    askByHandAndSayLater(*app);
    // One request in the whole test: the offer comes and goes, and is then asked for by hand, all
    // from the release found by the first check.
    QCOMPARE(server_->requestsTo("GET", QStringLiteral("/api/v1/downloads")).size(), 1);
    QVERIFY(server_->requestsTo("GET", QStringLiteral("/installer.run")).isEmpty());
}

QTEST_MAIN(UpdatePromptTest)
#include "test_update_prompt.moc"
