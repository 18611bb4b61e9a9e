#include "platform/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens a regular file only, locked without waiting (a file only read shares its lock with
// other readers); cut to length zero when asked, and only once the lock is held. -1 with
// errno set otherwise.
int openLocked(const QByteArray& path, int flags, bool cut)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (::flock(fd, ((flags & O_ACCMODE) == O_RDONLY ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
        err = errno;
    else if (cut && ::ftruncate(fd, 0) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Follows the symbolic links that the path ends in to the name of the file they lead to,
// whether that file exists or not, as open(O_CREAT) follows them to the file it creates.
// 0, or the errno such an open would give.
int followLinks(QByteArray& path)
{
    // The kernel's own walk first: its bound on the links followed and its protection of
    // links in shared sticky folders hold here as for any open.
    const int probe = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (probe >= 0)
        ::close(probe);
    else if (errno != ENOENT)
        return errno;
    constexpr int kMaxLinks = 40; // the kernel's
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno; // nothing there yet: made under this name
        if (!S_ISLNK(st.st_mode))
            return 0;
        char to[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), to, sizeof to);
        if (n < 0)
            return errno;
        if (n == 0 || size_t(n) >= sizeof to)
            return n == 0 ? ENOENT : ENAMETOOLONG;
        // A relative link is read from the folder that holds it, as the kernel reads it.
        if (to[0] == '/')
            path = QByteArray(to, n);
        else
            path = path.left(path.lastIndexOf('/') + 1) + QByteArray(to, n);
    }
    return ELOOP;
}

// An unnamed file for content on its way to a file written in place: in the user's runtime
// folder, or the temporary folder where there is none; readable by its owner alone and gone
// once closed. Named for a moment where the file system makes no unnamed file. -1 with errno
// set when it cannot be made.
int scratchFile()
{
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (folder.isEmpty() || ::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        folder = QFile::encodeName(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray name = folder + "/.tarvik-"
                                + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                                + ".part";
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlink(name.constData());
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Copies the whole content of from, a piece at a time, to the start of to. 0 or errno.
int copyAll(int from, int to)
{
    constexpr size_t kPiece = 64 * 1024;
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(from, piece.get(), kPiece, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? 0 : errno;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, piece.get() + put, size_t(got - put), at + put);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0 ? EIO : errno;
            put += n;
        }
        at += got;
    }
}

// Cuts target, then fills it with the content of from and flushes it to the disk. 0 or
// errno.
int fillFrom(int target, int from)
{
    if (::ftruncate(target, 0) != 0)
        return errno;
    if (const int err = copyAll(from, target); err != 0)
        return err;
    return ::fsync(target) != 0 && errno != EINVAL ? errno : 0;
}

// Whether size bytes can take the place of the target's content: within the file-size limit,
// and within its file system's free space once the target's own blocks are freed (where the
// file system tells its space). 0, EFBIG or ENOSPC.
int fits(int target, off_t size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(size) > limit.rlim_cur)
        return EFBIG;
    struct stat old {};
    struct statvfs space {};
    if (::fstat(target, &old) != 0 || ::fstatvfs(target, &space) != 0)
        return errno;
    if (space.f_blocks == 0)
        return 0;
    const unsigned long long unit = space.f_frsize > 0 ? space.f_frsize : 512;
    const unsigned long long needed = (static_cast<unsigned long long>(size) + unit - 1) / unit;
    const unsigned long long freed = static_cast<unsigned long long>(old.st_blocks) * 512 / unit;
    return needed <= space.f_bavail + freed ? 0 : ENOSPC;
}

} // namespace

Rewrite rewriteInPlace(int target, int content, int keep)
{
    const int err = fillFrom(target, content);
    if (err == 0)
        return Rewrite::Done;
    const Rewrite outcome = fillFrom(target, keep) == 0 ? Rewrite::Restored : Rewrite::Broken;
    errno = err; // why the new content was not written
    return outcome;
}

int openUserFile(const QString& path, OpenFor how)
{
    int flags = 0;
    switch (how) {
    case OpenFor::Reading: flags = O_RDONLY; break;
    case OpenFor::Writing: flags = O_WRONLY | O_CREAT; break; // cut below, once locked
    case OpenFor::Appending: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    }
    return openLocked(QFile::encodeName(path), flags, how == OpenFor::Writing);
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

// ---- UserFile ------------------------------------------------------------------------

UserFile::UserFile(UserFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UserFile& UserFile::operator=(UserFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool UserFile::open(const QString& path, OpenFor how)
{
    close();
    fd_ = openUserFile(path, how);
    return fd_ >= 0;
}

bool UserFile::close()
{
    return closeUserFile(std::exchange(fd_, -1));
}

// ---- ReplacingFile ---------------------------------------------------------------------

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open(const QString& target, Otherwise otherwise)
{
    discard();
    broken_ = false;
    QByteArray path = QFile::encodeName(target);
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    // Through symbolic links the new content goes to the file they name, also one that does
    // not exist yet: a link is never replaced by a file.
    if (const int err = followLinks(path); err != 0) {
        errno = err;
        return false;
    }
    const bool mayWriteInPlace = otherwise == Otherwise::WriteInPlace;

    // A link put in the followed name's place meanwhile is refused, not followed.
    const int existing = openLocked(path, O_WRONLY | O_NOFOLLOW, false);
    if (existing < 0 && errno != ENOENT)
        return false;
    struct stat st {};
    if (existing >= 0) {
        if (::fstat(existing, &st) != 0) {
            const int err = errno;
            ::close(existing);
            errno = err;
            return false;
        }
        targetFd_ = existing;
        keepMode_ = int(st.st_mode & 0777);
        // A new file would be ours, with one link: another user's file, or one reached by
        // more names than this, is changed only where it stands.
        const int notReplaceable =
            st.st_uid != ::geteuid() ? EPERM : (st.st_nlink > 1 ? EMLINK : 0);
        if (notReplaceable != 0) {
            if (mayWriteInPlace)
                return writeInPlace(path);
            release();
            errno = notReplaceable;
            return false;
        }
    }

    // Beside the target, so that the rename stays within one file system; hidden, and never
    // an existing file (O_EXCL). While written it is readable by its owner alone: the old
    // target's permissions are given to it when it takes the target's place.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1);
    const QByteArray base = path.mid(slash + 1).left(200); // room for the suffix in NAME_MAX
    int err = EEXIST;
    for (int attempt = 0; attempt < 64 && err == EEXIST; ++attempt) {
        const QByteArray temp = folder + '.' + base + '.'
                                + QByteArray::number(QRandomGenerator::global()->generate(), 16)
                                + ".part";
        const int fd = ::open(temp.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                              existing >= 0 ? 0600 : 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = temp;
            targetPath_ = path;
            err = 0;
            break;
        }
        err = errno;
    }
    if (err != 0) {
        // A writable file in a folder the user may not write.
        if (existing >= 0 && mayWriteInPlace && (err == EACCES || err == EPERM))
            return writeInPlace(path);
        release();
        errno = err;
        return false;
    }

    // The target's group, where the new file would get another: kept when the user may
    // give it, otherwise the target is not replaced.
    struct stat made {};
    if (existing >= 0 && (::fstat(fd_, &made) != 0 || made.st_gid != st.st_gid)
        && ::fchown(fd_, uid_t(-1), st.st_gid) != 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(tempPath_.constData());
        tempPath_.clear();
        if (mayWriteInPlace)
            return writeInPlace(path);
        release();
        errno = EPERM;
        return false;
    }
    return true;
}

// The locked target is to be written where it stands: the content goes to a scratch file
// first, and the target is opened once more for reading, so that its old content can be
// copied before it is cut.
bool ReplacingFile::writeInPlace(const QByteArray& path)
{
    int err = 0;
    const int readFd =
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    struct stat held {};
    struct stat again {};
    if (readFd < 0 || ::fstat(readFd, &again) != 0 || ::fstat(targetFd_, &held) != 0)
        err = errno;
    else if (again.st_dev != held.st_dev || again.st_ino != held.st_ino)
        err = EBUSY; // another file took the name meanwhile
    const int scratch = err == 0 ? scratchFile() : -1;
    if (err == 0 && scratch < 0)
        err = errno;
    if (err != 0) {
        if (readFd >= 0)
            ::close(readFd);
        release();
        errno = err;
        return false;
    }
    fd_ = scratch;
    readFd_ = readFd;
    inPlace_ = true;
    return true;
}

bool ReplacingFile::commit()
{
    if (fd_ < 0) {
        release();
        errno = EBADF;
        return false;
    }
    int err = 0;
    if (inPlace_) {
        err = commitInPlace();
    } else {
        // The permissions are kept where the file system can keep them.
        if (keepMode_ >= 0)
            (void)::fchmod(fd_, mode_t(keepMode_));
        // On the disk before it takes the target's name: a crash must not leave it empty.
        if (::fsync(fd_) != 0 && errno != EINVAL)
            err = errno;
        if (!closeUserFile(std::exchange(fd_, -1)) && err == 0)
            err = errno;
        if (err == 0 && ::rename(tempPath_.constData(), targetPath_.constData()) != 0)
            err = errno;
        if (err == 0)
            tempPath_.clear(); // it is the target now
    }
    release();
    errno = err;
    return err == 0;
}

// 0 or errno; broken_ is set where the target holds neither its old nor its new content.
int ReplacingFile::commitInPlace()
{
    // The copy of the old content first: where it shares the target's file system, the
    // space it takes is no longer free for the new content.
    const int keep = scratchFile();
    if (keep < 0)
        return errno;
    struct stat made {};
    int err = copyAll(readFd_, keep);
    if (err == 0 && ::fstat(fd_, &made) != 0)
        err = errno;
    if (err == 0)
        err = fits(targetFd_, made.st_size);
    if (err == 0) {
        const Rewrite outcome = rewriteInPlace(targetFd_, fd_, keep);
        if (outcome != Rewrite::Done) {
            err = errno;
            broken_ = outcome == Rewrite::Broken;
        }
    }
    ::close(keep);
    // Flushed already; a close that fails all the same leaves the content in doubt.
    if (err == 0 && !closeUserFile(std::exchange(targetFd_, -1))) {
        err = errno;
        broken_ = true;
    }
    return err;
}

void ReplacingFile::discard()
{
    release();
}

void ReplacingFile::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.isEmpty()) {
        ::unlink(tempPath_.constData());
        tempPath_.clear();
    }
    if (readFd_ >= 0) {
        ::close(readFd_);
        readFd_ = -1;
    }
    if (targetFd_ >= 0) {
        ::close(targetFd_); // releases the lock
        targetFd_ = -1;
    }
    targetPath_.clear();
    keepMode_ = -1;
    inPlace_ = false;
}

} // namespace platform
