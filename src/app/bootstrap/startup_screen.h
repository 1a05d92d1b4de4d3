#pragma once

#include "core/controls/theme/theme_controller.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace korvane {

// The language of the windows shown before the shop's file is open: the
// computer's, as the shop's own setting is inside that file.
QString startupLanguage();

// The window shown from the program's first moment while the shop's file is
// opened and checked on the database worker and the application window
// loads: plain Qt Quick, so it draws long before the main window's controls
// have loaded. Nothing on it can be pressed.
class StartupScreen {
public:
    explicit StartupScreen(const QString &language);
    ~StartupScreen();
    StartupScreen(const StartupScreen &) = delete;
    StartupScreen &operator=(const StartupScreen &) = delete;

    // Shows the screen unless work has already finished, and runs until work
    // has finished and the screen has been drawn. Runs a loop of its own:
    // the application's must not be running.
    void showUntil(const QFuture<void> &work);
    // Closes the screen once next has drawn its first frame, so the shop
    // never looks at an empty desktop in between.
    void closeWhenShown(QQuickWindow *next);
    void close();
    // The engine the screen was loaded in, for the application window: the
    // engine's own start, a good part of the first frame, is not paid twice.
    // Null when the screen was never shown. The screen stays until closed.
    std::unique_ptr<QQmlApplicationEngine> takeEngine();

    QQuickWindow *window() const { return window_; }

private:
    ThemeController theme_;
    QObject closer_; // the context of the hand-over to the next window
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    bool translatorInstalled_ = false;
};

} // namespace korvane
