// Pictures of the main window at the three widths, in both languages and both
// themes, written to <build>/tests/screenshots (or KORVANE_SCREENSHOT_DIR) for
// looking at; the test checks that the frame's surfaces carry the theme.
#include "app/provider_container.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void shell_data();
    void shell();
    void dialogsAndFrames_data();
    void dialogsAndFrames();

private:
    QString folder_;
    QImage grab(AppHarness &app, const QString &name);
};

void ScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

void ScreenshotsTest::cleanup()
{
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

QImage ScreenshotsTest::grab(AppHarness &app, const QString &name)
{
    // Fades and colour changes finish first.
    const QImage image = grabSettled(app.window());
    image.save(QDir(folder_).filePath(name + QStringLiteral(".png")));
    return image;
}

void ScreenshotsTest::shell_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    for (int width : {600, 900, 1280}) {
        for (const char *language : {"pt", "en"}) {
            for (bool dark : {false, true}) {
                QTest::addRow("%d-%s-%s", width, language, dark ? "dark" : "light")
                    << width << QString::fromLatin1(language) << dark;
            }
        }
    }
}

void ScreenshotsTest::shell()
{
    QFETCH(int, width);
    QFETCH(QString, language);
    QFETCH(bool, dark);

    ShopFixture shop;
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const QString user = shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Administrador"), allPermissionCodes()));
    shop.storeSession(user);
    shop.setSetting(QStringLiteral("branding.subtitle"), QStringLiteral("Maputo · Gestão de Stock"));
    AppHarness app(shop);
    ThemeController *theme = app.container().theme();
    theme->setLanguage(language);
    theme->setMode(dark ? ThemeController::Dark : ThemeController::Light);
    app.resize(width, 800);
    app.go(QStringLiteral("/dashboard"));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage")));

    const QImage image = grab(app, QStringLiteral("shell-%1-%2-%3").arg(width).arg(language, dark ? "dark" : "light"));
    QVERIFY(!image.isNull());
    const qreal ratio = image.devicePixelRatio();
    auto pixel = [&](QQuickItem *item, QPointF at) {
        const QPointF p = item->mapToScene(at) * ratio;
        return image.pixelColor(p.toPoint());
    };
    // The page below its app bar shows the page background (the watermark is
    // near the centre, not in this corner).
    QQuickItem *page = app.currentPage();
    QCOMPARE(pixel(page, QPointF(8, page->height() - 8)).rgb(), theme->pageBackground().rgb());
    // The navigation carries its own surface colour.
    if (width >= 1100) {
        QQuickItem *menu = app.find(QStringLiteral("sideMenu"));
        QCOMPARE(pixel(menu, QPointF(4, menu->height() * 0.55)).rgb(), theme->surface().rgb());
    } else if (width >= 700) {
        QQuickItem *rail = app.find(QStringLiteral("navigationRail"));
        QCOMPARE(pixel(rail, QPointF(2, rail->height() - 4)).rgb(), theme->navigationBackground().rgb());
    } else {
        QQuickItem *bar = app.find(QStringLiteral("bottomBar"));
        QCOMPARE(pixel(bar, QPointF(2, bar->height() - 2)).rgb(), theme->navigationBackground().rgb());
    }
}

void ScreenshotsTest::dialogsAndFrames_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<bool>("dark");
    for (const char *scene : {"quick-actions", "search", "alert", "more-sheet", "seller", "denied"}) {
        QTest::addRow("%s-light", scene) << QString::fromLatin1(scene) << false;
        QTest::addRow("%s-dark", scene) << QString::fromLatin1(scene) << true;
    }
}

void ScreenshotsTest::dialogsAndFrames()
{
    QFETCH(QString, scene);
    QFETCH(bool, dark);

    ShopFixture shop;
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    const bool seller = scene == QLatin1String("seller") || scene == QLatin1String("denied");
    const QStringList codes = seller ? QStringList{"sales.create"} : allPermissionCodes();
    const QString user = shop.addUser(QStringLiteral("Ana Gomes"), shop.addRole(QStringLiteral("Perfil"), codes));
    shop.storeSession(user);
    shop.db()->execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, company_id, name) "
                                      "VALUES ('p1', 1, 1, 'd', ?, 'Café moído 250 g'), ('p2', 1, 1, 'd', ?, 'Cafeteira')"),
                       {shop.companyId(), shop.companyId()});
    AppHarness app(shop);
    app.container().theme()->setMode(dark ? ThemeController::Dark : ThemeController::Light);
    app.resize(scene == QLatin1String("more-sheet") ? 600 : 1280, 800);
    app.go(scene == QLatin1String("denied") ? QStringLiteral("/dashboard")
           : seller                         ? QStringLiteral("/pos")
                                            : QStringLiteral("/dashboard"));
    QVERIFY(app.waitForPermissions());
    // A page, or for a page the user may not open, the refusal in its place.
    QTRY_VERIFY(app.currentPage() || app.find(QStringLiteral("deniedPage")));
    QVERIFY(app.waitForDelegates());

    if (scene == QLatin1String("quick-actions")) {
        QTest::keyClick(app.window(), Qt::Key_K, Qt::ControlModifier);
    } else if (scene == QLatin1String("search")) {
        QTest::keyClick(app.window(), Qt::Key_F, Qt::ControlModifier);
        QObject *search = nullptr;
        QTRY_VERIFY((search = app.window()->findChild<QObject *>(QStringLiteral("globalSearchPage")))
                    && search->property("opened").toBool());
        for (const char c : {'c', 'a', 'f'})
            QTest::keyClick(app.window(), c);
    } else if (scene == QLatin1String("alert")) {
        app.container().alerts()->showAppError(app.window(), QStringLiteral("Não foi possível finalizar a venda."),
                                               QStringLiteral("database is locked"));
    } else if (scene == QLatin1String("more-sheet")) {
        app.click(app.find(QStringLiteral("barEntry:Mais")));
    }
    const QImage image = grab(app, QStringLiteral("scene-%1-%2").arg(scene, dark ? "dark" : "light"));
    QVERIFY(!image.isNull());
    if (scene == QLatin1String("denied"))
        QVERIFY(app.find(QStringLiteral("deniedPage")));
    if (scene == QLatin1String("seller"))
        QVERIFY(app.find(QStringLiteral("sellerPanel")));
}

QTEST_MAIN(ScreenshotsTest)
#include "test_screenshots.moc"
