// Pictures of onboarding, the start page and the users screen at the three
// widths in both languages, written to <build>/tests/screenshots (or
// KORVANE_SCREENSHOT_DIR) for looking at. Each also checks that the page's
// main parts lie inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "features/onboarding/domain/setup_company.h"
#include "ui/support/ui_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Prepares a shop for one scene, opens the app on it, brings up the page or dialog and photographs
// it. The scene name steers everything: how much is written to the database beforehand, which page
// is awaited, which dialog is opened and which parts are measured. Without a company the app is
// expected to start in onboarding; the other scenes set one up with an administrator, a seller, a
// custom role and an inactive user. The database work comes before AppHarness, because the
// starting page depends on what is stored.
class SignInScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();

private:
    QString folder_;
};

void SignInScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // The environment decides first and the build folder is the fallback. The folder is made once
    // and shared by all rows.
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

void SignInScreenshotsTest::cleanup()
{
    // Checked after each row, so a scene that looks right but logged a message still fails.
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void SignInScreenshotsTest::pages_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    // Four scenes at three widths in two languages make 24 rows; the dialogs below add ten more at
    // width 900.
    for (const char *scene : {"onboarding", "startup", "wait", "users"}) {
        for (int width : {600, 900, 1280}) {
            for (const char *language : {"pt", "en"})
                QTest::addRow("%s-%d-%s", scene, width, language) << QString::fromLatin1(scene) << width
                                                                 << QString::fromLatin1(language);
        }
    }
    // The dialogs, once per language.
    for (const char *scene : {"recovery", "set-pin", "new-user", "new-role", "change-pin"}) {
        for (const char *language : {"pt", "en"})
            QTest::addRow("%s-900-%s", scene, language) << QString::fromLatin1(scene) << 900 << QString::fromLatin1(language);
    }
}

void SignInScreenshotsTest::pages()
{
    QFETCH(QString, scene);
    QFETCH(int, width);
    QFETCH(QString, language);

    ShopFixture shop;
    if (scene != QLatin1String("onboarding")) {
        AppDatabase &db = *shop.db();
        // Must come first in this block: the inserts below select from companies and would add
        // nothing without a company, and the lookup of ana needs the administrator made here.
        QVERIFY(SetupCompany(db)
                    .call(QStringLiteral("Ana Tembe"), QStringLiteral("MZN"), QStringLiteral("2468"),
                          QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"))
                    .isSuccess());
        DefaultSellerAccount seller;
        seller.pin = QStringLiteral("7319");
        ensureDefaultSeller(db, seller);
        // A custom role and an inactive user of it.
        shop.db()->execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                                          "SELECT 'role-caixa', 1, 1, 'd', id, 'Caixa' FROM companies"));
        // The role id is a fixed text shared by three statements. The role is inserted before its
        // permissions and its user, which refer to it.
        shop.db()->execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES "
                                          "('role-caixa', 'sales.create'), ('role-caixa', 'products.view')"));
        // The zero at the end of the name, username, active group makes marta inactive, so the
        // users page is pictured with such an account too.
        shop.db()->execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, "
                                          "name, username, active) SELECT 'u-marta', 1, 1, 'd', id, 'role-caixa', "
                                          "'Marta Sitoe', 'marta', 0 FROM companies"));
        const auto admin = shop.db()->selectFirst(QStringLiteral("SELECT id FROM users WHERE username = 'ana'"));
        // Stores a session for ana. The startup scenes are still expected to open on the sign-in
        // card with its unlock button.
        shop.storeSession(admin->at(0).toText());
        if (scene == QLatin1String("wait")) {
            // Three wrong PINs a moment ago.
            shop.setSetting(QStringLiteral("security.pin_attempts.") + admin->at(0).toText(),
                            QStringLiteral("{\"failures\":3,\"lastFailureAt\":%1}")
                                .arg(QDateTime::currentSecsSinceEpoch()));
        }
    }
    AppHarness app(shop);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);

    QString pageName;
    // The onboarding and startup scenes do not navigate, since the app is expected to open on
    // these pages by itself. The remaining scenes go to the users page and wait for the
    // permissions first.
    if (scene == QLatin1String("onboarding")) {
        pageName = QStringLiteral("OnboardingPage");
    } else if (scene == QLatin1String("startup") || scene == QLatin1String("recovery")
               || scene == QLatin1String("wait") || scene == QLatin1String("set-pin")) {
        pageName = QStringLiteral("StartupPage");
    } else {
        app.go(QStringLiteral("/settings/users"));
        QVERIFY(app.waitForPermissions());
        pageName = QStringLiteral("UsersPage");
    }
    QVERIFY(app.waitForPage(pageName, 10000));
    if (pageName == QLatin1String("UsersPage")) {
        // The list loads after the page is shown.
        for (const char *user : {"ana", "vendedor", "marta"})
            QTRY_VERIFY(app.find(QStringLiteral("userRow:") + QLatin1String(user)));
    }

    // Looks for the dialog from the window, not from the page, and returns once it is fully open.
    // A failed check ends this lambda but not the test around it.
    auto openAndWait = [&](const QString &button, const QString &dialogName) {
        app.click(app.find(button));
        QObject *dialog = app.window()->findChild<QObject *>(dialogName);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
    };
    if (scene == QLatin1String("recovery")) {
        // Drawn as on a computer whose biometrics work: the button is disabled here.
        QObject *dialog = app.window()->findChild<QObject *>(QStringLiteral("pinRecoveryDialog"));
        QVERIFY(dialog);
        // Calls the QML method by name, which needs no enabled button. Its result is not read; the
        // wait below notices if nothing opened.
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
    } else if (scene == QLatin1String("set-pin")) {
        QObject *dialog = app.window()->findChild<QObject *>(QStringLiteral("pinSetupDialog"));
        QVERIFY(dialog);
        // This dialog is opened through a function of its own instead of the plain open used for
        // the recovery dialog.
        QMetaObject::invokeMethod(dialog, "openFresh");
        QTRY_VERIFY(dialog->property("opened").toBool());
    } else if (scene == QLatin1String("new-user")) {
        openAndWait(QStringLiteral("addUserButton"), QStringLiteral("newUserDialog"));
    } else if (scene == QLatin1String("new-role")) {
        openAndWait(QStringLiteral("newRoleButton"), QStringLiteral("roleDialog"));
    } else if (scene == QLatin1String("change-pin")) {
        openAndWait(QStringLiteral("changePin:vendedor"), QStringLiteral("changePinDialog"));
    }

    const QImage image = grabSettled(app.window());
    QVERIFY(!image.isNull());
    // Saved before the parts are measured, so a row that fails those checks still leaves its
    // picture to look at.
    image.save(QDir(folder_).filePath(QStringLiteral("signin-%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    if (scene == QLatin1String("onboarding")) {
        // The end of the form, with its button.
        QQuickItem *button = app.find(QStringLiteral("startButton"));
        QVERIFY(button);
        // Climbs from the button to the nearest scrolling ancestor and stops there, leaving any
        // outer one alone. The class is matched by name, so no private Qt header is needed.
        for (QQuickItem *p = button->parentItem(); p; p = p->parentItem()) {
            if (p->inherits("QQuickFlickable")) {
                // Scrolls to the end of the form: content 1100 high in a view of 800 gives 300.
                // Content shorter than the view would give a negative offset, which the lower
                // bound of 0 prevents.
                p->setProperty("contentY", std::max<qreal>(0, p->property("contentHeight").toReal() - p->height()));
                break;
            }
        }
        // The second grab also lets the scrolled page settle, so the button is measured in its
        // final place.
        grabSettled(app.window()).save(
            QDir(folder_).filePath(QStringLiteral("signin-onboarding-end-%1-%2.png").arg(width).arg(language)));
        const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // 800 is the height passed to resize above, and the two must change together.
        QVERIFY(box.bottom() <= 800);
    }

    // The main parts sit inside the window's width.
    const QStringList parts = scene == QLatin1String("onboarding") ? QStringList{"onboardingCard", "startButton"}
                              : scene == QLatin1String("startup")  ? QStringList{"signInCard", "unlockButton", "loginBrand"}
                              : scene == QLatin1String("wait")     ? QStringList{"signInCard", "pinWait", "unlockButton"}
                              : scene == QLatin1String("users")    ? QStringList{"usersList", "addUserButton"}
                                                                   : QStringList{};
    for (const QString &name : parts) {
        QQuickItem *item = app.find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Half a pixel is allowed on the right for fractional layout positions: at width 900 an
        // edge at 900.4 passes and one at 900.6 fails.
        QVERIFY2(box.left() >= 0 && box.right() <= width + 0.5, qPrintable(name));
    }
}

QTEST_MAIN(SignInScreenshotsTest)
#include "test_screenshots_signin.moc"
