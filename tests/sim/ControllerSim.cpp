/*
 * Simulates a serial controller for tests on a pseudo-terminal: the host opens a symlink to the
 * pty's slave, while a reader thread and a writer thread serve the master side. The reader paces
 * incoming bytes to rxByteRate and splits them into CR-ended text lines, each matched against
 * prefix responders. Once a responder starts a block read or a block write, the reader instead
 * parses 9-byte headers and block data, with optional one-shot faults. Answers are queued as lists
 * of pieces; the writer sends them in order, waits for the host to drain between the pieces of one
 * answer, paces bytes to byteRate, and repeats the endless pattern when nothing is queued. Fields
 * under m are shared with the test-facing getters, which return deep copies; the remaining fields
 * belong to one thread each. unplug stops both threads through stop, stopping, outCv and wakeFd
 * before it closes the descriptors.
 */
#include "tests/sim/ControllerSim.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Header codes: the host sends WRITEBLOCK, SETLEN, READBLOCK, RESEND and EXITBIN; the controller
// answers with ACK or NACK; kBadCode is sent only by the bad-header fault.
constexpr std::uint8_t kWriteBlock = 100;
constexpr std::uint8_t kSetLen = 105;
constexpr std::uint8_t kReadBlock = 110;
constexpr std::uint8_t kAck = 120;
constexpr std::uint8_t kNack = 125;
constexpr std::uint8_t kResend = 130;
constexpr std::uint8_t kExitBin = 150;
constexpr std::uint8_t kBadCode = 99;

// One code byte, then a 4-byte little-endian argument, then a 4-byte little-endian CRC.
constexpr int kHeaderSize = 9;
// A block longer than this is refused only after its data has been read (see finishWriteBlock),
// unlike kMaxFramedWriteBlock, which refuses before any data.
constexpr std::uint32_t kMaxWriteBlock = 64;
// A WRITEBLOCK announcing more than this is not followed by its data: we stop framing it.
constexpr std::uint32_t kMaxFramedWriteBlock = 4096;
// Past this deadline the writer stops waiting for the host to read and sends the next piece
// anyway.
constexpr auto kDrainDeadline = std::chrono::seconds(2);
// How long a late answer waits at most for the host to ask again.
constexpr int kAskedAgainBoundMs = 5000;

// In header modes, a byte that is none of these at the start of a header ends block mode.
bool isHostCode(std::uint8_t c)
{
    return c == kWriteBlock || c == kSetLen || c == kReadBlock || c == kResend || c == kExitBin;
}

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t readLe32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16)
           | (std::uint32_t(u[3]) << 24);
}

// XORs the word in, then takes 32 MSB-first shift-and-xor steps; there is no reflection, and
// simBlockCrc adds no final XOR.
std::uint32_t crcStep(std::uint32_t crc, std::uint32_t word)
{
    crc ^= word;
    for (int i = 0; i < 32; ++i)
        crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    return crc;
}

// Qt shares byte array buffers with an atomic count that TSan cannot see inside the Qt
// library; buffers that cross threads are therefore copied, never shared.
QByteArray detached(const QByteArray& b)
{
    // Building from a pointer and a size copies the bytes into a new buffer that shares nothing
    // with b.
    return QByteArray(b.constData(), b.size());
}

std::vector<QByteArray> detached(const std::vector<QByteArray>& v)
{
    std::vector<QByteArray> out;
    out.reserve(v.size());
    for (const QByteArray& b : v)
        out.push_back(detached(b));
    return out;
}

[[noreturn]] void throwErrno(const char* what)
{
    // Reads errno at throw time, so callers must leave errno untouched until here; fail restores
    // it after close() for this reason.
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

// Starts from all ones and feeds whole 4-byte little-endian words, then each leftover byte as a
// word of its own value. Six bytes, for example, give one word from bytes 0–3, then byte 4 and
// byte 5 on their own. Empty data gives 0xFFFFFFFF.
std::uint32_t simBlockCrc(const QByteArray& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    const qsizetype n = data.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4)
        crc = crcStep(crc, readLe32(data.constData() + i));
    for (; i < n; ++i)
        crc = crcStep(crc, static_cast<unsigned char>(data[i]));
    return crc;
}

// Byte 0 is the code, bytes 1–4 the argument and bytes 5–8 the CRC, both least significant byte
// first; an argument of 300 becomes 2C 01 00 00.
QByteArray makeHeader(std::uint8_t code, std::uint32_t arg, std::uint32_t crc)
{
    QByteArray h(kHeaderSize, '\0');
    h[0] = static_cast<char>(code);
    for (int i = 0; i < 4; ++i) {
        h[1 + i] = static_cast<char>((arg >> (8 * i)) & 0xFF);
        h[5 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    }
    return h;
}

struct ControllerSim::Impl {
    enum class Mode {
        Text,
        ReadHeaders,  // block read: READBLOCK/RESEND expected
        AfterRead,    // read ended by NACK: a late READBLOCK/RESEND still gets NACK
        WriteHeaders, // block write: SETLEN/WRITEBLOCK/EXITBIN/RESEND expected
        WriteData,    // collecting the data of a WRITEBLOCK
    };

    // handleLine searches these from the back, so among the entries whose prefix matches, the one
    // registered last answers.
    struct Entry {
        QByteArray prefix;
        Responder responder;
    };

    // Marks the one-shot faults that have fired; setBlockFaults resets them all, so each fires at
    // most once per setting.
    struct FaultsUsed {
        bool corrupt = false, silent = false, badHeader = false, lostHeader = false, nack = false;
        bool overlong = false, late = false, lateRepeat = false, corruptRepeat = false;
    };

    int masterFd = -1;
    int slaveFd = -1;
    // An eventfd written once by unplug, so that the poll calls in either thread return at once.
    int wakeFd = -1;
    QString port;       // the node the host opens: a link to the pty's slave
    QByteArray linkDir; // the private folder of that link

    // Everything below up to the reader-only section is guarded by m.
    mutable std::mutex m;
    mutable std::condition_variable logCv; // the logs grew
    std::condition_variable outCv;         // output queued, or stopping
    // stop is what the condition-variable waits test under m; stopping holds the same fact for
    // lock-free checks in the polling loops.
    bool stop = false;
    std::atomic<bool> stopping{false};

    std::vector<QByteArray> lines;
    std::vector<QByteArray> headers;
    QByteArray received;
    // Counts of READBLOCK and RESEND headers, kept by logHeader and reset by clearLog.
    int readRequests = 0;
    int resendRequests = 0;

    std::vector<Entry> responders;
    bool echo = false;
    // A rate of 0 means unpaced, for byteRate and rxByteRate alike.
    std::uint32_t byteRate = 0;
    std::uint32_t rxByteRate = 0;

    BlockFaults faults;
    FaultsUsed used;
    // -1 means no block of the write is left unanswered.
    int writeSilentBlock = -1;
    bool writeSilentUsed = false;
    int writeRefuseBlock = -1;

    QByteArray written;
    bool writeFinished = false;
    int writeErrors = 0;

    // Each entry is one answer's pieces; entries and the pieces within them are written in order.
    std::deque<std::vector<QByteArray>> out;
    QByteArray endless; // written again and again while nothing else is queued
    // Makes unplug run only once; hangUp does nothing after it.
    bool unplugged = false;

    // ---- Reader thread only ----
    Mode mode = Mode::Text;
    QByteArray line;
    QByteArray head;
    // block read
    std::vector<QByteArray> blocks;
    int nextBlock = 0;
    int currentBlock = -1; // block of the last request; -1 before the first
    // Set by sendNack, so that a later RESEND is answered with NACK too.
    bool lastWasNack = false;
    // block write
    int writeIndex = 0;
    // The WRITEBLOCK header whose data is being collected; finishWriteBlock checks its CRC field,
    // bytes 5–8.
    QByteArray writeHeader;
    std::uint32_t writeDataLen = 0;
    QByteArray writeData;
    // The last acknowledgement of the write, repeated when the host sends RESEND.
    QByteArray lastWriteAnswer;

    // When the bytes read so far would have finished arriving at rxByteRate.
    Clock::time_point rxNextSlot = Clock::now();
    qsizetype unread = 0; // bytes of the read being handled after the header being answered

    // ---- Writer thread only ----
    Clock::time_point nextSlot = Clock::now();

    std::thread reader;
    std::thread writer;

    void enqueue(const std::vector<QByteArray>& pieces)
    {
        // The pieces are copied before the lock is taken, and the writer is notified after the
        // lock is released.
        std::vector<QByteArray> copy = detached(pieces);
        {
            std::lock_guard lk(m);
            out.push_back(std::move(copy));
        }
        outCv.notify_all();
    }

    // ---------------------------------------------------------------- reader side
    void readLoop()
    {
        char buf[4096];
        for (;;) {
            pollfd fds[2] = {{masterFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            // Waits with no time-out; only an error other than EINTR ends the loop here.
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any wake event ends the loop, even when input is still pending.
            if (fds[1].revents != 0 || stopping.load())
                return;
            if (fds[0].revents & POLLIN) {
                // The master is non-blocking, so a race with no data ready shows up as EAGAIN, not
                // as a block.
                const ssize_t n = ::read(masterFd, buf, sizeof buf);
                if (n > 0) {
                    if (!paceInput(n))
                        return;
                    handleInput(QByteArray(buf, n));
                    continue;
                }
                // End of file and other errors fall through to the back-off below.
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
            }
            // Woken without anything to read (hang-up or error; not expected while we hold
            // the slave open): back off instead of spinning.
            pollfd w{wakeFd, POLLIN, 0};
            // A 10 ms pause that still ends at once when unplug writes wakeFd.
            if (::poll(&w, 1, 10) > 0)
                return;
        }
    }

    // Waits until n bytes read just now would have arrived over the paced line.
    bool paceInput(ssize_t n)
    {
        std::uint32_t rate = 0;
        {
            std::lock_guard lk(m);
            rate = rxByteRate;
        }
        if (rate == 0)
            return true;
        // At 1000 B/s, 50 bytes move the slot 50 ms past the later of the last slot and now;
        // taking the later of the two means idle time is not credited, so a burst after a pause is
        // paced from now.
        rxNextSlot = std::max(rxNextSlot, Clock::now())
                     + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(double(n) / double(rate)));
        // A timed wait overshoots by a timer slack of 50 us and more, which is most of a
        // short block's wire time: sleep to just before the end, then yield up to it.
        if (!sleepUntil(rxNextSlot - std::chrono::microseconds(300)))
            return false;
        // Yielding covers the last 300 µs, which the timed sleep left out so that it could not
        // overshoot.
        while (Clock::now() < rxNextSlot && !stopping.load())
            std::this_thread::yield();
        return !stopping.load();
    }

    void handleInput(const QByteArray& bytes)
    {
        {
            std::lock_guard lk(m);
            received.append(bytes.constData(), bytes.size());
        }
        logCv.notify_all();

        // One read can hold text, headers and data; a mode change made while handling one byte
        // applies to the bytes after it.
        qsizetype i = 0;
        while (i < bytes.size()) {
            const auto c = static_cast<std::uint8_t>(bytes[i]);
            switch (mode) {
            case Mode::Text:
                ++i;
                // A line ends at CR only; any LF stays part of the next line's text.
                if (c == '\r') {
                    // Copied and cleared before handling, because handleLine may start a block
                    // mode and the next byte must find an empty line.
                    const QByteArray l = line;
                    line.clear();
                    handleLine(l);
                } else {
                    line.append(static_cast<char>(c));
                }
                break;
            case Mode::ReadHeaders:
            case Mode::AfterRead:
            case Mode::WriteHeaders: {
                const bool expected =
                    mode == Mode::AfterRead ? (c == kReadBlock || c == kResend) : isHostCode(c);
                // The unexpected byte is not consumed: i stays put, so the same byte is read again
                // as text on the next pass.
                if (head.isEmpty() && !expected) {
                    // The host has left block mode (a new command line): read it as text.
                    mode = Mode::Text;
                    break;
                }
                head.append(static_cast<char>(c));
                ++i;
                if (head.size() == kHeaderSize) {
                    const QByteArray h = head;
                    head.clear();
                    // Tells waitToAnswer whether the host has already sent more bytes behind this
                    // header.
                    unread = bytes.size() - i;
                    handleHeader(h);
                    unread = 0;
                }
                break;
            }
            case Mode::WriteData: {
                // Takes only the bytes still missing from the block; whatever follows is parsed on
                // the next pass in the mode finishWriteBlock sets.
                const qsizetype take =
                    std::min<qsizetype>(bytes.size() - i,
                                        qsizetype(writeDataLen) - writeData.size());
                writeData.append(bytes.constData() + i, take);
                i += take;
                if (writeData.size() == qsizetype(writeDataLen)) {
                    unread = bytes.size() - i;
                    finishWriteBlock();
                    unread = 0;
                }
                break;
            }
            }
        }
    }

    void handleLine(const QByteArray& l)
    {
        Responder responder;
        bool echoLine = false;
        {
            std::lock_guard lk(m);
            lines.push_back(detached(l));
            echoLine = echo;
            // An empty prefix matches every line, so it acts as a fallback when it was registered
            // first.
            for (auto it = responders.rbegin(); it != responders.rend(); ++it) {
                if (l.startsWith(it->prefix)) {
                    responder = it->responder;
                    break;
                }
            }
        }
        logCv.notify_all();

        // The echo is queued before the responder's answer, so the host receives it first.
        if (echoLine)
            enqueue({l + '\r'});
        if (!responder)
            return;
        Answer a;
        try {
            a = responder(l); // without the lock: responders may call back into the simulator
        } catch (...) {
            return;
        }
        if (!a.pieces.empty())
            enqueue(a.pieces);
        // When a responder sets both flags, the block read wins.
        if (a.startBlockRead)
            beginRead(a.readData, a.blockSize, a.readBlocks);
        else if (a.startBlockWrite)
            beginWrite();
    }

    void logHeader(const QByteArray& h)
    {
        {
            std::lock_guard lk(m);
            headers.push_back(detached(h));
            const auto code = static_cast<std::uint8_t>(h[0]);
            if (code == kReadBlock)
                ++readRequests;
            else if (code == kResend)
                ++resendRequests;
        }
        logCv.notify_all();
    }

    void handleHeader(const QByteArray& h)
    {
        if (mode == Mode::WriteHeaders) {
            handleWriteHeader(h);
            return;
        }
        logHeader(h);
        const auto code = static_cast<std::uint8_t>(h[0]);
        // After a read has ended, every READBLOCK or RESEND gets NACK; index blocks.size() lets a
        // late fault on that index delay the NACK too.
        if (mode == Mode::AfterRead) {
            if (waitToAnswer(int(blocks.size()), true))
                enqueue({makeHeader(kNack, 0, 0)});
            return;
        }
        if (code == kReadBlock)
            answerReadBlock();
        else if (code == kResend)
            answerResend();
        // Other codes mean nothing in a read; the controller ignores them.
    }

    // ---- block read (controller -> host)
    void beginRead(const QByteArray& data, int blockSize, const std::vector<QByteArray>& given = {})
    {
        blocks.clear();
        // A blockSize below 1 counts as 1. Without given blocks, 10 bytes at size 4 become blocks
        // of 4, 4 and 2 bytes; empty data gives no blocks, so the first READBLOCK gets NACK.
        const qsizetype size = std::max(1, blockSize);
        if (!given.empty())
            blocks = detached(given);
        else
            for (qsizetype pos = 0; pos < data.size(); pos += size)
                blocks.push_back(detached(data.mid(pos, size)));
        nextBlock = 0;
        currentBlock = -1;
        lastWasNack = false;
        head.clear();
        mode = Mode::ReadHeaders;
    }

    QByteArray ackWithData(const QByteArray& block) const
    {
        // The header's argument is the block's length and its CRC the block's CRC, with the data
        // in the same piece.
        return makeHeader(kAck, std::uint32_t(block.size()), simBlockCrc(block)) + block;
    }

    void sendNack()
    {
        lastWasNack = true;
        // Moving to AfterRead makes later block requests answer NACK instead of data.
        mode = Mode::AfterRead;
        enqueue({makeHeader(kNack, 0, 0)});
    }

    // Waits as long as the answer to a request for block k is late (repeat: to a RESEND):
    // the first answer to lateBlock, its first repeat, or every answer. A controller busy
    // elsewhere: what the host sends meanwhile waits for it. False when the simulator is
    // stopping.
    bool waitToAnswer(int k, bool repeat)
    {
        int ms = 0;
        bool untilAsked = false;
        {
            std::lock_guard lk(m);
            // The wait-until-asked form applies only to first answers; a delayed repeat always
            // sleeps.
            untilAsked = faults.lateUntilAsked && !repeat;
            // lateEvery delays every answer. Otherwise only lateBlock is delayed, on its first
            // answer once, and on its first repeat once, but only when lateRepeat is set and the
            // first answer was already late.
            if (faults.lateEvery) {
                ms = faults.lateMs;
            } else if (faults.lateBlock >= 0 && k == faults.lateBlock) {
                bool& once = repeat ? used.lateRepeat : used.late;
                if (!once && (!repeat || (faults.lateRepeat && used.late))) {
                    once = true;
                    ms = faults.lateMs;
                }
            }
        }
        if (ms == 0)
            return true;
        // A plain delay, which ends early and returns false when the simulator stops.
        if (!untilAsked)
            return sleepUntil(Clock::now() + std::chrono::milliseconds(ms));
        // Asked again already, in what is being read, or once the host writes. The bound only
        // keeps a broken host from holding the simulator: it is far past any time-out.
        if (unread > 0)
            return true;
        pollfd fds[2] = {{masterFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // Waits only for the host's next input or the stop signal; nothing is read here, and
        // readLoop reads the new bytes after this answer is queued.
        while (::poll(fds, 2, kAskedAgainBoundMs) < 0 && errno == EINTR) {
        }
        return !stopping.load();
    }

    void answerReadBlock()
    {
        // At most one fault per request, chosen in the order of the checks below: nackFirst, the
        // end of the data, silent, bad header, lost header, corrupt, then overlong.
        enum class Fault {
            None,
            Nack,
            Silent,
            BadHeader,
            LostHeader,
            Corrupt,
            Overlong,
        } fault = Fault::None;
        const int k = nextBlock;
        {
            std::lock_guard lk(m);
            if (faults.nackFirst && !used.nack) {
                used.nack = true;
                fault = Fault::Nack;
            } else if (k >= int(blocks.size())) {
                fault = Fault::Nack; // the normal end
            } else if (k == faults.silentBlock && !used.silent) {
                used.silent = true;
                fault = Fault::Silent;
            } else if (k == faults.badHeaderBlock && !used.badHeader) {
                used.badHeader = true;
                fault = Fault::BadHeader;
            } else if (k == faults.lostHeaderBlock && !used.lostHeader) {
                used.lostHeader = true;
                fault = Fault::LostHeader;
            } else if (k == faults.corruptBlock && !used.corrupt && !faults.corruptRepeat) {
                used.corrupt = true;
                fault = Fault::Corrupt;
            } else if (k == faults.overlongBlock && !used.overlong) {
                used.overlong = true;
                fault = Fault::Overlong;
            }
        }
        // Nothing is sent for a silent fault, so there is nothing to delay.
        if (fault != Fault::Silent && !waitToAnswer(k, false))
            return;
        if (fault == Fault::Nack) {
            sendNack();
            return;
        }
        // Each fault except NACK still moves on to the next block, so a RESEND from the host gets
        // currentBlock again.
        currentBlock = nextBlock++;
        const QByteArray& block = blocks[size_t(k)];
        switch (fault) {
        case Fault::Nack:
        case Fault::None: enqueue({ackWithData(block)}); break;
        case Fault::Silent: break;
        case Fault::BadHeader:
            enqueue({makeHeader(kBadCode, std::uint32_t(block.size()), simBlockCrc(block))});
            break;
        // The block's data with no header in front of it.
        case Fault::LostHeader: enqueue({block}); break;
        case Fault::Corrupt: enqueue({corrupted(block)}); break;
        case Fault::Overlong:
            // Header and CRC of the block, but more bytes than it announced, in one write.
            enqueue({ackWithData(block) + QByteArray(5, '\x5A')});
            break;
        }
    }

    // Right CRC, wrong data; an empty block gets a wrong CRC instead.
    static QByteArray corrupted(const QByteArray& block)
    {
        // The first byte is flipped while the CRC stays that of the true block; an empty block has
        // no byte to flip, so its CRC is changed instead.
        QByteArray bad = block;
        std::uint32_t crc = simBlockCrc(block);
        if (bad.isEmpty())
            crc ^= 1u;
        else
            bad[0] = static_cast<char>(bad[0] ^ 0x5A);
        return makeHeader(kAck, std::uint32_t(bad.size()), crc) + bad;
    }

    void answerResend()
    {
        if (lastWasNack) {
            sendNack();
            return;
        }
        // A RESEND before any READBLOCK is treated as a request for the next block.
        if (currentBlock < 0) {
            // Nothing asked for yet: take it as the first request, without faults.
            if (nextBlock >= int(blocks.size())) {
                sendNack();
                return;
            }
            currentBlock = nextBlock++;
        }
        bool corrupt = false;
        {
            std::lock_guard lk(m);
            if (currentBlock == faults.corruptBlock) {
                // corruptAlways spoils every resend of the block; corruptRepeat spoils only its
                // first resend, after a clean first answer.
                corrupt = faults.corruptAlways || (faults.corruptRepeat && !used.corruptRepeat);
                used.corruptRepeat = used.corruptRepeat || faults.corruptRepeat;
            }
        }
        if (!waitToAnswer(currentBlock, true))
            return;
        const QByteArray& block = blocks[size_t(currentBlock)];
        enqueue({corrupt ? corrupted(block) : ackWithData(block)});
    }

    // ---- block write (host -> controller)
    void beginWrite()
    {
        {
            std::lock_guard lk(m);
            // A new write starts from empty data and an unfinished state.
            written.clear();
            writeFinished = false;
        }
        writeIndex = 0;
        lastWriteAnswer.clear();
        head.clear();
        mode = Mode::WriteHeaders;
    }

    // The acknowledgement of WRITEBLOCK k (-1: of SETLEN), or its repeat.
    void answerWrite(const QByteArray& answer, int k, bool repeat)
    {
        // Kept before the wait, so that a later RESEND repeats this answer.
        lastWriteAnswer = answer;
        if (waitToAnswer(k, repeat))
            enqueue({answer});
    }

    void refuseWrite()
    {
        {
            std::lock_guard lk(m);
            ++writeErrors;
        }
        // Refusing leaves block mode: the host's next bytes are read as text lines.
        mode = Mode::Text;
        enqueue({makeHeader(kNack, 0, 0)});
    }

    void handleWriteHeader(const QByteArray& h)
    {
        logHeader(h);
        const auto code = static_cast<std::uint8_t>(h[0]);
        const std::uint32_t arg = readLe32(h.constData() + 1);
        switch (code) {
        // SETLEN discards what was written so far and gets a plain ACK; its length argument is not
        // kept.
        case kSetLen: {
            std::lock_guard lk(m);
            written.clear();
        }
            answerWrite(makeHeader(kAck, 0, 0), -1, false);
            break;
        case kWriteBlock:
            // An announced length this large is refused at once, without waiting for data.
            if (arg > kMaxFramedWriteBlock) {
                refuseWrite();
                break;
            }
            writeHeader = h;
            writeDataLen = arg;
            writeData.clear();
            mode = Mode::WriteData;
            // A zero-length block is finished at once, so its CRC must be that of empty data,
            // 0xFFFFFFFF.
            if (arg == 0)
                finishWriteBlock();
            break;
        case kExitBin: {
            std::lock_guard lk(m);
            writeFinished = true;
        }
            logCv.notify_all();
            mode = Mode::Text;
            break;
        case kResend:
            // Repeats the last answer, or a plain ACK when there is none yet; index writeIndex - 1
            // is -1 before the first block, the same as for SETLEN.
            answerWrite(lastWriteAnswer.isEmpty() ? makeHeader(kAck, 0, 0) : lastWriteAnswer,
                        writeIndex - 1, true);
            break;
        default: break; // a READBLOCK means nothing here
        }
    }

    void finishWriteBlock()
    {
        // WriteHeaders is set first, so that refuseWrite's switch to Text has the last word.
        mode = Mode::WriteHeaders;
        const std::uint32_t crc = readLe32(writeHeader.constData() + 5);
        if (writeDataLen > kMaxWriteBlock || simBlockCrc(writeData) != crc) {
            refuseWrite();
            return;
        }
        const int index = writeIndex;
        // A refused block does not advance writeIndex.
        if (index == writeRefuseBlock) {
            refuseWrite(); // e.g. the store is full
            return;
        }
        ++writeIndex;
        bool silent = false;
        {
            std::lock_guard lk(m);
            written.append(writeData.constData(), writeData.size());
            // The silent block is accepted and stored but gets no ACK, so the host has to ask with
            // RESEND.
            if (index == writeSilentBlock && !writeSilentUsed) {
                writeSilentUsed = true;
                silent = true;
            }
        }
        logCv.notify_all();
        const QByteArray ack = makeHeader(kAck, 0, 0);
        if (silent)
            lastWriteAnswer = ack; // kept for the host's RESEND
        else
            answerWrite(ack, index, false);
    }

    // ---------------------------------------------------------------- writer side
    // Sleeps until t; false when the simulator is stopping.
    bool sleepUntil(Clock::time_point t)
    {
        std::unique_lock lk(m);
        // Wakes early when stop is notified; both threads use it to sleep while staying stoppable.
        return !outCv.wait_until(lk, t, [this] { return stop; });
    }

    void writeLoop()
    {
        for (;;) {
            std::vector<QByteArray> item;
            {
                std::unique_lock lk(m);
                // Wakes for stop, for queued answers, or when a repeating pattern is set.
                outCv.wait(lk, [this] { return stop || !out.empty() || !endless.isEmpty(); });
                if (stop)
                    return;
                if (out.empty()) {
                    // The pattern is copied on every pass, so sendEndless or stopEndless take
                    // effect at the next pass.
                    item = {detached(endless)};
                } else {
                    item = std::move(out.front());
                    out.pop_front();
                }
            }
            bool first = true;
            for (const QByteArray& piece : item) {
                if (piece.isEmpty())
                    continue;
                // Each later piece waits until the host has read the earlier ones, so that the
                // pieces of one answer do not merge in the pty.
                if (!first && !waitHostDrained())
                    return;
                first = false;
                if (!writePaced(piece))
                    return;
            }
        }
    }

    // Waits until the host has read everything written so far (or the deadline passes).
    bool waitHostDrained()
    {
        const auto deadline = Clock::now() + kDrainDeadline;
        for (;;) {
            // A zero-time poll on the slave pushes the pty's pending input into its read
            // queue, so FIONREAD below also counts bytes still in flight.
            pollfd p{slaveFd, POLLIN, 0};
            ::poll(&p, 1, 0);
            int waiting = 0;
            // A failing FIONREAD counts as drained.
            if (::ioctl(slaveFd, FIONREAD, &waiting) != 0 || waiting == 0)
                return !stopping.load();
            const auto now = Clock::now();
            if (now >= deadline)
                return !stopping.load();
            if (!sleepUntil(now + std::chrono::milliseconds(1)))
                return false;
        }
    }

    bool writePaced(const QByteArray& bytes)
    {
        qsizetype pos = 0;
        while (pos < bytes.size()) {
            std::uint32_t rate = 0;
            {
                std::lock_guard lk(m);
                rate = byteRate;
            }
            if (rate == 0) {
                // Unpaced output is written in one go, and the pacing slot is reset to now.
                nextSlot = Clock::now();
                return writeAll(bytes.constData() + pos, bytes.size() - pos);
            }
            // Chunks of about 5 ms of wire time.
            const qsizetype chunk =
                std::min<qsizetype>(bytes.size() - pos, std::max<std::uint32_t>(1, rate / 200));
            const auto start = std::max(nextSlot, Clock::now());
            if (!sleepUntil(start))
                return false;
            if (!writeAll(bytes.constData() + pos, chunk))
                return false;
            pos += chunk;
            nextSlot = start
                       + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(double(chunk) / double(rate)));
        }
        return true;
    }

    bool writeAll(const char* p, qsizetype n)
    {
        while (n > 0) {
            if (stopping.load())
                return false;
            const ssize_t w = ::write(masterFd, p, size_t(n));
            if (w > 0) {
                p += w;
                n -= w;
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            // On a hard error the rest of the bytes are dropped, and the loop still reports
            // success.
            if (w < 0 && errno != EAGAIN)
                return true; // nothing sensible to do; drop the rest
            // The host is not reading and the pty is full: wait, but stay stoppable.
            pollfd fds[2] = {{masterFd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            ::poll(fds, 2, 20);
        }
        return true;
    }
};

// Steps run in order: the pty, raw mode, flags, the link, the eventfd, and the threads last, so a
// failure never leaves a thread running.
ControllerSim::ControllerSim() : d(std::make_unique<Impl>())
{
    if (::openpty(&d->masterFd, &d->slaveFd, nullptr, nullptr, nullptr) != 0)
        throwErrno("openpty");
    // Closes whatever is already open, keeping errno from the call that failed so the thrown error
    // reports it.
    auto fail = [this](const char* what) {
        const int e = errno;
        ::close(d->masterFd);
        ::close(d->slaveFd);
        if (d->wakeFd >= 0)
            ::close(d->wakeFd);
        errno = e;
        throwErrno(what);
    };
    termios tio{};
    if (::tcgetattr(d->slaveFd, &tio) != 0)
        fail("tcgetattr");
    ::cfmakeraw(&tio);
    // Raw mode on the slave passes every byte unchanged, with no CR translation and no echo by the
    // terminal itself.
    if (::tcsetattr(d->slaveFd, TCSANOW, &tio) != 0)
        fail("tcsetattr");
    ::fcntl(d->masterFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(d->slaveFd, F_SETFD, FD_CLOEXEC);
    const int flags = ::fcntl(d->masterFd, F_GETFL);
    // A non-blocking master lets reads and writes return EAGAIN instead of blocking the threads.
    if (flags < 0 || ::fcntl(d->masterFd, F_SETFL, flags | O_NONBLOCK) != 0)
        fail("fcntl");
    char name[128] = {};
    if (::ptsname_r(d->masterFd, name, sizeof name) != 0)
        fail("ptsname_r");
    // The host opens the slave through a link of our own, which goes when the controller is
    // unplugged, as a USB serial node does; the pty's own name may be taken by another pty
    // at once.
    char dirTemplate[] = "/tmp/tarvik-sim-XXXXXX";
    if (!::mkdtemp(dirTemplate))
        fail("mkdtemp");
    d->linkDir = dirTemplate;
    const QByteArray node = d->linkDir + "/ttyACM0";
    // fail does not remove the new folder, so it is removed here before fail runs.
    if (::symlink(name, node.constData()) != 0) {
        const int e = errno;
        ::rmdir(d->linkDir.constData());
        errno = e;
        fail("symlink");
    }
    d->port = QString::fromLocal8Bit(node);
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0)
        fail("eventfd");

    // The threads hold a raw Impl pointer; unplug joins them before Impl can be destroyed.
    d->reader = std::thread([impl = d.get()] { impl->readLoop(); });
    d->writer = std::thread([impl = d.get()] { impl->writeLoop(); });
}

ControllerSim::~ControllerSim()
{
    // unplug does nothing if it has already run, so the folder is removed only here.
    unplug();
    ::rmdir(d->linkDir.constData());
}

void ControllerSim::unplug()
{
    {
        std::lock_guard lk(d->m);
        // Only the first call goes on to tear down.
        if (d->unplugged)
            return;
        d->unplugged = true;
        d->stop = true;
    }
    ::unlink(d->port.toLocal8Bit().constData());
    // Sets the lock-free flag, wakes the condition-variable waits, then writes the eventfd so that
    // a thread blocked in poll returns too.
    d->stopping.store(true);
    d->outCv.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(d->wakeFd, &one, sizeof one);
    if (d->reader.joinable())
        d->reader.join();
    if (d->writer.joinable())
        d->writer.join();
    ::close(d->wakeFd);
    ::close(d->masterFd);
    ::close(d->slaveFd);
}

bool ControllerSim::hangUp()
{
    std::lock_guard lk(d->m);
    // TIOCVHANGUP on the slave hangs up the host's open terminal while the pty itself stays open.
    return !d->unplugged && ::ioctl(d->slaveFd, TIOCVHANGUP) == 0;
}

void ControllerSim::sendEndless(const QByteArray& pattern)
{
    {
        std::lock_guard lk(d->m);
        d->endless = detached(pattern);
    }
    d->outCv.notify_all();
}

void ControllerSim::stopEndless()
{
    std::lock_guard lk(d->m);
    // Clearing does not notify the writer, so a repeat already in progress still finishes.
    d->endless.clear();
}

QString ControllerSim::portName() const
{
    return d->port;
}

std::vector<QByteArray> ControllerSim::lines() const
{
    std::lock_guard lk(d->m);
    return detached(d->lines);
}

std::vector<QByteArray> ControllerSim::headers() const
{
    std::lock_guard lk(d->m);
    return detached(d->headers);
}

QByteArray ControllerSim::received() const
{
    std::lock_guard lk(d->m);
    return detached(d->received);
}

void ControllerSim::clearLog()
{
    // Clears only the logs and the request counters; the written data and the write error count
    // stay.
    std::lock_guard lk(d->m);
    d->lines.clear();
    d->headers.clear();
    d->received.clear();
    d->readRequests = 0;
    d->resendRequests = 0;
}

bool ControllerSim::waitForLines(size_t count, std::chrono::milliseconds deadline) const
{
    std::unique_lock lk(d->m);
    // Returns false when the deadline passes before count lines have arrived since the last
    // clearLog.
    return d->logCv.wait_for(lk, deadline, [&] { return d->lines.size() >= count; });
}

bool ControllerSim::waitForHeaders(size_t count, std::chrono::milliseconds deadline) const
{
    std::unique_lock lk(d->m);
    return d->logCv.wait_for(lk, deadline, [&] { return d->headers.size() >= count; });
}

void ControllerSim::sendPieces(const std::vector<QByteArray>& pieces)
{
    // An empty list is not queued.
    if (!pieces.empty())
        d->enqueue(pieces);
}

void ControllerSim::setByteRate(std::uint32_t bytesPerSecond)
{
    std::lock_guard lk(d->m);
    d->byteRate = bytesPerSecond;
}

void ControllerSim::setReceiveByteRate(std::uint32_t bytesPerSecond)
{
    std::lock_guard lk(d->m);
    d->rxByteRate = bytesPerSecond;
}

void ControllerSim::on(const QByteArray& prefix, Responder responder)
{
    std::lock_guard lk(d->m);
    d->responders.push_back({detached(prefix), std::move(responder)});
}

void ControllerSim::onLines(const QByteArray& prefix, const std::vector<QByteArray>& textLines,
                            bool withEnd, const QByteArray& lineEnd)
{
    // Lines {"a","b"} with withEnd and a "\r\n" line end give "a\r\nb\r\n<TXT_END>\r\n", sent as
    // one piece.
    QByteArray text;
    for (const QByteArray& l : textLines)
        text += l + lineEnd;
    if (withEnd)
        text += QByteArray("<TXT_END>") + lineEnd;
    onPieces(prefix, {text});
}

void ControllerSim::onPieces(const QByteArray& prefix, std::vector<QByteArray> pieces)
{
    on(prefix, [pieces = std::move(pieces)](const QByteArray&) {
        Answer a;
        a.pieces = pieces;
        return a;
    });
}

void ControllerSim::setEcho(bool on)
{
    std::lock_guard lk(d->m);
    d->echo = on;
}

void ControllerSim::setBlockFaults(const BlockFaults& faults)
{
    std::lock_guard lk(d->m);
    d->faults = faults;
    // Resetting the used marks lets every one-shot fault fire once more.
    d->used = {};
}

QByteArray ControllerSim::writtenData() const
{
    std::lock_guard lk(d->m);
    return detached(d->written);
}

bool ControllerSim::blockWriteFinished() const
{
    std::lock_guard lk(d->m);
    return d->writeFinished;
}

void ControllerSim::setWriteRefuseBlock(int block)
{
    std::lock_guard lk(d->m);
    d->writeRefuseBlock = block;
}

void ControllerSim::setWriteSilentBlock(int block)
{
    std::lock_guard lk(d->m);
    d->writeSilentBlock = block;
    // Resetting the used mark lets the silent fault fire again.
    d->writeSilentUsed = false;
}

int ControllerSim::writeBlockErrors() const
{
    std::lock_guard lk(d->m);
    return d->writeErrors;
}

int ControllerSim::readRequests() const
{
    std::lock_guard lk(d->m);
    return d->readRequests;
}

int ControllerSim::resendRequests() const
{
    std::lock_guard lk(d->m);
    return d->resendRequests;
}

} // namespace sim
