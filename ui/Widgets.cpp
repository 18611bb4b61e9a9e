/*
 * Supplies small widget classes and factory functions for screens laid out at fixed pixel
 * positions. Fonts are sized in pixels, and Tahoma falls back to fonts of similar width. Controls
 * are created already parented, named and placed. StatusBar positions its StatusPanel children by
 * hand; each panel elides its text and shows the whole text as a tooltip. PaintBox forwards its
 * painter to whoever listens, and Overlay stacks its children at its full size. safeFileName
 * cleans proposed file names.
 */
#include "ui/Widgets.h"

#include "platform/ListView.h"

#include <QApplication>
#include <QChildEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QToolTip>

namespace ui {

QFont pixelFont(const QString& family, int pixelSize, bool bold)
{
    QFont f(family);
    // Pixel size ignores screen DPI, so text takes the same room as the fixed geometry expects.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QFont tahoma(int pixelSize, bool bold)
{
    // Without Tahoma, Liberation Sans comes closest to its widths (DejaVu Sans, fontconfig's
    // choice, is so much wider that tab captions and group titles would be cut).
    QFont f = pixelFont(QStringLiteral("Tahoma"), pixelSize, bold);
    // setFamilies replaces the single family with an ordered list; the first installed family
    // wins.
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    return f;
}

QIcon programIcon()
{
    const QString file = QStringLiteral(":/icons/tarvik.svg");
    // Missing from resources gives a null icon rather than a broken one.
    return QFile::exists(file) ? QIcon(file) : QIcon();
}

// ---- ImageList ----------------------------------------------------------------------------------

ImageList::ImageList(QObject* parent, const QString& name, QSize size, const QStringList& files)
    : QObject(parent), size_(size)
{
    setObjectName(name);
    // One entry per file, in order; a missing file still takes its slot as a null icon, so later
    // indexes keep their positions.
    for (const QString& f : files)
        icons_.append(QFile::exists(f) ? QIcon(f) : QIcon());
}

void ImageList::draw(QPainter& canvas, int x, int y, int index) const
{
    // Out-of-range indexes draw nothing.
    if (index < 0 || index >= icons_.size())
        return;
    // The icon is painted scaled into the list's fixed size at (x, y).
    icons_.at(index).paint(&canvas, QRect(QPoint(x, y), size_));
}

// ---- Password character -------------------------------------------------------------------------

namespace {

class PasswordCharStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of its base style, so a fresh instance of the current
    // application style is created for it.
    explicit PasswordCharStyle(QChar ch)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), ch_(ch)
    {
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Only the password-character hint is changed; every other hint goes to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return ch_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar ch_;
};

} // namespace

void setPasswordCharacter(QLineEdit* edit, QChar ch)
{
    auto* style = new PasswordCharStyle(ch);
    // QWidget::setStyle does not take ownership; parenting the style to the edit deletes it with
    // the edit.
    style->setParent(edit);
    edit->setStyle(style);
}

// ---- StatusBar ----------------------------------------------------------------------------------

StatusBar::StatusBar(QWidget* parent, const QList<int>& widths, const QList<bool>& bevels)
    : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    // The panels are placed here, not by the bar's layout, which keeps 3 of the 17 pixels
    // above them and would cut a transfer's name at its foot.
    for (qsizetype i = 0; i < widths.size(); ++i) {
        auto* panel = new StatusPanel(this);
        panel->setFixedWidth(widths.at(i));
        // bevels.value(i) yields false past the end of bevels, so a panel without a given bevel
        // gets no frame.
        panel->setFrameShape(bevels.value(i) ? QFrame::Panel : QFrame::NoFrame);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFont(tahoma(11)); // a status bar's text, smaller than the window's
        panels_.append(panel);
    }
}

void StatusBar::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    int x = 0;
    for (StatusPanel* panel : std::as_const(panels_)) {
        // Panels are laid left to right with 2-pixel gaps: widths [100, 200] put them at x = 0 and
        // x = 102, each from y = 1 to the bar's bottom.
        panel->setGeometry(x, 1, panel->width(), height() - 1);
        x += panel->width() + 2;
    }
}

QString StatusBar::panelText(int index) const
{
    // An out-of-range index yields an empty string, and setPanelText ignores it.
    return index >= 0 && index < panels_.size() ? panels_.at(index)->text() : QString();
}

void StatusBar::setPanelText(int index, const QString& text)
{
    if (index >= 0 && index < panels_.size())
        panels_.at(index)->setText(text);
}

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent) {}

void StatusPanel::setText(const QString& text)
{
    // Setting the same text again skips the repaint.
    if (text == text_)
        return;
    text_ = text;
    update();
}

// Where a label with this frame would draw its text: inside the frame, half an "x" in.
QRect StatusPanel::textRect() const
{
    // Only a framed panel is indented: if an x is 6 pixels wide, the text starts 3 pixels inside
    // each side.
    const int indent = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return contentsRect().adjusted(indent, 0, -indent, 0);
}

bool StatusPanel::cut() const
{
    // Compares the full text width with the drawable width, the same rectangle paintEvent elides
    // into.
    return fontMetrics().horizontalAdvance(text_) > textRect().width();
}

bool StatusPanel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        if (cut()) {
            // The tooltip shows the whole text only when the panel is cutting it; otherwise any
            // open tooltip is closed. The event counts as handled either way.
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text_, this, rect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QFrame::event(event);
}

void StatusPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event); // the bevel
    QPainter p(this);
    const QRect r = textRect();
    // Middle elision keeps both the start and the end, such as a path's file name.
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideMiddle, r.width());
    style()->drawItemText(&p, r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                          isEnabled(), shown, foregroundRole());
}

// ---- PaintBox -----------------------------------------------------------------------------------

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {}

void PaintBox::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    // The painter lives only during this call, so listeners must run directly, within the emit.
    emit paintRequested(canvas);
}

void PaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the box, so dragging out before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void PaintBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

// ---- Overlay ------------------------------------------------------------------------------------

Overlay::Overlay(QWidget* parent) : QWidget(parent) {}

bool Overlay::event(QEvent* event)
{
    // The base handling runs first. Children are refitted when added and again when polished, so a
    // geometry a child sets for itself in between is overridden.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        fitChildren();
    return handled;
}

void Overlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitChildren();
}

void Overlay::fitChildren()
{
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            w->setGeometry(rect());
}

// ---- Side panels and buttons --------------------------------------------------------------------

QFrame* sidePanel(QWidget* page, const QString& name, const QString& title)
{
    auto* panel = new QFrame(page);
    panel->setObjectName(name);
    // The caption is 164 wide, 8 pixels in from each side of the 180-pixel panel.
    panel->setFixedWidth(180);
    auto* caption = new QLabel(title, panel);
    caption->setFont(tahoma(19));
    caption->setWordWrap(true);
    // Plain text keeps a title from being read as rich text.
    caption->setTextFormat(Qt::PlainText);
    caption->setGeometry(8, 6, 164, 50);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return panel;
}

platform::ListView* makeList(QWidget* parent, const QString& name,
                             const QList<std::pair<QString, int>>& columns)
{
    auto* lv = new platform::ListView(parent);
    lv->setObjectName(name);
    // Columns are added in list order with their given widths.
    for (const auto& [caption, width] : columns)
        lv->addColumn(caption, width);
    return lv;
}

QString safeFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    // Not the folder shown, its parent or a home folder; and never a hidden file with
    // nothing before its extension.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.fill(QLatin1Char('_'));
    else if (out.startsWith(QLatin1Char('~')))
        out[0] = QLatin1Char('_');
    else if (out.lastIndexOf(QLatin1Char('.')) == 0)
        out.prepend(QLatin1Char('_'));
    // Only one branch applies, after '/' and control characters became '_': '..' becomes '__',
    // '~notes' becomes '_notes' and '.cfg' becomes '_.cfg'. 'a.b' is unchanged because its only
    // dot is not first.
    return out;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption,
                        QRect geometry)
{
    // Each factory parents the widget, so the parent owns and deletes it.
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

QRadioButton* makeRadio(QWidget* parent, const QString& name, const QString& caption,
                        QRect geometry)
{
    auto* b = new QRadioButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

QGroupBox* makeGroup(QWidget* parent, const QString& name, const QString& caption, QRect geometry)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    g->setGeometry(geometry);
    return g;
}

// ---- ColorPanel ---------------------------------------------------------------------------------

ColorPanel::ColorPanel(QWidget* parent, const QString& name, const QColor& colour) : QFrame(parent)
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    // Without autofill the Window colour set below would not be painted.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

// ---- HeadingBand --------------------------------------------------------------------------------

HeadingBand::HeadingBand(QWidget* parent, const QString& shapeName, const QString& labelName,
                         const QString& text)
    : QWidget(parent), label_(new QLabel(text, this))
{
    setObjectName(shapeName);
    label_->setObjectName(labelName);
    label_->setFont(tahoma(16, true));
    label_->setTextFormat(Qt::PlainText);
    setFixedHeight(28);
}

void HeadingBand::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(214, 200, 160));
    p.setBrush(kCream);
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the rounded outline is not
    // clipped at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void HeadingBand::resizeEvent(QResizeEvent*)
{
    // The label is inset 12 pixels on each side and spans the band's full height.
    label_->setGeometry(12, 0, width() - 24, height());
}

// ---- VerticalLabel ------------------------------------------------------------------------------

VerticalLabel::VerticalLabel(QWidget* parent, const QString& name, const QString& text)
    : QLabel(text, parent)
{
    setObjectName(name);
    // paintEvent draws only the text, so autofill supplies the background.
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
}

void VerticalLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // Turned a quarter to the right: the text runs from the top edge downwards.
    p.translate(width(), 0);
    p.rotate(90);
    const QFontMetrics fm(font());
    p.drawText(QRect(0, 0, height(), width()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void VerticalLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Any left-button release delivered to the label emits clicked, wherever it lands.
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

} // namespace ui
