#include "model/AppFunc.h"
#include "model/CalendarWalk.h"

#include <QHash>
#include <QPainter>
#include <QStaticText>

#include <array>

using platform::DataTable;

namespace calendar {

namespace {

constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

constexpr bool isLeap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int daysInMonth(qint64 y, int m)
{
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[size_t(m - 1)];
}

// ISO weekday (1 = Monday .. 7 = Sunday) of the month's first day, proleptic Gregorian,
// for any year the table holds (year 0 included).
constexpr int firstWeekday(qint64 y, int m)
{
    constexpr std::array<int, 12> shift = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3)
        --y;
    const qint64 sunday0 =
        y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + shift[size_t(m - 1)] + 1;
    const int dow = int(((sunday0 % 7) + 7) % 7);
    return dow == 0 ? 7 : dow;
}

static_assert(firstWeekday(2024, 1) == 1); // a Monday
static_assert(firstWeekday(2023, 1) == 7); // a Sunday
static_assert(firstWeekday(2000, 2) == 2);
static_assert(firstWeekday(0, 1) == 6); // 1 January of year 0 was a Saturday
static_assert(daysInMonth(2000, 2) == 29 && daysInMonth(1900, 2) == 28 && daysInMonth(0, 2) == 29);

qint64 number(const DataTable& t, const QString& column)
{
    return t.fieldValue(column).toLongLong();
}

} // namespace

bool walk(DataTable& table, bool showErrors, Target& target)
{
    if (!table.active() || table.recordCount() == 0)
        return false;
    table.first();
    int month = 0;
    int year = 0;
    int days = 0;
    int weekday = 1;
    for (int blocks = 0; !table.eof() && blocks < kMaxBlocks; ++blocks) {
        const qint64 rowMonth = number(table, StatCol::Month);
        const qint64 rowYear = number(table, StatCol::Year);
        // A row no month block can hold ends the walk.
        if (rowMonth < 1 || rowMonth > 12)
            break;
        if (rowMonth != month || rowYear != year) {
            month = int(rowMonth);
            year = int(rowYear);
            days = daysInMonth(year, month);
            weekday = firstWeekday(year, month);
        }
        // Otherwise the row was not matched in the block before: the same month again, its
        // weekday column carried on.
        target.startBlock();
        Block block{year, month, 0, 0};
        for (int d = 1; d <= days; ++d) {
            Day day;
            day.day = d;
            day.weekday = weekday;
            day.hasRow = !table.eof() && number(table, StatCol::Day) == d
                         && number(table, StatCol::Month) == month
                         && number(table, StatCol::Year) == year;
            if (day.hasRow) {
                day.total =
                    quint32(number(table, StatCol::Ch1)) + quint32(number(table, StatCol::Ch2))
                    + quint32(number(table, StatCol::Ch3)) + quint32(number(table, StatCol::Ch4));
                day.errors = quint32(number(table, StatCol::Fail))
                             + quint32(number(table, StatCol::OffGame));
                day.minutes = number(table, StatCol::Minutes);
                const QVariant ok = table.fieldValue(StatCol::RecOK);
                day.badMark = showErrors && ok.isValid() && !ok.toBool();
                block.total += day.total;
                block.minutes += quint32(day.minutes);
            }
            target.day(day);
            if (day.hasRow)
                table.next();
            if (weekday < 7) {
                ++weekday;
            } else {
                weekday = 1;
                target.newWeek();
            }
        }
        target.endBlock(block);
    }
    return true;
}

QString hoursMinutes(qint64 minutes)
{
    return QString::asprintf("%lld:%.2lld", minutes / 60, minutes % 60);
}

QString blockTitle(const Block& b)
{
    return MonthNames[size_t(b.month - 1)] + QLatin1Char(' ') + QString::number(b.year);
}

QString blockTotal(const Block& b)
{
    return QString::number(b.total) + QStringLiteral(" (") + hoursMinutes(b.minutes)
           + QLatin1Char(')');
}

} // namespace calendar

namespace {

// Layout of the pixel calendar, in pixels.
constexpr int kCellWidth = 60;
constexpr int kCellHeight = 80;
constexpr int kColumnStep = 65;
constexpr int kRowStep = 85;
constexpr int kTitleHeight = 30;
constexpr int kBlockGap = 95;    // from the last week row's top to the next block
constexpr int kTotalRight = 455; // the month total's right edge from the block's left
constexpr int kEmptyResult = 100;

const QColor kWeekday(191, 217, 255);
const QColor kWeekend(255, 251, 191);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);

// Point sizes as pixels at 96 DPI, so the fixed cells hold their texts on any screen.
int pointsToPixels(int points)
{
    return qRound(points * 96.0 / 72.0);
}

// Laid-out texts kept from one paint to the next: a repaint draws the same day numbers,
// totals and times again, and laying them out costs more than drawing them. One set per font
// slot, dropped when the slot's font changes or the set grows large. UI thread only.
class TextCache {
public:
    const QStaticText& get(size_t slot, const QFont& font, const QString& text)
    {
        Slot& s = slots_[slot];
        if (s.font != font || s.texts.size() > kMaxTexts) {
            s.font = font;
            s.texts.clear();
        }
        auto it = s.texts.find(text);
        if (it == s.texts.end()) {
            QStaticText prepared(text);
            prepared.setTextFormat(Qt::PlainText);
            prepared.prepare(QTransform(), font);
            it = s.texts.insert(text, prepared);
        }
        return *it;
    }

private:
    static constexpr qsizetype kMaxTexts = 4096;
    struct Slot {
        QFont font;
        QHash<QString, QStaticText> texts;
    };
    std::array<Slot, 3> slots_;
};

TextCache& textCache()
{
    static TextCache cache;
    return cache;
}

// Draws the walk as pixels; without a painter it only keeps the running y.
class PainterTarget final : public calendar::Target {
public:
    PainterTarget(QPainter* p, int x, int y, bool showErrors)
        : p_(p), x0_(x), y_(y), showErrors_(showErrors)
    {
        if (!p_)
            return;
        // The canvas's own typeface; the routine sets only size and colour. Until the first
        // day with a row, texts take the colour the caller left.
        const QFont base = p_->font();
        for (size_t i = 0; i < fonts_.size(); ++i) {
            QFont f = base;
            f.setPixelSize(pointsToPixels(kPoints[i]));
            fonts_[i] = f;
        }
        textColour_ = p_->pen().color();
        p_->setBrush(Qt::NoBrush);
    }

    int result() const { return y_; }

    void startBlock() override
    {
        y0_ = y_;
        rowTop_ = y0_ + kTitleHeight;
    }

    void day(const calendar::Day& d) override
    {
        const int left = x0_ + (d.weekday - 1) * kColumnStep;
        const int top = rowTop_;
        lastTop_ = top;
        if (!p_)
            return;
        p_->fillRect(QRect(left, top, kCellWidth, kCellHeight),
                     d.weekday <= 5 ? kWeekday : kWeekend);
        if (d.badMark) {
            // A full pie in the box from (L + 1, T + 1) to (L + 11, T + 11), without outline.
            p_->setPen(Qt::NoPen);
            p_->setBrush(kRed);
            p_->drawEllipse(QRect(left + 1, top + 1, 10, 10));
        }
        p_->setBrush(Qt::NoBrush);
        setFont(kSmall);
        textRight(left + kCellWidth, top, QString::number(d.day));
        if (!d.hasRow)
            return;
        setFont(kMedium);
        textLeft(left + 3, top + 17, QString::number(d.total));
        if (showErrors_ && d.errors > 0) {
            textColour_ = kRed;
            textLeft(left + 3, top + 40, QString::number(d.errors));
        }
        textColour_ = kGreen;
        textLeft(left + 3, top + 62, calendar::hoursMinutes(d.minutes));
        setFont(kSmall);
        textColour_ = kBlack;
    }

    void newWeek() override { rowTop_ += kRowStep; }

    void endBlock(const calendar::Block& b) override
    {
        if (p_) {
            setFont(kLarge);
            textLeft(x0_, y0_, calendar::blockTitle(b));
            textRight(x0_ + kTotalRight, y0_, calendar::blockTotal(b));
        }
        // A month that ends on a Sunday has started a week row it never drew.
        y_ = lastTop_ + kBlockGap;
    }

private:
    enum FontSlot : size_t { kSmall, kMedium, kLarge, kCallers }; // kCallers: not set yet
    static constexpr std::array<int, 3> kPoints = {10, 12, 14};

    void setFont(FontSlot slot)
    {
        if (slot == font_)
            return;
        font_ = slot;
        p_->setFont(fonts_[slot]);
    }
    // Texts are placed by their top-left corner, as a static text is.
    void textLeft(int x, int y, const QString& text)
    {
        draw(x, y, texts_.get(font_, fonts_[font_], text));
    }
    void textRight(int right, int y, const QString& text)
    {
        const QStaticText& prepared = texts_.get(font_, fonts_[font_], text);
        draw(right - qRound(prepared.size().width()), y, prepared);
    }
    void draw(int x, int y, const QStaticText& text)
    {
        if (p_->pen().color() != textColour_ || p_->pen().style() != Qt::SolidLine)
            p_->setPen(textColour_);
        p_->drawStaticText(QPoint(x, y), text);
    }

    QPainter* p_;
    int x0_;
    int y_;
    bool showErrors_;
    int y0_ = 0;
    int rowTop_ = 0;
    int lastTop_ = 0;
    std::array<QFont, 3> fonts_;
    FontSlot font_ = kCallers;
    QColor textColour_;
    TextCache& texts_ = textCache();
};

} // namespace

quint16 TTarvikConfig::DrawCalendar(QPainter* canv, quint16 x, quint16 y, bool ShowErrors)
{
    PainterTarget target(canv, x, y, ShowErrors);
    DataTable* table = CommThread->StatDS();
    if (!table || !calendar::walk(*table, ShowErrors, target))
        return kEmptyResult;
    return quint16(target.result());
}
