#include "ui/Fitting.h"

#include <algorithm>

namespace ui {

namespace {

// An interval of length `length` starting at `start`, moved inside [low, high]; where it
// is longer, it starts at low.
int placeInside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length + 1));
}

} // namespace

QRect fitFrame(const QRect& wanted, const QMargins& frame, const QRect& available)
{
    const QRect outer = wanted.marginsAdded(frame);
    const int width = std::min(outer.width(), available.width());
    const int height = std::min(outer.height(), available.height());
    const QRect placed(placeInside(outer.left(), width, available.left(), available.right()),
                       placeInside(outer.top(), height, available.top(), available.bottom()), width, height);
    return placed.marginsRemoved(frame);
}

} // namespace ui
