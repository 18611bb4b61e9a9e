#pragma once

// Holding a read of the simulated controller in its reading state while a test acts.
#include "tests/common/Wait.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimPeriods.h"

#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QPushButton>

#include <chrono>
#include <cstdint>
#include <functional>

namespace uitest {

// From its making until release(), the controller sends as a slow line would: a byte every
// 10 ms, never the silence that ends a read, so a read of a long period (longYear,
// longJournal) lasts over a minute. release() lets the rest come at once: the reads then end
// as they would, and the test waits for that.
class HeldRead {
public:
    explicit HeldRead(sim::ControllerSim& sim) : sim_(sim) { sim_.setByteRate(kBytesPerSecond); }
    ~HeldRead() { release(); }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    void release() { sim_.setByteRate(0); }

    // Starts an operation and waits until the window's model is in the state: the steps of a
    // connection pass by on their own, and only the hold keeps the model in one long enough to
    // be seen. Without start, the state's start as a user makes it: the load button of the
    // statistics or of the journal, the parameters' save button (a value must be pending);
    // a connection's steps through a connection asked of the model, with the password "1234".
    bool reach(TfrmMain& w, TAppState state, const std::function<void()>& start = {})
    {
        if (start)
            start();
        else if (!startOwn(w, state))
            return false;
        return testutil::waitUntil([&] { return w.AppFunc->State() == state; },
                                   std::chrono::seconds(20));
    }

private:
    static bool startOwn(TfrmMain& w, TAppState state)
    {
        switch (state) {
        case CS_INIT_ENUM:
        case CS_INIT_READFIELDS:
        case CS_INIT_READSTAT: return w.AppFunc->Connect(0, QStringLiteral("1234")) == APP_NO_ERR;
        case CS_READSTAT: w.Frame21->cmStatLoad->click(); return true;
        case CS_READLOG: w.cmLoadEvents->click(); return true;
        case CS_SETFIELD: w.cmParamsSave->click(); return true;
        default: return false;
        }
    }

    static constexpr std::uint32_t kBytesPerSecond = 100;
    sim::ControllerSim& sim_;
};

// Every day of a leap year, a few shots each: 6.6 kB of records.
inline sim::SimPeriods::StatPeriod longYear()
{
    sim::SimPeriods::StatPeriod year;
    for (std::uint16_t d = 1; d <= 366; ++d)
        year.days.push_back({d, 0, 0, {std::uint16_t(d % 9), 1, 0, 0}, 60});
    return year;
}

// A thousand events an hour apart: 14 kB of records.
inline sim::SimPeriods::EvtPeriod longJournal()
{
    sim::SimPeriods::EvtPeriod journal;
    for (std::uint32_t i = 0; i < 1000; ++i)
        journal.events.push_back({i + 1, 1704067200 + i * 3600, 1, 0, 0});
    return journal;
}

} // namespace uitest
