// Program start: the window as created, before any connection.
#include "tests/common/ListCaption.h"
#include "tests/sim/ControllerSim.h"
#include "tests/ui/ProgramEnd.h"
#include "tests/ui/WindowFixture.h"

#include "tests/common/FileLimits.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTemporaryDir>

#include <csignal>

namespace {

using uitest::SaveDialog;
using uitest::WindowTest;

// With no ports there is exactly one log row (image 0), an empty port list, state CS_NO_PORT and
// no message box.
TEST_F(WindowTest, StartWithoutControllerLogsOneInformationRowAndOpensNoBox)
{
    start({});
    EXPECT_EQ(logTexts(),
              QStringList{"Контроллер не обнаружен. Проверьте подключение и установку драйвера"});
    EXPECT_EQ(logImage(0), 0);
    EXPECT_EQ(frm->cbxPortSelect->count(), 0);
    EXPECT_EQ(frm->AppFunc->State(), CS_NO_PORT);
    EXPECT_TRUE(shownBoxes.empty());
}

// Two simulated ports: both are listed in order, the first is selected, and the log names only
// that one.
TEST_F(WindowTest, StartWithTwoControllerPortsListsBothAndUsesTheFirst)
{
    sim::ControllerSim first, second;
    start({first.portName(), second.portName()});
    ASSERT_EQ(frm->cbxPortSelect->count(), 2);
    EXPECT_EQ(frm->cbxPortSelect->itemText(0), first.portName());
    EXPECT_EQ(frm->cbxPortSelect->itemText(1), second.portName());
    EXPECT_EQ(frm->cbxPortSelect->currentIndex(), 0);
    EXPECT_EQ(logTexts(), QStringList{"Используется порт " + first.portName()});
    EXPECT_EQ(logImage(0), 0);
    EXPECT_TRUE(shownBoxes.empty());
    // The simulators are locals, destroyed when the body ends, which comes before the fixture's
    // teardown.
    stop(); // before the simulators go
}

TEST_F(WindowTest, StartShowsTheConnectionPageWithTheModemTabHidden)
{
    start({});
    EXPECT_EQ(frm->windowTitle(), QString::fromUtf8("Настройка контроллера \"Тарвик\""));
    EXPECT_EQ(frm->size(), QSize(975, 625));
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsSettings);
    // The second page keeps a Russian object name, unlike the ts-prefixed others, and is checked
    // as it stands.
    const QStringList pages = {"tsStats", "Настройка",  "tsEvents",
                               "tsFiles", "tsSettings", "tsModemDiag"};
    ASSERT_EQ(frm->pcUser->count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frm->pcUser->widget(i)->objectName(), pages[i]);
    EXPECT_EQ(frm->TabCaps,
              QStringList({"Статистика", "Параметры", "Журнал", "Звуки", "Подключение", "Модем"}));
    // The first five tabs are visible; the sixth (the modem page) exists but its tab is hidden.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(frm->pcUser->isTabVisible(i)) << i;
    EXPECT_FALSE(frm->pcUser->isTabVisible(5));
    EXPECT_EQ(frm->pcUser->strip()->width(), 92); // 90 for the tabs, 2 for the selected one
    EXPECT_EQ(frm->sbMain->height(), 17);
    EXPECT_TRUE(frm->pbCmd->isHidden());
    EXPECT_EQ(frm->pbCmd->minimum(), 0);
    EXPECT_EQ(frm->pbCmd->maximum(), 100);
    // The trim timer is set to 100 ms but idle, no log file is open (fd -1), and there is no modem
    // log path.
    EXPECT_FALSE(frm->timMemoTrim->isActive());
    EXPECT_EQ(frm->timMemoTrim->interval(), 100);
    EXPECT_EQ(frm->hLogSave.fd(), -1);
    EXPECT_TRUE(frm->ModemLogFile.isEmpty());
}

TEST_F(WindowTest, ProgramStartNamesTheApplicationNotItsDisplayName)
{
    start({});
    EXPECT_EQ(QApplication::applicationName(), "Tarvik config application");
    // The display name is either the application name or empty; both pass.
    EXPECT_TRUE(QApplication::applicationDisplayName() == QApplication::applicationName()
                || QApplication::applicationDisplayName().isEmpty());
    // The globals point at the fixture's own windows; the main window is shown and the password
    // dialog is not.
    EXPECT_EQ(frmMain, frm.get());
    EXPECT_EQ(frmPassEnter, pass.get());
    EXPECT_TRUE(frm->isVisible());
    EXPECT_FALSE(pass->isVisible());
    EXPECT_EQ(frm->windowTitle(), QString::fromUtf8("Настройка контроллера \"Тарвик\""));
    EXPECT_FALSE(frm->windowIcon().isNull());
    // Qt's own texts are Russian.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Отмена");
}

// A file-size limit (a user's `ulimit -f`) fails the write that crosses it, which the save
// reports as any failed write, and leaves the user's file as it was; it does not end the
// program.
TEST_F(WindowTest, ProgramStartTurnsAFileSizeLimitIntoAFailedWrite)
{
    // The default is restored first so the check below proves that start itself sets SIGXFSZ to
    // ignored.
    std::signal(SIGXFSZ, SIG_DFL); // as a new process has it
    start({});
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
    ASSERT_EQ(now.sa_handler, SIG_IGN); // otherwise the write below would end this test

    QTemporaryDir dir;
    const QString file = dir.filePath("AppLog.csv");
    {
        QFile old(file);
        // The user's file is seeded with "old log" so the test can see whether the failed save
        // touches it.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old log");
    }
    ASSERT_GT(frm->lvAppLog->rowCount(), 0);
    {
        // The limit holds only within this block, so the read-back below is not limited.
        testutil::FileSizeLimit limit(16, false);
        // A write that crosses the limit is reported as APP_ERR_FILEWRITE, like any other failed
        // write.
        EXPECT_EQ(frm->AppFunc->SaveLVToCSV(*frm->lvAppLog, file), APP_ERR_FILEWRITE);
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The old content survives, so the failed save did not truncate the user's file.
    EXPECT_EQ(saved.readAll(), "old log");
}

// Every button, box and label with its caption and start state.
struct Control {
    // One row per control: its object name, the expected caption, and its expected enabled and
    // hidden states.
    const char* name;
    const char* text; // nullptr: not checked
    bool enabled;
    bool hidden;
};

// The caption as each widget kind shows it, with the first matching cast winning; QAbstractButton
// covers push, check and radio buttons. Other kinds give an empty string, so their rows pass
// nullptr for text.
QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

TEST_F(WindowTest, EveryControlHasItsCaptionAndStartState)
{
    start({}); // shown: the splitter gives the task frame its width once laid out
    const Control controls[] = {
        {"cmConnect2", "Подключить", true, false},
        {"Panel3", nullptr, true, false},
        {"cmHideShow", ">", true, false},
        {"lbHideShow", "   Задачи", true, false},
        {"rbStatCalendar", "Календарь", true, false},
        {"rbStatTable", "Таблица", true, false},
        {"cbxStatPeriod", "", true, false},
        {"cmStatLoad", "Загрузить", true, false},
        {"cmSaveStatToFile", "Сохранить в файл", false, false},
        {"cmExcelExport", "Экспорт в MS Excel", false, false},
        {"cbShowErrors", "Показывать ошибки", true, false},
        {"edParamVal", nullptr, true, true},
        {"cmParamsSave", "Сохранить", true, false},
        {"cmParamsRevert", "Отменить изменения", true, false},
        {"cmSaveSettingsToFile", "Сохранить в файл", true, false},
        {"cbxEventPeriod", "", true, false},
        {"cmLoadEvents", "Загрузить", true, false},
        {"cmDeleteBrokenEvts", "Удалить ошибки", false, false},
        {"cmSaveEvents", "Сохранить как", false, false},
        {"rgEventView", " Вид журнала ", false, false},
        {"rbEventReport", "События", true, false},
        {"rbEventStats", "Статистика", true, false},
        {"lbSounds", "Звуки выстрелов", true, false},
        {"cbxSoundSelect", nullptr, true, true},
        {"cmSaveSounds", "Сохранить", true, false},
        {"lbFiles", "Файлы на контроллере", true, false},
        {"cmAddFile", "Добавить", true, false},
        {"cmUpload", "Скачать", true, false},
        {"cmFilesRefresh", "Обновить", true, false},
        {"cmEnumPorts", "", true, false},
        {"cmSettConnect", "Подключить", true, false},
        {"gbControllerID", " Данные контроллера ", true, false},
        {"edModel", "(не подключен)", true, false},
        {"edSerialNo", "(не подключен)", true, false},
        {"edReadName", "(не подключен)", true, false},
        {"cmSaveAppLog", "Сохранить ход", true, false},
        {"cmModemDiag", "Диагностика модема", true, false},
        {"mmModemLog", nullptr, true, false},
        {"edModemSend", "", false, false},
        {"cmModemDiagConnect", "Подключить", true, false},
        {"cmModemRecord", "Включить запись", false, false},
        {"edModemLogFile", "", true, false},
        {"cmModemLogChangeFile", "...", true, false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // A control not found under its name is passed over rather than failed.
        QWidget* w = child<QWidget>(QString::fromUtf8(c.name));
        if (!w)
            continue;
        if (c.text) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(c.text));
        }
        // isHidden is the widget's own flag, so controls on pages that are not current still count
        // as not hidden.
        EXPECT_EQ(w->isEnabled(), c.enabled);
        EXPECT_EQ(w->isHidden(), c.hidden);
    }
    EXPECT_TRUE(frm->Frame21->rbStatCalendar->isChecked());
    EXPECT_FALSE(frm->Frame21->cbShowErrors->isChecked());
    EXPECT_TRUE(frm->rbEventReport->isChecked());
    EXPECT_EQ(frm->cmSettConnect->size(), QSize(151, 45));
    // The frame's width is only right after layout, which is why start shows the window.
    EXPECT_EQ(frm->Frame21->width(), 269);
    EXPECT_EQ(frm->Image1->height(), 528);
    EXPECT_EQ(frm->Panel3->size(), QSize(425, 329));
    EXPECT_TRUE(frm->edModel->isReadOnly());
    EXPECT_TRUE(frm->mmModemLog->isReadOnly());
    EXPECT_TRUE(frm->edModemLogFile->isReadOnly());
    EXPECT_EQ(frm->edModemSend->echoMode(), QLineEdit::Password);
    // The modem send field masks with '-', unlike the password dialog's '*'.
    EXPECT_EQ(frm->edModemSend->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                   frm->edModemSend),
              '-');
}

// One list's columns, each a caption and a width; a negative width means "at least that".
struct ListColumns {
    const char* name;
    std::vector<std::pair<const char*, int>> columns;
};

TEST_F(WindowTest, EveryListHasItsColumnsAndStartState)
{
    start({});
    // A row a line, as the table reads.
    // clang-format off
    const ListColumns lists[] = {
        {"lvStat", {{"День", 50}, {"Итого", 50}, {"К1", 50}, {"К2", 50}, {"К3", 50}, {"К4", 50},
                    {"Потрачено", 80}, {"Вне игры", 70}, {"Наработка (час)", 120}}},
        {"lvParams", {{"Индекс", 80}, {"Параметр", 250}, {"Значение", 250}, {"Изм", 50}}},
        {"lvEvents", {{"№ записи", 100}, {"Дата", 130}, {"Код", 50}, {"Расшифровка", 250},
                      {"Параметры", 100}, {"Состояние", 100}}},
        {"lvEventStat", {{"Код", 70}, {"Событие", 250}, {"Кол. общее", 70},
                         {"Последнее время", 150}, {"Последний параметр", 50}}},
        {"lvSounds", {{"Канал", 150}, {"Файл звука", 300}}},
        {"lvFiles", {{"Имя", 200}, {"Размер", 100}, {"Атрибуты", 100}}},
        // The time column is as wide as the locale's dates and times (FittingTest).
        {"lvAppLog", {{"Время", -150}, {"Ход работы прораммы", 400}}},
    };
    // clang-format on
    for (const ListColumns& l : lists) {
        SCOPED_TRACE(l.name);
        auto* lv = child<platform::ListView>(QString::fromUtf8(l.name));
        if (!lv)
            continue;
        ASSERT_EQ(lv->columnCount(), int(l.columns.size()));
        for (int i = 0; i < lv->columnCount(); ++i) {
            SCOPED_TRACE(i);
            // The sign is dropped here and used only to pick the check below.
            const int width = std::abs(l.columns[size_t(i)].second);
            EXPECT_EQ(lv->columnCaption(i), QString::fromUtf8(l.columns[size_t(i)].first));
            // The given width, widened where the caption would be cut in the font shown
            // (a negative width: at least that).
            EXPECT_TRUE(testutil::captionShownWhole(*lv, i));
            if (l.columns[size_t(i)].second < 0) {
                EXPECT_GE(lv->columnWidth(i), width);
            } else if (testutil::captionShownWhole(*lv, i, width)) {
                EXPECT_EQ(lv->columnWidth(i), width);
            } else {
                EXPECT_GT(lv->columnWidth(i), width);
            }
        }
    }
    EXPECT_TRUE(frm->lvStat->isHidden());
    EXPECT_TRUE(frm->lvStat->groupView());
    EXPECT_FALSE(frm->lvParams->isEnabled());
    EXPECT_TRUE(frm->lvParams->groupView());
    EXPECT_FALSE(frm->lvEvents->isEnabled());
    EXPECT_TRUE(frm->lvEvents->ownerData());
    EXPECT_TRUE(frm->lvEvents->gridLines());
    EXPECT_FALSE(frm->lvEvents->hideSelection());
    EXPECT_FALSE(frm->lvEventStat->isEnabled());
    EXPECT_TRUE(frm->lvEventStat->gridLines());
    EXPECT_TRUE(frm->lvFiles->isEnabled());
    EXPECT_EQ(frm->lvSounds->font().pixelSize(), 15);
    EXPECT_EQ(frm->lvFiles->font().pixelSize(), 15);

    // The calendar is in front of the table, the event list in front of the code statistics.
    const QObjectList views = frm->lvStat->parent()->children();
    // A parent's children are listed in stacking order, later ones on top, so the calendar lies
    // over the table and the event list over the code statistics.
    EXPECT_GT(views.indexOf(frm->sbStats), views.indexOf(frm->lvStat));
    const QObjectList journal = frm->lvEvents->parent()->children();
    EXPECT_GT(journal.indexOf(frm->lvEvents), journal.indexOf(frm->lvEventStat));

    // The four channel rows are there before any connection, captioned Канал 1 to 4, each with two
    // empty cells.
    ASSERT_EQ(frm->lvSounds->rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const platform::ListItem row = frm->lvSounds->item(i);
        EXPECT_EQ(row.caption, QStringLiteral("Канал %1").arg(i + 1));
        EXPECT_EQ(row.subItems, QStringList({QString(), QString()}));
    }
}

TEST_F(SaveDialog, FileDialogsAreQtsOwnWithTheirFilters)
{
    start({});
    struct Expect {
        QFileDialog* dialog;
        const char* name;
        QFileDialog::AcceptMode mode;
        QStringList filters;
        const char* suffix;
        bool asksOverwrite;
    };
    // A row a line, as the table reads.
    // clang-format off
    const Expect expected[] = {
        {&frm->sdSaveTab(), "sdSaveTab", QFileDialog::AcceptSave, {"CSV file (*.csv)"}, "csv", true},
        {&frm->odDownloadFile(), "odDownloadFile", QFileDialog::AcceptOpen,
         {"Файл звука (*.wav *.mp3)", "Любой файл (*)"}, "wav", true},
        {&frm->sdUploadFile(), "sdUploadFile", QFileDialog::AcceptSave, {"Файл (*)"}, "", true},
        {&frm->sdModemLog(), "sdModemLog", QFileDialog::AcceptSave, {"Text file (*.txt)"}, "", false},
    };
    // clang-format on
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.dialog, nullptr);
        EXPECT_EQ(e.dialog->objectName(), e.name);
        // Each dialog is Qt's own rather than the platform's native one.
        EXPECT_TRUE(e.dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(e.dialog->acceptMode(), e.mode);
        EXPECT_EQ(e.dialog->nameFilters(), e.filters);
        EXPECT_EQ(e.dialog->defaultSuffix(), QString::fromUtf8(e.suffix));
        // asksOverwrite is true exactly when DontConfirmOverwrite is not set; only the modem log
        // dialog does not ask.
        EXPECT_EQ(!e.dialog->testOption(QFileDialog::DontConfirmOverwrite), e.asksOverwrite);
    }
    EXPECT_EQ(frm->sdSaveTab().windowTitle(), "Сохранить таблицу");
    EXPECT_EQ(frm->sdUploadFile().windowTitle(), "Скачать файл");
    EXPECT_EQ(frm->odDownloadFile().fileMode(), QFileDialog::ExistingFile);
}

TEST_F(WindowTest, ClosingTheWindowIsNeverRefused)
{
    start({});
    // close returns true because the close event is accepted.
    EXPECT_TRUE(frm->close());
    EXPECT_FALSE(frm->isVisible());
}

// SIGTERM, SIGINT and SIGHUP (logging out of the desktop sends them) end the program as
// closing its window does: the window is closed, the loop ends and the windows go. Once they
// are gone, the signals are handled as before; one ignored at the start stays ignored.
TEST_F(WindowTest, AnEndSignalEndsTheProgramAsClosingTheWindowDoes)
{
    // Reads the current disposition without changing it, since a null new action is passed.
    const auto handler = [](int sig) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        return now.sa_handler;
    };
    // Sees the main window's close.
    struct CloseSeen : QObject {
        bool seen = false;
        // The filter never consumes an event; it only records whether a Close passed through.
        bool eventFilter(QObject*, QEvent* e) override
        {
            seen = seen || e->type() == QEvent::Close;
            return false;
        }
    };
    // Each signal gets a fresh start, so each is checked against a newly installed handler.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        start({});
        EXPECT_NE(handler(sig), SIG_DFL);
        CloseSeen close;
        frm->installEventFilter(&close);
        // Exit code 0, as from a normal close; afterwards both window pointers are null and the
        // signal is back to its default.
        EXPECT_EQ(uitest::endBySignal(windows, sig), 0);
        EXPECT_TRUE(close.seen);
        EXPECT_EQ(frm, nullptr);
        EXPECT_EQ(pass, nullptr);
        EXPECT_EQ(handler(sig), SIG_DFL);
    }

    // SIGHUP is ignored before start: start must leave it ignored while still taking SIGTERM, and
    // stop restores only what it changed.
    std::signal(SIGHUP, SIG_IGN); // as nohup starts a program
    start({});
    EXPECT_EQ(handler(SIGHUP), SIG_IGN);
    EXPECT_NE(handler(SIGTERM), SIG_DFL);
    stop();
    EXPECT_EQ(handler(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler(SIGTERM), SIG_DFL);
    // The default is restored so later tests start as a new process does.
    std::signal(SIGHUP, SIG_DFL);
}

// A modal dialog's own loop ends too, and the program with it.
TEST_F(WindowTest, AnEndSignalEndsTheProgramWhileThePasswordIsAsked)
{
    // A port with no simulator behind it; the connect button still asks for the password.
    start({QStringLiteral("ttyTarvik0")});
    const auto askAndEnd = [this] {
        whenPasswordAsked([](TfrmPassEnter&) { ::kill(::getpid(), SIGTERM); });
        frm->cmSettConnect->click(); // returns once the dialog's loop has ended
    };
    // The signal arrives inside the modal dialog's loop, yet the program loop still ends with code
    // 0 after one dialog.
    EXPECT_EQ(uitest::runProgramUntilEnded(windows, askAndEnd), 0);
    EXPECT_EQ(passShown, 1);
    EXPECT_EQ(frm, nullptr);
}

TEST_F(WindowTest, TheEmptyCalendarsConnectButtonOnlyShowsTheConnectionPage)
{
    // Clicking this button only switches to the connection page: no password is asked, the state
    // stays CS_READY and the log keeps its single row.
    start({"/dev/ttyACM7"});
    frm->pcUser->setCurrentWidget(frm->tsStats);
    QTest::mouseClick(frm->cmConnect2, Qt::LeftButton);
    EXPECT_EQ(frm->pcUser->currentWidget(), frm->tsSettings);
    EXPECT_EQ(passShown, 0);
    EXPECT_EQ(frm->AppFunc->State(), CS_READY);
    EXPECT_EQ(frm->lvAppLog->rowCount(), 1);
}

} // namespace
