// The modal alert card: titles by kind, error details, closing only by its
// button, scrolling inside a short window, stacking, keeping the keyboard to
// itself and never outliving its page.
#include "app/bootstrap/app_restart_scope.h"
#include "app/provider_container.h"
#include "core/database/database_error.h"
#include "core/errors/result.h"
#include "features/onboarding/domain/setup_company.h"
#include "ui/support/ui_test_support.h"

#include <QTest>

#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

// Drives the app's alert service against a running window and checks both ends of each alert: the
// card found in the QML scene by object name, and the future the call returned. That future stays
// pending while its card is up and finishes when the card goes, whether by its button, by
// navigation or by the death of the object that asked. Each test function and data row starts from
// a new shop and a new harness waiting on the start page, so no card is carried over. Tests that
// show several cards in turn wait for the open count to reach zero before raising the next.
class AlertDialogsTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void init();

    void titlesAndTexts_data();
    void titlesAndTexts();
    void failureShowsItsCause();
    void goneScreenShowsNothing();
    void onlyTheCloseButtonCloses();
    void longMessageScrollsInsideTheCard();
    void longPathWrapsInsideTheCard();
    void alertsStackNewestOnTop();
    void textsFollowTheLanguage();
    void keysTypedBehindTheCardReachNothing();
    void movingToAnotherPageClosesEveryCard();
    void aCardGoesWithTheObjectThatAskedForIt();

private:
    // Looks the item up afresh on each call and gives null while no such item exists, so callers
    // poll it with QTRY_VERIFY before they read a property through it.
    QQuickItem *textOf(const QString &objectName) const { return app_->find(objectName); }

    // Declared before the harness built on it, so that implicit destruction, which runs in reverse
    // order, also takes the harness down first.
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
    // Stands in for the screen that raises an alert. It lives as long as the test object, so a
    // card tied to it never closes because its owner died; the test of that case uses an object of
    // its own.
    QObject screen_;
};

void AlertDialogsTest::initTestCase()
{
    initUiTestEnvironment();
}

// Qt Test runs this before every test function and every data row. The company is added before the
// harness starts because a shop without one opens on onboarding instead of the start page.
void AlertDialogsTest::init()
{
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany();
    app_ = std::make_unique<AppHarness>(*shop_);
    QVERIFY(app_->waitForPage(QStringLiteral("StartupPage")));
}

// The harness was built over the shop, so it goes first; the other order would leave a running app
// over a destroyed shop.
void AlertDialogsTest::tearDown()
{
    app_.reset();
    shop_.reset();
}

// The call column picks the branch of the switch in the test body; the other three are what the
// card must then show. Message is the whole text expected, so a row with details spells out the
// blank line that joins them to the message.
void AlertDialogsTest::titlesAndTexts_data()
{
    QTest::addColumn<int>("call"); // 0 alert without kind, 1 info, 2 error without details, 3 and 4 with details
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("icon");

    QTest::newRow("alert defaults to success") << 0 << "Operação concluída" << "Venda registada." << "check";
    QTest::newRow("info") << 1 << "Informação" << "Venda registada." << "priority_high";
    QTest::newRow("error without details") << 2 << "Operação não concluída" << "Venda registada." << "close";
    QTest::newRow("error with details") << 3 << "Operação não concluída"
                                        << "Venda registada.\n\nOs dados locais continuam seguros." << "close";
    // Words the program did not write for the user (an exception's, the
    // engine's) stay in the log.
    QTest::newRow("error with technical details") << 4 << "Operação não concluída" << "Venda registada." << "close";
}

// Raises one alert per row, reads the card's title, message and icon, then closes it and checks
// that the future, the open count and the scene all agree that it is gone.
void AlertDialogsTest::titlesAndTexts()
{
    QFETCH(int, call);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, icon);

    AppAlerts *alerts = app_->container().alerts();
    const QString text = QStringLiteral("Venda registada.");
    QFuture<void> done;
    // Cases 3 and 4 make the same call and differ only in the details text, so the rows show that
    // the wording itself decides whether details reach the card.
    switch (call) {
    case 0: done = alerts->showAppAlert(&screen_, text); break;
    case 1: done = alerts->showAppAlert(&screen_, text, {}, AppAlerts::Info); break;
    case 2: done = alerts->showAppError(&screen_, text); break;
    case 3: done = alerts->showAppError(&screen_, text, QStringLiteral("Os dados locais continuam seguros.")); break;
    default: done = alerts->showAppError(&screen_, text, QStringLiteral("disk full: errno 28")); break;
    }
    QTRY_VERIFY(textOf(QStringLiteral("alertTitle")));
    QCOMPARE(textOf(QStringLiteral("alertTitle"))->property("text").toString(), title);
    QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(), message);
    QObject *dialog = app_->window()->findChild<QObject *>(QStringLiteral("appAlert"));
    QCOMPARE(dialog->property("kindIcon").toString(), icon);
    // Checked before closing: a future that finished as soon as the card was shown would let the
    // caller go on without the user having answered.
    QVERIFY(!done.isFinished());

    QVERIFY(closeNewestAlert(*app_));
    QVERIFY(waitForFuture(done));
    QTRY_COMPARE(alerts->openCount(), 0);
    // The count falling to zero does not by itself prove that the card has left the scene, so its
    // item is polled for separately.
    QTRY_VERIFY(!app_->find(QStringLiteral("alertCard")));
}

// A failure's cause is shown when the program wrote it for the user; the
// engine's words ("database is locked") go to the log alone.
void AlertDialogsTest::failureShowsItsCause()
{
    AppAlerts *alerts = app_->container().alerts();
    // Both failures carry the same message and the same exception type, a runtime_error. Only the
    // text of the cause differs, so a filter working by type alone could not pass both checks
    // below.
    const StorageFailure engine(QStringLiteral("Não foi possível finalizar a venda."),
                                std::make_exception_ptr(std::runtime_error("database is locked")));
    const StorageFailure explained(QStringLiteral("Não foi possível finalizar a venda."),
                                   std::make_exception_ptr(std::runtime_error("Os dados locais continuam seguros.")));
    QCOMPARE(AppAlerts::failureDetails(engine), QString());
    QCOMPARE(AppAlerts::failureDetails(explained), QStringLiteral("Os dados locais continuam seguros."));
    // A failure built without a cause gives empty details, not a repeat of its own message.
    QVERIFY(AppAlerts::failureDetails(ValidationFailure(QStringLiteral("Informe um preço válido."))).isEmpty());

    const std::pair<const StorageFailure *, QString> shown[] = {
        {&engine, QStringLiteral("Não foi possível finalizar a venda.")},
        {&explained, QStringLiteral("Não foi possível finalizar a venda.\n\nOs dados locais continuam seguros.")},
    };
    // Each pass closes its card and waits for the count to reach zero, so the next lookup by
    // object name is not faced with two open cards.
    for (const auto &[failure, text] : shown) {
        alerts->showAppFailure(&screen_, *failure);
        QTRY_VERIFY(textOf(QStringLiteral("alertMessage")));
        QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(), text);
        QCOMPARE(textOf(QStringLiteral("alertTitle"))->property("text").toString(), QStringLiteral("Operação não concluída"));
        QVERIFY(closeNewestAlert(*app_));
        QTRY_COMPARE(alerts->openCount(), 0);
    }

    // What the engine refused is told in words, in the window's language; its
    // own text and statement only reach the log.
    const StorageFailure refused(
        QStringLiteral("Não foi possível finalizar a venda."),
        std::make_exception_ptr(DatabaseError(
            QStringLiteral("UNIQUE constraint failed: sales.company_id, sales.document_number (INSERT INTO sales (id) "
                           "VALUES (?))"),
            2067)));
    // The same failure object is shown twice. Its stored text is Portuguese, so the English pass
    // also proves that translation happens when the alert is shown, not when the failure is built.
    for (const auto &[language, shown] :
         {std::pair{QStringLiteral("pt"), QStringLiteral("Não foi possível finalizar a venda.\n\nJá existe um registo com um valor "
                                                        "que não se pode repetir.")},
          std::pair{QStringLiteral("en"), QStringLiteral("Could not complete the sale.\n\nA record already holds a value that "
                                                        "cannot be repeated.")}}) {
        app_->container().theme()->setLanguage(language);
        alerts->showAppFailure(&screen_, refused);
        QTRY_VERIFY(textOf(QStringLiteral("alertMessage")));
        QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(), shown);
        QVERIFY(closeNewestAlert(*app_));
        QTRY_COMPARE(alerts->openCount(), 0);
    }
    app_->container().theme()->setLanguage(QStringLiteral("pt"));
}

// A null owner means the screen is already gone: the future comes back finished, so a caller
// waiting on it is not held up by a card that will never appear.
void AlertDialogsTest::goneScreenShowsNothing()
{
    QFuture<void> done = app_->container().alerts()->showAppAlert(nullptr, QStringLiteral("Olá"));
    QVERIFY(done.isFinished());
    // Absence cannot be polled for, since it is true from the start. The fixed wait gives a card
    // created late the time to show up and fail the check.
    QTest::qWait(100);
    QVERIFY(!app_->find(QStringLiteral("alertCard")));
    QCOMPARE(app_->container().alerts()->openCount(), 0);
}

void AlertDialogsTest::onlyTheCloseButtonCloses()
{
    QFuture<void> done = app_->container().alerts()->showAppAlert(&screen_, QStringLiteral("Guardado."));
    QTRY_VERIFY(app_->find(QStringLiteral("alertCard")));
    QObject *alert = app_->window()->findChild<QObject *>(QStringLiteral("appAlert"));
    // Waits for the end of the opening, not just for the item, so that the click and the Escape
    // below are tried on a card that is fully open.
    QTRY_VERIFY(alert && alert->property("opened").toBool());
    QTest::mouseClick(app_->window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::keyClick(app_->window(), Qt::Key_Escape);
    // Leaves time for a wrongly started close to finish; checking straight after the key press
    // could pass while the card was already on its way out.
    QTest::qWait(300);
    QVERIFY(app_->find(QStringLiteral("alertCard")));
    QVERIFY(!done.isFinished());
    QVERIFY(closeNewestAlert(*app_));
    QVERIFY(waitForFuture(done));
}

void AlertDialogsTest::longMessageScrollsInsideTheCard()
{
    // The height set here gives the figure expected below: 600 less 28 is 572. The 80 sentences
    // make the text far taller than that, so the card has to stop at its limit and scroll.
    app_->resize(800, 600);
    QString message;
    for (int i = 0; i < 80; ++i)
        message += QStringLiteral("Linha %1 de uma mensagem muito comprida. ").arg(i);
    app_->container().alerts()->showAppAlert(&screen_, message);
    QTRY_VERIFY(app_->find(QStringLiteral("alertCard")));
    QQuickItem *card = app_->find(QStringLiteral("alertCard"));
    QQuickItem *flick = app_->find(QStringLiteral("alertScroll"));
    QVERIFY(card && flick);
    // The close button stays reachable by scrolling the content.
    QTRY_VERIFY(flick->property("contentHeight").toReal() > flick->height());
    QTRY_COMPARE(card->height(), 572.0); // the window's height less 28 on a short window
    QVERIFY(card->width() <= 300);
}

// A file's path has no spaces to break at: it still wraps inside the card,
// every character of it shown.
void AlertDialogsTest::longPathWrapsInsideTheCard()
{
    app_->resize(600, 800);
    const QString path = QStringLiteral("/home/loja/Documentos/korvane-backup-2026-12-17T20-51-24.104Z.sqlite");
    app_->container().alerts()->showAppAlert(&screen_, QStringLiteral("Backup criado, validado e guardado em ") + path);
    QTRY_VERIFY(textOf(QStringLiteral("alertMessage")));
    QQuickItem *message = textOf(QStringLiteral("alertMessage"));
    // Before layout the width is zero and the comparison below would mean nothing, so the test
    // waits for a real width first.
    QTRY_VERIFY(message->width() > 0);
    // The half pixel allows for fractional text metrics. Without wrapping, the path would be
    // painted wider than its item and contentWidth would exceed width.
    QVERIFY2(message->property("contentWidth").toReal() <= message->width() + 0.5,
             qPrintable(QStringLiteral("%1 > %2").arg(message->property("contentWidth").toReal()).arg(message->width())));
    QVERIFY(message->property("lineCount").toInt() >= 3);
}

// Two alerts from one owner are open together, each with its own future. Closing the newest must
// finish only the second future and leave the first card up with its own text.
void AlertDialogsTest::alertsStackNewestOnTop()
{
    AppAlerts *alerts = app_->container().alerts();
    QFuture<void> first = alerts->showAppAlert(&screen_, QStringLiteral("Primeiro"));
    QFuture<void> second = alerts->showAppError(&screen_, QStringLiteral("Segundo"));
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertCard")).size(), 2);
    QTRY_COMPARE(alerts->openCount(), 2);

    QVERIFY(closeNewestAlert(*app_));
    QVERIFY(waitForFuture(second));
    QVERIFY(!first.isFinished());
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertCard")).size(), 1);
    QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(), QStringLiteral("Primeiro"));
    QVERIFY(closeNewestAlert(*app_));
    QVERIFY(waitForFuture(first));
}

void AlertDialogsTest::textsFollowTheLanguage()
{
    // Set before the alert is raised. The calls go on passing Portuguese text, which serves as the
    // key for translation, and the card is expected to show the English.
    app_->container().theme()->setLanguage(QStringLiteral("en"));
    app_->container().alerts()->showAppAlert(&screen_, QStringLiteral("Não possui permissão para esta operação."),
                                             QStringLiteral("Acesso restrito"), AppAlerts::Error);
    QTRY_VERIFY(textOf(QStringLiteral("alertTitle")));
    QCOMPARE(textOf(QStringLiteral("alertTitle"))->property("text").toString(), QStringLiteral("Restricted access"));
    QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(),
             QStringLiteral("You do not have permission for this operation."));
    QQuickItem *close = app_->find(QStringLiteral("alertClose"));
    // The label is read from the button's contentItem, which is what gets painted, so this checks
    // the word the user sees.
    QCOMPARE(close->property("contentItem").value<QObject *>()->property("text").toString(), QStringLiteral("Close"));
    QVERIFY(closeNewestAlert(*app_));
    QTRY_COMPARE(app_->container().alerts()->openCount(), 0);

    // Each kind's own title when none is given.
    for (const auto &[kind, title] : {std::pair{AppAlerts::Success, QStringLiteral("Operation completed")},
                                      std::pair{AppAlerts::Info, QStringLiteral("Information")},
                                      std::pair{AppAlerts::Error, QStringLiteral("Operation not completed")}}) {
        app_->container().alerts()->showAppAlert(&screen_, QStringLiteral("Venda concluída."), QString(), kind);
        QTRY_VERIFY(textOf(QStringLiteral("alertTitle")));
        QCOMPARE(textOf(QStringLiteral("alertTitle"))->property("text").toString(), title);
        QVERIFY(closeNewestAlert(*app_));
        QTRY_COMPARE(app_->container().alerts()->openCount(), 0);
    }

    // A failure's message and its cause are each phrases of their own; a
    // coded failure's template is translated with its values kept.
    const StorageFailure refused(QStringLiteral("Não foi possível expedir a transferência."),
                                 std::make_exception_ptr(std::runtime_error("Stock insuficiente para concluir a operação.")));
    // The arguments are a code, a template and its values. The template is translated first and %1
    // filled after, so 2026-02-30 appears unchanged inside the English sentence.
    const ValidationFailure coded(QStringLiteral("inventory.invalid_date"),
                                  QStringLiteral("Data inválida: %1. Use o formato AAAA-MM-DD."), {QStringLiteral("2026-02-30")});
    // Pointers to the common base let one loop pass both kinds of failure to the same call.
    const std::pair<const AppFailure *, QString> cases[] = {
        {&refused, QStringLiteral("Could not dispatch the transfer.\n\nNot enough stock to complete the operation.")},
        {&coded, QStringLiteral("Invalid date: 2026-02-30. Use the format YYYY-MM-DD.")},
    };
    for (const auto &[failure, shown] : cases) {
        app_->container().alerts()->showAppFailure(&screen_, *failure);
        QTRY_VERIFY(textOf(QStringLiteral("alertMessage")));
        QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(), shown);
        QCOMPARE(textOf(QStringLiteral("alertTitle"))->property("text").toString(), QStringLiteral("Operation not completed"));
        QVERIFY(closeNewestAlert(*app_));
        QTRY_COMPARE(app_->container().alerts()->openCount(), 0);
    }
}

void AlertDialogsTest::keysTypedBehindTheCardReachNothing()
{
    // A shop whose administrator "ana" has the PIN 2468.
    app_.reset();
    // Replaces the shop made by init, which was given a company but no user set up here with a
    // known PIN. The harness was dropped just before, as it must not outlive the shop under it.
    shop_ = std::make_unique<ShopFixture>();
    QVERIFY(SetupCompany(*shop_->db(), UuidGenerator::instance(), Clock::system())
                .call(QStringLiteral("Ana Tembe"), QStringLiteral("MZN"), QStringLiteral("2468"),
                      QStringLiteral("Mercearia Tembe"), QStringLiteral("ana"))
                .isSuccess());
    app_ = std::make_unique<AppHarness>(*shop_);
    QVERIFY(app_->waitForPage(QStringLiteral("StartupPage")));
    QQuickItem *pin = nullptr;
    // The lookup is repeated on each poll, so pin ends up pointing at the field once it exists and
    // holds the focus. Keys go to the focused item, so typing earlier could be lost.
    QTRY_VERIFY((pin = app_->find(QStringLiteral("pinField"))) && pin->hasActiveFocus());

    typeText(app_->window(), QStringLiteral("1111"));
    QTest::keyClick(app_->window(), Qt::Key_Return);
    QObject *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = app_->window()->findChild<QObject *>(QStringLiteral("appAlert"))), 30000);
    QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(), QStringLiteral("PIN incorreto."));
    // The keys that follow must meet a card that has finished opening, or they would test the
    // moment of opening instead of the card's hold on the keyboard.
    QTRY_VERIFY(dialog->property("opened").toBool());

    // The right PIN and Enter, typed while the card is up: nothing happens.
    QTest::keyClick(app_->window(), Qt::Key_A, Qt::ControlModifier);
    // Had these keys reached the field, they would have cleared 1111, entered the right PIN and
    // signed in. The checks below look at each of those results: text, session, location and
    // number of cards.
    QTest::keyClick(app_->window(), Qt::Key_Backspace);
    typeText(app_->window(), QStringLiteral("2468"));
    QTest::keyClick(app_->window(), Qt::Key_Return);
    QTest::qWait(500);
    // A sign-in started by a leaked key could still be at work in the database. Waiting for it to
    // go idle, with a pause on either side, lets such a result surface before the checks.
    shop_->db()->waitForIdle();
    QTest::qWait(100);
    QCOMPARE(pin->property("text").toString(), QStringLiteral("1111"));
    QVERIFY(!app_->container().session()->sessionUserIdProvider().hasUser());
    QCOMPARE(app_->container().router()->location(), QStringLiteral("/"));
    QCOMPARE(app_->container().alerts()->openCount(), 1);
    QVERIFY(dialog->property("visible").toBool());

    QVERIFY(closeNewestAlert(*app_));
    QTRY_COMPARE(app_->container().alerts()->openCount(), 0);
    // Closed, the card hands the keyboard back to the field.
    QTRY_VERIFY(pin->hasActiveFocus());
    // Selects and deletes the 1111 still in the field, so that 2468 replaces it instead of being
    // added to it. Reaching the dashboard then proves that the same keys do work once the card is
    // gone.
    QTest::keyClick(app_->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app_->window(), Qt::Key_Backspace);
    typeText(app_->window(), QStringLiteral("2468"));
    QTest::keyClick(app_->window(), Qt::Key_Return);
    QVERIFY(app_->waitForPage(QStringLiteral("DashboardPage"), 10000));
}

void AlertDialogsTest::movingToAnotherPageClosesEveryCard()
{
    AppAlerts *alerts = app_->container().alerts();
    // Its owner, screen_, outlives the page change, so only the navigation can finish this future.
    QFuture<void> fromScreen = alerts->showAppError(&screen_, QStringLiteral("Primeiro"));
    // Asked from QML, with nothing to tie it to but the window.
    QMetaObject::invokeMethod(alerts, "error", Q_ARG(QString, QStringLiteral("Segundo")), Q_ARG(QString, QString()));
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertCard")).size(), 2);

    app_->go(QStringLiteral("/onboarding"));
    QVERIFY(waitForFuture(fromScreen));
    QTRY_COMPARE(alerts->openCount(), 0);
    QTRY_VERIFY(app_->findAll(QStringLiteral("alertCard")).isEmpty());
    // Looks for the dialog objects as well as the card items, since a dialog that was merely
    // hidden would still be found here.
    QTRY_VERIFY(app_->window()->findChildren<QObject *>(QStringLiteral("appAlert")).isEmpty());
}

void AlertDialogsTest::aCardGoesWithTheObjectThatAskedForIt()
{
    AppAlerts *alerts = app_->container().alerts();
    // Held by pointer so that the test can destroy the owner while its card is open.
    auto page = std::make_unique<QObject>();
    QFuture<void> done = alerts->showAppAlert(page.get(), QStringLiteral("Guardado."));
    // A second card with a living owner, there to show that destroying the page closes that page's
    // card alone.
    QFuture<void> other = alerts->showAppAlert(&screen_, QStringLiteral("Outro."));
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertCard")).size(), 2);

    // Destroying the owner must finish its future too; otherwise code waiting on the alert would
    // wait for good.
    page.reset();
    QVERIFY(waitForFuture(done));
    QTRY_COMPARE(app_->findAll(QStringLiteral("alertCard")).size(), 1);
    QCOMPARE(textOf(QStringLiteral("alertMessage"))->property("text").toString(), QStringLiteral("Outro."));
    QVERIFY(!other.isFinished());
    QVERIFY(closeNewestAlert(*app_));
    QVERIFY(waitForFuture(other));
}

// Supplies main with a GUI application. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_MAIN(AlertDialogsTest)
#include "test_alert_dialogs.moc"
