// The parameters page.
#include "ui/Unit1.h"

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
    connect(cmParamsSave, &QPushButton::clicked, this, [this] { cmParamsSaveClick(); });
    connect(cmParamsRevert, &QPushButton::clicked, this, [this] { cmParamsRevertClick(); });
    connect(cmSaveSettingsToFile, &QPushButton::clicked, this, [this] { cmSaveSettingsToFileClick(); });
}

// The page's behaviour: the in-place editor, saving, reverting, the file.
void TfrmMain::lvParamsDblClick() {}
void TfrmMain::lvParamsSelectItem(platform::ListRow Item, bool Selected)
{
    Q_UNUSED(Item);
    Q_UNUSED(Selected);
}
void TfrmMain::cmParamsSaveClick() {}
void TfrmMain::cmParamsRevertClick() {}
void TfrmMain::cmSaveSettingsToFileClick() {}
void TfrmMain::FillParams() {}
