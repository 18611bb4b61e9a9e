#pragma once

#include <csignal>

#include <sys/resource.h>

namespace testutil {

// While it lives, this process writes no file past the limit: a write there fails (EFBIG)
// instead of raising SIGXFSZ, as when the program ignores the signal. A full disk, in short.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit l = saved_;
        l.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

} // namespace testutil
