// File store transfers against the simulated controller on a line of 92160 bytes per second
// (both directions): payload rate as a fraction of the line rate, and the UI thread's heap
// while a file moves (it must not grow with the file's size).
#include "bench/BenchData.h"
#include "bench/BenchMain.h"
#include "link/USBComm.h"
#include "tests/common/Wait.h"
#include "tests/common/WriteFile.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// ---- Heap of the UI thread ------------------------------------------------------------------
// The link works on the UI thread only; the simulator's threads (which hold whole files) are
// not counted. glibc lets a program supply malloc and friends; these count and pass on.
namespace heap {
thread_local bool tracked = false;
long long live = 0; // bytes held by blocks the UI thread allocated, net of its frees
long long peak = 0;
size_t largest = 0; // the largest single block the UI thread asked for

void reset()
{
    peak = live;
    largest = 0;
}
} // namespace heap

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

static void counted(void* p, size_t asked)
{
    if (!p || !heap::tracked)
        return;
    heap::live += (long long)malloc_usable_size(p);
    heap::peak = std::max(heap::peak, heap::live);
    heap::largest = std::max(heap::largest, asked);
}

static void uncounted(void* p)
{
    if (p && heap::tracked)
        heap::live -= (long long)malloc_usable_size(p);
}

void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    counted(p, n);
    return p;
}

void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    counted(p, n * size);
    return p;
}

void* realloc(void* old, size_t n)
{
    const size_t oldSize = (old && heap::tracked) ? malloc_usable_size(old) : 0;
    void* p = __libc_realloc(old, n);
    if (p || n == 0) { // on failure the old block stays as it was
        heap::live -= (long long)oldSize;
        counted(p, n);
    }
    return p;
}

void free(void* p)
{
    uncounted(p);
    __libc_free(p);
}
}
#endif

namespace {

constexpr std::uint32_t kLineRate = 92160;

// A link on a paced simulator with a file store.
struct Rig {
    sim::ControllerSim sim;
    sim::SimFiles store{sim};
    std::unique_ptr<TUSBComm> link;
    bool queueEnded = false;
    TCmdAnsw outcome = CMDA_UNK;
    QTemporaryDir dir;

    Rig()
    {
        const QString port = sim.portName();
        link = std::make_unique<TUSBComm>(false,
                                          [port](QStringList& l, const QString&) { l << port; });
        link->FAppNotify = [this](TCmd cmd, quint32) {
            if (cmd == CMD_NOOP)
                queueEnded = true;
            else
                outcome = link->LastError();
        };
    }
    bool run(const std::function<TCmdAnsw()>& request, const std::function<bool()>& done)
    {
        queueEnded = false;
        outcome = CMDA_UNK;
        if (request() != CMDA_OK)
            return false;
        return testutil::waitUntil(done, std::chrono::minutes(2));
    }
    bool finish()
    {
        return testutil::waitUntil([&] { return queueEnded; }, std::chrono::seconds(10));
    }
    // Stores data as TONE.WAV, in blocks of blockSize, and lists the store.
    bool storeFile(const QByteArray& data, int blockSize)
    {
        store.addFile("TONE.WAV", data);
        store.setBlockSize(blockSize);
        return run([&] { return link->EnumFiles(); }, [&] { return queueEnded; });
    }
    // Fetches TONE.WAV into saveTo; true when the fetch ended well.
    bool fetch(const QString& saveTo)
    {
        return run([&] { return link->UploadFile("TONE.WAV", saveTo); }, [&] { return queueEnded; })
               && outcome == CMDA_OK;
    }
    static bool holds(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll() == data;
    }
    void pace()
    {
        sim.setByteRate(kLineRate);
        sim.setReceiveByteRate(kLineRate);
    }
};

void report(benchmark::State& state, qint64 payload, double seconds, double bound,
            long long heapBefore)
{
    const double fraction = double(payload) / seconds / kLineRate;
    state.counters["payload_B_per_s"] = double(payload) / seconds;
    state.counters["of_line_rate"] = fraction;
    state.counters["of_protocol_bound"] = fraction / bound;
    state.counters["ui_heap_growth_KiB"] = double(heap::peak - heapBefore) / 1024.0;
    state.counters["ui_largest_alloc_KiB"] = double(heap::largest) / 1024.0;
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    state.counters["process_peak_rss_MiB"] = double(ru.ru_maxrss) / 1024.0;
}

// Fetch ("LU") in 4087-byte blocks: at most 4087 of every 4096 + 9 bytes are payload.
void BM_FetchFile(benchmark::State& state)
{
    const qsizetype size = state.range(0);
    Rig rig;
    const QByteArray data = benchdata::pattern(size, 12345);
    if (!rig.storeFile(data, 4087)) {
        state.SkipWithError("listing failed");
        return;
    }
    rig.pace();
    const QString saveTo = rig.dir.filePath("tone.wav");
    for (auto _ : state) {
        const long long before = heap::live;
        heap::reset();
        QElapsedTimer t;
        t.start();
        const bool ok = rig.fetch(saveTo);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        report(state, size, seconds, 4087.0 / 4105.0, before);
        if (!ok || !Rig::holds(saveTo, data)) {
            state.SkipWithError("fetch failed or the file differs");
            return;
        }
    }
}

// The same fetch from a store that answers every request 250 ms late, repeats included: the
// resend timer asks again after 200 ms, both requests are answered, and the repeat is dropped.
// Without block numbers about two answers a block is the floor; the counters say what a
// block costs.
void BM_FetchFileSlowStore(benchmark::State& state)
{
    const qsizetype size = state.range(0);
    constexpr int kBlock = 1024;
    Rig rig;
    const QByteArray data = benchdata::pattern(size, 12345);
    if (!rig.storeFile(data, kBlock)) {
        state.SkipWithError("listing failed");
        return;
    }
    rig.pace();
    rig.sim.setBlockFaults({.lateEvery = true, .lateMs = 250});
    const QString saveTo = rig.dir.filePath("tone.wav");
    // The end (NACK) is one answer more.
    const double answers = double((size + kBlock - 1) / kBlock + 1);
    for (auto _ : state) {
        rig.sim.clearLog();
        QElapsedTimer t;
        t.start();
        const bool ok = rig.fetch(saveTo);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["ms_per_block"] = seconds * 1000.0 / answers;
        state.counters["requests_per_block"] =
            double(rig.sim.readRequests() + rig.sim.resendRequests()) / answers;
        state.counters["resends"] = rig.sim.resendRequests();
        if (!ok || !Rig::holds(saveTo, data)) {
            state.SkipWithError("fetch failed or the file differs");
            return;
        }
    }
}

// Send ("LD") in 64-byte blocks, one per acknowledgement: at most 64 of every 73 + 9 bytes.
// Timed from the request until the controller has the end mark (the link's 150 ms pause
// after a send is not transfer time).
void BM_SendFile(benchmark::State& state)
{
    const qsizetype size = state.range(0);
    Rig rig;
    rig.pace();
    const QByteArray data = benchdata::pattern(size, 12345);
    const QString file = rig.dir.filePath("tone.wav");
    if (!testutil::writeFile(file, data)) {
        state.SkipWithError("cannot write the local file");
        return;
    }
    for (auto _ : state) {
        const long long before = heap::live;
        heap::reset();
        QElapsedTimer t;
        t.start();
        const bool ok = rig.run([&] { return rig.link->DownloadFile(file); },
                                [&] { return rig.sim.blockWriteFinished(); });
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        report(state, size, seconds, 64.0 / 82.0, before);
        if (!ok || !rig.finish() || rig.outcome != CMDA_OK || rig.sim.writtenData() != data) {
            state.SkipWithError("send failed or the data differ");
            return;
        }
    }
}

// The same send by a bare host: blocking reads and writes on the tty, nothing else. What the
// simulator and the pseudo-terminal allow; the link's send is measured against it.
void BM_SendBareHost(benchmark::State& state)
{
    const qsizetype size = state.range(0);
    sim::ControllerSim sim;
    sim::SimFiles store(sim);
    sim.setByteRate(kLineRate);
    sim.setReceiveByteRate(kLineRate);
    const QByteArray data = benchdata::pattern(size, 12345);
    const int fd =
        ::open(QFile::encodeName(sim.portName()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    auto put = [&](const QByteArray& b) {
        return ::write(fd, b.constData(), size_t(b.size())) == b.size();
    };
    auto get = [&](qsizetype n) {
        QByteArray b(n, '\0');
        for (qsizetype got = 0; got < n;) {
            const ssize_t r = ::read(fd, b.data() + got, size_t(n - got));
            if (r <= 0)
                return QByteArray();
            got += r;
        }
        return b;
    };
    const QByteArray ack = sim::makeHeader(CMDB_ACK, 0, 0);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        bool ok = fd >= 0 && put("LDbare.wav\r") && get(5) == "BINR\r"
                  && put(sim::makeHeader(CMDB_SETLEN, quint32(size), 0)) && get(9) == ack;
        for (qsizetype pos = 0; ok && pos < size; pos += 64) {
            const QByteArray block = data.mid(pos, 64);
            ok =
                put(sim::makeHeader(CMDB_WRITEBLOCK, quint32(block.size()), sim::simBlockCrc(block))
                    + block)
                && get(9) == ack;
        }
        ok = ok && put(sim::makeHeader(CMDB_EXITBIN, 0, 0))
             && testutil::waitUntil([&] { return sim.blockWriteFinished(); });
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["payload_B_per_s"] = double(size) / seconds;
        state.counters["of_line_rate"] = double(size) / seconds / kLineRate;
        if (!ok || sim.writtenData() != data) {
            state.SkipWithError("bare send failed");
            break;
        }
    }
    if (fd >= 0)
        ::close(fd);
}

BENCHMARK(BM_FetchFile)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchFileSlowStore)
    ->Arg(20485)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendFile)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendBareHost)
    ->Arg(64 << 10)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run<QCoreApplication>(argc, argv, [](QCoreApplication&) {
        heap::tracked = true;
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    });
}
