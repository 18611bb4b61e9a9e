#pragma once

#include <csignal>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testutil {

// A file-size limit for this process while the object lives, as a user's `ulimit -f` sets
// one: a write past it fails with EFBIG where SIGXFSZ is ignored. The program ignores the
// signal from its start; ignoreSignal does the same for suites that do not start it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes, bool ignoreSignal = true)
    {
        if (ignoreSignal)
            savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        restoreHandler_ = ignoreSignal;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        if (restoreHandler_)
            std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
    bool restoreHandler_ = false;
};

// This thread's file access as an unprivileged user's while the object lives, where the
// tests run as root (who writes in any folder and may give a file any group): the
// filesystem user id of this thread only. Files touched meanwhile must be open to others.
class Unprivileged {
public:
    Unprivileged()
    {
        if (::geteuid() == 0)
            ::setfsuid(kNobody);
    }
    ~Unprivileged()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    static constexpr uid_t kNobody = 65534;
};

} // namespace testutil
