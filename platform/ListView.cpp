/*
 * A list widget painted on a scroll area's viewport, with a header whose model only carries column
 * captions. Rows are either held in a vector or, in owner-data mode, produced on demand by a
 * supply callback through a small cache keyed by index and generation. ListRow handles keep the
 * generation they were made in, and resetRows bumps it, so every older handle and cache slot goes
 * stale at once. Row changes only mark the line order and the layout dirty; a queued call, or the
 * next paint, rebuilds the group order and the scroll ranges. Painting, hit tests and keys all
 * work in lines (display positions) and map them to rows through rowOfLine and lineOfRow.
 */
#include "platform/ListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace platform {

namespace {
// Side of each image in the first column; once the list has images, a row is at least this plus 2
// high.
constexpr int ImageSize = 16;
// Pen for a group band's title; BandLine is the rule drawn after the title.
const QColor BandText(0x1e, 0x3c, 0x8c);
const QColor BandLine(0xb4, 0xc8, 0xe6);
} // namespace

// ---- ListRow ------------------------------------------------------------------------------

ListRow::ListRow(const ListView* view, int index, quint64 generation)
    : view_(const_cast<ListView*>(view)), index_(index), generation_(generation)
{
}

bool ListRow::valid() const
{
    // A handle is live only while its view exists, its generation is the view's current one and
    // its index is in range: a handle made at generation 3 is dead after clear() moves to 4, even
    // though its index may still be in range.
    return view_ && view_->validRow(index_, generation_);
}

int ListRow::index() const
{
    // A stale handle reports -1 rather than an index that may now name another row.
    return valid() ? index_ : -1;
}

QString ListRow::caption() const
{
    // In owner-data mode fetch may run the supply callback to produce the row.
    return valid() ? view_->fetch(index_).caption : QString();
}

QStringList ListRow::subItems() const
{
    return valid() ? view_->fetch(index_).subItems : QStringList();
}

QString ListRow::subItem(int i) const
{
    // QStringList::value gives a null text for a sub-item the row does not have.
    return valid() ? view_->fetch(index_).subItems.value(i) : QString();
}

int ListRow::imageIndex() const
{
    return valid() ? view_->fetch(index_).imageIndex : -1;
}

int ListRow::groupId() const
{
    return valid() ? view_->fetch(index_).groupId : -1;
}

bool ListRow::selected() const
{
    // selected_ holds a row index, not a line, so group ordering does not affect this test.
    return valid() && view_->selected_ == index_;
}

bool ListRow::focused() const
{
    return valid() && view_->focused_ == index_;
}

bool ListRow::setCaption(const QString& text)
{
    // editable refuses owner-data rows and stale handles, so writes only reach rows the view owns.
    ListItem* item = view_ ? view_->editable(index_, generation_) : nullptr;
    if (!item)
        return false;
    item->caption = text;
    view_->viewport()->update();
    return true;
}

bool ListRow::setSubItem(int i, const QString& text)
{
    ListItem* item = view_ ? view_->editable(index_, generation_) : nullptr;
    if (!item || i < 0)
        return false;
    // Pads with empty texts up to the index: setSubItem(3, t) on a row with one sub-item appends
    // three, then sets the last.
    while (item->subItems.size() <= i)
        item->subItems.append(QString());
    item->subItems[i] = text;
    view_->viewport()->update();
    return true;
}

bool ListRow::setImageIndex(int imageIndex)
{
    ListItem* item = view_ ? view_->editable(index_, generation_) : nullptr;
    if (!item)
        return false;
    item->imageIndex = imageIndex;
    view_->viewport()->update();
    return true;
}

// ---- ListView -----------------------------------------------------------------------------

ListView::ListView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The header model has no rows; it only stores one caption per column.
    headerModel_ = new QStandardItemModel(0, 0, this);
    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setModel(headerModel_);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_->setMinimumSectionSize(0);
    header_->setFocusPolicy(Qt::NoFocus);
    // A resized section changes totalWidth, so the horizontal scroll range must be recomputed.
    connect(header_, &QHeaderView::sectionResized, this, [this] { scheduleLayout(); });

    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Sets the row height and places the header before the first layout.
    updateMetrics();
}

ListView::~ListView() = default;

// Columns

int ListView::addColumn(const QString& caption, int width)
{
    // The requested width is kept in widths_ while the section gets at least the caption's width:
    // width 10 with a caption needing 60 gives a 60-wide section, and fitColumns can still
    // recompute from 10 after a font change.
    const int column = headerModel_->columnCount();
    headerModel_->setColumnCount(column + 1);
    headerModel_->setHeaderData(column, Qt::Horizontal, caption);
    widths_.push_back(width);
    header_->resizeSection(column, std::max(width, captionWidth(column)));
    updateGeometries();
    return column;
}

int ListView::columnCount() const
{
    return headerModel_->columnCount();
}

QString ListView::columnCaption(int column) const
{
    return headerModel_->headerData(column, Qt::Horizontal).toString();
}

int ListView::columnWidth(int column) const
{
    return header_->sectionSize(column);
}

void ListView::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= columnCount())
        return;
    // Ignores columns that do not exist, so widths_ is never indexed out of range.
    widths_[size_t(column)] = width;
    header_->resizeSection(column, std::max(width, captionWidth(column)));
}

// The section's size as the header's style computes it for the caption, in the list's font
// (the header paints with it; the header's own size hint would measure it bold).
int ListView::captionWidth(int column) const
{
    QStyleOptionHeader opt;
    opt.initFrom(header_);
    opt.fontMetrics = fontMetrics();
    opt.orientation = Qt::Horizontal;
    opt.section = column;
    opt.text = columnCaption(column);
    opt.textAlignment = header_->defaultAlignment();
    return header_->style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header_)
        .width();
}

void ListView::fitColumns()
{
    // Reapplies every requested width against captions measured in the current font and style.
    for (int column = 0; column < columnCount(); ++column)
        header_->resizeSection(column, std::max(widths_[size_t(column)], captionWidth(column)));
}

int ListView::widthToShow(int column, const QString& text) const
{
    // Measures the text as the cell would draw it, including the image room in the first column,
    // so the tooltip test compares like with like.
    const QStyleOptionViewItem opt = cellOption(text, column, -1, QRect());
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), this).width();
}

// Look

void ListView::setGridLines(bool on)
{
    gridLines_ = on;
    viewport()->update();
}

void ListView::setGroupView(bool on)
{
    groupView_ = on;
    // Turning bands on or off changes the line order, not only the look.
    rowsChanged();
}

void ListView::setHideSelection(bool on)
{
    hideSelection_ = on;
    viewport()->update();
}

void ListView::setSmallImages(const QList<QIcon>& images)
{
    images_ = images;
    // Images change the row height and the first column's decoration.
    updateMetrics();
}

// Rows

bool ListView::validRow(int index, quint64 generation) const
{
    // Range is checked against the current row count, which in owner-data mode is the count set by
    // setRowCount.
    return generation == generation_ && index >= 0 && index < rowCount();
}

const ListItem& ListView::fetch(int index) const
{
    // An out-of-range index returns the shared empty_ item, reset each time, so a reference from
    // an earlier such call also reads empty.
    if (index < 0 || index >= rowCount())
        return empty_ = ListItem{};
    if (!supply_)
        return rows_[size_t(index)];
    // Indices that map to the same slot evict each other, so a reference returned here can be
    // overwritten by the next fetch; callers that fetch again copy the item first.
    CacheSlot& slot = cache_[size_t(index) % cache_.size()];
    if (slot.index != index || slot.generation != generation_) {
        // The generation is captured before the callback: if the callback resets the rows, the
        // slot is stamped with the old generation and will not be served afterwards.
        const quint64 generation = generation_;
        ListItem item;
        item.index = index;
        supply_(item);
        // Set again in case the callback changed it, so the cached item always names its own
        // index.
        item.index = index;
        // The slot is filled only after the callback, which may have asked for other rows.
        slot = CacheSlot{index, generation, std::move(item)};
    }
    return slot.item;
}

ListItem* ListView::editable(int index, quint64 generation)
{
    // Owner-data rows belong to the callback, so no pointer into them is handed out.
    if (supply_ || !validRow(index, generation))
        return nullptr;
    return &rows_[size_t(index)];
}

ListRow ListView::addRow(const ListItem& item)
{
    // Adding rows is refused in owner-data mode; the caller gets an invalid handle.
    if (supply_)
        return {};
    rows_.push_back(item);
    // A row's index is its position in rows_; rows are only ever appended or cleared, so it stays
    // true.
    rows_.back().index = int(rows_.size()) - 1;
    rowsChanged();
    return ListRow(this, rows_.back().index, generation_);
}

int ListView::rowCount() const
{
    return supply_ ? ownerCount_ : int(rows_.size());
}

ListRow ListView::row(int index) const
{
    if (index < 0 || index >= rowCount())
        return {};
    return ListRow(this, index, generation_);
}

ListItem ListView::item(int index) const
{
    return fetch(index);
}

void ListView::resetRows()
{
    // The generation bump invalidates every handle and cache slot; selection and focus go with the
    // old rows.
    ++generation_;
    selected_ = -1;
    focused_ = -1;
    for (CacheSlot& slot : cache_)
        slot = CacheSlot{};
    rowsChanged();
    verticalScrollBar()->setValue(0);
}

void ListView::clear()
{
    rows_.clear();
    // Releases the vector's memory as well as its rows.
    rows_.shrink_to_fit();
    ownerCount_ = 0;
    resetRows();
    emit cleared();
}

void ListView::setOwnerData(OwnerData supply)
{
    // Switching modes clears both the owned rows and the owner-data count, so rows of one mode
    // never show in the other.
    supply_ = std::move(supply);
    clear();
}

void ListView::setRowCount(int count)
{
    if (!supply_)
        return;
    // Only meaningful in owner-data mode; a negative count becomes 0.
    ownerCount_ = std::max(0, count);
    resetRows();
    emit cleared();
}

// Groups

int ListView::addGroup(const QString& title)
{
    // A second group with an existing title is added as a separate group; findGroup returns the
    // earlier one.
    groups_.push_back(Group{nextGroupId_++, title});
    rowsChanged();
    return groups_.back().id;
}

int ListView::findGroup(const QString& title) const
{
    for (const Group& g : groups_)
        if (g.title == title)
            return g.id;
    return -1;
}

bool ListView::hasGroup(int groupId) const
{
    return std::any_of(groups_.begin(), groups_.end(),
                       [groupId](const Group& g) { return g.id == groupId; });
}

QString ListView::groupTitle(int groupId) const
{
    for (const Group& g : groups_)
        if (g.id == groupId)
            return g.title;
    return {};
}

QStringList ListView::groupTitles() const
{
    QStringList titles;
    for (const Group& g : groups_)
        titles.append(g.title);
    return titles;
}

void ListView::clearGroups()
{
    // Identifiers are never reused, so a row still naming a removed group shows no band.
    groups_.clear();
    rowsChanged();
}

// Display order

void ListView::rowsChanged()
{
    // Line order is rebuilt lazily, the next time a line is mapped to a row.
    orderDirty_ = true;
    scheduleLayout();
}

// The scroll ranges are settled once the caller is done (a fill adds many rows), before the
// paint that follows, so the scroll bars are in place when the rows first show.
void ListView::scheduleLayout()
{
    // Many changes in a row post a single queued call: adding 1000 rows schedules one layout.
    layoutDirty_ = true;
    viewport()->update();
    if (layoutPosted_)
        return;
    layoutPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the layout, so a change made during it posts a new call.
            layoutPosted_ = false;
            doLayout();
        },
        Qt::QueuedConnection);
}

void ListView::ensureOrder() const
{
    if (!orderDirty_)
        return;
    // Empty order_ and lineOf_ mean identity: line n is row n.
    orderDirty_ = false;
    order_.clear();
    lineOf_.clear();
    // Owner-data rows are shown in supplied order; bands still appear where consecutive rows
    // change group.
    if (supply_ || !groupView_)
        return; // lines are rows
    // A row's key is where its group's first row stands (its own index without a group).
    std::vector<int> key(rows_.size());
    std::vector<std::pair<int, int>> firstOf; // group id, first row
    // Example: groups [A, none, B, A] give keys [0, 1, 2, 0], and the stable sort gives order [0,
    // 3, 1, 2]: A's rows gather where A first appears. A row naming an unknown group counts as
    // ungrouped.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int gid = rows_[i].groupId;
        key[i] = int(i);
        if (!hasGroup(gid))
            continue;
        auto it = std::find_if(firstOf.begin(), firstOf.end(),
                               [gid](const auto& f) { return f.first == gid; });
        if (it == firstOf.end())
            firstOf.emplace_back(gid, int(i));
        else
            key[i] = it->second;
    }
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    std::stable_sort(order_.begin(), order_.end(),
                     [&key](int a, int b) { return key[size_t(a)] < key[size_t(b)]; });
    lineOf_.resize(rows_.size());
    for (size_t line = 0; line < order_.size(); ++line)
        lineOf_[size_t(order_[line])] = int(line);
}

int ListView::rowOfLine(int line) const
{
    ensureOrder();
    // No bounds check: callers pass lines in [0, rowCount).
    return order_.empty() ? line : order_[size_t(line)];
}

int ListView::lineOfRow(int row) const
{
    ensureOrder();
    return lineOf_.empty() ? row : lineOf_[size_t(row)];
}

bool ListView::groupStarts(int line) const
{
    // A band goes above a line whose row's group exists and differs from the previous line's
    // group.
    if (!groupView_ || line < 0 || line >= rowCount())
        return false;
    const int gid = fetch(rowOfLine(line)).groupId;
    if (!hasGroup(gid))
        return false;
    return line == 0 || fetch(rowOfLine(line - 1)).groupId != gid;
}

int ListView::bandHeight() const
{
    return rowHeight_ + 8;
}

int ListView::lineHeight(int line) const
{
    // A line is its row plus, when a group starts there, the band above it.
    return rowHeight_ + (groupStarts(line) ? bandHeight() : 0);
}

int ListView::totalWidth() const
{
    return header_->length();
}

int ListView::topLine() const
{
    // The vertical scroll value is a line number, not pixels.
    return verticalScrollBar()->value();
}

int ListView::lineAtY(int y) const
{
    if (y < 0)
        return -1;
    int top = 0;
    // A y inside a band returns that band's line; rowAt then rejects it as a hit on no row.
    for (int line = topLine(); line < rowCount(); ++line) {
        top += lineHeight(line);
        if (y < top)
            return line;
        // Stops once past the viewport's bottom, so a y below the shown lines gives -1.
        if (top > viewport()->height())
            break;
    }
    return -1;
}

// Geometry

void ListView::updateMetrics()
{
    const int text = fontMetrics().height() + 4;
    // Row height is the text's height plus 4, or the image size plus 2 if that is taller.
    rowHeight_ = std::max(text, images_.isEmpty() ? 0 : ImageSize + 2);
    updateGeometries();
}

void ListView::updateGeometries()
{
    const int h = header_->sizeHint().height();
    // The header sits in a top margin of the viewport's height, aligned to the viewport's left and
    // width.
    setViewportMargins(0, h, 0, 0);
    const QRect vg = viewport()->geometry();
    header_->setGeometry(vg.left(), vg.top() - h, vg.width(), h);
    scheduleLayout();
}

// Scroll bar ranges: the vertical one counts lines, so that the last line can reach the
// bottom; found by walking back from the end over one viewport's height of lines.
void ListView::doLayout() const
{
    if (!layoutDirty_)
        return;
    layoutDirty_ = false;
    const int count = rowCount();
    const int height = viewport()->height();
    // Example: 10 rows of 20 pixels in a 100-pixel viewport: five lines fit walking back, the
    // sixth would exceed, so lastTop is 5 and the range is 0..5. The lastTop < count test counts
    // the last line even when it is taller than the viewport.
    int lastTop = count;
    int used = 0;
    while (lastTop > 0) {
        const int h = lineHeight(lastTop - 1);
        if (used + h > height && lastTop < count)
            break;
        used += h;
        --lastTop;
    }
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, lastTop));
    // The page step counts plain rows and ignores bands.
    v->setPageStep(std::max(1, height / std::max(1, rowHeight_)));
    v->setSingleStep(1);
    QScrollBar* hb = horizontalScrollBar();
    // The horizontal range is in pixels: the part of the columns' total width that does not fit.
    hb->setRange(0, std::max(0, totalWidth() - viewport()->width()));
    hb->setPageStep(viewport()->width());
    hb->setSingleStep(20);
}

void ListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometries();
}

void ListView::scrollContentsBy(int, int)
{
    // Only the header needs moving; painting reads both scroll values itself.
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void ListView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Row height and caption widths depend on font and style, so both are measured again.
        updateMetrics();
        fitColumns();
    }
}

void ListView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Repaints because focus decides the focus rectangle and, with hideSelection, the selection.
    viewport()->update();
}

void ListView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool ListView::viewportEvent(QEvent* event)
{
    // The layout is settled before the first paint after a change, so a fill of many rows
    // walks its lines once.
    if (event->type() == QEvent::Paint)
        doLayout();
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The tooltip shows only text its cell cuts; otherwise any open tooltip is hidden and the
        // event left ignored.
        if (!showCutText(help->pos(), help->globalPos())) {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool ListView::showCutText(const QPoint& viewportPos, const QPoint& globalPos)
{
    const ListRow hit = rowAt(viewportPos);
    const int column = header_->logicalIndexAt(viewportPos.x());
    if (!hit.valid() || column < 0)
        return false;
    const ListItem item = fetch(hit.index_); // a copy: what follows may ask for other rows
    const QString text = column == 0 ? item.caption : item.subItems.value(column - 1);
    // No tooltip when the text fits in its section.
    if (text.isEmpty() || widthToShow(column, text) <= header_->sectionSize(column))
        return false;
    const QRect row = visualRect(hit);
    // visualRect already includes the horizontal scroll offset; the cell rectangle keeps the
    // tooltip only while the pointer stays in that cell.
    const QRect cell(row.left() + header_->sectionPosition(column), row.top(),
                     header_->sectionSize(column), row.height());
    QToolTip::showText(globalPos, text, viewport(), cell);
    return true;
}

// Painting

void ListView::paintBand(QPainter& p, const QRect& rect, int groupId) const
{
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(isEnabled() ? BandText : palette().color(QPalette::Disabled, QPalette::Text));
    const QRect textRect = rect.adjusted(6, 4, -6, 0);
    const QString title = groupTitle(groupId);
    QRect used;
    // used receives the title's drawn rectangle, so the rule starts 8 pixels after the title and
    // is drawn only if there is room before the edge.
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title, &used);
    const int y = textRect.center().y() + 1;
    if (used.right() + 8 < rect.right() - 4) {
        p.setPen(BandLine);
        p.drawLine(used.right() + 8, y, rect.right() - 4, y);
    }
    // The bold font is dropped again so the rows after the band paint in the list's font.
    p.setFont(font());
}

QStyleOptionViewItem ListView::cellOption(const QString& text, int column, int imageIndex,
                                          const QRect& cell) const
{
    // A blank, transparent image keeps text aligned in rows whose image index is out of range.
    static const QIcon noImage = [] {
        QPixmap blank(ImageSize, ImageSize);
        blank.fill(Qt::transparent);
        return QIcon(blank);
    }();
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    opt.rect = cell;
    opt.font = font();
    opt.fontMetrics = fontMetrics();
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.textElideMode = Qt::ElideRight;
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = text;
    opt.viewItemPosition = QStyleOptionViewItem::Middle;
    opt.showDecorationSelected = true; // whole-row selection
    // The first column leaves room for an image in every row once the list has images.
    if (column == 0 && !images_.isEmpty()) {
        opt.features |= QStyleOptionViewItem::HasDecoration;
        opt.decorationSize = QSize(ImageSize, ImageSize);
        opt.icon = imageIndex >= 0 && imageIndex < images_.size() ? images_[imageIndex] : noImage;
    }
    return opt;
}

void ListView::paintEvent(QPaintEvent*)
{
    // Settles the scroll range before reading the top line.
    doLayout();
    QPainter p(viewport());
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int x0 = -horizontalScrollBar()->value();
    const int columns = columnCount();
    const bool focus = hasFocus();
    const bool showSelection = focus || !hideSelection_;
    const QColor grid = palette().color(QPalette::Mid);

    int y = 0;
    // The last line may be drawn partly past the bottom; painting stops once y reaches the
    // viewport's height.
    for (int line = topLine(); line < rowCount() && y < height; ++line) {
        const int row = rowOfLine(line);
        if (groupStarts(line)) {
            paintBand(p, QRect(0, y, width, bandHeight()), fetch(row).groupId);
            y += bandHeight();
        }
        const ListItem item = fetch(row); // a copy: painting may ask for other rows
        for (int visual = 0; visual < columns; ++visual) {
            // Walks sections in visual order and maps each to its logical column for the text.
            const int column = header_->logicalIndex(visual);
            if (header_->isSectionHidden(column))
                continue;
            const QRect cell(x0 + header_->sectionPosition(column), y, header_->sectionSize(column),
                             rowHeight_);
            // Cells wholly left or right of the viewport are skipped.
            if (cell.right() < 0 || cell.left() > width)
                continue;
            QStyleOptionViewItem opt =
                cellOption(column == 0 ? item.caption : item.subItems.value(column - 1), column,
                           item.imageIndex, cell);
            // No per-cell focus or hover look; the row's focus rectangle is drawn once below.
            // Without focus the selection draws in inactive colours.
            opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
            if (!focus)
                opt.state &= ~QStyle::State_Active;
            if (row == selected_ && showSelection)
                opt.state |= QStyle::State_Selected;
            style()->drawControl(QStyle::CE_ItemViewItem, &opt, &p, this);
            if (gridLines_) {
                p.setPen(grid);
                p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            }
        }
        if (gridLines_) {
            p.setPen(grid);
            // The row's grid line stops at the viewport's edge or at the last column, whichever
            // comes first.
            p.drawLine(0, y + rowHeight_ - 1, std::min(width, x0 + totalWidth()) - 1,
                       y + rowHeight_ - 1);
        }
        if (row == focused_ && focus) {
            QStyleOptionFocusRect fr;
            fr.initFrom(this);
            fr.rect = QRect(x0, y, totalWidth(), rowHeight_);
            // The focus frame is told the background under it, highlight or base, so the style can
            // pick a visible colour.
            fr.backgroundColor =
                palette().color(row == selected_ ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
        }
        y += rowHeight_;
    }
}

// Selection and focus

ListRow ListView::selected() const
{
    return row(selected_);
}

ListRow ListView::focusedRow() const
{
    return row(focused_);
}

void ListView::select(int row)
{
    if (row == selected_)
        return;
    const int lost = selected_;
    selected_ = row;
    viewport()->update();
    // Handlers may refill the list; each call is made with a handle of its own.
    if (lost >= 0)
        emit selectItem(ListRow(this, lost, generation_), false);
    // Re-checks selected_, since a handler for the lost row may already have changed the
    // selection.
    if (row >= 0 && selected_ == row)
        emit selectItem(ListRow(this, row, generation_), true);
}

void ListView::setSelected(const ListRow& row)
{
    // A handle from another view or a stale one clears the selection.
    const bool mine = row.view_.data() == this && row.valid();
    select(mine ? row.index_ : -1);
}

void ListView::setFocusedRow(const ListRow& row)
{
    // Unlike select, moving focus emits no signal.
    focused_ = (row.view_.data() == this && row.valid()) ? row.index_ : -1;
    viewport()->update();
}

void ListView::makeVisible(const ListRow& row)
{
    if (row.view_.data() != this || !row.valid())
        return;
    doLayout();
    const int line = lineOfRow(row.index_);
    // A line above the top is scrolled to the top.
    if (line < topLine()) {
        verticalScrollBar()->setValue(line);
        return;
    }
    // Visible when its top lies inside the viewport.
    int y = 0;
    // Adds the heights of lines above it, stopping once past the viewport.
    for (int l = topLine(); l < line; ++l) {
        y += lineHeight(l);
        if (y >= viewport()->height())
            break;
    }
    // The row's top lies below its band, so the band is counted before testing.
    if (y + (groupStarts(line) ? bandHeight() : 0) < viewport()->height())
        return;
    // Bring the line to the bottom.
    int top = line;
    int used = lineHeight(line);
    while (top > 0 && used + lineHeight(top - 1) <= viewport()->height())
        used += lineHeight(--top);
    verticalScrollBar()->setValue(top);
}

QRect ListView::visualRect(const ListRow& row) const
{
    if (row.view_.data() != this || !row.valid())
        return {};
    doLayout();
    const int line = lineOfRow(row.index_);
    const int top = topLine();
    int y = 0;
    if (line >= top) {
        for (int l = top; l < line; ++l) {
            y += lineHeight(l);
            if (y > viewport()->height()) { // far below: plain row heights will do
                y += (line - l - 1) * rowHeight_;
                break;
            }
        }
        if (groupStarts(line))
            y += bandHeight();
    } else {
        // Above the top, bands are ignored and plain row heights estimate the offset.
        y = -(top - line) * rowHeight_;
    }
    return QRect(-horizontalScrollBar()->value(), y, totalWidth(), rowHeight_);
}

ListRow ListView::rowAt(const QPoint& viewportPos) const
{
    const int line = lineAtY(viewportPos.y());
    // A point right of the last column is on no row.
    if (line < 0 || viewportPos.x() + horizontalScrollBar()->value() >= totalWidth())
        return {};
    // A click on a group band is on no row.
    int top = 0;
    for (int l = topLine(); l < line; ++l)
        top += lineHeight(l);
    if (groupStarts(line) && viewportPos.y() < top + bandHeight())
        return {};
    return row(rowOfLine(line));
}

void ListView::moveTo(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    focused_ = row;
    select(row);
    // Handlers called from select may have refilled the list, so the row is checked against the
    // current count before scrolling to it.
    if (validRow(row, generation_))
        makeVisible(this->row(row));
    viewport()->update();
}

void ListView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const ListRow hit = rowAt(event->position().toPoint());
    if (hit.valid()) {
        focused_ = hit.index_;
        select(hit.index_);
    } else if (lineAtY(event->position().toPoint().y()) < 0) {
        select(-1); // a click below the rows clears the selection
    }
    viewport()->update();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The press selects the row first, so doubleClicked handlers see it as the selected row.
    mousePressEvent(event);
    emit doubleClicked();
}

void ListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Accepted so the release is not passed on.
    event->accept(); // the press did the work
}

void ListView::keyPressEvent(QKeyEvent* event)
{
    const int count = rowCount();
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    int line = focused_ >= 0 ? lineOfRow(focused_) : -1;
    // One page is the plain rows that fit, less one: a 200-pixel viewport with 20-pixel rows pages
    // by 9.
    const int page = std::max(1, viewport()->height() / std::max(1, rowHeight_) - 1);
    switch (event->key()) {
    case Qt::Key_Up: line = line < 0 ? 0 : std::max(0, line - 1); break;
    case Qt::Key_Down: line = std::min(count - 1, line + 1); break;
    case Qt::Key_PageUp: line = std::max(0, line - page); break;
    case Qt::Key_PageDown: line = std::min(count - 1, std::max(0, line) + page); break;
    case Qt::Key_Home: line = 0; break;
    case Qt::Key_End: line = count - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // Keys move by line; moveTo takes the row shown on that line.
    moveTo(rowOfLine(line));
    event->accept();
}

} // namespace platform
