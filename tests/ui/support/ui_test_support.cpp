#include "ui/support/ui_test_support.h"

#include "app/bootstrap/app_restart_scope.h"
#include "app/bootstrap/bootstrap.h"
#include "app/provider_container.h"
#include "core/controls/permission_gate.h"
#include "core/database/app_database.h"
#include "support/database_reads.h"

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QScreen>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

namespace korvane::test {

namespace {

QMutex messagesMutex;
QStringList recorded;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt's own animation timer can print this when a window goes away while an
    // animation is still registered; it says nothing about our pages.
    const bool qtTimerNoise = message == QLatin1String("QUnifiedTimer::stopAnimationDriver: driver is not running");
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !qtTimerNoise) {
        QMutexLocker lock(&messagesMutex);
        recorded << QStringLiteral("%1: %2").arg(QString::fromUtf8(context.category ? context.category : "default"),
                                                 message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Qt's own crash report lists every thread, innermost frames first, and a
// long run's log keeps only its head and tail: the frames that say where the
// crash was are lost in the middle. The crashing thread's frames go first.
struct sigaction previousCrashHandlers[NSIG];

extern "C" void printCrashingThread(int signal, siginfo_t *info, void *)
{
    static const char head[] = "\n=== Crashing thread (innermost frame first) ===\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, head, sizeof head - 1);
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // Qt's handler takes the signal from here: a fault happens again as this
    // returns, and a signal that was sent is sent again (held until then).
    sigaction(signal, &previousCrashHandlers[signal], nullptr);
    if (info->si_code <= 0)
        std::raise(signal);
}

void printCrashingThreadFirst()
{
    // The unwinder loads on first use, which is no work for a signal handler.
    void *warm[1];
    backtrace(warm, 1);
    struct sigaction ours {};
    ours.sa_sigaction = printCrashingThread;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signal, &ours, &previousCrashHandlers[signal]);
}

QString timestampSql()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

} // namespace

void UiMessages::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(recordMessage);
}

QStringList UiMessages::take()
{
    QMutexLocker lock(&messagesMutex);
    return std::exchange(recorded, {});
}

void UiTestCase::cleanup()
{
    tearDown();
    const QStringList messages = UiMessages::take();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void initUiTestEnvironment()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::temp().filePath(QStringLiteral("korvane-ui-tests-%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        // Made by this process only: gone with it, or /tmp fills with one per run.
        static const QString made = runtime;
        std::atexit([] { QDir(made).removeRecursively(); });
    }
    prepareUserInterface();
    UiMessages::install();
    printCrashingThreadFirst();
    // Controls fill in their accessible roles while something listens.
    QAccessible::setActive(true);
    // The X server's pointer starts in the middle of its screen, inside the
    // windows the tests open: each map or resize would hover whatever lies
    // there and arm its tooltip, which then may open after its page has gone.
    // A user's hand rests away from the window; the tests' own clicks are
    // synthetic and do not move it.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
}

QStringList allPermissionCodes()
{
    return {QStringLiteral("products.view"),    QStringLiteral("products.create"), QStringLiteral("products.update"),
            QStringLiteral("products.delete"),  QStringLiteral("inventory.view"),  QStringLiteral("inventory.adjust"),
            QStringLiteral("sales.create"),     QStringLiteral("sales.cancel"),    QStringLiteral("sales.discount"),
            QStringLiteral("purchases.create"), QStringLiteral("purchases.approve"), QStringLiteral("reports.view"),
            QStringLiteral("reports.export"),   QStringLiteral("users.manage"),    QStringLiteral("settings.manage"),
            QStringLiteral("backup.manage"),    QStringLiteral("users.reset_admin_pin")};
}

ShopFixture::ShopFixture()
{
    path_ = folder_.file(QStringLiteral("stock_manager.sqlite"));
    db_ = AppDatabase::openFile(path_);
}

QString ShopFixture::addCompany(const QString &tradeName, const QString &logoPath)
{
    companyId_ = QStringLiteral("company-%1").arg(++serial_);
    db_->execute(QStringLiteral("INSERT INTO companies (id, created_at, updated_at, device_id, trade_name, logo_path) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {companyId_, timestampSql().toLongLong(), timestampSql().toLongLong(),
                  QStringLiteral("device-abcd"), tradeName,
                  logoPath.isEmpty() ? SqlValue() : SqlValue(logoPath)});
    return companyId_;
}

QString ShopFixture::addRole(const QString &name, const QStringList &codes)
{
    const QString id = QStringLiteral("role-%1").arg(++serial_);
    db_->execute(QStringLiteral("INSERT INTO roles (id, created_at, updated_at, device_id, company_id, name) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {id, timestampSql().toLongLong(), timestampSql().toLongLong(), QStringLiteral("device-abcd"),
                  companyId_, name});
    for (const QString &code : codes) {
        db_->execute(QStringLiteral("INSERT OR IGNORE INTO permissions (code, description) VALUES (?, ?)"),
                     {code, code});
        db_->execute(QStringLiteral("INSERT INTO role_permissions (role_id, permission_code) VALUES (?, ?)"),
                     {id, code});
    }
    return id;
}

QString ShopFixture::addUser(const QString &name, const QString &roleId, bool active)
{
    const QString id = QStringLiteral("user-%1").arg(++serial_);
    db_->execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, company_id, role_id, name, "
                                "username, active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, timestampSql().toLongLong(), timestampSql().toLongLong(), QStringLiteral("device-abcd"),
                  companyId_, roleId, name, id, active});
    return id;
}

void ShopFixture::storeSession(const QString &userId)
{
    setSetting(QStringLiteral("session.current_user"), QStringLiteral("{\"userId\":\"%1\"}").arg(userId));
}

void ShopFixture::setSetting(const QString &key, const QString &value)
{
    db_->execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) VALUES (?, ?, ?)"),
                 {key, value, timestampSql().toLongLong()});
}

qint64 ShopFixture::integer(const QString &sql, const SqlValues &binds) const
{
    return test::integer(*db_, sql, binds);
}

QString ShopFixture::text(const QString &sql, const SqlValues &binds) const
{
    return test::text(*db_, sql, binds);
}

AppHarness::AppHarness(const ShopFixture &shop, std::shared_ptr<BackgroundServices> background, const Clock *clock,
                       UuidGenerator *uuids)
    : AppHarness(shop.db(), std::move(background), clock, uuids)
{
}

AppHarness::AppHarness(std::shared_ptr<AppDatabase> db, std::shared_ptr<BackgroundServices> background,
                       const Clock *clock, UuidGenerator *uuids)
{
    initUiTestEnvironment();
    BootstrapOptions options;
    options.openDatabase = [db] { return db; };
    options.background = background ? std::move(background) : std::make_shared<BackgroundServices>();
    options.installLogging = false;
    options.clock = clock;
    options.uuids = uuids;
    scope_ = std::make_unique<AppRestartScope>(bootstrap(options));
    if (!scope_->show())
        qFatal("the application window could not be built");
    if (!QTest::qWaitForWindowExposed(scope_->window()))
        qFatal("the application window was never shown");
    // Keyboard shortcuts act on the active window only.
    scope_->window()->requestActivate();
    if (!QTest::qWaitForWindowActive(scope_->window()))
        qWarning("the application window did not become active");
}

AppHarness::~AppHarness()
{
    scope_.reset();
}

ProviderContainer &AppHarness::container() const
{
    return scope_->container();
}

QQuickWindow *AppHarness::window() const
{
    return scope_->window();
}

bool AppHarness::pageRefused() const
{
    // A gate in the page's way, the frame's for the session or the route's
    // for its right, shows its refusal in place of the page: none is coming.
    const auto refuses = [](const GateLogic *gate) { return gate->outcome() == GateLogic::Denied; };
    for (const GateLogic *gate : window()->findChildren<GateLogic *>())
        if (gate->kind() == GateLogic::SessionAccess && refuses(gate))
            return true;
    QQuickItem *host = find(QStringLiteral("routePageHost"));
    return host && std::ranges::any_of(host->findChildren<GateLogic *>(), refuses);
}

void AppHarness::go(const QString &location)
{
    // The start page moves the window on its own once its decision is made
    // (to the dashboard when a session is stored): let that land first, or
    // it would come after this and take the window away from location.
    QTest::qWaitFor([&] {
        QQuickItem *page = currentPage();
        if (!page)
            return pageRefused();
        if (page->objectName() != u"StartupPage")
            return true;
        for (QObject *child : page->findChildren<QObject *>())
            if (child->inherits("korvane::StartupPageModel"))
                return child->property("state").toInt() != 0; // not Checking
        return true;
    }, kWaitMs);
    AppRouter *router = container().router();
    const int before = router->navigationCount();
    router->go(location);
    QTRY_VERIFY_WITH_TIMEOUT(router->navigationCount() > before, kWaitMs);
}

void AppHarness::resize(int width, int height)
{
    window()->resize(width, height);
    QTRY_COMPARE_WITH_TIMEOUT(window()->width(), width, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window()->height(), height, kWaitMs);
    QVERIFY(nextFrame(window()));
}

QQuickItem *AppHarness::currentPage() const
{
    if (container().router()->inShell()) {
        auto *host = find(QStringLiteral("routePageHost"));
        if (!host)
            return nullptr;
        return qvariant_cast<QQuickItem *>(host->property("page"));
    }
    auto *top = window()->findChild<QObject *>(QStringLiteral("topLevelPage"));
    return top ? qvariant_cast<QQuickItem *>(top->property("item")) : nullptr;
}

bool AppHarness::waitForPage(const QString &objectName, int timeoutMs) const
{
    return QTest::qWaitFor([&] {
        QQuickItem *page = currentPage();
        return page && page->objectName() == objectName;
    }, timeoutMs);
}

bool AppHarness::waitForPermissions(int timeoutMs) const
{
    return QTest::qWaitFor([&] {
        return container().permissions()->status() != ActivePermissionsState::Status::Loading;
    }, timeoutMs);
}

QString AppHarness::formRefusal() const
{
    for (QQuickItem *label : findAll(QStringLiteral("dialogError")))
        if (label->isVisible() && !label->property("text").toString().isEmpty())
            return label->property("text").toString();
    return {};
}

bool AppHarness::cancelForm()
{
    QQuickItem *shown = nullptr;
    for (QQuickItem *candidate : findAll(QStringLiteral("dialogCancel")))
        if (candidate->isVisible())
            shown = candidate;
    if (shown)
        click(shown);
    return shown;
}

bool AppHarness::waitForDelegates(int timeoutMs) const
{
    QQmlEngine *engine = qmlEngine(window());
    return QTest::qWaitFor([&] {
        QQmlIncubationController *controller = engine ? engine->incubationController() : nullptr;
        return !controller || controller->incubatingObjectCount() == 0;
    }, timeoutMs);
}

namespace {

// Every item under root, depth first; delegates of views and popups included.
void collectItems(QQuickItem *root, QList<QQuickItem *> &out)
{
    out << root;
    for (QQuickItem *child : root->childItems())
        collectItems(child, out);
}

bool effectivelyVisible(QQuickItem *item)
{
    return item->isVisible() && item->opacity() > 0;
}

} // namespace

QQuickItem *AppHarness::find(const QString &objectName) const
{
    QList<QQuickItem *> items;
    collectItems(window()->contentItem(), items);
    QQuickItem *hidden = nullptr;
    for (QQuickItem *item : items) {
        if (item->objectName() != objectName)
            continue;
        if (effectivelyVisible(item))
            return item;
        if (!hidden)
            hidden = item;
    }
    return hidden;
}

QVariant AppHarness::read(const QString &objectName, const char *property) const
{
    QQuickItem *item = find(objectName);
    return item ? item->property(property) : QVariant();
}

QList<QQuickItem *> AppHarness::findAll(const QString &objectNamePrefix) const
{
    QList<QQuickItem *> items;
    collectItems(window()->contentItem(), items);
    QList<QQuickItem *> out;
    for (QQuickItem *item : items) {
        if (item->objectName().startsWith(objectNamePrefix) && effectivelyVisible(item))
            out << item;
    }
    return out;
}

bool AppHarness::coveredByPopup(QQuickItem *target, QPointF scenePoint) const
{
    for (QQuickItem *layer : window()->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        const QList<QQuickItem *> popups = layer->childItems();
        // The popup the item is on (an alert over a dialog): only those drawn
        // above it take the press, as they are drawn: by z, then by order.
        qsizetype own = -1;
        for (qsizetype i = 0; i < popups.size(); ++i) {
            if (popups.at(i) == target || popups.at(i)->isAncestorOf(target))
                own = i;
        }
        for (qsizetype i = 0; i < popups.size(); ++i) {
            QQuickItem *popup = popups.at(i);
            if (i == own || !popup->isVisible() || !popup->inherits("QQuickPopupItem"))
                continue;
            if (!popup->contains(popup->mapFromScene(scenePoint)))
                continue;
            if (own >= 0) {
                const qreal ownZ = popups.at(own)->z();
                if (popup->z() < ownZ || (popup->z() == ownZ && i < own))
                    continue;
            }
            return true;
        }
    }
    return false;
}

void AppHarness::click(QQuickItem *item) const
{
    if (!item) {
        QTest::qFail("no item to click", __FILE__, __LINE__);
        return;
    }
    // A list that reloads makes its rows anew while this waits: the button
    // goes, and a user would tap the one now in its place.
    const QString name = item->objectName();
    QPointer<QQuickItem> target(item);
    const auto present = [&] {
        if (!target && !name.isEmpty())
            target = find(name);
        return !target.isNull();
    };
    // A menu or dialog still growing in, a page still fading in, a tab still
    // sliding or a page still laying out below the item is not where it will
    // be: a user's tap lands once it has settled, in sight.
    // A position counts as settled only when it held across a drawn frame:
    // a layout that was just shown places its items at the next polish, and
    // before it they all sit at the origin.
    std::atomic<int> frames{0};
    const QMetaObject::Connection drawn =
        QObject::connect(window(), &QQuickWindow::frameSwapped, window(), [&frames] { ++frames; },
                         Qt::DirectConnection);
    QPointF last(-1, -1);
    int framesAtLast = -1;
    QTest::qWaitFor([&] {
        window()->update();
        if (!present())
            return false;
        scrollIntoView(target);
        for (QQuickItem *p = target; p; p = p->parentItem()) {
            // A popup's grow-in may end a rounding error short of 1, and
            // stays there: that is in, as a user sees it.
            if (!qFuzzyCompare(p->opacity(), 1.0) || !qFuzzyCompare(p->scale(), 1.0))
                return false;
            // A moving list takes the press to stop itself.
            if (p->inherits("QQuickFlickable")
                && (p->property("moving").toBool() || p->property("verticalVelocity").toReal() != 0
                    || p->property("horizontalVelocity").toReal() != 0))
                return false;
        }
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // A popup over the item (a tooltip still fading out) takes the press.
        if (coveredByPopup(target, centre))
            return false;
        const int drawnNow = frames.load();
        const bool still = centre == last && drawnNow != framesAtLast;
        if (centre != last) {
            last = centre;
            framesAtLast = drawnNow;
        }
        return still && QRectF(0, 0, window()->width(), window()->height()).contains(centre);
    }, kWaitMs);
    QObject::disconnect(drawn);
    if (!present()) {
        QTest::qFail(qPrintable(QStringLiteral("the item to click went away: ") + name), __FILE__, __LINE__);
        return;
    }
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // The pointer leaves, as a user's hand does: a tooltip waiting on a
    // button that led to another page would otherwise open with no window.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window(), &leave);
}

void scrollIntoView(QQuickItem *item)
{
    // As a user scrolls: every scrolling view around the item moves just enough to show it.
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        const QRectF shown = item->mapRectToItem(p, QRectF(0, 0, item->width(), item->height()));
        qreal shift = 0;
        if (shown.bottom() > p->height())
            shift = std::min(shown.bottom() - p->height() + 8, shown.top() - 8);
        else if (shown.top() < 0)
            shift = shown.top() - 8;
        if (shift != 0) {
            p->setProperty("contentY", p->property("contentY").toReal() + shift);
            QCoreApplication::processEvents();
        }
    }
}

bool waitForFuture(const QFuture<void> &future, int timeoutMs)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

HeldWorker::HeldWorker(AppDatabase &db)
{
    db.post([held = gate_->get_future().share()](AppDatabase &) { held.wait(); });
}

void HeldWorker::release()
{
    if (std::exchange(released_, true))
        return;
    gate_->set_value();
}

void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

namespace {

// Whether the page's popup of that name, or one put on the window's overlay
// (no longer among the page's children), has the property set.
bool popupHas(AppHarness &app, const char *objectName, const char *property)
{
    QQuickItem *page = app.currentPage();
    QObject *popup = page ? page->findChild<QObject *>(QString::fromLatin1(objectName)) : nullptr;
    if (!popup) {
        for (QObject *candidate : app.window()->findChildren<QObject *>(QString::fromLatin1(objectName))) {
            if (candidate->property(property).toBool())
                return true;
        }
    }
    return popup && popup->property(property).toBool();
}

} // namespace

bool popupShown(AppHarness &app, const char *objectName)
{
    return popupHas(app, objectName, "visible");
}

bool popupOpened(AppHarness &app, const char *objectName)
{
    return popupHas(app, objectName, "opened");
}

void retype(AppHarness &app, const QString &objectName, const QString &text)
{
    QQuickItem *field = app.find(objectName);
    if (!field) {
        QTest::qFail(qPrintable(QStringLiteral("no field ") + objectName), __FILE__, __LINE__);
        return;
    }
    field->forceActiveFocus();
    if (!QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 30000)) {
        QTest::qFail(qPrintable(objectName + QStringLiteral(" takes no focus")), __FILE__, __LINE__);
        return;
    }
    QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app.window(), Qt::Key_Backspace);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, app.window(), Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

namespace {

QObject *newestAlert(AppHarness &app)
{
    QObject *newest = nullptr;
    for (QObject *d : app.window()->findChildren<QObject *>(QStringLiteral("appAlert"))) {
        if (!d->property("visible").toBool())
            continue;
        if (!newest || d->property("alertId").toInt() > newest->property("alertId").toInt())
            newest = d;
    }
    return newest;
}

} // namespace

QString newestAlertMessage(AppHarness &app)
{
    QObject *alert = newestAlert(app);
    return alert ? alert->property("message").toString() : QString();
}

int newestAlertKind(AppHarness &app)
{
    QObject *alert = newestAlert(app);
    return alert ? alert->property("kind").toInt() : -1;
}

bool closeNewestAlert(AppHarness &app)
{
    QObject *alert = newestAlert(app);
    if (!alert || !QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, kWaitMs))
        return false;
    auto *content = alert->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *button : app.findAll(QStringLiteral("alertClose"))) {
        for (QQuickItem *p = button; p; p = p->parentItem()) {
            if (p == content) {
                const int before = app.container().alerts()->openCount();
                // The click waits for the card to have grown in.
                app.click(button);
                return QTest::qWaitFor([&] { return app.container().alerts()->openCount() < before; }, kWaitMs);
            }
        }
    }
    return false;
}

ShownAlert takeAlert(AppHarness &app, QSignalSpy &requested, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return !requested.isEmpty(); }, timeoutMs))
        return {-1, {}, QStringLiteral("<no alert>")};
    const QList<QVariant> args = requested.takeFirst();
    ShownAlert shown{args.at(1).toInt(), args.at(2).toString(), args.at(3).toString()};
    if (!QTest::qWaitFor([&] { return newestAlert(app) != nullptr; }, kWaitMs) || !closeNewestAlert(app))
        shown.message += QStringLiteral(" <not closed>");
    return shown;
}

bool nextFrame(QQuickWindow *window)
{
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    return drawn.wait(kWaitMs) || !drawn.isEmpty();
}

QImage grabSettled(QQuickWindow *window)
{
    waitSettled(window);
    const QStringList unnamed = unnamedControls(window);
    if (!unnamed.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("controls without an accessible name:\n") + unnamed.join(u'\n')),
                     __FILE__, __LINE__);
    }
    return window->grabWindow();
}

void waitSettled(QQuickWindow *window)
{
    // A frame drawn within the last quietMs means something still moves. A
    // blinking cursor draws twice a second, so the quiet gap is shorter.
    constexpr qint64 firstMs = 250;
    constexpr qint64 quietMs = 250;
    constexpr qint64 longestMs = 2500;
    // Swaps are told from the render thread, which may still be in the slot
    // after the disconnect: it shares what it touches.
    struct Frames {
        QElapsedTimer clock;
        std::atomic<qint64> last{0};
    };
    auto frames = std::make_shared<Frames>();
    frames->clock.start();
    const QMetaObject::Connection swapped = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [frames] { frames->last.store(frames->clock.elapsed()); },
        Qt::DirectConnection);
    window->update();
    (void)QTest::qWaitFor([&] {
        const qint64 now = frames->clock.elapsed();
        return now >= longestMs || (now >= firstMs && now - frames->last.load() >= quietMs);
    }, int(longestMs) + 100);
    QObject::disconnect(swapped);
}

namespace {

bool interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

struct ShownControl {
    QPointer<QObject> object;
    QAccessible::Role role;
    QString name;
    QRect box;
    bool enabled;
};

QString describe(QObject *object, QAccessible::Role role, const QString &name, const QRect &box)
{
    return QStringLiteral("role %1 %2 \"%3\" named \"%4\" at %5,%6 %7x%8")
        .arg(int(role))
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
             object ? object->objectName() : QString(), name)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height());
}

// Every shown node of the tree: the interactive controls (and the dialogs,
// pages and rows of tabs, which a screen reader announces), and every object
// the tree holds at all.
void collectShown(QAccessibleInterface *node, QList<ShownControl> &controls, QSet<QObject *> &inTree, int depth)
{
    if (!node || !node->isValid() || depth > 200)
        return;
    const QAccessible::State state = node->state();
    if (state.invisible)
        return;
    QObject *object = node->object();
    if (object)
        inTree.insert(object);
    const QAccessible::Role role = node->role();
    if (interactive(role) || role == QAccessible::Dialog || role == QAccessible::PageTabList) {
        QString name = node->text(QAccessible::Name);
        // With a screen reader listening Qt names a button by its text; these
        // tests run without one, so the text stands for that name here.
        if (name.isEmpty() && object && object->inherits("QQuickAbstractButton"))
            name = object->property("text").toString();
        controls.append({object, role, name.trimmed(), node->rect(), !state.disabled});
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectShown(node->child(i), controls, inTree, depth + 1);
}

bool within(QQuickItem *view, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    return item && view && (item == view || view->isAncestorOf(item));
}

}

QQuickItem *popupItemOf(QObject *popup)
{
    // A popup's own item holds its content.
    auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

namespace {

// The dialog or sheet a keyboard user is in: the one holding the focus, or
// else the last shown (the newest is above).
QQuickItem *topView(QQuickWindow *window)
{
    QQuickItem *focus = window->activeFocusItem();
    QQuickItem *shown = nullptr;
    for (QObject *popup : window->findChildren<QObject *>()) {
        if (!popup->inherits("QQuickPopup") || popup->inherits("QQuickToolTip") || !popup->property("visible").toBool())
            continue;
        QQuickItem *item = popupItemOf(popup);
        if (!item)
            continue;
        if (within(item, focus))
            return item;
        if (popup->property("modal").toBool())
            shown = item;
    }
    return shown ? shown : window->contentItem();
}

// Whether the keyboard must be able to reach the item: every control, and a
// plain item a press acts on. A row of a list that only shows (its role told
// so a reader can read it) does nothing to reach.
bool actsOnInput(QQuickItem *item, QAccessible::Role role)
{
    if (item->metaObject()->indexOfProperty("focusPolicy") >= 0 || item->activeFocusOnTab()
        || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") || role != QAccessible::ListItem)
        return true;
    for (QObject *child : item->findChildren<QObject *>()) {
        if (child->inherits("QQuickMouseArea") || child->inherits("QQuickTapHandler"))
            return true;
    }
    return false;
}

// Whether two controls sit in two copies of one repeated part (two rows of a
// list, two fields of one kind), where one name cannot say whose each is. A
// name shown twice elsewhere (a button in the bar and the same one under an
// empty list) is one action offered twice.
bool inRepeatedParts(QQuickItem *a, QQuickItem *b)
{
    QList<QQuickItem *> first;
    QList<QQuickItem *> second;
    for (QQuickItem *at = a; at; at = at->parentItem())
        first.prepend(at);
    for (QQuickItem *at = b; at; at = at->parentItem())
        second.prepend(at);
    qsizetype i = 0;
    while (i < first.size() && i < second.size() && first.at(i) == second.at(i))
        ++i;
    if (i == 0 || i >= first.size() || i >= second.size())
        return false;
    return qstrcmp(first.at(i)->metaObject()->className(), second.at(i)->metaObject()->className()) == 0;
}

QString viewName(QQuickItem *view)
{
    QObject *named = view;
    if (view && view->inherits("QQuickPopupItem") && view->parent())
        named = view->parent();
    return named ? QString::fromLatin1(named->metaObject()->className()) + QLatin1Char(' ') + named->objectName()
                 : QStringLiteral("?");
}

} // namespace

QStringList unnamedControls(QQuickWindow *window)
{
    if (!QAccessible::isActive())
        QAccessible::setActive(true);
    QList<ShownControl> controls;
    QSet<QObject *> inTree;
    collectShown(QAccessible::queryAccessibleInterface(window), controls, inTree, 0);
    QStringList out;
    for (const ShownControl &control : controls) {
        if (control.name.isEmpty())
            out << describe(control.object, control.role, control.name, control.box);
    }
    return out;
}

AccessibilityAudit auditAccessibility(QQuickWindow *window, QQuickItem *view)
{
    if (!QAccessible::isActive())
        QAccessible::setActive(true);
    if (!view)
        view = topView(window);
    AccessibilityAudit audit;
    audit.view = viewName(view);
    QList<ShownControl> controls;
    QSet<QObject *> inTree;
    collectShown(QAccessible::queryAccessibleInterface(window), controls, inTree, 0);

    // The view's Tab order, as Tab and Shift+Tab walk it (a dialog's stays
    // inside the dialog).
    QSet<QQuickItem *> stops;
    {
        QQuickItem *at = view;
        for (int step = 0; step < 20000; ++step) {
            at = at->nextItemInFocusChain(true);
            if (!at || stops.contains(at))
                break;
            stops.insert(at);
        }
    }
    audit.tabStops = int(stops.size());
    const auto reached = [&stops](QQuickItem *item) {
        if (stops.contains(item))
            return true;
        // An item that stands in the tree for its control (a PIN field's
        // stand-in) is reached with it.
        if (item->metaObject()->indexOfProperty("focusPolicy") < 0 && !item->activeFocusOnTab()
            && !item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit") && item->parentItem()
            && stops.contains(item->parentItem()))
            return true;
        for (QQuickItem *stop : stops) {
            if (item->isAncestorOf(stop))
                return true;
        }
        return false;
    };

    QHash<QString, QList<const ShownControl *>> byName;
    for (const ShownControl &control : controls) {
        if (control.name.isEmpty())
            audit.unnamed << describe(control.object, control.role, control.name, control.box);
        if (!within(view, control.object) || control.role == QAccessible::Dialog
            || control.role == QAccessible::PageTabList)
            continue;
        auto *item = qobject_cast<QQuickItem *>(control.object);
        // A page is a frame the reader names, not a control to press.
        if (item->inherits("QQuickPage"))
            continue;
        ++audit.controls;
        if (!control.name.isEmpty())
            byName[control.name].append(&control);
        if (control.enabled && item->isEnabled() && actsOnInput(item, control.role) && !reached(item))
            audit.unreachable << describe(control.object, control.role, control.name, control.box);
    }
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        const QList<const ShownControl *> &alike = it.value();
        bool repeated = false;
        for (qsizetype i = 0; i < alike.size() && !repeated; ++i) {
            for (qsizetype j = i + 1; j < alike.size() && !repeated; ++j)
                repeated = inRepeatedParts(qobject_cast<QQuickItem *>(alike.at(i)->object),
                                           qobject_cast<QQuickItem *>(alike.at(j)->object));
        }
        if (!repeated)
            continue;
        QStringList where;
        for (const ShownControl *control : alike)
            where << describe(control->object, control->role, control->name, control->box);
        audit.duplicates << QStringLiteral("%1 controls named \"%2\":\n    ").arg(it.value().size()).arg(it.key())
                                + where.join(QStringLiteral("\n    "));
    }

    // Text a user may select (a phrase to copy, a value to read out) is
    // text a reader must find too.
    QList<QQuickItem *> pending{view};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (!item->isVisible() || item->opacity() <= 0)
            continue;
        pending.append(item->childItems());
        if (item->inherits("QQuickTextEdit") && !inTree.contains(item))
            audit.untold << QStringLiteral("selectable text %1 \"%2\" is not in the accessibility tree")
                                .arg(item->objectName(), item->property("text").toString().left(40));
    }
    return audit;
}

} // namespace korvane::test
