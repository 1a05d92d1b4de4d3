// The common controls and saving exported files.
#include "app/bootstrap/app_restart_scope.h"
#include "app/provider_container.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"
#include "core/controls/material_icons.h"
#include "ui/support/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QFontMetricsF>
#include <QPromise>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QAccessible>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A save dialog that answers at once with a chosen place, a cancel or an error.
class ScriptedPicker : public SaveLocationPicker {
public:
    // Cancelled is the default below, so a picker that a test leaves untouched acts like a user
    // who backs out.
    enum class Answer { Chosen, Cancelled, Fails };
    Answer answer = Answer::Cancelled;
    // Read only when answer is Chosen; the other two answers ignore it.
    QUrl chosen;
    // The title and name of the last pick() call, kept so a test can check that the service passed
    // both on unchanged.
    QString lastTitle;
    QString lastName;

    // The future is already finished when it is returned, so whatever delay a test sees comes from
    // the service and not from the picker.
    QFuture<std::optional<QUrl>> pick(const QString &title, const QString &name) override
    {
        lastTitle = title;
        lastName = name;
        QPromise<std::optional<QUrl>> promise;
        // The answer has to be set between start() and finish(), because a finished promise takes
        // no more results.
        promise.start();
        // The three outcomes stay distinct: an exception inside the future, an optional holding
        // the place, or an empty optional for a cancel. The exception's text is what
        // failuresBecomeStorageFailures looks for in the cause.
        if (answer == Answer::Fails)
            promise.setException(std::make_exception_ptr(std::runtime_error("portal unavailable")));
        else
            promise.addResult(answer == Answer::Chosen ? std::optional<QUrl>(chosen) : std::nullopt);
        // A promise destroyed unfinished cancels its future, and the caller would then get no
        // answer at all.
        promise.finish();
        return promise.future();
    }
};

} // namespace

// The visible item of this class showing this text, anywhere under the item.
static QQuickItem *shownWithText(QQuickItem *under, const char *className, const QString &text)
{
    // Goes depth first, testing each child before its descendants, and returns the first match.
    // The starting item itself is not tested. The class is the C++ name given to inherits(), so
    // types derived from it match too.
    for (QQuickItem *child : under->childItems()) {
        if (child->isVisible() && child->inherits(className) && child->property("text").toString() == text)
            return child;
        if (QQuickItem *found = shownWithText(child, className, text))
            return found;
    }
    return nullptr;
}

// The buttons of Qt Quick Controls share this base class, which leaves the text to tell them
// apart. A null result is an answer as well: windowSaveDialogTakesATypedName uses it to show that
// no "Open" button is there.
static QQuickItem *buttonNamed(QQuickItem *under, const QString &text)
{
    return shownWithText(under, "QQuickAbstractButton", text);
}

// The tests share one shop, one application and one window, built in initTestCase. What a test
// puts in the window through create() is removed again in tearDown, so a test must leave other
// changes to the application undone or harmless to the next.
class ControlsTest : public UiTestCase {
    Q_OBJECT

protected:
    void tearDown() override;

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the slots in the order declared here, and a slot ending in _data supplies the
    // rows for the slot of the same name.
    void everyIconIsInTheFont();
    void adaptiveIconDrawsTheMaterialGlyph();
    void iconButtonColours_data();
    void iconButtonColours();
    void searchFieldClearButton();
    void primaryButtonWithoutActionIgnoresClicks();
    void secureFieldStartsHidden();
    void errorPaneRetries();
    void backButtonGoesUp_data();
    void backButtonGoesUp();
    void permissionBuilderShowsNothingWithoutTheCode();
    void savingWritesTheChosenFile();
    void cancelledSaveIsNotAFailure();
    void failuresBecomeStorageFailures_data();
    void failuresBecomeStorageFailures();
    void savingACopyOfAFile_data();
    void savingACopyOfAFile();
    void windowSaveDialogReportsItsAnswer_data();
    void windowSaveDialogReportsItsAnswer();
    void windowSaveDialogOpensOnTheSuggestedName();
    void windowSaveDialogTakesATypedName_data();
    void windowSaveDialogTakesATypedName();
    void windowOpenDialogListsCapitalExtensions();
    void alertValuesAreNeverTranslatedAgain();
    void formScrollsToTheFieldTabbedTo();
    void tabLeavesAManyLinedField();
    void labelShowsTextAsWritten();

private:
    // Builds an item from a piece of QML and shows it in the shared window. Returns null when the
    // QML does not load, so callers check the result before using it. The item lives until
    // tearDown.
    QQuickItem *create(const QByteArray &qml);

    // Declared before the fixtures, so it is destroyed after them and the folder outlasts the
    // application that may have files in it.
    QTemporaryDir home_;
    std::unique_ptr<ShopFixture> shop_;
    std::unique_ptr<AppHarness> app_;
    // Owns what create() made during the current test; tearDown empties it.
    QList<QObject *> created_;
};

void ControlsTest::initTestCase()
{
    // The save dialogs open in the documents folder: one of this run's own,
    // so a file another run left there (killed before it tidied up) cannot
    // change what the dialog's list selects under a name being typed.
    QVERIFY(home_.isValid());
    // Has to come before the application starts, since the documents folder is worked out from
    // HOME. The check that follows proves the change took effect; without it the tests could write
    // into a real documents folder.
    qputenv("HOME", QFile::encodeName(home_.path()));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).startsWith(home_.path()));
    initUiTestEnvironment();
    shop_ = std::make_unique<ShopFixture>();
    shop_->addCompany();
    // The role grants inventory.adjust and nothing else.
    // permissionBuilderShowsNothingWithoutTheCode depends on that: it expects this code to be
    // granted and products.delete to be refused.
    const QString user = shop_->addUser(QStringLiteral("Ana"), shop_->addRole(QStringLiteral("Stock"), {"inventory.adjust"}));
    // The session is stored before the harness is built on the shop, so the application finds it
    // from the start.
    shop_->storeSession(user);
    app_ = std::make_unique<AppHarness>(*shop_);
}

void ControlsTest::cleanupTestCase()
{
    // The harness was built on the shop, so it goes first.
    app_.reset();
    shop_.reset();
}

void ControlsTest::tearDown()
{
    // Runs while the window still exists. The list must be cleared afterwards, or the next
    // tearDown would delete the same objects again.
    qDeleteAll(created_);
    created_.clear();
    // The window is shared: the next test reads it in Portuguese.
    app_->container().theme()->setLanguage(QStringLiteral("pt"));
}

// The imports are put in front of the snippet, so a snippet can begin with its type. One that
// needs further modules may begin with its own imports, as tabLeavesAManyLinedField does, because
// they still precede the root object.
QQuickItem *ControlsTest::create(const QByteArray &qml)
{
    // Uses the application's own engine, so the snippet's types work against the same running
    // application as the window does.
    QQmlComponent component(&app_->scope().engine());
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Korvane\n" + qml, QUrl());
    QObject *object = component.create();
    // A typing mistake in a snippet ends here: the QML error is printed and the caller's QVERIFY
    // fails on the null.
    if (!object) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    // The root of a snippet must be an Item, as it is placed among the window's items. A dialog
    // therefore goes inside an Item, as in formScrollsToTheFieldTabbedTo.
    auto *item = qobject_cast<QQuickItem *>(object);
    // Without a parent item in the window it would not be drawn and could take neither clicks nor
    // focus. This sets the visual parent, not the owner, which is why the object is also noted in
    // created_.
    item->setParentItem(app_->window()->contentItem());
    // Puts it above the page already shown, so that a click at its place reaches it and not the
    // page.
    item->setZ(1000);
    created_ << object;
    return item;
}

void ControlsTest::everyIconIsInTheFont()
{
    const QFont font(MaterialIcons::family());
    const QFontMetricsF metrics(font);
    const QStringList names{"home", "point_of_sale", "inventory_2", "warehouse", "shopping_cart", "local_shipping",
                            "account_balance_wallet", "people", "request_quote", "analytics", "settings",
                            "account_balance", "more_horiz", "logout", "search", "qr_code_scanner", "star_border",
                            "star", "play_arrow", "pause", "add", "remove", "payments", "arrow_back", "lock_outline",
                            "error_outline", "refresh", "visibility", "visibility_off", "clear", "close", "check",
                            "priority_high", "add_box", "sync", "bolt", "notifications", "notifications_none"};
    // Two separate checks: the name must have a code point in the table, where 0 means unknown,
    // and the font must hold a glyph for that code point. A name can pass the first and still draw
    // an empty box.
    for (const QString &name : names) {
        const char32_t cp = MaterialIcons::codePoint(name);
        QVERIFY2(cp != 0, qPrintable(name));
        QVERIFY2(metrics.inFontUcs4(cp), qPrintable(name));
    }
    // Counts through the enum by value from Search to Sell, so a glyph whose value lies outside
    // that range is not covered here.
    for (int g = PlatformGlyph::Search; g <= PlatformGlyph::Sell; ++g)
        QVERIFY(!PlatformGlyph::materialNameFor(g).isEmpty());
}

void ControlsTest::adaptiveIconDrawsTheMaterialGlyph()
{
    QQuickItem *icon = create("MaterialIcon { glyph: PlatformGlyph.Logout; size: 18 }");
    QVERIFY(icon);
    QCOMPARE(icon->property("text").toString(), MaterialIcons::glyphFor(QStringLiteral("logout")));
    // Pins the code point by value. The comparison before it takes both sides from the same table,
    // so it would still pass if the table held a wrong number.
    QCOMPARE(icon->property("text").toString().toUcs4().first(), 0xE9BAu);
    const QFont font = icon->property("font").value<QFont>();
    QCOMPARE(font.family(), MaterialIcons::family());
    QCOMPARE(font.pixelSize(), 18);
}

void ControlsTest::iconButtonColours_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("destructive");
    QTest::addColumn<QString>("colour");
    // When both flags are set, destructive wins: the expected colour is the red of the second row,
    // not the amber of the third.
    QTest::newRow("both flags draw red") << true << true << "#d32f2f";
    QTest::newRow("destructive") << false << true << "#d32f2f";
    QTest::newRow("selected is amber") << true << false << "#f4b740";
}

void ControlsTest::iconButtonColours()
{
    QFETCH(bool, selected);
    QFETCH(bool, destructive);
    QFETCH(QString, colour);
    // Turns the flags into the QML words true and false. The width is the same 38 in all three
    // rows, so the state changes the colour and not the size.
    QQuickItem *button = create(QStringLiteral("AdaptiveIconButton { glyph: PlatformGlyph.Remove; selected: %1; destructive: %2 }")
                                    .arg(selected ? "true" : "false", destructive ? "true" : "false").toUtf8());
    QVERIFY(button);
    // QColor::name() gives "#rrggbb" in lower case, so the rows must be written that way;
    // transparency is not compared.
    QCOMPARE(button->property("glyphColor").value<QColor>().name(), colour);
    QCOMPARE(button->width(), 38.0);
}

void ControlsTest::searchFieldClearButton()
{
    QQuickItem *field = create("AdaptiveSearchField { width: 320; placeholder: \"Nome ou código de barras\" }");
    QVERIFY(field);
    // The signal is named by its text because it is reached through a plain QQuickItem pointer,
    // which has no such member in C++.
    QSignalSpy edited(field, SIGNAL(edited(QString)));
    auto *input = field->property("input").value<QQuickItem *>();
    QQuickItem *clear = nullptr;
    // Walks the visual tree level by level, with the list growing as it is read. The loop goes by
    // index because appending can move the list's storage and would invalidate iterators.
    QList<QQuickItem *> all{field};
    for (int i = 0; i < all.size(); ++i) {
        if (all[i]->objectName() == QLatin1String("clearSearch"))
            clear = all[i];
        all += all[i]->childItems();
    }
    QVERIFY(clear);
    // With an empty field there is nothing to clear, so the button starts hidden; it appears with
    // the first letter and goes again once pressed.
    QVERIFY(!clear->isVisible());

    input->forceActiveFocus();
    QTest::keyClick(app_->window(), Qt::Key_A);
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.last().first().toString(), QStringLiteral("a"));
    QVERIFY(clear->isVisible());

    // Clearing counts as an edit. The signal comes a second time, now with an empty text, so a
    // page that filters on it returns to its full list.
    app_->click(clear);
    QCOMPARE(edited.size(), 2);
    QCOMPARE(edited.last().first().toString(), QString());
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(!clear->isVisible());
}

void ControlsTest::primaryButtonWithoutActionIgnoresClicks()
{
    QQuickItem *button = create("AdaptivePrimaryButton { label: \"Finalizar venda\"; enabled: false; width: 240; glyph: PlatformGlyph.Payment }");
    QVERIFY(button);
    QSignalSpy clicked(button, SIGNAL(clicked()));
    // Waits until the button has its final height, so the clicks below land on it.
    QTRY_VERIFY(button->height() == 52);
    app_->click(button);
    QCOMPARE(clicked.size(), 0);
    // The same button, clicked the same way, now answers. This shows that the zero above came from
    // being disabled and not from a click that missed.
    button->setProperty("enabled", true);
    app_->click(button);
    QCOMPARE(clicked.size(), 1);
}

void ControlsTest::secureFieldStartsHidden()
{
    QQuickItem *field = create("SecureTextField { width: 240; placeholderText: \"PIN\" }");
    QVERIFY(field);
    QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
    QCOMPARE(field->property("passwordCharacter").toString(), QStringLiteral("•"));
    QQuickItem *toggle = field->findChild<QQuickItem *>(QStringLiteral("visibilityToggle"));
    QVERIFY(toggle);
    // Both lambdas read the current state at each call, since a click changes it. The first gives
    // the icon's name, the second the name a screen reader would say.
    auto eye = [toggle] { return toggle->property("contentItem").value<QObject *>()->property("name").toString(); };
    auto said = [toggle] { return QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name); };
    // While the text is hidden, the button offers to show it: the "visibility" icon and "Mostrar".
    // After the click the text is plain and both turn round to "visibility_off" and "Ocultar".
    QCOMPARE(eye(), QStringLiteral("visibility"));
    QCOMPARE(said(), QStringLiteral("Mostrar"));
    app_->click(toggle);
    QCOMPARE(field->property("echoMode").toInt(), 0); // TextInput.Normal
    QCOMPARE(eye(), QStringLiteral("visibility_off"));
    QCOMPARE(said(), QStringLiteral("Ocultar"));
    // In English the button says so too.
    app_->container().theme()->setLanguage(QStringLiteral("en"));
    // The text is still shown at this point, so the new language must give "Hide". "Show" follows
    // only after the next click hides the text again.
    QTRY_COMPARE(said(), QStringLiteral("Hide"));
    app_->click(toggle);
    QCOMPARE(field->property("echoMode").toInt(), 2);
    QCOMPARE(said(), QStringLiteral("Show"));
}

void ControlsTest::errorPaneRetries()
{
    QQuickItem *pane = create("AsyncErrorPane { width: 400; height: 300 }");
    QVERIFY(pane);
    QSignalSpy retry(pane, SIGNAL(retry()));
    QQuickItem *button = pane->findChild<QQuickItem *>(QStringLiteral("retryButton"));
    QVERIFY(button);
    // A press of the inner button must come out as the pane's own signal, exactly once, since
    // whoever uses the pane listens to that signal.
    app_->click(button);
    QCOMPARE(retry.size(), 1);
}

void ControlsTest::backButtonGoesUp_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("target");
    // The way up from an edit page is the list: /products/42/edit leads to /products and skips
    // /products/42.
    QTest::newRow("edit page") << "/products/42/edit" << "" << "/products";
    QTest::newRow("count") << "/inventory/counts/7" << "" << "/inventory/counts";
    // The last two rows start from the same page. A given fallback is used as the target; with
    // none, /quotes/5 leads to /dashboard and not to /quotes.
    QTest::newRow("quote with its own fallback") << "/quotes/5" << "/quotes" << "/quotes";
    QTest::newRow("quote without") << "/quotes/5" << "" << "/dashboard";
}

void ControlsTest::backButtonGoesUp()
{
    QFETCH(QString, location);
    QFETCH(QString, fallback);
    QFETCH(QString, target);
    // The location is set before the button exists, so the click starts from the page named in the
    // row.
    app_->go(location);
    QQuickItem *back = create(QStringLiteral("AdaptiveBackButton { fallbackPath: \"%1\" }").arg(fallback).toUtf8());
    QVERIFY(back);
    app_->click(back);
    QTRY_COMPARE(app_->container().router()->location(), target);
}

void ControlsTest::permissionBuilderShowsNothingWithoutTheCode()
{
    // Waits first, so that the refusal checked below is a real answer and not just permissions
    // still on their way.
    QVERIFY(app_->waitForPermissions());
    QQuickItem *granted = create("PermissionBuilder { permission: \"inventory.adjust\"; content: Component { Rectangle { implicitWidth: 80; implicitHeight: 30 } } }");
    QQuickItem *refused = create("PermissionBuilder { permission: \"products.delete\"; content: Component { Rectangle { implicitWidth: 80; implicitHeight: 30 } } }");
    QVERIFY(granted && refused);
    // Only the granted one is waited for. By the time its content is built, the refused one has
    // had the same chance, so checking it at once is fair.
    QTRY_VERIFY(granted->property("built").value<QQuickItem *>() != nullptr);
    QCOMPARE(granted->implicitWidth(), 80.0);
    QVERIFY(!refused->property("built").value<QQuickItem *>());
    // A refused control must also take no room: a size left over would show as a gap in the layout
    // around it.
    QCOMPARE(refused->implicitWidth(), 0.0);
    QCOMPARE(refused->implicitHeight(), 0.0);
}

void ControlsTest::savingWritesTheChosenFile()
{
    TempFolder folder;
    auto picker = std::make_shared<ScriptedPicker>();
    picker->answer = ScriptedPicker::Answer::Chosen;
    picker->chosen = QUrl::fromLocalFile(folder.file(QStringLiteral("relatorio.csv")));
    // The old content is longer than the 8 bytes saved over it. If the file were written without
    // being cut short, the old tail would follow the new text and the last comparison would fail.
    QFile old(folder.file(QStringLiteral("relatorio.csv")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older and much longer content that must not survive");
    old.close();

    FileSaveService service(picker);
    auto future = service.save("a;b\n1;2\n", QStringLiteral("Exportar"), QStringLiteral("relatorio.csv"));
    // The waiting macro keeps the event loop running, which lets the service finish its work;
    // calling result() straight away could block this thread.
    QTRY_VERIFY(future.isFinished());
    const auto result = future.result();
    QVERIFY(result.isSuccess());
    QCOMPARE(result.value(), std::optional<QUrl>(picker->chosen));
    QCOMPARE(picker->lastTitle, QStringLiteral("Exportar"));
    QCOMPARE(picker->lastName, QStringLiteral("relatorio.csv"));
    QFile written(folder.file(QStringLiteral("relatorio.csv")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("a;b\n1;2\n"));
}

void ControlsTest::cancelledSaveIsNotAFailure()
{
    // Left at its default answer, which is a cancel.
    auto picker = std::make_shared<ScriptedPicker>();
    FileSaveService service(picker);
    auto future = service.save("x", QStringLiteral("Exportar"), QStringLiteral("x.csv"));
    QTRY_VERIFY(future.isFinished());
    QVERIFY(future.result().isSuccess());
    // A cancel is a success without a location. Callers therefore have two things to ask: whether
    // it succeeded, and whether a place came back. No alert may open either.
    QVERIFY(!future.result().value().has_value());
    QCOMPARE(app_->container().alerts()->openCount(), 0);
}

void ControlsTest::failuresBecomeStorageFailures_data()
{
    QTest::addColumn<bool>("dialogFails");
    QTest::addColumn<QString>("cause");
    // The exception thrown by the dialog must not escape through the future: it becomes a storage
    // failure that still carries its text.
    QTest::newRow("dialog error") << true << "portal unavailable";
    // Said in words the alert shows under its message.
    QTest::newRow("folder missing") << false << "A pasta escolhida não existe.";
}

void ControlsTest::failuresBecomeStorageFailures()
{
    QFETCH(bool, dialogFails);
    QFETCH(QString, cause);
    auto picker = std::make_shared<ScriptedPicker>();
    picker->answer = dialogFails ? ScriptedPicker::Answer::Fails : ScriptedPicker::Answer::Chosen;
    // No such folder exists, so the write fails. The row in which the dialog itself fails never
    // gets as far as this location.
    picker->chosen = QUrl::fromLocalFile(QStringLiteral("/no/such/folder/x.csv"));
    FileSaveService service(picker);
    auto future = service.save("x", QStringLiteral("Exportar"), QStringLiteral("x.csv"));
    QTRY_VERIFY(future.isFinished());
    const auto result = future.result();
    QVERIFY(result.isFailure());
    QVERIFY(result.failure().isStorage());
    QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível guardar o arquivo."));
    QVERIFY2(result.failure().causeText().contains(cause), qPrintable(result.failure().causeText()));
    // For the missing folder, the details shown to the user must be exactly the sentence in the
    // row. The dialog's own error is checked only as part of the cause.
    if (!dialogFails)
        QCOMPARE(AppAlerts::failureDetails(result.failure()), cause);
}

// A large file (a backup) is copied where the user chooses, replacing what
// was there; a copy that cannot be made is a storage failure naming the file.
void ControlsTest::savingACopyOfAFile_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("cause");
    // An empty cause marks the row that must succeed; in the others it is a text the failure has
    // to contain.
    QTest::newRow("copied over an older file") << "copia.sqlite" << "guardado.sqlite" << "";
    QTest::newRow("folder missing") << "copia.sqlite" << "nao-existe/guardado.sqlite" << "A pasta escolhida não existe.";
    // This source is not created by the test, so the failure must name it.
    QTest::newRow("source gone") << "apagada.sqlite" << "guardado.sqlite" << "apagada.sqlite";
    // Opens, then fails on its first read: the file it would replace stays.
    QTest::newRow("source unreadable") << "/proc/self/mem" << "guardado.sqlite" << "/proc/self/mem";
}

void ControlsTest::savingACopyOfAFile()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, cause);
    TempFolder folder;
    // More than one piece of the copy, so the pieces are joined in order.
    QByteArray content;
    // Adds "0;1;2;" and so on until 9 MiB is reached. The numbers keep rising, so a piece that was
    // lost, repeated or put out of order would show in the comparison.
    for (int i = 0; content.size() < 9 * 1024 * 1024; ++i)
        content += QByteArray::number(i) + ';';
    QFile made(folder.file(QStringLiteral("copia.sqlite")));
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.write(content);
    made.close();
    QFile old(folder.file(QStringLiteral("guardado.sqlite")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // 4096 bytes longer than the new content, so a target that was overwritten but not cut short
    // would be noticed. It also serves as the content that must survive in the failing rows.
    old.write(QByteArray(content.size() + 4096, 'x'));
    old.close();
    auto picker = std::make_shared<ScriptedPicker>();
    picker->answer = ScriptedPicker::Answer::Chosen;
    picker->chosen = QUrl::fromLocalFile(folder.file(target));

    FileSaveService service(picker);
    // The rows name files in the temporary folder, apart from the absolute path, which is used as
    // it stands.
    const QString from = QDir::isAbsolutePath(source) ? source : folder.file(source);
    auto future = service.saveCopyOf(from, QStringLiteral("Guardar backup"), source);
    QTRY_VERIFY(future.isFinished());
    const auto result = future.result();
    QCOMPARE(picker->lastTitle, QStringLiteral("Guardar backup"));
    QCOMPARE(picker->lastName, source);
    if (!cause.isEmpty()) {
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().isStorage());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível guardar o arquivo."));
        QVERIFY2(result.failure().causeText().contains(cause), qPrintable(result.failure().causeText()));
        // The file that was there is whole, and no part of the copy is left.
        QFile kept(folder.file(QStringLiteral("guardado.sqlite")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray(content.size() + 4096, 'x'));
        // The two are the source made above and the older target. Hidden files are counted as
        // well, so a temporary file left behind under a dotted name is caught.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        return;
    }
    QVERIFY(result.isSuccess());
    QCOMPARE(result.value(), std::optional<QUrl>(picker->chosen));
    QFile written(folder.file(target));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), content);
}

void ControlsTest::windowSaveDialogReportsItsAnswer_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("name");
    QTest::newRow("cancel is no location") << false << "relatorio.csv";
    // Accepting with no name gives no place to write to. That must be reported as a failure, not
    // passed off as a cancel.
    QTest::newRow("accepted without a file is a failure") << true << "";
}

void ControlsTest::windowSaveDialogReportsItsAnswer()
{
    QFETCH(bool, accept);
    QFETCH(QString, name);
    auto picker = std::make_shared<QuickSaveLocationPicker>(&app_->scope().engine(), app_->window());
    FileSaveService service(picker);
    auto future = service.save("x", QStringLiteral("Exportar relatório"), name);
    QObject *dialog = nullptr;
    // The dialog is looked up under the window by its object name, and waited for because it need
    // not exist as soon as save() returns.
    QTRY_VERIFY((dialog = app_->window()->findChild<QObject *>(QStringLiteral("saveFileDialog"))));
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Exportar relatório"));
    QTRY_VERIFY(dialog->property("visible").toBool());
    // The answer must stay open for as long as the dialog does.
    QVERIFY(!future.isFinished());

    // Called by name, because the dialog is known here only as a QObject.
    QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
    QTRY_VERIFY(future.isFinished());
    const auto result = future.result();
    if (accept) {
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), QStringLiteral("Não foi possível guardar o arquivo."));
    } else {
        QVERIFY(result.isSuccess());
        QVERIFY(!result.value().has_value());
    }
    // The dialog must go away after its answer. The window is shared, so one left behind would be
    // found by the next test in place of its own.
    QTRY_VERIFY(!app_->window()->findChild<QObject *>(QStringLiteral("saveFileDialog")));
}

void ControlsTest::windowSaveDialogOpensOnTheSuggestedName()
{
    // The process number keeps the name apart from files of other runs. The check below makes sure
    // that the place is free, so the last line can prove that a cancelled save writes nothing.
    const QString name = QStringLiteral("relatorio-vendas-hoje-%1.csv").arg(QCoreApplication::applicationPid());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(!QFile::exists(QDir(folder).filePath(name)));
    auto picker = std::make_shared<QuickSaveLocationPicker>(&app_->scope().engine(), app_->window());
    FileSaveService service(picker);
    auto future = service.save("x", QStringLiteral("Exportar relatório"), name);
    QObject *dialog = nullptr;
    QTRY_VERIFY((dialog = app_->window()->findChild<QObject *>(QStringLiteral("saveFileDialog"))));
    QTRY_VERIFY(dialog->property("visible").toBool());
    // The dialog holds the full location, made of the documents folder and the suggested name,
    // while the field checked below shows the name alone.
    QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(QDir(folder).filePath(name)));
    // What the user sees: the name field of the window's dialog.
    QQuickItem *field = nullptr;
    QTRY_VERIFY((field = app_->find(QStringLiteral("fileNameTextField"))) && field->isVisible());
    QCOMPARE(field->property("text").toString(), name);

    QMetaObject::invokeMethod(dialog, "reject");
    QTRY_VERIFY(future.isFinished());
    QVERIFY(future.result().isSuccess());
    QVERIFY(!QFile::exists(QDir(folder).filePath(name)));
}

// A name typed in the window's save dialog, bare, as a full path or relative
// to the folder shown, is where the file goes; without an extension it takes
// the suggested one. The dialog's button says "Guardar".
void ControlsTest::windowSaveDialogTakesATypedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // relative to the documents folder, or absolute
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QTest::newRow("a bare name") << QStringLiteral("recibo-%1.pdf").arg(pid) << QStringLiteral("recibo-%1.pdf").arg(pid);
    // With process number 42, "recibo-42" must be written as "recibo-42.pdf"; the extension comes
    // from the suggested "recibo-VEN-1.pdf".
    QTest::newRow("no extension") << QStringLiteral("recibo-%1").arg(pid) << QStringLiteral("recibo-%1.pdf").arg(pid);
    // Typed and written are the same here, as absoluteFilePath() in the test leaves an absolute
    // path unchanged.
    QTest::newRow("a full path") << QDir::temp().filePath(QStringLiteral("korvane-save-%1.pdf").arg(pid))
                                 << QDir::temp().filePath(QStringLiteral("korvane-save-%1.pdf").arg(pid));
    QTest::newRow("a relative path") << QStringLiteral("pasta-%1/recibo.pdf").arg(pid)
                                     << QStringLiteral("pasta-%1/recibo.pdf").arg(pid);
}

void ControlsTest::windowSaveDialogTakesATypedName()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString folder = QStringLiteral("pasta-%1").arg(QCoreApplication::applicationPid());
    // Needed by the row with a relative path, whose folder has to exist before the save; it is
    // made for the other rows as well.
    QVERIFY(documents.mkpath(folder));
    const QString target = documents.absoluteFilePath(written);
    // Runs however the test ends, including the early return of a failed check. The file goes
    // first, because rmdir() removes only an empty folder.
    auto removeAll = qScopeGuard([&] {
        QFile::remove(target);
        documents.rmdir(folder);
    });
    QVERIFY(!QFile::exists(target));

    auto picker = std::make_shared<QuickSaveLocationPicker>(&app_->scope().engine(), app_->window());
    FileSaveService service(picker);
    auto future = service.save("%PDF recibo", QStringLiteral("Guardar recibo"), QStringLiteral("recibo-VEN-1.pdf"));
    QObject *dialog = nullptr;
    QTRY_VERIFY((dialog = app_->window()->findChild<QObject *>(QStringLiteral("saveFileDialog"))));
    QQuickItem *field = nullptr;
    QTRY_VERIFY((field = app_->find(QStringLiteral("fileNameTextField"))) && field->isVisible());
    QTRY_VERIFY(buttonNamed(app_->window()->contentItem(), QStringLiteral("Guardar")));
    QVERIFY(!buttonNamed(app_->window()->contentItem(), QStringLiteral("Open")));
    // Qt's own words in the shop's language, in the documents folder.
    QVERIFY(app_->container().theme()->toolkitTranslations().loadedCount() > 0);
    QVERIFY(buttonNamed(app_->window()->contentItem(), QStringLiteral("Cancelar")));
    QVERIFY(shownWithText(app_->window()->contentItem(), "QQuickLabel", QStringLiteral("Nome do arquivo")));
    QVERIFY(shownWithText(app_->window()->contentItem(), "QQuickLabel", QStringLiteral("Filtro")));
    // Bare and relative names are resolved against this folder, so the expected targets hold only
    // if the dialog opened here.
    QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(documents.absolutePath()));

    // Typed as a user types it, then the button.
    field->forceActiveFocus();
    // Selects the suggested name, so that the first key typed replaces it instead of adding to it.
    QTest::keySequence(app_->window(), QKeySequence::SelectAll);
    // Each character is sent as one Latin-1 key, so the rows must keep to names that fit in it.
    for (QChar c : typed)
        QTest::keyClick(app_->window(), c.toLatin1());
    app_->click(buttonNamed(app_->window()->contentItem(), QStringLiteral("Guardar")));
    QTRY_VERIFY(future.isFinished());
    const auto result = future.result();
    // The failure is asked for only when there is one, because the message may be worked out even
    // when the check passes.
    QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().causeText() : QString()));
    QCOMPARE(result.value(), std::optional<QUrl>(QUrl::fromLocalFile(target)));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("%PDF recibo"));
    QTRY_VERIFY(!app_->window()->findChild<QObject *>(QStringLiteral("saveFileDialog")));
}

// Phone and camera pictures are named in capitals: they are listed, and picked.
void ControlsTest::windowOpenDialogListsCapitalExtensions()
{
    TempFolder folder;
    // Four files, of which the filter must let three through. Its patterns are in lower case, so
    // "Logo.PNG" and "FOTO.JPG" show that case is ignored, and "notas.txt" that the filter works
    // at all. The files stay empty, as only their names matter.
    for (const char *name : {"Logo.PNG", "FOTO.JPG", "fundo.png", "notas.txt"}) {
        QFile file(folder.file(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto picker = std::make_shared<QuickOpenLocationPicker>(&app_->scope().engine(), app_->window());
    auto future = picker->pick(QStringLiteral("Logotipo da empresa"), {QStringLiteral("Imagens (*.png *.jpg)")});
    QObject *dialog = nullptr;
    QTRY_VERIFY((dialog = app_->window()->findChild<QObject *>(QStringLiteral("openFileDialog"))));
    // Set once the dialog exists, moving it from the folder it opened on to the one with the
    // prepared files.
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    QQuickItem *list = nullptr;
    QTRY_VERIFY((list = app_->find(QStringLiteral("fileDialogListView"))) && list->isVisible());
    // The folder is read in the background, so the count is waited for before the rows are looked
    // up by number.
    QTRY_COMPARE(list->property("count").toInt(), 3);
    QStringList shown;
    QQuickItem *logo = nullptr;
    for (int i = 0; i < 3; ++i) {
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = app_->find(QStringLiteral("fileDialogDelegate%1").arg(i))));
        const QString name = QUrl(row->property("file").toUrl()).fileName();
        shown << name;
        if (name == u"Logo.PNG")
            logo = row;
    }
    // Sorted so that the order the dialog lists them in does not matter. The comparison is by
    // character code, which puts capitals before small letters: "FOTO.JPG", "Logo.PNG",
    // "fundo.png".
    shown.sort();
    QCOMPARE(shown, (QStringList{"FOTO.JPG", "Logo.PNG", "fundo.png"}));
    QVERIFY(logo);
    // The click selects the row and accept() then confirms it. The location returned must keep the
    // capitals of the file's name.
    app_->click(logo);
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_VERIFY(future.isFinished());
    QCOMPARE(future.result(), std::optional<QUrl>(QUrl::fromLocalFile(folder.file(QStringLiteral("Logo.PNG")))));
}

// A product named with a Portuguese phrase the fragment table knows keeps its
// name in English: only the template of the sentence is translated.
void ControlsTest::alertValuesAreNeverTranslatedAgain()
{
    // An instance of its own, fixed to English, so the application's language and its open alerts
    // are left alone.
    AppAlerts alerts([] { return QStringLiteral("en"); });
    QSignalSpy requested(&alerts, &AppAlerts::requested);
    // The sentence and its values travel apart: the template holds %1 and %2, and the values fill
    // them after translation. That order is what keeps "Venda a granel" from being translated.
    const ValidationFailure refusal(QStringLiteral("pos.insufficient_stock"),
                                    QStringLiteral("Stock insuficiente para %1. Disponível: %2."),
                                    {QStringLiteral("Venda a granel"), QStringLiteral("2 UN")});
    // The same words take three routes: as a value inside a failure, as a text already translated,
    // and as a plain Portuguese text. The first two must keep them as they are; the third must
    // change them.
    alerts.showAppFailure(this, refusal);
    alerts.showTranslatedAlert(this, QStringLiteral("Venda a granel"), {}, AppAlerts::Info);
    alerts.showAppAlert(this, QStringLiteral("Venda a granel"));
    QCOMPARE(requested.size(), 3);
    // The argument at index 3 of the signal is the text the alert shows.
    QCOMPARE(requested.at(0).at(3).toString(), QStringLiteral("Insufficient stock for Venda a granel. Available: 2 UN."));
    QCOMPARE(requested.at(1).at(3).toString(), QStringLiteral("Venda a granel"));
    // A Portuguese text is still translated, fragments and all.
    QVERIFY(requested.at(2).at(3).toString() != QStringLiteral("Venda a granel"));
}

// The tests whose bodies stand below are run too: what counts is that the class declares them as
// slots, not where they are defined.
QTEST_MAIN(ControlsTest)
// A form taller than the window scrolls: a field reached by Tab, either way, is
// brought into view rather than typed into unseen.
// A description field took every Tab as a character: the form's later
// fields could not be reached from the keyboard.
void ControlsTest::tabLeavesAManyLinedField()
{
    QQuickItem *host = create("import QtQuick.Layouts\n"
                              "import Korvane.Controls\n"
                              "ColumnLayout { width: 300\n"
                              "  TextField { objectName: \"before\" }\n"
                              "  FormField { objectName: \"notes\"; label: \"Descri\u00e7\u00e3o\"; lines: 3 }\n"
                              "  TextField { objectName: \"after\" }\n"
                              "}");
    QVERIFY(host);
    const auto named = [&](const char *name) { return host->findChild<QQuickItem *>(QLatin1String(name)); };
    // The inner text area goes by the field's object name with "Area" added, and it is the part
    // that takes the focus.
    QQuickItem *area = named("notesArea");
    QVERIFY(area);
    area->forceActiveFocus();
    for (char c : {'G', 'a', 's'})
        QTest::keyClick(app_->window(), c);
    // Tab must lead forward out of the area, and Shift+Tab first back into it and then out to the
    // field before. Going both ways shows that the area traps neither key.
    QTest::keyClick(app_->window(), Qt::Key_Tab);
    QTRY_VERIFY(named("after")->hasActiveFocus());
    QTest::keyClick(app_->window(), Qt::Key_Backtab);
    QTRY_VERIFY(area->hasActiveFocus());
    QTest::keyClick(app_->window(), Qt::Key_Backtab);
    QTRY_VERIFY(named("before")->hasActiveFocus());
    // Exactly the three letters typed: a Tab taken as a character would show up here even if the
    // focus had moved.
    QCOMPARE(named("notes")->property("text").toString(), QStringLiteral("Gas"));
}

void ControlsTest::formScrollsToTheFieldTabbedTo()
{
    QQuickItem *host = create("import QtQuick.Layouts\n"
                              "Item {\n"
                              "  FormDialog { objectName: \"form\"; title: \"Formul\u00e1rio\"\n"
                              "    Repeater { model: 30; TextField { objectName: \"field\" + index; Layout.fillWidth: true } }\n"
                              "  }\n"
                              "}");
    QVERIFY(host);
    QObject *form = host->findChild<QObject *>(QStringLiteral("form"));
    QVERIFY(form);
    // The dialog is declared closed inside the Item, so it has to be opened, and its opening
    // finished, before sizes and focus mean anything.
    QMetaObject::invokeMethod(form, "open");
    QTRY_VERIFY(form->property("opened").toBool());
    auto *scroller = form->property("contentItem").value<QQuickItem *>();
    QVERIFY(scroller);
    // Searches the visual tree from the dialog's scrolling area by object name, and gives null
    // when there is no such field.
    auto field = [&](int i) {
        QList<QQuickItem *> all{scroller};
        for (int k = 0; k < all.size(); ++k) {
            if (all[k]->objectName() == QStringLiteral("field%1").arg(i))
                return all[k];
            all += all[k]->childItems();
        }
        return static_cast<QQuickItem *>(nullptr);
    };
    // The fields are numbered 0 to 29, so finding the last shows that the repeater has made its
    // rows.
    QVERIFY(field(29));
    // Without this the test would prove nothing: in a form that fits its view, each field is
    // visible with no scrolling.
    QVERIFY2(scroller->property("contentHeight").toReal() > scroller->height(), "the form must be taller than its view");
    // Compares the field's top and bottom with the view after scrolling. In a view 400 high, a
    // field 40 high at 380 would end at 420 and count as not shown, though part of it can be seen.
    auto shown = [&](int i) {
        QQuickItem *f = field(i);
        const QPointF top = f->mapToItem(scroller, QPointF(0, 0));
        return top.y() >= 0 && top.y() + f->height() <= scroller->height();
    };
    field(0)->forceActiveFocus();
    for (int i = 1; i < 30; ++i) {
        QTest::keyClick(app_->window(), Qt::Key_Tab);
        QTRY_VERIFY(field(i)->hasActiveFocus());
        QTRY_VERIFY2(shown(i), qPrintable(QStringLiteral("field%1 is out of view").arg(i)));
    }
    // The first loop ended on field 29, so the first step back lands on 28.
    for (int i = 28; i >= 0; --i) {
        QTest::keyClick(app_->window(), Qt::Key_Backtab);
        QTRY_VERIFY(field(i)->hasActiveFocus());
        QTRY_VERIFY2(shown(i), qPrintable(QStringLiteral("field%1 is out of view").arg(i)));
    }
    // A refusal said under a long form comes into view: from the top of the
    // form the press seemed to do nothing.
    scroller->setProperty("contentY", 0);
    form->setProperty("error", QStringLiteral("Já existe um perfil com este nome."));
    QQuickItem *error = nullptr;
    for (QList<QQuickItem *> all{scroller}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        if (item->objectName() == QStringLiteral("dialogError"))
            error = item;
        all += item->childItems();
    }
    QVERIFY(error);
    // y() is the error's place within its parent and does not change with scrolling. Being greater
    // than the view's height, it shows that the error lies below what the top of the form
    // displays.
    QTRY_VERIFY(error->height() > 0 && error->y() > scroller->height());
    // Mapped to the view, the position does follow the scrolling: the error's bottom edge must
    // come inside, and its top edge must not have gone past the upper border.
    QTRY_VERIFY(error->mapToItem(scroller, QPointF(0, error->height())).y() <= scroller->height());
    QVERIFY(error->mapToItem(scroller, QPointF(0, 0)).y() >= 0);
    // Closed before the test ends, so that the dialog does not stay over the shared window for the
    // next one.
    QMetaObject::invokeMethod(form, "close");
    QTRY_VERIFY(!form->property("visible").toBool());
}

// A shop's names are shown as typed: "<i>" in a supplier's name is part of
// it, not markup to apply and drop.
void ControlsTest::labelShowsTextAsWritten()
{
    QQuickItem *host = create("import Korvane.Controls\n"
                              "Column {\n"
                              "  Label { objectName: \"tagged\"; text: \"Cabo <i>HDMI</i> Lda\" }\n"
                              "  Label { objectName: \"plain\"; text: \"Cabo HDMI Lda\" }\n"
                              "  Label { objectName: \"lines\"; text: \"Forn <b>Teste</b>\\nArmaz\u00e9m\" }\n"
                              "}");
    QVERIFY(host);
    auto *tagged = host->findChild<QQuickItem *>(QStringLiteral("tagged"));
    auto *plain = host->findChild<QQuickItem *>(QStringLiteral("plain"));
    auto *lines = host->findChild<QQuickItem *>(QStringLiteral("lines"));
    QVERIFY(tagged && plain && lines);
    const QFontMetricsF metrics(tagged->property("font").value<QFont>());
    // If the tags were applied as markup, both labels would be about equally wide. Shown as
    // written, the tagged one is wider by the seven characters of "<i></i>"; the 1 taken off
    // leaves room for rounding.
    QVERIFY2(tagged->implicitWidth() >= plain->implicitWidth() + metrics.horizontalAdvance(QStringLiteral("<i></i>")) - 1,
             "the name lost its words");
    // The line break in the text must still break the line, so showing tags as written does not
    // cost a label its second line.
    QCOMPARE(lines->property("lineCount").toInt(), 2);
}

#include "test_controls.moc"
