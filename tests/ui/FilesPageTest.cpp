// The files page against the simulator's file store: listing, send, fetch, the status bar.
#include "tests/common/Pattern.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"
#include "tests/ui/HeldRead.h"
#include "tests/ui/ProgramEnd.h"
#include "tests/ui/SimController.h"
#include "tests/ui/WindowFixture.h"
#include "tests/ui/WindowText.h"

#include "platform/LocalFile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>

namespace {

using testutil::pattern;
using uitest::captions;
using uitest::items;
using uitest::readFile;

using namespace std::chrono_literals;

// Tests that open the send or fetch dialog: kept out of the TSan run with the other dialogs.
class FilesDialog : public uitest::WindowTest {
protected:
    // Each test gets a valid temporary folder for its local files and a window started with the
    // simulator's port name as its argument; an invalid folder stops the test before any window
    // exists.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        start({sim.portName()});
    }
    // Members are destroyed only after TearDown returns, so sim, store and dir all outlive the
    // window's shutdown here.
    void TearDown() override
    {
        WindowTest::TearDown(); // the window goes before the simulator
    }

    // "Обновить", then the listing's end.
    void refresh()
    {
        // The state is read right after the click, so the listing must already have started inside
        // the click's handler; waitReady then waits for the model to come back to ready.
        QTest::mouseClick(frm->cmFilesRefresh, Qt::LeftButton);
        ASSERT_EQ(frm->AppFunc->State(), CS_ENUMFILES);
        ASSERT_TRUE(waitReady());
    }

    void selectFile(const QString& name)
    {
        // indexOf gives -1 for a name the list lacks; the assertion then leaves the helper,
        // printing the name, before row(-1) is asked for.
        const int i = int(captions(*frm->lvFiles).indexOf(name));
        ASSERT_GE(i, 0) << name.toStdString();
        frm->lvFiles->setSelected(frm->lvFiles->row(i));
    }

    // QFile closes at the end of the scope, so the bytes are on disk by the time the path is used;
    // a failed open is recorded, yet the path is still returned.
    QString writeLocal(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // The rows a step added to the log, given the row count taken before it; a count at or beyond
    // the log's end gives an empty list.
    QStringList logSince(int rows) const { return logTexts().mid(rows); }

    sim::ControllerSim sim;
    // Declared after sim, so it is built after the simulator and destroyed before it; a later
    // SimFiles over the same simulator answers in its place.
    sim::SimFiles store{sim};
    QTemporaryDir dir;
};

// The three sizes given to pattern become the listed sizes, so B.WAV shows 30; the sound list
// takes .wav names in either case and nothing else.
TEST_F(FilesDialog, ARefreshListsEveryFileAndOffersTheWavFilesAsSounds)
{
    store.addFile("a.wav", pattern(12, 1));
    store.addFile("B.WAV", pattern(30, 2));
    store.addFile("notes.txt", pattern(5, 3));
    // Items that are already there, and a half-typed choice, show what the refill replaces and
    // what it keeps.
    frm->cbxSoundSelect->addItems({"old1.wav", "old2.wav"});
    frm->cbxSoundSelect->setEditText("typed.wav"); // a channel's choice being typed
    // Disabled beforehand, so the enabled list checked below comes from the listing's end.
    frm->lvFiles->setEnabled(false);

    refresh();
    EXPECT_EQ(frm->cbxSoundSelect->currentText(), "typed.wav");
    EXPECT_EQ(captions(*frm->lvFiles), QStringList({"a.wav", "B.WAV", "notes.txt"}));
    EXPECT_EQ(frm->lvFiles->item(1).subItems, QStringList({"30"}));
    EXPECT_EQ(items(*frm->cbxSoundSelect), QStringList({"a.wav", "B.WAV"}));
    EXPECT_TRUE(frm->lvFiles->isEnabled());
    EXPECT_EQ(logTexts().last(), "Перечислено файлов 3");
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(FilesDialog, AnEmptyStoreIsAnEmptyListWithoutABox)
{
    store.addFile("a.wav", pattern(12, 1));
    refresh();
    ASSERT_EQ(frm->lvFiles->rowCount(), 1);

    // The first store still exists, yet this one, holding no file, answers the second listing.
    sim::SimFiles empty(sim); // answers from now on
    refresh();
    EXPECT_EQ(frm->lvFiles->rowCount(), 0);
    EXPECT_EQ(frm->cbxSoundSelect->count(), 0);
    EXPECT_TRUE(frm->lvFiles->isEnabled());
    EXPECT_EQ(logTexts().last(), "Перечислено файлов 0");
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(FilesDialog, ARefreshWhileBusyIsRefusedWithTheModelsText)
{
    // The longJournal period makes the read long enough for a click to land in the middle of it.
    uitest::SimController controller(sim);
    controller.periods.setEvt("J2024", uitest::longJournal());
    expectBox(uitest::kIntruder); // its case is open
    ASSERT_TRUE(connectWith());
    uitest::HeldRead held(sim);
    // Cleared before the read starts and again once its first request has come, so the log holds
    // only what follows the refused click.
    sim.clearLog();
    ASSERT_TRUE(held.reach(*frm, CS_READLOG));
    // The read's own request goes out from the window's thread.
    ASSERT_TRUE(testutil::waitUntil([this] { return !sim.lines().empty(); }));
    sim.clearLog();
    expectBox("Контроллер занят, подождите");
    QTest::mouseClick(frm->cmFilesRefresh, Qt::LeftButton);
    // Released only after the click, so the click is handled while the state is CS_READLOG.
    held.release();
    // The whole long journal still has to be read before ready returns, hence the longer wait.
    ASSERT_TRUE(waitReady(20s));
    // The read's block requests only: no listing went out, as a line or among them.
    EXPECT_TRUE(sim.lines().empty());
    EXPECT_FALSE(sim.received().contains("LE"));
}

// The store starts with one file, so the listing that follows the send has two.
TEST_F(FilesDialog, ASendShowsTheFullPathAndTheBarThenListsTheStoreAgain)
{
    store.addFile("a.wav", pattern(12, 1));
    refresh();
    const QByteArray content = pattern(20000, 4);
    const QString path = writeLocal("tone.wav", content);
    // At 40000 bytes a second the 20000 bytes take half a second.
    sim.setReceiveByteRate(40000); // half a second on the line: the bar has time to move

    QList<int> bar;
    // Records each value the bar takes; the connection goes with the window, since frm is its
    // context.
    QObject::connect(frm->pbCmd, &QProgressBar::valueChanged, frm.get(), [&](int v) { bar << v; });
    // The answerer checks how the open dialog was set up and returns the path as the user's
    // choice.
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(d.objectName(), "odDownloadFile");
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(d.nameFilters(), QStringList({"Файл звука (*.wav *.mp3)", "Любой файл (*)"}));
        return path;
    });
    // Counted before the click, so logSince sees only the send's entries.
    const int rows = frm->lvAppLog->rowCount();
    QTest::mouseClick(frm->cmAddFile, Qt::LeftButton);
    // Read straight after the click: the send, its panel text and its bar begin inside the click's
    // handler.
    EXPECT_EQ(frm->AppFunc->State(), CS_DOWNLOAD);
    EXPECT_EQ(frm->sbMain->panelText(0), "Загрузка файла " + path);
    EXPECT_FALSE(frm->pbCmd->isHidden());
    EXPECT_EQ(frm->pbCmd->value(), 0);

    ASSERT_TRUE(waitReady(20s));
    EXPECT_EQ(store.data("tone.wav"), content);
    // The bar moved through the transfer, forward only, and reached the end.
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](int v) { return v > 0 && v < 100; }));
    EXPECT_EQ(bar.last(), 100);
    EXPECT_TRUE(frm->pbCmd->isHidden());
    EXPECT_TRUE(frm->sbMain->panelText(0).isEmpty());
    // The end, then the listing the model starts by itself.
    const QStringList log = logSince(rows);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "Загрузка окончена: tone.wav");
    EXPECT_EQ(log.last(), "Перечислено файлов 2");
    EXPECT_EQ(captions(*frm->lvFiles), QStringList({"a.wav", "tone.wav"}));
    EXPECT_EQ(items(*frm->cbxSoundSelect), QStringList({"a.wav", "tone.wav"}));
    // The first listing from refresh, the send naming only the file, then the listing the model
    // starts itself.
    EXPECT_EQ(sim.lines(), (std::vector<QByteArray>{"LE", "LDtone.wav", "LE"}));
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(FilesDialog, AFailedSendIsAnErrorThenTheEndThenTheListing)
{
    refresh();
    const QString path = writeLocal("tone.wav", pattern(300, 5));
    // The controller has the file after all (listed before it was stored), and says so.
    store.refuseNext("LD", "File exist", false);
    answerDialog([&](QFileDialog&) { return path; });
    // Built from the model's own description of CMDA_LD_EXIST, so the test follows the model's
    // wording.
    const QString failure =
        "Ошибка загрузки файла tone.wav: " + frm->AppFunc->GetCmdaDescr(CMDA_LD_EXIST);
    // The callback runs while the error box is open, checking the window at that moment.
    expectBox(failure, [this] {
        // Until the end of the queue the transfer text and the bar stay.
        EXPECT_FALSE(frm->sbMain->panelText(0).isEmpty());
        EXPECT_FALSE(frm->pbCmd->isHidden());
    });
    const int rows = frm->lvAppLog->rowCount();
    QTest::mouseClick(frm->cmAddFile, Qt::LeftButton);
    ASSERT_TRUE(waitReady(20s));
    const QStringList log = logSince(rows);
    // On failure the whole log is printed, joined, to show what came instead.
    ASSERT_GE(log.size(), 3) << log.join(" / ").toStdString();
    EXPECT_EQ(log[0], failure);
    EXPECT_EQ(log[1], "Загрузка окончена: tone.wav");
    EXPECT_TRUE(log[2].startsWith("Перечислено файлов ")) << log[2].toStdString();
    EXPECT_EQ(logImage(rows), 2);
    EXPECT_TRUE(frm->pbCmd->isHidden());
    EXPECT_TRUE(frm->sbMain->panelText(0).isEmpty());
}

// The tooltip the widget shows where the mouse rests on it; empty when none.
QString tooltipOf(QWidget* w)
{
    // A tooltip left open by an earlier call would otherwise be read as this call's answer.
    QToolTip::hideText(); // gone after a moment
    EXPECT_TRUE(testutil::waitUntil([] { return !QToolTip::isVisible(); }));
    const QPoint at = w->rect().center();
    // The event Qt sends when the mouse rests on a widget, aimed at its centre; sendEvent delivers
    // it at once, so the tooltip can be read on the next line.
    QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(FilesDialog, ASendFromADeepFolderIsShownWhereItFitsAndWholeInATooltip)
{
    refresh();
    const QString folder = "Документы/Звуки для тира/Сезон 2024 - новые";
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    const QString path = writeLocal(folder + "/выстрел дальний.wav", pattern(300, 6));
    answerDialog([&](QFileDialog&) { return path; });
    QTest::mouseClick(frm->cmAddFile, Qt::LeftButton);
    ASSERT_EQ(frm->AppFunc->State(), CS_DOWNLOAD);
    const QString text = "Загрузка файла " + path;
    EXPECT_EQ(frm->sbMain->panelText(0), text); // the panel keeps it whole
    // value(0) gives nullptr when the bar has no StatusPanel, and the assertion stops the test
    // there.
    ui::StatusPanel* panel = frm->sbMain->findChildren<ui::StatusPanel*>().value(0);
    ASSERT_NE(panel, nullptr);
    // The text has to be wider than the panel, or the tooltip check below would prove nothing.
    ASSERT_GT(panel->fontMetrics().horizontalAdvance(text), panel->width());
    EXPECT_EQ(tooltipOf(panel), text);
    ASSERT_TRUE(waitReady(20s));
    // A text that fits needs no tooltip.
    frm->sbMain->setPanelText(0, "Скачивание файла a.wav");
    EXPECT_EQ(tooltipOf(panel), "");
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(FilesDialog, ASendTheModelRefusesKeepsTheStatusBarAsItWas)
{
    // The store already lists tone.wav, so the model refuses the send before any transfer starts.
    store.addFile("tone.wav", pattern(10, 1));
    refresh();
    const QString path = writeLocal("tone.wav", pattern(10, 2));
    // A marker text, to show the refused send leaves the panel untouched.
    frm->sbMain->setPanelText(0, "как было");
    answerDialog([&](QFileDialog&) { return path; });
    expectBox("Ошибка загрузки: Ошибка соединения: Файл уже существует на контроллере");
    QTest::mouseClick(frm->cmAddFile, Qt::LeftButton);
    EXPECT_EQ(frm->sbMain->panelText(0), "как было");
    EXPECT_TRUE(frm->pbCmd->isHidden());
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
}

TEST_F(FilesDialog, ACancelledSendDoesNothing)
{
    // An empty path is the dialog cancelled; no transfer and no new log row follow.
    answerDialog([](QFileDialog&) { return QString(); });
    QTest::mouseClick(frm->cmAddFile, Qt::LeftButton);
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
    EXPECT_EQ(frm->lvAppLog->rowCount(), 1);
}

TEST_F(FilesDialog, AFetchWritesTheControllersBytesAndNamesOnlyTheControllerFile)
{
    const QByteArray content = pattern(10000, 6);
    store.addFile("a.wav", pattern(12, 1));
    store.addFile("song.wav", content);
    // With a block size of 1000, the 10000 bytes come in several blocks.
    store.setBlockSize(1000);
    refresh();
    selectFile("song.wav");
    const QString path = dir.filePath("local copy.wav");
    answerDialog([&](QFileDialog& d) {
        EXPECT_EQ(d.objectName(), "sdUploadFile");
        EXPECT_EQ(d.windowTitle(), "Скачать файл");
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(d.nameFilters(), QStringList({"Файл (*)"}));
        EXPECT_TRUE(d.defaultSuffix().isEmpty());
        // The proposal is the controller's name, not the name of the local file it is saved as.
        EXPECT_EQ(uitest::proposedName(d), "song.wav");
        return path;
    });
    const int rows = frm->lvAppLog->rowCount();
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    EXPECT_EQ(frm->sbMain->panelText(0), "Скачивание файла song.wav");
    EXPECT_FALSE(frm->pbCmd->isHidden());
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(readFile(path), content);
    EXPECT_EQ(logSince(rows), QStringList({"Скачивание закончено: song.wav"}));
    EXPECT_TRUE(frm->pbCmd->isHidden());
    EXPECT_TRUE(frm->sbMain->panelText(0).isEmpty());
    EXPECT_EQ(sim.lines().back(), "LUsong.wav");
}

TEST_F(FilesDialog, AFileThatGrewSinceTheListingIsToldWithItsRemedy)
{
    store.addFile("song.wav", pattern(3000, 7));
    // The listing claims 1000 bytes while the store holds 3000, so the fetch meets more than it
    // was told.
    store.setListedSize("song.wav", 1000);
    refresh();
    selectFile("song.wav");
    // Content written beforehand, to show that the failed fetch leaves the target as it was.
    const QString path = writeLocal("song.wav", "old");
    answerDialog([&](QFileDialog&) { return path; });
    const QString failure = "Ошибка скачивания файла song.wav: Файл на контроллере больше, чем "
                            "указано в списке файлов. Обновите список и скачайте файл снова";
    expectBox(failure);
    const int rows = frm->lvAppLog->rowCount();
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    const QStringList log = logSince(rows);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), failure);
    EXPECT_EQ(readFile(path), "old");
}

// The desktop's logout ends the program in the middle of a fetch: the loop ends, and the
// fetch's hidden temporary file goes with the windows, as when the user closes the window.
TEST_F(FilesDialog, ASignalDuringAFetchEndsTheProgramAndLeavesNoTemporaryFile)
{
    store.addFile("song.wav", pattern(10000, 6));
    // Blocks of 100 bytes, together with the held read, keep the 10000-byte fetch going while the
    // signal comes.
    store.setBlockSize(100);
    refresh();
    selectFile("song.wav");
    answerDialog([&](QFileDialog&) { return dir.filePath("song.wav"); });
    // QDir::Hidden is needed, or the dot-prefixed temporary file would not be counted.
    const auto files = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
    uitest::HeldRead held(sim); // the fetch lasts
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    ASSERT_EQ(frm->AppFunc->State(), CS_UPLOADFILE);
    // Waiting for the fetch request makes sure the temporary file exists before it is counted.
    ASSERT_TRUE(testutil::waitUntil([&] { return sim.lines().back() == "LUsong.wav"; }));
    ASSERT_EQ(files().size(), 1); // the temporary file, hidden beside the target
    EXPECT_TRUE(files().front().startsWith(".song.wav.")) << files().front().toStdString();

    // The signal ends the program's loop with exit code 0, and the windows are gone by the time it
    // returns.
    EXPECT_EQ(uitest::endBySignal(windows, SIGTERM), 0);
    EXPECT_EQ(frm, nullptr);
    EXPECT_EQ(files(), QStringList());
}

TEST_F(FilesDialog, FetchWithNothingSelectedOpensNoDialog)
{
    store.addFile("a.wav", pattern(12, 1));
    refresh();
    // Checked first, so the click below really meets an empty selection.
    ASSERT_FALSE(frm->lvFiles->selected().valid());
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton); // an unexpected dialog would fail
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
}

TEST_F(FilesDialog, AListingThatRefillsTheListWhileTheDialogIsOpenFetchesTheChosenFile)
{
    store.addFile("b.wav", pattern(100, 1));
    refresh();
    selectFile("b.wav");
    // Another store answers from now on: another file stands where the chosen one stood.
    sim::SimFiles later(sim);
    const QByteArray content = pattern(700, 9);
    later.addFile("zzz.wav", pattern(50, 2));
    later.addFile("b.wav", content);
    const QString path = dir.filePath("b.wav");
    // The refresh runs inside the open dialog and clears the selection; the fetch must still ask
    // for b.wav, chosen before the dialog, and gets the later store's 700 bytes.
    answerDialog([&](QFileDialog&) {
        QTest::mouseClick(frm->cmFilesRefresh, Qt::LeftButton);
        EXPECT_TRUE(waitReady());
        EXPECT_EQ(captions(*frm->lvFiles), QStringList({"zzz.wav", "b.wav"}));
        EXPECT_FALSE(frm->lvFiles->selected().valid());
        return path;
    });
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(readFile(path), content);
    EXPECT_EQ(sim.lines().back(), "LUb.wav");
}

TEST_F(FilesDialog, TheProposedNameIsMadeSafeAndTheControllerIsAskedForTheNameAsListed)
{
    const QByteArray content = pattern(40, 3);
    // A name holding a path separator, to see how the proposal and the request treat it.
    store.addFile("../up.wav", content);
    refresh();
    selectFile("../up.wav");
    const QString path = dir.filePath("up.wav");
    answerDialog([&](QFileDialog& d) {
        // The slash becomes an underscore in the local name, while the request below keeps the
        // listed name exactly.
        EXPECT_EQ(uitest::proposedName(d), ".._up.wav");
        return path;
    });
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(sim.lines().back(), "LU../up.wav");
    EXPECT_EQ(readFile(path), content);
}

TEST_F(FilesDialog, AControllerFileNamedLikeAFolderIsProposedUnderAPlainName)
{
    // Each name whose first character is a dot or a tilde gets a proposal where that character is
    // replaced: "." gives "_", ".." gives "__", ".wav" gives "_.wav".
    const std::pair<QString, QString> cases[] = {{".", "_"},
                                                 {"..", "__"},
                                                 {"~root", "_root"},
                                                 {".wav", "_.wav"}};
    for (const auto& [name, proposed] : cases)
        store.addFile(name.toUtf8(), pattern(10, 1));
    refresh();
    for (const auto& [name, proposed] : cases) {
        selectFile(name);
        // Returning an empty path cancels each dialog, so the model is ready again for the next
        // case.
        answerDialog([proposed](QFileDialog& d) {
            EXPECT_EQ(uitest::proposedName(d), proposed);
            return QString();
        });
        QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    }
}

TEST_F(FilesDialog, AFetchIntoAFileAnotherProgramHoldsIsRefusedAndLeavesItAlone)
{
    store.addFile("a.wav", pattern(12, 1));
    refresh();
    selectFile("a.wav");
    const QString path = writeLocal("held.wav", "mine");
    // The program's own openUserFile keeps the target open for appending while the fetch tries to
    // create it.
    const int held = platform::openUserFile(path, platform::OpenFor::Appending);
    ASSERT_NE(held, -1);
    answerDialog([&](QFileDialog&) { return path; });
    // The expected text ends with the model's description of CMDA_LU_CREATEERR.
    expectBox("Ошибка скачивания файла: Ошибка соединения: "
              + frm->AppFunc->GetCmdaDescr(CMDA_LU_CREATEERR));
    QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
    // Closed only after the click, so the whole refused fetch happens while the file is held.
    platform::closeUserFile(held);
    EXPECT_EQ(readFile(path), "mine");
    EXPECT_TRUE(frm->pbCmd->isHidden());
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
}

} // namespace
