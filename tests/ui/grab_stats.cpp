// Grabs the statistics page after a connection to the controller simulator, for a person to
// look at: the page before any connection, the calendar and the table, each with the task
// frame open and folded, the calendar with its error marks, a load broken off with its box,
// a controller without statistics, and one lost while its year comes in:
// build/<preset>/tests/ui/ui_grab_stats <folder>
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"
#include "tests/sim/SimParams.h"
#include "tests/sim/SimPeriods.h"
#include "tests/ui/GrabUtil.h"
#include "tests/ui/Typing.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

// A club's 2024: busy weekends, quiet Mondays, a few days the controller was off, and two
// records that fail their check.
std::vector<sim::SimPeriods::Day> clubYear()
{
    std::vector<sim::SimPeriods::Day> days;
    quint32 seed = 2024;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(range));
    };
    for (std::uint16_t d = 1; d <= 366; ++d) {
        sim::SimPeriods::Day day;
        day.day = d;
        const int weekday = (d - 1) % 7; // 1 January 2024 was a Monday
        const bool off = weekday == 0 || next(20) == 0;
        const int load = off ? 0 : weekday >= 5 ? 900 : 350;
        for (auto& c : day.counters)
            c = std::uint16_t(load ? next(load) : 0);
        day.fail = std::uint16_t(off ? 0 : next(4));
        day.offGame = std::uint16_t(off ? 0 : next(3));
        day.minutes = std::uint16_t(off ? 0 : 120 + next(480));
        day.badChecksum = d == 12 || d == 45;
        days.push_back(day);
    }
    return days;
}

} // namespace

int main(int argc, char** argv)
{
    grab::Session grabs(argc, argv);

    sim::ControllerSim sim;
    sim::SimParams params(sim);
    sim::SimPeriods periods(sim);
    sim::SimFiles files(sim);
    params.setPassword("1234");
    params.setParams({{1, 0, "Mode", "1"}, {9, 720, "Model", "TRV-4"}, {9, 722, "Name", "Club"}});
    periods.setStat("2024", {clubYear(), {}});
    periods.setStat("2023", {{}, {}});
    periods.setEvtNames({});

    // Each error box is grabbed instead of waiting for a person to close it.
    int boxes = 0;
    auto desktop = grab::grabbingBoxes([&](const QPixmap& box) {
        box.save(grabs.png(QStringLiteral("stats-box%1").arg(++boxes)));
    });
    const QString port = sim.portName();
    TProgramWindows windows;
    StartProgram(
        grabs.app, windows, [port](QStringList& list, const QString&) { list = QStringList{port}; },
        std::move(desktop));
    TfrmMain& w = *windows.main;
    const auto save = [&](const char* name) { grabs.save(w, QLatin1String(name)); };
    const auto ready = [&] { return grab::ready(w, std::chrono::seconds(20)); };
    w.pcUser->setCurrentWidget(w.tsStats);
    save("stats-before-connection");
    if (!grab::connected(w, QStringLiteral("1234"), std::chrono::seconds(20)))
        return 1;
    QCoreApplication::processEvents();

    save("stats-calendar");
    w.Frame21->cbShowErrors->click();
    save("stats-calendar-errors");
    w.sbStats->verticalScrollBar()->setValue(w.sbStats->verticalScrollBar()->maximum());
    save("stats-calendar-end");
    w.sbStats->verticalScrollBar()->setValue(0);
    w.Frame21->cmHideShow->click();
    save("stats-calendar-folded");
    w.Frame21->rbStatTable->click();
    save("stats-table-folded");
    w.Frame21->cmHideShow->click();
    save("stats-table");
    w.Frame21->rbStatCalendar->click();
    w.Frame21->grab().save(grabs.png(QStringLiteral("stats-frame")));

    // The year read again, its second block never good: the load fails part way.
    sim.setBlockFaults({.corruptBlock = 1, .corruptAlways = true});
    if (w.AppFunc->ReadStatPeriod(0) != APP_NO_ERR || !ready())
        return 1;
    sim.setBlockFaults({});
    save("stats-load-failed");

    // Another controller, without statistics, connected through the button and the dialog.
    periods.setStatNames({});
    QTimer answer;
    uitest::answerPasswordDialog(answer, *windows.pass, QStringLiteral("1234"));
    w.cmSettConnect->click();
    save("stats-reconnecting");
    if (!ready())
        return 1;
    save("stats-no-statistics");

    // The first controller again, unplugged while a year comes in: the page offers the
    // connection again.
    periods.setStatNames({"2024"});
    if (!grab::connected(w, QStringLiteral("1234"), std::chrono::seconds(20)))
        return 1;
    sim.setByteRate(100);
    const int rows = w.lvAppLog->rowCount();
    if (w.AppFunc->ReadStatPeriod(0) != APP_NO_ERR
        || !testutil::waitUntil([&] { return w.lvAppLog->rowCount() > rows; })) // its first report
        return 1;
    sim.unplug();
    if (!ready())
        return 1;
    save("stats-controller-lost");
    return 0;
}
