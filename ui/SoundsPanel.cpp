// The sounds panel of the sounds and files page: each channel's sound chosen in place, as a
// pending value of the channel's sound parameter that reaches the controller when the user
// saves the sounds.
#include "ui/Unit1.h"

#include "ui/InPlaceEditors.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

void TfrmMain::CreateSoundsPanel(QGridLayout& grid)
{
    shSounds = new ui::HeadingBand(tsFiles, QStringLiteral("shSounds"), QStringLiteral("lbSounds"),
                                   QStringLiteral("Звуки выстрелов"));
    lbSounds = shSounds->label();
    grid.addWidget(shSounds, 0, 0, 1, 2);

    lvSounds = ui::makeList(tsFiles, QStringLiteral("lvSounds"),
                            {{QStringLiteral("Канал"), 150}, {QStringLiteral("Файл звука"), 300}});
    lvSounds->setFont(ui::tahoma(15));
    // Four channel rows under the header, no more.
    lvSounds->setFixedHeight(lvSounds->header()->sizeHint().height() + 4 * lvSounds->rowHeight()
                             + 6);
    grid.addWidget(lvSounds, 1, 0);

    auto* soundButtons = new QVBoxLayout;
    cmSaveSounds = ui::makeButton(tsFiles, QStringLiteral("cmSaveSounds"),
                                  QStringLiteral("Сохранить"), QRect(0, 0, 120, 25));
    cmSaveSounds->setFixedSize(120, 25);
    soundButtons->addWidget(cmSaveSounds);
    soundButtons->addStretch(1);
    grid.addLayout(soundButtons, 1, 1);

    // The in-place sound chooser: types freely, its list opens as the user types.
    cbxSoundSelect = new QComboBox(tsFiles);
    cbxSoundSelect->setObjectName(QStringLiteral("cbxSoundSelect"));
    cbxSoundSelect->setEditable(true);
    cbxSoundSelect->setFont(ui::tahoma(15));
    cbxSoundSelect->hide();
    // Typing opens the list of the controller's sound files; the popup leaves the keyboard in
    // the field. Nothing typed becomes an item of the list.
    cbxSoundSelect->setInsertPolicy(QComboBox::NoInsert);
    auto* completer = new QCompleter(cbxSoundSelect->model(), cbxSoundSelect);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    cbxSoundSelect->setCompleter(completer);
    new ui::KeyPressFilter(cbxSoundSelect->lineEdit(),
                           [this](QChar& key) { cbxSoundSelectKeyPress(key); });
    soundEditor_ = new ui::InPlaceEditor(*cbxSoundSelect, *lvSounds, 1);

    connect(lvSounds, &platform::ListView::doubleClicked, this, [this] { lvSoundsDblClick(); });
    connect(lvSounds, &platform::ListView::selectItem, this,
            [this](platform::ListRow item, bool selected) { lvSoundsSelectItem(item, selected); });
    connect(cmSaveSounds, &QPushButton::clicked, this, [this] { cmSaveSoundsClick(); });
}

// ---- The sound chooser ------------------------------------------------------------------------

void TfrmMain::lvSoundsDblClick()
{
    lviSoundsEditItem = lvSounds->selected();
    soundEditor_->open();
    cbxSoundSelect->lineEdit()->selectAll();
}

void TfrmMain::lvSoundsSelectItem(platform::ListRow Item, bool Selected)
{
    Q_UNUSED(Selected);
    const TAppResult r = soundEditor_->isOpen() ? CommitSoundChoice() : APP_NO_ERR;
    if (Item.valid()) { // the channel rows stay for the window's life
        soundEditor_->placeOn(Item);
        cbxSoundSelect->setEditText(Item.subItem(0));
    }
    ReportTextResult(r);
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
    soundEditor_->close();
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
    if (soundEditor_->isOpen()) {
        const TAppResult r = CommitSoundChoice();
        ReportTextResult(r);
    }
    const TAppResult r = AppFunc->SaveSounds();
    ReportResult(r);
}

void TfrmMain::EmptySounds()
{
    // The channel rows stay, without a sound or a parameter to assign one to, and nothing is
    // left to choose from.
    for (int i = 0; i < lvSounds->rowCount(); ++i) {
        platform::ListRow channel = lvSounds->row(i);
        channel.setSubItem(0, QString());
        channel.setSubItem(1, QString());
    }
    cbxSoundSelect->clear();
}
