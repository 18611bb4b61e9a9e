/*
 * Asks the user for the device password in a modal dialog and hands the typed text back to the
 * caller. The constructor lays out every control at fixed pixel positions and wires the buttons
 * and check box to the click methods. EnterPass resets the field, runs the modal loop and then
 * reads FIsCanceled to choose between the text and an empty string. OK clears that flag. Cancel,
 * Esc and the close box all go through cmCancelPassClick, which clears the field and sets the
 * flag.
 */
#include "ui/uPassEnter.h"

#include "ui/Widgets.h"

#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>

// Null until the dialog is created, so callers must not use it before that.
TfrmPassEnter* frmPassEnter = nullptr;

namespace {
constexpr QChar kMaskChar = QLatin1Char('*');
}

TfrmPassEnter::TfrmPassEnter(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPassEnter"));
    setWindowTitle(QStringLiteral("Введите пароль"));
    setFont(ui::tahoma(11));
    setFixedSize(564, 423);
    setModal(true);

    Label1 =
        new QLabel(QStringLiteral("Введите пароль от прибора, используя цифры от 1 до 8"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(ui::tahoma(13, true));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(8, 15, 548, 18);

    Label2 =
        new QLabel(QStringLiteral("В качестве цифр от 5 до 8 используйте кнопки + , - , Влево и "
                                  "Вправо, как показано на рисунке ниже"),
                   this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(ui::tahoma(13));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setWordWrap(true);
    Label2->setGeometry(68, 47, 421, 34);

    edPass = new QLineEdit(this);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setGeometry(8, 105, 548, 21);
    // Longer input is cut at 8 characters, but no digit check is made here, so any characters
    // reach the caller.
    edPass->setMaxLength(8);
    edPass->setEchoMode(QLineEdit::Password);
    ui::setPasswordCharacter(edPass, kMaskChar);

    cmOKPass = ui::makeButton(this, QStringLiteral("cmOKPass"), QStringLiteral("ОК"),
                              QRect(370, 140, 75, 25));
    // The default button: Enter in the field or on the check box presses it. Enter on a
    // focused button presses that button (both are the dialog's auto-default buttons).
    cmOKPass->setDefault(true);

    cmCancelPass = ui::makeButton(this, QStringLiteral("cmCancelPass"), QStringLiteral("Отмена"),
                                  QRect(467, 140, 75, 25));

    cbShowPass = new QCheckBox(QStringLiteral("Показывать пароль"), this);
    cbShowPass->setObjectName(QStringLiteral("cbShowPass"));
    cbShowPass->setGeometry(16, 144, 240, 17);

    Panel1 = new ui::ColorPanel(this, QStringLiteral("Panel1"), Qt::white);
    Panel1->setGeometry(8, 200, 548, 215);

    Image1 = new ui::PaintBox(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 15, 526, 186);
    // The drawing is looked up and parsed again on every repaint, because no renderer is kept
    // between paints.
    connect(Image1, &ui::PaintBox::paintRequested, this, [this](QPainter& canvas) {
        // The controller's buttons, stretched to the box; a missing drawing shows nothing.
        const QString file = QStringLiteral(":/icons/keypad.svg");
        if (!QFile::exists(file))
            return;
        QSvgRenderer keypad(file);
        if (keypad.isValid())
            keypad.render(&canvas, QRectF(Image1->rect()));
    });

    // Tab moves from the field to OK, then Cancel, then the check box.
    setTabOrder(edPass, cmOKPass);
    setTabOrder(cmOKPass, cmCancelPass);
    setTabOrder(cmCancelPass, cbShowPass);

    connect(cmOKPass, &QPushButton::clicked, this, [this] { cmOKPassClick(); });
    connect(cmCancelPass, &QPushButton::clicked, this, [this] { cmCancelPassClick(); });
    connect(cbShowPass, &QCheckBox::clicked, this, [this] { cbShowPassClick(); });
}

QString TfrmPassEnter::EnterPass()
{
    // The reset runs on every call, so text and the show-password choice never carry over from the
    // last connection.
    edPass->clear();
    edPass->setEchoMode(QLineEdit::Password);
    cbShowPass->setChecked(false);
    // Cancelled until OK: a loop ended from outside (the end signals end every modal loop)
    // leaves the dialog unanswered, and open.
    FIsCanceled = true;
    exec();
    // Hides the dialog whichever way the loop ended.
    hide();
    // Typing 1234 and pressing OK returns "1234". Cancel returns an empty QString, and the field
    // is cleared again so the text does not stay in the widget.
    const QString pass = FIsCanceled ? QString() : edPass->text();
    edPass->clear();
    return pass;
}

void TfrmPassEnter::cmOKPassClick()
{
    // The flag is set before accept, because accept ends exec and EnterPass reads the flag right
    // after.
    FIsCanceled = false;
    accept();
}

void TfrmPassEnter::cmCancelPassClick()
{
    edPass->clear();
    FIsCanceled = true;
    // Calls the base reject, since this class's reject calls back into this method and would
    // recurse.
    QDialog::reject();
}

void TfrmPassEnter::cbShowPassClick()
{
    // Runs after the click, so isChecked already holds the new state.
    edPass->setEchoMode(cbShowPass->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void TfrmPassEnter::FormShow()
{
    // Puts the cursor in the field each time the dialog appears, so typing can start at once.
    edPass->setFocus(Qt::OtherFocusReason);
}

void TfrmPassEnter::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmPassEnter::keyPressEvent(QKeyEvent* event)
{
    // Esc anywhere in the dialog is the Cancel button.
    if (event->key() == Qt::Key_Escape) {
        cmCancelPassClick();
        // Returning stops the base handler from rejecting a second time.
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmPassEnter::reject()
{
    // Leaving by the close box counts as Cancel.
    cmCancelPassClick();
}
