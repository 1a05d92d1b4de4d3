// The users and roles screen driven through the window: the list, the three
// dialogs, the active switches and what each kind of viewer is offered.
#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"
#include "core/security/pin_hasher.h"
#include "features/onboarding/domain/setup_company.h"
#include "ui/support/ui_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;


// Drives the users and roles screen with simulated clicks and key presses, then compares what it
// shows with what the shop's database holds. Each test, and each data row, starts from a new
// fixture with two users and two roles. Tests that need other rows or another viewer change the
// database and the stored session first, because openPage builds the application on top of that
// fixture. From there a test opens a dialog, fills it in and reads the answer, either as an alert
// caught by a signal spy or as a refusal inside the form. The expected message also decides which
// database state is checked.
class UsersPageTest : public UiTestCase {
    Q_OBJECT

protected:
    // Qt Test's own slot after each test is cleanup(), not this name, so it is the base class that
    // decides when this override runs.
    void tearDown() override;

private slots:
    void initTestCase();
    void init();

    void listsEveryUserWithTheRole();
    void createUser_data();
    void createUser();
    void cancelledDialogWritesNothing();
    void switchingUsersOnAndOff_data();
    void switchingUsersOnAndOff();
    void changePin_data();
    void changePin();
    void createRole_data();
    void createRole();
    void adminPinResetterSeesOnlyThat();
    void customManagerGrantsOnlyWhatHeHolds();
    void longListReadsMoreAsItScrolls();

private:
    QString nextAlert(QSignalSpy &spy);
    // The answer to the open form: the reason under its fields when it was
    // refused there (the form stays open with what was typed), else the alert.
    QString answerOf(QSignalSpy &spy, QObject *dialog, bool inForm);
    void typeInto(const QString &objectName, const QString &text);
    void openPage();
    QObject *openDialog(const QString &button, const QString &dialogName);

    // Declared before app_, which is built on a reference to this fixture. Members are destroyed
    // in reverse order, so the application goes first even without tearDown.
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
    // Both ids are read again in init for each test, because a new fixture means new rows. They
    // must not be kept from one test to the next.
    QString adminId_;
    QString sellerId_;
};

void UsersPageTest::initTestCase()
{
    // Runs once, before the first init, so the environment is prepared before any harness or
    // window exists.
    initUiTestEnvironment();
}

void UsersPageTest::init()
{
    // A shop as onboarding leaves it: "ana" administers, "vendedor" sells.
    shop_ = std::make_unique<ShopFixture>();
    AppDatabase &db = *shop_->db();
    const Result<QString> created = SetupCompany(db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana Tembe"), QStringLiteral("MZN"),
                                                          QStringLiteral("2468"), QStringLiteral("Loja"),
                                                          QStringLiteral("ana"));
    // A failure here makes Qt Test skip the test function, so no test runs against a half-prepared
    // shop.
    QVERIFY(created.isSuccess());
    DefaultSellerAccount seller;
    // Set explicitly because changePin later verifies the stored digest against this same "7319".
    // The two literals must stay equal.
    seller.pin = QStringLiteral("7319");
    ensureDefaultSeller(db, seller, UuidGenerator::instance(), Clock::system());
    adminId_ = shop_->text(QStringLiteral("SELECT id FROM users WHERE username = 'ana'"));
    sellerId_ = shop_->text(QStringLiteral("SELECT id FROM users WHERE username = 'vendedor'"));
    // The administrator is the default viewer. A test that wants someone else calls storeSession
    // again before openPage.
    shop_->storeSession(adminId_);
}

void UsersPageTest::tearDown()
{
    // The harness holds on to the fixture it was built from, so it has to go before the shop does.
    app_.reset();
    shop_.reset();
}

void UsersPageTest::openPage()
{
    app_ = std::make_unique<AppHarness>(*shop_);
    app_->resize(1280, 900);
    app_->go(QStringLiteral("/settings/users"));
    // Many tests check isVisible() once, without retrying, right after this method. The
    // permissions must therefore have arrived first, or a button could be judged before the
    // viewer's rights are known.
    QVERIFY(app_->waitForPermissions());
    QVERIFY(app_->waitForPage(QStringLiteral("UsersPage")));
    QTRY_VERIFY(app_->find(QStringLiteral("usersList")) && app_->find(QStringLiteral("usersList"))->isVisible());
    // The list lays its rows out on the next frame after they arrive.
    QTRY_VERIFY(!app_->findAll(QStringLiteral("userRow:")).isEmpty());
}

QString UsersPageTest::nextAlert(QSignalSpy &spy)
{
    // Only the text is kept. The alert counts as consumed: switchingUsersOnAndOff expects the spy
    // to be empty after this call.
    return takeAlert(*app_, spy).message;
}

QString UsersPageTest::answerOf(QSignalSpy &spy, QObject *dialog, bool inForm)
{
    // A successful save is answered by an alert, so the form is not looked at in that case.
    if (!inForm)
        return nextAlert(spy);
    QString reason;
    // The lambda stores each reading as it polls, so reason ends up holding the refusal that
    // stopped the wait. On a timeout it stays empty, which matches no expected message and fails
    // the caller's comparison.
    QTest::qWaitFor([&] { return !(reason = app_->formRefusal()).isEmpty(); }, kWaitMs);
    // The markers in angle brackets equal no expected message. The caller's QCOMPARE then fails
    // and prints which rule was broken: the form closed on a refusal, or an alert came on top of
    // it.
    if (!dialog->property("visible").toBool())
        return QStringLiteral("<closed>");
    if (!spy.isEmpty())
        return QStringLiteral("<alert too>");
    return reason;
}

void UsersPageTest::typeInto(const QString &objectName, const QString &text)
{
    QQuickItem *field = app_->find(objectName);
    QVERIFY2(field, qPrintable(objectName));
    // The click gives the field focus, and the keys go to the window, which passes them to
    // whatever has focus. Typing before the focus has moved would fill the previous field. Empty
    // text still focuses the field but types nothing, and existing content is not cleared first.
    app_->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    if (!text.isEmpty())
        typeText(app_->window(), text);
}

QObject *UsersPageTest::openDialog(const QString &button, const QString &dialogName)
{
    QQuickItem *opener = app_->find(button);
    // QVERIFY cannot be used here, since it expands to a return without a value. Each failure
    // gives null instead, and the caller checks the pointer.
    if (!opener || !opener->isVisible())
        return nullptr;
    app_->click(opener);
    // Looked up once, without retrying, so the dialog object must already exist under the window
    // when the click returns. Only its opening is waited for: "opened" turns true after the enter
    // transition, whereas "visible" is true from its start.
    QObject *dialog = app_->window()->findChild<QObject *>(dialogName);
    if (!dialog || !QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 30000))
        return nullptr;
    return dialog;
}

void UsersPageTest::listsEveryUserWithTheRole()
{
    // Written before the page opens, so the very first read of the list already meets an inactive
    // user.
    shop_->db()->execute(QStringLiteral("UPDATE users SET active = 0 WHERE id = ?"), {sellerId_});
    openPage();
    QTRY_VERIFY(app_->find(QStringLiteral("userSubtitle:vendedor")));
    // The subtitle joins the username and the role's name, so a wrong join between users and roles
    // would show here.
    QCOMPARE(app_->find(QStringLiteral("userSubtitle:ana"))->property("text").toString(),
             QStringLiteral("ana · Administrador"));
    QCOMPARE(app_->find(QStringLiteral("userSubtitle:vendedor"))->property("text").toString(),
             QStringLiteral("vendedor · Vendedor"));
    // An inactive user stays listed, switched off.
    QVERIFY(!app_->find(QStringLiteral("active:vendedor"))->property("checked").toBool());
    QVERIFY(app_->find(QStringLiteral("active:ana"))->property("checked").toBool());
    QVERIFY(app_->find(QStringLiteral("addUserButton"))->isVisible());
    QVERIFY(app_->find(QStringLiteral("newRoleButton"))->isVisible());
    QVERIFY(app_->find(QStringLiteral("changePin:vendedor"))->isVisible());
}

void UsersPageTest::createUser_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    // This text is more than the expected message: createUser compares it with the success text to
    // decide whether a third user must exist.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("inForm"); // refused under the form's fields, the form left open

    QTest::newRow("with a PIN") << "Marta Sitoe" << "marta" << "1234" << "Utilizador criado." << false;
    // The first role is the administrator's: it manages users, so a PIN is required.
    QTest::newRow("without a PIN") << "Marta Sitoe" << "marta" << ""
                                   << "Este perfil exige um PIN de 4 a 12 dígitos." << true;
    // Said under the fields, what was typed kept: it was closed with a
    // storage failure, losing the form.
    QTest::newRow("PIN of three digits") << "Marta Sitoe" << "marta" << "123"
                                         << "O PIN deve conter entre 4 e 12 dígitos." << true;
    QTest::newRow("PIN of letters") << "Marta Sitoe" << "marta" << "abcd" << "O PIN deve conter entre 4 e 12 dígitos."
                                    << true;
    // The spaces around "ana" must not make it a new username. The PIN is empty here and in the
    // next row, yet the message is about the name, so these checks come before the one that
    // requires a PIN.
    QTest::newRow("username taken") << "Outra Ana" << " ana " << "" << "Este nome de utilizador já existe." << true;
    QTest::newRow("no name") << "" << "marta" << "" << "Informe o nome e utilizador." << true;
}

void UsersPageTest::createUser()
{
    QFETCH(QString, name);
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(QString, message);
    QFETCH(bool, inForm);

    openPage();
    // The spy can only be made after openPage, which creates the container, and must exist before
    // the click that raises the alert, because QSignalSpy records nothing emitted earlier.
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QObject *dialog = openDialog(QStringLiteral("addUserButton"), QStringLiteral("newUserDialog"));
    QVERIFY(dialog);
    typeInto(QStringLiteral("newUserName"), name);
    typeInto(QStringLiteral("newUserUsername"), username);
    typeInto(QStringLiteral("newUserPin"), pin);
    // The first role is preselected.
    QCOMPARE(app_->find(QStringLiteral("newUserRole"))->property("currentText").toString(), QStringLiteral("Administrador"));
    app_->click(app_->find(QStringLiteral("dialogAccept")));

    QCOMPARE(answerOf(alerts, dialog, inForm), message);
    // Compared with the raw input, so " ana " must still have its spaces: a refusal may not tidy
    // up what was typed.
    if (inForm)
        QCOMPARE(app_->read(QStringLiteral("newUserUsername"), "text").toString(), username);
    const bool created = message == QLatin1String("Utilizador criado.");
    // Two users come from init, so a success gives 3 and any refusal must leave 2.
    QCOMPARE(shop_->text(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), created ? 3 : 2);
    if (created) {
        // Folds name, role and presence of a PIN into one string, for the created row "Marta
        // Sitoe/Administrador/1". SQLite yields 1 or 0 for IS NOT NULL, so the hash itself never
        // has to be compared.
        QCOMPARE(shop_->text(QStringLiteral("SELECT u.name || '/' || r.name || '/' || (pin_hash IS NOT NULL) FROM users u "
                                     "JOIN roles r ON r.id = u.role_id WHERE username = 'marta'")),
                 QStringLiteral("Marta Sitoe/Administrador/%1").arg(pin.isEmpty() ? 0 : 1));
        QTRY_VERIFY(app_->find(QStringLiteral("userRow:marta")));
    }
}

void UsersPageTest::cancelledDialogWritesNothing()
{
    openPage();
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QObject *dialog = openDialog(QStringLiteral("addUserButton"), QStringLiteral("newUserDialog"));
    QVERIFY(dialog);
    typeInto(QStringLiteral("newUserName"), QStringLiteral("Marta"));
    typeInto(QStringLiteral("newUserUsername"), QStringLiteral("marta"));
    app_->click(app_->find(QStringLiteral("dialogCancel")));
    // The first dialog has to be gone before the next button is clicked, or it could still be in
    // the way.
    QTRY_VERIFY(!dialog->property("visible").toBool());

    dialog = openDialog(QStringLiteral("newRoleButton"), QStringLiteral("roleDialog"));
    QVERIFY(dialog);
    typeInto(QStringLiteral("roleNameField"), QStringLiteral("Caixa"));
    // The role form is left with the keyboard, so both ways out, the cancel button and Escape, are
    // covered.
    QTest::keyClick(app_->window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());

    // Nothing signals that a write did not happen. The pause gives a late alert or insert time to
    // show up before the counts are read.
    QTest::qWait(300);
    QVERIFY(alerts.isEmpty());
    QCOMPARE(shop_->text(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 2);
    QCOMPARE(shop_->text(QStringLiteral("SELECT COUNT(*) FROM roles")).toInt(), 2);
}

void UsersPageTest::switchingUsersOnAndOff_data()
{
    QTest::addColumn<QString>("username");
    // The username column serves twice, as the suffix of the switch's object name and as the SQL
    // parameter.
    QTest::addColumn<QString>("message"); // empty: switched off
    QTest::newRow("the seller") << "vendedor" << "";
    QTest::newRow("oneself") << "ana" << "Não pode desativar o seu próprio utilizador.";
}

void UsersPageTest::switchingUsersOnAndOff()
{
    QFETCH(QString, username);
    QFETCH(QString, message);

    openPage();
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QTRY_VERIFY(app_->find(QStringLiteral("active:") + username));
    app_->click(app_->find(QStringLiteral("active:") + username));
    if (message.isEmpty()) {
        // Retried, because the click returns before the change is sure to be stored.
        QTRY_COMPARE(shop_->text(QStringLiteral("SELECT active FROM users WHERE username = ?"), {username}), QStringLiteral("0"));
        // Still listed, now off; switching on again works.
        QTRY_VERIFY(!app_->find(QStringLiteral("active:") + username)->property("checked").toBool());
        // The second click waits until the switch shows off, so that it asks for the opposite of
        // the stored state.
        app_->click(app_->find(QStringLiteral("active:") + username));
        QTRY_COMPARE(shop_->text(QStringLiteral("SELECT active FROM users WHERE username = ?"), {username}), QStringLiteral("1"));
    } else {
        // The alert is awaited first. Reading the database straight after the click would find 1
        // even if a wrong write were still on its way. The switch must then return to on, in line
        // with the row.
        QCOMPARE(nextAlert(alerts), message);
        QCOMPARE(shop_->text(QStringLiteral("SELECT active FROM users WHERE username = ?"), {username}), QStringLiteral("1"));
        QTRY_VERIFY(app_->find(QStringLiteral("active:") + username)->property("checked").toBool());
    }
    // For the seller this means no alert at all in either direction; for oneself, no second one
    // after the refusal.
    QVERIFY(alerts.isEmpty());
}

void UsersPageTest::changePin_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("inForm"); // refused under the form's fields, the form left open
    QTest::newRow("changed") << "55667788" << "55667788" << "PIN alterado com sucesso." << false;
    QTest::newRow("different") << "5566" << "5567" << "Os PINs informados não são iguais." << true;
    // Both entries are the same, so only the length can be the reason for the refusal. The row
    // above does the reverse: two valid lengths that differ in the last digit.
    QTest::newRow("too short") << "55" << "55" << "O PIN deve conter entre 4 e 12 dígitos." << true;
}

void UsersPageTest::changePin()
{
    QFETCH(QString, pin);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(bool, inForm);

    openPage();
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QObject *dialog = openDialog(QStringLiteral("changePin:vendedor"), QStringLiteral("changePinDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Alterar PIN de Vendedor"));
    // The first field must take focus by itself when the dialog opens, which is why the PIN is
    // typed without typeInto and its click.
    QTRY_VERIFY(app_->find(QStringLiteral("changePinNew"))->hasActiveFocus());
    typeText(app_->window(), pin);
    typeInto(QStringLiteral("changePinConfirm"), confirmation);
    app_->click(app_->find(QStringLiteral("dialogAccept")));
    QCOMPARE(answerOf(alerts, dialog, inForm), message);

    // Read back after the answer has arrived, so the digest is the one left by the finished
    // operation. Hash and salt belong together and are both needed to verify.
    const PinDigest digest(shop_->text(QStringLiteral("SELECT pin_hash FROM users WHERE id = ?"), {sellerId_}),
                           shop_->text(QStringLiteral("SELECT pin_salt FROM users WHERE id = ?"), {sellerId_}));
    QVERIFY(!digest.hash().isEmpty() && !digest.salt().isEmpty());
    const bool changed = message == QLatin1String("PIN alterado com sucesso.");
    // Exactly one of the two PINs may match. After a change "55667788" verifies and "7319" does
    // not; after a refusal it is the other way round, which proves that the old PIN still works.
    QCOMPARE(PinHasher().verify(pin, digest), changed);
    QCOMPARE(PinHasher().verify(QStringLiteral("7319"), digest), !changed);
}

void UsersPageTest::createRole_data()
{
    QTest::addColumn<QString>("name");
    // List the codes in alphabetical order: createRole joins them as they stand and compares them
    // with a query sorted by code.
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("inForm"); // refused under the form's fields, the form left open
    QTest::newRow("two codes") << "Caixa" << QStringList{"products.view", "sales.create"} << "Perfil criado." << false;
    QTest::newRow("no code") << "Caixa" << QStringList{} << "Informe o perfil e as permissões." << true;
    // One permission is ticked so that the missing-permissions refusal cannot hide the one about
    // the name. "Vendedor" is the role that the seller account already uses.
    QTest::newRow("name taken") << "Vendedor" << QStringList{"products.view"} << "Já existe um perfil com este nome."
                                << true;
}

void UsersPageTest::createRole()
{
    QFETCH(QString, name);
    QFETCH(QStringList, codes);
    QFETCH(QString, message);
    QFETCH(bool, inForm);

    openPage();
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);
    QObject *dialog = openDialog(QStringLiteral("newRoleButton"), QStringLiteral("roleDialog"));
    QVERIFY(dialog);
    // The whole catalogue is offered, the administrators' PIN reset included.
    QCOMPARE(app_->findAll(QStringLiteral("permission:")).size(), 17);
    // Checked by name as well, because the count alone would not notice one permission replaced by
    // another. The number above has to change whenever the catalogue grows or shrinks.
    QVERIFY(app_->find(QStringLiteral("permission:users.reset_admin_pin")));
    typeInto(QStringLiteral("roleNameField"), name);
    for (const QString &code : codes)
        app_->click(app_->find(QStringLiteral("permission:") + code));
    app_->click(app_->find(QStringLiteral("dialogAccept")));
    // A storage failure shows its message and its cause in words; the
    // engine's own text goes to the log.
    QCOMPARE(answerOf(alerts, dialog, inForm), message);

    const bool created = message == QLatin1String("Perfil criado.");
    QCOMPARE(shop_->text(QStringLiteral("SELECT COUNT(*) FROM roles")).toInt(), created ? 3 : 2);
    if (created) {
        // The inner query sorts before group_concat joins, giving "products.view,sales.create" for
        // the successful row. An extra or missing permission changes the string.
        QCOMPARE(shop_->text(QStringLiteral("SELECT group_concat(permission_code, ',') FROM (SELECT rp.permission_code FROM "
                                     "role_permissions rp JOIN roles r ON r.id = rp.role_id WHERE r.name = ? "
                                     "ORDER BY rp.permission_code)"),
                      {name}),
                 codes.join(QLatin1Char(',')));
    }
}

void UsersPageTest::adminPinResetterSeesOnlyThat()
{
    // A custom role holding only the right to reset administrators' PINs.
    AppDatabase &db = *shop_->db();
    // Selecting from companies fills in the id that the setup generated. It relies on there being
    // one company: with none, nothing would be inserted, and with two the fixed role id would
    // clash.
    db.execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                              "SELECT 'role-support', 1, 1, 'd', id, 'Suporte' FROM companies"));
    db.execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) "
                              "VALUES ('role-support', 'users.reset_admin_pin')"));
    db.execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, name, "
                              "username) SELECT 'user-helder', 1, 1, 'd', id, 'role-support', 'Hélder', 'helder' "
                              "FROM companies"));
    const QString helper = QStringLiteral("helder");
    // Replaces the administrator's session from init. It has to come before openPage, which starts
    // the application on the stored session.
    shop_->storeSession(QStringLiteral("user-helder"));
    openPage();
    QTRY_VERIFY(app_->find(QStringLiteral("userRow:vendedor")));
    QVERIFY(!app_->find(QStringLiteral("addUserButton"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("newRoleButton"))->isVisible());
    for (const QString &username : {QStringLiteral("ana"), QStringLiteral("vendedor"), helper})
        QVERIFY(!app_->find(QStringLiteral("active:") + username)->isVisible());
    // The administrator holds rights Hélder lacks: a new PIN would hand them
    // to him, so no PIN button on her either.
    for (const QString &username : {QStringLiteral("ana"), QStringLiteral("vendedor"), helper})
        QVERIFY(!app_->find(QStringLiteral("changePin:") + username)->isVisible());
}

void UsersPageTest::customManagerGrantsOnlyWhatHeHolds()
{
    // A manager who may manage users and sell, nothing more.
    AppDatabase &db = *shop_->db();
    db.execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                              "SELECT 'role-manager', 1, 1, 'd', id, 'Gerente' FROM companies"));
    db.execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES "
                              "('role-manager', 'users.manage'), ('role-manager', 'sales.create')"));
    // Copies hash and salt together from the administrator's row, so Gil's digest stays a valid
    // pair. The company id comes from the same row.
    db.execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, name, "
                              "username, pin_hash, pin_salt) SELECT 'user-gil', 1, 1, 'd', u.company_id, "
                              "'role-manager', 'Gil', 'gil', u.pin_hash, u.pin_salt FROM users u "
                              "WHERE u.username = 'ana'"));
    shop_->storeSession(QStringLiteral("user-gil"));
    openPage();
    QTRY_VERIFY(app_->find(QStringLiteral("userRow:gil")));
    QSignalSpy alerts(app_->container().alerts(), &AppAlerts::requested);

    // The administrator is out of reach; the seller and Gil himself are not.
    QVERIFY(!app_->find(QStringLiteral("changePin:ana"))->isVisible());
    // Shown but disabled: a manager may see her state without changing it. In
    // adminPinResetterSeesOnlyThat the switches are hidden altogether, so visible and enabled are
    // checked separately.
    QVERIFY(app_->find(QStringLiteral("active:ana"))->isVisible());
    QVERIFY(!app_->find(QStringLiteral("active:ana"))->isEnabled());
    for (const QString &username : {QStringLiteral("vendedor"), QStringLiteral("gil")})
        QVERIFY(app_->find(QStringLiteral("changePin:") + username)->isVisible());
    QVERIFY(app_->find(QStringLiteral("active:vendedor"))->isEnabled());

    // A new user may get only the roles within his rights.
    QObject *userDialog = openDialog(QStringLiteral("addUserButton"), QStringLiteral("newUserDialog"));
    QVERIFY(userDialog);
    QQuickItem *roleBox = app_->find(QStringLiteral("newUserRole"));
    QStringList offered;
    for (int i = 0; i < roleBox->property("count").toInt(); ++i) {
        QString name;
        // The box is a QML object without a C++ type here, so its textAt is called by name through
        // the meta-object. The return type must match the method's for the call to succeed.
        QMetaObject::invokeMethod(roleBox, "textAt", Q_RETURN_ARG(QString, name), Q_ARG(int, i));
        offered << name;
    }
    // The order counts as well as the content, and "Administrador" must be absent rather than
    // merely disabled.
    QCOMPARE(offered, (QStringList{QStringLiteral("Vendedor"), QStringLiteral("Gerente")}));
    app_->click(app_->find(QStringLiteral("dialogCancel")));
    QTRY_VERIFY(!userDialog->property("visible").toBool());

    // A new role may hold only his rights ("users.manage" covers resetting
    // administrators' PINs).
    QObject *roleDialog = openDialog(QStringLiteral("newRoleButton"), QStringLiteral("roleDialog"));
    QVERIFY(roleDialog);
    QStringList codes;
    // Drops the 11 characters of "permission:", so "permission:sales.create" becomes
    // "sales.create". Changing the prefix means changing this number.
    for (QQuickItem *row : app_->findAll(QStringLiteral("permission:")))
        codes << row->objectName().mid(11);
    // Sorted because only the set of offered permissions matters here, not their order on screen.
    codes.sort();
    QCOMPARE(codes, (QStringList{QStringLiteral("sales.create"), QStringLiteral("users.manage"),
                                 QStringLiteral("users.reset_admin_pin")}));
    typeInto(QStringLiteral("roleNameField"), QStringLiteral("Caixa"));
    app_->click(app_->find(QStringLiteral("permission:sales.create")));
    app_->click(app_->find(QStringLiteral("dialogAccept")));
    QCOMPARE(nextAlert(alerts), QStringLiteral("Perfil criado."));
    QCOMPARE(shop_->text(QStringLiteral("SELECT COUNT(*) FROM roles WHERE name = 'Caixa'")), QStringLiteral("1"));
}

void UsersPageTest::longListReadsMoreAsItScrolls()
{
    // Seventy more sellers, like the default one.
    shop_->db()->transaction([&] {
        for (int i = 0; i < 70; ++i) {
            // Pads the number to two digits, giving "caixa00" to "caixa69", so names, usernames
            // and the ids made from them are all distinct.
            const QString name = QStringLiteral("caixa%1").arg(i, 2, 10, QLatin1Char('0'));
            shop_->db()->execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, "
                                                "role_id, name, username, active) SELECT ?, created_at, updated_at, "
                                                "device_id, company_id, role_id, ?, ?, 1 FROM users WHERE id = ?"),
                                 {QStringLiteral("u-") + name, name, name, sellerId_});
        }
    });
    openPage();
    QQuickItem *list = app_->find(QStringLiteral("usersList"));
    // The property arrives as a QVariant holding a QObject pointer. The cast gives null for any
    // other kind of model, which the next check catches.
    auto *users = qobject_cast<StreamListModel *>(list->property("model").value<QObject *>());
    QVERIFY(users);
    // The first page only, while the top of the list is shown.
    QTRY_COMPARE(users->count(), 50);
    QVERIFY(users->hasMore());
    // Gives an unwanted second read time to happen. Without the pause the count could still be 50
    // simply because that read had not finished.
    QTest::qWait(300);
    QCOMPARE(users->count(), 50);

    // Reaching the end is what asks for the next page. The remaining 22 rows bring the count to
    // 72: the 70 inserted here plus the two from init.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_COMPARE(users->count(), 72);
    QVERIFY(!users->hasMore());
    // The new rows have moved the end further down, so the view is positioned again. A list view
    // creates items only around the visible part, so the last user's row can be found only once it
    // is scrolled there. The highest rowid belongs to the user inserted last.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(app_->find(QStringLiteral("userRow:") + shop_->text(QStringLiteral("SELECT username FROM users ORDER BY rowid DESC LIMIT 1"))));
}

// Supplies main() for this test program. The class with Q_OBJECT is declared in a .cpp file, so
// the generated moc code has to be included after it.
QTEST_MAIN(UsersPageTest)
#include "test_users_page.moc"
