#include "platform/SerialPort.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// How long a write may make no progress before we give up on the device.
constexpr int kWriteStallMs = 5000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Raw 8N1 without flow control; reads never wait.
void makeRaw(termios& tio)
{
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

} // namespace

PortFault portFaultOf(int error)
{
    switch (error) {
    case 0: return PortFault::None;
    case EACCES:
    case EPERM: return PortFault::NoAccess;
    case EBUSY:                                // a tty held with TIOCEXCL
    case EWOULDBLOCK: return PortFault::InUse; // flock held by another opener
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO: return PortFault::Gone;
    default: return PortFault::Failed;
    }
}

SerialPort::SerialPort(QObject* parent) : QObject(parent) {}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::setPortName(const QString& name)
{
    name_ = name;
}

QString SerialPort::portName() const
{
    return name_;
}

bool SerialPort::open()
{
    close();
    error_.clear();
    errno_ = 0;
    if (name_.isEmpty()) {
        error_ = QStringLiteral("Cannot open the port: no port name");
        errno_ = ENOENT;
        return false;
    }
    const QByteArray path = name_.toLocal8Bit();
    const auto fail = [this](const QString& why, int error, int fd) {
        error_ = QStringLiteral("Cannot open %1: %2").arg(name_, why);
        errno_ = error;
        if (fd >= 0)
            ::close(fd);
        return false;
    };

    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A tty held with TIOCEXCL refuses other opens with EBUSY.
        return fail(error == EBUSY ? QStringLiteral("port is in use") : systemError(error), error,
                    -1);
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int error = errno;
        return fail(error == ENOTTY ? QStringLiteral("not a serial port") : systemError(error),
                    error, fd);
    }

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return fail(error == EWOULDBLOCK ? QStringLiteral("port is in use") : systemError(error),
                    error, fd);
    }
    // Keeps out openers that do not use flock. Fails harmlessly where the ioctl is not
    // supported (emulated nodes); root passes it anyway, which is why flock comes first.
    (void)::ioctl(fd, TIOCEXCL);

    const termios original = tio;
    makeRaw(tio);
    cfsetspeed(&tio, B921600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // Some pseudo-terminals refuse the speed; the raw settings matter, the speed does not.
        termios fallback = original;
        makeRaw(fallback);
        if (::tcsetattr(fd, TCSANOW, &fallback) != 0) {
            const int error = errno;
            (void)::ioctl(fd, TIOCNXCL);
            return fail(systemError(error), error, fd);
        }
    }
    ::tcflush(fd, TCIOFLUSH);

    fd_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read, this);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SerialPort::onActivated);
    return true;
}

void SerialPort::close()
{
    // The notifier must go before its descriptor does.
    notifier_.reset();
    if (fd_ < 0)
        return;
    (void)::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::isOpen() const
{
    return fd_ >= 0;
}

QString SerialPort::errorString() const
{
    return error_;
}

int SerialPort::lastError() const
{
    return errno_;
}

qint64 SerialPort::read(char* data, qint64 maxLen)
{
    if (fd_ < 0) {
        error_ = QStringLiteral("Cannot read: the port is not open");
        return -1;
    }
    if (maxLen <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, data, static_cast<size_t>(maxLen));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        const int error = errno;
        error_ = QStringLiteral("Cannot read from %1: %2").arg(name_, systemError(error));
        errno_ = error;
        // The device is gone (EIO after a hang-up): stop listening instead of spinning.
        if (notifier_)
            notifier_->setEnabled(false);
        return -1;
    }
}

bool SerialPort::write(const QByteArray& data)
{
    if (fd_ < 0) {
        error_ = QStringLiteral("Cannot write: the port is not open");
        return false;
    }
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            errno_ = errno;
            error_ = QStringLiteral("Cannot write to %1: %2").arg(name_, systemError(errno_));
            return false;
        }
        pollfd pfd{fd_, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&pfd, 1, kWriteStallMs);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            errno_ = errno;
            error_ = QStringLiteral("Cannot write to %1: %2").arg(name_, systemError(errno_));
            return false;
        }
        if (ready == 0) {
            errno_ = ETIMEDOUT;
            error_ = QStringLiteral("Cannot write to %1: the device accepts no data").arg(name_);
            return false;
        }
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            errno_ = EIO;
            error_ = QStringLiteral("Cannot write to %1: the device hung up").arg(name_);
            return false;
        }
    }
    return true;
}

qint64 SerialPort::bytesWaiting() const
{
    if (fd_ < 0)
        return 0;
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0)
        return 0;
    return count;
}

void SerialPort::onActivated()
{
    if (fd_ < 0)
        return;
    int count = 0;
    const bool counted = ::ioctl(fd_, FIONREAD, &count) == 0;
    if (counted && count > 0) {
        if (onReceive)
            onReceive(count);
        return;
    }
    // Nothing to count. A hung-up tty (an unplugged device, a pty whose other side closed)
    // polls readable and hung up and refuses the count; so does one that failed.
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0)
        return; // the bytes were taken before we got here
    if (counted && !(pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // Readable: bytes may have come since the count. Readable with nothing to read
        // stays that way: only a device that is gone does that.
        if (::ioctl(fd_, FIONREAD, &count) == 0 && count > 0) {
            if (onReceive)
                onReceive(count);
            return;
        }
    }
    // The notifier would fire on every pass of the event loop: it stops, and the owner hears
    // of it once.
    notifier_->setEnabled(false);
    errno_ = EIO;
    error_ = QStringLiteral("Cannot read from %1: the device hung up").arg(name_);
    if (onHangUp)
        onHangUp();
}

} // namespace platform
