#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QPainter;
class QStackedWidget;

namespace ui {

class TabStrip;

// A page control with its tabs in an owner-drawn strip on the left. Only a change the user
// asks for in the strip (click, wheel, keys) is put to currentChanging and may be refused; a
// page shown by code changes at once.
class PageControl : public QWidget {
    Q_OBJECT
public:
    PageControl(QWidget* parent, int tabHeight, int tabWidth);

    void addPage(QWidget* page);
    int count() const { return int(pages_.size()); }
    QWidget* widget(int index) const { return pages_.value(index); }
    int currentIndex() const;
    QWidget* currentWidget() const { return widget(currentIndex()); }
    void setCurrentWidget(QWidget* page);
    void setCurrentIndex(int index);

    // A hidden tab leaves its place in the strip empty; its page can still be shown by code.
    void setTabVisible(int index, bool visible);
    bool isTabVisible(int index) const { return visible_.value(index, false); }

    int tabHeight() const { return tabHeight_; } // the strip's width with tabs on the left
    int tabWidth() const { return tabWidth_; }   // each tab's height
    QRect tabRect(int index) const;
    int tabAt(const QPoint& pos) const; // -1 outside every visible tab
    QWidget* strip() const;

    // A change the user asked for: asks currentChanging first, then shows the page.
    void userSelect(int index);
    // The user's step to the next (+1) or previous (-1) visible tab.
    void userStep(int delta);

signals:
    void currentChanged(int index);
    // The user asks for another page; a receiver that clears allow keeps the page showing.
    // Delivered at once (a direct connection): the strip reads allow on return.
    void currentChanging(bool& allow);
    // Paints the strip over its background; emitted once per repaint with the selected tab.
    void tabPaintRequested(QPainter& canvas, int index, const QRect& rect, bool active);

private:
    int tabHeight_;
    int tabWidth_;
    TabStrip* strip_;
    QStackedWidget* stack_;
    QList<QWidget*> pages_;
    QList<bool> visible_;
};

} // namespace ui
