#include "platform/LocalFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openUserFile(const QString& path, OpenFor how)
{
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (how) {
    case OpenFor::Reading: flags |= O_RDONLY; break;
    case OpenFor::Writing: flags |= O_WRONLY | O_CREAT; break; // cut below, once locked
    case OpenFor::Appending: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = errno;
    else if (how == OpenFor::Writing && ::ftruncate(fd, 0) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void* data, std::size_t len)
{
    auto* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= std::size_t(n);
    }
    return true;
}

bool readExactly(int fd, void* data, std::size_t len, off_t offset)
{
    auto* p = static_cast<char*>(data);
    while (len > 0) {
        const ssize_t n = ::pread(fd, p, len, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= std::size_t(n);
        offset += n;
    }
    return true;
}

bool closeUserFile(int fd)
{
    // Linux releases the descriptor even when close() fails; never retry it.
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace platform
