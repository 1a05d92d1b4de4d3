// Pictures of the alert centre and the bell at the three widths in both
// languages, written to <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR)
// for looking at; the test checks that rows and texts are laid out inside the
// window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Seeds a shop's database with five notifications, opens the real window on it and photographs the
// alert list while measuring where its rows fall. Qt Test calls alertCentre() once for each width
// and language pair, and each call builds its own shop and app, so no row depends on another. The
// rows and the session go in before the app starts, and the language and size are set before a
// page is opened. Some scenes belong to one width: the bell to 600, the emptied list to 900 and
// the row menu to 1280.
class AlertScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void alertCentre_data();
    void alertCentre();

private:
    QString folder_;
};

void AlertScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

// Runs after each data row, even a failed one, so a message collected during a row fails that row.
void AlertScreenshotsTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void AlertScreenshotsTest::alertCentre_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    // Three widths by two languages give six rows, with names such as "600-pt" that can be picked
    // on the command line.
    for (int width : {600, 900, 1280}) {
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
    }
}

void AlertScreenshotsTest::alertCentre()
{
    QFETCH(int, width);
    QFETCH(QString, language);

    ShopFixture shop;
    const QString company = shop.addCompany(QStringLiteral("Mercearia Tembe"));
    shop.storeSession(shop.addUser(QStringLiteral("Ana Gomes"),
                                   shop.addRole(QStringLiteral("Administrador"), allPermissionCodes())));
    struct Seed {
        const char *id;
        const char *type;
        const char *title;
        const char *body;
        qint64 createdAt;
        bool read;
    };
    // Rows as the alert service writes them; two of one lot, one already read.
    const Seed seeds[] = {
        {"n-1", "low_stock", "Produto sem stock", "Arroz agulha 5 kg atingiu o nível mínimo.", 1740824100, false},
        {"n-2", "debt_due", "Dívida prestes a vencer", "Maria Sitoe \u00B7 VEN-2025-000123-AB12 vence em 3 dias.",
         1740824000, false},
        {"n-3", "expiry", "Produto vence em breve", "Iogurte natural 500 g \u00B7 lote L-2025-07 vence em 5 dias.",
         1740823900, false},
        {"n-4", "expiry", "Validade próxima", "Iogurte natural 500 g \u00B7 lote L-2025-07 vence em 12 dias.",
         1740220000, true},
        {"n-5", "low_stock", "Stock baixo",
         "Óleo de cozinha vegetal refinado, garrafa de 1 litro, caixa de 12 unidades atingiu o nível mínimo.",
         1740100000, true},
    };
    // Ids and types are plain ASCII, while titles and bodies hold accents and must be read as
    // UTF-8. The creation time also serves as the update time, and as the read time of a row
    // already read; the others get an empty value there.
    for (const Seed &s : seeds) {
        shop.db()->execute(
            QStringLiteral("INSERT INTO notifications (id, created_at, updated_at, device_id, company_id, type, title, "
                           "body, entity_id, read_at) VALUES (?, ?, ?, 'device-abcd', ?, ?, ?, ?, 'e', ?)"),
            {QString::fromLatin1(s.id), s.createdAt, s.createdAt, company, QString::fromLatin1(s.type),
             QString::fromUtf8(s.title), QString::fromUtf8(s.body), s.read ? SqlValue(s.createdAt) : SqlValue()});
    }

    AppHarness app(shop);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);
    // A QVERIFY that fails in here leaves only the lambda: the row is marked as failed, but
    // alertCentre() carries on.
    auto save = [&](const QString &scene) {
        const QImage image = grabSettled(app.window());
        QVERIFY(!image.isNull());
        image.save(QDir(folder_).filePath(QStringLiteral("alerts-%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    };

    if (width < 700) {
        // The narrow dashboard's header carries the bell with its counter.
        app.go(QStringLiteral("/dashboard"));
        QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));
        // The badge appears some time after the page does, so it is polled; the first find()
        // guards the second against a null item.
        QTRY_VERIFY(app.find(QStringLiteral("notificationBadge")) &&
                    app.find(QStringLiteral("notificationBadge"))->isVisible());
        // n-1, n-2 and n-3 are unread and n-4 and n-5 are read, so the counter must say 3.
        QCOMPARE(app.find(QStringLiteral("notificationBadgeLabel"))->property("text").toString(), QStringLiteral("3"));
        save(QStringLiteral("bell"));
    }

    app.go(QStringLiteral("/alerts"));
    QVERIFY(app.waitForPage(QStringLiteral("AlertsPage")));
    QTRY_COMPARE(app.findAll(QStringLiteral("alertRow_")).size(), 5);
    // Every row and its texts lie inside the window.
    for (QQuickItem *row : app.findAll(QStringLiteral("alertRow_"))) {
        const QRectF box = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        QVERIFY(box.left() >= 0 && box.right() <= width);
        // The tail of the row's name is the notification id: "alertRow_n-3" gives "n-3", and its
        // text is then "alertBody_n-3".
        const QString id = row->objectName().mid(QStringLiteral("alertRow_").size());
        QQuickItem *body = app.find(QStringLiteral("alertBody_") + id);
        QVERIFY(body->mapRectToScene(QRectF(0, 0, body->width(), body->height())).right() <= box.right());
        // A text cut short would still fit its row, so the width check alone would miss it. n-5
        // has the longest body and is the likeliest to be cut at 600.
        QVERIFY(!body->property("truncated").toBool());
    }
    save(QStringLiteral("list"));

    if (width == 1280) {
        app.click(app.find(QStringLiteral("alertMenuButton_n-2")));
        QTRY_VERIFY(app.find(QStringLiteral("alertDelete_n-2")) && app.find(QStringLiteral("alertDelete_n-2"))->isVisible());
        save(QStringLiteral("menu"));
        QTest::keyClick(app.window(), Qt::Key_Escape);
    }

    if (width == 900) {
        // Archives all five rows straight in the database while the page is open. The list has to
        // notice this by itself, hence the polling for the empty text.
        shop.db()->execute(QStringLiteral("UPDATE notifications SET archived_at = 1"));
        QTRY_VERIFY(app.find(QStringLiteral("alertsEmptyText")) && app.find(QStringLiteral("alertsEmptyText"))->isVisible());
        save(QStringLiteral("empty"));
    }
}

QTEST_MAIN(AlertScreenshotsTest)
#include "test_screenshots_alerts.moc"
