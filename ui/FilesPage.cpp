// The sounds and files page: the channels' sounds above (SoundsPanel.cpp), the controller's
// file store below.
#include "ui/Unit1.h"

#include "platform/ListView.h"

#include <QComboBox>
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

    CreateSoundsPanel(*grid);

    shFiles = new ui::HeadingBand(tsFiles, QStringLiteral("shFiles"), QStringLiteral("lbFiles"),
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
    cmAddFile =
        ui::makeButton(tsFiles, QStringLiteral("cmAddFile"), QStringLiteral("Добавить"), {});
    cmUpload = ui::makeButton(tsFiles, QStringLiteral("cmUpload"), QStringLiteral("Скачать"), {});
    cmFilesRefresh =
        ui::makeButton(tsFiles, QStringLiteral("cmFilesRefresh"), QStringLiteral("Обновить"), {});
    for (QPushButton* b : {cmAddFile, cmUpload, cmFilesRefresh}) {
        b->setFixedSize(120, 25);
        fileButtons->addWidget(b);
    }
    fileButtons->addStretch(1);
    grid->addLayout(fileButtons, 3, 1);
    grid->setRowStretch(3, 1);

    connect(cmAddFile, &QPushButton::clicked, this, [this] { cmAddFileClick(); });
    connect(cmUpload, &QPushButton::clicked, this, [this] { cmUploadClick(); });
    connect(cmFilesRefresh, &QPushButton::clicked, this, [this] { cmFilesRefreshClick(); });
}

// The file store's behaviour: send, fetch, list. The transfers run in the link's worker;
// these handlers only start them and show that they started. The dispatch moves the bar,
// reports the end and refills the list.

namespace {

// A transfer has started: its text in the status bar, the bar at its start.
void showTransfer(ui::StatusBar& bar, QProgressBar& progress, const QString& text)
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
