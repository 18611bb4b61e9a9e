// A journal of 100 000 events, each operation against a plain baseline of the same work in
// the same run:
//   - "Удалить ошибки" (a few, half, or all records broken) against one erase_if over rows
//     of the same shape;
//   - the end of a read to the first rows painted against the list's own refill (row count
//     set, first paint);
//   - the journal's export against a plain buffered write of the same bytes, committed as
//     the export commits: beside the target, flushed to the disk, renamed over it.
//
//   bench_journal_scale [rounds [delete|fill|save]]
#include "bench/BenchData.h"
#include "bench/BenchMain.h"
#include "bench/BenchTiming.h"
#include "bench/BenchWindow.h"
#include "link/Columns.h"
#include "platform/DataTable.h"
#include "platform/ListView.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kEvents = 100000;

using benchtiming::median;
using benchtiming::msSince;
using benchtiming::PaintSeen;
using benchtiming::threadMs;
using benchtiming::untilPainted;

// The table's rows as plain rows of values, in table order.
std::vector<std::vector<QVariant>> plainRows(platform::DataTable& t)
{
    std::vector<std::vector<QVariant>> rows;
    rows.reserve(size_t(t.recordCount()));
    for (t.first(); !t.eof(); t.next()) {
        std::vector<QVariant>& row = rows.emplace_back();
        for (const auto& field : t.fields())
            row.push_back(t.fieldValue(field.name));
    }
    return rows;
}

void deleteBroken(TfrmMain& w, platform::DataTable& t, int rounds)
{
    std::printf("delete broken records, %d events (median of %d rounds)\n", kEvents, rounds);
    const int recOk = t.fieldIndex(EvtCol::RecOK);
    const struct {
        const char* what;
        int brokenEvery;
    } shares[] = {{"1 in 97 broken", 97}, {"half broken", 2}, {"all broken", 1}};
    for (const auto& share : shares) {
        std::vector<double> ours, plain;
        int left = -1;
        for (int r = 0; r < rounds; ++r) {
            benchdata::fillJournal(t, kEvents, share.brokenEvery);
            std::vector<std::vector<QVariant>> rows = plainRows(t);
            QElapsedTimer clock;
            clock.start();
            w.AppFunc->DeleteBrokenEvts();
            ours.push_back(msSince(clock));
            left = t.recordCount();

            clock.start();
            std::erase_if(rows, [recOk](const std::vector<QVariant>& row) {
                return !row[size_t(recOk)].toBool();
            });
            plain.push_back(msSince(clock));
            if (int(rows.size()) != left) {
                std::fprintf(stderr, "kept %d records, the baseline %zu\n", left, rows.size());
                std::exit(1);
            }
        }
        const double a = median(ours), b = median(plain);
        std::printf("  %-15s %9.2f ms, erase_if %6.2f ms, ratio %7.1f  (%d kept)\n", share.what, a,
                    b, a / b, left);
    }
}

void readEndToPaint(TfrmMain& w, platform::DataTable& t, int rounds)
{
    platform::ListView& lv = *w.lvEvents;
    PaintSeen painted;
    lv.viewport()->installEventFilter(&painted);
    std::vector<double> ours, own, pass, oursCpu, ownCpu, passCpu;
    for (int r = 0; r < rounds; ++r) {
        // The model's pass alone, over a table as a read leaves it.
        benchdata::fillJournal(t, kEvents);
        platform::ListView unseen;
        QElapsedTimer clock;
        clock.start();
        double cpu = threadMs();
        w.AppFunc->FillEvents(unseen);
        passCpu.push_back(threadMs() - cpu);
        pass.push_back(msSince(clock));

        benchdata::fillJournal(t, kEvents); // as a read leaves it: no derived columns yet
        painted.seen = false;
        clock.start();
        cpu = threadMs();
        w.IFNotify(APP_MSG_CMDFINISH, CS_READLOG, CMD_NOOP, 0);
        untilPainted(painted);
        oursCpu.push_back(threadMs() - cpu);
        ours.push_back(msSince(clock));

        painted.seen = false;
        clock.start();
        cpu = threadMs();
        lv.setRowCount(0);
        lv.setRowCount(kEvents);
        untilPainted(painted);
        ownCpu.push_back(threadMs() - cpu);
        own.push_back(msSince(clock));
    }
    lv.viewport()->removeEventFilter(&painted);
    if (lv.rowCount() != kEvents) {
        std::fprintf(stderr, "the list holds %d rows, not %d\n", lv.rowCount(), kEvents);
        std::exit(1);
    }
    const double a = median(ours), b = median(own);
    std::printf("read end to first paint, %d events (median of %d rounds)\n", kEvents, rounds);
    std::printf("  page refill     %9.2f ms, the list's own refill %.2f ms, ratio %.1f\n", a, b,
                a / b);
    std::printf("    in CPU time of the UI thread: %.2f ms and %.2f ms\n", median(oursCpu),
                median(ownCpu));
    std::printf("  of which the model's pass over the table %.2f ms (CPU %.2f ms)\n", median(pass),
                median(passCpu));
}

// The bytes written as a file the user keeps: beside the target, flushed, renamed over it.
bool plainCommit(const QByteArray& bytes, const QByteArray& target)
{
    const QByteArray temp = target + ".plain-part";
    FILE* f = std::fopen(temp.constData(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(temp.constData(), target.constData()) == 0;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void saveJournal(TfrmMain& w, platform::DataTable& t, int rounds)
{
    const QList<QByteArray> fields = {"RecID",   "StrDateTime", "Code", "Description",
                                      "Param16", "Param8",      "RecOK"};
    const QStringList titles = {"№ записи",   "Дата/время", "Код",      "Описание",
                                "Параметр 1", "Параметр 2", "Состояние"};
    benchdata::fillJournal(t, kEvents);
    platform::ListView lv;
    w.AppFunc->FillEvents(lv); // the derived columns the export writes
    QTemporaryDir dir;
    const QString ourPath = dir.filePath("journal.csv");
    const QByteArray plainPath = QFile::encodeName(dir.filePath("plain.csv"));
    QFile::remove(ourPath);
    // The target exists, as when the user saves over an earlier export.
    if (w.AppFunc->SaveTableToFile(APP_DS_EVTS, ourPath, fields, titles) != APP_NO_ERR) {
        std::fprintf(stderr, "the export failed\n");
        std::exit(1);
    }
    const QByteArray bytes = contents(ourPath);
    std::vector<double> ours, plain, oursCpu, plainCpu;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        double cpu = threadMs();
        const TAppResult result = w.AppFunc->SaveTableToFile(APP_DS_EVTS, ourPath, fields, titles);
        oursCpu.push_back(threadMs() - cpu);
        ours.push_back(msSince(clock));
        clock.start();
        cpu = threadMs();
        const bool plainOk = plainCommit(bytes, plainPath);
        plainCpu.push_back(threadMs() - cpu);
        plain.push_back(msSince(clock));
        if (result != APP_NO_ERR || !plainOk || contents(ourPath) != bytes) {
            std::fprintf(stderr, "a save failed or changed its bytes\n");
            std::exit(1);
        }
    }
    const double a = median(ours), b = median(plain);
    const double mb = double(bytes.size()) / 1e6;
    std::printf("journal export, %d events, %.1f MB (median of %d rounds)\n", kEvents, mb, rounds);
    std::printf(
        "  export          %9.2f ms (%.0f MB/s), plain write %.2f ms (%.0f MB/s), ratio %.2f\n", a,
        mb / a * 1e3, b, mb / b * 1e3, a / b);
    std::printf("    in CPU time of the thread: %.2f ms and %.2f ms\n", median(oursCpu),
                median(plainCpu));
}

} // namespace

int main(int argc, char** argv)
{
    testutil::offscreenUnlessNamed();
    QApplication app(argc, argv);
    const int rounds = benchtiming::roundsArg(argc, argv, 11);
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();

    benchwindow::JournalPage page;
    TfrmMain& w = page.w;
    platform::DataTable& t = page.table;

    if (only.isEmpty() || only == "delete")
        deleteBroken(w, t, std::min(rounds, 3)); // one quadratic round took seconds
    if (only.isEmpty() || only == "fill")
        readEndToPaint(w, t, rounds);
    if (only.isEmpty() || only == "save")
        saveJournal(w, t, rounds);
    return 0;
}
