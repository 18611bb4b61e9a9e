#include "platform/UiHandOver.h"

#include <QSocketNotifier>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

struct Job {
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
    int wakeFd = -1;
    QThread* owner = nullptr;
};

UiHandOver::UiHandOver() : state_(std::make_shared<State>())
{
    state_->owner = QThread::currentThread();
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(state_->wakeFd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { serve(); });
    }
}

UiHandOver::~UiHandOver()
{
    cancel();
    notifier_.reset();
    if (state_->wakeFd >= 0)
        ::close(state_->wakeFd);
}

void UiHandOver::serve()
{
    quint64 count = 0;
    while (::read(state_->wakeFd, &count, sizeof count) > 0) {
    }
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->pending.empty() || state_->cancelled)
                return;
            job = state_->pending.front();
            state_->pending.pop_front();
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
    if (state_->cancelled || state_->wakeFd < 0)
        return false;
    state_->pending.push_back(job);
    const quint64 one = 1;
    if (::write(state_->wakeFd, &one, sizeof one) < 0) {
        // The counter cannot overflow in practice; a failed wake would leave us waiting.
        state_->pending.pop_back();
        return false;
    }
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
