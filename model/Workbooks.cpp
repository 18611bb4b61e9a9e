#include "model/Workbooks.h"
#include "model/AppFunc.h"
#include "model/CalendarWalk.h"
#include "platform/Desktop.h"

#include <QFile>

#include <exception>
#include <functional>

using platform::DataTable;
using platform::Workbook;
namespace xl = platform::xl;

namespace {

const QString kExcelProgID = QStringLiteral("Excel.Application");

// Palette indexes and the text format the workbooks use.
constexpr int kRed = 3;
constexpr int kWeekdayFill = 34;
constexpr int kWeekendFill = 36;
constexpr int kBoxBorder = 48;
const QString kTextFormat = QStringLiteral("@");

QString cellName(int col, int row)
{
    return aCol(quint8(col)) + QString::number(row);
}

bool hasRows(const DataTable* t)
{
    return t && t->active() && t->recordCount() > 0;
}

// The period a workbook holds, for its file name: the year of the first row, and of the
// last where it differs.
QString periodOf(DataTable& t)
{
    t.first();
    const QString first = QString::number(t.fieldValue(StatCol::Year).toLongLong());
    t.setRecNo(t.recordCount());
    const QString last = QString::number(t.fieldValue(StatCol::Year).toLongLong());
    return first == last ? first : first + QLatin1Char('-') + last;
}

// Writes the filled workbook as a new file and hands it to the desktop's spreadsheet
// application. A file the desktop would not take is removed again.
TAppResult publish(platform::Desktop& desktop, const Workbook& book, const QString& baseName)
{
    const QString folder = platform::privateWorkbookFolder(desktop.workbookFolder());
    const QString path = platform::writeNewWorkbook(book, folder, baseName);
    if (path.isEmpty())
        return APP_ERR_FILEWRITE;
    if (!desktop.openWorkbook(path)) {
        QFile::remove(path);
        return APP_ERR_EXCELNOTAV;
    }
    return APP_NO_ERR;
}

// The table row's value as the table export writes it: integers as numbers, a Boolean as
// "True" or "False", a text as text, no value as an empty text.
QVariant exportValue(const DataTable& t, const QString& column)
{
    const QVariant v = t.fieldValue(column);
    if (!v.isValid())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QString: return v;
    default: return QVariant::fromValue(v.toLongLong());
    }
}

// The walk mapped onto a sheet: bands of four rows, one column per weekday.
class SheetTarget final : public calendar::Target {
public:
    SheetTarget(Workbook& book, int x, int y, bool showErrors)
        : book_(book), x0_(x), band_(y), showErrors_(showErrors)
    {
    }

    void startBlock() override
    {
        titleRow_ = 4 * band_ + 2;
        ++band_;
    }

    void day(const calendar::Day& d) override
    {
        const int c = x0_ + d.weekday - 1;
        const int r = 4 * band_;
        const Workbook::Range box = book_.range(cellName(c, r), cellName(c, r + 3));
        box.Interior().setColorIndex(d.weekday <= 5 ? kWeekdayFill : kWeekendFill);
        for (int edge : {xl::EdgeBottom, xl::EdgeLeft, xl::EdgeRight, xl::EdgeTop}) {
            box.Borders(edge).setLineStyle(xl::Continuous);
            box.Borders(edge).setColorIndex(kBoxBorder);
        }
        book_.range(cellName(c, r + 1), cellName(c, r + 3)).Font().setSize(12);
        const Workbook::Range number = book_.range(cellName(c, r));
        if (d.badMark)
            number.Font().setColorIndex(kRed);
        number.setFormulaR1C1(QString::number(d.day));
        number.Font().setBold(true);
        if (!d.hasRow)
            return;
        book_.range(cellName(c, r + 1)).setFormulaR1C1(QString::number(d.total));
        if (showErrors_ && d.errors > 0) {
            const Workbook::Range errors = book_.range(cellName(c, r + 2));
            errors.setFormulaR1C1(QString::number(d.errors));
            errors.Font().setColorIndex(kRed);
        }
        const Workbook::Range time = book_.range(cellName(c, r + 3));
        time.setNumberFormat(kTextFormat);
        time.setHorizontalAlignment(xl::HAlignRight);
        time.setFormulaR1C1(calendar::hoursMinutes(d.minutes));
    }

    void newWeek() override { ++band_; }

    void endBlock(const calendar::Block& b) override
    {
        const Workbook::Range title = book_.range(cellName(x0_, titleRow_));
        title.Font().setSize(18);
        title.setHorizontalAlignment(xl::HAlignLeft);
        title.setFormulaR1C1(calendar::blockTitle(b));
        const Workbook::Range total = book_.range(cellName(x0_ + 6, titleRow_));
        total.Font().setSize(18);
        total.setHorizontalAlignment(xl::HAlignRight);
        total.setFormulaR1C1(calendar::blockTotal(b));
        ++band_;
    }

private:
    Workbook& book_;
    int x0_;
    int band_;
    bool showErrors_;
    int titleRow_ = 0;
};

} // namespace

// No failure escapes as an exception.
TAppResult TTarvikConfig::ExportStatistics(DataTable* table, const QString& kind,
                                           const std::function<void(Workbook&, DataTable&)>& fill)
{
    if (!hasRows(table))
        return APP_ERR_DSNOTREADY;
    if (!IsObjectAvailable(kExcelProgID) || !FDesktop)
        return APP_ERR_EXCELNOTAV;
    try {
        // Named before the fill: the fill leaves the current row where its walk stopped.
        const QString period = periodOf(*table);
        Workbook book;
        fill(book, *table);
        return publish(*FDesktop, book, QStringLiteral("Статистика %1 %2").arg(period, kind));
    } catch (const std::exception&) {
        return APP_ERR_FILEWRITE;
    }
}

void workbooks::fillStatReport(Workbook& book, DataTable& table, const QStringList& Fields,
                               const QStringList& Headers)
{
    const int last = int(Headers.size()) - 1;
    const Workbook::Range header = book.range(QStringLiteral("A1"), cellName(last, 1));
    header.Font().setBold(true);
    header.Borders(xl::EdgeBottom).setLineStyle(xl::Continuous);
    for (int i = 1; i <= last; ++i)
        book.range(cellName(i, 1)).setValue(Headers[i]);

    int row = 1;
    qint64 month = -1;
    for (table.first(); !table.eof(); table.next()) {
        ++row;
        const qint64 rowMonth = table.fieldValue(StatCol::Month).toLongLong();
        if (rowMonth != month) {
            month = rowMonth;
            const Workbook::Range title = book.range(cellName(1, row));
            const QString name =
                month >= 1 && month <= 12 ? MonthNames[size_t(month - 1)] : QString();
            title.setFormulaR1C1(name + QLatin1Char(' ')
                                 + QString::number(table.fieldValue(StatCol::Year).toLongLong()));
            title.Font().setBold(true);
            title.Font().setSize(14);
            ++row;
        }
        for (int i = 1; i <= last; ++i)
            book.range(cellName(i, row)).setValue(exportValue(table, Fields[i]));
    }
}

void workbooks::fillCalendar(Workbook& book, DataTable& table, quint16 x, quint16 y,
                             bool showErrors)
{
    SheetTarget target(book, std::max<int>(x, 1), std::max<int>(y, 1), showErrors);
    calendar::walk(table, showErrors, target);
}

QString aCol(quint8 Col)
{
    // Spreadsheet column letters: 1 = "A" .. 26 = "Z", then "AA"; 0 is taken as 1.
    int n = std::max<int>(Col, 1);
    QString letters;
    while (n > 0) {
        letters.prepend(QLatin1Char(char('A' + (n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return letters;
}

void TTarvikConfig::LookUpSpreadsheet(const QObject* context,
                                      std::function<void(bool found)> answer)
{
    FSpreadsheet->ask(context, std::move(answer));
}

bool TTarvikConfig::IsObjectAvailable(const QString& ProgID) const
{
    // The spreadsheet application is whatever the desktop opens .xlsx documents with, as the
    // last lookup found it: asking the desktop takes too long for the UI thread, so the
    // window looks it up before it exports.
    return ProgID == kExcelProgID && FSpreadsheet->lastAnswer();
}

bool IsObjectActive(const QString& ProgID)
{
    // Whether a running instance takes a new document is the desktop's business.
    Q_UNUSED(ProgID);
    return false;
}

TAppResult TTarvikConfig::CreateExcelStatReport(const QList<QByteArray>& Fields,
                                                const QStringList& Headers)
{
    // A workbook of a table being filled would hold part of a year.
    if (ReadingTable(APP_DS_STATS))
        return APP_ERR_BUSY;
    const qsizetype n = Headers.size();
    // Entry 0 is the year; the others become columns A onward, as far as letters go, and
    // each must name a column of the table.
    if (n < 1 || n > 256 || Fields.size() < n)
        return APP_ERR_PARAM;
    QStringList columns;
    for (const QByteArray& field : Fields.mid(0, n))
        columns.append(QString::fromLatin1(field));
    DataTable* table = CommThread->StatDS();
    for (qsizetype i = 1; i < n; ++i)
        if (table && table->fieldIndex(columns[i]) < 0)
            return APP_ERR_PARAM;
    return ExportStatistics(table, QStringLiteral("таблица"), [&](Workbook& book, DataTable& t) {
        workbooks::fillStatReport(book, t, columns, Headers);
    });
}

TAppResult TTarvikConfig::CreateExcelCalendar(quint16 x, quint16 y, bool ShowErrors)
{
    if (ReadingTable(APP_DS_STATS))
        return APP_ERR_BUSY;
    // Monday's column and the six after it must have letters.
    if (x > 20)
        return APP_ERR_PARAM;
    return ExportStatistics(CommThread->StatDS(), QStringLiteral("календарь"),
                            [&](Workbook& book, DataTable& table) {
                                workbooks::fillCalendar(book, table, x, y, ShowErrors);
                            });
}
