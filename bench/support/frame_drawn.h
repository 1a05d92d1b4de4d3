#pragma once

// The time a user waits in the window: from an input to the end of the first
// frame drawn with its answer.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <functional>

namespace korvane::bench {

// From trigger() to the end of the first frame whose scene was taken after
// ready() held, in ms; -1 when that did not come within two minutes.
inline double drawnAfter(QQuickWindow &window, const std::function<void()> &trigger,
                         const std::function<bool()> &ready)
{
    QElapsedTimer clock;
    QEventLoop loop;
    QObject context;
    std::atomic<bool> answered = false;
    std::atomic<bool> synced = false;
    double drawn = -1;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        if (!answered && ready()) {
            answered = true;
            window.update();
        }
    });
    // The scene is taken from the items while the window's thread waits.
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &context, [&] {
        if (answered)
            synced = true;
    }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &context, [&] {
        if (synced && drawn < 0) {
            drawn = clock.nsecsElapsed() / 1e6;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    }, Qt::DirectConnection);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    clock.start();
    trigger();
    poll.start();
    if (drawn < 0)
        loop.exec();
    return drawn;
}

} // namespace korvane::bench
