// The floor of a Qt Quick program's first frame on this machine: a window
// as large as the program's, one colour, nothing loaded. Prints the time
// from entering main to its first frame the way the program does under
// KORVANE_STARTUP_PROBE, then quits.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { width: 1280; height: 800; visible: true; color: \"#f7f8fc\" }\n");
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&clock] {
        const long long ms = clock.elapsed();
        std::printf("first-frame-ms %lld\nwindow-frame-ms %lld\n", ms, ms);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
    return app.exec();
}
