// The workbook export clicked while the desktop is asked for its spreadsheet application, an
// answer that can take seconds (xdg-mime's time-out is 3 s): the time from the click to the
// window answering again (its next queued event served), goal under 50 ms. The desktop's
// answer is held back up to 3 s; it says "no application", so the exports that waited for
// it end in a message (answered here by nobody) and write no workbook.
#include "bench/BenchMain.h"
#include "tests/common/FakeDesktop.h"
#include "tests/common/Wait.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// A desktop that takes 3 s to answer, unless let go sooner.
struct SlowDesktop {
    std::mutex mutex;
    std::condition_variable cv;
    bool letGo = false;
    bool answer()
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, 3s, [this] { return letGo; });
        letGo = false;
        return false;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            letGo = true;
        }
        cv.notify_all();
    }
};

struct Window {
    SlowDesktop desktop;
    int boxes = 0;
    TfrmMain frm{[](QStringList& list, const QString&) { list.clear(); }, desktopOf(*this)};
    Window()
    {
        frm.show();
        frm.pcUser->setCurrentWidget(frm.tsStats);
        frm.Frame21->cmExcelExport->setEnabled(true); // as after a statistics read
        QCoreApplication::processEvents();
    }
    ~Window() { desktop.release(); }
    // The window's desktop: the slow spreadsheet lookup, and boxes counted, not shown.
    static std::unique_ptr<platform::Desktop> desktopOf(Window& w)
    {
        auto fake = std::make_unique<testutil::FakeDesktop>();
        fake->spreadsheet = [&w] { return w.desktop.answer(); };
        fake->messageBox = [&w](QWidget*, const QString&) { ++w.boxes; };
        return fake;
    }
    // The click, until the window serves its next event: milliseconds.
    double click()
    {
        QElapsedTimer t;
        t.start();
        qint64 answered = -1;
        QTest::mouseClick(frm.Frame21->cmExcelExport, Qt::LeftButton);
        QTimer::singleShot(0, &frm, [&] { answered = t.nsecsElapsed(); });
        testutil::waitUntil([&] { return answered >= 0; }, 10s);
        return double(answered) / 1e6;
    }
};

Window* theWindow = nullptr;

// Clicks while one lookup, started before, runs: each joins it.
void BM_ClickDuringLookup(benchmark::State& state)
{
    Window& w = *theWindow;
    const int before = w.boxes;
    w.click(); // starts the lookup
    QElapsedTimer lookup;
    lookup.start();
    double most = 0;
    for (auto _ : state) {
        const double ms = w.click();
        most = std::max(most, ms);
        state.SetIterationTime(ms / 1e3);
    }
    const qint64 clicked = lookup.elapsed();
    // Every click is answered once the desktop has: no second click needed.
    const int expected = before + 1 + int(state.iterations());
    testutil::waitUntil([&] { return w.boxes == expected; }, 10s);
    state.counters["most_ms"] = most;
    state.counters["clicks_within_lookup"] = clicked < 3000 ? 1 : 0;
    state.counters["exports_answered"] = w.boxes - before;
}

// The click that starts a lookup (a thread of its own is started).
void BM_ClickStartingLookup(benchmark::State& state)
{
    Window& w = *theWindow;
    double most = 0;
    for (auto _ : state) {
        const int before = w.boxes;
        const double ms = w.click();
        most = std::max(most, ms);
        state.SetIterationTime(ms / 1e3);
        w.desktop.release();
        testutil::waitUntil([&] { return w.boxes == before + 1; }, 10s);
    }
    state.counters["most_ms"] = most;
}

BENCHMARK(BM_ClickDuringLookup)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickStartingLookup)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run<QApplication>(argc, argv, [](QApplication&) {
        Window w;
        theWindow = &w;
        benchmark::RunSpecifiedBenchmarks();
        theWindow = nullptr;
        return 0;
    });
}
