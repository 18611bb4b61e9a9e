// The journal page with a period of 100 000 events: the time from the end of the read (the
// model's finish notification) to the event list painted, and the frame times of scrolling
// the list from its top to its bottom a page at a time.
//
//   bench_journal_page [rounds]
#include "bench/BenchData.h"
#include "bench/BenchMain.h"
#include "bench/BenchTiming.h"
#include "bench/BenchWindow.h"
#include "link/Columns.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kEvents = 100000;

using benchtiming::msSince;
using benchtiming::PaintSeen;
using benchtiming::threadMs;

struct Stats {
    double median, p99, max, mean;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(),
            sum / double(v.size())};
}

} // namespace

int main(int argc, char** argv)
{
    testutil::offscreenUnlessNamed();
    QApplication app(argc, argv);
    const int rounds = benchtiming::roundsArg(argc, argv, 11);

    benchwindow::JournalPage page;
    TfrmMain& w = page.w;
    benchdata::fillJournal(page.table, kEvents);

    platform::ListView& lv = *w.lvEvents;
    PaintSeen painted;
    lv.viewport()->installEventFilter(&painted);

    // From the finish of the read to the first rows painted: the page's refill (the model's
    // pass over the table included) and the event loop's paint.
    std::vector<double> shown;
    for (int r = 0; r < rounds; ++r) {
        painted.seen = false;
        QElapsedTimer t;
        t.start();
        w.IFNotify(APP_MSG_CMDFINISH, CS_READLOG, CMD_NOOP, 0);
        benchtiming::untilPainted(painted);
        shown.push_back(msSince(t));
    }
    if (lv.rowCount() != kEvents) {
        std::fprintf(stderr, "the list holds %d rows, not %d\n", lv.rowCount(), kEvents);
        return 1;
    }

    // Top to bottom a page at a time, each frame painted at once.
    QScrollBar* bar = lv.verticalScrollBar();
    std::vector<double> frames, frameCpu;
    bar->setValue(0);
    lv.viewport()->repaint();
    while (bar->value() < bar->maximum()) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadMs();
        bar->setValue(bar->value() + bar->pageStep());
        lv.viewport()->repaint();
        frameCpu.push_back(threadMs() - cpu0);
        frames.push_back(msSince(t));
    }

    const Stats s = stats(shown);
    const Stats f = stats(frames);
    const Stats c = stats(frameCpu);
    std::printf("journal page, %d events (%s platform)\n", kEvents,
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("  read finished to list shown: median %.1f ms, max %.1f ms (%d rounds)\n",
                s.median, s.max, rounds);
    std::printf("  scrolling top to bottom: %zu frames of %d rows, mean %.2f ms, median %.2f ms, "
                "p99 %.2f ms, max %.2f ms\n",
                frames.size(), bar->pageStep(), f.mean, f.median, f.p99, f.max);
    std::printf("    the same frames in CPU time of the UI thread: mean %.2f ms, p99 %.2f ms, max "
                "%.2f ms\n",
                c.mean, c.p99, c.max);
    return 0;
}
