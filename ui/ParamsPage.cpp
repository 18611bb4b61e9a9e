// The parameters page: the controller's parameters edited in place, as pending values that
// reach the controller when the user saves.
#include "ui/Unit1.h"

#include "ui/InPlaceEditors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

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
    new ui::KeyPressFilter(edParamVal, [this](QChar& key) { edParamValKeyPress(key); });
    paramEditor_ = new ui::InPlaceEditor(*edParamVal, *lvParams, 2);

    Panel1 = ui::sidePanel(Настройка, QStringLiteral("Panel1"), QStringLiteral("Параметры"));
    row->addWidget(Panel1);
    cmParamsSave = ui::makeButton(Panel1, QStringLiteral("cmParamsSave"),
                                  QStringLiteral("Сохранить"), QRect(8, 44, 164, 25));
    cmParamsRevert = ui::makeButton(Panel1, QStringLiteral("cmParamsRevert"),
                                    QStringLiteral("Отменить изменения"), QRect(8, 76, 164, 25));
    cmSaveSettingsToFile =
        ui::makeButton(Panel1, QStringLiteral("cmSaveSettingsToFile"),
                       QStringLiteral("Сохранить в файл"), QRect(8, 108, 164, 25));

    connect(lvParams, &platform::ListView::doubleClicked, this, [this] { lvParamsDblClick(); });
    connect(lvParams, &platform::ListView::selectItem, this,
            [this](platform::ListRow item, bool selected) { lvParamsSelectItem(item, selected); });
    // Whoever empties the list (a refill, a connection start) closes the editors: their rows
    // are gone, and what they hold must not reach another row.
    connect(lvParams, &platform::ListView::cleared, this, [this] { CloseParamEditors(); });
    connect(cmParamsSave, &QPushButton::clicked, this, [this] { cmParamsSaveClick(); });
    connect(cmParamsRevert, &QPushButton::clicked, this, [this] { cmParamsRevertClick(); });
    connect(cmSaveSettingsToFile, &QPushButton::clicked, this,
            [this] { cmSaveSettingsToFileClick(); });
}

// ---- The value editor ------------------------------------------------------------------

void TfrmMain::lvParamsDblClick()
{
    // The editor stands where the last selection change put it, with that row's value.
    lviParamEditItem = lvParams->selected();
    paramEditor_->open();
    edParamVal->selectAll();
}

void TfrmMain::lvParamsSelectItem(platform::ListRow Item, bool Selected)
{
    Q_UNUSED(Selected); // the row losing the selection and the row gaining it alike
    if (paramEditor_->isOpen())
        CommitParamEdit();
    // The commit's error box runs a modal loop, in which a write may end and refill the
    // list: a row gone by then gets no editor.
    if (!Item.valid()) {
        paramEditor_->close();
        return;
    }
    paramEditor_->placeOn(Item);
    edParamVal->setText(Item.subItem(1));
}

void TfrmMain::edParamValKeyPress(QChar& Key)
{
    // Esc commits as Enter does: no key leaves the editor without a commit.
    if (Key != QChar(13) && Key != QChar(27))
        return;
    Key = QChar(0);
    const TAppResult r = AssignParamEdit();
    if (r == APP_NO_ERR) {
        paramEditor_->close();
        return;
    }
    // A refused value stays, selected, to be corrected (or emptied, which closes the editor).
    ReportTextResult(r);
    if (!paramEditor_->isOpen()) // the box's loop refilled the list, closing the editor
        return;
    edParamVal->selectAll();
    edParamVal->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::CommitParamEdit()
{
    paramEditor_->close();
    ReportTextResult(AssignParamEdit());
}

TAppResult TfrmMain::AssignParamEdit()
{
    platform::ListRow row = lviParamEditItem;
    const QString typed = edParamVal->text();
    bool numbered = false;
    const int parId = row.caption().toInt(&numbered);
    if (!row.valid() || typed.isEmpty() || !numbered)
        return APP_NO_ERR;
    // The value goes as typed: the model alone judges it, and the row shows it only once
    // the model holds it.
    const TAppResult r = AppFunc->AssignParam(parId, typed);
    if (r == APP_NO_ERR) {
        row.setSubItem(1, typed);
        row.setSubItem(2, QStringLiteral("*"));
    }
    return r;
}

void TfrmMain::CloseParamEditors()
{
    paramEditor_->close();
    lviParamEditItem = {};
    if (soundEditor_) {
        soundEditor_->close();
        lviSoundsEditItem = {};
    }
}

// ---- The buttons --------------------------------------------------------------------------

void TfrmMain::cmParamsSaveClick()
{
    // A value typed and not yet committed is saved with the rest, not dropped (its row may
    // have scrolled out of view).
    if (paramEditor_->isOpen())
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
}
