#pragma once

#include "tests/sim/ControllerSim.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// The controller's statistics and journal store: answers "TE" and "GE" with the period
// names, and "TU<name>" / "GU<name>" with an opening line ("BINT" by default) followed by a
// block read of the period's records. Records are encoded here independently of the link.
// Configuration is thread-safe; the answers are built on the simulator's thread.
class SimPeriods {
public:
    struct Day {
        std::uint16_t day = 1; // of the period's year; 1 = 1 January
        std::uint16_t fail = 0;
        std::uint16_t offGame = 0;
        std::array<std::uint16_t, 4> counters{};
        std::uint16_t minutes = 0;
        bool badChecksum = false; // sent with a checksum that does not match
    };
    struct Event {
        std::uint32_t recId = 0;
        std::uint32_t stamp = 0;
        std::uint16_t code = 0;
        std::uint16_t param16 = 0;
        std::uint8_t param8 = 0;
        bool badChecksum = false;
    };
    struct SlotStat {
        std::uint32_t cnt = 0;
        std::uint32_t lastTime = 0;
        std::uint16_t param16 = 0;
    };
    struct Header {
        std::uint32_t recTop = 0;
        std::uint32_t sdTop = 0;
        std::uint16_t framTop = 0;
        std::uint16_t flags = 0;
        std::uint32_t created = 0;
        std::array<SlotStat, 32> stats{}; // slots 1..32 at 0..31
        std::array<std::uint8_t, 8> reserved{};
        std::uint16_t checksum = 0;
    };

    // The answer to a fetch of a known period: the opening line, and after a line that does
    // not open block mode, optionally "<TXT_END>". Error texts go here too ("File busy").
    struct Opening {
        std::string line = "BINT";
        bool txtEnd = false;
    };
    struct StatPeriod {
        std::vector<Day> days;
        Opening opening;
    };
    struct EvtPeriod {
        Header header;
        std::vector<Event> events;
        // Sizes of the first blocks, cut from the header followed by the events: {346} sends
        // the header alone, {200, 146} splits it, {360} adds the first event to it.
        std::vector<int> headBlocks{346};
        Opening opening;
    };

    explicit SimPeriods(ControllerSim& sim);

    // Adds or replaces a period; names are listed in the order they were first added.
    void setStat(const std::string& name, StatPeriod period);
    void setEvt(const std::string& name, EvtPeriod period);
    // Only the listing: names without records ("RES", say).
    void setStatNames(const std::vector<std::string>& names);
    void setEvtNames(const std::vector<std::string>& names);
    // Whether listings end with "<TXT_END>" (default) and what ends each line ("\r").
    void setListing(bool withEnd, const std::string& lineEnd = "\r");

    // Record blocks carry whole records up to this many bytes (1..4087; at least one record).
    void setBlockSize(int bytes);
    // Adds to every record block the bytes of the block size that cannot hold a whole
    // record (40-byte blocks of 18-byte records: 4 bytes), as bytes that are not records.
    void setPadBlocks(bool pad);

    // Encoders, by the controller's layouts and checks.
    static QByteArray statRecord(const Day& d);
    static QByteArray evtRecord(const Event& e);
    static QByteArray headerBytes(const Header& h);
    // The blocks a fetch of the period sends, with the current block settings.
    std::vector<QByteArray> statBlocks(const StatPeriod& p) const;
    std::vector<QByteArray> evtBlocks(const EvtPeriod& p) const;

private:
    // Shared with the responders, which may outlive this object on the simulator's thread.
    struct Data;
    static ControllerSim::Answer listing(const Data& d, bool stat);
    static ControllerSim::Answer fetch(const Data& d, bool stat, const QByteArray& line);
    static std::vector<QByteArray> buildStatBlocks(const Data& d, const StatPeriod& p);
    static std::vector<QByteArray> buildEvtBlocks(const Data& d, const EvtPeriod& p);
    static std::vector<QByteArray> packRecords(const QByteArray& records, int recSize,
                                               int blockSize, bool pad);

    std::shared_ptr<Data> d_;
};

} // namespace sim
