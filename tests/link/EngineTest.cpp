#include "tests/link/LinkFixture.h"

#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(LinkRequests, EverythingIsRefusedWithoutAPort)
{
    TUSBComm link(false, [](QStringList&, const QString&) {});
    EXPECT_TRUE(link.CommPorts().isEmpty());
    EXPECT_EQ(link.EnumBlocks(0), CMDA_NOT_READY);
    EXPECT_EQ(link.EnumFiles(), CMDA_NOT_READY);
    EXPECT_EQ(link.ReadFields(0, 1000), CMDA_NOT_READY);
    EXPECT_EQ(link.SaveFields(0, 1000), CMDA_NOT_READY);
    EXPECT_EQ(link.ReadStatPeriod(0), CMDA_NOT_READY);
    EXPECT_EQ(link.ReadEvtPeriod(0), CMDA_NOT_READY);
    EXPECT_EQ(link.DirectModeSet(true), CMDA_NOT_READY);
    EXPECT_EQ(link.DirectModeSet(false), CMDA_OK);
}

TEST(LinkRequests, RefusedConnectLeavesNoPassword)
{
    TUSBComm link(false, [](QStringList&, const QString&) {});
    link.FPassStr = "1234";
    EXPECT_EQ(link.EnumBlocks(0), CMDA_NOT_READY);
    EXPECT_TRUE(link.FPassStr.isEmpty());
}

TEST(LinkRequests, OwnChecksRefuseWithoutTablesOrPeriods)
{
    auto shared = std::make_shared<FakePort::Shared>();
    TUSBComm link(
        false, [](QStringList& l, const QString&) { l << "/dev/ttyACM0"; },
        std::make_unique<FakePort>(shared));
    EXPECT_EQ(link.ReadFields(0, 1000), CMDA_NOT_READY); // parameter table not made yet
    EXPECT_EQ(link.SaveFields(0, 1000), CMDA_NOT_READY);
    EXPECT_EQ(link.ReadStatPeriod(0), CMDA_NOT_READY);
    EXPECT_EQ(link.ReadStatPeriod(-1), CMDA_NOT_READY);
    EXPECT_EQ(link.ReadEvtPeriod(0), CMDA_NOT_READY);
    EXPECT_EQ(shared->opens, 0);
}

TEST(LinkRequests, StatPeriodMustBeAYear)
{
    auto shared = std::make_shared<FakePort::Shared>();
    TUSBComm link(
        true, [](QStringList& l, const QString&) { l << "/dev/ttyACM0"; },
        std::make_unique<FakePort>(shared));
    link.StatYears = {"2024", "RES", "0", "10000", " 2023"};
    EXPECT_EQ(link.ReadStatPeriod(1), CMDA_WRONGARG);
    EXPECT_EQ(link.ReadStatPeriod(2), CMDA_WRONGARG);
    EXPECT_EQ(link.ReadStatPeriod(3), CMDA_WRONGARG);
    EXPECT_EQ(link.CurrStatPeriod(), QString());
}

TEST(LinkPorts, EnumPortsWithoutPortKeepsCurrentPort)
{
    bool found = true;
    TUSBComm link(false, [&](QStringList& l, const QString&) {
        if (found)
            l << "/dev/ttyACM3"
              << "/dev/ttyACM4";
    });
    EXPECT_EQ(link.CurrPort(), "/dev/ttyACM3");
    found = false;
    link.EnumPorts();
    EXPECT_TRUE(link.CommPorts().isEmpty());
    EXPECT_EQ(link.CurrPort(), "/dev/ttyACM3");
    EXPECT_EQ(link.EnumFiles(), CMDA_NOT_READY);
}

TEST(LinkPorts, EnumPortsKeepsTheCurrentPortWhileItIsListed)
{
    QStringList found{"/dev/ttyACM3", "/dev/ttyACM4"};
    auto shared = std::make_shared<FakePort::Shared>();
    shared->failOpen = true; // the queue ends at once
    TUSBComm link(
        false, [&](QStringList& l, const QString&) { l = found; },
        std::make_unique<FakePort>(shared));
    bool ended = false;
    link.FAppNotify = [&](TCmd cmd, quint32) { ended = ended || cmd == CMD_NOOP; };
    ASSERT_EQ(link.EnumBlocks(1), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return ended; }));
    found = {"/dev/ttyACM2", "/dev/ttyACM4", "/dev/ttyACM3"};
    link.EnumPorts();
    EXPECT_EQ(link.CurrPort(), "/dev/ttyACM4");
    found = {"/dev/ttyACM2", "/dev/ttyACM3"};
    link.EnumPorts();
    EXPECT_EQ(link.CurrPort(), "/dev/ttyACM2");
}

TEST(LinkPorts, UnopenablePortFailsTheFirstCommandWithItsReasonAndEndsTheQueue)
{
    const struct {
        int error;
        platform::PortFault fault;
    } cases[] = {
        {EACCES, platform::PortFault::NoAccess},
        {EWOULDBLOCK, platform::PortFault::InUse},
        {ENOENT, platform::PortFault::Gone},
        {EINVAL, platform::PortFault::Failed},
    };
    for (const auto& c : cases) {
        FakeLink f("/dev/ttyACM9");
        f.shared->failOpen = true;
        f.shared->openError = c.error;
        TUSBComm& link = f.link;
        ASSERT_EQ(link.EnumBlocks(0), CMDA_OK);
        ASSERT_TRUE(f.waitQueueEnd());
        // The login tells it; the rest of the queue would only fail again.
        EXPECT_EQ(f.seen, (Outcomes{{CMD_LOGIN, CMDA_PORT_FAIL}, {CMD_NOOP, CMDA_PORT_FAIL}}));
        EXPECT_EQ(link.PortProblem().port, "/dev/ttyACM9");
        EXPECT_EQ(link.PortProblem().fault, c.fault) << c.error;
        EXPECT_EQ(link.PortProblem().error, c.error);
        EXPECT_EQ(f.shared->opens, 1);
        EXPECT_FALSE(f.shared->open);
    }
}

TEST(LinkLifetime, DestroyingAnIdleLinkNeverOpensThePort)
{
    auto shared = std::make_shared<FakePort::Shared>();
    {
        TUSBComm link(
            false, [](QStringList& l, const QString&) { l << "/dev/ttyACM0"; },
            std::make_unique<FakePort>(shared));
    }
    EXPECT_EQ(shared->opens, 0);
}

TEST_F(SimLinkTest, ConnectQueueRunsEveryCommandThroughTimeouts)
{
    link->FPassStr = "1234";
    ASSERT_EQ(link->EnumBlocks(0), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd(15s));
    const auto ends = lastReports();
    const std::vector<TCmd> expected = {CMD_LOGIN,      CMD_ENUMMDMCMD, CMD_ENUMMDMERR,
                                        CMD_ENUMFIELDS, CMD_ENUMSTAT,   CMD_ENUMFILES,
                                        CMD_ENUMLOGS,   CMD_ENUMMDMCMD, CMD_ENUMMDMERR,
                                        CMD_NOOP};
    ASSERT_EQ(ends.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(ends[i].cmd, expected[i]) << i;
    for (size_t i = 0; i + 1 < ends.size(); ++i)
        EXPECT_EQ(ends[i].lastError, CMDA_TIMEOUT) << i;
    EXPECT_EQ(ends.back().progress, 0u);
    EXPECT_TRUE(link->FPassStr.isEmpty());
    ASSERT_FALSE(sim.lines().empty());
    EXPECT_EQ(sim.lines().front(), QByteArray("LG1234"));
}

TEST_F(SimLinkTest, SilentCommandTimesOutAfter400ms)
{
    link->StatYears = {"2024"};
    ASSERT_EQ(link->ReadStatPeriod(0), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());
    const auto ends = lastReports();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].cmd, CMD_UPLOADSTAT);
    EXPECT_EQ(ends[0].lastError, CMDA_TIMEOUT);
    ASSERT_TRUE(sim.waitForLines(1));
    EXPECT_EQ(sim.lines().front(), QByteArray("TU2024"));
    // Reported 400 ms after its start: the timer runs from the command's start.
    EXPECT_GE(ends[0].atMs, 380);
    EXPECT_LT(ends[0].atMs, 1500);
}

TEST_F(SimLinkTest, FailedCommandIsReportedOnce)
{
    // The 400 ms time-out and the second 200 ms progress tick fall due together: the end
    // of the command must leave no progress report behind that repeats its failure. The
    // connect queue's commands stay unanswered, but for the listing of files, which would
    // wait three seconds.
    answerAtOnce({"LE"});
    ASSERT_TRUE(connectQueue());
    // Each command's run of reports, in queue order.
    std::vector<std::vector<Report>> runs;
    for (const Report& r : reports) {
        if (runs.empty() || runs.back().back().cmd != r.cmd)
            runs.emplace_back();
        runs.back().push_back(r);
    }
    ASSERT_EQ(runs.size(), 10u);
    for (const auto& run : runs) {
        if (run.front().cmd == CMD_ENUMFILES || run.front().cmd == CMD_NOOP)
            continue;
        int failures = 0;
        for (const auto& r : run)
            failures += r.lastError != CMDA_OK;
        EXPECT_EQ(failures, 1) << int(run.front().cmd);
        EXPECT_EQ(run.back().lastError, CMDA_TIMEOUT) << int(run.front().cmd);
    }
}

TEST_F(SimLinkTest, ListThatNeverEndsStopsAtTenThousandLines)
{
    constexpr int kCap = 10000;
    struct Case {
        TCmd cmd;
        QByteArray prefix;
        QByteArray (*line)(int);
        std::function<int()> kept;
        int expected;
    };
    const Case cases[] = {
        {CMD_ENUMSTAT, "TE", [](int i) { return QByteArray::number(i); },
         [&] { return int(link->StatYears.size()); }, kCap},
        {CMD_ENUMLOGS, "GE", [](int i) { return "P" + QByteArray::number(i); },
         [&] { return int(link->EvtPeriods.size()); }, kCap},
        {CMD_ENUMFILES, "LE", [](int i) { return "F" + QByteArray::number(i) + ";1;A"; },
         [&] { return link->FilesDS()->recordCount(); }, kCap},
        {CMD_ENUMFIELDS, "FE", [](int i) { return "1/" + QByteArray::number(i) + ":M\n"; },
         [&] { return link->ParamsDS()->recordCount(); }, kCap},
        {CMD_ENUMMDMCMD, "SR3", [](int i) { return QByteArray::number(i) + ",N"; },
         [&] { return int(TUSBCommTestPeer::MdmCmds(*link).size()); }, 60},
        {CMD_ENUMMDMERR, "SR4", [](int i) { return QByteArray::number(i) + ",N"; },
         [&] { return int(TUSBCommTestPeer::MdmErrs(*link).size()); }, 30},
    };
    // The listing of files has a request of its own; the other lists run in the connect
    // queue, whose commands the controller answers at once but for the one looked at.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        answerAtOnce({"LG", "SR3", "SR4", "FE", "TE", "LE", "GE"});
        // One line more than the cap, and no end line: the controller would go on.
        std::vector<QByteArray> lines;
        for (int i = 0; i <= kCap; ++i)
            lines.push_back(c.line(i));
        sim.onLines(c.prefix, lines, false);
        reports.clear();
        const qint64 requested = clock.elapsed();
        ASSERT_EQ(c.cmd == CMD_ENUMFILES ? link->EnumFiles() : link->EnumBlocks(0), CMDA_OK);
        ASSERT_TRUE(waitQueueEnd(20s));
        const auto ends = lastReports();
        const auto it =
            std::find_if(ends.begin(), ends.end(), [&](const Report& r) { return r.cmd == c.cmd; });
        ASSERT_NE(it, ends.end());
        // The command started when the one before it was reported.
        const qint64 start = it == ends.begin() ? requested : std::prev(it)->atMs;
        EXPECT_EQ(it->lastError, CMDA_LIST_TOO_LONG);
        EXPECT_EQ(c.kept(), c.expected);   // what came before the cap stays
        EXPECT_LT(it->atMs - start, 2500); // at once, not by the time-out
    }
    // Exactly as many lines as the cap, then the end line: an ordinary listing.
    std::vector<QByteArray> lines;
    for (int i = 0; i < kCap; ++i)
        lines.push_back(QByteArray::number(i));
    answerAtOnce({"LG", "SR3", "SR4", "FE", "LE", "GE"});
    sim.onLines("TE", lines, true);
    ASSERT_TRUE(connectQueue(10s));
    EXPECT_EQ(endOf(CMD_ENUMSTAT).lastError, CMDA_OK);
    EXPECT_EQ(endOf(CMD_ENUMSTAT).progress, quint32(kCap));
}

TEST_F(SimLinkTest, FileListingWaitsThreeSeconds)
{
    ASSERT_EQ(link->EnumFiles(), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd(10s));
    const auto ends = lastReports();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].cmd, CMD_ENUMFILES);
    EXPECT_EQ(ends[0].lastError, CMDA_TIMEOUT);
    EXPECT_GE(ends[0].atMs, 2950);
    // A silent listing still reports its progress every 200 ms.
    EXPECT_GE(reportsOf(CMD_ENUMFILES).size(), 10u);
}

TEST_F(SimLinkTest, RequestWhileRunningIsBusy)
{
    ASSERT_TRUE(startTerminal(*link));
    EXPECT_EQ(link->EnumFiles(), CMDA_BUSY);
    EXPECT_EQ(link->EnumBlocks(0), CMDA_BUSY);
    EXPECT_EQ(link->DirectModeSet(true), CMDA_BUSY);
    EXPECT_EQ(link->DirectModeSet(false), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());
}

TEST_F(SimLinkTest, DirectModeReportsEvery200msAndOutlastsSilence)
{
    ASSERT_EQ(link->DirectModeSet(true), CMDA_OK);
    // Six reports take over a second: far past the 400 ms a command may otherwise be silent.
    ASSERT_TRUE(testutil::waitUntil([&] { return reportsOf(CMD_DIRECT).size() >= 6; }));
    for (const auto& r : reportsOf(CMD_DIRECT))
        EXPECT_EQ(r.progress, 0u);
    EXPECT_EQ(TUSBCommTestPeer::CurrCmd(*link), CMD_DIRECT);
    const auto direct = reportsOf(CMD_DIRECT);
    const qint64 span = direct.back().atMs - direct.front().atMs;
    EXPECT_GE(span, 5 * 200 - 50);
    ASSERT_EQ(link->DirectModeSet(false), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());
    EXPECT_EQ(lastReports().back().cmd, CMD_NOOP);
    EXPECT_EQ(lastReports().front().lastError, CMDA_OK);
}

TEST_F(SimLinkTest, DirectModePassesTextBothWays)
{
    sim.setEcho(true);
    QByteArray got;
    link->FAppOnBuff = [&](TCmd cmd, const QString& buff, quint16 len) {
        EXPECT_EQ(cmd, CMD_DIRECT);
        got += buff.left(len - 1).toLatin1();
    };
    ASSERT_TRUE(startTerminal(*link));
    link->DirectModeSend("ATZ\r");
    ASSERT_TRUE(testutil::waitUntil([&] { return got == "ATZ\r"; }));
    sim.sendPieces({"NO CARRIER\r\n", "ab", "c"});
    ASSERT_TRUE(testutil::waitUntil([&] { return got.endsWith("abc"); }));
    EXPECT_EQ(got, QByteArray("ATZ\rNO CARRIER\r\nabc"));
    link->DirectModeSet(false);
    ASSERT_TRUE(waitQueueEnd());
}

TEST_F(SimLinkTest, DirectModeEndsOnTxtEndAndDropsTheRest)
{
    std::vector<QByteArray> pieces;
    link->FAppOnBuff = [&](TCmd, const QString& buff, quint16 len) {
        pieces.push_back(buff.left(len - 1).toLatin1());
    };
    ASSERT_TRUE(startTerminal(*link));
    sim.send("one\r\n<TXT_END>\rlost\r");
    ASSERT_TRUE(waitQueueEnd());
    // "\n<TXT_END>" is the next line: the end mark at its second position ends the mode.
    EXPECT_EQ(pieces, std::vector<QByteArray>{"one\r"});
    EXPECT_EQ(lastReports().front().cmd, CMD_DIRECT);
    EXPECT_EQ(lastReports().front().lastError, CMDA_OK);
}

// A line goes out only while the terminal runs: not before the worker has started it, nor
// once it has been switched off; and the request says whether it went.
TEST(LinkTerminal, ALineIsWrittenOnlyWhileTheTerminalRuns)
{
    FakeLink f;
    ASSERT_EQ(f.link.DirectModeSet(true), CMDA_OK);
    EXPECT_FALSE(f.link.DirectModeSend("ATI\r")); // queued, not running yet
    ASSERT_TRUE(
        testutil::waitUntil([&] { return TUSBCommTestPeer::CurrCmd(f.link) == CMD_DIRECT; }));
    EXPECT_TRUE(f.link.DirectModeSend("AT\r"));
    ASSERT_EQ(f.link.DirectModeSet(false), CMDA_OK);
    EXPECT_FALSE(f.link.DirectModeSend("ATZ\r")); // ended, though its report is still to come
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_FALSE(f.link.DirectModeSend("ATH\r"));
    EXPECT_EQ(f.shared->written, QByteArray("AT\r"));
}

// Switched off in the same turn of the event loop as it was switched on: the terminal never
// runs, and its queue ends as every queue does.
TEST(LinkTerminal, ASwitchOffBeforeTheTerminalRunsDropsIt)
{
    FakeLink f;
    ASSERT_EQ(f.link.DirectModeSet(true), CMDA_OK);
    ASSERT_EQ(f.link.DirectModeSet(false), CMDA_OK);
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.seen, (Outcomes{{CMD_NOOP, CMDA_OK}}));
    // Nothing of it is left to start later; the next terminal runs as usual.
    f.seen.clear();
    ASSERT_TRUE(startTerminal(f.link));
    ASSERT_EQ(f.link.DirectModeSet(false), CMDA_OK);
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.outcomes(), (Outcomes{{CMD_DIRECT, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
}

// The terminal shows whatever the line brings: switched off while the modem talks, it starts
// again at once and hears it, where a protocol command waits for the line to fall quiet.
TEST_F(SimLinkTest, TheTerminalStartsAtOnceOnALineThatStillTalks)
{
    std::vector<qint64> pieceAt;
    link->FAppOnBuff = [&](TCmd, const QString&, quint16) { pieceAt.push_back(clock.elapsed()); };
    ASSERT_TRUE(startTerminal(*link));
    sim.sendEndless("RING\r");
    ASSERT_TRUE(testutil::waitUntil([&] { return !pieceAt.empty(); }));
    ASSERT_EQ(link->DirectModeSet(false), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());

    // The line never falls quiet: a command that waited for it would never start.
    reports.clear();
    ASSERT_TRUE(startTerminal(*link));
    const qint64 running = clock.elapsed();
    ASSERT_TRUE(testutil::waitUntil([&] { return pieceAt.back() > running; }));
    sim.stopEndless();
    ASSERT_EQ(link->DirectModeSet(false), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());
    EXPECT_EQ(outcomes(), (Outcomes{{CMD_DIRECT, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
}

TEST(LinkPorts, PortIndexOutOfRangeUsesFirstPort)
{
    auto shared = std::make_shared<FakePort::Shared>();
    shared->failOpen = true; // each queue ends at once
    TUSBComm link(
        false,
        [](QStringList& l, const QString&) {
            l << "/dev/ttyACM1"
              << "/dev/ttyACM2";
        },
        std::make_unique<FakePort>(shared));
    bool ended = false;
    link.FAppNotify = [&](TCmd cmd, quint32) { ended = ended || cmd == CMD_NOOP; };
    for (qint32 idx : {1, 2, 7, -1}) {
        ended = false;
        ASSERT_EQ(link.EnumBlocks(idx), CMDA_OK);
        const QString expected = idx == 1 ? "/dev/ttyACM2" : "/dev/ttyACM1";
        EXPECT_EQ(link.CurrPort(), expected) << idx;
        ASSERT_TRUE(testutil::waitUntil([&] { return ended; }));
        EXPECT_EQ(shared->name, expected) << idx; // the port the worker opened
    }
}

TEST_F(SimLinkTest, DiscoveryDuringACommandIsToldOfTheOwnPort)
{
    QString ownSeen = "unset";
    const QString port = sim.portName();
    link = std::make_unique<TUSBComm>(false, [&, port](QStringList& list, const QString& own) {
        ownSeen = own;
        list << port;
    });
    link->FAppNotify = [this](TCmd cmd, quint32 progress) {
        reports.push_back({cmd, progress, link->LastError(), clock.elapsed()});
    };
    EXPECT_EQ(ownSeen, QString());
    ASSERT_TRUE(startTerminal(*link));
    link->EnumPorts();
    EXPECT_EQ(ownSeen, port);
    EXPECT_EQ(link->CommPorts(), QStringList{port});
    link->DirectModeSet(false);
    ASSERT_TRUE(waitQueueEnd());
}

TEST_F(SimLinkTest, NewQueueFromInsideTheFinalReport)
{
    int queues = 0;
    link->FAppNotify = [&](TCmd cmd, quint32 progress) {
        reports.push_back({cmd, progress, link->LastError(), clock.elapsed()});
        if (cmd == CMD_NOOP && ++queues == 1) {
            EXPECT_EQ(link->EnumFiles(), CMDA_OK);
        }
    };
    sim.onLines("TU", {"Period not found"});
    sim.onLines("LE", {});
    link->StatYears = {"2024"};
    ASSERT_EQ(link->ReadStatPeriod(0), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return queues == 2; }, 10s));
    const auto ends = lastReports();
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(ends[0].cmd, CMD_UPLOADSTAT);
    EXPECT_EQ(ends[2].cmd, CMD_ENUMFILES);
}

TEST_F(SimLinkTest, DestroyWhileACommandRunsDoesNotHang)
{
    ASSERT_TRUE(startTerminal(*link));
    link.reset(); // must return: the fixture's deadline is the test time-out
    SUCCEED();
}

TEST_F(SimLinkTest, DestroyWhileTheWorkerWaitsOnAHandOverDoesNotHang)
{
    ASSERT_TRUE(startTerminal(*link));
    // From here the UI thread serves no events: the worker, woken by the end of the command,
    // hands its next step over and waits for it.
    ASSERT_EQ(link->DirectModeSet(false), CMDA_OK);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!TUSBCommTestPeer::WorkerWaitsOnHandOver(*link)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(TUSBCommTestPeer::WorkerWaitsOnHandOver(*link));

    // A hang here would stop the suite; the watchdog fails the test instead.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 10s, [&] { return done; })) {
            std::fprintf(stderr, "destroying the link hung\n");
            std::abort();
        }
    });
    link.reset();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    // The step the worker waited for never ran: nothing was reported after the command.
    EXPECT_TRUE(reportsOf(CMD_NOOP).empty());
}

} // namespace
