/*
 * Tests the parameter, descriptor-list and login commands of TUSBComm against a simulated
 * controller whose parameters, answers and held replies are set through SimParams. Every test
 * first fills the link's parameter table by running the connect queue (`enumerate` or `connect`).
 * It then starts a read or write walk over an identifier range and waits for the queue to end.
 * Each test checks three things: the lines the controller received, the rows left in the table as
 * Row values, and the reports the link sent. `reports` and the simulator's log are cleared before
 * each step, so every check sees only that step.
 */
#include "tests/link/LinkFixture.h"
#include "tests/sim/SimParams.h"

#include "platform/Cp1251.h"

#include <QRandomGenerator>

#include <optional>

namespace {

using namespace std::chrono_literals;
using Param = sim::SimParams::Param;

// One parameter-table row as the tests compare it; `val` and `newVal` are nullopt where the
// field's QVariant is invalid, so an empty value and a missing one never compare equal.
struct Row {
    int group;
    int id;
    QString mnemonic;
    std::optional<QString> val;
    std::optional<QString> newVal;
    bool operator==(const Row&) const = default;
};

// Lets gtest print a Row in failure messages; a missing value prints as null, an empty one as two
// quotes.
std::ostream& operator<<(std::ostream& os, const Row& r)
{
    auto opt = [](const std::optional<QString>& v) {
        return v ? "\"" + v->toStdString() + "\"" : std::string("null");
    };
    return os << "(" << r.group << ", " << r.id << ", " << r.mnemonic.toStdString() << ", "
              << opt(r.val) << ", " << opt(r.newVal) << ")";
}

// An invalid QVariant becomes nullopt and any other its string, so "" stays apart from null.
std::optional<QString> text(const QVariant& v)
{
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The link against a controller that speaks the login, descriptor and parameter commands,
// and answers the connect queue's period and file lists at once with empty lists.
class ParamLink : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        // Answers the connect queue's TE, LE and GE at once, so connecting never waits out a
        // time-out on lists these tests do not check.
        answerAtOnce({"TE", "LE", "GE"});
    }
    // Runs the connect queue, which runs the login, the descriptor lists and the field list;
    // the outcome of the first run of cmd.
    TCmdAnsw connect(TCmd cmd)
    {
        EXPECT_TRUE(connectQueue());
        return endOf(cmd).lastError;
    }
    // The outcome of the last command before the queue's end.
    TCmdAnsw outcome() const
    {
        const auto ends = lastReports();
        // The last report is the queue's CMD_NOOP end, so the one before it is the last command's;
        // with fewer than two reports CMDA_UNK is returned, which no test expects, so a queue that
        // never ran fails the check.
        return ends.size() >= 2 ? ends[ends.size() - 2].lastError : CMDA_UNK;
    }
    // A parameter read (or write) through the link's request.
    TCmdAnsw read(quint16 first, quint16 last, bool write = false)
    {
        // Cleared first so `outcome` reads only the reports of this walk's queue.
        reports.clear();
        EXPECT_EQ(write ? link->SaveFields(first, last) : link->ReadFields(first, last), CMDA_OK);
        EXPECT_TRUE(waitQueueEnd());
        return outcome();
    }
    void enumerate(const std::vector<Param>& params)
    {
        ctl.setParams(params);
        // Enumeration is what fills the table; the log and reports are then cleared so later
        // checks of `lines()` see only the walk that follows.
        ASSERT_EQ(connect(CMD_ENUMFIELDS), CMDA_OK);
        sim.clearLog();
        reports.clear();
    }
    // Only while no walk runs: walking moves the table's current row.
    std::vector<Row> rows() const
    {
        platform::DataTable& t = *link->ParamsDS();
        std::vector<Row> out;
        // Leaves the current row past the end, which is why a walk in progress would be disturbed.
        for (t.first(); !t.eof(); t.next())
            out.push_back({t.fieldValue("Group").toInt(), t.fieldValue("ParID").toInt(),
                           t.fieldValue("Mnemonic").toString(), text(t.fieldValue("Val")),
                           text(t.fieldValue("NewVal"))});
        return out;
    }
    Row row(int id) const
    {
        for (const Row& r : rows())
            if (r.id == id)
                return r;
        ADD_FAILURE() << "no row " << id;
        return {};
    }
    void setNewVal(int id, const QString& value)
    {
        platform::DataTable& t = *link->ParamsDS();
        // Every row with that identifier gets the new value, not only the first found.
        for (t.first(); !t.eof(); t.next())
            if (t.fieldValue("ParID").toInt() == id) {
                t.edit();
                t.setFieldValue("NewVal", value);
                t.post();
            }
    }
    std::vector<QByteArray> lines() const { return sim.lines(); }

    sim::SimParams ctl{sim};
};

// Lines of the form group/id:mnemonic become rows with an empty value and no new value. A mnemonic
// is cut to 20 characters. Everything after the first colon is the mnemonic, so "2/3:a:b/c" keeps
// "a:b/c". Leading spaces and signs are accepted (" -4/ +9:Neg" gives -4 and 9), while a space
// before the slash, a missing part or an out-of-range number drops the line. Each enumeration
// replaces the previous rows, and progress counts only the rows taken.
TEST_F(ParamLink, FieldEnumerationTakesWellFormedLinesOnly)
{
    struct Case {
        std::vector<QByteArray> lines;
        std::vector<Row> rows;
    };
    const QString empty("");
    const Case cases[] = {
        {{"3/120:Snd1", "word"}, {{3, 120, "Snd1", empty, std::nullopt}}},
        {{"1/7:ABCDEFGHIJKLMNOPQRSTUVWXY"}, {{1, 7, "ABCDEFGHIJKLMNOPQRST", empty, std::nullopt}}},
        {{"x/5:Foo", "3/y:Bar", "7:5/Baz", "1/2", "", "3/:NoId", "3 /4:Sp", "99999999999/1:Big",
          " -4/ +9:Neg", "2/3:a:b/c"},
         {{-4, 9, "Neg", empty, std::nullopt}, {2, 3, "a:b/c", empty, std::nullopt}}},
    };
    std::vector<QByteArray> sent;
    for (const Case& c : cases) {
        ctl.setExtraEnumLines(c.lines);
        EXPECT_EQ(connect(CMD_ENUMFIELDS), CMDA_OK);
        EXPECT_EQ(rows(), c.rows) << c.lines.front().toStdString();
        EXPECT_EQ(endOf(CMD_ENUMFIELDS).progress, c.rows.size());
        for (const QByteArray& line : connectLines())
            sent.push_back(line);
    }
    EXPECT_EQ(lines(), sent);
}

// A silent controller times the field list out, yet the table stays open and the earlier two rows
// are gone.
TEST_F(ParamLink, FieldEnumerationStartsEmptyWhenTheControllerIsSilent)
{
    enumerate({{1, 1, "A", "a"}, {1, 2, "B", "b"}});
    ASSERT_EQ(rows().size(), 2u);
    sim.on("FE", [](const QByteArray&) { return sim::ControllerSim::Answer{}; });
    EXPECT_EQ(connect(CMD_ENUMFIELDS), CMDA_TIMEOUT);
    EXPECT_TRUE(link->ParamsDS()->active());
    EXPECT_TRUE(rows().empty());
}

// Enumeration order is 5, 2000, 7, 407, 720, 721, 722, and the walk asks each row in 0..1000 in
// that order, skipping 2000. That row keeps the empty value enumeration gave it. Values are
// trimmed, rows 407 and 720 to 722 fill the case flag and the identity, and the 60-character name
// is kept at 50.
TEST_F(ParamLink, ReadWalkAsksRowsInRangeInTableOrderAndTakesIdentity)
{
    const QString name = QString::fromUtf8("Клуб ") + QString(55, QChar('x'));
    enumerate({{1, 5, "A", "  12  "},
               {1, 2000, "Far", "x"},
               {1, 7, "B", "Wrong parameter"}, // an error text is a value like any other
               {2, 407, "Case", "1"},
               {9, 720, "Model", "TRV-4"},
               {9, 721, "Serial", "SN0042"},
               {9, 722, "Name", platform::toCp1251(name)}});
    EXPECT_EQ(read(0, 1000), CMDA_OK);
    EXPECT_EQ(lines(), (std::vector<QByteArray>{"FR5", "FR7", "FR407", "FR720", "FR721", "FR722"}));
    EXPECT_EQ(row(5).val, "12");
    EXPECT_EQ(row(2000).val, "");
    EXPECT_EQ(row(7).val, "Wrong parameter");
    EXPECT_TRUE(link->IntruderDet());
    EXPECT_EQ(link->UnitModel(), "TRV-4");
    EXPECT_EQ(link->UnitSerialNo(), "SN0042");
    EXPECT_EQ(link->UnitName(), name.left(50)); // as stored
    for (const Report& r : reportsOf(CMD_READFIELD))
        EXPECT_EQ(r.progress, 0u);

    // Ordered by identifier, the walk follows that order.
    sim.clearLog();
    // With the table ordered by ParID, the range 7..720 covers exactly 7, 407 and 720.
    link->ParamsDS()->setIndexFieldNames("ParID");
    EXPECT_EQ(read(7, 720), CMDA_OK);
    EXPECT_EQ(lines(), (std::vector<QByteArray>{"FR7", "FR407", "FR720"}));
}

// The trimmed answer must be "1" itself: " 1 " sets the flag, while "01", "1x" and an empty answer
// clear it.
TEST_F(ParamLink, CaseOpenFlagIsExactlyOne)
{
    const std::pair<QByteArray, bool> cases[] = {{"1", true},   {" 1 ", true}, {"0", false},
                                                 {"01", false}, {"", false},   {"1x", false}};
    enumerate({{2, 407, "Case", ""}});
    for (const auto& [answer, flag] : cases) {
        ctl.setReadAnswer(407, answer + "\n\r");
        EXPECT_EQ(read(407, 407), CMDA_OK);
        EXPECT_EQ(link->IntruderDet(), flag) << answer.toStdString();
    }
}

// The table is closed after the request is queued but before the walk runs, so neither a read nor
// a write has rows to send and each ends with CMDA_TIMEOUT.
TEST_F(ParamLink, ReadOfAnEmptyRangeOrClosedTableWritesNothing)
{
    for (bool write : {false, true}) {
        enumerate({{1, 5, "A", "a"}});
        setNewVal(5, "b"); // with the table, either walk would write
        reports.clear();
        ASSERT_EQ(write ? link->SaveFields(0, 1000) : link->ReadFields(0, 1000), CMDA_OK);
        link->ParamsDS()->close(); // closed once the request was taken: no table to walk
        ASSERT_TRUE(waitQueueEnd());
        EXPECT_EQ(outcome(), CMDA_TIMEOUT);
        EXPECT_TRUE(lines().empty());
    }
    enumerate({{1, 5, "A", "a"}});
    // With only row 5 enumerated, the range 6..1000 is empty. The read still waits about 380 ms
    // before it reports the time-out, and a write with no new values also times out with nothing
    // sent.
    const qint64 start = clock.elapsed();
    EXPECT_EQ(read(6, 1000), CMDA_TIMEOUT);
    EXPECT_GE(lastReports().front().atMs - start, 380);
    EXPECT_EQ(read(0, 1000, true), CMDA_TIMEOUT); // nothing waits
    EXPECT_TRUE(lines().empty());
}

// Row 5 gets "old" by hand so a failed read shows up as a value left unchanged. A silent or
// over-long (1500-byte) answer times out and ends the walk before FR7, so row 7 keeps its empty
// enumerated value. A second line in one answer is dropped rather than given to row 7, which then
// gets its own answer.
TEST_F(ParamLink, BadReadAnswersNeverReachAnotherParameter)
{
    struct Case {
        const char* what;
        QByteArray answer5; // raw answer to "FR5"
        std::optional<QString> val5;
        std::vector<QByteArray> sent;
        TCmdAnsw outcome;
    };
    const Case cases[] = {
        {"two lines for one", "12\n\r13\n\r", "12", {"FR5", "FR7"}, CMDA_OK},
        {"silence", "", "old", {"FR5"}, CMDA_TIMEOUT},
        {"empty line", "\r", "", {"FR5", "FR7"}, CMDA_OK},
        {"over-long line", QByteArray(1500, 'z') + "\n\r", "old", {"FR5"}, CMDA_TIMEOUT},
        {"garbled bytes",
         "\x01\xff\x98"
         "ab\n\r",
         QString::fromUtf8("я\u0098ab"),
         {"FR5", "FR7"},
         CMDA_OK},
    };
    for (const Case& c : cases) {
        enumerate({{1, 5, "A", "unused"}, {1, 7, "B", "seven"}});
        link->ParamsDS()->first();
        link->ParamsDS()->edit();
        link->ParamsDS()->setFieldValue("Val", "old");
        link->ParamsDS()->post();
        ctl.setReadAnswer(5, c.answer5);
        EXPECT_EQ(read(0, 1000), c.outcome) << c.what;
        EXPECT_EQ(lines(), c.sent) << c.what;
        EXPECT_EQ(row(5).val, c.val5) << c.what;
        EXPECT_EQ(row(7).val, c.sent.size() == 2 ? "seven" : "") << c.what;
    }
}

TEST_F(ParamLink, RandomAnswersNeitherCrashNorHang)
{
    // A fixed seed makes every run send the same garbage; sizeof minus one drops only the
    // literal's terminating zero, keeping the \x00 inside the alphabet.
    QRandomGenerator rng(1104);
    static const char kChars[] = "\r\n/:,-+ 0123456789OKok<TXT_END>\x00\xff\x98";
    const QByteArray alphabet(kChars, sizeof kChars - 1);
    auto garbage = [&](int maxLen) {
        QByteArray b(rng.bounded(maxLen), Qt::Uninitialized);
        for (auto& c : b)
            c = alphabet[rng.bounded(int(alphabet.size()))];
        return b;
    };
    // Outcomes are ignored; the round only has to end, and the descriptor lists must stay within
    // their rooms of 60 and 30 even as junk is listed round after round.
    for (int round = 0; round < 6; ++round) {
        std::vector<QByteArray> junk;
        for (int i = 0; i < 20; ++i)
            junk.push_back(garbage(40));
        ctl.setCmdDescriptors(junk);
        ctl.setErrDescriptors(junk);
        ctl.setExtraEnumLines(junk);
        std::vector<Param> params;
        for (int id = 0; id < 20; ++id) {
            params.push_back({1, id, "P", "v"});
            ctl.setReadAnswer(id, garbage(30) + "\n\r");
            if (id % 3 == 0)
                ctl.setWriteError(id, garbage(10));
        }
        ctl.setParams(params);
        connect(CMD_ENUMFIELDS);
        read(0, 1000);
        for (int id = 0; id < 20; id += 2)
            setNewVal(id, "n");
        read(0, 1000, true);
        EXPECT_LE(TUSBCommTestPeer::MdmCmds(*link).size(), 60u);
        EXPECT_LE(TUSBCommTestPeer::MdmErrs(*link).size(), 30u);
    }
}

// The table order is 9, 5, 7, and the answer to FR5 is held once FR9 and FR5 have gone out.
// Meanwhile the table is reordered by ParID and moved to row 3, which is row 9. The held answer
// still lands on row 5, and the walk then goes on after 5 in the new order, so 7 and 9 are asked
// and 9 is asked twice.
TEST_F(ParamLink, AnswersFollowTheAskedRowWhateverMovesTheTable)
{
    enumerate({{1, 9, "C", "nine"}, {1, 5, "A", "five"}, {1, 7, "B", "seven"}});
    ctl.holdAnswerTo("FR5");
    ASSERT_EQ(link->ReadFields(0, 1000), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return lines().size() >= 2; }));
    // Another user moves the current row and orders the table while the answer is out.
    platform::DataTable& t = *link->ParamsDS();
    t.setIndexFieldNames("ParID");
    t.setRecNo(3);
    ctl.releaseHeld();
    ASSERT_TRUE(waitQueueEnd());
    EXPECT_EQ(outcome(), CMDA_OK);
    // The walk goes on after row 5 in the order now in force.
    EXPECT_EQ(lines(), (std::vector<QByteArray>{"FR9", "FR5", "FR7", "FR9"}));
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 5, "A", "five", std::nullopt},
                                        {1, 7, "B", "seven", std::nullopt},
                                        {1, 9, "C", "nine", std::nullopt}}));
}

// Range 120..129 writes 120 and 121 but never 722, which keeps its new value. Only an answer whose
// line is exactly OK is taken: "ok", "OK " and "ERR" are refused, while "OK\n\rOK" is accepted on
// its first line. A taken row moves its new value into Val and clears NewVal; a refused one keeps
// both.
TEST_F(ParamLink, WriteWalkTakesExactlyOkAndReportsEachAnswer)
{
    struct Case {
        QByteArray answer121; // the text answering "FS121=..."; empty: "OK"
        bool taken;
        quint32 finalProgress;
    };
    const Case cases[] = {
        {"", true, 1},     {"ERR", false, 0},     {"ok", false, 0},
        {"OK ", false, 0}, {"OK\n\rOK", true, 1},
    };
    for (const Case& c : cases) {
        sim::SimParams fresh(sim); // answers afresh: no write errors left from the last case
        fresh.setParams({{3, 120, "Snd1", "s"}, {3, 121, "Snd2", "t"}, {9, 722, "Name", "n"}});
        ASSERT_EQ(connect(CMD_ENUMFIELDS), CMDA_OK);
        if (!c.answer121.isEmpty())
            fresh.setWriteError(121, c.answer121);
        setNewVal(120, QString::fromUtf8("Гудок"));
        setNewVal(121, "b");
        setNewVal(722, "outside");
        sim.clearLog();
        fresh.holdAnswerTo("FS121");
        reports.clear();
        ASSERT_EQ(link->SaveFields(120, 129), CMDA_OK);
        // Holding FS121 stops the walk between the two writes, so the progress seen here reflects
        // 120's answer alone.
        ASSERT_TRUE(testutil::waitUntil([&] { return lines().size() >= 2; }));
        // The first answer was taken before the second line went out.
        EXPECT_EQ(TUSBCommTestPeer::Progress(*link), 1u);
        fresh.releaseHeld();
        ASSERT_TRUE(waitQueueEnd());
        EXPECT_EQ(outcome(), CMDA_OK);
        // The final progress follows 121's answer: 1 where it was taken, 0 where refused.
        EXPECT_EQ(lastReports().front().progress, c.finalProgress) << c.answer121.toStdString();
        EXPECT_EQ(lines(),
                  (std::vector<QByteArray>{"FS120=" + platform::toCp1251("Гудок"), "FS121=b"}));
        EXPECT_EQ(fresh.value(120), platform::toCp1251("Гудок"));
        EXPECT_EQ(row(120), (Row{3, 120, "Snd1", QString::fromUtf8("Гудок"), std::nullopt}));
        const Row taken{3, 121, "Snd2", "b", std::nullopt};
        const Row waiting{3, 121, "Snd2", "", "b"};
        EXPECT_EQ(row(121), c.taken ? taken : waiting) << c.answer121.toStdString();
        EXPECT_EQ(row(722).newVal, "outside");
    }
}

// The second OK answering 120 must not count for 121, whose "Busy" leaves its new value waiting.
TEST_F(ParamLink, StrayOkNeverConfirmsTheNextWrite)
{
    enumerate({{3, 120, "Snd1", "s"}, {3, 121, "Snd2", "t"}});
    ctl.setWriteError(120, "OK\n\rOK");
    ctl.setWriteError(121, "Busy");
    setNewVal(120, "a");
    setNewVal(121, "b");
    EXPECT_EQ(read(0, 1000, true), CMDA_OK);
    EXPECT_EQ(row(120).newVal, std::nullopt);
    EXPECT_EQ(row(121).newVal, "b");
    EXPECT_EQ(lastReports().front().progress, 0u);
}

// The password is cleared after a successful login, so the next connect sends "LG" alone and the
// controller refuses it with a time-out and no login.
TEST_F(ParamLink, LoginSendsThePasswordOnce)
{
    ctl.setPassword("1234");
    link->FPassStr = "1234";
    EXPECT_EQ(connect(CMD_LOGIN), CMDA_OK);
    EXPECT_TRUE(ctl.loggedIn());
    EXPECT_TRUE(link->LoginOK());
    EXPECT_TRUE(link->FPassStr.isEmpty());
    EXPECT_EQ(connect(CMD_LOGIN), CMDA_TIMEOUT); // "LG" alone is a wrong password
    EXPECT_FALSE(ctl.loggedIn());
    EXPECT_FALSE(link->LoginOK());
    std::vector<QByteArray> sent = connectLines("1234");
    for (const QByteArray& line : connectLines())
        sent.push_back(line);
    EXPECT_EQ(lines(), sent);
}

// LoginOK follows whether an OK line was seen, while the outcome follows whether the end line
// came; the two are independent, as the cases show.
TEST_F(ParamLink, TheLoginRecordsWhetherTheControllerSaidOk)
{
    struct Case {
        std::vector<QByteArray> pieces;
        TCmdAnsw outcome;
        bool ok;
    };
    const Case cases[] = {
        {{"OK\r", "<TXT_END>\r"}, CMDA_OK, true},
        {{" OK\r"}, CMDA_TIMEOUT, true},                   // "OK" as its second character, no end
        {{"Wrong password\r<TXT_END>\r"}, CMDA_OK, false}, // ended, yet no "OK"
        {{"Wrong password\r"}, CMDA_TIMEOUT, false},
        {{"\r"}, CMDA_TIMEOUT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.front().toStdString());
        sim.onPieces("LG", c.pieces);
        EXPECT_EQ(connect(CMD_LOGIN), c.outcome);
        EXPECT_EQ(link->LoginOK(), c.ok);
    }
}

TEST_F(ParamLink, DescriptorListsTakeCodesAndNames)
{
    // With CR LF line ends every line after the first begins with the LF of the one before.
    for (const QByteArray lineEnd : {"\n\r", "\r\n"}) {
        TUSBComm fresh(false,
                       [port = sim.portName()](QStringList& l, const QString&) { l << port; });
        bool ended = false;
        fresh.FAppNotify = [&](TCmd cmd, quint32) { ended = ended || cmd == CMD_NOOP; };
        ctl.setDescriptorLineEnd(lineEnd);
        ctl.setCmdDescriptors({"5,Dial", "300,Big", "x,Bad", "NoComma", "", "7,Hangup", "8,A,B"});
        ctl.setErrDescriptors({"-1,No dial tone", "3,Busy", "-129,Low"});
        ASSERT_EQ(fresh.EnumBlocks(0), CMDA_OK);
        ASSERT_TRUE(testutil::waitUntil([&] { return ended; }));
        // The connect queue lists each twice: the second list is added to the first.
        using Entries = std::vector<std::pair<int, QString>>;
        const auto twice = [](const Entries& e) {
            Entries out = e;
            out.insert(out.end(), e.begin(), e.end());
            return out;
        };
        // Codes are kept as one byte: 300 is stored as 44 and -129 as 127. Lines with no comma, no
        // number or nothing at all are dropped, and "8,A,B" keeps everything after the first comma
        // as its name.
        EXPECT_EQ(TUSBCommTestPeer::MdmCmds(fresh),
                  twice({{5, "Dial"}, {44, "Big"}, {7, "Hangup"}, {8, "A,B"}}));
        EXPECT_EQ(TUSBCommTestPeer::MdmErrs(fresh),
                  twice({{-1, "No dial tone"}, {3, "Busy"}, {127, "Low"}}));
        EXPECT_EQ(fresh.GetCmdName(44), "Big");
        EXPECT_EQ(fresh.GetCmdName(6), "");
        // Lookup compares codes as bytes too, so 255 finds the entry listed as -1.
        EXPECT_EQ(fresh.GetErrDescr(255), "No dial tone");
        EXPECT_EQ(fresh.GetErrDescr(3), "Busy");
        EXPECT_EQ(fresh.GetErrDescr(4), "");
    }
}

// Of 70 lines each, the command list keeps the first 60 and the error list the first 30, and both
// commands still end with CMDA_OK; code 61 is not found since it was dropped. The second listing
// in the connect queue finds both lists full.
TEST_F(ParamLink, DescriptorListsKeepTheirRoom)
{
    std::vector<QByteArray> many;
    for (int i = 1; i <= 70; ++i)
        many.push_back(QByteArray::number(i) + ",N" + QByteArray::number(i));
    ctl.setCmdDescriptors(many);
    ctl.setErrDescriptors(many);
    ASSERT_TRUE(connectQueue());
    EXPECT_EQ(endOf(CMD_ENUMMDMCMD).lastError, CMDA_OK);
    EXPECT_EQ(endOf(CMD_ENUMMDMERR).lastError, CMDA_OK);
    const auto cmds = TUSBCommTestPeer::MdmCmds(*link);
    const auto errs = TUSBCommTestPeer::MdmErrs(*link);
    ASSERT_EQ(cmds.size(), 60u);
    ASSERT_EQ(errs.size(), 30u);
    EXPECT_EQ(cmds.back().second, "N60");
    EXPECT_EQ(errs.back().second, "N30");
    EXPECT_EQ(link->GetCmdName(61), "");
}

TEST_F(ParamLink, ConnectionFillsEverythingAndDoublesTheDescriptorLists)
{
    std::vector<QByteArray> ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back(QByteArray::number(i) + ",Cmd" + QByteArray::number(i));
    ctl.setPassword("1234");
    ctl.setRequireLogin(true);
    ctl.setCmdDescriptors(ten);
    ctl.setErrDescriptors({"-1,No dial tone"});
    ctl.setParams({{2, 407, "Case", "1"}, {9, 720, "Model", "TRV-4"}, {3, 120, "Snd1", "a.wav"}});
    sim.onLines("TE", {"2024"});
    sim.onLines("LE", {});
    sim.onLines("GE", {});
    link->FPassStr = "1234";
    ASSERT_EQ(link->EnumBlocks(0), CMDA_OK);
    ASSERT_TRUE(waitQueueEnd());
    // The connect queue's order: both descriptor lists run again after the data lists, so each
    // appears twice.
    const std::vector<TCmd> queue = {CMD_LOGIN,      CMD_ENUMMDMCMD, CMD_ENUMMDMERR, CMD_ENUMFIELDS,
                                     CMD_ENUMSTAT,   CMD_ENUMFILES,  CMD_ENUMLOGS,   CMD_ENUMMDMCMD,
                                     CMD_ENUMMDMERR, CMD_NOOP};
    const auto ends = lastReports();
    ASSERT_EQ(ends.size(), queue.size());
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
        EXPECT_EQ(ends[i].cmd, queue[i]) << i;
        EXPECT_EQ(ends[i].lastError, CMDA_OK) << i;
        // Progress counts what was listed: three fields, one statistics year ("2024"), nothing
        // else.
        EXPECT_EQ(ends[i].progress, queue[i] == CMD_ENUMFIELDS ? 3u
                                    : queue[i] == CMD_ENUMSTAT ? 1u
                                                               : 0u)
            << i;
    }
    const auto cmds = TUSBCommTestPeer::MdmCmds(*link);
    ASSERT_EQ(cmds.size(), 20u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(cmds[i], cmds[i + 10]);
    EXPECT_EQ(link->GetCmdName(3), "Cmd3");
    EXPECT_EQ(TUSBCommTestPeer::MdmErrs(*link).size(), 2u);

    EXPECT_EQ(read(0, 1000), CMDA_OK);
    EXPECT_TRUE(link->IntruderDet());
    EXPECT_EQ(link->UnitModel(), "TRV-4");
    EXPECT_EQ(row(120).val, "a.wav");

    // A new connection starts the lists afresh and forgets the controller connected before:
    // its case-open flag, its identity and its tables.
    reports.clear();
    // The reset is checked straight after the request, before the queue ends, so it happens when
    // the connection starts rather than as the lists arrive.
    link->FPassStr = "1234";
    ASSERT_EQ(link->EnumBlocks(0), CMDA_OK);
    EXPECT_FALSE(link->IntruderDet());
    EXPECT_TRUE(link->UnitModel().isEmpty());
    EXPECT_TRUE(link->UnitSerialNo().isEmpty());
    EXPECT_TRUE(link->UnitName().isEmpty());
    for (const platform::DataTable* t :
         {link->ParamsDS(), link->StatDS(), link->FilesDS(), link->EvtsDS()})
        EXPECT_FALSE(t->active());
    ASSERT_TRUE(waitQueueEnd());
    // Twenty again, not forty: the new connection starts its lists empty before filling each
    // twice.
    EXPECT_EQ(TUSBCommTestPeer::MdmCmds(*link).size(), 20u);
}

} // namespace
