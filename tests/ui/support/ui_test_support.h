#pragma once

#include "app/bootstrap/background_services.h"
#include "core/controls/file_save_service.h"
#include "core/database/sql_value.h"
#include "support/fixtures.h"
#include "support/test_waits.h"

#include <QFuture>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

namespace korvane {
class AppDatabase;
class Clock;
class UuidGenerator;
class AppRestartScope;
class ProviderContainer;
} // namespace korvane

namespace korvane::test {

// Every warning or error printed while a test runs; a UI test fails on any.
class UiMessages {
public:
    // Installs the recorder (once); earlier handlers still print.
    static void install();
    static QStringList take();
};

// The base of a window test: each test function fails when the window printed
// a warning or an error while it ran. What a test keeps between functions (a
// window, a shop) it drops in tearDown, before the messages are read: closing
// them may print too.
class UiTestCase : public QObject {
    Q_OBJECT

protected:
    virtual void tearDown() {}

private slots:
    void cleanup();
};

// Style, icon font and a private runtime folder, before any QML is loaded.
void initUiTestEnvironment();

// The permission codes of the catalogue.
QStringList allPermissionCodes();

// A shop in a temporary database file: a company, roles and users.
class ShopFixture {
public:
    // An empty database (first run).
    ShopFixture();

    std::shared_ptr<AppDatabase> db() const { return db_; }
    QString path() const { return path_; }

    // Adds the company row; returns its id.
    QString addCompany(const QString &tradeName = QStringLiteral("Loja Teste"),
                       const QString &logoPath = QString());
    // Adds a role granting codes; returns its id.
    QString addRole(const QString &name, const QStringList &codes);
    // Adds an active user of the role; returns its id.
    QString addUser(const QString &name, const QString &roleId, bool active = true);
    // Stores the session of "session.current_user".
    void storeSession(const QString &userId);
    void setSetting(const QString &key, const QString &value);

    // What a page wrote, once the writes queued before have run
    // (support/database_reads.h).
    qint64 integer(const QString &sql, const SqlValues &binds = {}) const;
    QString text(const QString &sql, const SqlValues &binds = {}) const; // empty without a row

    QString companyId() const { return companyId_; }

private:
    TempFolder folder_;
    QString path_;
    std::shared_ptr<AppDatabase> db_;
    QString companyId_;
    int serial_ = 0;
};

// Background jobs that only count their calls.
class RecordingBackground : public BackgroundServices {
public:
    void initializeNotifications() override { ++notifications; }
    void synchronizeIfAuthorized(AppDatabase &) override { ++syncs; }
    void runAutomaticBackupIfDue(const std::shared_ptr<AppDatabase> &, int keep) override
    {
        ++backups;
        backupsKept = keep;
    }
    void refreshAlerts(AppDatabase &, const QString &companyId, const QString &deviceId) override
    {
        ++alertRefreshes;
        lastCompanyId = companyId;
        lastDeviceId = deviceId;
    }
    void checkForAppUpdate(QObject *, bool manual) override
    {
        ++updateChecks;
        lastUpdateManual = manual;
    }
    QFuture<void> stopSynchronization(AppDatabase &) override
    {
        ++syncStops;
        return whenSyncStops ? whenSyncStops() : QtFuture::makeReadyFuture();
    }

    int notifications = 0;
    int syncs = 0;
    int backups = 0;
    int backupsKept = 0;
    int alertRefreshes = 0;
    int updateChecks = 0;
    int syncStops = 0;
    // What stopping the sync waits for; at once when not set.
    std::function<QFuture<void>()> whenSyncStops;
    bool lastUpdateManual = true;
    QString lastCompanyId;
    QString lastDeviceId;
};

// The program's window over a fixture database, started as the program starts.
class AppHarness {
public:
    // clock, uuids: what the pages stamp their rows with; the program's own when not given.
    explicit AppHarness(const ShopFixture &shop, std::shared_ptr<BackgroundServices> background = {},
                        const Clock *clock = nullptr, UuidGenerator *uuids = nullptr);
    // Over a database a test built otherwise.
    explicit AppHarness(std::shared_ptr<AppDatabase> db, std::shared_ptr<BackgroundServices> background = {},
                        const Clock *clock = nullptr, UuidGenerator *uuids = nullptr);
    ~AppHarness();

    ProviderContainer &container() const;
    AppRestartScope &scope() const { return *scope_; }
    QQuickWindow *window() const;

    // Navigates and waits until the router has applied the location.
    void go(const QString &location);
    void resize(int width, int height);
    // The routed page inside the frame, or the top-level page.
    QQuickItem *currentPage() const;
    // Waits until the page shown has this objectName (the page's type).
    bool waitForPage(const QString &objectName, int timeoutMs = kWaitMs) const;
    // Waits until the session's permissions are known.
    bool waitForPermissions(int timeoutMs = kWaitMs) const;
    // Waits until the views have made the rows they make between frames: a
    // list scrolled far makes rows ahead of sight, and Qt warns when the
    // model shrinks under one still being made.
    bool waitForDelegates(int timeoutMs = kWaitMs) const;
    // The reason under the open form's fields; empty when none is shown.
    QString formRefusal() const;
    // Presses the open form's "Cancelar"; false when no form shows one.
    bool cancelForm();
    QQuickItem *find(const QString &objectName) const;
    // A property of the item, or an invalid value while there is no such item
    // yet, so a waiting comparison keeps waiting instead of crashing.
    QVariant read(const QString &objectName, const char *property) const;
    QList<QQuickItem *> findAll(const QString &objectNamePrefix) const;
    // Clicks the middle of an item.
    void click(QQuickItem *item) const;

private:
    // The frame shows a refusal in place of the routed page.
    bool pageRefused() const;
    bool coveredByPopup(QQuickItem *target, QPointF scenePoint) const;
    std::unique_ptr<AppRestartScope> scope_;
};

// The open-file dialog's test double: answers every request with the file
// set in next (none: the user cancelled) and remembers what it was asked.
class FixedOpenPicker : public OpenLocationPicker {
public:
    QFuture<std::optional<QUrl>> pick(const QString &title, const QStringList &nameFilters) override
    {
        ++calls;
        lastTitle = title;
        lastFilters = nameFilters;
        return QtFuture::makeReadyFuture(next);
    }

    std::optional<QUrl> next;
    int calls = 0;
    QString lastTitle;
    QStringList lastFilters;
};

// Holds the database's worker from its making until release() (or its end):
// what a page asks for meanwhile waits behind it, as behind a slow read.
class HeldWorker {
public:
    explicit HeldWorker(AppDatabase &db);
    ~HeldWorker() { release(); }
    HeldWorker(const HeldWorker &) = delete;
    HeldWorker &operator=(const HeldWorker &) = delete;
    void release();

private:
    std::shared_ptr<std::promise<void>> gate_ = std::make_shared<std::promise<void>>();
    bool released_ = false;
};

// Scrolls the views around item until it is in sight, as a user would before clicking.
void scrollIntoView(QQuickItem *item);

// Waits for a database job's future without trusting its state before the
// worker starts it.
bool waitForFuture(const QFuture<void> &future, int timeoutMs = kWaitMs);

// Asks the window for a frame and waits until it has been drawn: what was
// changed before (a size, a language, a scroll) is then laid out.
bool nextFrame(QQuickWindow *window);

// Types text into the focused item, one key at a time (ASCII only).
void typeText(QWindow *window, const QString &text);

// Whether a dialog or full page the current page opens over the window is shown.
bool popupShown(AppHarness &app, const char *objectName);
// Shown and done opening: a dialog that gives a field the focus has given it.
bool popupOpened(AppHarness &app, const char *objectName);

// Focuses the field, takes away what it holds and types text, one key at a
// time (letters outside ASCII included).
void retype(AppHarness &app, const QString &objectName, const QString &text);

// What the window shows once it has settled: fades, popups opening and the
// first layout of lists have run to their end. It waits until no frame has
// been drawn for a moment, so a quiet page is grabbed at once and a busy
// machine's slow animations are still waited for.
// It also fails the running test when an interactive control of the window
// (button, field, check box, list entry, tab, menu entry ...) has no
// accessible name, so every picture taken is checked for screen readers.
QImage grabSettled(QQuickWindow *window);
// The wait of grabSettled, without the picture or the check.
void waitSettled(QQuickWindow *window);

// The interactive controls of the window's accessibility tree, shown ones
// only, that have no name: one line each (role, type, object name, box).
// Dialogs and pages count as controls here: they are what a screen reader
// announces on arrival.
QStringList unnamedControls(QQuickWindow *window);

// What a keyboard or screen-reader user meets in one view of the window:
// the dialog or sheet on top, or else the page under the frame.
struct AccessibilityAudit {
    QString view;         // the view's type and object name
    int controls = 0;     // interactive controls shown in it
    int tabStops = 0;     // items its Tab order passes through
    QStringList unnamed;  // controls of the window without a name
    // Names shown by two controls of the view that act on different things
    // (a dozen "Favorito" stars of a dozen products).
    QStringList duplicates;
    QStringList unreachable; // enabled controls Tab never reaches
    QStringList untold;      // selectable text that never reaches the tree
    QStringList faults() const { return unnamed + duplicates + unreachable + untold; }
};
// The item a popup (dialog, sheet, menu) shows its content in.
QQuickItem *popupItemOf(QObject *popup);
// Audits view (the page, or a dialog's item); with none, the dialog holding
// the focus, or the top one shown, or the whole window.
AccessibilityAudit auditAccessibility(QQuickWindow *window, QQuickItem *view = nullptr);

// The newest alert card: its message, or empty when none is open.
QString newestAlertMessage(AppHarness &app);
// The newest alert's AppAlerts::Kind; -1 without one.
int newestAlertKind(AppHarness &app);
// Clicks "Fechar" on the newest alert card once it has finished opening, and
// waits until it has gone.
bool closeNewestAlert(AppHarness &app);

// An alert a page asked for: its kind (AppAlerts::Kind), title and message.
struct ShownAlert {
    int kind = -1;
    QString title;
    QString message;
};
// Waits for the next alert asked for (requested: a spy on
// AppAlerts::requested), closes it with "Fechar" once it is in, and waits
// until it has gone; the message is "<no alert>" when none came within
// timeoutMs, and ends in " <not closed>" when it stayed.
ShownAlert takeAlert(AppHarness &app, QSignalSpy &requested, int timeoutMs = kWaitMs);

} // namespace korvane::test
