/*
 * Tests the serial port class against a pseudo-terminal. The port opens the slave node by its
 * name, and the test reads and writes the master, so every byte the port sends or receives can be
 * checked without hardware. The tests cover the raw termios settings applied on open, all 256 byte
 * values in both directions, receive callbacks with their byte counts, writes larger than the pty
 * buffers, exclusive holding of the port, the wording and fault class of each open failure, and
 * hang-ups. They also check that a receive callback may close the port.
 */
#include "platform/SerialPort.h"

#include "tests/common/FilePermissions.h"
#include "tests/common/Wait.h"

#include <QSocketNotifier>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using platform::PortFault;
using platform::SerialPort;

namespace {

// A pseudo-terminal whose slave node the port opens; the test speaks on the master.
class Pty {
public:
    Pty()
    {
        int slave = -1;
        // The slave descriptor serves only to learn the node's path and is closed at once, so the
        // port under test is the slave's only opener. If openpty fails, master_ stays -1 and ok()
        // reports false.
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        char name[128] = {};
        if (::ttyname_r(slave, name, sizeof name) == 0)
            slaveName_ = QString::fromLocal8Bit(name);
        ::close(slave);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && !slaveName_.isEmpty(); }
    int master() const { return master_; }
    QString slaveName() const { return slaveName_; }
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        // Resetting to -1 keeps the destructor from closing the descriptor a second time after a
        // test has closed the master itself to simulate a lost device.
        master_ = -1;
    }

    bool writeAll(const QByteArray& data) const
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(master_, data.constData() + done, size_t(data.size() - done));
            // A write interrupted by a signal is retried; a zero-byte write or any other error
            // gives up and returns false.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads until `count` bytes came or nothing came for the stall limit.
    QByteArray read(qsizetype count,
                    std::chrono::milliseconds stall = std::chrono::seconds(5)) const
    {
        QByteArray out;
        char buf[4096];
        while (out.size() < count) {
            pollfd pfd{master_, POLLIN, 0};
            // If poll times out or fails, the loop ends with whatever has arrived, so a result
            // shorter than count means nothing came for the stall limit.
            const int ready = ::poll(&pfd, 1, int(stall.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t n =
                ::read(master_, buf, std::min<size_t>(sizeof buf, size_t(count - out.size())));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }

private:
    int master_ = -1;
    QString slaveName_;
};

QByteArray everyByteValue()
{
    // All values from 0 to 255, including CR, XON, XOFF and the signal characters, which any
    // non-raw mode would translate or swallow.
    QByteArray data(256, '\0');
    for (int i = 0; i < 256; ++i)
        data[i] = char(i);
    return data;
}

} // namespace

TEST(SerialPort, ConfiguresTheTtyRawWithoutFlowControl)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SerialPort port;
    port.setPortName(pty.slaveName());
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    EXPECT_TRUE(port.isOpen());

    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0); // a pty master reports its slave's settings
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both zero, a read returns at once with whatever is waiting, even
    // nothing, as the empty read in the next test relies on.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST(SerialPort, EveryByteValuePassesBothWaysAndArrivalIsReportedWithItsCount)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SerialPort port;
    port.setPortName(pty.slaveName());
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();

    char buf[512];
    EXPECT_EQ(port.read(buf, sizeof buf), 0); // nothing waits: returns at once
    EXPECT_EQ(port.bytesWaiting(), 0);

    const QByteArray data = everyByteValue();
    ASSERT_TRUE(port.write(data)) << port.errorString().toStdString();
    EXPECT_EQ(pty.read(data.size()), data);

    QByteArray received;
    int events = 0;
    // bytesWaiting may exceed count because more bytes can arrive between the notification and the
    // check. Reading exactly count bytes keeps the chunks in order.
    port.onReceive = [&](int count) {
        ++events;
        EXPECT_GT(count, 0);
        EXPECT_GE(port.bytesWaiting(), count);
        QByteArray chunk(count, '\0');
        EXPECT_EQ(port.read(chunk.data(), count), count);
        received += chunk;
    };
    ASSERT_TRUE(pty.writeAll(data));
    EXPECT_TRUE(testutil::waitUntil([&] { return received.size() >= data.size(); }));
    EXPECT_EQ(received, data);
    // The kernel may deliver the 256 bytes in several chunks, so at least one event is required
    // rather than exactly one.
    EXPECT_GE(events, 1);
}

TEST(SerialPort, LargeWriteGoesOutCompletely)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SerialPort port;
    port.setPortName(pty.slaveName());
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();

    QByteArray data(64 * 1024, '\0');
    // Each byte mixes the position with its 256-byte block. For example, i = 1 gives 131 and i =
    // 256 gives (33536 + 1) & 0xFF = 1, so a dropped or repeated block shows up as a mismatch.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 256) & 0xFF);
    QByteArray drained;
    // The write blocks until the pty has room. Without a reader draining the master at the same
    // time, it would never finish.
    std::thread drain([&] { drained = pty.read(data.size()); });
    const bool written = port.write(data); // far more than the pty buffers: must wait for room
    drain.join();
    EXPECT_TRUE(written) << port.errorString().toStdString();
    EXPECT_EQ(drained.size(), data.size());
    // EXPECT_TRUE on the comparison keeps a failure from printing 64 KiB of bytes.
    EXPECT_TRUE(drained == data);
}

TEST(SerialPort, HeldPortCannotBeOpenedAgainUntilReleased)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SerialPort first;
    first.setPortName(pty.slaveName());
    ASSERT_TRUE(first.open()) << first.errorString().toStdString();

    SerialPort second;
    second.setPortName(pty.slaveName());
    // While the first port holds the slave, a second open must fail, reporting "in use" both in
    // its message and as its fault class.
    EXPECT_FALSE(second.open());
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.errorString(),
              QStringLiteral("Cannot open %1: port is in use").arg(pty.slaveName()));
    EXPECT_EQ(platform::portFaultOf(second.lastError()), PortFault::InUse);

    first.close();
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(second.open()) << second.errorString().toStdString();

    {
        // The second port is closed only after the third is constructed. Leaving this scope
        // destroys the third, and only that destructor can free the port for the reopen below.
        SerialPort third; // the destructor releases the port too
        third.setPortName(pty.slaveName());
        second.close();
        ASSERT_TRUE(third.open());
    }
    EXPECT_TRUE(first.open()) << first.errorString().toStdString();
}

TEST(SerialPort, OpenFailuresAreExplained)
{
    QTemporaryFile regular;
    ASSERT_TRUE(regular.open());
    QTemporaryFile locked;
    ASSERT_TRUE(locked.open());
    ::chmod(locked.fileName().toLocal8Bit().constData(), 0);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ::chmod(pty.slaveName().toLocal8Bit().constData(), 0);

    struct Case {
        QString name;
        QString expected;
        PortFault fault;
    };
    // A missing node and an empty name count as Gone. /dev/null and a regular file open but are
    // not serial ports, so they count as Failed. A node without permission bits counts as
    // NoAccess.
    const Case cases[] = {
        {QStringLiteral("/dev/tarvik-no-such-port"),
         QStringLiteral("Cannot open /dev/tarvik-no-such-port: No such file or directory"),
         PortFault::Gone},
        {QStringLiteral("/dev/null"), QStringLiteral("Cannot open /dev/null: not a serial port"),
         PortFault::Failed},
        {regular.fileName(),
         QStringLiteral("Cannot open %1: not a serial port").arg(regular.fileName()),
         PortFault::Failed},
        {locked.fileName(),
         QStringLiteral("Cannot open %1: Permission denied").arg(locked.fileName()),
         PortFault::NoAccess},
        // A serial port the user may not open, as one outside the dialout group meets it.
        {pty.slaveName(), QStringLiteral("Cannot open %1: Permission denied").arg(pty.slaveName()),
         PortFault::NoAccess},
        {QString(), QStringLiteral("Cannot open the port: no port name"), PortFault::Gone},
    };
    // Root would open anything: held to the permissions, it meets them as a user does.
    testutil::FilePermissionsHold asAUser;
    // The permissions hold above stays alive across the whole loop, so each case is judged by file
    // permissions even when the test runs as root.
    for (const auto& c : cases) {
        SerialPort port;
        port.setPortName(c.name);
        EXPECT_FALSE(port.open()) << c.name.toStdString();
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.errorString(), c.expected);
        EXPECT_EQ(platform::portFaultOf(port.lastError()), c.fault) << c.name.toStdString();
    }
}

TEST(SerialPort, ClosedPortRefusesIo)
{
    SerialPort port;
    char buf[8];
    // A port never opened reads -1 and refuses writes with a message; it reports nothing waiting,
    // and closing it twice is harmless.
    EXPECT_EQ(port.read(buf, sizeof buf), -1);
    EXPECT_FALSE(port.write("x"));
    EXPECT_FALSE(port.errorString().isEmpty());
    EXPECT_EQ(port.bytesWaiting(), 0);
    port.close();
    port.close();
}

// How a port goes away under an open session: the device unplugged hangs the tty up.
enum class Loss { MasterClosed, VHangUp };

// Each test runs once for each way of losing the port: closing the master, and hanging up the
// slave.
class SerialPortLoss : public ::testing::TestWithParam<Loss> {};

TEST_P(SerialPortLoss, HangUpIsToldOnceAndStopsTheReceiveEventsInsteadOfSpinning)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SerialPort port;
    port.setPortName(pty.slaveName());
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    int events = 0;
    int hangUps = 0;
    port.onReceive = [&](int) { ++events; };
    port.onHangUp = [&] { ++hangUps; };
    // The port's socket notifier is what calls onReceive. The test finds it to check that the
    // hang-up disables it, since a descriptor that is readable at end of file would otherwise keep
    // firing.
    auto* notifier = port.findChild<QSocketNotifier*>();
    ASSERT_NE(notifier, nullptr);
    ASSERT_TRUE(notifier->isEnabled());

    if (GetParam() == Loss::MasterClosed) {
        pty.closeMaster();
    } else {
        const int slave =
            ::open(pty.slaveName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        // TIOCVHANGUP hangs the tty up as an unplugged device would. It needs a capability the
        // test may lack, so EPERM skips the case rather than failing it.
        const int hungUp = ::ioctl(slave, TIOCVHANGUP);
        const int error = errno;
        ::close(slave);
        if (hungUp != 0 && error == EPERM)
            GTEST_SKIP() << "hanging a tty up needs CAP_SYS_TTY_CONFIG";
        ASSERT_EQ(hungUp, 0);
    }
    EXPECT_TRUE(testutil::waitUntil([&] { return hangUps > 0; }));
    EXPECT_FALSE(notifier->isEnabled());
    // Another turn of the event loop tells nothing more.
    QCoreApplication::processEvents();
    EXPECT_EQ(hangUps, 1);
    EXPECT_EQ(events, 0);
    char buf[8];
    // After a hang-up, a read returns at once with zero or an error instead of blocking.
    EXPECT_LE(port.read(buf, sizeof buf), 0); // end of file or EIO, but at once
    EXPECT_FALSE(port.write("x"));
    EXPECT_TRUE(
        port.errorString().startsWith(QStringLiteral("Cannot write to %1:").arg(pty.slaveName())))
        << port.errorString().toStdString();
    port.close();
}

INSTANTIATE_TEST_SUITE_P(Ways, SerialPortLoss, ::testing::Values(Loss::MasterClosed, Loss::VHangUp),
                         [](const ::testing::TestParamInfo<Loss>& info) {
                             // The generator gives each instance a readable name instead of a
                             // number.
                             return info.param == Loss::MasterClosed ? "MasterClosed" : "VHangUp";
                         });

TEST(SerialPort, ReceiverMayCloseThePortFromItsCallback)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SerialPort port;
    port.setPortName(pty.slaveName());
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    int events = 0;
    port.onReceive = [&](int) {
        ++events;
        // Closing from inside the callback must not crash, and exactly one event means no further
        // callback fires on the closed port.
        port.close();
    };
    ASSERT_TRUE(pty.writeAll("bye"));
    EXPECT_TRUE(testutil::waitUntil([&] { return !port.isOpen(); }));
    EXPECT_EQ(events, 1);
}
