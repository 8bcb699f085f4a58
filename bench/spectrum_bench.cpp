// The spectrum window's live update: a Brillon-6 data window's chart holding 100,000 samples of
// its channels, the spectrum averaging a stretch over all of them with "Live Update" checked.
// Each iteration is one live tick: a new sample shown in the data window, then the spectrum's
// follow (slider to the newest sample, the mean of the six channels over the stretch).
//  - LiveUpdate: the spectrum's work alone.
//  - LiveUpdateDrawn: the same and the spectrum's chart drawn again (800 x 500 offscreen).
// The counter "recomputes" is the spectrum's recomputes per tick.
#include "plotting/ChartModel.h"
#include "plotting/Spectrum.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include "BenchApp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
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

} // namespace
