// The settings hub over a real database, driven as a user: the language and
// the theme mode change the whole window at once and are not stored; a preset
// or picked colour changes the palette and stores all three colours; "Repor"
// brings the default back; a cancelled picker changes nothing; the shop
// shutdown asks for the phrase and the administrator's PIN, then the next
// start is the first run.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/database/app_settings_store.h"
#include "core/network/secure_storage.h"
#include "features/onboarding/domain/demo_data_seeder.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/products/domain/product_image_service.h"
#include "features/settings/presentation/company_settings_page_model.h"
#include "features/settings/presentation/settings_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPromise>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Primary, secondary and background colour as ARGB numbers in decimal. 4279944921 is 0xFF1AC6D9,
// the same colour the picker shows as #1AC6D9; primary and background share one default.
const QString kDefaultPaletteText = QStringLiteral("4281297919,4279944921,4281297919");

} // namespace

// Each test works on its own shop and its own window. Most get them from open(); those that need
// an administrator with a PIN build the shop through SetupCompany. Actions go through the visible
// controls, and results are read both from the interface and from the database.
class SettingsPageTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void languageAndThemeFollowAtOnce();
    void presetColourIsStoredAndResetBringsDefault();
    void pickerChoosesCancelsAndClamps();
    void companyNameAndLogoReachTheShell();
    void taxRateAndNegativeStockPolicy();
    void printingTestSendsTheTestPageAndSavesTheProfile();
    void demoDataAfterTheAdministratorsPinThenSold();
    void shopShutdownAfterPhraseAndPinStartsAtOnboarding();
    void shutdownRestartsEvenAfterLeavingThePage();
    void settingsAloneReachNoBackupsUsersOrShutdown();

private:
    // Without arguments this opens the hub as a user with every permission; the last test passes a
    // single code to see what is withheld.
    void open(const QString &location = QStringLiteral("/settings"), const QStringList &codes = allPermissionCodes());
    QString storedPalette() const;
    void clickNamed(const QString &objectName);

    // Declared before app_, which is built on it, so that the reverse order of destruction also
    // takes the app down first.
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
};

void SettingsPageTest::initTestCase()
{
    initUiTestEnvironment();
}

// The app goes before the shop because it works on the shop's database to the end.
void SettingsPageTest::tearDown()
{
    app_.reset();
    shop_.reset();
}

// The order is fixed: company, role, user and stored session must exist before the harness is
// built, so that the app starts with a signed-in user and not on the first run. It does not wait
// for the page; callers do that with waitForPage().
void SettingsPageTest::open(const QString &location, const QStringList &codes)
{
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany(QStringLiteral("Mercearia Tembe"));
    const QString role = shop_->addRole(QStringLiteral("Administrador"), codes);
    shop_->storeSession(shop_->addUser(QStringLiteral("Ana Gomes"), role));
    app_ = std::make_unique<AppHarness>(*shop_);
    app_->resize(1280, 800);
    app_->go(location);
}

// Lets the queued database work finish before reading, so a write just started by a click is seen.
// An empty result stands for a palette that has not been stored.
QString SettingsPageTest::storedPalette() const
{
    shop_->db()->waitForIdle();
    return readAppSetting(*shop_->db(), QStringLiteral("appearance.palette")).value_or(QString());
}

// Waits until the item exists and is visible, since pages and dialogs build up over time, then
// clicks it. If it does not appear, the failed check returns from this helper only and the calling
// test goes on, marked as failed.
void SettingsPageTest::clickNamed(const QString &objectName)
{
    QTRY_VERIFY2(app_->find(objectName) && app_->find(objectName)->isVisible(), qPrintable(objectName));
    app_->click(app_->find(objectName));
}

void SettingsPageTest::languageAndThemeFollowAtOnce()
{
    open();
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    ThemeController &theme = *app_->container().theme();
    QCOMPARE(app_->read(QStringLiteral("appBarTitle"), "text").toString(), QStringLiteral("Configurações"));
    // Kept only for comparison: the menu entry has to change with the language, whatever its exact
    // wording.
    const QString menuBefore = app_->read(QStringLiteral("menuEntry:/settings"), "label").toString();

    clickNamed(QStringLiteral("languageCard_en"));
    QTRY_COMPARE(theme.language(), QStringLiteral("en"));
    QTRY_COMPARE(app_->read(QStringLiteral("appBarTitle"), "text").toString(), QStringLiteral("Settings"));
    // The shell follows too, not only this page.
    QTRY_VERIFY(app_->read(QStringLiteral("menuEntry:/settings"), "label").toString() != menuBefore);
    QCOMPARE(app_->read(QStringLiteral("companyTile"), "title").toString(), QStringLiteral("Company"));
    QCOMPARE(app_->read(QStringLiteral("backupTile"), "subtitle").toString(),
             QStringLiteral("Create and verify local copies"));

    const QColor lightBackground = theme.pageBackground();
    clickNamed(QStringLiteral("themeModeCard_2")); // Dark
    QTRY_VERIFY(theme.isDark());
    QVERIFY(theme.pageBackground() != lightBackground);
    // Reads the colour of the page's real background item, so the test also fails when the theme
    // changes but the page does not follow.
    QTRY_COMPARE(app_->currentPage()->property("background").value<QQuickItem *>()->property("color").value<QColor>(),
                 theme.pageBackground());
    clickNamed(QStringLiteral("themeModeCard_1")); // Light
    QTRY_VERIFY(!theme.isDark());

    // Neither is stored: a new run starts in Portuguese.
    const auto stored = shop_->db()->selectSingle(
        QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key NOT IN ('session.current_user')"));
    // The query counts every setting except the session's, so a stored language or theme mode
    // would show up under any key.
    QCOMPARE(stored.at(0).toInteger(), 0);

    clickNamed(QStringLiteral("languageCard_pt"));
    QTRY_COMPARE(app_->read(QStringLiteral("appBarTitle"), "text").toString(), QStringLiteral("Configurações"));
}

void SettingsPageTest::presetColourIsStoredAndResetBringsDefault()
{
    open();
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    ThemeController &theme = *app_->container().theme();
    // There is nothing to reset while the palette is the default one.
    QCOMPARE(app_->read(QStringLiteral("paletteResetButton"), "enabled").toBool(), false);
    // The default primary is the first preset: selected, and the custom button is not.
    QTRY_COMPARE(app_->read(QStringLiteral("primaryColor_swatch0"), "selected").toBool(), true);

    clickNamed(QStringLiteral("primaryColor_swatch2")); // 0xFF00897B
    QTRY_COMPARE(theme.palette().primary(), QRgb(0xFF00897B));
    QTRY_COMPARE(theme.primary(), QColor::fromRgba(0xFF00897B));
    // 0xFF00897B is 4278225275 in decimal. Only the primary colour was changed, but the other two
    // are written with it, so the stored text is complete by itself.
    QTRY_COMPARE(storedPalette(), QStringLiteral("4278225275,4279944921,4281297919"));
    QTRY_COMPARE(app_->read(QStringLiteral("paletteResetButton"), "enabled").toBool(), true);
    QCOMPARE(app_->read(QStringLiteral("primaryColor_swatch2"), "selected").toBool(), true);
    QCOMPARE(app_->read(QStringLiteral("primaryColor_swatch0"), "selected").toBool(), false);

    clickNamed(QStringLiteral("backgroundColor_swatch5")); // 0xFFD32F2F
    // The primary colour chosen before is still in the first place: a new colour replaces its own
    // part and keeps the rest. 0xFFD32F2F is 4292030255.
    QTRY_COMPARE(storedPalette(), QStringLiteral("4278225275,4279944921,4292030255"));

    clickNamed(QStringLiteral("paletteResetButton"));
    // Resetting writes the default colours as text; it does not remove the setting.
    QTRY_COMPARE(storedPalette(), kDefaultPaletteText);
    QVERIFY(theme.palette() == AppPalette());
    QTRY_COMPARE(app_->read(QStringLiteral("paletteResetButton"), "enabled").toBool(), false);
}

void SettingsPageTest::pickerChoosesCancelsAndClamps()
{
    open();
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    ThemeController &theme = *app_->container().theme();
    clickNamed(QStringLiteral("secondaryColor_custom"));
    QTRY_VERIFY(popupShown(*app_, "colorPicker"));
    // The picker opens on the colour in use, here the default secondary, and writes it without the
    // alpha part.
    QTRY_COMPARE(app_->read(QStringLiteral("colorPickerHex"), "text").toString(), QStringLiteral("#1AC6D9"));
    // The secondary colour is no preset: no suggestion is ringed.
    QCOMPARE(app_->read(QStringLiteral("colorPickerSwatch0"), "selected").toBool(), false);

    // Cancelling changes nothing.
    clickNamed(QStringLiteral("colorPickerCancel"));
    QTRY_VERIFY(!popupShown(*app_, "colorPicker"));
    // Still empty, so neither opening nor cancelling the picker wrote anything.
    QCOMPARE(storedPalette(), QString());
    QCOMPARE(theme.palette().secondary(), AppPalette::kDefaultSecondary);

    // A suggestion, then a drag past the square's right and top edges:
    // saturation and value pin at 1, the hue stays that of the suggestion.
    clickNamed(QStringLiteral("secondaryColor_custom"));
    QTRY_VERIFY(popupShown(*app_, "colorPicker"));
    clickNamed(QStringLiteral("colorPickerSwatch2")); // #00897B
    QTRY_COMPARE(app_->read(QStringLiteral("colorPickerHex"), "text").toString(), QStringLiteral("#00897B"));
    QCOMPARE(app_->read(QStringLiteral("colorPickerSwatch2"), "selected").toBool(), true);
    // Fetched as a QObject for its hue, saturation and value properties, since a popup is not an
    // item that find() could return.
    QObject *picker = app_->currentPage()->findChild<QObject *>(QStringLiteral("colorPicker"));
    QVERIFY(picker);
    const double hueBefore = picker->property("hue").toDouble();
    // For #00897B green is the largest part at 137 and blue has 123, so the hue is 60 * (2 +
    // 123/137), about 173.9 degrees.
    QVERIFY(hueBefore > 170 && hueBefore < 180);
    QQuickItem *square = app_->find(QStringLiteral("colorPickerSquare"));
    // The drag starts in the middle because the square receives the later moves only after being
    // pressed. Both points are turned into scene coordinates, which the mouse functions of Qt Test
    // need for a window.
    const QPoint inside = square->mapToScene(QPointF(square->width() / 2, square->height() / 2)).toPoint();
    const QPoint beyond = square->mapToScene(QPointF(square->width() + 60, -60)).toPoint();
    QTest::mousePress(app_->window(), Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseMove(app_->window(), beyond);
    QTest::mouseRelease(app_->window(), Qt::LeftButton, Qt::NoModifier, beyond);
    // Left to right is the saturation and bottom to top the value. The pointer ends 60 pixels
    // beyond both edges, and both must stop at 1.
    QTRY_COMPARE(picker->property("saturation").toDouble(), 1.0);
    QCOMPARE(picker->property("value").toDouble(), 1.0);
    QCOMPARE(picker->property("hue").toDouble(), hueBefore);
    // With full saturation and value, a hue of about 173.9 has no red and full green. The blue
    // part is left out of the check because it depends on rounding.
    QVERIFY(app_->read(QStringLiteral("colorPickerHex"), "text").toString().startsWith(QStringLiteral("#00FF")));

    // A drag past the hue bar's left end pins the hue at 0: pure red.
    QQuickItem *hue = app_->find(QStringLiteral("colorPickerHue"));
    const QPoint onBar = hue->mapToScene(QPointF(hue->width() / 2, hue->height() / 2)).toPoint();
    const QPoint left = hue->mapToScene(QPointF(-80, hue->height() / 2)).toPoint();
    QTest::mousePress(app_->window(), Qt::LeftButton, Qt::NoModifier, onBar);
    QTest::mouseMove(app_->window(), left);
    QTest::mouseRelease(app_->window(), Qt::LeftButton, Qt::NoModifier, left);
    // QCOMPARE allows doubles a relative difference, which against 0.0 means none at all, so the
    // drag must give exactly zero. Hue 0 with the saturation and value still at 1 is the #FF0000
    // checked next.
    QTRY_COMPARE(picker->property("hue").toDouble(), 0.0);
    QTRY_COMPARE(app_->read(QStringLiteral("colorPickerHex"), "text").toString(), QStringLiteral("#FF0000"));

    clickNamed(QStringLiteral("colorPickerUse"));
    QTRY_COMPARE(theme.palette().secondary(), QRgb(0xFFFF0000));
    // Only the middle number differs from the default text: 0xFFFF0000 is 4294901760.
    QTRY_COMPARE(storedPalette(), QStringLiteral("4281297919,4294901760,4281297919"));
    // A custom colour shows on its button, checked.
    QTRY_COMPARE(app_->find(QStringLiteral("secondaryColor"))->property("custom").toBool(), true);
}

void SettingsPageTest::companyNameAndLogoReachTheShell()
{
    QTemporaryDir documents;
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    // The capital extension is deliberate: the copy made from this file is expected as logo.png,
    // with a fixed name and a small extension.
    const QString pickedPath = documents.filePath(QStringLiteral("Marca.PNG"));
    QVERIFY(picture.save(pickedPath, "PNG"));

    open();
    // From the hub, as a user goes there.
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    clickNamed(QStringLiteral("companyTile"));
    QVERIFY(app_->waitForPage(QStringLiteral("CompanySettingsPage")));
    auto *vm = app_->currentPage()->findChild<CompanySettingsPageModel *>();
    QVERIFY(vm);
    // Set before the logo is clicked, so the copy goes into the temporary folder and not among the
    // real user's documents. The docs folder does not exist yet and has to be created along the
    // way.
    vm->setDocumentsDirectory(documents.filePath(QStringLiteral("docs")));
    auto picker = std::make_shared<FixedOpenPicker>();
    // The picker answers with this file at once, where the real one would open a system dialog the
    // test could not operate.
    picker->next = QUrl::fromLocalFile(pickedPath);
    app_->container().files()->setOpenPicker(picker);

    // The stored values arrive after the page has opened. Typing before that could be overwritten
    // by the load.
    QTRY_COMPARE(app_->read(QStringLiteral("companyTradeNameInput"), "text").toString(),
                 QStringLiteral("Mercearia Tembe"));
    QCOMPARE(app_->read(QStringLiteral("companySubtitleInput"), "text").toString(), QStringLiteral("Gestão de Stock"));

    clickNamed(QStringLiteral("companyLogoBox"));
    const QString copy = documents.filePath(QStringLiteral("docs/company_branding/logo.png"));
    // The file is copied as soon as it is picked, for the preview; the database learns of it only
    // on saving, as the NULL logo_path below shows.
    QTRY_VERIFY(QFileInfo::exists(copy));
    QTRY_COMPARE(app_->read(QStringLiteral("companyLogoImage"), "status").toInt(), int(1)); // Image.Ready
    // Nothing is stored until the user saves.
    QVERIFY(shop_->db()->selectSingle(QStringLiteral("SELECT logo_path FROM companies")).at(0).isNull());

    retype(*app_, QStringLiteral("companyTradeNameInput"), QStringLiteral("Mercearia Nova"));
    retype(*app_, QStringLiteral("companySubtitleInput"), QStringLiteral("Loja do bairro"));
    retype(*app_, QStringLiteral("companyTaxIdInput"), QStringLiteral("400123456"));
    clickNamed(QStringLiteral("companySaveButton"));
    QTRY_COMPARE(newestAlertMessage(*app_), QStringLiteral("Dados da empresa atualizados."));
    QCOMPARE(app_->read(QStringLiteral("companySaveButton"), "text").toString(), QStringLiteral("Salvar"));

    const ResultRow row = shop_->db()->selectSingle(
        QStringLiteral("SELECT trade_name, tax_id, logo_path, legal_name, version FROM companies"));
    QCOMPARE(row.at(0).toText(), QStringLiteral("Mercearia Nova"));
    QCOMPARE(row.at(1).toText(), QStringLiteral("400123456"));
    QCOMPARE(row.at(2).toText(), copy);
    QVERIFY(row.at(3).isNull());
    // The company started at version 1 and one save makes it 2. The legal name was not filled in
    // and stays NULL, not an empty text.
    QCOMPARE(row.at(4).toInteger(), qint64(2));
    // The shell shows the new name, subtitle and logo at once.
    QTRY_COMPARE(app_->read(QStringLiteral("brandTradeName"), "text").toString(), QStringLiteral("Mercearia Nova"));
    QTRY_COMPARE(app_->read(QStringLiteral("brandSubtitle"), "text").toString(), QStringLiteral("Loja do bairro"));
    QTRY_COMPARE(app_->read(QStringLiteral("brandLogo"), "source").toUrl(), QUrl::fromLocalFile(copy));
    QVERIFY(closeNewestAlert(*app_));

    // A second save raises the version again; a blank trade name saves nothing.
    clickNamed(QStringLiteral("companySaveButton"));
    // Nothing was edited in between, yet the version goes up: each accepted save counts, not each
    // difference.
    QTRY_COMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT version FROM companies")).at(0).toInteger(),
                 qint64(3));
    // This alert has to be waited for and closed as well, or it would still be open while the
    // blank name is tried.
    QTRY_COMPARE(newestAlertMessage(*app_), QStringLiteral("Dados da empresa atualizados."));
    QVERIFY(closeNewestAlert(*app_));
    retype(*app_, QStringLiteral("companyTradeNameInput"), QStringLiteral("   "));
    clickNamed(QStringLiteral("companySaveButton"));
    // A refusal has no result to poll for, so the test gives a wrong write time to happen and then
    // lets the database finish. The version must still be 3.
    QTest::qWait(200);
    shop_->db()->waitForIdle();
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT trade_name, version FROM companies")).at(1).toInteger(),
             qint64(3));
}

void SettingsPageTest::taxRateAndNegativeStockPolicy()
{
    open(QStringLiteral("/settings/business-rules"));
    QVERIFY(app_->waitForPage(QStringLiteral("BusinessRulesPage")));
    QTRY_VERIFY(app_->read(QStringLiteral("taxesEmpty"), "visible").toBool());
    QTRY_COMPARE(app_->read(QStringLiteral("policy_no"), "checked").toBool(), true);

    clickNamed(QStringLiteral("policy_admin"));
    // The policy is stored on the click itself; this choice has no save button.
    QTRY_COMPARE(readAppSetting(*shop_->db(), QStringLiteral("inventory.negative_stock")).value_or(QString()),
                 QStringLiteral("{\"policy\":\"admin\"}"));

    clickNamed(QStringLiteral("addTaxButton"));
    QTRY_VERIFY(popupShown(*app_, "taxDialog"));
    retype(*app_, QStringLiteral("taxNameInput"), QStringLiteral("IVA reduzido"));
    // Typed with a point although the page is in Portuguese, where the same rate is shown as
    // 16,5%. Input takes the point, output follows the language.
    retype(*app_, QStringLiteral("taxPercentInput"), QStringLiteral("16.5"));
    clickNamed(QStringLiteral("taxIncludes"));
    clickNamed(QStringLiteral("taxDialogAdd"));
    QTRY_VERIFY(!popupShown(*app_, "taxDialog"));
    // The rate in the reader's decimals.
    QTRY_COMPARE(app_->read(QStringLiteral("taxPercent_0"), "text").toString(), QStringLiteral("16,5%"));
    app_->container().theme()->setLanguage(QStringLiteral("en"));
    // The row already on screen is written anew when the language changes, without loading the
    // rate again.
    QTRY_COMPARE(app_->read(QStringLiteral("taxPercent_0"), "text").toString(), QStringLiteral("16.5%"));
    app_->container().theme()->setLanguage(QStringLiteral("pt"));
    const ResultRow row =
        shop_->db()->selectSingle(QStringLiteral("SELECT name, rate_basis_points, price_includes_tax FROM tax_rates"));
    QCOMPARE(row.at(0).toText(), QStringLiteral("IVA reduzido"));
    // Rates are kept as whole hundredths of a percent, so 16.5 becomes 1650 and no fraction is
    // stored.
    QCOMPARE(row.at(1).toInteger(), qint64(1650));
    QCOMPARE(row.at(2).toInteger(), qint64(1));

    // Unreadable text keeps the dialog open with a message and stores nothing.
    clickNamed(QStringLiteral("addTaxButton"));
    QTRY_VERIFY(popupShown(*app_, "taxDialog"));
    retype(*app_, QStringLiteral("taxNameInput"), QStringLiteral("Errada"));
    retype(*app_, QStringLiteral("taxPercentInput"), QStringLiteral("dezassete"));
    clickNamed(QStringLiteral("taxDialogAdd"));
    QTRY_COMPARE(newestAlertMessage(*app_),
                 QStringLiteral("Percentual inválido: dezassete. Use um número como 16 ou 16,5."));
    QVERIFY(popupShown(*app_, "taxDialog"));
    // Still the one rate from before; the message and the open dialog leave the user free to
    // correct the text.
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM tax_rates")).at(0).toInteger(), qint64(1));
    QVERIFY(closeNewestAlert(*app_));

    // Opening the page again shows the stored policy.
    app_->go(QStringLiteral("/settings"));
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    app_->go(QStringLiteral("/settings/business-rules"));
    QVERIFY(app_->waitForPage(QStringLiteral("BusinessRulesPage")));
    QTRY_COMPARE(app_->read(QStringLiteral("policy_admin"), "checked").toBool(), true);
}

void SettingsPageTest::printingTestSendsTheTestPageAndSavesTheProfile()
{
    QTcpServer server;
    // Listening without a port lets the system choose a free one, which is typed into the port
    // field further down. The server plays the part of the network printer.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    open(QStringLiteral("/settings/printing"));
    QVERIFY(app_->waitForPage(QStringLiteral("PrintingSettingsPage")));
    // The stored profile is read first.
    QTRY_VERIFY(app_->read(QStringLiteral("printingTestButton"), "visible").toBool());
    // Index 0 is the printer type chosen when no profile is stored; index 1, set below, is the
    // network printer.
    QTRY_COMPARE(app_->read(QStringLiteral("printerType"), "currentIndex").toInt(), 0);
    QCOMPARE(app_->read(QStringLiteral("printerWidth"), "currentText").toString(), QStringLiteral("80 mm"));
    // The address fields show only for the network printer.
    QCOMPARE(app_->find(QStringLiteral("printerHostInput"))->isVisible(), false);
    app_->find(QStringLiteral("printerType"))->setProperty("currentIndex", 1);
    QTRY_VERIFY(app_->find(QStringLiteral("printerHostInput"))->isVisible());
    // The blanks around the address are there to be dropped: the connection has to succeed, and
    // the profile is later stored with the bare address.
    retype(*app_, QStringLiteral("printerHostInput"), QStringLiteral(" 127.0.0.1 "));
    retype(*app_, QStringLiteral("printerPortInput"), QString::number(server.serverPort()));

    clickNamed(QStringLiteral("printingTestButton"));
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    QByteArray job;
    // The comma collects whatever has arrived on each round of polling and then tests whether the
    // sender has closed the connection, which is what marks the end of the job.
    QTRY_VERIFY((job += peer->readAll(), peer->state() == QAbstractSocket::UnconnectedState));
    // Picks up bytes that came in together with the closing of the connection.
    job += peer->readAll();
    // A full line on the 80 mm paper has 42 characters. The text lines below add up to the same:
    // 15 + 18 + 9 for the item, 13 + 29 for the quantity and 5 + 28 + 9 for the total.
    const QByteArray dashes(42, '-');
    // The control sequences are given with their length because one contains a zero byte, where a
    // plain C string would end. The accented letter of "Página" is expected as the single byte E1,
    // not as the two bytes of UTF-8.
    const QByteArray expected = QByteArray("\x1B\x40\x1B\x61\x01", 5) + "KORVANE\n" + QByteArray("\x1B\x61\x00", 3) +
                                dashes + "\n" + "P\xE1gina de teste" + QByteArray(18, ' ') + "100,00 MT\n" +
                                "1 x 100,00 MT" + QByteArray(29, ' ') + "\n" + dashes + "\n" + "TOTAL" +
                                QByteArray(28, ' ') + "100,00 MT\n" + "\nTESTE-001\n\n\n" + QByteArray("\x1D\x56\x01", 3);
    QCOMPARE(job, expected);
    QTRY_COMPARE(newestAlertMessage(*app_), QStringLiteral("Página de teste enviada."));
    QCOMPARE(app_->read(QStringLiteral("printingTestButton"), "text").toString(),
             QStringLiteral("Imprimir página de teste"));
    QVERIFY(closeNewestAlert(*app_));

    // A test is no save: nothing stored yet.
    QVERIFY(!readAppSetting(*shop_->db(), QStringLiteral("printing.receipts")));
    // Index 0 is the 58 mm paper. It is changed only after the test print, so the stored profile
    // shows that saving takes the fields as they are now.
    app_->find(QStringLiteral("printerWidth"))->setProperty("currentIndex", 0);
    retype(*app_, QStringLiteral("printerPortInput"), QStringLiteral("noventa"));
    clickNamed(QStringLiteral("printingSaveButton"));
    QTRY_COMPARE(newestAlertMessage(*app_), QStringLiteral("Perfil de impressão salvo."));
    // "noventa" is not a number, so the port is saved as 9100, without an error. The address is
    // stored without its blanks.
    QCOMPARE(readAppSetting(*shop_->db(), QStringLiteral("printing.receipts")).value_or(QString()),
             QStringLiteral("{\"type\":\"network\",\"width\":\"58\",\"host\":\"127.0.0.1\",\"port\":9100}"));
    QVERIFY(closeNewestAlert(*app_));

    // An empty host fails with the printer's message, and the button is ready again.
    retype(*app_, QStringLiteral("printerHostInput"), QString());
    clickNamed(QStringLiteral("printingTestButton"));
    QTRY_COMPARE(newestAlertMessage(*app_), QStringLiteral("Não foi possível comunicar com a impressora."));
    // A failed print must release the button too, or the user could not try again without leaving
    // the page.
    QTRY_COMPARE(app_->read(QStringLiteral("printingTestButton"), "enabled").toBool(), true);
    QVERIFY(closeNewestAlert(*app_));

    // The page opens on the stored profile.
    app_->go(QStringLiteral("/settings"));
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    app_->go(QStringLiteral("/settings/printing"));
    QVERIFY(app_->waitForPage(QStringLiteral("PrintingSettingsPage")));
    QTRY_COMPARE(app_->read(QStringLiteral("printerType"), "currentIndex").toInt(), 1);
    QTRY_COMPARE(app_->read(QStringLiteral("printerHostInput"), "text").toString(), QStringLiteral("127.0.0.1"));
    // The field shows the stored 9100, not the word typed before saving.
    QCOMPARE(app_->read(QStringLiteral("printerPortInput"), "text").toString(), QStringLiteral("9100"));
    QCOMPARE(app_->read(QStringLiteral("printerWidth"), "currentText").toString(), QStringLiteral("58 mm"));
}

// Goes from an empty shop to a finished sale: the demo data is refused on cancelling and on a
// wrong PIN, created with the right one, and then has to be good enough to sell from.
void SettingsPageTest::demoDataAfterTheAdministratorsPinThenSold()
{
    // A shop made as on the first run: administrator with a PIN, units, warehouse.
    shop_ = std::make_unique<ShopFixture>();
    // open() is no use here, as its user is added without a PIN. SetupCompany makes the
    // administrator with PIN 2468, along with the units and the warehouse that the demo data and
    // the sale rely on.
    const Result<QString> made = SetupCompany(*shop_->db(), UuidGenerator::instance(), Clock::system())
                                     .call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"), QStringLiteral("2468"),
                                           QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"));
    QVERIFY(made.isSuccess());
    const QString companyId = made.value();
    // There is exactly one user at this point, so the query needs no condition.
    shop_->storeSession(shop_->db()->selectSingle(QStringLiteral("SELECT id FROM users")).at(0).toText());
    app_ = std::make_unique<AppHarness>(*shop_);
    app_->resize(1280, 800);
    app_->go(QStringLiteral("/settings"));
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));

    // Cancelling touches nothing, even with a PIN typed.
    clickNamed(QStringLiteral("demoDataTile"));
    QTRY_VERIFY(popupShown(*app_, "demoDataDialog"));
    retype(*app_, QStringLiteral("demoDataPin"), QStringLiteral("2468"));
    clickNamed(QStringLiteral("demoDataCancel"));
    QTRY_VERIFY(!popupShown(*app_, "demoDataDialog"));

    clickNamed(QStringLiteral("demoDataTile"));
    QTRY_VERIFY(popupShown(*app_, "demoDataDialog"));
    // The PIN typed before cancelling must not still be there for whoever opens the dialog next.
    QCOMPARE(app_->read(QStringLiteral("demoDataPin"), "text").toString(), QString());
    retype(*app_, QStringLiteral("demoDataPin"), QStringLiteral("1111"));
    clickNamed(QStringLiteral("demoDataContinue"));
    QTRY_COMPARE(newestAlertMessage(*app_), QStringLiteral("PIN de administrador incorreto."));
    QVERIFY(closeNewestAlert(*app_));
    // The refusal comes before any demo data is written. The dialog is finished with after a wrong
    // PIN, so the next attempt starts from the tile again.
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM products")).at(0).toInteger(), qint64(0));

    clickNamed(QStringLiteral("demoDataTile"));
    QTRY_VERIFY(popupShown(*app_, "demoDataDialog"));
    retype(*app_, QStringLiteral("demoDataPin"), QStringLiteral("2468"));
    clickNamed(QStringLiteral("demoDataContinue"));
    // Creating products and sales takes a while, so the message gets 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(newestAlertMessage(*app_), QStringLiteral("Dados de demonstração prontos."), 30000);
    QVERIFY(closeNewestAlert(*app_));
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM products")).at(0).toInteger(), qint64(20));
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM sales")).at(0).toInteger(), qint64(6));
    // Every demo product shows a picture of the program's own.
    for (const ResultRow &row : shop_->db()->select(QStringLiteral("SELECT sku, image_path FROM products"))) {
        const ProductPicture picture = ProductImageService::resolve(row.at(1).toText());
        QVERIFY2(picture.kind == ProductPicture::Kind::picture, qPrintable(row.at(0).toText()));
        // A resource URL such as qrc:/a/b.png has the path /a/b.png, and the colon in front turns
        // it into the file name :/a/b.png. Loading the image proves that it exists and can be
        // decoded.
        QVERIFY2(!QImage(QLatin1Char(':') + picture.source.path()).isNull(), qPrintable(row.at(0).toText()));
    }

    // And sell from it at the point of sale.
    const QString rice = DemoDataSeeder::demoId(companyId, QStringLiteral("product"), QStringLiteral("MER-001"));
    // Adds up the product's stock over its balance rows, in thousandths of a unit. The product's
    // id is computed from the company, the kind and the code, so the test knows it without a
    // search.
    const auto stock = [&] {
        return shop_->db()->selectSingle(
            QStringLiteral("SELECT SUM(quantity_milli) FROM inventory_balances WHERE product_id = ?"), {rice})
            .at(0)
            .toInteger();
    };
    // 39000 thousandths are 39 units. The sale of one unit below must leave 38000.
    QCOMPARE(stock(), qint64(39000));
    app_->go(QStringLiteral("/pos"));
    QVERIFY(app_->waitForPage(QStringLiteral("PosPage")));
    clickNamed(QStringLiteral("productCard:") + rice);
    QTRY_VERIFY(app_->find(QStringLiteral("cartLine:") + rice));
    // Opens the payment through its keyboard shortcut, so the shortcut is tested along the way.
    QTest::keyClick(app_->window(), Qt::Key_F9);
    QTRY_VERIFY(popupShown(*app_, "paymentDialog"));
    retype(*app_, QStringLiteral("paymentAmount:0"), QStringLiteral("550,00"));
    // The button is enabled only once the amount has been taken in; a click before that would do
    // nothing.
    QTRY_VERIFY(app_->read(QStringLiteral("paymentConfirm"), "enabled").toBool());
    clickNamed(QStringLiteral("paymentConfirm"));
    // The six demo sales plus this one.
    QTRY_COMPARE_WITH_TIMEOUT(
        shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM sales")).at(0).toInteger(), qint64(7), 30000);
    QTRY_COMPARE(stock(), qint64(38000));
}

// Tries the ways a shutdown must not go through, namely a phrase in the wrong language, a wrongly
// spaced phrase, a missing PIN and a wrong PIN, before the right input erases the shop. Each
// refusal is checked to have left the data as it was.
void SettingsPageTest::shopShutdownAfterPhraseAndPinStartsAtOnboarding()
{
    shop_ = std::make_unique<ShopFixture>();
    QVERIFY(SetupCompany(*shop_->db(), UuidGenerator::instance(), Clock::system())
                .call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"), QStringLiteral("2468"),
                      QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"))
                .isSuccess());
    // Read now because the company's row will be gone afterwards; the last check needs it.
    const QString deviceId = shop_->db()->selectSingle(QStringLiteral("SELECT device_id FROM companies")).at(0).toText();
    shop_->storeSession(shop_->db()->selectSingle(QStringLiteral("SELECT id FROM users")).at(0).toText());
    QTemporaryDir documents;
    // A folder that the refused attempts must leave in place and the real shutdown must delete.
    QVERIFY(QDir().mkpath(documents.filePath(QStringLiteral("product_images"))));
    auto secrets = std::make_shared<InMemorySecureStorage>();
    (void)secrets->write(QStringLiteral("korvane.drive.v2.oauth"), QStringLiteral("grant"));
    auto background = std::make_shared<RecordingBackground>();
    app_ = std::make_unique<AppHarness>(*shop_, background);
    bool restarted = false;
    // Takes the place of a real restart, which would end the test process; the flag shows whether
    // and when it was asked for.
    app_->container().setRestartHandler([&restarted] { restarted = true; });
    app_->resize(1280, 800);
    app_->go(QStringLiteral("/settings"));
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    auto *vm = app_->currentPage()->findChild<SettingsPageModel *>();
    QVERIFY(vm);
    // This has to come before the dialog is used: the shutdown deletes files below this directory,
    // so it must be the temporary one and not the user's real documents.
    vm->setDocumentsDirectory(documents.path());
    ShopCredentials credentials;
    credentials.storage = secrets;
    // For the same reason the credentials to erase are those of the in-memory storage, whose
    // single entry must be gone at the end.
    vm->setShutdownCredentials(credentials);

    // Opened in English it asks for the English phrase only; Cancel touches nothing.
    app_->container().theme()->setLanguage(QStringLiteral("en"));
    clickNamed(QStringLiteral("shutdownTile"));
    QTRY_VERIFY(popupShown(*app_, "shopShutdownDialog"));
    QTRY_VERIFY(popupOpened(*app_, "shopShutdownDialog"));
    QCOMPARE(app_->read(QStringLiteral("shutdownPhrase"), "text").toString(), QStringLiteral("SHUT DOWN STORE"));
    retype(*app_, QStringLiteral("shutdownConfirmation"), QStringLiteral("DESLIGAR LOJA"));
    retype(*app_, QStringLiteral("shutdownPin"), QStringLiteral("2468"));
    QTRY_VERIFY(app_->read(QStringLiteral("shutdownPhraseError"), "visible").toBool());
    // The PIN is right, so it is the phrase alone that keeps the button disabled.
    QVERIFY(!app_->read(QStringLiteral("shutdownConfirm"), "enabled").toBool());
    clickNamed(QStringLiteral("shutdownCancel"));
    QTRY_VERIFY(!popupShown(*app_, "shopShutdownDialog"));
    app_->container().theme()->setLanguage(QStringLiteral("pt"));

    clickNamed(QStringLiteral("shutdownTile"));
    QTRY_VERIFY(popupShown(*app_, "shopShutdownDialog"));
    QTRY_VERIFY(popupOpened(*app_, "shopShutdownDialog"));
    QCOMPARE(app_->read(QStringLiteral("shutdownPhrase"), "text").toString(), QStringLiteral("DESLIGAR LOJA"));
    // An empty field is not yet a mistake, so the error waits until something wrong has been
    // typed.
    QVERIFY(!app_->read(QStringLiteral("shutdownPhraseError"), "visible").toBool());
    // Two blanks between the words do not match; the message says so.
    retype(*app_, QStringLiteral("shutdownConfirmation"), QStringLiteral("DESLIGAR  LOJA"));
    QTRY_VERIFY(app_->read(QStringLiteral("shutdownPhraseError"), "visible").toBool());
    retype(*app_, QStringLiteral("shutdownConfirmation"), QString());
    QTRY_VERIFY(!app_->read(QStringLiteral("shutdownPhraseError"), "visible").toBool());
    // Small letters and outer blanks are fine, but not without a PIN.
    retype(*app_, QStringLiteral("shutdownConfirmation"), QStringLiteral("  desligar loja "));
    QTRY_VERIFY(app_->read(QStringLiteral("shutdownPhraseValid"), "visible").toBool());
    QVERIFY(!app_->read(QStringLiteral("shutdownPhraseError"), "visible").toBool());
    // The PIN field is empty again after the cancelled attempt, and a correct phrase is not enough
    // by itself.
    QVERIFY(!app_->read(QStringLiteral("shutdownConfirm"), "enabled").toBool());
    retype(*app_, QStringLiteral("shutdownPin"), QStringLiteral("1111"));
    // Any PIN enables the button. Whether it is the administrator's is only found out after the
    // click, where 1111 is refused.
    QTRY_VERIFY(app_->read(QStringLiteral("shutdownConfirm"), "enabled").toBool());
    clickNamed(QStringLiteral("shutdownConfirm"));
    QTRY_COMPARE(newestAlertMessage(*app_), QStringLiteral("PIN de administrador incorreto."));
    QVERIFY(closeNewestAlert(*app_));
    QVERIFY(!restarted);
    // Counts the administrator by username; it is asked once after the refusal and once after the
    // erasure.
    const auto administrators = [this] {
        return shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM users WHERE username = 'ana'")).at(0).toInteger();
    };
    QCOMPARE(administrators(), qint64(1));
    QVERIFY(QFileInfo::exists(documents.filePath(QStringLiteral("product_images"))));

    // Opened again, it starts empty; the right PIN erases the shop.
    clickNamed(QStringLiteral("shutdownTile"));
    QTRY_VERIFY(popupShown(*app_, "shopShutdownDialog"));
    QTRY_VERIFY(popupOpened(*app_, "shopShutdownDialog"));
    QCOMPARE(app_->read(QStringLiteral("shutdownPin"), "text").toString(), QString());
    QCOMPARE(app_->read(QStringLiteral("shutdownConfirmation"), "text").toString(), QString());
    retype(*app_, QStringLiteral("shutdownConfirmation"), QStringLiteral("DESLIGAR LOJA"));
    retype(*app_, QStringLiteral("shutdownPin"), QStringLiteral("2468"));
    QTRY_VERIFY(app_->read(QStringLiteral("shutdownConfirm"), "enabled").toBool());
    clickNamed(QStringLiteral("shutdownConfirm"));
    QTRY_VERIFY_WITH_TIMEOUT(restarted, 30000);
    // Exactly one stop in the whole test, so the attempt with the wrong PIN was turned away before
    // synchronisation was touched.
    QCOMPARE(background->syncStops, 1);
    // The tables are emptied in place: the same open database still answers, now without users.
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM users")).at(0).toInteger(), qint64(0));
    QCOMPARE(administrators(), qint64(0));
    QVERIFY(!QFileInfo::exists(documents.filePath(QStringLiteral("product_images"))));
    QVERIFY(secrets->values().isEmpty());

    // The next copy of the program begins as on a first run, on the same device id.
    app_.reset();
    // The old app has been destroyed just before, so two never run on one database. This one gets
    // no location, and the empty shop itself must lead it to the onboarding page.
    app_ = std::make_unique<AppHarness>(*shop_);
    app_->resize(1280, 800);
    QVERIFY(app_->waitForPage(QStringLiteral("OnboardingPage")));
    // The device id survives the erasure as a setting. Comparing with an optional makes a missing
    // setting fail as clearly as a different one.
    QCOMPARE(readAppSetting(*shop_->db(), QStringLiteral("device.id")), std::optional<QString>(deviceId));
}

// Once the database is being emptied the program must start again, even when
// the user has gone to another page meanwhile.
void SettingsPageTest::shutdownRestartsEvenAfterLeavingThePage()
{
    shop_ = std::make_unique<ShopFixture>();
    QVERIFY(SetupCompany(*shop_->db(), UuidGenerator::instance(), Clock::system())
                .call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"), QStringLiteral("2468"),
                      QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"))
                .isSuccess());
    shop_->storeSession(shop_->db()->selectSingle(QStringLiteral("SELECT id FROM users")).at(0).toText());
    QTemporaryDir documents;
    auto background = std::make_shared<RecordingBackground>();
    // Lets the test decide when the synchronisation has stopped, and so holds the shutdown at a
    // known point.
    QPromise<void> syncStopped;
    // The future handed out is not finished yet, so the shutdown waits on it until finish() is
    // called further down.
    background->whenSyncStops = [&syncStopped] {
        syncStopped.start();
        return syncStopped.future();
    };
    app_ = std::make_unique<AppHarness>(*shop_, background);
    bool restarted = false;
    app_->container().setRestartHandler([&restarted] { restarted = true; });
    app_->resize(1280, 800);
    app_->go(QStringLiteral("/settings"));
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    auto *vm = app_->currentPage()->findChild<SettingsPageModel *>();
    QVERIFY(vm);
    // Here too the directory and the credentials are replaced before the dialog opens, because
    // this test lets the shutdown run to its end.
    vm->setDocumentsDirectory(documents.path());
    ShopCredentials credentials;
    credentials.storage = std::make_shared<InMemorySecureStorage>();
    vm->setShutdownCredentials(credentials);

    clickNamed(QStringLiteral("shutdownTile"));
    QTRY_VERIFY(popupShown(*app_, "shopShutdownDialog"));
    // The dialog gives its first field the focus once it has opened: typed
    // before that, the PIN's keys could land in the phrase.
    QTRY_VERIFY(popupOpened(*app_, "shopShutdownDialog"));
    retype(*app_, QStringLiteral("shutdownConfirmation"), QStringLiteral("DESLIGAR LOJA"));
    retype(*app_, QStringLiteral("shutdownPin"), QStringLiteral("2468"));
    QTRY_VERIFY(app_->read(QStringLiteral("shutdownConfirm"), "enabled").toBool());
    clickNamed(QStringLiteral("shutdownConfirm"));
    // From here on the shutdown is under way and waiting for the promise, which is the moment to
    // leave the page.
    QTRY_COMPARE_WITH_TIMEOUT(background->syncStops, 1, 30000);
    app_->go(QStringLiteral("/dashboard"));
    // The settings page must really have been left before the promise is finished, or the test
    // would repeat the simple case of staying on it.
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage")));
    syncStopped.finish();
    QTRY_VERIFY_WITH_TIMEOUT(restarted, 30000);
    // The erasure was completed as well: a restart on a half-emptied database would not be enough.
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM companies")).at(0).toInteger(), qint64(0));
}

// Settings alone do not reach what other rights guard: the tiles are not
// offered, and the shop is not shut down when asked anyway.
void SettingsPageTest::settingsAloneReachNoBackupsUsersOrShutdown()
{
    open(QStringLiteral("/settings"), {QStringLiteral("settings.manage")});
    QVERIFY(app_->waitForPage(QStringLiteral("SettingsPage")));
    // Waiting for a tile this user may see makes sure the permissions have arrived. Before that,
    // the other tiles could be hidden just because nothing was known yet.
    QTRY_VERIFY(app_->find(QStringLiteral("printingTile")) && app_->find(QStringLiteral("printingTile"))->isVisible());
    // The withheld tiles still exist and are found by name; they are only invisible.
    for (const char *tile : {"backupTile", "usersTile", "warehousesTile", "shutdownTile"})
        QVERIFY2(!app_->find(QLatin1String(tile))->isVisible(), tile);
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    // Calls the model directly, past the hidden tile, so the permission has to be checked in the
    // action itself and not just in what the page shows.
    app_->currentPage()->findChild<SettingsPageModel *>()->shutDownShop(QStringLiteral("1234"));
    QTRY_COMPARE(alerts.size(), 1);
    QCOMPARE(alerts.last().at(3).toString(), QStringLiteral("Não possui permissão para esta operação."));
    app_->container().alerts()->finished(alerts.last().at(0).toInt());
    // The company is still there, so the refusal came before anything was erased.
    QCOMPARE(shop_->db()->selectSingle(QStringLiteral("SELECT COUNT(*) FROM companies")).at(0).toInteger(), 1);
}

QTEST_MAIN(SettingsPageTest)
#include "test_settings_page.moc"
