#pragma once

// Timing helpers shared by the window benchmarks.

#include <QEvent>
#include <QObject>

#include <ctime>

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

// CPU time of this thread: the work itself, without the time other processes took the core.
inline double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace benchtiming
