// The sounds and files page: the channels' sounds above, the controller's file store below.
#include "ui/Unit1.h"

#include "platform/ListView.h"

#include <QComboBox>
#include <QHeaderView>
#include <QGridLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

void TfrmMain::CreateFilesPage()
{
    auto* grid = new QGridLayout(tsFiles);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);

    shSounds = new ui::TBand(tsFiles, QStringLiteral("shSounds"), QStringLiteral("lbSounds"),
                             QStringLiteral("Звуки выстрелов"));
    lbSounds = shSounds->label();
    grid->addWidget(shSounds, 0, 0, 1, 2);

    lvSounds = ui::makeList(tsFiles, QStringLiteral("lvSounds"),
                            {{QStringLiteral("Канал"), 150}, {QStringLiteral("Файл звука"), 300}});
    lvSounds->setFont(ui::tahoma(15));
    // Four channel rows under the header, no more.
    lvSounds->setFixedHeight(lvSounds->header()->sizeHint().height() + 4 * lvSounds->rowHeight() + 6);
    grid->addWidget(lvSounds, 1, 0);

    auto* soundButtons = new QVBoxLayout;
    cmSaveSounds = ui::makeButton(tsFiles, QStringLiteral("cmSaveSounds"), QStringLiteral("Сохранить"),
                                  QRect(0, 0, 120, 25));
    cmSaveSounds->setFixedSize(120, 25);
    soundButtons->addWidget(cmSaveSounds);
    soundButtons->addStretch(1);
    grid->addLayout(soundButtons, 1, 1);

    // The in-place sound chooser: types freely, its list opens as the user types.
    cbxSoundSelect = new QComboBox(tsFiles);
    cbxSoundSelect->setObjectName(QStringLiteral("cbxSoundSelect"));
    cbxSoundSelect->setEditable(true);
    cbxSoundSelect->setFont(ui::tahoma(15));
    cbxSoundSelect->hide();
    SetUpSoundChooser();

    shFiles = new ui::TBand(tsFiles, QStringLiteral("shFiles"), QStringLiteral("lbFiles"),
                            QStringLiteral("Файлы на контроллере"));
    lbFiles = shFiles->label();
    grid->addWidget(shFiles, 2, 0, 1, 2);

    lvFiles = ui::makeList(tsFiles, QStringLiteral("lvFiles"),
                           {{QStringLiteral("Имя"), 200},
                            {QStringLiteral("Размер"), 100},
                            {QStringLiteral("Атрибуты"), 100}});
    lvFiles->setFont(ui::tahoma(15));
    grid->addWidget(lvFiles, 3, 0);

    auto* fileButtons = new QVBoxLayout;
    fileButtons->setSpacing(7);
    cmAddFile = ui::makeButton(tsFiles, QStringLiteral("cmAddFile"), QStringLiteral("Добавить"), {});
    cmUpload = ui::makeButton(tsFiles, QStringLiteral("cmUpload"), QStringLiteral("Скачать"), {});
    cmFilesRefresh = ui::makeButton(tsFiles, QStringLiteral("cmFilesRefresh"), QStringLiteral("Обновить"), {});
    for (QPushButton* b : {cmAddFile, cmUpload, cmFilesRefresh}) {
        b->setFixedSize(120, 25);
        fileButtons->addWidget(b);
    }
    fileButtons->addStretch(1);
    grid->addLayout(fileButtons, 3, 1);
    grid->setRowStretch(3, 1);

    connect(lvSounds, &platform::ListView::doubleClicked, this, [this] { lvSoundsDblClick(); });
    connect(lvSounds, &platform::ListView::selectItem, this,
            [this](platform::ListRow item, bool selected) { lvSoundsSelectItem(item, selected); });
    connect(cmSaveSounds, &QPushButton::clicked, this, [this] { cmSaveSoundsClick(); });
    connect(cmAddFile, &QPushButton::clicked, this, [this] { cmAddFileClick(); });
    connect(cmUpload, &QPushButton::clicked, this, [this] { cmUploadClick(); });
    connect(cmFilesRefresh, &QPushButton::clicked, this, [this] { cmFilesRefreshClick(); });
}

// The sounds part's behaviour is in ParamsPage.cpp, beside the parameters it edits.

// The file store's behaviour: send, fetch, list. The transfers run in the link's worker;
// these handlers only start them and show that they started. The dispatch moves the bar,
// reports the end and refills the list.

namespace {

// A transfer has started: its text in the status bar, the bar at its start.
void showTransfer(ui::TStatusBar& bar, QProgressBar& progress, const QString& text)
{
    bar.setPanelText(0, text);
    progress.setValue(0);
    progress.show();
}

} // namespace

void TfrmMain::cmAddFileClick()
{
    const QString path = desktop_->runFileDialog(odDownloadFile());
    if (path.isEmpty())
        return;
    const TAppResult r = AppFunc->DownloadFile(path);
    if (r != APP_NO_ERR) {
        UserMsg(QStringLiteral("Ошибка загрузки: ") + AppFunc->FormatError(r), UM_ERROR);
        return;
    }
    showTransfer(*sbMain, *pbCmd, QStringLiteral("Загрузка файла ") + path);
}

void TfrmMain::cmUploadClick()
{
    // The name is taken now: a listing may refill the list while the dialog is open, and
    // the file fetched must be the one the user chose.
    const platform::ListRow row = lvFiles->selected();
    if (!row.valid())
        return;
    const QString name = row.caption();
    sdUploadFile().selectFile(ui::safeFileName(name));
    const QString path = desktop_->runFileDialog(sdUploadFile());
    if (path.isEmpty())
        return;
    const TAppResult r = AppFunc->UploadFile(name, path);
    if (r != APP_NO_ERR) {
        UserMsg(QStringLiteral("Ошибка скачивания файла: ") + AppFunc->FormatError(r), UM_ERROR);
        return;
    }
    showTransfer(*sbMain, *pbCmd, QStringLiteral("Скачивание файла ") + name);
}

void TfrmMain::cmFilesRefreshClick()
{
    const TAppResult r = AppFunc->EnumFiles();
    ReportResult(r);
}

void TfrmMain::FillFiles()
{
    lvFiles->clear();
    lvFiles->setEnabled(false);
    // The chooser may be open on a channel: what the user is typing there stays.
    const QString typed = cbxSoundSelect->currentText();
    cbxSoundSelect->clear();

    QStringList sounds;
    const TAppResult r = AppFunc->FillFiles(*lvFiles, sounds);
    cbxSoundSelect->addItems(sounds);
    cbxSoundSelect->setEditText(typed);
    // The fill answers "not ready" for an empty table too, and a listing has always made the
    // table by the time this runs: a controller without files is an empty list, no error.
    if (r != APP_ERR_DSNOTREADY && !ReportResult(r))
        return;
    lvFiles->setEnabled(true);
}
