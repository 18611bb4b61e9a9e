#pragma once

// Ending the program's loop from outside, as the desktop does when the user logs out.
#include "ui/Program.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>

#include <signal.h>
#include <unistd.h>

namespace uitest {

// Runs the program's loop as the program does, with first called once the loop runs, and
// returns the loop's exit code; the windows are gone then. A loop that has not ended by the
// deadline fails the test and is ended.
inline int runProgramUntilEnded(TProgramWindows& windows, const std::function<void()>& first,
                                std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, first);
    start.start(0);
    bool late = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&late] {
        late = true;
        QCoreApplication::exit(-1);
    });
    guard.start(deadline);
    const int code = RunProgram(windows);
    EXPECT_FALSE(late) << "the loop did not end";
    return code;
}

// The same, ended by the signal sent to this process as the desktop sends it.
inline int endBySignal(TProgramWindows& windows, int sig)
{
    return runProgramUntilEnded(windows, [sig] { ::kill(::getpid(), sig); });
}

} // namespace uitest
