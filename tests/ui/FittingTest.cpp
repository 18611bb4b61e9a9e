// Fitting the window to the desktop: its frame inside the screen's free area, and the log's
// time column to the dates and times of the locale.
#include "tests/ui/WindowFixture.h"

#include "ui/Fitting.h"

#include <QScreen>
#include <QWindow>

namespace {

using uitest::WindowTest;

} // namespace

inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

TEST(FitFrame, TheWholeFrameLiesInsideTheFreeAreaAndShrinksOnlyWhereItMust)
{
    const QRect form(350, 200, 975, 625);
    const QMargins frame(4, 30, 4, 4);
    struct Case {
        const char* what;
        QRect available;
        QRect expected; // the inner rectangle
    };
    const Case cases[] = {
        {"room enough: the form's place", QRect(0, 0, 1920, 1080), form},
        {"too low: up until the frame's foot is in", QRect(0, 0, 1366, 768),
         QRect(350, 768 - 4 - 625, 975, 625)},
        {"a panel on top: the title stays below it", QRect(0, 300, 1920, 780),
         QRect(350, 330, 975, 625)},
        {"a panel on the left", QRect(400, 0, 1520, 1080), QRect(404, 200, 975, 625)},
        {"too narrow: as wide as the area, at its left", QRect(0, 0, 800, 1080),
         QRect(4, 200, 792, 625)},
        {"lower than 625 plus the title: as high as the area", QRect(0, 24, 1024, 600),
         QRect(1024 - 4 - 975, 24 + 30, 975, 600 - 34)},
        {"a second screen on the right", QRect(1920, 0, 1280, 1024), QRect(1924, 200, 975, 625)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect inner = ui::fitFrame(form, frame, c.available);
        EXPECT_EQ(inner, c.expected);
        EXPECT_TRUE(c.available.contains(inner.marginsAdded(frame)));
    }
}

TEST_F(WindowTest, TheShownWindowsFrameIsInsideTheScreensFreeArea)
{
    start({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    const QRect free = frm->screen()->availableGeometry();
    EXPECT_TRUE(free.contains(frm->frameGeometry()))
        << free.height() << " " << frm->frameGeometry().bottom();
    EXPECT_GT(frm->frameGeometry().height(), frm->height()); // the frame was counted
    EXPECT_EQ(frm->size(), QSize(975, 625)); // the test screen has room for the form's size
}

// The log's time column in four locales: every date and time of a year, at its widest.
TEST_F(WindowTest, TheLogsTimeColumnHoldsEveryDateAndTimeOfTheLocale)
{
    const QLocale saved;
    for (const char* name : {"C", "en_US", "de_DE", "ru_RU"}) {
        SCOPED_TRACE(name);
        const QLocale locale(QString::fromLatin1(name));
        QLocale::setDefault(locale);
        start({});
        const platform::ListView& log = *frm->lvAppLog;
        EXPECT_GE(log.columnWidth(0), 150);
        // The row the start wrote is stamped in this locale.
        EXPECT_TRUE(log.item(0).caption.startsWith(
            locale.toString(QDate::currentDate(), QLocale::ShortFormat)));
        int widest = 0;
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 31; day += 5)
                for (int hour = 0; hour < 24; hour += 1) {
                    const QDate date(2026, month,
                                     std::min(day, QDate(2026, month, 1).daysInMonth()));
                    const QString text = ui::logTime(locale, QDateTime(date, QTime(hour, 59, 58)));
                    widest = std::max(widest, log.widthToShow(0, text));
                }
        EXPECT_LE(widest, log.columnWidth(0));
        stop();
    }
    QLocale::setDefault(saved);
    // The C locale writes the month as a word ("12 Dec 2026 23:2…" was cut at 150 pixels).
    EXPECT_EQ(ui::logTime(QLocale::c(), QDateTime(QDate(2026, 12, 12), QTime(23, 25, 10))),
              "12 Dec 2026 23:25:10");
}

} // namespace
