// Pictures of the settings pages and the colour picker at the three widths in
// both languages, written to <build>/tests/screenshots (or
// KORVANE_SCREENSHOT_DIR) for looking at; the test checks that the main
// controls lie inside the window.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Walks through the settings in one long pass per width and language, saving a picture at each
// stop. Everything happens in a single window, so the steps depend on each other: a dialog is
// cancelled and seen to close before the next control is used, and the tax dialog comes last
// because it stays open. Two lambdas carry the pass. One scrolls a control into view and measures
// it, the other photographs the window as it then stands, so the control measured last decides
// which part of a page the picture shows.
class SettingsScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();

private:
    QString folder_;
};

void SettingsScreenshotsTest::initTestCase()
{
    initUiTestEnvironment();
    // An unset variable selects the folder under the build output; the save lambda in pages then
    // writes there.
    folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                   QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(folder_));
}

void SettingsScreenshotsTest::cleanup()
{
    // Anything collected during the pass fails the row here, with the messages listed one to a
    // line.
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void SettingsScreenshotsTest::pages_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    // Gives six rows, from 600-pt to 1280-en. The pages are not columns, since each row visits
    // them all.
    for (int width : {600, 900, 1280}) {
        for (const char *language : {"pt", "en"})
            QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
    }
}

void SettingsScreenshotsTest::pages()
{
    QFETCH(int, width);
    QFETCH(QString, language);

    ShopFixture shop;
    shop.addCompany(QStringLiteral("Mercearia Tembe"));
    // Reads from the inside out: the role with all permissions is created, then a user holding it,
    // then a session for that user. All this precedes AppHarness, so the app starts with the
    // session in place.
    shop.storeSession(shop.addUser(QStringLiteral("Ana Gomes"),
                                   shop.addRole(QStringLiteral("Administrador"), allPermissionCodes())));
    const QString company = shop.companyId();
    // Rates are in basis points, so 1600 is 16% and 1650 is 16.5%. One is included in prices and
    // the other is not. The business rules page is later expected to list exactly these two.
    shop.db()->execute(QStringLiteral("INSERT INTO tax_rates (id, created_at, updated_at, version, device_id, "
                                      "company_id, name, rate_basis_points, price_includes_tax, active) VALUES "
                                      "('t1', 1, 1, 1, 'd', ?, 'IVA', 1600, 1, 1), "
                                      "('t2', 2, 2, 1, 'd', ?, 'IVA reduzido', 1650, 0, 1)"),
                       {company, company});

    AppHarness app(shop);
    app.container().theme()->setLanguage(language);
    app.resize(width, 800);
    // A failed check leaves this lambda only. The row is marked as failed while the pass goes on
    // to its next step.
    auto inside = [&](const QString &objectName) {
        QTRY_VERIFY2(app.find(objectName), qPrintable(objectName));
        QQuickItem *item = app.find(objectName);
        // Scrolling comes before measuring and also prepares what follows: a click needs its
        // target on screen, and the next picture shows this position.
        scrollIntoView(item);
        // Layouts and the page's entrance settle first.
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                // The box is worked out inside a lambda called on the spot because the macro
                // evaluates its condition again at each try. A box computed beforehand would keep
                // its first value for the full 30 seconds.
                const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                return box.left() >= 0 && box.right() <= width;
            }(),
            qPrintable(objectName), 30000);
    };
    // Builds names such as settings-top-600-pt.png. Scene names must differ within the pass, or a
    // later picture overwrites an earlier one.
    auto save = [&](const QString &scene) {
        const QImage image = grabSettled(app.window());
        QVERIFY(!image.isNull());
        image.save(QDir(folder_).filePath(QStringLiteral("%1-%2-%3.png").arg(scene).arg(width).arg(language)));
    };

    app.go(QStringLiteral("/settings"));
    QVERIFY(app.waitForPage(QStringLiteral("SettingsPage")));
    inside(QStringLiteral("paletteResetButton"));
    inside(QStringLiteral("primaryColor_custom"));
    save(QStringLiteral("settings-top"));
    inside(QStringLiteral("shutdownTile"));
    save(QStringLiteral("settings-bottom"));

    app.click(app.find(QStringLiteral("shutdownTile")));
    QTRY_VERIFY(popupShown(app, "shopShutdownDialog"));
    // Types the phrase one letter short and in small letters, to picture the hint shown while it
    // does not match. The phrase depends on the language, so both variants are needed.
    retype(app, QStringLiteral("shutdownConfirmation"), language == u"en" ? QStringLiteral("shut down stor")
                                                                            : QStringLiteral("desligar loj"));
    inside(QStringLiteral("shutdownPhraseError"));
    save(QStringLiteral("shutdown-dialog-typing"));
    retype(app, QStringLiteral("shutdownConfirmation"), language == u"en" ? QStringLiteral("SHUT DOWN STORE")
                                                                            : QStringLiteral("DESLIGAR LOJA"));
    retype(app, QStringLiteral("shutdownPin"), QStringLiteral("1234"));
    // The confirm button is measured and photographed but not pressed; the dialog is left through
    // its cancel button.
    inside(QStringLiteral("shutdownConfirm"));
    save(QStringLiteral("shutdown-dialog"));
    app.click(app.find(QStringLiteral("shutdownCancel")));
    // An open dialog could take the next click, so the pass waits until it has gone.
    QTRY_VERIFY(!popupShown(app, "shopShutdownDialog"));

    inside(QStringLiteral("demoDataTile"));
    app.click(app.find(QStringLiteral("demoDataTile")));
    QTRY_VERIFY(popupShown(app, "demoDataDialog"));
    inside(QStringLiteral("demoDataContinue"));
    save(QStringLiteral("demo-dialog"));
    app.click(app.find(QStringLiteral("demoDataCancel")));
    QTRY_VERIFY(!popupShown(app, "demoDataDialog"));

    inside(QStringLiteral("backgroundColor_custom"));
    app.click(app.find(QStringLiteral("backgroundColor_custom")));
    QTRY_VERIFY(popupShown(app, "colorPicker"));
    inside(QStringLiteral("colorPickerUse"));
    inside(QStringLiteral("colorPickerHue"));
    save(QStringLiteral("color-picker"));
    app.click(app.find(QStringLiteral("colorPickerCancel")));
    QTRY_VERIFY(!popupShown(app, "colorPicker"));

    app.go(QStringLiteral("/settings/company"));
    QVERIFY(app.waitForPage(QStringLiteral("CompanySettingsPage")));
    // Waits for the stored trade name to reach the field, so the picture does not show a form that
    // is still empty.
    QTRY_COMPARE(app.read(QStringLiteral("companyTradeNameInput"), "text").toString(),
                 QStringLiteral("Mercearia Tembe"));
    inside(QStringLiteral("companyLogoBox"));
    save(QStringLiteral("company-top"));
    inside(QStringLiteral("companySaveButton"));
    save(QStringLiteral("company-bottom"));

    app.go(QStringLiteral("/settings/printing"));
    QVERIFY(app.waitForPage(QStringLiteral("PrintingSettingsPage")));
    QTRY_VERIFY(app.read(QStringLiteral("printingTestButton"), "visible").toBool());
    // Sets the choice directly on the control, without opening its list. The port field is looked
    // for next, and the lookup is retried until that field exists.
    app.find(QStringLiteral("printerType"))->setProperty("currentIndex", 1);
    inside(QStringLiteral("printerPortInput"));
    inside(QStringLiteral("printingTestButton"));
    save(QStringLiteral("printing"));

    app.go(QStringLiteral("/settings/business-rules"));
    QVERIFY(app.waitForPage(QStringLiteral("BusinessRulesPage")));
    // Matches the two rates inserted above; a third one there would make this wait fail.
    QTRY_COMPARE(app.findAll(QStringLiteral("taxRow_")).size(), 2);
    inside(QStringLiteral("addTaxButton"));
    save(QStringLiteral("business-rules"));
    app.click(app.find(QStringLiteral("addTaxButton")));
    QTRY_VERIFY(popupShown(app, "taxDialog"));
    inside(QStringLiteral("taxDialogAdd"));
    save(QStringLiteral("tax-dialog"));
}

QTEST_MAIN(SettingsScreenshotsTest)
#include "test_screenshots_settings.moc"
