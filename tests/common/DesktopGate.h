#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testutil {

// The desktop's answer to "which application opens .xlsx", held back until the test lets it
// go: a lookup that takes as long as the test wants. Asked on the lookup's own thread.
class DesktopGate {
public:
    bool answer(bool found)
    {
        std::unique_lock lock(mutex_);
        ++asked_;
        askedOn_ = std::this_thread::get_id();
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
        return found;
    }
    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    int asked() const
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::thread::id askedOn() const
    {
        std::lock_guard lock(mutex_);
        return askedOn_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int asked_ = 0;
    std::thread::id askedOn_;
};

} // namespace testutil
