/*
 * Exercises CalibrationDataClass, which holds the settings of up to 13 instrument channels,
 * through its public setters and getters. Many setters do more than store: they round, split a
 * value in two, rescale gains, pass a gain to a linked channel or refresh normalisers, so the
 * order of calls inside a test matters. Channels are indexed from 0 and gains from 1, while the
 * links between channels hold a channel number counted from 1, with 0 for none. Some derived
 * values depend on the program-wide SigmaParams, which the fixture sets before a test and restores
 * after it. Table-driven tests build a fresh object per row, because link flags and rescaled gains
 * stay in an object.
 */
#include "calibration/CalibrationData.h"

#include "calibration/ProcessingParams.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qm {
namespace calibration_data_test {

// Raw DeviceType numbers. The value 7, which a new or cleared object carries, is written out as a
// literal in the tests.
constexpr int kB6 = 0, kB4 = 1, kB2 = 2, kMerlin = 3, kHarrier = 6;

// Every test starts from number-only sigma parameters (no spectrum files) and a scripted
// operator, and leaves the program-wide values as it found them.
class CalibrationDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copies must be taken before the assignments below, since TearDown puts exactly these
        // values back.
        savedParams_ = SigmaParams;
        savedLastCalFile_ = LastCalFile;
        savedAccess_ = calibrationFileAccess();
        SigmaParams = SigmaParamsType{};
        SigmaParams.aStar.Value = 0.0;
        // Differs from the 0.015 that a new object holds, so a test can tell a looked-up bbTilde
        // from an untouched one.
        SigmaParams.bTilde.Value = 0.02;
        SigmaParams.ad400 = 0.01;
        SigmaParams.gammad = 0.0; // a(c) = 0.01 at every wavelength
        // From here on, errors reported to the operator are collected in ui_, where a test can
        // count and read them.
        ui_.install();
    }
    void TearDown() override
    {
        SigmaParams = savedParams_;
        LastCalFile = savedLastCalFile_;
        setCalibrationFileAccess(savedAccess_);
    }

    ScriptedInteraction ui_;

private:
    SigmaParamsType savedParams_;
    QString savedLastCalFile_;
    CalibrationFileAccess savedAccess_;
};

// ---- A new object ---------------------------------------------------------------------------

TEST_F(CalibrationDataTest, NewObjectIsAnEmptyCalibrationOfUnknownType)
{
    CalibrationDataClass cal;
    // 7 stands for a type that is not known yet; a test that needs type-dependent behaviour has to
    // set DeviceType itself.
    EXPECT_EQ(cal.DeviceType, 7);
    EXPECT_EQ(cal.Changed, 0);
    EXPECT_TRUE(cal.SourceFile().isEmpty());
    EXPECT_TRUE(cal.CalTime.isNull());
    // The default gains are decades. Gain numbers start at 1, so gain g is found at gains[g - 1].
    const double gains[] = {1, 10, 100, 1000, 10000};
    for (int c = 0; c < 13; ++c) {
        for (int g = 1; g <= 5; ++g)
            EXPECT_EQ(cal.gain(c, g), gains[g - 1]) << c << "/" << g;
        EXPECT_EQ(cal.MuGain(c), 1);
        EXPECT_EQ(cal.Sigma(c, 0), 1.0);
        EXPECT_EQ(cal.Sigma(c, 1), 0.0);
        EXPECT_EQ(cal.RNominal(c), 1.0);
        // Still 0.015 although SetUp put 0.02 into SigmaParams: a channel without a wavelength
        // takes nothing from the sigma parameters.
        EXPECT_EQ(cal.bbTilde(c), 0.015);
        EXPECT_FALSE(cal.UseSigmaExp(c));
        EXPECT_EQ(cal.IsExcitationForChannel(c), 0);
        EXPECT_FALSE(cal.IsSharedReceiver(c));
        EXPECT_FALSE(cal.IsVirtualChannel(c));
        EXPECT_EQ(cal.KTempNormCoeff(c), 0.0);
    }
}

// ---- Setters with side effects ---------------------------------------------------------------

TEST_F(CalibrationDataTest, GainIsRoundedToSixPlacesHalvesToEven)
{
    // Rounding works on the sixth decimal: 0.0000006 is 0.6 of the last place kept and becomes
    // 0.000001, while 0.0000004 is only 0.4 of it and becomes 0.
    struct Case { double in, stored; };
    const Case cases[] = {
        {1.23456789, 1.234568},
        {2.0, 2.0},
        {0.0000004, 0.0},
        {0.0000006, 0.000001},
        {-3.1415926, -3.141593},
        {1.9999996, 2.0},
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.setGain(0, 3, k.in);
        EXPECT_DOUBLE_EQ(cal.gain(0, 3), k.stored) << k.in;
    }
}

// Mu belongs to one gain, and that gain is taken as unity. Moving it to gain 2 divides the five
// gains by the old gain 2, here 10, so 1 becomes 0.1 and 10000 becomes 1000.
TEST_F(CalibrationDataTest, MuAtAnotherGainRescalesTheGainsOnce)
{
    CalibrationDataClass cal;
    cal.setMu(4, 2, 0.5);
    EXPECT_EQ(cal.Mu(4, 0), 0.5);
    EXPECT_EQ(cal.MuGain(4), 2);
    const double rescaled[] = {0.1, 1, 10, 100, 1000};
    for (int g = 1; g <= 5; ++g)
        EXPECT_DOUBLE_EQ(cal.gain(4, g), rescaled[g - 1]);

    cal.setMu(4, 2, 0.7); // same gain again: only the value changes
    EXPECT_EQ(cal.Mu(4, 1), 0.7);
    for (int g = 1; g <= 5; ++g)
        EXPECT_DOUBLE_EQ(cal.gain(4, g), rescaled[g - 1]);
}

// Mu itself is stored in each of these cases. What varies is whether MuGain moves and whether a
// division could take place.
TEST_F(CalibrationDataTest, MuAtGainThreeOrWithAnUnusableDivisorLeavesTheGains)
{
    // gain1After is 1.0 in each row because no rescaling may happen. Dividing by the -5.0 of the
    // fourth row, for instance, would turn gain 1 into -0.2.
    struct Case { int calGain; double gain2; int muGainAfter; double gain1After; };
    const Case cases[] = {
        {3, 10.0, 1, 1.0},  // gains 3-5 never rescale
        {0, 10.0, 1, 1.0},  // calGain 0 only stores
        {2, 0.0, 2, 1.0},   // a zero gain is no divisor, but MuGain moves
        {2, -5.0, 2, 1.0},  // neither is a negative one
        {2, 1.0, 2, 1.0},   // gain already 1
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        // The would-be divisor has to be in place first, because setMu reads gain 2 at the moment
        // of the call.
        cal.setGain(1, 2, k.gain2);
        cal.setMu(1, k.calGain, 3.0);
        EXPECT_EQ(cal.Mu(1), 3.0);
        EXPECT_EQ(cal.MuGain(1), k.muGainAfter) << k.calGain << " " << k.gain2;
        EXPECT_EQ(cal.gain(1, 1), k.gain1After);
        EXPECT_EQ(cal.gain(1, 2), k.gain2);
    }
}

// One number carries two values: the whole part is bb2c and ten times the fraction is MuRho. So
// 7.05 gives 7 and 0.05 * 10 = 0.5, and -2.3 gives -2 and -3.0.
TEST_F(CalibrationDataTest, Bb2cFractionCarriesMuRho)
{
    struct Case { double in, bb2c, muRho; };
    const Case cases[] = {
        {7.0, 7.0, 0.9},      // whole number: MuRho untouched (0.9 set beforehand)
        {7.05, 7.0, 0.5},
        {5.0123, 5.0, 0.123},
        {3.00005, 3.0, 0.9},  // fraction too small to count
        {-2.3, -2.0, -3.0},   // truncated toward zero, fraction keeps its sign
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        // A known MuRho beforehand makes it visible when setBb2c leaves it alone, as with 7.0 and
        // 3.00005.
        cal.setMuRho(2, 0.9);
        cal.setBb2c(2, k.in);
        EXPECT_EQ(cal.bb2c(2), k.bb2c) << k.in;
        // Compared with a tolerance because a number such as 7.05 has no exact binary form, so the
        // fraction left after subtracting 7 is slightly off.
        EXPECT_NEAR(cal.MuRho(2), k.muRho, 1e-12) << k.in;
    }
}

// Unlike the bb2c case, the fraction is not scaled: 12.25 splits into ROutOff 12 and SigmaExp
// 0.25. The sign is dropped from the fraction but kept on the whole part, so -4.5 gives -4 and
// 0.5.
TEST_F(CalibrationDataTest, ROutOffFractionCarriesSigmaExp)
{
    struct Case { double in, rOutOff, sigmaExp; bool use; };
    const Case cases[] = {
        {12.00005, 12.0, 0.0, false},
        {12.25, 12.0, 0.25, true},
        {-4.5, -4.0, 0.5, true}, // the magnitude of the fraction
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.setROutOff(5, k.in);
        EXPECT_EQ(cal.ROutOff(5), k.rOutOff) << k.in;
        EXPECT_NEAR(cal.SigmaExp(5), k.sigmaExp, 1e-12) << k.in;
        // A fraction that counts also switches the channel to the exponential model, while 0.00005
        // is dropped and leaves it off.
        EXPECT_EQ(cal.UseSigmaExp(5), k.use) << k.in;
    }
}

// The limit is exclusive: exactly 0.0001 keeps the model off and 0.00011 turns it on. The value is
// stored either way, even when it is negative.
TEST_F(CalibrationDataTest, SigmaExpSwitchesTheExponentialModelAboveATenThousandth)
{
    struct Case { double v; bool use; };
    const Case cases[] = {{0.0001, false}, {0.00011, true}, {0.0, false}, {-1.0, false}, {2.5, true}};
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.setSigmaExp(0, k.v);
        EXPECT_EQ(cal.SigmaExp(0), k.v);
        EXPECT_EQ(cal.UseSigmaExp(0), k.use) << k.v;
    }
}

TEST_F(CalibrationDataTest, RNominalMarksEverythingChangedOnlyWhenItChanges)
{
    CalibrationDataClass cal;
    // 1.0 is the value of a new object, so this call changes nothing and must not mark the
    // calibration as changed.
    cal.setRNominal(3, 1.0);
    EXPECT_EQ(cal.Changed, 0);
    cal.setRNominal(3, 1.5);
    // -1 has every bit of the integer set, which is how Changed says that everything is affected.
    EXPECT_EQ(cal.Changed, -1);
    EXPECT_EQ(cal.RNominal(3), 1.5);
}

// The first number in the name is rounded to a whole wavelength, and a name without a number gives
// 0. 99999999 is clamped to 32767 instead of wrapping around.
TEST_F(CalibrationDataTest, NameSetsTheWavelengthFromItsFirstNumber)
{
    struct Case { const char* name; int lambda; };
    const Case cases[] = {
        {"a(532)", 532}, {"bb(470)", 470}, {"Fl", 0}, {"", 0},
        {"c 470.5", 470}, {"c 471.5", 472}, // halves to even
        {"bb(99999999)", 32767},            // held within the wavelength's 16-bit range
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        // Starting from 700 shows that a name without a number overwrites an existing wavelength
        // with 0 and does not merely leave it unset.
        cal.setLambda(2, 700);
        cal.setName(2, QString::fromLatin1(k.name));
        EXPECT_EQ(cal.name(2), QString::fromLatin1(k.name));
        EXPECT_EQ(cal.lambda(2), k.lambda) << k.name;
    }
}

TEST_F(CalibrationDataTest, WavelengthRefreshesSigmaLookupsOfTheFirstEightChannels)
{
    // ad400 0.01 with gammad 0.011: a = 0.01 exp(-0.011 (lambda - 400)).
    SigmaParams.gammad = 0.011;
    CalibrationDataClass cal;
    // At 400 nm the exponent is 0, so the absorption equals ad400 itself.
    cal.setLambda(0, 400);
    EXPECT_NEAR(cal.a(0), 0.01, 1e-8);
    EXPECT_NEAR(cal.bbTilde(0), 0.02, 1e-8);
    // Index 7 is the eighth channel and so the last one that takes part in the lookups.
    cal.setLambda(7, 500); // 0.01 * exp(-1.1) = 0.0033287
    EXPECT_NEAR(cal.a(7), 0.0033287, 1e-7);

    cal.setLambda(8, 450); // beyond the eighth channel: left alone
    EXPECT_EQ(cal.a(8), 0.0);
    EXPECT_EQ(cal.bbTilde(8), 0.015);

    SigmaParams.bTilde.Value = 0.03; // a later wavelength set refreshes every channel that has one
    // Setting a wavelength on channel 1, even 0, is enough to bring channels 0 and 7 up to date
    // with the new bTilde.
    cal.setLambda(1, 0);
    EXPECT_NEAR(cal.bbTilde(0), 0.03, 1e-8);
    EXPECT_NEAR(cal.bbTilde(7), 0.03, 1e-8);
    EXPECT_EQ(cal.bbTilde(1), 0.015); // no wavelength, no lookup
}

TEST_F(CalibrationDataTest, SigmaWithABadCoefficientIndexIsReportedAndStoresNothing)
{
    CalibrationDataClass cal;
    // The valid coefficient indexes are 0 to 2, so these are the nearest bad ones on either side.
    for (int i : {-1, 3}) {
        // Clears the errors of the previous pass, so that the count below covers this call alone.
        ui_.clear();
        cal.setSigma(0, i, 5.0);
        // Has to be an ASSERT: the next line takes the first error, which must not be attempted on
        // an empty list.
        ASSERT_EQ(ui_.errors().size(), 1);
        EXPECT_EQ(ui_.errors().front(), QStringLiteral("Sigma array out of bounds."));
    }
    EXPECT_EQ(cal.Sigma(0, 0), 1.0);
    EXPECT_EQ(cal.Sigma(0, 1), 0.0);
    EXPECT_EQ(cal.Sigma(0, 2), 0.0);
    // The two indexes fail differently: a bad coefficient index is reported to the operator and
    // the call returns, whereas a bad channel throws.
    EXPECT_THROW(cal.setSigma(13, 0, 5.0), CalibrationIndexError);
}

// ---- Gain partners ---------------------------------------------------------------------------

TEST_F(CalibrationDataTest, GainPartnersByInstrumentType)
{
    struct Case { int type; int chan; int partner; bool follows; };
    const Case cases[] = {
        {kB2, 1, 2, true},
        {kB2, 0, 1, false},
        {kB2, 2, 1, false}, // the partner link runs one way
        {kB4, 1, 2, false},
        {kB6, 1, 2, false}, // no shared receiver set up
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.DeviceType = k.type;
        // Gain 4 starts at 1000 on the partner, so reading 2.5 there can only mean that it was
        // passed on. The extra digits show that the partner receives the rounded value.
        cal.setGain(k.chan, 4, 2.5000004);
        EXPECT_EQ(cal.gain(k.chan, 4), 2.5);
        EXPECT_EQ(cal.gain(k.partner, 4) == 2.5, k.follows) << k.type << " " << k.chan;
    }
}

TEST_F(CalibrationDataTest, SharedReceiverOfASixChannelSensorFollowsTheGain)
{
    CalibrationDataClass cal;
    cal.DeviceType = kB6;
    // Links count from 1: channel index 6 takes its excitation from channel number 1, which is
    // index 0, and its receiver is channel number 8, which is index 7.
    cal.setChEx(6, 1);
    cal.setChRep(6, 8);
    // The answer is a channel number too: index 6 reads back as 7, and 0 would mean that no
    // channel uses this one as its excitation.
    EXPECT_EQ(cal.IsExcitationForChannel(0), 7);
    EXPECT_TRUE(cal.IsSharedReceiver(6));
    EXPECT_EQ(cal.IsReceiverForVirtualChannel(6), 8);
    EXPECT_EQ(cal.IsReceiverForVirtualChannel(0), 0);
    cal.setGain(6, 2, 33.3);
    EXPECT_EQ(cal.gain(7, 2), 33.3);
    // Index 5 has no link to index 6 and keeps the default gain 2 of 10.
    EXPECT_EQ(cal.gain(5, 2), 10.0);

    cal.DeviceType = kB4; // only the six-channel sensor passes gains to a receiver
    cal.setGain(6, 2, 44.0);
    EXPECT_EQ(cal.gain(7, 2), 33.3);
}

TEST_F(CalibrationDataTest, GainPropagationEndsOnALoopOfReceivers)
{
    CalibrationDataClass cal;
    cal.DeviceType = kB6;
    // 1 -> 2 -> 1, and 3 -> itself.
    cal.setChEx(0, 2);
    // Receiver number 2 is index 1, whose own receiver number 1 leads back to index 0. Index 2
    // names number 3, which is itself.
    cal.setChRep(0, 2);
    cal.setChEx(1, 1);
    cal.setChRep(1, 1);
    cal.setChEx(2, 3);
    cal.setChRep(2, 3);
    // Passing a gain on without watching for loops would go round for ever here. The call has to
    // return with both channels of the ring set.
    cal.setGain(0, 1, 7.0);
    EXPECT_EQ(cal.gain(0, 1), 7.0);
    EXPECT_EQ(cal.gain(1, 1), 7.0);
    cal.setGain(2, 1, 8.0);
    EXPECT_EQ(cal.gain(2, 1), 8.0);
}

// The bad link is accepted when it is set and only fails when setGain follows it. The channel's
// own gain is written before that, so it keeps the new value although the call throws.
TEST_F(CalibrationDataTest, ReceiverOutsideTheChannelsIsRefusedAfterTheGainIsStored)
{
    CalibrationDataClass cal;
    cal.DeviceType = kB6;
    cal.setChEx(0, 2);
    // Channel number 14 would be index 13, one past the last channel.
    cal.setChRep(0, 14);
    EXPECT_THROW(cal.setGain(0, 1, 3.0), CalibrationIndexError);
    EXPECT_EQ(cal.gain(0, 1), 3.0);
}

// ---- Channel links ---------------------------------------------------------------------------

TEST_F(CalibrationDataTest, ChannelTakingExcitationFromAnExcitedChannelIsVirtual)
{
    CalibrationDataClass cal;
    cal.setChEx(6, 1);
    cal.setChEx(7, 7);
    EXPECT_TRUE(cal.IsVirtualChannel(7));
    EXPECT_FALSE(cal.IsVirtualChannel(6));
}

TEST_F(CalibrationDataTest, LinkFlagsOnlyEverGetSet)
{
    CalibrationDataClass cal;
    // Channel index 0 names itself, number 1, as its excitation. That is enough to make it an
    // excited channel for the next line.
    cal.setChEx(0, 1);
    cal.setChEx(3, 1);  // channel 1 has an excitation of its own: 3 becomes virtual
    cal.setChRep(3, 5); // ... and then a shared receiver too
    EXPECT_TRUE(cal.IsVirtualChannel(3));
    EXPECT_TRUE(cal.IsSharedReceiver(3));

    cal.setChRep(3, 0); // a link taken away leaves the flags of this calibration
    EXPECT_TRUE(cal.IsSharedReceiver(3));
    // Both index 0 and index 3 name channel number 1. The higher one is reported, as 3 + 1 = 4.
    EXPECT_EQ(cal.IsExcitationForChannel(0), 4);
}

// Links leave flags behind and coefficients leave normalisers behind, and neither goes away by
// itself. Clear has to reset them, or the next calibration loaded into the same object would
// inherit them.
TEST_F(CalibrationDataTest, ClearForgetsThePreviousCalibrationsLinksAndNormalisers)
{
    CalibrationDataClass cal;
    cal.DeviceType = kB6;
    cal.setChEx(6, 1);
    cal.setChRep(6, 8);
    cal.setChEx(7, 7);
    cal.setKTempCoeff(0, 0, 4.0f);
    cal.setKkT(1, 0, 2.0);
    cal.setKkTauP(1, 0, 3.0);

    cal.Clear();
    for (int c = 0; c < 13; ++c) {
        EXPECT_EQ(cal.ChEx(c), 0);
        EXPECT_EQ(cal.ChRep(c), 0);
        EXPECT_EQ(cal.IsExcitationForChannel(c), 0);
        EXPECT_FALSE(cal.IsSharedReceiver(c));
        EXPECT_FALSE(cal.IsVirtualChannel(c));
        EXPECT_EQ(cal.KTempNormCoeff(c), 0.0);
    }
    // The next calibration of the same object links only what it names itself.
    cal.DeviceType = kB6;
    // The six-channel type is set again because Clear made it unknown. With a receiver link left
    // over, this gain would also reach index 7, which must still read 1.
    cal.setGain(6, 1, 5.0);
    EXPECT_EQ(cal.gain(7, 1), 1.0);
    // With KTPW at 1 the divisor is just this coefficient, 1 * 1 = 1. A leftover constant term of
    // 2 would make it 3, and the value would read back as a third.
    cal.setKkT(1, 1, 1.0);
    cal.setKTPW(1, 1.0f);
    EXPECT_EQ(cal.KkT(1, 1), 1.0); // divisor from this calibration's coefficients alone
}

// Index 2 and index 5 both name channel number 1, and the later index wins, giving 5 + 1 = 6.
// Index 12 can store links, but they are not evaluated, so it neither becomes a shared receiver
// nor counts as a user of another channel.
TEST_F(CalibrationDataTest, HighestChannelNamingAnExcitationWinsAndChannel12TakesNoPart)
{
    CalibrationDataClass cal;
    cal.setChEx(2, 1);
    cal.setChRep(2, 9);
    cal.setChEx(5, 1);
    cal.setChRep(5, 10);
    EXPECT_EQ(cal.IsExcitationForChannel(0), 6);

    cal.setChEx(12, 2);
    cal.setChRep(12, 3);
    EXPECT_FALSE(cal.IsSharedReceiver(12));
    EXPECT_EQ(cal.IsExcitationForChannel(1), 0);
}

// The value is stored first and the exception comes while the links are evaluated, so ChEx reads
// back the bad number. Valid link numbers end at 13, which makes 14 the first one too high.
TEST_F(CalibrationDataTest, ExcitationOutsideTheChannelsIsStoredAndReported)
{
    for (int bad : {14, -1}) {
        CalibrationDataClass cal;
        cal.setChRep(1, 3);
        EXPECT_THROW(cal.setChEx(1, bad), CalibrationIndexError);
        EXPECT_EQ(cal.ChEx(1), bad);
        // A later Clear still resets the whole object.
        cal.SerialNum = QStringLiteral("BR-1");
        // Clear must get past the bad link without throwing and reach the end of the object, which
        // the serial number and the type confirm.
        cal.Clear();
        EXPECT_EQ(cal.ChEx(1), 0);
        EXPECT_EQ(cal.ChRep(1), 0);
        EXPECT_TRUE(cal.SerialNum.isEmpty());
        EXPECT_EQ(cal.DeviceType, 7);
    }
}

// ---- Attenuation normalisers -----------------------------------------------------------------

TEST_F(CalibrationDataTest, TemperatureNormaliserIsThePolynomialAtTheCalibrationTemperature)
{
    CalibrationDataClass cal;
    cal.setKCalTemp(1, 20.0f);
    const float coeffs[] = {1.0f, 0.1f, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        cal.setKTempCoeff(1, i, coeffs[i]);
    EXPECT_NEAR(cal.KTempNormCoeff(1), 3.0, 1e-6);
    cal.setKTempCoeff(1, 6, 100.0f); // the seventh coefficient takes no part
    EXPECT_NEAR(cal.KTempNormCoeff(1), 3.0, 1e-6);
    cal.setKCalTemp(1, 10.0f); // only a coefficient set refreshes it
    EXPECT_NEAR(cal.KTempNormCoeff(1), 3.0, 1e-6);
    // Writing a zero coefficient adds nothing to the sum, but it triggers the refresh: the
    // temperature of 10 set above now counts, giving 1 + 0.1 * 10 = 2.
    cal.setKTempCoeff(1, 2, 0.0f);
    EXPECT_NEAR(cal.KTempNormCoeff(1), 2.0, 1e-6);
    // With a calibration temperature of 0 the constant term alone remains.
    cal.setKCalTemp(0, 0.0f);
    cal.setKTempCoeff(0, 0, 4.0f);
    EXPECT_EQ(cal.KTempNormCoeff(0), 4.0);
}

// KkT is divided on reading by its own polynomial at KTPW, and KkTauP by its polynomial at KP 2.
// The divisor follows later changes of those arguments, so the same coefficient can read
// differently after setKTPW or setKP.
TEST_F(CalibrationDataTest, HarrierPolynomialsReadNormalised)
{
    CalibrationDataClass cal;
    // The bound is the highest valid index, so there are six coefficients, 0 to 5.
    EXPECT_EQ(cal.KkTUbound(), 5);
    EXPECT_EQ(cal.KkTauPUbound(), 5);
    cal.setKkT(1, 0, 2.0);
    cal.setKkT(1, 1, 1.0);
    EXPECT_EQ(cal.KkT(1, 0), 2.0 / 2.0); // KTPW 0: divisor 2
    cal.setKTPW(1, 2.0f);                // divisor 2 + 1 * 2 = 4
    EXPECT_EQ(cal.KkT(1, 0), 0.5);
    EXPECT_EQ(cal.KkT(1, 1), 0.25);

    cal.setKkTauP(1, 0, 1.0);
    cal.setKkTauP(1, 2, 0.25);
    cal.setKP(1, 1, 100.0f); // P1 takes no part
    cal.setKP(1, 2, 2.0f);   // divisor 1 + 0.25 * 4 = 2
    EXPECT_EQ(cal.KkTauP(1, 0), 0.5);
    EXPECT_EQ(cal.KkTauP(1, 2), 0.125);
    EXPECT_EQ(cal.KP(1, 2), 2.0f);

    // A divisor must be positive to be used. Here KkT has a divisor of 0, where 0 / 0 would not be
    // a number, and KkTauP has -4 * 1 = -4, where dividing would turn -4 into 1.
    CalibrationDataClass zero;
    zero.setKkT(0, 3, 0.0);
    zero.setKP(0, 2, 1.0f);
    zero.setKkTauP(0, 3, -4.0); // negative divisor: raw values
    EXPECT_EQ(zero.KkT(0, 3), 0.0);
    EXPECT_EQ(zero.KkTauP(0, 3), -4.0);
}

// ---- Clear -----------------------------------------------------------------------------------

TEST_F(CalibrationDataTest, ClearKeepsEditingSavedFileAndDepthSensorValues)
{
    CalibrationDataClass cal;
    cal.Editing = true;
    cal.setSavedFileName(QStringLiteral("/cals/x.cal"));
    cal.setSourceFileName(QStringLiteral("/cals/y.cal"));
    // These depth sensor values, like Editing and the saved file name, survive Clear.
    cal.kp1 = 1.5f; cal.kp2 = 2.5f; cal.P0 = 3.5f; cal.TP0 = 4; cal.kD1 = 5.5f; cal.kD2 = 6.5f;
    cal.DeviceType = kHarrier;
    cal.Comment = QStringLiteral("x");
    cal.CalTime = QDateTime(QDate(2009, 2, 3), QTime(12, 0), Qt::UTC);
    cal.Changed = 5;
    cal.setGain(3, 5, 1.0);
    cal.setSigmaExp(3, 0.5);
    cal.setKPath(0, 0.25f);
    cal.setKDepthCoeff(0, 2, 9.0f);
    cal.setKTempCoeff(0, 0, 4.0f);
    cal.setDarkOffset(3, 0, 7);
    cal.setDarkOffset(3, 1, 7);

    cal.Clear();
    EXPECT_TRUE(cal.Editing);
    EXPECT_EQ(cal.savedFileName(), QStringLiteral("/cals/x.cal"));
    EXPECT_TRUE(cal.SourceFile().isEmpty());
    EXPECT_EQ(cal.kp1, 1.5f); EXPECT_EQ(cal.kp2, 2.5f); EXPECT_EQ(cal.P0, 3.5f);
    EXPECT_EQ(cal.TP0, 4); EXPECT_EQ(cal.kD1, 5.5f); EXPECT_EQ(cal.kD2, 6.5f);
    EXPECT_EQ(cal.DeviceType, 7);
    EXPECT_TRUE(cal.Comment.isEmpty());
    EXPECT_TRUE(cal.CalTime.isNull());
    EXPECT_EQ(cal.Changed, 0);
    EXPECT_EQ(cal.gain(3, 5), 10000.0);
    EXPECT_FALSE(cal.UseSigmaExp(3));
    EXPECT_EQ(cal.KPath(0), 0.0f);
    EXPECT_EQ(cal.KDepthCoeff(0, 2), 0.0f);
    // The normaliser has to go back to 0 together with the coefficient it was computed from.
    EXPECT_EQ(cal.KTempNormCoeff(0), 0.0);
    EXPECT_EQ(cal.DarkOffset(3, 1), 0);
    EXPECT_EQ(cal.DarkOffset(3, 0), 7);    // index 0 is outside what a calibration holds
}

// ---- Index checks ----------------------------------------------------------------------------

TEST_F(CalibrationDataTest, IndexOutOfRangeIsRefusedAndStoresNothing)
{
    using Op = std::function<void(CalibrationDataClass&)>;
    // Each entry makes one call with a bad index, and its label names the entry when it fails. The
    // lower bounds differ: gain numbers start at 1, so 0 is refused, while the offsets accept 0
    // and are tried with -1 and 6. KP accepts only 1 and 2.
    const std::vector<std::pair<const char*, Op>> ops = {
        {"gain chan", [](CalibrationDataClass& c) { c.setGain(13, 1, 2.0); }},
        {"gain g 0", [](CalibrationDataClass& c) { c.setGain(0, 0, 2.0); }},
        {"gain g 6", [](CalibrationDataClass& c) { c.setGain(0, 6, 2.0); }},
        {"gain get", [](CalibrationDataClass& c) { (void)c.gain(-1, 1); }},
        {"Mu", [](CalibrationDataClass& c) { c.setMu(13, 2, 1.0); }},
        {"Mu get", [](CalibrationDataClass& c) { (void)c.Mu(-1); }},
        {"MuGain", [](CalibrationDataClass& c) { (void)c.MuGain(13); }},
        {"MuRho", [](CalibrationDataClass& c) { c.setMuRho(-1, 1.0); }},
        {"Sigma get i", [](CalibrationDataClass& c) { (void)c.Sigma(0, 3); }},
        {"SigmaExp", [](CalibrationDataClass& c) { c.setSigmaExp(13, 1.0); }},
        {"ROutOff", [](CalibrationDataClass& c) { c.setROutOff(13, 1.5); }},
        {"RNominal", [](CalibrationDataClass& c) { c.setRNominal(13, 2.0); }},
        {"bb2c", [](CalibrationDataClass& c) { c.setBb2c(13, 1.5); }},
        {"beta2bb", [](CalibrationDataClass& c) { c.setBeta2bb(13, 1.5); }},
        {"bTempCoeff", [](CalibrationDataClass& c) { c.setBTempCoeff(13, 1.5); }},
        {"name", [](CalibrationDataClass& c) { c.setName(13, QStringLiteral("bb(470)")); }},
        {"lambda", [](CalibrationDataClass& c) { c.setLambda(13, 470); }},
        {"bDeltaLambda", [](CalibrationDataClass& c) { c.setBDeltaLambda(13, 4); }},
        {"DarkOffset g", [](CalibrationDataClass& c) { c.setDarkOffset(0, 6, 4); }},
        {"NomOffset g", [](CalibrationDataClass& c) { c.setNomOffset(0, -1, 4); }},
        {"FlOffset chan", [](CalibrationDataClass& c) { c.setFlOffset(13, 1, 4); }},
        {"a", [](CalibrationDataClass& c) { (void)c.a(13); }},
        {"bbTilde", [](CalibrationDataClass& c) { (void)c.bbTilde(13); }},
        {"ChEx", [](CalibrationDataClass& c) { c.setChEx(13, 1); }},
        {"ChRep", [](CalibrationDataClass& c) { c.setChRep(-1, 1); }},
        {"links", [](CalibrationDataClass& c) { (void)c.IsReceiverForVirtualChannel(13); }},
        {"OldSigmaK1", [](CalibrationDataClass& c) { (void)c.OldSigmaK1(13); }},
        {"KLambda", [](CalibrationDataClass& c) { c.setKLambda(13, 1); }},
        {"KChi j", [](CalibrationDataClass& c) { c.setKChi(0, 5, 1.0f); }},
        {"KChi i", [](CalibrationDataClass& c) { c.setKChi(13, 0, 1.0f); }},
        {"KTempCoeff i", [](CalibrationDataClass& c) { c.setKTempCoeff(0, 7, 1.0f); }},
        {"KDepthThresh i", [](CalibrationDataClass& c) { c.setKDepthThresh(0, 11, 1); }},
        {"KDepthCoeff i", [](CalibrationDataClass& c) { c.setKDepthCoeff(0, 7, 1.0f); }},
        {"KkT i", [](CalibrationDataClass& c) { c.setKkT(0, 6, 1.0); }},
        {"KP 0", [](CalibrationDataClass& c) { c.setKP(0, 0, 1.0f); }},
        {"KP 3", [](CalibrationDataClass& c) { c.setKP(0, 3, 1.0f); }},
        {"KkTauP i", [](CalibrationDataClass& c) { c.setKkTauP(0, -1, 1.0); }},
        {"KTPW", [](CalibrationDataClass& c) { c.setKTPW(13, 1.0f); }},
        {"KTau0", [](CalibrationDataClass& c) { c.setKTau0(-1, 1.0); }},
        {"TrAir", [](CalibrationDataClass& c) { c.setTrAir(13, 1); }},
    };
    for (const auto& [what, op] : ops) {
        CalibrationDataClass cal;
        cal.DeviceType = kB6;
        EXPECT_THROW(op(cal), CalibrationIndexError) << what;
        cal.DeviceType = 7;
        // A refused setter must not leave a change mark either; a successful setRNominal, for
        // instance, would have set one.
        EXPECT_EQ(cal.Changed, 0) << what;
        // Compare looks at the channels of the object's type; make it look at all it can.
        cal.DeviceType = kB6;
        CalibrationDataClass reference;
        reference.DeviceType = kB6;
        // -1 asks for a comparison with every bit of the mask set, and a result of 0 means that no
        // difference from a fresh object was found.
        EXPECT_EQ(cal.Compare(reference, -1), 0) << what;
    }
}

// ---- Derived values --------------------------------------------------------------------------

TEST_F(CalibrationDataTest, MuGainFollowsTheGainThatIsExactlyOne)
{
    struct Case { double g1, g2; int before, after; };
    const Case cases[] = {
        {1.0, 1.0, 2, 1},   // gain 1 wins
        {0.1, 1.0, 1, 2},
        {10.0, 100.0, 2, 2}, // none exactly 1: kept
        {1.0000001, 0.9999999, 1, 1},
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        // Must come before the gains are set, because moving Mu to gain 2 rescales them.
        cal.setMu(5, k.before, 0.0); // puts MuGain where the case wants it
        cal.setGain(5, 1, k.g1);
        cal.setGain(5, 2, k.g2);
        cal.UpdateMuGains();
        EXPECT_EQ(cal.MuGain(5), k.after) << k.g1 << " " << k.g2;
    }
}

// Channels 11 and 12 get the same gains, so the only reason for different results is that the
// derivation stops before index 12.
TEST_F(CalibrationDataTest, MuGainOfChannel12IsNeverDerived)
{
    CalibrationDataClass cal;
    cal.setGain(12, 1, 0.1);
    cal.setGain(12, 2, 1.0);
    cal.setGain(11, 1, 0.1);
    cal.setGain(11, 2, 1.0);
    cal.CheckAndUpdateAll();
    EXPECT_EQ(cal.MuGain(12), 1);
    EXPECT_EQ(cal.MuGain(11), 2);
}

// Pure-water values at 525 nm worked by hand: bb = 0.000112 * 8.03 = 0.00089936 (the
// cosine term vanishes at 90 degrees), a = 0.0417.
TEST_F(CalibrationDataTest, SigmaFactorFromThePureWaterTerm)
{
    // With x as the water term, the factor is 1 - s1 * x - s2 * x^2, or exp(-sigmaExp * x) in the
    // exponential model. x is 0.8 bb, or a + 1.6 bb when pure water is included. The result is
    // kept to three decimals, so 0.92805 is stored as 0.928.
    struct Case { bool pure; bool exp; double sigmaExp, s1, s2, expected; };
    const Case cases[] = {
        {false, false, 0, 0, 0, 1.0},
        {false, false, 0, 100, 0, 0.928},  // 1 - 100 * 0.8 bb = 0.92805
        {false, false, 0, 0, 1.0e6, 0.482}, // 1 - 1e6 * (0.8 bb)^2 = 0.48234
        {false, true, 50, 0, 0, 0.965},     // exp(-50 * 0.8 bb) = 0.96467
        {true, false, 0, 10, 0, 0.569},     // 1 - 10 * (a + 1.6 bb) = 0.56861
        {true, true, 2, 0, 0, 0.917},       // exp(-2 * 0.0431390) = 0.91734
    };
    for (const Case& k : cases) {
        SigmaParams.includePurewater = k.pure;
        CalibrationDataClass cal;
        // A type with four channels is needed, since UpdateSigmas passes over channels that the
        // type does not have and index 3 is used here.
        cal.DeviceType = kB4;
        cal.setLambda(3, 525);
        if (k.exp)
            cal.setSigmaExp(3, k.sigmaExp);
        cal.setSigma(3, 1, k.s1);
        cal.setSigma(3, 2, k.s2);
        cal.UpdateSigmas();
        EXPECT_DOUBLE_EQ(cal.Sigma(3, 0), k.expected) << k.pure << k.exp << k.s1;
    }
}

TEST_F(CalibrationDataTest, UpdateSigmasCoversTheChannelsOfTheType)
{
    struct Case { int type; int covered; };
    // The counts differ from bChannels: a kB6 device covers 8 channels here but has 6 optical
    // ones, and kB2 covers 3 but has 2. Types with no covered channel leave the stored factors
    // alone.
    const Case cases[] = {{kB6, 8}, {kB4, 4}, {kB2, 3}, {kMerlin, 1}, {kHarrier, 0}, {7, 0}, {8, 0}};
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.DeviceType = k.type;
        for (int c = 0; c < 13; ++c) {
            // 0.5 marks a factor that was not recomputed. With a first coefficient of 100 at 525
            // nm, a recomputed one becomes 0.928.
            cal.setSigma(c, 0, 0.5);
            cal.setSigma(c, 1, 100.0);
            cal.setLambda(c, 525);
        }
        cal.UpdateSigmas();
        for (int c = 0; c < 13; ++c)
            EXPECT_EQ(cal.Sigma(c, 0), c < k.covered ? 0.928 : 0.5) << k.type << " " << c;
    }
}

TEST_F(CalibrationDataTest, CheckAndUpdateAllFollowsTheSigmaParameters)
{
    CalibrationDataClass cal;
    cal.DeviceType = kB6;
    cal.setLambda(0, 470);
    // Index 9 has a wavelength as well, so only its position beyond the eighth channel keeps its
    // bbTilde at the default.
    cal.setLambda(9, 470);
    cal.setSigma(0, 1, 100.0);
    SigmaParams.bTilde.Value = 0.04;
    SigmaParams.ad400 = 0.5;
    cal.CheckAndUpdateAll();
    EXPECT_NEAR(cal.bbTilde(0), 0.04, 1e-8);
    // The wavelength does not matter here: gammad is 0, so the absorption equals ad400 at 470 nm
    // too.
    EXPECT_NEAR(cal.a(0), 0.5, 1e-8);
    EXPECT_EQ(cal.bbTilde(9), 0.015);
    const double before = cal.Sigma(0, 0);
    SigmaParams.includePurewater = true;
    cal.CheckAndUpdateAll();
    // Including pure water makes the term larger, and with a positive first coefficient the factor
    // can only go down.
    EXPECT_LT(cal.Sigma(0, 0), before);
}

// Uses the same formulas and three-decimal rounding as the factor from UpdateSigmas, but with the
// absorption included whatever the setting says. No DeviceType is set, so the result does not
// depend on the type.
TEST_F(CalibrationDataTest, OldSigmaK1AlwaysIncludesPureWaterAbsorption)
{
    struct Case { bool exp; double sigmaExp, s1; double expected; };
    const Case cases[] = {
        {false, 0, 0, 1.0},
        {false, 0, 10, 0.569}, // 1 - 10 * (0.0417 + 1.6 * 0.00089936)
        {true, 2, 0, 0.917},
    };
    SigmaParams.includePurewater = false; // not consulted
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.setLambda(4, 525);
        if (k.exp)
            cal.setSigmaExp(4, k.sigmaExp);
        cal.setSigma(4, 1, k.s1);
        EXPECT_DOUBLE_EQ(cal.OldSigmaK1(4), k.expected);
    }
}

TEST_F(CalibrationDataTest, HasOffsetsLooksAtGainsOneToFiveOfEveryChannel)
{
    CalibrationDataClass none;
    // Gain index 0 can be stored but does not count as an offset of the calibration.
    none.setDarkOffset(4, 0, 3);
    none.setFlOffset(12, 0, 3);
    EXPECT_FALSE(none.HasOffsets());

    using Set = void (CalibrationDataClass::*)(int, int, int);
    // The three setters share one signature (channel, gain, value), so one loop can run them
    // through member pointers.
    const Set setters[] = {&CalibrationDataClass::setDarkOffset, &CalibrationDataClass::setNomOffset,
                           &CalibrationDataClass::setFlOffset};
    // Uses the last channel, the last gain and a negative value, so a loop that stops one short or
    // a test for values above 0 would be caught.
    for (Set s : setters) {
        CalibrationDataClass cal;
        (cal.*s)(12, 5, -1);
        EXPECT_TRUE(cal.HasOffsets());
    }
}

TEST_F(CalibrationDataTest, BChannelsIsTheOpticalChannelCount)
{
    struct Case { int type, count; };
    // An unknown type answers -1, which keeps it apart from a known type without optical channels,
    // which answers 0.
    const Case cases[] = {{kB6, 6}, {kB4, 4}, {kB2, 2}, {kMerlin, 1}, {kHarrier, 0}, {7, -1}};
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.DeviceType = k.type;
        EXPECT_EQ(cal.bChannels(), k.count);
    }
}

// ---- File names ------------------------------------------------------------------------------

TEST_F(CalibrationDataTest, SourceFileIsSetOnlyWhenTheLoaderSucceeds)
{
    LastCalFile = QStringLiteral("previous.cal");
    CalibrationDataClass cal;
    cal.setSourceFileName(QStringLiteral("old.cal"));
    EXPECT_FALSE(cal.setSourceFile(QStringLiteral("new.cal"))); // no loader installed
    EXPECT_EQ(cal.SourceFile(), QStringLiteral("old.cal"));

    CalibrationFileAccess access;
    access.loadFromFile = [](CalibrationDataClass& c, const QString& path) {
        c.Clear();
        c.SerialNum = QStringLiteral("BR-5");
        return path == QStringLiteral("good.cal");
    };
    setCalibrationFileAccess(access);
    EXPECT_FALSE(cal.setSourceFile(QStringLiteral("bad.cal")));
    EXPECT_EQ(cal.SourceFile(), QString()); // the reader had cleared it
    // The last used file moves on only after a successful load.
    EXPECT_EQ(LastCalFile, QStringLiteral("previous.cal"));

    EXPECT_TRUE(cal.setSourceFile(QStringLiteral("good.cal")));
    // The name has to be set after the loader has run, because the Clear inside the loader empties
    // it.
    EXPECT_EQ(cal.SourceFile(), QStringLiteral("good.cal"));
    EXPECT_EQ(cal.SerialNum, QStringLiteral("BR-5"));
    EXPECT_EQ(LastCalFile, QStringLiteral("good.cal"));
}

TEST_F(CalibrationDataTest, SavedFileFallsBackToTheSourceWhenTheWrittenFileIsGone)
{
    CalibrationFileAccess access;
    // Replaces the disk check with a fixed answer, so that only here.cal counts as present.
    access.fileExists = [](const QString& p) { return p == QStringLiteral("here.cal"); };
    setCalibrationFileAccess(access);
    CalibrationDataClass cal;
    cal.setSourceFileName(QStringLiteral("source.cal"));
    // With no saved name the source file is the answer; the same fallback applies below when the
    // saved file no longer exists.
    EXPECT_EQ(cal.SavedFile(), QStringLiteral("source.cal"));
    cal.setSavedFileName(QStringLiteral("here.cal"));
    EXPECT_EQ(cal.SavedFile(), QStringLiteral("here.cal"));
    cal.setSavedFileName(QStringLiteral("gone.cal"));
    EXPECT_EQ(cal.SavedFile(), QStringLiteral("source.cal"));
}

} // namespace calibration_data_test
} // namespace qm
