#pragma once

#include <functional>
#include <memory>

class QObject;
class QSocketNotifier;

namespace platform {

// Runs work on the thread that created it (the UI thread) and blocks the calling thread until
// it has run, like VCL's Synchronize. Unlike a blocking queued call it can be cancelled: once
// cancel() is called, waiting callers return false at once and work that has not started
// never runs, so an owner can join its worker without deadlock.
//
// The work travels under a std::mutex and the UI thread is woken through an eventfd, so the
// hand-over is visible to ThreadSanitizer (Qt's own event queue is not instrumented).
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
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
