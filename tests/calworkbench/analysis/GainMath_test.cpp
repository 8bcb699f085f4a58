// The gain procedure's rules without a window or a line: each channel's signal state and the
// overall state, the instruction line and OK offer while positioning, the end of a step's
// sampling, the ratio of one gain step to the next, and the gains that follow from the ratios.
#include "calibration/CalibrationData.h"
#include "calworkbench/analysis/GainMath.h"
#include "foundation/InstrumentTypes.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qm;

namespace gain_math_test {

// Every optical channel of the type at the same gain code; channel c's signal from `signals`.
RawSample sampleAt(InstrumentType type, int16_t gain, const std::vector<int32_t>& signals)
{
    // Gains are set for the type's optical channels alone, so TypeUnknown gets none. Signals may
    // be fewer than the channels; the remaining ones keep their initial value.
    RawSample s;
    s.TypeCode = type;
    for (int c = 0; c < OpticalChannelCount(type); ++c)
        s.Gain[static_cast<size_t>(c)] = gain;
    for (size_t c = 0; c < signals.size(); ++c)
        s.Sig[c] = signals[c];
    return s;
}

// Step s of channel c measured on both sides.
void measured(GainStepTable& steps, int c, int s, double hi, double hiRef, double lo, double loRef)
{
    // Step s compares gain s + 1, the high side, with gain s, the low side. Index 4 is therefore
    // the step 5/4 and index 1 the step 2/1.
    const auto ci = static_cast<size_t>(c);
    const auto si = static_cast<size_t>(s);
    steps.HighSignal[ci][si] = hi;
    steps.HighRef[ci][si] = hiRef;
    steps.LowSignal[ci][si] = lo;
    steps.LowRef[ci][si] = loRef;
    // Both states are needed as well as the values: GainRatio treats a step as unmeasured until
    // its high and its low side are done.
    steps.HighState[ci][si] = HighDone;
    steps.LowState[ci][si] = LowDone;
}

// Gives the tests the default thresholds and a fixed US English locale, restored afterwards. The
// signals in the case tables are chosen around those defaults: saturation 30000, optimum 25000,
// minimum high signal 10000, and 6000 at gain 2.
class GainMathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the default is replaced, since QLocale() copies whatever is the default at
        // that moment.
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    CalSettings settings_ = DefaultCalSettings();

private:
    QLocale saved_;
};

// ---- Channel and overall state -------------------------------------------------------------

TEST_F(GainMathTest, ChannelSignalStateFollowsTheThresholds)
{
    struct Case {
        const char* what;
        InstrumentType type;
        int16_t gain;
        int32_t signal;
        int32_t peak; // highest signal seen before this reading
        int expected;
    };
    // At gains 4 and 5 a signal above 30000 is unusable, above 25000 ready, from 10000 rising, and
    // below that low. The thresholds themselves belong to the lower side: 30000 is still ready and
    // 25000 still rising. At gain 2 readiness comes from having passed the peak: 18800 of 20000 is
    // 6 % down and ready, 19200 is 4 % down and still rising. Gain codes 0 and 1 aren't judged, so
    // even 40000 is merely low.
    const Case cases[] = {
        {"one count above saturation", TypeMerlin, 5, 30001, 0, SignalUnusable},
        {"at saturation, above the optimum", TypeMerlin, 5, 30000, 0, SignalReady},
        {"Brillon-2 reading 50 at gain 5", TypeBrillon2, 5, 50, 0, SignalUnusable},
        {"Merlin reading 50 at gain 5", TypeMerlin, 5, 50, 0, SignalLow},
        {"Brillon-2 reading 99", TypeBrillon2, 5, 99, 0, SignalUnusable},
        {"Brillon-2 reading 100", TypeBrillon2, 5, 100, 0, SignalLow},
        {"negative beyond -200", TypeMerlin, 5, -201, 0, SignalUnusable},
        {"-200 is only low", TypeMerlin, 5, -200, 0, SignalLow},
        {"the optimum at gain 4", TypeMerlin, 4, 25000, 0, SignalRising},
        {"one count above the optimum", TypeMerlin, 4, 25001, 0, SignalReady},
        {"just below the minimum high signal", TypeMerlin, 4, 9999, 0, SignalLow},
        {"at the minimum high signal", TypeMerlin, 4, 10000, 0, SignalRising},
        {"6 % below the peak at gain 2", TypeBrillon4, 2, 18800, 20000, SignalReady},
        {"4 % below the peak at gain 2", TypeBrillon4, 2, 19200, 20000, SignalRising},
        {"at its peak at gain 2", TypeBrillon4, 2, 9000, 0, SignalRising},
        {"below the minimum at gain 2", TypeBrillon4, 2, 5999, 0, SignalLow},
        {"gain code 1, saturated", TypeMerlin, 1, 40000, 0, SignalLow},
        {"gain code 0, negative", TypeMerlin, 0, -5000, 0, SignalLow},
    };
    for (const Case& k : cases) {
        PeakSignals peak{};
        peak[0] = k.peak;
        const RawSample s = sampleAt(k.type, k.gain, {k.signal});
        EXPECT_EQ(ChannelSignalState(s, peak, 0, settings_), k.expected) << k.what;
        // The peak is both input and output. It is raised to the new reading before the
        // comparison, which is why 9000 with a peak of 0 counts as being at its peak, and it is
        // raised for saturated readings and for gain code 1 too. A negative reading leaves it at
        // 0.
        EXPECT_EQ(peak[0], std::max(k.peak, k.signal)) << k.what;
    }
}

TEST_F(GainMathTest, FourGainFamiliesIgnoreChannelsBelowTheHighestStep)
{
    struct Case {
        InstrumentType type;
        int16_t others; // gain code of channels 1..
        int16_t own;    // gain code of channel 0
        int32_t signal;
        int expected;
    };
    // 30001 is used because a judged channel would report it as unusable; getting SignalLow
    // instead shows that the channel was skipped. The two-channel sensor has no such exemption, so
    // its channel at gain 3 is reported although the other one is at gain 5.
    const Case cases[] = {
        {TypeBrillon6, 5, 3, 30001, SignalLow},      // highest 5: gain 3 is not judged at all
        {TypeBrillon6, 5, 3, 20000, SignalLow},
        {TypeBrillon6, 5, 4, 30001, SignalUnusable}, // gain 4 is
        {TypeBrillon4, 3, 2, 30001, SignalLow},      // highest 3: gains below 3 are not judged
        {TypeBrillon4, 3, 3, 30001, SignalUnusable},
        {TypeBrillon2, 5, 3, 30001, SignalUnusable}, // the two-channel sensor judges every gain
    };
    for (const Case& k : cases) {
        RawSample s = sampleAt(k.type, k.others, {k.signal});
        // Has to follow sampleAt, which puts channel 0 at the same gain as the others.
        s.Gain[0] = k.own;
        PeakSignals peak{};
        EXPECT_EQ(ChannelSignalState(s, peak, 0, settings_), k.expected) << k.type << " " << k.own << " " << k.signal;
    }
}

TEST_F(GainMathTest, SettingsAreRoundedExceptTheMinimumHighSignal)
{
    struct Case {
        CalSetting setting;
        float value;
        InstrumentType type;
        int16_t gain;
        int32_t signal;
        int expected;
    };
    // Each signal gives a different state if the threshold is handled the other way. Unrounded,
    // 29999.5 would make 30000 unusable and 24999.5 would make 25000 ready. Halves go to the even
    // number, so 6000.5 becomes 6000 and a signal of 6000 reaches it. The minimum high signal
    // stays at 10000.5, which 10000 doesn't reach.
    const Case cases[] = {
        {CalSetting::GainSaturationThreshold, 29999.5f, TypeMerlin, 5, 30000, SignalReady}, // taken as 30000
        {CalSetting::GainOptSignal, 24999.5f, TypeMerlin, 4, 25000, SignalRising},          // taken as 25000
        {CalSetting::GainMinHighSignal2, 6000.5f, TypeBrillon2, 2, 6000, SignalRising},     // taken as 6000
        {CalSetting::GainMinHighSignal, 10000.5f, TypeMerlin, 4, 10000, SignalLow},         // compared as it is
    };
    for (const Case& k : cases) {
        CalSettings settings = DefaultCalSettings();
        settings.set(k.setting, k.value);
        PeakSignals peak{};
        EXPECT_EQ(ChannelSignalState(sampleAt(k.type, k.gain, {k.signal}), peak, 0, settings), k.expected)
            << k.value;
    }
}

TEST_F(GainMathTest, OverallStateLooksOnlyAtChannelsThatStillNeedTheirStep)
{
    GainStepTable steps;
    ResetGainSteps(steps, 2);
    PeakSignals peak{};
    // Channel 0 saturated, channel 1 above the optimum.
    const RawSample s = sampleAt(TypeBrillon2, 5, {30001, 26000});
    // One unusable channel decides the overall state, and the search ends there. Channel 1's peak
    // therefore isn't updated in such a cycle.
    EXPECT_EQ(OverallSignalState(s, peak, steps, settings_), SignalUnusable);
    EXPECT_EQ(peak[1], 0) << "the channels after an unusable one are not looked at";

    steps.HighState[0][4] = HighDone; // channel 0's step 5/4 is done: its saturation no longer counts
    EXPECT_EQ(OverallSignalState(s, peak, steps, settings_), SignalReady);
    EXPECT_EQ(peak[1], 26000);

    steps.HighState[1][4] = HighDone;
    // With the step 5/4 done on both channels nobody is left to judge, and the result is
    // SignalLow, the same value as for signals that are too weak.
    EXPECT_EQ(OverallSignalState(s, peak, steps, settings_), SignalLow);

    // Yellow channels alone give 0.
    ResetGainSteps(steps, 2);
    // 12000 and 15000 are each SignalRising when judged alone, but the overall state doesn't pass
    // that on: without a ready or an unusable channel it stays SignalLow.
    EXPECT_EQ(OverallSignalState(sampleAt(TypeBrillon2, 5, {12000, 15000}), peak, steps, settings_), SignalLow);
}

TEST_F(GainMathTest, GainCodesAreReadByTheirStepAndCodesWithoutAStepSteerNothing)
{
    struct Case {
        int16_t gain;
        int step; // StepOfGainCode
        int overall; // a saturated channel at that code, its step not measured
    };
    // The step is the code's lowest three bits minus one, if those bits give 1 to 5: 13 is 8 + 5
    // and gives step 4, while 14 is 8 + 6 and gives none. Code 8 leaves 0 and a negative code is
    // rejected, so both give -1. Step 0, from code 1, exists but isn't judged.
    const Case cases[] = {
        {0, -1, SignalLow}, {1, 0, SignalLow}, // gain 1 is never judged
        {2, 1, SignalUnusable}, {5, 4, SignalUnusable},
        {6, -1, SignalLow},    {7, -1, SignalLow},   {8, -1, SignalLow},
        {13, 4, SignalUnusable}, // step 5 with a higher bit set
        {14, -1, SignalLow},   {-3, -1, SignalLow},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(StepOfGainCode(k.gain), k.step) << k.gain;
        GainStepTable steps;
        ResetGainSteps(steps, 1);
        PeakSignals peak{};
        EXPECT_EQ(OverallSignalState(sampleAt(TypeMerlin, k.gain, {30001}), peak, steps, settings_), k.overall)
            << k.gain;
    }
    GainStepTable steps;
    ResetGainSteps(steps, 1);
    // Codes 5 and 13 share this entry, so marking it done also silences the saturated channel at
    // code 13.
    steps.HighState[0][4] = HighDone;
    PeakSignals peak{};
    EXPECT_EQ(OverallSignalState(sampleAt(TypeMerlin, 13, {30001}), peak, steps, settings_), SignalLow);
    // The second argument is a step, not a gain code: read as a code, 13 would find the finished
    // step 4. Steps outside the table answer with the idle state instead of reading past the
    // array.
    EXPECT_EQ(steps.high(0, 13), HighNotMeasured);
    EXPECT_EQ(steps.low(0, 6), LowNotPending);
    // A type without optical channels has nothing to judge, so the saturated signal has no effect.
    EXPECT_EQ(OverallSignalState(sampleAt(TypeUnknown, 5, {30001}), peak, steps, settings_), SignalLow);
}

TEST_F(GainMathTest, ResetLeavesTheSixthStepAlone)
{
    GainStepTable steps;
    steps.HighState[0][5] = HighDone;
    steps.HighSignal[0][5] = 5.0;
    steps.HighState[2][0] = HighDone;
    ResetGainSteps(steps, 2);
    // References are reset to 1 and not to 0, since GainRatio divides by them.
    EXPECT_EQ(steps.HighRef[1][4], 1.0);
    EXPECT_EQ(steps.LowRef[0][0], 1.0);
    // The reset covers indexes 0 to 4, the steps of gains 1 to 5. Index 5 keeps what it held, so a
    // caller can't rely on the reset to empty the whole array.
    EXPECT_EQ(steps.HighState[0][5], HighDone);
    EXPECT_EQ(steps.HighSignal[0][5], 5.0);
    EXPECT_EQ(steps.HighState[2][0], HighDone) << "channels past the count are left as they are";
}

// ---- A cycle's changes to the step table ------------------------------------------------

// Statistics whose every channel has signal - offset = signal and reference - offset = ref.
ChannelStatsTable statsOf(int32_t signal, int32_t ref)
{
    // Holds a single sample, so the means are exact. The offsets added here cancel when the
    // procedure subtracts the offset mean: for 26000, 26100 - 100 gives 26000 again.
    ChannelStatsTable t;
    RawSample s;
    for (size_t c = 0; c < static_cast<size_t>(kSampleChannels); ++c) {
        s.Sig[c] = signal + 100;
        s.SigOff[c] = 100;
        s.Ref[c] = ref + 50;
        s.RefOff[c] = 50;
    }
    AddSampleToStats(s, t);
    return t;
}

TEST_F(GainMathTest, OneCycleMeasuresTheStepOfEveryUsableChannel)
{
    // A Brillon-2: channel 0 usable at gain 5, channel 1 too low.
    GainStepTable steps;
    ResetGainSteps(steps, 2);
    PeakSignals peak{};
    RawSample high = sampleAt(TypeBrillon2, 5, {26000, 3000});
    // First half of a cycle: picks the channels whose signal is ready and marks their step as
    // being measured. 26000 is above the optimum of 25000; 3000 is too low, so channel 1's entry
    // stays as it was.
    const auto chosen = ChooseHighSide(high, peak, steps, 2, settings_);
    EXPECT_TRUE(chosen[0]);
    EXPECT_FALSE(chosen[1]);
    EXPECT_EQ(steps.HighState[0][4], HighBeingMeasured);
    EXPECT_EQ(steps.HighState[1][4], HighNotMeasured);

    // Turns the marked steps into stored values, marks their low side as pending and orders each
    // channel one gain down. Channel 2 gets no order because the count passed is 2.
    const ChannelGainOrders down = StoreHighSide(high, statsOf(26000, 1000), steps, 2);
    EXPECT_EQ(down[0], 4);
    EXPECT_EQ(down[1], 4) << "every channel goes down, measured or not";
    EXPECT_FALSE(down[2].has_value());
    EXPECT_EQ(steps.HighState[0][4], HighDone);
    EXPECT_EQ(steps.LowState[0][4], LowPending);
    EXPECT_EQ(steps.HighSignal[0][4], 26000.0);
    EXPECT_EQ(steps.HighRef[0][4], 1000.0);
    EXPECT_EQ(steps.LowState[1][4], LowNotPending);

    // The reading after the orders were carried out, with both channels at gain 4. StoreLowSide
    // uses the current gain to find the step whose low side is pending, so it must not be given
    // the sample taken before the change.
    const RawSample lowered = sampleAt(TypeBrillon2, 4, {2600, 300});
    const LowSideResult low = StoreLowSide(lowered, statsOf(2600, 1000), steps, 2);
    // Step 0 isn't a measurable step, so 0 here stands for "nothing stored".
    EXPECT_EQ(low.storedStep[0], 4);
    EXPECT_EQ(low.storedStep[1], 0);
    EXPECT_FALSE(low.orders[0].has_value());
    EXPECT_EQ(low.orders[1], 5) << "the channel not measured goes back up";
    // Channel 0 stays at gain 4 and channel 1 returns to 5, so the highest gain after the orders
    // is 5. Being above 1, it calls for another cycle.
    EXPECT_EQ(low.highestGain, 5);
    EXPECT_TRUE(low.anotherCycle());
    EXPECT_EQ(steps.LowState[0][4], LowDone);
    EXPECT_EQ(steps.LowSignal[0][4], 2600.0);
    // (26000 / 1000) / (2600 / 1000) = 26 / 2.6 = 10.
    EXPECT_FLOAT_EQ(GainRatio(steps, 0, 4, nullptr), 10.0f);
}

TEST_F(GainMathTest, TheRunEndsWhenEveryChannelIsAtGainOne)
{
    GainStepTable steps;
    ResetGainSteps(steps, 2);
    // Only the low side of the step 2/1 is still pending. It is measured at gain 1, the lowest
    // gain with a step, so storing it completes the run.
    steps.LowState[0][1] = LowPending;
    steps.LowState[1][1] = LowPending;
    RawSample lowered = sampleAt(TypeBrillon2, 1, {100, 100});
    const LowSideResult low = StoreLowSide(lowered, statsOf(100, 100), steps, 2);
    EXPECT_FALSE(low.anotherCycle());
    EXPECT_TRUE(low.rowCleared[0]);
    EXPECT_EQ(low.storedStep[1], 1);

    // A channel at gain 0 goes up to 1 and a channel at a code without a step is left alone:
    // neither keeps the run going.
    lowered.Gain[0] = 0;
    lowered.Gain[1] = 6;
    const LowSideResult odd = StoreLowSide(lowered, statsOf(100, 100), steps, 2);
    // Nothing is pending any more, so the channel is sent one gain up, from 0 to 1. That is still
    // no gain above 1, hence no further cycle.
    EXPECT_EQ(odd.orders[0], 1);
    EXPECT_FALSE(odd.orders[1].has_value());
    EXPECT_FALSE(odd.anotherCycle());
    // There is no gain below code 0, and code 6 belongs to no step, so neither channel can be
    // ordered down.
    const ChannelGainOrders down = StoreHighSide(lowered, statsOf(100, 100), steps, 2);
    EXPECT_FALSE(down[0].has_value());
    EXPECT_FALSE(down[1].has_value());
}

TEST_F(GainMathTest, UndoWhilePositioningInTheThirdCycleForgetsOnlyTheLastStep)
{
    GainStepTable steps;
    ResetGainSteps(steps, 2);
    // Channel 0 has done 5/4 and 4/3 and waits at gain 3; channel 1 only 5/4, at gain 4.
    measured(steps, 0, 4, 26000, 1000, 2600, 1000);
    measured(steps, 0, 3, 25000, 1000, 2500, 1000);
    measured(steps, 1, 4, 26000, 1000, 2600, 1000);
    // The false says that no collection is under way, so a completed step is what gets forgotten.
    // Steps are done from 5/4 downwards, which makes the lowest completed one the latest: step 3
    // for channel 0 and step 4 for channel 1.
    const UndoResult r = UndoGainSteps(steps, false, 2);
    EXPECT_EQ(r.forgottenStep[0], 3);
    EXPECT_EQ(r.orders[0], 4) << "back to the forgotten step's higher gain";
    EXPECT_EQ(steps.HighState[0][3], HighNotMeasured);
    EXPECT_EQ(steps.LowState[0][3], LowNotPending);
    EXPECT_EQ(steps.HighState[0][4], HighDone);
    // The older step keeps its values as well as its state and still gives 26 / 2.6 = 10.
    EXPECT_FLOAT_EQ(GainRatio(steps, 0, 4, nullptr), 10.0f);
    EXPECT_EQ(GainRatio(steps, 0, 3, nullptr), kUnmeasuredRatio);
    EXPECT_EQ(r.forgottenStep[1], 4);
    EXPECT_EQ(r.orders[1], 5);
}

TEST_F(GainMathTest, UndoDuringACollectionForgetsWhatIsBeingMeasured)
{
    GainStepTable steps;
    ResetGainSteps(steps, 3);
    measured(steps, 0, 4, 26000, 1000, 2600, 1000);
    // The high side is stored and the low side awaited, so the channel already sits at gain 3.
    // Undoing throws the half-finished step away and sends the channel back to gain 4, where the
    // high side can be measured again.
    steps.HighState[0][3] = HighDone; // low side of 4/3 being collected
    steps.LowState[0][3] = LowPending;
    steps.HighState[1][4] = HighBeingMeasured; // high side of 5/4 being collected
    for (int s = 1; s <= 4; ++s)
        measured(steps, 2, s, 1, 1, 1, 1); // all done
    const UndoResult r = UndoGainSteps(steps, true, 3);
    EXPECT_EQ(steps.HighState[0][3], HighNotMeasured);
    EXPECT_EQ(steps.LowState[0][3], LowNotPending);
    EXPECT_EQ(steps.HighState[0][4], HighDone) << "completed steps stay";
    EXPECT_EQ(r.orders[0], 4);
    EXPECT_EQ(steps.HighState[1][4], HighNotMeasured);
    EXPECT_EQ(r.orders[1], 5);
    EXPECT_FALSE(r.orders[2].has_value()) << "a channel with every step done stays";
    // The field reports completed steps that were given up. A step dropped halfway through a
    // collection isn't one, so the value stays 0 although channel 0's step 3 was reset.
    EXPECT_EQ(r.forgottenStep[0], 0);
}

// ---- Positioning -------------------------------------------------------------------------

TEST_F(GainMathTest, InstructionFollowsEachReadingAndItsPredecessor)
{
    struct Step {
        int overall;
        int picture;
        const char* instruction;
        int moveCount;
    };
    struct Case {
        bool near;
        std::vector<Step> readings;
    };
    // The flag sets the direction: with true a low signal sends the target away and an unusable
    // one brings it back, with false it is the reverse. A first reading gives no order to move
    // unless it is unusable, and the reading right after an unusable one keeps the instruction, so
    // one saturated reading can't make the arrow flip back at once. The move count rises with each
    // further ready reading and drops to 0 on any other state.
    const Case cases[] = {
        {true,
         {
             {SignalLow, StopPicture, "Checking signal levels.", 0}, // first reading: no move
             {SignalRising, ArrowDownPicture, "Move target away from sensor.", 0},
             {SignalUnusable, ArrowUpPicture, "Move target toward sensor.", 0},
             {SignalReady, ArrowUpPicture, "Move target toward sensor.", 0}, // right after 3: no change
             {SignalReady, StopPicture, "Stop target.  Checking signal levels.", 1},
             {SignalReady, StopPicture, "Stop target.  Checking signal levels.", 2},
             {SignalLow, ArrowDownPicture, "Move target away from sensor.", 0},
         }},
        {false,
         {
             {SignalRising, StopPicture, "Checking signal levels.", 0},
             {SignalLow, ArrowUpPicture, "Move target toward sensor.", 0},
             {SignalUnusable, ArrowDownPicture, "Move target away from sensor.", 0},
             {SignalLow, ArrowDownPicture, "Move target away from sensor.", 0}, // right after 3: no change
             {SignalReady, StopPicture, "Stop target.  Checking signal levels.", 1},
         }},
        {true,
         {
             {SignalUnusable, ArrowUpPicture, "Move target toward sensor.", 0}, // a first 3 does move
         }},
        {true,
         {
             {SignalReady, StopPicture, "Checking signal levels.", 0}, // a first 2 is no stop reading
             {SignalReady, StopPicture, "Stop target.  Checking signal levels.", 1},
         }},
    };
    for (const Case& k : cases) {
        PositioningGuide guide(k.near);
        // The view has to be usable before the first reading, as it can be shown as soon as a
        // cycle starts.
        EXPECT_EQ(guide.view().picture, StopPicture);
        EXPECT_EQ(guide.view().instruction, QStringLiteral("Checking signal levels."));
        int i = 0;
        for (const Step& r : k.readings) {
            const PositioningView& v = guide.reading(r.overall);
            EXPECT_EQ(v.picture, r.picture) << k.near << " reading " << i;
            EXPECT_EQ(v.instruction, QString::fromLatin1(r.instruction)) << k.near << " reading " << i;
            EXPECT_EQ(v.moveCount, r.moveCount) << k.near << " reading " << i;
            EXPECT_FALSE(v.okEnabled);
            ++i;
        }
    }
}

TEST_F(GainMathTest, OkIsOfferedFromTheSeventhStopReadingAndWithdrawnByAnyOtherState)
{
    for (int breaking : {SignalLow, SignalRising, SignalUnusable}) {
        PositioningGuide guide(true);
        // Uses up the first reading, which never counts as a stop reading. Without it the offer
        // would come one ready reading later than the loop expects.
        guide.reading(SignalRising);
        for (int i = 1; i <= 6; ++i) {
            const PositioningView& v = guide.reading(SignalReady);
            EXPECT_FALSE(v.okEnabled) << "stop reading " << i;
            EXPECT_EQ(v.instruction, QStringLiteral("Stop target.  Checking signal levels."));
        }
        const PositioningView seventh = guide.reading(SignalReady);
        EXPECT_TRUE(seventh.okEnabled);
        // True on the seventh reading alone; the eighth keeps the offer but no longer reports it
        // as new. A caller can use this to react once.
        EXPECT_TRUE(seventh.okJustOffered);
        EXPECT_EQ(seventh.picture, StopPicture);
        EXPECT_EQ(seventh.instruction, QStringLiteral("Be sure target is stationary, then click OK"));
        const PositioningView eighth = guide.reading(SignalReady);
        EXPECT_TRUE(eighth.okEnabled);
        EXPECT_FALSE(eighth.okJustOffered);
        EXPECT_FALSE(eighth.finished);

        const PositioningView withdrawn = guide.reading(breaking);
        EXPECT_FALSE(withdrawn.okEnabled) << breaking;
        // Counting starts again from 0, so after an interruption seven further stop readings are
        // needed before OK is offered again.
        EXPECT_EQ(withdrawn.moveCount, 0);
        EXPECT_NE(withdrawn.instruction, QStringLiteral("Be sure target is stationary, then click OK"));
    }
}

TEST_F(GainMathTest, OkClickEndsPositioningOnlyWhileTheOfferStands)
{
    PositioningGuide guide(false);
    guide.reading(SignalLow);
    for (int i = 0; i < 3; ++i)
        guide.reading(SignalReady);
    guide.clickOk(); // not offered yet: forgotten at the next reading
    // These readings bring the count from 3 to 7, so the offer appears with the last one. Had the
    // early click been remembered, that reading would have finished the positioning without a
    // click on the offer.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(guide.reading(SignalReady).finished);
    ASSERT_TRUE(guide.view().okEnabled);

    // Clicked, but the target moved before the next reading: the offer and the click go.
    guide.clickOk();
    // The click takes effect at the next reading, and this one is not ready, so it cancels both.
    // The seven readings that follow restore the offer without finishing, which shows the old
    // click is gone.
    EXPECT_FALSE(guide.reading(SignalRising).finished);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(guide.reading(SignalReady).finished) << i;
    ASSERT_TRUE(guide.view().okEnabled);

    guide.clickOk();
    // Finishing needs a standing offer, a click and one more ready reading, in that order;
    // clickOk() alone doesn't end the positioning.
    EXPECT_TRUE(guide.reading(SignalReady).finished);

    // A new cycle starts afresh.
    guide.begin();
    EXPECT_FALSE(guide.view().okEnabled);
    EXPECT_EQ(guide.view().moveCount, 0);
    EXPECT_EQ(guide.view().instruction, QStringLiteral("Checking signal levels."));
    // After begin() this counts as a first reading again. Otherwise a low signal would show an
    // arrow instead of the stop picture.
    EXPECT_EQ(guide.reading(SignalLow).picture, StopPicture);
}

// ---- Sampling a step ---------------------------------------------------------------------

TEST_F(GainMathTest, StepSamplingTakesSixteenSamplesAndFiveSecondsThenWaitsForTheUncertainty)
{
    struct Case {
        int32_t samples;
        bool stop;
        double seconds;
        float u;
        bool goesOn;
    };
    // Sixteen samples are the minimum, even after a stop request. From then on a stop ends the
    // step whatever the time and the uncertainty are, as in the case of 1 second and an
    // uncertainty of 1. Without a stop, at least 5 seconds and an uncertainty of at most 0.002 are
    // both needed. Neither 300 seconds nor 400 samples end it while the uncertainty is 0.01.
    const Case cases[] = {
        {0, false, 0, 100000, true},    {15, false, 60, 0, true},       {15, true, 60, 0, true},
        {16, false, 4.99, 0, true},     {16, false, 5, 0.002f, false},  {16, false, 5, 0.0021f, true},
        {400, false, 300, 0.01f, true}, {16, true, 1, 1, false},        {16, false, 5, 0, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GainSamplingGoesOn(k.samples, k.stop, k.seconds, k.u, 0.002f), k.goesOn)
            << k.samples << " " << k.stop << " " << k.seconds << " " << k.u;
}

TEST_F(GainMathTest, RelativeUncertaintyOfTheNormalisedSignal)
{
    ChannelStatsTable stats;
    // An empty channel would mean a division by zero. It reports 1, that is 100 %, which is above
    // the largest limit the settings accept, 0.1.
    EXPECT_EQ(RelativeUncertainty(stats, 0), 1.0f) << "a mean of 0 never passes";
    for (float v : {1.0f, 2.0f, 3.0f}) {
        RawSample s;
        s.SigF[0] = v;
        // The same values mirrored. For 1, 2, 3 the mean is 2 and the uncertainty 1 / sqrt(3),
        // about 0.577, which gives 0.289. Without the absolute value of the mean, channel 1 would
        // give -0.289 and pass any limit.
        s.SigF[1] = -v;
        AddSampleToStats(s, stats);
    }
    EXPECT_FLOAT_EQ(RelativeUncertainty(stats, 0), static_cast<float>(1 / std::sqrt(3.0) / 2));
    EXPECT_FLOAT_EQ(RelativeUncertainty(stats, 1), static_cast<float>(1 / std::sqrt(3.0) / 2))
        << "a negative mean is no smaller uncertainty";
}

TEST_F(GainMathTest, OnlyChannelsBeingMeasuredSetTheSamplingUncertainty)
{
    GainStepTable steps;
    ResetGainSteps(steps, 6);
    steps.HighState[0][4] = HighBeingMeasured; // channel 0 at gain 5: high side of 5/4
    steps.LowState[1][3] = LowPending;         // channel 1 at gain 3: low side of 4/3
    steps.HighState[2][5] = HighBeingMeasured; // channel 2 at gain 6: past the table
    RawSample s;
    s.TypeCode = TypeBrillon6;
    // Each channel tests another reason: 0 and 1 match their marked steps, gains 6, 7 and 0 have
    // no step to measure, and channel 5 is at gain 5 but its step was never marked. Channel 13
    // lies past the table and must be answered with false.
    s.Gain = {5, 3, 6, 7, 0, 5};
    struct Case {
        int channel;
        bool measured;
    };
    for (const Case& k : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}, Case{4, false},
                          Case{5, false}, Case{13, false}})
        EXPECT_EQ(ChannelBeingMeasured(s, steps, k.channel), k.measured) << k.channel;

    ChannelStatsTable stats;
    for (float v : {1.0f, 2.0f, 3.0f}) {
        RawSample x;
        x.SigF = {10, 100 + v, 1, 1, 1, 1}; // channel 0 steady, channel 1 spread; 2-5 have no mean
        AddSampleToStats(x, stats);
    }
    // Without a mean the channel's relative uncertainty would be 1. It would dominate the result
    // if channel 2 were taken into account.
    stats.at(2, QuantityNormalizedSignal) = StatsAccumulator{};
    // The largest value among the measured channels counts: channel 0 is steady and gives 0,
    // channel 1 has mean 102 and uncertainty 0.577, about 0.0057. With a count of 1 channel 1 is
    // left out and 0 remains.
    EXPECT_FLOAT_EQ(GainSamplingUncertainty(s, steps, stats, 6), static_cast<float>(1 / std::sqrt(3.0) / 102));
    EXPECT_EQ(GainSamplingUncertainty(s, steps, stats, 1), 0.0f);
}

TEST_F(GainMathTest, CellTexts)
{
    // The fraction is shown as a percentage with two decimals and no leading zero, so 0.005
    // becomes ".50".
    EXPECT_EQ(GainUncertaintyText(0.005f), QStringLiteral(".50"));
    EXPECT_EQ(GainUncertaintyText(1.0f), QStringLiteral("100.00"));
    EXPECT_EQ(GainUncertaintyText(0.0123456f), QStringLiteral("1.23"));
    EXPECT_EQ(GainUncertaintyText(0.0f), QStringLiteral(".00"));
    EXPECT_EQ(GainSignalText(12345.5), QStringLiteral("12346"));
    // Halves go to the even number, so 12344.5 goes down while 12345.5 above goes up. A small
    // negative value shows "0" and not "-0".
    EXPECT_EQ(GainSignalText(12344.5), QStringLiteral("12344"));
    EXPECT_EQ(GainSignalText(-0.2), QStringLiteral("0"));
    EXPECT_EQ(GainRatioText(9.876f), QStringLiteral("9.88"));
    EXPECT_EQ(GainRatioText(kUnmeasuredRatio), QStringLiteral("-1.00"));
    // The decimal separator follows the locale, but no group separator appears: 12345 is
    // "12345,00" and not "12.345,00".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GainUncertaintyText(0.005f), QStringLiteral(",50"));
    EXPECT_EQ(GainRatioText(12345.0f), QStringLiteral("12345,00"));
}

// ---- Ratios and gains --------------------------------------------------------------------

TEST_F(GainMathTest, RatioOfAStepWithoutAndWithDarkOffsets)
{
    GainStepTable steps;
    ResetGainSteps(steps, 2);
    measured(steps, 1, 2, 20000, 1000, 4000, 800); // 20 over 5
    EXPECT_FLOAT_EQ(GainRatio(steps, 1, 2, nullptr), 4.0f);

    // Dark signal of 50 at gain code 3 (the high side of step 2) and 20 at gain code 2.
    StatsTablesByGain dark{};
    RawSample d3;
    d3.Sig[1] = 150;
    d3.SigOff[1] = 100;
    AddSampleToStats(d3, dark[3]);
    RawSample d2;
    d2.Sig[1] = 120;
    d2.SigOff[1] = 100;
    AddSampleToStats(d2, dark[2]);
    // The dark signal is taken off before dividing by the reference: 19950 / 1000 = 19.95 and 3980
    // / 800 = 4.975, so the ratio moves from 4 to about 4.01. With a null table pointer no
    // correction is made.
    EXPECT_FLOAT_EQ(GainRatio(steps, 1, 2, &dark), static_cast<float>((19950.0 / 1000) / (3980.0 / 800)));
}

TEST_F(GainMathTest, AStepThatCannotGiveARatioIsUnmeasured)
{
    struct Case {
        const char* what;
        int channel, step;
        void (*spoil)(GainStepTable&);
    };
    // The first case is the control: an untouched step gives 9, so the later failures come from
    // the one thing each case spoils. Out-of-range channels and steps must be answered without
    // touching the arrays. A high signal of zero or below could be divided, but a ratio that isn't
    // positive can't serve as a gain step.
    const Case cases[] = {
        {"measured", 0, 1, [](GainStepTable&) {}},
        {"step 0", 0, 0, [](GainStepTable&) {}},
        {"step 5", 0, 5, [](GainStepTable&) {}},
        {"channel 13", 13, 1, [](GainStepTable&) {}},
        {"channel -1", -1, 1, [](GainStepTable&) {}},
        {"high side being measured", 0, 1, [](GainStepTable& t) { t.HighState[0][1] = HighBeingMeasured; }},
        {"low side pending", 0, 1, [](GainStepTable& t) { t.LowState[0][1] = LowPending; }},
        {"zero high reference", 0, 1, [](GainStepTable& t) { t.HighRef[0][1] = 0; }},
        {"zero low reference", 0, 1, [](GainStepTable& t) { t.LowRef[0][1] = 0; }},
        {"zero low signal", 0, 1, [](GainStepTable& t) { t.LowSignal[0][1] = 0; }},
        {"zero high signal", 0, 1, [](GainStepTable& t) { t.HighSignal[0][1] = 0; }},
        {"negative high signal", 0, 1, [](GainStepTable& t) { t.HighSignal[0][1] = -300; }},
    };
    for (const Case& k : cases) {
        GainStepTable steps;
        ResetGainSteps(steps, 1);
        measured(steps, 0, 1, 9000, 1000, 1000, 1000);
        k.spoil(steps);
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text.
        const float expected = std::string(k.what) == "measured" ? 9.0f : kUnmeasuredRatio;
        EXPECT_EQ(GainRatio(steps, k.channel, k.step, nullptr), expected) << k.what;
    }
}

TEST_F(GainMathTest, GainsFollowFromTheRatios)
{
    struct Case {
        double gain1;
        std::array<double, 4> ratios; // 2/1 .. 5/4
        std::array<double, 5> gains;  // expected gains 1..5
        bool gainOneError;
    };
    // Gain 1 as already stored decides which gain is fixed at 1. With 0.1 it is gain 2, and gain 1
    // becomes the inverse of the first ratio: 1 / 8 = 0.125, then 10, 100 and 9.5 * 100 = 950.
    // With 1 gain 1 stays and the ratios are multiplied upwards: 9.87654 is stored as 9.8765, and
    // the next gain is 98.765. Any other value, such as 2, is flagged, yet the gains are still
    // computed from it and stored.
    const Case cases[] = {
        {0.1, {8, 10, 10, 9.5}, {0.125, 1, 10, 100, 950}, false},
        {0.1, {9.5, 10, 10, 10}, {0.105263, 1, 10, 100, 1000}, false}, // gain 2 comes out exactly 1
        {1.0, {9.87654, 10, 10, 10}, {1, 9.8765, 98.765, 987.65, 9876.5}, false}, // 5 significant digits
        {2.0, {10, 10, 10, 10}, {2, 20, 200, 2000, 20000}, true},
    };
    for (const Case& k : cases) {
        GainStepTable steps;
        ResetGainSteps(steps, 1);
        for (int s = 1; s <= 4; ++s)
            measured(steps, 0, s, 1000 * k.ratios[static_cast<size_t>(s - 1)], 1000, 1000, 1000);
        CalibrationDataClass cal;
        cal.DeviceType = TypeMerlin;
        // Has to be set before GainUpdate, which reads it as the starting point and then
        // overwrites the gains.
        cal.setGain(0, 1, k.gain1);
        const GainUpdateResult r = GainUpdate(true, steps, 1, nullptr, cal);
        ASSERT_TRUE(r.ran);
        EXPECT_TRUE(r.stored[0]);
        EXPECT_EQ(r.gainOneError[0], k.gainOneError) << k.gain1;
        EXPECT_EQ(r.firstUnmeasuredChannel(), -1);
        for (int g = 1; g <= 5; ++g)
            EXPECT_DOUBLE_EQ(cal.gain(0, g), k.gains[static_cast<size_t>(g - 1)]) << k.gain1 << " gain " << g;
        EXPECT_FLOAT_EQ(r.ratio[0][1], static_cast<float>(k.ratios[0]));
    }
}

TEST_F(GainMathTest, NothingHappensBeforeGainDataAreCollected)
{
    GainStepTable steps;
    ResetGainSteps(steps, 1);
    measured(steps, 0, 1, 5000, 1000, 1000, 1000);
    CalibrationDataClass cal;
    // The false says that no gain data were collected. It wins over the finished step in the
    // table: nothing is computed, and gain 2 keeps its initial 10 although the measured ratio is
    // 5.
    const GainUpdateResult r = GainUpdate(false, steps, 1, nullptr, cal);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(cal.gain(0, 2), 10.0);
}

TEST_F(GainMathTest, AChannelWithAnUnmeasuredStepKeepsItsGains)
{
    GainStepTable steps;
    ResetGainSteps(steps, 3);
    for (int c = 0; c < 3; ++c)
        for (int s = 1; s <= 4; ++s)
            measured(steps, c, s, 10000, 1000, 1000, 1000);
    // Channels 1 and 2 were complete until here; each is now spoiled in one step, while channel 0
    // stays whole to show that a bad channel doesn't hold back a good one.
    steps.LowState[1][3] = LowPending;  // channel 1: 4/3 never got its low side
    steps.HighSignal[2][1] = 0;         // channel 2: a ratio 2/1 of 0
    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon4;
    // Differs from the initial gain 1 of 1, so a channel that was recalculated by mistake would
    // show it: its gain 1 would be replaced.
    cal.setGain(1, 1, 0.1);
    cal.setGain(2, 1, 0.1);
    const GainUpdateResult r = GainUpdate(true, steps, 3, nullptr, cal);

    EXPECT_TRUE(r.stored[0]);
    EXPECT_EQ(cal.gain(0, 5), 10000.0);
    EXPECT_FALSE(r.stored[1]);
    EXPECT_EQ(r.unmeasuredStep[1], 3);
    EXPECT_FALSE(r.stored[2]);
    EXPECT_EQ(r.unmeasuredStep[2], 1);
    // The lowest channel number is reported, here 1, although channel 2 failed as well.
    EXPECT_EQ(r.firstUnmeasuredChannel(), 1);
    EXPECT_EQ(r.ratio[1][3], kUnmeasuredRatio);
    // The ratios that could be measured are still returned for a channel whose gains are not
    // stored, so the result can show how far it got.
    EXPECT_FLOAT_EQ(r.ratio[1][4], 10.0f);
    for (int c : {1, 2}) {
        EXPECT_EQ(cal.gain(c, 1), 0.1) << c;
        // The initial gains are powers of ten: 10, 100, 1000 and 10000 for gains 2 to 5. A channel
        // is updated as a whole or not at all, so even its good steps must not alter them.
        for (int g = 2; g <= 5; ++g)
            EXPECT_EQ(cal.gain(c, g), std::pow(10.0, g - 1)) << c << " gain " << g;
    }
    // Step 3 is written as "4/3", the higher gain first.
    EXPECT_EQ(UnmeasuredStepMessage(QStringLiteral("470nm"), r.unmeasuredStep[1]),
              QStringLiteral("The gain step 4/3 of channel 470nm was not measured; its gains have not been changed."));
}

} // namespace gain_math_test
