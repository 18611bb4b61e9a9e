// The model end to end: the link on the controller simulator's pseudo-terminal.
#include "tests/common/PortHolder.h"
#include "tests/model/ModelFixture.h"
#include "tests/sim/ControllerSim.h"

#include "platform/Cp1251.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace {

using namespace modeltest;
using Peer = TTarvikConfigTestPeer;
using namespace std::chrono_literals;

// Little-endian 16-bit value: 0x0105 becomes the bytes 05 01.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char(v >> 8);
    return b;
}

// Low half first: 86400 (0x00015180) becomes the bytes 80 51 01 00.
QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}

// Daily statistics records for days 1..count, each with a good check.
QByteArray statRecords(int count)
{
    // Each record is 18 bytes: a 2-byte day, a 14-byte body of seven 16-bit values, and a 2-byte
    // check over the body only. The block size used later, 10*18, is therefore exactly ten days.
    QByteArray data;
    for (int d = 1; d <= count; ++d) {
        QByteArray body; // bytes 2..15
        for (quint16 v : {quint16(0), quint16(0), quint16(d), quint16(2 * d), quint16(0),
                          quint16(0), quint16(60)})
            body += le16(v);
        // Only the low 16 bits of the simulator's block check are kept.
        data += le16(quint16(d)) + body + le16(quint16(sim::simBlockCrc(body) & 0xFFFF));
    }
    return data;
}

// Journal records; good[i] false spoils the check of record i.
QByteArray eventRecords(const std::vector<bool>& good)
{
    // Each event record is 13 bytes plus one check byte.
    QByteArray data;
    quint32 id = 1;
    for (bool ok : good) {
        QByteArray rec = le32(id++) + le32(86400) + le16(101) + le16(0);
        rec += char(1);
        // The check is the low byte of the simulator's block check over the 13 bytes. A spoiled
        // record XORs it with 0x5A, which always changes it.
        quint8 check = quint8(sim::simBlockCrc(rec) & 0xFF);
        if (!ok)
            check = quint8(check ^ 0x5A);
        rec += char(check);
        data += rec;
    }
    return data;
}

// The answer sends the opening line, then the simulator serves data as a block transfer.
sim::ControllerSim::Answer blockRead(const QByteArray& opening, const QByteArray& data)
{
    sim::ControllerSim::Answer a;
    a.pieces = {opening};
    a.startBlockRead = true;
    a.readData = data;
    return a;
}

// Each test gets its own simulator and a model whose port search lists only the simulator's
// pseudo-terminal.
class ModelSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port search lambda appends only this name, so PortCount is 1 and index 0 always
        // means the simulator.
        port = sim.portName();
        model = std::make_unique<TTarvikConfig>(
            [this](QStringList& list, const QString&) { list << port; });
        // Notes are recorded from construction on. Tests that install their own callback push to
        // the same vector.
        record(*model, notes);
    }
    // The model is destroyed while the simulator still exists.
    void TearDown() override { model.reset(); }

    // A controller with two statistics periods, a journal, two files and seven parameters.
    void speakAsController(bool withStatPeriods = true, bool answerJournalList = true)
    {
        // The login is confirmed in two pieces: the OK line, then the end marker.
        sim.on("LG", [](const QByteArray&) {
            sim::ControllerSim::Answer a;
            a.pieces = {"OK\r", "<TXT_END>\r"};
            return a;
        });
        // The two modem lists end their lines with "\n\r". Their codes 5, 6 and 7 are the names
        // App_FormatMsg uses in the connection test.
        sim.onLines("SR3", {"5,Dial", "6,Hangup"}, true, "\n\r");
        sim.onLines("SR4", {"7,Busy"}, true, "\n\r");
        // Seven parameters. Their ids reappear as FR requests in this order during the field read.
        sim.onLines("FE",
                    {"1/0:Mode", "3/120:Snd1", "3/121:Snd2", "2/407:Case", "9/720:Model",
                     "9/721:Serial", "9/722:Name"},
                    true, "\n\r");
        // Each FR request answers "v" plus its id, except ids 407, 720, 721 and 722. The test
        // reads those back through IntruderDet, Model, SerailNo and ReadName; 722 is sent in
        // Windows-1251.
        sim.on("FR", [](const QByteArray& line) {
            const int id = line.mid(2).toInt();
            QByteArray value = "v" + QByteArray::number(id);
            if (id == 407)
                value = "1";
            else if (id == 720)
                value = "TRV-4";
            else if (id == 721)
                value = "SN0042";
            else if (id == 722)
                value = platform::toCp1251("Клуб");
            sim::ControllerSim::Answer a;
            a.pieces = {value + "\n\r"};
            return a;
        });
        // With no periods, the connection sends no TU request.
        sim.onLines("TE", withStatPeriods ? std::vector<QByteArray>{"2023", "2024"}
                                          : std::vector<QByteArray>{});
        sim.onLines("LE", {"a.wav;12;x", "DIR;<DIR>;"});
        // Without an answer to GE, the journal-list command fails, but the queue goes on.
        if (answerJournalList)
            sim.onLines("GE", {"J2024", "RES"});
        // 2023 yields three days and any other year two, so the record count tells which year was
        // loaded.
        sim.on("TU", [](const QByteArray& line) {
            return blockRead("BINT\r", statRecords(line == "TU2023" ? 3 : 2));
        });
    }

    // Ten seconds by default. The event loop runs while waiting.
    bool waitReady(std::chrono::milliseconds deadline = 10000ms)
    {
        return testutil::waitUntil([&] { return model->State() == CS_READY; }, deadline);
    }

    // Every command line the simulator received, in order.
    std::vector<QByteArray> linesSent() const { return sim.lines(); }

    sim::ControllerSim sim;
    QString port;
    std::unique_ptr<TTarvikConfig> model;
    std::vector<Note> notes;
};

// A row a line, as the table reads.
// clang-format off
const std::vector<Step> kConnectQueue = {
    progress(CS_INIT_ENUM, CMD_LOGIN),      progress(CS_INIT_ENUM, CMD_ENUMMDMCMD),
    progress(CS_INIT_ENUM, CMD_ENUMMDMERR), progress(CS_INIT_ENUM, CMD_ENUMFIELDS),
    progress(CS_INIT_ENUM, CMD_ENUMSTAT),   progress(CS_INIT_ENUM, CMD_ENUMFILES),
    progress(CS_INIT_ENUM, CMD_ENUMLOGS),   progress(CS_INIT_ENUM, CMD_ENUMMDMCMD),
    progress(CS_INIT_ENUM, CMD_ENUMMDMERR), finish(CS_INIT_ENUM),
    state(CS_INIT_READFIELDS),              progress(CS_INIT_READFIELDS, CMD_READFIELD),
    finish(CS_INIT_READFIELDS),
};
// clang-format on

std::vector<Step> joined(std::vector<Step> a, const std::vector<Step>& b)
{
    // Takes a by value, so the shared kConnectQueue stays unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ModelSim, ConnectionRunsEveryStepInOrder)
{
    speakAsController();
    // What the window would show when the parameter read has finished.
    QString modelAtFinish;
    // This replaces the fixture's recorder. It also captures Model() at the moment the field
    // read's finish note arrives.
    model->FAppFuncNotify = [&](TAppMsg m, TAppState s, TCmd c, quint32 p) {
        notes.push_back({m, s, c, p});
        if (m == APP_MSG_CMDFINISH && s == CS_INIT_READFIELDS)
            modelAtFinish = model->Model();
    };
    EXPECT_EQ(model->PortCount(), 1);
    // Index 0 is the simulator's port.
    ASSERT_EQ(model->Connect(0, "1234"), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_INIT_ENUM);
    EXPECT_EQ(model->CurrPort(), port);
    ASSERT_TRUE(waitReady());

    // After the field read, the model reads statistics for the first year, then becomes ready.
    EXPECT_EQ(collapse(notes), joined(kConnectQueue, {state(CS_INIT_READSTAT),
                                                      progress(CS_INIT_READSTAT, CMD_UPLOADSTAT),
                                                      finish(CS_INIT_READSTAT), state(CS_READY)}));
    // The last counts match the answers: 7 fields, 2 years, 2 files, 2 journal periods, and 3 days
    // of 2023.
    EXPECT_EQ(lastProgress(notes, CMD_ENUMFIELDS), 7u);
    EXPECT_EQ(lastProgress(notes, CMD_ENUMSTAT), 2u);
    EXPECT_EQ(lastProgress(notes, CMD_ENUMFILES), 2u);
    EXPECT_EQ(lastProgress(notes, CMD_ENUMLOGS), 2u);
    EXPECT_EQ(lastProgress(notes, CMD_UPLOADSTAT), 3u);

    // The modem lists are asked twice, as the queue does. FR follows the FE order, and TU asks for
    // the first year.
    const std::vector<QByteArray> expectedLines = {
        "LG1234", "SR3",   "SR4",   "FE",    "TE",    "LE",    "GE",    "SR3",    "SR4",
        "FR0",    "FR120", "FR121", "FR407", "FR720", "FR721", "FR722", "TU2023",
    };
    EXPECT_EQ(linesSent(), expectedLines);

    // The model name is already known when the field read's finish is reported.
    EXPECT_EQ(modelAtFinish, "TRV-4");
    EXPECT_EQ(model->Model(), "TRV-4");
    EXPECT_EQ(model->SerailNo(), "SN0042");
    EXPECT_EQ(model->ReadName(), "Клуб");
    EXPECT_TRUE(model->IntruderDet());
    EXPECT_EQ(model->CurrStatPeriod(), "2023");
    EXPECT_EQ(model->LastCmda(), CMDA_OK);
    // The password is cleared once the login has run.
    EXPECT_TRUE(Peer::Link(*model).FPassStr.isEmpty());
    EXPECT_EQ(Peer::Link(*model).StatDS()->recordCount(), 3);
    // Codes resolve through the SR3 and SR4 lists. A code found in neither appears as a number:
    // 0x0109 appears as 265.
    EXPECT_EQ(model->App_FormatMsg(401, 7, 0x0105), "Модем: Dial, Busy");
    EXPECT_EQ(model->App_FormatMsg(401, 9, 0x0109), "Модем: 265, 9");

    QStringList stats, evts;
    model->EnumStatPeriods(stats);
    model->EnumEvtPeriods(evts);
    EXPECT_EQ(stats, (QStringList{"2023", "2024"}));
    // "RES" is shown under its display name, as in the core tests.
    EXPECT_EQ(evts, (QStringList{"J2024", "Резервная память"}));
}

TEST_F(ModelSim, AControllerGoneDuringTheParameterReadEndsTheSequenceThere)
{
    speakAsController();
    // Unplugged while it answers the first parameter.
    std::atomic<int> hungUp{-1};
    // The flag is set in the simulator's handler and read by the wait below, so it is atomic. -1
    // means not yet, 1 means hung up, and 0 means the hang-up failed.
    sim.on("FR", [this, &hungUp](const QByteArray&) {
        hungUp = sim.hangUp() ? 1 : 0;
        return sim::ControllerSim::Answer{};
    });
    ASSERT_EQ(model->Connect(0, "1234"), APP_NO_ERR);
    ASSERT_TRUE(testutil::waitUntil([&] { return hungUp >= 0; }));
    // If the tty cannot be hung up, there is nothing to test.
    if (hungUp == 0)
        GTEST_SKIP() << "hanging a tty up needs CAP_SYS_TTY_CONFIG";
    // The model still reaches CS_READY after the line is lost.
    ASSERT_TRUE(waitReady());
    // The loss is the read's outcome; no statistics are asked for on a line that is gone.
    std::vector<Step> expected(kConnectQueue.begin(), kConnectQueue.end() - 2);
    expected.insert(expected.end(), {error(CS_INIT_READFIELDS, CMD_READFIELD),
                                     finish(CS_INIT_READFIELDS), state(CS_READY)});
    EXPECT_EQ(collapse(notes), expected);
    EXPECT_EQ(model->LastCmda(), CMDA_CONN_LOST);
    EXPECT_EQ(model->LinkFailureText(), "Связь с контроллером потеряна");
    // Nothing was sent after the first parameter request.
    EXPECT_EQ(linesSent().back(), "FR0");
}

TEST_F(ModelSim, ALineThatNeverFallsQuietEndsTheSequenceThereAndSaysWhy)
{
    speakAsController();
    // The statistics periods never end; the line never falls quiet for the file list.
    sim.on("TE", [this](const QByteArray&) {
        sim.sendEndless("2024\r");
        return sim::ControllerSim::Answer{};
    });
    ASSERT_EQ(model->Connect(0, "1234"), APP_NO_ERR);
    // The deadline is longer than the default ten seconds.
    const bool ready = waitReady(20s);
    // The flood is stopped before the assertion, so a failed wait does not leave the simulator
    // sending.
    sim.stopEndless();
    ASSERT_TRUE(ready);
    // The period list's own failure is its warning; the queue's end is the line's, and no
    // parameter is read after it.
    std::vector<Step> expected(kConnectQueue.begin(), kConnectQueue.begin() + 4);
    expected.insert(expected.end(),
                    {error(CS_INIT_ENUM, CMD_ENUMSTAT), error(CS_INIT_ENUM, CMD_ENUMFILES),
                     finish(CS_INIT_ENUM), state(CS_READY)});
    EXPECT_EQ(collapse(notes), expected);
    EXPECT_EQ(model->LastCmda(), CMDA_NOT_QUIET);
    EXPECT_TRUE(model->LinkFailed());
    EXPECT_EQ(model->LinkFailureText(), model->GetCmdaDescr(CMDA_NOT_QUIET));
    // LE never went out: the file command failed while the line was still talking.
    EXPECT_EQ(linesSent(), (std::vector<QByteArray>{"LG1234", "SR3", "SR4", "FE", "TE"}));
    EXPECT_TRUE(Peer::Link(*model).FPassStr.isEmpty());
}

TEST_F(ModelSim, ControllerWithoutStatisticsEndsAfterTheParameterRead)
{
    // Called without statistics periods.
    speakAsController(false);
    ASSERT_EQ(model->Connect(0, "1"), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    // The queue ends straight after the field read, with no CS_INIT_READSTAT steps.
    EXPECT_EQ(collapse(notes), joined(kConnectQueue, {state(CS_READY)}));
    EXPECT_TRUE(model->CurrStatPeriod().isEmpty());
    for (const QByteArray& line : linesSent())
        EXPECT_FALSE(line.startsWith("TU")) << line.constData();
}

TEST_F(ModelSim, FailingStepDoesNotStopTheSequence)
{
    // GE goes unanswered, so CMD_ENUMLOGS fails.
    speakAsController(true, false); // the journal list is never answered
    ASSERT_EQ(model->Connect(0, "1"), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    std::vector<Step> expected =
        joined(kConnectQueue, {state(CS_INIT_READSTAT), progress(CS_INIT_READSTAT, CMD_UPLOADSTAT),
                               finish(CS_INIT_READSTAT), state(CS_READY)});
    // Index 6 of kConnectQueue is the CMD_ENUMLOGS progress: login 0, the two modem lists 1 and 2,
    // fields 3, stats 4, files 5, logs 6.
    expected[6] = error(CS_INIT_ENUM, CMD_ENUMLOGS);
    EXPECT_EQ(collapse(notes), expected);
    EXPECT_EQ(model->CurrStatPeriod(), "2023");
    // The failed step leaves the journal period list empty, while statistics still loaded.
    EXPECT_TRUE(Peer::Link(*model).EvtPeriods.isEmpty());
}

TEST_F(ModelSim, ConnectWhileAStatisticsReadRunsIsRefused)
{
    speakAsController();
    ASSERT_EQ(model->Connect(0, "1234"), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    // Only the statistics read's notes are checked below.
    notes.clear();

    // Index 1 is "2024".
    ASSERT_EQ(model->ReadStatPeriod(1), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_READSTAT);
    EXPECT_EQ(model->Connect(0, "9999"), APP_ERR_BUSY);
    EXPECT_TRUE(Peer::Link(*model).FPassStr.isEmpty());
    // The refused Connect leaves the link's last answer as it was.
    EXPECT_EQ(Peer::KeptAnswer(*model), CMDA_OK);
    EXPECT_EQ(model->AssignParam(120, "x"), APP_ERR_BUSY);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(collapse(notes), (std::vector<Step>{progress(CS_READSTAT, CMD_UPLOADSTAT),
                                                  finish(CS_READSTAT), state(CS_READY)}));
    EXPECT_EQ(model->CurrStatPeriod(), "2024");
    // The 2024 answer has two days.
    EXPECT_EQ(Peer::Link(*model).StatDS()->recordCount(), 2);
    EXPECT_EQ(linesSent().back(), "TU2024");

    // A period the link refuses changes nothing.
    EXPECT_EQ(model->ReadStatPeriod(5), APP_ERR_COMM);
    // Index 5 is beyond the two periods. The link refuses it and nothing is queued.
    EXPECT_EQ(model->FormatError(APP_ERR_COMM), "Ошибка соединения: Контроллер не готов");
    EXPECT_EQ(model->CurrStatPeriod(), "2024");
    EXPECT_EQ(model->State(), CS_READY);
}

TEST_F(ModelSim, AStatisticsReadNamesItsPeriodOnlyWhenItEndsWell)
{
    speakAsController();
    ASSERT_EQ(model->Connect(0, "1234"), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    ASSERT_EQ(model->CurrStatPeriod(), "2023");
    ASSERT_TRUE(model->StatLoaded());
    const platform::DataTable& stats = *Peer::Link(*model).StatDS();
    // ReadingTable reports the statistics table as being read only while the request runs.
    const auto readYear2024 = [&] {
        ASSERT_EQ(model->ReadStatPeriod(1), APP_NO_ERR);
        EXPECT_TRUE(model->ReadingTable(APP_DS_STATS));
        ASSERT_TRUE(waitReady());
        EXPECT_FALSE(model->ReadingTable(APP_DS_STATS));
    };

    // The port held by another program: nothing was asked, the year read before stays.
    {
        // Holding the port keeps the link from opening it for the duration of this block.
        testutil::PortHolder holder(port);
        ASSERT_TRUE(holder.held());
        readYear2024();
    }
    // Nothing was asked, so the 2023 data and its name stay loaded.
    EXPECT_EQ(model->LastCmda(), CMDA_PORT_FAIL);
    EXPECT_EQ(model->CurrStatPeriod(), "2023");
    EXPECT_TRUE(model->StatLoaded());
    EXPECT_EQ(stats.recordCount(), 3);

    // Failed after the request went out: no part of the period is kept.
    sim.onLines("TU", {"Period not found"});
    // The controller answers with a text line instead of data.
    readYear2024();
    EXPECT_EQ(model->LastCmda(), CMDA_TU_NOTFOUND);
    EXPECT_EQ(model->CurrStatPeriod(), "2023");
    // The year name stays 2023, but the table no longer counts as loaded.
    EXPECT_FALSE(model->StatLoaded());

    // Broken off after its first block of ten days.
    sim.on("TU", [](const QByteArray&) {
        // Thirty days in blocks of 180 bytes, which is ten 18-byte records each.
        auto a = blockRead("BINT\r", statRecords(30));
        a.blockSize = 10 * 18;
        return a;
    });
    // With block 1 corrupted on every try, only the first ten days arrive, and the read ends with
    // CMDA_TIMEOUT.
    sim.setBlockFaults({.corruptBlock = 1, .corruptAlways = true});
    readYear2024();
    // The fault is cleared so the next read is clean.
    sim.setBlockFaults({});
    EXPECT_EQ(model->LastCmda(), CMDA_TIMEOUT);
    EXPECT_EQ(lastProgress(notes, CMD_UPLOADSTAT), 10u);
    EXPECT_EQ(model->CurrStatPeriod(), "2023");
    EXPECT_FALSE(model->StatLoaded());

    // Read to its end.
    sim.on("TU", [](const QByteArray&) { return blockRead("BINT\r", statRecords(2)); });
    readYear2024();
    // A complete read names the new year and replaces the table with its two days.
    EXPECT_EQ(model->CurrStatPeriod(), "2024");
    EXPECT_TRUE(model->StatLoaded());
    EXPECT_EQ(stats.recordCount(), 2);
}

TEST_F(ModelSim, AJournalReadNamesItsPeriodOnlyWhenItEndsWell)
{
    // The periods are set directly, without connecting. Index 0 is "J2024".
    Peer::Link(*model).EvtPeriods = {"J2024", "RES"};
    sim.on("GU", [](const QByteArray&) {
        // A 346-byte header of zeros, followed by one good event. The block size sends the header
        // on its own.
        auto a = blockRead("BINT\r", QByteArray(346, '\0') + eventRecords({true}));
        a.blockSize = 346; // the header in a block of its own
        return a;
    });
    ASSERT_EQ(model->ReadEventsPeriod(0), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    ASSERT_EQ(model->CurrEvtPeriod(), "J2024");
    ASSERT_TRUE(model->EvtsLoaded());

    {
        testutil::PortHolder holder(port);
        ASSERT_TRUE(holder.held());
        // The port is held, so the read ends without reaching the controller.
        ASSERT_EQ(model->ReadEventsPeriod(1), APP_NO_ERR);
        ASSERT_TRUE(waitReady());
    }
    EXPECT_EQ(model->CurrEvtPeriod(), "J2024");
    EXPECT_TRUE(model->EvtsLoaded());
    // The earlier journal and its single record remain.
    EXPECT_EQ(Peer::Link(*model).EvtsDS()->recordCount(), 1);

    // GU now answers with a text line instead of data.
    sim.onLines("GU", {"File busy"});
    ASSERT_EQ(model->ReadEventsPeriod(1), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(model->CurrEvtPeriod(), "J2024");
    // The name stays J2024, but the journal no longer counts as loaded.
    EXPECT_FALSE(model->EvtsLoaded());
}

TEST_F(ModelSim, ALoginEndedWithoutTheControllersOkIsARefusedPassword)
{
    speakAsController();
    struct Case {
        std::vector<QByteArray> pieces;
        bool refused;
    };
    // Only an answer that contains "OK" counts as accepted, with or without the end marker.
    const Case cases[] = {
        {{"OK\r", "<TXT_END>\r"}, false},
        {{"OK\r"}, false}, // the end marker missing: "OK" was said all the same
        {{"Wrong password\r"}, true},
        {{"Wrong password\r<TXT_END>\r"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.front().toStdString());
        // The login answer is replaced for each case, and each case connects again.
        sim.onPieces("LG", c.pieces);
        ASSERT_EQ(model->Connect(0, "1234"), APP_NO_ERR);
        EXPECT_FALSE(model->LoginRefused()); // nothing is known before the login has ended
        ASSERT_TRUE(waitReady());
        // The verdict is known only after the queue has ended.
        EXPECT_EQ(model->LoginRefused(), c.refused);
    }
}

TEST_F(ModelSim, PasswordThatTheLineCannotCarryIsRefusedBeforeAnythingIsQueued)
{
    speakAsController();
    const QString refused[] = {
        QStringLiteral("12\rFS120=evil"), // a second command line
        QStringLiteral("12\n"),
        QString::fromUtf16(u"12\u0416"), // Ж: its low byte would go out as 0x16
        QString::fromUtf16(u"\u00e912"), // above 0x7E
        QStringLiteral("1\x7f"),          QString(QChar(0)),
        QStringLiteral("123456789"), // nine characters
    };
    for (const QString& pass : refused) {
        // The password is refused with a parameter error before any queue starts, so the state
        // stays ready and no password is stored.
        EXPECT_EQ(model->Connect(0, pass), APP_ERR_PARAM) << pass.toStdString();
        EXPECT_EQ(model->State(), CS_READY);
        EXPECT_TRUE(Peer::Link(*model).FPassStr.isEmpty());
    }
    // None of the refused passwords produced a note.
    EXPECT_TRUE(notes.empty());

    // Eight printable characters, and an empty password, are sent as they are. While that
    // connection runs, the busy model answers busy first, whatever the password.
    for (const QString& pass : {QStringLiteral("1 ~5678}"), QString()}) {
        // Clearing the log makes this connection's login the first line.
        sim.clearLog();
        ASSERT_EQ(model->Connect(0, pass), APP_NO_ERR);
        // While busy, the busy answer comes first: "1\r" would otherwise be refused as a parameter
        // error.
        EXPECT_EQ(model->Connect(0, "1\r"), APP_ERR_BUSY);
        ASSERT_TRUE(waitReady());
        ASSERT_FALSE(linesSent().empty());
        // An empty password sends "LG" alone.
        EXPECT_EQ(linesSent().front(), "LG" + pass.toLatin1()); // nothing before it
    }
}

TEST_F(ModelSim, SavingSoundsWritesWaitingValues)
{
    speakAsController();
    ASSERT_EQ(model->Connect(0, "1"), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    // FS accepts only parameter 120. Any other parameter is answered "ERR".
    sim.on("FS", [](const QByteArray& line) {
        sim::ControllerSim::Answer a;
        a.pieces = {line.startsWith("FS120=") ? QByteArray("OK\n\r") : QByteArray("ERR\n\r")};
        return a;
    });
    ASSERT_EQ(model->AssignParam(120, "Гудок"), APP_NO_ERR);
    ASSERT_EQ(model->AssignParam(121, "b"), APP_NO_ERR);
    // 722 is not a sound, so SaveSounds leaves it out.
    ASSERT_EQ(model->AssignParam(722, "not a sound"), APP_NO_ERR);
    sim.clearLog();
    notes.clear();

    // Only the waiting values of sound parameters are written.
    ASSERT_EQ(model->SaveSounds(), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_SETFIELD);
    // Assigning is refused while the save runs.
    EXPECT_EQ(model->AssignParam(121, "c"), APP_ERR_BUSY);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(collapse(notes), (std::vector<Step>{progress(CS_SETFIELD, CMD_SETFIELD),
                                                  finish(CS_SETFIELD), state(CS_READY)}));
    // Two writes: 120 encoded in Windows-1251 and 121 as is. 722 is not sent.
    EXPECT_EQ(linesSent(),
              (std::vector<QByteArray>{"FS120=" + platform::toCp1251("Гудок"), "FS121=b"}));

    platform::DataTable& params = *Peer::Link(*model).ParamsDS();
    for (params.first(); !params.eof(); params.next()) {
        const int id = params.fieldValue("ParID").toInt();
        // 120 was accepted, so Val takes the new value and NewVal clears. 121 was refused by the
        // controller and 722 was never sent, so both keep their waiting values.
        if (id == 120) {
            EXPECT_EQ(params.fieldValue("Val").toString(), "Гудок");
            EXPECT_TRUE(params.isNull("NewVal"));
        } else if (id == 121) {
            EXPECT_EQ(params.fieldValue("NewVal").toString(), "b");
        } else if (id == 722) {
            EXPECT_EQ(params.fieldValue("NewVal").toString(), "not a sound");
        }
    }
}

TEST_F(ModelSim, JournalReadThenBrokenRecordsAreDeleted)
{
    Peer::Link(*model).EvtPeriods = {"J2024", "RES"};
    sim.on("GU", [](const QByteArray&) {
        // The event-store header in a block of its own, the events in the next.
        auto a = blockRead("BINT\r", QByteArray(346, '\0') + eventRecords({true, false, true}));
        a.blockSize = 346;
        return a;
    });
    // Index 1 is "RES", so the request is "GURES".
    ASSERT_EQ(model->ReadEventsPeriod(1), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_READLOG);
    // Deletion waits until the journal read ends.
    EXPECT_EQ(model->DeleteBrokenEvts(), APP_ERR_BUSY);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(collapse(notes), (std::vector<Step>{progress(CS_READLOG, CMD_UPLOADLOG),
                                                  finish(CS_READLOG), state(CS_READY)}));
    EXPECT_EQ(linesSent(), (std::vector<QByteArray>{"GURES"}));
    EXPECT_EQ(model->CurrEvtPeriod(), "RES");
    platform::DataTable& evts = *Peer::Link(*model).EvtsDS();
    // The broken record is loaded too. Deleting leaves two.
    EXPECT_EQ(evts.recordCount(), 3);
    EXPECT_EQ(model->DeleteBrokenEvts(), APP_NO_ERR);
    EXPECT_EQ(evts.recordCount(), 2);
}

TEST_F(ModelSim, DirectModeOnAndOff)
{
    // With echo on, the simulator sends back each line it receives, so received collects what was
    // typed.
    sim.setEcho(true);
    std::vector<QByteArray> received;
    model->FAppFuncOnBuff = [&](const QByteArray& b) { received.push_back(b); };

    // Switching off is refused while not in direct mode.
    EXPECT_EQ(model->DirectModeEn(false), APP_ERR_BUSY);
    ASSERT_EQ(model->DirectModeEn(true), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_DIRECT);
    EXPECT_TRUE(model->DirectMode());
    // A second switch-on and a Connect are both refused while in CS_DIRECT.
    EXPECT_EQ(model->DirectModeEn(true), APP_ERR_BUSY);
    EXPECT_EQ(model->Connect(0, "1"), APP_ERR_BUSY);

    // Typing starts once the terminal runs (its first report).
    ASSERT_TRUE(testutil::waitUntil([&] { return !notes.empty(); }));
    // The expected bytes of the Cyrillic line in Windows-1251.
    const QByteArray cyrillic = platform::toCp1251("АТ+Ж");
    EXPECT_EQ(model->DirectModeSendLine("AT"), APP_NO_ERR);
    EXPECT_EQ(model->DirectModeSendLine("АТ+Ж"), APP_NO_ERR);
    // A line the code page cannot spell is refused whole: nothing of it goes out as "?".
    EXPECT_EQ(model->DirectModeSendLine("AT☺"), APP_ERR_PARAM);
    EXPECT_EQ(model->FormatTextError(APP_ERR_PARAM),
              "Строка не отправлена: символ «☺» нельзя передать контроллеру");
    // So is one the port's output buffer cannot take whole with its CR.
    EXPECT_EQ(model->DirectModeSendLine(QString(4096, 'A')), APP_ERR_PARAM);
    // 4096 characters plus the CR exceed the buffer, so the fault is TF_TOO_LONG and the text
    // names 4095 as the limit.
    EXPECT_EQ(model->LastTextFault(), TF_TOO_LONG);
    EXPECT_EQ(model->FormatTextError(APP_ERR_PARAM),
              "Строка не отправлена: она длиннее 4095 символов");
    // Only the two accepted lines come back, each ending in CR.
    ASSERT_TRUE(testutil::waitUntil([&] { return received.size() >= 2; }));
    EXPECT_EQ(received[0], "AT\r");
    EXPECT_EQ(received[1], cyrillic + '\r');

    ASSERT_EQ(model->DirectModeEn(false), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_DIRECT); // until the link's queue has ended
    ASSERT_TRUE(waitReady());
    EXPECT_FALSE(model->DirectMode());
    const std::vector<Step> steps = collapse(notes);
    // At least the finish and the ready notes.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(std::vector<Step>(steps.end() - 2, steps.end()),
              (std::vector<Step>{finish(CS_DIRECT), state(CS_READY)}));
    // Every step before those two is a direct-mode progress step.
    for (size_t i = 0; i + 2 < steps.size(); ++i)
        EXPECT_EQ(steps[i], progress(CS_DIRECT, CMD_DIRECT));

    // Outside direct mode nothing is sent.
    EXPECT_EQ(model->DirectModeSendLine("X"), APP_ERR_BUSY);
    // Direct mode is switched on again, to check that the sent lines all come from accepted sends.
    notes.clear();
    ASSERT_EQ(model->DirectModeEn(true), APP_NO_ERR);
    ASSERT_TRUE(testutil::waitUntil([&] { return !notes.empty(); }));
    EXPECT_EQ(model->DirectModeSendLine("Y"), APP_NO_ERR);
    // Three lines in all: the refused sends never reached the simulator.
    ASSERT_TRUE(sim.waitForLines(3));
    EXPECT_EQ(linesSent(), (std::vector<QByteArray>{"AT", cyrillic, "Y"}));
    ASSERT_EQ(model->DirectModeEn(false), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
}

TEST_F(ModelSim, BeforeTheTerminalRunsALineIsRefusedAndASwitchOffDropsIt)
{
    // Both in the same turn of the event loop as the switch-on: the link has not run it yet.
    ASSERT_EQ(model->DirectModeEn(true), APP_NO_ERR);
    // The terminal has sent no report yet, so the line is refused as busy.
    EXPECT_EQ(model->DirectModeSendLine("ATI"), APP_ERR_BUSY);
    ASSERT_EQ(model->DirectModeEn(false), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_DIRECT); // until the link's queue has ended
    ASSERT_TRUE(waitReady());
    // No progress note: the terminal never ran before it was switched off.
    EXPECT_EQ(collapse(notes), (std::vector<Step>{finish(CS_DIRECT), state(CS_READY)}));
    // The simulator received nothing.
    EXPECT_TRUE(linesSent().empty());
}

TEST_F(ModelSim, NestedReportsFromAModalLoopLeaveTheModelConsistent)
{
    bool nested = false;
    bool nestedReachedReady = false;
    TAppResult offInside = APP_ERR_PARAM;
    model->FAppFuncNotify = [&](TAppMsg m, TAppState s, TCmd c, quint32 p) {
        notes.push_back({m, s, c, p});
        // The flag makes the nested block run only once, on the first direct-mode report.
        if (!nested && m == APP_MSG_CMDPROGRESS && s == CS_DIRECT) {
            // A message box opened here: its loop serves the link's further reports.
            nested = true;
            // Switching off from inside the notification is accepted.
            offInside = model->DirectModeEn(false);
            // This wait runs inside the callback, so the link's later reports arrive through a
            // nested loop.
            nestedReachedReady = testutil::waitUntil([&] { return model->State() == CS_READY; });
        }
    };
    ASSERT_EQ(model->DirectModeEn(true), APP_NO_ERR);
    ASSERT_TRUE(testutil::waitUntil([&] { return nested && model->State() == CS_READY; }));
    EXPECT_EQ(offInside, APP_NO_ERR);
    EXPECT_TRUE(nestedReachedReady);
    // The nesting does not duplicate or lose notes: one progress, one finish, one state.
    EXPECT_EQ(collapse(notes), (std::vector<Step>{progress(CS_DIRECT, CMD_DIRECT),
                                                  finish(CS_DIRECT), state(CS_READY)}));

    // The model goes on as usual.
    notes.clear();
    // A second round in direct mode still works normally.
    ASSERT_EQ(model->DirectModeEn(true), APP_NO_ERR);
    ASSERT_TRUE(testutil::waitUntil([&] { return !notes.empty(); })); // the terminal runs
    ASSERT_EQ(model->DirectModeEn(false), APP_NO_ERR);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(collapse(notes).back(), state(CS_READY));
}

TEST_F(ModelSim, SendingAFileListsTheFilesAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tone.bin");
    // One hundred bytes; i*7 is truncated to a char.
    QByteArray content;
    for (int i = 0; i < 100; ++i)
        content += char(i * 7);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // LD answers "BINR" and the simulator then takes the file as a block write.
    sim.on("LD", [](const QByteArray&) {
        sim::ControllerSim::Answer a;
        a.pieces = {"BINR\r"};
        a.startBlockWrite = true;
        return a;
    });
    // The listing after the send includes the new file.
    sim.onLines("LE", {"tone.bin;100;", "a.wav;12;x"});

    // The local path is sent to the controller, which stores it under the file name only.
    ASSERT_EQ(model->DownloadFile(path), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_DOWNLOAD);
    ASSERT_TRUE(waitReady());
    // After the send, the model lists the files again before it becomes ready.
    EXPECT_EQ(collapse(notes),
              (std::vector<Step>{progress(CS_DOWNLOAD, CMD_DOWNLOADFIL), finish(CS_DOWNLOAD),
                                 state(CS_ENUMFILES), progress(CS_ENUMFILES, CMD_ENUMFILES),
                                 finish(CS_ENUMFILES), state(CS_READY)}));
    // The last count of the send is 100.
    EXPECT_EQ(lastProgress(notes, CMD_DOWNLOADFIL), 100u);
    EXPECT_EQ(sim.writtenData(), content);
    EXPECT_EQ(linesSent(), (std::vector<QByteArray>{"LDtone.bin", "LE"}));
    EXPECT_EQ(model->LastFilename(), "tone.bin");
    // Both listed entries are loaded into the file table.
    EXPECT_EQ(Peer::Link(*model).FilesDS()->recordCount(), 2);

    // Now listed: a second send is refused by the link.
    EXPECT_EQ(model->DownloadFile(path), APP_ERR_COMM);
    // The file is now listed, so the link refuses a second send and keeps its reason.
    EXPECT_EQ(model->FormatError(APP_ERR_COMM),
              "Ошибка соединения: Файл уже существует на контроллере");
    // A local file that does not exist is refused as a request error.
    EXPECT_EQ(model->DownloadFile(dir.filePath("missing.bin")), APP_ERR_COMM);
    EXPECT_EQ(model->FormatError(APP_ERR_COMM), "Ошибка соединения: Ошибка запроса");
    EXPECT_EQ(model->State(), CS_READY);
}

TEST_F(ModelSim, FetchingAFileEndsReadyWithoutAListing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray content = "0123456789AB";
    sim.onLines("LE", {"a.wav;12;x"});
    // LU answers with the content as a block read.
    sim.on("LU", [content](const QByteArray&) { return blockRead("BINT\r", content); });

    // The files are listed first, so "a.wav" is known to the link.
    ASSERT_EQ(model->EnumFiles(), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_ENUMFILES);
    ASSERT_TRUE(waitReady());
    notes.clear();

    const QString local = dir.filePath("a.wav");
    ASSERT_EQ(model->UploadFile("a.wav", local), APP_NO_ERR);
    EXPECT_EQ(model->State(), CS_UPLOADFILE);
    ASSERT_TRUE(waitReady());
    // Unlike sending, fetching ends ready without listing the files again.
    EXPECT_EQ(collapse(notes), (std::vector<Step>{progress(CS_UPLOADFILE, CMD_UPLOADFIL),
                                                  finish(CS_UPLOADFILE), state(CS_READY)}));
    // The last count is 100, for a 12-byte file.
    EXPECT_EQ(lastProgress(notes, CMD_UPLOADFIL), 100u);
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The local file holds exactly the fetched bytes.
    EXPECT_EQ(f.readAll(), content);
    EXPECT_EQ(linesSent(), (std::vector<QByteArray>{"LE", "LUa.wav"}));

    // A name that is not in the listing is refused by the link as a request error.
    EXPECT_EQ(model->UploadFile("none.wav", local), APP_ERR_COMM);
    EXPECT_EQ(model->FormatError(APP_ERR_COMM), "Ошибка соединения: Ошибка запроса");
}

} // namespace
