// The statistics page: the calendar's scroll box, the table, and the task frame.
#include "ui/Unit1.h"

#include "ui/Unit2.h"

#include "platform/ListView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

void TfrmMain::CreateStatsPage()
{
    auto* row = new QHBoxLayout(tsStats);
    row->setContentsMargins(0, 0, 0, 0);
    splUser = new QSplitter(Qt::Horizontal, tsStats);
    splUser->setObjectName(QStringLiteral("splUser"));
    splUser->setHandleWidth(3);
    row->addWidget(splUser);

    // The table and the calendar share the view area; the one in front is the view shown.
    auto* views = new ui::TOverlay(splUser);
    views->setObjectName(QStringLiteral("pnlStatViews"));

    lvStat = ui::makeList(views, QStringLiteral("lvStat"),
                          {{QStringLiteral("День"), platform::ListView::DefaultColumnWidth},
                           {QStringLiteral("Итого"), platform::ListView::DefaultColumnWidth},
                           {QStringLiteral("К1"), platform::ListView::DefaultColumnWidth},
                           {QStringLiteral("К2"), platform::ListView::DefaultColumnWidth},
                           {QStringLiteral("К3"), platform::ListView::DefaultColumnWidth},
                           {QStringLiteral("К4"), platform::ListView::DefaultColumnWidth},
                           {QStringLiteral("Потрачено"), 80},
                           {QStringLiteral("Вне игры"), 70},
                           {QStringLiteral("Наработка (час)"), 120}});
    lvStat->setGroupView(true);
    lvStat->hide();

    sbStats = new QScrollArea(views);
    sbStats->setObjectName(QStringLiteral("sbStats"));
    sbStats->setFrameShape(QFrame::NoFrame);
    sbStats->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbStats->setWidgetResizable(true);
    sbStats->setStyleSheet(QStringLiteral("QScrollArea#sbStats, QWidget#Image1 { background: white; }"
                                          "QScrollBar:vertical { width: 10px; }"));

    Image1 = new ui::TPaintBox(nullptr);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedHeight(528);
    Image1->setMinimumWidth(0);
    Image1->resize(595, 528);
    Image1->OnPaint = [this](QPainter& canvas) { Image1Paint(canvas); };
    Image1->OnClick = [this] { Image1Click(); };
    sbStats->setWidget(Image1);

    // The "no data" panel stays centred over the top of the empty calendar.
    Panel3 = new ui::TPanel(Image1, QStringLiteral("Panel3"), Qt::white);
    Panel3->resize(425, 329);
    auto* noData = new QLabel(
        QStringLiteral("Данные не загружены. Подключитесь к контроллеру для загрузки."), Panel3);
    noData->setWordWrap(true);
    noData->setAlignment(Qt::AlignCenter);
    noData->setFont(ui::tahoma(19));
    noData->setGeometry(20, 90, 385, 80);
    cmConnect2 = ui::makeButton(Panel3, QStringLiteral("cmConnect2"), QStringLiteral("Подключить"),
                                QRect(137, 190, 151, 45));
    Image1->OnResize = [this] { Panel3->move((Image1->width() - Panel3->width()) / 2, 60); };

    sbStats->raise();

    splUser->addWidget(views);
    Frame21 = new TfrxStatTasks(splUser);
    splUser->addWidget(Frame21);
    splUser->setCollapsible(0, false);
    splUser->setCollapsible(1, false);
    splUser->setStretchFactor(0, 1);
    splUser->setStretchFactor(1, 0);

    connect(cmConnect2, &QPushButton::clicked, this, [this] { cmConnect2Click(); });
    connect(Frame21->rbStatCalendar, &QRadioButton::clicked, this, [this] { Frame21rbStatCalendarClick(); });
    connect(Frame21->rbStatTable, &QRadioButton::clicked, this, [this] { Frame21rbStatTableClick(); });
    connect(Frame21->cmStatLoad, &QPushButton::clicked, this, [this] { Frame21cmStatConnectClick(); });
    connect(Frame21->cmSaveStatToFile, &QPushButton::clicked, this, [this] { Frame21cmSaveStatToFileClick(); });
    connect(Frame21->cmExcelExport, &QPushButton::clicked, this, [this] { Frame21cmExcelExportClick(); });
    connect(Frame21->cbShowErrors, &QCheckBox::clicked, this, [this] { Frame21cbShowErrorsClick(); });
}

// The page's behaviour: views, loading, saving, export, calendar.
void TfrmMain::Frame21rbStatCalendarClick() {}
void TfrmMain::Frame21rbStatTableClick() {}
void TfrmMain::Frame21cmStatConnectClick() {}
void TfrmMain::Frame21cmSaveStatToFileClick() {}
void TfrmMain::Frame21cmExcelExportClick() {}
void TfrmMain::Frame21cbShowErrorsClick() {}
void TfrmMain::FormMouseWheelDown(bool& Handled)
{
    Q_UNUSED(Handled);
}
void TfrmMain::FormMouseWheelUp(bool& Handled)
{
    Q_UNUSED(Handled);
}
void TfrmMain::Image1Paint(QPainter& canvas)
{
    Q_UNUSED(canvas);
}
void TfrmMain::Image1Click() {}
void TfrmMain::FillStat() {}
