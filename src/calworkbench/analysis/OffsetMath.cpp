/*
 * Decides how long offset sampling goes on and turns the collected statistics into stored offsets.
 * The uncertainty functions reduce a table to one worst figure, which NextOffsetSamplingStep()
 * weighs against the limit, the sample count and the time. StoreOffsets() then works from one
 * table per gain for each excitation state, reading channel roles and earlier fluorescence offsets
 * from one calibration and writing to another. Nothing is kept between calls.
 */
#include "calworkbench/analysis/OffsetMath.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"

#include <QLocale>

#include <algorithm>

namespace qm {

namespace {

int statsChannelsOf(int channelCount)
{
    // A negative count gives no channels, and one that is too large stops at the end of the
    // statistics table.
    return std::clamp(channelCount, 0, static_cast<int>(kStatsChannels));
}

} // namespace

OffsetSamplingStep NextOffsetSamplingStep(int32_t samples, bool stopRequested, double maxUncertainty, float limit,
                                          double elapsedSeconds)
{
    // The minimum count outranks a stop request: a stop at 10 samples still goes on, while at 16
    // it finishes.
    const bool goesOn = samples < kMinOffsetSamples ||
                        (!stopRequested && (maxUncertainty > static_cast<double>(limit) ||
                                            elapsedSeconds < kMinOffsetSamplingSeconds));
    if (!goesOn)
        return OffsetSamplingStep::Finished;
    // Reached only when more samples are needed, so a gain that meets its limit at 130 s finishes
    // without a question.
    if (elapsedSeconds > kOffsetQuestionSeconds)
        return OffsetSamplingStep::AskOperator;
    return OffsetSamplingStep::TakeSample;
}

double OffsetChannelUncertainty(const ChannelStatsTable& table, int channel)
{
    return std::max(StatsUncertainty(table, channel, QuantitySignal),
                    StatsUncertainty(table, channel, QuantitySignalOffset));
}

double OffsetSamplingUncertainty(const ChannelStatsTable& table, int channelCount, const CalibrationDataClass& windowCal)
{
    double u = 0;
    for (int c = 0; c < statsChannelsOf(channelCount); ++c)
        if (!windowCal.IsVirtualChannel(c))
            u = std::max(u, OffsetChannelUncertainty(table, c));
    return u;
}

double FlOffsetSamplingUncertainty(const ChannelStatsTable& flTable, int channelCount,
                                   const CalibrationDataClass& windowCal)
{
    double u = 0;
    for (int c = 0; c < statsChannelsOf(channelCount); ++c) {
        if (windowCal.IsVirtualChannel(c))
            u = std::max(u, OffsetChannelUncertainty(flTable, c));
        else if (windowCal.IsExcitationForChannel(c) != 0)
            u = std::max(u, StatsUncertainty(flTable, c, QuantitySignal));
    }
    return u;
}

double DarkOffsetMean(const ChannelStatsTable& table, int channel)
{
    return StatsMean(table, channel, QuantitySignal) - StatsMean(table, channel, QuantitySignalOffset);
}

double FlOffsetValue(const ChannelStatsTable& flTable, const ChannelStatsTable& darkTable, int channel,
                     int previousFlOffset)
{
    // With means of 520 lit and 500 dark and a previous offset of 30, the result is 50.
    return StatsMean(flTable, channel, QuantitySignal) - StatsMean(darkTable, channel, QuantitySignal) +
           previousFlOffset;
}

QString OneDecimalText(double x)
{
    // Adding 0.0 turns a negative zero into a plain one, so -0.04 shows as "0.0" and not "-0.0".
    return UngroupedLocale().toString(RoundHalfEven(x * 10.0) / 10.0 + 0.0, 'f', 1);
}

QString WholeNumberText(double x)
{
    return UngroupedLocale().toString(RoundHalfEven(x) + 0.0, 'f', 0);
}

QString OffsetSlowQuestion(double maxUncertainty, int32_t samples)
{
    return QStringLiteral("Maximum uncertainty is still ") + OneDecimalText(maxUncertainty) +
           QStringLiteral(" after ") + NumberToText(samples) +
           QStringLiteral(" samples. Would you like to continue sampling, reset the current statistics and start "
                          "this step again,  or accept the current measurements?");
}

MergeChannels StoreOffsets(const StatsTablesByGain& dark, const StatsTablesByGain& fl, int channelCount,
                           const CalibrationDataClass& windowCal, CalibrationDataClass& newCal)
{
    MergeChannels measured = MergeChannels::none();
    for (int c = 0; c < statsChannelsOf(channelCount); ++c) {
        measured.offset |= ChannelBit(c);
        // This is the excited channel's number counted from 1, with 0 for none, hence the
        // subtraction before it is used as an index.
        const int excited = windowCal.IsExcitationForChannel(c);
        const bool isVirtual = windowCal.IsVirtualChannel(c);
        for (int g = 1; g <= 5; ++g) {
            const ChannelStatsTable& off = dark[static_cast<size_t>(g)];
            const ChannelStatsTable& on = fl[static_cast<size_t>(g)];
            if (isVirtual) {
                // A virtual channel only has a signal while its exciting channel shines.
                newCal.setDarkOffset(c, g, RoundToInt16(DarkOffsetMean(on, c)));
                newCal.setNomOffset(c, g, RoundToInt16(StatsMean(on, c, QuantitySignalOffset)));
            } else {
                // For a mean signal of 812.5 and a mean signal offset of 800, the difference of
                // 12.5 is stored as 12.
                newCal.setDarkOffset(c, g, RoundToInt16(DarkOffsetMean(off, c)));
                newCal.setNomOffset(c, g, RoundToInt16(StatsMean(off, c, QuantitySignalOffset)));
            }
            if (excited != 0) {
                const int x = excited - 1;
                measured.flOffset |= ChannelBit(x);
                // The earlier offset comes from windowCal, so storing again into a separate newCal
                // does not add the rise twice.
                newCal.setFlOffset(x, g, RoundToInt16(FlOffsetValue(on, off, c, windowCal.FlOffset(x, g))));
            }
        }
    }
    return measured;
}

} // namespace qm
