#pragma once

// Timing helpers shared by the window benchmarks.

#include "tests/common/Wait.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace benchtiming {

// Notes that the widget has been sent a paint event.
class PaintSeen : public QObject {
public:
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

// Serves events until the paint is seen. A list that never paints ends the run with 1 and
// says so, instead of hanging it.
inline void untilPainted(const PaintSeen& painted)
{
    if (!testutil::waitUntil([&] { return painted.seen; }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the list was not painted within 10 s\n");
        std::exit(1);
    }
}

// CPU time of this thread: the work itself, without the time other processes took the core.
inline double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Milliseconds on the clock since it was started.
inline double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The middle of the times measured (the upper one of an even count); 0 when there are none.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The rounds the first argument asks for, at least one; otherwise as many as given.
inline int roundsArg(int argc, char** argv, int otherwise)
{
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : otherwise;
}

} // namespace benchtiming
