#include "ui/Fitting.h"

#include "platform/ListView.h"

#include <QFontMetrics>

#include <algorithm>

namespace ui {

namespace {

// An interval of length `length` starting at `start`, moved inside [low, high]; where it
// is longer, it starts at low.
int placeInside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length + 1));
}

// The time format without its zone: every unquoted "t" goes.
QString timeWithoutZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

} // namespace

QRect fitFrame(const QRect& wanted, const QMargins& frame, const QRect& available)
{
    const QRect outer = wanted.marginsAdded(frame);
    const int width = std::min(outer.width(), available.width());
    const int height = std::min(outer.height(), available.height());
    const QRect placed(placeInside(outer.left(), width, available.left(), available.right()),
                       placeInside(outer.top(), height, available.top(), available.bottom()), width,
                       height);
    return placed.marginsRemoved(frame);
}

QString logTime(const QLocale& locale, const QDateTime& when)
{
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), timeWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

int logTimeWidth(const platform::ListView& list, int column, const QLocale& locale)
{
    // Every month and weekday name the locale may write, with two-digit days and hours,
    // before noon and after; each digit then drawn as the font's widest one.
    const QFontMetrics metrics = list.fontMetrics();
    const auto widestDigit = [&](QChar digit) {
        const char16_t zero = char16_t(digit.unicode() - digit.digitValue());
        QChar widest = digit;
        for (char16_t d = zero; d < zero + 10; ++d)
            if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest))
                widest = QChar(d);
        return widest;
    };
    int width = 0;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            for (int hour : {10, 22}) {
                QString text =
                    logTime(locale, QDateTime(QDate(2026, month, day), QTime(hour, 0, 0)));
                for (QChar& c : text)
                    if (c.isDigit())
                        c = widestDigit(c);
                width = std::max(width, list.widthToShow(column, text));
            }
        }
    }
    return width;
}

} // namespace ui
