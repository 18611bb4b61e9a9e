#pragma once

// Holding a read of the simulated controller in its reading state while a test acts.
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimPeriods.h"

#include <cstdint>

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

private:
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
