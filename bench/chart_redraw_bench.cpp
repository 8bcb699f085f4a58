// A full chart's redraw: 8 curves of 100,000 points on a 1600 x 900 chart, drawn offscreen, the
// first time (a chart just made: every point worked through) and again (nothing changed: an
// expose). The shapes of data are those of ChartShapes.h (smooth, zig-zag, noise, zig-zag with
// noise, noise in the depth and the counts alike).
// Each with lines, with markers only and with both. Goal: each redraw within 50 ms.
#include "plotting/ChartProcedures.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include "BenchApp.h"
#include "ChartShapes.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace chart_shapes;

// The chart model of one shape and style; made once per benchmark.
void fillModel(qm::ChartModel& model, Shape shape, int style)
{
    BenchApp("chart_redraw_bench");
    chart_shapes::fill(model, shape, style);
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
    fillModel(model, Shape(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        Chart chart(model);
        state.SetIterationTime(replotSeconds(*chart.plot));
    }
}

// The same chart drawn again with nothing changed.
void BM_ChartRedrawAgain(benchmark::State& state)
{
    qm::ChartModel model;
    fillModel(model, Shape(state.range(0)), int(state.range(1)));
    Chart chart(model);
    chart.plot->replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state)
        state.SetIterationTime(replotSeconds(*chart.plot));
}

void shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "style"});
    for (int shape : {kSmooth, kZigZag, kNoise, kZigZagNoise, kNoiseDepth})
        for (int style : {kLines, kMarkers, kBoth})
            b->Args({shape, style});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);
}

BENCHMARK(BM_ChartRedrawFirst)->Apply(shapes);
BENCHMARK(BM_ChartRedrawAgain)->Apply(shapes);

// Records as a data window charts them (RecordShape), 8 series of `records` each on a chart of
// 1150 x 600, drawn the first time; the points handed to the plot per series are a counter.
void BM_ChartRedrawRecords(benchmark::State& state)
{
    const auto shape = RecordShape(state.range(0));
    const int records = int(state.range(1));
    const int series = int(state.range(2));
    qm::ChartModel model;
    BenchApp("chart_redraw_bench");
    fillRecords(model, shape, records, series);
    int handed = 0;
    for (auto _ : state) {
        std::unique_ptr<QCustomPlot> plot = std::make_unique<QCustomPlot>();
        plot->resize(1150, 600);
        plot->show();
        auto* live = new qm::LiveChart(model, plot.get());
        state.SetIterationTime(replotSeconds(*plot));
        handed = live->drawnPoints(1, 1);
    }
    state.counters["handed"] = handed;
    state.SetLabel(recordShapeName(shape));
}

void recordShapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "records", "series"});
    for (int records : {6000, 50000, 100000, 200000, 400000, 1000000})
        for (int shape : {kCasts, kNoiseLegs})
            b->Args({shape, records, kSeries});
    b->Args({kSpike, 1000000, kSeries});
    b->Args({kIsolated, 1000000, kSeries});
    for (int shape : {kCasts, kNoiseLegs, kSpike, kIsolated})
        b->Args({shape, 10000000, 1});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Iterations(1);
}

BENCHMARK(BM_ChartRedrawRecords)->Apply(recordShapes);

} // namespace
