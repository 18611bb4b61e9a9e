// End-to-end period fetches against the simulated controller over a pty.
//  - Throttled: the controller sends at 92160 bytes/s (921600 baud); the payload (block
//    data) rate as a fraction of that line rate shows what the exchange itself costs.
//  - Turnaround: unthrottled; the time from the receive event that completes a block to the
//    host's request for the next one, median and 99th percentile.
#include "bench/BenchMain.h"
#include "link/USBComm.h"
#include "platform/SerialPort.h"
#include "tests/common/Wait.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimPeriods.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kLineRate = 92160;
constexpr int kBlock = 4087;

// The real serial port, with the time of each receive event and of each block request
// written from inside one.
class TimedPort : public platform::ISerialPort {
public:
    TimedPort()
    {
        inner_.onReceive = [this](int count) {
            eventStart_ = Clock::now();
            inEvent_ = true;
            if (onReceive)
                onReceive(count);
            inEvent_ = false;
        };
    }
    void setPortName(const QString& name) override { inner_.setPortName(name); }
    QString portName() const override { return inner_.portName(); }
    bool open() override { return inner_.open(); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    QString errorString() const override { return inner_.errorString(); }
    qint64 read(char* data, qint64 maxLen) override { return inner_.read(data, maxLen); }
    qint64 bytesWaiting() const override { return inner_.bytesWaiting(); }
    bool write(const QByteArray& data) override
    {
        // The first request of a fetch answers the opening line, not a block.
        if (inEvent_ && data.size() == TCommHeader::Size && quint8(data[0]) == CMDB_READBLOCK
            && requests_++ > 0)
            turnarounds.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - eventStart_).count());
        return inner_.write(data);
    }
    void newFetch() { requests_ = 0; }

    std::vector<double> turnarounds; // microseconds

private:
    platform::SerialPort inner_;
    Clock::time_point eventStart_{};
    bool inEvent_ = false;
    int requests_ = 0;
};

// A link on a simulated controller holding one statistics and one journal period whose
// record blocks are 4087 bytes long (the records they hold and a tail of filler).
struct Rig {
    explicit Rig(int blocks)
    {
        periods.setBlockSize(kBlock);
        periods.setPadBlocks(true);
        sim::SimPeriods::StatPeriod stat;
        const int days = blocks * (kBlock / 18);
        for (int i = 0; i < days; ++i) {
            sim::SimPeriods::Day d;
            d.day = std::uint16_t(i % 366 + 1);
            d.counters = {std::uint16_t(i), 2, 3, 4};
            stat.days.push_back(d);
        }
        sim::SimPeriods::EvtPeriod evt;
        const int events = (blocks - 1) * (kBlock / 14); // the header takes the first block
        for (int i = 0; i < events; ++i) {
            sim::SimPeriods::Event e;
            e.recId = std::uint32_t(i);
            e.stamp = 1700000000u + std::uint32_t(i) * 61u;
            e.code = std::uint16_t(i % 50);
            evt.events.push_back(e);
        }
        for (const QByteArray& b : periods.statBlocks(stat))
            statBytes += b.size();
        for (const QByteArray& b : periods.evtBlocks(evt))
            evtBytes += b.size();
        periods.setStat("2024", std::move(stat));
        periods.setEvt("RES", std::move(evt));

        auto p = std::make_unique<TimedPort>();
        port = p.get();
        const QString name = sim.portName();
        link = std::make_unique<TUSBComm>(
            false, [name](QStringList& l, const QString&) { l << name; }, std::move(p));
        link->StatYears = {"2024"};
        link->EvtPeriods = {"RES"};
        link->FAppNotify = [this](TCmd cmd, quint32) {
            if (cmd == CMD_NOOP)
                ended = true;
        };
    }

    // One fetch; its wall time in seconds, or a negative value on failure.
    double fetch(bool journal)
    {
        ended = false;
        port->newFetch();
        const auto start = Clock::now();
        const TCmdAnsw r = journal ? link->ReadEvtPeriod(0) : link->ReadStatPeriod(0);
        if (r != CMDA_OK || !testutil::waitUntil([this] { return ended; }, 120s))
            return -1;
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (link->LastError() != CMDA_OK)
            return -1;
        return s;
    }

    sim::ControllerSim sim;
    sim::SimPeriods periods{sim};
    TimedPort* port = nullptr;
    std::unique_ptr<TUSBComm> link;
    qint64 statBytes = 0;
    qint64 evtBytes = 0;
    bool ended = false;
};

// Runs one fetch per iteration and reports its time; the total, or 0 when a fetch failed.
double timeFetches(benchmark::State& state, Rig& rig, bool journal)
{
    double seconds = 0;
    for (auto _ : state) {
        const double s = rig.fetch(journal);
        if (s < 0) {
            state.SkipWithError("fetch failed");
            return 0;
        }
        state.SetIterationTime(s);
        seconds += s;
    }
    return seconds;
}

void BM_FetchAtLineRate(benchmark::State& state)
{
    const bool journal = state.range(0) != 0;
    Rig rig(24);
    rig.sim.setByteRate(kLineRate);
    const qint64 bytes = journal ? rig.evtBytes : rig.statBytes;
    const double seconds = timeFetches(state, rig, journal);
    if (seconds <= 0)
        return;
    const double rate = double(bytes) * double(state.iterations()) / seconds;
    state.counters["payload_B/s"] = rate;
    state.counters["line_fraction"] = rate / kLineRate;
    state.counters["blocks"] = double(bytes) / kBlock;
    state.SetLabel(journal ? "journal" : "statistics");
}

void BM_Turnaround(benchmark::State& state)
{
    const bool journal = state.range(0) != 0;
    Rig rig(200);
    const double seconds = timeFetches(state, rig, journal);
    if (seconds <= 0)
        return;
    std::vector<double> t = rig.port->turnarounds;
    if (t.empty()) {
        state.SkipWithError("no turnaround measured");
        return;
    }
    std::sort(t.begin(), t.end());
    state.counters["median_us"] = t[t.size() / 2];
    state.counters["p99_us"] = t[std::min(t.size() - 1, t.size() * 99 / 100)];
    state.counters["max_us"] = t.back();
    state.counters["samples"] = double(t.size());
    state.counters["payload_MB/s"] =
        double(journal ? rig.evtBytes : rig.statBytes) * double(state.iterations()) / seconds / 1e6;
    state.SetLabel(journal ? "journal" : "statistics");
}

BENCHMARK(BM_FetchAtLineRate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turnaround)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run<QCoreApplication>(argc, argv);
}
