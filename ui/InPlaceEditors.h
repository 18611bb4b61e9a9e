#pragma once

#include <QChar>
#include <QObject>

#include <functional>

class QWidget;
namespace platform {
class ListView;
class ListRow;
} // namespace platform

// What the two in-place editors of the window's lists share: the parameters' value editor and
// the sounds' chooser.
namespace ui {

// Hands each character typed in a widget to a key-press handler first; a handler that sets
// the character to 0 has taken it. Enter and Esc come as characters 13 and 27.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject* watched, std::function<void(QChar&)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QChar&)> handler_;
};

// Puts an in-place editor over one cell of a row: the row's top, the column's left edge and
// width, the row's height.
void placeOver(QWidget& editor, const platform::ListView& lv, const platform::ListRow& row,
               int column);

// Shows the editor in front, with the keyboard.
void showEditor(QWidget& editor);

} // namespace ui
