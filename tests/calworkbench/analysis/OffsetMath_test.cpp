// The dark-offset procedure's rules without a window or a line: when a gain's sampling stops or
// asks, the uncertainty it waits for, and the dark, nominal and fluorescence offsets stored.
#include "calibration/CalibrationData.h"
#include "calworkbench/analysis/OffsetMath.h"
#include "foundation/InstrumentTypes.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace offset_math_test {

class OffsetMathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A six-channel sensor whose channel 0 excites the fluorescence receiver 6, and whose
        // channel 7 takes its excitation from that receiver (a virtual channel).
        windowCal_.DeviceType = TypeBrillon6;
        windowCal_.setChEx(6, 1);
        windowCal_.setChRep(6, 8);
        windowCal_.setChEx(7, 7);
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    CalibrationDataClass windowCal_;

private:
    QLocale saved_;
};

void add(ChannelStatsTable& t, int c, int32_t sig, int16_t sigOff)
{
    RawSample s;
    s.Sig[static_cast<size_t>(c)] = sig;
    s.SigOff[static_cast<size_t>(c)] = sigOff;
    AddSampleToStats(s, t);
}

TEST_F(OffsetMathTest, TheLinksOfTheTestSensor)
{
    ASSERT_EQ(windowCal_.IsExcitationForChannel(0), 7);
    ASSERT_TRUE(windowCal_.IsVirtualChannel(7));
    ASSERT_FALSE(windowCal_.IsVirtualChannel(6));
}

TEST_F(OffsetMathTest, SamplingStopsAfterSixteenSamplesAndFiveSecondsWithinTheLimit)
{
    using S = OffsetSamplingStep;
    struct Case {
        int32_t samples;
        bool stop;
        double maxU;
        double seconds;
        S expected;
    };
    const Case cases[] = {
        {0, false, kOffsetStartUncertainty, 0, S::TakeSample},
        {15, false, 0.1, 30, S::TakeSample},      // 16 samples at least
        {15, true, 0.1, 30, S::TakeSample},       // even when stopped (the request then fails)
        {16, false, 0.1, 4.9, S::TakeSample},     // 5 s at least
        {16, false, 2.5, 5, S::Finished},         // exactly the limit is good enough
        {16, false, 2.51, 5, S::TakeSample},
        {16, true, 50, 1, S::Finished},           // Quit ends it
        {200, false, 3, 120, S::TakeSample},      // two minutes exactly: not yet asking
        {200, false, 3, 120.01, S::AskOperator},
        {10, false, 0, 121, S::AskOperator},
        {300, false, 2, 400, S::Finished},        // reached the limit late: no question
    };
    for (const Case& k : cases)
        EXPECT_EQ(NextOffsetSamplingStep(k.samples, k.stop, k.maxU, 2.5f, k.seconds), k.expected)
            << k.samples << " " << k.stop << " " << k.maxU << " " << k.seconds;
}

TEST_F(OffsetMathTest, UncertaintyWaitedForLeavesOutVirtualAndNotExcitingChannels)
{
    ChannelStatsTable t;
    // Signal spreads: channel 0 by 1 count, 2 by 3 counts, virtual 7 by 30 counts; channel 3's
    // reported offset spreads by 6.
    for (int v : {-1, 0, 1}) {
        RawSample s;
        s.Sig = {1000 + v, 500, 800 + 3 * v, 600, 0, 0, 0, 900 + 30 * v};
        s.SigOff = {100, 100, 100, static_cast<int16_t>(100 + 6 * v), 100, 100, 100, 100};
        AddSampleToStats(s, t);
    }
    const double third = 1 / std::sqrt(3.0);
    EXPECT_DOUBLE_EQ(OffsetChannelUncertainty(t, 0), third);
    EXPECT_DOUBLE_EQ(OffsetChannelUncertainty(t, 3), 6 * third);
    EXPECT_DOUBLE_EQ(OffsetSamplingUncertainty(t, 8, windowCal_), 6 * third);
    EXPECT_DOUBLE_EQ(OffsetSamplingUncertainty(t, 3, windowCal_), 3 * third);
    // With the excitation on: the virtual channel and the exciting channel's signal alone.
    EXPECT_DOUBLE_EQ(FlOffsetSamplingUncertainty(t, 8, windowCal_), 30 * third);
    EXPECT_DOUBLE_EQ(FlOffsetSamplingUncertainty(t, 7, windowCal_), third);
}

TEST_F(OffsetMathTest, SlowQuestionText)
{
    EXPECT_EQ(OffsetSlowQuestion(3.14159, 130),
              QStringLiteral("Maximum uncertainty is still 3.1 after 130 samples. Would you like to continue "
                             "sampling, reset the current statistics and start this step again,  or accept the "
                             "current measurements?"));
    EXPECT_EQ(OneDecimalText(100000), QStringLiteral("100000.0"));
    EXPECT_EQ(WholeNumberText(-2.5), QStringLiteral("-2"));
    EXPECT_EQ(WholeNumberText(3.5), QStringLiteral("4"));
}

TEST_F(OffsetMathTest, StoredOffsetsAreRoundedHalvesToEven)
{
    StatsTablesByGain dark{};
    StatsTablesByGain fl{};
    for (int g = 1; g <= 5; ++g) {
        auto& off = dark[static_cast<size_t>(g)];
        auto& on = fl[static_cast<size_t>(g)];
        // Two samples each. Every signal mean ends in .5; the reported offset's mean does on
        // the odd channels, so that either the dark or the nominal offset falls on a half.
        for (int k = 0; k < 2; ++k) {
            RawSample s;
            for (int c = 0; c < 8; ++c) {
                s.Sig[static_cast<size_t>(c)] = 1000 * g + 10 * c + c / 2 + k;
                s.SigOff[static_cast<size_t>(c)] = static_cast<int16_t>(100 + c + k * (c % 2));
            }
            AddSampleToStats(s, off);
            // Excitation on: channel 0 rises by 300 (and a half), the virtual channel 7 shows
            // a signal of 5000 + g (and a half) over an offset of 40 (and a half).
            s.Sig[0] += 300 + k;
            s.Sig[7] = 5000 + g + k;
            s.SigOff[7] = static_cast<int16_t>(40 + k);
            AddSampleToStats(s, on);
        }
        windowCal_.setFlOffset(6, g, 7);
    }
    CalibrationDataClass newCal;
    newCal.DeviceType = TypeBrillon6;
    newCal.setFlOffset(3, 2, 55); // no channel excites channel 3: left alone
    StoreOffsets(dark, fl, 8, windowCal_, newCal);

    struct Cell {
        int channel, gain;
        int darkOffset, nomOffset;
    };
    const Cell cells[] = {
        {0, 1, 900, 100},   // 1000.5 - 100 = 900.5
        {1, 1, 909, 102},   // 1010.5 - 101.5; nominal 101.5
        {2, 1, 920, 102},   // 1021.5 - 102 = 919.5
        {3, 1, 928, 104},   // 1031.5 - 103.5; nominal 103.5
        {2, 2, 1920, 102},  // 2021.5 - 102 = 1919.5
        {5, 5, 4947, 106},  // 5052.5 - 105.5; nominal 105.5
        {6, 3, 2958, 106},  // the receiver itself is an ordinary channel: 3063.5 - 106
        {7, 1, 4961, 40},   // virtual: 5001.5 - 40.5 = 4961; nominal 40.5 -> 40
        {7, 4, 4964, 40},   // 5004.5 - 40.5
    };
    for (const Cell& k : cells) {
        EXPECT_EQ(newCal.DarkOffset(k.channel, k.gain), k.darkOffset) << k.channel << " gain " << k.gain;
        EXPECT_EQ(newCal.NomOffset(k.channel, k.gain), k.nomOffset) << k.channel << " gain " << k.gain;
    }
    // The receiver's fluorescence offset: the exciting channel's rise of 300.5 plus the 7 held
    // so far, rounded as a whole: 307.5 -> 308.
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(newCal.FlOffset(6, g), 308) << g;
    EXPECT_EQ(newCal.FlOffset(3, 2), 55);
    EXPECT_EQ(newCal.FlOffset(0, 1), 0);
    EXPECT_EQ(newCal.DarkOffset(0, 0), 0) << "gain index 0 is not a gain";
    EXPECT_EQ(newCal.DarkOffset(8, 1), 0) << "channels past the count are left";
}

TEST_F(OffsetMathTest, ASensorWithoutLinksStoresDarkAndNominalOffsetsOnly)
{
    CalibrationDataClass merlin;
    merlin.DeviceType = TypeMerlin;
    StatsTablesByGain dark{};
    StatsTablesByGain fl{};
    for (int g = 1; g <= 5; ++g)
        for (int k = 0; k < 20; ++k)
            add(dark[static_cast<size_t>(g)], 0, 60 * g + (k % 2 ? 1 : -1), 0);
    CalibrationDataClass newCal;
    newCal.DeviceType = TypeMerlin;
    StoreOffsets(dark, fl, 1, merlin, newCal);
    for (int g = 1; g <= 5; ++g) {
        EXPECT_EQ(newCal.DarkOffset(0, g), 60 * g);
        EXPECT_EQ(newCal.NomOffset(0, g), 0);
        EXPECT_EQ(newCal.FlOffset(0, g), 0);
    }
}

} // namespace offset_math_test
