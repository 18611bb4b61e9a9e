#pragma once

#include "platform/ListView.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>

namespace testutil {

// Whether the list's header paints the caption of column whole in a section width wide (the
// list's own width of the column by default): the label's place in the section, as the
// header's style lays it out, holds the caption's text.
inline bool captionShownWhole(const platform::ListView& lv, int column, int width = -1)
{
    const QHeaderView& h = *lv.header();
    QStyleOptionHeader opt;
    opt.initFrom(&h);
    opt.rect = QRect(0, 0, width < 0 ? h.sectionSize(column) : width, h.height());
    opt.section = column;
    opt.text = lv.columnCaption(column);
    const QRect label = h.style()->subElementRect(QStyle::SE_HeaderLabel, &opt, &h);
    return h.fontMetrics().elidedText(opt.text, Qt::ElideRight, label.width()) == opt.text;
}

} // namespace testutil
