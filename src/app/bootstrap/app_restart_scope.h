#pragma once

#include <QElapsedTimer>
#include <QPointer>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace korvane {

class ProviderContainer;
class SessionLifecycle;

// Sets what the window needs before any QML is loaded: the Material style in
// its compact variant and the icon font. Call once, after the application
// object exists.
void prepareUserInterface();

// The root of the window: holds the provider container for the whole run and
// shows the application with it. Nothing rebuilds it; restoring a backup or
// installing an update starts a new process instead.
class AppRestartScope {
public:
    explicit AppRestartScope(std::unique_ptr<ProviderContainer> container);
    ~AppRestartScope();
    AppRestartScope(const AppRestartScope &) = delete;
    AppRestartScope &operator=(const AppRestartScope &) = delete;

    // Loads and shows the application window. False when it could not be built.
    bool show();

    ProviderContainer &container() const { return *container_; }
    QQmlApplicationEngine &engine() const { return *engine_; }
    QQuickWindow *window() const { return window_; }
    SessionLifecycle *lifecycle() const { return lifecycle_.get(); }

    // Process start measured from here when KORVANE_STARTUP_PROBE is set: the
    // program's first frame, in any window, prints "first-frame-ms <n>"; the
    // application window's first frame prints "window-frame-ms <n>" and ends
    // the program; with the probe set to "sign-in", the program ends once the
    // sign-in card greets a user, printing "sign-in-ms <n>".
    static QElapsedTimer &processClock();
    // Reports window's first frame as above when the probe is set; the
    // application window passes endProgram.
    static void probeFrames(QQuickWindow *window, bool endProgram);
    // Reports the program's first frame, drawn in a window that is not Qt
    // Quick's, when the probe is set; later calls print nothing.
    static void probeFirstFrame();
    static void probeSignIn(QQuickWindow *window);

private:
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<SessionLifecycle> lifecycle_;
};

} // namespace korvane
