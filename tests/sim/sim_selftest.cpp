// Self-tests of the controller simulator, driving the host side of the pty with plain POSIX
// I/O so that the simulator is checked independently of the link.
#include "tests/sim/ControllerSim.h"

#include "tests/common/Wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using sim::ControllerSim;
using sim::makeHeader;
using sim::simBlockCrc;

namespace {

using Clock = std::chrono::steady_clock;

// First bytes of the 9-byte headers in block mode: the host's write, length, read, resend and exit
// requests, and the controller's ACK and NACK answers.
constexpr std::uint8_t kWriteBlock = 100;
constexpr std::uint8_t kSetLen = 105;
constexpr std::uint8_t kReadBlock = 110;
constexpr std::uint8_t kAck = 120;
constexpr std::uint8_t kNack = 125;
constexpr std::uint8_t kResend = 130;
constexpr std::uint8_t kExitBin = 150;

// Requests carry no payload, so their length and CRC fields are zero.
QByteArray readBlock()
{
    return makeHeader(kReadBlock, 0, 0);
}
QByteArray resend()
{
    return makeHeader(kResend, 0, 0);
}
QByteArray nack()
{
    return makeHeader(kNack, 0, 0);
}
QByteArray ack()
{
    return makeHeader(kAck, 0, 0);
}
// An ACK header with the block's length and CRC, followed by the block, as the simulator sends
// each block it reads out.
QByteArray ackWith(const QByteArray& block)
{
    return makeHeader(kAck, std::uint32_t(block.size()), simBlockCrc(block)) + block;
}
// A block as the controller damages it: its own CRC, its first byte changed.
QByteArray damaged(const QByteArray& block)
{
    // The header still carries the CRC of the intact block, so a host that recomputes the CRC over
    // the received bytes sees a mismatch and asks for a resend.
    QByteArray bad = block;
    bad[0] = char(bad[0] ^ 0x5A);
    return makeHeader(kAck, std::uint32_t(block.size()), simBlockCrc(block)) + bad;
}
QByteArray writeBlock(const QByteArray& data)
{
    return makeHeader(kWriteBlock, std::uint32_t(data.size()), simBlockCrc(data)) + data;
}

// Deterministic bytes that change from position to position: pattern(3) gives 0x0B, 0x30, 0x55.
QByteArray pattern(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(static_cast<char>((i * 37 + 11) & 0xFF));
    return b;
}

// Reads four bytes starting at at as a little-endian word, with b[at] the lowest; le32(h, 1) is a
// header's length and le32(h, 5) its CRC.
std::uint32_t le32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The host's end of the pty, with plain POSIX calls.
class Host {
public:
    // Non-blocking, so write must poll when the pty is full and read never blocks; ok() reports
    // whether open succeeded.
    explicit Host(const QString& port)
        : fd_(::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~Host()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool ok() const { return fd_ >= 0; }

    void write(const QByteArray& bytes)
    {
        qsizetype pos = 0;
        while (pos < bytes.size()) {
            // A short write advances pos. A failed one, such as EAGAIN on a full pty, waits up to
            // 5 s for room and then tries again.
            const ssize_t n = ::write(fd_, bytes.constData() + pos, size_t(bytes.size() - pos));
            if (n > 0) {
                pos += n;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ASSERT_GT(::poll(&p, 1, 5000), 0) << "host write stalled";
            }
        }
    }

    // What one read() returns once data are there (at most max bytes); empty at the deadline.
    QByteArray readOnce(std::chrono::milliseconds deadline = 5s, qsizetype max = 4096)
    {
        pollfd p{fd_, POLLIN, 0};
        // Returns empty both at the deadline and on a read error or end of file.
        if (::poll(&p, 1, int(deadline.count())) <= 0)
            return {};
        QByteArray buf(max, '\0');
        const ssize_t n = ::read(fd_, buf.data(), size_t(max));
        return n > 0 ? buf.left(n) : QByteArray();
    }

    // Exactly n bytes, or what arrived before the deadline.
    QByteArray readExactly(qsizetype n, std::chrono::milliseconds deadline = 5s)
    {
        const auto end = Clock::now() + deadline;
        QByteArray got;
        while (got.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                break;
            // Asking for no more than the missing count leaves the bytes of any later answer in
            // the pty for the next call. The remaining time shrinks on each pass, so the whole
            // call stays within the deadline.
            got += readOnce(left, n - got.size());
        }
        return got;
    }

    // The number of bytes queued for reading on the host side; it stays 0 if the ioctl fails.
    int waiting() const
    {
        int n = 0;
        ::ioctl(fd_, FIONREAD, &n);
        return n;
    }

private:
    int fd_;
};

ControllerSim::Answer text(std::vector<QByteArray> pieces)
{
    ControllerSim::Answer a;
    a.pieces = std::move(pieces);
    return a;
}

// A straightforward CRC-32/MPEG-2 over a byte stream, for the cross-check below.
std::uint32_t mpeg2(const QByteArray& bytes)
{
    // MSB-first CRC with polynomial 0x04C11DB7, an all-ones start and no final inversion, so an
    // empty input returns 0xFFFFFFFF, the value CheckValues expects for it.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= std::uint32_t(static_cast<unsigned char>(c)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
    return crc;
}

} // namespace

TEST(SimCrc, CheckValues)
{
    const struct {
        QByteArray data;
        std::uint32_t crc;
    } cases[] = {
        {QByteArray(), 0xFFFFFFFFu},
        {QByteArray(4, '\0'), 0xC704DD7Bu},
        {QByteArray("123456789"), 0xAFF19057u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(simBlockCrc(c.data), c.crc) << c.data.toHex().constData();
}

TEST(SimCrc, EqualsMpeg2OverRearrangedBytes)
{
    // Lengths 0 to 21 cover every remainder modulo 4 several times.
    for (int n = 0; n <= 21; ++n) {
        const QByteArray data = pattern(n);
        QByteArray stream;
        int i = 0;
        // Each full four-byte group is fed in reverse, i.e. as a little-endian word read MSB
        // first, and each leftover byte as a word with three zero bytes before it. For six bytes
        // the stream is d3 d2 d1 d0, 00 00 00 d4, 00 00 00 d5.
        for (; i + 4 <= n; i += 4)
            for (int k = 3; k >= 0; --k)
                stream.append(data[i + k]);
        for (; i < n; ++i)
            stream.append(QByteArray(3, '\0') + data[i]);
        EXPECT_EQ(simBlockCrc(data), mpeg2(stream)) << "length " << n;
    }
}

TEST(SimHeader, NineBytesLittleEndian)
{
    // The code comes first, then the length and the CRC, each little-endian.
    EXPECT_EQ(makeHeader(kAck, 0x01020304u, 0xA1B2C3D4u), QByteArray::fromHex("780403020"
                                                                              "1D4C3B2A1"));
    EXPECT_EQ(makeHeader(kNack, 0, 0), QByteArray::fromHex("7D0000000000000000"));
}

TEST(ControllerSim, EachPieceArrivesAsItsOwnRead)
{
    ControllerSim sim;
    // The pieces end in the middle of a marker, and one is a lone LF. readOnce would return merged
    // bytes if they were written together, so each equality shows that they went out separately.
    const std::vector<QByteArray> pieces = {"AB", "CDE\r", "<TX", "T_END>\r", QByteArray(1, '\n')};
    sim.on("SR3", [&](const QByteArray& line) {
        // Calling back into the simulator from a responder must not deadlock.
        EXPECT_EQ(sim.lines().back(), line);
        return text(pieces);
    });
    Host host(sim.portName());
    ASSERT_TRUE(host.ok());

    host.write("SR3\r");
    for (const QByteArray& piece : pieces)
        EXPECT_EQ(host.readOnce(), piece);
    // The logged line carries no line end.
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"SR3"});
}

TEST(ControllerSim, LatestMatchingResponderAnswers)
{
    ControllerSim sim;
    Host host(sim.portName());
    ASSERT_TRUE(host.ok());
    // The arguments are the prefix, the answer lines, whether "<TXT_END>" follows and the line
    // end, which is "\r" unless given, as the expected bytes show.
    sim.onLines("T", {"t"}, false);
    sim.onLines("TU", {"tu"}, false);
    sim.onLines("LE", {"a;12;x", "b;<DIR>;"}, true, "\n\r");

    // An unanswered line stays silent: the first bytes back belong to the next answer.
    host.write("XX\rTE\rTU1\rLE\r");
    // "TE" is matched only by "T", while "TU1" matches both, and the later "TU" answers. The "LE"
    // lines end in LF CR and close with "<TXT_END>".
    const QByteArray expected = "t\rtu\ra;12;x\n\rb;<DIR>;\n\r<TXT_END>\n\r";
    EXPECT_EQ(host.readExactly(expected.size()), expected);

    // Registering "T" again makes it the newest, so it now answers "TU1" in place of "TU".
    sim.onLines("T", {"t2"}, false);
    host.write("TU1\r");
    EXPECT_EQ(host.readExactly(3), "t2\r");
    EXPECT_EQ(sim.lines(), (std::vector<QByteArray>{"XX", "TE", "TU1", "LE", "TU1"}));
}

TEST(ControllerSim, BlockReadRecoversCorruptedBlockByResend)
{
    ControllerSim sim;
    // 25 bytes in 10-byte blocks give blocks of 10, 10 and 5; corruptBlock = 1 damages the second.
    const QByteArray data = pattern(25);
    sim.on("TU", [&](const QByteArray&) {
        auto a = text({"BINT\r"});
        a.startBlockRead = true;
        a.readData = data;
        a.blockSize = 10;
        return a;
    });
    sim.setBlockFaults({.corruptBlock = 1});
    Host host(sim.portName());
    ASSERT_TRUE(host.ok());

    host.write("TU2023\r");
    ASSERT_EQ(host.readExactly(5), "BINT\r");

    // The host's side of a fetch: check each block, ask again on a mismatch.
    QByteArray got;
    int mismatches = 0;
    QByteArray request = readBlock();
    // guard bounds the loop should no NACK come; the NACK after the last block ends it.
    for (int guard = 0; guard < 20; ++guard) {
        host.write(request);
        const QByteArray h = host.readExactly(9);
        ASSERT_EQ(h.size(), 9);
        if (static_cast<std::uint8_t>(h[0]) == kNack)
            break;
        ASSERT_EQ(static_cast<std::uint8_t>(h[0]), kAck);
        const QByteArray block = host.readExactly(le32(h, 1));
        if (simBlockCrc(block) != le32(h, 5)) {
            ++mismatches;
            request = resend();
            continue;
        }
        got += block;
        request = readBlock();
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(mismatches, 1);
    EXPECT_EQ(sim.readRequests(), 4); // three blocks and the one answered by NACK
    EXPECT_EQ(sim.resendRequests(), 1);
    // Five headers: four read requests and one resend.
    EXPECT_EQ(sim.headers().size(), 5u);

    // A late resend after the end is answered with NACK again.
    host.write(resend());
    EXPECT_EQ(host.readExactly(9), nack());
}

TEST(ControllerSim, BlockReadFaults)
{
    const QByteArray data = pattern(25);
    const QByteArray b0 = data.mid(0, 10), b1 = data.mid(10, 10), b2 = data.mid(20);
    // R and S are the host's read and resend requests; b0, b1 and b2 are the 25 bytes cut at 10.
    const QByteArray R = readBlock(), S = resend();
    // Fault fields take zero-based block indexes. lateBlock = 3 delays the NACK after the three
    // blocks, and lostHeaderBlock = 2 sends b2 with no header, so the resend brings it again with
    // one.
    const struct {
        const char* name;
        ControllerSim::BlockFaults faults;
        QByteArray requests;
        QByteArray answers;
        int reads;
        int resends;
        int lateMs = 0; // the answers take at least this long
    } cases[] = {
        {"none", {}, R + R + R + R, ackWith(b0) + ackWith(b1) + ackWith(b2) + nack(), 4, 0},
        {"silent",
         {.silentBlock = 1},
         R + R + S + R + R,
         ackWith(b0) + ackWith(b1) + ackWith(b2) + nack(),
         4,
         1},
        {"bad header",
         {.badHeaderBlock = 1},
         R + R + S + R + R,
         ackWith(b0) + makeHeader(99, 10, simBlockCrc(b1)) + ackWith(b1) + ackWith(b2) + nack(),
         4,
         1},
        {"lost header",
         {.lostHeaderBlock = 2},
         R + R + R + S + R,
         ackWith(b0) + ackWith(b1) + b2 + ackWith(b2) + nack(),
         4,
         1},
        // Answered late; the resend sent meanwhile is answered after it, with the block again.
        {"late",
         {.lateBlock = 1},
         R + R + S + R + R,
         ackWith(b0) + ackWith(b1) + ackWith(b1) + ackWith(b2) + nack(),
         4,
         1,
         250},
        {"late, and its repeat",
         {.lateBlock = 1, .lateRepeat = true},
         R + R + S + R + R,
         ackWith(b0) + ackWith(b1) + ackWith(b1) + ackWith(b2) + nack(),
         4,
         1,
         500},
        {"every answer late",
         {.lateEvery = true, .lateMs = 100},
         R + R + S + R + R,
         ackWith(b0) + ackWith(b1) + ackWith(b1) + ackWith(b2) + nack(),
         4,
         1,
         500},
        {"late end",
         {.lateBlock = 3},
         R + R + R + R,
         ackWith(b0) + ackWith(b1) + ackWith(b2) + nack(),
         4,
         0,
         250},
        // The block goes out right, its repeat damaged.
        {"damaged repeat",
         {.corruptBlock = 1, .corruptRepeat = true},
         R + R + S + R + R,
         ackWith(b0) + ackWith(b1) + damaged(b1) + ackWith(b2) + nack(),
         4,
         1},
        {"nack first", {.nackFirst = true}, R + S, nack() + nack(), 1, 1},
        {"resend before any request",
         {},
         S + R + R + R,
         ackWith(b0) + ackWith(b1) + ackWith(b2) + nack(),
         3,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerSim sim;
        sim.on("TU", [&](const QByteArray&) {
            auto a = text({"BINT\r"});
            a.startBlockRead = true;
            a.readData = data;
            a.blockSize = 10;
            return a;
        });
        sim.onLines("TE", {"2023"});
        sim.setBlockFaults(c.faults);
        Host host(sim.portName());
        ASSERT_TRUE(host.ok());

        host.write("TU2023\r");
        ASSERT_EQ(host.readExactly(5), "BINT\r");
        // All requests at once: the answers must come back in order, with nothing extra
        // before the answer to the text line that follows (the host has left block mode).
        QElapsedTimer took;
        took.start();
        host.write(c.requests + "TE\r");
        const QByteArray expected = c.answers + "2023\r<TXT_END>\r";
        // In "resend before any request" the early resend is answered with b0, so only three reads
        // are counted; in "nack first" both requests get NACK.
        EXPECT_EQ(host.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
        // Late answers are checked only against a lower bound on the time taken.
        EXPECT_GE(took.elapsed(), c.lateMs);
        EXPECT_EQ(sim.readRequests(), c.reads);
        EXPECT_EQ(sim.resendRequests(), c.resends);

        // Faults fire once: a second fetch goes through cleanly.
        host.write("TU2023\r");
        ASSERT_EQ(host.readExactly(5), "BINT\r");
        host.write(R + R + R + R);
        const QByteArray clean = ackWith(b0) + ackWith(b1) + ackWith(b2) + nack();
        EXPECT_EQ(host.readExactly(clean.size()).toHex(' '), clean.toHex(' '));
    }
}

TEST(ControllerSim, BlockWriteCollectsTheFile)
{
    // The sizes cover an empty file, one byte, exactly one 64-byte block, one byte over that, and
    // two full blocks plus two bytes.
    for (int size : {0, 1, 64, 65, 130}) {
        SCOPED_TRACE(size);
        ControllerSim sim;
        sim.on("LD", [](const QByteArray&) {
            auto a = text({"BINR\r"});
            a.startBlockWrite = true;
            return a;
        });
        Host host(sim.portName());
        ASSERT_TRUE(host.ok());
        const QByteArray file = pattern(size);

        host.write("LDtone.wav\r");
        ASSERT_EQ(host.readExactly(5), "BINR\r");
        // The length is announced with a zero CRC and must be acknowledged before any data goes
        // out.
        host.write(makeHeader(kSetLen, std::uint32_t(size), 0));
        ASSERT_EQ(host.readExactly(9), ack());
        int blocks = 0;
        // At 64 bytes per block, 130 bytes go as 64, 64 and 2, so blocks ends at 3.
        for (int pos = 0; pos < size; pos += 64, ++blocks) {
            host.write(writeBlock(file.mid(pos, 64)));
            ASSERT_EQ(host.readExactly(9), ack());
        }
        host.write(makeHeader(kExitBin, 0, 0));

        // Nothing is read after the exit header; the test polls until the simulator marks the
        // write finished.
        ASSERT_TRUE(testutil::waitUntil([&] { return sim.blockWriteFinished(); }));
        EXPECT_EQ(sim.writtenData(), file);
        EXPECT_EQ(sim.writeBlockErrors(), 0);
        // Two more headers than data blocks: the length header first and the exit header last, and
        // the first carries the announced length from byte 1.
        EXPECT_EQ(sim.headers().size(), size_t(blocks + 2));
        EXPECT_EQ(le32(sim.headers().front(), 1), std::uint32_t(size));
    }
}

TEST(ControllerSim, BlockWriteFaults)
{
    const QByteArray file = pattern(100);
    const QByteArray d0 = file.left(64), d1 = file.mid(64);
    const QByteArray setLen = makeHeader(kSetLen, 100, 0);
    const QByteArray exitBin = makeHeader(kExitBin, 0, 0);
    // d1 is 36 bytes, and its CRC differs in the lowest bit.
    const QByteArray badCrc1 = makeHeader(kWriteBlock, 36, simBlockCrc(d1) ^ 1u) + d1;
    // In the first case d0 is kept and the block with the wrong CRC is refused. In the third, the
    // simulator stays silent on block 0, and the resend brings the missing ACK, after which all
    // 100 bytes arrive and the exit finishes the write.
    const struct {
        const char* name;
        int silentBlock;
        QByteArray hostBytes;
        QByteArray answers;
        QByteArray written;
        int errors;
        bool finished;
    } cases[] = {
        {"bad crc is refused with nack", -1, setLen + writeBlock(d0) + badCrc1,
         ack() + ack() + nack(), d0, 1, false},
        {"block over 64 bytes is refused",
         -1,
         makeHeader(kSetLen, 65, 0) + writeBlock(pattern(65)),
         ack() + nack(),
         {},
         1,
         false},
        {"silent ack comes on resend", 0,
         setLen + writeBlock(d0) + resend() + writeBlock(d1) + exitBin, ack() + ack() + ack(), file,
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerSim sim;
        sim.on("LD", [](const QByteArray&) {
            auto a = text({"BINR\r"});
            a.startBlockWrite = true;
            return a;
        });
        // "PONG" comes back without "<TXT_END>", so its bytes are easy to predict at the end of
        // each expected answer.
        sim.onLines("PING", {"PONG"}, false);
        // In these cases -1 leaves every write block answered, and 0 silences the first.
        sim.setWriteSilentBlock(c.silentBlock);
        Host host(sim.portName());
        ASSERT_TRUE(host.ok());

        host.write("LDtone.wav\r");
        ASSERT_EQ(host.readExactly(5), "BINR\r");
        // The text line afterwards proves that nothing extra was answered before it.
        host.write(c.hostBytes + "PING\r");
        const QByteArray expected = c.answers + "PONG\r";
        EXPECT_EQ(host.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
        EXPECT_EQ(sim.writtenData(), c.written);
        EXPECT_EQ(sim.writeBlockErrors(), c.errors);
        EXPECT_EQ(sim.blockWriteFinished(), c.finished);
    }
}

TEST(ControllerSim, EchoesHostLinesBeforeAnswering)
{
    ControllerSim sim;
    sim.onLines("AT", {"OK"}, false);
    sim.setEcho(true);
    Host host(sim.portName());
    ASSERT_TRUE(host.ok());

    host.write("ATZ\rhello\r");
    // Each line is echoed with its "\r" before any answer; "hello" has no responder, so only its
    // echo comes back.
    const QByteArray expected = "ATZ\rOK\rhello\r";
    EXPECT_EQ(host.readExactly(expected.size()), expected);
}

TEST(ControllerSim, LogsWhatTheHostSent)
{
    ControllerSim sim;
    sim.on("GU", [](const QByteArray&) {
        auto a = text({"BINT\r"});
        a.startBlockRead = true;
        a.readData = "xyz";
        return a;
    });
    Host host(sim.portName());
    ASSERT_TRUE(host.ok());

    // Two text lines and then two read headers; "LG1234" has no responder, and the headers are
    // logged apart from the lines.
    const QByteArray bytes = "LG1234\rGURES\r" + readBlock() + readBlock();
    host.write(bytes);
    ASSERT_TRUE(sim.waitForHeaders(2));
    EXPECT_EQ(sim.lines(), (std::vector<QByteArray>{"LG1234", "GURES"}));
    EXPECT_EQ(sim.headers(), (std::vector<QByteArray>{readBlock(), readBlock()}));
    // received keeps every byte, line ends and headers included.
    EXPECT_EQ(sim.received(), bytes);
    // The lines are already logged, so a zero wait is enough.
    EXPECT_TRUE(sim.waitForLines(2, 0ms));

    // clearLog also resets the read-request count, and later waits count from the cleared log.
    sim.clearLog();
    EXPECT_TRUE(sim.lines().empty());
    EXPECT_TRUE(sim.headers().empty());
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_EQ(sim.readRequests(), 0);
    EXPECT_FALSE(sim.waitForLines(1, 20ms));
    host.write("TE\r");
    EXPECT_TRUE(sim.waitForLines(1));
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"TE"});
}

TEST(ControllerSim, ByteRateIsRoughlyHonoured)
{
    ControllerSim sim;
    Host host(sim.portName());
    ASSERT_TRUE(host.ok());
    sim.setByteRate(2000);

    const QByteArray payload(400, 'x');
    sim.send(payload);
    QByteArray got = host.readOnce();
    // The clock starts once the first chunk is in, so the spread covers only the paced remainder,
    // and the 150 ms bound leaves room for the bytes of that first chunk.
    const auto first = Clock::now();
    got += host.readExactly(payload.size() - got.size());
    const auto spread = Clock::now() - first;
    EXPECT_EQ(got, payload);
    // 400 bytes at 2000 B/s take 200 ms on the wire; the first chunk goes at once.
    EXPECT_GE(spread, 150ms);
    // The upper bound only catches pacing that is far too slow.
    EXPECT_LT(spread, 3000ms);
}

TEST(ControllerSim, DestructionDoesNotWaitForTheHost)
{
    // Each case leaves output still queued when destruction starts: 300000 bytes the host never
    // reads, a second piece behind an unread first one, or bytes held back at one byte per second.
    const struct {
        const char* name;
        std::uint32_t rate;
        std::vector<QByteArray> pieces;
    } cases[] = {
        {"pty full", 0, {QByteArray(300000, 'a'), "b"}},
        {"waiting for the host to read", 0, {"a", "b"}},
        {"slow wire", 1, {"abcdef"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // std::optional lets the test destroy the simulator at a chosen moment with reset and time
        // it.
        std::optional<ControllerSim> sim(std::in_place);
        Host host(sim->portName());
        ASSERT_TRUE(host.ok());
        sim->setByteRate(c.rate);
        sim->sendPieces(c.pieces);
        // Destruction starts only after output has reached the host, while the rest of the pieces
        // are still pending.
        ASSERT_TRUE(testutil::waitUntil([&] { return host.waiting() > 0; }));
        const auto start = Clock::now();
        sim.reset();
        EXPECT_LT(Clock::now() - start, 1000ms);
    }
}
