// A year of statistics drawn as the month calendar (repainted, and painted first after a
// load), measured, and exported as each of the two
// workbooks (filled, written as .xlsx; the desktop look-up and hand-over replaced).
#include "bench/BenchMain.h"
#include "model/AppFunc.h"
#include "tests/common/FakeDesktop.h"
#include "tests/common/LookUp.h"
#include "tests/common/ModelPeer.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

// The model's link, to fill its statistics table as a fetch would.
namespace {

// A year of rows, its values drawn from seed.
void fillYear(TTarvikConfig& model, quint32 seed)
{
    platform::DataTable& t = *TTarvikConfigTestPeer::Link(model).StatDS();
    if (t.active())
        t.close();
    t.createDataSet();
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(range));
    };
    for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
        t.append();
        t.setFieldValue(StatCol::Year, d.year());
        t.setFieldValue(StatCol::Month, d.month());
        t.setFieldValue(StatCol::Day, d.day());
        t.setFieldValue(StatCol::Dow, d.dayOfWeek() % 7 + 1);
        int total = 0;
        for (const QString* ch : {&StatCol::Ch1, &StatCol::Ch2, &StatCol::Ch3, &StatCol::Ch4}) {
            const int v = next(5000);
            total += v;
            t.setFieldValue(*ch, v);
        }
        const int minutes = next(1000);
        t.setFieldValue(StatCol::Total, total);
        t.setFieldValue(StatCol::Minutes, minutes);
        t.setFieldValue(StatCol::TotalTime,
                        QString::asprintf("%d:%.2d", minutes / 60, minutes % 60));
        t.setFieldValue(StatCol::Fail, next(4));
        t.setFieldValue(StatCol::OffGame, next(2));
        t.setFieldValue(StatCol::RecOK, next(30) != 0);
        t.post();
    }
}

// desktop, where given, must outlive the model.
std::unique_ptr<TTarvikConfig> yearModel(platform::Desktop* desktop = nullptr)
{
    auto model =
        std::make_unique<TTarvikConfig>([](QStringList& list, const QString&) { list.clear(); },
                                        nullptr, desktop);
    fillYear(*model, 12345);
    return model;
}

void BM_DrawYear(benchmark::State& state)
{
    auto model = yearModel();
    QImage image(1000, 8000, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Each call paints over the last, as a repaint of the calendar does.
    for (auto _ : state) {
        QPainter p(&image);
        benchmark::DoNotOptimize(model->DrawCalendar(&p, 10, 10, true));
    }
}

// The first paint of a newly loaded year: none of its totals and times drawn before.
void BM_DrawNewYear(benchmark::State& state)
{
    auto model = yearModel();
    QImage image(1000, 8000, QImage::Format_RGB32);
    image.fill(Qt::white);
    quint32 seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        fillYear(*model, ++seed);
        state.ResumeTiming();
        QPainter p(&image);
        benchmark::DoNotOptimize(model->DrawCalendar(&p, 10, 10, true));
    }
}

void BM_MeasureYear(benchmark::State& state)
{
    auto model = yearModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(model->DrawCalendar(nullptr, 10, 10, true));
}

// Each export writes its file into a private folder; the desktop takes it and it is removed,
// so every call writes a fresh name.
void exportBench(benchmark::State& state, const std::function<TAppResult(TTarvikConfig&)>& run)
{
    QTemporaryDir dir;
    testutil::FakeDesktop desktop;
    desktop.spreadsheet = [] { return true; };
    desktop.open = [](const QString& path) { return QFile::remove(path); };
    desktop.folder = dir.path();
    auto model = yearModel(&desktop);
    testutil::lookUpSpreadsheet(*model);
    for (auto _ : state) {
        if (run(*model) != APP_NO_ERR) {
            state.SkipWithError("export failed");
            break;
        }
    }
}

void BM_ExportCalendar(benchmark::State& state)
{
    exportBench(state, [](TTarvikConfig& m) { return m.CreateExcelCalendar(2, 1, true); });
}

void BM_ExportTable(benchmark::State& state)
{
    QList<QByteArray> fields;
    for (const QString* name : {&StatCol::Year, &StatCol::Day, &StatCol::Total, &StatCol::Ch1,
                                &StatCol::Ch2, &StatCol::Ch3, &StatCol::Ch4, &StatCol::Fail,
                                &StatCol::OffGame, &StatCol::TotalTime, &StatCol::RecOK})
        fields.append(name->toLatin1());
    const QStringList headers = {"Год",      "Число",   "Итого",  "Канал 1", "Канал 2",
                                 "Канал 3",  "Канал 4", "Ошибок", "Ошибок",  "Наработка, часов",
                                 "Состояние"};
    exportBench(state, [&](TTarvikConfig& m) { return m.CreateExcelStatReport(fields, headers); });
}

} // namespace

BENCHMARK(BM_DrawYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawNewYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureYear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportCalendar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTable)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchmain::run<QGuiApplication>(argc, argv);
}
