/*
 * Builds a fixed-geometry task frame for statistics: a hatched strip on the left holds a collapse
 * button and a vertical caption, and a grey face panel holds the view choice, the period loader,
 * the file buttons and a painted legend. The constructor places every child at fixed coordinates.
 * resizeEvent refits the face and caption to the current size, then lets FrameResize record the
 * width as the one to return to. SwitchWidth toggles between 25 pixels and that recorded width,
 * asking the parent splitter to hand the difference to the neighbouring pane.
 */
#include "ui/Unit2.h"

#include "ui/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>

namespace {

// The face starts this far from the left edge, so the hatch stays visible beside it.
constexpr int kStripWidth = 23; // the hatched strip with the collapse button and label
constexpr int kMargin = 3;
// At this width 25 - 23 - 3 leaves no room for the face, so only the strip is shown.
constexpr int kCollapsedWidth = 25; // the strip alone: the frame is never narrower

} // namespace

TfrxStatTasks::TfrxStatTasks(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Frame21"));
    setFrameShape(QFrame::NoFrame);
    // The minimum width keeps a splitter or layout from squeezing the frame below the strip.
    setMinimumWidth(kCollapsedWidth);
    // Same as sizeHint and the default TargetWid, so the first expand returns to 269.
    resize(269, 500);

    cmHideShow = ui::makeButton(this, QStringLiteral("cmHideShow"), QStringLiteral(">"),
                                QRect(2, 3, 21, 22));
    lbHideShow =
        new ui::VerticalLabel(this, QStringLiteral("lbHideShow"), QStringLiteral("   Задачи"));
    lbHideShow->setFont(ui::tahoma(16));
    // Starts at y = 25, just under the button (3 + 22), and runs to the bottom; resizeEvent
    // repeats this for later heights.
    lbHideShow->setGeometry(3, 25, 18, height() - 25);

    // The face: everything right of the strip, within a 3-pixel margin.
    pnlFace = new ui::ColorPanel(this, QStringLiteral("pnlFace"), ui::kButtonFace);
    // The face gets no geometry here; resizeEvent sets it.
    QWidget* f = pnlFace;

    lbTitle = new QLabel(QStringLiteral("Статистика"), f);
    lbTitle->setObjectName(QStringLiteral("lbStatTitle"));
    lbTitle->setFont(ui::tahoma(19));
    lbTitle->setGeometry(8, 6, 220, 26);

    rgStatView = ui::makeGroup(f, QStringLiteral("rgStatView"), QStringLiteral(" Вид отчета "),
                               QRect(6, 38, 231, 50));
    // The two choices lie over the frame as its siblings, one exclusive pair.
    rbStatCalendar = ui::makeRadio(f, QStringLiteral("rbStatCalendar"), QStringLiteral("Календарь"),
                                   QRect(16, 60, 100, 20));
    // Qt radio buttons are auto-exclusive among siblings with the same parent, so these two share
    // f rather than the group box drawn beneath them.
    rbStatCalendar->setChecked(true);
    rbStatTable = ui::makeRadio(f, QStringLiteral("rbStatTable"), QStringLiteral("Таблица"),
                                QRect(126, 60, 100, 20));

    gbLoad =
        ui::makeGroup(f, QStringLiteral("gbStatLoad"),
                      QStringLiteral(" Загрузка данных из контроллера "), QRect(6, 96, 231, 88));
    // Children of a group box are placed in the group's own coordinates, not the face's.
    auto* period = new QLabel(QStringLiteral("Период"), gbLoad);
    period->setGeometry(10, 26, 60, 20);
    cbxStatPeriod = new QComboBox(gbLoad);
    cbxStatPeriod->setObjectName(QStringLiteral("cbxStatPeriod"));
    cbxStatPeriod->setGeometry(70, 24, 150, 22);
    cmStatLoad = ui::makeButton(gbLoad, QStringLiteral("cmStatLoad"), QStringLiteral("Загрузить"),
                                QRect(70, 54, 150, 25));

    gbFile = ui::makeGroup(f, QStringLiteral("gbStatFile"), QStringLiteral(" Загрузка из файла "),
                           QRect(6, 192, 231, 88));
    cmSaveStatToFile = ui::makeButton(gbFile, QStringLiteral("cmSaveStatToFile"),
                                      QStringLiteral("Сохранить в файл"), QRect(10, 22, 210, 25));
    // Both file buttons start disabled.
    cmSaveStatToFile->setEnabled(false);
    cmExcelExport = ui::makeButton(gbFile, QStringLiteral("cmExcelExport"),
                                   QStringLiteral("Экспорт в MS Excel"), QRect(10, 54, 210, 25));
    cmExcelExport->setEnabled(false);

    gbLegend = ui::makeGroup(f, QStringLiteral("gbStatLegend"),
                             QStringLiteral(" Пояснение календаря "), QRect(6, 288, 231, 172));
    pbLegend = new ui::PaintBox(gbLegend);
    pbLegend->setObjectName(QStringLiteral("pbLegend"));
    pbLegend->setGeometry(8, 22, 215, 112);
    // The box paints nothing itself; every frame of the legend comes from DrawLegend through this
    // connection.
    connect(pbLegend, &ui::PaintBox::paintRequested, this,
            [this](QPainter& canvas) { DrawLegend(canvas); });
    cbShowErrors = new QCheckBox(QStringLiteral("Показывать ошибки"), gbLegend);
    cbShowErrors->setObjectName(QStringLiteral("cbShowErrors"));
    cbShowErrors->setGeometry(10, 142, 210, 20);

    // The button and the caption both route to SwitchWidth, so either one toggles.
    connect(cmHideShow, &QPushButton::clicked, this, [this] { cmHideShowClick(); });
    connect(lbHideShow, &ui::VerticalLabel::clicked, this, [this] { lbHideShowClick(); });
}

void TfrxStatTasks::paintEvent(QPaintEvent*)
{
    // Cream under a diagonal hatch: it shows in the strip left of the face.
    QPainter p(this);
    p.fillRect(rect(), ui::kCream);
    // BDiagPattern draws only the lines, so the cream filled just before shows between them.
    p.fillRect(rect(), QBrush(QColor(150, 180, 225), Qt::BDiagPattern));
}

void TfrxStatTasks::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // For a 269 x 500 frame the face is placed at (23, 3) and sized 243 x 494.
    pnlFace->setGeometry(kStripWidth, kMargin, width() - kStripWidth - kMargin,
                         height() - 2 * kMargin);
    lbHideShow->setGeometry(3, 25, 18, height() - 25);
    // Runs after the children are refitted, so the recorded width is the one just applied.
    FrameResize();
}

void TfrxStatTasks::DrawLegend(QPainter& canvas)
{
    // One calendar cell, explained: what each corner and line of a day shows.
    canvas.setRenderHint(QPainter::Antialiasing);
    // The cell fills the whole paint box (215 x 112 as placed in the constructor).
    const QRect cell(0, 0, pbLegend->width(), pbLegend->height());
    canvas.fillRect(cell, QColor(191, 217, 255));
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(Qt::red);
    canvas.drawEllipse(QRect(4, 4, 12, 12));

    canvas.setPen(Qt::red);
    canvas.setFont(ui::tahoma(11));
    canvas.drawText(QRect(20, 3, 120, 14), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Ошибка в данных"));
    canvas.setPen(palette().color(QPalette::WindowText));
    canvas.setFont(ui::tahoma(13));
    // Right-aligned in a rectangle ending 4 pixels before the right edge: 215 - 64 = 151, through
    // 211.
    canvas.drawText(QRect(cell.width() - 64, 2, 60, 16), Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("Число"));

    canvas.setFont(ui::tahoma(16));
    // The three lines sit at y = 26, 53 and 80, each 24 high, so the last ends at 104, inside 112.
    const QRect line(6, 26, cell.width() - 8, 24);
    canvas.setPen(palette().color(QPalette::WindowText));
    canvas.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Рабочий настрел"));
    canvas.setPen(Qt::red);
    canvas.drawText(line.translated(0, 27), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Потраченные выстрелы"));
    canvas.setPen(QColor(0, 128, 0));
    canvas.drawText(line.translated(0, 54), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Наработка в часах"));
}

// ---- Collapse --------------------------------------------------------------------------------

void TfrxStatTasks::FrameResize()
{
    // Narrower than the strip it never gets: its minimum width holds it at 25, against the
    // splitter too, and the caption stays as it was.
    if (width() > kCollapsedWidth) {
        // The width to return to: the last the user gave it, by the splitter or the button.
        TargetWid = quint16(qMin(width(), 0xFFFF));
        // The caption changes only when it differs, which avoids a needless repaint on every
        // resize.
        if (cmHideShow->text() != QLatin1String(">"))
            cmHideShow->setText(QStringLiteral(">"));
    }
}

void TfrxStatTasks::cmHideShowClick()
{
    SwitchWidth();
}

void TfrxStatTasks::lbHideShowClick()
{
    SwitchWidth();
}

void TfrxStatTasks::SwitchWidth()
{
    // The minimum width holds the frame at 25 when collapsed, so a width of at most 25 means
    // collapsed; TargetWid still holds the last wider width, because FrameResize ignores 25.
    if (width() <= kCollapsedWidth) {
        setFrameWidth(TargetWid);
        cmHideShow->setText(QStringLiteral(">"));
    } else {
        setFrameWidth(kCollapsedWidth);
        cmHideShow->setText(QStringLiteral("<"));
    }
}

void TfrxStatTasks::setFrameWidth(int w)
{
    // The splitter owns the width: the page's views take what the frame gives up or gets.
    auto* splitter = qobject_cast<QSplitter*>(parentWidget());
    // Without a splitter parent the frame is resized directly.
    if (!splitter) {
        resize(w, height());
        return;
    }
    QList<int> sizes = splitter->sizes();
    const int own = splitter->indexOf(this);
    // Without the frame in the splitter, or without a second pane, nothing changes.
    if (own < 0 || sizes.size() < 2)
        return;
    // The neighbour is the preceding pane, or the next one when the frame is first.
    const int other = own == 0 ? 1 : own - 1;
    // With sizes [700, 300], the frame at index 1 and w = 25, the other pane gets 700 + 300 - 25 =
    // 975, so the total stays 1000. It is clamped at 0 if w exceeds both panes together.
    sizes[other] = qMax(0, sizes[other] + sizes[own] - w);
    sizes[own] = w;
    splitter->setSizes(sizes);
}
