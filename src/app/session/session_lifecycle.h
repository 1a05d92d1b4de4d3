#pragma once

#include "core/utils/clock.h"
#include "core/utils/timestamp.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QQuickWindow;

namespace korvane {

class ProviderContainer;

// Watches the program going to the background and coming back: on every
// return it starts a Drive synchronisation (when a shop exists), and after an
// absence of 5 minutes or more it sends the user to "/" to sign in again. It
// also owns the window's 10-minute synchronisation and 6-hour update timers.
class SessionLifecycle : public QObject {
    Q_OBJECT

public:
    enum class Change { Resumed, Inactive, Hidden, Paused, Detached };

    static constexpr int kSyncIntervalSeconds = 600;
    static constexpr int kUpdateIntervalSeconds = 21600;
    static constexpr qint64 kRelockSeconds = 300;

    explicit SessionLifecycle(ProviderContainer &container, const Clock &clock = Clock::system(),
                              QObject *parent = nullptr);
    ~SessionLifecycle() override;

    // The window whose first frame triggers the first update check and whose
    // minimising counts as hidden.
    void attachWindow(QQuickWindow *window);

    void handle(Change change);
    // One background synchronisation if the shop exists.
    void syncIfConfigured();
    // One automatic update check, when a window is shown.
    void checkUpdate();

    const QTimer &syncTimer() const { return syncTimer_; }
    const QTimer &updateTimer() const { return updateTimer_; }
    std::optional<Timestamp> backgroundSince() const { return backgroundSince_; }

private:
    void applicationStateChanged(Qt::ApplicationState state);

    ProviderContainer &container_;
    const Clock &clock_;
    QPointer<QQuickWindow> window_;
    std::optional<Timestamp> backgroundSince_;
    bool firstFrameSeen_ = false;
    QTimer syncTimer_;
    QTimer updateTimer_;
};

} // namespace korvane
