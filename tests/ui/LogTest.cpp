// The application log, its message boxes, and the window's two save operations.
#include "tests/ui/HeldRead.h"
#include "tests/ui/SimWindow.h"
#include "tests/ui/WindowFixture.h"

#include "platform/Cp1251.h"
#include "ui/Unit2.h"

#include <QDate>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

namespace {

using uitest::SaveDialog;
using uitest::SimWindow;
using uitest::WindowTest;

TEST_F(WindowTest, AnErrorRowComesBeforeItsBoxAndCarriesTheErrorIcon)
{
    // start with an empty port list leaves one row in the log, so the count of 2 checked while the
    // box is up means the error row is already there before the box.
    start({});
    expectBox("Ошибка связи", [this] {
        ASSERT_EQ(frm->lvAppLog->rowCount(), 2);
        EXPECT_EQ(logTexts().last(), "Ошибка связи");
        // Image indices go info 0, warning 1, error 2, as the next test shows row by row.
        EXPECT_EQ(logImage(1), 2);
    });
    frm->UserMsg("Ошибка связи", UM_ERROR);
    EXPECT_EQ(shownBoxes.size(), 1u);
}

TEST_F(WindowTest, EachKindHasItsIconAndOnlyErrorsOpenABox)
{
    start({});
    frm->UserMsg("i", UM_INFO);
    frm->UserMsg("w", UM_WARNING);
    expectBox("e");
    frm->UserMsg("e", UM_ERROR);
    // One row from start plus the three messages; only the error registers an expected box.
    ASSERT_EQ(frm->lvAppLog->rowCount(), 4);
    EXPECT_EQ(logImage(1), 0);
    EXPECT_EQ(logImage(2), 1);
    EXPECT_EQ(logImage(3), 2);
    // The newest row is the focused one, not selected, and in view.
    EXPECT_EQ(frm->lvAppLog->focusedRow().index(), 3);
    EXPECT_FALSE(frm->lvAppLog->row(3).selected());
}

TEST_F(WindowTest, ALogRowIsStampedWithTheDateAndTimeWithoutZone)
{
    start({});
    // The stamp begins with today's date in the system locale's short format, so the check follows
    // the machine's locale.
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    const QString caption = frm->lvAppLog->item(0).caption;
    EXPECT_TRUE(caption.startsWith(date)) << caption.toStdString();
    const QString zone = QDateTime::currentDateTime().timeZoneAbbreviation();
    // Some zones have no abbreviation; the check is skipped there, since every caption ends with
    // an empty string.
    if (!zone.isEmpty()) {
        EXPECT_FALSE(caption.endsWith(zone)) << caption.toStdString();
    }
}

TEST_F(WindowTest, AnErrorWhileABoxIsOpenOpensItsOwnBox)
{
    start({});
    // The first box's callback raises a second error, so the second box opens while the first is
    // still up; its callback sees the second row already logged.
    expectBox("первая", [this] { frm->UserMsg("вторая", UM_ERROR); });
    expectBox("вторая", [this] { EXPECT_EQ(logTexts().last(), "вторая"); });
    frm->UserMsg("первая", UM_ERROR);
    // mid(1) drops the row left by start, leaving the two errors in the order they were raised.
    EXPECT_EQ(logTexts().mid(1), QStringList({"первая", "вторая"}));
}

TEST_F(WindowTest, TheBoxIsAWarningCalledTarvikWithOneOkAndPlainText)
{
    start({});
    const auto box = ui::makeMessageBox(frm.get(), "<b>имя</b>");
    EXPECT_EQ(box->windowTitle(), "Tarvik");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The markup stays literal because the text format is plain.
    EXPECT_EQ(box->text(), "<b>имя</b>");
    EXPECT_EQ(box->parent(), frm.get());
}

TEST_F(SaveDialog, SavingTheLogBeforeAConnectionProposesUnderscoreAppLog)
{
    start({});
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(d.objectName(), "sdSaveTab");
        EXPECT_EQ(d.windowTitle(), "Сохранить ход работы программы");
        EXPECT_EQ(uitest::proposedName(d), "_AppLog.csv");
        return path;
    });
    QTest::mouseClick(frm->cmSaveAppLog, Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file is written in CP1251: a header line ended by CR LF, then rows as time;text, the
    // last one being the row left by start.
    EXPECT_TRUE(bytes.startsWith(platform::toCp1251("Время;Ход работы прораммы\r\n")));
    EXPECT_TRUE(bytes.endsWith(platform::toCp1251(
        ";Контроллер не обнаружен. Проверьте подключение и установку драйвера")));
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(SaveDialog, ACancelledSaveWritesAndShowsNothing)
{
    start({});
    QTemporaryDir dir;
    // An empty path is how the dialog answer stands for a cancel; each of the two saves gets its
    // own answer.
    answerDialog([](QFileDialog&) { return QString(); });
    frm->SaveDsToFile(APP_DS_STATS, "t", "2024.csv", {"Year"}, {"Год"});
    answerDialog([](QFileDialog&) { return QString(); });
    QTest::mouseClick(frm->cmSaveAppLog, Qt::LeftButton);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // Still the single row from start: a cancel adds nothing to the log.
    EXPECT_EQ(frm->lvAppLog->rowCount(), 1);
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(SaveDialog, AStatisticsSaveBeforeAnyReadSaysTheDataAreNotReady)
{
    start({});
    QTemporaryDir dir;
    const QString path = dir.filePath("2024.csv");
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Сохранить таблицу статистики");
        EXPECT_EQ(uitest::proposedName(d), "2024.csv");
        return path;
    });
    expectBox("Данные не готовы");
    frm->SaveDsToFile(APP_DS_STATS, "Сохранить таблицу статистики", "2024.csv", {"Year"}, {"Год"});
    // The refusal comes after the dialog returned a path, yet no file is made; the last row
    // carries the error icon (2).
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(logImage(frm->lvAppLog->rowCount() - 1), 2);
}

// A state to hold the model in and the table whose save must be refused there.
struct BusyCase {
    TAppState state;
    TDatasetTable table;
};

// The window on the simulated controller, which has a statistics year and a journal to read.
class ReadingWindow : public SimWindow {
protected:
    void SetUp() override
    {
        // The simulator gets a 30-day statistics year "2024" and an empty journal "J2024" before
        // the window starts on its port.
        SimWindow::SetUp();
        sim::SimPeriods::StatPeriod year;
        for (std::uint16_t d = 1; d <= 30; ++d)
            year.days.push_back({d});
        periods.setStat("2024", year);
        periods.setEvt("J2024", {});
        start({sim.portName()});
    }

    // Brings the model to the state behind a held read, which keeps it there until the test
    // lets the read go on; a connection's steps are reached through a connection of their own.
    void reach(TAppState state)
    {
        // The three initial states are reached without connectWith; every other state first needs
        // a connection.
        if (state != CS_INIT_ENUM && state != CS_INIT_READFIELDS && state != CS_INIT_READSTAT) {
            ASSERT_TRUE(connectWith());
        }
        if (state == CS_SETFIELD) {
            // CS_SETFIELD is only reached with a parameter change under way, so parameter 2 is set
            // to "30" and must be accepted.
            ASSERT_EQ(frm->AppFunc->AssignParam(2, "30"), APP_NO_ERR);
        }
        // Kept in an optional so endReading can destroy it, which lets the held read continue.
        held.emplace(sim);
        ASSERT_TRUE(held->reach(*frm, state)) << "never in state " << int(state);
    }
    // The held read ends, and so does what it kept running.
    bool endReading()
    {
        held.reset();
        return waitReady();
    }

    std::optional<uitest::HeldRead> held;
};

class SaveWhileReading : public ReadingWindow, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(SaveWhileReading, IsRefusedAsBusyBeforeTheDialog)
{
    reach(GetParam().state);
    // No dialog answer is set up: the busy box has to come before any dialog.
    expectBox("Контроллер занят, подождите");
    frm->SaveDsToFile(GetParam().table, "t", "x.csv", {"Year"}, {"Год"});
    ASSERT_TRUE(endReading());
}

// Statistics are refused during both statistics reads, events during the journal read, parameters
// in each of the three parameter states.
INSTANTIATE_TEST_SUITE_P(Tables, SaveWhileReading,
                         ::testing::Values(BusyCase{CS_INIT_READSTAT, APP_DS_STATS},
                                           BusyCase{CS_READSTAT, APP_DS_STATS},
                                           BusyCase{CS_READLOG, APP_DS_EVTS},
                                           BusyCase{CS_INIT_ENUM, APP_DS_PARAMS},
                                           BusyCase{CS_INIT_READFIELDS, APP_DS_PARAMS},
                                           BusyCase{CS_SETFIELD, APP_DS_PARAMS}));

// Runs a file dialog (see SaveDialog).
class ReadingSaveDialog : public ReadingWindow {};

TEST_F(ReadingSaveDialog, ASaveOfAnotherTableThanTheOneReadGoesAhead)
{
    // Reading the journal blocks only its own table, so the statistics save reaches the dialog,
    // which is cancelled.
    reach(CS_READLOG);
    answerDialog([](QFileDialog&) { return QString(); });
    frm->SaveDsToFile(APP_DS_STATS, "t", "x.csv", {"Year"}, {"Год"});
    ASSERT_TRUE(endReading());
}

TEST_F(SaveDialog, AProposedNameKeepsOnlyWhatAFileNameCanHold)
{
    start({});
    answerDialog([](QFileDialog& d) {
        // Each '/' and the newline become '_', so "/../etc/x\ny_AppLog.csv" gives
        // "_.._etc_x_y_AppLog.csv".
        EXPECT_EQ(uitest::proposedName(d), "_.._etc_x_y_AppLog.csv");
        return QString();
    });
    frm->SaveLVToCSV(*frm->lvAppLog, "t", QString("/../etc/x\ny_AppLog.csv"));
}

TEST_F(SaveDialog, AProposedNameNamesNoFolderAndHidesNothing)
{
    start({});
    // The dialog adds its extension to a name without one.
    const std::pair<QString, QString> cases[] = {
        {".", "_.csv"},         {"..", "__.csv"},
        {"~", "_.csv"},         {"~root.csv", "_root.csv"},
        {".csv", "_.csv"},      {"~/x.csv", "__x.csv"},
        {"a.b.csv", "a.b.csv"}, {"...csv", "...csv"},
        {"x~.csv", "x~.csv"},
    };
    // A leading '.' or '~' becomes '_' ("~root.csv" gives "_root.csv"), while one inside a name
    // stays ("x~.csv", "a.b.csv").
    for (const auto& [name, proposed] : cases) {
        answerDialog([proposed](QFileDialog& d) {
            EXPECT_EQ(uitest::proposedName(d), proposed);
            return QString();
        });
        frm->SaveLVToCSV(*frm->lvAppLog, "t", name);
    }
}

TEST_F(SaveDialog, ALogSaveThatCannotCreateItsFileIsReportedAfterItsRow)
{
    start({});
    QTemporaryDir dir;
    // The folder does not exist, so the file cannot be created; the callback checks that the error
    // row is logged before the box shows.
    answerDialog([&](QFileDialog&) { return dir.filePath("missing/folder/log.csv"); });
    expectBox("Ошибка сохранения файла",
              [this] { EXPECT_EQ(logTexts().last(), "Ошибка сохранения файла"); });
    QTest::mouseClick(frm->cmSaveAppLog, Qt::LeftButton);
}

} // namespace
