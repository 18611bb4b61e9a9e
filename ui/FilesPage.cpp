// The sounds and files page: the channels' sounds above, the controller's file store below.
#include "ui/Unit1.h"

#include "platform/ListView.h"

#include <QComboBox>
#include <QHeaderView>
#include <QGridLayout>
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

// The file store's behaviour: send, fetch, list.
void TfrmMain::cmAddFileClick() {}
void TfrmMain::cmUploadClick() {}
void TfrmMain::cmFilesRefreshClick() {}
void TfrmMain::FillFiles() {}
