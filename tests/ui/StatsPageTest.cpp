// The statistics page and its task frame, against the controller simulator: the calendar,
// the table, loading, saving, the workbooks, the wheel and the folding frame.
#include "tests/common/DesktopGate.h"
#include "tests/common/PortHolder.h"
#include "tests/common/XlsxRead.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"
#include "tests/sim/SimParams.h"
#include "tests/sim/SimPeriods.h"
#include "tests/ui/HeldRead.h"
#include "tests/ui/WindowFixture.h"
#include "tests/ui/WindowText.h"

#include "platform/Cp1251.h"
#include "platform/Workbook.h"
#include "ui/Unit2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>

#include <thread>

namespace {

using namespace std::chrono_literals;
using uitest::kIntruder;
using uitest::turnWheel;
using Day = sim::SimPeriods::Day;

// Every day of 2024 with a few shots; 2 January's record fails its check.
std::vector<Day> year2024()
{
    std::vector<Day> days;
    for (std::uint16_t d = 1; d <= 366; ++d) {
        Day day;
        day.day = d;
        day.counters = {std::uint16_t(d % 50), std::uint16_t(d % 7), 3, 0};
        day.fail = std::uint16_t(d % 3);
        day.offGame = 1;
        day.minutes = std::uint16_t(60 + d % 300);
        day.badChecksum = d == 2;
        days.push_back(day);
    }
    return days;
}

// The first three days of 2023 (1 January a Sunday); the second fails its check.
std::vector<Day> days2023()
{
    Day a{1, 1, 0, {10, 20, 30, 40}, 125, false};
    Day b{2, 0, 2, {5, 0, 0, 1}, 3367, true};
    Day c{3, 0, 0, {0, 0, 0, 0}, 0, false};
    return {a, b, c};
}

// The window on a controller with the periods "2024" (a whole year, read by the connection),
// "2023" (three days) and "2022" (no days), its parameters (407 the case switch), no journal
// and no files.
template <class Base> class StatsFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        params.setPassword("1234");
        setCaseFlag("0");
        periods.setStat("2024", {year2024(), {}});
        periods.setStat("2023", {days2023(), {}});
        periods.setStat("2022", {{}, {}});
        periods.setEvtNames({});
        this->start({sim.portName()});
        this->frm->pcUser->setCurrentWidget(this->frm->tsStats);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(this->frm.get()));
    }

    // Connects through the password dialog and waits for the end of the sequence.
    void connectController()
    {
        ASSERT_TRUE(this->connectWith());
        QCoreApplication::processEvents(); // the layout and paints of the filled page
    }

    // Loads the period at index of the period box through the load button.
    void load(int index)
    {
        frame().cbxStatPeriod->setCurrentIndex(index);
        QTest::mouseClick(frame().cmStatLoad, Qt::LeftButton);
        ASSERT_TRUE(this->waitReady());
        QCoreApplication::processEvents();
    }

    void setCaseFlag(const QByteArray& value)
    {
        params.setParams({{1, 0, "Mode", "1"},
                          {2, 407, "Case", value},
                          {9, 720, "Model", "TRV-4"},
                          {9, 721, "Serial", "SN1"},
                          {9, 722, "Name", "Club"}});
    }

    TfrxStatTasks& frame() const { return *this->frm->Frame21; }
    bool buttonsEnabled() const
    {
        return frame().cmSaveStatToFile->isEnabled() && frame().cmExcelExport->isEnabled();
    }
    bool buttonsDisabled() const
    {
        return !frame().cmSaveStatToFile->isEnabled() && !frame().cmExcelExport->isEnabled();
    }
    QScrollBar& calendarBar() const { return *this->frm->sbStats->verticalScrollBar(); }
    // The top of the calendar as the window shows it now (what its last paint left on the
    // screen), and as a paint of the period loaded now draws it.
    QImage shownCalendar() const
    {
        const QPoint at = this->frm->Image1->mapTo(this->frm.get(), QPoint(0, 0));
        return this->frm->screen()
            ->grabWindow(this->frm->winId(), at.x(), at.y(), kTop.width(), kTop.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage drawnCalendar() const
    {
        return this->frm->Image1->grab(kTop).toImage().convertToFormat(QImage::Format_RGB32);
    }
    bool showsWhatIsDrawn() const
    {
        return testutil::waitUntil([this] { return shownCalendar() == drawnCalendar(); });
    }
    // The page without a period: the panel with its text, nothing to save, an empty table,
    // and no calendar drawn (2 January's cell stays white).
    void expectPanel(const QString& text) const
    {
        EXPECT_FALSE(this->frm->Panel3->isHidden());
        EXPECT_EQ(this->frm->lbNoData->text(), text);
        // The panel shown before any connection offers the connection page; the one after a
        // failed load does not, the frame's "Загрузить" being the way on.
        EXPECT_EQ(this->frm->cmConnect2->isHidden(), text == uitest::kStatLoadFailed);
        EXPECT_TRUE(buttonsDisabled());
        EXPECT_EQ(this->frm->lvStat->rowCount(), 0);
        EXPECT_EQ(this->frm->Image1->height(), 528);
        EXPECT_EQ(this->frm->Image1->grab().toImage().pixelColor(81, 46), QColor(Qt::white));
    }
    static constexpr QRect kTop{0, 0, 400, 300}; // the first month's title and weeks
    int measured() const
    {
        return this->frm->AppFunc->DrawCalendar(nullptr, 10, 10, frame().cbShowErrors->isChecked());
    }

    sim::ControllerSim sim;
    sim::SimParams params{sim};
    sim::SimPeriods periods{sim};
    sim::SimFiles files{sim};
};

class StatsPage : public StatsFixture<uitest::WindowTest> {};
// Tests that run the save dialog (kept out of ThreadSanitizer's runs, see the fixture).
class StatsSaveDialog : public StatsFixture<uitest::SaveDialog> {};

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// ---- The connection fills the page ---------------------------------------------------------

TEST_F(StatsPage, StartsAsACalendarWithTheNoDataPanel)
{
    EXPECT_TRUE(frame().rbStatCalendar->isChecked());
    EXPECT_FALSE(frm->Panel3->isHidden());
    EXPECT_TRUE(frm->lvStat->isHidden());
    EXPECT_EQ(frame().cbxStatPeriod->count(), 0);
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_FALSE(frame().cbShowErrors->isChecked());
    EXPECT_EQ(frame().width(), 269);
    EXPECT_EQ(frame().cmHideShow->text(), ">");
}

TEST_F(StatsPage, TheConnectionListsThePeriodsDrawsTheYearAndFillsTheTable)
{
    connectController();
    EXPECT_EQ(frame().cbxStatPeriod->count(), 3);
    EXPECT_EQ(frame().cbxStatPeriod->itemText(0), "2024");
    EXPECT_EQ(frame().cbxStatPeriod->currentIndex(), 0);
    EXPECT_TRUE(frm->Panel3->isHidden());

    // Twelve blocks of four to six weeks.
    const int h = measured();
    EXPECT_GT(h, 12 * (4 * 85 + 40));
    EXPECT_EQ(frm->Image1->height(), h);
    EXPECT_EQ(calendarBar().maximum(), h - frm->sbStats->viewport()->height());

    EXPECT_EQ(frm->lvStat->rowCount(), 366);
    EXPECT_TRUE(frm->lvStat->isEnabled()); // enabled behind the calendar
    EXPECT_TRUE(frm->lvStat->isHidden());
    EXPECT_EQ(frm->lvStat->groupTitles().first(), "Январь");
    EXPECT_EQ(frm->lvStat->item(0).caption, "1");
    EXPECT_TRUE(buttonsEnabled());

    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains("Доступных периодов статистики: 3"));
    EXPECT_TRUE(log.contains("Загружено записей статистики 366"));
    EXPECT_FALSE(log.contains(kIntruder));
}

TEST_F(StatsPage, AControllerWithoutPeriodsKeepsTheNoDataPanel)
{
    periods.setStatNames({});
    frame().cbxStatPeriod->addItem("old");
    connectController();
    EXPECT_TRUE(logTexts().contains("Статистика недоступна"));
    EXPECT_EQ(frame().cbxStatPeriod->count(), 0);
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_FALSE(frm->Panel3->isHidden());
    EXPECT_EQ(frm->lvStat->rowCount(), 0);
}

TEST_F(StatsPage, TheButtonsWaitForTheConnectionsReadToEnd)
{
    bool enabledWhileReading = false;
    auto window = frm->AppFunc->FAppFuncNotify;
    frm->AppFunc->FAppFuncNotify = [&, window](TAppMsg m, TAppState s, TCmd c, quint32 p) {
        if (s == CS_INIT_ENUM || s == CS_INIT_READFIELDS
            || (s == CS_INIT_READSTAT && m != APP_MSG_CMDFINISH))
            enabledWhileReading = enabledWhileReading || !buttonsDisabled();
        window(m, s, c, p);
    };
    connectController();
    EXPECT_FALSE(enabledWhileReading);
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(StatsPage, AnotherControllerWithoutStatisticsShowsTheNoDataPanelAgain)
{
    connectController();
    ASSERT_TRUE(frm->Panel3->isHidden());
    periods.setStatNames({});
    connectController();
    expectPanel(uitest::kNoStatistics);
    EXPECT_EQ(frame().cbxStatPeriod->count(), 0);
    EXPECT_TRUE(showsWhatIsDrawn());
}

TEST_F(StatsPage, AFailedPeriodListingIsAWarning)
{
    periods.setListing(false); // the list never ends: the link's time-out ends it
    connectController();
    const QStringList log = logTexts();
    const auto at = log.indexOf("Ошибка перечисления периодов статистики");
    ASSERT_GE(at, 0);
    EXPECT_EQ(logImage(int(at)), 1);
}

TEST_F(StatsPage, AnOpenedCaseIsReportedAfterTheConnectionsReadOnly)
{
    setCaseFlag("1");
    expectBox(kIntruder, [this] {
        // The page is shown first.
        EXPECT_EQ(frm->lvStat->rowCount(), 366);
        EXPECT_EQ(logTexts().value(logTexts().size() - 2), "Загружено записей статистики 366");
    });
    connectController();
    // A later load says nothing of it (a box would fail the test).
    load(1);
    EXPECT_EQ(frm->lvStat->rowCount(), 3);
    EXPECT_EQ(logTexts().count(kIntruder), 1);
}

// ---- Loading ----------------------------------------------------------------------------------

TEST_F(StatsPage, ASecondYearReplacesTheFirstAndTheButtonsWaitForIt)
{
    connectController();
    sim.clearLog();
    frame().cbxStatPeriod->setCurrentIndex(1);
    QTest::mouseClick(frame().cmStatLoad, Qt::LeftButton);
    EXPECT_EQ(frm->AppFunc->State(), CS_READSTAT);
    EXPECT_TRUE(buttonsDisabled());
    ASSERT_TRUE(waitReady());
    QCoreApplication::processEvents();

    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"TU2023"});
    EXPECT_EQ(frm->AppFunc->CurrStatPeriod(), "2023");
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_EQ(frm->lvStat->rowCount(), 3);
    // January 2023 begins on a Sunday: six week rows.
    EXPECT_EQ(frm->Image1->height(), 10 + 6 * 85 + 40);
    EXPECT_EQ(logTexts().last(), "Загружено записей статистики 3");
}

TEST_F(StatsPage, EveryReadPaintsItsYearThoughTheCalendarKeepsItsHeight)
{
    // 1 January 2017, like 1 January 2023, is a Sunday.
    periods.setStat("2017", {{Day{1, 0, 0, {7, 7, 7, 7}, 60, false}}, {}});
    connectController();
    load(1); // 2023
    ASSERT_TRUE(showsWhatIsDrawn());
    const QImage year2023 = drawnCalendar();
    const int h = frm->Image1->height();

    load(3); // 2017
    EXPECT_EQ(frm->Image1->height(), h);
    ASSERT_NE(drawnCalendar(), year2023);
    EXPECT_TRUE(showsWhatIsDrawn());
}

TEST_F(StatsPage, AReconnectionPaintsTheNewControllersYear)
{
    connectController();
    ASSERT_TRUE(showsWhatIsDrawn());
    const QImage before = drawnCalendar();
    periods.setStatNames({});
    periods.setStat("2025", {{Day{3, 0, 0, {1, 2, 3, 4}, 90, false}}, {}});
    connectController();
    EXPECT_TRUE(frm->Panel3->isHidden());
    ASSERT_NE(drawnCalendar(), before);
    EXPECT_TRUE(showsWhatIsDrawn());
}

TEST_F(StatsPage, ALoadThatNeverReachedTheControllerKeepsTheYearShown)
{
    connectController();
    load(1); // 2023
    {
        testutil::PortHolder holder(sim.portName());
        ASSERT_TRUE(holder.held());
        expectBox("Порт контроллера " + sim.portName() + " занят другой программой. Закройте ее");
        frame().cbxStatPeriod->setCurrentIndex(0);
        QTest::mouseClick(frame().cmStatLoad, Qt::LeftButton);
        ASSERT_TRUE(waitReady());
    }
    EXPECT_EQ(frm->AppFunc->CurrStatPeriod(), "2023");
    EXPECT_TRUE(frm->Panel3->isHidden());
    EXPECT_EQ(frm->lvStat->rowCount(), 3);
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_TRUE(showsWhatIsDrawn());
}

TEST_F(StatsPage, ALoadBrokenOffOffersNothingOfItAndSaysSo)
{
    connectController();
    load(1); // 2023
    // 2024 comes in two blocks; the second never arrives good.
    sim.setBlockFaults({.corruptBlock = 1, .corruptAlways = true});
    expectBox("Ошибка загрузки статистики: Время ожидания истекло");
    load(0);
    sim.setBlockFaults({});
    expectPanel(uitest::kStatLoadFailed);
    EXPECT_EQ(frm->AppFunc->CurrStatPeriod(), "2023");
    EXPECT_TRUE(showsWhatIsDrawn());

    // The next read to its end shows its year again.
    load(0);
    EXPECT_TRUE(frm->Panel3->isHidden());
    EXPECT_EQ(frm->lvStat->rowCount(), 366);
    EXPECT_TRUE(buttonsEnabled());
}

// A read that the link's failure ended offers the connection again: the panel as before any
// connection, its button back.
class StatsLinkFailure;
struct LinkFailure {
    const char* name;
    void (StatsLinkFailure::*read)(); // a read of 2024 that the failure ends, its box expected
};

void PrintTo(const LinkFailure& c, std::ostream* os)
{
    *os << c.name;
}

class StatsLinkFailure : public StatsPage, public ::testing::WithParamInterface<LinkFailure> {
public:
    // The controller unplugged while its year comes in.
    void controllerLost()
    {
        load(1); // 2023
        uitest::HeldRead held(sim);
        frame().cbxStatPeriod->setCurrentIndex(0);
        const int rows = frm->lvAppLog->rowCount();
        ASSERT_TRUE(held.reach(*frm, CS_READSTAT));
        // It runs (its first report): the table was emptied for it.
        ASSERT_TRUE(testutil::waitUntil([&] {
            return frm->lvAppLog->rowCount() > rows
                   && logTexts().last().startsWith("Загружено записей статистики");
        }));
        expectBox("Связь с контроллером потеряна");
        sim.unplug();
        ASSERT_TRUE(waitReady());
    }
    // A port another program holds, after a read that failed had left no period.
    void portNotOpened()
    {
        sim.setBlockFaults({.corruptBlock = 1, .corruptAlways = true});
        expectBox("Ошибка загрузки статистики: Время ожидания истекло");
        load(0);
        sim.setBlockFaults({});
        ASSERT_FALSE(frm->AppFunc->StatLoaded());
        testutil::PortHolder holder(sim.portName());
        ASSERT_TRUE(holder.held());
        expectBox("Порт контроллера " + sim.portName() + " занят другой программой. Закройте ее");
        load(0);
    }
};

TEST_P(StatsLinkFailure, ShowsThePanelOfferingTheConnection)
{
    connectController();
    (this->*GetParam().read)();
    EXPECT_TRUE(boxes.empty());
    expectPanel(uitest::kNoStatistics);
    QTest::mouseClick(frm->cmConnect2, Qt::LeftButton);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsSettings);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StatsLinkFailure,
    ::testing::Values(LinkFailure{"ControllerLost", &StatsLinkFailure::controllerLost},
                      LinkFailure{"PortNotOpened", &StatsLinkFailure::portNotOpened}),
    [](const ::testing::TestParamInfo<LinkFailure>& info) { return std::string(info.param.name); });

TEST_F(StatsPage, LoadWithoutAChosenPeriodIsAnErrorAndKeepsTheButtons)
{
    // Before any connection: the box is empty, the buttons disabled.
    expectBox("Ошибка соединения: Контроллер не готов");
    QTest::mouseClick(frame().cmStatLoad, Qt::LeftButton);
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_EQ(logImage(frm->lvAppLog->rowCount() - 1), 2);

    connectController();
    frame().cbxStatPeriod->setCurrentIndex(-1);
    expectBox("Ошибка соединения: Контроллер не готов");
    QTest::mouseClick(frame().cmStatLoad, Qt::LeftButton);
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
    EXPECT_EQ(frm->lvStat->rowCount(), 366);
}

TEST_F(StatsPage, ALoadWhileBusyIsRefused)
{
    periods.setEvt("J2024", uitest::longJournal());
    connectController();
    uitest::HeldRead held(sim);
    ASSERT_TRUE(held.reach(*frm, CS_READLOG));
    expectBox("Контроллер занят, подождите");
    QTest::mouseClick(frame().cmStatLoad, Qt::LeftButton);
    EXPECT_TRUE(buttonsEnabled());
    held.release();
    ASSERT_TRUE(waitReady());
}

TEST_F(StatsPage, AYearWithoutDaysShowsAnEmptyPageWithoutAnError)
{
    connectController();
    load(2); // "2022": no box may open
    EXPECT_EQ(frm->lvStat->rowCount(), 0);
    EXPECT_FALSE(frm->lvStat->isEnabled());
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_EQ(frm->Image1->height(), 100);
    EXPECT_TRUE(frm->Panel3->isHidden());
    EXPECT_EQ(logTexts().last(), "Загружено записей статистики 0");
}

TEST_F(StatsPage, AFailedReadIsReportedWithItsOutcomeOnce)
{
    connectController();
    periods.setStat("2023", {days2023(), {"Period not found", true}});
    expectBox("Ошибка загрузки статистики: Период не найден на контроллере");
    frame().cbxStatPeriod->setCurrentIndex(1);
    QTest::mouseClick(frame().cmStatLoad, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    // The finish that follows says the load failed, with no second box.
    expectPanel(uitest::kStatLoadFailed);
    EXPECT_EQ(frm->AppFunc->CurrStatPeriod(), "2024");

    // A connection started again: the panel as before any connection, its button back.
    startConnect();
    expectPanel(uitest::kNoStatistics);
    ASSERT_TRUE(waitReady());
}

// ---- Views and the calendar -------------------------------------------------------------------

TEST_F(StatsPage, TheTableComesInFrontAndTheCalendarKeepsItsDrawingBehindIt)
{
    connectController();
    const int h = frm->Image1->height();
    QTest::mouseClick(frame().rbStatTable, Qt::LeftButton);
    EXPECT_TRUE(frm->lvStat->isVisible());
    EXPECT_TRUE(frm->lvStat->isEnabled());
    EXPECT_EQ(frm->sbStats->parentWidget()->children().last(), frm->lvStat); // in front
    EXPECT_EQ(frm->Image1->height(), h);

    QTest::mouseClick(frame().rbStatCalendar, Qt::LeftButton);
    EXPECT_FALSE(frm->lvStat->isVisible());
    EXPECT_FALSE(frm->lvStat->isEnabled());
    EXPECT_TRUE(frm->sbStats->isVisible());
}

TEST_F(StatsPage, ShowErrorsPaintsTheBadDaysMarkAtOnceAndRemovesIt)
{
    connectController();
    // 2 January 2024, a Tuesday: its cell at (75, 40), the mark in (76..86, 41..51).
    const QPoint mark(81, 46);
    const auto markColour = [&] { return frm->Image1->grab().toImage().pixelColor(mark); };
    EXPECT_EQ(markColour(), QColor(191, 217, 255));

    const int h = frm->Image1->height();
    PaintCounter counter(frm->Image1);
    QTest::mouseClick(frame().cbShowErrors, Qt::LeftButton);
    EXPECT_GE(counter.paints, 1); // painted before the click returned
    EXPECT_EQ(frm->Image1->height(), h);
    EXPECT_EQ(markColour(), QColor(255, 0, 0));

    QTest::mouseClick(frame().cbShowErrors, Qt::LeftButton);
    EXPECT_EQ(markColour(), QColor(191, 217, 255));
}

TEST_F(StatsPage, AClickOnTheCalendarCorrectsItsHeightAndRepaints)
{
    connectController();
    const int h = frm->Image1->height();
    frm->Image1->setFixedHeight(300);
    PaintCounter counter(frm->Image1);
    QTest::mouseClick(frm->Image1, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(frm->Image1->height(), h);
    EXPECT_EQ(calendarBar().maximum(), h - frm->sbStats->viewport()->height());
    EXPECT_GE(counter.paints, 1);
}

// ---- The wheel --------------------------------------------------------------------------------

TEST_F(StatsPage, AWholeNotchAndEightSmallTurnsScrollSeventyPixelsEach)
{
    connectController();
    ASSERT_EQ(calendarBar().value(), 0);
    turnWheel(frm->Image1, -120);
    EXPECT_EQ(calendarBar().value(), 70);
    for (int i = 0; i < 7; ++i)
        turnWheel(frm->Image1, -15);
    EXPECT_EQ(calendarBar().value(), 70);
    turnWheel(frm->Image1, -15);
    EXPECT_EQ(calendarBar().value(), 140);
    turnWheel(frm->Image1, 240);
    EXPECT_EQ(calendarBar().value(), 0);
    turnWheel(frm->Image1, 120); // the bar keeps the top
    EXPECT_EQ(calendarBar().value(), 0);
    // Over the scroll bar, the same steps.
    turnWheel(&calendarBar(), -120);
    EXPECT_EQ(calendarBar().value(), 70);
}

TEST_F(StatsPage, TheWindowsWheelScrollsTheCalendarOnlyWhenItIsShown)
{
    connectController();
    // The frame's title takes no wheel: the turn reaches the window.
    QWidget* title = frame().lbTitle;
    turnWheel(title, -120);
    EXPECT_EQ(calendarBar().value(), 70);
    for (int i = 0; i < 8; ++i)
        turnWheel(title, 15);
    EXPECT_EQ(calendarBar().value(), 0);
    turnWheel(title, -120);

    QTest::mouseClick(frame().rbStatTable, Qt::LeftButton);
    turnWheel(title, -120);
    // Over the table, at its end: it goes on to the window, which leaves the calendar.
    frm->lvStat->verticalScrollBar()->setValue(frm->lvStat->verticalScrollBar()->maximum());
    turnWheel(frm->lvStat->viewport(), -120);
    EXPECT_EQ(calendarBar().value(), 70);

    QTest::mouseClick(frame().rbStatCalendar, Qt::LeftButton);
    frm->pcUser->setCurrentWidget(frm->tsSettings);
    turnWheel(frm->gbControllerID, -120);
    EXPECT_EQ(calendarBar().value(), 70);
}

// ---- The folding frame ------------------------------------------------------------------------

TEST_F(StatsPage, DraggedToTenPixelsTheFrameStaysAtTwentyFiveAndTheButtonRestoresIt)
{
    QSplitterHandle* handle = frm->splUser->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    const int right = frm->splUser->width();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, handle->mapFrom(frm->splUser, QPoint(right - 10, grip.y())));
    QTest::mouseRelease(handle, Qt::LeftButton, {},
                        handle->mapFrom(frm->splUser, QPoint(right - 10, grip.y())));
    EXPECT_EQ(frame().width(), 25);
    EXPECT_EQ(frame().cmHideShow->text(), ">");

    QTest::mouseClick(frame().cmHideShow, Qt::LeftButton);
    EXPECT_EQ(frame().width(), 269);
    EXPECT_EQ(frame().cmHideShow->text(), ">");
}

TEST_F(StatsPage, TheButtonAndTheLabelFoldTheFrameAndBringBackItsLastWidth)
{
    frm->splUser->setSizes({frm->splUser->width() - 300, 300});
    EXPECT_EQ(frame().TargetWid, 300);

    QTest::mouseClick(frame().cmHideShow, Qt::LeftButton);
    EXPECT_EQ(frame().width(), 25);
    EXPECT_EQ(frame().cmHideShow->text(), "<");
    EXPECT_EQ(frame().TargetWid, 300);

    QTest::mouseClick(frame().lbHideShow, Qt::LeftButton, {}, QPoint(9, 40));
    EXPECT_EQ(frame().width(), 300);
    EXPECT_EQ(frame().cmHideShow->text(), ">");

    QTest::mouseClick(frame().lbHideShow, Qt::LeftButton, {}, QPoint(9, 40));
    EXPECT_EQ(frame().width(), 25);
    EXPECT_EQ(frame().cmHideShow->text(), "<");
    QTest::mouseClick(frame().cmHideShow, Qt::LeftButton);
    EXPECT_EQ(frame().width(), 300);
}

// ---- Saving and the workbooks -------------------------------------------------------------------

TEST_F(StatsSaveDialog, TheSavedFileHasTwelveColumnsWithTwoErrorTitles)
{
    connectController();
    load(1);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Сохранить таблицу статистики");
        EXPECT_EQ(uitest::proposedName(d), "2023.csv");
        return path;
    });
    QTest::mouseClick(frame().cmSaveStatToFile, Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected =
        platform::toCp1251("Год;Месяц;Число;Итого;Канал 1;Канал 2;Канал 3;Канал "
                           "4;Ошибок;Ошибок;Наработка, часов;Состояние\r\n"
                           "2023;1;1;100;10;20;30;40;1;0;2:05;True\r\n"
                           "2023;1;2;6;5;0;0;1;0;2;56:07;False\r\n"
                           "2023;1;3;0;0;0;0;0;0;0;0:00;True");
    EXPECT_EQ(f.readAll(), expected);
}

TEST_F(StatsSaveDialog, AProposedNameFromThePeriodIsMadeSafe)
{
    periods.setStatNames({"2024\t"});
    sim.on("TU", [](const QByteArray&) {
        sim::ControllerSim::Answer a;
        a.pieces = {"BINT\r"};
        a.startBlockRead = true;
        return a;
    });
    connectController();
    load(0);
    answerDialog([](QFileDialog& d) {
        EXPECT_EQ(uitest::proposedName(d), "2024_.csv");
        return QString();
    });
    frame().cmSaveStatToFile->setEnabled(true); // the period had no days
    QTest::mouseClick(frame().cmSaveStatToFile, Qt::LeftButton);
}

TEST_F(StatsSaveDialog, ASaveWhoseTableBeginsToFillBehindTheDialogIsRefused)
{
    connectController();
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    uitest::HeldRead held(sim);
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(uitest::proposedName(d), "2024.csv");
        EXPECT_EQ(frm->AppFunc->ReadStatPeriod(0), APP_NO_ERR); // a read began meanwhile
        return path;
    });
    expectBox("Контроллер занят, подождите");
    QTest::mouseClick(frame().cmSaveStatToFile, Qt::LeftButton);
    EXPECT_EQ(frm->AppFunc->State(), CS_READSTAT);
    held.release();
    ASSERT_TRUE(waitReady());
    EXPECT_FALSE(QFile::exists(path));
}

class StatsExport : public StatsPage {
protected:
    void setUpDesktop(testutil::FakeDesktop& desktop) override
    {
        desktop.spreadsheet = [this] { return gate.answer(hasApplication); };
        desktop.open = [this](const QString& path) {
            opened << path;
            return true;
        };
        desktop.folder = books.path();
    }
    void TearDown() override
    {
        gate.open(); // a lookup still held back ends before the window goes
        StatsPage::TearDown();
    }

    // Clicks the export button and waits until the workbooks opened number count.
    bool exportAndWait(qsizetype count)
    {
        QTest::mouseClick(frame().cmExcelExport, Qt::LeftButton);
        return testutil::waitUntil([&] { return opened.size() == count; });
    }
    // Clicks the export button with the desktop's answer held back; true once the desktop
    // has been asked for the lookups-th time.
    bool clickWhileAsking(int lookups)
    {
        gate.close();
        QTest::mouseClick(frame().cmExcelExport, Qt::LeftButton);
        return testutil::waitUntil([&] { return gate.asked() == lookups; });
    }
    bool boxesShown()
    {
        return testutil::waitUntil([this] { return boxes.empty(); });
    }

    QTemporaryDir books;
    bool hasApplication = true;
    QStringList opened;
    testutil::DesktopGate gate;
};

TEST_F(StatsExport, TheCalendarViewExportsTheCalendarWithItsErrorMarks)
{
    connectController();
    load(1);
    QTest::mouseClick(frame().cbShowErrors, Qt::LeftButton);
    ASSERT_TRUE(exportAndWait(1));
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().contains("календарь")) << opened[0].toStdString();
    // Monday in column B, the first title in row 6; 2 January 2023 (bad) in B12.
    const QJsonObject cells = testutil::readXlsxCells(opened[0], {"B6", "H8", "B12"});
    ASSERT_FALSE(cells.contains("_error")) << cells["_error"].toString().toStdString();
    EXPECT_EQ(cells["B6"]["value"].toVariant().toString(), "Январь 2023");
    EXPECT_EQ(cells["H8"]["value"].toVariant().toString(), "1");
    EXPECT_EQ(cells["B12"]["fontColour"].toString(), "FFFF0000");
}

TEST_F(StatsExport, TheTableViewExportsTheTableWithElevenColumns)
{
    connectController();
    load(1);
    QTest::mouseClick(frame().rbStatTable, Qt::LeftButton);
    ASSERT_TRUE(exportAndWait(1));
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().contains("таблица")) << opened[0].toStdString();
    const QJsonObject cells =
        testutil::readXlsxCells(opened[0], {"A1", "G1", "H1", "J1", "K1", "A2", "I3", "J4"});
    ASSERT_FALSE(cells.contains("_error")) << cells["_error"].toString().toStdString();
    EXPECT_EQ(cells["A1"]["value"].toVariant().toString(), "Число");
    EXPECT_EQ(cells["G1"]["value"].toVariant().toString(), "Ошибок");
    EXPECT_EQ(cells["H1"]["value"].toVariant().toString(), "Ошибок");
    EXPECT_EQ(cells["J1"]["value"].toVariant().toString(), "Состояние");
    EXPECT_TRUE(cells["K1"]["value"].isNull());
    EXPECT_EQ(cells["A2"]["value"].toVariant().toString(), "Январь 2023");
    EXPECT_EQ(cells["I3"]["value"].toVariant().toString(), "2:05");
    EXPECT_EQ(cells["J4"]["value"].toVariant().toString(), "False");
}

TEST_F(StatsExport, ExportFailuresAreReported)
{
    connectController();
    // The reads are asked of the model itself: the window's own connect and load turn the
    // button off until their read ends, and the model's refusal behind it is what is checked.
    {
        uitest::HeldRead held(sim);
        ASSERT_TRUE(held.reach(*frm, CS_INIT_READSTAT));
        expectBox("Контроллер занят, подождите");
        QTest::mouseClick(frame().cmExcelExport, Qt::LeftButton);
        ASSERT_TRUE(boxesShown());
    }
    ASSERT_TRUE(waitReady());
    {
        uitest::HeldRead held(sim);
        ASSERT_TRUE(held.reach(*frm, CS_READSTAT,
                               [this] { ASSERT_EQ(frm->AppFunc->ReadStatPeriod(0), APP_NO_ERR); }));
        expectBox("Контроллер занят, подождите");
        QTest::mouseClick(frame().cmExcelExport, Qt::LeftButton);
        ASSERT_TRUE(boxesShown());
    }
    ASSERT_TRUE(waitReady());

    // Known only when the desktop has answered, and told as an error all the same: the
    // log row with its icon, then the box.
    hasApplication = false;
    expectBox("Excel не установлен или недоступен",
              [this] { EXPECT_EQ(logImage(frm->lvAppLog->rowCount() - 1), 2); });
    QTest::mouseClick(frame().cmExcelExport, Qt::LeftButton);
    ASSERT_TRUE(boxesShown());
    EXPECT_EQ(logTexts().last(), "Excel не установлен или недоступен");
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(StatsExport, ClicksDuringTheLookupExportWhenItEndsWithoutAnotherClick)
{
    connectController();
    load(1);
    // The click has returned while the desktop has not answered: the window did not wait,
    // and the desktop is asked off the window's thread.
    ASSERT_TRUE(clickWhileAsking(1));
    EXPECT_NE(gate.askedOn(), std::this_thread::get_id());
    EXPECT_TRUE(opened.isEmpty());
    // A second click joins the lookup that runs; the window goes on serving the user.
    QTest::mouseClick(frame().rbStatTable, Qt::LeftButton);
    QTest::mouseClick(frame().cmExcelExport, Qt::LeftButton);
    EXPECT_TRUE(frm->lvStat->isVisible());
    EXPECT_TRUE(opened.isEmpty());

    gate.open();
    ASSERT_TRUE(testutil::waitUntil([this] { return opened.size() == 2; }));
    EXPECT_EQ(gate.asked(), 1);
    // Each as chosen at its click.
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().contains("календарь")) << opened[0].toStdString();
    EXPECT_TRUE(QFileInfo(opened[1]).fileName().contains("таблица")) << opened[1].toStdString();

    // The next click asks the desktop again.
    ASSERT_TRUE(exportAndWait(3));
    EXPECT_EQ(gate.asked(), 2);
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(StatsExport, AnExportThatWaitedTakesTheStatisticsAsTheyAreWhenItRuns)
{
    connectController();
    load(1); // 2023
    ASSERT_TRUE(clickWhileAsking(1));
    // Another year is loaded while the desktop is being asked.
    load(0); // 2024
    gate.open();
    ASSERT_TRUE(testutil::waitUntil([this] { return opened.size() == 1; }));
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().contains("2024")) << opened[0].toStdString();

    // A read running when the answer comes refuses the export, as a click then would.
    ASSERT_TRUE(clickWhileAsking(2));
    uitest::HeldRead held(sim);
    ASSERT_TRUE(held.reach(*frm, CS_READSTAT));
    expectBox("Контроллер занят, подождите");
    gate.open();
    ASSERT_TRUE(boxesShown());
    held.release();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(opened.size(), 1);

    // Read last: the reader is a process of its own, and ThreadSanitizer stops a program that
    // starts a thread (a lookup) after it has forked one.
    const QJsonObject cells = testutil::readXlsxCells(opened[0], {"B6"});
    EXPECT_EQ(cells["B6"]["value"].toVariant().toString(), "Январь 2024");
}

TEST_F(StatsExport, AWindowClosedDuringTheLookupExportsNothing)
{
    connectController();
    load(1);
    ASSERT_TRUE(clickWhileAsking(1));
    gate.open();
    stop(); // the answer may be on its way: it is dropped with the window
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(shownBoxes.empty());
}

} // namespace
