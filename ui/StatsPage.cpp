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
#include <QWheelEvent>

#include <functional>

namespace {

constexpr int kCalendarX = 10; // the calendar's origin on its paint box
constexpr int kCalendarY = 10;
constexpr int kWheelPixels = 70;  // one wheel step over the calendar
constexpr int kWheelNotch = 120;  // the wheel angle of one step
constexpr int kEmptyHeight = 528; // the paint box's height while it shows no period

const QString kNoStatistics =
    QStringLiteral("Данные не загружены. Подключитесь к контроллеру для загрузки.");
const QString kLoadFailed =
    QStringLiteral("Данные не загружены: загрузка статистики не удалась. Загрузите период снова.");

// The columns of the saved statistics file and their titles; the two error counters carry
// the same title in the file. The workbook table leaves out the month (its rows are
// grouped under month titles).
const QList<QByteArray> kFileFields = {"Year", "Month", "Day",  "Total",   "Ch1",       "Ch2",
                                       "Ch3",  "Ch4",   "Fail", "OffGame", "TotalTime", "RecOK"};
const QStringList kFileHeaders = {QStringLiteral("Год"),
                                  QStringLiteral("Месяц"),
                                  QStringLiteral("Число"),
                                  QStringLiteral("Итого"),
                                  QStringLiteral("Канал 1"),
                                  QStringLiteral("Канал 2"),
                                  QStringLiteral("Канал 3"),
                                  QStringLiteral("Канал 4"),
                                  QStringLiteral("Ошибок"),
                                  QStringLiteral("Ошибок"),
                                  QStringLiteral("Наработка, часов"),
                                  QStringLiteral("Состояние")};

template <class List> List withoutMonth(List list)
{
    list.removeAt(1);
    return list;
}

// Every wheel turn over the calendar's scroll box is the box's: whole notches become steps
// of its handlers, and smaller turns add up to notches (a touchpad then scrolls in the same
// steps as a wheel). Nothing goes on to the window, which would scroll the calendar again.
class CalendarWheel : public QObject {
public:
    using Step = std::function<void(bool down, bool& handled)>;
    CalendarWheel(QObject* parent, Step step) : QObject(parent), step_(std::move(step)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return QObject::eventFilter(watched, event);
        rest_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
        bool handled = false;
        for (; rest_ <= -kWheelNotch; rest_ += kWheelNotch)
            step_(true, handled);
        for (; rest_ >= kWheelNotch; rest_ -= kWheelNotch)
            step_(false, handled);
        event->accept();
        return true;
    }

private:
    Step step_;
    int rest_ = 0;
};

} // namespace

void TfrmMain::CreateStatsPage()
{
    auto* row = new QHBoxLayout(tsStats);
    row->setContentsMargins(0, 0, 0, 0);
    splUser = new QSplitter(Qt::Horizontal, tsStats);
    splUser->setObjectName(QStringLiteral("splUser"));
    splUser->setHandleWidth(3);
    row->addWidget(splUser);

    // The table and the calendar share the view area; the one in front is the view shown.
    auto* views = new ui::Overlay(splUser);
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
    sbStats->setStyleSheet(
        QStringLiteral("QScrollArea#sbStats, QWidget#Image1 { background: white; }"
                       "QScrollBar:vertical { width: 10px; }"));

    Image1 = new ui::PaintBox(nullptr);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedHeight(kEmptyHeight);
    Image1->setMinimumWidth(0);
    Image1->resize(595, kEmptyHeight);
    connect(Image1, &ui::PaintBox::paintRequested, this,
            [this](QPainter& canvas) { Image1Paint(canvas); });
    connect(Image1, &ui::PaintBox::clicked, this, [this] { Image1Click(); });
    sbStats->setWidget(Image1);

    // The "no data" panel stays centred over the top of the empty calendar.
    Panel3 = new ui::ColorPanel(Image1, QStringLiteral("Panel3"), Qt::white);
    Panel3->resize(425, 329);
    lbNoData = new QLabel(kNoStatistics, Panel3);
    lbNoData->setObjectName(QStringLiteral("lbNoData"));
    lbNoData->setWordWrap(true);
    lbNoData->setAlignment(Qt::AlignCenter);
    lbNoData->setFont(ui::tahoma(19));
    lbNoData->setGeometry(20, 90, 385, 80);
    cmConnect2 = ui::makeButton(Panel3, QStringLiteral("cmConnect2"), QStringLiteral("Подключить"),
                                QRect(137, 190, 151, 45));
    connect(Image1, &ui::PaintBox::resized, this,
            [this] { Panel3->move((Image1->width() - Panel3->width()) / 2, 60); });

    sbStats->raise();

    // The box's wheel, over the calendar, its panel and its scroll bar alike.
    auto* wheel = new CalendarWheel(sbStats, [this](bool down, bool& handled) {
        if (down)
            sbStatsMouseWheelDown(handled);
        else
            sbStatsMouseWheelUp(handled);
    });
    sbStats->viewport()->installEventFilter(wheel);
    sbStats->verticalScrollBar()->installEventFilter(wheel);

    splUser->addWidget(views);
    Frame21 = new TfrxStatTasks(splUser);
    splUser->addWidget(Frame21);
    splUser->setCollapsible(0, false);
    splUser->setCollapsible(1, false);
    splUser->setStretchFactor(0, 1);
    splUser->setStretchFactor(1, 0);

    connect(cmConnect2, &QPushButton::clicked, this, [this] { cmConnect2Click(); });
    connect(Frame21->rbStatCalendar, &QRadioButton::clicked, this,
            [this] { Frame21rbStatCalendarClick(); });
    connect(Frame21->rbStatTable, &QRadioButton::clicked, this,
            [this] { Frame21rbStatTableClick(); });
    connect(Frame21->cmStatLoad, &QPushButton::clicked, this,
            [this] { Frame21cmStatConnectClick(); });
    connect(Frame21->cmSaveStatToFile, &QPushButton::clicked, this,
            [this] { Frame21cmSaveStatToFileClick(); });
    connect(Frame21->cmExcelExport, &QPushButton::clicked, this,
            [this] { Frame21cmExcelExportClick(); });
    connect(Frame21->cbShowErrors, &QCheckBox::clicked, this,
            [this] { Frame21cbShowErrorsClick(); });
}

// ---- Views -----------------------------------------------------------------------------------

void TfrmMain::Frame21rbStatCalendarClick()
{
    sbStats->raise();
    lvStat->setEnabled(false);
    lvStat->hide();
}

void TfrmMain::Frame21rbStatTableClick()
{
    // The calendar stays behind the table with its drawing.
    lvStat->setEnabled(true);
    lvStat->show();
    lvStat->raise();
}

// ---- Load, save, export ----------------------------------------------------------------------

void TfrmMain::Frame21cmStatConnectClick()
{
    const TAppResult r = AppFunc->ReadStatPeriod(Frame21->cbxStatPeriod->currentIndex());
    if (!ReportResult(r))
        return;
    // Until FillStat at the end of the read: the table is being refilled.
    Frame21->cmSaveStatToFile->setEnabled(false);
    Frame21->cmExcelExport->setEnabled(false);
}

void TfrmMain::Frame21cmSaveStatToFileClick()
{
    SaveDsToFile(APP_DS_STATS, QStringLiteral("Сохранить таблицу статистики"),
                 AppFunc->CurrStatPeriod() + QStringLiteral(".csv"), kFileFields, kFileHeaders);
}

void TfrmMain::Frame21cmExcelExportClick()
{
    // The view and the marks chosen at the click; the statistics as they are when it runs.
    const bool calendar = Frame21->rbStatCalendar->isChecked();
    const bool table = Frame21->rbStatTable->isChecked();
    const bool showErrors = Frame21->cbShowErrors->isChecked();
    // Finding the desktop's spreadsheet application may take seconds: the export runs when
    // it is found (the model reads the answer, and refuses a table being read), and the
    // window goes on meanwhile.
    AppFunc->LookUpSpreadsheet(this, [this, calendar, table, showErrors](bool) {
        TAppResult r = APP_NO_ERR;
        if (calendar)
            r = AppFunc->CreateExcelCalendar(2, 1, showErrors);
        if (table)
            r = AppFunc->CreateExcelStatReport(withoutMonth(kFileFields),
                                               withoutMonth(kFileHeaders));
        ReportResult(r);
    });
}

// ---- Calendar --------------------------------------------------------------------------------

void TfrmMain::Image1Paint(QPainter& canvas)
{
    // Under the panel there is no period to show, at most part of a year being read.
    if (!Panel3->isHidden())
        return;
    // The calendar's texts are black until it sets colours of its own, whatever the theme.
    canvas.setPen(Qt::black);
    AppFunc->DrawCalendar(&canvas, kCalendarX, kCalendarY, Frame21->cbShowErrors->isChecked());
}

void TfrmMain::Image1Click()
{
    if (!Panel3->isHidden())
        return; // the empty calendar keeps its size under the panel
    // Drawn at once, at the height it needs now (rows may have come in since it was sized).
    const int h =
        AppFunc->DrawCalendar(nullptr, kCalendarX, kCalendarY, Frame21->cbShowErrors->isChecked());
    if (Image1->height() != h)
        Image1->setFixedHeight(h); // the scroll box takes its range from the paint box
    Image1->repaint();
}

void TfrmMain::Frame21cbShowErrorsClick()
{
    // Drawn at once with the new setting, as a click draws it.
    Image1Click();
}

// ---- Wheel -----------------------------------------------------------------------------------

void TfrmMain::sbStatsMouseWheelDown(bool& Handled)
{
    QScrollBar* bar = sbStats->verticalScrollBar();
    bar->setValue(bar->value() + kWheelPixels);
    Handled = true;
}

void TfrmMain::sbStatsMouseWheelUp(bool& Handled)
{
    QScrollBar* bar = sbStats->verticalScrollBar();
    bar->setValue(bar->value() - kWheelPixels);
    Handled = true;
}

// The window's own wheel scrolls the calendar only where it is the view shown.
void TfrmMain::FormMouseWheelDown(bool& Handled)
{
    if (pcUser->currentWidget()->objectName() == QLatin1String("tsStats")
        && Frame21->rbStatCalendar->isChecked())
        sbStatsMouseWheelDown(Handled);
}

void TfrmMain::FormMouseWheelUp(bool& Handled)
{
    if (pcUser->currentWidget()->objectName() == QLatin1String("tsStats")
        && Frame21->rbStatCalendar->isChecked())
        sbStatsMouseWheelUp(Handled);
}

void TfrmMain::ShowStatPanel(const QString& text, bool offerConnect)
{
    lbNoData->setText(text);
    cmConnect2->setVisible(offerConnect);
    Panel3->show();
    Image1->setFixedHeight(kEmptyHeight);
    sbStats->verticalScrollBar()->setValue(0);
    Image1->update(); // the height may not have changed: what was drawn goes all the same
    lvStat->clear();
    Frame21->cmSaveStatToFile->setEnabled(false);
    Frame21->cmExcelExport->setEnabled(false);
}

void TfrmMain::EmptyStatistics()
{
    Frame21->cbxStatPeriod->clear();
    ShowStatPanel(kNoStatistics, true);
}

// The end of a statistics read: the period read, or the panel saying it did not come.
void TfrmMain::ShowStatistics()
{
    if (!AppFunc->StatLoaded()) {
        // Connected all the same, the frame's period box and "Загрузить" load again. A read the
        // link's failure ended (the controller gone, its port not opened, its line never quiet)
        // leaves no connection to load with: the way back is to connect again.
        if (AppFunc->LinkFailed())
            ShowStatPanel(kNoStatistics, true);
        else
            ShowStatPanel(kLoadFailed, false);
        return;
    }
    const int h =
        AppFunc->DrawCalendar(nullptr, kCalendarX, kCalendarY, Frame21->cbShowErrors->isChecked());
    Image1->setFixedHeight(h); // the scroll area takes its range from the paint box
    Panel3->hide();
    // Another year may need the same height: nothing else would repaint.
    Image1->update();
    FillStat();
}

// ---- Table -----------------------------------------------------------------------------------

void TfrmMain::FillStat()
{
    lvStat->clear();
    lvStat->setEnabled(false);
    Frame21->cmSaveStatToFile->setEnabled(false);
    Frame21->cmExcelExport->setEnabled(false);
    const TAppResult r = AppFunc->FillStatistics(*lvStat);
    // A period without a single day: the empty table and calendar say it; there is nothing
    // to save or export, and no error to report.
    if (r == APP_ERR_DSNOTREADY)
        return;
    if (!ReportResult(r))
        return;
    lvStat->setEnabled(true);
    Frame21->cmSaveStatToFile->setEnabled(true);
    Frame21->cmExcelExport->setEnabled(true);
}
