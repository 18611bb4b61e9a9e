#pragma once

#include "platform/DataTable.h"
#include "platform/Workbook.h"

#include <QStringList>

// The two statistics workbooks, filled from the statistics table into an in-memory sheet.
// Each fill moves the table to its first row and leaves it where its walk stopped.
namespace workbooks {

// One row per table row under a title row for each month. Headers has N entries (N >= 1) and
// Fields at least N; entry 0 of both is not written, entries 1 to N - 1 become columns A on.
void fillStatReport(platform::Workbook& book, platform::DataTable& table, const QStringList& Fields,
                    const QStringList& Headers);

// Month calendars: Monday in column x (1 = A, at most 20), the first title in band y (rows
// 4y to 4y + 3); x and y below 1 are taken as 1.
void fillCalendar(platform::Workbook& book, platform::DataTable& table, quint16 x, quint16 y,
                  bool showErrors);

} // namespace workbooks
