// The notification dispatch as a table: (state, message, command, count) -> log rows and
// page effects, with a connected controller behind the window so that every refresh has its
// data; and every combination the table does not name changes nothing at all.
#include "tests/ui/SimController.h"
#include "tests/ui/WindowText.h"

#include "ui/Unit2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>

namespace {

using uitest::captions;
using uitest::items;
using uitest::kIntruder;
using uitest::windowState;

using namespace std::chrono_literals;

// What the table expects of one notification.
enum class Count { Any, Zero, Positive };
// matches() treats this code as a wildcard over commands, and run() sends CMD_NOOP in its place,
// so the value itself never reaches IFNotify.
constexpr TCmd kAnyCmd = TCmd(0x7F); // no command has this code

// One row of the dispatch table: a notification that matches state, msg, cmd and count must add
// exactly the listed log rows, and its check must then see what prepare set up replaced or left
// alone.
struct Row {
    const char* what;
    TAppState state;
    TAppMsg msg;
    TCmd cmd; // kAnyCmd: the row holds for every command
    // Only matches() reads this: Zero requires a progress of 0, Positive any other value, and Any
    // accepts both; run() always sends progress as given.
    Count count;
    quint32 progress; // the count sent
    // Log rows in order; "{outcome}" and "{file}" stand for the outcome text and the file name.
    std::vector<std::pair<QString, TUserMsg>> log;
    // Both hooks are optional and an empty one is skipped: prepare runs before the notification,
    // usually to plant stale content, and check runs after it.
    std::function<void(TfrmMain&)> prepare = {};
    std::function<void(TfrmMain&)> check = {};
};

// Each test starts connected and in CS_READY, with a fetched file name and a 40-row journal
// already in the model, so every refresh the table names has real data behind it.
class Dispatch : public uitest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The fetch below writes into this directory, so it must exist before the connection
        // starts.
        ASSERT_TRUE(dir.isValid());
        start({sim.portName()});
        // The connection: its statistics read ends with the opened-case warning.
        expectBox(kIntruder);
        ASSERT_TRUE(connectWith());
        // A fetch, so that the model has a file name to tell.
        ASSERT_EQ(frm->AppFunc->UploadFile("bell.wav", dir.filePath("bell.wav")), APP_NO_ERR);
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
        ASSERT_EQ(frm->AppFunc->LastFilename(), "bell.wav");
        // A journal, so that its refresh has rows to show.
        ASSERT_EQ(frm->AppFunc->ReadEventsPeriod(0), APP_NO_ERR);
        ASSERT_TRUE(testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }));
        // expectJournalShown relies on this count of 40 rows.
        ASSERT_EQ(frm->lvEvents->rowCount(), 40);
    }
    void TearDown() override { WindowTest::TearDown(); }

    // The placeholders are filled from the model when run() calls this, which is before the
    // notification, so {outcome} is the description of the last outcome the model holds at that
    // moment.
    QString expand(QString text) const
    {
        text.replace("{outcome}", frm->AppFunc->GetCmdaDescr(frm->AppFunc->LastCmda()));
        text.replace("{file}", frm->AppFunc->LastFilename());
        return text;
    }

    // Sends the notification and checks the log rows it gave, with their kinds and boxes.
    void run(const Row& row)
    {
        SCOPED_TRACE(row.what);
        if (row.prepare)
            row.prepare(*frm);
        // Rows already in the log are skipped, so only the rows this notification adds are
        // compared.
        const int before = frm->lvAppLog->rowCount();
        QStringList texts;
        for (const auto& [text, kind] : row.log) {
            texts << expand(text);
            // Every error row must also pop a box, registered in the row's order before the
            // notification is sent.
            if (kind == UM_ERROR)
                expectBox(texts.last());
        }
        // Example: the "parameters read" row has kAnyCmd, so it is sent as (APP_MSG_CMDFINISH,
        // CS_INIT_READFIELDS, CMD_NOOP, 0).
        frm->IFNotify(row.msg, row.state, row.cmd == kAnyCmd ? CMD_NOOP : row.cmd, row.progress);
        EXPECT_EQ(logTexts().mid(before), texts);
        // The bound keeps logImage inside the log when fewer rows came than expected; that
        // shortfall is already reported by the text comparison. Kinds map to images as error 2,
        // warning 1, info 0.
        for (int i = 0; i < int(row.log.size()) && before + i < frm->lvAppLog->rowCount(); ++i)
            EXPECT_EQ(logImage(before + i), int(row.log[size_t(i)].second == UM_ERROR     ? 2
                                                : row.log[size_t(i)].second == UM_WARNING ? 1
                                                                                          : 0));
        // boxes still holds every expected box that was not shown; clearing it keeps one row's
        // failure out of the next row.
        EXPECT_TRUE(boxes.empty()) << "a box the row gives was not shown";
        boxes.clear();
        if (row.check)
            row.check(*frm);
    }

    // Members are built in declaration order, so sim exists before controller takes it; keep this
    // order.
    sim::ControllerSim sim;
    uitest::SimController controller{sim};
    QTemporaryDir dir;
};

// The simulated store's listing; expectStoreListed expects only the two .wav entries in the sound
// box.
const QStringList kFiles = {"shot.wav", "bell.wav", "readme.txt"};

// A single known row lets a check tell a refill (expectStoreListed) from a list left untouched
// (expectDummyFile).
void addDummyFile(TfrmMain& f)
{
    platform::ListItem row;
    row.caption = "dummy";
    f.lvFiles->clear();
    f.lvFiles->addRow(row);
}

void expectDummyFile(TfrmMain& f)
{
    EXPECT_EQ(captions(*f.lvFiles), QStringList({"dummy"}));
}

void expectStoreListed(TfrmMain& f)
{
    EXPECT_EQ(captions(*f.lvFiles), kFiles);
    EXPECT_EQ(items(*f.cbxSoundSelect), QStringList({"shot.wav", "bell.wav"}));
    EXPECT_TRUE(f.lvFiles->isEnabled());
}

// The "no statistics" row passes true to see both buttons turned off; the "periods" row passes
// false to see they stay off until a period is read.
void staleStatBox(TfrmMain& f, bool enabled)
{
    f.Frame21->cbxStatPeriod->clear();
    f.Frame21->cbxStatPeriod->addItem("old");
    f.Frame21->cmSaveStatToFile->setEnabled(enabled);
    f.Frame21->cmExcelExport->setEnabled(enabled);
}

// The bar starts at 10 so the progress rows can see it move to 40 or 75; the end rows must clear
// it and the failure rows must leave it.
void transferShown(TfrmMain& f)
{
    f.sbMain->setPanelText(0, "передача");
    f.pbCmd->setValue(10);
    f.pbCmd->show();
}

void expectTransferShown(TfrmMain& f)
{
    EXPECT_EQ(f.sbMain->panelText(0), "передача");
    EXPECT_FALSE(f.pbCmd->isHidden());
}

void expectTransferCleared(TfrmMain& f)
{
    EXPECT_TRUE(f.sbMain->panelText(0).isEmpty());
    EXPECT_TRUE(f.pbCmd->isHidden());
}

// Undoes every effect expectCalendarShown looks for, so passing it proves the notification redrew
// the calendar and the table.
void calendarNotShown(TfrmMain& f)
{
    f.Panel3->show();
    f.Image1->setFixedHeight(1);
    f.lvStat->clear();
    f.Frame21->cmSaveStatToFile->setEnabled(false);
    f.Frame21->cmExcelExport->setEnabled(false);
}

void expectCalendarShown(TfrmMain& f)
{
    EXPECT_TRUE(f.Panel3->isHidden());
    // The image height must equal what DrawCalendar returns for the current show-errors setting,
    // and exceed 100 so a near-empty drawing fails.
    EXPECT_EQ(f.Image1->height(),
              int(f.AppFunc->DrawCalendar(nullptr, 10, 10, f.Frame21->cbShowErrors->isChecked())));
    EXPECT_GT(f.Image1->height(), 100);
    // The table of the period read at the connection (2023: a day in three).
    EXPECT_EQ(f.lvStat->rowCount(), 122);
    EXPECT_TRUE(f.lvStat->isEnabled());
    EXPECT_TRUE(f.Frame21->cmSaveStatToFile->isEnabled());
    EXPECT_TRUE(f.Frame21->cmExcelExport->isEnabled());
}

// Marks the first four channels' sounds as unknown so expectParamsListed can see channel 1 set
// back to bell.wav.
void paramsEmptied(TfrmMain& f)
{
    f.lvParams->clear();
    for (int i = 0; i < 4; ++i)
        f.lvSounds->row(i).setSubItem(0, "?");
}

// Every parameter listed again, the channels' sounds with them.
void expectParamsListed(TfrmMain& f)
{
    // 11 is the parameter count the connection logs as "Получено параметров 11".
    EXPECT_EQ(f.lvParams->rowCount(), 11);
    EXPECT_TRUE(f.lvParams->isEnabled());
    EXPECT_EQ(f.lvSounds->item(1).subItems.value(0), "bell.wav");
}

void journalEmptied(TfrmMain& f)
{
    f.lvEvents->setRowCount(0);
    f.lvEventStat->clear();
}

void expectJournalShown(TfrmMain& f)
{
    EXPECT_EQ(f.lvEvents->rowCount(), 40);
    EXPECT_GT(f.lvEventStat->rowCount(), 0);
}

// Something on every page that a stray refresh would change: a previous controller's data, a
// transfer under way and the terminal on.
void fillEveryPage(TfrmMain& f)
{
    uitest::showPreviousController(f);
    transferShown(f);
    // The terminal shown as connected, so a stray end-of-direct-mode handler would change the
    // window state.
    f.cmModemDiagConnect->setText("Отключить");
    f.edModemSend->setEnabled(true);
    f.cmModemRecord->setEnabled(true);
}

// A fresh table on each call. Rows run in order on one window, so state left by one row carries
// into the next, and only its prepare isolates a row.
std::vector<Row> actingRows()
{
    // One-letter aliases keep each row on one line.
    const TUserMsg I = UM_INFO, W = UM_WARNING, E = UM_ERROR;
    const auto P = APP_MSG_CMDPROGRESS, F = APP_MSG_CMDFINISH, X = APP_MSG_CMDERROR;
    // A row a line, as the table reads.
    // clang-format off
    return {
        {"fields counted", CS_INIT_ENUM, P, CMD_ENUMFIELDS, Count::Any, 7, {{"Получено параметров 7", I}}},
        {"fields failed", CS_INIT_ENUM, X, CMD_ENUMFIELDS, Count::Any, 3,
         {{"Ошибка перечисления параметров", W}}},
        {"no statistics yet", CS_INIT_ENUM, P, CMD_ENUMSTAT, Count::Zero, 0,
         {{"Статистика недоступна", I}}, [](TfrmMain& f) { staleStatBox(f, true); },
         [](TfrmMain& f) {
             EXPECT_EQ(f.Frame21->cbxStatPeriod->count(), 0);
             EXPECT_FALSE(f.Frame21->cmSaveStatToFile->isEnabled());
             EXPECT_FALSE(f.Frame21->cmExcelExport->isEnabled());
         }},
        // The buttons wait for a period read to its end.
        {"statistics periods", CS_INIT_ENUM, P, CMD_ENUMSTAT, Count::Positive, 2,
         {{"Доступных периодов статистики: 2", I}}, [](TfrmMain& f) { staleStatBox(f, false); },
         [](TfrmMain& f) {
             EXPECT_EQ(items(*f.Frame21->cbxStatPeriod), QStringList({"2023", "2024"}));
             EXPECT_EQ(f.Frame21->cbxStatPeriod->currentIndex(), 0);
             EXPECT_FALSE(f.Frame21->cmSaveStatToFile->isEnabled());
             EXPECT_FALSE(f.Frame21->cmExcelExport->isEnabled());
         }},
        {"statistics periods failed", CS_INIT_ENUM, X, CMD_ENUMSTAT, Count::Any, 1,
         {{"Ошибка перечисления периодов статистики", W}}},
        {"no journal yet", CS_INIT_ENUM, P, CMD_ENUMLOGS, Count::Zero, 0, {{"События недоступны", I}},
         [](TfrmMain& f) { f.cbxEventPeriod->addItem("old"); },
         [](TfrmMain& f) { EXPECT_EQ(f.cbxEventPeriod->count(), 0); }},
        {"journal periods", CS_INIT_ENUM, P, CMD_ENUMLOGS, Count::Positive, 2,
         {{"Доступных периодов событий: 2", I}}, [](TfrmMain& f) { f.cbxEventPeriod->addItem("old"); },
         [](TfrmMain& f) {
             EXPECT_EQ(items(*f.cbxEventPeriod), QStringList({"J2024", "Резервная память"}));
             EXPECT_EQ(f.cbxEventPeriod->currentIndex(), 0);
         }},
        {"journal periods failed", CS_INIT_ENUM, X, CMD_ENUMLOGS, Count::Any, 0,
         {{"Ошибка перечисления журналов событий", W}}},
        {"files counted", CS_INIT_ENUM, P, CMD_ENUMFILES, Count::Positive, 3, {{"Перечислено файлов 3", I}},
         addDummyFile, expectStoreListed},
        // An empty store so far: counted, the list left as it is, no "not ready" box.
        {"no files so far", CS_INIT_ENUM, P, CMD_ENUMFILES, Count::Zero, 0, {{"Перечислено файлов 0", I}},
         addDummyFile, expectDummyFile},
        {"files failed", CS_INIT_ENUM, X, CMD_ENUMFILES, Count::Any, 1, {{"Ошибка перечисления файлов", W}}},
        {"parameters read", CS_INIT_READFIELDS, F, kAnyCmd, Count::Any, 0, {},
         [](TfrmMain& f) {
             paramsEmptied(f);
             for (QLineEdit* e : {f.edModel, f.edSerialNo, f.edReadName})
                 e->setText("?");
         },
         [](TfrmMain& f) {
             expectParamsListed(f);
             EXPECT_EQ(f.edModel->text(), "TRV-4");
             EXPECT_EQ(f.edSerialNo->text(), "SN0042");
             EXPECT_EQ(f.edReadName->text(), "Тир Центральный");
         }},
        {"parameters read failed", CS_INIT_READFIELDS, X, kAnyCmd, Count::Any, 4,
         {{"Ошибка чтения параметров", W}}},
        {"first period records", CS_INIT_READSTAT, P, kAnyCmd, Count::Any, 42,
         {{"Загружено записей статистики 42", I}}},
        {"first period shown, case opened", CS_INIT_READSTAT, F, kAnyCmd, Count::Any, 0, {{kIntruder, E}},
         calendarNotShown, expectCalendarShown},
        {"first period failed", CS_INIT_READSTAT, X, kAnyCmd, Count::Any, 0,
         {{"Ошибка загрузки статистики: {outcome}", E}}},
        {"period records", CS_READSTAT, P, kAnyCmd, Count::Any, 120, {{"Загружено записей статистики 120", I}}},
        {"period shown, no warning", CS_READSTAT, F, kAnyCmd, Count::Any, 0, {}, calendarNotShown,
         expectCalendarShown},
        {"period failed", CS_READSTAT, X, kAnyCmd, Count::Any, 0, {{"Ошибка загрузки статистики: {outcome}", E}}},
        {"journal records", CS_READLOG, P, kAnyCmd, Count::Any, 40, {{"Загружено записей событий 40", I}}},
        {"journal shown", CS_READLOG, F, kAnyCmd, Count::Any, 0, {}, journalEmptied, expectJournalShown},
        {"journal failed", CS_READLOG, X, kAnyCmd, Count::Any, 0,
         {{"Ошибка загрузки журнала событий: {outcome}", E}}},
        {"parameters written", CS_SETFIELD, F, kAnyCmd, Count::Any, 0, {}, paramsEmptied, expectParamsListed},
        {"listing counted", CS_ENUMFILES, P, kAnyCmd, Count::Any, 2, {{"Перечислено файлов 2", I}},
         addDummyFile, expectDummyFile},
        {"listing ended", CS_ENUMFILES, F, kAnyCmd, Count::Any, 0, {}, addDummyFile, expectStoreListed},
        {"listing failed", CS_ENUMFILES, X, kAnyCmd, Count::Any, 0,
         {{"Ошибка перечисления файлов: {outcome}", E}}, addDummyFile, expectDummyFile},
        {"send moves the bar", CS_DOWNLOAD, P, kAnyCmd, Count::Any, 40, {}, transferShown,
         [](TfrmMain& f) {
             EXPECT_EQ(f.pbCmd->value(), 40);
             expectTransferShown(f);
         }},
        {"send ended", CS_DOWNLOAD, F, kAnyCmd, Count::Any, 0, {{"Загрузка окончена: {file}", I}},
         transferShown, expectTransferCleared},
        {"send failed", CS_DOWNLOAD, X, kAnyCmd, Count::Any, 0,
         {{"Ошибка загрузки файла {file}: {outcome}", E}}, transferShown, expectTransferShown},
        {"fetch moves the bar", CS_UPLOADFILE, P, kAnyCmd, Count::Any, 75, {}, transferShown,
         [](TfrmMain& f) {
             EXPECT_EQ(f.pbCmd->value(), 75);
             expectTransferShown(f);
         }},
        {"fetch ended", CS_UPLOADFILE, F, kAnyCmd, Count::Any, 0, {{"Скачивание закончено: {file}", I}},
         transferShown, expectTransferCleared},
        {"fetch failed", CS_UPLOADFILE, X, kAnyCmd, Count::Any, 0,
         {{"Ошибка скачивания файла {file}: {outcome}", E}}, transferShown, expectTransferShown},
        {"direct mode ended", CS_DIRECT, F, kAnyCmd, Count::Any, 0, {},
         [](TfrmMain& f) {
             f.cmModemDiagConnect->setText("Отключить");
             f.cmModemRecord->setEnabled(true);
             f.edModemSend->setEnabled(true);
         },
         [](TfrmMain& f) {
             EXPECT_EQ(f.cmModemDiagConnect->text(), "Подключить");
             EXPECT_FALSE(f.cmModemRecord->isEnabled());
             EXPECT_FALSE(f.edModemSend->isEnabled());
         }},
    };
    // clang-format on
}

bool matches(const Row& row, TAppState state, TAppMsg msg, TCmd cmd, quint32 progress)
{
    if (row.state != state || row.msg != msg)
        return false;
    if (row.cmd != kAnyCmd && row.cmd != cmd)
        return false;
    // Example: for CMD_ENUMFILES in CS_INIT_ENUM, a progress of 5 matches "files counted"
    // (Positive) and a progress of 0 matches "no files so far" (Zero); neither matches the other's
    // count.
    return row.count == Count::Any || (row.count == Count::Zero) == (progress == 0);
}

TEST_F(Dispatch, EveryRowOfTheTableLogsAndRefreshesWhatItNames)
{
    // Every row must pass; a failure is traced by its what text.
    for (const Row& row : actingRows())
        run(row);
}

TEST_F(Dispatch, EveryOtherCombinationDoesNothing)
{
    // The table is built once and used only to skip the combinations it names.
    const std::vector<Row> acting = actingRows();
    const TCmd commands[] = {CMD_NOOP,       CMD_ENUMFIELDS,  CMD_READFIELD,  CMD_SETFIELD,
                             CMD_UPLOADSTAT, CMD_ENUMSTAT,    CMD_UPLOADLOG,  CMD_ENUMLOGS,
                             CMD_ENUMFILES,  CMD_DOWNLOADFIL, CMD_UPLOADFIL,  CMD_LOGIN,
                             CMD_MODEMREM,   CMD_MODEMTX,     CMD_ENUMMDMERR, CMD_ENUMMDMCMD,
                             CMD_DIRECT};
    // Filled first so that any refresh a combination wrongly runs has something on every page to
    // change.
    fillEveryPage(*frm);
    const size_t boxesBefore = shownBoxes.size();
    int silent = 0;
    // The loops depend on the order of the states from CS_NO_PORT to CS_DIRECT and of the messages
    // from APP_MSG_CMDPROGRESS to APP_MSG_STATE.
    for (int s = CS_NO_PORT; s <= CS_DIRECT; ++s) {
        for (int m = APP_MSG_CMDPROGRESS; m <= APP_MSG_STATE; ++m) {
            for (TCmd cmd : commands) {
                // Two counts are enough because Count only tells zero from non-zero.
                for (quint32 progress : {0u, 5u}) {
                    const auto state = TAppState(s);
                    const auto msg = TAppMsg(m);
                    if (std::any_of(acting.begin(), acting.end(), [&](const Row& r) {
                            return matches(r, state, msg, cmd, progress);
                        }))
                        continue;
                    SCOPED_TRACE("state " + std::to_string(s) + ", message " + std::to_string(m)
                                 + ", command " + std::to_string(int(cmd)) + ", count "
                                 + std::to_string(progress));
                    const QStringList before = windowState(*frm);
                    const int rows = frm->lvAppLog->rowCount();
                    frm->IFNotify(msg, state, cmd, progress);
                    // ASSERT stops the sweep at the first combination that logs or changes a page,
                    // rather than reporting the same change thousands of times.
                    ASSERT_EQ(frm->lvAppLog->rowCount(), rows);
                    ASSERT_EQ(windowState(*frm), before);
                    ++silent;
                }
            }
        }
    }
    // Fails if the enum ranges or the command list shrink so far that the sweep checks almost
    // nothing.
    EXPECT_GT(silent, 1000); // the table names few of the combinations
    // No skipped combination may show a box either.
    EXPECT_EQ(shownBoxes.size(), boxesBefore);
}

TEST_F(Dispatch, APortThatFailedIsToldOnceInEveryStateInPlaceOfTheStatesOwnRow)
{
    // The controller is unplugged; the next command finds its port gone.
    sim.unplug();
    const QString gone =
        "Порт контроллера " + sim.portName() + " недоступен. Проверьте подключение";
    expectBox(gone);
    ASSERT_EQ(frm->AppFunc->EnumFiles(), APP_NO_ERR);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY && boxes.empty(); }));
    ASSERT_EQ(logTexts().last(), gone);
    // Filled after the failure's own effects, so they are part of the baseline the loop compares
    // against.
    fillEveryPage(*frm);

    // Whatever the operation was, the failure is that one text, and nothing else changes.
    for (int s = CS_NO_PORT; s <= CS_DIRECT; ++s) {
        for (TCmd cmd :
             {CMD_LOGIN, CMD_ENUMFIELDS, CMD_ENUMSTAT, CMD_READFIELD, CMD_UPLOADSTAT, CMD_UPLOADLOG,
              CMD_ENUMFILES, CMD_DOWNLOADFIL, CMD_UPLOADFIL, CMD_DIRECT}) {
            SCOPED_TRACE("state " + std::to_string(s) + ", command " + std::to_string(int(cmd)));
            const QStringList before = windowState(*frm);
            const int rows = frm->lvAppLog->rowCount();
            expectBox(gone);
            // With the failure recorded, even a state that has its own failure row, such as
            // CS_READSTAT, must give only the port text.
            frm->IFNotify(APP_MSG_CMDERROR, TAppState(s), cmd, 0);
            ASSERT_EQ(logTexts().mid(rows), QStringList{gone});
            EXPECT_EQ(logImage(rows), 2);
            ASSERT_EQ(windowState(*frm), before);
        }
    }
}

TEST_F(Dispatch, TheCaseWarningComesAfterTheCalendarAndTheTableAreShown)
{
    calendarNotShown(*frm);
    // The callback runs when the box appears, so the calendar and table must already be drawn at
    // that moment.
    expectBox(kIntruder, [this] { expectCalendarShown(*frm); });
    frm->IFNotify(APP_MSG_CMDFINISH, CS_INIT_READSTAT, CMD_NOOP, 0);
}

TEST_F(Dispatch, TheEndOfDirectModeClosesTheLogAtOnceWhenNothingIsQueued)
{
    const QString log = dir.filePath("t.txt");
    // A log opened by hand stands for an active recording.
    frm->hLogSave = frm->OpenLogfile(log);
    ASSERT_NE(frm->hLogSave.fd(), -1);
    // Nothing is queued, so the log closes inside the notification and the record button goes back
    // to its off text.
    frm->IFNotify(APP_MSG_CMDFINISH, CS_DIRECT, CMD_NOOP, 0);
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
}

TEST_F(Dispatch, TheEndOfDirectModeLeavesTheLogToTheFlushWhilePiecesAreQueued)
{
    const QString log = dir.filePath("t.txt");
    frm->hLogSave = frm->OpenLogfile(log);
    ASSERT_NE(frm->hLogSave.fd(), -1);
    // A queued piece keeps the log open: the notification leaves it to the flush, which writes the
    // piece and then closes the file.
    frm->AppFuncOnBuff("BYE\r");
    frm->IFNotify(APP_MSG_CMDFINISH, CS_DIRECT, CMD_NOOP, 0);
    EXPECT_NE(frm->hLogSave.fd(), -1);
    EXPECT_EQ(frm->cmModemRecord->text(), "Отключить запись");
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->hLogSave.fd() == -1; }));
    EXPECT_EQ(frm->cmModemRecord->text(), "Включить запись");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds the queued piece followed by "\r\n".
    EXPECT_EQ(f.readAll(), "BYE\r\r\n");
}

// ---- Whole connections: the rows in the order the model sends them ----------------------------

class DispatchSim : public uitest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        start({sim.portName()});
    }
    // The log without the 200 ms reports of a running count: a run of rows that differ only
    // in their count is its last row.
    QStringList countedLog(int from) const
    {
        // Strips the trailing digits: "Загружено записей статистики 40" and "Загружено записей
        // статистики 122" share a stem, so the later row replaces the earlier one.
        const auto stem = [](QString t) {
            while (!t.isEmpty() && t.back().isDigit())
                t.chop(1);
            return t;
        };
        QStringList out;
        for (const QString& t : logTexts().mid(from)) {
            // stem(t) != t keeps rows without a trailing count apart, so two equal text rows both
            // stay; rows with different stems, such as the periods and the files counts, never
            // merge.
            if (!out.isEmpty() && stem(out.last()) == stem(t) && stem(t) != t)
                out.last() = t;
            else
                out << t;
        }
        return out;
    }
    sim::ControllerSim sim;
};

TEST_F(DispatchSim, AConnectionFillsThePagesInTheOrderOfItsSteps)
{
    // The simulated controller lives only for this test, on the fixture's sim.
    uitest::SimController controller(sim);
    // Checked when the last step's box appears, after the earlier steps have filled the pages.
    expectBox(kIntruder, [this] {
        // The last step's warning: everything before it is shown.
        EXPECT_EQ(frm->edModel->text(), "TRV-4");
        EXPECT_EQ(captions(*frm->lvFiles), kFiles);
        EXPECT_TRUE(frm->Panel3->isHidden());
    });
    const int from = frm->lvAppLog->rowCount();
    ASSERT_TRUE(connectWith());
    // The expected order of the connection's steps; countedLog keeps only the final count of
    // statistics records.
    EXPECT_EQ(countedLog(from),
              QStringList({"Используется порт " + sim.portName(), "Чтение данных...",
                           "Получено параметров 11", "Доступных периодов статистики: 2",
                           "Перечислено файлов 3", "Доступных периодов событий: 2",
                           "Загружено записей статистики 122", kIntruder}));
    EXPECT_EQ(items(*frm->Frame21->cbxStatPeriod), QStringList({"2023", "2024"}));
    EXPECT_EQ(items(*frm->cbxEventPeriod), QStringList({"J2024", "Резервная память"}));
    EXPECT_EQ(items(*frm->cbxSoundSelect), QStringList({"shot.wav", "bell.wav"}));
}

TEST_F(DispatchSim, AWrongPasswordIsTheOneErrorInPlaceOfDataNotReady)
{
    uitest::SimController controller(sim);
    // The controller now refuses any password but the right one, so "4321" fails the login.
    controller.params.setRequireLogin(true);
    expectBox(uitest::kWrongPassword);
    ASSERT_TRUE(connectWith("4321"));
    // The wrong password must replace the "Данные не готовы" box rather than come with it, and the
    // pages stay as they were before any connection.
    EXPECT_EQ(shownBoxes, std::vector<QString>{uitest::kWrongPassword});
    const QStringList log = logTexts();
    EXPECT_FALSE(log.contains("Данные не готовы"));
    EXPECT_EQ(log.count(uitest::kWrongPassword), 1);
    EXPECT_EQ(logImage(int(log.indexOf(uitest::kWrongPassword))), 2);
    EXPECT_EQ(frm->edModel->text(), "(не подключен)");
    EXPECT_EQ(frm->lvParams->rowCount(), 0);

    // The right one connects as ever.
    expectBox(kIntruder);
    // Without an argument connectWith uses the accepted password, so the same window connects
    // normally.
    ASSERT_TRUE(connectWith());
    EXPECT_EQ(frm->edModel->text(), "TRV-4");
}

TEST_F(DispatchSim, AControllerThatTookThePasswordAndListsNoParametersIsNotReady)
{
    uitest::SimController controller(sim);
    // The login succeeds but no parameters are listed, so the only failure is "data not ready",
    // never the wrong-password text.
    controller.params.setParams({});
    expectBox("Данные не готовы");
    ASSERT_TRUE(connectWith());
    EXPECT_FALSE(logTexts().contains(uitest::kWrongPassword));
}

TEST_F(DispatchSim, AControllerWithAnEmptyStoreConnectsWithoutABox)
{
    uitest::SimController controller(sim);
    // The store here answers with no files, which the checks below expect.
    sim::SimFiles empty(sim);
    expectBox(kIntruder);
    ASSERT_TRUE(connectWith());
    EXPECT_EQ(frm->lvFiles->rowCount(), 0);
    EXPECT_EQ(frm->cbxSoundSelect->count(), 0);
    EXPECT_TRUE(logTexts().contains("Перечислено файлов 0"));
    // An empty store is logged as a count of 0 but shows no box; the only box is the case warning.
    EXPECT_EQ(shownBoxes, std::vector<QString>{kIntruder});
}

TEST_F(DispatchSim, ASlowListingRefillsTheListOnlyOnceItHasRows)
{
    uitest::SimController controller(sim);
    // The store answers its listing slowly, about 300 ms a row: reports of 0, 1 and 2 rows.
    sim.on("LE", [this](const QByteArray&) {
        sim.setByteRate(40);
        sim::ControllerSim::Answer a;
        a.pieces = {"one.wav;10;A\r", "two.wav;20;A\r", "<TXT_END>\r"};
        return a;
    });
    // The next command of the connection is answered at full speed again.
    sim.on("GE", [this](const QByteArray&) {
        // Restored here because this command follows the listing in the connection; without it the
        // rest of the connection would run at the slow rate.
        sim.setByteRate(0);
        sim::ControllerSim::Answer a;
        a.pieces = {"J2024\rRES\r<TXT_END>\r"};
        return a;
    });
    expectBox(kIntruder);
    ASSERT_TRUE(connectWith());
    EXPECT_EQ(captions(*frm->lvFiles), QStringList({"one.wav", "two.wav"}));
    // A report of 0 rows is logged, yet the list ends with both rows, so only a report with rows
    // refills it.
    EXPECT_TRUE(logTexts().contains("Перечислено файлов 0"));
    EXPECT_EQ(shownBoxes, std::vector<QString>{kIntruder});
}

} // namespace
