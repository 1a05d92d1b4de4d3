// Time from starting the program to its first frame on screen, with an empty
// database, and to the application window's first frame. Needs a display:
// run under `xvfb-run -a`.
#include "support/program_start.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

using namespace korvane::bench;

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
    measureStarts(state, [&] { return startProgramOnce(data.path()); });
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

BENCHMARK_MAIN();
