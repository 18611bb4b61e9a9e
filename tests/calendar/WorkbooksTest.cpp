// The two statistics workbooks: their sheets as filled, and the exports that write them and
// hand them to the desktop (replaced here: no test opens an application).
#include "model/Workbooks.h"
#include "tests/calendar/StatRows.h"
#include "tests/common/LookUp.h"
#include "tests/common/XlsxRead.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using namespace stattest;
using platform::Workbook;
namespace xl = platform::xl;

// The statistics page's lists.
const QStringList kFields = {StatCol::Year,    StatCol::Day,       StatCol::Total, StatCol::Ch1,
                             StatCol::Ch2,     StatCol::Ch3,       StatCol::Ch4,   StatCol::Fail,
                             StatCol::OffGame, StatCol::TotalTime, StatCol::RecOK};
// The headers line up with kFields by index, but the report writes columns from index 1 on, so
// "Год" (the year field) heads no column, and the two error fields share one header text.
const QStringList kHeaders = {"Год",      "Число",   "Итого",  "Канал 1", "Канал 2",
                              "Канал 3",  "Канал 4", "Ошибок", "Ошибок",  "Наработка, часов",
                              "Состояние"};

// The exports take field names as Latin-1 byte arrays; this converts the StatCol names so the
// export tests pass the same lists the table test uses.
QList<QByteArray> fieldBytes(const QStringList& names)
{
    QList<QByteArray> out;
    for (const QString& n : names)
        out.append(n.toLatin1());
    return out;
}

// Expected whole-number cell values, built as qint64 to match the integer type Cell::value records
// for numbers.
QVariant number(qint64 n)
{
    return QVariant::fromValue(n);
}
QVariant text(const char* s)
{
    return QString::fromUtf8(s);
}

// What the list fill would have written into the table's two computed columns.
void fillComputed(platform::DataTable& t)
{
    // Walks the whole table, so it leaves it at eof; each row is edited and posted on its own.
    for (t.first(); !t.eof(); t.next()) {
        int total = 0;
        for (const QString* ch : {&StatCol::Ch1, &StatCol::Ch2, &StatCol::Ch3, &StatCol::Ch4})
            total += t.fieldValue(*ch).toInt();
        const int minutes = t.fieldValue(StatCol::Minutes).toInt();
        t.edit();
        t.setFieldValue(StatCol::Total, total);
        // %.2d zero-pads the minutes: 89 minutes give "1:29", 125 give "2:05".
        t.setFieldValue(StatCol::TotalTime,
                        QString::asprintf("%d:%.2d", minutes / 60, minutes % 60));
        t.post();
    }
}

class Workbooks : public StatTable {
protected:
    // An untouched cell comes back as a default Cell (invalid value, no formatting) instead of
    // null, so value checks need no guard; tests call book.cell directly where the absence of a
    // cell is the point.
    const Workbook::Cell& cell(const char* name) const
    {
        static const Workbook::Cell none;
        const Workbook::Cell* c = book.cell(name);
        return c ? *c : none;
    }
    Workbook book;
};

// ---- The table -------------------------------------------------------------------------------

TEST_F(Workbooks, TheTableHasATitleRowAndARowPerDayUnderEachMonthsTitle)
{
    // Five rows, January 29 to February 2, cross a month: row 1 then holds the headers, row 2
    // January's title, rows 3 to 5 its days, row 6 February's title, rows 7 and 8 its days.
    addDays(table, QDate(2024, 1, 29), QDate(2024, 2, 2));
    fillComputed(table);
    // January 29 is marked bad, and the fifth record, February 2, loses its time, to see how False
    // and a null value are written.
    table.first();
    table.edit();
    table.setFieldValue(StatCol::RecOK, false);
    table.post();
    table.setRecNo(5);
    table.edit();
    table.setNull(StatCol::TotalTime);
    table.post();

    workbooks::fillStatReport(book, table, kFields, kHeaders);
    // Header columns A to J take kHeaders[1] to kHeaders[10]; borders[2] is the bottom edge, the
    // only one set, in automatic colour.
    for (int col = 1; col <= 10; ++col) {
        const QString name = aCol(quint8(col)) + "1";
        const Workbook::Cell* c = book.cell(name);
        ASSERT_NE(c, nullptr) << name.toStdString();
        EXPECT_EQ(c->value, QVariant(kHeaders[col]));
        EXPECT_TRUE(c->bold);
        EXPECT_EQ(c->borders[2], (Workbook::Border{xl::Continuous, 0}));
        EXPECT_EQ(c->borders[0], Workbook::Border{});
    }
    EXPECT_EQ(book.cell("K1"), nullptr);

    EXPECT_EQ(cell("A2").value, text("Январь 2024"));
    EXPECT_TRUE(cell("A2").bold);
    EXPECT_EQ(cell("A2").fontSize, 14);
    EXPECT_EQ(cell("A6").value, text("Февраль 2024"));
    EXPECT_EQ(cell("A6").fontSize, 14);
    EXPECT_EQ(book.cell("B2"), nullptr);
    // January 29th: 29 + 10 shots, 89 minutes, a bad record.
    EXPECT_EQ(cell("A3").value, number(29));
    EXPECT_EQ(cell("B3").value, number(39));
    EXPECT_EQ(cell("C3").value, number(29));
    EXPECT_EQ(cell("D3").value, number(10));
    EXPECT_EQ(cell("F3").value, number(0));
    EXPECT_EQ(cell("I3").value, text("1:29"));
    EXPECT_EQ(cell("I3").horizontalAlignment, 0);
    EXPECT_EQ(cell("J3").value, text("False"));
    EXPECT_EQ(cell("J4").value, text("True"));
    EXPECT_EQ(cell("A5").value, number(31));
    EXPECT_EQ(cell("A7").value, number(1));
    EXPECT_EQ(cell("A8").value, number(2));
    EXPECT_EQ(cell("I8").value, text("")); // no value: an empty text
    EXPECT_EQ(book.cell("A9"), nullptr);
    // Filling the report consumes the table, leaving it at eof.
    EXPECT_TRUE(table.eof());
}

// ---- The calendar ------------------------------------------------------------------------------

TEST_F(Workbooks, ACalendarWhoseFirstIsASundayStartsInTheSundayColumn)
{
    // January 2023: the 1st is a Sunday; it has three errors and a bad record.
    addMonth(table, 2023, 1, [](QDate d) {
        // Day 1 gets 2 + 1 = 3 errors and a bad record; every other day stays plain.
        StatDay v = plainDay(d);
        if (d.day() == 1) {
            v.fail = 2;
            v.offGame = 1;
            v.ok = false;
        }
        return v;
    });
    // Arguments 2 and 1 put the month title in row 6 and the first week row in row 8, each week
    // row four sheet rows high: number, total, errors, time.
    workbooks::fillCalendar(book, table, 2, 1, true);

    EXPECT_EQ(cell("B6").value, text("Январь 2023"));
    EXPECT_EQ(cell("B6").fontSize, 18);
    EXPECT_EQ(cell("B6").horizontalAlignment, xl::HAlignLeft);
    // Shots sum d + 10 over 31 days to 806 and minutes 60 + d to 2356, so the head reads "806
    // (39:16)".
    int total = 0;
    int minutes = 0;
    for (int d = 1; d <= 31; ++d) {
        total += d + 10;
        minutes += 60 + d;
    }
    EXPECT_EQ(cell("H6").value, QVariant(QString::number(total)
                                         + QStringLiteral(" (%1:%2)")
                                               .arg(minutes / 60)
                                               .arg(minutes % 60, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(cell("H6").fontSize, 18);
    EXPECT_EQ(cell("H6").horizontalAlignment, xl::HAlignRight);
    // Row 7, between the title and the first week row, stays untouched.
    EXPECT_EQ(book.cell("B7"), nullptr);

    // Day 1 in H8 to H11: number, total, errors, working time.
    EXPECT_EQ(cell("H8").value, number(1));
    EXPECT_TRUE(cell("H8").bold);
    EXPECT_EQ(cell("H8").fontColorIndex, 3);
    EXPECT_EQ(cell("H9").value, number(11));
    EXPECT_EQ(cell("H10").value, number(3));
    EXPECT_EQ(cell("H10").fontColorIndex, 3);
    EXPECT_EQ(cell("H11").value, text("1:01"));
    EXPECT_EQ(cell("H11").numberFormat, "@");
    EXPECT_EQ(cell("H11").horizontalAlignment, xl::HAlignRight);
    for (const char* name : {"H9", "H10", "H11"})
        EXPECT_EQ(cell(name).fontSize, 12) << name;
    // Each day is boxed in grey: the number cell has left, top and right edges, the middle cells
    // left and right, the time cell left, bottom and right, in the borders order left, top,
    // bottom, right.
    const Workbook::Border grey{xl::Continuous, 48};
    const Workbook::Border none{};
    EXPECT_EQ(cell("H8").borders, (std::array<Workbook::Border, 4>{grey, grey, none, grey}));
    EXPECT_EQ(cell("H10").borders, (std::array<Workbook::Border, 4>{grey, none, none, grey}));
    EXPECT_EQ(cell("H11").borders, (std::array<Workbook::Border, 4>{grey, none, grey, grey}));
    for (const char* name : {"H8", "H9", "H10", "H11"})
        EXPECT_EQ(cell(name).interiorColorIndex, 36) << name;
    // B8 stays untouched: the Monday before the 1st belongs to no day.
    EXPECT_EQ(book.cell("B8"), nullptr);

    // Days 2 to 8 across B12 to H15, Monday to Sunday; the 9th below.
    for (int d = 2; d <= 8; ++d) {
        const QString top = aCol(quint8(d)) + "12";
        EXPECT_EQ(book.cell(top)->value, number(d));
        EXPECT_EQ(book.cell(top)->interiorColorIndex, d <= 6 ? 34 : 36);
        EXPECT_EQ(book.cell(top)->fontColorIndex, 0);
        EXPECT_EQ(book.cell(aCol(quint8(d)) + "15")->interiorColorIndex, d <= 6 ? 34 : 36);
        EXPECT_EQ(book.cell(aCol(quint8(d)) + "14")->value, QVariant()); // no errors: empty
    }
    EXPECT_EQ(cell("B16").value, number(9));
}

TEST_F(Workbooks, ZeroOriginIsTheFirstColumnAndBand)
{
    // March and April 2024 rows; origins of 0 are treated as 1, so the whole cell map equals the
    // one filled at (1, 1) and March's title lands in A6.
    addDays(table, QDate(2024, 3, 1), QDate(2024, 4, 10));
    workbooks::fillCalendar(book, table, 0, 0, true);
    Workbook ones;
    workbooks::fillCalendar(ones, table, 1, 1, true);
    EXPECT_EQ(book.cells(), ones.cells());
    EXPECT_EQ(cell("A6").value, text("Март 2024"));
}

TEST_F(Workbooks, AMonthEndingOnSundayLeavesOneMoreBandBeforeTheNextTitle)
{
    // February 2021: four full weeks, the 28th a Sunday.
    addDays(table, QDate(2021, 2, 1), QDate(2021, 3, 3));
    // The rows run into March, so a second block follows February's.
    workbooks::fillCalendar(book, table, 2, 1, false);
    EXPECT_EQ(cell("B6").value, text("Февраль 2021"));
    // February's four week rows span sheet rows 8 to 23; the 28th, a Sunday, fills H20 to H23, its
    // 88 minutes written as 1:28.
    EXPECT_EQ(cell("H23").value, QVariant(QStringLiteral("1:28"))); // the 28th's time
    // Rows 24 to 29 stay empty, so March's title sits in row 30, 24 rows below February's, and
    // March 1, a Monday, in B32.
    for (const auto& [pos, c] : book.cells())
        EXPECT_FALSE(pos.first >= 24 && pos.first <= 29) << pos.first << " " << pos.second;
    EXPECT_EQ(cell("B30").value, text("Март 2021"));
    EXPECT_EQ(cell("B32").value, number(1));
    EXPECT_EQ(cell("D32").value, number(3));
}

TEST_F(Workbooks, RedNumbersAndErrorCountsOnlyWithErrorsShown)
{
    // Day 2 has no row; day 3's row is bad and has errors.
    addRow(table, QDate(2024, 1, 1), plainDay(QDate(2024, 1, 1)));
    // Day 3 has four errors and a bad record; January 2024 begins on a Monday, so days 1 to 3 fill
    // B8 to D8 and their error counts sit in row 10.
    StatDay bad = plainDay(QDate(2024, 1, 3));
    bad.ok = false;
    bad.fail = 4;
    addRow(table, QDate(2024, 1, 3), bad);
    // January 2024 starts on a Monday: days 1 to 3 in B8, C8, D8.
    workbooks::fillCalendar(book, table, 2, 1, true);
    EXPECT_EQ(cell("B8").fontColorIndex, 0);
    EXPECT_EQ(cell("C8").fontColorIndex, 0);
    // A day without a row keeps its number but gets no total.
    EXPECT_EQ(cell("C9").value, QVariant());
    EXPECT_EQ(cell("D8").fontColorIndex, 3);
    EXPECT_EQ(cell("D10").value, number(4));
    EXPECT_EQ(cell("D10").fontColorIndex, 3);
    EXPECT_EQ(cell("B10").value, QVariant()); // no errors, no count

    // With errors hidden no cell turns red and error counts are not written at all.
    Workbook quiet;
    workbooks::fillCalendar(quiet, table, 2, 1, false);
    for (const auto& [pos, c] : quiet.cells())
        EXPECT_EQ(c.fontColorIndex, 0) << pos.first << " " << pos.second;
    EXPECT_EQ(quiet.cell("D10")->value, QVariant());
}

TEST_F(Workbooks, LargeSumsStayWhole)
{
    // Each day totals 4 × 65535 = 262140 shots and 2 × 65535 = 131070 errors; the month sums to 31
    // × 262140 = 8126340 shots and 31 × 65535 = 2031585 minutes, that is 33859:45, all past 16
    // bits.
    addMonth(table, 2024, 1, fullDay);
    workbooks::fillCalendar(book, table, 2, 1, true);
    EXPECT_EQ(cell("B9").value, number(262140));
    EXPECT_EQ(cell("B10").value, number(131070));
    EXPECT_EQ(cell("H6").value, text("8126340 (33859:45)"));
}

// ---- Column letters and the spreadsheet application ------------------------------------------

using WorkbookHelpers = StatTable;

TEST_F(WorkbookHelpers, ColumnLettersAndTheApplicationTest)
{
    // aCol gives 0 the same letter as 1; 27 rolls over to AA and 255 gives IU.
    const std::vector<std::pair<int, QString>> cases = {{0, "A"},  {1, "A"},   {2, "B"},
                                                        {26, "Z"}, {27, "AA"}, {255, "IU"}};
    for (const auto& [col, letters] : cases)
        EXPECT_EQ(aCol(quint8(col)), letters) << col;

    // The model reports the spreadsheet object as available only for the name "Excel.Application"
    // and only while the last lookup answered yes; IsObjectActive stays false for it.
    desktop.spreadsheet = [] { return true; };
    ASSERT_TRUE(testutil::lookUpSpreadsheet(model));
    EXPECT_TRUE(model.IsObjectAvailable("Excel.Application"));
    EXPECT_FALSE(model.IsObjectAvailable("Word.Application"));
    EXPECT_FALSE(IsObjectActive("Excel.Application"));
    desktop.spreadsheet = [] { return false; };
    ASSERT_FALSE(testutil::lookUpSpreadsheet(model));
    EXPECT_FALSE(model.IsObjectAvailable("Excel.Application"));
}

// ---- The exports -------------------------------------------------------------------------------

class Exports : public StatTable {
protected:
    Exports()
    {
        // The fake desktop counts every lookup and records every hand-over, answering with the
        // fixture's flags.
        desktop.spreadsheet = [this] {
            ++asked;
            return hasApplication;
        };
        desktop.open = [this](const QString& path) {
            opened.push_back(path);
            return accepts;
        };
        // Workbooks are written into the temporary folder, which files() lists.
        desktop.folder = dir.path();
        // One lookup runs up front so the model already holds an answer; the count is then reset,
        // so tests see only the asks the exports make.
        testutil::lookUpSpreadsheet(model);
        asked = 0;
    }

    // Hidden files are listed too, so a temporary file left behind would show.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    TAppResult calendar() { return model.CreateExcelCalendar(2, 1, true); }
    TAppResult report() { return model.CreateExcelStatReport(fieldBytes(kFields), kHeaders); }

    QTemporaryDir dir;
    bool hasApplication = true;
    bool accepts = true;
    int asked = 0;
    QStringList opened;
};

// Both an open empty table and a closed one are refused before the desktop is asked or anything is
// written.
TEST_F(Exports, NoStatisticsMeansNoWorkbookAndNoDesktop)
{
    EXPECT_EQ(calendar(), APP_ERR_DSNOTREADY);
    EXPECT_EQ(report(), APP_ERR_DSNOTREADY);
    table.close();
    EXPECT_EQ(calendar(), APP_ERR_DSNOTREADY);
    EXPECT_EQ(report(), APP_ERR_DSNOTREADY);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Exports, NoSpreadsheetApplicationMeansNothingWritten)
{
    addMonth(table, 2024, 1);
    // The lookup is run again with the answer now negative, so the exports see no application and
    // write nothing.
    hasApplication = false;
    ASSERT_FALSE(testutil::lookUpSpreadsheet(model));
    EXPECT_EQ(calendar(), APP_ERR_EXCELNOTAV);
    EXPECT_EQ(report(), APP_ERR_EXCELNOTAV);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Exports, EachExportHandsANewNamedReadOnlyWorkbookToTheDesktop)
{
    // The rows span December 2023 to January 2024, so the names carry 2023-2024; the two calendars
    // take numbers 1 and 2, and the table starts its own sequence at 1.
    addDays(table, QDate(2023, 12, 1), QDate(2024, 1, 31));
    ASSERT_EQ(calendar(), APP_NO_ERR);
    ASSERT_EQ(calendar(), APP_NO_ERR);
    ASSERT_EQ(report(), APP_NO_ERR);
    ASSERT_EQ(opened.size(), 3);
    const QStringList names = {"Статистика 2023-2024 календарь 1.xlsx",
                               "Статистика 2023-2024 календарь 2.xlsx",
                               "Статистика 2023-2024 таблица 1.xlsx"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(opened[i], dir.path() + "/" + names[i]);
        // Each handed-over file is read-only for its owner: mode 0400.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(opened[i]).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0400u);
    }
    EXPECT_EQ(files().size(), 3);
    // The table export walked every row.
    EXPECT_TRUE(table.eof());
}

TEST_F(Exports, AWorkbookTheDesktopRefusesIsRemoved)
{
    addMonth(table, 2024, 1);
    // The desktop is asked to open each workbook and refuses; each file is then removed, so the
    // folder ends empty.
    accepts = false;
    EXPECT_EQ(calendar(), APP_ERR_EXCELNOTAV);
    EXPECT_EQ(report(), APP_ERR_EXCELNOTAV);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Exports, AWorkbookThatCannotBeWrittenIsAFileWriteError)
{
    addMonth(table, 2024, 1);
    // A plain file stands where the workbook folder's parent would be, so the folder cannot be
    // made; neither export opens anything and only the blocker remains.
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    desktop.folder = blocker.fileName() + "/books";
    EXPECT_EQ(calendar(), APP_ERR_FILEWRITE);
    EXPECT_EQ(report(), APP_ERR_FILEWRITE);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(files(), QStringList{"blocker"});
}

TEST_F(Exports, ArgumentsOutsideTheSheetAreRefused)
{
    addMonth(table, 2024, 1);
    // Column 21 is refused and 20 accepted; empty headers, fewer fields than headers and an
    // unknown field name are refused, and only the one accepted export writes a file.
    EXPECT_EQ(model.CreateExcelCalendar(21, 1, true), APP_ERR_PARAM);
    EXPECT_EQ(model.CreateExcelStatReport(fieldBytes(kFields), {}), APP_ERR_PARAM);
    EXPECT_EQ(model.CreateExcelStatReport(fieldBytes(kFields.mid(0, 5)), kHeaders), APP_ERR_PARAM);
    QStringList misspelt = kFields;
    misspelt[3] = "Ch9";
    EXPECT_EQ(model.CreateExcelStatReport(fieldBytes(misspelt), kHeaders), APP_ERR_PARAM);
    EXPECT_EQ(model.CreateExcelCalendar(20, 1, true), APP_NO_ERR);
    EXPECT_TRUE(files().size() == 1);
}

TEST_F(Exports, TheWrittenWorkbooksReadBackAsFilled)
{
    // Day 1 gets 3 errors, 125 minutes (2:05) and a bad record, so its red number, its error count
    // and its time text can be read back from the file.
    addMonth(table, 2023, 1, [](QDate d) {
        StatDay v = plainDay(d);
        if (d.day() == 1) {
            v.fail = 3;
            v.minutes = 125;
            v.ok = false;
        }
        return v;
    });
    fillComputed(table);
    ASSERT_EQ(calendar(), APP_NO_ERR);
    ASSERT_EQ(report(), APP_NO_ERR);
    ASSERT_EQ(opened.size(), 2);

    // readXlsxCells reads the written file back into one JSON object per cell name, with "_error"
    // set when the file cannot be read.
    const QJsonObject cal =
        testutil::readXlsxCells(opened[0], {"B6", "H6", "H8", "H9", "H10", "H11", "B12"});
    ASSERT_FALSE(cal.contains("_error")) << cal["_error"].toString().toStdString();
    EXPECT_EQ(cal["B6"]["value"].toString(), "Январь 2023");
    EXPECT_EQ(cal["B6"]["size"].toDouble(), 18);
    EXPECT_EQ(cal["B6"]["align"].toString(), "left");
    // The head with its time is stored as a string cell, the day number as a numeric one.
    EXPECT_EQ(cal["H6"]["type"].toString(), "s");
    EXPECT_EQ(cal["H6"]["align"].toString(), "right");
    const QJsonValue h8 = cal["H8"];
    EXPECT_EQ(h8["value"].toDouble(), 1);
    EXPECT_EQ(h8["type"].toString(), "n");
    EXPECT_TRUE(h8["bold"].toBool());
    // The palette indexes set on the sheet come back as the ARGB texts checked here, and the
    // continuous line style as "thin".
    EXPECT_EQ(h8["fontColour"].toString(), "FFFF0000");
    EXPECT_EQ(h8["fill"].toString(), "solid");
    EXPECT_EQ(h8["fillColour"].toString(), "FFFFFF99");
    for (const char* edge : {"left", "top", "right"}) {
        EXPECT_EQ(h8[edge][0].toString(), "thin") << edge;
        EXPECT_EQ(h8[edge][1].toString(), "FF969696") << edge;
    }
    EXPECT_TRUE(h8["bottom"][0].isNull());
    EXPECT_EQ(cal["H9"]["value"].toDouble(), 11);
    EXPECT_EQ(cal["H9"]["size"].toDouble(), 12);
    EXPECT_EQ(cal["H10"]["value"].toDouble(), 3);
    EXPECT_EQ(cal["H10"]["fontColour"].toString(), "FFFF0000");
    // The time is written as a string with the text format "@", not as a number.
    const QJsonValue h11 = cal["H11"];
    EXPECT_EQ(h11["value"].toString(), "2:05");
    EXPECT_EQ(h11["type"].toString(), "s");
    EXPECT_EQ(h11["format"].toString(), "@");
    EXPECT_EQ(h11["align"].toString(), "right");
    EXPECT_EQ(h11["bottom"][0].toString(), "thin");
    EXPECT_EQ(cal["B12"]["fillColour"].toString(), "FFCCFFFF");
    EXPECT_EQ(cal["B12"]["value"].toDouble(), 2);

    // opened[1] is the report, exported second; its A1 holds kHeaders[1], since the year field has
    // no column.
    const QJsonObject rep =
        testutil::readXlsxCells(opened[1], {"A1", "J1", "A2", "B3", "I3", "J3", "J4"});
    ASSERT_FALSE(rep.contains("_error")) << rep["_error"].toString().toStdString();
    EXPECT_EQ(rep["A1"]["value"].toString(), "Число");
    EXPECT_TRUE(rep["A1"]["bold"].toBool());
    EXPECT_EQ(rep["J1"]["bottom"][0].toString(), "thin");
    EXPECT_EQ(rep["A2"]["value"].toString(), "Январь 2023");
    EXPECT_EQ(rep["A2"]["size"].toDouble(), 14);
    // B3 is January 1's total, 1 + 10; the time and RecOK columns come back as strings, and the
    // time carries no alignment.
    EXPECT_EQ(rep["B3"]["value"].toDouble(), 11);
    EXPECT_EQ(rep["B3"]["type"].toString(), "n");
    EXPECT_EQ(rep["I3"]["value"].toString(), "2:05");
    EXPECT_EQ(rep["I3"]["type"].toString(), "s");
    EXPECT_TRUE(rep["I3"]["align"].isNull());
    EXPECT_EQ(rep["J3"]["value"].toString(), "False");
    EXPECT_EQ(rep["J3"]["type"].toString(), "s");
    EXPECT_EQ(rep["J4"]["value"].toString(), "True");
}

} // namespace
