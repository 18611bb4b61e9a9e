#pragma once

#include "model/AppFunc.h"
#include "tests/common/ModelPeer.h"
#include "tests/common/Wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <vector>

namespace modeltest {

// One notification as the window sees it.
struct Note {
    TAppMsg msg;
    TAppState state;
    TCmd cmd;
    quint32 progress = 0;
};

// A notification without its count: what a sequence is checked against.
struct Step {
    TAppMsg msg;
    TAppState state;
    TCmd cmd;
    bool operator==(const Step& o) const
    {
        return msg == o.msg && state == o.state && cmd == o.cmd;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Step& s)
{
    static const char* const kMsg[] = {"PROGRESS", "FINISH", "ERROR", "STATE"};
    return os << "{" << (s.msg < 4 ? kMsg[s.msg] : "?") << ", state " << int(s.state) << ", cmd "
              << int(s.cmd) << "}";
}

inline Step progress(TAppState s, TCmd c)
{
    return {APP_MSG_CMDPROGRESS, s, c};
}
inline Step error(TAppState s, TCmd c)
{
    return {APP_MSG_CMDERROR, s, c};
}
inline Step finish(TAppState s)
{
    return {APP_MSG_CMDFINISH, s, CMD_NOOP};
}
inline Step state(TAppState s)
{
    return {APP_MSG_STATE, s, CMD_NOOP};
}

// The 200 ms reports of a running command repeat its end report, as many times as the
// command took; a run of reports of one command counts once, with the kind of its last.
inline std::vector<Step> collapse(const std::vector<Note>& notes)
{
    std::vector<Step> out;
    for (const Note& n : notes) {
        const bool report = n.msg == APP_MSG_CMDPROGRESS || n.msg == APP_MSG_CMDERROR;
        if (report && !out.empty()) {
            Step& last = out.back();
            const bool lastReport = last.msg == APP_MSG_CMDPROGRESS || last.msg == APP_MSG_CMDERROR;
            if (lastReport && last.state == n.state && last.cmd == n.cmd) {
                last.msg = n.msg;
                continue;
            }
        }
        out.push_back({n.msg, n.state, n.cmd});
    }
    return out;
}

// The count of the last report of a command.
inline quint32 lastProgress(const std::vector<Note>& notes, TCmd cmd)
{
    quint32 p = 0;
    for (const Note& n : notes)
        if (n.cmd == cmd && n.msg != APP_MSG_STATE && n.msg != APP_MSG_CMDFINISH)
            p = n.progress;
    return p;
}

// A port search that lists the given names (none when the list is empty).
inline TUSBComm::PortSearch listing(std::shared_ptr<QStringList> names)
{
    return [names](QStringList& list, const QString&) { list = *names; };
}

// A serial port that never opens, as one unplugged: a queue fails at once with CMDA_PORT_FAIL.
class DeadPort : public platform::ISerialPort {
public:
    void setPortName(const QString& name) override { name_ = name; }
    QString portName() const override { return name_; }
    bool open() override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    QString errorString() const override { return QStringLiteral("gone"); }
    int lastError() const override { return ENOENT; }
    qint64 read(char*, qint64) override { return -1; }
    bool write(const QByteArray&) override { return false; }
    qint64 bytesWaiting() const override { return 0; }

private:
    QString name_;
};

// Records every notification of a model.
inline void record(TTarvikConfig& model, std::vector<Note>& notes)
{
    model.FAppFuncNotify = [&notes](TAppMsg m, TAppState s, TCmd c, quint32 p) {
        notes.push_back({m, s, c, p});
    };
}

} // namespace modeltest
