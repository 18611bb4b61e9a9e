#pragma once

// How the benchmark programs start: the platform, and the main every Google Benchmark
// program here shares.

#include "tests/common/Offscreen.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace benchmain {

// The application (QCoreApplication, QGuiApplication or QApplication; offscreen unless the
// environment names a platform), then the benchmarks the command line names: a flag the
// library does not know ends the program with 1. around, when given, runs the benchmarks
// itself within what they share (a window, a connected page); its result is the program's.
template <class App> int run(int argc, char** argv, const std::function<int(App&)>& around = {})
{
    testutil::offscreenUnlessNamed();
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int result = 0;
    if (around)
        result = around(app);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return result;
}

} // namespace benchmain
