// A journal of 100 000 events: preparing the owner-data list (FillEvents), one row on demand
// (GetLogRecord), the list's heap against its row count, and the table export's rate against
// a plain buffered write of the same bytes.
#include "bench/BenchData.h"
#include "bench/BenchMain.h"
#include "link/Columns.h"
#include "model/AppFunc.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"
#include "tests/common/ModelPeer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kEvents = 100000;

TTarvikConfig& model()
{
    static TTarvikConfig m([](QStringList& list, const QString&) { list.clear(); });
    return m;
}

// The journal table with n events over a year, filled as the link fills it.
platform::DataTable& journal(int n)
{
    platform::DataTable& t = *TTarvikConfigTestPeer::Link(model()).EvtsDS();
    if (t.active() && t.recordCount() == n)
        return t;
    benchdata::fillJournal(t, n);
    return t;
}

void ownJournal(platform::ListView& lv)
{
    lv.setGroupView(true);
    lv.setOwnerData([&lv](platform::ListItem& item) { model().GetLogRecord(lv, item); });
}

void BM_FillEvents(benchmark::State& state)
{
    journal(kEvents);
    platform::ListView lv;
    ownJournal(lv);
    for (auto _ : state) {
        lv.setRowCount(0);
        benchmark::DoNotOptimize(model().FillEvents(lv));
    }
    state.counters["rows"] = lv.rowCount();
}
BENCHMARK(BM_FillEvents)->Unit(benchmark::kMillisecond);

void BM_GetLogRecord(benchmark::State& state)
{
    journal(kEvents);
    platform::ListView lv;
    ownJournal(lv);
    model().FillEvents(lv);
    int index = 0;
    for (auto _ : state) {
        platform::ListItem item;
        item.index = index;
        model().GetLogRecord(lv, item);
        benchmark::DoNotOptimize(item.caption.size());
        index = (index + 7919) % kEvents; // scattered, as a scroll-bar drag asks
    }
}
BENCHMARK(BM_GetLogRecord)->Unit(benchmark::kMicrosecond);

// Heap held by a shown owner-data list sized to n rows, net of an empty one.
void BM_OwnerDataHeap(benchmark::State& state)
{
    const int rows = int(state.range(0));
    journal(kEvents);
    long long grown = 0;
    for (auto _ : state) {
        platform::ListView lv;
        lv.addColumn("№ записи", 100);
        lv.addColumn("Дата", 130);
        ownJournal(lv);
        lv.resize(800, 600);
        lv.grab(); // painted once
        const long long before = (long long)mallinfo2().uordblks;
        lv.setRowCount(rows);
        lv.grab();
        grown = (long long)mallinfo2().uordblks - before;
    }
    state.counters["heap_bytes"] = double(grown);
    state.counters["bytes_per_row"] = double(grown) / rows;
}
BENCHMARK(BM_OwnerDataHeap)->Arg(1000)->Arg(kEvents)->Iterations(3)->Unit(benchmark::kMillisecond);

const QList<QByteArray> kFields = {"RecID",   "StrDateTime", "Code", "Description",
                                   "Param16", "Param8",      "RecOK"};
const QStringList kTitles = {"№ записи",   "Дата/время", "Код",      "Описание",
                             "Параметр 1", "Параметр 2", "Состояние"};

// Arg 1: onto a file with a second name, which cannot be replaced: made aside, the old
// content copied, then the new copied in where the file stands.
void BM_SaveTableToFile(benchmark::State& state)
{
    journal(kEvents);
    platform::ListView lv;
    model().FillEvents(lv); // the derived columns the export writes
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.csv");
    if (state.range(0) != 0) {
        model().SaveTableToFile(APP_DS_EVTS, path, kFields, kTitles);
        ::link(QFile::encodeName(path).constData(),
               QFile::encodeName(dir.filePath("second.csv")).constData());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(model().SaveTableToFile(APP_DS_EVTS, path, kFields, kTitles));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_SaveTableToFile)->ArgName("in_place")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same bytes through stdio's buffer: what the format costs on top of the disk.
void BM_PlainBufferedWrite(benchmark::State& state)
{
    journal(kEvents);
    platform::ListView lv;
    model().FillEvents(lv);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.csv");
    model().SaveTableToFile(APP_DS_EVTS, path, kFields, kTitles);
    QFile src(path);
    src.open(QIODevice::ReadOnly);
    const QByteArray bytes = src.readAll();
    const QByteArray target = QFile::encodeName(dir.filePath("plain.csv"));
    for (auto _ : state) {
        FILE* f = std::fopen(target.constData(), "wb");
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PlainBufferedWrite)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run<QApplication>(argc, argv);
}
