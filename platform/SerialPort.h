#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// What the link needs of a serial port. Lives on the UI thread: open, close, read, write and
// the receive callback all happen there.
class ISerialPort {
public:
    virtual ~ISerialPort() = default;

    virtual void setPortName(const QString& name) = 0;
    virtual QString portName() const = 0;
    // False with errorString() set when the port cannot be opened.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString errorString() const = 0;
    // Reads at most maxLen bytes of what is waiting; returns at once. -1 on error.
    virtual qint64 read(char* data, qint64 maxLen) = 0;
    // Writes every byte (loops over partial writes). False when the port is closed or fails.
    virtual bool write(const QByteArray& data) = 0;
    // Bytes waiting to be read.
    virtual qint64 bytesWaiting() const = 0;
    // Called on the UI thread with the number of bytes waiting whenever input arrives.
    std::function<void(int count)> onReceive;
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
    qint64 read(char* data, qint64 maxLen) override;
    bool write(const QByteArray& data) override;
    qint64 bytesWaiting() const override;

private:
    void onActivated();

    QString name_;
    QString error_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
