// The diagnostics page over a real database, driven as a user: nothing runs
// until asked, a run shows the eight lines, the device id is copied, and a
// file that cannot be read ends the run with a message.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/settings/presentation/diagnostics_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// The page tests call open() first, because it builds the shop and the window that run() and
// values() work on. sizeText() needs neither, as it calls a static function of the model.
class DiagnosticsPageTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void sizeText_data();
    void sizeText();
    void runShowsEveryLineAndCopiesDevice();
    void beforeSetUpDeviceIsNotConfigured();
    void unreadableFileEndsRunWithMessage();

private:
    void open();
    QStringList values();
    void run();

    // Declared before app_ because members are destroyed in reverse order and the harness is built
    // on this shop.
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
};

void DiagnosticsPageTest::initTestCase()
{
    initUiTestEnvironment();
}

void DiagnosticsPageTest::tearDown()
{
    // The harness holds a page working on the shop's database, so it goes first and the shop after
    // it.
    app_.reset();
    shop_.reset();
}

void DiagnosticsPageTest::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << "0.00 MB";
    // The unit shown as MB counts 1048576 bytes: 3.25 * 1048576 = 3407872 bytes reads 3.25, not
    // 3.41.
    QTest::newRow("3.25 MiB") << qint64(3.25 * 1048576) << "3.25 MB";
    // 5243 bytes is the smallest excess that passes half a hundredth: 5243 / 1048576 is just over
    // 0.005, so 1.005 rounds up to 1.01. With 5242 it would stay at 1.00.
    QTest::newRow("rounded") << qint64(1048576 + 5243) << "1.01 MB";
}

void DiagnosticsPageTest::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(DiagnosticsPageModel::sizeText(bytes), text);
}

// The order matters: the role's id goes into the user, the user's into the stored session, and the
// harness starts only when all of it is in the shop. QVERIFY returns without a value on failure,
// so this helper has to be void.
void DiagnosticsPageTest::open()
{
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany(QStringLiteral("Mercearia Tembe"));
    const QString role = shop_->addRole(QStringLiteral("Administrador"), allPermissionCodes());
    shop_->storeSession(shop_->addUser(QStringLiteral("Ana Gomes"), role));
    app_ = std::make_unique<AppHarness>(*shop_);
    app_->resize(1024, 800);
    app_->go(QStringLiteral("/settings/diagnostics"));
    QVERIFY(app_->waitForPage(QStringLiteral("DiagnosticsPage")));
}

QStringList DiagnosticsPageTest::values()
{
    QStringList out;
    for (int i = 0; i < 8; ++i) {
        QQuickItem *value = app_->find(QStringLiteral("diagnosticsValue_%1").arg(i));
        // A missing line gives an empty string, so the list has eight entries in any case and
        // at(6) stays in range.
        out << (value ? value->property("text").toString() : QString());
    }
    return out;
}

// Presses the button and waits for a successful run: results visible, then the button enabled
// again. A run that fails never shows the results, so it cannot go through here.
void DiagnosticsPageTest::run()
{
    QQuickItem *button = app_->find(QStringLiteral("runDiagnosticsButton"));
    QCOMPARE(button->property("text").toString(), QStringLiteral("Executar diagnóstico"));
    app_->click(button);
    QTRY_VERIFY(app_->find(QStringLiteral("diagnosticsResults"))->isVisible());
    QTRY_VERIFY(button->isEnabled());
}

void DiagnosticsPageTest::runShowsEveryLineAndCopiesDevice()
{
    open();
    // One operation is pending and one synced, so the count at index 4 must be 1, not 2.
    shop_->db()->execute(QStringLiteral("INSERT INTO sync_operations (operation_id, entity_type, entity_id, operation, "
                                        "payload_json, checksum, version, status, device_id, created_at) VALUES "
                                        "('o1', 'sale', 's1', 'CREATE', '{}', 'x', 1, 'pending', 'd', 1), "
                                        "('o2', 'sale', 's2', 'CREATE', '{}', 'x', 1, 'synced', 'd', 1)"));
    const qint64 backupAt = 1738314307; // 2025-01-31 09:05:07 UTC
    // The older backup, created_at 1000, is inserted last, so a page that took the last row
    // instead of the latest time would show a date in 1970.
    shop_->db()->execute(QStringLiteral("INSERT INTO backups (id, path, checksum, schema_version, size_bytes, "
                                        "device_id, created_at, status) VALUES ('b1', '/x', 'c', 15, 1, 'd', ?, "
                                        "'valid'), ('b0', '/y', 'c', 15, 1, 'd', 1000, 'valid')"),
                         {backupAt});
    // Nothing is read until the user asks.
    QVERIFY(!app_->find(QStringLiteral("diagnosticsResults"))->isVisible());
    run();

    const QString device =
        shop_->db()->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText();
    const QStringList shown = values();
    QCOMPARE(shown.at(0), QStringLiteral("1.0.0+1"));
    QCOMPARE(shown.at(1), QStringLiteral("15"));
    QCOMPARE(shown.at(2), QStringLiteral("ok"));
    QCOMPARE(shown.at(3), DiagnosticsPageModel::sizeText(QFileInfo(shop_->path()).size()));
    QCOMPARE(shown.at(4), QStringLiteral("1"));
    QCOMPARE(shown.at(5), QStringLiteral("31/01/2025 11:05")); // the shop's zone, Africa/Maputo
    QCOMPARE(shown.at(6), device);

    // Emptied first, so that the device id found below can only come from the click.
    QGuiApplication::clipboard()->clear();
    app_->click(app_->find(QStringLiteral("copyDeviceIdButton")));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), device);
    // The alert item may not exist yet, so each try looks it up again and tests for null before
    // asking whether it is visible.
    QTRY_VERIFY(app_->find(QStringLiteral("alertMessage")) && app_->find(QStringLiteral("alertMessage"))->isVisible());
    QCOMPARE(app_->find(QStringLiteral("alertMessage"))->property("text").toString(),
             QStringLiteral("ID do dispositivo copiado"));
}

void DiagnosticsPageTest::beforeSetUpDeviceIsNotConfigured()
{
    open();
    // A shop not set up has no company row.
    shop_->db()->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
    shop_->db()->execute(QStringLiteral("DELETE FROM companies"));
    shop_->db()->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    run();
    const QStringList shown = values();
    // This test inserts no backup, hence the word for never instead of a date.
    QCOMPARE(shown.at(5), QStringLiteral("Nunca"));
    QCOMPARE(shown.at(6), QStringLiteral("Não configurado"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    app_->click(app_->find(QStringLiteral("copyDeviceIdButton")));
    // That nothing happens cannot be polled for, so a late copy gets a fixed time to show itself.
    // The marker text must survive it.
    QTest::qWait(300);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QVERIFY(!app_->find(QStringLiteral("alertMessage")) || !app_->find(QStringLiteral("alertMessage"))->isVisible());
}

void DiagnosticsPageTest::unreadableFileEndsRunWithMessage()
{
    open();
    // The file is taken away under the running program (a removed disk, a
    // folder moved by hand): the reads fail.
    const QString moved = shop_->path() + QStringLiteral(".moved");
    QVERIFY(QFile::rename(shop_->path(), moved));
    // Clicked directly and not through run(), which would wait for results that must stay hidden
    // here.
    app_->click(app_->find(QStringLiteral("runDiagnosticsButton")));
    QTRY_VERIFY(app_->find(QStringLiteral("alertMessage")) && app_->find(QStringLiteral("alertMessage"))->isVisible());
    QVERIFY(app_->find(QStringLiteral("alertMessage"))
                ->property("text")
                .toString()
                .startsWith(QStringLiteral("Não foi possível executar o diagnóstico.")));
    QQuickItem *button = app_->find(QStringLiteral("runDiagnosticsButton"));
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(button->property("text").toString(), QStringLiteral("Executar diagnóstico"));
    QVERIFY(!app_->find(QStringLiteral("diagnosticsResults"))->isVisible());
    // Put back under its own name before tearDown() releases the shop.
    QVERIFY(QFile::rename(moved, shop_->path()));
}

QTEST_MAIN(DiagnosticsPageTest)
#include "test_diagnostics_page.moc"
