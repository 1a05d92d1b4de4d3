// A new shop from the first start to signing in, driven through the window as
// a user would: onboarding, the start page's card, PIN checks, biometrics and
// PIN recovery. Each test checks the rows the pages wrote.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/security/pin_hasher.h"
#include "core/security/services/biometric_gate.h"
#include "core/security/services/biometric_owner.h"
#include "core/utils/clock.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/onboarding/presentation/startup_page_model.h"
#include "ui/support/ui_test_support.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {


// A biometric service that is present and answers as told.
class FakeBiometricPlatform : public BiometricPlatform {
public:
    // The counter belongs to the test and is written through a bare pointer, so it must outlive
    // every page that holds this fake. The tests declare it before the harness for that reason.
    explicit FakeBiometricPlatform(bool approve, int *asked) : approve_(approve), asked_(asked) {}
    // Support and availability are both fixed at true, so the tests that use the fake differ only
    // in the answer to the prompt.
    bool isDeviceSupported() override { return true; }
    bool canCheckBiometrics() override { return true; }
    QFuture<bool> verify(const QString &) override
    {
        // Counted before the answer is given, so a refused prompt counts as well. A total of 0
        // therefore proves that the page turned the user away without asking the device.
        ++*asked_;
        // The future is already finished when the caller gets it, so no test has to wait for a
        // system dialog.
        return QtFuture::makeReadyFuture(approve_);
    }

private:
    bool approve_;
    int *asked_;
};


// Scrolls the page's Flickable, if there is one, so item is in view.
void reveal(QQuickItem *item)
{
    // Starts at the parent and climbs; the nearest Flickable wins because the loop returns after
    // scrolling it. A null item, or one outside any Flickable, leaves everything as it is.
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        // The position is taken relative to the content item, not the window, so it does not
        // depend on how far the page is already scrolled.
        QQuickItem *content = p->property("contentItem").value<QQuickItem *>();
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        // The furthest the page can scroll. The floor of 0 covers content shorter than the view
        // and keeps the upper bound of the clamp below from falling under its lower one.
        const qreal maxY = std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
        // Aims to put the item a third of the way down the view. With a view of 900 and content of
        // 2000, maxY is 1100: an item at 1200 gives 900, one at 100 gives -200 and is held at 0,
        // one at 1900 gives 1600 and is held at 1100.
        p->setProperty("contentY", std::clamp<qreal>(top - p->height() / 3, 0, maxY));
        // A caller usually clicks the item next, so the scroll has to reach the scene first.
        QVERIFY(korvane::test::nextFrame(item->window()));
        return;
    }
}

// Opens a combo box's list and picks the entry at index with the keyboard.
void choose(korvane::test::AppHarness &app, QQuickItem *combo, int index)
{
    // The combo box is opened with a real click, so it has to be in view.
    reveal(combo);
    QObject *popup = combo->property("popup").value<QObject *>();
    app.click(combo);
    // The opened property turns true only when the popup has finished opening. Keys sent earlier
    // might not reach the list.
    QTRY_VERIFY(popup->property("opened").toBool());
    QVERIFY(korvane::test::nextFrame(app.window()));
    // Steps are counted from the highlighted entry, not from the top. With entry 0 highlighted,
    // index 1 gives 1 and one Down; with entry 2 highlighted, index 0 gives -2 and two Ups. A
    // result of 0 sends no arrow key and Return just confirms the entry.
    const int steps = index - combo->property("highlightedIndex").toInt();
    for (int i = 0; i < std::abs(steps); ++i)
        QTest::keyClick(app.window(), steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    // Return accepts the highlighted entry and closes the list, as it would for a user at the
    // keyboard.
    QTest::keyClick(app.window(), Qt::Key_Return);
    QTRY_VERIFY(!popup->property("visible").toBool());
    // Checks the result rather than the key presses: an index past the end of the list, or a lost
    // key, fails here and not in some later step of the test.
    QTRY_COMPARE(combo->property("currentIndex").toInt(), index);
}

} // namespace

// Each test builds its own ShopFixture and its own AppHarness on top of it, so no database rows
// pass from one test to another. What the tests do share is the temporary settings folder and the
// static biometric factory; init() clears the settings file before a test and tearDown() clears
// the factory.
class OnboardingFlowTest : public UiTestCase {
    Q_OBJECT

protected:
    // Declared outside the private slots, so Qt Test does not run it as a test. It is the hook
    // taken over from UiTestCase.
    void tearDown() override;

private slots:
    // Qt Test calls this once before the first test, and init() before every test and every data
    // row.
    void initTestCase();
    void init();

    void newShopFromFirstStartToSignIn();
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row. Renaming one of the two without the other breaks the pair.
    void onboardingRefusesBadInput_data();
    void onboardingRefusesBadInput();
    void sellerUsernameTakenByTheAdministrator();
    void onboardingNeedsBothPins();
    void onlyUserWithoutPinOpensAtOnceUntilSignedOut();
    void managerWithoutPinSetsOneBeforeEntering();
    void wrongPinsShowTheWaitInWords();
    void signedInUserSwitchedOffGoesBackToTheStartPage();
    void choosingAnotherUserClearsThePin();
    void withoutBiometricsItsButtonsAreDisabled();
    void noActiveUserIsNotAnEndlessSpinner();
    void biometricSignIn_data();
    void biometricSignIn();
    void pinRecovery_data();
    void pinRecovery();

private:
    // Waits for the next alert, returns its message and closes it.
    QString nextAlert(AppHarness &app, QSignalSpy &spy, int *kind = nullptr);
    void typeInto(AppHarness &app, const QString &objectName, const QString &text, bool replace = false);
    int count(const ShopFixture &shop, const QString &sql, const SqlValues &binds = {});
    // A shop made by the setup service: administrator "ana" (PIN 2468) and
    // the default seller "vendedor" (PIN 7319).
    void setUpShop(ShopFixture &shop, const QString &adminPin = QStringLiteral("2468"));

    // Lives as long as the test object, because the environment variable set in initTestCase()
    // points into it for the whole run.
    TempFolder localAppData_;
};

void OnboardingFlowTest::initTestCase()
{
    // The variable is set here, before any harness exists, so that the application looks for its
    // installation settings in the temporary folder and not in the profile of the person running
    // the tests.
    initUiTestEnvironment();
    // The installation settings file lives beside the data folder.
    qputenv("LOCALAPPDATA", localAppData_.path().toLocal8Bit());
}

void OnboardingFlowTest::init()
{
    // onboardingNeedsBothPins() writes a seller PIN to this file. If it stayed, a later test that
    // expects an empty seller PIN field would find that PIN filled in. A file that is not there
    // only makes remove() return false, which does not matter here.
    QFile::remove(localAppData_.path() + QStringLiteral("/Korvane/installation.ini"));
}

void OnboardingFlowTest::tearDown()
{
    // The factory is static and outlasts the test that set it. The ones set below capture local
    // variables by reference, so calling one after its test has returned would read variables that
    // no longer exist.
    StartupPageModel::setBiometricPlatformFactory({});
}

QString OnboardingFlowTest::nextAlert(AppHarness &app, QSignalSpy &spy, int *kind)
{
    // Taking an alert also removes it from the spy. The tests count on that: when they check later
    // that alerts is empty, they mean that nothing has come up since the last alert they took.
    const ShownAlert shown = takeAlert(app, spy);
    // The kind is optional, and callers that only care about the words leave the pointer null.
    if (kind)
        *kind = shown.kind;
    return shown.message;
}

void OnboardingFlowTest::typeInto(AppHarness &app, const QString &objectName, const QString &text, bool replace)
{
    // Goes through a click and key events instead of setting the text property, so the field has
    // to be reachable and the page's own input handling runs. An empty text with replace clears
    // the field; an empty text without it only gives the field the focus.
    QQuickItem *field = app.find(objectName);
    // Many tests share this helper, so the failure message names the field that was not found.
    QVERIFY2(field, qPrintable(objectName));
    reveal(field);
    app.click(field);
    // Key events go to the item with the focus, so typing sooner could put the text in the
    // previous field.
    QTRY_VERIFY(field->hasActiveFocus());
    if (replace) {
        // Select all and delete, needed for fields that come filled in or still hold an earlier
        // try. Otherwise the new text would be mixed with the old.
        QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Backspace);
    }
    if (!text.isEmpty())
        typeText(app.window(), text);
}

int OnboardingFlowTest::count(const ShopFixture &shop, const QString &sql, const SqlValues &binds)
{
    // The pages write while the test goes on, so the count is read only after the database has
    // settled.
    shop.db()->waitForIdle();
    // The query has to name its result column n. It need not be a real count: pinRecovery() reads
    // a row's version through the same helper.
    return static_cast<int>(shop.db()->selectSingle(sql, binds).integer(u"n"));
}

void OnboardingFlowTest::setUpShop(ShopFixture &shop, const QString &adminPin)
{
    // Must be called before the harness is built. With a company already in the database the
    // window starts on the start page; without one it starts on onboarding.
    AppDatabase &db = *shop.db();
    const Result<QString> created = SetupCompany(db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana Tembe"), QStringLiteral("MZN"), adminPin,
                                                          QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"));
    QVERIFY(created.isSuccess());
    // Only the PIN is set here. The name "Vendedor" and the username "vendedor", which the tests
    // look for, are the defaults of the account type.
    DefaultSellerAccount seller;
    seller.pin = QStringLiteral("7319");
    ensureDefaultSeller(db, seller, UuidGenerator::instance(), Clock::system());
}

void OnboardingFlowTest::newShopFromFirstStartToSignIn()
{
    // The fixture is declared before the harness, so the window is destroyed first and the
    // database it uses last. The other tests keep the same order.
    ShopFixture shop;
    AppHarness app(shop);
    QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
    app.resize(1280, 900);
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));

    // The seller's account comes filled in; its PIN only when the installation names one.
    QCOMPARE(app.find(QStringLiteral("sellerNameField"))->property("text").toString(), QStringLiteral("Vendedor"));
    QCOMPARE(app.find(QStringLiteral("sellerUsernameField"))->property("text").toString(), QStringLiteral("vendedor"));
    // A null QString compares equal to an empty one, so this reads as "the field is empty".
    QCOMPARE(app.find(QStringLiteral("sellerPinField"))->property("text").toString(), QString());

    // The spaces at both ends are deliberate: the query after setup expects the trade name without
    // them.
    typeInto(app, QStringLiteral("tradeNameField"), QStringLiteral("  Mercearia Tembe "));
    typeInto(app, QStringLiteral("adminNameField"), QStringLiteral("Ana Tembe"));
    typeInto(app, QStringLiteral("adminUsernameField"), QStringLiteral("ana"));
    typeInto(app, QStringLiteral("adminPinField"), QStringLiteral("2468"));
    // This field already holds the default name, so it has to be replaced. The username is left
    // alone, which is why the seller is still found as "vendedor" further down under the name Rui
    // Caixa.
    typeInto(app, QStringLiteral("sellerNameField"), QStringLiteral("Rui Caixa"), true);
    typeInto(app, QStringLiteral("sellerPinField"), QStringLiteral("7319"));
    // The currency: the entry after "MZN".
    choose(app, app.find(QStringLiteral("currencyField")), 1);
    QTRY_COMPARE(app.read(QStringLiteral("currencyField"), "currentText").toString(), QStringLiteral("USD"));

    reveal(app.find(QStringLiteral("startButton")));
    app.click(app.find(QStringLiteral("startButton")));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 15000));
    // Setup finished without an alert, so the dashboard was not reached by way of a dismissed
    // warning.
    QVERIFY(alerts.isEmpty());

    QCOMPARE(shop.text(QStringLiteral("SELECT trade_name || '/' || currency_code FROM companies")),
             QStringLiteral("Mercearia Tembe/USD"));
    // The same id is then looked for in the role, in the stored session and in the running
    // session. Finishing onboarding has to sign the administrator in, and all three must agree.
    const QString adminId = shop.text(QStringLiteral("SELECT id FROM users WHERE username = 'ana'"));
    QVERIFY(!adminId.isEmpty());
    QCOMPARE(shop.text(QStringLiteral("SELECT r.name FROM users u JOIN roles r ON r.id = u.role_id WHERE u.id = ?"),
                  {adminId}),
             QStringLiteral("Administrador"));
    QCOMPARE(shop.text(QStringLiteral("SELECT u.name || '/' || r.name FROM users u JOIN roles r ON r.id = u.role_id "
                                       "WHERE u.username = 'vendedor'")),
             QStringLiteral("Rui Caixa/Vendedor"));
    QCOMPARE(shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'session.current_user'")),
             QStringLiteral("{\"userId\":\"%1\"}").arg(adminId));
    QCOMPARE(app.container().session()->sessionUserIdProvider().userIdText(), adminId);

    // Signed out, the start page lists both users, the last session first.
    app.container().signOut();
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QQuickItem *selector = nullptr;
    // The page can be there before its list of users is. The lookup sits inside the retried
    // condition, so the item is searched for afresh on each try.
    QTRY_VERIFY((selector = app.find(QStringLiteral("userSelector"))) && selector->isVisible());
    auto *users = qobject_cast<StreamListModel *>(selector->property("model").value<QObject *>());
    QVERIFY(users);
    QCOMPARE(users->count(), 2);
    QCOMPARE(users->get(0).value(QStringLiteral("label")).toString(), QStringLiteral("Ana Tembe (ana)"));
    QCOMPARE(users->get(1).value(QStringLiteral("label")).toString(), QStringLiteral("Rui Caixa (vendedor)"));
    QCOMPARE(selector->property("currentIndex").toInt(), 0);
    QCOMPARE(app.find(QStringLiteral("greeting"))->property("text").toString(), QStringLiteral("Olá, Ana Tembe"));

    // A wrong PIN: the alert, the PIN stays typed, nothing is written.
    const QString sessionBefore =
        shop.text(QStringLiteral("SELECT value_json || updated_at FROM app_settings WHERE key = 'session.current_user'"));
    // The id, update time, version and PIN hash of every user joined into one text, so a change to
    // any of them shows up in a single comparison. SQL joins with NULL give NULL, which
    // group_concat leaves out; both users have a PIN here, so neither row drops out.
    const QString usersBefore = shop.text(QStringLiteral("SELECT group_concat(id || updated_at || version || pin_hash) FROM users"));
    // The field is not clicked: it has to take the focus by itself, so that a user can start
    // typing at once.
    QTRY_VERIFY(app.find(QStringLiteral("pinField"))->hasActiveFocus());
    typeText(app.window(), QStringLiteral("1111"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    int kind = -1;
    QCOMPARE(nextAlert(app, alerts, &kind), QStringLiteral("PIN incorreto."));
    QCOMPARE(kind, int(AppAlerts::Error));
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QCOMPARE(app.find(QStringLiteral("pinField"))->property("text").toString(), QStringLiteral("1111"));
    QCOMPARE(shop.text(QStringLiteral("SELECT value_json || updated_at FROM app_settings WHERE key = 'session.current_user'")),
             sessionBefore);
    QCOMPARE(shop.text(QStringLiteral("SELECT group_concat(id || updated_at || version || pin_hash) FROM users")), usersBefore);
    // A wrong PIN must leave no user in the running session either, not just leave the stored one
    // unchanged.
    QVERIFY(!app.container().session()->sessionUserIdProvider().hasUser());

    // The right PIN opens the dashboard.
    typeInto(app, QStringLiteral("pinField"), QStringLiteral("2468"), true);
    app.click(app.find(QStringLiteral("unlockButton")));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 10000));
    QCOMPARE(app.container().session()->sessionUserIdProvider().userIdText(), adminId);
    // Entering takes two things: a user in the session, and a session that is no longer locked.
    QVERIFY(!app.container().session()->sessionLockedProvider().value());

    // The seller lands on the point of sale inside the seller's frame.
    app.container().signOut();
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("userSelector")) && app.find(QStringLiteral("userSelector"))->isVisible());
    choose(app, app.find(QStringLiteral("userSelector")), 1);
    QTRY_COMPARE(app.read(QStringLiteral("greeting"), "text").toString(), QStringLiteral("Olá, Rui Caixa"));
    typeInto(app, QStringLiteral("pinField"), QStringLiteral("7319"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    QVERIFY(app.waitForPage(QStringLiteral("PosPage"), 10000));
    QCOMPARE(app.container().router()->path(), QStringLiteral("/pos"));
    QVERIFY(app.waitForPermissions());
    QTRY_VERIFY(app.find(QStringLiteral("sellerPanel")) && app.find(QStringLiteral("sellerPanel"))->isVisible());
    // The menu may be missing altogether or exist and be hidden; either is right for a seller.
    QQuickItem *menu = app.find(QStringLiteral("sideMenu"));
    QVERIFY(!menu || !menu->isVisible());
    // The wrong PIN's alert was taken above, so the spy is empty only if neither of the later
    // sign-ins raised one.
    QVERIFY(alerts.isEmpty());
}

void OnboardingFlowTest::onboardingRefusesBadInput_data()
{
    // Each row spoils one field and leaves the others valid, so the message shows which check
    // refused the form.
    QTest::addColumn<QString>("tradeName");
    QTest::addColumn<QString>("adminPin");
    QTest::addColumn<QString>("sellerName");
    QTest::addColumn<QString>("sellerPin");
    QTest::addColumn<QString>("message");

    // Three spaces are not an empty text, so this row shows that a name made only of spaces counts
    // as missing.
    QTest::newRow("seller name of spaces") << "Loja" << "2468" << "   " << "7319"
                                          << "Preencha o nome e o utilizador do vendedor.";
    QTest::newRow("seller PIN left empty") << "Loja" << "2468" << "Vendedor" << ""
                                           << "O PIN do vendedor deve conter entre 4 e 12 dígitos.";
    // Four characters, so the length alone would not refuse it; the letter has to.
    QTest::newRow("seller PIN with a letter") << "Loja" << "2468" << "Vendedor" << "73a9"
                                              << "O PIN do vendedor deve conter entre 4 e 12 dígitos.";
    QTest::newRow("no trade name") << "" << "2468" << "Vendedor" << "7319" << "Preencha os dados obrigatórios.";
    QTest::newRow("no administrator PIN") << "Loja" << "" << "Vendedor" << "7319"
                                          << "O PIN do administrador deve conter entre 4 e 12 dígitos.";
    // One digit below the shortest PIN allowed, which is the edge of the 4 to 12 range.
    QTest::newRow("administrator PIN of three digits") << "Loja" << "123" << "Vendedor" << "7319"
                                                       << "O PIN do administrador deve conter entre 4 e 12 dígitos.";
}

void OnboardingFlowTest::onboardingRefusesBadInput()
{
    QFETCH(QString, tradeName);
    QFETCH(QString, adminPin);
    QFETCH(QString, sellerName);
    QFETCH(QString, sellerPin);
    QFETCH(QString, message);

    // A new database for every row, so the counts of 0 below cannot be upset by another row.
    ShopFixture shop;
    AppHarness app(shop);
    QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
    typeInto(app, QStringLiteral("tradeNameField"), tradeName);
    typeInto(app, QStringLiteral("adminNameField"), QStringLiteral("Ana"));
    typeInto(app, QStringLiteral("adminUsernameField"), QStringLiteral("ana"));
    typeInto(app, QStringLiteral("adminPinField"), adminPin);
    // The seller's fields are replaced because the page may have filled them in. For the row with
    // an empty PIN this clears the field and types nothing.
    typeInto(app, QStringLiteral("sellerNameField"), sellerName, true);
    typeInto(app, QStringLiteral("sellerPinField"), sellerPin, true);
    reveal(app.find(QStringLiteral("startButton")));
    app.click(app.find(QStringLiteral("startButton")));

    QCOMPARE(nextAlert(app, alerts), message);
    // Both tables are checked, because a refusal has to come before the first write. A company
    // without users, or the reverse, would be a half-made shop.
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM companies")), 0);
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM users")), 0);
    // The form keeps what was typed and can be sent again.
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("OnboardingPage"));
    QCOMPARE(app.find(QStringLiteral("adminNameField"))->property("text").toString(), QStringLiteral("Ana"));
    // The button must not stay disabled after a refusal, or the user could not correct the form
    // and send it again.
    QVERIFY(app.find(QStringLiteral("startButton"))->isEnabled());
}

void OnboardingFlowTest::sellerUsernameTakenByTheAdministrator()
{
    ShopFixture shop;
    AppHarness app(shop);
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
    typeInto(app, QStringLiteral("tradeNameField"), QStringLiteral("Loja"));
    typeInto(app, QStringLiteral("adminNameField"), QStringLiteral("Dono"));
    // The same username the page fills in for the seller, whose field is left as it is, so the two
    // accounts ask for one name.
    typeInto(app, QStringLiteral("adminUsernameField"), QStringLiteral("vendedor"));
    typeInto(app, QStringLiteral("adminPinField"), QStringLiteral("2468"));
    typeInto(app, QStringLiteral("sellerPinField"), QStringLiteral("7319"));
    reveal(app.find(QStringLiteral("startButton")));
    app.click(app.find(QStringLiteral("startButton")));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 10000));

    // The administrator keeps the name; the seller falls back, both can sign in.
    QCOMPARE(shop.text(QStringLiteral("SELECT group_concat(u.username || ':' || r.name, ',') FROM "
                                       "(SELECT * FROM users ORDER BY username) u JOIN roles r ON r.id = u.role_id")),
             QStringLiteral("vendedor:Administrador,vendedor-pos:Vendedor"));
    // All three conditions must hold for a row to count, so 2 means that both accounts are active
    // and have a complete PIN, the renamed seller included.
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM users WHERE pin_hash IS NOT NULL AND "
                                        "pin_salt IS NOT NULL AND active = 1")),
             2);
}

// A new shop is never left with an administrator or a seller anyone can open:
// the form does not finish until both PINs are given. The installation's
// seller PIN, when it names one, fills the seller's field; clearing it stops
// the form again.
void OnboardingFlowTest::onboardingNeedsBothPins()
{
    // The temporary folder starts out empty, and opening a file for writing does not create its
    // parent folder.
    QDir().mkpath(localAppData_.path() + QStringLiteral("/Korvane"));
    QFile ini(localAppData_.path() + QStringLiteral("/Korvane/installation.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("defaultSellerPin=5820\n");
    // Closed before the harness is built, so the whole line is on disk when the page looks for the
    // PIN to fill in.
    ini.close();

    ShopFixture shop;
    AppHarness app(shop);
    QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
    QVERIFY(app.waitForPage(QStringLiteral("OnboardingPage")));
    QCOMPARE(app.find(QStringLiteral("sellerPinField"))->property("text").toString(), QStringLiteral("5820"));
    typeInto(app, QStringLiteral("tradeNameField"), QStringLiteral("Loja"));
    typeInto(app, QStringLiteral("adminNameField"), QStringLiteral("Ana"));
    typeInto(app, QStringLiteral("adminUsernameField"), QStringLiteral("ana"));
    // Empty text with replace: deletes the PIN that came from the settings file.
    typeInto(app, QStringLiteral("sellerPinField"), QString(), true);
    reveal(app.find(QStringLiteral("startButton")));
    app.click(app.find(QStringLiteral("startButton")));
    // Both PINs are missing at this point, yet the seller's message is the one expected: the form
    // reports the seller's PIN before the administrator's.
    QCOMPARE(nextAlert(app, alerts), QStringLiteral("O PIN do vendedor deve conter entre 4 e 12 dígitos."));

    // With the seller's PIN back, the same click now gets as far as the administrator's missing
    // PIN.
    typeInto(app, QStringLiteral("sellerPinField"), QStringLiteral("5820"));
    reveal(app.find(QStringLiteral("startButton")));
    app.click(app.find(QStringLiteral("startButton")));
    QCOMPARE(nextAlert(app, alerts), QStringLiteral("O PIN do administrador deve conter entre 4 e 12 dígitos."));
    // Two refusals in a row have still written nothing.
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM companies")), 0);
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM users")), 0);

    typeInto(app, QStringLiteral("adminPinField"), QStringLiteral("2468"));
    reveal(app.find(QStringLiteral("startButton")));
    app.click(app.find(QStringLiteral("startButton")));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 15000));
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM users WHERE pin_hash IS NULL")), 0);
    // The seller signs in with the installation's PIN.
    const auto seller = shop.db()->selectSingle(QStringLiteral("SELECT pin_hash, pin_salt FROM users WHERE username = 'vendedor'"));
    // A PIN is stored only as a hash with its salt, so it cannot be compared as text. The hasher
    // checks the plain PIN against both stored values.
    QVERIFY(PinHasher().verify(QStringLiteral("5820"), PinDigest(seller.text(u"pin_hash"), seller.text(u"pin_salt"))));
}

void OnboardingFlowTest::onlyUserWithoutPinOpensAtOnceUntilSignedOut()
{
    ShopFixture shop;
    setUpShop(shop);
    // A cashier without a PIN is the only active user.
    const QString cashier = QStringLiteral("u-rui");
    // Rows are inserted with SELECT ... FROM companies so that they take the id of the shop made
    // above, which the test does not know.
    shop.db()->execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                                      "SELECT 'role-caixa', 1, 1, 'd', id, 'Caixa' FROM companies"));
    // With these two permissions the cashier is expected on the dashboard, unlike the default
    // seller, who lands on the point of sale.
    shop.db()->execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES "
                                      "('role-caixa', 'sales.create'), ('role-caixa', 'reports.view')"));
    // The PIN columns are left out and so stay NULL, which is what makes this an account without a
    // PIN.
    shop.db()->execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, "
                                      "name, username) SELECT ?, 1, 1, 'd', id, 'role-caixa', 'Rui', 'rui' "
                                      "FROM companies"),
                       {cashier});
    // The administrator and the default seller are switched off, so exactly one user is left to
    // choose.
    shop.db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id <> ?"), {cashier});
    // The stored session names a user that does not exist. The start must neither stop on it nor
    // keep it: the value is expected to name the cashier afterwards.
    shop.setSetting(QStringLiteral("session.current_user"), QStringLiteral("{\"userId\":\"gone\"}"));

    AppHarness app(shop);
    // Nothing has been clicked: with one active user and no PIN to ask for, the window opens by
    // itself.
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 10000));
    QVERIFY(!app.find(QStringLiteral("signInCard")) || !app.find(QStringLiteral("signInCard"))->isVisible());
    QCOMPARE(app.container().session()->sessionUserIdProvider().userIdText(), cashier);
    // What the cashier writes is recorded under the cashier.
    QCOMPARE(shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'session.current_user'")),
             QStringLiteral("{\"userId\":\"%1\"}").arg(cashier));

    // After signing out the card is shown; "Entrar" opens without a PIN.
    app.container().signOut();
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("unlockButton")) && app.find(QStringLiteral("unlockButton"))->isVisible());
    // With no PIN on the account there is nothing to type, to replace by a fingerprint or to
    // recover, so all three controls are hidden.
    QVERIFY(!app.find(QStringLiteral("pinField"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("biometricButton"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("forgotPinButton"))->isVisible());
    app.click(app.find(QStringLiteral("unlockButton")));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 10000));
    QCOMPARE(shop.text(QStringLiteral("SELECT value_json FROM app_settings WHERE key = 'session.current_user'")),
             QStringLiteral("{\"userId\":\"%1\"}").arg(cashier));
}

// An administrator of an older shop, without a PIN: the card does not open
// the session until a PIN is set, typed twice.
void OnboardingFlowTest::managerWithoutPinSetsOneBeforeEntering()
{
    ShopFixture shop;
    setUpShop(shop);
    // Hash and salt are cleared together, since an account without a PIN has neither.
    shop.db()->execute(QStringLiteral("UPDATE users SET pin_hash = NULL, pin_salt = NULL WHERE username = 'ana'"));
    // Leaves Ana as the only active user, the same position as the cashier in the test above. What
    // differs is her role, and that is what must stop the automatic entry.
    shop.db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE username = 'vendedor'"));
    const QString adminId = shop.text(QStringLiteral("SELECT id FROM users WHERE username = 'ana'"));

    AppHarness app(shop);
    QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
    // The only active user, but no longer opened without the card.
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("unlockButton")) && app.find(QStringLiteral("unlockButton"))->isVisible());
    // That something does not happen cannot be polled for, so the test gives an automatic entry
    // time to take place and then checks that the page is the same.
    QTest::qWait(300);
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("StartupPage"));
    QVERIFY(app.find(QStringLiteral("pinRequired"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("pinField"))->isVisible());

    // A popup is a QObject and not an item, so it is looked up among the window's children. The
    // QPointer turns null if the dialog is destroyed, and the checks below test it before use.
    QPointer<QObject> dialog = app.window()->findChild<QObject *>(QStringLiteral("pinSetupDialog"));
    QVERIFY(dialog);
    app.click(app.find(QStringLiteral("unlockButton")));
    QTRY_VERIFY(dialog && dialog->property("opened").toBool());
    typeInto(app, QStringLiteral("setupNewPin"), QStringLiteral("2580"));
    // Differs from the first PIN in the last digit only.
    typeInto(app, QStringLiteral("setupConfirmPin"), QStringLiteral("2581"));
    app.click(app.find(QStringLiteral("dialogAccept")));
    QCOMPARE(nextAlert(app, alerts), QStringLiteral("Os PINs informados não são iguais."));
    // After the mismatch there is neither a session nor a stored PIN, so the first of the two
    // entries was not kept.
    QVERIFY(!app.container().session()->sessionUserIdProvider().hasUser());
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM users WHERE id = ? AND pin_hash IS NULL"), {adminId}),
             1);

    app.click(app.find(QStringLiteral("unlockButton")));
    // The dialog has to be opened again after the refusal. The PINs are typed without replace, so
    // its fields must come up empty.
    QTRY_VERIFY(dialog && dialog->property("opened").toBool());
    typeInto(app, QStringLiteral("setupNewPin"), QStringLiteral("2580"));
    typeInto(app, QStringLiteral("setupConfirmPin"), QStringLiteral("2580"));
    app.click(app.find(QStringLiteral("dialogAccept")));
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 15000));
    QCOMPARE(app.container().session()->sessionUserIdProvider().userIdText(), adminId);
    const PinDigest digest(shop.text(QStringLiteral("SELECT pin_hash FROM users WHERE id = ?"), {adminId}),
                           shop.text(QStringLiteral("SELECT pin_salt FROM users WHERE id = ?"), {adminId}));
    // The stored PIN is the one typed, and not just any value that let the administrator in.
    QVERIFY(PinHasher().verify(QStringLiteral("2580"), digest));
    QVERIFY(alerts.isEmpty());
}

// Three wrong PINs: the card says in words how long to wait, takes no try
// until then, keeps the wait over a restart, and opens with the right PIN
// once it is over.
void OnboardingFlowTest::wrongPinsShowTheWaitInWords()
{
    // This clock moves only when the test advances it, so the seconds shown are exact however long
    // the test takes. It is declared first because both harnesses use it.
    FixedClock clock(Timestamp::fromSeconds(1'760'000'000));
    ShopFixture shop;
    setUpShop(shop);
    {
        // The block ends the first harness, and with it the window, while the shop and the clock
        // live on. That is what makes the second harness a restart.
        AppHarness app(shop, nullptr, &clock);
        QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
        QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
        QTRY_VERIFY(app.find(QStringLiteral("pinField")) && app.find(QStringLiteral("pinField"))->hasActiveFocus());
        // Each try gets the ordinary message, the third included; the wait appears on the card
        // after that one. The PIN is replaced every time because a wrong one stays in the field.
        for (int i = 0; i < 3; ++i) {
            typeInto(app, QStringLiteral("pinField"), QStringLiteral("1111"), true);
            QTest::keyClick(app.window(), Qt::Key_Return);
            QCOMPARE(nextAlert(app, alerts), QStringLiteral("PIN incorreto."));
        }
        QQuickItem *wait = app.find(QStringLiteral("pinWait"));
        QTRY_VERIFY(wait->isVisible());
        QCOMPARE(wait->property("text").toString(),
                 QStringLiteral("Demasiadas tentativas. Tente novamente dentro de 30 segundos."));
        QVERIFY(!app.find(QStringLiteral("unlockButton"))->isEnabled());
        // Enter in the field tries nothing while the wait runs.
        typeInto(app, QStringLiteral("pinField"), QStringLiteral("2468"), true);
        QTest::keyClick(app.window(), Qt::Key_Return);
        // Half a second of real time, while the fixed clock stands still, so the wait cannot run
        // out in the meantime.
        QTest::qWait(500);
        // The PIN typed was the right one, so silence here means that it was not tried at all: a
        // try would have ended in an alert or in a session.
        QVERIFY(alerts.isEmpty());
        QVERIFY(!app.container().session()->sessionUserIdProvider().hasUser());

        // The text already on show has to follow a change of language without the page being
        // opened again.
        app.container().theme()->setLanguage(QStringLiteral("en"));
        QTRY_COMPARE(wait->property("text").toString(), QStringLiteral("Too many attempts. Try again in 30 seconds."));
        // The second half of the test expects Portuguese.
        app.container().theme()->setLanguage(QStringLiteral("pt"));
    }

    // A restart does not clear it.
    clock.advanceMillis(10'000);
    // The same database and the same clock, 10 seconds on. Of the 30 seconds 20 are left, so the
    // wait is counted from when it began and is neither dropped nor started again.
    AppHarness app(shop, nullptr, &clock);
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QQuickItem *wait = nullptr;
    QTRY_VERIFY((wait = app.find(QStringLiteral("pinWait"))) && wait->isVisible());
    QCOMPARE(wait->property("text").toString(),
             QStringLiteral("Demasiadas tentativas. Tente novamente dentro de 20 segundos."));

    // 10 and 20 seconds make exactly 30, so the wait must be over at that moment and not a second
    // later.
    clock.advanceMillis(20'000);
    // Nothing is clicked: the card has to notice the end of the wait by itself and let the user
    // try again.
    QTRY_VERIFY(!wait->isVisible());
    QTRY_VERIFY(app.find(QStringLiteral("unlockButton"))->isEnabled());
    typeInto(app, QStringLiteral("pinField"), QStringLiteral("2468"), true);
    QTest::keyClick(app.window(), Qt::Key_Return);
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 10000));
    // A successful sign-in removes the record of failed tries, so the next wrong PIN starts from
    // zero.
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM app_settings WHERE key LIKE 'security.pin_attempts.%'")),
             0);
}

// Switched off on the users page of another computer or by another manager:
// the window leaves the signed-in pages and nothing is written in that name.
void OnboardingFlowTest::signedInUserSwitchedOffGoesBackToTheStartPage()
{
    ShopFixture shop;
    setUpShop(shop);
    AppHarness app(shop);
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("pinField")) && app.find(QStringLiteral("pinField"))->hasActiveFocus());
    typeText(app.window(), QStringLiteral("2468"));
    QTest::keyClick(app.window(), Qt::Key_Return);
    QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 10000));

    // Written straight to the table, with no action in the window, as a change from elsewhere
    // would be. The running session has to notice it through the database.
    shop.db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE username = 'ana'"));
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage"), 10000));
    QVERIFY(!app.container().session()->sessionUserIdProvider().hasUser());
    // Dropping the user is not enough: the session must be locked as well.
    QVERIFY(app.container().session()->sessionLockedProvider().value());
}

void OnboardingFlowTest::choosingAnotherUserClearsThePin()
{
    ShopFixture shop;
    setUpShop(shop);
    // A third user without a PIN.
    const QString roleId = shop.text(QStringLiteral("SELECT id FROM roles WHERE name = 'Administrador'"));
    // The third user has the administrator's role but no PIN, so the card has to change its form
    // when this user is chosen.
    shop.db()->execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, "
                                      "name, username) SELECT 'u-zeca', 1, 1, 'd', id, ?, 'Zeca', 'zeca' FROM companies"),
                       {roleId});
    AppHarness app(shop);
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("pinField")) && app.find(QStringLiteral("pinField"))->isVisible());
    // Only half a PIN and no Return, so nothing is sent and the digits are just left in the field.
    typeText(app.window(), QStringLiteral("99"));
    QCOMPARE(app.find(QStringLiteral("pinField"))->property("text").toString(), QStringLiteral("99"));

    // Ordered by name: Ana, Vendedor, Zeca; moving down once picks the seller.
    choose(app, app.find(QStringLiteral("userSelector")), 1);
    // The greeting is waited for first because it shows that the card has moved on to the new
    // user. Only then does an empty field mean that the PIN was cleared.
    QTRY_COMPARE(app.read(QStringLiteral("greeting"), "text").toString(), QStringLiteral("Olá, Vendedor"));
    QCOMPARE(app.find(QStringLiteral("pinField"))->property("text").toString(), QString());

    choose(app, app.find(QStringLiteral("userSelector")), 2);
    QTRY_COMPARE(app.read(QStringLiteral("greeting"), "text").toString(), QStringLiteral("Olá, Zeca"));
    // The last choice goes further than clearing: without a PIN the field and its recovery button
    // are not shown at all.
    QVERIFY(!app.find(QStringLiteral("pinField"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("forgotPinButton"))->isVisible());
}

void OnboardingFlowTest::withoutBiometricsItsButtonsAreDisabled()
{
    ShopFixture shop;
    setUpShop(shop);
    // No biometric factory is set in this test, so the page is left with its default, which is
    // expected to be unavailable where the tests run.
    AppHarness app(shop);
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("biometricButton")) && app.find(QStringLiteral("biometricButton"))->isVisible());
    // Ana has a PIN, so the buttons stay visible but disabled and a line says why. For a user
    // without a PIN they are hidden instead.
    QVERIFY(!app.find(QStringLiteral("biometricButton"))->isEnabled());
    QVERIFY(!app.find(QStringLiteral("forgotPinButton"))->isEnabled());
    QVERIFY(app.find(QStringLiteral("biometricUnavailable"))->isVisible());
}

void OnboardingFlowTest::noActiveUserIsNotAnEndlessSpinner()
{
    ShopFixture shop;
    setUpShop(shop);
    // The users are still there, only switched off, so the start page has a shop but nobody to
    // offer.
    shop.db()->execute(QStringLiteral("UPDATE users SET active = 0"));
    AppHarness app(shop);
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("noActiveUser")) && app.find(QStringLiteral("noActiveUser"))->isVisible());
    QVERIFY(!app.find(QStringLiteral("unlockButton"))->isVisible());
}

void OnboardingFlowTest::biometricSignIn_data()
{
    QTest::addColumn<bool>("approve");
    QTest::addColumn<QString>("pinUser"); // who last signed in with a PIN here
    QTest::addColumn<QString>("message"); // empty: signed in
    // How often the device is expected to ask for a finger. The last row approves every prompt and
    // still expects 0: the owner is checked before the device is asked, so a finger that would
    // pass never gets the chance.
    QTest::addColumn<int>("prompts");
    QTest::newRow("confirmed") << true << "ana" << "" << 1;
    QTest::newRow("refused") << false << "ana"
                             << "Não foi possível confirmar a biometria. Use o PIN ou verifique as definições do "
                                "dispositivo."
                             << 1;
    // A seller's finger must not open the administrator's session.
    QTest::newRow("another user's fingerprint") << true << "vendedor" << QString::fromUtf8(biometric_owner::kNotOwner) << 0;
}

void OnboardingFlowTest::biometricSignIn()
{
    QFETCH(bool, approve);
    QFETCH(QString, pinUser);
    QFETCH(QString, message);
    QFETCH(int, prompts);
    int asked = 0;
    // Set before the harness is built, so that the start page gets the fake when it asks for a
    // biometric service. Both captures are references to locals of this test, which is why
    // tearDown() has to clear the factory.
    StartupPageModel::setBiometricPlatformFactory(
        [&] { return std::make_unique<FakeBiometricPlatform>(approve, &asked); });
    ShopFixture shop;
    setUpShop(shop);
    // Records who last signed in with a PIN on this computer. The card offers Ana in every row, so
    // "vendedor" here makes the owner of the fingerprint and the selected user two different
    // people.
    rememberPinSignIn(*shop.db(), shop.text(QStringLiteral("SELECT id FROM users WHERE username = ?"), {pinUser}),
                      Timestamp::nowUtc());
    AppHarness app(shop);
    QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_COMPARE(app.read(QStringLiteral("greeting"), "text").toString(), QStringLiteral("Olá, Ana Tembe"));
    QTRY_VERIFY(app.find(QStringLiteral("biometricButton")) && app.find(QStringLiteral("biometricButton"))->isEnabled());
    // The opposite of withoutBiometricsItsButtonsAreDisabled(): with a service present the button
    // works and the explanation is hidden.
    QVERIFY(!app.find(QStringLiteral("biometricUnavailable"))->isVisible());
    app.click(app.find(QStringLiteral("biometricButton")));
    if (message.isEmpty()) {
        QVERIFY(app.waitForPage(QStringLiteral("DashboardPage"), 10000));
    } else {
        QCOMPARE(nextAlert(app, alerts), message);
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("StartupPage"));
        QVERIFY(!app.container().session()->sessionUserIdProvider().hasUser());
        // A refusal must not use the button up; the user can try again.
        QTRY_VERIFY(app.find(QStringLiteral("biometricButton"))->isEnabled());
    }
    QCOMPARE(asked, prompts);
}

void OnboardingFlowTest::pinRecovery_data()
{
    QTest::addColumn<QString>("target"); // the user selected, who also last signed in with a PIN
    QTest::addColumn<bool>("approve");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message"); // empty: recovered and signed in
    QTest::addColumn<int>("prompts");

    QTest::newRow("recovered") << "vendedor" << true << "8080" << "8080" << "" << 1;
    // The typed PINs are checked before the device is asked, so a mistake in them costs no prompt,
    // even though the fake would approve.
    QTest::newRow("different PINs") << "vendedor" << true << "8080" << "8081" << "Os PINs informados não são iguais." << 0;
    // The two entries match, so only the length can be the reason for the refusal.
    QTest::newRow("three digits") << "vendedor" << true << "808" << "808" << "O novo PIN deve ter entre 4 e 12 dígitos."
                                  << 0;
    // The PINs are valid, so the device is asked once and its refusal is what stops the change.
    QTest::newRow("biometrics refused") << "vendedor" << false << "8080" << "8080"
                                        << "Não foi possível confirmar a sua identidade. O PIN não foi alterado." << 1;
    // An administrator's PIN is reset on the users page, never by a fingerprint.
    QTest::newRow("administrator") << "ana" << true << "8080" << "8080"
                                   << QString::fromUtf8(biometric_owner::kRecoveryManager) << 0;
}

void OnboardingFlowTest::pinRecovery()
{
    QFETCH(QString, target);
    QFETCH(bool, approve);
    QFETCH(QString, pin);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(int, prompts);

    int asked = 0;
    StartupPageModel::setBiometricPlatformFactory(
        [&] { return std::make_unique<FakeBiometricPlatform>(approve, &asked); });
    ShopFixture shop;
    setUpShop(shop);
    const QString userId = shop.text(QStringLiteral("SELECT id FROM users WHERE username = ?"), {target});
    // The PINs given out by setUpShop(), needed at the end to tell whether the old one still
    // works.
    const QString oldPin = target == QLatin1String("ana") ? QStringLiteral("2468") : QStringLiteral("7319");
    // The selected user is also the one who last used a PIN here, so no row can fail because the
    // fingerprint belongs to someone else.
    rememberPinSignIn(*shop.db(), userId, Timestamp::nowUtc());
    AppHarness app(shop);
    QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
    QVERIFY(app.waitForPage(QStringLiteral("StartupPage")));
    QTRY_VERIFY(app.find(QStringLiteral("userSelector")));
    // Ordered by name: Ana Tembe, Vendedor.
    if (target == QLatin1String("vendedor")) {
        choose(app, app.find(QStringLiteral("userSelector")), 1);
        QTRY_COMPARE(app.read(QStringLiteral("greeting"), "text").toString(), QStringLiteral("Olá, Vendedor"));
    }
    QTRY_VERIFY(app.find(QStringLiteral("forgotPinButton")) && app.find(QStringLiteral("forgotPinButton"))->isEnabled());
    app.click(app.find(QStringLiteral("forgotPinButton")));
    // A plain pointer is enough, because the dialog is not touched again once its button has been
    // clicked.
    QObject *dialog = app.window()->findChild<QObject *>(QStringLiteral("pinRecoveryDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    typeInto(app, QStringLiteral("recoveryNewPin"), pin);
    typeInto(app, QStringLiteral("recoveryConfirmPin"), confirmation);
    app.click(app.find(QStringLiteral("dialogAccept")));

    if (message.isEmpty()) {
        // The seller-only account lands on the point of sale.
        QVERIFY(app.waitForPage(QStringLiteral("PosPage"), 15000));
        // A recovery also signs the user in, without asking for the new PIN once more.
        QCOMPARE(app.container().session()->sessionUserIdProvider().userIdText(), userId);
    } else {
        QCOMPARE(nextAlert(app, alerts), message);
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("StartupPage"));
    }
    QCOMPARE(asked, prompts);
    // 1 for the row that succeeds and 0 for the others, so the same checks below serve both
    // outcomes.
    const int recovered = message.isEmpty() ? 1 : 0;
    // Reads the version, not a count. The row starts at 1, so a recovery leaves 2 and a refusal
    // leaves 1; a second write to the user, or one made despite a refusal, would show here.
    QCOMPARE(count(shop, QStringLiteral("SELECT version AS n FROM users WHERE id = ?"), {userId}), 1 + recovered);
    // A recovery leaves exactly one audit entry for this user and a refusal leaves none.
    QCOMPARE(count(shop, QStringLiteral("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'security.pin_recovered' "
                                        "AND entity_id = ?"),
                   {userId}),
             recovered);
    // The PIN that works afterwards.
    const PinDigest digest(shop.text(QStringLiteral("SELECT pin_hash FROM users WHERE id = ?"), {userId}),
                           shop.text(QStringLiteral("SELECT pin_salt FROM users WHERE id = ?"), {userId}));
    // Exactly one of the two PINs may work: the new one after a recovery, the old one after a
    // refusal. Checking both rules out a PIN that was lost and one that was kept beside the new
    // one.
    QCOMPARE(PinHasher().verify(QStringLiteral("8080"), digest), recovered == 1);
    QCOMPARE(PinHasher().verify(oldPin, digest), recovered == 0);
}

// Supplies main() and runs the slots of the class. The .moc file is included after it because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(OnboardingFlowTest)
#include "test_onboarding_flow.moc"
