#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sim {

// A scripted stand-in for the controller on the master side of a pseudo-terminal.
// The link opens portName() (the slave side) like a real port. The simulator runs its own
// thread; every public method is thread-safe.
//
// Host text lines (ended by CR) are matched against responders by prefix; the first match
// answers. In block mode the simulator reads 9-byte headers from the host and answers them
// from the transfer that a responder started.
class ControllerSim {
public:
    ControllerSim();
    ~ControllerSim();
    ControllerSim(const ControllerSim&) = delete;
    ControllerSim& operator=(const ControllerSim&) = delete;

    QString portName() const; // a link to the pty's slave, e.g. /tmp/tarvik-sim-AbC123/ttyACM0

    // ---- What the host sent -------------------------------------------------------------
    // Every text line the host wrote, without its CR, in order.
    std::vector<QByteArray> lines() const;
    // Every block header the host wrote (9 raw bytes each), in order.
    std::vector<QByteArray> headers() const;
    // Every byte the host wrote, in order.
    QByteArray received() const;
    void clearLog();
    bool waitForLines(size_t count,
                      std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) const;
    bool waitForHeaders(size_t count,
                        std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) const;

    // ---- Sending ------------------------------------------------------------------------
    // Writes the pieces in order; each piece after the first is written only once the host
    // has read everything before it, so each piece reaches the host as its own receive event.
    void sendPieces(const std::vector<QByteArray>& pieces);
    void send(const QByteArray& bytes) { sendPieces({bytes}); }
    // Limits the simulator's output to this many bytes per second (0 = unlimited).
    void setByteRate(std::uint32_t bytesPerSecond);
    // Takes the host's bytes no faster than this many per second (0 = at once), as a
    // controller behind a line of that rate would: each read is handled once its bytes
    // would have crossed the line.
    void setReceiveByteRate(std::uint32_t bytesPerSecond);
    // A controller that never stops: once what is queued has gone out, the pattern is written
    // again and again until stopEndless (or the end of the simulator).
    void sendEndless(const QByteArray& pattern);
    void stopEndless();

    // ---- Going away ---------------------------------------------------------------------
    // Hangs the line up as unplugging a USB serial device does (TIOCVHANGUP on the slave);
    // false when the system does not allow it (it needs CAP_SYS_TTY_CONFIG).
    bool hangUp();
    // Unplugs the controller: the simulator stops and closes its side, the port hangs up and
    // its node goes away. What it logged stays readable.
    void unplug();

    // ---- Text answers ---------------------------------------------------------------------
    // What a responder returns: pieces written in order as by sendPieces; an empty answer
    // means silence. startBlockRead/startBlockWrite switch to block mode after the pieces.
    struct Answer {
        std::vector<QByteArray> pieces;
        // Data the controller will send in block mode, split into blocks of blockSize bytes.
        bool startBlockRead = false;
        QByteArray readData;
        int blockSize = 4087;
        // When not empty: the blocks to send, each as it stands (readData is then unused).
        std::vector<QByteArray> readBlocks;
        // The controller receives a file in 64-byte blocks (the host's CMDB_WRITEBLOCK).
        bool startBlockWrite = false;
    };
    using Responder = std::function<Answer(const QByteArray& line)>;
    // Adds a responder for host lines beginning with prefix (case-sensitive). Later
    // registrations take precedence over earlier ones with the same prefix.
    void on(const QByteArray& prefix, Responder responder);
    // Convenience: answer lines beginning with prefix with these pieces, in order.
    void onPieces(const QByteArray& prefix, std::vector<QByteArray> pieces);
    // Convenience: answer lines beginning with prefix with fixed text lines, each followed by
    // lineEnd, then "<TXT_END>" + lineEnd when withEnd is set.
    void onLines(const QByteArray& prefix, const std::vector<QByteArray>& textLines,
                 bool withEnd = true, const QByteArray& lineEnd = "\r");
    // Echo every host line back (modem terminal), with CR.
    void setEcho(bool on);

    // ---- Block mode ---------------------------------------------------------------------
    struct BlockFaults {
        int corruptBlock = -1;    // this block (0-based) goes out once with a wrong CRC
        int silentBlock = -1;     // the first request for this block gets no answer at all
        int badHeaderBlock = -1;  // this block is answered by a header with code 99
        int lostHeaderBlock = -1; // the ACK header of this block is dropped once (data still sent)
        bool nackFirst = false;   // the first READBLOCK is answered with NACK
        int overlongBlock = -1;   // this block goes out once with extra bytes after its data
        bool corruptAlways = false; // corruptBlock never goes out right, resends included
        // corruptBlock's first answer goes out right and its first repeat (the answer to a
        // RESEND) damaged instead.
        bool corruptRepeat = false;
        // The first request for this block is answered lateMs late; meanwhile the controller
        // reads nothing, so a RESEND sent in the wait is answered after it, with the block again.
        // The block after the last is the end (NACK). In a block write, block k is the
        // acknowledgement of the k-th WRITEBLOCK (0-based).
        int lateBlock = -1;
        bool lateRepeat = false; // lateBlock's first repeat is answered late too
        bool lateEvery = false;  // every answer is lateMs late, repeats and the end included
        int lateMs = 250;
        // A late answer to a request goes out only once the host writes again (the resend
        // timer's request), however long that takes: it crosses that request whatever the
        // load does to either side's timers. A host that never asks again ends the read by
        // its own time-out. A late repeat (the answer to a RESEND) stays lateMs late.
        bool lateUntilAsked = false;
    };
    void setBlockFaults(const BlockFaults& faults);
    // Data written by the host in a block write (CMDB_SETLEN .. CMDB_EXITBIN).
    QByteArray writtenData() const;
    bool blockWriteFinished() const;
    // Block-write faults (the late ones are those of setBlockFaults): answer the Nth
    // WRITEBLOCK with silence (0-based; -1 none).
    void setWriteSilentBlock(int block);
    // Block-write fault: answer the Nth WRITEBLOCK (0-based) with NACK, keeping nothing of it.
    void setWriteRefuseBlock(int block);
    // WRITEBLOCKs refused (CRC mismatch or more than 64 bytes); each is answered with
    // CMDB_NACK, which ends the send, and its data are not kept.
    int writeBlockErrors() const;

    // Number of READBLOCK and RESEND headers seen, for assertions.
    int readRequests() const;
    int resendRequests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// CRC of the controller's protocol (same definition as the link's BlockCrc), written
// independently so that the tests check the link against it.
std::uint32_t simBlockCrc(const QByteArray& data);
QByteArray makeHeader(std::uint8_t code, std::uint32_t arg, std::uint32_t crc);

} // namespace sim
