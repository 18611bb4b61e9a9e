// The modem terminal: direct mode through the window, the memo, the flush and the log file.
#include "tests/common/FileLimits.h"
#include "tests/common/PortHolder.h"
#include "tests/sim/ControllerSim.h"
#include "tests/ui/HeldRead.h"
#include "tests/ui/ProgramEnd.h"
#include "tests/ui/SimController.h"
#include "tests/ui/Terminal.h"
#include "tests/ui/Typing.h"
#include "tests/ui/WindowFixture.h"
#include "tests/ui/WindowText.h"

#include "platform/Cp1251.h"
#include "platform/LocalFile.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace {

using uitest::readFile;

using namespace std::chrono_literals;

QStringList memoLines(const QPlainTextEdit& memo)
{
    QStringList out;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    if (out == QStringList{QString()})
        return {}; // an empty document
    return out;
}

// A modem that says its line at its own pace, whatever the UI thread is doing, until it goes.
class TalkingModem {
public:
    TalkingModem(sim::ControllerSim& sim, QByteArray line, std::chrono::milliseconds every)
        : thread_([this, &sim, line, every] {
              std::unique_lock lock(m_);
              while (!wake_.wait_for(lock, every, [this] { return stop_; }))
                  sim.send(line);
          })
    {
    }
    ~TalkingModem()
    {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TalkingModem(const TalkingModem&) = delete;
    TalkingModem& operator=(const TalkingModem&) = delete;

private:
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_; // last: it starts once the rest is made
};

// The terminal against the simulator; the log file is set as the file dialog would set it.
class Terminal : public uitest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        start({sim.portName()});
        QTest::mouseClick(frm->cmModemDiag, Qt::LeftButton);
    }

    // Typing makes sense once the terminal runs.
    void switchOn() { ASSERT_TRUE(uitest::switchDirectOn(*frm)); }

    void switchOff()
    {
        QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
    }

    // Sends pieces from the controller and waits until the window has queued them all.
    void receive(const std::vector<QByteArray>& pieces)
    {
        const qsizetype before = frm->slRxBuff.size();
        sim.sendPieces(pieces);
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return frm->slRxBuff.size() == before + qsizetype(pieces.size()); }));
    }

    // A log file that already holds these bytes.
    void chooseLog(const QString& path, const QByteArray& existing)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(existing), existing.size());
        f.close();
        chooseLog(path);
    }
    void chooseLog(const QString& path)
    {
        frm->ModemLogFile = path;
        frm->edModemLogFile->setText(FileCap(path));
    }

    sim::ControllerSim sim;
    QTemporaryDir dir;
};

TEST_F(Terminal, TheDiagnosticsButtonShowsTheModemTabAndPage)
{
    EXPECT_TRUE(frm->pcUser->isTabVisible(5));
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsModemDiag);
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
    EXPECT_FALSE(frm->cmModemRecord->isEnabled());
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
}

TEST_F(Terminal, TypedLinesGoOutWithCrAndTheEmptyLineToo)
{
    switchOn();
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Отключить");
    EXPECT_TRUE(frm->edModemSend->isEnabled());
    EXPECT_TRUE(frm->cmModemRecord->isEnabled());

    QTest::keyClicks(frm->edModemSend, "AT+CSQ");
    EXPECT_EQ(frm->edModemSend->displayText(), "------");
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    EXPECT_TRUE(frm->edModemSend->text().isEmpty());
    QTest::keyClick(frm->edModemSend, Qt::Key_Enter);
    // Cyrillic goes out in the controller's code page.
    uitest::typeText(frm->edModemSend, "АТ");
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    ASSERT_TRUE(sim.waitForLines(3));
    EXPECT_EQ(sim.lines(), (std::vector<QByteArray>{"AT+CSQ", "", platform::toCp1251("АТ")}));
    EXPECT_EQ(sim.received(), "AT+CSQ\r\r" + platform::toCp1251("АТ") + "\r");

    // Switching off changes nothing until the link has ended the terminal.
    QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Отключить");
    EXPECT_TRUE(frm->edModemSend->isEnabled());
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
    EXPECT_FALSE(frm->cmModemRecord->isEnabled());
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(Terminal, ALineTheCodePageCannotSpellIsRefusedAndStaysToBeCorrected)
{
    switchOn();
    uitest::typeText(frm->edModemSend, "AT☺");
    expectBox("Строка не отправлена: символ «☺» нельзя передать контроллеру");
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    EXPECT_EQ(frm->edModemSend->text(), "AT☺");
    frm->edModemSend->backspace();
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    EXPECT_TRUE(frm->edModemSend->text().isEmpty());
    ASSERT_TRUE(sim.waitForLines(1));
    EXPECT_EQ(sim.received(), "AT\r"); // nothing of the refused line
    switchOff();
}

TEST_F(Terminal, ALineLongerThanThePortsBufferTakesIsRefusedWholeAndStaysToBeCorrected)
{
    switchOn();
    // Pasted whole; the line with its CR may be 4 096 bytes, so this one goes not at all.
    const QString longLine(5000, QLatin1Char('A'));
    QApplication::clipboard()->setText(longLine);
    QTest::keyClick(frm->edModemSend, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(frm->edModemSend->text().size(), 5000);
    expectBox("Строка не отправлена: она длиннее 4095 символов");
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    EXPECT_EQ(frm->edModemSend->text().size(), 5000);
    EXPECT_TRUE(sim.received().isEmpty());

    // Shortened to what the buffer takes, it goes whole.
    QApplication::clipboard()->setText(longLine.left(4095));
    QTest::keyClick(frm->edModemSend, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(frm->edModemSend, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    EXPECT_TRUE(frm->edModemSend->text().isEmpty());
    ASSERT_TRUE(sim.waitForLines(1));
    EXPECT_EQ(sim.received(), platform::toCp1251(longLine.left(4095)) + "\r");
    switchOff();
}

TEST_F(Terminal, ARefusedSwitchIsReportedAndThePageStaysOff)
{
    uitest::SimController controller(sim);
    controller.periods.setEvt("J2024", uitest::longJournal());
    expectBox(uitest::kIntruder); // its case is open
    ASSERT_TRUE(connectWith());
    uitest::HeldRead held(sim);
    ASSERT_TRUE(held.reach(*frm, CS_READLOG));
    expectBox("Контроллер занят, подождите");
    QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
    held.release();
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 20s));
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
}

// ---- The terminal is on only while the link runs it ------------------------------------------

TEST_F(Terminal, ALineAndASwitchOffGivenAtOnceAreRefusedAndTakenBackAndTheLineIsKept)
{
    // Both in the same turn of the event loop as the switch-on: the link has not started the
    // terminal yet, so the send line waits, and the model refuses a line given all the same.
    QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Отключить");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
    frm->edModemSend->setText("ATI");
    expectBox("Контроллер занят, подождите");
    QChar enter = QLatin1Char('\r');
    frm->edModemSendKeyPress(enter);
    EXPECT_EQ(frm->edModemSend->text(), "ATI");
    QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
    EXPECT_FALSE(frm->cmModemRecord->isEnabled());
    EXPECT_TRUE(sim.received().isEmpty());

    // At a user's pace the kept line goes out once the terminal runs, and its answer shows.
    sim.onLines("ATI", {"Tarvik modem"}, false);
    switchOn();
    EXPECT_TRUE(frm->edModemSend->isEnabled());
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    EXPECT_TRUE(frm->edModemSend->text().isEmpty());
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return memoLines(*frm->mmModemLog) == QStringList{"Tarvik modem "}; }));
    EXPECT_EQ(sim.received(), "ATI\r");
    switchOff();
}

TEST_F(Terminal, AModemThatNeverFallsSilentIsHeardAndACommandThatNeedsQuietSaysSoOnce)
{
    // A line every 250 ms: never the 400 ms of quiet a protocol command waits for.
    std::optional<TalkingModem> modem(std::in_place, sim, "RING\r", 250ms);
    sim.onLines("ATH", {"OK"}, false);
    switchOn();
    ASSERT_TRUE(testutil::waitUntil([&] { return memoLines(*frm->mmModemLog).contains("RING "); }));
    switchOff();
    // Switched on again while it talks: the terminal shows it and takes the line that could
    // quiet it.
    switchOn();
    uitest::typeText(frm->edModemSend, "ATH");
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    ASSERT_TRUE(testutil::waitUntil([&] { return memoLines(*frm->mmModemLog).contains("OK "); }));
    switchOff();

    // A connection waits for a quiet line: at the bound it is said once, with what to do, and
    // nothing goes out.
    const QString notQuiet = frm->AppFunc->GetCmdaDescr(CMDA_NOT_QUIET);
    expectBox(notQuiet);
    frm->pcUser->setCurrentWidget(frm->tsSettings);
    startConnect();
    ASSERT_TRUE(
        testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY && boxes.empty(); },
                            20s));
    modem.reset();
    EXPECT_EQ(logTexts().filter(notQuiet).size(), 1);
    EXPECT_EQ(logTexts().last(), notQuiet);
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"ATH"});
}

TEST_F(Terminal, OkWithCrIsLoggedWithCrLfAfterItAndShownWithASpace)
{
    const QString log = dir.filePath("term_log.txt");
    chooseLog(log);
    EXPECT_FALSE(QFile::exists(log)); // chosen outside direct mode: nothing opened yet
    switchOn();
    EXPECT_NE(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Отключить запись");
    receive({"OK\r"});
    ASSERT_TRUE(testutil::waitUntil([&] { return !memoLines(*frm->mmModemLog).isEmpty(); }));
    EXPECT_EQ(memoLines(*frm->mmModemLog), QStringList({"OK "}));
    EXPECT_EQ(readFile(log), "OK\r\r\n");
    switchOff();
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
}

TEST_F(Terminal, TheLogIsAppendedToAcrossSessionsAndGetsThePiecesBeforeTheSwitchOff)
{
    const QString log = dir.filePath("term_log.txt");
    chooseLog(log, "before\r\n");
    for (const QByteArray& piece : {QByteArray("first\r"), QByteArray("second\r")}) {
        switchOn();
        receive({piece, "+" + platform::toCp1251("Ж") + "\n\r"});
        // Switched off with the pieces still queued: the flush writes them, then closes.
        ASSERT_TRUE(frm->timMemoTrim->isActive());
        switchOff();
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->hLogSave.fd() == -1; }));
        EXPECT_TRUE(frm->slRxBuff.isEmpty());
    }
    const QByteArray tail = "+" + platform::toCp1251("Ж") + "\n\r\r\n";
    EXPECT_EQ(readFile(log), "before\r\nfirst\r\r\n" + tail + "second\r\r\n" + tail);
    EXPECT_EQ(frm->ModemLogFile, log); // kept for the next session
}

TEST_F(Terminal, StoppingTheRecordWithPiecesQueuedLosesNone)
{
    const QString log = dir.filePath("rec.txt");
    chooseLog(log);
    switchOn();
    receive({"one\r", "two\r"});
    ASSERT_TRUE(frm->timMemoTrim->isActive());
    QTest::mouseClick(frm->cmModemRecord, Qt::LeftButton);
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
    EXPECT_EQ(readFile(log), "one\r\r\ntwo\r\r\n");
    EXPECT_EQ(memoLines(*frm->mmModemLog), QStringList({"one ", "two "}));

    // Not recording: received text is shown, not logged.
    receive({"three\r"});
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->slRxBuff.isEmpty(); }));
    // The record button starts again on the same file, appending.
    QTest::mouseClick(frm->cmModemRecord, Qt::LeftButton);
    EXPECT_EQ(frm->cmModemRecord->text(), "Отключить запись");
    receive({"four\r"});
    switchOff();
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->hLogSave.fd() == -1; }));
    EXPECT_EQ(readFile(log), "one\r\r\ntwo\r\r\nfour\r\r\n");
}

TEST_F(Terminal, SwitchingOffDoesNotRestartARecordingTheUserStopped)
{
    const QString log = dir.filePath("rec.txt");
    chooseLog(log);
    switchOn();
    QTest::mouseClick(frm->cmModemRecord, Qt::LeftButton); // stop
    ASSERT_EQ(frm->hLogSave.fd(), -1);
    QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
    EXPECT_TRUE(readFile(log).isEmpty());
}

TEST_F(Terminal, TheRecordButtonOutsideDirectModeDoesNothing)
{
    chooseLog(dir.filePath("x.txt"));
    frm->cmModemRecordClick(); // disabled on screen; called as the handler
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.txt")));
}

TEST_F(Terminal, ClosingTheWindowWritesWhatIsQueuedToTheLog)
{
    const QString log = dir.filePath("rec.txt");
    chooseLog(log);
    switchOn();
    receive({"last words\r"});
    frm->close();
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(readFile(log), "last words\r\r\n");
}

// So does the desktop's logout: the program ends with the log written and closed.
TEST_F(Terminal, ASignalEndsTheProgramWithWhatIsQueuedWrittenToTheLog)
{
    const QString log = dir.filePath("rec.txt");
    chooseLog(log);
    switchOn();
    receive({"last words\r"});
    EXPECT_EQ(uitest::endBySignal(windows, SIGHUP), 0);
    EXPECT_EQ(frm, nullptr);
    EXPECT_EQ(readFile(log), "last words\r\r\n");
    const int fd = platform::openUserFile(log, platform::OpenFor::Appending); // no longer held
    EXPECT_NE(fd, -1);
    platform::closeUserFile(fd);
}

// ---- Failures: the log's disk, the controller ------------------------------------------------

TEST_F(Terminal, AFailedLogWriteStopsTheRecordingWithOneErrorAndTheTerminalGoesOn)
{
    const QString log = dir.filePath("full.txt");
    chooseLog(log, "earlier\r\n");
    switchOn();
    ASSERT_NE(frm->hLogSave.fd(), -1);
    {
        testutil::FileSizeLimit full(12); // the disk takes three bytes more
        expectBox("Ошибка записи файла", [this] {
            // Closed before the box opens: the flushes of its modal loop write no more to it.
            EXPECT_EQ(frm->hLogSave.fd(), -1);
            EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
        });
        receive({"RING\r"});
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->slRxBuff.isEmpty() && boxes.empty(); }));
    }
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
    EXPECT_EQ(logTexts().last(), "Ошибка записи файла");
    // The terminal goes on, without the recording and without more messages.
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Отключить");
    EXPECT_TRUE(frm->edModemSend->isEnabled());
    receive({"OK\r"});
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->slRxBuff.isEmpty(); }));
    EXPECT_EQ(memoLines(*frm->mmModemLog), QStringList({"RING ", "OK "}));
    EXPECT_EQ(readFile(log), "earlier\r\nRIN");
    switchOff();
    EXPECT_EQ(shownBoxes.size(), 1u);
}

TEST_F(Terminal, AFailedLogWriteInsideTheReceivedTextIsSaidFromTheEventLoopAndKeepsTheOrder)
{
    const QString log = dir.filePath("full.txt");
    chooseLog(log);
    switchOn();
    ASSERT_NE(frm->hLogSave.fd(), -1);
    // The thousandth piece is flushed at once, inside the link's receive handler, and the log's
    // disk is full. What the controller says while the box is open comes after what it said
    // before, each piece once.
    testutil::FileSizeLimit full(5);
    expectBox("Ошибка записи файла", [this] {
        sim.send("C\r");
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return !frm->slRxBuff.isEmpty() && frm->slRxBuff.last().endsWith("C\r"); }));
    });
    QByteArray burst;
    QStringList shown;
    for (int i = 0; i < 999; ++i) {
        burst += "x" + QByteArray::number(i) + "\r";
        shown << "x" + QString::number(i) + " ";
    }
    burst += "A\rB\r";
    shown << "A "
          << "B "
          << "C ";
    sim.send(burst);
    ASSERT_TRUE(testutil::waitUntil([&] { return boxes.empty() && frm->slRxBuff.isEmpty(); }));
    EXPECT_EQ(memoLines(*frm->mmModemLog), shown.mid(shown.size() - 200));
    EXPECT_EQ(readFile(log), "x0\r\r\n");
    EXPECT_EQ(logTexts().filter("Ошибка записи файла").size(), 1);
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Отключить");
    switchOff();
    EXPECT_EQ(shownBoxes.size(), 1u);
}

TEST_F(Terminal, ALogThatCannotBeOpenedWhileTheTerminalEndsLeavesThePageOff)
{
    // Another program holds the port: the terminal ends within milliseconds, while the box of
    // a log that cannot be opened is still open.
    const QString log = dir.filePath("none/term_log.txt");
    chooseLog(log);
    testutil::PortHolder other(sim.portName());
    ASSERT_TRUE(other.held());
    expectBox("Не удалось открыть файл журанала" + log, [this] {
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
    });
    expectBox("Порт контроллера " + sim.portName() + " занят другой программой. Закройте ее");
    QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
    EXPECT_FALSE(frm->cmModemRecord->isEnabled());
    EXPECT_EQ(frm->hLogSave.fd(), -1);

    // The button does what it says.
    other.release();
    chooseLog(dir.filePath("term_log.txt"));
    switchOn();
    EXPECT_NE(frm->hLogSave.fd(), -1);
    switchOff();
}

class TerminalLoss : public Terminal, public ::testing::WithParamInterface<bool> {};

TEST_P(TerminalLoss, TheTerminalEndsAsSwitchingOffWouldAndSaysSoOnce)
{
    const bool unplugged = GetParam();
    const QString log = dir.filePath("t.txt");
    chooseLog(log);
    switchOn();
    receive({"RING\r"});
    if (unplugged)
        sim.unplug();
    else if (!sim.hangUp())
        GTEST_SKIP() << "hanging a tty up needs CAP_SYS_TTY_CONFIG";
    expectBox("Связь с контроллером потеряна");
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return frm->AppFunc->State() == CS_READY && frm->hLogSave.fd() == -1; }));
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
    EXPECT_FALSE(frm->cmModemRecord->isEnabled());
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
    EXPECT_EQ(readFile(log), "RING\r\r\n"); // what came before the loss is kept
    EXPECT_EQ(logTexts().filter("Связь с контроллером").size(), 1);

    // Switched on again: a line that is back works; a port that is gone says why.
    if (unplugged) {
        expectBox("Порт контроллера " + sim.portName() + " недоступен. Проверьте подключение");
        QTest::mouseClick(frm->cmModemDiagConnect, Qt::LeftButton);
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return frm->AppFunc->State() == CS_READY && boxes.empty(); }));
        EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    } else {
        switchOn();
        receive({"OK\r"});
        switchOff();
    }
}

TEST_F(Terminal, ALineTheLostControllerCannotTakeStaysAndOnlyTheLossIsSaid)
{
    switchOn();
    uitest::typeText(frm->edModemSend, "ATD+79001234567;");
    // Gone before Enter: the line's own write finds the port dead.
    sim.unplug();
    expectBox("Связь с контроллером потеряна");
    QTest::keyClick(frm->edModemSend, Qt::Key_Return);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY && boxes.empty(); }));
    EXPECT_EQ(shownBoxes, std::vector<QString>{"Связь с контроллером потеряна"});
    EXPECT_EQ(logTexts().filter("Связь с контроллером").size(), 1);
    EXPECT_EQ(frm->edModemSend->text(), "ATD+79001234567;");
    EXPECT_FALSE(frm->edModemSend->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalLoss, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unplugged" : "HungUp";
                         });

// ---- The memo and the flush, fed as the model feeds the window ------------------------------

struct Cleaning {
    QByteArray piece;
    QString shown;
};

class DisplayCleaning : public uitest::WindowTest,
                        public ::testing::WithParamInterface<Cleaning> {};

TEST_P(DisplayCleaning, ThePieceIsLoggedAsReceivedAndShownWithItsLineEndAsSpaces)
{
    QTemporaryDir dir;
    start({});
    const QString log = dir.filePath("t.txt");
    frm->hLogSave = frm->OpenLogfile(log);
    ASSERT_NE(frm->hLogSave.fd(), -1);
    frm->AppFuncOnBuff(GetParam().piece);
    frm->AppFuncOnBuff("next\r");
    frm->timMemoTrimTimer(); // outside direct mode the flush also closes the log
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(memoLines(*frm->mmModemLog), QStringList({GetParam().shown, "next "}));
    EXPECT_EQ(readFile(log), GetParam().piece + "\r\nnext\r\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, DisplayCleaning,
    ::testing::Values(Cleaning{"OK\r", "OK "}, Cleaning{"OK\n\r", "OK  "},
                      Cleaning{QByteArray("OK\r\0", 4), "OK  "}, Cleaning{"OK\r\n", "OK  "},
                      Cleaning{"\r", " "}, Cleaning{"no end", "no end"},
                      // The LF that begins each piece after a CR LF starts no second line.
                      Cleaning{"\nOK\r", "OK "}, Cleaning{"\n", " "},
                      Cleaning{QByteArray("\0", 1), " "}, Cleaning{"", ""},
                      Cleaning{platform::toCp1251("Привет\r"), "Привет "},
                      Cleaning{QByteArray("\x98\xff\r"), QString(QChar(0x98)) + "я "}));

class Memo : public uitest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        start({});
        frm->pcUser->setTabVisible(5, true);
        frm->pcUser->setCurrentWidget(frm->tsModemDiag);
        frm->resize(975, 625);
    }
    bool lastLineInView() const
    {
        const QScrollBar* bar = frm->mmModemLog->verticalScrollBar();
        return bar->value() == bar->maximum();
    }
};

TEST_F(Memo, After250PiecesTheLast200AreShownWithTheLastInView)
{
    for (int i = 0; i < 250; ++i)
        frm->AppFuncOnBuff("line " + QByteArray::number(i) + "\r");
    EXPECT_TRUE(memoLines(*frm->mmModemLog).isEmpty()); // until the stream pauses
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->slRxBuff.isEmpty(); }));
    const QStringList lines = memoLines(*frm->mmModemLog);
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), "line 50 ");
    EXPECT_EQ(lines.last(), "line 249 ");
    EXPECT_TRUE(lastLineInView());
    EXPECT_GT(frm->mmModemLog->verticalScrollBar()->maximum(), 0);

    // Later pieces push the oldest out, one flush at a time.
    for (int i = 250; i < 260; ++i)
        frm->AppFuncOnBuff("line " + QByteArray::number(i) + "\r");
    frm->timMemoTrimTimer();
    EXPECT_EQ(memoLines(*frm->mmModemLog).size(), 200);
    EXPECT_EQ(memoLines(*frm->mmModemLog).first(), "line 60 ");
    EXPECT_TRUE(lastLineInView());
}

TEST_F(Memo, PiecesEvery50MsAppearAtOnceAfterThePause)
{
    // Each delivery notes how long since the previous one and what the memo showed then.
    struct Delivery {
        qint64 gapMs;
        int shown;
    };
    std::vector<Delivery> deliveries;
    QElapsedTimer since;
    int sent = 0;
    QTimer feed;
    feed.setInterval(50);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        deliveries.push_back(
            {sent == 0 ? 0 : since.restart(), int(memoLines(*frm->mmModemLog).size())});
        if (sent == 0)
            since.start();
        frm->AppFuncOnBuff("p" + QByteArray::number(sent++) + "\r");
        if (sent == 8)
            feed.stop();
    });
    feed.start();
    ASSERT_TRUE(testutil::waitUntil([&] { return sent == 8 && frm->slRxBuff.isEmpty(); }));
    EXPECT_EQ(memoLines(*frm->mmModemLog),
              QStringList({"p0 ", "p1 ", "p2 ", "p3 ", "p4 ", "p5 ", "p6 ", "p7 "}));
    // Nothing was shown while the pieces came closer than the pause (a loaded machine may
    // have let a gap grow longer: from there on the memo may show what came before it).
    // The pause timer is a coarse one and may fire up to 5 ms early.
    for (const Delivery& d : deliveries) {
        if (d.gapMs >= 90)
            break;
        EXPECT_EQ(d.shown, 0);
    }
}

TEST_F(Memo, AStreamWithoutPausesIsShownWithinASecond)
{
    // Each delivery notes the test's clock just before and just after the piece is handed
    // over, the gap before it and whether the memo showed anything right after it. The
    // window's clock starts inside the first hand-over, so its age of the queue is at most
    // `after` and at least `before` less the first hand-over's length.
    struct Delivery {
        qint64 before;
        qint64 after;
        qint64 gapMs;
        bool shown;
    };
    std::vector<Delivery> deliveries;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer feed;
    feed.setInterval(10);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (deliveries.empty())
            clock.start();
        const qint64 before = clock.elapsed();
        frm->AppFuncOnBuff("s" + QByteArray::number(qsizetype(deliveries.size())) + "\r");
        const qint64 after = clock.elapsed();
        deliveries.push_back(
            {before, after, before - last, !memoLines(*frm->mmModemLog).isEmpty()});
        last = before;
    });
    feed.start();
    ASSERT_TRUE(
        testutil::waitUntil([&] { return !deliveries.empty() && deliveries.back().before > 1100; },
                            10s));
    feed.stop();
    // Shown by the first piece that came a second or more after the first one, not before
    // (unless a stalled machine made a pause of the stream, which flushes it as any pause).
    const qint64 startLag = deliveries.front().after + 1; // elapsed() truncates to whole ms
    // The pause timer is a coarse one and may fire up to 5 ms early.
    for (const Delivery& d : deliveries) {
        if (d.gapMs >= 90)
            break;
        if (d.after < 1000) {
            EXPECT_FALSE(d.shown) << "at " << d.after << " ms";
        } else if (d.before - startLag >= 1000) {
            EXPECT_TRUE(d.shown) << "at " << d.before << " ms";
            break;
        }
    }
    EXPECT_EQ(memoLines(*frm->mmModemLog).first(), "s0 ");
}

TEST_F(Memo, AThousandQueuedPiecesAreFlushedAtOnce)
{
    for (int i = 0; i < 999; ++i)
        frm->AppFuncOnBuff("x\r");
    EXPECT_EQ(frm->slRxBuff.size(), 999);
    frm->AppFuncOnBuff("last\r");
    EXPECT_TRUE(frm->slRxBuff.isEmpty());
    EXPECT_FALSE(frm->timMemoTrim->isActive());
    EXPECT_EQ(memoLines(*frm->mmModemLog).size(), 200);
    EXPECT_EQ(memoLines(*frm->mmModemLog).last(), "last ");
}

// ---- Choosing the log file -------------------------------------------------------------------

class TerminalDialog : public Terminal {};

TEST_F(TerminalDialog, ChoosingALogOutsideDirectModeOpensAndWritesNothing)
{
    const QString log = dir.filePath("chosen.txt");
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(d.objectName(), "sdModemLog");
        EXPECT_EQ(d.windowTitle(), "Сохранить журнал подключения");
        EXPECT_EQ(uitest::proposedName(d), "term_log.txt");
        EXPECT_EQ(d.nameFilters(), QStringList({"Text file (*.txt)"}));
        EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));
        return log;
    });
    QTest::mouseClick(frm->cmModemLogChangeFile, Qt::LeftButton);
    EXPECT_EQ(frm->ModemLogFile, log);
    EXPECT_EQ(frm->edModemLogFile->text(), "chosen.txt");
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
}

TEST_F(TerminalDialog, TheRecordButtonWithoutAChosenFileAsksForOne)
{
    switchOn();
    const QString log = dir.filePath("asked.txt");
    answerDialog([&](QFileDialog&) { return log; });
    QTest::mouseClick(frm->cmModemRecord, Qt::LeftButton);
    EXPECT_NE(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Отключить запись");
    receive({"rx\r"});
    switchOff();
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->hLogSave.fd() == -1; }));
    EXPECT_EQ(readFile(log), "rx\r\r\n");
}

TEST_F(TerminalDialog, ANewFileInDirectModeTakesOverAfterTheQueuedPiecesWentToTheOld)
{
    const QString first = dir.filePath("first.txt");
    const QString second = dir.filePath("second.txt");
    chooseLog(first);
    switchOn();
    receive({"old\r"});
    answerDialog([&](QFileDialog&) { return second; });
    QTest::mouseClick(frm->cmModemLogChangeFile, Qt::LeftButton);
    EXPECT_EQ(frm->ModemLogFile, second);
    EXPECT_EQ(frm->edModemLogFile->text(), "second.txt");
    EXPECT_EQ(readFile(first), "old\r\r\n");
    receive({"new\r"});
    switchOff();
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->hLogSave.fd() == -1; }));
    EXPECT_EQ(readFile(first), "old\r\r\n");
    EXPECT_EQ(readFile(second), "new\r\r\n");
}

TEST_F(TerminalDialog, ANewLogForATerminalThatEndedBehindTheOldLogsBoxIsClosedAgain)
{
    const QString first = dir.filePath("first.txt");
    const QString second = dir.filePath("second.txt");
    chooseLog(first, "0123456789");
    switchOn();
    testutil::FileSizeLimit full(12); // the old log's disk is full
    answerDialog([&](QFileDialog&) { return second; });
    // The controller ends the terminal while the box of the old log's last write is open.
    expectBox("Ошибка записи файла", [this] {
        sim.send("<TXT_END>\r");
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
    });
    frm->AppFuncOnBuff("old\r"); // queued for the old log
    QTest::mouseClick(frm->cmModemLogChangeFile, Qt::LeftButton);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(frm->ModemLogFile, second);
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
    EXPECT_EQ(frm->cmModemDiagConnect->text(), "Подключить");
    // Not left locked: another program may open it.
    const int other = platform::openUserFile(second, platform::OpenFor::Appending);
    EXPECT_NE(other, -1);
    platform::closeUserFile(other);
}

// A file another program holds, held until the end of its test.
int gHeld = -1;

struct Unopenable {
    const char* what;
    std::function<QString(const QString& dir)> make; // the path, made unopenable
};

class UnopenableLogDialog : public Terminal, public ::testing::WithParamInterface<Unopenable> {};

TEST_P(UnopenableLogDialog, KeepsThePreviousLogAndSaysSo)
{
    const QString first = dir.filePath("first.txt");
    chooseLog(first);
    switchOn();
    const int open = frm->hLogSave.fd();
    ASSERT_NE(open, -1);
    const QString bad = GetParam().make(dir.path());
    answerDialog([&](QFileDialog&) { return bad; });
    expectBox("Не удалось открыть файл журанала" + bad);
    QTest::mouseClick(frm->cmModemLogChangeFile, Qt::LeftButton);
    EXPECT_EQ(frm->ModemLogFile, first);
    EXPECT_EQ(frm->edModemLogFile->text(), "first.txt");
    EXPECT_EQ(frm->hLogSave.fd(), open);
    EXPECT_EQ(frm->cmModemRecord->text(), "Отключить запись");
    receive({"still here\r"});
    switchOff();
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->hLogSave.fd() == -1; }));
    EXPECT_EQ(readFile(first), "still here\r\r\n");
    if (gHeld != -1) {
        platform::closeUserFile(gHeld);
        gHeld = -1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnopenableLogDialog,
    ::testing::Values(Unopenable{"held",
                                 [](const QString& dir) {
                                     const QString path = dir + "/held.txt";
                                     gHeld =
                                         platform::openUserFile(path, platform::OpenFor::Appending);
                                     return path;
                                 }},
                      Unopenable{"fifo",
                                 [](const QString& dir) {
                                     const QString path = dir + "/fifo";
                                     ::mkfifo(QFile::encodeName(path).constData(), 0600);
                                     return path;
                                 }},
                      Unopenable{"device", [](const QString&) { return QString("/dev/null"); }},
                      Unopenable{"missing folder",
                                 [](const QString& dir) { return dir + "/none/log.txt"; }}),
    [](const ::testing::TestParamInfo<Unopenable>& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
