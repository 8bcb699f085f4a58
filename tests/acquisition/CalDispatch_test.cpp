#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/Decoders.h"
#include "link/LineRouting.h"
#include "acquisition/PacketTyping.h"
#include "calibration/ProcessingParams.h"
#include "acquisition/Visibility.h"
#include "calibration/CalibrationData.h"
#include "calibration/PureWater.h"
#include "foundation/StringQueue.h"
#include "link/WindowRecord.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;
using qm::test::repeat;
using qm::test::withChecksum;

namespace {

std::string dLine(const std::string& gains = "11111111")
{
    return withChecksum("*D00015180" + repeat("0834", 8) + gains + "03E8" + "96" + "00");
}

} // namespace

TEST(ApplyCalibration, UnknownTypeLeavesResultUntouched)
{
    for (int32_t code : {7, 8, -1}) {
        RawSample s;
        s.TypeCode = code;
        CalibratedSample r;
        r.Depth = 3;
        r.TypeCodeText = "x";
        EXPECT_FALSE(ApplyCalibration(s, CalibrationValues{}, r));
        EXPECT_EQ(r.Depth, 3.0f);
        EXPECT_EQ(r.TypeCodeText, "x");
    }
}

TEST(DecodeAndCalibrate, TextLineReturnsFalseWithoutTouchingResult)
{
    CalibratedSample r;
    r.Depth = 3;
    EXPECT_FALSE(DecodeAndCalibrate(std::string_view("Sampling"), CalibrationValues{}, r, 0));
    EXPECT_FALSE(DecodeAndCalibrate(QStringLiteral("hello"), CalibrationValues{}, r, 0));
    EXPECT_EQ(r.Depth, 3.0f);
}

TEST(MakeBbConversion, HandValues)
{
    BbPrefsType prefs;
    prefs.chi = 1.1f;
    prefs.lambda0 = 525;
    prefs.gammaLambda = 4.32f;
    prefs.beta0 = 1e-4f;
    prefs.bb0 = 2e-4f;
    // At 525 nm w = 1: bb = (beta - 1e-4) * 1.1 * 6.2832 + 2e-4.
    BbConversion c = MakeBbConversion(prefs, 525, 0.5f);
    double bb = 0;
    ASSERT_TRUE(c.apply(1e-3, bb));
    EXPECT_NEAR(bb, (1e-3 - 1e-4) * 1.1 * 6.2832 + 2e-4, 1e-9);
    // At 650 nm w = (525 / 650)^4.32 = 0.3972...; agrees with the shared BetaToBb.
    c = MakeBbConversion(prefs, 650, 0.5f);
    ASSERT_TRUE(c.apply(1e-3, bb));
    EXPECT_EQ(static_cast<float>(bb), BetaToBb(prefs, 1e-3, 650, 0.5f));
    // Calibration chi: below 3 times 6.2832, from 3 on as it is; no wavelength, no pure water.
    prefs.useCalFileChi = true;
    c = MakeBbConversion(prefs, 0, 0.5f);
    EXPECT_DOUBLE_EQ(c.X, 0.5 * 6.2832);
    EXPECT_EQ(c.beta0w, 0.0);
    c = MakeBbConversion(prefs, 0, 7.0f);
    EXPECT_DOUBLE_EQ(c.X, 7.0);
    EXPECT_FALSE(c.apply(1e308, bb)); // does not fit a single
}

TEST(MakeCalibrationValues, FromTheCalibrationObject)
{
    CalibrationDataClass cal;
    cal.DeviceType = 0;
    cal.DepthCal = 0.01f;
    cal.DepthOff = 0.5f;
    cal.bCalTemp = 20;
    for (int ch = 0; ch < 8; ++ch) {
        cal.setGain(ch, 1, 2.0);
        cal.setRNominal(ch, 1000);
        cal.setMu(ch, 1, 1e-5);
        cal.setBTempCoeff(ch, 0.01);
        cal.setLambda(ch, 525);
        cal.setBeta2bb(ch, 1.0);
        cal.setSigma(ch, 0, 1.0);
    }
    BbPrefsType prefs;
    prefs.chi = 1.0f;
    prefs.lambda0 = 525;
    prefs.gammaLambda = 4.32f;
    SigmaParamsType sigma;
    const CalibrationValues v = MakeCalibrationValues(cal, sigma, prefs);
    EXPECT_EQ(v.DeviceType, 0);
    EXPECT_EQ(v.scatter[3].lambda, 525);
    EXPECT_DOUBLE_EQ(v.scatter[3].toBb.X, 6.2832);
    // Pure water bb at 525 nm, fresh: 0.000112 * 8.03 = 0.00089936
    EXPECT_NEAR(v.scatter[3].pureBbFresh, 0.00089936, 1e-9);

    // A "*D" record through the whole chain: Norm 0x834 = 2100 at gain code 1, 20 C (0x96).
    // betaU = 1e-5 * 2100 / (2 * 1000) / ((20 - 20) * 0.01 + 1) = 1.05e-5 when Mu is kept as set.
    CalibratedSample r;
    ASSERT_TRUE(DecodeAndCalibrate(dLine(), v, r, 0));
    EXPECT_EQ(r.ChannelValid[0], kTrue);
    EXPECT_NEAR(r.betaUncorr[0], cal.Mu(0, 0) * 2100 / (2.0 * 1000), 1e-15);
    EXPECT_NEAR(r.Depth, 9.5, 1e-6); // 0.01 * 1000 - 0.5
    EXPECT_NEAR(r.SampleTime, 25570.0, 1e-9); // 0x15180 = 86400 s
}

TEST(CalibrationReuse, FailedRecordDoesNotRepeatThePreviousOne)
{
    CalibrationValues v;
    v.DeviceType = 0;
    for (ScatterChannelValues& c : v.scatter) {
        c.gain = {0, 2, 2, 2, 2, 2};
        c.RNominal = 1000;
        c.Mu = 1e-5;
        c.toBb.X = 6.2832;
        c.Sigma = {1, 0, 0};
        c.bbTilde = 0.02;
    }
    CalibratedSample last;
    ASSERT_TRUE(DecodeAndCalibrate(dLine(), v, last, 0));
    ASSERT_EQ(last.ChannelValid[0], kTrue);
    // No gain factor for the record's gain code: no reading, and nothing of the previous record.
    v.scatter[0].gain[1] = 0;
    ASSERT_TRUE(DecodeAndCalibrate(dLine(), v, last, 0));
    EXPECT_EQ(last.ChannelValid[0], kFalse);
    EXPECT_EQ(last.bb[0], 0.0);
    EXPECT_EQ(last.beta[0], 0.0);
    EXPECT_EQ(last.betaUncorr[0], 0.0);
    // A reference equal to its offset leaves nothing to compute: the marker.
    v.scatter[0].gain[1] = 2;
    RawSample s;
    ASSERT_TRUE(DecodeDataPacket(dLine(), 0, s));
    s.Norm[0] = 0;
    s.Sig[0] = 5000;
    s.Ref[0] = s.RefOff[0] = 300;
    ASSERT_TRUE(ApplyCalibration(s, v, last));
    EXPECT_EQ(last.ChannelValid[0], kFalse);
    EXPECT_EQ(last.bb[0], kNoValue);
    EXPECT_EQ(last.beta[0], kNoValue);
    // Gain code 0 on the next record: zeros, not the earlier values.
    ASSERT_TRUE(DecodeAndCalibrate(dLine("01111111"), v, last, 0));
    EXPECT_EQ(last.bb[0], 0.0);
    EXPECT_EQ(last.SigmaFactor[0], 0.0);
}

TEST(Visibility, Distance)
{
    VizorPrefsType prefs;
    prefs.CThreshold = 0.02f;
    prefs.X = 2.7f;
    // ln(2.7) / 0.5 = 1.9865 m
    EXPECT_NEAR(VisibilityDistance(0.5, prefs), 1.9865, 5e-5);
    EXPECT_EQ(VisibilityDistance(0, prefs), kNoValue);
    EXPECT_EQ(VisibilityDistance(-1, prefs), kNoValue);
    EXPECT_EQ(VisibilityDistance(kNoValue, prefs), kNoValue);
    EXPECT_EQ(VisibilityDistance(std::nan(""), prefs), kNoValue);
    prefs.CThreshold = 1;
    EXPECT_EQ(VisibilityDistance(0.5, prefs), kNoValue);
    prefs.CThreshold = 0.02f;
    prefs.X = 0;
    EXPECT_EQ(VisibilityDistance(0.5, prefs), kNoValue);
}

TEST(RouteInstrumentLine, QueuesStampsAndCounts)
{
    WindowRecord rec;
    StringQueue term, data;
    term.SetMaxSize(1000);
    data.SetMaxSize(1000);
    rec.Downloading = -1;
    for (int i = 0; i < 100; ++i) {
        rec.ReplyText = "pending";
        EXPECT_TRUE(RouteInstrumentLine(rec, QString::fromLatin1(dLine().c_str()), term, data, 5.0));
        EXPECT_TRUE(rec.ReplyText.isEmpty());
    }
    EXPECT_EQ(rec.RecordsReceived, 100);
    EXPECT_EQ(data.size(), 100);
    EXPECT_EQ(term.size(), 100);
    EXPECT_EQ(rec.LastDataTime, 0.0); // "*D" lines do not stamp

    // "*V": queued, stamped and counted like every data line of a cast.
    const std::string v = withChecksum("*V00000001" + repeat(std::string(16, '0') + "00", 8) + std::string(20, '0'));
    ASSERT_EQ(v.size(), 176u);
    EXPECT_TRUE(RouteInstrumentLine(rec, QString::fromLatin1(v.c_str()), term, data, 6.0));
    EXPECT_EQ(rec.RecordsReceived, 101);
    EXPECT_EQ(rec.LastDataTime, 6.0);
    EXPECT_EQ(data.size(), 101);

    // "*H": housekeeping decoded, stamped, not queued as data.
    const std::string h = withChecksum("*H00000002" + repeat(std::string(14, '0'), 8) + "01" + "02" + "03" + "0004");
    EXPECT_TRUE(RouteInstrumentLine(rec, QString::fromLatin1(h.c_str()), term, data, 7.0));
    EXPECT_EQ(rec.HousekeepingSample.Seconds, 2.0);
    EXPECT_EQ(rec.HousekeepingSample.Hk4, 4.0f);
    EXPECT_EQ(rec.LastDataTime, 7.0);
    EXPECT_EQ(data.size(), 101);

    // "*I": only stamps.
    const std::string i = withChecksum("*I" + std::string(18, '0'));
    EXPECT_TRUE(RouteInstrumentLine(rec, QString::fromLatin1(i.c_str()), term, data, 8.0));
    EXPECT_EQ(rec.LastDataTime, 8.0);
    EXPECT_EQ(data.size(), 101);

    // Text, type 10 and type 12 go to the terminal only and keep the reply.
    rec.ReplyText = "reply";
    for (const std::string& line : {std::string("Sampling"), "1" + repeat(",1", 6), "1" + repeat(",1", 54)}) {
        EXPECT_FALSE(RouteInstrumentLine(rec, QString::fromLatin1(line.c_str()), term, data, 9.0));
    }
    EXPECT_EQ(rec.ReplyText, QStringLiteral("reply"));
    EXPECT_EQ(rec.LastDataTime, 8.0);
    EXPECT_EQ(data.size(), 101);
    EXPECT_EQ(term.size(), 106);

    // Harrier-2 and 12-comma lines are stamped and counted.
    EXPECT_TRUE(RouteInstrumentLine(rec, QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12"), term, data, 10.0));
    EXPECT_EQ(rec.LastDataTime, 10.0);
    EXPECT_EQ(rec.RecordsReceived, 102);

    // The sensors' 54-field decimal line counts as well.
    EXPECT_TRUE(RouteInstrumentLine(rec, QString::fromLatin1(("1" + repeat(",1", 53)).c_str()), term, data, 11.0));
    EXPECT_EQ(rec.RecordsReceived, 103);
}

TEST(WindowRecordFields, FreshRecord)
{
    WindowRecord rec;
    EXPECT_EQ(rec.InstType, 7);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.ReplyLines.size(), 201u); // reply lines 0 to 200
    EXPECT_EQ(rec.LogFiles.size(), 2u);
    EXPECT_EQ(rec.LogFiles[1].FileNumber, 0);
    EXPECT_FALSE(rec.Cal);
    EXPECT_EQ(rec.Dump.DumpState, 0);
    EXPECT_EQ(rec.SampleParams.DataFormatHex, 0);
}
