// Redrawing a data window's chart: a 1600 x 900 chart of 8 series, drawn offscreen.
//  - Full: every point is thinned again and the whole chart drawn (what a zoom, a trim or a
//    resize costs). 100,000 points a series against 1,000 a series: the cost should hardly grow.
//  - LiveTick: the chart full of points gets 5 new ones per series and redraws, as a live tick
//    does; the thinning carries on from the points already worked through.
#include "plotting/ChartProcedures.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include "BenchApp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

QApplication* app()
{
    return BenchApp("chart_bench");
}

struct Chart {
    qm::ChartModel model;
    std::unique_ptr<QCustomPlot> plot;
    qm::LiveChart* live = nullptr;

    explicit Chart(int points)
    {
        app();
        model.setSeriesCount(1, 8);
        model.setAllocation(1, points);
        // Noisy backscatter-like curves: a slow swing, a faster ripple and record-to-record noise.
        unsigned seed = 12345;
        for (int p = 1; p <= points; ++p) {
            model.setX(1, p, (p - 1) * (1.0 / 60.0));
            for (int s = 1; s <= 8; ++s) {
                seed = seed * 1103515245u + 12345u;
                const double noise = double((seed >> 16) & 0x7fff) / 32768.0 - 0.5;
                model.setY(1, s, p, 0.002 * s + 0.001 * std::sin(p * 0.0007 * s) + 0.0004 * std::sin(p * 0.05) + 0.0002 * noise);
            }
        }
        model.setLastShown(1, points);
        qm::SetPlotAxes(model, 1, 0, 19);
        qm::SetAxisRange(model, qm::ChartAxisId::X, 0, points / 60.0);
        qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 0.02);
        for (int s = 1; s <= 8; ++s) {
            qm::SeriesStyle st;
            st.lineColour = qint32(0x00200000 * s + 0x40 * s);
            model.setStyle(1, s, st);
        }
        plot = std::make_unique<QCustomPlot>();
        plot->resize(1600, 900);
        plot->show();
        live = new qm::LiveChart(model, plot.get());
        live->redrawNow();
        QApplication::processEvents();
    }
};

void fullReplot(benchmark::State& state, int points)
{
    Chart chart(points);
    for (auto _ : state) {
        chart.live->forgetThinning();
        chart.plot->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["drawn_per_series"] = chart.live->drawnPoints(1, 1);
}

void BM_ChartReplotFull_8x100000(benchmark::State& state)
{
    fullReplot(state, 100000);
}
BENCHMARK(BM_ChartReplotFull_8x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChartReplotFull_8x1000(benchmark::State& state)
{
    fullReplot(state, 1000);
}
BENCHMARK(BM_ChartReplotFull_8x1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nothing changed since the last redraw (an expose): drawing only.
void BM_ChartReplotUnchanged_8x100000(benchmark::State& state)
{
    Chart chart(100000);
    for (auto _ : state)
        chart.plot->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_ChartReplotUnchanged_8x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChartReplotLiveTick_8x100000(benchmark::State& state)
{
    Chart chart(100000);
    chart.model.setLastShown(1, 50000);
    chart.live->redrawNow();
    for (auto _ : state) {
        if (chart.model.lastShown(1) >= 100000) {
            state.PauseTiming();
            chart.model.setLastShown(1, 50000);
            chart.live->redrawNow();
            state.ResumeTiming();
        }
        chart.model.displayNewPoints(1, 5);
        chart.plot->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_ChartReplotLiveTick_8x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
