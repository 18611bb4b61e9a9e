/*
 * Two event filters for editing inside list cells. KeyPressFilter turns each key press on a
 * watched widget into a character for a handler and swallows the press when the handler clears it.
 * InPlaceEditor keeps an editor widget over one column of the row set by placeOn(), recomputing
 * its geometry and clip mask in follow() on scrolling, column resizing and the list's move, resize
 * or show. While open, follow() hides the editor when its row leaves the view and shows it again
 * when the row returns.
 */
#include "ui/InPlaceEditors.h"

#include "platform/ListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegion>
#include <QScrollBar>
#include <QWidget>

#include <utility>

namespace ui {

KeyPressFilter::KeyPressFilter(QObject* watched, std::function<void(QChar&)> handler)
    : QObject(watched), handler_(std::move(handler))
{
    watched->installEventFilter(this);
}

bool KeyPressFilter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    QChar c;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: c = QChar(13); break;
    case Qt::Key_Escape: c = QChar(27); break;
    default:
        // Keys whose text is not exactly one character, such as arrows, reach the widget
        // untouched.
        if (key->text().size() != 1)
            return false;
        c = key->text().front();
    }
    handler_(c);
    // True swallows the press only when the handler set the character to null.
    return c.isNull();
}

InPlaceEditor::InPlaceEditor(QWidget& editor, platform::ListView& list, int column)
    : QObject(&editor), editor_(editor), list_(list), column_(column)
{
    // Whatever moves the rows or the cell under the editor.
    connect(list.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
    connect(list.horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
    connect(list.header(), &QHeaderView::sectionResized, this, [this] { follow(); });
    list.installEventFilter(this);
    list.viewport()->installEventFilter(this);
}

void InPlaceEditor::placeOn(const platform::ListRow& row)
{
    row_ = row;
    follow();
}

void InPlaceEditor::open()
{
    open_ = true;
    // If follow() finds the row out of view and hides the editor, this flag stays set and the
    // keyboard is given when the row returns.
    keyboardLent_ = true; // taken at once, or when its row comes into view
    editor_.show();
    follow();
    if (editor_.isHidden())
        return;
    keyboardLent_ = false;
    editor_.raise();
    editor_.setFocus(Qt::OtherFocusReason);
}

void InPlaceEditor::close()
{
    open_ = false;
    keyboardLent_ = false;
    editor_.hide();
}

bool InPlaceEditor::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show: follow(); break;
    default: break;
    }
    return false;
}

void InPlaceEditor::follow()
{
    if (!row_.valid())
        return;
    const QRect cells = list_.visualRect(row_);
    int left = cells.left();
    // The cell's left edge adds up the widths of earlier columns: for column 2 after two 100-pixel
    // columns, 200 past the row's left.
    for (int c = 0; c < column_; ++c)
        left += list_.columnWidth(c);
    const QRect cell(left, cells.top(), list_.columnWidth(column_), cells.height());
    editor_.setGeometry(
        QRect(list_.viewport()->mapTo(editor_.parentWidget(), cell.topLeft()), cell.size()));
    // The mask keeps only the part inside the viewport; an empty part leaves the mask as it was.
    const QRect seen = cell.intersected(list_.viewport()->rect());
    if (seen == cell)
        editor_.clearMask();
    else if (!seen.isEmpty())
        editor_.setMask(QRegion(seen.translated(-cell.topLeft())));
    if (!open_)
        return;
    if (seen.isEmpty() && !editor_.isHidden()) {
        // Hiding the editor would hand the keyboard to whatever comes next on the page.
        QWidget* focus = editor_.window()->focusWidget();
        if (focus && (focus == &editor_ || editor_.isAncestorOf(focus))) {
            keyboardLent_ = true;
            list_.setFocus(Qt::OtherFocusReason);
        }
        editor_.hide();
    } else if (!seen.isEmpty() && editor_.isHidden()) {
        editor_.show();
        editor_.raise();
        // Focus returns only if the list still holds it, so a focus the user moved elsewhere
        // meanwhile stays there.
        if (keyboardLent_ && list_.window()->focusWidget() == &list_)
            editor_.setFocus(Qt::OtherFocusReason);
        keyboardLent_ = false;
    }
}

} // namespace ui
