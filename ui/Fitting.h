#pragma once

#include <QMargins>
#include <QRect>

// Fitting the window to the desktop it runs on.
namespace ui {

// The window's inner rectangle once its whole frame (inner rectangle plus frame margins,
// the title bar among them) lies inside available: wanted where it fits there, else moved
// in, and made smaller only by what the frame lacks in width or height.
QRect fitFrame(const QRect& wanted, const QMargins& frame, const QRect& available);

} // namespace ui
