#pragma once

// How the benchmark programs start: the platform, and the main every Google Benchmark
// program here shares.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

#include <functional>

namespace benchmain {

// Set before an application is made: it picks its platform then.
inline void offscreenUnlessNamed()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The application (QCoreApplication, QGuiApplication or QApplication; offscreen unless the
// environment names a platform), then the benchmarks the command line names: a flag the
// library does not know ends the program with 1. around, when given, runs the benchmarks
// itself within what they share (a window, a connected page); its result is the program's.
template <class App> int run(int argc, char** argv, const std::function<int(App&)>& around = {})
{
    offscreenUnlessNamed();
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
