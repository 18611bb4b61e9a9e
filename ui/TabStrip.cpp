/*
 * PageControl puts an owner-drawn TabStrip beside a QStackedWidget, and pages_ and visible_ are
 * parallel lists in the stack's order. The strip turns clicks, wheel turns and keys into
 * userSelect or userStep, which emit currentChanging before switching. setCurrentIndex and
 * setCurrentWidget switch directly. The stack's currentChanged, from either path, repaints the
 * strip and is emitted again by the control.
 */
#include "ui/TabStrip.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QWheelEvent>

namespace ui {

// The strip: one tab height wide, plus the two pixels by which the selected tab reaches into
// the page's edge.
class TabStrip : public QWidget {
public:
    explicit TabStrip(PageControl* owner) : QWidget(owner), owner_(owner)
    {
        setObjectName(QStringLiteral("pcUserTabs"));
        setFixedWidth(owner->tabHeight() + 2);
        // StrongFocus lets the strip take focus from a click or Tab, so arrow keys reach
        // keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter canvas(this);
        canvas.fillRect(rect(), palette().color(QPalette::Window));
        const int active = owner_->currentIndex();
        // currentIndex is -1 with no pages, and then only the background is painted; otherwise
        // only the active tab is requested.
        if (active >= 0)
            emit owner_->tabPaintRequested(canvas, active, owner_->tabRect(active), true);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int index = owner_->tabAt(event->position().toPoint());
        if (index >= 0 && index != owner_->currentIndex())
            owner_->userSelect(index);
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // One notch, one tab; finer deltas add up to a notch.
        wheelRest_ += event->angleDelta().y();
        // A positive delta means previous tabs. Three deltas of 40 reach 120 and make one step
        // back; any remainder carries over to later events.
        while (wheelRest_ >= 120) {
            wheelRest_ -= 120;
            owner_->userStep(-1);
        }
        while (wheelRest_ <= -120) {
            wheelRest_ += 120;
            owner_->userStep(+1);
        }
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left: owner_->userStep(-1); break;
        case Qt::Key_Down:
        case Qt::Key_Right: owner_->userStep(+1); break;
        // A count-sized step moves as far as it can. With 5 tabs and tab 3 current, Home steps -5
        // and stops at the first visible tab.
        case Qt::Key_Home: owner_->userStep(-owner_->count()); break;
        case Qt::Key_End: owner_->userStep(owner_->count()); break;
        default: QWidget::keyPressEvent(event); return;
        }
        event->accept();
    }

private:
    PageControl* owner_;
    int wheelRest_ = 0;
};

PageControl::PageControl(QWidget* parent, int tabHeight, int tabWidth)
    : QWidget(parent), tabHeight_(tabHeight), tabWidth_(tabWidth)
{
    strip_ = new TabStrip(this);
    stack_ = new QStackedWidget(this);
    stack_->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(strip_);
    row->addWidget(stack_, 1);
    connect(stack_, &QStackedWidget::currentChanged, this, [this](int index) {
        strip_->update();
        emit currentChanged(index);
    });
}

void PageControl::addPage(QWidget* page)
{
    pages_.append(page);
    // New pages start with a visible tab.
    visible_.append(true);
    stack_->addWidget(page);
    strip_->update();
}

int PageControl::currentIndex() const
{
    return int(pages_.indexOf(stack_->currentWidget()));
}

void PageControl::setCurrentWidget(QWidget* page)
{
    if (pages_.contains(page))
        stack_->setCurrentWidget(page);
}

void PageControl::setCurrentIndex(int index)
{
    // widget() returns null out of range, and setCurrentWidget ignores any widget not among the
    // pages.
    setCurrentWidget(widget(index));
}

void PageControl::setTabVisible(int index, bool visible)
{
    if (index < 0 || index >= visible_.size())
        return;
    visible_[index] = visible;
    strip_->update();
}

QRect PageControl::tabRect(int index) const
{
    // Tabs stack downward, tabWidth_ tall each: with tabWidth 40, tab 2 spans y 80 to 119.
    return QRect(0, index * tabWidth_, tabHeight_, tabWidth_);
}

int PageControl::tabAt(const QPoint& pos) const
{
    if (pos.x() < 0 || pos.x() >= tabHeight_ || pos.y() < 0)
        return -1;
    // Integer division picks the tab: y 85 with tabWidth 40 gives 2. A hidden tab or a row past
    // the last tab gives -1.
    const int index = pos.y() / tabWidth_;
    return index < count() && isTabVisible(index) ? index : -1;
}

QWidget* PageControl::strip() const
{
    return strip_;
}

void PageControl::userSelect(int index)
{
    if (index < 0 || index >= count() || !isTabVisible(index) || index == currentIndex())
        return;
    bool allow = true;
    emit currentChanging(allow);
    // If a receiver refused, the current page stays and nothing is repainted.
    if (allow)
        setCurrentIndex(index);
}

void PageControl::userStep(int delta)
{
    // The nearest visible tab in that direction, at most |delta| visible tabs away.
    int index = currentIndex();
    int target = index;
    const int step = delta < 0 ? -1 : 1;
    // With tab 2 hidden, tab 1 current and delta +1, the hidden tab is skipped and the target is
    // 3. Past the last visible tab, the loop breaks and the target stays unchanged.
    for (int left = delta < 0 ? -delta : delta; left > 0; --left) {
        int next = target + step;
        while (next >= 0 && next < count() && !isTabVisible(next))
            next += step;
        if (next < 0 || next >= count())
            break;
        target = next;
    }
    if (target != index)
        userSelect(target);
}

} // namespace ui
