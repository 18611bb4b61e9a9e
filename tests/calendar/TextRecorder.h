/*
 * A QPainter begun on RecordingDevice works through the device's single RecordingEngine: pen
 * changes reach updateState before the texts they colour, so each drawTextItem stores the colour
 * in force when it was drawn. Pixmaps, polygons, paths and rectangles are accepted and dropped,
 * and the device's metrics give the painter a fixed 1000 by 20000 pixel surface at 96 dpi.
 */
#pragma once

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <vector>

// A paint device that keeps every text drawn on it (with its baseline position, font and
// colour) and every ellipse, so tests read what the calendar wrote, not its pixels.
namespace calendartest {

struct DrawnText {
    QString text;
    QPointF baseline;
    QFont font;
    QColor colour;
    // The top-left corner the text was placed by, and its right edge.
    double left() const { return baseline.x(); }
    // The ascent and advance are measured with the recorded font, so top and right follow that
    // font's metrics on the machine running the test; tests compare them with a tolerance of a
    // pixel or less.
    double top() const { return baseline.y() - QFontMetricsF(font).ascent(); }
    double right() const { return baseline.x() + QFontMetricsF(font).horizontalAdvance(text); }
};

class RecordingEngine : public QPaintEngine {
public:
    // Claiming every feature keeps the painter from emulating texts or ellipses as paths, which
    // drawPath would drop.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        // Only the pen is kept; the font comes with each text item itself.
        if (state.state() & QPaintEngine::DirtyPen)
            pen_ = state.pen();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawEllipse(const QRectF& r) override { ellipses.push_back(r); }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        texts.push_back({item.text(), p, item.font(), pen_.color()});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<DrawnText> texts;
    std::vector<QRectF> ellipses;

private:
    QPen pen_;
};

class RecordingDevice : public QPaintDevice {
public:
    // The same engine serves every painter opened on the device, so texts pile up across
    // recordings until a test clears them.
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 1000;
        case PdmHeight: return 20000;
        case PdmWidthMM: return 264;
        case PdmHeightMM: return 5292;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }
};

} // namespace calendartest
