#include "tests/link/LinkFixture.h"

namespace {

using namespace std::chrono_literals;

// The receive path on a port in memory: every deliver() is one receive event.
class ReceiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto port = std::make_unique<FakePort>(shared);
        fake = port.get();
        link = std::make_unique<TUSBComm>(
            false, [](QStringList& l, const QString&) { l << "/dev/ttyACM0"; }, std::move(port));
        link->FAppNotify = [this](TCmd cmd, quint32 progress) {
            reports.push_back({cmd, progress, link->LastError(), 0});
        };
    }
    // Runs one command until it is current.
    void start(TCmd cmd)
    {
        TUSBCommTestPeer::Queue(*link, {cmd});
        ASSERT_TRUE(testutil::waitUntil([&] { return TUSBCommTestPeer::CurrCmd(*link) == cmd; }));
    }
    bool waitEnd()
    {
        return testutil::waitUntil([&] { return !reports.empty() && reports.back().cmd == CMD_NOOP; });
    }
    TCmdAnsw outcome() const
    {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->cmd != CMD_NOOP)
                return it->lastError;
        return CMDA_UNK;
    }

    std::shared_ptr<FakePort::Shared> shared = std::make_shared<FakePort::Shared>();
    FakePort* fake = nullptr;
    std::unique_ptr<TUSBComm> link;
    std::vector<Report> reports;
};

TEST_F(ReceiveTest, LineSplitOverEventsIsHandedOverOnceWhole)
{
    start(CMD_ENUMSTAT);
    fake->deliver("20");
    fake->deliver("2");
    EXPECT_TRUE(link->StatYears.isEmpty());
    fake->deliver("3\r");
    EXPECT_EQ(link->StatYears, QStringList{"2023"});
}

TEST_F(ReceiveTest, LineEndsAndSeveralLinesPerEvent)
{
    start(CMD_ENUMSTAT);
    fake->deliver("2023\r2024\n\r\r\n\r2025\r");
    EXPECT_EQ(link->StatYears, (QStringList{"2023", "2024", "", "", "2025"}));
}

TEST_F(ReceiveTest, TxtEndAtPositionsOneToThreeEndsTheCommand)
{
    struct Case {
        QByteArray line;
        bool ends;
    };
    const Case cases[] = {
        {"<TXT_END>\r", true},
        {"\n<TXT_END>\r", true},
        {"ab<TXT_END>\r", true},
        {"abc<TXT_END>\r", false},
        {"<TXT_END\r", false},
    };
    for (const auto& c : cases) {
        reports.clear();
        link->StatYears.clear();
        start(CMD_ENUMSTAT);
        fake->deliver(c.line + "after\r");
        // The end line drops the rest of its event; an ordinary line is a period name.
        EXPECT_EQ(link->StatYears.contains("after"), !c.ends) << c.line.toStdString();
        ASSERT_TRUE(waitEnd());
        EXPECT_EQ(outcome(), c.ends ? CMDA_OK : CMDA_TIMEOUT) << c.line.toStdString();
    }
}

TEST_F(ReceiveTest, LoginOkDropsTheRestOfItsEvent)
{
    start(CMD_LOGIN);
    fake->deliver("OK\r<TXT_END>\r");
    EXPECT_FALSE(TUSBCommTestPeer::StopSet(*link));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(), CMDA_TIMEOUT);

    reports.clear();
    start(CMD_LOGIN);
    fake->deliver(" OK\r");
    fake->deliver("<TXT_END>\r");
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(), CMDA_OK);
}

TEST_F(ReceiveTest, DirectModePassesEveryPieceOnce)
{
    std::vector<QString> pieces;
    link->FAppOnBuff = [&](TCmd, const QString& buff, quint16 len) { pieces.push_back(buff.left(len - 1)); };
    ASSERT_EQ(link->DirectModeSet(true), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return TUSBCommTestPeer::CurrCmd(*link) == CMD_DIRECT; }));
    fake->deliver("a\rb\n\rcd");
    fake->deliver("x");
    const QByteArray cyr("\xCF\xF0\xE8\r", 4); // "При" in Windows-1251
    fake->deliver(cyr);
    EXPECT_EQ(pieces, (std::vector<QString>{"a\r", "b\n\r", "cd", "x", QString::fromUtf8("При\r")}));
    link->DirectModeSet(false);
    ASSERT_TRUE(waitEnd());
}

TEST_F(ReceiveTest, AnswerLinesAreClassifiedByTheirCommandsTable)
{
    struct Case {
        TCmd cmd;
        QByteArray line;
        TCmdAnsw expected;
    };
    const Case cases[] = {
        {CMD_UPLOADSTAT, "Period not found\r", CMDA_TU_NOTFOUND},
        {CMD_UPLOADSTAT, "Argument out of range\r", CMDA_TU_ARG},
        {CMD_UPLOADSTAT, "argument\r", CMDA_UNK},
        {CMD_UPLOADSTAT, "Period\r", CMDA_UNK},
        {CMD_UPLOADLOG, "File busy\r", CMDA_GU_BUSY},
        {CMD_UPLOADLOG, "File error\r", CMDA_GU_FILEERR},
        {CMD_UPLOADLOG, "Release fail\n\r", CMDA_GU_RELEASEFAIL},
        {CMD_UPLOADLOG, "Read error\r", CMDA_GU_READERR},
        {CMD_DOWNLOADFIL, "File exist\r", CMDA_LD_EXIST},
        {CMD_DOWNLOADFIL, "file exist\r", CMDA_UNK},
        {CMD_UPLOADFIL, "File not found\r", CMDA_LU_NOTFOUND},
        {CMD_UPLOADFIL, "Open error\r", CMDA_LU_OPENERR},
        {CMD_ENUMSTAT, "Period not found\r", CMDA_OK}, // taken by its command
    };
    for (const auto& c : cases) {
        TUSBCommTestPeer::SetState(*link, c.cmd, CM_TXT_ACK);
        fake->deliver(c.line);
        EXPECT_EQ(link->CmdAnswer(), c.expected) << c.line.toStdString();
    }
    TUSBCommTestPeer::SetState(*link, CMD_NOOP, CM_OFF);
}

TEST_F(ReceiveTest, RefusalBecomesTheOutcome)
{
    // Ended by the end line and by the time-out: either way the refusal is the outcome.
    start(CMD_UPLOADSTAT);
    TUSBCommTestPeer::SetState(*link, CMD_UPLOADSTAT, CM_TXT_ACK);
    fake->deliver("Period not found\r<TXT_END>\r");
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(), CMDA_TU_NOTFOUND);

    reports.clear();
    start(CMD_UPLOADLOG);
    TUSBCommTestPeer::SetState(*link, CMD_UPLOADLOG, CM_TXT_ACK);
    fake->deliver("File busy\rRead error\r");
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(), CMDA_GU_BUSY);
    EXPECT_EQ(link->CmdAnswer(), CMDA_GU_READERR);
}

TEST_F(ReceiveTest, OverlongLineIsDroppedThroughItsCr)
{
    start(CMD_ENUMSTAT);
    fake->deliver(QByteArray(1500, 'x') + "\r2024\r");
    EXPECT_EQ(link->StatYears, QStringList{"2024"});
    // Across events: 999 bytes fill the buffer, the line goes on in later events.
    fake->deliver(QByteArray(999, 'y'));
    fake->deliver(QByteArray(10, 'y'));
    fake->deliver("yy\r2025\r");
    EXPECT_EQ(link->StatYears, (QStringList{"2024", "2025"}));
    // 998 bytes and a CR still make a line.
    fake->deliver(QByteArray(998, 'z') + "\r");
    ASSERT_EQ(link->StatYears.size(), 3);
    EXPECT_EQ(link->StatYears.last().size(), 998);
}

TEST_F(ReceiveTest, BytesAreDroppedWithoutACommand)
{
    TUSBCommTestPeer::SetState(*link, CMD_NOOP, CM_OFF);
    fake->deliver("2023\r<TXT_END>\r");
    EXPECT_EQ(TUSBCommTestPeer::StrBuffTop(*link), 1);
    EXPECT_FALSE(TUSBCommTestPeer::StopSet(*link));
    EXPECT_TRUE(link->StatYears.isEmpty());
}

TEST_F(ReceiveTest, MissingHeaderIsAskedForAgainOncePerSilence)
{
    start(CMD_UPLOADSTAT);
    TUSBCommTestPeer::SetState(*link, CMD_UPLOADSTAT, CM_BIN_HEAD);
    shared->written.clear();
    fake->deliver(QByteArray("\x78\x01\x00", 3)); // a header's first bytes, then silence
    const QByteArray resend = TCommHeader{CMDB_RESEND, 0, 0}.toBytes();
    ASSERT_TRUE(testutil::waitUntil([&] { return shared->written.contains(resend); }));
    ASSERT_TRUE(waitEnd()); // then the inactivity time-out
    EXPECT_EQ(shared->written.count(resend), 1);
    EXPECT_EQ(outcome(), CMDA_TIMEOUT);
}

TEST_F(ReceiveTest, HeaderSplitFourAndFiveIsHandledAtItsNinthByte)
{
    QByteArray record(18, '\0');
    record[0] = 1;
    const QByteArray ack =
        TCommHeader{CMDB_ACK, 18, TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(record.constData()), 18)}
            .toBytes();
    const QByteArray nack = TCommHeader{CMDB_NACK, 0, 0}.toBytes();
    link->StatYears = {"2024"};
    ASSERT_EQ(link->ReadStatPeriod(0), CMDA_OK);
    ASSERT_TRUE(testutil::waitUntil([&] { return shared->written == "TU2024\r"; }));
    fake->deliver("BINT\r");

    fake->deliver(ack.left(4));
    EXPECT_EQ(TUSBCommTestPeer::Mode(*link), CM_BIN_HEAD);
    EXPECT_EQ(TUSBCommTestPeer::BinBuffTop(*link), 4);
    fake->deliver(ack.mid(4));
    EXPECT_EQ(TUSBCommTestPeer::Mode(*link), CM_BIN_DATA);
    EXPECT_EQ(TUSBCommTestPeer::BinBuffTop(*link), 0);
    fake->deliver(record);
    EXPECT_EQ(link->StatDS()->recordCount(), 1);

    fake->deliver(nack.left(4));
    EXPECT_FALSE(TUSBCommTestPeer::StopSet(*link));
    fake->deliver(nack.mid(4));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(), CMDA_OK);
    EXPECT_EQ(link->StatDS()->recordCount(), 1);
}

TEST_F(ReceiveTest, ResendIsAskedOnlyForTheBlockOfTheRunningCommand)
{
    const QByteArray readBlock = TCommHeader{CMDB_READBLOCK, 0, 0}.toBytes();
    const QByteArray resend = TCommHeader{CMDB_RESEND, 0, 0}.toBytes();
    const QByteArray nack = TCommHeader{CMDB_NACK, 0, 0}.toBytes();
    QByteArray record(18, '\0');
    record[0] = 1;
    const QByteArray block =
        TCommHeader{CMDB_ACK, 18, TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(record.constData()), 18)}
            .toBytes()
        + record;
    link->StatYears = {"2024"};
    QElapsedTimer clock;
    clock.start();
    // Starts a fetch and opens its block mode; when its first request went out.
    auto openFetch = [&] {
        reports.clear();
        shared->written.clear();
        EXPECT_EQ(link->ReadStatPeriod(0), CMDA_OK);
        EXPECT_TRUE(testutil::waitUntil([&] { return shared->written == "TU2024\r"; }));
        fake->deliver("BINT\r");
        EXPECT_EQ(shared->written, "TU2024\r" + readBlock);
        return clock.elapsed();
    };

    openFetch();
    fake->deliver(block);
    fake->deliver(nack); // the header pass of the NACK used to leave the resend timer running
    const qint64 ended = clock.elapsed();
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(), CMDA_OK);

    // The next fetch starts within 200 ms of that NACK, and its first block is slow: a timer
    // left from the NACK would fire about 150 ms after the request, well inside the window.
    ASSERT_TRUE(testutil::waitUntil([&] { return clock.elapsed() >= ended + 50; }));
    const qint64 asked = openFetch();
    testutil::waitUntil([&] { return shared->written.contains(resend); }, 150ms);
    EXPECT_FALSE(shared->written.contains(resend)) << "resend after " << clock.elapsed() - asked << " ms";
    // A header missing 200 ms after the request is asked for again, once.
    ASSERT_TRUE(testutil::waitUntil([&] { return shared->written.contains(resend); }));
    EXPECT_GE(clock.elapsed() - asked, 195);
    fake->deliver(block);
    fake->deliver(nack);
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(), CMDA_OK);
    EXPECT_EQ(link->StatDS()->recordCount(), 1);
    EXPECT_EQ(shared->written.count(resend), 1);
}

TEST_F(ReceiveTest, BlockBufferNeverOverflows)
{
    start(CMD_UPLOADSTAT);
    TUSBCommTestPeer::SetState(*link, CMD_UPLOADSTAT, CM_BIN_DATA);
    for (int i = 0; i < 5; ++i)
        fake->deliver(QByteArray(4096, char(i)));
    EXPECT_LE(TUSBCommTestPeer::BinBuffTop(*link), 4096);
    ASSERT_TRUE(waitEnd());
}

} // namespace
