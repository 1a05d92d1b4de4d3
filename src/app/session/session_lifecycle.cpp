/*
 * Brings application states, window visibility and two timers together into three actions: a
 * background synchronisation, an update check and the way back to "/". State and visibility events
 * meet in handle(), which keeps the start of an absence in backgroundSince_ until the return.
 * Update checks do nothing until attachWindow() has supplied a window, while synchronisation needs
 * only a database.
 */
#include "app/session/session_lifecycle.h"

#include "app/provider_container.h"
#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/shop/shop_context.h"
#include "features/reports/domain/overview_products.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace korvane {

SessionLifecycle::SessionLifecycle(ProviderContainer &container, const Clock &clock, QObject *parent)
    : QObject(parent), container_(container), clock_(clock)
{
    // The cast gives null when there is no GUI application; the timers and direct calls to
    // handle() work all the same.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &SessionLifecycle::applicationStateChanged);

    syncTimer_.setInterval(kSyncIntervalSeconds * 1000);
    connect(&syncTimer_, &QTimer::timeout, this, &SessionLifecycle::syncIfConfigured);
    syncTimer_.start();

    updateTimer_.setInterval(kUpdateIntervalSeconds * 1000);
    connect(&updateTimer_, &QTimer::timeout, this, &SessionLifecycle::checkUpdate);
    updateTimer_.start();
}

SessionLifecycle::~SessionLifecycle() = default;

void SessionLifecycle::attachWindow(QQuickWindow *window)
{
    // A QPointer, so it turns null by itself when the window is destroyed and checkUpdate() then
    // stops at its test.
    window_ = window;
    if (!window)
        return;
    // The first check waits for the first frame; the connection then goes.
    // Frames may queue up before it is gone, hence the flag.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once] {
        disconnect(*once);
        if (firstFrameSeen_)
            return;
        // Never reset, so a window attached later does not start this first-frame work again.
        firstFrameSeen_ = true;
        checkUpdate();
        // While the sign-in card waits for a PIN: the overview, where most
        // users land, then has the shop's products at hand.
        if (const std::shared_ptr<AppDatabase> db = container_.databasePointer())
            db->post([](AppDatabase &d) { OverviewProducts::prepare(d); });
    }, Qt::QueuedConnection);
    // Only going away is reported here; the return arrives as ApplicationActive.
    connect(window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
        if (visibility == QWindow::Minimized || visibility == QWindow::Hidden)
            handle(Change::Hidden);
    });
}

void SessionLifecycle::applicationStateChanged(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended:
        handle(Change::Paused);
        break;
    case Qt::ApplicationHidden:
        handle(Change::Hidden);
        break;
    case Qt::ApplicationInactive:
        handle(Change::Inactive);
        break;
    case Qt::ApplicationActive:
        handle(Change::Resumed);
        break;
    }
}

void SessionLifecycle::handle(Change change)
{
    switch (change) {
    case Change::Paused:
    case Change::Hidden:
        // The first event sets the start: Hidden at 10:00 followed by Paused at 10:02 still counts
        // from 10:00.
        if (!backgroundSince_)
            backgroundSince_ = clock_.nowUtc();
        break;
    case Change::Resumed: {
        syncIfConfigured();
        // Read and cleared in one go, so a second Resumed without a new absence cannot send the
        // user away again.
        const std::optional<Timestamp> since = std::exchange(backgroundSince_, std::nullopt);
        // Compared in microseconds: 300 s is 300000000, so an absence of exactly 300 s goes to "/"
        // and one of 299 s does not.
        if (since && clock_.nowUtc().micros() - since->micros() >= kRelockSeconds * 1000000)
            container_.router()->go(QStringLiteral("/"));
        break;
    }
    case Change::Inactive:
    case Change::Detached:
        break;
    }
}

void SessionLifecycle::syncIfConfigured()
{
    // The callback below holds this pointer too, which keeps the database object alive until the
    // answer has been handled.
    const std::shared_ptr<AppDatabase> db = container_.databasePointer();
    if (!db)
        return;
    async::onOwner(db->run([](AppDatabase &d) {
          return readCompany(d).has_value();
      }),
        this, [this, db](QFuture<bool> done) {
            bool exists = false;
            try {
                // result() rethrows what the read threw. Such a failure just ends this attempt;
                // the next timer tick or return tries again.
                exists = done.result();
            } catch (const std::exception &) {
                return;
            }
            if (exists)
                container_.background().synchronizeIfAuthorized(*db);
        });
}

void SessionLifecycle::checkUpdate()
{
    if (!window_)
        return;
    container_.background().checkForAppUpdate(window_, false);
}

} // namespace korvane

#include "moc_session_lifecycle.cpp"
