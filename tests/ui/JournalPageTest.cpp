// The journal page: loading a period, its two views, deleting broken records, saving.
#include "tests/ui/SimWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

using uitest::SimWindow;

// Every event stamp and every header slot time is counted in seconds from this base, so
// expectations can be rebuilt from it.
constexpr std::uint32_t kJan2024 = 1704067200; // 2024-01-01 0:00 UTC

// n events ten minutes apart from the start of 2024, three kinds in turn; every broken-th
// one (counting from 1) is sent with a spoilt check.
std::vector<sim::SimPeriods::Event> events(int n, int broken = 0)
{
    std::vector<sim::SimPeriods::Event> out;
    // Records are numbered from 1 (recId is i + 1). Stamps step by 600 seconds, so i = 2 is
    // stamped kJan2024 + 1200.
    for (int i = 0; i < n; ++i) {
        sim::SimPeriods::Event e;
        e.recId = std::uint32_t(i + 1);
        e.stamp = kJan2024 + std::uint32_t(i) * 600;
        // The kind cycles with i % 3. For example, i = 2 gives code 2001 with param16 2 and param8
        // 2, which the load test expects to see as "Фоновый ток 1=2" and "2, 2".
        switch (i % 3) {
        case 0:
            e.code = 101;
            e.param8 = 1;
            break; // "Включен"
        case 1:
            e.code = 640;
            // param16 stays below 100. For i = 4999 it is 99, which the five-thousand test expects
            // as "99, 0".
            e.param16 = std::uint16_t(i % 100);
            break; // "Обнаружено вскрытие"
        default:
            e.code = 2001;
            e.param16 = std::uint16_t(i % 1000);
            e.param8 = 2;
            break;
        }
        // A broken of 0 spoils nothing. With n = 10 and broken = 4, records 4 and 8 (i = 3 and i =
        // 7) get the bad check, so two rows read "Ошибка".
        e.badChecksum = broken > 0 && (i + 1) % broken == 0;
        out.push_back(e);
    }
    return out;
}

// This gives the description text the list and the saved file show for the three codes events()
// makes. Only code 2001 carries its param16 in the text.
QString description(const sim::SimPeriods::Event& e)
{
    switch (e.code) {
    case 101: return "Включен";
    case 640: return "Обнаружено вскрытие";
    default: return QStringLiteral("Фоновый ток 1=%1").arg(e.param16);
    }
}

// The stamp is read as UTC, so the expectations do not depend on the machine's zone. The format
// receives year, month, day, hour and minute in that order.
QString dateTime(std::uint32_t stamp, const char* format)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(stamp, QTimeZone::utc());
    return QString::asprintf(format, t.date().year(), t.date().month(), t.date().day(),
                             t.time().hour(), t.time().minute());
}

QString eventTime(std::uint32_t stamp)
{
    // The hour is not padded here, so one o'clock appears as "1:00". This matches how the journal
    // rows show it.
    return dateTime(stamp, "%4d-%.2d-%.2d %d:%.2d");
}

QString headerTime(std::uint32_t stamp)
{
    // Here the hour is padded with a space to two places, so one o'clock appears as " 1:00". This
    // is how the statistics list and file show the header's times.
    return dateTime(stamp, "%4d-%.2d-%.2d %2d:%.2d");
}

// A header whose slot i (1..32) counted i events, the last at i o'clock with parameter 10 i.
sim::SimPeriods::Header header()
{
    // These field values come back as the RecTop, SDTop, FRAMTop and Flags lines at the foot of
    // the statistics file.
    sim::SimPeriods::Header h;
    h.recTop = 5000;
    h.sdTop = 123;
    h.framTop = 7;
    h.flags = 3;
    h.created = 1700000000; // 2023-11-14 22:13 UTC
    // Slot numbers run from 1 but are stored at index slot - 1. For example, slot 3 holds count 3,
    // time kJan2024 + 3 * 3600 and parameter 30.
    for (std::uint32_t slot = 1; slot <= 32; ++slot)
        h.stats[slot - 1] = {slot, kJan2024 + slot * 3600, std::uint16_t(slot * 10)};
    return h;
}

// The per-code statistics of header() as the list shows them and the file holds them.
QString expectedStatistics()
{
    // The entries must stay in slot order, because the loop below pairs the i-th entry with slot i
    // + 1. Some texts embed that slot's parameter, for example slot 4's 40 in "Фоновый ток 2=40".
    const std::pair<int, const char*> bySlot[] = {
        {2001, "Фоновый ток 1=10"},
        {2020, "Перегрузка канала 1"},
        {2040, "Ошибка длительности выстрела 1"},
        {2101, "Фоновый ток 2=40"},
        {2120, "Перегрузка канала 2"},
        {2140, "Ошибка длительности выстрела 2"},
        {2201, "Фоновый ток 3=70"},
        {2220, "Перегрузка канала 3"},
        {2240, "Ошибка длительности выстрела 3"},
        {2301, "Фоновый ток 4=100"},
        {2320, "Перегрузка канала 4"},
        {2340, "Ошибка длительности выстрела 4"},
        {1001, "Вход 0=130"},
        {1020, "Вход 0 вкл=140"},
        {1040, ""},
        {1101, "Вход 1=160"},
        {1120, "Вход 1 вкл=170"},
        {1140, ""},
        {101, "PM#0,190"},
        {150, "Шина питания=200"},
        {201, "Движение по закрытому периоду 210"},
        {260, "Ошибка данных статистики 220"},
        {220, "Ошибка статистики 230,0"},
        {240, "Ошибка статистики 240,0"},
        {301, "Ошибка усилителя 250"},
        {330, "Ошибка звука 0,260"},
        {401, "Модем: 270, 0"},
        {501, "Ошибка карты памяти 280"},
        {601, "Администраторский доступ - ошибка"},
        {620, "Настройка по USB - ошибка"},
        {640, "Обнаружено вскрытие"},
        {660, "Разряжена батарейка RTC"},
    };
    // Fields are separated by ';'. Each row starts with "\r\n", so the header line itself has no
    // line break before it.
    QString out = "Код;Событие;Кол. общее;Последнее время;Последний параметр";
    std::uint32_t slot = 1;
    for (const auto& [code, text] : bySlot) {
        // Each row holds code;text;count;time;parameter. Count and parameter are slot and slot *
        // 10, the same values header() stored.
        out += QStringLiteral("\r\n%1;%2;%3;%4;%5")
                   .arg(code)
                   .arg(QString::fromUtf8(text))
                   .arg(slot)
                   .arg(headerTime(kJan2024 + slot * 3600))
                   .arg(slot * 10);
        ++slot;
    }
    // After the last row comes a line break and then an empty line, before the header's own
    // fields.
    out += "\r\n";
    // The header fields end the file with no final line break. The creation stamp is written only
    // to the minute.
    out += "\r\n;RecTop;;5000\r\n;SDTop;;123\r\n;FRAMTop;;7\r\n;Flags;;3\r\n;Дата "
           "создания;;2023-11-14 22:13";
    return out;
}

QString expectedJournal(const std::vector<sim::SimPeriods::Event>& evts)
{
    // The journal file has one row per event and no line break after the last row.
    QString out = "№ записи;Дата/время;Код;Описание;Параметр 1;Параметр 2;Состояние";
    // The state column is "True" for a good check and "False" for a spoilt one, unlike the list,
    // which shows "ОК" and "Ошибка".
    for (const auto& e : evts)
        out += QStringLiteral("\r\n%1;%2;%3;%4;%5;%6;%7")
                   .arg(e.recId)
                   .arg(eventTime(e.stamp))
                   .arg(e.code)
                   .arg(description(e))
                   .arg(e.param16)
                   .arg(e.param8)
                   .arg(e.badChecksum ? "False" : "True");
    return out;
}

class JournalPage : public SimWindow {
protected:
    // The period is registered under this name with the fixed header(), so every period's
    // statistics are the same 32 slots.
    void setPeriod(const std::string& name, std::vector<sim::SimPeriods::Event> evts)
    {
        sim::SimPeriods::EvtPeriod p;
        p.header = header();
        p.events = std::move(evts);
        periods.setEvt(name, std::move(p));
    }
    void connected()
    {
        // The events tab is shown before the connection, so the page's controls take their state
        // from what the connection does.
        startShown(&TfrmMain::tsEvents);
        ASSERT_TRUE(connectWith());
    }
    // Loads the period at this index of the period box and waits for the page's refill.
    void load(int index)
    {
        // The period box index picks which of the controller's periods the load button reads.
        frm->cbxEventPeriod->setCurrentIndex(index);
        QTest::mouseClick(frm->cmLoadEvents, Qt::LeftButton);
        ASSERT_TRUE(waitReady());
    }
    // Qt's raise() moves a widget to the end of its parent's child list, so the last child is the
    // view stacked on top.
    bool inFront(QWidget* view) const { return view->parent()->children().last() == view; }
    // The list, the delete and save buttons and the view frame.
    std::vector<bool> controlsEnabled() const
    {
        // The order here is fixed, because tests compare against literal vectors such as {true,
        // false, false, true}.
        return {frm->lvEvents->isEnabled(), frm->cmDeleteBrokenEvts->isEnabled(),
                frm->cmSaveEvents->isEnabled(), frm->rgEventView->isEnabled()};
    }
    static std::vector<bool> all(bool on) { return {on, on, on, on}; }
    QStringList states() const
    {
        QStringList out;
        // Subitem 4 is the state column, after time, code, description and parameters. value()
        // yields an empty string on a row that is too short.
        for (int i = 0; i < frm->lvEvents->rowCount(); ++i)
            out << frm->lvEvents->item(i).subItems.value(4);
        return out;
    }
};

TEST_F(JournalPage, TheViewButtonsWorkBeforeAnyLoad)
{
    // No connection has been made, so no journal exists, yet each click still brings its own view
    // to the front.
    start({});
    EXPECT_FALSE(frm->rgEventView->isEnabled());
    EXPECT_TRUE(inFront(frm->lvEvents));
    QTest::mouseClick(frm->rbEventStats, Qt::LeftButton);
    EXPECT_TRUE(frm->rbEventStats->isChecked());
    EXPECT_TRUE(inFront(frm->lvEventStat));
    QTest::mouseClick(frm->rbEventReport, Qt::LeftButton);
    EXPECT_TRUE(frm->rbEventReport->isChecked());
    EXPECT_TRUE(inFront(frm->lvEvents));
    EXPECT_EQ(controlsEnabled(), all(false));
}

TEST_F(JournalPage, TheConnectionListsThePeriodsAndLoadsNone)
{
    setPeriod("J2024", events(3));
    // Only J2024 has a period behind it. The second name shows under its own caption, and neither
    // is read until load is pressed.
    periods.setEvtNames({"J2024", "RES"});
    connected();
    ASSERT_EQ(frm->cbxEventPeriod->count(), 2);
    EXPECT_EQ(frm->cbxEventPeriod->itemText(1), "Резервная память");
    EXPECT_EQ(frm->cbxEventPeriod->currentIndex(), 0);
    EXPECT_EQ(frm->lvEvents->rowCount(), 0);
    EXPECT_EQ(controlsEnabled(), all(false));
}

TEST_F(JournalPage, ALoadDisablesDeleteAndSaveUntilTheRefillAndShowsTheEvents)
{
    setPeriod("J2024", events(10, 4));
    connected();
    load(0);
    EXPECT_EQ(controlsEnabled(), all(true));
    QTest::mouseClick(frm->rbEventStats, Qt::LeftButton);

    // The statistics view is in front when this second read starts. The state is checked mid-read,
    // before waitReady.
    QTest::mouseClick(frm->cmLoadEvents, Qt::LeftButton);
    EXPECT_EQ(frm->AppFunc->State(), CS_READLOG);
    // Only delete and save are disabled during the read. The list keeps its old rows until the
    // refill.
    EXPECT_EQ(controlsEnabled(), std::vector<bool>({true, false, false, true}));
    EXPECT_EQ(frm->lvEvents->rowCount(), 10); // the rest of the page changes at the refill
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(controlsEnabled(), all(true));
    EXPECT_TRUE(frm->rbEventReport->isChecked());
    EXPECT_TRUE(inFront(frm->lvEvents));
    ASSERT_EQ(frm->lvEvents->rowCount(), 10);
    const auto evts = events(10, 4);
    const platform::ListItem row = frm->lvEvents->item(2);
    EXPECT_EQ(row.caption, "3");
    EXPECT_EQ(row.subItems,
              QStringList({eventTime(evts[2].stamp), "2001", "Фоновый ток 1=2", "2, 2", "ОК"}));
    EXPECT_EQ(states().count("Ошибка"), 2);
    // The statistics view is filled even though it is not in front.
    EXPECT_EQ(frm->lvEventStat->rowCount(), 38);
    EXPECT_TRUE(frm->lvEventStat->isEnabled());
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(JournalPage, AConnectionStartLeavesNothingToSaveOrDelete)
{
    setPeriod("J2024", events(10, 4));
    connected();
    load(0);
    ASSERT_EQ(controlsEnabled(), all(true));

    // A connection cancelled at its password leaves the journal as it was.
    whenPasswordAsked([](TfrmPassEnter& d) { QTest::mouseClick(d.cmCancelPass, Qt::LeftButton); });
    // The password dialog is answered with cancel, so no connection starts.
    QTest::mouseClick(frm->cmSettConnect, Qt::LeftButton);
    EXPECT_EQ(frm->lvEvents->rowCount(), 10);
    EXPECT_EQ(controlsEnabled(), all(true));

    // One under way empties the journal's lists and the period box.
    startConnect();
    EXPECT_EQ(frm->lvEvents->rowCount(), 0);
    EXPECT_EQ(frm->lvEventStat->rowCount(), 0);
    EXPECT_EQ(frm->cbxEventPeriod->count(), 0);
    EXPECT_EQ(controlsEnabled(), all(false));
    EXPECT_FALSE(frm->lvEventStat->isEnabled());
    ASSERT_TRUE(waitReady());
    // The connection lists the single period again but reads none of it.
    EXPECT_EQ(frm->cbxEventPeriod->count(), 1);
    EXPECT_EQ(controlsEnabled(), all(false)); // no journal is read by the connection
}

TEST_F(JournalPage, DeletingBrokenRecordsKeepsTheGoodOnesAndShowsTheEventsView)
{
    setPeriod("J2024", events(10, 4));
    connected();
    load(0);
    QTest::mouseClick(frm->rbEventStats, Qt::LeftButton);
    // Records 4 and 8 are dropped, so the row at index 3 now shows record 5.
    QTest::mouseClick(frm->cmDeleteBrokenEvts, Qt::LeftButton);
    ASSERT_EQ(frm->lvEvents->rowCount(), 8);
    EXPECT_EQ(states(), QStringList(8, "ОК"));
    EXPECT_EQ(frm->lvEvents->item(3).caption, "5"); // record 4 is gone
    EXPECT_TRUE(frm->rbEventReport->isChecked());
    EXPECT_TRUE(inFront(frm->lvEvents));
    EXPECT_EQ(controlsEnabled(), all(true));
}

TEST_F(JournalPage, AnEmptyPeriodOrADeletionThatLeavesNoneShowsAnEmptyListAndItsStatistics)
{
    setPeriod("EMPTY", {});
    // Every record here is broken (broken = 1), so the deletion empties the list.
    setPeriod("BROKEN", events(3, 1));
    connected();
    for (int period : {0, 1}) {
        SCOPED_TRACE(period);
        // The statistics list is cleared first, so its 38 rows must come from this load rather
        // than from the previous one.
        frm->lvEventStat->clear();
        load(period);
        if (period == 1) {
            ASSERT_EQ(frm->lvEvents->rowCount(), 3);
            QTest::mouseClick(frm->cmDeleteBrokenEvts, Qt::LeftButton);
        }
        EXPECT_EQ(frm->lvEvents->rowCount(), 0);
        EXPECT_EQ(controlsEnabled(), all(true));
        EXPECT_EQ(frm->lvEventStat->rowCount(), 38);
        // The first statistics row is slot 1's text with its parameter 10.
        EXPECT_EQ(frm->lvEventStat->item(0).subItems.value(0), "Фоновый ток 1=10");
    }
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(JournalPage, TheLogTellsThePeriodsAndTheRecordsRead)
{
    setPeriod("J2024", events(7));
    connected();
    EXPECT_TRUE(logTexts().contains("Доступных периодов событий: 1"));
    load(0);
    EXPECT_EQ(logTexts().last(), "Загружено записей событий 7");

    // With no period names, the next connection reports that events are unavailable and leaves the
    // box empty.
    periods.setEvtNames({});
    ASSERT_TRUE(connectWith());
    EXPECT_TRUE(logTexts().contains("События недоступны"));
    EXPECT_EQ(frm->cbxEventPeriod->count(), 0);
}

TEST_F(JournalPage, AReadTheControllerRefusesIsReportedAndLeavesAnEmptyJournal)
{
    sim::SimPeriods::EvtPeriod busy;
    busy.header = header();
    // The controller refuses to open the period, and the window reports the refusal through its
    // own text.
    busy.opening = {"File busy", true};
    periods.setEvt("J2024", busy);
    connected();
    const QString text =
        "Ошибка загрузки журнала событий: Файл нельзя открыть, пока контроллер включен";
    expectBox(text);
    QTest::mouseClick(frm->cmLoadEvents, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(shownBoxes, std::vector<QString>{text}); // and no "Данные не готовы" after it
    EXPECT_EQ(frm->lvEvents->rowCount(), 0);
    // Nothing of the period came: nothing to save, prune or view.
    EXPECT_EQ(controlsEnabled(), all(false));
    EXPECT_EQ(frm->lvEventStat->rowCount(), 0);
    EXPECT_FALSE(frm->AppFunc->EvtsLoaded());
}

TEST_F(JournalPage, ALoadWithNoPeriodChosenIsReportedWithThePrefixAndChangesNothing)
{
    setPeriod("J2024", events(5));
    connected();
    load(0);
    // No period is chosen, so the load fails before any read and the old journal stays shown.
    frm->cbxEventPeriod->setCurrentIndex(-1);
    const QString text = "Ошибка загрузки журана: Ошибка соединения: Контроллер не готов";
    expectBox(text);
    QTest::mouseClick(frm->cmLoadEvents, Qt::LeftButton);
    EXPECT_EQ(logTexts().last(), text);
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
    EXPECT_EQ(frm->lvEvents->rowCount(), 5);
    EXPECT_EQ(controlsEnabled(), all(true));
}

TEST_F(JournalPage, ADeletionWithNoJournalIsReportedAndRefillsNothing)
{
    start({});
    // The button is enabled by hand so the click reaches the handler with no journal loaded.
    frm->cmDeleteBrokenEvts->setEnabled(true); // only a journal read enables it otherwise
    expectBox("Данные не готовы");
    QTest::mouseClick(frm->cmDeleteBrokenEvts, Qt::LeftButton);
    EXPECT_EQ(frm->lvEventStat->rowCount(), 0);
    EXPECT_FALSE(frm->lvEvents->isEnabled());
}

class JournalSaveDialog : public JournalPage {
protected:
    // Saves the view shown through the dialog and returns the file's bytes.
    QByteArray save(const QString& title, const QString& proposed)
    {
        // The temporary folder is removed when save returns, which is why the bytes are read
        // before that.
        QTemporaryDir dir;
        const QString path = dir.filePath("journal.csv");
        answerDialog([&](QFileDialog& d) {
            EXPECT_EQ(d.windowTitle(), title);
            EXPECT_EQ(uitest::proposedName(d), proposed);
            return path;
        });
        QTest::mouseClick(frm->cmSaveEvents, Qt::LeftButton);
        QFile f(path);
        // An unwritten file gives empty bytes, which then fail the comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(JournalSaveDialog, FiveThousandEventsLoadScrollToTheirEndAndSaveInBothViews)
{
    // With broken = 97, records 97, 194 and so on are spoilt, so the row at index 96 (record 97)
    // reads "Ошибка".
    const auto evts = events(5000, 97);
    setPeriod("J2024", evts);
    connected();
    load(0);
    platform::ListView& lv = *frm->lvEvents;
    ASSERT_EQ(lv.rowCount(), 5000);

    lv.setFocus();
    // The End key is expected to select the last row and scroll it into the viewport.
    QTest::keyClick(&lv, Qt::Key_End);
    const platform::ListRow last = lv.row(4999);
    EXPECT_TRUE(last.selected());
    EXPECT_TRUE(lv.viewport()->rect().contains(lv.visualRect(last).center()));
    EXPECT_EQ(last.caption(), "5000");
    const auto& e = evts.back(); // 640 "Обнаружено вскрытие", parameters 99 and 0
    EXPECT_EQ(last.subItems(),
              QStringList({eventTime(e.stamp), "640", "Обнаружено вскрытие", "99, 0", "ОК"}));
    EXPECT_EQ(lv.item(96).subItems.value(4), "Ошибка");
    // Groups come as their rows are first shown: the end's month first here.
    QStringList groups = lv.groupTitles();
    // The groups are sorted so the comparison does not depend on which rows were shown first.
    groups.sort();
    EXPECT_EQ(groups, QStringList({"Февраль 2024", "Январь 2024"}));

    EXPECT_EQ(save("Сохранить журнал событий", "Клуб_J2024.csv"),
              platform::toCp1251(expectedJournal(evts)));
    QTest::mouseClick(frm->rbEventStats, Qt::LeftButton);
    EXPECT_EQ(save("Сохранить статистику событий", "Клуб_J2024_stat.csv"),
              platform::toCp1251(expectedStatistics()));
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(JournalSaveDialog, APeriodNameFromTheControllerIsMadeSafeInTheProposedName)
{
    // The slashes in the period name become '_' in the proposed file name, as the expected
    // "Клуб_.._J_1.csv" shows.
    setPeriod("../J/1", events(2));
    connected();
    load(0);
    const QByteArray bytes = save("Сохранить журнал событий", "Клуб_.._J_1.csv");
    EXPECT_TRUE(bytes.startsWith(platform::toCp1251("№ записи;")));
    QTest::mouseClick(frm->rbEventStats, Qt::LeftButton);
    // The returned bytes are not used. The title and proposed name are checked inside save's
    // dialog answer.
    save("Сохранить статистику событий", "Клуб_.._J_1_stat.csv");
}

} // namespace
