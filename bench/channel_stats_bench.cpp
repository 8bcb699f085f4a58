// The workbench's per-sample arithmetic: adding one decoded sample to a statistics table (13
// channels by 5 quantities), the gain procedure's judgement of one positioning reading, and the
// uncertainty that ends a step's sampling. The counter "allocations" is the number of heap
// allocations per iteration, counted by this program's own operator new.
#include "calworkbench/analysis/ChannelStats.h"
#include "calworkbench/analysis/GainMath.h"
#include "calworkbench/analysis/OffsetMath.h"
#include "calibration/CalibrationData.h"
#include "foundation/InstrumentTypes.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Targets.h"

namespace {
std::atomic<long long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A Brillon-6 sample at gain 5 with every channel's five quantities filled.
qm::RawSample brillonSample(int i)
{
    qm::RawSample s;
    s.TypeCode = qm::TypeBrillon6;
    for (size_t c = 0; c < static_cast<size_t>(qm::kSampleChannels); ++c) {
        s.Gain[c] = 5;
        s.Sig[c] = 20000 + static_cast<int32_t>(c) * 100 + (i % 7);
        s.SigOff[c] = 150;
        s.Ref[c] = 30000 + (i % 5);
        s.RefOff[c] = 120;
        s.SigF[c] = static_cast<float>(s.Sig[c] - s.SigOff[c]) / static_cast<float>(s.Ref[c] - s.RefOff[c]);
    }
    return s;
}

void reportAllocations(benchmark::State& state, long long before)
{
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}

// Target: adding one sample takes under 130 ns of CPU (about 44 ns when it was written).
void BM_AddSampleToStats(benchmark::State& state)
{
    qm::ChannelStatsTable table;
    const qm::RawSample samples[2] = {brillonSample(0), brillonSample(3)};
    int i = 0;
    const long long before = g_allocations.load();
    const qmbench::CpuPerIteration cpu;
    for (auto _ : state) {
        qm::AddSampleToStats(samples[i++ & 1], table);
        benchmark::DoNotOptimize(table);
    }
    cpu.check(state, "add_ns", 130, 1e9, "ns");
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSampleToStats);

// After each sample the dark-offset grid shows every channel's mean and uncertainty.
void BM_AddSampleAndOffsetUncertainty(benchmark::State& state)
{
    qm::ChannelStatsTable table;
    qm::CalibrationDataClass cal;
    cal.DeviceType = qm::TypeBrillon6;
    const qm::RawSample samples[2] = {brillonSample(0), brillonSample(3)};
    int i = 0;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        qm::AddSampleToStats(samples[i++ & 1], table);
        double u = qm::OffsetSamplingUncertainty(table, 8, cal);
        for (int c = 0; c < 8; ++c)
            u += qm::DarkOffsetMean(table, c);
        benchmark::DoNotOptimize(u);
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSampleAndOffsetUncertainty);

// After each sample of a gain step: the relative uncertainty of every channel being measured.
void BM_AddSampleAndGainUncertainty(benchmark::State& state)
{
    qm::ChannelStatsTable table;
    qm::GainStepTable steps;
    qm::ResetGainSteps(steps, 6);
    for (int c = 0; c < 6; ++c)
        steps.HighState[static_cast<size_t>(c)][4] = qm::HighBeingMeasured;
    const qm::RawSample samples[2] = {brillonSample(0), brillonSample(3)};
    int i = 0;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        const qm::RawSample& s = samples[i++ & 1];
        qm::AddSampleToStats(s, table);
        benchmark::DoNotOptimize(qm::GainSamplingUncertainty(s, steps, table, 6));
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSampleAndGainUncertainty);

// One positioning reading: every channel's state, the overall state and the instruction.
void BM_PositioningReading(benchmark::State& state)
{
    const qm::CalSettings settings = qm::DefaultCalSettings();
    qm::GainStepTable steps;
    qm::ResetGainSteps(steps, 6);
    qm::PeakSignals peak{};
    qm::PositioningGuide guide(true);
    const qm::RawSample samples[2] = {brillonSample(0), brillonSample(3)};
    int i = 0;
    for (auto _ : state) {
        const qm::RawSample& s = samples[i++ & 1];
        int states = 0;
        for (int c = 0; c < 6; ++c)
            states += qm::ChannelSignalState(s, peak, c, settings);
        benchmark::DoNotOptimize(states);
        benchmark::DoNotOptimize(guide.reading(qm::OverallSignalState(s, peak, steps, settings)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositioningReading);

} // namespace
