// Answers that come late, twice, damaged or not at all. The controller numbers no blocks and
// answers every request in order, so a late answer and the answer to the resend timer's
// request both come: each block (each acknowledgement of a send) is taken once, identical
// blocks of content are all kept, and nothing owed reaches the next command.
#include "tests/common/Pattern.h"
#include "tests/common/WriteFile.h"
#include "tests/link/LinkFixture.h"
#include "tests/sim/SimPeriods.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace std::chrono_literals;
using sim::SimPeriods;
using Faults = sim::ControllerSim::BlockFaults;

enum class Transfer { Statistics, Journal, Fetch, Send };

constexpr int kEmpty = -1; // a block of no bytes

// Block i of a transfer, each unlike the others. A journal's block 0 is the store's header;
// a send goes out in 64-byte blocks.
QByteArray unit(Transfer t, int i)
{
    QByteArray b;
    if (i == kEmpty)
        return b;
    switch (t) {
    case Transfer::Statistics:
        for (int d = 2 * i + 1; d <= 2 * i + 2; ++d) {
            SimPeriods::Day day;
            day.day = std::uint16_t(d);
            day.counters = {std::uint16_t(d), 0, 0, 0};
            b += SimPeriods::statRecord(day);
        }
        return b;
    case Transfer::Journal:
        if (i == 0) {
            SimPeriods::Header h;
            h.recTop = 7;
            return SimPeriods::headerBytes(h);
        }
        for (int id = 2 * i - 1; id <= 2 * i; ++id) {
            SimPeriods::Event e;
            e.recId = std::uint32_t(id);
            e.stamp = std::uint32_t(id) * 86400u;
            b += SimPeriods::evtRecord(e);
        }
        return b;
    case Transfer::Fetch: return testutil::pattern(100, i + 1);
    case Transfer::Send: return testutil::pattern(64, i + 1);
    }
    return b;
}

// What the link keeps of block i, in the form stored() reads it back.
QByteArray kept(Transfer t, int i)
{
    QByteArray s;
    if (i == kEmpty)
        return s;
    switch (t) {
    case Transfer::Statistics:
        for (int d = 2 * i + 1; d <= 2 * i + 2; ++d)
            s += QByteArray::number(d) + ',';
        return s;
    case Transfer::Journal:
        if (i == 0)
            return "H7;";
        for (int id = 2 * i - 1; id <= 2 * i; ++id)
            s += QByteArray::number(id) + ',';
        return s;
    case Transfer::Fetch:
    case Transfer::Send: return unit(t, i);
    }
    return s;
}

// What a read kept, read back from its table or file, in the form kept() gives.
QByteArray stored(Transfer t, TUSBComm& link, const QString& target)
{
    QByteArray s;
    switch (t) {
    case Transfer::Statistics: {
        platform::DataTable& table = *link.StatDS();
        for (table.first(); !table.eof(); table.next())
            s += QByteArray::number(table.fieldValue(StatCol::Ch1).toInt()) + ',';
        return s;
    }
    case Transfer::Journal: {
        s = "H" + QByteArray::number(link.EvtHeader().RecTop) + ";";
        platform::DataTable& table = *link.EvtsDS();
        for (table.first(); !table.eof(); table.next())
            s += QByteArray::number(table.fieldValue(EvtCol::RecID).toUInt()) + ',';
        return s;
    }
    case Transfer::Fetch:
    case Transfer::Send: {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    }
    return s;
}

TCmd commandOf(Transfer t)
{
    switch (t) {
    case Transfer::Statistics: return CMD_UPLOADSTAT;
    case Transfer::Journal: return CMD_UPLOADLOG;
    case Transfer::Fetch: return CMD_UPLOADFIL;
    case Transfer::Send: return CMD_DOWNLOADFIL;
    }
    return CMD_NOOP;
}

QByteArray acknowledged(const QByteArray& block)
{
    return sim::makeHeader(120, quint32(block.size()), sim::simBlockCrc(block)) + block;
}

class LateAnswers : public SimLinkTest, public ::testing::WithParamInterface<Transfer> {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        sim.on("LD", [](const QByteArray&) {
            sim::ControllerSim::Answer a;
            a.pieces = {"BINR\r"};
            a.startBlockWrite = true;
            return a;
        });
    }

    // Runs the transfer of these blocks to its end: its outcome.
    TCmdAnsw transfer(Transfer t, const std::vector<QByteArray>& blocks)
    {
        QByteArray whole;
        for (const QByteArray& b : blocks)
            whole += b;
        const QByteArray opening = t == Transfer::Statistics ? "TU"
                                   : t == Transfer::Journal  ? "GU"
                                                             : "LU";
        sim.on(opening, [blocks](const QByteArray&) {
            sim::ControllerSim::Answer a;
            a.pieces = {"BINT\r"};
            a.startBlockRead = true;
            a.readBlocks = blocks;
            return a;
        });
        TCmdAnsw accepted = CMDA_UNK;
        switch (t) {
        case Transfer::Statistics:
            link->StatYears = {"2024"};
            accepted = link->ReadStatPeriod(0);
            break;
        case Transfer::Journal:
            link->EvtPeriods = {"J"};
            accepted = link->ReadEvtPeriod(0);
            break;
        case Transfer::Fetch:
            // Listed with the size of what it sends.
            if (!list("TONE.WAV;" + QByteArray::number(whole.size()) + ";A"))
                return CMDA_UNK;
            accepted = link->UploadFile("TONE.WAV", target());
            break;
        case Transfer::Send:
            if (!list("OTHER.WAV;1;A") || !testutil::writeFile(target(), whole))
                return CMDA_UNK;
            accepted = link->DownloadFile(target());
            break;
        }
        reports.clear();
        if (accepted != CMDA_OK || !waitQueueEnd(15s))
            return CMDA_UNK;
        return outcomes().front().second;
    }

    // Lists the controller's files as this one line; true when the listing took it.
    bool list(const QByteArray& line)
    {
        sim.onLines("LE", {line});
        reports.clear();
        return link->EnumFiles() == CMDA_OK && waitQueueEnd()
               && outcomes().front().second == CMDA_OK && link->FilesDS()->recordCount() == 1;
    }

    QString target() const { return dir.filePath("tone.wav"); }

    QTemporaryDir dir;
};

// Each case is run for every transfer it applies to: a send's acknowledgements carry no
// data, so damaged, empty and overlong answers are the reads' alone.
TEST_P(LateAnswers, EveryBlockIsTakenOnceAndNothingOwedReachesTheNextCommand)
{
    constexpr int kOnePerAnswer = -1;
    constexpr int kOnePerLaterAnswer = -2;
    const struct {
        const char* name;
        std::vector<int> blocks; // by unit: a unit twice is two identical blocks
        Faults faults;
        int silent = -1; // the request for this block gets no answer
        bool sends = true;
        int resends = 1; // the resends it costs
    } cases[] = {
        {"late first block", {0, 1, 2, 3}, {.lateBlock = 0}},
        {"late middle block", {0, 1, 2, 3}, {.lateBlock = 1}},
        {"late last block", {0, 1, 2, 3}, {.lateBlock = 3}},
        {"late block, its repeat late too", {0, 1, 2, 3}, {.lateBlock = 1, .lateRepeat = true}},
        {"every answer late", {0, 1, 2, 3}, {.lateEvery = true}, -1, true, kOnePerAnswer},
        {"late block, its repeat damaged",
         {0, 1, 2},
         {.corruptBlock = 1, .corruptRepeat = true, .lateBlock = 1},
         -1,
         false},
        {"late damaged block, a resend owed",
         {0, 1, 2, 3},
         {.corruptBlock = 1, .lateBlock = 1},
         -1,
         false},
        // The request gets no answer; the resend brings the block. For a send, whose
        // acknowledgements cannot be told apart, the count then stays a request ahead and
        // each later acknowledgement waits for a resend; the file still goes out in order.
        {"first request unanswered", {0, 1, 2, 3}, {}, 0, true, kOnePerLaterAnswer},
        {"later request unanswered", {0, 1, 2, 3}, {}, 2, true, kOnePerLaterAnswer},
        {"late block equal to the one before", {0, 1, 1, 2}, {.lateBlock = 2}},
        {"late block, the next equal to it", {0, 1, 1, 2}, {.lateBlock = 1}},
        // The controller answers the resend only: the identical block after it is taken for
        // the owed answer, dropped, and asked for again when the resend timer runs out.
        {"unanswered request, the next block equal", {0, 1, 1, 2}, {}, 1, false, 2},
        {"damaged block, the next equal", {0, 1, 1, 2}, {.corruptBlock = 1}, -1, false},
        {"empty block, then a late one", {0, kEmpty, 1, 2}, {.lateBlock = 2}, -1, false},
        {"late end, a resend owed", {0, 1, 2}, {.lateBlock = 3}},
        {"late overlong block", {0, 1, 2}, {.overlongBlock = 1, .lateBlock = 1}, -1, false, 2},
    };
    const Transfer t = GetParam();
    for (const auto& c : cases) {
        if (t == Transfer::Send && !c.sends)
            continue;
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> blocks;
        QByteArray expected;
        for (int i : c.blocks) {
            blocks.push_back(unit(t, i));
            expected += kept(t, i);
        }
        const int n = int(blocks.size());
        Faults faults = c.faults;
        // Late past the resend timer, however busy the machine: a late answer goes out once
        // the timer's request has come, before the 400 ms of silence that end a command.
        faults.lateUntilAsked = true;
        faults.lateMs = 300;
        if (t == Transfer::Send) {
            // The end of a send is the last block's acknowledgement.
            if (faults.lateBlock == n)
                faults.lateBlock = n - 1;
            sim.setWriteSilentBlock(c.silent);
        } else {
            faults.silentBlock = c.silent;
        }
        sim.setBlockFaults(faults);
        sim.clearLog();

        EXPECT_EQ(transfer(t, blocks), CMDA_OK);
        if (t == Transfer::Send) {
            EXPECT_TRUE(sim.writtenData() == stored(t, *link, target()));
        } else {
            EXPECT_EQ(stored(t, *link, target()), expected);
        }
        // Counted once: rows, or the whole file in percent, and never more on the way.
        const quint32 records =
            t == Transfer::Fetch || t == Transfer::Send ? 100u : quint32(expected.count(',') + 0);
        const auto progress = reportsOf(commandOf(t));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().progress, records);
        for (const Report& r : progress)
            EXPECT_LE(r.progress, records);

        // What the requests still owed bring is drained: the next command reads its own.
        EXPECT_TRUE(list("NEXT.WAV;5;A"));
        if (t == Transfer::Send) {
            EXPECT_TRUE(sim.blockWriteFinished()); // its end came before the listing
        }
        // Each block asked for (or sent) once; the end of a read is asked for once more. Counted
        // once the listing has come: the simulator has then read all the transfer wrote.
        int blockRequests = 0;
        for (const QByteArray& h : sim.headers())
            blockRequests += quint8(h[0]) == (t == Transfer::Send ? 100 : 110);
        EXPECT_EQ(blockRequests, t == Transfer::Send ? n : n + 1);
        const int resends = c.resends == kOnePerAnswer ? n + 1
                            : c.resends == kOnePerLaterAnswer
                                ? (t == Transfer::Send ? n - c.silent : 1)
                                : c.resends;
        EXPECT_EQ(sim.resendRequests(), resends);
    }
    sim.setWriteSilentBlock(-1);
}

INSTANTIATE_TEST_SUITE_P(Transfers, LateAnswers,
                         ::testing::Values(Transfer::Statistics, Transfer::Journal, Transfer::Fetch,
                                           Transfer::Send),
                         [](const auto& info) {
                             switch (info.param) {
                             case Transfer::Statistics: return std::string("Statistics");
                             case Transfer::Journal: return std::string("Journal");
                             case Transfer::Fetch: return std::string("Fetch");
                             case Transfer::Send: return std::string("Send");
                             }
                             return std::string();
                         });

QByteArray readRequest()
{
    return sim::makeHeader(110, 0, 0);
}
QByteArray resendRequest()
{
    return sim::makeHeader(130, 0, 0);
}

// A statistics read on a fake port whose first block is late: its request and the resend
// timer's both wait for an answer.
::testing::AssertionResult lateFirstBlock(FakeLink& f)
{
    f.link.StatYears = {"2024"};
    if (f.link.ReadStatPeriod(0) != CMDA_OK
        || !testutil::waitUntil([&] { return f.shared->written == "TU2024\r"; }))
        return ::testing::AssertionFailure() << "the period was not asked for";
    f.port->deliver("BINT\r");
    if (!testutil::waitUntil(
            [&] { return f.shared->written.endsWith(readRequest() + resendRequest()); }))
        return ::testing::AssertionFailure() << "the block was not asked for again";
    return ::testing::AssertionSuccess();
}

// The late block, its repeat and the start of the next block in one receive event: the
// announced lengths tell them apart.
TEST(LateBlockRunTogether, TheRepeatIsDroppedAndTheNextBlockTaken)
{
    FakeLink f;
    ASSERT_TRUE(lateFirstBlock(f));
    const QByteArray R = readRequest(), S = resendRequest();
    const QByteArray first = acknowledged(unit(Transfer::Statistics, 0));
    const QByteArray next = acknowledged(unit(Transfer::Statistics, 1));
    f.port->deliver(first + first + next.left(20));
    f.port->deliver(next.mid(20));
    f.port->deliver(sim::makeHeader(125, 0, 0));
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.outcomes(), (Outcomes{{CMD_UPLOADSTAT, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
    EXPECT_EQ(stored(Transfer::Statistics, f.link, {}), "1,2,3,4,");
    EXPECT_EQ(f.shared->written, "TU2024\r" + R + S + R + R);
}

// A late block of the largest size arrives in two reads, its repeat right behind it: what
// does not fit the block buffer waits in the port, and nothing of the repeat is lost.
TEST(LateBlockRunTogether, NothingReceivedIsDroppedForWantOfRoom)
{
    FakeLink f;
    ASSERT_TRUE(lateFirstBlock(f));
    const QByteArray R = readRequest(), S = resendRequest();
    QByteArray largest; // 227 days and one byte: 4087 bytes
    for (int d = 1; d <= 227; ++d) {
        SimPeriods::Day day;
        day.day = std::uint16_t(d);
        day.counters = {std::uint16_t(d), 0, 0, 0};
        largest += SimPeriods::statRecord(day);
    }
    largest += '\0';
    ASSERT_EQ(largest.size(), 4087);
    const QByteArray first = acknowledged(largest);
    f.port->deliver(first.left(1000));
    f.port->deliver(first.mid(1000) + first + sim::makeHeader(125, 0, 0));
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.outcomes(), (Outcomes{{CMD_UPLOADSTAT, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
    EXPECT_EQ(f.link.StatDS()->recordCount(), 227);
    EXPECT_EQ(f.shared->written, "TU2024\r" + R + S + R);
}

// A send whose first acknowledgement comes late, together with the answer to the resend
// timer's request: the second copy sends nothing, each block waits for the acknowledgement of
// the one before, and CMDB_EXITBIN for the last one's.
TEST(LateAcknowledgement, SendsNoBlockEarlyAndEndsOnlyOnceEveryBlockIsAcknowledged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("tone.wav");
    const QByteArray data = testutil::pattern(128);
    ASSERT_TRUE(testutil::writeFile(file, data));
    FakeLink f;
    ASSERT_EQ(f.link.DownloadFile(file), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return f.shared->written == "LDtone.wav\r"; }));
    f.port->deliver("BINR\r");
    const QByteArray setLen = sim::makeHeader(105, 128, 0), S = resendRequest();
    ASSERT_TRUE(testutil::waitUntil([&] { return f.shared->written.endsWith(setLen + S); }));
    const QByteArray ack = sim::makeHeader(120, 0, 0);
    auto block = [&](int i) {
        const QByteArray b = data.mid(64 * i, 64);
        return sim::makeHeader(100, 64, sim::simBlockCrc(b)) + b;
    };
    QByteArray expected = f.shared->written;
    f.port->deliver(ack + ack); // the late one and its repeat
    expected += block(0);
    EXPECT_EQ(f.shared->written.toHex(), expected.toHex());
    f.port->deliver(ack);
    expected += block(1);
    EXPECT_EQ(f.shared->written.toHex(), expected.toHex());
    f.port->deliver(ack);
    expected += sim::makeHeader(150, 0, 0);
    EXPECT_EQ(f.shared->written.toHex(), expected.toHex());
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.outcomes(), (Outcomes{{CMD_DOWNLOADFIL, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
}

} // namespace
