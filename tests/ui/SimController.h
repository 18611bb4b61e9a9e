/*
 * Builds the full contents of a simulated controller on the simulator it is given, through three
 * helpers all built on that same simulator: params takes the password, the command and error
 * descriptors and eleven parameters, periods takes two statistics years and two event periods, and
 * files takes three stored files. All the work is done in the constructor, so the contents are in
 * place as soon as the object exists. The members are built in the order declared (params,
 * periods, files), before the constructor body fills them.
 */
#pragma once

#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"
#include "tests/sim/SimParams.h"
#include "tests/sim/SimPeriods.h"
#include "tests/ui/Typing.h"
#include "tests/ui/WindowFixture.h"

#include "platform/Cp1251.h"

#include <QLineEdit>
#include <QPushButton>

#include <chrono>

namespace uitest {

// A whole controller on the simulator: password "1234", a few parameters of several groups
// (the four channel sounds and an opened case among them), two statistics years, a journal
// and its reserve memory, and a file store with two sounds and a text file.
struct SimController {
    explicit SimController(sim::ControllerSim& s) : params(s), periods(s), files(s)
    {
        params.setPassword("1234");
        params.setCmdDescriptors({"5,Dial", "6,Hangup"});
        params.setErrDescriptors({"7,Busy"});
        // Four groups and one more (800); channel sound 4 is left empty, and sounds 1 and 3 share
        // shot.wav, which the file store below actually holds, while bell.wav backs sound 2.
        params.setParams({
            {100, 1, "Mode", "2"},
            {100, 2, "Price", "15"},
            {400, 120, "Snd1", "shot.wav"},
            {400, 121, "Snd2", "bell.wav"},
            {400, 122, "Snd3", "shot.wav"},
            {400, 123, "Snd4", ""},
            {400, 407, "CaseOpen", "1"},
            {700, 720, "Model", "TRV-4"},
            {700, 721, "Serial", "SN0042"},
            {700, 722, "Name", platform::toCp1251("Тир Центральный")},
            {800, 801, "ApnName", "internet"},
        });

        sim::SimPeriods::StatPeriod year2023;
        // Every third day from 1: 1, 4, 7 … 364, which gives 122 days, with values varying by d %
        // 7 and d % 50.
        for (std::uint16_t d = 1; d <= 365; d += 3)
            year2023.days.push_back(
                {d, 0, 0, {std::uint16_t(d % 7), 2, 0, 1}, std::uint16_t(d % 50)});
        sim::SimPeriods::StatPeriod year2024;
        // 120 consecutive days; the second field is 1 only on days divisible by 5 (5, 10 … 120, so
        // 24 days) and 0 on all others.
        for (std::uint16_t d = 1; d <= 120; ++d) {
            sim::SimPeriods::Day day{d,
                                     std::uint16_t(d % 5 == 0),
                                     0,
                                     {std::uint16_t(10 + d % 17), std::uint16_t(d % 9), 3, 0},
                                     std::uint16_t(30 + d % 40)};
            // Day 45 alone carries a bad checksum, so this year holds exactly one broken day among
            // good ones.
            day.badChecksum = d == 45;
            year2024.days.push_back(day);
        }
        periods.setStat("2023", year2023);
        periods.setStat("2024", year2024);

        sim::SimPeriods::EvtPeriod journal;
        journal.header.stats[0] = {12, 1704100000, 3};
        journal.header.stats[4] = {2, 1704200000, 0};
        // 40 events numbered 1 to 40, each 3600 seconds after the one before; the third field is
        // 101 for odd i and 1 for even i, and only the eighth event (i == 7) has the last flag
        // set.
        for (std::uint32_t i = 0; i < 40; ++i)
            journal.events.push_back({i + 1, 1704067200 + i * 3600, std::uint16_t(i % 2 ? 101 : 1),
                                      std::uint16_t(i), std::uint8_t(i % 4), i == 7});
        periods.setEvt("J2024", journal);
        sim::SimPeriods::EvtPeriod reserve;
        // The reserve memory holds a single event.
        reserve.events.push_back({1, 1700000000, 1, 0, 0});
        periods.setEvt("RES", reserve);

        // Contents are filler bytes of fixed sizes (3000 and 1200); readme.txt is 8 bytes ending
        // in CR LF.
        files.addFile("shot.wav", QByteArray(3000, 's'));
        files.addFile("bell.wav", QByteArray(1200, 'b'));
        files.addFile("readme.txt", "Tarvik\r\n");
    }

    sim::SimParams params;
    sim::SimPeriods periods;
    sim::SimFiles files;
};

} // namespace uitest
