// Running statistics of raw samples: mean, deviation and uncertainty of the mean from running
// sums, the five quantities a sample feeds, resetting, and the highest gain step of a sample.
#include "calworkbench/analysis/ChannelStats.h"
#include "foundation/InstrumentTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qm;

namespace {

// Fills the three running sums by hand, without AddSampleToStats, so the formulas are tested apart
// from the code that feeds the table.
StatsAccumulator accumulate(const std::vector<double>& values)
{
    StatsAccumulator acc;
    for (double x : values) {
        ++acc.Count;
        acc.Sum += x;
        acc.SumSq += x * x;
    }
    return acc;
}

// A sample whose channel c carries the values through the table's five quantities.
RawSample sampleOf(int c, int32_t sig, int16_t sigOff, int32_t ref, int16_t refOff, float norm)
{
    // Channels other than c keep the sample's initial zeros, but they are still counted when the
    // sample is added to a table. The caller must pass a valid channel, as c is used as an index
    // unchecked.
    RawSample s;
    const auto i = static_cast<size_t>(c);
    s.Sig[i] = sig;
    s.SigOff[i] = sigOff;
    s.Ref[i] = ref;
    s.RefOff[i] = refOff;
    s.SigF[i] = norm;
    return s;
}

} // namespace

TEST(ChannelStatsTest, MeanDeviationAndUncertaintyOfSmallSets)
{
    struct Case {
        std::vector<double> values;
        double mean, deviation, uncertainty;
    };
    // For 10, 12, 14, 16 the sums are n = 4, Sum = 52, SumSq = 696. Then (4 * 696 - 52 * 52) / (3
    // * 4) = 80 / 12 = 20/3, its root is the deviation, and dividing by the root of 4 gives the
    // uncertainty. An empty set gives 0 throughout, with no division by its zero count.
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{7}, 7, 0, 0},
        {{3, 100}, 51.5, 0, 0}, // two values never give a spread, whatever they are
        {{1, 2, 3}, 2, 1, 1 / std::sqrt(3.0)},
        {{-4, -4, -4, -4, -4}, -4, 0, 0},
        {{10, 12, 14, 16}, 13, std::sqrt(20.0 / 3.0), std::sqrt(20.0 / 3.0) / 2},
    };
    for (const Case& k : cases) {
        const StatsAccumulator acc = accumulate(k.values);
        EXPECT_DOUBLE_EQ(StatsMean(acc), k.mean) << k.values.size();
        EXPECT_DOUBLE_EQ(StatsStdDev(acc), k.deviation) << k.values.size();
        EXPECT_DOUBLE_EQ(StatsUncertainty(acc), k.uncertainty) << k.values.size();
    }
}

TEST(ChannelStatsTest, IdenticalCountsGiveExactlyZeroSpread)
{
    // Exactly zero can be demanded because nothing is rounded: the largest term, 1000 * 1000 *
    // 41234^2, is about 1.7e15 and below 2^53, where doubles still hold every integer, and 0.25 is
    // exact in binary.
    ChannelStatsTable table;
    for (int i = 0; i < 1000; ++i)
        AddSampleToStats(sampleOf(3, 29999, 187, 41234, 12, 0.25f), table);
    for (int q = 0; q < kStatsQuantities; ++q) {
        EXPECT_EQ(StatsStdDev(table.at(3, q)), 0.0) << q;
        EXPECT_EQ(StatsUncertainty(table.at(3, q)), 0.0) << q;
    }
}

TEST(ChannelStatsTest, DeviationPastFortySixThousandSamplesIsStillRight)
{
    // 0 and 2 alternating: the deviation is just above 1. The divisor (n - 1) * n passes the
    // 32-bit range from 46,341 samples on.
    ChannelStatsTable table;
    RawSample low = sampleOf(0, 0, 0, 0, 0, 0);
    RawSample high = sampleOf(0, 2, 0, 0, 0, 0);
    // Sum is 50,000 and SumSq 100,000, so the numerator is 5.0e9 - 2.5e9 = 2.5e9. The divisor
    // 49,999 * 50,000 = 2,499,950,000 is above the 32-bit limit of 2,147,483,647; wrapped round,
    // it would turn negative and spoil the root.
    const int n = 50000;
    for (int i = 0; i < n; ++i)
        AddSampleToStats(i % 2 ? high : low, table);
    const StatsAccumulator& acc = table.at(0, QuantitySignal);
    ASSERT_EQ(acc.Count, n);
    EXPECT_DOUBLE_EQ(StatsMean(acc), 1.0);
    EXPECT_DOUBLE_EQ(StatsStdDev(acc), std::sqrt(n / (n - 1.0)));
    EXPECT_DOUBLE_EQ(StatsUncertainty(acc), std::sqrt(n / (n - 1.0)) / std::sqrt(double(n)));
}

TEST(ChannelStatsTest, NegativeValueUnderTheRootGivesZeroNotNaN)
{
    // Sums that rounding could leave: n * SumSq just below Sum^2.
    StatsAccumulator acc;
    acc.Count = 3;
    acc.Sum = 3.0;
    // 3 * 2.9999999 - 3 * 3 is about -3e-7, whose square root would be NaN. The result has to be
    // cut off at 0 before the root is taken.
    acc.SumSq = 2.9999999;
    EXPECT_EQ(StatsStdDev(acc), 0.0);
    EXPECT_EQ(StatsUncertainty(acc), 0.0);
}

TEST(ChannelStatsTest, IdenticalNormalisedSignalsNeverGiveNaN)
{
    ChannelStatsTable table;
    for (int i = 0; i < 777; ++i)
        AddSampleToStats(sampleOf(5, 0, 0, 0, 0, 0.1f), table);
    // Unlike 0.25, 0.1f uses its full mantissa, so the sum of 777 squares gets rounded and the
    // spread may end slightly off zero. Hence a small limit instead of equality.
    const double deviation = StatsStdDev(table.at(5, QuantityNormalizedSignal));
    EXPECT_FALSE(std::isnan(deviation));
    EXPECT_LT(deviation, 1e-7);
    // Compared with 0.1f widened to double, about 0.1000000015; the double 0.1 is too far away for
    // this comparison.
    EXPECT_DOUBLE_EQ(StatsMean(table.at(5, QuantityNormalizedSignal)), static_cast<double>(0.1f));
}

TEST(ChannelStatsTest, EverySampleFeedsTheFiveQuantitiesOfEveryChannel)
{
    ChannelStatsTable table;
    AddSampleToStats(sampleOf(2, 1000, 50, 2000, 10, 0.5f), table);
    AddSampleToStats(sampleOf(2, 1200, 52, 2100, 12, 0.75f), table);
    EXPECT_DOUBLE_EQ(StatsMean(table, 2, QuantitySignal), 1100);
    EXPECT_DOUBLE_EQ(StatsMean(table, 2, QuantitySignalOffset), 51);
    EXPECT_DOUBLE_EQ(StatsMean(table, 2, QuantityReference), 2050);
    EXPECT_DOUBLE_EQ(StatsMean(table, 2, QuantityReferenceOffset), 11);
    EXPECT_DOUBLE_EQ(StatsMean(table, 2, QuantityNormalizedSignal), 0.625);
    EXPECT_DOUBLE_EQ(table.at(2, QuantitySignal).SumSq, 1000.0 * 1000 + 1200.0 * 1200);
    // A sample counts in all channels, also those whose values are zero, so one count serves for
    // the whole table.
    for (int c = 0; c < kStatsChannels; ++c)
        for (int q = 0; q < kStatsQuantities; ++q)
            EXPECT_EQ(table.at(c, q).Count, 2) << c << " " << q;
    EXPECT_EQ(table.count(), 2);
    // Two samples were counted here too, both zero: a mean of 0 from real zeros, not from an empty
    // accumulator.
    EXPECT_DOUBLE_EQ(StatsMean(table, 12, QuantitySignal), 0);
}

TEST(ChannelStatsTest, ResetEmptiesEveryAccumulator)
{
    ChannelStatsTable table;
    // Values go into channel 12 alone, but the counts rise everywhere, so the loop below finds
    // something to reset in each accumulator.
    for (int i = 0; i < 3; ++i)
        AddSampleToStats(sampleOf(12, 5 + i, 1, 7, 2, 0.5f), table);
    ResetStatsTable(table);
    for (int c = 0; c < kStatsChannels; ++c)
        for (int q = 0; q < kStatsQuantities; ++q) {
            const StatsAccumulator& acc = table.at(c, q);
            EXPECT_EQ(acc.Count, 0);
            EXPECT_EQ(acc.Sum, 0.0);
            EXPECT_EQ(acc.SumSq, 0.0);
        }
    StatsAccumulator one = accumulate({4, 5, 6});
    ResetAccumulator(one);
    EXPECT_EQ(one.Count, 0);
    // An emptied accumulator has to give 0 again, not the NaN of 0 / 0.
    EXPECT_EQ(StatsMean(one), 0.0);
}

TEST(ChannelStatsTest, MaxGainCodeIsTheHighestStepAmongTheOpticalChannels)
{
    struct Case {
        InstrumentType type;
        std::vector<int16_t> codes; // channels 0.. in order
        int expected;
    };
    // A code's step is its remainder by 8: 9 gives 1, 12 gives 4, 13 gives 5 and 15 gives 7. The
    // highest starts from 0, so negative remainders and types without optical channels both end at
    // 0.
    const Case cases[] = {
        {TypeBrillon4, {3, 9, 12, 0}, 4},       // remainders 3, 1, 4
        {TypeBrillon6, {3, 9, 12}, 4},
        {TypeBrillon2, {3, 9, 12}, 3},          // channel 2 is not optical
        {TypeBrillon6, {1, 1, 1, 1, 1, 1, 5}, 1}, // a fluorescence channel does not count
        {TypeMerlin, {13}, 5},
        {TypeOsprey, {15}, 7},
        {TypeBrillon2, {-3, -9}, 0},            // remainders keep the sign: -3, -1
        {TypeHarrier2, {5}, 0},                 // no optical channels
        {TypeUnknown, {5, 5}, 0},
    };
    for (const Case& k : cases) {
        RawSample s;
        s.TypeCode = k.type;
        for (size_t i = 0; i < k.codes.size(); ++i)
            s.Gain[i] = k.codes[i];
        EXPECT_EQ(MaxGainCode(s), k.expected) << k.type << " " << k.codes.size();
    }
}
