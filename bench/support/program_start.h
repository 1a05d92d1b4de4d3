#pragma once

// Starts the program with KORVANE_STARTUP_PROBE set: it prints
// "first-frame-ms <n>" when its first frame (of any window) has been drawn and
// "window-frame-ms <n>" at the application window's first frame, then quits.
// Needs a display: run under `xvfb-run -a`.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace korvane::bench {

inline QString programPath()
{
    if (const char *given = std::getenv("KORVANE_EXECUTABLE"))
        return QString::fromLocal8Bit(given);
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.canonicalFilePath()).dir().filePath(QStringLiteral("../src/app/korvane"));
}

struct ProgramStart {
    bool ok = false;
    // Seen from here, from starting the process.
    double firstFrameWallMs = 0;
    double windowWallMs = 0;
    // The program's own counts, from entering main.
    double firstFrameMs = 0;
    double windowMs = 0;
    // With untilSignIn: to the sign-in card greeting a user.
    double signInWallMs = 0;
    QString error;
};

// One start with its data (and its documents, where automatic backups would
// go) under dataFolder.
// program: the program started, the shop's own when not given. untilSignIn:
// the start lasts until the sign-in card greets a user (a shop with users).
inline ProgramStart startProgramOnce(const QString &dataFolder, const QString &program = programPath(),
                                     bool untilSignIn = false)
{
    ProgramStart run;
    // The documents folder comes from the user's folder settings.
    const QString config = dataFolder + QStringLiteral("/config");
    QDir().mkpath(config);
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_DOCUMENTS_DIR=\"" + dataFolder.toUtf8() + "/Documents\"\n");
    dirs.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), dataFolder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("KORVANE_STARTUP_PROBE"), untilSignIn ? QStringLiteral("sign-in") : QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);

    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray out;
    const QByteArray last = untilSignIn ? "sign-in-ms" : "window-frame-ms";
    while (!out.contains(last)) {
        if (!process.waitForReadyRead(60000)) {
            run.error = QStringLiteral("no application window: ") +
                        QString::fromLocal8Bit(process.readAllStandardError());
            process.kill();
            process.waitForFinished();
            return run;
        }
        out += process.readAllStandardOutput();
        const double now = clock.nsecsElapsed() / 1e6;
        if (run.firstFrameWallMs == 0 && out.contains("first-frame-ms"))
            run.firstFrameWallMs = now;
        if (run.windowWallMs == 0 && out.contains("window-frame-ms"))
            run.windowWallMs = now;
        if (out.contains("sign-in-ms"))
            run.signInWallMs = now;
    }
    process.waitForFinished(60000);
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("first-frame-ms "))
            run.firstFrameMs = line.mid(15).toDouble();
        else if (line.startsWith("window-frame-ms "))
            run.windowMs = line.mid(16).toDouble();
    }
    run.ok = true;
    return run;
}

inline bool haveDisplay(benchmark::State &state)
{
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        return true;
    state.SkipWithError("needs a display: run under xvfb-run -a");
    return false;
}

inline double middleOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The medians of the starts measured, as the user sees them (wall time
// from starting the process).
struct StartMedians {
    double firstFrameMs = 0;
    double windowMs = 0;
    double signInMs = 0;
};

// Starts the program once per iteration (start runs it): the iteration's
// time is the wall time to the first frame; the counters are the averages
// of the rest, and the medians of the wall times, also returned.
inline StartMedians measureStarts(benchmark::State &state, const std::function<ProgramStart()> &start)
{
    double firstOwn = 0, window = 0, windowOwn = 0;
    std::vector<double> firsts, windows, signIns;
    for (auto _ : state) {
        const ProgramStart run = start();
        if (!run.ok) {
            state.SkipWithError(run.error.toStdString().c_str());
            return {};
        }
        state.SetIterationTime(run.firstFrameWallMs / 1000.0);
        firstOwn += run.firstFrameMs;
        window += run.windowWallMs;
        windowOwn += run.windowMs;
        firsts.push_back(run.firstFrameWallMs);
        windows.push_back(run.windowWallMs);
        signIns.push_back(run.signInWallMs);
    }
    const double n = double(state.iterations());
    state.counters["first_frame_from_main_ms"] = benchmark::Counter(firstOwn / n);
    state.counters["window_ms"] = benchmark::Counter(window / n);
    state.counters["window_from_main_ms"] = benchmark::Counter(windowOwn / n);
    const StartMedians medians{middleOf(firsts), middleOf(windows), middleOf(signIns)};
    state.counters["first_frame_median_ms"] = benchmark::Counter(medians.firstFrameMs);
    state.counters["window_median_ms"] = benchmark::Counter(medians.windowMs);
    if (medians.signInMs > 0)
        state.counters["sign_in_median_ms"] = benchmark::Counter(medians.signInMs);
    return medians;
}

} // namespace korvane::bench
