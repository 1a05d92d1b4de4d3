// Pictures of the backup and diagnostics pages at the three widths in both
// languages, written to <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR)
// for looking at; the test checks that the buttons and rows lie inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Walks one running app through the backup page and then the diagnostics page, measuring items and
// saving a picture on each. The backups it lists are only rows in the database, written before the
// app starts; the test creates no backup file. Each width and language pair gets a new shop and
// app. Within a pair the two pages share the app, so the second opens in whatever state the first
// left.
class BackupScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();

private:
    QString folder_;
};

void BackupScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

// Called once per data row, which ties a stray message to the width and language that produced it.
void BackupScreenshotsTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void BackupScreenshotsTest::pages_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    for (int width : {600, 900, 1280}) {
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
    }
}

void BackupScreenshotsTest::pages()
{
    QFETCH(int, width);
    QFETCH(QString, language);

    ShopFixture shop;
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    shop.storeSession(shop.addUser(QStringLiteral("Ana Gomes"),
                                   shop.addRole(QStringLiteral("Administrador"), allPermissionCodes())));
    // Each time is the UTC second written in the file name, so the list and the paths agree:
    // 1740837909 falls at 14:05:09, as in b3. b2 lies in another folder than the other two, which
    // gives the page paths of different shapes.
    const struct {
        const char *id;
        const char *path;
        qint64 size;
        qint64 at;
    } rows[] = {
        {"b3", "/home/loja/Documentos/korvane_backups/automatic-2025-03-01T14-05-09.123Z.sqlite", 3407872, 1740837909},
        {"b2", "/media/pen/copias/korvane-backup-2025-02-27T08-30-00.000Z.sqlite", 3355443, 1740645000},
        {"b1", "/home/loja/Documentos/korvane_backups/automatic-2025-02-20T07-00-00.000Z.sqlite", 3250000, 1740034800},
    };
    for (const auto &r : rows) {
        // Only the id, path, size and time vary; the checksum and device are fillers, and every
        // row is marked valid.
        shop.db()->execute(QStringLiteral("INSERT INTO backups (id, path, checksum, schema_version, size_bytes, "
                                          "device_id, created_at, status) VALUES (?, ?, 'c', 15, ?, 'd', ?, 'valid')"),
                           {QString::fromLatin1(r.id), QString::fromLatin1(r.path), r.size, r.at});
    }

    AppHarness app(shop);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);
    // Checks the left and right edges only, so an item below the fold still passes. A missing item
    // fails with its name and returns before it is used. The return leaves just the lambda, so the
    // checks after it still run.
    auto inside = [&](const QString &objectName) {
        QQuickItem *item = app.find(objectName);
        QVERIFY2(item, qPrintable(objectName));
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(box.left() >= 0 && box.right() <= width, qPrintable(objectName));
    };
    auto save = [&](const QString &scene) {
        const QImage image = grabSettled(app.window());
        QVERIFY(!image.isNull());
        image.save(QDir(folder_).filePath(QStringLiteral("%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    };

    app.go(QStringLiteral("/settings/backup"));
    QVERIFY(app.waitForPage(QStringLiteral("BackupPage")));
    // The page can be up before its list is filled; counting the three seeded rows first keeps the
    // loop below from passing over an empty list.
    QTRY_COMPARE(app.findAll(QStringLiteral("backupRow_")).size(), 3);
    inside(QStringLiteral("createBackupButton"));
    inside(QStringLiteral("restoreBackupButton"));
    for (QQuickItem *row : app.findAll(QStringLiteral("backupRow_")))
        inside(row->objectName());
    save(QStringLiteral("backup"));

    app.go(QStringLiteral("/settings/diagnostics"));
    QVERIFY(app.waitForPage(QStringLiteral("DiagnosticsPage")));
    app.click(app.find(QStringLiteral("runDiagnosticsButton")));
    // The results come in after the click, so the picture has to wait until they exist and are
    // visible.
    QTRY_VERIFY(app.find(QStringLiteral("diagnosticsResults")) &&
                app.find(QStringLiteral("diagnosticsResults"))->isVisible());
    inside(QStringLiteral("diagnosticsResults"));
    inside(QStringLiteral("copyDeviceIdButton"));
    save(QStringLiteral("diagnostics"));
}

// Supplies main(). The class is declared in a .cpp file, so the moc output has to be included
// after it for the test to link.
QTEST_MAIN(BackupScreenshotsTest)
#include "test_screenshots_backups.moc"
