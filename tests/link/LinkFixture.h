#pragma once

#include "link/USBComm.h"
#include "tests/common/LinkPeer.h"
#include "tests/common/Wait.h"
#include "tests/sim/ControllerSim.h"

#include <QElapsedTimer>

#include <cerrno>

#include <deque>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

// The opening texts of the connect queue's commands, in queue order, without their CRs.
inline std::vector<QByteArray> connectLines(const QByteArray& password = {})
{
    return {"LG" + password, "SR3", "SR4", "FE", "TE", "LE", "GE", "SR3", "SR4"};
}

// A port in memory: the test puts bytes in and fires receive events itself.
class FakePort : public platform::ISerialPort {
public:
    struct Shared {
        QByteArray incoming;
        QByteArray written;
        int opens = 0;
        bool failOpen = false;
        int openError = ENOENT; // the system's error of a failed open
        bool failRead = false;  // reads fail, as on a device that went away
        bool failWrite = false;
        bool open = false;
        QString name;
    };
    explicit FakePort(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    void setPortName(const QString& name) override { s_->name = name; }
    QString portName() const override { return s_->name; }
    bool open() override
    {
        ++s_->opens;
        s_->open = !s_->failOpen;
        return s_->open;
    }
    void close() override { s_->open = false; }
    bool isOpen() const override { return s_->open; }
    QString errorString() const override { return s_->failOpen ? "no such port" : QString(); }
    int lastError() const override { return s_->failOpen ? s_->openError : 0; }
    qint64 read(char* data, qint64 maxLen) override
    {
        if (s_->failRead)
            return -1;
        const qint64 n = std::min<qint64>(maxLen, s_->incoming.size());
        std::memcpy(data, s_->incoming.constData(), size_t(n));
        s_->incoming.remove(0, n);
        return n;
    }
    bool write(const QByteArray& data) override
    {
        if (s_->failWrite)
            return false;
        s_->written += data;
        return true;
    }
    qint64 bytesWaiting() const override { return s_->incoming.size(); }

    // A receive event for count bytes that are not there (what a device gone looks like).
    void announce(int count)
    {
        if (onReceive)
            onReceive(count);
    }

    // Delivers bytes as one receive event.
    void deliver(const QByteArray& bytes)
    {
        s_->incoming += bytes;
        // Like a level-triggered notifier: events until everything was read.
        while (onReceive && !s_->incoming.isEmpty())
            onReceive(int(s_->incoming.size()));
    }

private:
    std::shared_ptr<Shared> s_;
};

struct Report {
    TCmd cmd;
    quint32 progress;
    TCmdAnsw lastError;
    qint64 atMs;
};

// Each command's outcome, in queue order.
using Outcomes = std::vector<std::pair<TCmd, TCmdAnsw>>;

// A link on a FakePort (on the given port name) that records each report's command and
// outcome, as they came.
struct FakeLink {
    explicit FakeLink(const QString& portName = QStringLiteral("/dev/ttyACM0"))
        : link(
            false, [portName](QStringList& l, const QString&) { l << portName; }, makePort())
    {
        link.FAppNotify = [this](TCmd cmd, quint32) { seen.emplace_back(cmd, link.LastError()); };
    }
    bool waitQueueEnd()
    {
        return testutil::waitUntil(
            [this] { return !seen.empty() && seen.back().first == CMD_NOOP; });
    }
    // The last outcome of each command in turn: a terminal reports many times while it runs.
    Outcomes outcomes() const
    {
        Outcomes out;
        for (const auto& s : seen)
            if (out.empty() || out.back().first != s.first)
                out.push_back(s);
            else
                out.back().second = s.second;
        return out;
    }

    std::shared_ptr<FakePort::Shared> shared = std::make_shared<FakePort::Shared>();
    FakePort* port = nullptr; // the link's own
    Outcomes seen;            // every report; outlives the link, which reports till it goes
    TUSBComm link;

private:
    std::unique_ptr<FakePort> makePort()
    {
        auto p = std::make_unique<FakePort>(shared);
        port = p.get();
        return p;
    }
};

// A file list of one file, as a listing without a controller would leave it.
inline void listFile(platform::DataTable& files, const QString& name, int size)
{
    if (files.active())
        files.close();
    files.createDataSet();
    files.append();
    files.setFieldValue(FilesCol::FName, name);
    files.setFieldValue(FilesCol::Size, size);
    files.post();
}

// The names in the file list, in its order.
inline QStringList fileNames(platform::DataTable& files)
{
    QStringList names;
    for (files.first(); !files.eof(); files.next())
        names << files.fieldValue(FilesCol::FName).toString();
    return names;
}

// Starts the terminal and waits until the worker runs it.
inline ::testing::AssertionResult startTerminal(TUSBComm& link)
{
    const TCmdAnsw answer = link.DirectModeSet(true);
    if (answer != CMDA_OK)
        return ::testing::AssertionFailure() << "the terminal was refused with " << int(answer);
    if (!testutil::waitUntil([&] { return TUSBCommTestPeer::CurrCmd(link) == CMD_DIRECT; }))
        return ::testing::AssertionFailure() << "the terminal did not start in time";
    return ::testing::AssertionSuccess();
}

// A link on the simulator's pty, recording every report.
class SimLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString port = sim.portName();
        link = std::make_unique<TUSBComm>(false, [port](QStringList& list, const QString&) {
            list << port;
        });
        clock.start();
        link->FAppNotify = [this](TCmd cmd, quint32 progress) {
            reports.push_back({cmd, progress, link->LastError(), clock.elapsed()});
        };
    }
    void TearDown() override { link.reset(); }

    bool waitQueueEnd(std::chrono::milliseconds deadline = std::chrono::milliseconds(8000))
    {
        return testutil::waitUntil(
            [&] { return !reports.empty() && reports.back().cmd == CMD_NOOP; }, deadline);
    }
    // Reports of finished or running commands (the final (CMD_NOOP, 0) excluded).
    std::vector<Report> reportsOf(TCmd cmd) const
    {
        std::vector<Report> out;
        for (const auto& r : reports)
            if (r.cmd == cmd)
                out.push_back(r);
        return out;
    }
    // The last report of each command in queue order (the end-of-command reports).
    std::vector<Report> lastReports() const
    {
        std::vector<Report> out;
        for (size_t i = 0; i < reports.size(); ++i)
            if (i + 1 == reports.size() || reports[i + 1].cmd != reports[i].cmd)
                out.push_back(reports[i]);
        return out;
    }
    // The outcomes of the end-of-command reports, the final one included.
    Outcomes outcomes() const
    {
        Outcomes out;
        for (const Report& r : lastReports())
            out.emplace_back(r.cmd, r.lastError);
        return out;
    }
    // The end report of the first run of cmd (the connect queue lists the descriptors twice).
    Report endOf(TCmd cmd) const
    {
        for (const Report& r : lastReports())
            if (r.cmd == cmd)
                return r;
        ADD_FAILURE() << "no report of command " << int(cmd);
        return {CMD_NOOP, 0, CMDA_UNK, 0};
    }

    // The controller answers each of these commands at once with its end line, as with an
    // empty list. Responders registered later take precedence over these.
    void answerAtOnce(std::initializer_list<const char*> prefixes)
    {
        for (const char* prefix : prefixes)
            sim.onLines(prefix, {});
    }
    // Runs the connect queue, the one request that runs the login, the modem descriptor lists,
    // the field list and the period lists; true when it was accepted and ended in time.
    bool connectQueue(std::chrono::milliseconds deadline = std::chrono::milliseconds(8000))
    {
        reports.clear();
        return link->EnumBlocks(0) == CMDA_OK && waitQueueEnd(deadline);
    }

    sim::ControllerSim sim;
    std::unique_ptr<TUSBComm> link;
    std::vector<Report> reports;
    QElapsedTimer clock;
};
