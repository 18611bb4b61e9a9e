// The journal page.
#include "ui/Unit1.h"

#include "platform/ListView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

void TfrmMain::CreateJournalPage()
{
    auto* row = new QHBoxLayout(tsEvents);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The two views share one place; the one in front is the view shown.
    auto* views = new ui::TOverlay(tsEvents);
    views->setObjectName(QStringLiteral("pnlEventViews"));
    row->addWidget(views, 1);
    lvEvents = ui::makeList(views, QStringLiteral("lvEvents"),
                            {{QStringLiteral("№ записи"), 100},
                             {QStringLiteral("Дата"), 130},
                             {QStringLiteral("Код"), platform::ListView::DefaultColumnWidth},
                             {QStringLiteral("Расшифровка"), 250},
                             {QStringLiteral("Параметры"), 100},
                             {QStringLiteral("Состояние"), 100}});
    lvEvents->setOwnerData([this](platform::ListItem& item) { lvEventsData(item); });
    lvEvents->setGroupView(true);
    lvEvents->setGridLines(true);
    lvEvents->setHideSelection(false);
    lvEvents->setEnabled(false);
    lvEventStat = ui::makeList(views, QStringLiteral("lvEventStat"),
                               {{QStringLiteral("Код"), 70},
                                {QStringLiteral("Событие"), 250},
                                {QStringLiteral("Кол. общее"), 70},
                                {QStringLiteral("Последнее время"), 150},
                                {QStringLiteral("Последний параметр"), platform::ListView::DefaultColumnWidth}});
    lvEventStat->setGridLines(true);
    lvEventStat->setEnabled(false);

    pnlEvents = ui::sidePanel(tsEvents, QStringLiteral("pnlEvents"), QStringLiteral("Журнал"));
    row->addWidget(pnlEvents);
    auto* choose = new QLabel(QStringLiteral("Выберите период"), pnlEvents);
    choose->setGeometry(8, 44, 164, 16);
    cbxEventPeriod = new QComboBox(pnlEvents);
    cbxEventPeriod->setObjectName(QStringLiteral("cbxEventPeriod"));
    cbxEventPeriod->setGeometry(8, 62, 164, 24);
    cmLoadEvents = ui::makeButton(pnlEvents, QStringLiteral("cmLoadEvents"), QStringLiteral("Загрузить"),
                                  QRect(8, 94, 164, 25));
    cmDeleteBrokenEvts = ui::makeButton(pnlEvents, QStringLiteral("cmDeleteBrokenEvts"),
                                        QStringLiteral("Удалить ошибки"), QRect(8, 126, 164, 25));
    cmDeleteBrokenEvts->setEnabled(false);
    cmSaveEvents = ui::makeButton(pnlEvents, QStringLiteral("cmSaveEvents"),
                                  QStringLiteral("Сохранить как"), QRect(8, 158, 164, 25));
    cmSaveEvents->setEnabled(false);

    // The radio buttons lie over the frame as its siblings: disabling the frame leaves them usable.
    rgEventView = new QGroupBox(QStringLiteral(" Вид журнала "), pnlEvents);
    rgEventView->setObjectName(QStringLiteral("rgEventView"));
    rgEventView->setGeometry(8, 194, 164, 72);
    rgEventView->setEnabled(false);
    rbEventReport = ui::makeRadio(pnlEvents, QStringLiteral("rbEventReport"), QStringLiteral("События"),
                                 QRect(18, 216, 140, 20));
    rbEventReport->setChecked(true);
    rbEventStats = ui::makeRadio(pnlEvents, QStringLiteral("rbEventStats"), QStringLiteral("Статистика"),
                                 QRect(18, 240, 140, 20));

    connect(cmLoadEvents, &QPushButton::clicked, this, [this] { cmLoadEventsClick(); });
    connect(cmDeleteBrokenEvts, &QPushButton::clicked, this, [this] { cmDeleteBrokenEvtsClick(); });
    connect(cmSaveEvents, &QPushButton::clicked, this, [this] { cmSaveEventsClick(); });
    connect(rbEventReport, &QRadioButton::clicked, this, [this] { rbEventReportClick(); });
    connect(rbEventStats, &QRadioButton::clicked, this, [this] { rbEventStatsClick(); });
}

// The page's behaviour: loading, deleting broken records, saving, the two views.
void TfrmMain::lvEventsData(platform::ListItem& Item)
{
    Q_UNUSED(Item);
}
void TfrmMain::cmLoadEventsClick() {}
void TfrmMain::cmDeleteBrokenEvtsClick() {}
void TfrmMain::cmSaveEventsClick() {}
void TfrmMain::rbEventReportClick() {}
void TfrmMain::rbEventStatsClick() {}
void TfrmMain::FillEvents() {}
void TfrmMain::FillEventStatistics() {}
