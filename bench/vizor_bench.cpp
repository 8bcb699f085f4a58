// "Vizor Profile" on a Merlin window's chart of 1,000,000 points plotted against time: the depths
// move onto X, every point's attenuation becomes a diver-visibility distance in series 1 with the
// backscattering kept in series 3, and the chart is autoscaled (the command alone, without
// drawing). Also the way back to time, which restores every value.
#include "acquisition/Visibility.h"
#include "calibration/ProcessingParams.h"
#include "foundation/InstrumentTypes.h"
#include "plotting/ChartProcedures.h"
#include "plotting/GraphWindow.h"
#include "plotting/PlotModes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

namespace {

constexpr int kPoints = 1000000;

class MerlinWindow : public qm::GraphWindow {
public:
    qm::ChartModel model;
    QString name0 = QStringLiteral("650 nm");
    qm::ChartModel& chart() override { return model; }
    int slot() const override { return 0; }
    qm::InstrumentType instrumentType() const override { return qm::TypeMerlin; }
    bool calLoaded() const override { return true; }
    bool channelOn(int) const override { return true; }
    void setChannelOn(int, bool) override {}
    qint32 setChannelColor(int, qint32 colour) override { return colour; }
    qint32 channelButtonColour(int) const override { return 0; }
    QString channelName(int row) const override { return row == 0 ? name0 : QString(); }
    void setChannelName(int row, const QString& name) override
    {
        if (row == 0)
            name0 = name;
    }
    void setSigmaButtonsVisible(bool) override {}
    void setVizorParamsButtonVisible(bool) override {}
    void setCalSourceBackground(qint32) override {}
    void plotModeChanged() override {}
    void setBusy(bool) override {}
};

// A Merlin chart as a loaded file leaves it: a profile down to 150 m and back over the points,
// the attenuation between 0.05 and 1.5 /m with now and then none.
const qm::ChartModel& merlinChart()
{
    static const qm::ChartModel chart = [] {
        qm::ChartModel c;
        c.setSeriesCount(1, 3);
        c.setSeriesCount(2, 3);
        c.setAllocation(1, kPoints);
        c.setAllocation(2, kPoints);
        c.plot.vizorOffered = true;
        for (int p = 1; p <= kPoints; ++p) {
            const double minutes = (p - 1) / 60.0;
            const double att = 0.05 + 1.45 * (0.5 + 0.5 * std::sin(p * 0.001));
            c.setX(1, p, minutes);
            c.setX(2, p, minutes);
            c.setY(2, 1, p, 150.0 * std::sin(M_PI * p / kPoints));
            c.setY(1, 1, p, 0.003 + 0.001 * std::sin(p * 0.01));
            c.setY(1, 2, p, 0.002 + 0.001 * std::sin(p * 0.01));
            c.setY(1, 3, p, qm::VisibilityDistance(att, qm::VizorPrefs));
            c.setY(2, 2, p, 0.2 + 0.05 * std::sin(p * 0.003));
            c.setY(2, 3, p, p % 997 == 0 ? 0.0 : att);
        }
        c.setLastShown(1, kPoints);
        c.setLastShown(2, kPoints);
        return c;
    }();
    return chart;
}

void VizorCommandOnAMillionPoints(benchmark::State& state)
{
    qm::VizorPrefs = qm::DefaultVizorPrefs();
    const qm::ChartModel& prepared = merlinChart();
    auto distance = [](double c) { return qm::VisibilityDistance(c, qm::VizorPrefs); };
    for (auto _ : state) {
        state.PauseTiming();
        MerlinWindow w;
        w.model = prepared;
        state.ResumeTiming();
        qm::VizorCommand(w, distance);
        benchmark::DoNotOptimize(w.model.y(1, 1, kPoints / 2));
        state.PauseTiming();
        if (!w.model.plot.vizorView)
            throw std::runtime_error("the view did not come on");
        state.ResumeTiming();
    }
    state.counters["points"] = kPoints;
}
BENCHMARK(VizorCommandOnAMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(5);

void BackToTimeFromTheView(benchmark::State& state)
{
    qm::VizorPrefs = qm::DefaultVizorPrefs();
    auto distance = [](double c) { return qm::VisibilityDistance(c, qm::VizorPrefs); };
    MerlinWindow viewed;
    viewed.model = merlinChart();
    qm::VizorCommand(viewed, distance);
    for (auto _ : state) {
        state.PauseTiming();
        MerlinWindow w;
        w.model = viewed.model;
        state.ResumeTiming();
        qm::VsTimeCommand(w);
        benchmark::DoNotOptimize(w.model.y(1, 1, kPoints / 2));
    }
    state.counters["points"] = kPoints;
}
BENCHMARK(BackToTimeFromTheView)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
