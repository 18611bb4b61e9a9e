#pragma once

#include <functional>
#include <memory>

class QObject;
class QSocketNotifier;

namespace platform {

// Wakes the thread that made it (the UI thread) from any thread: its event loop then calls
// onWake, once for any number of wakes since the last call. What is handed over goes under
// a std::mutex beside it; the wake goes through an eventfd, so that ThreadSanitizer sees the
// hand-over (Qt's own event queue is not instrumented).
class UiWake {
public:
    explicit UiWake(std::function<void()> onWake);
    ~UiWake();
    UiWake(const UiWake&) = delete;
    UiWake& operator=(const UiWake&) = delete;

    // False when no eventfd could be had: then nothing would ever wake the owner.
    bool valid() const { return fd_ >= 0; }
    // From any thread; false when the wake could not be written.
    bool wake() const;

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Runs work on the thread that created it (the UI thread) and blocks the calling thread until
// it has run, like VCL's Synchronize. Unlike a blocking queued call it can be cancelled: once
// cancel() is called, waiting callers return false at once and work that has not started
// never runs, so an owner can join its worker without deadlock.
//
// The work travels under a std::mutex and the UI thread is woken through a UiWake.
class UiHandOver {
public:
    UiHandOver();
    ~UiHandOver();
    UiHandOver(const UiHandOver&) = delete;
    UiHandOver& operator=(const UiHandOver&) = delete;

    // Runs fn on the owning thread and waits for it; called on that thread, runs fn directly.
    // Returns false when the hand-over was cancelled before fn ran.
    bool run(const std::function<void()>& fn);
    void cancel();
    bool cancelled() const;
    // Whether a caller is waiting for work that has not started yet.
    bool hasPending() const;

private:
    struct State;
    void serve();

    std::shared_ptr<State> state_;
    UiWake wake_;
};

} // namespace platform
