#include "acquisition/BrillonCal.h"
#include "acquisition/CalDispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace qm;

namespace {

// A Brillon-6 calibration with every channel alike: gain factor 2 at gain code 1 (4 at code 2),
// Mu 1e-5, RNominal 1000, temperature coefficient 0.01 about 20 C, chi 1 and no pure water in
// the bb conversion (bb = 6.2832 beta), a = 0.1, bbTilde = 0.02, polynomial sigma 1 + 0.5 K.
CalibrationValues brillon6()
{
    CalibrationValues v;
    v.DeviceType = 0;
    v.DepthCal = 0.01f;
    v.DepthOff = 0.5f;
    v.bCalTemp = 20;
    for (ScatterChannelValues& c : v.scatter) {
        c.gain = {0, 2, 4, 8, 16, 32};
        c.DarkOffset = {0, 900, 900, 900, 900, 900};
        c.RNominal = 1000;
        c.Mu = 1e-5;
        c.bTempCoeff = 0.01;
        c.lambda = 525;
        c.beta2bb = 1;
        c.a = 0.1;
        c.bbTilde = 0.02;
        c.Sigma = {1.0, 0.5, 0.0};
        c.toBb.X = 6.2832;
        c.toBb.beta0w = 0;
        c.toBb.bb0w = 0;
        c.pureA = 0;
        c.pureBbFresh = 0;
    }
    return v;
}

RawSample dSample(int32_t norm0, int16_t gain0 = 1)
{
    RawSample s;
    s.TypeCode = 0;
    s.Seconds = 86400;
    s.Hundredths = 50;
    s.Pressure = 1000;
    s.Temperature = 25;
    for (int ch = 0; ch < 8; ++ch) {
        s.Norm[ch] = 2100;
        s.Gain[ch] = 1;
    }
    s.Norm[0] = norm0;
    s.Gain[0] = gain0;
    return s;
}

// A result holding another record's values, to show that nothing of them survives.
CalibratedSample staleResult()
{
    CalibratedSample r;
    for (int ch = 0; ch < 13; ++ch) {
        r.ChannelValid[ch] = kTrue;
        r.bbUncorr[ch] = r.bb[ch] = r.betaUncorr[ch] = r.beta[ch] = r.SigmaFactor[ch] = 42;
    }
    r.Elapsed = 42;
    r.TypeCodeText = "x";
    return r;
}

constexpr double kRel = 1e-6;

void expectRel(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, std::fabs(expected) * kRel) << "expected " << expected;
}

} // namespace

TEST(BrillonCal, RecordLevelValues)
{
    RawSample s = dSample(2100);
    CalibratedSample r = staleResult();
    ASSERT_TRUE(ApplyCalibration(s, brillon6(), r));
    EXPECT_EQ(r.TypeCodeText, "0");
    EXPECT_FLOAT_EQ(r.Depth, 9.5f); // 0.01 * 1000 - 0.5
    EXPECT_EQ(r.Temperature, 25.0f);
    // (50 / 100 + 86400) s after 1970-01-01 = 25569 + 1 day + 0.5 s.
    EXPECT_NEAR(r.SampleTime, 25570.0 + 0.5 / 86400, 1e-9);
    EXPECT_EQ(r.Elapsed, 42.0); // left as it was when the line carries a time
}

TEST(BrillonCal, ZeroTimeCarriesElapsedDays)
{
    RawSample s = dSample(2100);
    s.Seconds = 0;
    s.Elapsed = 1.25;
    CalibratedSample r = staleResult();
    CalibrateBrillon(s, brillon6(), r);
    EXPECT_EQ(r.SampleTime, 0.0);
    EXPECT_EQ(r.Elapsed, 1.25);
}

TEST(BrillonCal, BetaBbAndSigmaCorrection)
{
    // betaU = 1e-5 * 2100 / (2 * 1000) = 1.05e-5, / ((25 - 20) * 0.01 + 1) = 1e-5
    // bbU = 6.2832 * 1e-5 stored in single = 6.283199763856828e-05
    // K = 0.4 * (bbU - 0) / 0.02 + 0.1 = 0.10125663995277137
    // sigma = 1 + 0.5 K = 1.0506283199763857; beta = 1.0506283199763859e-05
    // bb = 6.2832 beta in single = 6.601307541131973e-05
    struct Case {
        const char* name;
        bool expForm;
        double sigma, beta, bb;
    };
    const Case cases[] = {
        {"polynomial", false, 1.0506283199763857, 1.0506283199763859e-05, 6.601307541131973e-05},
        // 1.2 exp(0.5 K) = 1.2623182062761928
        {"exponential", true, 1.2623182062761928, 1.262318206276193e-05, 7.931397703941911e-05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationValues cal = brillon6();
        if (c.expForm) {
            cal.scatter[0].UseSigmaExp = true;
            cal.scatter[0].Sigma = {1.2, 0, 0};
            cal.scatter[0].SigmaExp = 0.5;
        }
        RawSample s = dSample(2100);
        CalibratedSample r = staleResult();
        CalibrateBrillon(s, cal, r);
        EXPECT_EQ(r.ChannelValid[0], kTrue);
        expectRel(r.betaUncorr[0], 1e-5);
        expectRel(r.bbUncorr[0], 6.283199763856828e-05);
        expectRel(r.SigmaFactor[0], c.sigma);
        expectRel(r.beta[0], c.beta);
        expectRel(r.bb[0], c.bb);
    }
}

TEST(BrillonCal, PureWaterRemovedAndAddedBack)
{
    // chi 1.08: X = 6.785856; beta0 w = 1e-4, bb0 w = 5e-4:
    // bbU = (1e-5 - 1e-4) * 6.785856 + 5e-4 = -0.00011072703637 (single).
    CalibrationValues cal = brillon6();
    cal.scatter[0].toBb = {6.2832 * 1.08, 1e-4, 5e-4};
    RawSample s = dSample(2100);
    CalibratedSample r;
    CalibrateBrillon(s, cal, r);
    expectRel(r.bbUncorr[0], -0.00011072703637182713);
}

TEST(BrillonCal, SigmaTermWithPureWater)
{
    // includePurewater: K = aw + a + 0.4 bbU / bbTilde = 0.5 + 0.1 + 0.4 * 6.2832e-5 / 0.02
    //   = 0.60125663995; sigma = 1 + 0.5 K = 1.300628319976
    // else with pure bb 0.001: K = 0.4 (6.2832e-5 - 0.001) / 0.02 + 0.1 = 0.08125664;
    //   sigma = 1.04062832
    CalibrationValues cal = brillon6();
    cal.scatter[0].pureA = 0.5;
    cal.scatter[0].pureBbFresh = 0.001;
    cal.includePurewater = true;
    RawSample s = dSample(2100);
    CalibratedSample r;
    CalibrateBrillon(s, cal, r);
    expectRel(r.SigmaFactor[0], 1.3006283199763857);
    cal.includePurewater = false;
    s = dSample(2100);
    CalibrateBrillon(s, cal, r);
    expectRel(r.SigmaFactor[0], 1.0406283199763857);
}

TEST(BrillonCal, NormFromSignalComponents)
{
    // Norm = R (Sig - SigOff - Dark) / (Ref - RefOff), halves to even.
    struct Case {
        int32_t sig, sigOff, ref, refOff;
        int32_t norm;
    };
    const Case cases[] = {
        {5000, 100, 2000, 0, 2000}, // 1000 * (5000 - 100 - 900) / 2000
        {907, 0, 2000, 0, 4},       // 1000 * 7 / 2000 = 3.5 -> 4
        {905, 0, 2000, 0, 2},       // 2.5 -> 2
        {895, 0, 2000, 0, -2},      // -2.5 -> -2
    };
    for (const Case& c : cases) {
        RawSample s = dSample(0);
        s.Sig[0] = c.sig;
        s.SigOff[0] = static_cast<int16_t>(c.sigOff);
        s.Ref[0] = c.ref;
        s.RefOff[0] = static_cast<int16_t>(c.refOff);
        CalibratedSample r;
        CalibrateBrillon(s, brillon6(), r);
        EXPECT_EQ(s.Norm[0], c.norm) << c.sig;
        // beta = Mu Norm / (G R) / 1.05
        expectRel(r.betaUncorr[0], 1e-5 * c.norm / 2000.0 / 1.05);
    }
}

TEST(BrillonCal, SentNormIsUsedAsItIs)
{
    RawSample s = dSample(2100);
    s.Sig[0] = 99999; // components present but ignored
    s.Ref[0] = 1;
    CalibratedSample r;
    CalibrateBrillon(s, brillon6(), r);
    EXPECT_EQ(s.Norm[0], 2100);
    expectRel(r.betaUncorr[0], 1e-5);
}

TEST(BrillonCal, GainCodes)
{
    struct Case {
        int16_t code;
        bool valid;
        double betaU;
    };
    // The low three bits pick the gain: 9 is gain 1, 10 is gain 2 (factor 4).
    const Case cases[] = {{0, false, 0}, {6, false, 0}, {7, false, 0}, {8, false, 0}, {9, true, 1e-5}, {10, true, 0.5e-5}};
    for (const Case& c : cases) {
        RawSample s = dSample(2100, c.code);
        CalibratedSample r = staleResult();
        CalibrateBrillon(s, brillon6(), r);
        EXPECT_EQ(r.ChannelValid[0], c.valid ? kTrue : kFalse) << c.code;
        expectRel(r.betaUncorr[0], c.betaU);
        if (!c.valid) {
            EXPECT_EQ(r.bbUncorr[0], 0.0);
            EXPECT_EQ(r.bb[0], 0.0);
            EXPECT_EQ(r.beta[0], 0.0);
            EXPECT_EQ(r.SigmaFactor[0], 0.0); // not the previous record's factor
        }
    }
}

TEST(BrillonCal, GainWithoutCalibrationFactorIsNoReading)
{
    // The calibration holds no factor for gain code 1: the channel is invalid and its beta and bb
    // are 0 (not the marker, not the previous record's values); the other channels go on.
    CalibrationValues cal = brillon6();
    cal.scatter[0].gain[1] = 0;
    RawSample s = dSample(2100);
    CalibratedSample r = staleResult();
    CalibrateBrillon(s, cal, r);
    EXPECT_EQ(r.ChannelValid[0], kFalse);
    EXPECT_EQ(r.bbUncorr[0], 0.0);
    EXPECT_EQ(r.bb[0], 0.0);
    EXPECT_EQ(r.betaUncorr[0], 0.0);
    EXPECT_EQ(r.beta[0], 0.0);
    EXPECT_EQ(r.SigmaFactor[0], 0.0);
    EXPECT_EQ(r.ChannelValid[1], kTrue);
    expectRel(r.betaUncorr[1], 1e-5);
}

TEST(BrillonCal, FailuresGiveTheMarkerNeverStaleValues)
{
    struct Case {
        const char* name;
        void (*setup)(CalibrationValues&, RawSample&);
    };
    const Case cases[] = {
        {"Ref equal to RefOff",
         [](CalibrationValues&, RawSample& s) {
             s.Norm[0] = 0;
             s.Sig[0] = 5000;
             s.Ref[0] = 300;
             s.RefOff[0] = 300;
         }},
        {"RNominal 0", [](CalibrationValues& c, RawSample&) { c.scatter[0].RNominal = 0; }},
        {"temperature term 0", [](CalibrationValues& c, RawSample&) { c.scatter[0].bTempCoeff = -0.2; }},
        {"Norm beyond 32 bits",
         [](CalibrationValues& c, RawSample& s) {
             s.Norm[0] = 0;
             s.Sig[0] = 2000000000;
             s.Ref[0] = 1;
             c.scatter[0].RNominal = 1000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationValues cal = brillon6();
        RawSample s = dSample(2100);
        c.setup(cal, s);
        CalibratedSample r = staleResult();
        CalibrateBrillon(s, cal, r);
        EXPECT_EQ(r.ChannelValid[0], kFalse);
        EXPECT_EQ(r.betaUncorr[0], kNoValue);
        EXPECT_EQ(r.bbUncorr[0], kNoValue);
        EXPECT_EQ(r.beta[0], kNoValue);
        EXPECT_EQ(r.bb[0], kNoValue);
        // The other channels are calibrated as usual.
        EXPECT_EQ(r.ChannelValid[1], kTrue);
        expectRel(r.betaUncorr[1], 1e-5);
    }
}

TEST(BrillonCal, NormZeroWithoutComponentsIsAZeroReading)
{
    RawSample s = dSample(0);
    CalibratedSample r = staleResult();
    CalibrateBrillon(s, brillon6(), r);
    EXPECT_EQ(r.ChannelValid[0], kTrue);
    EXPECT_EQ(r.betaUncorr[0], 0.0);
}

TEST(BrillonCal, ExponentOverflowMarksSigmaBetaAndBb)
{
    CalibrationValues cal = brillon6();
    cal.scatter[0].UseSigmaExp = true;
    cal.scatter[0].Sigma = {1, 0, 0};
    cal.scatter[0].SigmaExp = 1e6; // exp(0.1 * 1e6) overflows
    RawSample s = dSample(2100);
    CalibratedSample r = staleResult();
    CalibrateBrillon(s, cal, r);
    EXPECT_EQ(r.ChannelValid[0], kTrue);
    expectRel(r.bbUncorr[0], 6.283199763856828e-05);
    EXPECT_EQ(r.SigmaFactor[0], kNoValue);
    EXPECT_EQ(r.beta[0], kNoValue);
    EXPECT_EQ(r.bb[0], kNoValue);
    EXPECT_TRUE(std::isfinite(r.bb[0]));
}

TEST(BrillonCal, NoCalibrationTouchesRecordFieldsOnly)
{
    CalibrationValues none; // DeviceType 7
    RawSample s = dSample(2100);
    CalibratedSample r = staleResult();
    CalibrateBrillon(s, none, r);
    EXPECT_EQ(r.TypeCodeText, "0");
    EXPECT_EQ(r.Depth, 0.0f);
    EXPECT_EQ(r.Temperature, 25.0f);
    EXPECT_EQ(r.bb[0], 42.0);
    EXPECT_EQ(r.ChannelValid[0], kTrue);
}

TEST(BrillonCal, Brillon2FluorescenceChannel)
{
    // Channel 2 carries fluorescence: bbU(2) = beta2bb * betaU = 3 * 1e-5 = 3e-5; its bb is
    // sqrt(sigma1) * bbU(2) * sqrt(sigma0) with sigma0 = sigma1 = 1.0506283199763857 (as above),
    // = 3e-5 * 1.0506283199763857.
    CalibrationValues cal = brillon6();
    cal.DeviceType = 2;
    cal.scatter[2].beta2bb = 3;
    RawSample s = dSample(2100);
    s.TypeCode = 2;
    CalibratedSample r;
    ASSERT_TRUE(ApplyCalibration(s, cal, r));
    expectRel(r.bbUncorr[2], 3e-5);
    expectRel(r.bb[2], 3e-5 * 1.0506283199763857);
    // With channel 0 at an invalid gain the product is not formed from a missing factor.
    s = dSample(2100, 0);
    s.TypeCode = 2;
    CalibrateBrillon(s, cal, r);
    EXPECT_EQ(r.ChannelValid[0], kFalse);
    // Step-17 value: bb(2) = beta2bb... converted with the channel's own conversion: 6.2832 * beta.
    expectRel(r.bb[2], 6.2832 * 1e-5 * (1 + 0.5 * (0.4 * 3e-5 / 0.02 + 0.1)));
}

TEST(BrillonCal, Brillon6FluorescenceChannels)
{
    // Channel 6 without an excitation channel: bb(6) = bbU(6) * sigma(6).
    // Channel 7 excited by channel 2 (ChEx 2 -> index 1): sigma(7) = sqrt(sigma1) * sqrt(sigma7).
    CalibrationValues cal = brillon6();
    cal.scatter[6].beta2bb = 2;
    cal.scatter[7].beta2bb = 2;
    cal.scatter[7].ChEx = 2;
    cal.scatter[1].Sigma = {2.0, 0, 0}; // sigma(1) = 2
    cal.scatter[7].Sigma = {8.0, 0, 0}; // sigma(7) = 8 -> sqrt(2) * sqrt(8) = 4
    RawSample s = dSample(2100);
    CalibratedSample r;
    CalibrateBrillon(s, cal, r);
    // bbU(6) = 2 * 1e-5; sigma(6) = 1 + 0.5 (0.4 * 2e-5 / 0.02 + 0.1) = 1.0502
    expectRel(r.bbUncorr[6], 2e-5);
    expectRel(r.SigmaFactor[6], 1.0502);
    expectRel(r.bb[6], 2e-5 * 1.0502);
    expectRel(r.SigmaFactor[7], 4.0);
    expectRel(r.bb[7], 2e-5 * 4.0);
}

TEST(BrillonCal, ExcitationLinkOutsideTheChannelsIsIgnored)
{
    CalibrationValues cal = brillon6();
    cal.scatter[7].ChEx = 40;
    cal.scatter[6].ChEx = -3;
    RawSample s = dSample(2100);
    CalibratedSample r;
    CalibrateBrillon(s, cal, r);
    EXPECT_TRUE(std::isfinite(r.bb[6]));
    EXPECT_TRUE(std::isfinite(r.bb[7]));
}

TEST(BrillonCal, Brillon6FactorCopiedFromTheExcitationChain)
{
    // Channel 7 is excited by channel 2 (index 1), which is itself excited by channel 3 (index
    // 2): channel 7 first takes over sigma(2) as it is, then multiplies in sqrt(sigma(1)).
    // sigma(1) = 1 + 0.5 (0.4 * 6.283199763856828e-05 / 0.02 + 0.1) = 1.0506283199763857;
    // bbU(7) = beta2bb * betaU = 2 * 1e-5.
    //   sigma(2) = 4:  sigma(7) = sqrt(1.0506283199763857) * sqrt(4) = 2.050003238998793,
    //                  bb(7) = 2e-5 * 2.050003238998793 = 4.1000064779975865e-05
    //   sigma(2) = -1: copied; sqrt(-1) cannot be taken, so sigma(7) stays -1 and
    //                  bb(7) = 2e-5 * -1 = -2e-5
    //   sigma(2) failed (exponent overflow): sigma(7) and bb(7) fail as well
    struct Case {
        const char* name;
        std::array<double, 3> sigma2;
        bool expForm;
        double sigma7, bb7;
    };
    const Case cases[] = {
        {"positive", {4.0, 0, 0}, false, 2.050003238998793, 4.1000064779975865e-05},
        {"negative", {-1.0, 0, 0}, false, -1.0, -2e-5},
        {"failed", {1.0, 0, 0}, true, kNoValue, kNoValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationValues cal = brillon6();
        cal.scatter[7].beta2bb = 2;
        cal.scatter[7].ChEx = 2;
        cal.scatter[1].ChEx = 3;
        cal.scatter[2].Sigma = c.sigma2;
        if (c.expForm) {
            cal.scatter[2].UseSigmaExp = true;
            cal.scatter[2].SigmaExp = 1e6; // exp(0.1 * 1e6) overflows
        }
        RawSample s = dSample(2100);
        CalibratedSample r;
        CalibrateBrillon(s, cal, r);
        ASSERT_EQ(r.ChannelValid[7], kTrue);
        expectRel(r.bbUncorr[7], 2e-5);
        if (c.sigma7 == kNoValue) {
            EXPECT_EQ(r.SigmaFactor[7], kNoValue);
            EXPECT_EQ(r.bb[7], kNoValue);
        } else {
            expectRel(r.SigmaFactor[7], c.sigma7);
            expectRel(r.bb[7], c.bb7);
        }
    }
}
