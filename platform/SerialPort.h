#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// Why a serial port cannot be used, in the terms a user can act on.
enum class PortFault : unsigned char {
    None,
    NoAccess, // the user may not open it (on Linux: not in the dialout group)
    InUse,    // another program holds it
    Gone,     // the device is not there (unplugged)
    Failed,   // anything else: the system's error number tells what
};

// The fault an open or lock failing with this errno stands for.
PortFault portFaultOf(int error);

// A port that cannot be used, and why.
struct PortProblem {
    QString port;
    PortFault fault = PortFault::None;
    int error = 0; // the system's error number
};

// What the link needs of a serial port. Lives on the UI thread: open, close, read, write and
// the receive callback all happen there.
class ISerialPort {
public:
    virtual ~ISerialPort() = default;

    virtual void setPortName(const QString& name) = 0;
    virtual QString portName() const = 0;
    // False with errorString() and lastError() set when the port cannot be opened.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString errorString() const = 0;
    // The system's error number of the last failure; 0 when it had none.
    virtual int lastError() const { return 0; }
    // Reads at most maxLen bytes of what is waiting; returns at once. -1 on error.
    virtual qint64 read(char* data, qint64 maxLen) = 0;
    // Writes every byte (loops over partial writes). False when the port is closed or fails.
    virtual bool write(const QByteArray& data) = 0;
    // Bytes waiting to be read.
    virtual qint64 bytesWaiting() const = 0;
    // Called on the UI thread with the number of bytes waiting whenever input arrives.
    std::function<void(int count)> onReceive;
    // Called on the UI thread, once, when the device hung up or failed while open (unplugged):
    // no receive event comes after it, and reads and writes fail.
    std::function<void()> onHangUp;
};

// termios serial port: raw 8N1, no flow control, 921600 baud, held exclusively
// (flock plus TIOCEXCL), receive events from a QSocketNotifier with FIONREAD's count.
class SerialPort final : public QObject, public ISerialPort {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    void setPortName(const QString& name) override;
    QString portName() const override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    QString errorString() const override;
    int lastError() const override;
    qint64 read(char* data, qint64 maxLen) override;
    bool write(const QByteArray& data) override;
    qint64 bytesWaiting() const override;

private:
    void onActivated();

    QString name_;
    QString error_;
    int errno_ = 0;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
