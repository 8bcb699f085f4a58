#include "plotting/ChartProcedures.h"
#include "plotting/LiveChartFeed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

// A time-mode window chart of `series` channels in group 1 (plus the depth series last) and
// optionally a group 2, cleared.
ChartModel liveChart(int series1, int series2 = 0)
{
    ChartModel c;
    c.setSeriesCount(1, series1);
    c.setSeriesCount(2, series2);
    c.plot.XDataType = PlotElapsedTime;
    c.plot.TimeMin = 0;
    c.plot.TimeMax = 100;
    ClearChart(c);
    return c;
}

// One tick that plots `records` records numbered from `first`: X = record number (minutes),
// series 1 = record number, series 2 = 1000 + record number.
int tick(ChartModel& c, int first, int queued, int maxPoints)
{
    LiveChartFeed feed(c);
    feed.resetTrackers();
    const int n = feed.recordsThisTick(queued);
    feed.restartIfNew();
    for (int i = 0; i < n; ++i) {
        const int r = first + i;
        feed.beginPoint(maxPoints);
        feed.setAbscissa(0.0, r, 0);
        feed.plot(1, 1, r);
        feed.plot(1, 2, 1000.0 + r);
        feed.endPoint();
    }
    feed.closeTick(0);
    return n;
}

TEST(LiveChartFeed, RecordsPerTickFollowTheAllocationWithAFloorOfOne)
{
    struct Case { int allocation, queued, taken; };
    const Case cases[] = {
        {1000, 500, 200},   // a restarted chart: a fifth of 1000
        {1000, 150, 150},   // fewer queued than the limit
        {1000, 0, 0},       // nothing waits
        {2000, 999, 400},
        {50000, 20000, 10000},
        {12, 9, 2},         // 12 / 5 = 2.4
        {13, 9, 3},         // 13 / 5 = 2.6
        {3, 9, 1},          // 0.6 rounds to 1
        {2, 9, 1},          // 0.4 would take nothing: at least one record a tick
        {0, 9, 1},          // a chart never cleared still lets records through
    };
    for (const Case& c : cases) {
        ChartModel m;
        m.setSeriesCount(1, 1);
        m.setAllocation(1, c.allocation);
        EXPECT_EQ(LiveChartFeed(m).recordsThisTick(c.queued), c.taken) << c.allocation << " " << c.queued;
    }
}

TEST(LiveChartFeed, RestartEmptiesWhatIsShown)
{
    ChartModel c = liveChart(3, 3);
    c.setLastShown(1, 1);
    c.setLastShown(2, 1);
    LiveChartFeed feed(c);
    EXPECT_EQ(c.plot.StartTime, -1);
    EXPECT_TRUE(feed.restartIfNew());
    EXPECT_EQ(c.plot.StartTime, 0);
    EXPECT_EQ(c.lastShown(1), 0);
    EXPECT_EQ(c.lastShown(2), 0);
    c.plot.PointIndex = 2;
    c.setLastShown(1, 1);
    EXPECT_FALSE(feed.restartIfNew());
    EXPECT_EQ(c.lastShown(1), 1);
}

TEST(LiveChartFeed, TicksFillTheChartAndTrimAtTheLimit)
{
    // Limit 1000: five ticks of 200 fill the cleared chart, the sixth trims 200 and goes on.
    ChartModel c = liveChart(3);
    int record = 1;
    for (int t = 0; t < 5; ++t)
        record += tick(c, record, 500, 1000);
    EXPECT_EQ(record, 1001);
    EXPECT_EQ(c.lastShown(1), 1000);
    EXPECT_EQ(c.plot.PointIndex, 1001);
    EXPECT_EQ(c.plot.StartTime, 0);  // restart seen once; the pipeline sets the first time
    record += tick(c, record, 500, 1000);
    EXPECT_EQ(record, 1201);
    EXPECT_EQ(c.allocation(1), 1000);
    EXPECT_EQ(c.lastShown(1), 1000);
    EXPECT_EQ(c.plot.PointIndex, 1001);
    EXPECT_EQ(c.y(1, 1, 1), 201);      // the oldest 200 are gone
    EXPECT_EQ(c.x(1, 800), 1000);
    EXPECT_EQ(c.y(1, 2, 801), 2001);   // record 1001 at the first freed point
    EXPECT_EQ(c.y(1, 1, 1000), 1200);
    EXPECT_FALSE(c.batch());
}

TEST(LiveChartFeed, AllocationGrowsInThousandsBelowTheLimit)
{
    ChartModel c = liveChart(2);
    int record = 1;
    for (int t = 0; t < 6; ++t)
        record += tick(c, record, 10000, 50000);
    // 1000 points fill the first allocation; the sixth tick's first record grows it to 2000.
    EXPECT_EQ(c.allocation(1), 2000);
    EXPECT_EQ(c.lastShown(1), 1200);
    EXPECT_EQ(c.plot.PointIndex, 1201);
    EXPECT_EQ(c.y(1, 1, 1), 1);
    EXPECT_EQ(c.y(1, 1, 1200), 1200);
}

TEST(LiveChartFeed, AbscissaByPlotMode)
{
    struct Case {
        int32_t xType;
        bool depthMode, vizor, group2;
        double x;           // X of the point (group 1)
        double curve;       // the value in the depth series' place
    };
    // depth 12.5 m, elapsed 3.25 min, calibration distance 25 cm
    const Case cases[] = {
        {PlotElapsedTime, false, false, false, 3.25, 12.5},
        {PlotElapsedTime, false, false, true, 3.25, 12.5},
        {PlotDepthMetres, true, false, false, 12.5, 3.25},
        {PlotDepthMetres, true, false, true, 12.5, 3.25},
        {PlotElapsedTime, false, true, false, 12.5, 3.25},  // visibility view plots on depth
        {PlotDistance, false, false, true, 25, NAN},
        {PlotDistance, true, false, false, 25, NAN},
    };
    for (const Case& k : cases) {
        ChartModel c = liveChart(4, k.group2 ? 3 : 0);
        c.plot.XDataType = k.xType;
        c.plot.depthMode = k.depthMode;
        c.plot.vizorView = k.vizor;
        LiveChartFeed feed(c);
        feed.resetTrackers();
        feed.restartIfNew();
        feed.beginPoint(50000);
        feed.setAbscissa(12.5, 3.25, 25);
        EXPECT_EQ(c.x(1, 1), k.x);
        const double curve = k.group2 ? c.y(2, 1, 1) : c.y(1, 4, 1);
        if (std::isnan(k.curve))
            EXPECT_TRUE(std::isnan(curve));
        else
            EXPECT_EQ(curve, k.curve);
        if (k.group2) {
            EXPECT_EQ(c.x(2, 1), k.x);
        }
    }
}

// Axis widening at the close of a tick, as a table. Each case sets one axis's range and step,
// the operator's flag, and the tick's value (the last X, or the one tracked Y / Y2 value).
TEST(LiveChartFeed, AxesWidenByWholeStepsWhereAllowed)
{
    enum Which { TimeX, DepthX, YAxis, Y2Axis };
    struct Case {
        Which which;
        double min, max, step;
        bool autoFlag;
        double value;
        double minAfter, maxAfter;
    };
    const Case cases[] = {
        {TimeX, 0, 100, 10, true, 100.0, 0, 110},    // on the maximum: one step more
        {TimeX, 0, 100, 10, true, 99.9, 0, 100},
        {TimeX, 0, 100, 10, true, 123.4, 0, 130},
        {TimeX, 0, 100, 10, false, 123.4, 0, 100},   // AutoTimeMax off
        {TimeX, 20, 100, 10, true, 12.0, 10, 100},   // below the minimum
        {DepthX, 0, 50, 5, true, 51.0, 0, 55},
        {YAxis, 0, 0.01, 0.01, true, -0.013, -0.02, 0.01},
        {YAxis, 0, 0.01, 0.01, true, 0.0, 0, 0.01},  // on the minimum: nothing
        {YAxis, 0, 0.01, 0.002, true, 0.0123, 0, 0.014},
        {YAxis, 0, 0.01, 0.01, false, 5.0, 0, 0.01}, // AutoDataMax off: stays
        {YAxis, 0, 0.01, 0.01, true, 1E+308, 0, 0.01},  // a failed value never widens
        {YAxis, 0, 0.01, 0.0, true, 5.0, 0, 0.01},   // step 0: cannot rescale
        {Y2Axis, 0, 0.1, 0.05, true, 0.31, 0, 0.35},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.which) << " " << k.value);
        ChartModel c = liveChart(2, 2);
        c.plot.depthMode = k.which == DepthX;
        c.plot.AutoTimeMin = c.plot.AutoTimeMax = k.which == TimeX && k.autoFlag;
        c.plot.AutoDepthMin = c.plot.AutoDepthMax = k.which == DepthX && k.autoFlag;
        c.plot.AutoDataMin = c.plot.AutoDataMax = k.which == YAxis && k.autoFlag;
        c.plot.AutoDataMin2 = c.plot.AutoDataMax2 = k.which == Y2Axis && k.autoFlag;
        const ChartAxisId id = k.which == YAxis ? ChartAxisId::Y : k.which == Y2Axis ? ChartAxisId::Y2 : ChartAxisId::X;
        SetAxisRange(c, id, k.min, k.max);
        c.setAxisStep(id, k.step);
        if (id != ChartAxisId::X)
            SetAxisRange(c, ChartAxisId::X, 0, 1000);
        LiveChartFeed feed(c);
        feed.resetTrackers();
        feed.restartIfNew();
        feed.beginPoint(50000);
        if (id == ChartAxisId::X)
            feed.setAbscissa(k.value, k.value, 0);
        else
            feed.setAbscissa(0, 1, 0);
        feed.plot(id == ChartAxisId::Y2 ? 2 : 1, 2, id == ChartAxisId::X ? 0.005 : k.value);
        feed.endPoint();
        feed.closeTick(0);
        EXPECT_NEAR(c.axisMin(id), k.minAfter, 1e-12);
        EXPECT_NEAR(c.axisMax(id), k.maxAfter, 1e-12);
        EXPECT_FALSE(c.batch());
    }
}

TEST(LiveChartFeed, DistanceModeWidensXToTheCalibrationDistance)
{
    struct Case { double max, calRange, maxAfter; };
    const Case cases[] = {{20, 25, 30}, {30, 25, 30}, {25, 25, 30}};
    for (const Case& k : cases) {
        ChartModel c = liveChart(1);
        c.plot.XDataType = PlotDistance;
        // No automatic-range flag plays a part in distance mode.
        SetAxisRange(c, ChartAxisId::X, 0, k.max);
        c.setAxisStep(ChartAxisId::X, 5);
        LiveChartFeed feed(c);
        feed.resetTrackers();
        feed.closeTick(k.calRange);
        EXPECT_EQ(c.axisMax(ChartAxisId::X), k.maxAfter) << k.max;
    }
}

TEST(LiveChartFeed, HiddenSeriesAndFailedValuesDoNotMoveTheTrackers)
{
    ChartModel c = liveChart(3);
    c.setDisplayState(1, 3, kSeriesHidden);
    LiveChartFeed feed(c);
    feed.resetTrackers();
    feed.restartIfNew();
    feed.beginPoint(50000);
    feed.plot(1, 1, 0.004);
    feed.plot(1, 2, 1E+308);   // the calibration's failure marker
    feed.plot(1, 3, 9.0);      // hidden: gets its point, moves nothing
    feed.put(1, 1, 0.004);
    EXPECT_EQ(feed.yMax(), 0.004);
    EXPECT_EQ(feed.yMin(), 0.004);
    EXPECT_EQ(feed.y2Max(), -1E+300);
    EXPECT_TRUE(std::isnan(c.y(1, 2, 1)));
    EXPECT_EQ(c.y(1, 3, 1), 9.0);
}

TEST(LiveChartFeed, AFailedValueIsAGapAndLeavesTheAxesAlone)
{
    // A run where one record's channel 1 failed to calibrate: that point is a gap in series 1,
    // the other series keep their point, and Y stays where the good values put it.
    ChartModel c = liveChart(2);
    c.plot.AutoDataMax = c.plot.AutoDataMin = true;
    SetAxisRange(c, ChartAxisId::Y, 0, 0.01);
    c.setAxisStep(ChartAxisId::Y, 0.002);
    LiveChartFeed feed(c);
    feed.resetTrackers();
    feed.restartIfNew();
    const double ch1[] = {0.003, 1E+308, 0.0125, -1E+308};
    for (int i = 0; i < 4; ++i) {
        feed.beginPoint(50000);
        feed.setAbscissa(0, i, 0);
        feed.plot(1, 1, ch1[i]);
        feed.plot(1, 2, 0.005);
        feed.endPoint();
    }
    feed.closeTick(0);
    EXPECT_EQ(c.lastShown(1), 4);
    EXPECT_TRUE(std::isnan(c.y(1, 1, 2)));
    EXPECT_TRUE(std::isnan(c.y(1, 1, 4)));
    EXPECT_EQ(c.y(1, 2, 2), 0.005);
    EXPECT_NEAR(c.axisMax(ChartAxisId::Y), 0.014, 1e-12);
    EXPECT_EQ(c.axisMin(ChartAxisId::Y), 0);
}

TEST(LiveChartFeed, APointLeftOutOfASeriesIsAGapNotAnOldValue)
{
    // A restart without clearing leaves earlier points in the chart; a record that writes no
    // value for series 2 must not show the earlier record's value there (series 3, the last,
    // takes the depth).
    ChartModel c = liveChart(3);
    tick(c, 1, 10, 50000);
    InitializePlotInfo(c);
    LiveChartFeed feed(c);
    feed.resetTrackers();
    feed.restartIfNew();
    feed.beginPoint(50000);
    feed.setAbscissa(0, 1, 0);
    feed.plot(1, 1, 0.5);
    feed.endPoint();
    feed.closeTick(0);
    EXPECT_EQ(c.y(1, 1, 1), 0.5);
    EXPECT_TRUE(std::isnan(c.y(1, 2, 1)));
}

TEST(LiveChartFeed, ATickWithoutPointsLeavesXAlone)
{
    ChartModel c = liveChart(1);
    c.plot.AutoTimeMin = c.plot.AutoTimeMax = true;
    SetAxisRange(c, ChartAxisId::X, 20, 100);
    c.setAxisStep(ChartAxisId::X, 10);
    LiveChartFeed feed(c);
    feed.resetTrackers();
    feed.closeTick(0);
    EXPECT_EQ(c.axisMin(ChartAxisId::X), 20);
    EXPECT_EQ(c.plot.TimeMin, 20);  // the range memory still follows the chart
    EXPECT_EQ(c.plot.TimeMax, 100);
}

} // namespace
} // namespace qm
