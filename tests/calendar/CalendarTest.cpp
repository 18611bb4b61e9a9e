// The statistics calendar drawn on an image and read back by pixel, and drawn on a recording
// device and read back as texts.
#include "tests/calendar/StatRows.h"
#include "tests/calendar/TextRecorder.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <set>

namespace {

using namespace stattest;
using calendartest::DrawnText;
using calendartest::RecordingDevice;

const QColor kWeekday(191, 217, 255);
const QColor kWeekend(255, 251, 191);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);

constexpr int kX = 10;
constexpr int kY = 10;

class Calendar : public StatTable {
protected:
    // Draws on a white image at (10, 10) and keeps the result.
    quint16 draw(bool showErrors)
    {
        image = QImage(1000, 8000, QImage::Format_RGB32);
        image.fill(kWhite);
        QPainter p(&image);
        return model.DrawCalendar(&p, kX, kY, showErrors);
    }
    // Draws on the recording device and keeps the texts.
    quint16 record(bool showErrors, QColor callerColour = kBlack)
    {
        QPainter p(&device);
        p.setPen(callerColour);
        return model.DrawCalendar(&p, kX, kY, showErrors);
    }
    const std::vector<DrawnText>& texts() const { return device.engine.texts; }
    std::vector<QString> textsOfSize(int pixels) const
    {
        std::vector<QString> out;
        for (const DrawnText& t : texts())
            if (t.font.pixelSize() == pixels)
                out.push_back(t.text);
        return out;
    }

    QColor pixel(int x, int y) const { return image.pixelColor(x, y); }
    // A point of a cell that no text of a day without errors reaches.
    QColor cellProbe(int left, int top) const { return pixel(left + 55, top + 50); }
    // Whether a fully covered pixel of the colour lies in the rectangle.
    bool hasPixel(QRect r, QColor c) const
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (pixel(x, y) == c)
                    return true;
        return false;
    }

    QImage image;
    RecordingDevice device;
};

// Left and top of day d's cell in a block whose first week row is at firstRowTop.
QPoint cellOf(QDate d, int firstRowTop)
{
    const int offset = QDate(d.year(), d.month(), 1).dayOfWeek() - 1;
    const int index = offset + d.day() - 1;
    return {kX + (index % 7) * 65, firstRowTop + (index / 7) * 85};
}

// ---- Geometry ------------------------------------------------------------------------------

struct MonthCase {
    int year;
    int month;
    std::vector<int> rowTops;
    int result;
};

TEST_F(Calendar, OneMonthTakesItsWeekRowsAndTheBlockMargins)
{
    const std::vector<MonthCase> cases = {
        {2024, 1, {40, 125, 210, 295, 380}, 475}, // 31 days from a Monday
        {2021, 2, {40, 125, 210, 295}, 390},      // 28 days from a Monday: the 28th is a Sunday
        {2023, 1, {40, 125, 210, 295, 380, 465}, 560}, // the 1st is a Sunday
    };
    for (const MonthCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1-%2").arg(c.year).arg(c.month).toStdString());
        table.close();
        table.createDataSet();
        addMonth(table, c.year, c.month);
        ASSERT_EQ(draw(false), c.result);

        const QDate first(c.year, c.month, 1);
        for (QDate d = first; d.month() == c.month; d = d.addDays(1)) {
            const QPoint cell = cellOf(d, c.rowTops.front());
            ASSERT_EQ(cell.y(), c.rowTops[size_t((cell.y() - 40) / 85)]);
            EXPECT_EQ(cellProbe(cell.x(), cell.y()), d.dayOfWeek() <= 5 ? kWeekday : kWeekend)
                << d.day();
            // Five-pixel gaps to the right and below.
            EXPECT_EQ(pixel(cell.x() + 62, cell.y() + 50), kWhite);
            EXPECT_EQ(pixel(cell.x() + 30, cell.y() + 82), kWhite);
        }
        // Nothing below the last week row.
        EXPECT_EQ(pixel(kX + 30, c.rowTops.back() + 85 + 40), kWhite);
    }
    // The 1st on a Sunday stands alone in the seventh column of its row.
    EXPECT_EQ(cellProbe(kX + 390, 40), kWeekend);
    EXPECT_EQ(cellProbe(kX, 40), kWhite);
}

TEST_F(Calendar, AnEmptyOrClosedTableDrawsNothingAndGives100)
{
    EXPECT_EQ(draw(true), 100);
    EXPECT_EQ(model.DrawCalendar(nullptr, kX, kY, true), 100);
    EXPECT_FALSE(hasPixel(QRect(0, 0, 500, 500), kWeekday));
    table.close();
    EXPECT_EQ(draw(true), 100);
    EXPECT_EQ(model.DrawCalendar(nullptr, kX, kY, false), 100);
}

TEST_F(Calendar, MeasuringGivesTheDrawnHeightAndMovesTheTableAlike)
{
    addDays(table, QDate(2023, 11, 20), QDate(2024, 3, 9));
    const quint16 measured = model.DrawCalendar(nullptr, kX, kY, true);
    const int measuredRecNo = table.recNo();
    const bool measuredEof = table.eof();
    EXPECT_EQ(draw(true), measured);
    EXPECT_EQ(table.recNo(), measuredRecNo);
    EXPECT_EQ(table.eof(), measuredEof);
    EXPECT_EQ(measured, kY
                            + (weekRows(2023, 11) + weekRows(2023, 12) + weekRows(2024, 1)
                               + weekRows(2024, 2) + weekRows(2024, 3))
                                  * 85
                            + 5 * 40);
}

TEST_F(Calendar, FifteenMonthsDrawFourteenBlocks)
{
    addDays(table, QDate(2023, 1, 1), QDate(2024, 3, 31));
    int expected = kY;
    for (int i = 0; i < 14; ++i)
        expected += weekRows(2023 + i / 12, i % 12 + 1) * 85 + 40;
    EXPECT_EQ(model.DrawCalendar(nullptr, kX, kY, false), expected);
    // The walk stopped on the fifteenth month's first row.
    EXPECT_EQ(table.fieldValue(StatCol::Year).toInt(), 2024);
    EXPECT_EQ(table.fieldValue(StatCol::Month).toInt(), 3);
    EXPECT_EQ(table.fieldValue(StatCol::Day).toInt(), 1);

    EXPECT_EQ(record(false), expected);
    EXPECT_EQ(textsOfSize(19).size(), 28u); // a title and a total per block
}

// ---- Colours and marks ---------------------------------------------------------------------

TEST_F(Calendar, TheRedMarkIsOnlyOnABadRowsOwnDay)
{
    // Days 3 and 4 have no row, the row after them is bad; the table ends with a bad row.
    const std::set<int> days = {1, 2, 5, 6, 7, 8, 9, 10};
    for (int d : days) {
        StatDay v = plainDay(QDate(2024, 1, d));
        v.ok = d != 5 && d != 10;
        addRow(table, QDate(2024, 1, d), v);
    }
    for (bool showErrors : {true, false}) {
        SCOPED_TRACE(showErrors);
        draw(showErrors);
        for (int d = 1; d <= 31; ++d) {
            const QPoint cell = cellOf(QDate(2024, 1, d), 40);
            const bool marked = showErrors && (d == 5 || d == 10);
            EXPECT_EQ(pixel(cell.x() + 6, cell.y() + 6) == kRed, marked) << d;
            // The mark stays inside its 10-pixel box.
            EXPECT_NE(pixel(cell.x() + 12, cell.y() + 6), kRed) << d;
        }
    }
}

TEST_F(Calendar, TheErrorLineIsRedAndOnlyForErrorsShown)
{
    // Day 1: three errors; day 2: none.
    StatDay bad = plainDay(QDate(2024, 1, 1));
    bad.fail = 2;
    bad.offGame = 1;
    addRow(table, QDate(2024, 1, 1), bad);
    addRow(table, QDate(2024, 1, 2), plainDay(QDate(2024, 1, 2)));
    const QRect errorLine1(kX + 3, 40 + 40, 40, 20);
    const QRect errorLine2 = errorLine1.translated(65, 0);
    const QRect timeLine1(kX + 3, 40 + 62, 40, 18);

    draw(true);
    EXPECT_TRUE(hasPixel(errorLine1, kRed));
    EXPECT_FALSE(hasPixel(errorLine2, kRed));
    EXPECT_TRUE(hasPixel(timeLine1, kGreen));
    draw(false);
    EXPECT_FALSE(hasPixel(errorLine1, kRed));

    record(true);
    const auto three = std::find_if(texts().begin(), texts().end(),
                                    [](const DrawnText& t) { return t.text == "3"; });
    ASSERT_NE(three, texts().end());
    EXPECT_EQ(three->colour, kRed);
    EXPECT_EQ(three->left(), kX + 3);
    EXPECT_NEAR(three->top(), 40 + 40, 1);
}

// ---- Texts ---------------------------------------------------------------------------------

TEST_F(Calendar, ADayCellCarriesItsNumberTotalAndTimeInTheirPlacesAndColours)
{
    StatDay v;
    v.ch[0] = 100;
    v.ch[3] = 25;
    v.minutes = 125;
    addRow(table, QDate(2024, 1, 1), v);
    addRow(table, QDate(2024, 1, 2), v);
    // The caller's colour holds until the first day with a row has been drawn, black after.
    record(true, Qt::blue);
    ASSERT_GE(texts().size(), 7u);
    const DrawnText& number1 = texts()[0];
    const DrawnText& total1 = texts()[1];
    const DrawnText& time1 = texts()[2];
    const DrawnText& number2 = texts()[3];
    EXPECT_EQ(number1.text, "1");
    EXPECT_EQ(number1.font.pixelSize(), 13);
    EXPECT_NEAR(number1.right(), kX + 60, 0.5);
    EXPECT_NEAR(number1.top(), 40, 1);
    EXPECT_EQ(number1.colour, QColor(Qt::blue));
    EXPECT_EQ(total1.text, "125");
    EXPECT_EQ(total1.font.pixelSize(), 16);
    EXPECT_EQ(total1.left(), kX + 3);
    EXPECT_NEAR(total1.top(), 40 + 17, 1);
    EXPECT_EQ(total1.colour, QColor(Qt::blue));
    EXPECT_EQ(time1.text, "2:05");
    EXPECT_EQ(time1.left(), kX + 3);
    EXPECT_NEAR(time1.top(), 40 + 62, 1);
    EXPECT_EQ(time1.colour, kGreen);
    EXPECT_EQ(number2.text, "2");
    EXPECT_EQ(number2.colour, kBlack);
    // Day 3 has no row: its number alone.
    EXPECT_EQ(texts()[6].text, "3");
    EXPECT_EQ(texts()[7].text, "4");
}

TEST_F(Calendar, TheBlockHeadCarriesTheMonthAndItsTotalWithHoursAndMinutes)
{
    StatDay a;
    a.ch[0] = 1000;
    a.minutes = 3000;
    StatDay b;
    b.ch[0] = 200;
    b.ch[1] = 30;
    b.ch[2] = 4;
    b.minutes = 367;
    addRow(table, QDate(2024, 1, 1), a);
    addRow(table, QDate(2024, 1, 2), b);
    record(false);
    const DrawnText& title = texts()[texts().size() - 2];
    const DrawnText& total = texts().back();
    EXPECT_EQ(title.text, "Январь 2024");
    EXPECT_EQ(title.font.pixelSize(), 19);
    EXPECT_EQ(title.left(), kX);
    EXPECT_NEAR(title.top(), kY, 1);
    EXPECT_EQ(total.text, "1234 (56:07)");
    EXPECT_NEAR(total.right(), kX + 455, 0.5);
    EXPECT_NEAR(total.top(), kY, 1);
}

TEST_F(Calendar, SumsPast16BitsStayWhole)
{
    // Every channel full every day: 262 140 shots a day, 65 535 minutes a day.
    addMonth(table, 2024, 1, fullDay);
    record(true);
    const std::vector<QString> medium = textsOfSize(16);
    EXPECT_EQ(std::count(medium.begin(), medium.end(), "262140"), 31);
    EXPECT_EQ(std::count(medium.begin(), medium.end(), "131070"), 31);
    EXPECT_EQ(std::count(medium.begin(), medium.end(), "1092:15"), 31);
    EXPECT_EQ(texts().back().text, "8126340 (33859:45)");
}

TEST_F(Calendar, EachBlockIsTitledWithTheYearOfItsRows)
{
    addDays(table, QDate(2023, 12, 30), QDate(2024, 1, 2), [](QDate) {
        StatDay v;
        v.ch[0] = 1;
        v.minutes = 61;
        return v;
    });
    record(false);
    EXPECT_EQ(textsOfSize(19),
              (std::vector<QString>{"Декабрь 2023", "2 (2:02)", "Январь 2024", "2 (2:02)"}));

    // The same month of the next year opens a block of its own.
    table.close();
    table.createDataSet();
    addDays(table, QDate(2023, 1, 1), QDate(2023, 1, 5));
    addDays(table, QDate(2024, 1, 1), QDate(2024, 1, 5));
    device.engine.texts.clear();
    record(false);
    const std::vector<QString> heads = textsOfSize(19);
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0], "Январь 2023");
    EXPECT_EQ(heads[2], "Январь 2024");
}

TEST_F(Calendar, AMonthCutShortNeverLendsItsCellsToTheNextMonth)
{
    // January's rows end on the 10th; February's start on the 11th.
    addDays(table, QDate(2024, 1, 1), QDate(2024, 1, 10));
    addDays(table, QDate(2024, 2, 11), QDate(2024, 2, 29));
    const quint16 result = record(false);
    const std::vector<QString> heads = textsOfSize(19);
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0], "Январь 2024");
    EXPECT_EQ(heads[1], QStringLiteral("%1 (%2)").arg(55 + 100).arg("10:55"));
    EXPECT_EQ(heads[2], "Февраль 2024");
    int feb = 0;
    int febMinutes = 0;
    for (int d = 11; d <= 29; ++d) {
        feb += d + 10;
        febMinutes += 60 + d;
    }
    EXPECT_EQ(heads[3], QStringLiteral("%1 (%2:%3)")
                            .arg(feb)
                            .arg(febMinutes / 60)
                            .arg(febMinutes % 60, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(result, kY + (weekRows(2024, 1) + weekRows(2024, 2)) * 85 + 2 * 40);
    EXPECT_TRUE(table.eof());
}

TEST_F(Calendar, RowsNoBlockCanHoldEndTheWalkSafely)
{
    // A day that never comes is never consumed: the same month is drawn again until the
    // block limit ends the walk.
    addDays(table, QDate(2024, 1, 1), QDate(2024, 1, 3));
    table.append();
    table.setFieldValue(StatCol::Year, 2024);
    table.setFieldValue(StatCol::Month, 1);
    table.setFieldValue(StatCol::Day, 40);
    table.post();
    record(false);
    EXPECT_EQ(textsOfSize(19).size(), 28u);

    // A month outside 1 to 12 (or none) ends the walk where it stands.
    table.close();
    table.createDataSet();
    addMonth(table, 2024, 1);
    for (QVariant month : {QVariant(13), QVariant()}) {
        table.append();
        table.setFieldValue(StatCol::Year, 2024);
        table.setFieldValue(StatCol::Month, month);
        table.setFieldValue(StatCol::Day, 1);
        table.post();
    }
    EXPECT_EQ(model.DrawCalendar(nullptr, kX, kY, true), 475);
    EXPECT_EQ(draw(true), 475);
}

} // namespace
