// The window's share of the work, against the simulated controller.
//
// Terminal: 1 MB from the modem in 64-byte lines, a 100 ms pause after every 100 lines, through
// the link and the model into the shown terminal page (its memo painted offscreen); the UI
// thread's CPU time per MB, against the same stream with nobody listening to the model's text,
// and the most the terminal's queue held.
//
// Transfers: a send and a fetch started with the window's buttons at the simulator's line rate
// (92160 bytes per second both ways), against the same transfer asked of the link alone: the
// window must not slow a transfer.
#include "bench/BenchData.h"
#include "bench/BenchMain.h"
#include "bench/BenchTiming.h"
#include "link/USBComm.h"
#include "tests/common/FakeDesktop.h"
#include "tests/common/Wait.h"
#include "tests/common/WriteFile.h"
#include "tests/sim/ControllerSim.h"
#include "tests/sim/SimFiles.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

using namespace std::chrono_literals;
using benchtiming::threadMs;

// The simulator's rate in both directions during a timed transfer. of_line_rate divides the
// measured payload rate by it, so 1.0 means payload bytes moved at the full line rate.
constexpr std::uint32_t kLineRate = 92160;
// Each piece is one modem line; streamLine builds exactly this many bytes.
constexpr int kPieceBytes = 64;
constexpr int kPiecesPerBurst = 100;
// 1 MiB in 64-byte pieces is 16384 pieces: 163 full bursts of 100 and a last burst of 84, so 164
// pauses and at least 16.4 s of wall time per run.
constexpr qint64 kStreamBytes = 1 << 20;

// A line of the modem: 63 printable characters and its CR.
QByteArray streamLine(int n)
{
    // The piece number zero-padded to 8 digits plus a space, so n = 7 starts "00000007 " (9
    // characters). Every n below 16384 fits in 8 digits, so the prefix length never varies.
    QByteArray line = QByteArray::number(n).rightJustified(8, '0') + ' ';
    while (line.size() < kPieceBytes - 1)
        line += char('A' + (line.size() + n) % 26);
    return line + '\r';
}

// Serves events for a while: the pause of the stream.
void pause(std::chrono::milliseconds length)
{
    QElapsedTimer t;
    t.start();
    // The time-out is a second longer than the pause, so the wait ends by its own test rather than
    // by giving up.
    testutil::waitUntil([&] { return t.elapsed() >= length.count(); }, length + 1s);
}

// The stream through the link and the model; withWindow false leaves the model's text unheard.
void BM_TerminalStream(benchmark::State& state)
{
    // Registered as 1 (the form handles the text) and 0 (bytes counted only), the baseline the
    // window is measured against.
    const bool withWindow = state.range(0) != 0;
    sim::ControllerSim sim;
    const QString port = sim.portName();
    // The port search lists only the simulator's port, so the form can reach nothing else.
    TfrmMain frm([port](QStringList& list, const QString&) { list << port; });
    frm.resize(975, 625);
    frm.show();
    // Run before the stream so the stream arrives while this page is the one shown.
    frm.cmModemDiagClick();

    // Shared by reference with the two hooks below. received counts every byte in both runs; the
    // queue figures only change when the window listens.
    qint64 received = 0;
    qsizetype mostQueued = 0;
    qint64 mostQueuedBytes = 0;
    qint64 queuedBytes = 0;
    // Replaces the model's text hook. With withWindow false the bytes are counted and dropped, so
    // the baseline runs the link and model without the form's handler.
    frm.AppFunc->FAppFuncOnBuff = [&](const QByteArray& buff) {
        received += buff.size();
        if (!withWindow)
            return;
        frm.AppFuncOnBuff(buff);
        // What the queue holds, kept up to date piece by piece: list slot, header, UTF-16 text.
        if (frm.slRxBuff.isEmpty()) {
            // An empty queue restarts the estimate, so the running sum covers only what is queued
            // now.
            queuedBytes = 0;
            return;
        }
        const QString& last = frm.slRxBuff.last();
        // Estimated cost of the newest piece: its list slot, a 16-byte header, and two bytes per
        // UTF-16 unit of capacity. Where sizeof(QString) is 24, a capacity of 64 gives 24 + 16 +
        // 128 = 168 bytes.
        const qint64 bytes = qint64(sizeof(QString)) + 16 + last.capacity() * 2;
        // A queue of one means it was refilled from empty, so the sum starts over at that piece;
        // otherwise the newest piece is added to the sum.
        queuedBytes = frm.slRxBuff.size() == 1 ? bytes : queuedBytes + bytes;
        // High-water marks, reported once the stream ends.
        mostQueued = std::max(mostQueued, frm.slRxBuff.size());
        mostQueuedBytes = std::max(mostQueuedBytes, queuedBytes);
    };
    bool running = false;
    // The form's own notify handler is kept and called after the check, so the window still sees
    // every message.
    auto window = frm.AppFunc->FAppFuncNotify;
    frm.AppFunc->FAppFuncNotify = [&](TAppMsg m, TAppState s, TCmd c, quint32 p) {
        // The first progress message in direct state shows direct mode has actually started, not
        // merely been asked for.
        if (m == APP_MSG_CMDPROGRESS && s == CS_DIRECT)
            running = true;
        window(m, s, c, p);
    };

    for (auto _ : state) {
        // Direct mode must be accepted and then confirmed by the notify hook before any byte is
        // sent.
        if (frm.AppFunc->DirectModeEn(true) != APP_NO_ERR
            || !testutil::waitUntil([&] { return running; })) {
            state.SkipWithError("direct mode did not start");
            return;
        }
        // Bytes that came while direct mode was starting are left out, so only the stream divides
        // the CPU time.
        received = 0;
        // CPU time of the calling thread, which here is the UI thread that runs the form's
        // handler.
        const double cpu0 = threadMs();
        QElapsedTimer wall;
        wall.start();
        int n = 0;
        while (qint64(n) * kPieceBytes < kStreamBytes) {
            std::vector<QByteArray> burst;
            // The count test is repeated inside, so the last burst stops at the stream's end
            // instead of at a full 100 pieces.
            for (int i = 0; i < kPiecesPerBurst && qint64(n) * kPieceBytes < kStreamBytes; ++i)
                burst.push_back(streamLine(n++));
            sim.sendPieces(burst);
            const qint64 expected = qint64(n) * kPieceBytes;
            // Waits until every byte sent so far is counted; 10 s per burst before the run is
            // called stalled.
            if (!testutil::waitUntil([&] { return received >= expected; }, 10s)) {
                state.SkipWithError("the stream stalled");
                return;
            }
            // The pause lets the UI thread drain the queue; it counts toward wall time, not CPU
            // time.
            pause(100ms);
        }
        // CPU time is read only after the queue is empty, so the work on the stream's tail is
        // included.
        testutil::waitUntil([&] { return frm.slRxBuff.isEmpty(); });
        const double cpuMs = threadMs() - cpu0;
        const double wallMs = double(wall.elapsed());
        // Manual time is the wall time, pauses included.
        state.SetIterationTime(wallMs / 1e3);
        // MiB received; the full stream gives 1048576 / 1048576 = 1.0.
        const double mb = double(received) / double(1 << 20);
        state.counters["ui_cpu_ms_per_MB"] = cpuMs / mb;
        // Fraction of the wall time that the UI thread spent on the CPU.
        state.counters["ui_busy_of_wall"] = cpuMs / wallMs;
        state.counters["queue_most_pieces"] = double(mostQueued);
        state.counters["queue_most_KiB"] = double(mostQueuedBytes) / 1024.0;
        frm.AppFunc->DirectModeEn(false);
        // Waits for the controller to be ready again after direct mode ends.
        testutil::waitUntil([&] { return frm.AppFunc->State() == CS_READY; });
    }
}

// ---- Transfers --------------------------------------------------------------------------------

struct Store {
    // Declared before files, so sim is built first and files can bind to it.
    sim::ControllerSim sim;
    sim::SimFiles files{sim};
    // The temporary folder for local files, removed together with the Store.
    QTemporaryDir dir;
    void pace()
    {
        // Both directions are held to the line rate. Callers pace only after their setup, so
        // writing the local file or listing is not slowed.
        sim.setByteRate(kLineRate);
        sim.setReceiveByteRate(kLineRate);
    }
};

// The window's desktop, whose file dialogs all choose path.
std::unique_ptr<platform::Desktop> choosing(const QString& path)
{
    auto desktop = std::make_unique<testutil::FakeDesktop>();
    // Every file dialog the form opens returns path without being shown.
    desktop->fileDialog = [path](QFileDialog&) { return path; };
    return desktop;
}

void transferCounters(benchmark::State& state, qint64 bytes, double seconds)
{
    state.SetIterationTime(seconds);
    // For example, 64 KiB sent in 1 s gives 65536 B/s, and 65536 / 92160 ≈ 0.71 of the line rate.
    state.counters["payload_B_per_s"] = double(bytes) / seconds;
    state.counters["of_line_rate"] = double(bytes) / seconds / kLineRate;
}

// range(0): 1 through the window's buttons, 0 through the link alone.
void BM_Send(benchmark::State& state)
{
    const bool window = state.range(0) != 0;
    // range(1) is the payload size: 64 KiB for a send, 256 KiB for a fetch.
    const qsizetype size = state.range(1);
    Store store;
    // Fetch builds its data with the same pattern call.
    const QByteArray data = benchdata::pattern(size, 4242);
    const QString path = store.dir.filePath("tone.wav");
    if (!testutil::writeFile(path, data)) {
        state.SkipWithError("cannot write the local file");
        return;
    }
    store.pace();
    const QString port = store.sim.portName();
    const auto search = [port](QStringList& list, const QString&) { list << port; };

    for (auto _ : state) {
        QElapsedTimer t;
        bool started = false;
        // A new form or link each round, so no state is carried between rounds.
        std::unique_ptr<TfrmMain> frm;
        std::unique_ptr<TUSBComm> link;
        bool ended = false;
        if (window) {
            frm = std::make_unique<TfrmMain>(search, choosing(path));
            t.start();
            // The click opens the form's file dialog, which returns path. The transfer counts as
            // started only if the state is CS_DOWNLOAD as soon as the click returns.
            QTest::mouseClick(frm->cmAddFile, Qt::LeftButton);
            started = frm->AppFunc->State() == CS_DOWNLOAD;
        } else {
            link = std::make_unique<TUSBComm>(false, search);
            // Latches true at the first CMD_NOOP notification, which this benchmark takes as the
            // end of the link's queue.
            link->FAppNotify = [&](TCmd cmd, quint32) { ended = ended || cmd == CMD_NOOP; };
            t.start();
            started = link->DownloadFile(path) == CMDA_OK;
        }
        // The time runs until the simulator has finished taking the block write, not until the
        // command ends; 2 minutes at most.
        const bool ok =
            started && testutil::waitUntil([&] { return store.sim.blockWriteFinished(); }, 2min);
        // The counters are set before the result is checked, so a failed round still shows its
        // timing.
        transferCounters(state, size, double(t.nsecsElapsed()) / 1e9);
        if (!ok || store.sim.writtenData() != data) {
            state.SkipWithError("send failed or the data differ");
            return;
        }
        // The queue's end (and, for the window, the listing after it) before the next round.
        if (window)
            testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 10s);
        else
            testutil::waitUntil([&] { return ended; }, 10s);
    }
}

void BM_Fetch(benchmark::State& state)
{
    const bool window = state.range(0) != 0;
    const qsizetype size = state.range(1);
    Store store;
    const QByteArray data = benchdata::pattern(size, 4242);
    // The simulator holds the file under this name; the listing shows it as the table's only row.
    store.files.addFile("TONE.WAV", data);
    const QString saveTo = store.dir.filePath("fetched.wav");
    const QString port = store.sim.portName();
    const auto search = [port](QStringList& list, const QString&) { list << port; };

    for (auto _ : state) {
        std::unique_ptr<TfrmMain> frm;
        std::unique_ptr<TUSBComm> link;
        bool ended = false;
        bool listed = false;
        if (window) {
            frm = std::make_unique<TfrmMain>(search, choosing(saveTo));
            frm->cmFilesRefreshClick();
            // Listing needs both a ready state and exactly one row before the upload button has
            // something to fetch.
            listed = testutil::waitUntil([&] { return frm->AppFunc->State() == CS_READY; }, 10s)
                     && frm->lvFiles->rowCount() == 1;
            // The upload button fetches the selected row, so the one row is selected first.
            frm->lvFiles->setSelected(frm->lvFiles->row(0));
        } else {
            link = std::make_unique<TUSBComm>(false, search);
            link->FAppNotify = [&](TCmd cmd, quint32) { ended = ended || cmd == CMD_NOOP; };
            listed =
                link->EnumFiles() == CMDA_OK && testutil::waitUntil([&] { return ended; }, 10s);
            // Cleared after the listing's end, so the wait below sees the fetch's own end.
            ended = false;
        }
        if (!listed) {
            state.SkipWithError("listing failed");
            return;
        }
        // Paced only after listing, so only the fetch itself runs at the line rate.
        store.pace();
        QElapsedTimer t;
        bool started = false;
        if (window) {
            t.start();
            QTest::mouseClick(frm->cmUpload, Qt::LeftButton);
            // Started only if the click leaves the form fetching at once.
            started = frm->AppFunc->State() == CS_UPLOADFILE;
        } else {
            t.start();
            started = link->UploadFile("TONE.WAV", saveTo) == CMDA_OK;
        }
        const bool ok =
            started
            && testutil::waitUntil(
                [&] { return window ? frm->AppFunc->State() == CS_READY : ended; }, 2min);
        transferCounters(state, size, double(t.nsecsElapsed()) / 1e9);
        // The pacing goes before the next round, so that round's listing is not held to the line
        // rate.
        store.sim.setByteRate(0);
        store.sim.setReceiveByteRate(0);
        QFile f(saveTo);
        // The whole saved file must match the simulator's data.
        if (!ok || !f.open(QIODevice::ReadOnly) || f.readAll() != data) {
            state.SkipWithError("fetch failed or the file differs");
            return;
        }
    }
}

// One manual-timed iteration per argument: the window first, then the baseline.
BENCHMARK(BM_TerminalStream)
    ->ArgName("window")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send)
    ->ArgNames({"window", "bytes"})
    ->Args({1, 64 << 10})
    ->Args({0, 64 << 10})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch)
    ->ArgNames({"window", "bytes"})
    ->Args({1, 256 << 10})
    ->Args({0, 256 << 10})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run<QApplication>(argc, argv);
}
