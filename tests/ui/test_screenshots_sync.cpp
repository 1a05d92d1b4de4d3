// Pictures of the synchronisation page in each state and of its dialogs (and
// the first-run recovery), at the three widths in both languages, written to
// <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR) for looking at; the
// test checks that the buttons and dialogs lie inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/network/browser_opener.h"
#include "core/network/google_drive_auth_service.h"
#include "core/sync/background_sync_coordinator.h"
#include "core/sync/drive_vault_service.h"
#include "core/sync/oplog/operation_log_run.h"
#include "core/sync/secure_storage.h"
#include "core/sync/vault_cipher.h"
#include "core/sync/vault_secrets.h"
#include "support/drive/loopback_google.h"
#include "support/drive/loopback_settings.h"
#include "ui/support/offline_sync_background.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Looks the object up as a plain QObject because Qt Quick Controls popups are not QQuickItems, so
// app.find(), which hands back items, does not serve for dialogs. The search is recursive, takes
// the last match when several objects share the name, and gives null when there is none.
QObject *named(AppHarness &app, const QString &objectName)
{
    const QList<QObject *> found = app.window()->findChildren<QObject *>(objectName);
    return found.isEmpty() ? nullptr : found.last();
}

} // namespace

// One data-driven test does the whole job: three widths times two languages make six rows, and
// each row walks through the same four scenes. The rows share the output folder and the loopback
// Google server; shop, secrets and windows are made anew in each row.
class SyncScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();

private:
    // Set once in initTestCase() and read by the save helper in pages().
    QString folder_;
    // A member rather than a local of pages(), so the server started in initTestCase() stays up
    // for all rows; each row takes its settings, client id and refresh token from it.
    LoopbackGoogle google_;
};

void SyncScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // A failed check in initTestCase() makes Qt Test skip the rows, so pages() can rely on a
    // running server and an existing folder.
    QVERIFY(google_.start());
    // The build folder is the fallback for when the variable is not set at all.
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    // mkpath() creates missing parents too and also succeeds when the folder is already there, so
    // pictures of an earlier run do not stop a new one.
    QVERIFY(QDir().mkpath(folder_));
}

// Qt Test calls this after each data row, not once at the end, so an unexpected UI message is
// reported against the width and language that were being drawn.
void SyncScreenshotsTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void SyncScreenshotsTest::pages_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (int width : {600, 900, 1280}) {
        // Row names such as "600-pt" or "1280-en" let a single combination be run from the command
        // line, and the same two values end up in the picture's file name.
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
    }
}

// The scenes build on each other, so their order matters. The first runs without a Google grant,
// the second stores one, the third keeps that grant but takes the client away, and the last uses
// an empty shop. Each scene sits in its own block so that its AppHarness is gone before the next
// scene changes the data.
void SyncScreenshotsTest::pages()
{
    QFETCH(int, width);
    QFETCH(QString, language);

    auto storage = std::make_shared<InMemorySecureStorage>();
    auto secrets = std::make_shared<SecureVaultSecrets>(storage);
    // The service is one instance for the whole process. Configuring it again in each row gives it
    // this row's storage, which is empty, so the page starts in local mode and not with the
    // account of the row before.
    GoogleDriveAuthService::instance().configure(secrets, loopbackSettings(google_), makeBrowserOpener(QString()));

    ShopFixture shop;
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    shop.storeSession(shop.addUser(QStringLiteral("Ana Gomes"),
                                   shop.addRole(QStringLiteral("Administrador"), allPermissionCodes())));

    // Waits for a settled window, then writes for example sync-local-failed-600-pt.png. A failed
    // QVERIFY inside these helpers returns from the helper only: the row is marked as failed, but
    // pages() carries on with its next statement.
    auto save = [&](AppHarness &app, const QString &scene) {
        const QImage image = grabSettled(app.window());
        QVERIFY(!image.isNull());
        image.save(QDir(folder_).filePath(QStringLiteral("sync-%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    };
    // Maps the item's own rectangle to scene coordinates, so the offsets of its parents count.
    // Only left and right are compared: at width 600 an item starting at 580 and 40 wide ends at
    // 620 and fails, while one further down a scrolling page is fine.
    auto inside = [&](AppHarness &app, const QString &objectName) {
        QQuickItem *item = app.find(objectName);
        QVERIFY2(item, qPrintable(objectName));
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(box.left() >= 0 && box.right() <= width, qPrintable(objectName));
    };
    // The popup must be showing before its place is read. Its x and width come through the
    // property system, since the object is held as a plain QObject.
    auto popupInside = [&](AppHarness &app, const char *objectName) {
        QTRY_VERIFY2(popupShown(app, objectName), objectName);
        QObject *popup = named(app, QString::fromLatin1(objectName));
        QVERIFY(popup);
        const qreal x = popup->property("x").toReal();
        QVERIFY2(x >= 0 && x + popup->property("width").toReal() <= width, objectName);
    };
    // Waits until the popup is really gone after asking it to close; otherwise it could still lie
    // over the next picture or the next dialog.
    auto close = [&](AppHarness &app, const char *objectName) {
        QMetaObject::invokeMethod(named(app, QString::fromLatin1(objectName)), "close");
        QTRY_VERIFY(!popupShown(app, objectName));
    };

    // Local mode, then the page with a failure, and the key dialogs.
    {
        // Stored before the harness is built, so the page finds the failure as if left by an
        // earlier run.
        shop.setSetting(QStringLiteral("sync.last_failure"),
                        QStringLiteral("{\"at\":\"2026-03-05T07:07:00.000Z\",\"message\":\"A chave desta loja foi "
                                       "alterada noutro aparelho. Toque em Sincronizar e introduza a nova chave.\"}"));
        AppHarness app(shop);
        app.container().theme()->setLanguage(language);
        app.resize(width, 800);
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        // The stored failure reaches the page after it has opened, hence the polling. Once the box
        // is visible, the position checks below measure the final layout.
        QTRY_VERIFY(app.find(QStringLiteral("syncFailureBox"))->isVisible());
        inside(app, QStringLiteral("syncMainButton"));
        inside(app, QStringLiteral("syncFailureBox"));
        save(app, QStringLiteral("local-failed"));

        QObject *keyDialog = named(app, QStringLiteral("recoveryKeyDialog"));
        // The dialogs are opened through their own QML functions, without the steps that lead to
        // them in use. Untyped parameters of a QML function are QVariants to the meta-object
        // system, so each argument must be wrapped as one or the call finds no match.
        QMetaObject::invokeMethod(keyDialog, "ask", Q_ARG(QVariant, QStringLiteral("Atualizar chave da loja")));
        popupInside(app, "recoveryKeyDialog");
        // "abc" is no recovery key. Submitting it must bring up the error line, and the picture is
        // taken with that line visible because it makes the dialog taller.
        retype(app, QStringLiteral("recoveryKeyField"), QStringLiteral("abc"));
        app.click(app.find(QStringLiteral("recoveryKeySubmit")));
        QTRY_VERIFY(app.find(QStringLiteral("recoveryKeyError"))->isVisible());
        save(app, QStringLiteral("dialog-enter-key"));
        close(app, "recoveryKeyDialog");

        QMetaObject::invokeMethod(named(app, QStringLiteral("newShopKeyDialog")), "ask",
                                  Q_ARG(QVariant, VaultCipher::newRecoveryKey()));
        popupInside(app, "newShopKeyDialog");
        save(app, QStringLiteral("dialog-protect-shop"));
        close(app, "newShopKeyDialog");

        // Key, title and explanation go in by position, in the order the QML function takes them.
        // The long explanation is the part that puts the dialog's wrapping to the test at width
        // 600.
        QMetaObject::invokeMethod(
            named(app, QStringLiteral("recoveryKeyShowDialog")), "show", Q_ARG(QVariant, VaultCipher::newRecoveryKey()),
            Q_ARG(QVariant, QStringLiteral("Nova chave da loja")),
            Q_ARG(QVariant, QStringLiteral("Importante: informe esta chave em todos os dispositivos associados à loja "
                                           "(Sincronização → Atualizar chave) para que continuem a sincronizar. Até "
                                           "lá, esses dispositivos não enviam nem recebem alterações. Guarde a chave "
                                           "num local seguro.")));
        popupInside(app, "recoveryKeyShowDialog");
        save(app, QStringLiteral("dialog-new-key"));
        close(app, "recoveryKeyShowDialog");
    }

    // Connected, with a last success, pending changes, conflicts and files
    // refused by the operation log; the confirmations of the key change and
    // the disconnection, and the operation log's key shown.
    {
        // Recorded as a failed run records it: the sentence with its values.
        shop.setSetting(QStringLiteral("sync.last_failure"),
                        BackgroundSyncCoordinator::failureRecord(
                            Sentence{QString::fromUtf8(kRefusedMessage), {QStringLiteral("2"), QStringLiteral("3")}},
                            QStringLiteral("2026-03-05T07:07:00.000Z"))
                            .toJsonText());
        // Success and failure are both on record, so the page has to show the two together.
        shop.setSetting(QStringLiteral("sync.last_success"),
                        QStringLiteral("{\"at\":\"2026-03-05T07:07:00.000Z\",\"summary\":\"x\"}"));
        // Two operations on the same product still count as two pending changes, because each row
        // has its own operation_id.
        shop.db()->execute(QStringLiteral(
            "INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, device_id, payload_json, "
            "checksum, version, status, created_at) VALUES ('op1','product','p','UPDATE','d','{}','x',1,'pending',1),"
            "('op2','product','p','UPDATE','d','{}','x',1,'pending',1)"));
        // One conflict of each kind: an open one on a product, whose remote data carries a name,
        // and a waiting one on a sale, whose remote data carries a document number. The list must
        // have an item for both.
        shop.db()->execute(QStringLiteral(
            "INSERT INTO sync_conflicts (id, entity_type, entity_id, local_payload_json, remote_payload_json, status, "
            "created_at) VALUES ('k1','products','p-1','{}','{\"data\":{\"name\":\"Arroz 5 kg\"}}','open',100),"
            "('k2','sales','s-9','{}','{\"data\":{\"document_number\":\"VEN-2026-000004-BBBB\"}}','waiting',200)"));
        // The write is asynchronous, and the harness built next must find the grant, so the test
        // waits for it to finish. The refresh token and client id come from the loopback server,
        // which has to recognise them when the app connects.
        secrets
            ->write(QStringLiteral("oauth"),
                    QStringLiteral("{\"refreshToken\":\"%1\",\"clientId\":\"%2\",\"accountId\":\"account-1\"}")
                        .arg(google_.issueRefreshToken(QStringLiteral("account-1")), google_.clientId()))
            .waitForFinished();
        AppHarness app(shop);
        app.container().theme()->setLanguage(language);
        app.resize(width, 800);
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        // Connecting needs exchanges with the loopback server, so it gets 30 seconds and not the 5
        // that QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(app.read(QStringLiteral("SyncPage"), "connected").toBool(), 30000);
        QTRY_COMPARE(app.findAll(QStringLiteral("syncConflict_")).size(), 2);
        // The stored record holds the sentence and its values 2 and 3 apart, so the same record
        // must read correctly in either language of the row.
        QTRY_VERIFY(app.read(QStringLiteral("syncLastFailure"), "text")
                        .toString()
                        .contains(language == u"en" ? QStringLiteral("2 files and 3 changes")
                                                    : QStringLiteral("2 arquivos e 3 alterações")));
        inside(app, QStringLiteral("syncFailureBox"));
        for (const char *name : {"syncDisconnectButton", "syncShowKeyButton", "syncRotateKeyButton",
                                 "syncUpdateKeyButton", "syncMainButton"})
            inside(app, QString::fromLatin1(name));
        save(app, QStringLiteral("connected"));
        QQuickItem *conflicts = app.find(QStringLiteral("syncConflictsCard"));
        // The window is 800 high and a picture shows only what is in view, so the card is scrolled
        // up before it is saved.
        scrollIntoView(conflicts);
        inside(app, QStringLiteral("syncConflictsCard"));
        save(app, QStringLiteral("connected-conflicts"));

        QMetaObject::invokeMethod(named(app, QStringLiteral("rotateKeyDialog")), "open");
        popupInside(app, "rotateKeyDialog");
        save(app, QStringLiteral("dialog-rotate"));
        close(app, "rotateKeyDialog");

        QMetaObject::invokeMethod(named(app, QStringLiteral("disconnectDialog")), "open");
        popupInside(app, "disconnectDialog");
        save(app, QStringLiteral("dialog-disconnect"));
        close(app, "disconnectDialog");

        // The name is built from the company and the account, and "account-1" must be the
        // accountId of the grant above, or the page would look for the key under another name. The
        // write finishes before the click that reads it.
        secrets->write(DriveVaultService::keySecretName(shop.companyId(), QStringLiteral("account-1")),
                       VaultCipher::newRecoveryKey())
            .waitForFinished();
        QQuickItem *show = app.find(QStringLiteral("syncShowKeyButton"));
        scrollIntoView(show);
        app.click(show);
        popupInside(app, "recoveryKeyShowDialog");
        save(app, QStringLiteral("dialog-show-key"));
        close(app, "recoveryKeyShowDialog");
    }

    // An installation without a Google client.
    {
        // The grant of the previous scene is still in the secrets. What changes is the client
        // settings, so the page must say that synchronisation is not set up even though an account
        // was once connected.
        GoogleDriveAuthService::instance().configure(secrets, GoogleServiceSettings::defaults(),
                                                     makeBrowserOpener(QString()));
        AppHarness app(shop.db(), std::make_shared<OfflineSyncBackground>(secrets));
        app.container().theme()->setLanguage(language);
        app.resize(width, 800);
        app.go(QStringLiteral("/settings/sync"));
        QVERIFY(app.waitForPage(QStringLiteral("SyncPage")));
        QTRY_VERIFY(app.find(QStringLiteral("syncNotSetUp"))->isVisible());
        inside(app, QStringLiteral("syncNotSetUp"));
        save(app, QStringLiteral("not-set-up"));
    }

    // The first run of a new computer: the recovery button and the shop choice.
    {
        // This shop gets no company, which is why the app opens on the onboarding page without
        // being sent there.
        ShopFixture fresh;
        AppHarness app(fresh);
        app.container().theme()->setLanguage(language);
        app.resize(width, 800);
        QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
        QQuickItem *recover = app.find(QStringLiteral("recoverFromDriveButton"));
        scrollIntoView(recover);
        inside(app, QStringLiteral("recoverFromDriveButton"));
        save(app, QStringLiteral("onboarding-recover"));
        // One name is the beginning of the other, so the picture shows whether the two shops can
        // be told apart at the narrow width.
        const QVariant shops = QStringList{QStringLiteral("Mercearia Tembe"), QStringLiteral("Mercearia Tembe — Matola")};
        QMetaObject::invokeMethod(named(app, QStringLiteral("driveStoreDialog")), "ask", Q_ARG(QVariant, shops));
        popupInside(app, "driveStoreDialog");
        save(app, QStringLiteral("dialog-choose-shop"));
        close(app, "driveStoreDialog");
    }
}

// The test class is declared in a .cpp file, so the moc output has to be included after it;
// without that the Q_OBJECT code would be missing at link time.
QTEST_MAIN(SyncScreenshotsTest)
#include "test_screenshots_sync.moc"
