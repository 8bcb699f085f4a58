// "Vizor Profile" on a Merlin window's chart plotted against time: the depths move onto X, every
// point's attenuation becomes a diver-visibility distance in series 1 with the backscattering
// kept in series 3, and the chart is autoscaled (the command alone, without drawing; drawing is
// chart_bench's). Also the way back to time, which restores every value. On 100,000 points (the
// most a chart holds: MaxGraphPoints stops at 100000) and on 1,000,000. The counter "stall_ms"
// is the longest stretch in which the message loop could not run (the command runs in one go,
// so it is the slowest iteration).
#include "acquisition/Visibility.h"
#include "calibration/ProcessingParams.h"
#include "foundation/InstrumentTypes.h"
#include "plotting/ChartProcedures.h"
#include "plotting/GraphWindow.h"
#include "plotting/PlotModes.h"

#include <benchmark/benchmark.h>

#include "CommandStall.h"

#include <QCoreApplication>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "vizor_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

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
const qm::ChartModel& merlinChart(int points)
{
    static std::map<int, std::unique_ptr<qm::ChartModel>> charts;
    std::unique_ptr<qm::ChartModel>& made = charts[points];
    if (!made) {
        made = std::make_unique<qm::ChartModel>();
        qm::ChartModel& c = *made;
        c.setSeriesCount(1, 3);
        c.setSeriesCount(2, 3);
        c.setAllocation(1, points);
        c.setAllocation(2, points);
        c.plot.vizorOffered = true;
        for (int p = 1; p <= points; ++p) {
            const double minutes = (p - 1) / 60.0;
            const double att = 0.05 + 1.45 * (0.5 + 0.5 * std::sin(p * 0.001));
            c.setX(1, p, minutes);
            c.setX(2, p, minutes);
            c.setY(2, 1, p, 150.0 * std::sin(M_PI * p / points));
            c.setY(1, 1, p, 0.003 + 0.001 * std::sin(p * 0.01));
            c.setY(1, 2, p, 0.002 + 0.001 * std::sin(p * 0.01));
            c.setY(1, 3, p, qm::VisibilityDistance(att, qm::VizorPrefs));
            c.setY(2, 2, p, 0.2 + 0.05 * std::sin(p * 0.003));
            c.setY(2, 3, p, p % 997 == 0 ? 0.0 : att);
        }
        c.setLastShown(1, points);
        c.setLastShown(2, points);
    }
    return *made;
}

void VizorCommand(benchmark::State& state)
{
    app();
    const int points = static_cast<int>(state.range(0));
    qm::VizorPrefs = qm::DefaultVizorPrefs();
    const qm::ChartModel& prepared = merlinChart(points);
    auto distance = [](double c) { return qm::VisibilityDistance(c, qm::VizorPrefs); };
    qmbench::CommandStall worst;
    for (auto _ : state) {
        state.PauseTiming();
        MerlinWindow w;
        w.model = prepared;
        state.ResumeTiming();
        worst.keepWorst(qmbench::MeasureCommand([&] { qm::VizorCommand(w, distance); }));
        benchmark::DoNotOptimize(w.model.y(1, 1, points / 2));
        state.PauseTiming();
        if (!w.model.plot.vizorView)
            throw std::runtime_error("the view did not come on");
        state.ResumeTiming();
    }
    state.counters["points"] = points;
    worst.report(state);
}
BENCHMARK(VizorCommand)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BackToTimeFromTheView(benchmark::State& state)
{
    app();
    const int points = static_cast<int>(state.range(0));
    qm::VizorPrefs = qm::DefaultVizorPrefs();
    auto distance = [](double c) { return qm::VisibilityDistance(c, qm::VizorPrefs); };
    MerlinWindow viewed;
    viewed.model = merlinChart(points);
    qm::VizorCommand(viewed, distance);
    qmbench::CommandStall worst;
    for (auto _ : state) {
        state.PauseTiming();
        MerlinWindow w;
        w.model = viewed.model;
        state.ResumeTiming();
        worst.keepWorst(qmbench::MeasureCommand([&] { qm::VsTimeCommand(w); }));
        benchmark::DoNotOptimize(w.model.y(1, 1, points / 2));
    }
    state.counters["points"] = points;
    worst.report(state);
}
BENCHMARK(BackToTimeFromTheView)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
