#pragma once

#include "platform/DataTable.h"

#include <QString>

// The calendar walk over the statistics table: month blocks, week rows, day cells. The
// pixel calendar and the workbook calendar are two targets of the same walk.
namespace calendar {

inline constexpr int kMaxBlocks = 14;

struct Day {
    int day = 0;          // 1 to the month's length
    int weekday = 1;      // column: 1 = Monday .. 7 = Sunday
    bool hasRow = false;  // the current row is this day's; the values below are its
    bool badMark = false; // errors are shown and the day's row failed its own check
    quint32 total = 0;    // Ch1 + Ch2 + Ch3 + Ch4
    quint32 errors = 0;   // Fail + OffGame
    qint64 minutes = 0;
};

struct Block {
    int year = 0;
    int month = 0; // 1..12
    // 32-bit sums: a busy month passes 65 535 shots.
    quint32 total = 0;
    quint32 minutes = 0;
};

class Target {
public:
    virtual ~Target() = default;
    virtual void startBlock() = 0;
    virtual void day(const Day& d) = 0;
    // The day just given was a Sunday: the next day starts a new week row.
    virtual void newWeek() = 0;
    virtual void endBlock(const Block& b) = 0;
};

// Walks the table from its first row, leaving the current row where the walk stopped.
// A block is one year and month; a row ties to a day only by its year, month and day.
// At most kMaxBlocks blocks. Returns false when the table is closed or empty.
bool walk(platform::DataTable& table, bool showErrors, Target& target);

// "%d:%.2d" hours and minutes: 125 gives "2:05".
QString hoursMinutes(qint64 minutes);
// "Январь 2024" and "1234 (56:07)".
QString blockTitle(const Block& b);
QString blockTotal(const Block& b);

} // namespace calendar
