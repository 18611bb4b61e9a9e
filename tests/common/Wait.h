#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace testutil {

// Serves the UI thread's events until the condition holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::milliseconds(5000))
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick; // wakes the blocking wait below so the condition is checked often
    tick.start(2);
    while (!condition()) {
        if (elapsed.elapsed() > deadline.count())
            return condition();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return true;
}

} // namespace testutil
