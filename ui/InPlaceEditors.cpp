#include "ui/InPlaceEditors.h"

#include "platform/ListView.h"

#include <QEvent>
#include <QKeyEvent>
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
        if (key->text().size() != 1)
            return false;
        c = key->text().front();
    }
    handler_(c);
    return c.isNull();
}

void placeOver(QWidget& editor, const platform::ListView& lv, const platform::ListRow& row,
               int column)
{
    const QRect cells = lv.visualRect(row);
    int left = cells.left();
    for (int c = 0; c < column; ++c)
        left += lv.columnWidth(c);
    const QPoint at = lv.viewport()->mapTo(editor.parentWidget(), QPoint(left, cells.top()));
    editor.setGeometry(at.x(), at.y(), lv.columnWidth(column), cells.height());
}

void showEditor(QWidget& editor)
{
    editor.show();
    editor.raise();
    editor.setFocus(Qt::OtherFocusReason);
}

} // namespace ui
