// The model without a controller: the guard, ports, table edits and the reaction to the
// link's reports, with the link idle or unable to open its port.
#include "tests/model/ModelFixture.h"

#include "platform/Cp1251.h"

namespace {

using namespace modeltest;
// These tables go over every state, most of which no request reaches without a controller:
// the peer sets them. The window's tests meet the same refusals behind real reads.
using Peer = TTarvikConfigTestPeer;
using platform::DataTable;

// Port names that the fake searches hand out. kPortA is listed first, so a fresh model with both
// names takes it as its current port.
const QString kPortA = QStringLiteral("/dev/ttyACM-model-a");
const QString kPortB = QStringLiteral("/dev/ttyACM-model-b");

// ---- The guard -----------------------------------------------------------------------------

TEST(ModelGuard, WithoutAPortEveryCommandIsNotReady)
{
    // The shared list is empty, so the port search finds nothing and the model starts in
    // CS_NO_PORT with no current port.
    TTarvikConfig model(listing(std::make_shared<QStringList>()));
    std::vector<Note> notes;
    // Notifications are recorded before any command, so a note sent by a refused command would
    // show up in the check at the end.
    record(model, notes);
    EXPECT_EQ(model.State(), CS_NO_PORT);
    EXPECT_EQ(model.PortCount(), 0);
    EXPECT_TRUE(model.CurrPort().isEmpty());

    // Each entry pairs a name, printed when a check fails, with a lambda that captures the model
    // by reference, so every call is made inside the loop. DirectModeEn(true) is in the table;
    // switching it off is not.
    const std::vector<std::pair<const char*, std::function<TAppResult()>>> ops = {
        {"Connect", [&] { return model.Connect(0, "1234"); }},
        {"AssignParam", [&] { return model.AssignParam(120, "x"); }},
        {"SaveParams", [&] { return model.SaveParams(); }},
        {"SaveSounds", [&] { return model.SaveSounds(); }},
        {"RevertParams", [&] { return model.RevertParams(); }},
        {"ReadStatPeriod", [&] { return model.ReadStatPeriod(0); }},
        {"ReadEventsPeriod", [&] { return model.ReadEventsPeriod(0); }},
        {"EnumFiles", [&] { return model.EnumFiles(); }},
        {"DownloadFile", [&] { return model.DownloadFile("/etc/hostname"); }},
        {"UploadFile", [&] { return model.UploadFile("a.wav", "/tmp/a.wav"); }},
        {"DirectModeEn on", [&] { return model.DirectModeEn(true); }},
    };
    for (const auto& [name, op] : ops)
        EXPECT_EQ(op(), APP_ERR_NOTREADY) << name;
    // Switching direct mode off and sending a line answer busy rather than not ready, even without
    // a port, because the model is not in CS_DIRECT.
    EXPECT_EQ(model.DirectModeEn(false), APP_ERR_BUSY);
    EXPECT_EQ(model.DirectModeSendLine("AT"), APP_ERR_BUSY);
    EXPECT_EQ(model.State(), CS_NO_PORT);
    // Connect was refused by the guard, so the "1234" password never reached the link.
    EXPECT_TRUE(Peer::Link(model).FPassStr.isEmpty());
    EXPECT_TRUE(notes.empty());
}

TEST(ModelGuard, BusyStatesRefuseEveryCommand)
{
    // One listed port lets the port check pass, so only the forced state decides the answer.
    TTarvikConfig model(listing(std::make_shared<QStringList>(QStringList{kPortA})));
    // Every busy state is listed. CS_NO_PORT and CS_READY are left out: they have their own
    // answers.
    for (TAppState busy :
         {CS_INIT_ENUM, CS_INIT_READFIELDS, CS_INIT_READSTAT, CS_READSTAT, CS_READLOG, CS_SETFIELD,
          CS_SOUNDSAVE, CS_ENUMFILES, CS_DOWNLOAD, CS_UPLOADFILE, CS_DIRECT}) {
        // The peer writes the state directly and no queue runs, so nothing moves it back
        // afterwards.
        Peer::SetState(model, busy);
        // CMDA_TIMEOUT serves as a marker. If a refused command reset the link's last answer, the
        // check below would see CMDA_OK instead.
        Peer::SetKeptAnswer(model, CMDA_TIMEOUT);
        EXPECT_EQ(model.Connect(0, "1"), APP_ERR_BUSY) << int(busy);
        EXPECT_EQ(model.SaveParams(), APP_ERR_BUSY) << int(busy);
        EXPECT_EQ(model.ReadStatPeriod(0), APP_ERR_BUSY) << int(busy);
        EXPECT_EQ(model.EnumFiles(), APP_ERR_BUSY) << int(busy);
        EXPECT_EQ(model.DirectModeEn(true), APP_ERR_BUSY) << int(busy);
        EXPECT_EQ(model.AssignParam(1, "x"), APP_ERR_BUSY) << int(busy);
        // Only in CS_DIRECT is a switch-off accepted. The state still reads CS_DIRECT on the next
        // line, because the model moves to ready only when a queue ends, and none runs here.
        EXPECT_EQ(model.DirectModeEn(false), busy == CS_DIRECT ? APP_NO_ERR : APP_ERR_BUSY);
        EXPECT_EQ(model.State(), busy);
        // A refusal by the guard keeps the link's last answer and the password as they were.
        if (busy != CS_DIRECT) {
            // CS_DIRECT is skipped here because its switch-off was accepted, not refused by the
            // guard.
            EXPECT_EQ(Peer::KeptAnswer(model), CMDA_TIMEOUT);
        }
        EXPECT_TRUE(Peer::Link(model).FPassStr.isEmpty());
    }
}

// ---- Ports ---------------------------------------------------------------------------------

TEST(ModelPorts, PluggingInAndReadingPortsMakesTheModelReady)
{
    // The listing lambda shares this list, so assigning to *names later changes what the next
    // search finds.
    auto names = std::make_shared<QStringList>();
    TTarvikConfig model(listing(names));
    std::vector<Note> notes;
    record(model, notes);
    // The box starts non-empty. This shows that ReadPorts appends to it on success and leaves it
    // untouched on failure.
    QStringList box{"stale"};
    EXPECT_EQ(model.ReadPorts(box), APP_ERR_NOTREADY);
    EXPECT_EQ(model.State(), CS_NO_PORT);
    EXPECT_EQ(box, QStringList{"stale"});

    *names = {kPortA, kPortB};
    // Both names are appended after "stale". The first one, kPortA, becomes current, and the state
    // moves from CS_NO_PORT to CS_READY.
    EXPECT_EQ(model.ReadPorts(box), APP_NO_ERR);
    EXPECT_EQ(model.State(), CS_READY);
    EXPECT_EQ(model.CurrPort(), kPortA);
    EXPECT_EQ(box, (QStringList{"stale", kPortA, kPortB}));
    EXPECT_EQ(model.PortCount(), 0); // counted at creation only
    // Becoming ready through ReadPorts sends no notification.
    EXPECT_TRUE(notes.empty());
}

TEST(ModelPorts, ReadingNoPortWhenReadyKeepsTheStateAndConnectFailsInTheLink)
{
    // Two names at construction, so PortCount is 2 and the first name is current.
    auto names = std::make_shared<QStringList>(QStringList{kPortA, kPortB});
    TTarvikConfig model(listing(names));
    EXPECT_EQ(model.State(), CS_READY);
    EXPECT_EQ(model.PortCount(), 2);
    EXPECT_EQ(model.CurrPort(), kPortA);

    // Clearing the shared list stands for both ports being unplugged.
    names->clear();
    QStringList box;
    // A search that finds nothing in CS_READY returns APP_ERR_NOTREADY but keeps the state and the
    // current port. It does not fall back to CS_NO_PORT.
    EXPECT_EQ(model.ReadPorts(box), APP_ERR_NOTREADY);
    EXPECT_EQ(model.State(), CS_READY);
    EXPECT_EQ(model.CurrPort(), kPortA);
    EXPECT_TRUE(box.isEmpty());

    // The guard lets it through; the link refuses, and keeps no password.
    EXPECT_EQ(model.Connect(0, "1234"), APP_ERR_COMM);
    // The link refused before any queue started, so the state never left CS_READY.
    EXPECT_EQ(model.State(), CS_READY);
    // The text for APP_ERR_COMM carries the link's own reason after a fixed prefix.
    EXPECT_EQ(model.FormatError(APP_ERR_COMM), "Ошибка соединения: Контроллер не готов");
    EXPECT_TRUE(Peer::Link(model).FPassStr.isEmpty());
}

TEST(ModelPorts, RefreshingThePortsKeepsTheConnectedPort)
{
    // DeadPort never opens, so the connect queue ends at once and the model is back in CS_READY
    // quickly.
    auto names = std::make_shared<QStringList>(QStringList{kPortA, kPortB});
    TTarvikConfig model(listing(names), std::make_unique<DeadPort>());
    // Index 1 selects kPortB. An empty password passes the password check.
    ASSERT_EQ(model.Connect(1, ""), APP_NO_ERR);
    ASSERT_TRUE(testutil::waitUntil([&] { return model.State() == CS_READY; }));
    ASSERT_EQ(model.CurrPort(), kPortB);

    // Still listed, even behind a new first port: the next command goes where the login went.
    const QString kPortC = QStringLiteral("/dev/ttyACM-model-c");
    *names = {kPortC, kPortA, kPortB};
    // kPortB is still listed, now at index 2, so both the model and the link keep it instead of
    // taking the new first name.
    QStringList box;
    EXPECT_EQ(model.ReadPorts(box), APP_NO_ERR);
    EXPECT_EQ(model.CurrPort(), kPortB);
    EXPECT_EQ(Peer::Link(model).CurrPort(), kPortB);

    // Gone: the first port found takes its place.
    *names = {kPortC, kPortA};
    // kPortB is no longer listed. The first name found, kPortC, becomes current in both places.
    EXPECT_EQ(model.ReadPorts(box), APP_NO_ERR);
    EXPECT_EQ(model.CurrPort(), kPortC);
    EXPECT_EQ(Peer::Link(model).CurrPort(), kPortC);
}

// ---- Connecting through a port that cannot be opened ----------------------------------------

TEST(ModelConnect, APortThatCannotBeOpenedEndsTheSequenceAtOnceWithItsReason)
{
    auto names = std::make_shared<QStringList>(QStringList{kPortA, kPortB});
    TTarvikConfig model(listing(names), std::make_unique<DeadPort>());
    std::vector<Note> notes;
    record(model, notes);

    // Connect only starts the queue and returns APP_NO_ERR at once. The port failure arrives later
    // through the link's reports.
    ASSERT_EQ(model.Connect(1, "1234"), APP_NO_ERR);
    // The busy state is set in the same call, before any report.
    EXPECT_EQ(model.State(), CS_INIT_ENUM);
    EXPECT_EQ(model.CurrPort(), kPortB);
    EXPECT_TRUE(notes.empty()); // entering the busy state is not announced

    // A second connect while the first runs changes nothing.
    EXPECT_EQ(model.Connect(0, "9999"), APP_ERR_BUSY);
    // The second Connect was refused by the guard before it touched the link, so the first
    // password is still there.
    EXPECT_EQ(Peer::Link(model).FPassStr, "1234");
    // No report has been delivered yet, so the kept answer is still CMDA_OK.
    EXPECT_EQ(Peer::KeptAnswer(model), CMDA_OK);

    // waitUntil runs the event loop, which lets the link run its queue and deliver reports.
    ASSERT_TRUE(testutil::waitUntil([&] { return model.State() == CS_READY; }));
    // One failure, told by the first command; no further step is asked for.
    const std::vector<Step> expected = {
        error(CS_INIT_ENUM, CMD_LOGIN),
        finish(CS_INIT_ENUM),
        state(CS_READY),
    };
    // collapse folds the repeated reports of one command into a single step. The check therefore
    // does not depend on how long the failed login took.
    EXPECT_EQ(collapse(notes), expected);
    // The cause recorded is the port failure reported by the first command, not a login answer.
    EXPECT_EQ(model.LastCmda(), CMDA_PORT_FAIL);
    EXPECT_EQ(model.GetCmdaDescr(model.LastCmda()), "Не удалось открыть порт");
    // After a port failure, LinkFailed is set and the failure text names the port that was used,
    // kPortB.
    EXPECT_TRUE(model.LinkFailed());
    EXPECT_EQ(model.LinkFailureText(),
              "Порт контроллера " + kPortB + " недоступен. Проверьте подключение");
    // The login never ran; the password is gone all the same, and none was refused.
    EXPECT_TRUE(Peer::Link(model).FPassStr.isEmpty());
    EXPECT_FALSE(model.LoginRefused());
    // The failed connection leaves the model able to queue again: EnumFiles is accepted, and its
    // own failure will come through reports.
    EXPECT_EQ(model.EnumFiles(), APP_NO_ERR); // ready for the next command
    // The test waits for that queue to end as well, so it finishes with the model in CS_READY.
    ASSERT_TRUE(testutil::waitUntil([&] { return model.State() == CS_READY; }));
}

// ---- The reaction to the end of a queue -----------------------------------------------------

struct EndCase {
    // The state the model is forced into before the end-of-queue report.
    TAppState from;
    // The collapsed notes expected after that report.
    std::vector<Step> notes;
};

TEST(ModelReports, EndOfQueueReactsByState)
{
    // No port: every next step the model asks for is refused by the link.
    const std::vector<EndCase> cases = {
        {CS_NO_PORT, {finish(CS_NO_PORT)}},
        {CS_READY, {finish(CS_READY)}},
        {CS_INIT_ENUM, {finish(CS_INIT_ENUM), state(CS_INIT_READFIELDS), state(CS_READY)}},
        {CS_INIT_READFIELDS, {finish(CS_INIT_READFIELDS), state(CS_READY)}},
        {CS_INIT_READSTAT, {finish(CS_INIT_READSTAT), state(CS_READY)}},
        {CS_READSTAT, {finish(CS_READSTAT), state(CS_READY)}},
        {CS_READLOG, {finish(CS_READLOG), state(CS_READY)}},
        {CS_SETFIELD, {finish(CS_SETFIELD), state(CS_READY)}},
        {CS_SOUNDSAVE, {finish(CS_SOUNDSAVE), state(CS_READY)}},
        {CS_ENUMFILES, {finish(CS_ENUMFILES), state(CS_READY)}},
        {CS_DOWNLOAD, {finish(CS_DOWNLOAD), state(CS_READY)}},
        {CS_UPLOADFILE, {finish(CS_UPLOADFILE), state(CS_READY)}},
        {CS_DIRECT, {finish(CS_DIRECT), state(CS_READY)}},
    };
    // A fresh model for each case, so the state reached in one case cannot carry into the next.
    for (const EndCase& c : cases) {
        // There is no port, so every follow-up step the model asks the link for is refused. For
        // CS_INIT_ENUM this gives finish, then CS_INIT_READFIELDS, then CS_READY.
        TTarvikConfig model(listing(std::make_shared<QStringList>()));
        std::vector<Note> notes;
        record(model, notes);
        Peer::SetState(model, c.from);
        // CMD_NOOP is the end-of-queue report. The count 17 is arbitrary; the loop below checks
        // that no note passes it on.
        model.OnCommNotify(CMD_NOOP, 17);
        EXPECT_EQ(collapse(notes), c.notes) << "from state " << int(c.from);
        // If the last expected note is a state change, that change was to CS_READY. Otherwise, for
        // CS_NO_PORT and CS_READY, the state stays where it was put.
        EXPECT_EQ(model.State(), c.notes.back().msg == APP_MSG_STATE ? CS_READY : c.from);
        // Every note has progress 0: the end report's count is not forwarded to the window.
        for (const Note& n : notes)
            EXPECT_EQ(n.progress, 0u);
    }
}

TEST(ModelReports, CommandReportsArePassedOnAndChangeNothing)
{
    TTarvikConfig model(listing(std::make_shared<QStringList>()));
    std::vector<Note> notes;
    record(model, notes);
    Peer::SetState(model, CS_INIT_READFIELDS);
    // A report about a command, unlike CMD_NOOP, is forwarded as a progress note carrying its
    // state, command and count. Here those counts are 7 and 42.
    model.OnCommNotify(CMD_READFIELD, 7);
    model.OnCommNotify(CMD_UPLOADSTAT, 42);
    // Exactly two notes: neither report starts a state change.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].msg, APP_MSG_CMDPROGRESS);
    EXPECT_EQ(notes[0].state, CS_INIT_READFIELDS);
    EXPECT_EQ(notes[0].cmd, CMD_READFIELD);
    EXPECT_EQ(notes[0].progress, 7u);
    EXPECT_EQ(notes[1].cmd, CMD_UPLOADSTAT);
    EXPECT_EQ(notes[1].progress, 42u);
    EXPECT_EQ(model.State(), CS_INIT_READFIELDS);
}

TEST(ModelReports, WithoutAWindowCallbackTheStateStillMoves)
{
    // No record call, so FAppFuncNotify is left unset.
    TTarvikConfig model(listing(std::make_shared<QStringList>()));
    Peer::SetState(model, CS_INIT_ENUM);
    // A login report followed by the end report. Without a port each next step is refused, so the
    // state reaches CS_READY even with no notification callback.
    model.OnCommNotify(CMD_LOGIN, 0);
    model.OnCommNotify(CMD_NOOP, 0);
    EXPECT_EQ(model.State(), CS_READY);
}

// ---- Parameters --------------------------------------------------------------------------------

class ModelTables : public ::testing::Test {
protected:
    // Recording starts in SetUp, so every note a test produces is captured from its first call.
    void SetUp() override { record(model, notes); }

    // The tables are reached through the peer and filled by the tests directly; no controller is
    // involved.
    DataTable& params() { return *Peer::Link(model).ParamsDS(); }
    DataTable& events() { return *Peer::Link(model).EvtsDS(); }

    // Each call builds a new dataset with one row per id: Group 1 and Val "v". NewVal is never
    // set, so a row with no waiting value reads as null.
    void makeParams(const std::vector<int>& ids)
    {
        params().createDataSet();
        for (int id : ids) {
            params().append();
            params().setFieldValue("Group", 1);
            params().setFieldValue("ParID", id);
            params().setFieldValue("Val", "v");
            params().post();
        }
    }
    // Scans from the first row and returns NewVal of the first row with a matching ParID. The
    // "<missing>" text tells an absent row apart from a null value. The scan moves the current
    // row.
    QVariant newValOf(int id)
    {
        for (params().first(); !params().eof(); params().next())
            if (params().fieldValue("ParID").toInt() == id)
                return params().fieldValue("NewVal");
        return QVariant(QStringLiteral("<missing>"));
    }
    // RecID counts up from 1 in insertion order, so the ids that remain show which positions
    // survived.
    void makeEvents(const std::vector<QVariant>& recOk)
    {
        events().createDataSet();
        quint32 id = 1;
        for (const QVariant& ok : recOk) {
            events().append();
            events().setFieldValue("RecID", id++);
            events().setFieldValue("RecOK", ok);
            events().post();
        }
    }
    // Reads RecID of each remaining row in table order.
    std::vector<quint32> eventIds()
    {
        std::vector<quint32> ids;
        for (events().first(); !events().eof(); events().next())
            ids.push_back(events().fieldValue("RecID").toUInt());
        return ids;
    }

    // One listed port, so the model is CS_READY and the guard lets table edits through.
    TTarvikConfig model{listing(std::make_shared<QStringList>(QStringList{kPortA}))};
    std::vector<Note> notes;
};

TEST_F(ModelTables, AssignParamSetsTheRowAndLeavesItCurrent)
{
    // The parameter table has not been created yet, so the model reports it as not ready.
    EXPECT_EQ(model.AssignParam(120, "x"), APP_ERR_DSNOTREADY);
    makeParams({5, 120, 7});
    // Id 120 is the second of three rows. recNo is 2, which shows that row numbering starts at 1
    // and that the found row stays current.
    EXPECT_EQ(model.AssignParam(120, "Гудок"), APP_NO_ERR);
    EXPECT_EQ(params().recNo(), 2);
    EXPECT_EQ(params().fieldValue("NewVal").toString(), "Гудок");
    // Val is untouched: the new value waits in NewVal.
    EXPECT_EQ(params().fieldValue("Val").toString(), "v");

    // An unknown id still returns APP_NO_ERR, and the following checks show that no row was
    // written.
    EXPECT_EQ(model.AssignParam(999, "y"), APP_NO_ERR); // no such parameter: nothing changes
    EXPECT_TRUE(newValOf(5).isNull());
    EXPECT_TRUE(newValOf(7).isNull());
    EXPECT_EQ(newValOf(120).toString(), "Гудок");
    // Table edits send no notifications.
    EXPECT_TRUE(notes.empty());
}

TEST_F(ModelTables, AssignParamRefusesWhatTheControllerCannotTakeAndSaysWhy)
{
    makeParams({120});
    struct Case {
        QString value;
        TTextFault fault;
        const char* text; // of the refusal
    };
    // Limits shown by the cases: 50 characters are accepted and 51 are not, whether ASCII or
    // Cyrillic. Any CR or LF is refused, and the empty string passes.
    const std::vector<Case> cases = {
        {QString(50, 'a'), TF_NONE, ""},
        {QString(51, 'a'), TF_TOO_LONG, "Недопустимый параметр: значение длиннее 50 символов"},
        {QString(50, QChar(0x0416)), TF_NONE, ""}, // one byte each in Windows-1251
        {QString(51, QChar(0x0416)), TF_TOO_LONG,
         "Недопустимый параметр: значение длиннее 50 символов"},
        {QStringLiteral("1\r"), TF_LINE_END,
         "Недопустимый параметр: значение содержит перевод строки"},
        {QStringLiteral("1\n2"), TF_LINE_END,
         "Недопустимый параметр: значение содержит перевод строки"},
        {QString(), TF_NONE, ""},
        // No Windows-1251 byte: not "?". The first such character is named.
        {QStringLiteral("Gr\u00fc\u00dfe"), TF_NOT_CP1251,
         "Недопустимый параметр: символ «ü» нельзя передать контроллеру"},
        {QStringLiteral("\u4e2d"), TF_NOT_CP1251,
         "Недопустимый параметр: символ «中» нельзя передать контроллеру"},
        {QStringLiteral("a\U0001F600"), TF_NOT_CP1251, // a character of two halves, whole
         "Недопустимый параметр: символ «😀» нельзя передать контроллеру"},
        // A long value with a character the code page lacks: the character is the fault.
        {QString(60, 'a') + QChar(0x4e2d), TF_NOT_CP1251,
         "Недопустимый параметр: символ «中» нельзя передать контроллеру"},
        {QStringLiteral("\u2116 5 \u20ac?"), TF_NONE, ""}, // in the code page, "?" itself too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Reverting before each case clears the NewVal left by the previous case, so a refused
        // value reads as null.
        ASSERT_EQ(model.RevertParams(), APP_NO_ERR);
        const TAppResult r = model.AssignParam(120, c.value);
        // Every fault maps to APP_ERR_PARAM. LastTextFault tells which of them it was.
        EXPECT_EQ(r, c.fault == TF_NONE ? APP_NO_ERR : APP_ERR_PARAM);
        EXPECT_EQ(model.LastTextFault(), c.fault);
        const QVariant stored = newValOf(120);
        if (c.fault == TF_NONE) {
            EXPECT_FALSE(stored.isNull());
            EXPECT_EQ(stored.toString(), c.value);
        } else {
            // FormatTextError builds the refusal text from the last fault. It is compared with the
            // UTF-8 literal of the case.
            EXPECT_EQ(model.FormatTextError(r), QString::fromUtf8(c.text));
            EXPECT_TRUE(stored.isNull()) << "a refused value is not stored";
        }
    }
    // Other results keep their texts.
    EXPECT_EQ(model.FormatTextError(APP_ERR_BUSY), model.FormatError(APP_ERR_BUSY));
    // A success has no error text.
    EXPECT_EQ(model.FormatTextError(APP_NO_ERR), QString());
}

TEST_F(ModelTables, AssignParamAndRevertAreRefusedWhileBusy)
{
    makeParams({120, 121});
    // The value for 121 is stored while the model is still ready, before the forced busy state.
    ASSERT_EQ(model.AssignParam(121, "keep"), APP_NO_ERR);
    // With CS_SETFIELD forced, both the assign and the revert are refused. So 120 stays null and
    // 121 keeps "keep", because no revert ran.
    Peer::SetState(model, CS_SETFIELD);
    EXPECT_EQ(model.AssignParam(120, "x"), APP_ERR_BUSY);
    EXPECT_EQ(model.RevertParams(), APP_ERR_BUSY);
    EXPECT_TRUE(newValOf(120).isNull());
    EXPECT_EQ(newValOf(121).toString(), "keep");
}

TEST_F(ModelTables, RevertDropsEveryWaitingValue)
{
    // Reverting also needs the table to exist.
    EXPECT_EQ(model.RevertParams(), APP_ERR_DSNOTREADY);
    makeParams({1, 2, 3});
    ASSERT_EQ(model.AssignParam(1, "a"), APP_NO_ERR);
    ASSERT_EQ(model.AssignParam(3, "c"), APP_NO_ERR);
    // Reverting nulls NewVal in every row but deletes none: the row count stays 3.
    EXPECT_EQ(model.RevertParams(), APP_NO_ERR);
    for (int id : {1, 2, 3})
        EXPECT_TRUE(newValOf(id).isNull()) << id;
    EXPECT_EQ(params().recordCount(), 3);
}

// ---- Journal ---------------------------------------------------------------------------------

TEST_F(ModelTables, DeleteBrokenEvtsKeepsOnlyGoodRecords)
{
    // The event table has not been created yet.
    EXPECT_EQ(model.DeleteBrokenEvts(), APP_ERR_DSNOTREADY);
    struct Case {
        std::vector<QVariant> recOk;
        std::vector<quint32> kept;
    };
    // RecID follows position. For example, {true, false, false, true, false} gives ids 1 to 5, and
    // only 1 and 4 have a good check.
    const std::vector<Case> cases = {
        {{true, true, true}, {1, 2, 3}},
        {{false, false, false}, {}},
        {{true, false, false, true, false}, {1, 4}},
        {{false, true, QVariant()}, {2}}, // an unknown check is not a good one
        {{}, {}},
    };
    for (const Case& c : cases) {
        // makeEvents creates a new dataset, so each case starts from its own rows only.
        makeEvents(c.recOk);
        EXPECT_EQ(model.DeleteBrokenEvts(), APP_NO_ERR);
        EXPECT_EQ(eventIds(), c.kept);
    }
}

TEST_F(ModelTables, DeleteBrokenEvtsWaitsForAJournalRead)
{
    makeEvents({true, false});
    // While a journal read runs, deletion is refused and both rows stay.
    Peer::SetState(model, CS_READLOG);
    EXPECT_EQ(model.DeleteBrokenEvts(), APP_ERR_BUSY);
    EXPECT_EQ(eventIds(), (std::vector<quint32>{1, 2}));
    // Other commands do not touch the journal.
    Peer::SetState(model, CS_READSTAT);
    // A statistics read does not block it: record 2, whose check is false, is removed.
    EXPECT_EQ(model.DeleteBrokenEvts(), APP_NO_ERR);
    EXPECT_EQ(eventIds(), (std::vector<quint32>{1}));
}

// ---- Period lists ------------------------------------------------------------------------------

TEST_F(ModelTables, PeriodNamesAreAppendedInOrder)
{
    // The period lists are set on the link directly, with no controller.
    Peer::Link(model).StatYears = {"2023", "2024"};
    Peer::Link(model).EvtPeriods = {"J1", "RES", "res", "RES2"};
    QStringList stats{"old"};
    // The years are appended after the existing "old" entry, in the link's order.
    EXPECT_EQ(model.EnumStatPeriods(stats), APP_NO_ERR);
    EXPECT_EQ(stats, (QStringList{"old", "2023", "2024"}));
    QStringList evts;
    Peer::SetState(model, CS_INIT_ENUM); // not guarded: read while the connection runs
    // Only the exact name "RES" is shown under a display name. "res" and "RES2" pass through
    // unchanged.
    EXPECT_EQ(model.EnumEvtPeriods(evts), APP_NO_ERR);
    EXPECT_EQ(evts, (QStringList{"J1", "Резервная память", "res", "RES2"}));
}

// ---- Direct-mode text --------------------------------------------------------------------------

TEST_F(ModelTables, ReceivedTextGoesToTheWindowInWindows1251)
{
    // Collects each buffer handed to the window.
    std::vector<QByteArray> got;
    struct Case {
        QString buff;
        quint16 len;
        QByteArray expected;
    };
    // In every case the window gets the first len-1 characters, encoded in Windows-1251. For
    // example, "AT\rXYZ" with len 4 keeps "AT\r", and len 0 or 1 gives an empty buffer.
    const std::vector<Case> cases = {
        {"AT\r", 4, "AT\r"},
        {"AT\rXYZ", 4, "AT\r"},
        {"A", 1, ""},
        {"A", 0, ""},
        {"Привет\r", 8, platform::toCp1251("Привет\r")},
    };
    model.OnBuff(CMD_DIRECT, "AT\r", 4); // no callback yet: nothing happens
    model.FAppFuncOnBuff = [&](const QByteArray& b) { got.push_back(b); };
    for (const Case& c : cases) {
        got.clear();
        model.OnBuff(CMD_DIRECT, c.buff, c.len);
        // Exactly one call per OnBuff, even when the buffer passed on is empty.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.expected);
    }
}

} // namespace
