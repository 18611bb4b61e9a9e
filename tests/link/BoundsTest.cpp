// A controller that does not stop: every command has a bound it cannot outlive, and what the
// controller still sends after a command ended early never reaches the next one.
#include "tests/link/LinkFixture.h"

#include <atomic>
#include <functional>

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

class LinkBounds : public SimLinkTest {
protected:
    // Lists the controller's files, to the queue's end.
    void listFiles()
    {
        reports.clear();
        ASSERT_EQ(link->EnumFiles(), CMDA_OK);
        ASSERT_TRUE(waitQueueEnd(20s));
    }

    // The fetch (cmd, "TU" or "GU") opens a block read of these blocks.
    void blocks(const QByteArray& cmd, std::vector<QByteArray> readBlocks)
    {
        sim.on(cmd, [readBlocks = std::move(readBlocks)](const QByteArray&) {
            sim::ControllerSim::Answer a;
            a.pieces = {"BINT\r"};
            a.startBlockRead = true;
            a.readBlocks = readBlocks;
            return a;
        });
    }
};

// Records of a read, cut into blocks as the controller cuts them.
std::vector<QByteArray> recordBlocks(int records, int recordSize)
{
    const int perBlock = 4087 / recordSize;
    std::vector<QByteArray> out;
    for (int left = records; left > 0; left -= perBlock)
        out.push_back(QByteArray(std::min(left, perBlock) * recordSize, '\x01'));
    return out;
}

// A journal period: the store's header, then the events.
std::vector<QByteArray> journal(int events)
{
    std::vector<QByteArray> out{QByteArray(346, '\0')};
    for (QByteArray& b : recordBlocks(events, 14))
        out.push_back(std::move(b));
    return out;
}

TEST_F(LinkBounds, ReadsEndAtTheirBoundsKeepingWhatCameBefore)
{
    const struct {
        const char* name;
        TCmd cmd;
        std::vector<QByteArray> blocks;
        TCmdAnsw outcome;
        int rows;
        bool underThreadSanitizer = true;
        // A row a line, as the table reads.
        // clang-format off
    } cases[] = {
        // A statistics period holds no more days than a 16-bit Day can number.
        {"statistics, one row too many", CMD_UPLOADSTAT, recordBlocks(65537, 18), CMDA_TOO_MANY_ROWS, 65536},
        {"statistics, as many rows as there can be", CMD_UPLOADSTAT, recordBlocks(65536, 18), CMDA_OK, 65536},
        // A journal period far longer than any controller keeps, after its store's header.
        // Under ThreadSanitizer its 900 blocks take 15 to 25 s, and the tool's own pauses as
        // the table grows (a quarter of a second at a time) reach the controller's 400 ms of
        // silence. The cap is kept on one thread; the other builds check it.
        {"journal, one row too many", CMD_UPLOADLOG, journal(262145), CMDA_TOO_MANY_ROWS, 262144, false},
        // Blocks that bring nothing, however many the controller sends.
        {"empty blocks", CMD_UPLOADSTAT, std::vector<QByteArray>(40, QByteArray()), CMDA_EMPTY_BLOCKS, 0},
        {"blocks shorter than a record", CMD_UPLOADSTAT, std::vector<QByteArray>(40, QByteArray(17, 'x')),
         CMDA_EMPTY_BLOCKS, 0},
        // A block the protocol cannot carry, which the buffer could never hold whole.
        {"a block longer than the buffer", CMD_UPLOADSTAT, {QByteArray(5000, 'x')}, CMDA_BADHEADER, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (kThreadSanitizer && !c.underThreadSanitizer)
            continue;
        blocks(c.cmd == CMD_UPLOADSTAT ? "TU" : "GU", c.blocks);
        if (c.cmd == CMD_UPLOADSTAT) {
            link->StatYears = {"2024"};
            ASSERT_EQ(link->ReadStatPeriod(0), CMDA_OK);
        } else {
            link->EvtPeriods = {"J2024"};
            ASSERT_EQ(link->ReadEvtPeriod(0), CMDA_OK);
        }
        ASSERT_TRUE(waitQueueEnd(100s));
        EXPECT_EQ(outcomes(), (Outcomes{{c.cmd, c.outcome}, {CMD_NOOP, c.outcome}}));
        const platform::DataTable& table =
            c.cmd == CMD_UPLOADSTAT ? *link->StatDS() : *link->EvtsDS();
        EXPECT_EQ(table.recordCount(), c.rows);
        reports.clear();
    }
}

TEST_F(LinkBounds, ATextAnswerWithoutAnEndEndsAtItsBound)
{
    // Without a line end no line ever completes; each chunk would restart the time-out.
    sim.on("LE", [this](const QByteArray&) {
        sim.sendEndless(QByteArray(4096, 'x'));
        return sim::ControllerSim::Answer{};
    });
    listFiles();
    sim.stopEndless();
    EXPECT_EQ(outcomes(),
              (Outcomes{{CMD_ENUMFILES, CMDA_TEXT_TOO_LONG}, {CMD_NOOP, CMDA_TEXT_TOO_LONG}}));
    EXPECT_EQ(link->FilesDS()->recordCount(), 0);
}

TEST_F(LinkBounds, LeftoversOfAListingCutOffNeverReachTheNextCommand)
{
    // The first listing is far longer than any controller's: cut off at its bound, while
    // the rest is still coming. The next listing, a queue later, is a short one.
    std::atomic<int> listings{0};
    sim.on("LE", [&listings](const QByteArray&) {
        QByteArray text;
        if (listings++ == 0) {
            for (int i = 0; i < 30001; ++i)
                text += "LONG" + QByteArray::number(i) + ";1;A\r";
        } else {
            text = "A;1;x\rB;2;x\rC;3;x\r";
        }
        sim::ControllerSim::Answer a;
        a.pieces = {text + "<TXT_END>\r"};
        return a;
    });
    listFiles();
    EXPECT_EQ(outcomes(),
              (Outcomes{{CMD_ENUMFILES, CMDA_LIST_TOO_LONG}, {CMD_NOOP, CMDA_LIST_TOO_LONG}}));
    EXPECT_EQ(link->FilesDS()->recordCount(), 10000);

    listFiles();
    EXPECT_EQ(outcomes(), (Outcomes{{CMD_ENUMFILES, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
    EXPECT_EQ(fileNames(*link->FilesDS()), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(listings, 2);
}

TEST_F(LinkBounds, ALineThatNeverGoesQuietFailsTheNextCommandAtTheDrainBoundAndEndsTheQueue)
{
    // The connect queue: what comes before the period list is answered at once.
    answerAtOnce({"LG", "SR3", "SR4", "FE"});
    sim.on("TE", [this](const QByteArray&) {
        sim.sendEndless("2024\r");
        return sim::ControllerSim::Answer{};
    });
    const bool ended = connectQueue(20s);
    sim.stopEndless();
    ASSERT_TRUE(ended);
    // The period list passes its bound; the line never goes quiet for the file list, which is
    // never asked for, and nothing more is. The queue's end says why.
    EXPECT_EQ(outcomes(), (Outcomes{{CMD_LOGIN, CMDA_OK},
                                    {CMD_ENUMMDMCMD, CMDA_OK},
                                    {CMD_ENUMMDMERR, CMDA_OK},
                                    {CMD_ENUMFIELDS, CMDA_OK},
                                    {CMD_ENUMSTAT, CMDA_LIST_TOO_LONG},
                                    {CMD_ENUMFILES, CMDA_NOT_QUIET},
                                    {CMD_NOOP, CMDA_NOT_QUIET}}));
    EXPECT_EQ(link->StatYears.size(), 10000);
    EXPECT_EQ(sim.lines(), (std::vector<QByteArray>{"LG", "SR3", "SR4", "FE", "TE"}));
    const qint64 waited =
        reportsOf(CMD_ENUMFILES).back().atMs - reportsOf(CMD_ENUMSTAT).back().atMs;
    EXPECT_GE(waited, 2950);
    EXPECT_LT(waited, 6000);
}

TEST_F(LinkBounds, AfterACommandCutOffTheNextWaitsForTheLineToGoQuiet)
{
    // A terminal ended while the modem still talks: the next command goes out once the line
    // has been quiet for the inactivity time, and hears only its own answer. What the modem
    // says would be a file list's line, so a file list that heard it would show it.
    int pieces = 0;
    link->FAppOnBuff = [&](TCmd, const QString&, quint16) { ++pieces; };
    ASSERT_TRUE(startTerminal(*link));
    sim.sendEndless("RING;1;x\r");
    ASSERT_TRUE(testutil::waitUntil([&] { return pieces > 0; }));
    link->DirectModeSet(false);
    ASSERT_TRUE(waitQueueEnd());

    sim.onLines("LE", {"A;2023;x", "B;2024;x"});
    reports.clear();
    ASSERT_EQ(link->EnumFiles(), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return TUSBCommTestPeer::PortOpen(*link); }));
    sim.stopEndless();
    const qint64 stopped = clock.elapsed();
    ASSERT_TRUE(waitQueueEnd());
    EXPECT_EQ(outcomes(), (Outcomes{{CMD_ENUMFILES, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
    EXPECT_EQ(fileNames(*link->FilesDS()), (QStringList{"A", "B"}));
    EXPECT_GE(reportsOf(CMD_ENUMFILES).back().atMs - stopped, 390);
}

} // namespace
