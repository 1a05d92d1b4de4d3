// The synchronisation page and the first-run recovery, driven through the
// window against the loopback Google server. Each computer is a data folder
// of its own with a secret store of its own; the browser is a small program
// that completes Google's consent. The shop's sales are recorded through the
// sales service, everything about Drive through the pages.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/database/document_number_service.h"
#include "core/network/bearer_client.h"
#include "core/network/browser_opener.h"
#include "core/network/google_drive_auth_service.h"
#include "core/security/services/installation_settings.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/oplog/operation_log_run.h"
#include "core/network/secure_storage.h"
#include "core/sync/vault_cipher.h"
#include "core/network/vault_secrets.h"
#include "core/utils/uuid.h"
#include "features/inventory/domain/inventory_ledger.h"
#include "features/sales/domain/complete_sale.h"
#include "features/onboarding/presentation/onboarding_page_model.h"
#include "features/synchronization/presentation/sync_records_model.h"
#include "l10n/app_wording.h"
#include "support/drive/future_wait.h"
#include "support/drive/loopback_google.h"
#include "support/drive/loopback_settings.h"
#include "support/replicated_rows.h"
#include "ui/support/offline_sync_background.h"
#include "ui/support/ui_test_support.h"

#include <QAccessible>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Upper limit in milliseconds, two minutes, for waits that include Google or Drive work.
// QTest::qWaitFor returns as soon as its condition holds, so a passing run does not pay this time;
// only a failing one does.
const int kDriveWait = 120000;

// One computer of the shop: its own database file, its own secret store and
// its own installation settings file.
struct Computer {
    // The parts of one computer. Tests build one of these per machine and open an AppHarness on
    // its shop, often several times in a row: a harness that goes out of scope and a new one on
    // the same Computer stand for closing and restarting the program.
    ShopFixture shop;
    TempFolder folder;
    // Declared before secrets because members are initialised in declaration order and secrets is
    // built from this store. Tests write or read this raw store with
    // SecureVaultSecrets::storageKey names, while program code goes through secrets with plain
    // names.
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<SecureVaultSecrets> secrets = std::make_shared<SecureVaultSecrets>(storage);

    // The program's background jobs on this computer, as start-up makes them:
    // the installation file's Google client and this computer's secret store.
    // Never online, so no automatic run gets in a test's way.
    std::shared_ptr<OfflineSyncBackground> background()
    {
        // The file is read at every call, so writeInstallation has to come before background(). A
        // computer that never wrote the file ends up without a Google client, which
        // onboardingWithoutGoogleClientSaysSo relies on.
        const InstallationSettings installation = InstallationSettings::load(installationFile());
        // The jobs get the same secrets object as the test, so a key or grant saved during
        // recovery can be checked in storage afterwards.
        auto jobs = std::make_shared<OfflineSyncBackground>(secrets);
        jobs->services.installationClientId = installation.googleClientId();
        jobs->services.installationClientSecret = installation.googleClientSecret();
        return jobs;
    }
    // Built from the name the program itself looks for, inside this computer's own folder, so two
    // computers in one test never read each other's installation.
    QString installationFile() const { return folder.file(QString::fromLatin1(InstallationSettings::kFileName)); }
    void writeInstallation(const QByteArray &text)
    {
        // WriteOnly replaces whatever the file held before. The byte count is compared because
        // write can return fewer bytes or -1; either way qFatal ends the whole test program, since
        // later checks on this computer would mean nothing.
        QFile file(installationFile());
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("the installation file could not be written");
    }

    // Google's addresses and the browser command as settings of this computer;
    // the client id too unless the installation's file is to give it.
    void pointAt(const LoopbackGoogle &google, bool withClientId = true)
    {
        // This only stores rows in the shop's settings. Sign-in does not follow them until use()
        // has read them back, or until the program reads them itself at the first run.
        const GoogleServiceSettings s = loopbackSettings(google);
        shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kAuthorizeUrlKey), s.authorizeUrl.toString());
        shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kTokenUrlKey), s.tokenUrl.toString());
        shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kUserinfoUrlKey), s.userinfoUrl.toString());
        shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kDriveApiUrlKey), s.driveApiUrl.toString());
        shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kDriveUploadUrlKey), s.driveUploadUrl.toString());
        shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kReachabilityUrlKey),
                        s.reachabilityUrl.toString());
        // Passing false leaves the key out altogether, so the only place a client id can come from
        // is the installation file. The three-computer test uses this to prove that a new computer
        // signs in with the file's client.
        if (withClientId)
            shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kClientIdKey), s.clientId);
        // The command is the small consent program named at build time, so no real browser opens
        // and the sign-in finishes without anyone at the keyboard.
        shop.setSetting(QString::fromLatin1(GoogleServiceSettings::kBrowserCommandKey),
                        QStringLiteral(KORVANE_REDIRECT_BROWSER));
    }

    // Sign-in works with this computer's settings and secrets from now on.
    void use()
    {
        // GoogleDriveAuthService is one instance for the whole process, so this replaces the
        // previous computer's settings and secrets. Call it before opening the sync page, and
        // again whenever a test moves to another computer; otherwise the page would sign in with
        // the other one's grant.
        const InstallationSettings installation = InstallationSettings::load(installationFile());
        const Result<GoogleServiceSettings> settings = GoogleServiceSettings::read(
            *shop.db(), installation.googleClientId(), installation.googleClientSecret());
        // Refused settings are a mistake in the test's own setup, so the run ends here instead of
        // failing later with an unrelated message.
        if (settings.isFailure())
            qFatal("the Google settings of the computer are refused");
        GoogleDriveAuthService::instance().configure(secrets, settings.value(),
                                                     makeBrowserOpener(settings.value().browserCommand));
    }

    // Returns the stored JSON text unparsed. A missing row and an empty value both give an empty
    // string; hasSetting is the one that tells them apart.
    QString setting(const QString &key) const
    {
        const auto row = shop.db()->selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"),
                                                {key});
        return row ? row->at(0).toText() : QString();
    }
    bool hasSetting(const QString &key) const
    {
        return shop.db()->selectFirst(QStringLiteral("SELECT 1 FROM app_settings WHERE key = ?"), {key}).has_value();
    }
    // Takes the first row without checking that there is one, so the query must yield a row
    // whatever the data, as a COUNT without GROUP BY does.
    qint64 count(const QString &sql) const { return shop.db()->selectFirst(sql)->at(0).toInteger(); }
    // One line per sale with id, number, total and paid amount. Sorting by id makes the lists of
    // two computers comparable although the sales arrived in a different order on each.
    QStringList sales() const
    {
        QStringList out;
        for (const ResultRow &row : shop.db()->select(
                 QStringLiteral("SELECT id, document_number, total_minor, paid_minor FROM sales ORDER BY id")))
            out << row.text(u"id") + u'|' + row.text(u"document_number") + u'|'
                    + QString::number(row.integer(u"total_minor")) + u'|' + QString::number(row.integer(u"paid_minor"));
        return out;
    }
    // Every settings value, for checking that no secret is kept in the clear.
    QString allSettings() const
    {
        // Key and value of each row go into one text, so a single contains() finds a secret
        // wherever it was stored, including in a key name.
        QString out;
        for (const ResultRow &row : shop.db()->select(QStringLiteral("SELECT key, value_json FROM app_settings")))
            out += row.text(u"key") + u'=' + row.text(u"value_json") + u'\n';
        return out;
    }
};

// These ids are fixed because other data repeats them: the vault key's secret name is built from
// the company id, the switched-off binding spells out company-1, and the conflict rows point at
// prod-cafe.
const QString kCompany = QStringLiteral("company-1");
const QString kWarehouse = QStringLiteral("wh-main");
const QString kProduct = QStringLiteral("prod-cafe");

// The shop of the main computer: its administrator, a warehouse and a product.
QString seedMainShop(Computer &a)
{
    // The trade name matters later: the new computers pick this exact text in the list of the
    // account's shops. The function returns the administrator's id, which sales on the other
    // computers use too.
    a.shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const QString admin =
        a.shop.addUser(QStringLiteral("Ana Gomes"), a.shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    // Opens the shop with the administrator already signed in, so the harness can go straight to
    // the settings pages.
    a.shop.storeSession(admin);
    // A fixed moment for both creation and update, so the seeded rows do not depend on when the
    // test runs.
    const Timestamp t = Timestamp::fromSeconds(1765000000);
    AppDatabase &db = *a.shop.db();
    db.insert(db.warehouses(), WarehousesCompanion::insert(kWarehouse, t, t, QStringLiteral("device-abcd"), kCompany,
                                                           QStringLiteral("Loja"), QStringLiteral("A01")));
    auto p = ProductsCompanion::insert(kProduct, t, t, QStringLiteral("device-abcd"), kCompany,
                                       QStringLiteral("Café moído 250 g"));
    // The price is 25000 minor units for a quantity of 1000 thousandths. Stock is not tracked
    // because none of the tests enters any, yet they sell one, two and three pieces.
    p.saleMinor = qint64(25000);
    p.trackStock = false;
    // A built-in picture every computer has.
    p.imagePath = QStringLiteral("asset://assets/demo/products/grocery.png");
    db.insert(db.products(), p);
    return admin;
}

// Another shop of the same Google account, published by a computer of its own.
void publishOtherShop(LoopbackGoogle &google, const QString &accountId, const QString &name)
{
    Computer other;
    // The company row is written directly with only the columns it needs. Publishing depends on
    // the shop's own database, so a full seed like the main shop's is not required here.
    other.shop.db()->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name) "
                                            "VALUES ('company-other', 1, 1, 'device-other', ?)"),
                             {name});
    GoogleDriveSession session;
    session.accountId = accountId;
    session.email = QStringLiteral("dono@example.com");
    // The access token is issued by the loopback server itself, so this helper needs neither a
    // browser nor GoogleDriveAuthService and leaves the sign-in of the computer under test
    // untouched.
    session.client = std::make_shared<BearerClient>(google.issueAccessToken(accountId),
                                                    std::make_unique<QNetworkAccessManager>());
    session.driveApiUrl = google.driveApiUrl();
    session.driveUploadUrl = google.driveUploadUrl();
    TempFolder documents;
    auto registering = DriveVaultService(*other.shop.db(), session, other.secrets, documents.path(), Clock::system(),
                                         UuidGenerator::instance())
                           .registerShop(VaultCipher::newRecoveryKey());
    // Waiting with QTest::qWaitFor keeps the event loop turning, which the network replies need.
    // The function must not return earlier, because the database, the secrets and the documents
    // folder used by the registration are locals that go away with it.
    const bool settled = QTest::qWaitFor([&] { return registering.isFinished(); }, kDriveWait);
    // Closed before the result is judged, so the connection is shut whether or not publishing
    // worked.
    session.client->close();
    if (!settled || !errorText(registering).isEmpty())
        qFatal("the other shop was not published: %s", qPrintable(errorText(registering)));
}

// A cash sale of one product, as the point of sale records it.
QString sell(Computer &c, const QString &deviceId, const QString &userId, qint64 quantityMilli)
{
    AppDatabase &db = *c.shop.db();
    // The same ledger and sale classes the program uses, with AlertRefresher::none() in place of
    // the stock alerts. Each call writes a complete sale into this computer's database without
    // opening a page.
    InventoryLedger ledger(db, AlertRefresher::none(), UuidGenerator::instance(), Clock::system());
    CompleteSaleInput input;
    input.companyId = kCompany;
    input.deviceId = deviceId;
    // The number is drawn for the given device, so each computer passes its own device id. That
    // lets two computers sell without contact and still meet later with distinct documents.
    input.documentNumber = DocumentNumberService(db, Clock::system()).next(kCompany, deviceId, QStringLiteral("VEN"), QStringLiteral("sale"));
    input.lines.push_back({kProduct, QStringLiteral("Café moído 250 g"), quantityMilli, 25000});
    // Paid in cash to the exact total: 2000 thousandths at 25000 give 25000 * 2000 / 1000 = 50000.
    // Multiplying before dividing keeps fractions of a piece; 1500 gives 37500, where dividing
    // first would lose the half.
    input.payments.push_back({QStringLiteral("cash"), 25000 * quantityMilli / 1000, std::nullopt});
    input.userId = userId;
    input.warehouseId = kWarehouse;
    const Result<QString> sold = CompleteSale(db, UuidGenerator::instance(), ledger, Clock::system()).call(input);
    // A refused sale would make the later sales counts wrong for a reason unrelated to
    // synchronisation, so the program stops with the refusal's own message.
    if (sold.isFailure())
        qFatal("the sale was refused: %s", qPrintable(sold.failure().message()));
    return sold.value();
}

// Clicks the page's main button and waits for the synchronisation to end
// with a new "sync.last_success".
bool synchronizeThroughPage(AppHarness &app, Computer &c)
{
    // Only a warning: an alert left over from an earlier step explains a click that has no effect,
    // and the text shows up in the test log.
    if (!newestAlertMessage(app).isEmpty())
        qWarning("an alert is open before synchronising: %s", qPrintable(newestAlertMessage(app)));
    // Read before the click, so the end of this run shows as a change of the record. On a computer
    // that never synchronised it is empty, and the first record counts as the change.
    const QString before = c.setting(QStringLiteral("sync.last_success"));
    QQuickItem *button = app.find(QStringLiteral("syncMainButton"));
    // The page may still be signing in or finishing an earlier run with the button disabled, and a
    // click would then do nothing.
    if (!button || !QTest::qWaitFor([&] { return app.read(QStringLiteral("syncMainButton"), "enabled").toBool(); },
                                    kDriveWait))
        return false;
    scrollIntoView(button);
    app.click(button);
    // Both conditions are needed. Right after the click the page may not be busy yet, so that
    // alone could end the wait too early; the new record alone could be seen while the page is
    // still finishing. A failed run writes no new success, so this then waits the full limit and
    // returns false.
    const bool done = QTest::qWaitFor(
        [&] {
            return !app.read(QStringLiteral("SyncPage"), "busy").toBool()
                && c.setting(QStringLiteral("sync.last_success")) != before;
        },
        kDriveWait);
    if (!done)
        qWarning("no synchronisation: %s / %s", qPrintable(newestAlertMessage(app)),
                 qPrintable(app.read(QStringLiteral("syncStatusMessage"), "text").toString()));
    return done;
}

// Returns the outcome instead of asserting, so the caller's QVERIFY fails in its own function and
// stops it there.
bool waitConnected(AppHarness &app)
{
    return QTest::qWaitFor([&] { return app.read(QStringLiteral("SyncPage"), "connected").toBool(); }, kDriveWait);
}

// The computer's sync page, once its silent sign-in has given a session.
void openConnectedSyncPage(AppHarness &app, Computer &c)
{
    // Configured before navigating, because the page looks for a stored session when it opens. The
    // computer must already hold a grant, from an earlier sign-in or from storeGrant. A failing
    // QVERIFY in here returns only from this helper, so callers check QTest::currentTestFailed()
    // and leave on their own.
    c.use();
    app.go(QStringLiteral("/settings/sync"));
    QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
    QVERIFY(waitConnected(app));
}

// Waits until the item exists and is visible, then looks it up again, since the page may have
// created it only during the wait. A failure marks the test as failed but returns only from this
// function; the caller's next statement still runs.
void clickNamed(AppHarness &app, const QString &objectName)
{
    QVERIFY2(QTest::qWaitFor([&] { return app.find(objectName) && app.find(objectName)->isVisible(); }, 30000),
             qPrintable(objectName));
    QQuickItem *item = app.find(objectName);
    // The click goes to a position in the window, so an item further down a scrolling page has to
    // be brought into view first.
    scrollIntoView(item);
    app.click(item);
}

// The first run of a new computer: "Recuperar da minha Conta Google", the
// shop picked by name when the account keeps several, the key typed into the
// dialog, and the restart the recovery ends with.
void recoverAtOnboarding(AppHarness &app, const QString &key, bool *restarted, const QString &shopName = {})
{
    // The caller passes *restarted as false and keeps the variable alive as long as the harness,
    // because the restart handler holds the pointer. An empty shopName means the account keeps one
    // shop and no list is expected.
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
    // Replaces the program's restart with a flag; the test process has to survive to look at what
    // the recovery left behind.
    app.container().setRestartHandler([restarted] { *restarted = true; });
    clickNamed(app, QStringLiteral("recoverFromDriveButton"));
    if (!shopName.isEmpty()) {
        QVERIFY2(QTest::qWaitFor([&] { return popupShown(app, "driveStoreDialog"); }, kDriveWait),
                 qPrintable(newestAlertMessage(app)));
        // The loop goes on after a match so that the detail line is checked on every option, not
        // just on those before the wanted shop. If no option carries the name, the check after the
        // loop reports it.
        QQuickItem *option = nullptr;
        for (QQuickItem *item : app.findAll(QStringLiteral("driveStoreOption_"))) {
            if (item->property("text").toString() == shopName)
                option = item;
            // Beside each name, what tells two shops of one name apart.
            QVERIFY2(item->property("detail").toString().startsWith(QStringLiteral("No Drive desde ")),
                     qPrintable(item->property("detail").toString()));
        }
        QVERIFY2(option, qPrintable(shopName));
        app.click(option);
    }
    // This dialog follows Google work, hence the long limit. When it never comes, the newest alert
    // is printed, because that is where the page says why the recovery stopped.
    QVERIFY2(QTest::qWaitFor([&] { return popupShown(app, "recoveryKeyDialog"); }, kDriveWait),
             qPrintable(newestAlertMessage(app)));
    retype(app, QStringLiteral("recoveryKeyField"), key);
    clickNamed(app, QStringLiteral("recoveryKeySubmit"));
    // The restart request is the last step of a recovery, so once the flag is set the database,
    // the settings and the stored key can be compared.
    QVERIFY2(QTest::qWaitFor([&] { return *restarted; }, kDriveWait), qPrintable(newestAlertMessage(app)));
}

// What a screen reader is told about an item.
QString accessibleText(AppHarness &app, const QString &objectName, QAccessible::Text which)
{
    // Qt gives no interface for a null object, so an item that is not on the page yields an empty
    // string and the caller's comparison fails with a readable difference.
    QAccessibleInterface *item = QAccessible::queryAccessibleInterface(app.find(objectName));
    return item ? item->text(which) : QString();
}

// A stored Google grant, so the page finds a session when it opens.
void storeGrant(Computer &c, LoopbackGoogle &google, const QString &account = QStringLiteral("account-1"))
{
    // The JSON form of a finished sign-in, saved under the name "oauth". The client id is the
    // server's own, the one pointAt puts in the settings. arg with three values replaces all
    // markers in one pass, so a percent sign inside a token is not read as a marker. The write is
    // waited for, since the page may look right after.
    c.secrets
        ->write(QStringLiteral("oauth"),
                QStringLiteral("{\"refreshToken\":\"%1\",\"clientId\":\"%2\",\"accountId\":\"%3\"}")
                    .arg(google.issueRefreshToken(account), google.clientId(), account))
        .waitForFinished();
}

} // namespace

// All tests share one loopback server, so files, tokens and faults on it last from one test to the
// next. Tests that need an untouched Drive therefore use an account id of their own, and those
// that leave faults behind clear them. Computers are local to each test, so databases and secret
// stores start empty.
class SyncPageTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function and each data row, and puts back the default consent after a
    // test that signed in with another account. It does not remove faults or files from the
    // server.
    void init() { google_.setConsent({}); }
    void shopAcrossThreeComputers();
    void operationLogShopJoinsWithTheKeyItsPageShows();
    void cancellingTheNewShopKeyLeavesTheShopUnbound();
    void keyDialogRefusesAKeyCutShortAndAcceptsOneWithBlanks();
    void disabledBindingStaysLocalWithoutAskingGoogle();
    void offlineOnlySaysSoAndRecordsNothing();
    void installationWithoutGoogleClientSaysSo();
    void onboardingWithoutGoogleClientSaysSo();
    void onboardingSaysWhatHappenedAndWhatToDo();
    void conflictsAreNamed();
    void recordedOutcomesInWords_data();
    void recordedOutcomesInWords();
    void driveTextsReachEnglish_data();
    void driveTextsReachEnglish();

private:
    // Started once in initTestCase and kept for the whole class; its addresses are copied into
    // each computer's settings by pointAt, so it has to be running before that.
    LoopbackGoogle google_;
};

void SyncPageTest::initTestCase()
{
    // A failure in this function keeps Qt Test from running any of the test functions, which suits
    // a missing server: every test reads its addresses or its request log.
    initUiTestEnvironment();
    QVERIFY(google_.start());
}

void SyncPageTest::shopAcrossThreeComputers()
{
    // The blocks below must run in this order. A creates the vault, B joins with the first key, A
    // replaces the key, B recovers from that, and C starts with the second key; each step needs
    // what the one before left on the server and in the stores.
    Computer a, b, c;
    const QString admin = seedMainShop(a);
    sell(a, QStringLiteral("aaaa0001-device"), admin, 1000);
    a.pointAt(google_);
    // The new computers have only their data folder: Google's client comes
    // from the installation's file (the addresses stand in for Google's own).
    for (Computer *x : {&b, &c}) {
        // No client id goes into the settings here, and the file written next holds nothing but
        // that id, so a successful sign-in shows the two sources are combined.
        x->pointAt(google_, false);
        x->writeInstallation("googleClientId=" + google_.clientId().toUtf8() + "\n");
    }
    // The account keeps a second shop, so the new computers pick theirs by name.
    publishOtherShop(google_, QStringLiteral("account-1"), QStringLiteral("Loja do Bairro"));
    // The raw store name of this shop's vault key for the default account. It depends only on
    // company and account, so the same name is looked up in the separate stores of A, B and C.
    const QString keyName =
        SecureVaultSecrets::storageKey(DriveVaultService::keySecretName(kCompany, QStringLiteral("account-1")));

    // A: the shop goes to Drive under a key shown before anything is written.
    QString key;
    {
        // The page's own clock, an hour ahead: what the page writes carries its time.
        FixedClock pageClock(Timestamp::fromMicros(Timestamp::nowUtc().micros() + qint64(3600) * 1000 * 1000));
        // The harness keeps a pointer to the clock, so the clock is declared first and outlives
        // it. The offset is widened to qint64 because 3600 * 1000 * 1000 is 3,600,000,000
        // microseconds, more than a 32-bit int can hold.
        AppHarness app(a.shop, {}, &pageClock);
        a.use();
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        QCOMPARE(app.read(QStringLiteral("syncStateTitle"), "text").toString(), QStringLiteral("Modo local"));
        clickNamed(app, QStringLiteral("syncMainButton"));
        QVERIFY2(QTest::qWaitFor([&] { return popupShown(app, "newShopKeyDialog"); }, kDriveWait),
                 qPrintable(newestAlertMessage(app)));
        key = app.read(QStringLiteral("newShopKeyField"), "text").toString();
        // Normalising changes nothing, so the key is shown in the exact form that is stored and
        // compared below.
        QCOMPARE(VaultCipher::normalizeKey(key), key);
        // A screen reader reads the key out in groups of four.
        QCOMPARE(accessibleText(app, QStringLiteral("newShopKeyField"), QAccessible::Name),
                 QStringLiteral("Chave de recuperação"));
        // The description equals the key once its blanks are removed, and its first group equals
        // the first four characters; together they show that the grouping neither drops nor
        // changes anything.
        QCOMPARE(accessibleText(app, QStringLiteral("newShopKeyField"), QAccessible::Description).remove(QLatin1Char(' ')),
                 key);
        QCOMPARE(accessibleText(app, QStringLiteral("newShopKeyField"), QAccessible::Description).section(QLatin1Char(' '), 0, 0),
                 key.left(4));
        clickNamed(app, QStringLiteral("newShopKeyContinue"));
        // The presence of the record is enough here because A has never synchronised. The busy
        // check after it is still needed, since the titles and texts compared next are settled
        // only when the run has ended.
        QVERIFY(QTest::qWaitFor([&] { return a.hasSetting(QStringLiteral("sync.last_success")); }, kDriveWait));
        QTRY_VERIFY_WITH_TIMEOUT(!app.read(QStringLiteral("SyncPage"), "busy").toBool(), kDriveWait);
        QCOMPARE(app.read(QStringLiteral("syncStateTitle"), "text").toString(),
                 QStringLiteral("Google Drive conectado"));
        QCOMPARE(app.read(QStringLiteral("syncEmail"), "text").toString(), QStringLiteral("dono@example.com"));
        QVERIFY(app.read(QStringLiteral("syncLastSuccess"), "text").toString().startsWith(
            QStringLiteral("Última sincronização: ")));
        const auto binding = DriveVaultService::binding(*a.shop.db());
        QVERIFY(binding);
        QCOMPARE(binding->value(u"enabled"), JsonValue(true));
        // Compared as text, so the order of the two fields counts as well as their values.
        QCOMPARE(a.setting(QStringLiteral("sync.google_drive")),
                 QStringLiteral("{\"connected\":true,\"email\":\"dono@example.com\"}"));
        QCOMPARE(a.storage->value(keyName), key);
        // Formatted in UTC with milliseconds, like the time inside the record. The clock stands
        // still, so reading it now gives the same moment as when the page wrote the success.
        const QString pageTime =
            QDateTime::fromMSecsSinceEpoch(pageClock.nowUtc().millis(), Qt::UTC).toString(Qt::ISODateWithMs);
        QVERIFY2(a.setting(QStringLiteral("sync.last_success")).contains(pageTime),
                 qPrintable(a.setting(QStringLiteral("sync.last_success"))));
    }

    // B: a new computer joins the shop at its first run with the key, signing
    // in as its installation says and keeping what it gets in its own store.
    bool restarted = false;
    {
        // Opened on the database with the program's background jobs, because the first run takes
        // the Google client from those services. Tests on the sync page mostly open the harness on
        // the shop itself and call use() instead.
        AppHarness app(b.shop.db(), b.background());
        recoverAtOnboarding(app, key, &restarted, QStringLiteral("Mercearia Tembe"));
        if (QTest::currentTestFailed())
            return;
    }
    // Exactly one company: the account's other shop, Loja do Bairro, must not have come along.
    QCOMPARE(b.count(QStringLiteral("SELECT COUNT(*) FROM companies")), 1);
    QVERIFY(DriveVaultService::binding(*b.shop.db()));
    // Compared before B records anything of its own; after the next sale the two databases differ
    // until both have synchronised.
    QCOMPARE(replicatedRows(*b.shop.db()), replicatedRows(*a.shop.db()));
    QCOMPARE(b.storage->value(keyName), key);
    // B's settings hold no client id, so finding it inside the saved grant proves that the sign-in
    // took it from the installation file.
    QVERIFY(b.storage->value(SecureVaultSecrets::storageKey(QStringLiteral("oauth"))).contains(google_.clientId()));

    // B and A sell; each synchronises from its page and both end the same.
    sell(b, QStringLiteral("bbbb0002-device"), admin, 2000);
    // B never created this user; the id comes from A's seed. The session is stored only now, after
    // the join has brought the shop's data, so the sync page opens as the same administrator.
    b.shop.storeSession(admin);
    {
        AppHarness app(b.shop);
        openConnectedSyncPage(app, b);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(synchronizeThroughPage(app, b));
        QVERIFY(app.read(QStringLiteral("syncStatusMessage"), "text").toString().startsWith(QStringLiteral("Concluído: ")));

        // Google's token service fails for a moment: it is said to be
        // temporary, the session stays, and no Drive request goes out
        // without a fresh token.
        google_.http().clearLog();
        // Only the token endpoint fails, so the press stops while renewing the session. The
        // request log was emptied just before, so the empty Drive and upload lists below speak for
        // this press alone.
        google_.http().addFault(HttpFault::withStatus(502, "Bad Gateway").on("POST", QStringLiteral("^/token$")));
        clickNamed(app, QStringLiteral("syncMainButton"));
        QVERIFY(QTest::qWaitFor([&] { return !newestAlertMessage(app).isEmpty(); }, kDriveWait));
        const QString temporary =
            QString::fromUtf8(kGoogleUnavailableMessage).arg(QStringLiteral("resposta HTTP 502"));
        // An alert is built as a headline, a blank line and the reason; the same reason appears
        // after another lead-in in the status line below.
        QCOMPARE(newestAlertMessage(app), QStringLiteral("Não foi possível sincronizar.\n\n") + temporary);
        QVERIFY(closeNewestAlert(app));
        QVERIFY(google_.http().requestsTo({}, QStringLiteral("/drive/")).isEmpty());
        QVERIFY(google_.http().requestsTo({}, QStringLiteral("/upload/")).isEmpty());
        // The alert can open before the page has finished its run, so the status text is read only
        // after busy has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!app.read(QStringLiteral("SyncPage"), "busy").toBool(), kDriveWait);
        // A failure of the server says nothing about the grant, so the page must not sign the user
        // out because of it.
        QVERIFY(app.read(QStringLiteral("SyncPage"), "connected").toBool());
        QCOMPARE(app.read(QStringLiteral("syncStatusMessage"), "text").toString(),
                 QStringLiteral("Sincronização não concluída: ") + temporary);

        // The next press succeeds: the failure line goes, and so does the
        // failure said under it.
        QVERIFY(synchronizeThroughPage(app, b));
        // The failure box follows the stored record, which may reach the page a moment after the
        // run ends, hence the retrying check.
        QTRY_VERIFY(!app.find(QStringLiteral("syncFailureBox"))->isVisible());
        QCOMPARE(app.read(QStringLiteral("syncStatusMessage"), "text").toString(),
                 QStringLiteral("Verificação concluída. Nenhuma alteração nova no dispositivo ou no Drive."));
        // A later automatic run fails: the old "Concluído" no longer stands under it.
        b.shop.setSetting(QStringLiteral("sync.last_failure"),
                          BackgroundSyncCoordinator::failureRecord({QStringLiteral("Erro de teste."), {}},
                                                                   QStringLiteral("2030-01-01T00:00:00.000Z"))
                              .toJsonText());
        // The failure was written straight to the settings, without any action on the page, so the
        // open page has to notice the change and drop its own status text without being reopened.
        QTRY_VERIFY(app.find(QStringLiteral("syncFailureBox"))->isVisible());
        QTRY_COMPARE(app.read(QStringLiteral("syncStatusMessage"), "text").toString(), QString());
        QVERIFY(!app.find(QStringLiteral("syncStatusMessage"))->isVisible());
    }
    // Declared outside the block because B types this key into its dialog later and C recovers
    // with it.
    QString newKey;
    {
        AppHarness app(a.shop);
        // No browser is needed this time: A's grant was saved during its first sign-in, and the
        // new harness finds it in the same secret store.
        openConnectedSyncPage(app, a);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(synchronizeThroughPage(app, a));
        // A has B's sale beside its own.
        QCOMPARE(a.sales().size(), 2);

        // A replaces the key after a warning and shows the new one.
        clickNamed(app, QStringLiteral("syncRotateKeyButton"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "rotateKeyDialog"); }, 30000));
        clickNamed(app, QStringLiteral("rotateKeyConfirm"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "recoveryKeyShowDialog"); }, kDriveWait));
        newKey = app.read(QStringLiteral("recoveryKeyShown"), "text").toString();
        // If the same key came back, the following blocks could not show that B is locked out and
        // let in again.
        QVERIFY(newKey != key);
        QCOMPARE(accessibleText(app, QStringLiteral("recoveryKeyShown"), QAccessible::Name),
                 QStringLiteral("Chave de recuperação"));
        QCOMPARE(accessibleText(app, QStringLiteral("recoveryKeyShown"), QAccessible::Description).remove(QLatin1Char(' ')),
                 newKey);
        // The replacement key must also be in normal form, since it is typed and compared later
        // exactly as read here.
        QCOMPARE(VaultCipher::normalizeKey(newKey), newKey);
        clickNamed(app, QStringLiteral("recoveryKeyClose"));
        QTRY_VERIFY(!popupShown(app, "recoveryKeyShowDialog"));
        QCOMPARE(app.read(QStringLiteral("syncStatusMessage"), "text").toString(),
                 QStringLiteral("Nova chave gerada e loja republicada no Drive."));
    }

    // B: its old key no longer opens the vault; it says so, then goes on with the new key.
    {
        AppHarness app(b.shop);
        openConnectedSyncPage(app, b);
        if (QTest::currentTestFailed())
            return;
        // Not done through synchronizeThroughPage, which waits for a new success: this run has to
        // fail, so the alert is what ends the wait.
        clickNamed(app, QStringLiteral("syncMainButton"));
        QVERIFY(QTest::qWaitFor([&] { return !newestAlertMessage(app).isEmpty(); }, kDriveWait));
        const QString changed = QStringLiteral(
            "A chave desta loja foi alterada noutro aparelho. Em Sincronização → Atualizar chave, introduza a nova chave.");
        QCOMPARE(newestAlertMessage(app), QStringLiteral("Não foi possível sincronizar.\n\n") + changed);
        QVERIFY(closeNewestAlert(app));
        // The reason is kept in two places: the recorded last attempt, which outlives the page,
        // and the status line of this visit.
        QTRY_COMPARE(app.read(QStringLiteral("syncLastFailure"), "text").toString(),
                     QStringLiteral("Última tentativa falhou: ") + changed);
        QCOMPARE(app.read(QStringLiteral("syncStatusMessage"), "text").toString(),
                 QStringLiteral("Sincronização não concluída: ") + changed);

        clickNamed(app, QStringLiteral("syncUpdateKeyButton"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "recoveryKeyDialog"); }, 30000));
        retype(app, QStringLiteral("recoveryKeyField"), newKey);
        clickNamed(app, QStringLiteral("recoveryKeySubmit"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return newestAlertMessage(app)
                    == QStringLiteral("Chave atualizada. A sincronização automática foi retomada.");
            },
            kDriveWait));
        // Read before the alert is closed. No button is pressed afterwards, so the next success
        // comes from a run the page starts on its own after the key was updated, and it is
        // recognised by this value changing.
        const QString before = b.setting(QStringLiteral("sync.last_success"));
        QVERIFY(closeNewestAlert(app));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !app.read(QStringLiteral("SyncPage"), "busy").toBool()
                    && b.setting(QStringLiteral("sync.last_success")) != before;
            },
            kDriveWait));
        // The success also removes the recorded failure, so the old key message cannot return the
        // next time the page opens.
        QVERIFY(!b.hasSetting(QStringLiteral("sync.last_failure")));
        QTRY_VERIFY(!app.find(QStringLiteral("syncFailureBox"))->isVisible());
    }
    // Both computers now hold the same sales.
    QCOMPARE(b.sales(), a.sales());
    // A third sale, which only B and the vault will have, sent under the new key. It gives C
    // something that was published after the key was replaced.
    sell(b, QStringLiteral("bbbb0002-device"), admin, 3000);
    {
        AppHarness app(b.shop);
        openConnectedSyncPage(app, b);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(synchronizeThroughPage(app, b));
    }

    // C: a new computer restores the whole shop at its first run with the new key.
    restarted = false;
    {
        AppHarness app(c.shop.db(), c.background());
        recoverAtOnboarding(app, newKey, &restarted, QStringLiteral("Mercearia Tembe"));
        if (QTest::currentTestFailed())
            return;
    }
    // One sale from A and two from B, of 1000, 2000 and 3000 thousandths. The last one exists only
    // in what B sent after the replacement, so C has read changes from both sides of it.
    QCOMPARE(c.sales().size(), 3);
    // Compared with B, not A: A has not synchronised since B's third sale and still holds two.
    QCOMPARE(replicatedRows(*c.shop.db()), replicatedRows(*b.shop.db()));
    QCOMPARE(c.storage->value(keyName), newKey);

    // No key or grant is kept in the clear in any database.
    for (Computer *x : {&a, &b, &c}) {
        // The old key is searched for as well as the new one, because A and B have used both. The
        // grants are all refresh tokens the server issued for the account, not only the latest.
        const QString settings = x->allSettings();
        QVERIFY(!settings.contains(key));
        QVERIFY(!settings.contains(newKey));
        for (const QString &token : google_.refreshTokens(QStringLiteral("account-1")))
            QVERIFY(!settings.contains(token));
    }
}

// The background run of the operation log, as the program makes it at start-up.
QFuture<bool> runBackgroundLog(Computer &c, const QString &account, LoopbackGoogle &google)
{
    // Builds the session directly from a token the server issues, so the run does not depend on
    // the page or on GoogleDriveAuthService. The key comes from the computer's own secrets, which
    // is what decides whether the log may run.
    GoogleDriveSession session;
    session.accountId = account;
    session.client = std::make_shared<BearerClient>(google.issueAccessToken(account), std::make_unique<QNetworkAccessManager>());
    session.driveApiUrl = google.driveApiUrl();
    session.driveUploadUrl = google.driveUploadUrl();
    auto documents = std::make_shared<TempFolder>();
    auto run = runOperationLog(*c.shop.db(), session, c.secrets, documents->path());
    // Waited for here because the documents folder is released on return. The future is handed
    // back so that a caller can read the error first and then the result: false where the log held
    // back, true where it ran.
    QTest::qWaitFor([&] { return run.isFinished(); }, kDriveWait);
    session.client->close();
    return run;
}

// A shop still on the operation log, whose key an older version made on its
// own: nothing goes to Drive until the owner has been shown the key and kept
// it ("Proteger a loja"); then its page shows that key, and a new computer
// types it at its first run to install the shop's copy, keeping the key for
// its own runs.
void SyncPageTest::operationLogShopJoinsWithTheKeyItsPageShows()
{
    // An account used by no other test, so an empty file list really means that nothing was ever
    // sent.
    LoopbackGoogle::Consent consent;
    consent.accountId = QStringLiteral("account-oplog");
    google_.setConsent(consent);
    Computer a, b;
    const QString admin = seedMainShop(a);
    for (Computer *x : {&a, &b})
        x->pointAt(google_);
    // Gives A a session without the browser; B gets none, so its first run has to go through the
    // consent.
    storeGrant(a, google_, consent.accountId);
    sell(a, QStringLiteral("aaaa0001-device"), admin, 1000);
    const QString keyName = SecureVaultSecrets::storageKey(DriveVaultService::keySecretName(kCompany, consent.accountId));
    const QString stored = VaultCipher::newRecoveryKey();
    // Written under the raw store name, as a key that exists without any sign that the owner has
    // seen it. That missing sign is what holds the first background run back.
    a.storage->write(keyName, stored).waitForFinished();
    {
        auto run = runBackgroundLog(a, consent.accountId, google_);
        // Holding back is not an error: no message, the result false, and nothing on the server.
        QCOMPARE(errorText(run), QString());
        QCOMPARE(run.result(), false);
        QVERIFY(google_.files(consent.accountId).isEmpty());
    }

    // The page says the shop is not protected; "Proteger a loja" shows the
    // key the log already has, and keeping it lets the log run.
    {
        AppHarness app(a.shop);
        openConnectedSyncPage(app, a);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(app.read(QStringLiteral("syncStateTitle"), "text").toString(), QStringLiteral("Loja não protegida"));
        QVERIFY(app.find(QStringLiteral("syncUnprotected"))->isVisible());
        QCOMPARE(app.read(QStringLiteral("syncMainButton"), "text").toString(), QStringLiteral("Proteger a loja"));
        clickNamed(app, QStringLiteral("syncMainButton"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "newShopKeyDialog"); }, kDriveWait));
        // The dialog must offer the key already in the store. A fresh one would not fit a log
        // already sealed under the stored key.
        QCOMPARE(app.read(QStringLiteral("newShopKeyField"), "text").toString(), stored);
        clickNamed(app, QStringLiteral("newShopKeyContinue"));
        QTRY_COMPARE(app.read(QStringLiteral("syncStateTitle"), "text").toString(), QStringLiteral("Google Drive conectado"));
        QCOMPARE(app.read(QStringLiteral("syncStatusMessage"), "text").toString(),
                 QStringLiteral("Chave guardada. A loja volta a sincronizar com o Google Drive."));
        // This setting is the shop's binding to the vault. Its absence shows that confirming the
        // key only released the operation log and did not move the shop.
        QVERIFY(!a.hasSetting(QStringLiteral("sync.drive_v2")));
    }
    {
        // The same call as before with nothing changed except the confirmation; now it reports
        // true and files appear.
        auto run = runBackgroundLog(a, consent.accountId, google_);
        QCOMPARE(errorText(run), QString());
        QCOMPARE(run.result(), true);
        QVERIFY(!google_.files(consent.accountId).isEmpty());
    }
    // Neither the dialog nor the run may have replaced the key.
    QCOMPARE(a.storage->value(keyName), stored);

    QString shown;
    {
        AppHarness app(a.shop);
        openConnectedSyncPage(app, a);
        if (QTest::currentTestFailed())
            return;
        clickNamed(app, QStringLiteral("syncShowKeyButton"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "recoveryKeyShowDialog"); }, kDriveWait));
        // Read while the dialog is open, because closing it empties the field, as checked just
        // below.
        shown = app.read(QStringLiteral("recoveryKeyShown"), "text").toString();
        clickNamed(app, QStringLiteral("recoveryKeyClose"));
        QTRY_VERIFY(!popupShown(app, "recoveryKeyShowDialog"));
        // Gone from the page once the dialog is closed.
        QCOMPARE(app.read(QStringLiteral("recoveryKeyShown"), "text").toString(), QString());
        // Showing the key binds nothing.
        QVERIFY(!a.hasSetting(QStringLiteral("sync.drive_v2")));
    }
    QCOMPARE(shown, stored);

    bool restarted = false;
    {
        AppHarness app(b.shop.db(), b.background());
        // No shop name is given, since this account keeps a single shop and the recovery goes
        // straight to the key.
        recoverAtOnboarding(app, shown, &restarted);
        if (QTest::currentTestFailed())
            return;
    }
    // The program starts again on the installed file.
    const auto installed = AppDatabase::openFile(b.shop.path());
    // Read from the file through a new connection, as a restarted program would. selectSingle on
    // both sides suits the one sale recorded on A.
    QCOMPARE(installed->selectSingle(QStringLiteral("SELECT document_number FROM sales")).at(0).toText(),
             a.shop.db()->selectSingle(QStringLiteral("SELECT document_number FROM sales")).at(0).toText());
    // The installed copy carries none of the sync settings of the computer that produced it, so B
    // starts without A's synchronisation state.
    QVERIFY(!installed->selectFirst(QStringLiteral("SELECT 1 FROM app_settings WHERE key LIKE 'sync.%'")));
    QCOMPARE(b.storage->value(keyName), stored);

    // "Sincronizar agora" on A says what moving to the vault does and asks
    // first; a cancel leaves the shop on the operation log.
    {
        AppHarness app(a.shop);
        openConnectedSyncPage(app, a);
        if (QTest::currentTestFailed())
            return;
        // Counted before the click, so any file created while the question is open would show
        // after the cancel.
        const int filesBefore = google_.files(consent.accountId).size();
        clickNamed(app, QStringLiteral("syncMainButton"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "vaultMoveDialog"); }, kDriveWait));
        QVERIFY(app.read(QStringLiteral("vaultMoveMessage"), "text").toString().contains(
            QStringLiteral("Os outros computadores da loja continuam no modo antigo")));
        clickNamed(app, QStringLiteral("vaultMoveCancel"));
        QTRY_VERIFY(!popupShown(app, "vaultMoveDialog"));
        // The page counts as busy while it asks, so the checks wait until the cancelled run has
        // been wound up.
        QTRY_VERIFY_WITH_TIMEOUT(!app.read(QStringLiteral("SyncPage"), "busy").toBool(), kDriveWait);
        QVERIFY(!a.hasSetting(QStringLiteral("sync.drive_v2")));
        QCOMPARE(google_.files(consent.accountId).size(), filesBefore);
        // A cancel is a choice of the user, so no alert may be open.
        QVERIFY(newestAlertMessage(app).isEmpty());

        // Confirmed: the shop goes to the vault under the key it already had.
        clickNamed(app, QStringLiteral("syncMainButton"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "vaultMoveDialog"); }, kDriveWait));
        clickNamed(app, QStringLiteral("vaultMoveConfirm"));
        QVERIFY2(QTest::qWaitFor([&] { return a.hasSetting(QStringLiteral("sync.last_success")); }, kDriveWait),
                 qPrintable(newestAlertMessage(app)));
        QTRY_VERIFY_WITH_TIMEOUT(!app.read(QStringLiteral("SyncPage"), "busy").toBool(), kDriveWait);
        // Read after the run has ended. The binding must exist and be enabled, while the key under
        // it stays the one B already keeps.
        const auto binding = DriveVaultService::binding(*a.shop.db());
        QVERIFY(binding);
        QCOMPARE(binding->value(u"enabled"), JsonValue(true));
        QCOMPARE(a.storage->value(keyName), stored);
    }
}

// Cancelling "Proteger a loja" binds nothing and makes no key: the page says
// the shop is not protected, and the background run after a restart seals
// and sends nothing.
void SyncPageTest::cancellingTheNewShopKeyLeavesTheShopUnbound()
{
    // A separate account again, because the shared server already holds files for the others.
    LoopbackGoogle::Consent consent;
    consent.accountId = QStringLiteral("account-cancel");
    google_.setConsent(consent);
    Computer a;
    const QString admin = seedMainShop(a);
    a.pointAt(google_);
    sell(a, QStringLiteral("aaaa0001-device"), admin, 1000);
    const int filesBefore = google_.files(consent.accountId).size();
    {
        // There is no stored grant, so openConnectedSyncPage would wait in vain; the click on the
        // main button starts the sign-in, and the key dialog follows it.
        AppHarness app(a.shop);
        a.use();
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        clickNamed(app, QStringLiteral("syncMainButton"));
        QVERIFY(QTest::qWaitFor([&] { return popupShown(app, "newShopKeyDialog"); }, kDriveWait));
        clickNamed(app, QStringLiteral("newShopKeyCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!app.read(QStringLiteral("SyncPage"), "busy").toBool(), kDriveWait);
        // The three records a finished or failed connection could leave: the vault binding, the
        // connected account and the last failure. None may exist after a cancel.
        QVERIFY(!a.hasSetting(QStringLiteral("sync.drive_v2")));
        QVERIFY(!a.hasSetting(QStringLiteral("sync.google_drive")));
        QVERIFY(!a.hasSetting(QStringLiteral("sync.last_failure")));
        QCOMPARE(google_.files(consent.accountId).size(), filesBefore);
        // The session stays; the page says nothing is protected yet.
        QVERIFY(app.read(QStringLiteral("SyncPage"), "connected").toBool());
        QTRY_COMPARE(app.read(QStringLiteral("syncStateTitle"), "text").toString(), QStringLiteral("Loja não protegida"));
        QCOMPARE(app.read(QStringLiteral("syncMainButton"), "text").toString(), QStringLiteral("Proteger a loja"));
        QVERIFY(newestAlertMessage(app).isEmpty());
    }
    // The program starts again: its background run makes no key and sends nothing.
    google_.http().clearLog();
    // The run gets a valid session, so only the missing key can keep it from sending. The request
    // log was emptied just before, which ties the empty lists below to this run.
    auto run = runBackgroundLog(a, consent.accountId, google_);
    QCOMPARE(errorText(run), QString());
    QCOMPARE(run.result(), false);
    QCOMPARE(google_.files(consent.accountId).size(), filesBefore);
    QVERIFY(google_.http().requestsTo({}, QStringLiteral("/drive/")).isEmpty());
    QVERIFY(google_.http().requestsTo({}, QStringLiteral("/upload/")).isEmpty());
    // An empty value means that nothing is stored under the key's name, so the key shown in the
    // cancelled dialog was not kept.
    QCOMPARE(a.storage->value(SecureVaultSecrets::storageKey(DriveVaultService::keySecretName(kCompany, consent.accountId))),
             QString());
    {
        AppHarness app(a.shop);
        // This works without a new consent because the sign-in before the cancel saved a grant;
        // the cancel gives up the key, not the session.
        openConnectedSyncPage(app, a);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(app.read(QStringLiteral("syncStateTitle"), "text").toString(), QStringLiteral("Loja não protegida"));
    }
}

// Drives the key dialog alone, on the first-run page and without any recovery, to check what it
// takes as a key and what it hands back in its answer property.
void SyncPageTest::keyDialogRefusesAKeyCutShortAndAcceptsOneWithBlanks()
{
    Computer b;
    b.pointAt(google_);
    AppHarness app(b.shop);
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
    QObject *dialog = nullptr;
    for (QObject *candidate : app.window()->findChildren<QObject *>(QStringLiteral("recoveryKeyDialog")))
        dialog = candidate;
    QVERIFY(dialog);
    // Calls the dialog's own QML function, whose parameter travels as a QVariant; a plain QString
    // argument would not match the signature.
    QMetaObject::invokeMethod(dialog, "ask", Q_ARG(QVariant, QStringLiteral("Ligar à loja existente")));
    QTRY_VERIFY(popupShown(app, "recoveryKeyDialog"));

    const QString key = VaultCipher::newRecoveryKey();
    // Two characters short, so the text looks like a key but cannot be one. The dialog has to stay
    // open with an error instead of returning it.
    retype(app, QStringLiteral("recoveryKeyField"), key.left(key.size() - 2));
    clickNamed(app, QStringLiteral("recoveryKeySubmit"));
    QTRY_COMPARE(app.read(QStringLiteral("recoveryKeyError"), "text").toString(),
                 QStringLiteral("Chave inválida. Copie a chave completa do computador principal."));
    QVERIFY(popupShown(app, "recoveryKeyDialog"));
    // The key press goes to the window and reaches whichever item has the focus, so the field is
    // focused first. Any typing has to clear the error, as it concerns the earlier text.
    app.find(QStringLiteral("recoveryKeyField"))->forceActiveFocus();
    QTest::keyClick(app.window(), Qt::Key_A);
    QTRY_VERIFY(!app.find(QStringLiteral("recoveryKeyError"))->isVisible());

    // Blanks and line breaks inside, and no final "=": still the key.
    QString spaced = key;
    spaced.chop(1);
    // Two blanks after the twentieth character, as a key copied from a message might have. The
    // answer compared below is the full key, with the blanks gone and the last character back.
    spaced.insert(20, QStringLiteral("  "));
    retype(app, QStringLiteral("recoveryKeyField"), spaced);
    clickNamed(app, QStringLiteral("recoveryKeySubmit"));
    QTRY_VERIFY(!popupShown(app, "recoveryKeyDialog"));
    QCOMPARE(dialog->property("answer").toString(), key);
}

// Opening the page must not start a silent sign-in when the stored binding says enabled is false,
// even though a usable grant exists.
void SyncPageTest::disabledBindingStaysLocalWithoutAskingGoogle()
{
    Computer a;
    seedMainShop(a);
    a.pointAt(google_);
    // A grant is stored, but the owner had switched sync off on this computer.
    storeGrant(a, google_);
    a.shop.setSetting(QStringLiteral("sync.drive_v2"),
                      QStringLiteral("{\"schema\":2,\"id\":\"c1\",\"companyId\":\"company-1\",\"companyName\":\"M\","
                                     "\"accountId\":\"account-1\",\"installationId\":\"i\",\"parent\":null,"
                                     "\"email\":\"dono@example.com\",\"enabled\":false,\"mode\":\"replica\"}"));
    AppHarness app(a.shop);
    a.use();
    // Counted before the page opens, so a request made during the opening itself would be noticed.
    const int requestsBefore = google_.http().requests().size();
    app.go(QStringLiteral("/settings/sync"));
    QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
    // A request that should not happen gives no signal to wait for, so the page gets 300
    // milliseconds in which a wrong one would reach the server.
    QTest::qWait(300);
    QCOMPARE(app.read(QStringLiteral("syncStateTitle"), "text").toString(), QStringLiteral("Modo local"));
    QCOMPARE(app.read(QStringLiteral("syncMainButton"), "text").toString(), QStringLiteral("Conectar e sincronizar"));
    QCOMPARE(google_.http().requests().size(), requestsBefore);
}

// Being offline is treated as a state and not as a failure: the page says so in its status line,
// opens no alert, records nothing and does not bind the shop.
void SyncPageTest::offlineOnlySaysSoAndRecordsNothing()
{
    Computer a;
    seedMainShop(a);
    a.pointAt(google_);
    storeGrant(a, google_);
    AppHarness app(a.shop);
    a.use();
    app.go(QStringLiteral("/settings/sync"));
    QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
    QVERIFY(waitConnected(app));
    // Added only after the session is there, so the sign-in is not disturbed and the run meets the
    // fault on the /discovery/ address, the first thing it needs from the network.
    google_.http().addFault(HttpFault::withStatus(503, {}, 1).on("GET", QStringLiteral("^/discovery/")));
    clickNamed(app, QStringLiteral("syncMainButton"));
    QTRY_COMPARE(app.read(QStringLiteral("syncStatusMessage"), "text").toString(),
                 QStringLiteral("Offline. As alterações continuam seguras e serão sincronizadas depois."));
    QVERIFY(!app.read(QStringLiteral("SyncPage"), "busy").toBool());
    QVERIFY(!a.hasSetting(QStringLiteral("sync.last_failure")));
    QVERIFY(!a.hasSetting(QStringLiteral("sync.drive_v2")));
    QVERIFY(newestAlertMessage(app).isEmpty());
    // The server is shared and init() resets only the consent, so a fault left over here could
    // reach the next test.
    google_.http().clearFaults();
}

// Without a client id anywhere, the page explains itself and disables both ways of starting, the
// main button and the choice of Drive mode, so that no sign-in can begin.
void SyncPageTest::installationWithoutGoogleClientSaysSo()
{
    Computer a;
    seedMainShop(a);
    // No client id in the shop's settings nor in the installation's.
    GoogleDriveAuthService::instance().configure(a.secrets, GoogleServiceSettings::defaults(),
                                                 makeBrowserOpener(QString()));
    // Made directly instead of through background(), with the installation's client fields left as
    // they are, so the page has no client to fall back on.
    auto background = std::make_shared<OfflineSyncBackground>(a.secrets);
    AppHarness app(a.shop.db(), background);
    app.go(QStringLiteral("/settings/sync"));
    QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
    // The existence check comes first because the item may not have been created yet, and
    // isVisible on a null pointer would crash the test.
    QTRY_VERIFY(app.find(QStringLiteral("syncNotSetUp")) && app.find(QStringLiteral("syncNotSetUp"))->isVisible());
    QCOMPARE(app.read(QStringLiteral("syncNotSetUp"), "text").toString(),
             QStringLiteral("A sincronização com o Google não está configurada nesta instalação."));
    QVERIFY(!app.read(QStringLiteral("syncMainButton"), "enabled").toBool());
    QVERIFY(!app.read(QStringLiteral("syncModeDrive"), "enabled").toBool());
}

// A new computer whose installation names no Google client: the recovery
// says so in words before anything is asked of Google.
void SyncPageTest::onboardingWithoutGoogleClientSaysSo()
{
    Computer b;
    b.pointAt(google_, false);
    AppHarness app(b.shop.db(), b.background());
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
    // Counted after the page is up and before the click, so the comparison at the end covers
    // exactly what the recovery button caused.
    const int requestsBefore = google_.http().requests().size();
    clickNamed(app, QStringLiteral("recoverFromDriveButton"));
    QTRY_COMPARE(newestAlertMessage(app),
                 QStringLiteral("Não foi possível recuperar os dados do Google Drive.\n\n"
                                "A sincronização com o Google não está configurada nesta instalação."));
    QVERIFY(closeNewestAlert(app));
    // The button has to come back enabled and with its first text, so that the user can try again
    // once the installation has been put right.
    QTRY_VERIFY(app.read(QStringLiteral("recoverFromDriveButton"), "enabled").toBool());
    QCOMPARE(app.read(QStringLiteral("recoverFromDriveButton"), "text").toString(),
             QStringLiteral("Recuperar da minha Conta Google"));
    QCOMPARE(google_.http().requests().size(), requestsBefore);
}

// A new computer's first run, in words: an account with nothing to recover
// is news, not a success; a refused folder is retried from here (the
// computer has no synchronisation page yet); a sign-in that takes too long
// says so once.
void SyncPageTest::onboardingSaysWhatHappenedAndWhatToDo()
{
    LoopbackGoogle::Consent consent;
    // No other test publishes anything under this account, so the search for shops has to come
    // back empty.
    consent.accountId = QStringLiteral("account-empty");
    google_.setConsent(consent);
    Computer b;
    b.pointAt(google_);
    AppHarness app(b.shop.db(), b.background());
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));

    clickNamed(app, QStringLiteral("recoverFromDriveButton"));
    QTRY_COMPARE_WITH_TIMEOUT(newestAlertMessage(app),
                              QStringLiteral("Esta conta ainda não possui dados do Korvane no Google Drive."), kDriveWait);
    // The kind of alert is checked beside its text, since the same words shown as an error or a
    // success would mislead.
    QCOMPARE(newestAlertKind(app), int(AppAlerts::Info));
    QVERIFY(closeNewestAlert(app));
    QTRY_VERIFY(app.read(QStringLiteral("recoverFromDriveButton"), "enabled").toBool());

    // The fault hits only the listing of files, so the sign-in succeeds and the refusal comes from
    // Drive, with the reason in the body that the page turns into its advice.
    google_.http().addFault(HttpFault::withStatus(403, driveErrorBody(403, QStringLiteral("insufficientFilePermissions")))
                                .on("GET", QStringLiteral("^/drive/v3/files$")));
    clickNamed(app, QStringLiteral("recoverFromDriveButton"));
    QTRY_COMPARE_WITH_TIMEOUT(
        newestAlertMessage(app),
        QStringLiteral("Não foi possível recuperar os dados do Google Drive.\n\nO Google recusou o acesso à pasta privada "
                       "do Korvane no Drive. Toque de novo em \"Recuperar da minha Conta Google\" e, na página da Google, "
                       "autorize o acesso à pasta do Korvane."),
        kDriveWait);
    QVERIFY(closeNewestAlert(app));
    QTRY_VERIFY(app.read(QStringLiteral("recoverFromDriveButton"), "enabled").toBool());

    // The model belongs to the window's object tree. Exactly one is expected, so the limit set
    // next is sure to be the one the button uses.
    const auto models = app.window()->findChildren<OnboardingPageModel *>();
    QCOMPARE(models.size(), 1);
    models.first()->setSignInLimit(std::chrono::milliseconds(300));
    // The consent page answers after 3000 milliseconds while the limit is 300, so the time runs
    // out well before an answer can arrive, and the test does not have to sit through the normal
    // limit.
    google_.http().addFault(HttpFault::delay(3000).on("GET", QStringLiteral("^/o/oauth2/v2/auth")));
    clickNamed(app, QStringLiteral("recoverFromDriveButton"));
    QTRY_COMPARE_WITH_TIMEOUT(newestAlertMessage(app),
                              QStringLiteral("A ligação ao Google demorou demasiado. Verifique a Internet e tente novamente."),
                              kDriveWait);
    QVERIFY(closeNewestAlert(app));
    QTRY_VERIFY(app.read(QStringLiteral("recoverFromDriveButton"), "enabled").toBool());
    google_.http().clearFaults();
}

// Each conflict line says what a shop owner calls the row and which one it
// is: its own name or number, the product or sale it belongs to, in the
// page's language.
void SyncPageTest::conflictsAreNamed()
{
    Computer a;
    seedMainShop(a);
    // Seven rows that differ in what they offer for a name: a plain or a bracketed id, a payload
    // with its fields under "data" or at the top, an empty one and one that is not JSON. Only k3
    // is resolved already.
    a.shop.db()->execute(
        QStringLiteral("INSERT INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, remote_payload_json, "
                       "status, created_at) VALUES "
                       "('k1', 'products', 'p-1', '{}', '{\"data\":{\"name\":\"Arroz 5 kg\"}}', 'open', 100),"
                       "('k2', 'sales', 's-9', '{}', '{\"data\":{\"document_number\":\"VEN-2026-000004-BBBB\"}}', "
                       "'waiting', 200),"
                       "('k3', 'products', 'p-2', '{}', '{}', 'resolved', 300),"
                       "('k4', 'product_barcodes', '[\"b-1\"]', 'null', "
                       "'{\"data\":{\"barcode\":\"5601234567890\",\"product_id\":\"prod-cafe\"}}', 'waiting', 90),"
                       "('k5', 'customer_account_movements', '[\"m-7\"]', 'null', '{\"data\":{\"amount_minor\":100}}', "
                       "'waiting', 80),"
                       "('k6', 'product', 'prod-cafe', '{}', '{\"name\":\"Café 500 g\",\"version\":3}', 'open', 70),"
                       "('k7', 'payments', '[\"pay-1\"]', 'null', 'not json', 'waiting', 60)"));
    AppHarness app(a.shop);
    app.go(QStringLiteral("/settings/sync"));
    QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
    // Six of the seven rows, as the resolved k3 is left out while open and waiting ones both
    // count.
    QTRY_COMPARE(app.findAll(QStringLiteral("syncConflict_")).size(), 6);
    QVERIFY(app.find(QStringLiteral("syncConflictsCard"))->isVisible());
    // Collects the non-empty texts inside one conflict row in tree order. The first is the title
    // that names the row, and the last is the note on where the change came from.
    const auto texts = [&](const QString &name) {
        QStringList out;
        for (QQuickItem *label : app.find(name)->findChildren<QQuickItem *>()) {
            const QString text = label->property("text").toString();
            if (!text.isEmpty())
                out << text;
        }
        return out;
    };
    QCOMPARE(texts(QStringLiteral("syncConflict_k1")).first(), QStringLiteral("Produto · Arroz 5 kg"));
    QCOMPARE(texts(QStringLiteral("syncConflict_k2")).first(), QStringLiteral("Venda · VEN-2026-000004-BBBB"));
    QVERIFY(texts(QStringLiteral("syncConflict_k2")).last().startsWith(QStringLiteral("Recebido de outro computador")));
    // The received payload has only the product's id, so the name in brackets was looked up in
    // this computer's products: prod-cafe gives Café moído 250 g.
    QCOMPARE(texts(QStringLiteral("syncConflict_k4")).first(),
             QStringLiteral("Código de barras · 5601234567890 (Café moído 250 g)"));
    // An amount is no name, so the id is used instead, taken out of its JSON brackets: ["m-7"]
    // becomes m-7.
    QCOMPARE(texts(QStringLiteral("syncConflict_k5")).first(), QStringLiteral("Movimento de conta de cliente · m-7"));
    // The payload's own name wins over the local one: this is the same prod-cafe, stored here as
    // Café moído 250 g.
    QCOMPARE(texts(QStringLiteral("syncConflict_k6")).first(), QStringLiteral("Produto · Café 500 g"));
    // A payload that cannot be read must not hide the conflict; the line falls back to the id.
    QCOMPARE(texts(QStringLiteral("syncConflict_k7")).first(), QStringLiteral("Pagamento · pay-1"));

    // Changed while the page is open. The kind of row is worded again, while names taken from the
    // data stay as they are.
    app.container().theme()->setLanguage(QStringLiteral("en"));
    QTRY_COMPARE(texts(QStringLiteral("syncConflict_k4")).first(), QStringLiteral("Barcode · 5601234567890 (Café moído 250 g)"));
    QCOMPARE(texts(QStringLiteral("syncConflict_k5")).first(), QStringLiteral("Customer account movement · m-7"));

    // Once resolved, a conflict leaves the page.
    a.shop.db()->execute(QStringLiteral("UPDATE sync_conflicts SET status = 'resolved' WHERE id IN ('k1', 'k4', 'k5', 'k6', 'k7')"));
    // k2 is the one row not in the update, so of the six lines one remains, without reopening the
    // page.
    QTRY_COMPARE(app.findAll(QStringLiteral("syncConflict_")).size(), 1);
}

// Each row gives a language, the two stored records and the two lines expected on the page. The
// time is stored in UTC and shown in local time, and the failure's message is stored in Portuguese
// whatever the page's language.
void SyncPageTest::recordedOutcomesInWords_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("successLine");
    QTest::addColumn<QString>("failureLine");
    // 09:07 on 5 March 2026 in Maputo (UTC+2) is 07:07 UTC.
    const QString at = QStringLiteral("{\"at\":\"2026-03-05T07:07:00.000Z\",\"summary\":\"x\"}");
    // The summary "x" in the stored success appears in no expected line; only the time is used.
    QTest::newRow("pt") << "pt" << at
                        << QStringLiteral("{\"at\":\"2026-03-05T07:07:00.000Z\",\"message\":\"A conta Google mudou. Volte a ligar a conta da loja.\"}")
                        << QStringLiteral("Última sincronização: 05/03/2026 às 09:07")
                        << QStringLiteral("Última tentativa falhou: A conta Google mudou. Volte a ligar a conta da loja.");
    QTest::newRow("en") << "en" << at
                        << QStringLiteral("{\"at\":\"2026-03-05T07:07:00.000Z\",\"message\":\"A conta Google mudou. Volte a ligar a conta da loja.\"}")
                        << QStringLiteral("Last synchronisation: 05/03/2026 at 09:07")
                        << QStringLiteral("Last attempt failed: The Google account changed. Connect the shop's account again.");
    // A time that cannot be read gives no success line at all, while a failure record that cannot
    // be read still says that something failed, in general words.
    QTest::newRow("unreadable records") << "pt" << QStringLiteral("{\"at\":\"ontem\"}") << QStringLiteral("not json")
                                        << QString()
                                        << QStringLiteral("Última tentativa falhou: Não foi possível concluir a última sincronização.");
}

// Writes the records as an earlier run would have left them, before the window opens, and reads
// how the page words them.
void SyncPageTest::recordedOutcomesInWords()
{
    QFETCH(QString, language);
    QFETCH(QString, success);
    QFETCH(QString, failure);
    QFETCH(QString, successLine);
    QFETCH(QString, failureLine);
    Computer a;
    seedMainShop(a);
    a.shop.setSetting(QStringLiteral("sync.last_success"), success);
    a.shop.setSetting(QStringLiteral("sync.last_failure"), failure);
    // Three changes to the same product, all pending. The page counts operations and not distinct
    // products, so it has to say 3.
    a.shop.db()->execute(QStringLiteral("INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, "
                                        "device_id, payload_json, checksum, version, status, created_at) "
                                        "VALUES ('op1','product','p','UPDATE','d','{}','x',1,'pending',1),"
                                        "('op2','product','p','UPDATE','d','{}','x',1,'pending',1),"
                                        "('op3','product','p','UPDATE','d','{}','x',1,'pending',1)"));
    AppHarness app(a.shop);
    // Set before navigating, so the page is built in the wanted language; switching while it is
    // open is tried in conflictsAreNamed.
    app.container().theme()->setLanguage(language);
    app.go(QStringLiteral("/settings/sync"));
    QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
    // This line is set in all data rows, so it is the one to wait for; the others can then be
    // compared at once.
    QTRY_COMPARE(app.read(QStringLiteral("syncLastFailure"), "text").toString(), failureLine);
    QCOMPARE(app.read(QStringLiteral("syncLastSuccess"), "text").toString(), successLine);
    // With an unreadable time the label must be hidden as well as empty, so that it leaves no gap
    // on the page.
    QCOMPARE(app.find(QStringLiteral("syncLastSuccess"))->isVisible(), !successLine.isEmpty());
    QCOMPARE(app.read(QStringLiteral("syncPending"), "text").toString(),
             language == u"en" ? QStringLiteral("3 pending changes") : QStringLiteral("3 alterações pendentes"));

    // The pending line follows the outbox.
    a.shop.db()->execute(QStringLiteral("UPDATE sync_operations SET status = 'synced'"));
    // Changing the table directly shows that the page watches the data and not only its own runs.
    // With nothing pending the line turns into a general sentence instead of "0".
    QTRY_COMPARE(app.read(QStringLiteral("syncPending"), "text").toString(),
                 language == u"en" ? QStringLiteral("Synchronisation checks all local and Drive data")
                                   : QStringLiteral("A sincronização verifica todos os dados locais e do Drive"));
}

// Pattern and values are kept apart because the wording is looked up by the pattern, with its
// markers still in it; the values are filled in afterwards, the same in each language.
void SyncPageTest::driveTextsReachEnglish_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("portuguese");
    QTest::addColumn<QString>("english");
    // With the values 3 and 0 the marker %1 becomes 3 and %2 becomes 0. A zero is written out, not
    // left away.
    QTest::newRow("summary") << QStringLiteral("Concluído: %1 alterações enviadas, %2 recebidas.")
                             << QStringList{QStringLiteral("3"), QStringLiteral("0")}
                             << QStringLiteral("Concluído: 3 alterações enviadas, 0 recebidas.")
                             << QStringLiteral("Done: 3 changes sent, 0 received.");
    QTest::newRow("conflicts after a summary")
        << QStringLiteral("%1 edições concorrentes; as duas versões foram guardadas nos conflitos.")
        << QStringList{QStringLiteral("2")}
        << QStringLiteral("2 edições concorrentes; as duas versões foram guardadas nos conflitos.")
        << QStringLiteral("2 concurrent edits; both versions were kept in the conflicts.");
    QTest::newRow("progress with counts") << QStringLiteral("A descarregar alterações %1 de %2…")
                                          << QStringList{QStringLiteral("4"), QStringLiteral("12")}
                                          << QStringLiteral("A descarregar alterações 4 de 12…")
                                          << QStringLiteral("Downloading changes 4 of 12…");
    QTest::newRow("refusal with its detail")
        << QStringLiteral("A Google recusou a autorização (%1).") << QStringList{QStringLiteral("invalid_grant: Bad Request")}
        << QStringLiteral("A Google recusou a autorização (invalid_grant: Bad Request).")
        << QStringLiteral("Google refused the authorization (invalid_grant: Bad Request).");
    // A value is put in as it is, never looked up or read for markers.
    QTest::newRow("detail that reads like a sentence")
        << QStringLiteral("A Google recusou a autorização (%1).") << QStringList{QStringLiteral("Concluído: %2")}
        << QStringLiteral("A Google recusou a autorização (Concluído: %2).")
        << QStringLiteral("Google refused the authorization (Concluído: %2).");
    QTest::newRow("plain sentence") << QStringLiteral("Este dispositivo já pertence a outra loja.") << QStringList()
                                    << QStringLiteral("Este dispositivo já pertence a outra loja.")
                                    << QStringLiteral("This device already belongs to another shop.");
}

// Follows one message along its whole way: worded directly, carried by an exception, stored as a
// failure record, and read back from that record for the page.
void SyncPageTest::driveTextsReachEnglish()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, values);
    QFETCH(QString, portuguese);
    QFETCH(QString, english);
    const Wording inEnglish = appWording(QStringLiteral("en"));
    // The Portuguese result is checked as well, because it has to pass through the same filling of
    // markers and come out as the original sentence.
    QCOMPARE(worded(inEnglish, pattern, values), english);
    QCOMPARE(worded(appWording(QStringLiteral("pt")), pattern, values), portuguese);

    // A failure made of it: the log's text Portuguese, the page's English,
    // and the recorded failure worded again when the page shows it later.
    const std::exception_ptr error = std::make_exception_ptr(StateError(pattern, values));
    // Without a wording the message comes out in Portuguese, which is also what the record stores;
    // the second call words the same error for an English page.
    QCOMPARE(errorMessage(error), portuguese);
    QCOMPARE(errorMessage(error, inEnglish), english);
    const JsonValue record = BackgroundSyncCoordinator::failureRecord(BackgroundSyncCoordinator::failureSentence(error),
                                                                      QStringLiteral("2026-03-05T09:07:00Z"));
    // The stored message is the finished Portuguese sentence, so the record stays readable on its
    // own.
    QCOMPARE(record.value(u"message").toString(), portuguese);
    // The line is made from the record's JSON text alone, the exception no longer being involved.
    // The record must therefore carry enough to word it again: "A descarregar alterações 4 de 12…"
    // has to come back as "Downloading changes 4 of 12…".
    QCOMPARE(SyncRecordsModel::lastFailureLine(QStringLiteral("en"), record.toJsonText()),
             QStringLiteral("Last attempt failed: ") + english);
    QCOMPARE(SyncRecordsModel::lastFailureLine(QStringLiteral("pt"), record.toJsonText()),
             QStringLiteral("Última tentativa falhou: ") + portuguese);
}

// Supplies main with an application object and runs the private slots. The class with Q_OBJECT is
// declared in this source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(SyncPageTest)
#include "test_sync_page.moc"
