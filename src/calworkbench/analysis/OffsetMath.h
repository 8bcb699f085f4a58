#pragma once
// The rules of the dark-offset procedure that need no window, line or clock: the uncertainty
// that ends a gain's sampling, when the sampling stops or asks the operator, and how the dark,
// nominal and fluorescence offsets follow from the statistics.
#include "calibration/CalibrationData.h"
#include "calworkbench/analysis/ChannelStats.h"

#include <QString>

#include <cstdint>

namespace qm {

inline constexpr int kMinOffsetSamples = 16;
inline constexpr double kMinOffsetSamplingSeconds = 5.0;
inline constexpr double kOffsetQuestionSeconds = 120.0;
// The running maximum before the first sample.
inline constexpr double kOffsetStartUncertainty = 100000.0;

// What the sampling of one gain does next.
enum class OffsetSamplingStep {
    Finished,   // the loop ends; its result is "not stopped"
    AskOperator, // two minutes have passed: Continue, Start Over or Accept
    TakeSample, // request one more sample
};

// Before each sample: the loop goes on while fewer than 16 samples were taken, or while not
// stopped and either the largest uncertainty is above the limit or less than 5 s have passed
// since the start (or the last "Continue"); once more than two minutes have passed the
// operator is asked first.
OffsetSamplingStep NextOffsetSamplingStep(int32_t samples, bool stopRequested, double maxUncertainty, float limit,
                                          double elapsedSeconds);

// The uncertainty of a channel with the excitation off: the larger of its signal's and its
// signal offset's.
double OffsetChannelUncertainty(const ChannelStatsTable& table, int channel);
// The largest uncertainty of the first `channelCount` channels that are not virtual channels of
// `windowCal`; 0 when there is none.
double OffsetSamplingUncertainty(const ChannelStatsTable& table, int channelCount, const CalibrationDataClass& windowCal);
// The same with the excitation on: virtual channels as above, from the fluorescence table, and
// each exciting channel by its signal's uncertainty alone; the other channels do not count.
double FlOffsetSamplingUncertainty(const ChannelStatsTable& flTable, int channelCount,
                                   const CalibrationDataClass& windowCal);

// The dark offset shown and stored: mean signal less mean reported signal offset.
double DarkOffsetMean(const ChannelStatsTable& table, int channel);
// The fluorescence offset of the channel that `channel` excites: the rise of its signal when the
// excitation is switched on, added to the offset held so far.
double FlOffsetValue(const ChannelStatsTable& flTable, const ChannelStatsTable& darkTable, int channel,
                     int previousFlOffset);

// A number to one decimal ("0.0") and to a whole number ("0") in the user's format.
QString OneDecimalText(double x);
QString WholeNumberText(double x);

// The question after two minutes without reaching the limit.
QString OffsetSlowQuestion(double maxUncertainty, int32_t samples);

// Stores the offsets of the first `channelCount` channels at gains 1-5 into `newCal`, each
// rounded to a whole count (halves to even): the nominal offset is the mean reported signal
// offset, the dark offset the mean signal less it; a virtual channel of `windowCal` takes both
// from the samples with the excitation on. A channel that excites another stores that channel's
// fluorescence offset: the rise of its own signal with the excitation on, added to the
// fluorescence offset `windowCal` holds. Returns the channels stored: the offsets of the first
// `channelCount` channels and the fluorescence offsets of the excited ones (the other sets empty).
MergeChannels StoreOffsets(const StatsTablesByGain& dark, const StatsTablesByGain& fl, int channelCount,
                           const CalibrationDataClass& windowCal, CalibrationDataClass& newCal);

} // namespace qm
