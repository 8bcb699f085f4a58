// The operator's chart commands on a full chart, each with the redraw it causes: a Brillon-6
// window's chart (11 series in group 1, 8 of them shown) holding 100,000 points (MaxGraphPoints
// at its maximum) in the look windows start with (lines and circles), drawn 1600 x 900
// offscreen.
//  - ZoomIn, ZoomOut, PreviousView, AutoScale: the view commands of the buttons and menu.
//  - PlotModeSwitch: time to depth or back (every X value changes place with its depth value,
//    and the chart is drawn again in the turned orientation).
//  - ApplyAllSections: OK of the graph properties dialog (grid, colours, every channel's style,
//    the scales).
// Each also counts the longest stretch in which the message loop could not run ("stall_ms", the
// command and its redraw in one go: the slowest iteration) and the slowest whole command
// ("total_ms").
#include "foundation/InstrumentTypes.h"
#include "plotting/ChannelSeries.h"
#include "plotting/ChartProcedures.h"
#include "plotting/ChartZoom.h"
#include "plotting/GraphProperties.h"
#include "plotting/GraphWindow.h"
#include "plotting/PlotModes.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"
#include "windows/LiveChartLayout.h"

#include "BenchApp.h"
#include "CommandStall.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

QApplication* app()
{
    return BenchApp("chart_commands_bench");
}

constexpr int kPoints = 100000;

// A Brillon-6 data window as the chart commands see it.
class BenchWindow : public qm::GraphWindow {
public:
    qm::ChartModel model;
    std::unique_ptr<QCustomPlot> plot;
    qm::LiveChart* live = nullptr;
    std::vector<int> wavelengths{412, 440, 488, 510, 532, 595, 650, 700};

    BenchWindow()
    {
        app();
        QStringList names;
        for (int w : wavelengths)
            names << QString::number(w);
        qm::LayOutChartForInstrument(model, qm::TypeBrillon6, true, qm::PlotElapsedTime, names, wavelengths);
        model.setAllocation(1, kPoints);
        unsigned seed = 12345;
        const int n = model.seriesCount(1);
        for (int p = 1; p <= kPoints; ++p) {
            const double minutes = (p - 1) * (1.0 / 60.0);
            model.setX(1, p, minutes);
            for (int s = 1; s <= 8; ++s) {
                seed = seed * 1103515245u + 12345u;
                const double noise = double((seed >> 16) & 0x7fff) / 32768.0 - 0.5;
                model.setY(1, s, p, 0.002 * s + 0.001 * std::sin(p * 0.0007 * s) + 0.0004 * std::sin(p * 0.05) + 0.0002 * noise);
            }
            // A profile down to 200 m and back, waiting in the depth series' place.
            model.setY(1, n, p, 200.0 * std::sin(M_PI * p / kPoints));
        }
        model.setLastShown(1, kPoints);
        // The look every window starts with: lines of width 1 and circles of size 1.
        for (int group = 1; group <= 2; ++group)
            for (int s = 1; s <= 8; ++s) {
                qm::SeriesStyle st = model.style(group, s);
                st.lineWidth = 1;
                st.linePattern = qm::kLineSolid;
                st.markerSize = 1;
                st.markerShape = qm::kMarkerCircle;
                model.setStyle(group, s, st);
            }
        qm::SetAxisRange(model, qm::ChartAxisId::X, 0, kPoints / 60.0);
        qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 0.02);
        model.plot.TimeMin = 0;
        model.plot.TimeMax = kPoints / 60.0;
        model.plot.DepthMin = 0;
        model.plot.DepthMax = 200;
        plot = std::make_unique<QCustomPlot>();
        plot->resize(1600, 900);
        plot->show();
        live = new qm::LiveChart(model, plot.get());
        live->redrawNow();
        QApplication::processEvents();
    }

    qm::ChartModel& chart() override { return model; }
    int slot() const override { return 0; }
    qm::InstrumentType instrumentType() const override { return qm::TypeBrillon6; }
    bool calLoaded() const override { return true; }
    bool channelOn(int) const override { return true; }
    void setChannelOn(int row, bool on) override { qm::ApplyChannelOnOff(model, qm::TypeBrillon6, row, on); }
    qint32 setChannelColor(int row, qint32 colour) override
    {
        return qm::SetChannelColor(model, row, colour, qm::AutoChannelColor(wavelengths, row));
    }
    qint32 channelButtonColour(int row) const override { return model.style(1, row + 1).lineColour; }
    QString channelName(int row) const override { return QString::number(wavelengths[size_t(row)]); }
    void setChannelName(int, const QString&) override {}
    void setSigmaButtonsVisible(bool) override {}
    void setVizorParamsButtonVisible(bool) override {}
    void setCalSourceBackground(qint32) override {}
    void plotModeChanged() override {}
    void setBusy(bool) override {}
};

BenchWindow& window()
{
    static BenchWindow* w = new BenchWindow;
    return *w;
}

// Runs a command and the redraw it causes; `restore` (untimed) puts the view back.
template <typename Command, typename Restore>
void timeCommand(benchmark::State& state, Command command, Restore restore)
{
    BenchWindow& w = window();
    qmbench::CommandStall worst;
    for (auto _ : state) {
        worst.keepWorst(qmbench::MeasureCommand([&] {
            command(w);
            w.live->redrawNow();
        }));
        state.PauseTiming();
        restore(w);
        w.live->redrawNow();
        state.ResumeTiming();
    }
    worst.report(state);
}

void BM_ZoomIn(benchmark::State& state)
{
    timeCommand(state, [](BenchWindow& w) { qm::ZoomChartIn(w.model); },
                [](BenchWindow& w) { qm::PreviousChartView(w.model); });
}
BENCHMARK(BM_ZoomIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomOut(benchmark::State& state)
{
    timeCommand(state, [](BenchWindow& w) { qm::ZoomChartOut(w.model); },
                [](BenchWindow& w) { qm::PreviousChartView(w.model); });
}
BENCHMARK(BM_ZoomOut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviousView(benchmark::State& state)
{
    timeCommand(state, [](BenchWindow& w) { qm::PreviousChartView(w.model); },
                [](BenchWindow& w) { qm::ZoomChartIn(w.model); });
}
BENCHMARK(BM_PreviousView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoScale(benchmark::State& state)
{
    timeCommand(state, [](BenchWindow& w) { qm::AutoScaleCommand(w.model); },
                [](BenchWindow& w) { qm::ZoomChartIn(w.model); });
}
BENCHMARK(BM_AutoScale)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration is one switch, alternately to depth and back to time.
void BM_PlotModeSwitch(benchmark::State& state)
{
    BenchWindow& w = window();
    qmbench::CommandStall worst;
    for (auto _ : state) {
        worst.keepWorst(qmbench::MeasureCommand([&] {
            if (w.model.plot.depthMode)
                qm::VsTimeCommand(w);
            else
                qm::VsDepthCommand(w);
            w.live->redrawNow();
        }));
    }
    if (w.model.plot.depthMode)
        qm::VsTimeCommand(w);
    worst.report(state);
}
BENCHMARK(BM_PlotModeSwitch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyAllSections(benchmark::State& state)
{
    BenchWindow& w = window();
    qm::GraphSettings settings;
    qm::LoadSettingsFromGraph(settings, w.model, &w);
    qmbench::CommandStall worst;
    for (auto _ : state) {
        worst.keepWorst(qmbench::MeasureCommand([&] {
            qm::ApplyGraphProperties(settings, 0, w.model, &w);
            w.live->redrawNow();
        }));
    }
    worst.report(state);
}
BENCHMARK(BM_ApplyAllSections)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
