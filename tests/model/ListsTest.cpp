// The list fills: rows, groups and the columns written back into the link's tables.
#include "tests/model/ListsTestUtil.h"
#include "tests/sim/ControllerSim.h"

#include <QApplication>

namespace {

using namespace listtest;
using platform::ListItem;
using platform::ListView;
using Rows = std::vector<QStringList>;

// Fixture holding the list views that each test fills from the model's tables.
class Lists : public ModelTables {
protected:
    // The window's four channel rows, each with two empty sub-items.
    void makeSoundRows()
    {
        // Four channel rows, each with two empty sub-items that FillParams fills with the
        // channel's file name and its parameter number.
        for (int ch = 1; ch <= 4; ++ch) {
            ListItem row;
            row.caption = QStringLiteral("Канал %1").arg(ch);
            row.subItems = {QString(), QString()};
            lvSounds.addRow(row);
        }
    }
    // A null newVal means nothing is pending for the parameter.
    void addParam(int group, int id, const QString& val, const QVariant& newVal = {})
    {
        addRecord(params(), {{ParamsCol::Group, group},
                             {ParamsCol::ParID, id},
                             {ParamsCol::Mnemonic, QStringLiteral("M%1").arg(id)},
                             {ParamsCol::Val, val},
                             {ParamsCol::NewVal, newVal}});
    }
    // Only the day and Ch4 (set to the day) vary, so rows can be told apart and each row's totals
    // can be traced.
    void addDay(int month, int day, int minutes)
    {
        addRecord(stats(), {{StatCol::Year, 2024},
                            {StatCol::Month, month},
                            {StatCol::Day, day},
                            {StatCol::Ch1, 1},
                            {StatCol::Ch2, 2},
                            {StatCol::Ch3, 3},
                            {StatCol::Ch4, day},
                            {StatCol::Minutes, minutes},
                            {StatCol::Fail, 0},
                            {StatCol::OffGame, 7},
                            {StatCol::RecOK, true}});
    }
    // The month can be chosen so that records land in different month groups.
    void addEvent(quint32 id, int code, bool ok, int month = 6)
    {
        addRecord(evts(), {{EvtCol::Year, 2022},
                           {EvtCol::Month, month},
                           {EvtCol::Day, 5},
                           {EvtCol::Time, QStringLiteral("9:07")},
                           {EvtCol::RecID, id},
                           {EvtCol::Code, code},
                           {EvtCol::Param16, 12},
                           {EvtCol::Param8, 3},
                           {EvtCol::RecOK, ok}});
    }
    // The journal list as the window sets it up: owner data through GetLogRecord.
    void ownJournal()
    {
        // Rows are produced on demand by GetLogRecord for the item asked for; the lambda captures
        // this, so it is valid only while the fixture lives.
        lvEvents.setOwnerData([this](ListItem& item) { model.GetLogRecord(lvEvents, item); });
    }

    ListView lvParams, lvSounds, lvStat, lvEvents, lvEventStat, lvFiles;
};

TEST_F(Lists, AnEmptyOrClosedTableLeavesTheListsAsTheyWere)
{
    // Each list gets content beforehand, so the test can check that a refused fill leaves it as it
    // was.
    lvParams.addGroup("g");
    lvParams.addRow(ListItem{-1, "old", {"x"}, -1, 0});
    lvStat.addRow(ListItem{-1, "old", {}, -1, -1});
    lvFiles.addRow(ListItem{-1, "old", {}, -1, -1});
    makeSoundRows();
    ownJournal();
    lvEvents.setRowCount(5);
    QStringList sounds{"keep.wav"};
    // Takes a snapshot of the visible rows of the four lists, for comparison after each refused
    // fill.
    const auto before = [&] {
        return std::vector<Rows>{rowsOf(lvParams), rowsOf(lvSounds), rowsOf(lvStat),
                                 rowsOf(lvFiles)};
    };
    const auto was = before();

    for (bool open : {false, true}) { // closed, then open without records
        if (open) {
            // createDataSet opens each table with no records.
            for (platform::DataTable* t : {&params(), &stats(), &files(), &evts()})
                t->createDataSet();
        }
        // Every fill is refused with APP_ERR_DSNOTREADY, both when the table is closed and when it
        // is open but empty.
        EXPECT_EQ(model.FillParams(lvParams, lvSounds), APP_ERR_DSNOTREADY);
        EXPECT_EQ(model.FillStatistics(lvStat), APP_ERR_DSNOTREADY);
        EXPECT_EQ(model.FillEvents(lvEvents), APP_ERR_DSNOTREADY);
        EXPECT_EQ(model.FillFiles(lvFiles, sounds), APP_ERR_DSNOTREADY);
        EXPECT_EQ(before(), was);
        EXPECT_EQ(lvParams.groupTitles(), QStringList{"g"});
        EXPECT_EQ(lvEvents.rowCount(), 5);
        EXPECT_EQ(sounds, QStringList{"keep.wav"});
    }
    // A closed journal gives empty rows.
    evts().close();
    // The list keeps its count of five rows, but once the journal is closed each row comes back
    // with no caption and no sub-items.
    EXPECT_EQ(lvEvents.item(0).caption, QString());
    EXPECT_TRUE(lvEvents.item(0).subItems.isEmpty());
}

TEST_F(Lists, AJournalReadWithoutRecordsIsLoadedThoughItFillsNoRows)
{
    // EvtsLoaded follows whether the journal table is open, not whether it holds records, while
    // FillEvents still refuses an empty one.
    EXPECT_FALSE(model.EvtsLoaded());
    evts().createDataSet();
    EXPECT_TRUE(model.EvtsLoaded());
    EXPECT_EQ(model.FillEvents(lvEvents), APP_ERR_DSNOTREADY);
    addEvent(1, 101, true);
    EXPECT_TRUE(model.EvtsLoaded());
    evts().close();
    EXPECT_FALSE(model.EvtsLoaded());
}

TEST_F(Lists, ParametersGoToGroupsByTheirWholeTitleAndDropPendingValues)
{
    makeSoundRows();
    // A pending value is shown in place of the stored one and marked "*"; after the fill, the
    // pending value is cleared and the stored one kept.
    addParam(100, 121, "shot.wav", "pending.wav");
    addParam(900, 901, "a");
    addParam(10, 11, "b");
    addParam(100, 120, "bang.wav");
    // The group number 65636 is above 16 bits and is kept whole, as is the parameter number.
    addParam(65636, 70000, "c");
    addParam(100, 125, "ignored.wav");
    addParam(100, 101, "d", "5");

    // The fill enables a list that was disabled before it.
    lvParams.setEnabled(false);
    ASSERT_EQ(model.FillParams(lvParams, lvSounds), APP_NO_ERR);
    EXPECT_TRUE(lvParams.isEnabled());
    // Rows come in ParID order whatever the insertion order, with the columns mnemonic, shown
    // value and pending mark.
    EXPECT_EQ(rowsOf(lvParams), (Rows{{"11", "M11", "b", ""},
                                      {"101", "M101", "5", "*"},
                                      {"120", "M120", "bang.wav", ""},
                                      {"121", "M121", "pending.wav", "*"},
                                      {"125", "M125", "ignored.wav", ""},
                                      {"901", "M901", "a", ""},
                                      {"70000", "M70000", "c", ""}}));
    // Group titles take the form "number: description", in ascending order of number.
    EXPECT_EQ(lvParams.groupTitles(),
              (QStringList{"10: 10", "100: Учет", "900: 900", "65636: 65636"}));
    EXPECT_EQ(lvParams.groupTitle(lvParams.item(0).groupId), "10: 10");
    EXPECT_EQ(lvParams.groupTitle(lvParams.item(1).groupId), "100: Учет");
    // Channel rows: the controller's value (not the pending one) and the parameter number.
    EXPECT_EQ(rowsOf(lvSounds), (Rows{{"Канал 1", "bang.wav", "120"},
                                      {"Канал 2", "shot.wav", "121"},
                                      {"Канал 3", "", ""},
                                      {"Канал 4", "", ""}}));
    // The table is in ParID order with nothing pending.
    params().first();
    EXPECT_EQ(params().fieldValue(ParamsCol::ParID).toInt(), 11);
    for (; !params().eof(); params().next())
        EXPECT_TRUE(params().isNull(ParamsCol::NewVal));

    // A second fill shows the stored values, unmarked, in the same groups.
    ASSERT_EQ(model.FillParams(lvParams, lvSounds), APP_NO_ERR);
    // After the pending values were dropped, a second fill shows the stored values with no mark:
    // "d" for 101, not "5".
    EXPECT_EQ(lvParams.item(1).subItems, (QStringList{"M101", "d", ""}));
    EXPECT_EQ(lvParams.item(3).subItems, (QStringList{"M121", "shot.wav", ""}));
    // Neither groups nor channel rows are duplicated by a second fill.
    EXPECT_EQ(lvParams.groupCount(), 4);
    EXPECT_EQ(lvSounds.rowCount(), 4);
}

TEST(GroupDescr, KnownGroupsHaveNamesAndTheRestTheirWholeNumber)
{
    EXPECT_EQ(GetGroupDescr(100), "Учет");
    EXPECT_EQ(GetGroupDescr(800), "Настройки модема");
    EXPECT_EQ(GetGroupDescr(900), "900");
    // The whole number is kept, not cut to 16 bits.
    EXPECT_EQ(GetGroupDescr(65636), "65636"); // not cut to 16 bits
    EXPECT_EQ(GetGroupDescr(-1), "-1");
}

TEST_F(Lists, StatisticsWriteTotalsAndShowMonthsInTheirOrder)
{
    // The view is sized and shown so that visualRect returns real geometry.
    lvStat.resize(600, 3000);
    lvStat.setGroupView(true);
    lvStat.show();
    // A year loaded from June first ...
    for (int m = 6; m <= 12; ++m)
        addDay(m, 1, 0);
    // After this first fill, the first group is the first month loaded.
    ASSERT_EQ(model.FillStatistics(lvStat), APP_NO_ERR);
    EXPECT_EQ(lvStat.groupTitles().first(), "Июнь");

    // ... then a full year: January stands first, though its group was made later.
    stats().close();
    addDay(1, 1, 0);
    // 125 minutes are shown as "2:05", and 600 minutes, two lines down, as "10:00".
    addDay(1, 2, 125);
    addDay(6, 3, 600);
    for (int m = 7; m <= 12; ++m)
        addDay(m, 1, 59);
    ASSERT_EQ(model.FillStatistics(lvStat), APP_NO_ERR);
    // Lets the view lay out its groups before its geometry is read.
    QApplication::processEvents();
    // January, June, and July to December: 1 + 1 + 6 = 8 groups.
    EXPECT_EQ(lvStat.groupCount(), 8); // each month once
    // Row 0 (1 January) is drawn above row 2 (3 June), so January's group stands first on screen.
    EXPECT_LT(lvStat.visualRect(lvStat.row(0)).top(), lvStat.visualRect(lvStat.row(2)).top());
    EXPECT_EQ(lvStat.groupTitle(lvStat.item(0).groupId), "Январь");

    // Day, total, the four channels, Fail, OffGame and time. The total 7 is 1 + 2 + 3 + 1, the sum
    // of the channels.
    EXPECT_EQ(rowsOf(lvStat)[0], (QStringList{"1", "7", "1", "2", "3", "1", "0", "7", "0:00"}));
    EXPECT_EQ(rowsOf(lvStat)[1].last(), "2:05");
    EXPECT_EQ(rowsOf(lvStat)[2].last(), "10:00");
    stats().first();
    stats().next();
    // The fill writes the totals back into the table. For 2 January: 1 + 2 + 3 + 2 = 8, with
    // TotalTime "2:05".
    EXPECT_EQ(stats().fieldValue(StatCol::Total).toInt(), 8);
    EXPECT_EQ(stats().fieldValue(StatCol::TotalTime).toString(), "2:05");
}

TEST_F(Lists, JournalRowsAreMadeOnDemandFromTheirOwnRecord)
{
    addEvent(7, 640, true);   // a code with a text
    addEvent(8, 2005, false); // a code without one
    // A July record, which gives a second month group.
    addEvent(9, 101, true, 7);
    ownJournal();
    ASSERT_EQ(model.FillEvents(lvEvents), APP_NO_ERR);
    EXPECT_EQ(lvEvents.rowCount(), 3);

    evts().first();
    // The fill stores StrDateTime and Description in the table; a code without a text gets an
    // empty description, as the next record shows.
    EXPECT_EQ(evts().fieldValue(EvtCol::StrDateTime).toString(), "2022-06-05 9:07");
    EXPECT_EQ(evts().fieldValue(EvtCol::Description).toString(), "Обнаружено вскрытие");
    evts().next();
    EXPECT_EQ(evts().fieldValue(EvtCol::Description).toString(), QString());

    // Param16 and Param8 are shown together as "12, 3", and a record with RecOK false is shown as
    // "Ошибка".
    EXPECT_EQ(rowsOf(lvEvents),
              (Rows{{"7", "2022-06-05 9:07", "640", "Обнаружено вскрытие", "12, 3",
                     QString::fromUtf16(u"\u041E\u041A")},
                    {"8", "2022-06-05 9:07", "2005", "", "12, 3", "Ошибка"},
                    {"9", "2022-07-05 9:07", "101", "Потеря питания", "12, 3", "ОК"}}));
    // One group per month and year, shared by the rows of that month.
    EXPECT_EQ(lvEvents.groupTitle(lvEvents.item(0).groupId), "Июнь 2022");
    EXPECT_EQ(lvEvents.groupTitle(lvEvents.item(2).groupId), "Июль 2022");
    EXPECT_EQ(lvEvents.groupCount(), 2);

    // A list still sized for a longer period gets empty rows beyond the table.
    lvEvents.setRowCount(5);
    // A row past the table has no caption, no sub-items and no group.
    const ListItem beyond = lvEvents.item(4);
    EXPECT_EQ(beyond.caption, QString());
    EXPECT_TRUE(beyond.subItems.isEmpty());
    EXPECT_EQ(beyond.groupId, -1);
}

TEST_F(Lists, EventStatisticsOfAZeroHeader)
{
    // With the header in its zero state there are 32 code rows, one empty row and five header
    // fields.
    ASSERT_EQ(model.FillEventStatistics(lvEventStat), APP_NO_ERR);
    ASSERT_EQ(lvEventStat.rowCount(), 32 + 1 + 5);
    const Rows rows = rowsOf(lvEventStat);
    EXPECT_EQ(rows[0], (QStringList{"2001", "Фоновый ток 1=0", "0", "1970-01-01  0:00", "0"}));
    EXPECT_EQ(rows[31],
              (QStringList{"660", "Разряжена батарейка RTC", "0", "1970-01-01  0:00", "0"}));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(rows[size_t(i)][3], "1970-01-01  0:00");
    const ListItem gap = lvEventStat.item(32);
    EXPECT_TRUE(gap.caption.isEmpty() && gap.subItems.isEmpty());
    EXPECT_EQ(rows[33], (QStringList{"", "RecTop", "", "0"}));
    EXPECT_EQ(rows[36], (QStringList{"", "Flags", "", "0"}));
    EXPECT_EQ(rows[37], (QStringList{"", "Дата создания", "", "1970-01-01  0:00"}));
}

TEST_F(Lists, EventStatisticsShowTheHeaderInUtc)
{
    TEvtHeader& h = TUSBCommTestPeer::Header(link());
    h.RecTop = 4000000000u;
    h.Created = 1654420020u;                         // 2022-06-05 09:07:00 UTC
    // This entry fills the first row (code 2001): its value appears in the description and in the
    // last column, with 3 and the time between them.
    h.Stats[1] = TEvtStatRec{3, 1654456800u, 65535}; // 2022-06-05 19:20:00
    ASSERT_EQ(model.FillEventStatistics(lvEventStat), APP_NO_ERR);
    const Rows rows = rowsOf(lvEventStat);
    EXPECT_EQ(rows[0],
              (QStringList{"2001", "Фоновый ток 1=65535", "3", "2022-06-05 19:20", "65535"}));
    EXPECT_EQ(rows[33], (QStringList{"", "RecTop", "", "4000000000"}));
    // Hours are right-aligned to two places with a space: two spaces before "9:07" but one before
    // "19:20". The journal's StrDateTime uses a single space instead.
    EXPECT_EQ(rows[37].last(), "2022-06-05  9:07");
}

TEST_F(Lists, FilesOfferTheWavNamesAsSounds)
{
    // Names ending in "wav" in any letter case count as sounds: "cwav" is included without a dot,
    // while "d.mp3" and "av" are not.
    for (const char* name : {"a.WAV", "b.wav", "cwav", "d.mp3", "av"})
        addRecord(files(), {{FilesCol::FName, QString::fromLatin1(name)}, {FilesCol::Size, 12}});
    addRecord(files(), {{FilesCol::FName, QStringLiteral("звук.Wav")},
                        {FilesCol::Size, 3},
                        {FilesCol::FAttr, 32}});
    QStringList sounds;
    ASSERT_EQ(model.FillFiles(lvFiles, sounds), APP_NO_ERR);
    EXPECT_EQ(sounds, (QStringList{"a.WAV", "b.wav", "cwav", "звук.Wav"}));
    // A record without FAttr gets only its size; the one with FAttr also gets "32".
    EXPECT_EQ(lvFiles.item(0).subItems, QStringList{"12"}); // no attributes column
    EXPECT_EQ(lvFiles.item(5).subItems, (QStringList{"3", "32"}));
}

// The journal as the controller sends it, through the link on the simulator's tty.
TEST(ListsSim, AFetchedJournalFillsTheOwnerDataList)
{
    sim::ControllerSim sim;
    const QString port = sim.portName();
    // The model's port search lists only the simulator's port.
    TTarvikConfig model([&](QStringList& list, const QString&) { list << port; });
    // A single journal period, so ReadEventsPeriod(0) reads it.
    TTarvikConfigTestPeer::Link(model).EvtPeriods = {"J2024"};
    sim.on("GU", [](const QByteArray&) {
        QByteArray events;
        for (quint32 id = 1; id <= 3; ++id) {
            QByteArray rec;
            for (quint32 v : {id, 86400u * 31 + 3600u * id}) // 1 February 1970, hour id
                for (int b = 0; b < 4; ++b)
                    rec += char((v >> (8 * b)) & 0xFF);
            rec += QByteArray::fromHex("8002") + QByteArray(2, '\0') + char(1); // code 640
            // Each record ends with the low byte of its simBlockCrc.
            rec += char(sim::simBlockCrc(rec) & 0xFF);
            events += rec;
        }
        sim::ControllerSim::Answer a;
        a.pieces = {"BINT\r"};
        a.startBlockRead = true;
        // The records follow a zero-filled block of blockSize bytes.
        a.readData = QByteArray(346, '\0') + events;
        a.blockSize = 346;
        return a;
    });
    // The read runs asynchronously; waitUntil polls until the model is back in CS_READY.
    ASSERT_EQ(model.ReadEventsPeriod(0), APP_NO_ERR);
    ASSERT_TRUE(testutil::waitUntil([&] { return model.State() == CS_READY; }));

    ListView lv;
    lv.setOwnerData([&](ListItem& item) { model.GetLogRecord(lv, item); });
    ASSERT_EQ(model.FillEvents(lv), APP_NO_ERR);
    ASSERT_EQ(lv.rowCount(), 3);
    // For id 2 the time is 86400 × 31 + 3600 × 2 seconds: 31 days after 1 January 1970 is 1
    // February, plus two hours gives "1970-02-01 2:00".
    EXPECT_EQ(rowsOf(lv)[1],
              (QStringList{"2", "1970-02-01 2:00", "640", "Обнаружено вскрытие", "0, 1", "ОК"}));
    EXPECT_EQ(lv.groupTitle(lv.item(0).groupId), "Февраль 1970");
}

} // namespace
