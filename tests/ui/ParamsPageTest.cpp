// The parameters page and the sound chooser: in-place editing, saving, reverting, the file.
#include "tests/ui/HeldRead.h"
#include "tests/ui/SimWindow.h"

#include "ui/Unit2.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

using uitest::SimWindow;
using uitest::turnWheel;
using uitest::typeText;

// Counts the refills of a list: each one disables it first.
class DisableCounter : public QObject {
public:
    // The filter sits on the watched widget, so eventFilter only sees that widget's events. The
    // counter keeps a plain pointer, so the widget must outlive the counter.
    explicit DisableCounter(QWidget* w) : w_(w) { w->installEventFilter(this); }
    // The number of times the widget went from enabled to disabled since the filter was installed.
    // It starts at zero.
    int count = 0;

protected:
    // Only an EnabledChange that leaves the widget disabled is counted, so a refill that disables
    // and then re-enables the list adds exactly one. Returning false passes every event on to the
    // widget unchanged.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && e->type() == QEvent::EnabledChange && !w_->isEnabled())
            ++count;
        return false;
    }

private:
    QWidget* w_;
};

// The fixture adds helpers on top of SimWindow. They connect to the simulated controller, open the
// value editor on a parameter's row, and compute where the editor or the sound chooser should
// stand, so tests can compare geometry.
class ParamsPage : public SimWindow {
protected:
    // The window shows on the parameters page before connecting. A failed connection returns from
    // this helper only, and the calling test then fails on its own checks.
    void connected()
    {
        startShown(&TfrmMain::Настройка);
        ASSERT_TRUE(connectWith());
    }
    // Double-clicks the parameter's row and types a value over the one shown.
    void edit(int parId, const QString& value)
    {
        // The editor must be visible before typing, so the keys reach the editor and not the list.
        doubleClickRow(*frm->lvParams, paramRow(parId));
        ASSERT_FALSE(frm->edParamVal->isHidden());
        // The editor opens with the row's value selected, so typed text replaces it. An empty
        // value types nothing and leaves the old value shown and selected, which the clearing test
        // relies on.
        typeText(frm->edParamVal, value);
    }
    // Where the value editor stands over a row's value cell, in the page's coordinates.
    QRect valueCell(int row) const
    {
        const platform::ListView& lv = *frm->lvParams;
        const QRect cells = lv.visualRect(lv.row(row));
        const QPoint at =
            lv.viewport()->mapTo(frm->Настройка,
                                 QPoint(cells.left() + lv.columnWidth(0) + lv.columnWidth(1),
                                        cells.top()));
        return QRect(at, QSize(lv.columnWidth(2), cells.height()));
    }
    // The sound chooser covers column 1, offset by column 0's width and mapped into tsFiles. After
    // column 0 is narrowed to 120, the chooser starts 120 px right of the row's left edge.
    QRect soundCell(int row) const
    {
        const platform::ListView& lv = *frm->lvSounds;
        const QRect cells = lv.visualRect(lv.row(row));
        const QPoint at =
            lv.viewport()->mapTo(frm->tsFiles,
                                 QPoint(cells.left() + lv.columnWidth(0), cells.top()));
        return QRect(at, QSize(lv.columnWidth(1), cells.height()));
    }
    // pending(id) is invalid for an id with no assigned value. Only the ids from
    // uitest::controllerParams() are checked, so tests using the longer list check their extra ids
    // themselves.
    bool nothingPending()
    {
        for (const auto& p : uitest::controllerParams())
            if (pending(p.id).isValid())
                return false;
        return true;
    }
    // The prefix "FS" counts write commands such as "FS2=30". Tests call sim.clearLog() first, so
    // the count covers only the action under test.
    int linesStartingWith(const QByteArray& prefix) const
    {
        int n = 0;
        for (const QByteArray& l : sim.lines())
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// After connecting, each parameter is one row with name, value and an empty pending mark. The rows
// are grouped under titles built from the group's id and name.
TEST_F(ParamsPage, TheConnectionFillsBothListsAndTheIdentity)
{
    connected();
    const auto all = uitest::controllerParams();
    ASSERT_EQ(frm->lvParams->rowCount(), int(all.size()));
    EXPECT_EQ(paramCells(2), QStringList({"Порог", "25", ""}));
    EXPECT_EQ(paramCells(722), QStringList({"Имя", "Клуб", ""}));
    EXPECT_EQ(frm->lvParams->groupTitles(),
              QStringList({"100: Учет", "400: Общие", "700: Служебные поля"}));
    // Channel ch shows file s(ch+1).wav on parameter 120+ch. For example, channel 0 is "s1.wav" on
    // 120 and channel 3 is "s4.wav" on 123.
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(frm->lvSounds->item(ch).subItems,
                  QStringList({QStringLiteral("s%1.wav").arg(ch + 1), QString::number(120 + ch)}));
    EXPECT_TRUE(frm->lvParams->isEnabled());
    EXPECT_TRUE(frm->lvSounds->isEnabled());
    EXPECT_EQ(frm->edModel->text(), "TRV-4");
    EXPECT_EQ(frm->edSerialNo->text(), "SN0042");
    EXPECT_EQ(frm->edReadName->text(), "Клуб");
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ParamsPage, AFailedReadIsAWarningAndTheListsShowWhatWasRead)
{
    // Ten parameters arrive before the read fails. The count is still logged and the read is still
    // reported as an error.
    params.setReadAnswer(407, QByteArray()); // silence: the read ends by the time-out
    connected();
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains("Получено параметров 10"));
    ASSERT_TRUE(log.contains("Ошибка чтения параметров"));
    EXPECT_EQ(logImage(int(log.indexOf("Ошибка чтения параметров"))), 1);
    // Values read before the failure are shown. Those after it stay empty, like Модель (720) and
    // the model field.
    EXPECT_EQ(paramCells(2), QStringList({"Порог", "25", ""}));
    EXPECT_EQ(paramCells(720), QStringList({"Модель", "", ""}));
    EXPECT_EQ(frm->edModel->text(), "");
    EXPECT_TRUE(frm->lvParams->isEnabled());
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ParamsPage, EnterAndEscBothCommitTheTypedValue)
{
    connected();
    // Escape does not cancel here: both keys close the editor and leave the typed value pending
    // with the "*" mark.
    const struct {
        Qt::Key key;
        int parId;
    } cases[] = {{Qt::Key_Return, 2}, {Qt::Key_Escape, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        edit(c.parId, "5");
        QTest::keyClick(frm->edParamVal, c.key);
        EXPECT_TRUE(frm->edParamVal->isHidden());
        // mid(1) drops the name column, leaving the value and the mark.
        EXPECT_EQ(paramCells(c.parId).mid(1), QStringList({"5", "*"}));
        EXPECT_EQ(pending(c.parId), QVariant("5"));
    }
}

TEST_F(ParamsPage, ClearingTheEditorAndEnterAssignsNothing)
{
    connected();
    edit(2, "");
    EXPECT_EQ(frm->edParamVal->text(), "25");
    // Because the whole value was selected on opening, one Backspace empties the editor.
    QTest::keyClick(frm->edParamVal, Qt::Key_Backspace); // the whole value was selected
    EXPECT_EQ(frm->edParamVal->text(), "");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    EXPECT_TRUE(frm->edParamVal->isHidden());
    // An empty value is not assigned: the row keeps 25, has no mark, and nothing is pending.
    EXPECT_EQ(paramCells(2), QStringList({"Порог", "25", ""}));
    EXPECT_TRUE(nothingPending());
}

TEST_F(ParamsPage, EditingARowThenClickingAnotherCommitsToTheFirst)
{
    connected();
    edit(2, "7");
    // Selecting another row commits the open editor to the row it was opened on, not to the newly
    // selected one.
    clickRow(*frm->lvParams, paramRow(1));
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"7", "*"}));
    EXPECT_EQ(pending(2), QVariant("7"));
    EXPECT_FALSE(pending(1).isValid());
    EXPECT_EQ(paramCells(1).mid(1), QStringList({"1", ""}));
    // Hidden, over the clicked row's value, with that value.
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_EQ(frm->edParamVal->geometry(), valueCell(paramRow(1)));
    EXPECT_EQ(frm->edParamVal->text(), "1");
}

TEST_F(ParamsPage, ADoubleClickWithNoRowSelectedAssignsNothing)
{
    connected();
    platform::ListView& lv = *frm->lvParams;
    // A point 5 px above the viewport's bottom lies below the last row. The assert confirms this,
    // so the double-click hits no row.
    const QPoint below(20, lv.viewport()->height() - 5);
    ASSERT_FALSE(lv.rowAt(below).valid());
    QTest::mouseDClick(lv.viewport(), Qt::LeftButton, {}, below);
    EXPECT_FALSE(lv.selected().valid());
    // The editor still opens with no row selected, but what is typed is bound to no row. After
    // Enter nothing is pending and no row gets the mark.
    EXPECT_FALSE(frm->edParamVal->isHidden());
    typeText(frm->edParamVal, "9");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_TRUE(nothingPending());
    for (int i = 0; i < lv.rowCount(); ++i)
        EXPECT_EQ(lv.item(i).subItems.value(2), "") << i;
}

TEST_F(ParamsPage, ARefusedValueStaysInTheEditorSelectedAndTheBoxSaysWhy)
{
    connected();
    const struct {
        const char* typed;
        QString box;
    } cases[] = {
        {"ок☺", "Недопустимый параметр: символ «☺» нельзя передать контроллеру"},
        {"1😀2", "Недопустимый параметр: символ «😀» нельзя передать контроллеру"},
        {"123456789012345678901234567890123456789012345678901",
         "Недопустимый параметр: значение длиннее 50 символов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        edit(2, QString::fromUtf8(c.typed));
        // The expected box is registered before the Return key that triggers the check.
        expectBox(c.box);
        QTest::keyClick(frm->edParamVal, Qt::Key_Return);
        // Open, with what was typed, selected: the next key replaces it.
        EXPECT_FALSE(frm->edParamVal->isHidden());
        EXPECT_EQ(frm->edParamVal->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(frm->edParamVal->selectedText(), QString::fromUtf8(c.typed));
        EXPECT_EQ(paramCells(2).mid(1), QStringList({"25", ""}));
        EXPECT_TRUE(nothingPending());
        // Emptied, Enter closes it with nothing assigned.
        QTest::keyClick(frm->edParamVal, Qt::Key_Backspace);
        QTest::keyClick(frm->edParamVal, Qt::Key_Return);
        EXPECT_TRUE(frm->edParamVal->isHidden());
        EXPECT_TRUE(nothingPending());
    }

    // A line end comes only by pasting; corrected in place, the value goes.
    edit(2, "");
    // The editor's line cannot take a line break from the keyboard, so the clipboard supplies one.
    QApplication::clipboard()->setText("1\n2");
    QTest::keyClick(frm->edParamVal, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(frm->edParamVal->text(), "1\n2");
    expectBox("Недопустимый параметр: значение содержит перевод строки");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    EXPECT_EQ(frm->edParamVal->selectedText(), "1\n2");
    // Typing replaces the still-selected refused text. "ок" passes the check and is committed with
    // the mark.
    typeText(frm->edParamVal, "ок");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"ок", "*"}));

    // Cyrillic the code page spells goes as typed.
    sim.clearLog();
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>{"FS2=" + platform::toCp1251("ок")});
    EXPECT_EQ(params.value(2), platform::toCp1251("ок"));
}

TEST_F(ParamsPage, ARefusedValueLeftByASelectionChangeIsSaidAndTheEditorMovesOn)
{
    connected();
    edit(2, "ок☺");
    // The box is registered before the click, because leaving the row is what runs the check.
    expectBox("Недопустимый параметр: символ «☺» нельзя передать контроллеру");
    // The refused value is dropped rather than kept. The editor hides and moves over row 1 with
    // that row's value, as after an accepted commit.
    clickRow(*frm->lvParams, paramRow(1));
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_EQ(frm->edParamVal->geometry(), valueCell(paramRow(1)));
    EXPECT_EQ(frm->edParamVal->text(), "1");
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"25", ""}));
    EXPECT_TRUE(nothingPending());
}

TEST_F(ParamsPage, ASoundNameTheModelRefusesLeavesTheChannelAsItWas)
{
    connected();
    frm->pcUser->setCurrentWidget(frm->tsFiles);
    doubleClickRow(*frm->lvSounds, 0);
    // A name refused while typing in the chooser is checked again when the selection changes.
    // Channel 0 then keeps s1.wav and parameter 120 gets nothing pending.
    typeText(frm->cbxSoundSelect->lineEdit(), "☺.wav");
    expectBox("Недопустимый параметр: символ «☺» нельзя передать контроллеру");
    clickRow(*frm->lvSounds, 1);
    EXPECT_EQ(frm->lvSounds->item(0).subItems, QStringList({"s1.wav", "120"}));
    EXPECT_FALSE(pending(120).isValid());
}

TEST_F(ParamsPage, ASaveIsStoredByTheControllerAndRefillsTheListsOnceAfterTheWrite)
{
    connected();
    edit(2, "30");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    edit(407, "0");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    // The counter is attached only after the edits, so it counts the refills from the save on.
    DisableCounter refills(frm->lvParams);
    sim.clearLog();
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    // Right after the click, the write is still running (CS_SETFIELD). The row keeps its pending
    // value and mark until the write ends.
    EXPECT_EQ(frm->AppFunc->State(), CS_SETFIELD);
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"30", "*"})); // kept until the write ends
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(refills.count, 1);
    // The commands go out in row order, 2 then 407, in a single write followed by one refill.
    EXPECT_EQ(sim.lines(), std::vector<QByteArray>({"FS2=30", "FS407=0"}));
    EXPECT_EQ(params.value(2), "30");
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"30", ""}));
    EXPECT_EQ(paramCells(407).mid(1), QStringList({"0", ""}));
    EXPECT_TRUE(nothingPending());
    EXPECT_TRUE(frm->lvParams->isEnabled());
    EXPECT_TRUE(frm->lvSounds->isEnabled());
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ParamsPage, RevertDropsThePendingValuesAndShowsTheControllersOnes)
{
    connected();
    edit(2, "30");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    // Revert clears the pending values and refills from the controller's values, so the next save
    // sends no FS command and the controller keeps 25.
    QTest::mouseClick(frm->cmParamsRevert, Qt::LeftButton);
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"25", ""}));
    EXPECT_TRUE(nothingPending());
    sim.clearLog();
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(linesStartingWith("FS"), 0);
    EXPECT_EQ(params.value(2), "25");
}

TEST_F(ParamsPage, ARefillOrAConnectionStartClosesTheOpenEditorsWithoutACommit)
{
    connected();
    edit(2, "8");
    doubleClickRow(*frm->lvSounds, 0);
    typeText(frm->cbxSoundSelect->lineEdit(), "x.wav");
    // Revert closes both open editors and unbinds them, so the selection clicks that follow commit
    // nothing. Parameter 2 stays 25 and channel 0 stays s1.wav.
    QTest::mouseClick(frm->cmParamsRevert, Qt::LeftButton); // refills both lists
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_TRUE(frm->cbxSoundSelect->isHidden());
    EXPECT_FALSE(frm->lviParamEditItem.valid());
    EXPECT_FALSE(frm->lviSoundsEditItem.valid());
    clickRow(*frm->lvParams, paramRow(1));
    clickRow(*frm->lvSounds, 1);
    EXPECT_TRUE(nothingPending());
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"25", ""}));
    EXPECT_EQ(frm->lvSounds->item(0).subItems.value(0), "s1.wav");

    // A connection started: the editor closes with the rows it stood over.
    edit(2, "8");
    // Starting a connection empties the list and closes the editor. After the new read, the typed
    // 8 is not pending anywhere.
    startConnect();
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_EQ(frm->lvParams->rowCount(), 0);
    ASSERT_TRUE(waitReady());
    EXPECT_TRUE(nothingPending());
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"25", ""}));
}

TEST_F(ParamsPage, AnAssignmentRefusedWhileAWriteRunsSurvivesTheWriteEndingInItsBox)
{
    connected();
    edit(2, "30");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    // Leaving the write running here lets the next steps meet a busy controller.
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    ASSERT_EQ(frm->AppFunc->State(), CS_SETFIELD);

    // The lists keep their rows during the write: edit one, then select another. Nothing
    // here serves the event loop, so the write cannot end before the box opens.
    edit(1, "4");
    // The lambda runs while the busy box is open. Inside it, the test waits for the write to end
    // and the lists to refill, which also closes the editor.
    expectBox("Контроллер занят, подождите", [this] {
        EXPECT_EQ(frm->AppFunc->State(), CS_SETFIELD);
        ASSERT_TRUE(waitReady()); // the write ends and the lists are refilled
        EXPECT_TRUE(frm->edParamVal->isHidden());
    });
    // The click commits row 1's editor, which the busy controller refuses. Only that one box
    // appears, the selection is cleared, and row 1 keeps 1.
    clickRow(*frm->lvParams, paramRow(407));
    EXPECT_EQ(shownBoxes.size(), 1u);
    EXPECT_TRUE(frm->edParamVal->isHidden());
    EXPECT_FALSE(frm->lvParams->selected().valid());
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"30", ""}));
    EXPECT_EQ(paramCells(1).mid(1), QStringList({"1", ""}));
    EXPECT_EQ(params.value(2), "30");
    EXPECT_TRUE(nothingPending());
}

// Sixty parameters more than the page shows at once.
std::vector<sim::SimParams::Param> longParams()
{
    auto all = uitest::controllerParams();
    for (int id = 200; id < 260; ++id)
        all.push_back({200, id, "P" + QByteArray::number(id), QByteArray::number(id % 7)});
    return all;
}

TEST_F(ParamsPage, AnOpenEditorStaysOnItsRowAsTheListScrollsAndHidesWhileItIsOutOfView)
{
    params.setParams(longParams());
    connected();
    platform::ListView& lv = *frm->lvParams;
    QScrollBar& bar = *lv.verticalScrollBar();
    const int row = paramRow(210);
    edit(210, "55");
    ASSERT_GT(bar.maximum(), 20);
    ASSERT_EQ(frm->edParamVal->geometry(), valueCell(row));
    const QPoint overNames(120, 5); // over the names, not over the editor

    // A notch: three lines up, the editor with them, still typing into it.
    turnWheel(lv.viewport(), -120, overNames);
    // One notch of -120 scrolls three rows, and the editor moves with its row, fully shown because
    // its mask is empty.
    EXPECT_EQ(bar.value(), 3);
    EXPECT_EQ(frm->edParamVal->geometry(), valueCell(row));
    EXPECT_FALSE(frm->edParamVal->isHidden());
    EXPECT_TRUE(frm->edParamVal->mask().isEmpty()); // whole

    // The row leaves the view: the editor is hidden, open all the same, its text kept.
    const auto outOfView = [&](int r) { return lv.visualRect(lv.row(r)).bottom() < 0; };
    // The loop stops after at most 30 notches, so a row that never leaves the view fails the
    // assert instead of looping forever.
    int notches = 1;
    for (; !outOfView(row) && notches < 30; ++notches)
        turnWheel(lv.viewport(), -120, overNames);
    ASSERT_TRUE(outOfView(row));
    EXPECT_TRUE(frm->edParamVal->isHidden());
    // While hidden, the editor gives up focus. When it reappears it takes focus back, so typing
    // continues where it left off.
    EXPECT_NE(frm->focusWidget(), frm->edParamVal);
    // Back in view: shown on its row again, with what was typed, to go on typing.
    for (; notches > 0; --notches)
        turnWheel(lv.viewport(), 120, overNames);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_FALSE(frm->edParamVal->isHidden());
    EXPECT_EQ(frm->edParamVal->geometry(), valueCell(row));
    EXPECT_EQ(frm->focusWidget(), frm->edParamVal);
    typeText(frm->edParamVal, "6");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    // The earlier "55" was no longer selected after scrolling, so the "6" is appended to give
    // "556". Only 210 is pending.
    EXPECT_EQ(paramCells(210).mid(1), QStringList({"556", "*"}));
    for (const auto& p : longParams())
        EXPECT_EQ(pending(p.id).isValid(), p.id == 210) << p.id;

    // Out of view and open: a selection change commits it to its own row.
    edit(211, "66");
    while (!outOfView(paramRow(211)))
        turnWheel(lv.viewport(), -120, overNames);
    ASSERT_TRUE(frm->edParamVal->isHidden());
    // The editor for 211 is hidden out of view when row 240 is clicked. The value still goes to
    // 211, and 240 keeps its "2".
    clickRow(lv, paramRow(240));
    EXPECT_EQ(paramCells(211).mid(1), QStringList({"66", "*"}));
    EXPECT_EQ(paramCells(240).mid(1), QStringList({"2", ""}));

    // Out of view and open: "Сохранить" saves it with the rest.
    lv.makeVisible(lv.row(paramRow(250)));
    edit(250, "77");
    // Scrolling to the top hides the editor for 250. Save still commits it, and the three values
    // are sent in row order.
    bar.setValue(0);
    ASSERT_TRUE(frm->edParamVal->isHidden());
    sim.clearLog();
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(sim.lines(), (std::vector<QByteArray>{"FS210=556", "FS211=66", "FS250=77"}));
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ParamsPage, AnOpenEditorFollowsItsRowWhenTheListOrItsColumnsAreResized)
{
    params.setParams(longParams());
    connected();
    platform::ListView& lv = *frm->lvParams;
    // The last row wholly in view, the editor over it.
    int row = paramRow(200);
    // The loop advances while the next row's bottom is still above the viewport's bottom. It stops
    // on the last row that is wholly visible.
    while (lv.visualRect(lv.row(row + 1)).bottom() < lv.viewport()->height())
        ++row;
    doubleClickRow(lv, row);
    ASSERT_FALSE(frm->edParamVal->isHidden());

    // A lower window: the row goes out of view, and comes back with the height.
    const QSize size = frm->size();
    // Shrinking the window by three rows pushes the edited row out of view. waitUntil lets the
    // resize reach the list before checking.
    frm->resize(size.width(), size.height() - 3 * lv.rowHeight());
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->edParamVal->isHidden(); }));
    frm->resize(size);
    ASSERT_TRUE(testutil::waitUntil([&] { return !frm->edParamVal->isHidden(); }));
    EXPECT_EQ(frm->edParamVal->geometry(), valueCell(row));

    // The row half in view: only that half shows.
    const int half =
        lv.viewport()->height() - lv.visualRect(lv.row(row)).top() - lv.rowHeight() / 2;
    frm->resize(size.width(), size.height() - half);
    ASSERT_TRUE(testutil::waitUntil([&] { return !frm->edParamVal->mask().isEmpty(); }));
    EXPECT_FALSE(frm->edParamVal->isHidden());
    EXPECT_EQ(frm->edParamVal->mask().boundingRect().height(),
              lv.viewport()->height() - lv.visualRect(lv.row(row)).top());
    frm->resize(size);
    ASSERT_TRUE(testutil::waitUntil([&] { return frm->edParamVal->mask().isEmpty(); }));

    // The names' column dragged wider by its edge: the value cell moves right.
    QHeaderView& header = *lv.header();
    // The section edge is the last pixel of column 1, where the header starts a resize drag.
    const int edge = header.sectionPosition(1) + header.sectionSize(1) - 1;
    const int y = header.height() / 2;
    QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header.viewport(), QPoint(edge + 40, y));
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(edge + 40, y));
    // Dragging 40 px makes the column 290, so it was 250 before. The editor shifts right by the
    // same amount.
    ASSERT_EQ(lv.columnWidth(1), 290);
    EXPECT_EQ(frm->edParamVal->geometry(), valueCell(row));
    EXPECT_FALSE(frm->edParamVal->isHidden());
}

TEST_F(ParamsPage, TheSoundChooserFollowsItsRowAndCommitsToItWhenTheColumnIsResized)
{
    connected();
    frm->pcUser->setCurrentWidget(frm->tsFiles);
    platform::ListView& lv = *frm->lvSounds;
    doubleClickRow(lv, 2);
    typeText(frm->cbxSoundSelect->lineEdit(), "boom.wav");
    QHeaderView& header = *lv.header();
    // Column 0 starts at 0, so its size minus one is its right edge. Dragging 30 px left leaves
    // 120, so it was 150.
    const int edge = header.sectionSize(0) - 1;
    const int y = header.height() / 2;
    QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header.viewport(), QPoint(edge - 30, y));
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(edge - 30, y));
    ASSERT_EQ(lv.columnWidth(0), 120);
    EXPECT_EQ(frm->cbxSoundSelect->geometry(), soundCell(2));
    EXPECT_FALSE(frm->cbxSoundSelect->isHidden());
    // Selecting row 0 commits "boom.wav" to channel 2, parameter 122. The chooser then moves over
    // row 0.
    clickRow(lv, 0);
    EXPECT_EQ(lv.item(2).subItems, QStringList({"boom.wav", "122"}));
    EXPECT_EQ(pending(122), QVariant("boom.wav"));
    EXPECT_EQ(frm->cbxSoundSelect->geometry(), soundCell(0));
}

TEST_F(ParamsPage, TheSoundChooserCommitsOnlyByTheNextSelectionChange)
{
    connected();
    frm->pcUser->setCurrentWidget(frm->tsFiles);
    doubleClickRow(*frm->lvSounds, 0);
    ASSERT_FALSE(frm->cbxSoundSelect->isHidden());
    EXPECT_EQ(frm->cbxSoundSelect->currentText(), "s1.wav");
    typeText(frm->cbxSoundSelect->lineEdit(), "shot.wav");
    // Enter in the chooser commits nothing and keeps it open. The channel and parameter 120 are
    // unchanged.
    QTest::keyClick(frm->cbxSoundSelect->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(frm->cbxSoundSelect->isHidden());
    EXPECT_EQ(frm->cbxSoundSelect->count(), 0); // nothing typed joins the list
    EXPECT_EQ(frm->lvSounds->item(0).subItems.value(0), "s1.wav");
    EXPECT_FALSE(pending(120).isValid());

    clickRow(*frm->lvSounds, 1);
    EXPECT_EQ(frm->lvSounds->item(0).subItems, QStringList({"shot.wav", "120"}));
    EXPECT_EQ(pending(120), QVariant("shot.wav"));
    // The sound's pending value shows on the sound list only. The parameter row 120 keeps s1.wav
    // and no mark.
    EXPECT_EQ(paramCells(120).mid(1), QStringList({"s1.wav", ""})); // no mark
    EXPECT_TRUE(frm->cbxSoundSelect->isHidden());
    EXPECT_EQ(frm->cbxSoundSelect->geometry(), soundCell(1));
    EXPECT_EQ(frm->cbxSoundSelect->currentText(), "s2.wav");
}

TEST_F(ParamsPage, ASoundChoiceBeforeTheParametersWereReadAssignsNothingAndCloses)
{
    // No connection is made, so the sound rows are empty and no parameters have been read.
    startShown(&TfrmMain::tsFiles);
    doubleClickRow(*frm->lvSounds, 0);
    typeText(frm->cbxSoundSelect->lineEdit(), "a.wav");
    clickRow(*frm->lvSounds, 1); // an assignment would open "Данные не готовы"
    EXPECT_TRUE(frm->cbxSoundSelect->isHidden());
    // The typed name is dropped without a box, and channel 0's row stays empty.
    EXPECT_EQ(frm->lvSounds->item(0).subItems, QStringList({"", ""}));
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ParamsPage, SaveCommitsAnOpenEditorOrChooserFirst)
{
    connected();
    edit(2, "42"); // no Enter
    // Save commits the open editor before writing. The controller stores 42, and the refill clears
    // the mark.
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(params.value(2), "42");
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"42", ""}));

    frm->pcUser->setCurrentWidget(frm->tsFiles);
    doubleClickRow(*frm->lvSounds, 1);
    typeText(frm->cbxSoundSelect->lineEdit(), "b.wav");
    QTest::keyClick(frm->cbxSoundSelect->lineEdit(), Qt::Key_Return); // commits nothing
    // The sound save button also commits the open chooser first and hides it, so "b.wav" reaches
    // parameter 121.
    QTest::mouseClick(frm->cmSaveSounds, Qt::LeftButton);
    EXPECT_TRUE(frm->cbxSoundSelect->isHidden());
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(params.value(121), "b.wav");
    EXPECT_EQ(frm->lvSounds->item(1).subItems, QStringList({"b.wav", "121"}));
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ParamsPage, ARefusedSaveKeepsThePendingValues)
{
    periods.setStat("2024", uitest::longYear());
    connected();
    edit(2, "30");
    QTest::keyClick(frm->edParamVal, Qt::Key_Return);
    // The held read keeps the controller reading statistics (CS_READSTAT), so both save buttons
    // meet a busy controller.
    uitest::HeldRead held(sim);
    ASSERT_TRUE(held.reach(*frm, CS_READSTAT));
    expectBox("Контроллер занят, подождите");
    QTest::mouseClick(frm->cmParamsSave, Qt::LeftButton);
    expectBox("Контроллер занят, подождите");
    QTest::mouseClick(frm->cmSaveSounds, Qt::LeftButton);
    held.release();
    ASSERT_TRUE(waitReady());
    // A refused save leaves the pending value and its mark in place after the read ends.
    EXPECT_EQ(pending(2), QVariant("30"));
    EXPECT_EQ(paramCells(2).mid(1), QStringList({"30", "*"}));
}

class ParamsSaveDialog : public ParamsPage {};

TEST_F(ParamsSaveDialog, SavingTheSettingsProposesTheControllersNameAndWritesTheListAsShown)
{
    const struct {
        const char* name;
        const char* proposed;
    } cases[] = {{"Клуб", "Клуб_settings.csv"}, {"A/B", "A_B_settings.csv"}, {"", "_settings.csv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto all = uitest::controllerParams();
        // The last parameter's value becomes the controller's name that the dialog proposes. A "/"
        // turns into "_", and an empty name still gives "_settings.csv".
        all.back().value = platform::toCp1251(QString::fromUtf8(c.name));
        params.setParams(all);
        // The window is created only on the first pass. Later passes reconnect it to the newly set
        // parameters.
        if (!frm)
            startShown(&TfrmMain::Настройка);
        ASSERT_TRUE(connectWith());
        edit(2, "26");
        QTest::keyClick(frm->edParamVal, Qt::Key_Return);

        QTemporaryDir dir;
        const QString path = dir.filePath("settings.csv");
        answerDialog([&](QFileDialog& d) {
            EXPECT_EQ(d.objectName(), "sdSaveTab");
            EXPECT_EQ(d.windowTitle(), "Сохранить настройки контроллера");
            EXPECT_EQ(uitest::proposedName(d), QString::fromUtf8(c.proposed));
            return path;
        });
        QTest::mouseClick(frm->cmSaveSettingsToFile, Qt::LeftButton);
        // The file is a header and one row per parameter, separated by CRLF, as
        // index;name;value;mark. Row 2 shows the pending 26 with "*". The whole text is converted
        // by platform::toCp1251.
        QString expected = "Индекс;Параметр;Значение;Изм";
        for (const auto& p : all) {
            const QString value = p.id == 2 ? "26" : platform::fromCp1251(p.value);
            expected += QStringLiteral("\r\n%1;%2;%3;%4")
                            .arg(p.id)
                            .arg(platform::fromCp1251(p.mnemonic), value, p.id == 2 ? "*" : "");
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), platform::toCp1251(expected));
        // Revert drops the pending 26, so the next pass starts with nothing pending.
        QTest::mouseClick(frm->cmParamsRevert, Qt::LeftButton);
    }
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(ParamsSaveDialog, SavingTheSettingsWithNoRowsShowsNoDialog)
{
    startShown(&TfrmMain::Настройка);
    // Without a connection there are no rows, so the save button opens no file dialog.
    QTest::mouseClick(frm->cmSaveSettingsToFile, Qt::LeftButton);
    EXPECT_TRUE(shownBoxes.empty()); // and the fixture fails on any dialog
}

} // namespace
