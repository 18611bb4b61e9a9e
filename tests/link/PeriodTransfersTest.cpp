// Period listings and fetches end to end: the link against the simulated controller's
// statistics and journal store over a pty.
#include "tests/link/LinkFixture.h"
#include "tests/sim/SimPeriods.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

using namespace std::chrono_literals;
using platform::DataTable;
using sim::SimPeriods;

// Drives period listings and fetches through the link against the simulated controller, then
// checks the tables, journal header, reports and request lines that result. Helper functions build
// simulated days, events and journal headers from a seed, and flatten the link's data tables into
// plain rows for comparison. The fixture's fetch helpers select a single period name, queue the
// fetch and wait for the queue to end. They return the fetch's error code and keep its end report
// and its duration from the request. Each test sets up the simulated store and any block faults,
// fetches, then inspects rows, progress, resend counts and the lines the simulator received.
struct StatRow {
    int year, month, day, dow;
    int ch1, ch2, ch3, ch4, minutes, fail, offGame;
    int checksum;
    bool ok;
};

// One journal row as read back; Time is kept as the link's text, RecID and Stamp as unsigned
// 32-bit values.
struct EvtRow {
    int year, month, day, dow;
    QString time;
    quint32 recId, stamp;
    int code, param16, param8;
    bool ok;
};

// Every numeric column of both row types goes through this conversion, so a 16-bit column holding
// 60000, such as Ch4 below, must come back as that positive value.
int num(const DataTable& t, const char* name)
{
    return t.fieldValue(name).toInt();
}

std::vector<StatRow> statRows(DataTable& t)
{
    std::vector<StatRow> rows;
    // Walks the table from its first row to eof, leaving the cursor past the last row; an empty
    // table yields an empty vector.
    for (t.first(); !t.eof(); t.next())
        rows.push_back({num(t, "Year"), num(t, "Month"), num(t, "Day"), num(t, "Dow"),
                        num(t, "Ch1"), num(t, "Ch2"), num(t, "Ch3"), num(t, "Ch4"),
                        num(t, "Minutes"), num(t, "Fail"), num(t, "OffGame"), num(t, "Checksum"),
                        t.fieldValue("RecOK").toBool()});
    return rows;
}

std::vector<EvtRow> evtRows(DataTable& t)
{
    std::vector<EvtRow> rows;
    for (t.first(); !t.eof(); t.next())
        rows.push_back({num(t, "Year"), num(t, "Month"), num(t, "Day"), num(t, "Dow"),
                        t.fieldValue("Time").toString(), t.fieldValue("RecID").toUInt(),
                        t.fieldValue("Stamp").toUInt(), num(t, "Code"), num(t, "Param16"),
                        num(t, "Param8"), t.fieldValue("RecOK").toBool()});
    return rows;
}

// Each field is the seed plus a fixed offset, so a row can be matched to its source. With seed 10:
// fail 11, offGame 12, counters 13, 14, 15 and 60010, minutes 17. The fourth counter sits above
// the signed 16-bit range.
SimPeriods::Day day(std::uint16_t d, std::uint16_t seed = 0)
{
    SimPeriods::Day r;
    r.day = d;
    r.fail = std::uint16_t(seed + 1);
    r.offGame = std::uint16_t(seed + 2);
    r.counters = {std::uint16_t(seed + 3), std::uint16_t(seed + 4), std::uint16_t(seed + 5),
                  std::uint16_t(seed + 60000)};
    r.minutes = std::uint16_t(seed + 7);
    return r;
}

// The casts wrap code, param16 and param8 to their widths: id 1 gives code 101, param16 0xFFFE and
// param8 201, while ids above 55 wrap param8 past 255.
SimPeriods::Event event(std::uint32_t id, std::uint32_t stamp = 0)
{
    SimPeriods::Event e;
    e.recId = id;
    e.stamp = stamp;
    e.code = std::uint16_t(100 + id);
    e.param16 = std::uint16_t(0xFFFF - id);
    e.param8 = std::uint8_t(200 + id);
    return e;
}

std::vector<SimPeriods::Day> days(int n)
{
    std::vector<SimPeriods::Day> out;
    // Days numbered 1..n, each seeded by its own number, so no two records carry the same fields.
    for (int i = 1; i <= n; ++i)
        out.push_back(day(std::uint16_t(i), std::uint16_t(i)));
    return out;
}

std::vector<SimPeriods::Event> events(int n)
{
    std::vector<SimPeriods::Event> out;
    // Stamps one day (86400 s) apart, starting one day after the epoch.
    for (int i = 1; i <= n; ++i)
        out.push_back(event(std::uint32_t(i), std::uint32_t(i) * 86400u));
    return out;
}

// Every field is offset by the seed, so headers of successive fetches differ in each field. The
// stat entries are filled 0..31 and the reserved bytes 0..7.
SimPeriods::Header header(std::uint32_t seed)
{
    SimPeriods::Header h;
    h.recTop = 0x01020304u + seed;
    h.sdTop = 0xA0B0C0D0u + seed;
    h.framTop = std::uint16_t(0x1234 + seed);
    h.flags = std::uint16_t(0x8001 + seed);
    h.created = 1700000000u + seed;
    for (int i = 0; i < 32; ++i)
        h.stats[size_t(i)] = {std::uint32_t(1000 * (i + 1) + seed),
                              std::uint32_t(1600000000 + i + seed), std::uint16_t(i + 1 + seed)};
    for (int i = 0; i < 8; ++i)
        h.reserved[size_t(i)] = std::uint8_t(0xF0 + i + seed);
    h.checksum = std::uint16_t(0xBEEF + seed);
    return h;
}

// The link's header arrays are checked from index 1 (1..32 and 1..8) against the simulator's
// zero-based arrays, so link entry i pairs with simulator entry i - 1. The streamed index names
// the failing entry.
void expectHeader(const TEvtHeader& got, const SimPeriods::Header& want)
{
    EXPECT_EQ(got.RecTop, want.recTop);
    EXPECT_EQ(got.SDTop, want.sdTop);
    EXPECT_EQ(got.FRAMTop, want.framTop);
    EXPECT_EQ(got.Flags, want.flags);
    EXPECT_EQ(got.Created, want.created);
    for (int i = 1; i <= 32; ++i) {
        EXPECT_EQ(got.Stats[size_t(i)].Cnt, want.stats[size_t(i - 1)].cnt) << i;
        EXPECT_EQ(got.Stats[size_t(i)].LastTime, want.stats[size_t(i - 1)].lastTime) << i;
        EXPECT_EQ(got.Stats[size_t(i)].Param16, want.stats[size_t(i - 1)].param16) << i;
    }
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(got.Reserved[size_t(i)], want.reserved[size_t(i - 1)]) << i;
    EXPECT_EQ(got.Checksum, want.checksum);
}

class PeriodsTest : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        // The period lists run in the connect queue: the rest of it is answered at once.
        answerAtOnce({"LG", "SR3", "SR4", "FE", "LE"});
    }
    // Fetches the one period of that name; the outcome of the fetch, or nothing when the
    // queue did not end in time.
    std::optional<TCmdAnsw> fetchStat(const QString& name,
                                      std::chrono::milliseconds deadline = 8000ms)
    {
        // Replaces the list with the single name so index 0 selects it.
        link->StatYears = {name};
        return run([&] { return link->ReadStatPeriod(0); }, CMD_UPLOADSTAT, deadline);
    }
    std::optional<TCmdAnsw> fetchEvt(const QString& name,
                                     std::chrono::milliseconds deadline = 8000ms)
    {
        link->EvtPeriods = {name};
        return run([&] { return link->ReadEvtPeriod(0); }, CMD_UPLOADLOG, deadline);
    }
    // Clears earlier reports and the simulator's log so the checks see only this request. Returns
    // nothing if the request is refused, the queue outlasts the deadline, or the final reports are
    // not exactly two with the fetch's first. Otherwise it stores the fetch's end report and its
    // time from the request, and returns the fetch's error code.
    std::optional<TCmdAnsw> run(const std::function<TCmdAnsw()>& request, TCmd cmd,
                                std::chrono::milliseconds deadline)
    {
        reports.clear();
        sim.clearLog();
        const qint64 start = clock.elapsed();
        if (request() != CMDA_OK || !waitQueueEnd(deadline))
            return std::nullopt;
        const auto ends = lastReports();
        if (ends.size() != 2 || ends[0].cmd != cmd)
            return std::nullopt;
        endReport = ends[0];
        tookMs = ends[0].atMs - start;
        return ends[0].lastError;
    }
    // Counts frames the simulator received whose first byte equals the given command code.
    int headersOf(TCmdB code) const
    {
        int n = 0;
        for (const QByteArray& h : sim.headers())
            n += quint8(h[0]) == code;
        return n;
    }

    // Simulated period store bound to the fixture's controller simulator.
    SimPeriods periods{sim};
    Report endReport{};
    qint64 tookMs = 0; // from the request to the fetch's end report
};

// ---- Listings -----------------------------------------------------------------------------

TEST_F(PeriodsTest, ListingsKeepNamesInOrderAndReportTheirCount)
{
    // Names are given out of order, so the check shows the link keeps the controller's order.
    periods.setStatNames({"2023", "2024", "2022"});
    periods.setEvtNames({"RES", "0001", "\xC6\xF3\xF0\xED\xE0\xEB"}); // Windows-1251
    // The listings are closed by their end line, here sent with the line ending given.
    periods.setListing(true, "\n\r");
    struct Case {
        TCmd cmd;
        const QStringList* list;
        QStringList expected;
    };
    const Case cases[] = {
        {CMD_ENUMSTAT, &link->StatYears, {"2023", "2024", "2022"}},
        {CMD_ENUMLOGS, &link->EvtPeriods, {"RES", "0001", QString::fromUtf8("Журнал")}},
    };
    ASSERT_TRUE(connectQueue());
    const auto ends = lastReports();
    for (const auto& c : cases) {
        const auto it =
            std::find_if(ends.begin(), ends.end(), [&](const Report& r) { return r.cmd == c.cmd; });
        ASSERT_NE(it, ends.end());
        // Not the first report, so the previous report's time can serve as this command's start.
        ASSERT_NE(it, ends.begin());
        EXPECT_EQ(it->lastError, CMDA_OK);
        // Progress counts the names received: three for each listing.
        EXPECT_EQ(it->progress, 3u);
        // Started when the command before it was reported; ended by the end line, not the time-out.
        EXPECT_LT(it->atMs - std::prev(it)->atMs, 350);
        EXPECT_EQ(*c.list, c.expected);
    }
    // A name goes back to the controller in its own code page.
    periods.setEvt("\xC6\xF3\xF0\xED\xE0\xEB", {header(0), events(1), {346}, {}});
    reports.clear();
    sim.clearLog();
    // Index 2 picks the third listed name.
    ASSERT_EQ(link->ReadEvtPeriod(2), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());
    // The request line is GU followed by the name's original single-byte form, not its UTF-8 form.
    EXPECT_EQ(sim.lines().front(), QByteArray("GU\xC6\xF3\xF0\xED\xE0\xEB"));
    EXPECT_EQ(link->EvtsDS()->recordCount(), 1);
}

TEST_F(PeriodsTest, ListingCutShortByTheTimeOutKeepsTheNames)
{
    periods.setStatNames({"2021", "2022"});
    // Without the end line the listing ends only by time-out, so the error is CMDA_TIMEOUT. Both
    // names already read still count in progress and stay in StatYears.
    periods.setListing(false);
    ASSERT_TRUE(connectQueue());
    EXPECT_EQ(endOf(CMD_ENUMSTAT).lastError, CMDA_TIMEOUT);
    EXPECT_EQ(endOf(CMD_ENUMSTAT).progress, 2u);
    EXPECT_EQ(link->StatYears, (QStringList{"2021", "2022"}));
}

// ---- Statistics ---------------------------------------------------------------------------

TEST_F(PeriodsTest, StatRowsTakeTheirDateFromTheDayOfThePeriodsYear)
{
    struct Case {
        std::string period;
        std::vector<std::uint16_t> days;
        std::vector<std::array<int, 4>> expected; // year, month, day, dow
    };
    // Day 1 is January 1 of the period's year, and dow counts Sunday as 1. In 2023, day 0 falls
    // back to 2022-12-31 (a Saturday, 7), and day 366 rolls into 2024-01-01 because 2023 has 365
    // days. In 2024, day 60 is 31 + 29 days in, so February 29. Day 65535 is read unsigned and
    // lands in 2203.
    const Case cases[] = {
        {"2023",
         {1, 0, 2, 366},
         {{2023, 1, 1, 1}, {2022, 12, 31, 7}, {2023, 1, 2, 2}, {2024, 1, 1, 2}}},
        {"2024", {60, 65535}, {{2024, 2, 29, 5}, {2203, 6, 6, 2}}},
    };
    for (const auto& c : cases) {
        SimPeriods::StatPeriod p;
        for (size_t i = 0; i < c.days.size(); ++i)
            p.days.push_back(day(c.days[i], std::uint16_t(10 * i)));
        periods.setStat(c.period, p);
        ASSERT_EQ(fetchStat(QString::fromStdString(c.period)), CMDA_OK);
        const auto rows = statRows(*link->StatDS());
        ASSERT_EQ(rows.size(), c.expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            SCOPED_TRACE(c.period + " row " + std::to_string(i));
            EXPECT_EQ((std::array<int, 4>{r.year, r.month, r.day, r.dow}), c.expected[i]);
            const int s = int(10 * i);
            EXPECT_EQ(r.fail, s + 1);
            EXPECT_EQ(r.offGame, s + 2);
            EXPECT_EQ((std::array<int, 4>{r.ch1, r.ch2, r.ch3, r.ch4}),
                      (std::array<int, 4>{s + 3, s + 4, s + 5, s + 60000}));
            EXPECT_EQ(r.minutes, s + 7);
            EXPECT_TRUE(r.ok);
        }
        EXPECT_EQ(endReport.progress, c.expected.size());
        EXPECT_EQ(link->CurrStatPeriod(), QString::fromStdString(c.period));
        ASSERT_FALSE(sim.lines().empty());
        // The request line is TU followed by the period name.
        EXPECT_EQ(sim.lines().front(), QByteArray("TU") + QByteArray::fromStdString(c.period));
        EXPECT_TRUE(link->StatDS()->isNull("Total"));
    }
}

TEST_F(PeriodsTest, StatRecordCheckCoversBytesTwoToFifteen)
{
    // Bytes 2..15 all zero: the check word must be 0x540F.
    SimPeriods::Day zero;
    // Only the day is set, so bytes 2..15 stay zero.
    zero.day = 77;
    const QByteArray wire = SimPeriods::statRecord(zero);
    // The check word sits little-endian in bytes 16..17 of the 18-byte record.
    ASSERT_EQ(quint8(wire[16]) | (quint8(wire[17]) << 8), 0x540F);
    SimPeriods::Day bad = day(3);
    bad.badChecksum = true;
    SimPeriods::Day otherDay = zero;
    otherDay.day = 12; // the day is not covered: the same check passes
    periods.setStat("2023", {{zero, bad, otherDay}, {}});
    ASSERT_EQ(fetchStat("2023"), CMDA_OK);
    const auto rows = statRows(*link->StatDS());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].checksum, 0x540F);
    EXPECT_TRUE(rows[0].ok);
    EXPECT_FALSE(rows[1].ok); // stored and counted all the same
    EXPECT_EQ(rows[1].ch1, 3);
    EXPECT_TRUE(rows[2].ok);
    EXPECT_EQ(endReport.progress, 3u);
}

TEST_F(PeriodsTest, FortyByteBlocksGiveTwoRowsEachAndDropTheirTail)
{
    // A 40-byte block holds two 18-byte records (36 bytes) plus 4 bytes of padding, which the link
    // must skip. Five days make blocks of 2, 2 and 1 records.
    periods.setBlockSize(40);
    periods.setPadBlocks(true);
    periods.setStat("2023", {days(5), {}});
    ASSERT_EQ(periods.statBlocks({days(5), {}}).front().size(), 40);
    ASSERT_EQ(fetchStat("2023"), CMDA_OK);
    const auto rows = statRows(*link->StatDS());
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[size_t(i)].day, i + 1);
    EXPECT_EQ(sim.readRequests(), 4); // three blocks and the request answered by NACK
    EXPECT_EQ(sim.resendRequests(), 0);
}

TEST_F(PeriodsTest, OpeningLineDecidesBlockMode)
{
    struct Case {
        std::string line;
        bool opens;
    };
    // Only the first four characters are compared, ignoring case, so anything after BINT still
    // opens block mode. BIN is too short and BINR differs.
    const Case cases[] = {{"BINT", true},      {"bint", true}, {"BINTX", true},
                          {"bInT 4087", true}, {"BIN", false}, {"BINR", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SimPeriods::StatPeriod p{days(3), {c.line, false}};
        periods.setStat("2023", p);
        const auto outcome = fetchStat("2023");
        ASSERT_TRUE(outcome.has_value());
        // A line that does not open block mode leaves the link waiting until the fetch times out.
        // No block read is requested, and CmdAnswer stays at CMDA_UNK.
        EXPECT_EQ(*outcome, c.opens ? CMDA_OK : CMDA_TIMEOUT);
        EXPECT_EQ(link->StatDS()->recordCount(), c.opens ? 3 : 0);
        EXPECT_EQ(headersOf(CMDB_READBLOCK) > 0, c.opens);
        EXPECT_EQ(link->CmdAnswer(), c.opens ? CMDA_OK : CMDA_UNK);
    }
}

TEST_F(PeriodsTest, RefusalsEndTheFetchWithTheirCodeAndAnEmptyTable)
{
    periods.setStat("2023", {days(2), {}});
    // A first successful fetch fills the table, so the refusals below must be seen to empty it.
    ASSERT_EQ(fetchStat("2023"), CMDA_OK);
    ASSERT_EQ(link->StatDS()->recordCount(), 2);

    // Unknown period: the controller's refusal, then its silence.
    EXPECT_EQ(fetchStat("1999"), CMDA_TU_NOTFOUND);
    EXPECT_EQ(link->StatDS()->recordCount(), 0);
    EXPECT_EQ(link->CmdAnswer(), CMDA_TU_NOTFOUND);
    // The refusal comes before any block read is requested.
    EXPECT_EQ(headersOf(CMDB_READBLOCK), 0);

    struct Case {
        std::string line;
        TCmdAnsw expected;
    };
    const Case cases[] = {{"File busy", CMDA_GU_BUSY},
                          {"Release fail", CMDA_GU_RELEASEFAIL},
                          {"Read error", CMDA_GU_READERR},
                          {"Argument", CMDA_GU_ARG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each text line the controller sends in place of data maps to its own error code.
        periods.setEvt("RES", {header(0), events(2), {346}, {c.line, true}});
        EXPECT_EQ(fetchEvt("RES"), c.expected);
        EXPECT_LT(tookMs, 350); // closed by "<TXT_END>"
        EXPECT_EQ(link->EvtsDS()->recordCount(), 0);
    }
}

TEST_F(PeriodsTest, NackFirstEndsWithAnEmptyTable)
{
    periods.setStat("2023", {days(4), {}});
    // The first block read is refused. The fetch ends at once as OK, leaving an active but empty
    // table and zero progress.
    sim.setBlockFaults({.nackFirst = true});
    ASSERT_EQ(fetchStat("2023"), CMDA_OK);
    EXPECT_EQ(link->StatDS()->recordCount(), 0);
    EXPECT_TRUE(link->StatDS()->active());
    EXPECT_EQ(endReport.progress, 0u);
    EXPECT_LT(tookMs, 350);
}

TEST_F(PeriodsTest, BlockFaultsAreRecoveredAndEveryRecordStoredOnce)
{
    struct Case {
        const char* name;
        sim::ControllerSim::BlockFaults faults;
    };
    const Case cases[] = {
        {"corrupted block", {.corruptBlock = 1}},
        {"silent block", {.silentBlock = 2}},
        {"silent first block", {.silentBlock = 0}}, // asked again 200 ms after the request
        {"bytes beyond the announced length", {.overlongBlock = 0}},
    };
    // Blocks of five 18-byte records.
    periods.setBlockSize(5 * 18);
    const auto data = days(17); // four blocks: 5, 5, 5, 2 records
    periods.setStat("2023", {data, {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setBlockFaults(c.faults);
        ASSERT_EQ(fetchStat("2023"), CMDA_OK);
        const auto rows = statRows(*link->StatDS());
        // Whatever the fault, all 17 rows arrive in order, each once and each valid, after exactly
        // one resend request.
        ASSERT_EQ(rows.size(), data.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].day, int(i + 1));
            EXPECT_TRUE(rows[i].ok);
        }
        EXPECT_EQ(sim.resendRequests(), 1);
        EXPECT_EQ(endReport.progress, data.size());
    }
}

TEST_F(PeriodsTest, BlockThatNeverComesGoodEndsTheFetchAfterTenResends)
{
    // Two records per block: block 0 arrives intact, while block 1 is corrupted on every send.
    periods.setBlockSize(2 * 18);
    periods.setStat("2023", {days(6), {}});
    sim.setBlockFaults({.corruptBlock = 1, .corruptAlways = true});
    ASSERT_EQ(fetchStat("2023", 3s), CMDA_TIMEOUT); // no good block came in time
    EXPECT_EQ(sim.resendRequests(), 10);
    EXPECT_EQ(link->StatDS()->recordCount(), 2); // what came before stays
    EXPECT_EQ(endReport.progress, 2u);
    EXPECT_LT(tookMs, 350); // ended at once, not by the time-out
    sim.setBlockFaults({});
}

TEST_F(PeriodsTest, BadHeaderEndsTheFetchKeepingEarlierRows)
{
    // Block 0 holds days 1 and 2, so a fault in block 1 leaves those two rows.
    periods.setBlockSize(2 * 18);
    periods.setStat("2023", {days(6), {}});
    // A header with a code of its own, and one lost on the way (its block's first bytes,
    // day 3 of the period, then stand where the header should).
    for (const auto& faults : {sim::ControllerSim::BlockFaults{.badHeaderBlock = 1},
                               sim::ControllerSim::BlockFaults{.lostHeaderBlock = 1}}) {
        sim.setBlockFaults(faults);
        ASSERT_EQ(fetchStat("2023"), CMDA_BADHEADER);
        const auto rows = statRows(*link->StatDS());
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows.back().day, 2);
        EXPECT_EQ(endReport.progress, 2u);
    }
    sim.setBlockFaults({});
}

TEST_F(PeriodsTest, LargeThrottledFetchReportsGrowingProgress)
{
    periods.setStat("2024", {days(2000), {}}); // 36000 bytes in 4086-byte blocks
    // Throttles the simulator so the transfer spans several progress reports.
    sim.setByteRate(60000);
    ASSERT_EQ(fetchStat("2024", 10s), CMDA_OK);
    EXPECT_EQ(link->StatDS()->recordCount(), 2000);
    std::vector<quint32> seen;
    for (const auto& r : reportsOf(CMD_UPLOADSTAT))
        seen.push_back(r.progress);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The middle report lies strictly between 0 and the total, so progress is reported during the
    // transfer and not only at its ends.
    EXPECT_GT(seen[seen.size() / 2], 0u);
    EXPECT_LT(seen[seen.size() / 2], 2000u);
    EXPECT_EQ(seen.back(), 2000u);
}

TEST_F(PeriodsTest, FetchWithoutAChosenPeriodSendsNothingAndEndsOk)
{
    periods.setStat("2023", {days(3), {}});
    ASSERT_EQ(fetchStat("2023"), CMDA_OK);
    for (TCmd cmd : {CMD_UPLOADSTAT, CMD_UPLOADLOG}) {
        reports.clear();
        sim.clearLog();
        const qint64 start = clock.elapsed();
        if (cmd == CMD_UPLOADSTAT) {
            link->StatYears = {"2023"};
            ASSERT_EQ(link->ReadStatPeriod(0), CMDA_OK);
        } else {
            link->EvtPeriods = {"RES"};
            ASSERT_EQ(link->ReadEvtPeriod(0), CMDA_OK);
        }
        // The list is emptied after the request was accepted.
        link->StatYears.clear();
        link->EvtPeriods.clear();
        ASSERT_TRUE(waitQueueEnd());
        const auto ends = lastReports();
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[0].cmd, cmd);
        EXPECT_EQ(ends[0].lastError, CMDA_OK);
        EXPECT_GE(ends[0].atMs - start, 380); // by the time-out
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            EXPECT_EQ(reports[i].cmd, cmd) << i;
        // Nothing reaches the controller, because with the list emptied the queued fetch has no
        // name to send.
        EXPECT_TRUE(sim.received().isEmpty());
    }
    // The table from the earlier fetch is kept.
    EXPECT_EQ(link->StatDS()->recordCount(), 3);
    // The next command's time-out is a failure again.
    sim.on("GU", [](const QByteArray&) { return sim::ControllerSim::Answer{}; });
    EXPECT_EQ(fetchEvt("RES"), CMDA_TIMEOUT);
}

TEST_F(PeriodsTest, EmptyBlockIsTakenAtOnce)
{
    // An acknowledgement of length 0 is followed by no bytes: the link must not wait for them.
    sim.on("TU", [](const QByteArray&) {
        sim::ControllerSim::Answer a;
        a.pieces = {"BINT\r"};
        a.startBlockRead = true;
        // A zero-length block comes ahead of the one record.
        a.readBlocks = {QByteArray(), SimPeriods::statRecord(day(9))};
        return a;
    });
    ASSERT_EQ(fetchStat("2023"), CMDA_OK);
    EXPECT_LT(tookMs, 350);
    ASSERT_EQ(link->StatDS()->recordCount(), 1);
    EXPECT_EQ(statRows(*link->StatDS())[0].day, 9);
}

// ---- Journal ------------------------------------------------------------------------------

TEST_F(PeriodsTest, EventRowsTakeDateAndTimeFromTheStampInUtc)
{
    struct Case {
        std::uint32_t stamp;
        std::array<int, 4> date;
        const char* time;
    };
    // dow counts Sunday as 1, so 1970-01-01, a Thursday, is 5. Hours carry no leading zero: 32700
    // s is 9 h 5 min, shown as 9:05. The largest stamp, 0xFFFFFFFF, is read unsigned and lands in
    // 2106.
    const Case cases[] = {
        {0, {1970, 1, 1, 5}, "0:00"},
        {900, {1970, 1, 1, 5}, "0:15"},
        {32700, {1970, 1, 1, 5}, "9:05"},
        {951868740, {2000, 2, 29, 3}, "23:59"},
        {1700000000, {2023, 11, 14, 3}, "22:13"},
        {0xFFFFFFFFu, {2106, 2, 7, 1}, "6:28"},
    };
    // Header 1 arrives in one 346-byte block; the events are added below.
    SimPeriods::EvtPeriod p{header(1), {}, {346}, {}};
    for (size_t i = 0; i < std::size(cases); ++i)
        p.events.push_back(event(std::uint32_t(i + 1), cases[i].stamp));
    periods.setEvt("RES", p);
    ASSERT_EQ(fetchEvt("RES"), CMDA_OK);
    const auto rows = evtRows(*link->EvtsDS());
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ((std::array<int, 4>{r.year, r.month, r.day, r.dow}), cases[i].date);
        EXPECT_EQ(r.time, QString(cases[i].time));
        EXPECT_EQ(r.stamp, cases[i].stamp);
        EXPECT_EQ(r.recId, i + 1);
        // Ids start at 1, so row i has code 101 + i, param16 0xFFFF - 1 - i and param8 201 + i.
        EXPECT_EQ(r.code, int(101 + i));
        EXPECT_EQ(r.param16, int(0xFFFF - 1 - i));
        EXPECT_EQ(r.param8, int(201 + i));
        EXPECT_TRUE(r.ok);
    }
    EXPECT_EQ(endReport.progress, std::size(cases));
    EXPECT_EQ(sim.lines().front(), QByteArray("GURES"));
    expectHeader(link->EvtHeader(), header(1));
}

TEST_F(PeriodsTest, EventRecordCheckCoversBytesZeroToTwelve)
{
    // A default event has every byte zero, yet its check byte, byte 13 of the 14-byte record, must
    // be 0xC8. The check is therefore not zero when all covered bytes are.
    const QByteArray zero = SimPeriods::evtRecord({});
    ASSERT_EQ(quint8(zero[13]), 0xC8);
    SimPeriods::Event bad = event(5);
    bad.badChecksum = true;
    periods.setEvt("RES", {header(0), {{}, bad, event(6)}, {346}, {}});
    ASSERT_EQ(fetchEvt("RES"), CMDA_OK);
    const auto rows = evtRows(*link->EvtsDS());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].ok);
    EXPECT_FALSE(rows[1].ok);
    EXPECT_EQ(rows[1].recId, 5u);
    EXPECT_TRUE(rows[2].ok);
}

TEST_F(PeriodsTest, HeaderArrivesInOneOrSeveralBlocks)
{
    struct Case {
        std::vector<int> headBlocks;
        size_t firstStored; // index of the first event stored
    };
    // Head block lengths: 346 whole, 200 + 146, 360, or 1 + 345. A 360-byte block carries the
    // header plus the first 14-byte event, which is not stored, so its rows start from the second
    // event.
    const Case cases[] = {{{346}, 0}, {{200, 146}, 0}, {{360}, 1}, {{1, 345}, 0}};
    // Three 14-byte events per data block.
    periods.setBlockSize(3 * 14);
    const auto evts = events(7);
    std::uint32_t seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headBlocks.size() == 1 ? c.headBlocks[0]
                                              : c.headBlocks[0] * 1000 + c.headBlocks[1]);
        // A new seed per case, so a header left over from the previous fetch cannot pass the
        // check.
        ++seed;
        periods.setEvt("0001", {header(seed), evts, c.headBlocks, {}});
        ASSERT_EQ(fetchEvt("0001"), CMDA_OK);
        expectHeader(link->EvtHeader(), header(seed));
        const auto rows = evtRows(*link->EvtsDS());
        ASSERT_EQ(rows.size(), evts.size() - c.firstStored);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].recId, evts[i + c.firstStored].recId);
    }
}

TEST_F(PeriodsTest, HeaderCutShortKeepsThePreviousBytesBeyondIt)
{
    periods.setEvt("RES", {header(1), events(2), {346}, {}});
    ASSERT_EQ(fetchEvt("RES"), CMDA_OK);
    // Only the first 200 bytes of the next header arrive.
    periods.setEvt("RES", {header(2), events(2), {200, 146}, {}});
    // The second head block is faulted, so only bytes 0..199 of the new header land.
    sim.setBlockFaults({.badHeaderBlock = 1});
    ASSERT_EQ(fetchEvt("RES"), CMDA_BADHEADER);
    const TEvtHeader& h = link->EvtHeader();
    // The noted byte ranges imply 16 bytes before the 10-byte stat entries. Entry 18 at 186..195
    // then falls inside the first 200 bytes, while entry 19's Param16 at 204..205 and the closing
    // checksum lie beyond them.
    EXPECT_EQ(h.RecTop, header(2).recTop);
    EXPECT_EQ(h.Stats[18].Cnt, header(2).stats[17].cnt);         // bytes 186..195
    EXPECT_EQ(h.Stats[19].Param16, header(1).stats[18].param16); // bytes 204..205
    EXPECT_EQ(h.Checksum, header(1).checksum);
    EXPECT_EQ(link->EvtsDS()->recordCount(), 0);
}

TEST_F(PeriodsTest, JournalBlockFaultsAreRecovered)
{
    // A padded 4087-byte block holds 291 events (4074 bytes) plus a 13-byte tail, so 700 events
    // fill blocks of 291, 291 and 118.
    periods.setBlockSize(4087);
    periods.setPadBlocks(true);
    const auto evts = events(700); // header block, then 291 + 291 + 118 events
    periods.setEvt("RES", {header(3), evts, {346}, {}});
    // Block 0 is the header block; block 2 is the second event block.
    for (int block : {0, 2}) {
        SCOPED_TRACE(block);
        sim.setBlockFaults({.corruptBlock = block});
        ASSERT_EQ(fetchEvt("RES"), CMDA_OK);
        expectHeader(link->EvtHeader(), header(3));
        EXPECT_EQ(link->EvtsDS()->recordCount(), 700);
        EXPECT_EQ(endReport.progress, 700u);
        EXPECT_EQ(sim.resendRequests(), 1);
    }
}

} // namespace
