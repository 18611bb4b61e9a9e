#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

#include <functional>

class QPainter;
class QStackedWidget;

namespace ui {

class TTabStrip;

// A page control with its tabs in an owner-drawn strip on the left. Only a change the user
// asks for in the strip (click, wheel, keys) is put to OnChanging and may be refused; a page
// shown by code changes at once.
class TPageControl : public QWidget {
    Q_OBJECT
public:
    TPageControl(QWidget* parent, int tabHeight, int tabWidth);

    void addPage(QWidget* page);
    int PageCount() const { return int(pages_.size()); }
    QWidget* Page(int index) const { return pages_.value(index); }
    int ActivePageIndex() const;
    QWidget* ActivePage() const { return Page(ActivePageIndex()); }
    void setActivePage(QWidget* page);
    void setActivePageIndex(int index);

    // A hidden tab leaves its place in the strip empty; its page can still be shown by code.
    void setTabVisible(int index, bool visible);
    bool TabVisible(int index) const { return visible_.value(index, false); }

    int TabHeight() const { return tabHeight_; } // the strip's width with tabs on the left
    int TabWidth() const { return tabWidth_; }   // each tab's height
    QRect tabRect(int index) const;
    int tabAt(const QPoint& pos) const; // -1 outside every visible tab
    QWidget* strip() const;

    // A change the user asked for: asks OnChanging first, then shows the page.
    void userSelect(int index);
    // The user's step to the next (+1) or previous (-1) visible tab.
    void userStep(int delta);

    std::function<void(bool& AllowChange)> OnChanging;
    // Draws the strip; called once per repaint with the selected tab.
    std::function<void(QPainter& canvas, int TabIndex, const QRect& Rect, bool Active)> OnDrawTab;

signals:
    void currentChanged(int index);

private:
    int tabHeight_;
    int tabWidth_;
    TTabStrip* strip_;
    QStackedWidget* stack_;
    QList<QWidget*> pages_;
    QList<bool> visible_;
};

} // namespace ui
