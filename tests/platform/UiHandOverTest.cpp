#include "platform/UiHandOver.h"
#include "platform/ManualResetEvent.h"

#include "tests/common/Wait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using platform::ManualResetEvent;
using platform::UiHandOver;

TEST(UiHandOver, WorkerJobRunsOnTheUiThreadAndWorkerWaitsForIt)
{
    UiHandOver handOver;
    QThread* ranOn = nullptr;
    int value = 0;
    std::atomic<int> result{-1};
    std::thread worker([&] {
        const bool ok = handOver.run([&] {
            ranOn = QThread::currentThread();
            value = 42;
        });
        // Written by the job on the UI thread; run returning means the job is done.
        result = ok ? value : -2;
    });
    EXPECT_TRUE(testutil::waitUntil([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(UiHandOver, RunOnTheUiThreadRunsDirectly)
{
    UiHandOver handOver;
    bool ran = false;
    EXPECT_TRUE(handOver.run([&] { ran = true; }));
    EXPECT_TRUE(ran); // no event loop pass was needed
}

TEST(UiHandOver, CancelReleasesABlockedWorkerAndItsJobNeverRuns)
{
    UiHandOver handOver;
    std::atomic<bool> jobRan{false};
    std::atomic<bool> result{true};
    ManualResetEvent entering;
    ManualResetEvent returned;
    std::thread worker([&] {
        entering.set();
        result = handOver.run([&] { jobRan = true; });
        returned.set();
    });
    // The UI thread serves no events here, so the job cannot run before the cancel.
    ASSERT_TRUE(entering.waitFor(5s));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!handOver.hasPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(handOver.hasPending());
    handOver.cancel();
    EXPECT_FALSE(handOver.hasPending());
    EXPECT_TRUE(returned.waitFor(5s));
    worker.join();
    EXPECT_FALSE(result.load());
    EXPECT_TRUE(handOver.cancelled());
    QCoreApplication::processEvents(); // a queued job, if any, is delivered now and must not run
    EXPECT_FALSE(jobRan.load());

    // Once cancelled, a worker's later hand-over returns at once without running.
    std::thread late([&] { result = handOver.run([&] { jobRan = true; }); });
    late.join();
    EXPECT_FALSE(result.load());
    QCoreApplication::processEvents();
    EXPECT_FALSE(jobRan.load());
}
