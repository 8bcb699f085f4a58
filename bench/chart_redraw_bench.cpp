// A full chart's redraw: 8 curves of 100,000 points on a 1600 x 900 chart, drawn offscreen, the
// first time (a chart just made: every point worked through) and again (nothing changed: an
// expose). Three shapes of data:
//  - Smooth: one cast down, a smooth profile (depth down the side).
//  - ZigZag: a cast repeated, so that the depth goes down and up 40 times in the profile view.
//  - Noise: counts of no pattern across the whole height of the chart (time along the bottom).
//  - ZigZagNoise: both, as a raw file of a repeated cast shows them: the depth down and up, the
//    counts of no pattern across the whole width.
// Each with lines, with markers only and with both. Goal: each redraw within 50 ms.
#include "plotting/ChartProcedures.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include "BenchApp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

enum Shape { kSmooth, kZigZag, kNoise, kZigZagNoise };
enum Style { kLines, kMarkers, kBoth };
constexpr int kPoints = 100000;
constexpr int kSeries = 8;

// The chart model of one shape and style; made once per benchmark.
void fill(qm::ChartModel& model, Shape shape, int style)
{
    BenchApp("chart_redraw_bench");
    model.setSeriesCount(1, kSeries);
    model.setAllocation(1, kPoints);
    unsigned seed = 12345;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) & 0x7fff) / 32768.0;
    };
    for (int p = 1; p <= kPoints; ++p) {
        const int i = p - 1;
        double x = 0;
        if (shape == kSmooth) {
            x = i * (100.0 / kPoints);  // metres
        } else if (shape == kZigZag || shape == kZigZagNoise) {
            const int cast = kPoints / 40, t = i % cast;
            x = (t < cast / 2 ? t : cast - t) * (100.0 / (cast / 2));
        } else {
            x = i * (1.0 / 60.0);  // minutes
        }
        model.setX(1, p, x);
        for (int s = 1; s <= kSeries; ++s) {
            double y = 0;
            if (shape == kNoise || shape == kZigZagNoise)
                y = noise();
            else
                y = 0.1 * s + 0.05 * std::sin(x * 0.05 * s) + 0.02 * std::exp(-x / 20) + 0.002 * noise();
            model.setY(1, s, p, y);
        }
    }
    model.setLastShown(1, kPoints);
    qm::SetPlotAxes(model, 1, 0, shape == kNoise ? 19 : 13);
    if (shape == kNoise) {
        qm::SetAxisRange(model, qm::ChartAxisId::X, 0, kPoints / 60.0);
        qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 1);
    } else {
        qm::SetAxisRange(model, qm::ChartAxisId::X, 0, 100);
        qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 1);
    }
    for (int s = 1; s <= kSeries; ++s) {
        qm::SeriesStyle st;
        st.lineColour = st.markerColour = qint32(0x00200000 * s + 0x40 * s);
        if (style == kMarkers)
            st.linePattern = qm::kLineNone;
        if (style != kLines) {
            st.markerShape = qm::kMarkerCircle;
            st.markerSize = 1;
        }
        model.setStyle(1, s, st);
    }
}

struct Chart {
    std::unique_ptr<QCustomPlot> plot;
    qm::LiveChart* live = nullptr;
    explicit Chart(qm::ChartModel& model)
    {
        plot = std::make_unique<QCustomPlot>();
        plot->resize(1600, 900);
        plot->show();
        live = new qm::LiveChart(model, plot.get());
    }
};

double replotSeconds(QCustomPlot& plot)
{
    const auto t0 = std::chrono::steady_clock::now();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A chart just made, drawn for the first time.
void BM_ChartRedrawFirst(benchmark::State& state)
{
    qm::ChartModel model;
    fill(model, Shape(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        Chart chart(model);
        state.SetIterationTime(replotSeconds(*chart.plot));
    }
}

// The same chart drawn again with nothing changed.
void BM_ChartRedrawAgain(benchmark::State& state)
{
    qm::ChartModel model;
    fill(model, Shape(state.range(0)), int(state.range(1)));
    Chart chart(model);
    chart.plot->replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state)
        state.SetIterationTime(replotSeconds(*chart.plot));
}

void shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "style"});
    for (int shape : {kSmooth, kZigZag, kNoise, kZigZagNoise})
        for (int style : {kLines, kMarkers, kBoth})
            b->Args({shape, style});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);
}

BENCHMARK(BM_ChartRedrawFirst)->Apply(shapes);
BENCHMARK(BM_ChartRedrawAgain)->Apply(shapes);

} // namespace
