// The parameters page, and the sound chooser of the sounds page: both edit the controller's
// parameters in place, as pending values that reach the controller when the user saves.
#include "ui/Unit1.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <utility>

namespace {

// Hands each character typed in a widget to a key-press handler first; a handler that sets
// the character to 0 has taken it. Enter and Esc come as characters 13 and 27.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject* watched, std::function<void(QChar&)> handler)
        : QObject(watched), handler_(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        QChar c;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: c = QChar(13); break;
        case Qt::Key_Escape: c = QChar(27); break;
        default:
            if (key->text().size() != 1)
                return false;
            c = key->text().front();
        }
        handler_(c);
        return c.isNull();
    }

private:
    std::function<void(QChar&)> handler_;
};

// Puts an in-place editor over one cell of a row: the row's top, the column's left edge and
// width, the row's height.
void placeOver(QWidget& editor, const platform::ListView& lv, const platform::ListRow& row, int column)
{
    const QRect cells = lv.visualRect(row);
    int left = cells.left();
    for (int c = 0; c < column; ++c)
        left += lv.columnWidth(c);
    const QPoint at = lv.viewport()->mapTo(editor.parentWidget(), QPoint(left, cells.top()));
    editor.setGeometry(at.x(), at.y(), lv.columnWidth(column), cells.height());
}

void showEditor(QWidget& editor)
{
    editor.show();
    editor.raise();
    editor.setFocus(Qt::OtherFocusReason);
}

} // namespace

void TfrmMain::CreateParamsPage()
{
    auto* row = new QHBoxLayout(Настройка);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    lvParams = ui::makeList(Настройка, QStringLiteral("lvParams"),
                            {{QStringLiteral("Индекс"), 80},
                             {QStringLiteral("Параметр"), 250},
                             {QStringLiteral("Значение"), 250},
                             {QStringLiteral("Изм"), platform::ListView::DefaultColumnWidth}});
    lvParams->setGroupView(true);
    lvParams->setEnabled(false);
    row->addWidget(lvParams, 1);

    // The in-place value editor belongs to the page, not to the list.
    edParamVal = new QLineEdit(Настройка);
    edParamVal->setObjectName(QStringLiteral("edParamVal"));
    edParamVal->hide();
    new KeyPressFilter(edParamVal, [this](QChar& key) { edParamValKeyPress(key); });

    Panel1 = ui::sidePanel(Настройка, QStringLiteral("Panel1"), QStringLiteral("Параметры"));
    row->addWidget(Panel1);
    cmParamsSave = ui::makeButton(Panel1, QStringLiteral("cmParamsSave"), QStringLiteral("Сохранить"),
                                  QRect(8, 44, 164, 25));
    cmParamsRevert = ui::makeButton(Panel1, QStringLiteral("cmParamsRevert"),
                                    QStringLiteral("Отменить изменения"), QRect(8, 76, 164, 25));
    cmSaveSettingsToFile = ui::makeButton(Panel1, QStringLiteral("cmSaveSettingsToFile"),
                                          QStringLiteral("Сохранить в файл"), QRect(8, 108, 164, 25));

    connect(lvParams, &platform::ListView::doubleClicked, this, [this] { lvParamsDblClick(); });
    connect(lvParams, &platform::ListView::selectItem, this,
            [this](platform::ListRow item, bool selected) { lvParamsSelectItem(item, selected); });
    // Whoever empties the list (a refill, a connection start) closes the editors: their rows
    // are gone, and what they hold must not reach another row.
    connect(lvParams, &platform::ListView::cleared, this, [this] { CloseParamEditors(); });
    connect(cmParamsSave, &QPushButton::clicked, this, [this] { cmParamsSaveClick(); });
    connect(cmParamsRevert, &QPushButton::clicked, this, [this] { cmParamsRevertClick(); });
    connect(cmSaveSettingsToFile, &QPushButton::clicked, this, [this] { cmSaveSettingsToFileClick(); });
}

// ---- The value editor ------------------------------------------------------------------

void TfrmMain::lvParamsDblClick()
{
    // The editor stands where the last selection change put it, with that row's value.
    lviParamEditItem = lvParams->selected();
    showEditor(*edParamVal);
    edParamVal->selectAll();
}

void TfrmMain::lvParamsSelectItem(platform::ListRow Item, bool Selected)
{
    Q_UNUSED(Selected); // the row losing the selection and the row gaining it alike
    if (!edParamVal->isHidden())
        CommitParamEdit();
    // The commit's error box runs a modal loop, in which a write may end and refill the
    // list: a row gone by then gets no editor.
    if (!Item.valid()) {
        edParamVal->hide();
        return;
    }
    placeOver(*edParamVal, *lvParams, Item, 2);
    edParamVal->setText(Item.subItem(1));
}

void TfrmMain::edParamValKeyPress(QChar& Key)
{
    // Esc commits as Enter does: no key leaves the editor without a commit.
    if (Key != QChar(13) && Key != QChar(27))
        return;
    Key = QChar(0);
    CommitParamEdit();
}

void TfrmMain::CommitParamEdit()
{
    platform::ListRow row = lviParamEditItem;
    const QString typed = edParamVal->text();
    edParamVal->hide();
    bool numbered = false;
    const int parId = row.caption().toInt(&numbered);
    if (!row.valid() || typed.isEmpty() || !numbered)
        return;
    // The value goes as typed: the model alone judges it, and the row shows it only once
    // the model holds it.
    const TAppResult r = AppFunc->AssignParam(parId, typed);
    if (!ReportResult(r))
        return;
    row.setSubItem(1, typed);
    row.setSubItem(2, QStringLiteral("*"));
}

void TfrmMain::CloseParamEditors()
{
    edParamVal->hide();
    lviParamEditItem = {};
    if (cbxSoundSelect) {
        cbxSoundSelect->hide();
        lviSoundsEditItem = {};
    }
}

// ---- The buttons --------------------------------------------------------------------------

void TfrmMain::cmParamsSaveClick()
{
    // A value typed and not yet committed is saved with the rest, not dropped.
    if (!edParamVal->isHidden())
        CommitParamEdit();
    const TAppResult r = AppFunc->SaveParams();
    ReportResult(r);
}

void TfrmMain::cmParamsRevertClick()
{
    const TAppResult r = AppFunc->RevertParams();
    if (!ReportResult(r))
        return;
    FillParams();
}

void TfrmMain::cmSaveSettingsToFileClick()
{
    if (lvParams->rowCount() == 0)
        return;
    SaveLVToCSV(*lvParams, QStringLiteral("Сохранить настройки контроллера"),
                AppFunc->ReadName() + QStringLiteral("_") + QStringLiteral("settings.csv"));
}

void TfrmMain::FillParams()
{
    const TAppResult r = RefillParams();
    ReportResult(r);
}

TAppResult TfrmMain::RefillParams()
{
    CloseParamEditors();
    lvParams->clear();
    lvParams->setEnabled(false);
    lvSounds->setEnabled(false);
    const TAppResult r = AppFunc->FillParams(*lvParams, *lvSounds);
    if (r == APP_NO_ERR) {
        lvParams->setEnabled(true);
        lvSounds->setEnabled(true);
    }
    return r;
}

void TfrmMain::EmptyParams()
{
    lvParams->clear(); // closes the editors
    lvParams->clearGroups();
    lvParams->setEnabled(false);
    // The channel rows stay, without a sound or a parameter to assign one to.
    for (int i = 0; i < lvSounds->rowCount(); ++i) {
        platform::ListRow channel = lvSounds->row(i);
        channel.setSubItem(0, QString());
        channel.setSubItem(1, QString());
    }
}

// ---- The sound chooser of the sounds page ---------------------------------------------------

void TfrmMain::SetUpSoundChooser()
{
    // Typing opens the list of the controller's sound files; the popup leaves the keyboard in
    // the field. Nothing typed becomes an item of the list.
    cbxSoundSelect->setInsertPolicy(QComboBox::NoInsert);
    auto* completer = new QCompleter(cbxSoundSelect->model(), cbxSoundSelect);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    cbxSoundSelect->setCompleter(completer);
    new KeyPressFilter(cbxSoundSelect->lineEdit(), [this](QChar& key) { cbxSoundSelectKeyPress(key); });
}

void TfrmMain::lvSoundsDblClick()
{
    lviSoundsEditItem = lvSounds->selected();
    showEditor(*cbxSoundSelect);
    cbxSoundSelect->lineEdit()->selectAll();
}

void TfrmMain::lvSoundsSelectItem(platform::ListRow Item, bool Selected)
{
    Q_UNUSED(Selected);
    const TAppResult r = cbxSoundSelect->isHidden() ? APP_NO_ERR : CommitSoundChoice();
    if (Item.valid()) { // the channel rows stay for the window's life
        placeOver(*cbxSoundSelect, *lvSounds, Item, 1);
        cbxSoundSelect->setEditText(Item.subItem(0));
    }
    ReportResult(r);
}

void TfrmMain::cbxSoundSelectKeyPress(QChar& Key)
{
    // Keys only edit the text, Enter included: the next selection change commits.
    Q_UNUSED(Key);
}

TAppResult TfrmMain::CommitSoundChoice()
{
    platform::ListRow row = lviSoundsEditItem;
    const QString chosen = cbxSoundSelect->currentText();
    cbxSoundSelect->hide();
    if (!row.valid() || chosen.isEmpty())
        return APP_NO_ERR;
    // Before the parameters were read a channel has no parameter number: there is nothing
    // to assign the choice to (never parameter 0).
    bool numbered = false;
    const int parId = row.subItem(1).toInt(&numbered);
    if (!numbered)
        return APP_NO_ERR;
    // The name goes as chosen, without a change mark; the row shows it once the model holds it.
    const TAppResult r = AppFunc->AssignParam(parId, chosen);
    if (r == APP_NO_ERR)
        row.setSubItem(0, chosen);
    return r;
}

void TfrmMain::cmSaveSoundsClick()
{
    // A choice not yet committed is saved with the rest, as a selection change would commit it.
    if (!cbxSoundSelect->isHidden()) {
        const TAppResult r = CommitSoundChoice();
        ReportResult(r);
    }
    const TAppResult r = AppFunc->SaveSounds();
    ReportResult(r);
}
