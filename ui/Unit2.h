#pragma once

#include <QFrame>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace ui {
class PaintBox;
class VerticalLabel;
} // namespace ui

// The statistics task frame on the right of the statistics page: view choice, period load,
// file save and workbook export, and the calendar's legend. It collapses to a 25-pixel strip.
class TfrxStatTasks : public QFrame {
    Q_OBJECT
public:
    explicit TfrxStatTasks(QWidget* parent);

    QPushButton* cmHideShow = nullptr;
    ui::VerticalLabel* lbHideShow = nullptr;
    QFrame* pnlFace = nullptr;
    QLabel* lbTitle = nullptr;
    QGroupBox* rgStatView = nullptr;
    QRadioButton* rbStatCalendar = nullptr;
    QRadioButton* rbStatTable = nullptr;
    QGroupBox* gbLoad = nullptr;
    QComboBox* cbxStatPeriod = nullptr;
    QPushButton* cmStatLoad = nullptr;
    QGroupBox* gbFile = nullptr;
    QPushButton* cmSaveStatToFile = nullptr;
    QPushButton* cmExcelExport = nullptr;
    QGroupBox* gbLegend = nullptr;
    ui::PaintBox* pbLegend = nullptr;
    QCheckBox* cbShowErrors = nullptr;

    // The frame's last width above 25 pixels, to which it returns when expanded.
    quint16 TargetWid = 269;

    QSize sizeHint() const override { return QSize(269, 500); }

    void FrameResize();
    void cmHideShowClick();
    void lbHideShowClick();
    void SwitchWidth();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawLegend(QPainter& canvas);
    // Gives the frame this width through the page's splitter.
    void setFrameWidth(int w);
};
