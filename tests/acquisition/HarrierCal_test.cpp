#include "acquisition/CalDispatch.h"
#include "acquisition/HarrierCal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

// Depth sensor: kp1 0.1, kp2 0.01, P0 100, TP0 20, kD1 0.01, kD2 1e-6. Channels: zero counts
// 1000 (reference) and 100 (signal), pressure thresholds 1000 / 1200, factor 1.1 at the upper
// threshold, pressure polynomial 0.5 + 0.001 P, temperature factor 1, clean-water
// transmittance 0.9, path 0.25 m.
CalibrationValues harrier()
{
    CalibrationValues v;
    v.DeviceType = 6;
    v.kp1 = 0.1f;
    v.kp2 = 0.01f;
    v.P0 = 100;
    v.TP0 = 20;
    v.kD1 = 0.01f;
    v.kD2 = 1e-6f;
    for (HarrierChannelValues& h : v.harrier) {
        h.KR0 = 1000;
        h.KS0 = 100;
        h.KP1 = 1000;
        h.KP2 = 1200;
        h.KkTauPX = 1.1f;
        h.KkTauP = {0.5, 0.001, 0, 0, 0, 0};
        h.KkT = {1, 0, 0, 0, 0, 0};
        h.KTau0 = 0.9;
        h.KL = 0.25f;
    }
    return v;
}

RawSample sample()
{
    RawSample s;
    s.TypeCode = 6;
    s.Seconds = 1700000000.25;
    s.Pressure = 1000;
    s.Temperature = 25;
    s.Voltage = 12.5f;
    for (int ch = 0; ch < 2; ++ch) {
        s.Sig[ch] = 4000;
        s.Ref[ch] = 5000;
    }
    return s;
}

} // namespace

TEST(HarrierCal, RecordLevelValues)
{
    RawSample s = sample();
    CalibratedSample r;
    ASSERT_TRUE(ApplyCalibration(s, harrier(), r));
    EXPECT_EQ(r.TypeCodeText, "6");
    EXPECT_EQ(r.Temperature, 25.0f);
    EXPECT_EQ(r.Voltage, 12.5f);
    // 1700000000.25 s after 1970-01-01: 25569 + 19675.925928819444 days
    EXPECT_NEAR(r.SampleTime, 25569.0 + 1700000000.25 / 86400.0, 1e-7);
    // A = 0.01 * 625 + 0.1 * 25 = 8.75; B = 0.01 * 400 + 0.1 * 20 = 6;
    // Pc = 1000 - 100 - 8.75 + 6 = 897.25; depth = 897.25^2 * 1e-6 + 0.01 * 897.25 = 9.7775575625
    EXPECT_NEAR(r.Depth, 9.7775575625, 1e-5);
}

TEST(HarrierCal, ZeroTimeIsTheEpoch)
{
    RawSample s = sample();
    s.Seconds = 0;
    CalibratedSample r;
    CalibrateHarrier(s, harrier(), r);
    EXPECT_EQ(r.SampleTime, 25569.0);
}

TEST(HarrierCal, AttenuationByPressureRange)
{
    // Transmittance (4000 - 100) / (5000 - 1000) = 0.975; c = ln(0.9 / (0.975 f t)) / 0.25.
    struct Case {
        const char* name;
        float p1, p2;
        double c;
    };
    const Case cases[] = {
        // Pc 897.25 below the first threshold: f = 1 -> c = 4 ln(0.9 / 0.975) = -0.3201708306941455
        {"below", 1000, 1200, -0.3201708306941455},
        // between 800 and 1000: f = 1 + (97.25 / 200) * 0.1 = 1.048625
        {"between", 800, 1000, -0.5100899338722229},
        // above 850: f = 0.5 + 0.001 * 897.25 = 1.39725
        {"above", 700, 850, -1.658194899559021},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationValues cal = harrier();
        for (HarrierChannelValues& h : cal.harrier) {
            h.KP1 = c.p1;
            h.KP2 = c.p2;
        }
        RawSample s = sample();
        CalibratedSample r;
        CalibrateHarrier(s, cal, r);
        EXPECT_NEAR(r.Atten[0], c.c, 1e-6);
        EXPECT_NEAR(r.Atten[1], c.c, 1e-6); // both channels share Pc and T
    }
}

TEST(HarrierCal, PressureFactorFunction)
{
    HarrierChannelValues h = harrier().harrier[0];
    EXPECT_EQ(HarrierPressureFactor(h, 999), 1.0);
    EXPECT_DOUBLE_EQ(HarrierPressureFactor(h, 1000), 1.0);
    EXPECT_NEAR(HarrierPressureFactor(h, 1100), 1.05, 1e-7); // 1.1 held in single precision
    EXPECT_NEAR(HarrierPressureFactor(h, 1200), 1.1, 1e-7);
    EXPECT_NEAR(HarrierPressureFactor(h, 1300), 1.8, 1e-12); // 0.5 + 1.3
    h.KP2 = h.KP1;
    EXPECT_EQ(HarrierPressureFactor(h, 1000), 1.0);
}

TEST(HarrierCal, TemperatureFactor)
{
    // t = 0.5 + 0.02 * 25 = 1.0 ... use 0.5 + 0.04 T = 1.5 at 25 C: c = 4 ln(0.9 / (0.975 * 1.5))
    CalibrationValues cal = harrier();
    for (HarrierChannelValues& h : cal.harrier)
        h.KkT = {0.5, 0.04, 0, 0, 0, 0};
    RawSample s = sample();
    CalibratedSample r;
    CalibrateHarrier(s, cal, r);
    EXPECT_NEAR(r.Atten[0], 4 * std::log(0.9 / (0.975 * 1.5)), 1e-6);
}

TEST(HarrierCal, ReferenceAtOrBelowZeroGives100NotTheOldValue)
{
    RawSample s = sample();
    s.Ref[0] = 1000; // at KR0
    s.Ref[1] = 900;  // below
    CalibratedSample r;
    r.Atten[0] = 0.5; // a previous record's coefficient
    r.Atten[1] = 0.5;
    CalibrateHarrier(s, harrier(), r);
    EXPECT_EQ(r.Atten[0], 100.0);
    EXPECT_EQ(r.Atten[1], 100.0);
}

TEST(HarrierCal, FailedChannelIsMarkedAndTheOtherStillComputed)
{
    CalibrationValues cal = harrier();
    cal.harrier[0].KTau0 = -0.9; // negative ratio under the logarithm
    cal.harrier[1].KL = 0;       // division by zero
    RawSample s = sample();
    CalibratedSample r;
    r.Atten[0] = r.Atten[1] = 0.5;
    CalibrateHarrier(s, cal, r);
    EXPECT_EQ(r.Atten[0], kNoValue);
    EXPECT_EQ(r.Atten[1], kNoValue);

    cal = harrier();
    cal.harrier[0].KkT = {0, 0, 0, 0, 0, 0}; // zero temperature factor
    CalibrateHarrier(s, cal, r);
    EXPECT_EQ(r.Atten[0], kNoValue);
    EXPECT_NEAR(r.Atten[1], -0.3201708306941455, 1e-6);
}
