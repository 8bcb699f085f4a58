#pragma once
// Running statistics of raw samples, per channel and per measured quantity, on which the gain
// and dark-offset procedures base their stop rules. The tables are plain records owned by the
// caller; adding a sample touches only running sums, so a mean and an uncertainty can be shown
// after every sample without allocating anything.
#include "acquisition/SampleRecords.h"

#include <array>
#include <cstdint>

namespace qm {

// One quantity of one channel: how many values were added, their sum and their sum of squares.
struct StatsAccumulator {
    int32_t Count = 0;
    double Sum = 0;
    double SumSq = 0;
};

// The quantities a table keeps for every channel, by their index in the table.
enum StatsQuantity : int {
    QuantitySignal = 0,           // signal counts
    QuantitySignalOffset = 1,     // the signal offset the instrument reports
    QuantityReference = 2,        // reference counts
    QuantityReferenceOffset = 3,  // the reference offset the instrument reports
    QuantityNormalizedSignal = 4, // (signal - offset) / (reference - offset), 0 without a divisor
};

inline constexpr int kStatsChannels = 13;
inline constexpr int kStatsQuantities = 5;

// 13 channels by 5 quantities. Every sample feeds all of them, so their counts are equal.
struct ChannelStatsTable {
    std::array<std::array<StatsAccumulator, kStatsQuantities>, kStatsChannels> cells{};

    // channel 0-12, quantity 0-4; anything else is a programming error (checked in debug builds)
    StatsAccumulator& at(int channel, int quantity);
    const StatsAccumulator& at(int channel, int quantity) const;
    // The number of samples added (channel 0's signal count).
    int32_t count() const { return cells[0][QuantitySignal].Count; }
};

// Sum / Count; 0 for an empty accumulator.
double StatsMean(const StatsAccumulator& acc);
// The sample standard deviation; 0 unless more than two values were added. Computed in double
// throughout, so that no count of samples can overflow the divisor, and 0 when rounding leaves a
// negative value under the root (never NaN).
double StatsStdDev(const StatsAccumulator& acc);
// The uncertainty of the mean: the standard deviation over the root of the count; 0 unless more
// than two values were added.
double StatsUncertainty(const StatsAccumulator& acc);

void ResetAccumulator(StatsAccumulator& acc);
void ResetStatsTable(ChannelStatsTable& table);

// Adds the sample's signal, signal offset, reference, reference offset and normalised signal of
// every channel 0-12 to the table.
void AddSampleToStats(const RawSample& sample, ChannelStatsTable& table);

// The highest gain step (gain code modulo 8, sign kept) among the optical channels of the
// sample's instrument type; 0 when the type has no optical channels.
int MaxGainCode(const RawSample& sample);

// One table per gain code 0-6, indexed by the code; the dark-offset procedure fills 1-5.
using StatsTablesByGain = std::array<ChannelStatsTable, 7>;

// Mean of one quantity of one channel.
inline double StatsMean(const ChannelStatsTable& table, int channel, int quantity)
{
    return StatsMean(table.at(channel, quantity));
}
inline double StatsUncertainty(const ChannelStatsTable& table, int channel, int quantity)
{
    return StatsUncertainty(table.at(channel, quantity));
}

} // namespace qm
