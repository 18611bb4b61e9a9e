#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStatusBar>
#include <QString>

#include <utility>

class QLineEdit;
namespace platform {
class ListView;
}
class QGroupBox;
class QPainter;
class QPushButton;
class QRadioButton;

// Small widgets that stand in for the form components Qt lacks.
namespace ui {

// Pixel-sized fonts: a high-DPI desktop or a QImage must not overflow the fixed layout.
QFont pixelFont(const QString& family, int pixelSize, bool bold = false);
QFont tahoma(int pixelSize, bool bold = false);

// The program's icon; empty while the picture is missing.
QIcon programIcon();

// Colours of the form resources.
inline const QColor kCream(255, 251, 240);
inline const QColor kButtonFace(240, 240, 240);

// A numbered set of same-sized pictures (a form's image list).
class ImageList : public QObject {
public:
    ImageList(QObject* parent, const QString& name, QSize size, const QStringList& files);
    QSize size() const { return size_; }
    int count() const { return int(icons_.size()); }
    QIcon icon(int index) const { return icons_.value(index); }
    const QList<QIcon>& icons() const { return icons_; }
    // Draws image index with its top-left corner at (x, y); a missing picture draws nothing.
    void draw(QPainter& canvas, int x, int y, int index) const;

private:
    QSize size_;
    QList<QIcon> icons_;
};

// Shows every character of a password field as ch (QLineEdit has no setter of its own).
void setPasswordCharacter(QLineEdit* edit, QChar ch);

// One panel of the status bar: its whole text, drawn elided in the middle (so that a path's
// file name shows) when the panel is too narrow, and then shown whole in a tooltip.
class StatusPanel : public QFrame {
public:
    explicit StatusPanel(QWidget* parent);
    QString text() const { return text_; }
    void setText(const QString& text);
    // Whether the text is wider than the panel shows.
    bool cut() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
    QString text_;
};

// A status bar with fixed-width text panels, addressed by index.
class StatusBar : public QStatusBar {
public:
    StatusBar(QWidget* parent, const QList<int>& widths, const QList<bool>& bevels);
    // The panel's whole text, however it is drawn.
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<StatusPanel*> panels_;
};

// A plain painting surface: the owner draws it and hears its clicks.
class PaintBox : public QWidget {
    Q_OBJECT
public:
    explicit PaintBox(QWidget* parent);

signals:
    // Paints the box (nothing else does); delivered at once, while the painter is active.
    void paintRequested(QPainter& canvas);
    // A left click released inside the box.
    void clicked();
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// Keeps every child widget at its own full size, one in front of the other (raise() brings
// one to the front): two views sharing one place.
class Overlay : public QWidget {
public:
    explicit Overlay(QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitChildren();
};

// A column of controls on the right of a page, 180 pixels wide, under a title.
QFrame* sidePanel(QWidget* page, const QString& name, const QString& title);
// A report list with its columns (caption, width), named for the tests.
platform::ListView* makeList(QWidget* parent, const QString& name,
                             const QList<std::pair<QString, int>>& columns);

// A name proposed from the controller's texts keeps only what can stand in a file name, so
// the proposal never points outside the folder the dialog shows.
QString safeFileName(const QString& name);

// A push button at a fixed place.
QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption,
                        QRect geometry);
// A radio button at a fixed place.
QRadioButton* makeRadio(QWidget* parent, const QString& name, const QString& caption,
                        QRect geometry);
// A group frame at a fixed place.
QGroupBox* makeGroup(QWidget* parent, const QString& name, const QString& caption, QRect geometry);

// A panel in a plain colour (form panels without a bevel).
class ColorPanel : public QFrame {
public:
    ColorPanel(QWidget* parent, const QString& name, const QColor& colour);
};

// A heading over a part of a page: a rounded cream band with a label on it.
class HeadingBand : public QWidget {
public:
    HeadingBand(QWidget* parent, const QString& shapeName, const QString& labelName,
                const QString& text);
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_;
};

// A label whose text is turned a quarter to the right (reads top to bottom); clickable.
class VerticalLabel : public QLabel {
    Q_OBJECT
public:
    VerticalLabel(QWidget* parent, const QString& name, const QString& text);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace ui
