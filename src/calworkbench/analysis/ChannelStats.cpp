/*
 * Turns raw samples into running sums and derives means and uncertainties from them on demand.
 * Each sample adds five values per channel to the caller's table, so the statistics can be read
 * after any sample without keeping the samples. The standard deviation works from the sums, and
 * the uncertainty builds on it. A table must be reset before it serves a new collection, or the
 * old samples still weigh in.
 */
#include "calworkbench/analysis/ChannelStats.h"

#include "foundation/InstrumentTypes.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace qm {

StatsAccumulator& ChannelStatsTable::at(int channel, int quantity)
{
    assert(channel >= 0 && channel < kStatsChannels && quantity >= 0 && quantity < kStatsQuantities);
    return cells[static_cast<size_t>(channel)][static_cast<size_t>(quantity)];
}

const StatsAccumulator& ChannelStatsTable::at(int channel, int quantity) const
{
    assert(channel >= 0 && channel < kStatsChannels && quantity >= 0 && quantity < kStatsQuantities);
    return cells[static_cast<size_t>(channel)][static_cast<size_t>(quantity)];
}

double StatsMean(const StatsAccumulator& acc)
{
    if (acc.Count == 0)
        return 0;
    return acc.Sum / acc.Count;
}

// Works from the three running sums alone: for the values 1, 2 and 3 the count is 3, the sum 6 and
// the sum of squares 14, so the variance is (3 * 14 - 36) / (2 * 3) = 1.
double StatsStdDev(const StatsAccumulator& acc)
{
    if (acc.Count <= 2)
        return 0;
    const double n = acc.Count;
    // Both products in double: (n - 1) * n passes the 32-bit range at 46,341 samples, which an
    // operator who keeps answering "Continue" can reach.
    const double variance = (n * acc.SumSq - acc.Sum * acc.Sum) / ((n - 1) * n);
    // Cancellation with the fractional normalised signal can leave a tiny negative value where
    // the true spread is nil.
    if (!(variance > 0))
        return 0;
    return std::sqrt(variance);
}

double StatsUncertainty(const StatsAccumulator& acc)
{
    if (acc.Count <= 2)
        return 0;
    return StatsStdDev(acc) / std::sqrt(static_cast<double>(acc.Count));
}

void ResetAccumulator(StatsAccumulator& acc)
{
    acc = StatsAccumulator{};
}

void ResetStatsTable(ChannelStatsTable& table)
{
    for (auto& channel : table.cells)
        for (StatsAccumulator& acc : channel)
            ResetAccumulator(acc);
}

namespace {

inline void add(StatsAccumulator& acc, double x)
{
    ++acc.Count;
    acc.Sum += x;
    acc.SumSq += x * x;
}

} // namespace

void AddSampleToStats(const RawSample& sample, ChannelStatsTable& table)
{
    for (size_t c = 0; c < static_cast<size_t>(kStatsChannels); ++c) {
        auto& row = table.cells[c];
        add(row[QuantitySignal], sample.Sig[c]);
        add(row[QuantitySignalOffset], sample.SigOff[c]);
        add(row[QuantityReference], sample.Ref[c]);
        add(row[QuantityReferenceOffset], sample.RefOff[c]);
        add(row[QuantityNormalizedSignal], sample.SigF[c]);
    }
}

// Reduces each code modulo 8 before comparing, so code 11 counts as step 3. The search starts at
// 0, so a negative remainder cannot win.
int MaxGainCode(const RawSample& sample)
{
    const int channels = std::min<int>(OpticalChannelCount(sample.TypeCode), kSampleChannels);
    int highest = 0;
    for (int c = 0; c < channels; ++c)
        highest = std::max(highest, sample.Gain[static_cast<size_t>(c)] % 8);
    return highest;
}

} // namespace qm
