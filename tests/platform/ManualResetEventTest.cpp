/*
 * Checks that the event, once set, stays set through any number of waits until it is reset, and
 * that it can also start out set. A timed wait on an unset event returns false only after its full
 * limit has passed. In the thread test, a second event carries the waiter's wake-up back, so the
 * main thread can tell the waiter ran without sleeping.
 */
#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using platform::ManualResetEvent;

TEST(ManualResetEvent, StaysSetUntilReset)
{
    ManualResetEvent event;
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.waitFor(0ms));
    event.set();
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_TRUE(event.waitFor(0ms)); // a wait does not consume it
    event.wait();
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.waitFor(0ms));

    ManualResetEvent initiallySet(true);
    EXPECT_TRUE(initiallySet.waitFor(0ms));
}

TEST(ManualResetEvent, WaitForGivesUpAtItsLimit)
{
    ManualResetEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.waitFor(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(ManualResetEvent, SetFromAnotherThreadWakesWaiters)
{
    ManualResetEvent go;
    ManualResetEvent woke;
    std::thread waiter([&] {
        go.wait();
        woke.set();
    });
    go.set();
    EXPECT_TRUE(woke.waitFor(5s));
    waiter.join();
}
