// Time from starting the program to its first frame on screen, with an empty
// database. The program is started with KORVANE_STARTUP_PROBE set, which makes
// it print "first-frame-ms <n>" when the first frame has been swapped and
// quit. Needs a display: run under `xvfb-run -a`.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QString programPath()
{
    if (const char *given = std::getenv("KORVANE_EXECUTABLE"))
        return QString::fromLocal8Bit(given);
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.canonicalFilePath()).dir().filePath(QStringLiteral("../src/app/korvane"));
}

struct Run {
    bool ok = false;
    double wallMs = 0;
    double ownMs = 0; // the program's own count, from entering main
    QString error;
};

Run startOnce(const QString &dataFolder)
{
    Run run;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), dataFolder);
    env.insert(QStringLiteral("KORVANE_STARTUP_PROBE"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);

    QElapsedTimer clock;
    clock.start();
    program.start(programPath(), {});
    QByteArray out;
    while (!out.contains("first-frame-ms")) {
        if (!program.waitForReadyRead(30000)) {
            run.error = QStringLiteral("no first frame: ") + QString::fromLocal8Bit(program.readAllStandardError());
            program.kill();
            program.waitForFinished();
            return run;
        }
        out += program.readAllStandardOutput();
    }
    run.wallMs = clock.nsecsElapsed() / 1e6;
    program.waitForFinished(30000);
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("first-frame-ms "))
            run.ownMs = line.mid(15).toDouble();
    }
    run.ok = true;
    return run;
}

bool haveDisplay(benchmark::State &state)
{
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        return true;
    state.SkipWithError("needs a display: run under xvfb-run -a");
    return false;
}

// The usual start: the database exists and holds no shop yet.
void BM_StartToFirstFrame(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    QTemporaryDir data;
    const Run warmUp = startOnce(data.path()); // creates the file once
    if (!warmUp.ok) {
        state.SkipWithError(warmUp.error.toStdString().c_str());
        return;
    }
    double own = 0;
    for (auto _ : state) {
        const Run run = startOnce(data.path());
        if (!run.ok) {
            state.SkipWithError(run.error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        own += run.ownMs;
    }
    state.counters["from_main_ms"] = benchmark::Counter(own / double(state.iterations()));
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The very first start of a shop: the database file is created as well.
void BM_FirstEverStart(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    double own = 0;
    for (auto _ : state) {
        QTemporaryDir data;
        const Run run = startOnce(data.path());
        if (!run.ok) {
            state.SkipWithError(run.error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        own += run.ownMs;
    }
    state.counters["from_main_ms"] = benchmark::Counter(own / double(state.iterations()));
}
BENCHMARK(BM_FirstEverStart)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
