// The password dialog on its own: how it is left, what it returns, what it shows.
#include "tests/ui/WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {

using uitest::WindowTest;

// Each test starts the window with no ports, then drives the password dialog on its own; ask
// registers the action the dialog should run and returns what EnterPass gives back.
class PassEnter : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // An empty port list means no controller is found (as StartTest's first test expects), so
        // nothing but the dialog is exercised.
        start({});
    }
    QString ask(std::function<void(TfrmPassEnter&)> act)
    {
        // The action is registered first because it is what leaves the dialog; EnterPass only
        // returns a value once the dialog has been left.
        whenPasswordAsked(std::move(act));
        return pass->EnterPass();
    }
};

// Each key goes where the keyboard is, as the user's keys do.
void pressOnFocused(TfrmPassEnter& d, std::initializer_list<Qt::Key> keys)
{
    // Focus is read anew before each key, so a Tab changes where the next key goes: after typing
    // in the field, {Tab, Return} sends Return to the OK button.
    for (Qt::Key key : keys) {
        QWidget* focused = d.focusWidget();
        // A fatal assertion in a void helper returns from this helper only, so the remaining keys
        // are skipped and the test carries on, marked failed.
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key);
    }
}

// One way of leaving: the name labels failures, act leaves the dialog, and result is compared only
// when canceled is false.
struct Leave {
    const char* name;
    std::function<void(TfrmPassEnter&)> act;
    bool canceled;
    const char* result;
};

TEST_F(PassEnter, EachWayOfLeavingGivesItsResult)
{
    // A row a line, as the table reads.
    // clang-format off
    const Leave cases[] = {
        {"OK button", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             QTest::mouseClick(d.cmOKPass, Qt::LeftButton);
         }, false, "1234"},
        {"Enter", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "5678");
             QTest::keyClick(d.edPass, Qt::Key_Return);
         }, false, "5678"},
        {"Enter with an empty password", [](TfrmPassEnter& d) {
             QTest::keyClick(d.edPass, Qt::Key_Return);
         }, false, ""},
        {"Tab to OK and Enter", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             // One Tab moves from the field to OK, so Return presses OK and the typed "1234" comes
             // back.
             pressOnFocused(d, {Qt::Key_Tab, Qt::Key_Return});
         }, false, "1234"},
        {"Enter on the check box", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             QTest::mouseClick(d.cbShowPass, Qt::LeftButton);
             // Return on the focused check box does not tick it; it triggers the default OK
             // button, so the password is accepted.
             pressOnFocused(d, {Qt::Key_Return});
         }, false, "1234"},
        {"Tab to Cancel and Enter", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             // Two Tabs reach Cancel; Return on a focused button presses that button rather than
             // the default OK, so the dialog is canceled.
             pressOnFocused(d, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return});
         }, true, ""},
        {"Tab to Cancel, on to the check box and Enter", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             // A third Tab goes on to the check box, where Return again triggers the default OK,
             // so nothing is canceled and "1234" is returned.
             pressOnFocused(d, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return});
         }, false, "1234"},
        {"Cancel button", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             QTest::mouseClick(d.cmCancelPass, Qt::LeftButton);
         }, true, ""},
        {"Esc in the field", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             QTest::keyClick(d.edPass, Qt::Key_Escape);
         }, true, ""},
        {"Esc on the check box", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             // Esc cancels from the check box as well as from the field.
             QTest::keyClick(d.cbShowPass, Qt::Key_Escape);
         }, true, ""},
        {"close box", [](TfrmPassEnter& d) {
             QTest::keyClicks(d.edPass, "1234");
             // Closing the window counts as a cancel.
             d.close();
         }, true, ""},
    };
    // clang-format on
    for (const Leave& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows reuse one dialog, so the checks below also prove the next row starts clean.
        const QString result = ask(c.act);
        EXPECT_EQ(pass->IsCanceled(), c.canceled);
        if (!c.canceled) {
            // A canceled dialog's return value is not pinned down; only the cancel flag is
            // checked.
            EXPECT_EQ(result, QString::fromUtf8(c.result));
        }
        EXPECT_FALSE(pass->isVisible());
        // The field is emptied after every way of leaving, accepted or canceled.
        EXPECT_TRUE(pass->edPass->text().isEmpty()) << "the password stays behind";
    }
}

TEST_F(PassEnter, TheFieldTakesEightCharactersShownAsStarsAndHasTheFocus)
{
    const QString result = ask([](TfrmPassEnter& d) {
        // Any of the three counts, so the check holds whether focus is reported by the application
        // or by the dialog's remembered focus child.
        EXPECT_TRUE(d.edPass->hasFocus() || QApplication::focusWidget() == d.edPass
                    || d.focusWidget() == d.edPass);
        // Nine characters are typed; the eight-character limit drops the trailing X, and letters
        // are not filtered out.
        QTest::keyClicks(d.edPass, "12ab5678X");
        EXPECT_EQ(d.edPass->text(), "12ab5678");
        EXPECT_EQ(d.edPass->echoMode(), QLineEdit::Password);
        // The echo mode alone does not fix the mask glyph; the style's password character does,
        // and here it must be '*'.
        EXPECT_EQ(d.edPass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                               d.edPass),
                  '*');
        QTest::mouseClick(d.cmOKPass, Qt::LeftButton);
    });
    EXPECT_EQ(result, "12ab5678");
}

TEST_F(PassEnter, TheShowBoxUnmasksAndIsResetAtEachOpening)
{
    ask([](TfrmPassEnter& d) {
        // On the first opening, ticking the box shows the password in plain text; the dialog is
        // then canceled.
        QTest::mouseClick(d.cbShowPass, Qt::LeftButton);
        EXPECT_TRUE(d.cbShowPass->isChecked());
        EXPECT_EQ(d.edPass->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(d.cmCancelPass, Qt::LeftButton);
    });
    ask([](TfrmPassEnter& d) {
        // On the second opening the box is unticked, the mask is back and the field is empty, even
        // though the first opening was canceled with the box ticked.
        EXPECT_FALSE(d.cbShowPass->isChecked());
        EXPECT_EQ(d.edPass->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(d.edPass->text().isEmpty());
        QTest::mouseClick(d.cmOKPass, Qt::LeftButton);
    });
    // IsCanceled reflects only the last opening: the first was canceled, this one was accepted.
    EXPECT_FALSE(pass->IsCanceled());
}

TEST_F(PassEnter, TheDialogIsLaidOutAsDrawn)
{
    EXPECT_EQ(pass->windowTitle(), "Введите пароль");
    // The size is fixed, because minimum and maximum are equal.
    EXPECT_EQ(pass->size(), QSize(564, 423));
    EXPECT_EQ(pass->minimumSize(), pass->maximumSize()); // fixed size
    EXPECT_EQ(pass->Label1->text(), "Введите пароль от прибора, используя цифры от 1 до 8");
    EXPECT_EQ(pass->Label2->text(), "В качестве цифр от 5 до 8 используйте кнопки + , - , Влево и "
                                    "Вправо, как показано на рисунке ниже");
    EXPECT_EQ(pass->edPass->geometry(), QRect(8, 105, 548, 21));
    // This is the same eight-character limit the typing test relies on.
    EXPECT_EQ(pass->edPass->maxLength(), 8);
    EXPECT_EQ(pass->cmOKPass->text(), "ОК");
    // Being the default button is what makes Return on the field or the check box press OK in the
    // rows above.
    EXPECT_TRUE(pass->cmOKPass->isDefault());
    EXPECT_EQ(pass->cmCancelPass->text(), "Отмена");
    EXPECT_EQ(pass->cbShowPass->text(), "Показывать пароль");
    EXPECT_EQ(pass->Image1->size(), QSize(526, 186));
    // Before any asking, the dialog is hidden and not marked canceled.
    EXPECT_FALSE(pass->IsCanceled());
    EXPECT_FALSE(pass->isVisible());
}

} // namespace
