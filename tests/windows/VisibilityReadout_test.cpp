// A Merlin's record on a chart that shows the visibility view: the distance in series 1, the
// backscattering in series 3, the channel rows unchanged.
#include "windows/VisibilityReadout.h"

#include "acquisition/SampleRecords.h"
#include "foundation/InstrumentTypes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

// Fills calibrated samples by hand, has ComputeRecordReadout turn them into plotted points, then
// passes the same readout to ShowVisibilityInReadout, which changes it in place. The points are
// found by group and series through pointAt, so their order in the array does not matter. A copy
// or count taken between the two calls shows what the second one must leave alone.
struct Placed {
    bool found = false;
    double value = 0;
    bool track = false;
};

// Searches only the first pointCount entries. If two points shared a group and series the later
// one would win, and without a match found stays false and the value 0, which is why found is
// asserted before a value is trusted.
Placed pointAt(const RecordReadout& r, int group, int series)
{
    Placed p;
    for (int i = 0; i < r.pointCount; ++i) {
        const RecordReadout::Point& pt = r.points[static_cast<size_t>(i)];
        if (pt.group == group && pt.series == series)
            p = {true, pt.value, pt.track};
    }
    return p;
}

TEST(VisibilityReadout, AMerlinRecordPlotsItsDistanceAndKeepsItsBackscattering)
{
    const VizorPrefsType prefs{0.02f, 0.2f, false, 2.7f};
    struct Case {
        const char* what;
        bool valid;    // the attenuation channel holds a value
        float k;       // the attenuation (/m)
        bool noSigma;
        double distance; // kNoValue: none
    };
    // The distance is ln(X) / K: ln 2.7 is about 0.99325, and over 0.5 /m that gives 1.9865. The
    // expected value widens 2.7f rather than using the double 2.7, because the two differ by more
    // than the 1e-12 tolerance allows.
    const Case cases[] = {
        {"0.5 /m", true, 0.5f, false, std::log(double(2.7f)) / 0.5},
        {"0.5 /m without the sigma correction", true, 0.5f, true, std::log(double(2.7f)) / 0.5},
        {"no attenuation", true, 0.0f, false, kNoValue},
        {"a negative attenuation", true, -0.1f, false, kNoValue},
        {"the channel gave nothing", false, 0.5f, false, kNoValue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CalibratedSample s{};
        s.bb[0] = 0.004;
        s.bbUncorr[0] = 0.003;
        s.K = k.k;
        s.aCorrected = 0.2f;
        s.ChannelValid[0] = k.valid ? -1 : 0;
        RawSample raw{};
        RecordReadout r;
        ComputeRecordReadout(s, raw, TypeMerlin, 2, k.noSigma, r);
        const RecordReadout before = r;
        ShowVisibilityInReadout(r, 2, prefs);

        const double shown = k.noSigma ? s.bbUncorr[0] : s.bb[0];
        const Placed first = pointAt(r, 1, 1);
        ASSERT_TRUE(first.found);
        EXPECT_NEAR(first.value, k.distance, 1e-12);
        if (k.distance != kNoValue) {
            EXPECT_NEAR(first.value, 1.9865, 5e-5); // X 2.7 and 0.5 /m
        }
        EXPECT_TRUE(first.track); // the distances set the left axis's range
        const Placed third = pointAt(r, 1, 3);
        ASSERT_TRUE(third.found);
        EXPECT_EQ(third.value, shown);
        EXPECT_FALSE(third.track);
        EXPECT_EQ(pointAt(r, 1, 2).value, pointAt(before, 1, 2).value);
        // The distance takes over series 1 and the backscattering moves to series 3, so the
        // readout grows by exactly one point, even when the distance is kNoValue.
        EXPECT_EQ(r.pointCount, before.pointCount + 1);
        EXPECT_EQ(r.values, before.values);
        EXPECT_EQ(r.rowState, before.rowState);
    }
}

TEST(VisibilityReadout, TheNormalisedSignalIsLeftAsItIs)
{
    CalibratedSample s{};
    // This attenuation would give a distance in view 2, so an untouched 1.5 in series 1 shows that
    // the view number decides.
    s.K = 0.5f;
    s.ChannelValid[0] = -1;
    RawSample raw{};
    raw.SigF[0] = 1.5f;
    RecordReadout r;
    ComputeRecordReadout(s, raw, TypeMerlin, 6, false, r);
    const int count = r.pointCount;
    ShowVisibilityInReadout(r, 6, VizorPrefsType{0.02f, 0.2f, false, 2.7f});
    EXPECT_EQ(r.pointCount, count);
    EXPECT_EQ(pointAt(r, 1, 1).value, 1.5);
}

} // namespace
