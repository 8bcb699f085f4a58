#include "plotting/PlotModes.h"

#include "plotting/ChartProcedures.h"
#include "plotting/ChartZoom.h"
#include "plotting/LiveChartFeed.h"
#include "PlotModeTestWindow.h"
#include "ChartValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qm {
namespace {

using test::PlotModeTestWindow;

using test::kX;
using test::kY;
using test::kY2;
using test::values;
using test::sameValues;
const double kFeet = 39.37 / 12.0;

// A window of the given type with its series laid out as the chart set-up does: a combined
// instrument has series in group 2 (series 1 of it holds the depth curve), the others keep the
// depth curve in the last series of group 1.
void layOut(PlotModeTestWindow& w, bool depthMode, bool vizor = false)
{
    ChartModel& c = w.chart();
    const bool combined = IsRaptor(w.instrumentType());
    c.setSeriesCount(1, combined ? 3 : 5);
    c.setSeriesCount(2, combined ? 3 : 0);
    c.plot.depthMode = depthMode;
    c.plot.vizorView = vizor;
    c.plot.vizorOffered = vizor;
    c.plot.XDataType = depthMode ? PlotDepthMetres : PlotElapsedTime;
    ClearChart(c);
}

// Depth and time of record r; record 7 has no depth, record 5 no value in series 1.
double depthOf(int r) { return r == 7 ? 1E+308 : 0.37 * r + 1.0 / 3.0; }
double elapsedOf(int r) { return r / 7.0; }

// `records` records plotted by the live feed in the window's current mode.
void feed(ChartModel& c, int records)
{
    LiveChartFeed feed(c);
    feed.resetTrackers();
    feed.restartIfNew();
    const int depthSeries1 = c.hasSeries(2) ? 0 : c.seriesCount(1);
    for (int r = 1; r <= records; ++r) {
        feed.beginPoint(50000);
        feed.setAbscissa(depthOf(r), elapsedOf(r), 0);
        for (int g = 1; g <= 2; ++g)
            for (int s = 1; s <= c.seriesCount(g); ++s) {
                if ((g == 1 && s == depthSeries1) || (g == 2 && s == 1))
                    continue;
                feed.plot(g, s, (g == 1 && s == 1 && r == 5) ? 1E+308 : 100.0 * g + s + r / 3.0);
            }
        feed.endPoint();
    }
    feed.closeTick(0);
}

// The visibility view shows series 3 of group 1 where series 1 was.
void swapVizorSeries(ChartModel& c)
{
    for (int p = 1; p <= c.allocation(1); ++p) {
        const double a = c.y(1, 1, p);
        c.setY(1, 1, p, c.y(1, 3, p));
        c.setY(1, 3, p, a);
    }
}

// A window of `type` fed `records` records in the given mode, for comparison.
std::vector<double> fedIn(InstrumentType type, bool depthMode, bool vizor, int records)
{
    PlotModeTestWindow w(type);
    layOut(w, depthMode, vizor);
    feed(w.chart(), records);
    if (vizor)
        swapVizorSeries(w.chart());
    return values(w.chart());
}

// Both paths of the exchange (through series 1 of group 2, through the last series of group 1):
// a chart plotted against time and switched to depth holds exactly what one plotted against
// depth from the start holds, and back again; nothing is converted on the way.
TEST(PlotModes, SwitchesExchangeDepthAndTimeExactly)
{
    struct Case { InstrumentType type; const char* path; };
    const Case cases[] = {
        {TypeRaptor, "series 1 of group 2"},
        {TypeMerlin, "series 1 of group 2"},
        {TypeBrillon6, "last series of group 1"},
        {TypeHarrier2, "last series of group 1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << ", " << k.path);
        PlotModeTestWindow w(k.type);
        layOut(w, false);
        feed(w.chart(), 40);
        const std::vector<double> asTime = values(w.chart());
        const std::vector<double> asDepth = fedIn(k.type, true, false, 40);
        ASSERT_FALSE(sameValues(asTime, asDepth));

        VsDepthCommand(w);
        EXPECT_TRUE(sameValues(values(w.chart()), asDepth));
        VsTimeCommand(w);
        EXPECT_TRUE(sameValues(values(w.chart()), asTime));
        VsDepthCommand(w);
        EXPECT_TRUE(sameValues(values(w.chart()), asDepth));
    }
}

TEST(PlotModes, ChoosingTheCheckedModeChangesNothing)
{
    for (bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "depth" : "time");
        PlotModeTestWindow w(TypeRaptor);
        w.setCalLoaded(true);
        layOut(w, depth);
        feed(w.chart(), 25);
        ChartModel& c = w.chart();
        SetAxisRange(c, kX, 3, 7);
        c.setAxisTitle(kX, QStringLiteral("as it was"));
        c.plot.DepthMin = 11;
        c.plot.DepthMax = 12;
        c.plot.TimeMin = 13;
        c.plot.TimeMax = 14;
        c.plot.XDataType = 99;
        const std::vector<double> before = values(c);

        depth ? VsDepthCommand(w) : VsTimeCommand(w);
        EXPECT_TRUE(sameValues(values(c), before));
        EXPECT_EQ(c.axisMin(kX), 3);
        EXPECT_EQ(c.axisMax(kX), 7);
        EXPECT_EQ(c.axis(kX).title, QStringLiteral("as it was"));
        EXPECT_EQ(c.plot.XDataType, 99);
        EXPECT_EQ(c.plot.depthMode, depth);
        EXPECT_TRUE(w.menuChecks.empty());
        EXPECT_TRUE(w.busyCalls.empty());
        EXPECT_FALSE(w.sigmaShown.has_value());
        EXPECT_FALSE(w.vizorButtonShown.has_value());
    }
}

// Each mode shows the X range it had when it was left, including a range a zoom gave it.
TEST(PlotModes, EachModeComesBackWithTheRangeItWasLeftWith)
{
    PlotModeTestWindow w(TypeBrillon6);
    ChartModel& c = w.chart();
    c.plot.TimeMin = 0;
    c.plot.TimeMax = 30;
    c.plot.DepthMin = 5;
    c.plot.DepthMax = 85;
    layOut(w, false);
    feed(c, 20);
    SetAxisRange(c, kX, 0, 30);
    UpdateCurrentPlotInfo(c);

    VsDepthCommand(w);
    EXPECT_EQ(c.axisMin(kX), 5);
    EXPECT_EQ(c.axisMax(kX), 85);
    ZoomChartIn(c);  // 25..65, stored for depth mode
    VsTimeCommand(w);
    EXPECT_EQ(c.axisMin(kX), 0);
    EXPECT_EQ(c.axisMax(kX), 30);
    VsDepthCommand(w);
    EXPECT_EQ(c.axisMin(kX), 25);
    EXPECT_EQ(c.axisMax(kX), 65);
    EXPECT_FALSE(c.axisMinAuto(kX));
    EXPECT_FALSE(c.axisMaxAuto(kX));
}

// What each switch sets, by instrument family: the chart's turn, titles, the right-hand axis, the
// sigma buttons and the menu checks.
TEST(PlotModes, AxesAndControlsByFamily)
{
    enum Sigma { Untouched, Hidden, Shown };
    struct Case {
        InstrumentType type;
        bool calLoaded;
        bool metres;
        const char* yTitle;
        bool y2;  // the combined family's right-hand axis
        Sigma sigma;
    };
    const char* bb = "Backscattering Coefficient (/m)";
    const char* att = "Attenuation Coefficient (/m)";
    const Case cases[] = {
        {TypeBrillon6, false, true, bb, false, Untouched},
        {TypeBrillon2, true, false, bb, false, Shown},
        {TypeMerlin, true, true, bb, true, Shown},
        {TypeOsprey, false, true, bb, true, Untouched},
        {TypeRaptor, true, false, bb, true, Shown},
        {TypeHarrier2, true, true, att, false, Hidden},
        {TypeHarrier2, false, true, att, false, Hidden},
        {TypeUnknown, true, true, bb, false, Shown},
    };
    for (const Case& k : cases) {
        for (bool toDepth : {true, false}) {
            SCOPED_TRACE(testing::Message() << "type " << k.type << " cal " << k.calLoaded << (toDepth ? " to depth" : " to time"));
            PlotModeTestWindow w(k.type);
            w.setCalLoaded(k.calLoaded);
            layOut(w, !toDepth);
            ChartModel& c = w.chart();
            c.plot.DepthInMeters = k.metres;
            c.setAxisTitle(kY2, QStringLiteral("before"));
            c.setAxisTitleOrientation(kY2, 3);
            c.setAxisShown(kY2, !k.y2);
            c.setAxisExtraDisplay(kY2, true);

            toDepth ? VsDepthCommand(w) : VsTimeCommand(w);

            EXPECT_EQ(c.plot.depthMode, toDepth);
            EXPECT_EQ(c.plot.XDataType, toDepth ? 13 : 19);
            EXPECT_EQ(c.axis(kX).reversed, toDepth);
            EXPECT_EQ(c.xAxisVertical(), toDepth);
            EXPECT_EQ(c.axis(kX).titleOrientation, toDepth ? 2 : 1);
            EXPECT_EQ(c.axis(kY).titleOrientation, toDepth ? 1 : 2);
            const char* xTitle = !toDepth ? "Elapsed Time (minutes)" : k.metres ? "Depth (m)" : "Depth (ft)";
            EXPECT_EQ(c.axis(kX).title, QString::fromLatin1(xTitle));
            EXPECT_EQ(c.axis(kY).title, QString::fromLatin1(k.yTitle));
            EXPECT_EQ(c.axis(kY2).shown, k.y2);
            if (k.y2) {
                EXPECT_EQ(c.axis(kY2).title, toDepth ? QStringLiteral("Attenuation Coefficient(/m)")
                                                     : QStringLiteral("Attenuation Coefficient (/m)"));
                EXPECT_EQ(c.axis(kY2).titleOrientation, toDepth ? 1 : 2);
                EXPECT_FALSE(c.axis(kY2).extraDisplay);
            }
            EXPECT_EQ(w.sigmaShown.has_value(), k.sigma != Untouched);
            if (k.sigma != Untouched) {
                EXPECT_EQ(*w.sigmaShown, k.sigma == Shown);
            }
            EXPECT_EQ(w.vizorButtonShown, std::optional<bool>(false));
            ASSERT_EQ(w.menuChecks.size(), 1u);
            EXPECT_EQ(w.menuChecks[0].vsDepth, toDepth);
            EXPECT_EQ(w.menuChecks[0].vsTime, !toDepth);
            EXPECT_FALSE(w.menuChecks[0].vizor);
            // The busy pointer comes on inside the batch and goes off after it.
            ASSERT_EQ(w.busyCalls.size(), 2u);
            EXPECT_TRUE(w.busyCalls[0].busy);
            EXPECT_TRUE(w.busyCalls[0].batchOn);
            EXPECT_FALSE(w.busyCalls[1].busy);
            EXPECT_FALSE(w.busyCalls[1].batchOn);
            EXPECT_FALSE(c.batch());
        }
    }
}

// From the visibility view (which plots against depth, with series 3 of group 1 shown in series
// 1's place) both switches are made: to depth only the visibility exchange goes back, to time
// the depths go back into the depth series as well. The first channel's name loses the view's
// prefix either way.
TEST(PlotModes, VisibilityViewSwitchesBackToEitherMode)
{
    for (InstrumentType type : {TypeBrillon6, TypeRaptor}) {
        for (bool toDepth : {true, false}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (toDepth ? " to depth" : " to time"));
            PlotModeTestWindow w(type);
            layOut(w, false, true);
            feed(w.chart(), 30);
            swapVizorSeries(w.chart());
            ASSERT_TRUE(sameValues(values(w.chart()), fedIn(type, false, true, 30)));
            w.setChannelName(0, QStringLiteral("Visibility view of   532 nm  "));

            toDepth ? VsDepthCommand(w) : VsTimeCommand(w);

            EXPECT_TRUE(sameValues(values(w.chart()), fedIn(type, toDepth, false, 30)));
            EXPECT_EQ(w.channelName(0), QStringLiteral("532 nm"));
            EXPECT_FALSE(w.chart().plot.vizorView);
            EXPECT_EQ(w.chart().plot.depthMode, toDepth);
            ASSERT_EQ(w.menuChecks.size(), 1u);
            EXPECT_EQ(w.menuChecks[0].vsTime, !toDepth);
            EXPECT_FALSE(w.menuChecks[0].vizor);
            EXPECT_EQ(w.vizorButtonShown, std::optional<bool>(false));
        }
    }
}

// A change of depth unit takes the depth mode's stored range and previous view with the points:
// after metres to feet the next depth-mode switch and the previous view show the same stretch of
// water as before, now in feet.
TEST(PlotModes, DepthUnitChangeKeepsTheStoredDepthViews)
{
    for (bool startInDepth : {false, true}) {
        SCOPED_TRACE(startInDepth ? "changed in depth mode" : "changed in time mode");
        PlotModeTestWindow w(TypeBrillon6);
        ChartModel& c = w.chart();
        c.plot.DepthMin = 2;
        c.plot.DepthMax = 9;
        c.plot.TimeMin = 0;
        c.plot.TimeMax = 10;
        layOut(w, startInDepth);
        feed(c, 30);
        SetAxisRange(c, kX, startInDepth ? 2 : 0, startInDepth ? 9 : 10);
        c.plot.LastDepthMin = 3;
        c.plot.LastDepthMax = 6;
        // The deepest record inside each view, in metres.
        const int lastInRange = 23, lastInPrevious = 15;  // 0.37 r + 1/3 <= 9, <= 6

        SetDepthUnits(c, false);
        if (startInDepth)
            VsTimeCommand(w);
        VsDepthCommand(w);
        EXPECT_EQ(c.axis(kX).title, QStringLiteral("Depth (ft)"));
        EXPECT_DOUBLE_EQ(c.axisMin(kX), 2 * kFeet);
        EXPECT_DOUBLE_EQ(c.axisMax(kX), 9 * kFeet);
        EXPECT_LE(c.x(1, lastInRange), c.axisMax(kX));
        EXPECT_GT(c.x(1, lastInRange + 1), c.axisMax(kX));

        PreviousChartView(c);
        EXPECT_DOUBLE_EQ(c.axisMin(kX), 3 * kFeet);
        EXPECT_DOUBLE_EQ(c.axisMax(kX), 6 * kFeet);
        EXPECT_LE(c.x(1, lastInPrevious), c.axisMax(kX));
        EXPECT_GT(c.x(1, lastInPrevious + 1), c.axisMax(kX));
    }
}

} // namespace
} // namespace qm
