/*
 * Carries a function from any thread to the thread that built the UiHandOver and blocks the caller
 * until it has run there. run() queues a Job that points at the caller's function in the shared
 * State and writes to an eventfd; on the owning thread the UiWake notifier drains the counter and
 * calls serve(), which runs the queued jobs in order and marks each done under the mutex. cancel()
 * empties the queue, so callers whose job never started return false instead of waiting.
 */
#include "platform/UiHandOver.h"

#include <QSocketNotifier>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

struct Job {
    // Points at the caller's own function: run() does not return before the job is done or dropped
    // unstarted, so the pointer stays valid while serve() can reach it.
    const std::function<void()>* fn = nullptr;
    bool started = false;
    bool done = false;
};

} // namespace

struct UiHandOver::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Job>> pending;
    bool cancelled = false;
    QThread* owner = nullptr;
};

// ---- UiWake ------------------------------------------------------------------------------

UiWake::UiWake(std::function<void()> onWake) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [fd = fd_, onWake = std::move(onWake)] {
                         quint64 count = 0;
                         // Reads until the non-blocking counter is empty, so the notifier stops
                         // firing; any number of wakes since the last pass collapse into one
                         // onWake call.
                         while (::read(fd, &count, sizeof count) > 0) {
                         }
                         onWake();
                     });
}

UiWake::~UiWake()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

bool UiWake::wake() const
{
    const quint64 one = 1;
    return fd_ >= 0 && ::write(fd_, &one, sizeof one) == ssize_t(sizeof one);
}

// ---- UiHandOver --------------------------------------------------------------------------

UiHandOver::UiHandOver() : state_(std::make_shared<State>()), wake_([this] { serve(); })
{
    state_->owner = QThread::currentThread();
}

UiHandOver::~UiHandOver()
{
    cancel();
}

void UiHandOver::serve()
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->pending.empty() || state_->cancelled)
                return;
            job = state_->pending.front();
            state_->pending.pop_front();
            // Marked under the lock before running, so a cancel that comes while fn runs cannot
            // release the caller early; its wait then holds until done.
            job->started = true;
        }
        (*job->fn)();
        {
            std::lock_guard lock(state_->mutex);
            job->done = true;
        }
        state_->cv.notify_all();
    }
}

bool UiHandOver::run(const std::function<void()>& fn)
{
    if (QThread::currentThread() == state_->owner) {
        fn();
        return true;
    }
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    std::unique_lock lock(state_->mutex);
    if (state_->cancelled || !wake_.valid())
        return false;
    state_->pending.push_back(job);
    if (!wake_.wake()) {
        // The counter cannot overflow in practice; a failed wake would leave us waiting.
        state_->pending.pop_back();
        return false;
    }
    // Leaves only when serve() finished the job, or when cancel() came before serve() took it; a
    // started job is always waited out.
    state_->cv.wait(lock, [&] { return job->done || (state_->cancelled && !job->started); });
    return job->done;
}

void UiHandOver::cancel()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        state_->pending.clear();
    }
    state_->cv.notify_all();
}

bool UiHandOver::cancelled() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool UiHandOver::hasPending() const
{
    std::lock_guard lock(state_->mutex);
    return !state_->pending.empty();
}

} // namespace platform
