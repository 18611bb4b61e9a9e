// The statistics page with a year read from the controller simulator: the calendar's paint
// inside the page (what a scroll, a click or the error box costs), the whole calendar
// rendered, and the time from the end of a statistics read to the page painted, in either
// view. Each read alternates between two years of different values, so the page's texts are
// new ones as after a real load.
#include "bench/BenchMain.h"
#include "tests/common/Wait.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"
#include "tests/sim/SimParams.h"
#include "tests/sim/SimPeriods.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QRadioButton>

#include <memory>

namespace {

using namespace std::chrono_literals;

std::vector<sim::SimPeriods::Day> year(quint32 seed)
{
    std::vector<sim::SimPeriods::Day> days;
    for (std::uint16_t d = 1; d <= 365; ++d) {
        sim::SimPeriods::Day day;
        day.day = d;
        for (auto& c : day.counters) {
            seed = seed * 1103515245u + 12345u;
            c = std::uint16_t((seed >> 8) % 900);
        }
        day.fail = std::uint16_t(seed % 5);
        day.offGame = std::uint16_t(seed % 3);
        day.minutes = std::uint16_t(seed % 600);
        day.badChecksum = d % 40 == 0;
        days.push_back(day);
    }
    return days;
}

// The program's window connected to a simulated controller with the years 2023 and 2025
// (365 days each), the first of them read by the connection; the calendar view shown.
struct Page {
    sim::ControllerSim sim;
    sim::SimParams params{sim};
    sim::SimPeriods periods{sim};
    sim::SimFiles files{sim};
    TProgramWindows windows;
    TfrmMain* w = nullptr;
    int period = 0;

    explicit Page(QApplication& app)
    {
        params.setPassword("1234");
        params.setParams({{1, 0, "Mode", "1"}});
        periods.setStat("2023", {year(1), {}});
        periods.setStat("2025", {year(2), {}});
        periods.setEvtNames({});
        const QString port = sim.portName();
        StartProgram(app, windows,
                     [port](QStringList& list, const QString&) { list = QStringList{port}; });
        w = windows.main.get();
        w->pcUser->setCurrentWidget(w->tsStats);
        w->Frame21->cbShowErrors->setChecked(true);
        if (w->AppFunc->Connect(0, QStringLiteral("1234")) != APP_NO_ERR || !ready())
            w = nullptr;
        QCoreApplication::processEvents();
    }

    bool ready() const
    {
        return testutil::waitUntil([this] { return w->AppFunc->State() == CS_READY; }, 30s);
    }
};

Page* thePage = nullptr;

void BM_CalendarPaintInPage(benchmark::State& state)
{
    TfrmMain& w = *thePage->w;
    w.Frame21->rbStatCalendar->click();
    for (auto _ : state)
        w.Image1->repaint();
}

void BM_CalendarRenderWhole(benchmark::State& state)
{
    TfrmMain& w = *thePage->w;
    QImage image(w.Image1->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        w.Image1->render(&image);
    state.counters["height"] = w.Image1->height();
}

// From the finish of a read (the window's dispatch entered) to the page laid out and
// painted; the read itself is not timed.
void BM_ReadEndToPageShown(benchmark::State& state)
{
    Page& p = *thePage;
    TfrmMain& w = *p.w;
    if (state.range(0) == 0)
        w.Frame21->rbStatCalendar->click();
    else
        w.Frame21->rbStatTable->click();
    QCoreApplication::processEvents();

    const TAppFuncNotify window = w.AppFunc->FAppFuncNotify;
    QElapsedTimer clock;
    qint64 handler = 0;
    w.AppFunc->FAppFuncNotify = [&](TAppMsg m, TAppState s, TCmd c, quint32 n) {
        const bool end = m == APP_MSG_CMDFINISH && s == CS_READSTAT;
        if (end)
            clock.start();
        window(m, s, c, n);
        if (end)
            handler = clock.nsecsElapsed();
    };
    for (auto _ : state) {
        p.period ^= 1;
        if (w.AppFunc->ReadStatPeriod(p.period) != APP_NO_ERR || !p.ready()) {
            state.SkipWithError("the read did not end");
            break;
        }
        clock.start();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w.repaint();
        state.SetIterationTime(double(handler + clock.nsecsElapsed()) / 1e9);
    }
    w.AppFunc->FAppFuncNotify = window;
    w.Frame21->rbStatCalendar->click();
}

} // namespace

BENCHMARK(BM_CalendarPaintInPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarRenderWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEndToPageShown)
    ->ArgName("table")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchmain::run<QApplication>(argc, argv, [](QApplication& app) {
        Page page(app);
        if (!page.w) {
            std::fprintf(stderr, "the connection did not end\n");
            return 1;
        }
        thePage = &page;
        benchmark::RunSpecifiedBenchmarks();
        thePage = nullptr;
        return 0;
    });
}
