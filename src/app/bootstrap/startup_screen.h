#pragma once

#include "core/controls/theme/theme_controller.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QQuickWindow;
class QWindow;

namespace korvane {

class StartupWindow;

// The language of the windows shown before the shop's file is open: the
// computer's, as the shop's own setting is inside that file.
QString startupLanguage();

// Where the start-up screen draws its parts, in the window's coordinates.
struct StartupLayout {
    QRect logo;
    QRect title;
    QRect step;
    QRect bar;
    QRect hint;
};

// The window shown from the program's first moment while the shop's file is
// opened and checked on the database worker and the application window
// loads. Painted by the processor, not by Qt Quick: the graphics driver and
// the QML engine, most of a Qt Quick window's first frame, load behind it.
// Nothing on it can be pressed.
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

    QWindow *window() const;
    // What the screen says, in its language; the program's own texts keep
    // theirs, so nothing of this language is installed for them.
    QString step() const;
    QString hint() const;
    StartupLayout layout() const;

private:
    ThemeController theme_;
    QObject closer_; // the context of the hand-over to the next window
    QPointer<StartupWindow> window_;
};

} // namespace korvane
