// The spectrum window's live update: a Brillon-6 data window's chart holding 100,000 samples of
// its channels, the spectrum averaging a stretch over all of them with "Live Update" checked.
// Each iteration is one live tick: a new sample shown in the data window, then the spectrum's
// follow (slider to the newest sample, the mean of the six channels over the stretch).
//  - LiveUpdate: the spectrum's work alone.
//  - LiveUpdateDrawn: the same and the spectrum's chart drawn again (800 x 500 offscreen).
// The counter "recomputes" is the spectrum's recomputes per tick.
//
// And the spectrum window's commands on a data window's chart of 100,000 points (the most a
// chart holds: MaxGraphPoints stops at 100000, live and loaded alike) and of 1,000,000 (ten
// times that), each run as a click and drawn (offscreen): the window opened, the slider
// Shift-dragged over every point, Capture, Auto Scale, Copy Scales from Parent, Clear, and a
// live tick with "Live Update" checked while the whole stretch is averaged. Counters: the
// longest stretch in which the message loop did not run ("stall_ms") and the command's whole
// time ("total_ms"), the worst of the iterations.
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "plotting/Spectrum.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"
#include "plotting/gui/SelectionSlider.h"
#include "plotting/gui/SpectrumGraphForm.h"

#include "BenchApp.h"
#include "CommandStall.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kSamples = 100000;
// Room for the ticks the benchmark runs beyond the 100,000 samples.
constexpr int kRoom = kSamples + 200000;

class BenchParent : public qm::SpectrumParent {
public:
    qm::ChartModel model;
    std::vector<int> wavelengths{412, 440, 488, 510, 532, 595, 650, 700};
    int shown = kSamples;

    BenchParent()
    {
        model.setSeriesCount(1, 11);
        model.setAllocation(1, kRoom);
        for (int p = 1; p <= kRoom; ++p) {
            model.setX(1, p, (p - 1) / 60.0);
            for (int s = 1; s <= 8; ++s)
                model.setY(1, s, p, 0.002 * s + 0.001 * std::sin(p * 0.0007 * s));
        }
        model.setLastShown(1, shown);
        model.setAxisTitle(qm::ChartAxisId::X, QStringLiteral("Elapsed Time (minutes)"));
    }
    qm::ChartModel& chart() override { return model; }
    int slot() const override { return 0; }
    qm::InstrumentType instrumentType() const override { return qm::TypeBrillon6; }
    int channelWavelength(int c) const override { return wavelengths[size_t(c)]; }
    bool liveSource() const override { return true; }
    bool chartVisible() const override { return true; }
    QString caption() const override { return QStringLiteral("BR6-0427 - Quillmark"); }
    void spectrumWindowLoaded(bool) override {}

    // A tick: one more sample shown.
    void tick()
    {
        if (shown >= kRoom)
            shown = kSamples;
        model.setLastShown(1, ++shown);
    }
};

// A spectrum averaging samples 1 to 100,000 with "Live Update" checked.
std::unique_ptr<qm::SpectrumModel> averagingSpectrum(BenchParent& parent)
{
    auto s = std::make_unique<qm::SpectrumModel>(parent);
    s->activate();
    s->setLiveUpdate(true);
    s->liveSample(kSamples);
    s->sliderMoved(1);
    s->sliderPressed(true);
    s->sliderMoved(kSamples);
    s->sliderReleased(true);
    return s;
}

void BM_LiveUpdate(benchmark::State& state)
{
    BenchParent parent;
    auto s = averagingSpectrum(parent);
    const int before = s->recomputeCount();
    for (auto _ : state) {
        parent.tick();
        s->liveSample(parent.shown);
        benchmark::DoNotOptimize(s->chart().y(1, 1, 1));
    }
    state.counters["recomputes"] =
        benchmark::Counter(double(s->recomputeCount() - before) / double(state.iterations()));
}
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveUpdateDrawn(benchmark::State& state)
{
    BenchApp("spectrum_bench");
    BenchParent parent;
    auto s = averagingSpectrum(parent);
    auto plot = std::make_unique<QCustomPlot>();
    plot->resize(800, 500);
    plot->show();
    auto* live = new qm::LiveChart(s->chart(), plot.get());
    live->redrawNow();
    QApplication::processEvents();
    const int before = s->recomputeCount();
    for (auto _ : state) {
        parent.tick();
        s->liveSample(parent.shown);
        live->redrawNow();
    }
    state.counters["recomputes"] =
        benchmark::Counter(double(s->recomputeCount() - before) / double(state.iterations()));
    plot.reset();
}
BENCHMARK(BM_LiveUpdateDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The spectrum window's commands ---------------------------------------------------------

// A Brillon-6 data window's chart of `points` samples (built once per size, shared).
qm::ChartModel& dataChart(int points)
{
    static std::map<int, std::unique_ptr<qm::ChartModel>> charts;
    std::unique_ptr<qm::ChartModel>& c = charts[points];
    if (!c) {
        c = std::make_unique<qm::ChartModel>();
        c->setSeriesCount(1, 11);
        c->setAllocation(1, points);
        for (int p = 1; p <= points; ++p) {
            c->setX(1, p, (p - 1) / 60.0);
            for (int s = 1; s <= 8; ++s)
                c->setY(1, s, p, 0.002 * s + 0.001 * std::sin(p * 0.0007 * s));
        }
        c->setLastShown(1, points);
        c->setAxisTitle(qm::ChartAxisId::X, QStringLiteral("Elapsed Time (minutes)"));
        qm::SetAxisRange(*c, qm::ChartAxisId::Y, 0, 0.02);
    }
    return *c;
}

// The data window as its spectrum window sees it: a connected Brillon-6 over a shared chart.
class WindowParent : public qm::SpectrumParent {
public:
    explicit WindowParent(qm::ChartModel& chart) : chart_(chart) {}
    qm::ChartModel& chart() override { return chart_; }
    int slot() const override { return 0; }
    qm::InstrumentType instrumentType() const override { return qm::TypeBrillon6; }
    int channelWavelength(int c) const override { return kWavelengths[size_t(c)]; }
    bool liveSource() const override { return true; }
    bool chartVisible() const override { return true; }
    QString caption() const override { return QStringLiteral("BR6-0427 - Quillmark"); }
    void spectrumWindowLoaded(bool) override {}

private:
    static constexpr int kWavelengths[8] = {412, 440, 488, 510, 532, 595, 650, 700};
    qm::ChartModel& chart_;
};

enum class SpectrumCommand { Open, ShiftDragOverAll, Capture, AutoScale, CopyScales, Clear, LiveTick };

std::unique_ptr<qm::SpectrumGraphForm> openSpectrumWindow(qm::ChartModel& chart)
{
    auto form = std::make_unique<qm::SpectrumGraphForm>(std::make_unique<WindowParent>(chart));
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->askLegendText = [](QString&) { return true; };
    form->show();
    form->Form_Activate();
    return form;
}

// The operator's Shift-drag from the first sample to the last.
void shiftDragOverAll(qm::SpectrumGraphForm& form, int points)
{
    Q_EMIT form.Slider1->pressed(false);
    Q_EMIT form.Slider1->moved(1);
    Q_EMIT form.Slider1->released(false);
    Q_EMIT form.Slider1->pressed(true);
    Q_EMIT form.Slider1->moved(points);
    Q_EMIT form.Slider1->released(true);
}

void BM_SpectrumWindowCommand(benchmark::State& state, SpectrumCommand command)
{
    BenchApp("spectrum_bench");
    const int points = static_cast<int>(state.range(0));
    qm::ChartModel& chart = dataChart(points);
    qmbench::CommandStall worst;
    for (auto _ : state) {
        std::unique_ptr<qm::SpectrumGraphForm> form;
        if (command == SpectrumCommand::Open) {
            worst.keepWorst(qmbench::MeasureCommand([&] { form = openSpectrumWindow(chart); }));
            continue;
        }
        state.PauseTiming();
        form = openSpectrumWindow(chart);
        QApplication::processEvents();
        if (command != SpectrumCommand::ShiftDragOverAll)
            shiftDragOverAll(*form, points);
        if (command == SpectrumCommand::Clear)
            form->CaptureButton->click();
        if (command == SpectrumCommand::LiveTick)
            form->LiveUpdateCheck->setChecked(true);
        QApplication::processEvents();
        state.ResumeTiming();
        worst.keepWorst(qmbench::MeasureCommand([&] {
            switch (command) {
            case SpectrumCommand::ShiftDragOverAll:
                shiftDragOverAll(*form, points);
                break;
            case SpectrumCommand::Capture:
                form->CaptureButton->click();
                break;
            case SpectrumCommand::AutoScale:
                form->AutoScaleItem->trigger();
                break;
            case SpectrumCommand::CopyScales:
                form->CopyScalesItem->trigger();
                break;
            case SpectrumCommand::Clear:
                form->ClearButton->click();
                break;
            case SpectrumCommand::LiveTick:
                form->liveSample(points);
                break;
            case SpectrumCommand::Open:
                break;
            }
        }));
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    worst.report(state);
}
BENCHMARK_CAPTURE(BM_SpectrumWindowCommand, Open, SpectrumCommand::Open)
    ->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpectrumWindowCommand, ShiftDragOverAll, SpectrumCommand::ShiftDragOverAll)
    ->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpectrumWindowCommand, Capture, SpectrumCommand::Capture)
    ->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpectrumWindowCommand, AutoScale, SpectrumCommand::AutoScale)
    ->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpectrumWindowCommand, CopyScales, SpectrumCommand::CopyScales)
    ->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpectrumWindowCommand, Clear, SpectrumCommand::Clear)
    ->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpectrumWindowCommand, LiveTick, SpectrumCommand::LiveTick)
    ->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
