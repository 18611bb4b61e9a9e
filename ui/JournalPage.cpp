// The journal page.
#include "ui/Unit1.h"

#include "platform/ListView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <initializer_list>

void TfrmMain::CreateJournalPage()
{
    auto* row = new QHBoxLayout(tsEvents);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The two views share one place; the one in front is the view shown.
    auto* views = new ui::Overlay(tsEvents);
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
                                {QStringLiteral("Последний параметр"),
                                 platform::ListView::DefaultColumnWidth}});
    lvEventStat->setGridLines(true);
    lvEventStat->setEnabled(false);

    pnlEvents = ui::sidePanel(tsEvents, QStringLiteral("pnlEvents"), QStringLiteral("Журнал"));
    row->addWidget(pnlEvents);
    auto* choose = new QLabel(QStringLiteral("Выберите период"), pnlEvents);
    choose->setGeometry(8, 44, 164, 16);
    cbxEventPeriod = new QComboBox(pnlEvents);
    cbxEventPeriod->setObjectName(QStringLiteral("cbxEventPeriod"));
    cbxEventPeriod->setGeometry(8, 62, 164, 24);
    cmLoadEvents = ui::makeButton(pnlEvents, QStringLiteral("cmLoadEvents"),
                                  QStringLiteral("Загрузить"), QRect(8, 94, 164, 25));
    cmDeleteBrokenEvts = ui::makeButton(pnlEvents, QStringLiteral("cmDeleteBrokenEvts"),
                                        QStringLiteral("Удалить ошибки"), QRect(8, 126, 164, 25));
    cmDeleteBrokenEvts->setEnabled(false);
    cmSaveEvents = ui::makeButton(pnlEvents, QStringLiteral("cmSaveEvents"),
                                  QStringLiteral("Сохранить как"), QRect(8, 158, 164, 25));
    cmSaveEvents->setEnabled(false);

    // The radio buttons lie over the frame as its siblings: disabling the frame leaves them usable.
    rgEventView = ui::makeGroup(pnlEvents, QStringLiteral("rgEventView"),
                                QStringLiteral(" Вид журнала "), QRect(8, 194, 164, 72));
    rgEventView->setEnabled(false);
    rbEventReport = ui::makeRadio(pnlEvents, QStringLiteral("rbEventReport"),
                                  QStringLiteral("События"), QRect(18, 216, 140, 20));
    rbEventReport->setChecked(true);
    rbEventStats = ui::makeRadio(pnlEvents, QStringLiteral("rbEventStats"),
                                 QStringLiteral("Статистика"), QRect(18, 240, 140, 20));

    connect(cmLoadEvents, &QPushButton::clicked, this, [this] { cmLoadEventsClick(); });
    connect(cmDeleteBrokenEvts, &QPushButton::clicked, this, [this] { cmDeleteBrokenEvtsClick(); });
    connect(cmSaveEvents, &QPushButton::clicked, this, [this] { cmSaveEventsClick(); });
    connect(rbEventReport, &QRadioButton::clicked, this, [this] { rbEventReportClick(); });
    connect(rbEventStats, &QRadioButton::clicked, this, [this] { rbEventStatsClick(); });
}

// ---- The page's behaviour ------------------------------------------------------------------

void TfrmMain::lvEventsData(platform::ListItem& Item)
{
    if (AppFunc)
        AppFunc->GetLogRecord(*lvEvents, Item);
}

void TfrmMain::cmLoadEventsClick()
{
    const TAppResult r = AppFunc->ReadEventsPeriod(cbxEventPeriod->currentIndex()); // -1: none
    if (r != APP_NO_ERR) {
        UserMsg(QStringLiteral("Ошибка загрузки журана: ") + AppFunc->FormatError(r), UM_ERROR);
        return;
    }
    // The link empties the journal and fills it as the blocks come: until the page is
    // refilled, a deletion or a save would act on a half-read table.
    cmDeleteBrokenEvts->setEnabled(false);
    cmSaveEvents->setEnabled(false);
}

void TfrmMain::cmDeleteBrokenEvtsClick()
{
    const TAppResult r = AppFunc->DeleteBrokenEvts();
    if (!ReportResult(r))
        return;
    FillEvents();
}

void TfrmMain::cmSaveEventsClick()
{
    const QString name = AppFunc->ReadName() + QStringLiteral("_") + AppFunc->CurrEvtPeriod();
    if (!rbEventReport->isChecked()) {
        SaveLVToCSV(*lvEventStat, QStringLiteral("Сохранить статистику событий"),
                    name + QStringLiteral("_stat.csv"));
        return;
    }
    // From the journal table, not from the list: the two parameters in columns of their own
    // and the record state as the table holds it.
    SaveDsToFile(APP_DS_EVTS, QStringLiteral("Сохранить журнал событий"),
                 name + QStringLiteral(".csv"),
                 {"RecID", "StrDateTime", "Code", "Description", "Param16", "Param8", "RecOK"},
                 {QStringLiteral("№ записи"), QStringLiteral("Дата/время"), QStringLiteral("Код"),
                  QStringLiteral("Описание"), QStringLiteral("Параметр 1"),
                  QStringLiteral("Параметр 2"), QStringLiteral("Состояние")});
}

void TfrmMain::rbEventReportClick()
{
    lvEvents->raise();
}

void TfrmMain::rbEventStatsClick()
{
    lvEventStat->raise();
}

void TfrmMain::FillEvents()
{
    // The list and the controls that act on its data.
    const auto enable = [this](bool on) {
        for (QWidget* w : std::initializer_list<QWidget*>{lvEvents, cmSaveEvents,
                                                          cmDeleteBrokenEvts, rgEventView})
            w->setEnabled(on);
    };
    lvEvents->setRowCount(0);
    enable(false);
    TAppResult r = AppFunc->FillEvents(*lvEvents);
    // A period without events, or a deletion that left none, is an empty journal, not
    // missing data: its list stays empty and its per-code statistics are still shown.
    if (r == APP_ERR_DSNOTREADY && AppFunc->EvtsLoaded())
        r = APP_NO_ERR;
    if (!ReportResult(r))
        return;
    enable(true);
    rbEventReport->setChecked(true);
    lvEvents->raise();
    FillEventStatistics();
}

void TfrmMain::EmptyJournal()
{
    // With the lists emptied, the controls would save or prune what is not shown.
    lvEvents->setRowCount(0);
    lvEventStat->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{lvEvents, lvEventStat, cmDeleteBrokenEvts,
                                                      cmSaveEvents, rgEventView})
        w->setEnabled(false);
}

void TfrmMain::FillEventStatistics()
{
    lvEventStat->clear();
    lvEventStat->setEnabled(false);
    const TAppResult r = AppFunc->FillEventStatistics(*lvEventStat);
    if (!ReportResult(r))
        return;
    lvEventStat->setEnabled(true);
}
