#pragma once

#include <QAbstractScrollArea>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class QHeaderView;
class QStandardItemModel;
class QStyleOptionViewItem;

namespace platform {

class ListView;

// One row's content: what a fill adds, and what an owner-data callback supplies.
struct ListItem {
    int index = -1; // row index; the view sets it before asking an owner-data callback
    QString caption;
    QStringList subItems; // no sub-items and one empty sub-item are different rows
    int imageIndex = -1;  // into the list's small images; -1 for none
    int groupId = -1;     // a group of the list; -1 for none
};

// A handle on one row. It never dangles: once its row is gone (the list emptied or refilled,
// the list destroyed) valid() is false, reads give empty values and changes are ignored.
class ListRow {
public:
    ListRow() = default;

    bool valid() const;
    int index() const; // -1 when not valid
    ListView* view() const { return valid() ? view_.data() : nullptr; }

    QString caption() const;
    QStringList subItems() const;
    QString subItem(int i) const; // empty text when the row has no sub-item i
    int imageIndex() const;
    int groupId() const;
    bool selected() const;
    bool focused() const;

    // Changes to an existing row; false (and nothing done) when the handle is not valid or
    // the list is in owner-data mode, where the callback owns the content.
    bool setCaption(const QString& text);
    bool setSubItem(int i, const QString& text); // adds empty sub-items up to i when needed
    bool setImageIndex(int imageIndex);

    friend bool operator==(const ListRow& a, const ListRow& b)
    {
        return a.view_.data() == b.view_.data() && a.index_ == b.index_
               && a.generation_ == b.generation_;
    }

private:
    friend class ListView;
    ListRow(const ListView* view, int index, quint64 generation);

    QPointer<ListView> view_;
    int index_ = -1;
    quint64 generation_ = 0;
};

// A read-only report view with column captions, rows of a caption and sub-items, small
// images, and groups shown as bands above their rows. Always selects whole rows, one at a
// time; no editor ever opens in it.
//
// Groups are created once and found by their whole title; removing rows leaves them in place
// (only clearGroups() removes them). A group without rows is not shown, and each group is
// shown where its first row stands, with all its rows under it.
//
// A cell whose text is cut shows it whole in a tooltip.
//
// In owner-data mode the list holds only a row count and asks a callback for a row when it
// needs one (painting, a handle read, an export), so a long list costs nothing up front and
// nothing per row in memory. There a group band is shown wherever a row's group differs from
// the row before it: rows are not regrouped, since that would mean asking for every row.
class ListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using OwnerData = std::function<void(ListItem& item)>;

    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    // ---- Columns --------------------------------------------------------------------
    static constexpr int DefaultColumnWidth = 50;
    // A column is never narrower than its caption needs in the list's font: a width given
    // here that would cut the caption is widened (again whenever the font changes).
    int addColumn(const QString& caption, int width = DefaultColumnWidth);
    int columnCount() const;
    QString columnCaption(int column) const;
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    // The narrowest width of column that shows text whole in its cells.
    int widthToShow(int column, const QString& text) const;
    QHeaderView* header() const { return header_; }

    // ---- Look ---------------------------------------------------------------------------
    void setGridLines(bool on);
    bool gridLines() const { return gridLines_; }
    void setGroupView(bool on);
    bool groupView() const { return groupView_; }
    // On (the default) the selection is drawn only while the list has the focus.
    void setHideSelection(bool on);
    bool hideSelection() const { return hideSelection_; }
    void setSmallImages(const QList<QIcon>& images); // drawn 16 x 16 before the caption
    int rowHeight() const { return rowHeight_; }

    // ---- Rows ---------------------------------------------------------------------------
    ListRow addRow(const ListItem& item); // item mode; the item's index is ignored
    int rowCount() const;
    ListRow row(int index) const;   // not valid when out of range
    ListItem item(int index) const; // content in either mode; empty out of range
    // Removes every row (owner-data mode: the row count becomes 0); groups stay.
    void clear();

    // ---- Owner data ---------------------------------------------------------------------
    // Switches to owner-data mode (rows dropped, count 0). The callback fills in one row;
    // it may look up and add groups, but must not change the row count.
    void setOwnerData(OwnerData supply);
    bool ownerData() const { return bool(supply_); }
    void setRowCount(int count); // owner-data mode; every row is asked anew afterwards

    // ---- Groups -------------------------------------------------------------------------
    int addGroup(const QString& title);        // a new group; its identifier
    int findGroup(const QString& title) const; // the whole title, case included; -1
    bool hasGroup(int groupId) const;
    QString groupTitle(int groupId) const;
    int groupCount() const { return int(groups_.size()); }
    QStringList groupTitles() const; // in creation order
    void clearGroups();

    // ---- Selection and focus ------------------------------------------------------------
    ListRow selected() const;
    ListRow focusedRow() const;
    // Selects the row (a handle that is not valid: no row); reports it through selectItem.
    void setSelected(const ListRow& row);
    // Makes the row the focused one without selecting it.
    void setFocusedRow(const ListRow& row);
    // Scrolls so that at least part of the row is visible.
    void makeVisible(const ListRow& row);
    // The row's cells in viewport coordinates (its group band excluded); empty when not valid.
    QRect visualRect(const ListRow& row) const;
    ListRow rowAt(const QPoint& viewportPos) const;

signals:
    // A selection change gives one call for the row that lost the selection, then one for
    // the row that gained it.
    void selectItem(platform::ListRow row, bool selected);
    void doubleClicked();
    // Every row was removed (clear, a new row count): handles held so far are not valid.
    void cleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class ListRow;

    struct Group {
        int id;
        QString title;
    };
    struct CacheSlot {
        int index = -1;
        quint64 generation = 0;
        ListItem item;
    };

    bool validRow(int index, quint64 generation) const;
    const ListItem& fetch(int index) const;
    ListItem* editable(int index, quint64 generation);
    void rowsChanged(); // content or order changed: relayout and repaint later
    void scheduleLayout();
    void resetRows(); // every row gone: new generation, no selection or focus
    void ensureOrder() const;
    int rowOfLine(int line) const;
    int lineOfRow(int row) const;
    bool groupStarts(int line) const;
    int lineHeight(int line) const;
    int bandHeight() const;
    int totalWidth() const;
    int lineAtY(int y) const; // -1 below the last line
    int topLine() const;
    void updateMetrics();
    void updateGeometries();
    void doLayout() const;
    void moveTo(int row); // focus and select, scrolled into view
    void select(int row);
    void paintBand(QPainter& p, const QRect& rect, int groupId) const;
    // How a cell is drawn: painting, measuring and the tooltip of a cut text share it.
    QStyleOptionViewItem cellOption(const QString& text, int column, int imageIndex,
                                    const QRect& cell) const;
    int captionWidth(int column) const;
    void fitColumns();
    bool showCutText(const QPoint& viewportPos, const QPoint& globalPos);

    QHeaderView* header_ = nullptr;
    QStandardItemModel* headerModel_ = nullptr;
    QList<QIcon> images_;
    std::vector<int> widths_; // the width each column was given, before fitting its caption
    bool gridLines_ = false;
    bool groupView_ = false;
    bool hideSelection_ = true;
    int rowHeight_ = 18;

    std::vector<ListItem> rows_; // item mode
    OwnerData supply_;
    int ownerCount_ = 0;
    quint64 generation_ = 1;
    int selected_ = -1;
    int focused_ = -1;

    std::vector<Group> groups_;
    int nextGroupId_ = 0;

    // Display order of the rows (item mode with groups shown): rows of a group together,
    // groups in the order of their first rows. Built when first needed after a change.
    mutable std::vector<int> order_;
    mutable std::vector<int> lineOf_;
    mutable bool orderDirty_ = true;
    mutable bool layoutDirty_ = true;
    bool layoutPosted_ = false;

    // The rows last asked of the owner-data callback (Qt-style painting asks per cell).
    mutable std::array<CacheSlot, 64> cache_{};
    mutable ListItem empty_;
};

} // namespace platform
