// The controller going away: the command in progress ends at once with the loss, whatever it
// was doing, the rest of its queue is dropped, and the queue ends as every queue does. A port
// that cannot be opened fails the first command with its reason, and nothing more.
#include "tests/common/Pattern.h"
#include "tests/common/WriteFile.h"
#include "tests/link/LinkFixture.h"
#include "tests/sim/SimFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using namespace std::chrono_literals;

using testutil::writeFile;

// How the controller goes: the line hung up as unplugging a USB serial device does, or the
// other side closed (the node then goes away too).
enum class Way { HangUp, Unplug };

struct LossCase {
    const char* name;
    // Starts a queue whose command then waits on the controller; returns once it waits.
    std::function<void(sim::ControllerSim&, sim::SimFiles&, TUSBComm&, const QString& dir)> start;
    TCmd cmd;
};

class LinkLoss : public SimLinkTest,
                 public ::testing::WithParamInterface<std::tuple<LossCase, Way>> {
protected:
    sim::SimFiles store{sim};
    QTemporaryDir dir;
};

TEST_P(LinkLoss, EndsTheRunningCommandAndDropsTheRestOfTheQueue)
{
    const auto& [c, way] = GetParam();
    ASSERT_TRUE(dir.isValid());
    c.start(sim, store, *link, dir.path());
    reports.clear();

    if (way == Way::HangUp) {
        if (!sim.hangUp())
            GTEST_SKIP() << "hanging a tty up needs CAP_SYS_TTY_CONFIG";
    } else {
        sim.unplug();
    }
    // Without the loss no command here would end by itself soon: the terminal never does,
    // the others wait out their time-outs and run the rest of their queues.
    ASSERT_TRUE(waitQueueEnd(3000ms));
    EXPECT_EQ(outcomes(), (Outcomes{{c.cmd, CMDA_CONN_LOST}, {CMD_NOOP, CMDA_CONN_LOST}}));
    EXPECT_EQ(TUSBCommTestPeer::UploadFd(*link), -1);
    // A fetch cut off leaves nothing behind: no target, no temporary file.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter("tone"),
              QStringList{});

    // The next queue finds the line as it is now: the same port after a hang-up (as after
    // the controller is plugged in again), no port at all once it is gone.
    reports.clear();
    sim.clearLog();
    store.addFile("A.WAV", "a");
    ASSERT_EQ(link->EnumFiles(), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());
    if (way == Way::HangUp) {
        EXPECT_EQ(outcomes(), (Outcomes{{CMD_ENUMFILES, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
    } else {
        EXPECT_EQ(outcomes(),
                  (Outcomes{{CMD_ENUMFILES, CMDA_PORT_FAIL}, {CMD_NOOP, CMDA_PORT_FAIL}}));
        EXPECT_EQ(link->PortProblem().port, sim.portName());
        EXPECT_EQ(link->PortProblem().fault, platform::PortFault::Gone);
    }
}

// Each start leaves its command waiting for what the controller will never send.
const LossCase kLossCases[] = {
    {"Login",
     [](sim::ControllerSim& s, sim::SimFiles&, TUSBComm& link, const QString&) {
         ASSERT_EQ(link.EnumBlocks(0), CMDA_OK);
         ASSERT_TRUE(testutil::waitUntil([&] { return !s.lines().empty(); }));
     },
     CMD_LOGIN},
    {"BlockAwaited",
     [](sim::ControllerSim& s, sim::SimFiles&, TUSBComm& link, const QString&) {
         s.on("TU", [](const QByteArray&) {
             sim::ControllerSim::Answer a;
             a.pieces = {"BINT\r"};
             a.startBlockRead = true;
             a.readData = QByteArray(180, '\0');
             return a;
         });
         sim::ControllerSim::BlockFaults faults;
         faults.silentBlock = 0;
         s.setBlockFaults(faults);
         link.StatYears = {"2024"};
         ASSERT_EQ(link.ReadStatPeriod(0), CMDA_OK);
         ASSERT_TRUE(testutil::waitUntil([&] { return s.headers().size() >= 1; }));
     },
     CMD_UPLOADSTAT},
    {"FetchHalfDone",
     [](sim::ControllerSim& s, sim::SimFiles& store, TUSBComm& link, const QString& dir) {
         store.addFile("TONE.WAV", testutil::pattern(300));
         store.setBlockSize(100);
         bool ended = false;
         const TAppNotify record = link.FAppNotify;
         link.FAppNotify = [&](TCmd cmd, quint32 p) {
             ended = ended || cmd == CMD_NOOP;
             record(cmd, p);
         };
         ASSERT_EQ(link.EnumFiles(), CMDA_OK);
         ASSERT_TRUE(testutil::waitUntil([&] { return ended; }));
         link.FAppNotify = record;
         sim::ControllerSim::BlockFaults faults;
         faults.silentBlock = 1;
         s.setBlockFaults(faults);
         s.clearLog();
         ASSERT_EQ(link.UploadFile("TONE.WAV", dir + "/tone.wav"), CMDA_OK);
         ASSERT_TRUE(testutil::waitUntil([&] { return s.headers().size() >= 2; }));
     },
     CMD_UPLOADFIL},
    {"SendAwaitingItsAcknowledgement",
     [](sim::ControllerSim& s, sim::SimFiles&, TUSBComm& link, const QString& dir) {
         ASSERT_TRUE(writeFile(dir + "/send.wav", testutil::pattern(200)));
         s.setWriteSilentBlock(0);
         ASSERT_EQ(link.DownloadFile(dir + "/send.wav"), CMDA_OK);
         ASSERT_TRUE(testutil::waitUntil(
             [&] { return s.headers().size() >= 2; })); // the length, then the first block
     },
     CMD_DOWNLOADFIL},
    {"Terminal",
     [](sim::ControllerSim&, sim::SimFiles&, TUSBComm& link, const QString&) {
         ASSERT_TRUE(startTerminal(link));
     },
     CMD_DIRECT},
};

INSTANTIATE_TEST_SUITE_P(States, LinkLoss,
                         ::testing::Combine(::testing::ValuesIn(kLossCases),
                                            ::testing::Values(Way::HangUp, Way::Unplug)),
                         [](const ::testing::TestParamInfo<LinkLoss::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == Way::HangUp ? "HungUp"
                                                                              : "Unplugged");
                         });

// ---- Each way the port tells the loss -----------------------------------------------------

struct PortLossCase {
    const char* name;
    std::function<void(FakePort&, FakePort::Shared&, TUSBComm&)> lose;
};

TEST(LinkLossPaths, ReadOrWriteFailuresEndTheTerminalWithTheLoss)
{
    const PortLossCase cases[] = {
        {"a read that fails",
         [](FakePort& p, FakePort::Shared& s, TUSBComm&) {
             s.failRead = true;
             p.announce(3);
         }},
        {"a read that finds nothing where bytes were announced",
         [](FakePort& p, FakePort::Shared&, TUSBComm&) { p.announce(3); }},
        {"a typed line that cannot be written",
         [](FakePort&, FakePort::Shared& s, TUSBComm& link) {
             s.failWrite = true;
             link.DirectModeSend("AT\r");
         }},
        {"the port's hang-up", [](FakePort& p, FakePort::Shared&, TUSBComm&) { p.onHangUp(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink f;
        ASSERT_TRUE(startTerminal(f.link));
        c.lose(*f.port, *f.shared, f.link);
        ASSERT_TRUE(f.waitQueueEnd());
        EXPECT_EQ(f.outcomes(),
                  (Outcomes{{CMD_DIRECT, CMDA_CONN_LOST}, {CMD_NOOP, CMDA_CONN_LOST}}));
        // Nothing more goes out to a port that is gone.
        f.shared->failWrite = false;
        f.link.DirectModeSend("ATZ\r");
        EXPECT_EQ(f.shared->written, QByteArray());
    }
}

TEST(LinkLossPaths, AnOpeningTextThatCannotBeWrittenEndsTheConnectQueue)
{
    FakeLink f;
    f.shared->failWrite = true;
    f.link.FPassStr = "1234";
    ASSERT_EQ(f.link.EnumBlocks(0), CMDA_OK);
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.seen, (Outcomes{{CMD_LOGIN, CMDA_CONN_LOST}, {CMD_NOOP, CMDA_CONN_LOST}}));
    EXPECT_EQ(f.shared->opens, 1);
}

// ---- A loss while no command runs ---------------------------------------------------------

// Holds the worker once where it stands between two steps at gap, after (or before) cmd.
// Its state lives as long as the link's hook; going, it lets the worker go on.
class WorkerHold {
public:
    using Gap = TUSBCommTestPeer::Gap;
    WorkerHold(TUSBComm& link, Gap gap, TCmd cmd)
    {
        TUSBCommTestPeer::HoldWorker(link, [s = s_, gap, cmd](Gap at, TCmd running) {
            std::unique_lock lock(s->m);
            if (at != gap || running != cmd || s->held)
                return;
            s->held = true;
            s->cv.wait(lock, [&] { return s->released; });
        });
    }
    ~WorkerHold() { release(); }
    bool held() const
    {
        std::lock_guard lock(s_->m);
        return s_->held && !s_->released;
    }
    void release()
    {
        {
            std::lock_guard lock(s_->m);
            s_->released = true;
        }
        s_->cv.notify_all();
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

TEST(LinkLossBetweenCommands, FailsTheNextCommandAndChangesNothingReported)
{
    using Gap = WorkerHold::Gap;
    const Outcomes loginThenLost{{CMD_LOGIN, CMDA_OK},
                                 {CMD_ENUMMDMCMD, CMDA_CONN_LOST},
                                 {CMD_NOOP, CMDA_CONN_LOST}};
    const Outcomes listed{{CMD_ENUMFILES, CMDA_OK}, {CMD_NOOP, CMDA_OK}};
    const struct {
        const char* name;
        bool connect; // the connect queue; else the file list alone
        Gap gap;
        TCmd cmd;
        Outcomes outcomes;
        QByteArray written;
    } cases[] = {
        {"before the first command starts",
         false,
         Gap::BeforeStart,
         CMD_ENUMFILES,
         {{CMD_ENUMFILES, CMDA_CONN_LOST}, {CMD_NOOP, CMDA_CONN_LOST}},
         ""},
        {"before the next command starts", true, Gap::BeforeStart, CMD_ENUMMDMCMD, loginThenLost,
         "LG\r"},
        {"once a command ended, before its report", true, Gap::Ended, CMD_LOGIN, loginThenLost,
         "LG\r"},
        {"after a command's report", true, Gap::Reported, CMD_LOGIN, loginThenLost, "LG\r"},
        {"once the last command ended", false, Gap::Ended, CMD_ENUMFILES, listed, "LE\r"},
        {"after the last command's report", false, Gap::Reported, CMD_ENUMFILES, listed, "LE\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink f;
        WorkerHold hold(f.link, c.gap, c.cmd);
        ASSERT_EQ(c.connect ? f.link.EnumBlocks(0) : f.link.EnumFiles(), CMDA_OK);
        // Each opening text is answered with the end line, as by a controller with nothing to
        // list; where the worker is held, the controller goes.
        int answered = 0;
        bool lost = false;
        const auto ended = [&] { return !f.seen.empty() && f.seen.back().first == CMD_NOOP; };
        const auto toAnswer = [&] { return int(f.shared->written.count('\r')) > answered; };
        while (!ended()) {
            ASSERT_TRUE(testutil::waitUntil(
                [&] { return ended() || (!lost && hold.held()) || toAnswer(); }));
            if (!lost && hold.held()) {
                f.port->onHangUp();
                lost = true;
                hold.release();
            } else if (toAnswer()) {
                ++answered;
                f.port->deliver("<TXT_END>\r");
            }
        }
        EXPECT_TRUE(lost);
        EXPECT_EQ(f.outcomes(), c.outcomes);
        EXPECT_EQ(f.shared->written, c.written);
    }
}

// ---- A loss found by a write inside a handler ---------------------------------------------

// The write that fails ends the command with the loss, once: nothing of the handler goes on
// after it (no block taken, no file error, no resend timer, no drain of a command ended).
TEST(LinkLossPaths, AWriteThatFailsEndsTheCommandWithTheLossAndNothingRunsOn)
{
    const QByteArray block(100, 'b');
    const QByteArray ack = sim::makeHeader(120, quint32(block.size()), sim::simBlockCrc(block));
    const QByteArray bareAck = sim::makeHeader(120, 0, 0);
    const struct {
        const char* name;
        TCmd cmd;
        // What the controller sends; the port takes no write from the last one on.
        std::vector<QByteArray> answers;
    } cases[] = {
        {"a fetch's first request", CMD_UPLOADFIL, {"BINT\r"}},
        {"a fetch's request after a good block", CMD_UPLOADFIL, {"BINT\r", ack + block}},
        {"a statistics read's request after a good block", CMD_UPLOADSTAT, {"BINT\r", ack + block}},
        {"a send's length", CMD_DOWNLOADFIL, {"BINR\r"}},
        {"a send's block", CMD_DOWNLOADFIL, {"BINR\r", bareAck}},
        {"a send's end", CMD_DOWNLOADFIL, {"BINR\r", bareAck, bareAck}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeLink f;
        TUSBComm& link = f.link;
        switch (c.cmd) {
        case CMD_UPLOADFIL:
            listFile(*link.FilesDS(), "TONE.WAV", 300);
            ASSERT_EQ(link.UploadFile("TONE.WAV", dir.filePath("tone.wav")), CMDA_OK);
            break;
        case CMD_UPLOADSTAT:
            link.StatYears = {"2024"};
            ASSERT_EQ(link.ReadStatPeriod(0), CMDA_OK);
            break;
        default:
            ASSERT_TRUE(writeFile(dir.filePath("send.wav"), testutil::pattern(10)));
            ASSERT_EQ(link.DownloadFile(dir.filePath("send.wav")), CMDA_OK);
            break;
        }
        ASSERT_TRUE(testutil::waitUntil([&] { return f.shared->written.endsWith('\r'); }));
        for (size_t i = 0; i < c.answers.size(); ++i) {
            f.shared->failWrite = i + 1 == c.answers.size();
            f.port->deliver(c.answers[i]);
        }
        EXPECT_EQ(link.LastError(), CMDA_CONN_LOST);
        EXPECT_FALSE(TUSBCommTestPeer::ResendTimerRuns(link));
        EXPECT_FALSE(TUSBCommTestPeer::DrainNeeded(link));
        if (c.cmd == CMD_UPLOADSTAT) {
            EXPECT_EQ(link.StatDS()->recordCount(), 0);
        }
        ASSERT_TRUE(f.waitQueueEnd());
        EXPECT_EQ(f.outcomes(), (Outcomes{{c.cmd, CMDA_CONN_LOST}, {CMD_NOOP, CMDA_CONN_LOST}}));
        // A fetch cut off leaves nothing behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("tone"),
                  QStringList{});
    }
}

// ---- A second program on the same port ----------------------------------------------------

TEST_F(SimLinkTest, ASecondLinkFindsThePortInUseWhileTheFirstHoldsIt)
{
    sim::SimFiles store{sim};
    store.addFile("A.WAV", "a");
    const QString port = sim.portName();
    TUSBComm second(false, [port](QStringList& l, const QString&) { l << port; });
    Outcomes seen;
    second.FAppNotify = [&](TCmd cmd, quint32) { seen.emplace_back(cmd, second.LastError()); };
    const auto runSecond = [&] {
        seen.clear();
        EXPECT_EQ(second.EnumFiles(), CMDA_OK);
        EXPECT_TRUE(
            testutil::waitUntil([&] { return !seen.empty() && seen.back().first == CMD_NOOP; }));
        return seen.front().second;
    };

    // The first holds the port while its terminal runs.
    ASSERT_TRUE(startTerminal(*link));
    EXPECT_EQ(runSecond(), CMDA_PORT_FAIL);
    EXPECT_EQ(second.PortProblem().port, port);
    EXPECT_EQ(second.PortProblem().fault, platform::PortFault::InUse);
    EXPECT_TRUE(sim.lines().empty());

    // Once the first is done, the second gets the port.
    link->DirectModeSet(false);
    ASSERT_TRUE(waitQueueEnd());
    EXPECT_EQ(runSecond(), CMDA_OK);
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"LE"});
}

} // namespace
