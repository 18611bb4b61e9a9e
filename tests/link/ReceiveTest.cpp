#include "tests/link/LinkFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <utility>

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
    // Starts the command through the request that runs it, and waits until its opening text
    // is out. The commands that only the connect queue runs are reached through it, each
    // command before them answered with its end line.
    void start(TCmd cmd)
    {
        reports.clear();
        shared->written.clear();
        QByteArray text;
        switch (cmd) {
        case CMD_LOGIN:
        case CMD_ENUMSTAT:
            text = cmd == CMD_LOGIN ? "LG\r" : "TE\r";
            ASSERT_EQ(link->EnumBlocks(0), CMDA_OK);
            for (;;) {
                ASSERT_TRUE(testutil::waitUntil([&] { return shared->written.endsWith('\r'); }));
                if (std::exchange(shared->written, {}) == text)
                    return;
                fake->deliver("<TXT_END>\r");
            }
        case CMD_UPLOADSTAT:
            link->StatYears = {"2024"};
            ASSERT_EQ(link->ReadStatPeriod(0), CMDA_OK);
            text = "TU2024\r";
            break;
        case CMD_UPLOADLOG:
            link->EvtPeriods = {"RES"};
            ASSERT_EQ(link->ReadEvtPeriod(0), CMDA_OK);
            text = "GURES\r";
            break;
        case CMD_DOWNLOADFIL: {
            QFile f(dir.filePath("send.wav"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("12345") == 5);
            f.close();
            ASSERT_EQ(link->DownloadFile(f.fileName()), CMDA_OK);
            text = "LDsend.wav\r";
            break;
        }
        case CMD_UPLOADFIL: {
            platform::DataTable& files = *link->FilesDS();
            if (!files.active())
                files.createDataSet();
            files.append();
            files.setFieldValue(FilesCol::FName, "TONE.WAV");
            files.setFieldValue(FilesCol::Size, 10);
            files.post();
            ASSERT_EQ(link->UploadFile("TONE.WAV", dir.filePath("fetch.wav")), CMDA_OK);
            text = "LUTONE.WAV\r";
            break;
        }
        default: FAIL() << "no way to start command " << int(cmd);
        }
        ASSERT_TRUE(testutil::waitUntil([&] { return shared->written == text; }));
        shared->written.clear();
    }
    // Waits for the end of the queue, answering each command still to come with its end line.
    bool waitEnd()
    {
        for (;;) {
            if (!testutil::waitUntil([&] { return ended() || shared->written.endsWith('\r'); }))
                return false;
            if (ended())
                return true;
            shared->written.clear();
            fake->deliver("<TXT_END>\r");
        }
    }
    bool ended() const { return !reports.empty() && reports.back().cmd == CMD_NOOP; }
    // The outcome of the command.
    TCmdAnsw outcome(TCmd cmd) const
    {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->cmd == cmd)
                return it->lastError;
        return CMDA_UNK;
    }

    std::shared_ptr<FakePort::Shared> shared = std::make_shared<FakePort::Shared>();
    FakePort* fake = nullptr;
    std::unique_ptr<TUSBComm> link;
    std::vector<Report> reports;
    QTemporaryDir dir;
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
    // A row a line, as the table reads.
    // clang-format off
    const Case cases[] = {
        {"<TXT_END>\r", true},
        {"\n<TXT_END>\r", true},
        {"ab<TXT_END>\r", true},
        {"abc<TXT_END>\r", false},
        {"<TXT_END\r", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        start(CMD_ENUMSTAT);
        fake->deliver(c.line + "after\r");
        // The end line drops the rest of its event; an ordinary line is a period name.
        EXPECT_EQ(link->StatYears.contains("after"), !c.ends) << c.line.toStdString();
        ASSERT_TRUE(waitEnd());
        EXPECT_EQ(outcome(CMD_ENUMSTAT), c.ends ? CMDA_OK : CMDA_TIMEOUT) << c.line.toStdString();
    }
}

TEST_F(ReceiveTest, LoginOkDropsTheRestOfItsEvent)
{
    start(CMD_LOGIN);
    fake->deliver("OK\r<TXT_END>\r");
    EXPECT_FALSE(TUSBCommTestPeer::StopSet(*link));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(CMD_LOGIN), CMDA_TIMEOUT);

    start(CMD_LOGIN);
    fake->deliver(" OK\r");
    fake->deliver("<TXT_END>\r");
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(CMD_LOGIN), CMDA_OK);
}

TEST_F(ReceiveTest, DirectModePassesEveryPieceOnce)
{
    std::vector<QString> pieces;
    link->FAppOnBuff = [&](TCmd, const QString& buff, quint16 len) {
        pieces.push_back(buff.left(len - 1));
    };
    ASSERT_TRUE(startTerminal(*link));
    fake->deliver("a\rb\n\rcd");
    fake->deliver("x");
    const QByteArray cyr("\xCF\xF0\xE8\r", 4); // "При" in Windows-1251
    fake->deliver(cyr);
    EXPECT_EQ(pieces,
              (std::vector<QString>{"a\r", "b\n\r", "cd", "x", QString::fromUtf8("При\r")}));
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
        start(c.cmd);
        fake->deliver(c.line);
        EXPECT_EQ(link->CmdAnswer(), c.expected) << c.line.toStdString();
        fake->deliver("<TXT_END>\r");
        ASSERT_TRUE(waitEnd());
    }
}

TEST_F(ReceiveTest, RefusalBecomesTheOutcome)
{
    // Ended by the end line and by the time-out: either way the refusal is the outcome.
    start(CMD_UPLOADSTAT);
    fake->deliver("Period not found\r<TXT_END>\r");
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(CMD_UPLOADSTAT), CMDA_TU_NOTFOUND);

    start(CMD_UPLOADLOG);
    fake->deliver("File busy\rRead error\r");
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(CMD_UPLOADLOG), CMDA_GU_BUSY);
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
    // The link as it starts: no command, receive off.
    fake->deliver("2023\r<TXT_END>\r");
    EXPECT_EQ(TUSBCommTestPeer::StrBuffTop(*link), 1);
    EXPECT_FALSE(TUSBCommTestPeer::StopSet(*link));
    EXPECT_TRUE(link->StatYears.isEmpty());
}

TEST_F(ReceiveTest, MissingHeaderIsAskedForAgainOncePerSilence)
{
    start(CMD_UPLOADSTAT);
    fake->deliver("BINT\r"); // block mode: a header is awaited
    shared->written.clear();
    fake->deliver(QByteArray("\x78\x01\x00", 3)); // a header's first bytes, then silence
    const QByteArray resend = TCommHeader{CMDB_RESEND, 0, 0}.toBytes();
    ASSERT_TRUE(testutil::waitUntil([&] { return shared->written.contains(resend); }));
    ASSERT_TRUE(testutil::waitUntil([&] { return ended(); })); // then the inactivity time-out
    EXPECT_EQ(shared->written.count(resend), 1);
    EXPECT_EQ(outcome(CMD_UPLOADSTAT), CMDA_TIMEOUT);
}

TEST_F(ReceiveTest, HeaderSplitFourAndFiveIsHandledAtItsNinthByte)
{
    QByteArray record(18, '\0');
    record[0] = 1;
    const QByteArray ack =
        TCommHeader{CMDB_ACK, 18,
                    TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(record.constData()), 18)}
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
    EXPECT_EQ(outcome(CMD_UPLOADSTAT), CMDA_OK);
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
        TCommHeader{CMDB_ACK, 18,
                    TUSBComm::BlockCrc(reinterpret_cast<const quint8*>(record.constData()), 18)}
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
    EXPECT_EQ(outcome(CMD_UPLOADSTAT), CMDA_OK);

    // The next fetch starts within 200 ms of that NACK, and its first block is slow: a timer
    // left from the NACK would fire about 150 ms after the request, well inside the window.
    ASSERT_TRUE(testutil::waitUntil([&] { return clock.elapsed() >= ended + 50; }));
    const qint64 asked = openFetch();
    testutil::waitUntil([&] { return shared->written.contains(resend); }, 150ms);
    EXPECT_FALSE(shared->written.contains(resend))
        << "resend after " << clock.elapsed() - asked << " ms";
    // A header missing 200 ms after the request is asked for again, once.
    ASSERT_TRUE(testutil::waitUntil([&] { return shared->written.contains(resend); }));
    EXPECT_GE(clock.elapsed() - asked, 195);
    fake->deliver(block);
    fake->deliver(nack);
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(outcome(CMD_UPLOADSTAT), CMDA_OK);
    EXPECT_EQ(link->StatDS()->recordCount(), 1);
    EXPECT_EQ(shared->written.count(resend), 1);
}

TEST_F(ReceiveTest, BlockBufferNeverOverflows)
{
    start(CMD_UPLOADSTAT);
    fake->deliver("BINT\r");
    fake->deliver(TCommHeader{CMDB_ACK, 4087, 0}.toBytes()); // a block's bytes are awaited
    ASSERT_EQ(TUSBCommTestPeer::Mode(*link), CM_BIN_DATA);
    for (int i = 0; i < 5; ++i)
        fake->deliver(QByteArray(4096, char(i)));
    EXPECT_LE(TUSBCommTestPeer::BinBuffTop(*link), 4096);
    ASSERT_TRUE(waitEnd());
}

} // namespace
