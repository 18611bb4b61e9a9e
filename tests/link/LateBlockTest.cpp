// A block answered late: the resend timer asks again, and a controller that numbers no blocks
// answers both requests. Each block is stored once, and identical blocks that are content
// (a file of silence) are all stored.
#include "tests/common/Pattern.h"
#include "tests/link/LinkFixture.h"
#include "tests/sim/SimPeriods.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace std::chrono_literals;
using sim::SimPeriods;

enum class Fetch { Statistics, Journal, File };

// Block i of a fetch, each unlike the others. A journal's block 0 is the store's header.
QByteArray unit(Fetch fetch, int i)
{
    QByteArray b;
    switch (fetch) {
    case Fetch::Statistics:
        for (int d = 2 * i + 1; d <= 2 * i + 2; ++d) {
            SimPeriods::Day day;
            day.day = std::uint16_t(d);
            day.counters = {std::uint16_t(d), 0, 0, 0};
            b += SimPeriods::statRecord(day);
        }
        return b;
    case Fetch::Journal:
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
    case Fetch::File: return testutil::pattern(100, i + 1);
    }
    return b;
}

// What the link keeps of block i, in the form stored() reads it back.
QByteArray kept(Fetch fetch, int i)
{
    QByteArray s;
    switch (fetch) {
    case Fetch::Statistics:
        for (int d = 2 * i + 1; d <= 2 * i + 2; ++d)
            s += QByteArray::number(d) + ',';
        return s;
    case Fetch::Journal:
        if (i == 0)
            return "H7;";
        for (int id = 2 * i - 1; id <= 2 * i; ++id)
            s += QByteArray::number(id) + ',';
        return s;
    case Fetch::File: return unit(fetch, i);
    }
    return s;
}

// What a fetch kept, read back from its table or file, in the form kept() gives.
QByteArray stored(Fetch kind, TUSBComm& link, const QString& target)
{
    QByteArray s;
    switch (kind) {
    case Fetch::Statistics: {
        platform::DataTable& t = *link.StatDS();
        for (t.first(); !t.eof(); t.next())
            s += QByteArray::number(t.fieldValue(StatCol::Ch1).toInt()) + ',';
        return s;
    }
    case Fetch::Journal: {
        s = "H" + QByteArray::number(link.EvtHeader().RecTop) + ";";
        platform::DataTable& t = *link.EvtsDS();
        for (t.first(); !t.eof(); t.next())
            s += QByteArray::number(t.fieldValue(EvtCol::RecID).toUInt()) + ',';
        return s;
    }
    case Fetch::File: {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    }
    return s;
}

QByteArray acknowledged(const QByteArray& block)
{
    return sim::makeHeader(120, quint32(block.size()), sim::simBlockCrc(block)) + block;
}

class LateBlock : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    // Runs the fetch of these blocks to its end: its outcome.
    TCmdAnsw fetch(Fetch kind, const std::vector<QByteArray>& blocks)
    {
        const QByteArray opening = kind == Fetch::Statistics ? "TU"
                                   : kind == Fetch::Journal  ? "GU"
                                                             : "LU";
        sim.on(opening, [blocks](const QByteArray&) {
            sim::ControllerSim::Answer a;
            a.pieces = {"BINT\r"};
            a.startBlockRead = true;
            a.readBlocks = blocks;
            return a;
        });
        TCmdAnsw accepted = CMDA_UNK;
        switch (kind) {
        case Fetch::Statistics:
            link->StatYears = {"2024"};
            accepted = link->ReadStatPeriod(0);
            break;
        case Fetch::Journal:
            link->EvtPeriods = {"J"};
            accepted = link->ReadEvtPeriod(0);
            break;
        case Fetch::File: {
            // Listed with the size of what it sends.
            qsizetype size = 0;
            for (const QByteArray& b : blocks)
                size += b.size();
            sim.onLines("LE", {"TONE.WAV;" + QByteArray::number(size) + ";A"});
            reports.clear();
            if (link->EnumFiles() != CMDA_OK || !waitQueueEnd())
                return CMDA_UNK;
            sim.clearLog();
            accepted = link->UploadFile("TONE.WAV", target());
            break;
        }
        }
        reports.clear();
        if (accepted != CMDA_OK || !waitQueueEnd())
            return CMDA_UNK;
        return outcomes().front().second;
    }

    QString target() const { return dir.filePath("tone.wav"); }

    QTemporaryDir dir;
};

TEST_F(LateBlock, IsStoredOnceAndIdenticalBlocksAreContent)
{
    const struct {
        const char* name;
        std::vector<int> blocks; // by unit: a unit twice is two identical blocks
        sim::ControllerSim::BlockFaults faults;
        int resends;
    } cases[] = {
        {"late first block", {0, 1, 2, 3}, {.lateBlock = 0}, 1},
        {"late middle block", {0, 1, 2, 3}, {.lateBlock = 1}, 1},
        {"late last block", {0, 1, 2, 3}, {.lateBlock = 3}, 1},
        {"late block equal to the one before", {0, 1, 1, 2}, {.lateBlock = 2}, 1},
        // The controller answers the resend only: the identical block after it is taken for
        // the owed answer, dropped, and asked for again when the resend timer runs out.
        {"silent block followed by an identical one", {0, 1, 1, 2}, {.silentBlock = 1}, 2},
        {"bad block followed by an identical one", {0, 1, 1, 2}, {.corruptBlock = 1}, 1},
    };
    for (Fetch kind : {Fetch::Statistics, Fetch::Journal, Fetch::File}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", fetch " + std::to_string(int(kind)));
            std::vector<QByteArray> blocks;
            QByteArray expected;
            for (int i : c.blocks) {
                blocks.push_back(unit(kind, i));
                expected += kept(kind, i);
            }
            sim.setBlockFaults(c.faults);
            sim.clearLog();
            EXPECT_EQ(fetch(kind, blocks), CMDA_OK);
            EXPECT_EQ(stored(kind, *link, target()), expected);
            // Each block asked for once, and the end; a dropped copy asks for nothing.
            EXPECT_EQ(sim.readRequests(), int(blocks.size()) + 1);
            EXPECT_EQ(sim.resendRequests(), c.resends);
            // Counted once: rows, or the whole file in percent.
            const TCmd cmd = kind == Fetch::Statistics ? CMD_UPLOADSTAT
                             : kind == Fetch::Journal  ? CMD_UPLOADLOG
                                                       : CMD_UPLOADFIL;
            const quint32 records = quint32(2 * (blocks.size() - (kind == Fetch::Journal)));
            EXPECT_EQ(reportsOf(cmd).back().progress, kind == Fetch::File ? 100u : records);
        }
    }
}

// The late block, its repeat and the start of the next block in one receive event: the
// announced lengths tell them apart.
TEST(LateBlockRunTogether, TheRepeatIsDroppedAndTheNextBlockTaken)
{
    FakeLink f;
    f.link.StatYears = {"2024"};
    ASSERT_EQ(f.link.ReadStatPeriod(0), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return f.shared->written == "TU2024\r"; }));
    f.port->deliver("BINT\r");
    const QByteArray R = sim::makeHeader(110, 0, 0), S = sim::makeHeader(130, 0, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return f.shared->written.endsWith(R + S); }));
    const QByteArray first = acknowledged(unit(Fetch::Statistics, 0));
    const QByteArray next = acknowledged(unit(Fetch::Statistics, 1));
    f.port->deliver(first + first + next.left(20));
    f.port->deliver(next.mid(20));
    f.port->deliver(sim::makeHeader(125, 0, 0));
    ASSERT_TRUE(f.waitQueueEnd());
    EXPECT_EQ(f.outcomes(), (Outcomes{{CMD_UPLOADSTAT, CMDA_OK}, {CMD_NOOP, CMDA_OK}}));
    EXPECT_EQ(stored(Fetch::Statistics, f.link, {}), "1,2,3,4,");
    EXPECT_EQ(f.shared->written, "TU2024\r" + R + S + R + R);
}

} // namespace
