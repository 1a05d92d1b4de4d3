// Time from starting the program to its first frame on screen, with an empty
// database, and to the application window's first frame; beside it the
// floor: a bare Qt Quick window's first frame, started the same way, and
// the ratio of the two. Needs a display: run under `xvfb-run -a`.
#include "support/program_start.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace korvane::bench;

StartMedians program;
StartMedians bare;

QString bareWindowPath()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.canonicalFilePath()).dir().filePath(QStringLiteral("bare_quick_window"));
}

// The floor: a Qt Quick window with nothing in it.
void BM_BareQtQuickFirstFrame(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    QTemporaryDir data;
    bare = measureStarts(state, [&] { return startProgramOnce(data.path(), bareWindowPath()); });
}
BENCHMARK(BM_BareQtQuickFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The usual start: the database exists and holds no shop yet.
void BM_StartToFirstFrame(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    QTemporaryDir data;
    const ProgramStart warmUp = startProgramOnce(data.path()); // creates the file once
    if (!warmUp.ok) {
        state.SkipWithError(warmUp.error.toStdString().c_str());
        return;
    }
    program = measureStarts(state, [&] { return startProgramOnce(data.path()); });
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The very first start of a shop: the database file is created as well.
void BM_FirstEverStart(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    measureStarts(state, [] {
        QTemporaryDir data;
        return startProgramOnce(data.path());
    });
}
BENCHMARK(BM_FirstEverStart)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bare.firstFrameMs > 0 && program.firstFrameMs > 0)
        std::printf("First frame (median): program %.0f ms, bare Qt Quick window %.0f ms, ratio %.2fx (goal 1.3x)\n",
                    program.firstFrameMs, bare.firstFrameMs, program.firstFrameMs / bare.firstFrameMs);
    if (bare.windowMs > 0 && program.windowMs > 0)
        std::printf("Application window (median): program %.0f ms, bare Qt Quick window %.0f ms, ratio %.2fx "
                    "(goal 1.5x)\n",
                    program.windowMs, bare.windowMs, program.windowMs / bare.windowMs);
    return 0;
}
