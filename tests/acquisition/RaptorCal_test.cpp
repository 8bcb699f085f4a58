#include "acquisition/CalDispatch.h"
#include "acquisition/RaptorCal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace raptor_cal_test {

// Transmission: temperature term 1, zero signal 1000, pure-water signal 5000, path 0.25 m,
// pressure offset 1000 with threshold 2000 and depth coefficients 0.1 / 0.3.
// Backscattering: gain factor 4 at gain code 2, dark offset 500, Mu 2e-6, no temperature
// coefficient, bb = 6.2832 beta, sigma 1 + 0.5 K, a 0.1, bbTilde 0.02.
CalibrationValues combined(int32_t deviceType)
{
    CalibrationValues v;
    v.DeviceType = deviceType;
    v.DepthCal = 0.1f;
    v.DepthOff = 1000;
    AttenChannelValues& k = v.atten;
    k.KTempCoeff = {1, 0, 0, 0, 0, 0};
    k.KTempNormCoeff = 0;
    k.TrNought = 1000;
    k.TrPure = 5000;
    k.KPath = 0.25f;
    k.KDepthThresh = 2000;
    k.KDepthCoeff0 = 0.1f;
    k.KDepthCoeff1 = 0.3f;
    k.KChi = {0, 0.5f, 10, 100};
    k.pureBetaAtKLambda = 1e-4f;
    ScatterChannelValues& c = v.scatter[0];
    c.gain = {0, 2, 4, 8, 16, 32};
    c.DarkOffset = {0, 500, 500, 500, 500, 500};
    c.Mu = 2e-6;
    c.toBb.X = 6.2832;
    c.Sigma = {1.0, 0.5, 0.0};
    c.a = 0.1;
    c.bbTilde = 0.02;
    v.p = 0.6;
    return v;
}

RawSample sample(int32_t typeCode)
{
    RawSample s;
    s.TypeCode = typeCode;
    s.Seconds = 86400;
    s.TrCounts = 3000;
    s.Pressure = 500;
    s.Temperature = 10;
    s.Voltage = 12;
    s.Gain[0] = 2;
    s.SigF[0] = 1500;
    return s;
}

CalibratedSample stale()
{
    CalibratedSample r;
    r.K = 42;
    r.Atten[0] = 42;
    r.aCorrected = 42;
    r.ChannelValid[0] = kTrue;
    r.beta[0] = r.bb[0] = r.betaUncorr[0] = r.bbUncorr[0] = r.SigmaFactor[0] = 42;
    return r;
}

void expectRel(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-6 + 1e-12) << "expected " << expected;
}

// ln((5000 - 1000) / (3000 - 1000)) / 0.25 in single precision.
constexpr double kK = 2.7725887298583984;

TEST(RaptorCal, RecordLevelValuesAnd1980Epoch)
{
    RawSample s = sample(3);
    s.Hundredths = 25;
    CalibratedSample r;
    ASSERT_TRUE(ApplyCalibration(s, combined(3), r));
    EXPECT_EQ(r.TypeCodeText, "3");
    EXPECT_FLOAT_EQ(r.Depth, -50.0f); // (500 - 1000) * 0.1
    EXPECT_EQ(r.Temperature, 10.0f);
    EXPECT_EQ(r.Voltage, 12.0f);
    EXPECT_NEAR(r.SampleTime, 29222.0 + 0.25 / 86400, 1e-9); // 1980-01-01 + 1 day + 0.25 s
    // The type text is the calibration's device type.
    CalibrateRaptor(s, combined(5), r);
    EXPECT_EQ(r.TypeCodeText, "5");
}

TEST(RaptorCal, MerlinAbsorptionBetaBbAndCorrection)
{
    RawSample s = sample(3);
    CalibratedSample r = stale();
    CalibrateRaptor(s, combined(3), r);
    EXPECT_FLOAT_EQ(r.TrSignal, 3000.0f);
    EXPECT_EQ(r.ChannelValid[0], kTrue);
    expectRel(r.Atten[0], kK);
    expectRel(r.K, kK);
    // betaU = (1500 - 500) * 2e-6 / (1 * 4) = 5e-4; bbU = 6.2832 * 5e-4 (single)
    expectRel(r.betaUncorr[0], 5e-4);
    expectRel(r.bbUncorr[0], 0.003141599940136075);
    // sigma = 1 + 0.5 K = 2.386294364929199; beta = 5e-4 sigma; bb = 6.2832 beta (single)
    expectRel(r.SigmaFactor[0], 2.386294364929199);
    expectRel(r.beta[0], 0.0011931471824645997);
    expectRel(r.bb[0], 0.007496782578527927);
    // x = beta - 1e-4 = 0.00109314718; a = K - 0.5 x - 10 x^2 - 100 x^3 = 2.7720301151275635
    expectRel(r.aCorrected, 2.7720301151275635);
}

TEST(RaptorCal, OspreyKbbDrivesSigma)
{
    RawSample s = sample(4);
    CalibratedSample r = stale();
    CalibrateRaptor(s, combined(4), r);
    expectRel(r.Atten[0], kK);
    // K = c p = 2.7725887 * 0.6 (single) = 1.663553237915039; sigma = 1 + 0.5 K
    expectRel(r.K, 1.663553237915039);
    expectRel(r.SigmaFactor[0], 1.8317766189575195);
    expectRel(r.beta[0], 0.0009158883094787598);
    expectRel(r.bb[0], 0.005754709243774414);
    EXPECT_EQ(r.aCorrected, 42.0); // the Osprey has no corrected absorption

    CalibrationValues cal = combined(4);
    cal.cUseBR = true;
    CalibrateRaptor(s, cal, r);
    // K = 0.4 (bbU - 0) / 0.02 + 0.1 = 0.16283199191093445 (single)
    expectRel(r.K, 0.16283199191093445);
    expectRel(r.SigmaFactor[0], 1.0814159959554672);
}

TEST(RaptorCal, DepthCorrection)
{
    struct Case {
        float pressure;
        double k;
    };
    const Case cases[] = {
        {500, kK},                     // below the offset: none
        {1000, kK},                    // at the offset: (0) * ... = 0
        {1500, 2.7225887775421143},    // (1500 - 1000) * 0.1 / (2000 - 1000) = 0.05
        {2000, 2.67258882522583},      // at the threshold, still the first segment: 0.1
        {3000, 2.669440746307373},     // 0.1 + 0.2 * (3000 - 2000) / (65535 - 2000)
    };
    for (const Case& c : cases) {
        RawSample s = sample(5);
        s.Pressure = c.pressure;
        CalibratedSample r;
        CalibrateRaptor(s, combined(5), r);
        expectRel(r.Atten[0], c.k);
        expectRel(r.K, c.k); // the generic type keeps the coefficient in K
    }
}

TEST(RaptorCal, TemperaturePolynomial)
{
    // T = (2 + 0.1 * 10 + 0.01 * 100) / 2 = 2; TrSignal = 6000 / 2 = 3000.
    CalibrationValues cal = combined(3);
    cal.atten.KTempCoeff = {2, 0.1f, 0.01f, 0, 0, 0};
    cal.atten.KTempNormCoeff = 2;
    RawSample s = sample(3);
    s.TrCounts = 6000;
    CalibratedSample r;
    CalibrateRaptor(s, cal, r);
    EXPECT_NEAR(r.TrSignal, 3000.0f, 1e-3);
    EXPECT_NEAR(r.Atten[0], kK, 1e-5);
}

TEST(RaptorCal, NoUsableTransmission)
{
    struct Case {
        const char* name;
        void (*setup)(CalibrationValues&, RawSample&);
        double k;
    };
    const Case cases[] = {
        {"signal at the zero signal", [](CalibrationValues&, RawSample& s) { s.TrCounts = 1000; }, 0},
        {"temperature term 0", [](CalibrationValues& c, RawSample&) { c.atten.KTempCoeff[0] = 0; }, 0},
        {"path 0", [](CalibrationValues& c, RawSample&) { c.atten.KPath = 0; }, 0},
        {"pure water at the zero signal", [](CalibrationValues& c, RawSample&) { c.atten.TrPure = 1000; }, 0},
        {"negative ratio", [](CalibrationValues& c, RawSample&) { c.atten.TrPure = 500; }, kNoValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationValues cal = combined(3);
        RawSample s = sample(3);
        c.setup(cal, s);
        CalibratedSample r = stale();
        CalibrateRaptor(s, cal, r);
        EXPECT_EQ(r.ChannelValid[0], kFalse);
        EXPECT_EQ(r.Atten[0], c.k);
        EXPECT_EQ(r.K, c.k);
        // Backscattering is still computed.
        expectRel(r.betaUncorr[0], 5e-4);
        expectRel(r.bbUncorr[0], 0.003141599940136075);
        if (c.k == 0)
            expectRel(r.beta[0], 5e-4); // sigma 1 + 0.5 * 0
        else
            EXPECT_EQ(r.aCorrected, kNoValue);
    }
}

TEST(RaptorCal, InvalidGainCodeZeroesBackscattering)
{
    for (int16_t code : {0, 6, -1, 9}) {
        RawSample s = sample(3);
        s.Gain[0] = code;
        CalibratedSample r = stale();
        CalibrateRaptor(s, combined(3), r);
        EXPECT_EQ(r.betaUncorr[0], 0.0) << code;
        EXPECT_EQ(r.bbUncorr[0], 0.0);
        EXPECT_EQ(r.beta[0], 0.0);
        EXPECT_EQ(r.bb[0], 0.0);
        EXPECT_EQ(r.ChannelValid[0], kTrue); // the transmission channel decides
    }
}

TEST(RaptorCal, BackscatteringFailuresGiveTheMarker)
{
    CalibrationValues cal = combined(3);
    cal.scatter[0].gain[2] = 0;
    RawSample s = sample(3);
    CalibratedSample r = stale();
    CalibrateRaptor(s, cal, r);
    EXPECT_EQ(r.betaUncorr[0], kNoValue);
    EXPECT_EQ(r.bbUncorr[0], kNoValue);
    EXPECT_EQ(r.beta[0], kNoValue);
    EXPECT_EQ(r.bb[0], kNoValue);
    EXPECT_EQ(r.aCorrected, kNoValue);

    cal = combined(4);
    cal.scatter[0].UseSigmaExp = true;
    cal.scatter[0].Sigma = {1, 0, 0};
    cal.scatter[0].SigmaExp = 1e6;
    r = stale();
    CalibrateRaptor(s, cal, r);
    EXPECT_EQ(r.SigmaFactor[0], kNoValue);
    EXPECT_EQ(r.beta[0], kNoValue);
    EXPECT_EQ(r.bb[0], kNoValue);
    expectRel(r.bbUncorr[0], 0.003141599940136075);
}

TEST(RaptorCal, FailedBackscatteringLeavesTheSigmaFactorOfK)
{
    // No gain factor at the record's gain code: beta and bb cannot be computed, but the sigma
    // factor comes from K only and is still formed (polynomial 1 + 0.5 K).
    //   Merlin, Raptor: K = ln(4000 / 2000) / 0.25 = 2.7725887298583984 (single)
    //                   sigma = 1 + 0.5 * 2.7725887298583984 = 2.386294364929199
    //   Osprey:         K = 2.7725887 * 0.6 = 1.663553237915039 (single)
    //                   sigma = 1 + 0.5 * 1.663553237915039 = 1.8317766189575195
    //   Osprey with K from bb: bb failed, so K and the factor fail too.
    struct Case {
        int32_t type;
        bool useBr;
        double k, sigma;
    };
    const Case cases[] = {
        {3, false, kK, 2.386294364929199},
        {5, false, kK, 2.386294364929199},
        {4, false, 1.663553237915039, 1.8317766189575195},
        {4, true, kNoValue, kNoValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CalibrationValues cal = combined(c.type);
        cal.scatter[0].gain[2] = 0;
        cal.cUseBR = c.useBr;
        RawSample s = sample(c.type);
        CalibratedSample r = stale();
        CalibrateRaptor(s, cal, r);
        EXPECT_EQ(r.betaUncorr[0], kNoValue);
        EXPECT_EQ(r.beta[0], kNoValue);
        EXPECT_EQ(r.bb[0], kNoValue);
        if (c.k == kNoValue) {
            EXPECT_EQ(r.K, kNoValue);
            EXPECT_EQ(r.SigmaFactor[0], kNoValue);
        } else {
            expectRel(r.K, c.k);
            expectRel(r.SigmaFactor[0], c.sigma);
        }
    }
}

} // namespace raptor_cal_test
