#include "plotting/ChartProcedures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

// A chart laid out like a Brillon-6 (11 series, group 2 empty) or a Merlin (3 and 3), cleared.
ChartModel clearedChart(int series1, int series2)
{
    ChartModel c;
    c.setSeriesCount(1, series1);
    c.setSeriesCount(2, series2);
    ClearChart(c);
    return c;
}

// Fills points 1..n of the groups with X = p and Y = 1000 * s + p, all shown.
void fill(ChartModel& c, int n)
{
    for (int g = 1; g <= 2; ++g) {
        if (!c.hasSeries(g))
            continue;
        for (int p = 1; p <= n; ++p) {
            c.setX(g, p, p);
            for (int s = 1; s <= c.seriesCount(g); ++s)
                c.setY(g, s, p, 1000.0 * s + p);
        }
        c.setLastShown(g, n);
    }
}

TEST(ChartProcedures, AxisTitles)
{
    struct Case { int32_t code; const char* title; };
    const Case cases[] = {
        {1, "Backscattering Coefficient (/m)"}, {2, "Backscattering Coefficient (/m)"},
        {5, "Backscattering Coefficient (/m)"}, {6, "Normalized signal"},
        {7, "Attenuation (/m)"}, {12, "Attenuation & Absorption (/m)"}, {13, "Depth (m)"},
        {14, "Depth (feet)"}, {15, "Pressure (PSI)"}, {16, "Distance (cm)"},
        {17, "Angle (degrees)"}, {18, "Wavelength (nm)"}, {19, "Elapsed Time (minutes)"},
        {20, "Temperature (C)"}, {0, "Unknown data type"}, {3, "Unknown data type"},
        {4, "Unknown data type"}, {8, "Unknown data type"}, {11, "Unknown data type"},
        {21, "Unknown data type"}, {-1, "Unknown data type"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AxisTitleForType(c.code), QString::fromUtf8(c.title)) << c.code;
}

TEST(ChartProcedures, FindChartSeriesTakesTheLowestMatchOfGroupOne)
{
    ChartModel c;
    c.setSeriesCount(1, 11);
    auto& row = c.plot.ChartContents[0];
    row = {0, 1, 1, 1, 1, 1, 1, 5, 5, 13, 19, 20, 13, 0, 0, 0};
    EXPECT_EQ(FindChartSeries(c, 13), 9);
    EXPECT_EQ(FindChartSeries(c, 1), 1);
    EXPECT_EQ(FindChartSeries(c, 7), 0);
    c.setSeriesCount(1, 0);
    EXPECT_EQ(FindChartSeries(c, 13), 0);
}

TEST(ChartProcedures, ClearChartEmptiesWithRoomForAThousand)
{
    for (bool withGroup2 : {false, true}) {
        ChartModel c;
        c.setSeriesCount(1, 3);
        c.setSeriesCount(2, withGroup2 ? 3 : 0);
        c.setAllocation(1, 5000);
        c.setAllocation(2, 77);
        fill(c, 40);
        c.plot.PointIndex = 41;
        c.plot.StartTime = 45000.5;
        c.plot.TimeMin = 2;
        c.plot.TimeMax = 60;
        c.setBatch(false);
        ClearChart(c);
        EXPECT_EQ(c.allocation(1), 1000);
        EXPECT_EQ(c.lastShown(1), 1);
        EXPECT_TRUE(std::isnan(c.y(1, 2, 1)));
        EXPECT_TRUE(std::isnan(c.x(1, 40)));
        // Group 2 without series is left as it was.
        EXPECT_EQ(c.allocation(2), withGroup2 ? 1000 : 77);
        EXPECT_EQ(c.plot.PointIndex, 1);
        EXPECT_EQ(c.plot.StartTime, -1);
        EXPECT_EQ(c.axisMin(ChartAxisId::X), 2);
        EXPECT_EQ(c.axisMax(ChartAxisId::X), 60);
        EXPECT_FALSE(c.batch());
        EXPECT_EQ(c.seriesCount(1), 3);
    }
    ChartModel c = clearedChart(1, 0);
    c.setBatch(true);
    ClearChart(c);
    EXPECT_TRUE(c.batch());  // the batch flag comes back as it was
}

TEST(ChartProcedures, InitializeAndUpdatePlotInfoKeepEachModesRange)
{
    ChartModel c = clearedChart(2, 0);
    SetAxisRange(c, ChartAxisId::Y, -1, 3);
    SetAxisRange(c, ChartAxisId::Y2, 0, 0.1);
    c.plot.depthMode = true;
    c.plot.DepthMin = 5;
    c.plot.DepthMax = 50;
    c.plot.TimeMin = 0;
    c.plot.TimeMax = 100;
    InitializePlotInfo(c);
    EXPECT_EQ(c.plot.LastDataMin, -1);
    EXPECT_EQ(c.plot.LastDataMax, 3);
    EXPECT_EQ(c.plot.LastDataMax2, 0.1);
    EXPECT_EQ(c.axisMin(ChartAxisId::X), 5);
    EXPECT_EQ(c.axisMax(ChartAxisId::X), 50);
    SetAxisRange(c, ChartAxisId::X, 7, 70);
    UpdateCurrentPlotInfo(c);
    EXPECT_EQ(c.plot.DepthMin, 7);
    EXPECT_EQ(c.plot.DepthMax, 70);
    EXPECT_EQ(c.plot.TimeMax, 100);  // the other mode's memory stays
}

TEST(ChartProcedures, SetPlotAxesByMode)
{
    ChartModel c;
    SetPlotAxes(c, 1, 0, 19);
    EXPECT_EQ(c.plot.Y1DataType, 1);
    EXPECT_EQ(c.plot.XDataType, 19);
    EXPECT_EQ(c.axis(ChartAxisId::Y).title, QStringLiteral("Backscattering Coefficient (/m)"));
    EXPECT_EQ(c.axis(ChartAxisId::Y2).title, QStringLiteral("Unknown data type"));
    EXPECT_FALSE(c.axis(ChartAxisId::Y2).shown);
    EXPECT_FALSE(c.xAxisVertical());
    EXPECT_FALSE(c.axis(ChartAxisId::X).reversed);
    EXPECT_EQ(c.axis(ChartAxisId::X).titleOrientation, 1);
    EXPECT_EQ(c.axis(ChartAxisId::Y).titleOrientation, 2);
    EXPECT_EQ(c.axis(ChartAxisId::Y2).titleOrientation, 3);

    SetPlotAxes(c, 2, 12, 13);
    EXPECT_TRUE(c.axis(ChartAxisId::Y2).shown);
    EXPECT_EQ(c.axis(ChartAxisId::Y2).title, QStringLiteral("Attenuation & Absorption (/m)"));
    EXPECT_EQ(c.axis(ChartAxisId::X).title, QStringLiteral("Depth (m)"));
    EXPECT_TRUE(c.xAxisVertical());
    EXPECT_TRUE(c.axis(ChartAxisId::X).reversed);
    EXPECT_EQ(c.axis(ChartAxisId::X).titleOrientation, 2);
    EXPECT_EQ(c.axis(ChartAxisId::Y).titleOrientation, 1);
    EXPECT_EQ(c.axis(ChartAxisId::Y2).titleOrientation, 1);
}

TEST(ChartProcedures, SwapSeriesPairExchangesSeriesOneAndTwo)
{
    ChartModel c = clearedChart(3, 3);
    fill(c, 4);
    c.setY(1, 2, 3, 1E+308);
    SwapSeriesPair(c);
    EXPECT_EQ(c.y(1, 1, 1), 2001);
    EXPECT_EQ(c.y(1, 2, 1), 1001);
    EXPECT_TRUE(std::isnan(c.y(1, 1, 3)));  // the gap moves with its value
    EXPECT_EQ(c.y(1, 2, 3), 1003);
    EXPECT_EQ(c.y(1, 3, 4), 3004);
    EXPECT_EQ(c.y(2, 1, 1), 1001);  // group 2 untouched
    EXPECT_FALSE(c.batch());

    ChartModel one = clearedChart(1, 0);
    fill(one, 2);
    one.setBatch(true);
    SwapSeriesPair(one);
    EXPECT_EQ(one.y(1, 1, 2), 1002);
    EXPECT_FALSE(one.batch());  // left off, not restored
}

TEST(ChartProcedures, SetDepthUnits)
{
    const double toFeet = 39.37 / 12.0;
    // Depth mode: the X values of both groups are converted and the X title set.
    ChartModel d = clearedChart(3, 3);
    fill(d, 3);
    d.plot.depthMode = true;
    d.plot.DepthInMeters = true;
    SetDepthUnits(d, false);
    EXPECT_DOUBLE_EQ(d.x(1, 2), 2 * toFeet);
    EXPECT_DOUBLE_EQ(d.x(2, 3), 3 * toFeet);
    EXPECT_EQ(d.y(1, 1, 2), 1002);
    EXPECT_EQ(d.axis(ChartAxisId::X).title, QStringLiteral("Depth (ft)"));
    EXPECT_FALSE(d.plot.DepthInMeters);
    SetDepthUnits(d, false);  // already in feet: factor 1, title still set
    EXPECT_DOUBLE_EQ(d.x(1, 2), 2 * toFeet);
    SetDepthUnits(d, true);
    EXPECT_NEAR(d.x(1, 2), 2.0, 1e-12);
    EXPECT_EQ(d.axis(ChartAxisId::X).title, QStringLiteral("Depth (m)"));

    // Time mode with group 2: series 1 of group 2 holds depth.
    ChartModel t2 = clearedChart(3, 3);
    fill(t2, 3);
    SetDepthUnits(t2, false);
    EXPECT_DOUBLE_EQ(t2.y(2, 1, 2), 1002 * toFeet);
    EXPECT_EQ(t2.y(1, 3, 2), 3002);
    EXPECT_EQ(t2.x(1, 2), 2);
    EXPECT_EQ(t2.axis(ChartAxisId::X).title, QStringLiteral("Elapsed Time (minutes)"));

    // Time mode without group 2: the last series of group 1.
    ChartModel t1 = clearedChart(11, 0);
    fill(t1, 3);
    SetDepthUnits(t1, false);
    EXPECT_DOUBLE_EQ(t1.y(1, 11, 1), 11001 * toFeet);
    EXPECT_EQ(t1.y(1, 9, 1), 9001);
}

// The depths kept beside the chart move with the points: the depth mode's range memory and
// previous view in either mode, and in depth mode the X axis's set bounds. Automatic bounds
// and the time mode's X axis are left to themselves.
TEST(ChartProcedures, SetDepthUnitsTakesTheStoredDepthsAlong)
{
    const double toFeet = 39.37 / 12.0;
    struct Case {
        bool depthMode, autoMax;
        double xMinAfter, xMaxAfter;
    };
    const Case cases[] = {
        {true, false, 2 * toFeet, 8 * toFeet},
        {true, true, 2 * toFeet, -1},    // -1: the automatic maximum follows the converted points
        {false, false, 2, 8},            // X shows time
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << k.depthMode << " auto max " << k.autoMax);
        ChartModel c = clearedChart(3, 0);
        fill(c, 3);
        c.plot.depthMode = k.depthMode;
        SetAxisRange(c, ChartAxisId::X, 2, 8);
        if (k.autoMax)
            c.setAxisMaxAuto(ChartAxisId::X, true);
        c.plot.DepthMin = 1;
        c.plot.DepthMax = 10;
        c.plot.LastDepthMin = 4;
        c.plot.LastDepthMax = 5;
        c.plot.TimeMin = 6;
        c.plot.LastTimeMax = 7;

        SetDepthUnits(c, false);
        EXPECT_DOUBLE_EQ(c.axisMin(ChartAxisId::X), k.xMinAfter);
        if (k.xMaxAfter < 0)
            EXPECT_GE(c.axisMax(ChartAxisId::X), 3 * toFeet);
        else
            EXPECT_DOUBLE_EQ(c.axisMax(ChartAxisId::X), k.xMaxAfter);
        EXPECT_EQ(c.axisMaxAuto(ChartAxisId::X), k.autoMax);
        EXPECT_DOUBLE_EQ(c.plot.DepthMin, 1 * toFeet);
        EXPECT_DOUBLE_EQ(c.plot.DepthMax, 10 * toFeet);
        EXPECT_DOUBLE_EQ(c.plot.LastDepthMin, 4 * toFeet);
        EXPECT_DOUBLE_EQ(c.plot.LastDepthMax, 5 * toFeet);
        EXPECT_EQ(c.plot.TimeMin, 6);
        EXPECT_EQ(c.plot.LastTimeMax, 7);

        SetDepthUnits(c, false);  // the unit already current: nothing moves
        EXPECT_DOUBLE_EQ(c.plot.DepthMax, 10 * toFeet);
        EXPECT_DOUBLE_EQ(c.axisMin(ChartAxisId::X), k.xMinAfter);

        SetDepthUnits(c, true);
        EXPECT_NEAR(c.plot.DepthMax, 10, 1e-12);
        EXPECT_NEAR(c.plot.LastDepthMin, 4, 1e-12);
        EXPECT_NEAR(c.axisMin(ChartAxisId::X), 2, 1e-12);
    }
}

// Trimming, as a table: the chart's allocation and last point shown before, the limit, the
// caller's point index; what the call leaves.
TEST(ChartProcedures, TrimLiveChartGrowsThenDropsTheOldestFifth)
{
    struct Case {
        int allocation, lastShown, limit, pointIndex;
        int allocationAfter, lastShownAfter, pointIndexAfter, dropped;
    };
    const Case cases[] = {
        // Limit 1000 on a cleared chart: the first call trims at once, k = 200.
        {1000, 1000, 1000, 1001, 1000, 800, 801, 200},
        // Default limit: 1000 grows to 2000; 49000 grows to exactly 50000; then 10000 go.
        {1000, 1000, 50000, 1001, 2000, 1000, 1001, 0},
        {49000, 49000, 50000, 49001, 50000, 49000, 49001, 0},
        {50000, 50000, 50000, 50001, 50000, 40000, 40001, 10000},
        // A limit that is not a multiple of 1000: 1500 grows 1000 -> 2000, then trims 400.
        {1000, 1000, 1500, 1001, 2000, 1000, 1001, 0},
        {2000, 2000, 1500, 2001, 2000, 1600, 1601, 400},
        // The largest limit.
        {100000, 100000, 100000, 100001, 100000, 80000, 80001, 20000},
    };
    for (const Case& c : cases) {
        for (bool withGroup2 : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.allocation << " " << c.limit << " g2 " << withGroup2);
            ChartModel m;
            m.setSeriesCount(1, 2);
            m.setSeriesCount(2, withGroup2 ? 2 : 0);
            m.setAllocation(1, c.allocation);
            m.setAllocation(2, withGroup2 ? c.allocation : 0);
            fill(m, c.lastShown);
            int pointIndex = c.pointIndex;
            TrimLiveChart(m, pointIndex, c.limit);
            EXPECT_EQ(m.allocation(1), c.allocationAfter);
            EXPECT_EQ(m.lastShown(1), c.lastShownAfter);
            EXPECT_EQ(pointIndex, c.pointIndexAfter);
            EXPECT_TRUE(m.batch());  // left on for the caller
            // The points kept are the newest, in order.
            EXPECT_EQ(m.x(1, 1), 1 + c.dropped);
            EXPECT_EQ(m.y(1, 2, c.lastShownAfter), 2000.0 + c.lastShown);
            if (withGroup2) {
                EXPECT_EQ(m.allocation(2), c.allocationAfter);
                EXPECT_EQ(m.lastShown(2), c.lastShownAfter);
                EXPECT_EQ(m.y(2, 1, 1), 1001.0 + c.dropped);
            } else {
                EXPECT_EQ(m.allocation(2), 0);
            }
        }
    }
}

TEST(ChartProcedures, TrimGrowthTakesGroupTwosLastShownFromGroupOne)
{
    ChartModel m;
    m.setSeriesCount(1, 2);
    m.setSeriesCount(2, 2);
    m.setAllocation(1, 1000);
    m.setAllocation(2, 1000);
    m.setLastShown(1, 700);
    m.setLastShown(2, 300);
    int pointIndex = 1001;
    TrimLiveChart(m, pointIndex, 50000);
    EXPECT_EQ(m.allocation(2), 2000);
    EXPECT_EQ(m.lastShown(2), 700);
    EXPECT_EQ(pointIndex, 1001);
}

TEST(ChartProcedures, TrimmedRoomHoldsNoOldPoints)
{
    // The room above the kept points is empty, so a series that a later record leaves out shows
    // a gap there, not a record from before the trim.
    ChartModel m;
    m.setSeriesCount(1, 3);
    m.setAllocation(1, 1000);
    fill(m, 1000);
    int pointIndex = 1001;
    TrimLiveChart(m, pointIndex, 1000);
    for (int p = 801; p <= 1000; ++p) {
        EXPECT_TRUE(std::isnan(m.x(1, p)));
        EXPECT_TRUE(std::isnan(m.y(1, 3, p)));
    }
}

} // namespace
} // namespace qm
