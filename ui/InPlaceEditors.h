#pragma once

#include "platform/ListView.h"

#include <QChar>
#include <QObject>

#include <functional>

class QWidget;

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

// An in-place editor over one column of a list, standing on one row. It follows its row as
// the list scrolls, is resized or resizes a column, showing only the part that lies in the
// list's view, none while the row is out of view (as Qt's own views clip their editors).
// Open or closed is its own state, not its visibility: an open editor whose row has scrolled
// out of view is hidden, and still open.
class InPlaceEditor : public QObject {
public:
    // Lives as long as the editor (its child); the list must outlive it.
    InPlaceEditor(QWidget& editor, platform::ListView& list, int column);

    // Stands the editor over the row's cell from now on. A row that is not valid leaves it
    // where it stands.
    void placeOn(const platform::ListRow& row);
    // Shows it in front, with the keyboard, over its row.
    void open();
    void close();
    bool isOpen() const { return open_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget& editor_;
    platform::ListView& list_;
    const int column_;
    platform::ListRow row_;
    bool open_ = false;
    // The editor had the keyboard when its row went out of view: the list holds it meanwhile,
    // and gives it back when the row comes into view again.
    bool keyboardLent_ = false;
};

} // namespace ui
