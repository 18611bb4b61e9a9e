#pragma once

#include <QDateTime>
#include <QLocale>
#include <QMargins>
#include <QRect>
#include <QString>

namespace platform {
class ListView;
}

// Fitting the window to the desktop it runs on: the screen's free area and the locale's texts.
namespace ui {

// The window's inner rectangle once its whole frame (inner rectangle plus frame margins,
// the title bar among them) lies inside available: wanted where it fits there, else moved
// in, and made smaller only by what the frame lacks in width or height.
QRect fitFrame(const QRect& wanted, const QMargins& frame, const QRect& available);

// The application log's time of a moment: the locale's short date and its long time
// without a time zone (the long time format adds one).
QString logTime(const QLocale& locale, const QDateTime& when);
// The width column of list needs to show every time logTime writes in the locale whole, in
// the list's font.
int logTimeWidth(const platform::ListView& list, int column, const QLocale& locale);

} // namespace ui
