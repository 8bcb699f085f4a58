/*
 * Tests the commands that change what a chart shows: zooming in and out, autoscaling, going back
 * to the previous view, zooming to a box and rounding values picked with the mouse. Most tests
 * build a small chart with chartWith, give its axes known ranges, run a command and check the axes
 * with expectRange. The state the commands share is c.plot: its Last fields hold the saved view,
 * with separate X pairs for time and depth mode but common Y and Y2 pairs, and its Time and Depth
 * fields hold the recorded X range. Zooming, autoscaling and a left press save the view before any
 * change, and PreviousChartView reads that save back. A box saves nothing, so it depends on the
 * press before it.
 */
#include "plotting/ChartZoom.h"

#include "plotting/ChartProcedures.h"
#include "ChartValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qm {
namespace chart_zoom_test {

using test::kX;
using test::kY;
using test::kY2;

// A data window's chart with `series2` series in group 2, cleared, and `points` points shown:
// X = 10 + p, Y of series s = 100 * s + p (group 2: -100 * s - p).
ChartModel chartWith(int series2, int points)
{
    ChartModel c;
    c.setSeriesCount(1, 3);
    c.setSeriesCount(2, series2);
    ClearChart(c);
    for (int g = 1; g <= 2; ++g) {
        // A group without series gets neither points nor a last shown index, so a chart made with
        // series2 = 0 has no data for Y2.
        if (!c.hasSeries(g))
            continue;
        for (int p = 1; p <= points; ++p) {
            c.setX(g, p, 10 + p);
            // The two groups have opposite signs so that mixed-up axes show: with 2 series in
            // group 2 and 20 points, group 1 runs from 101 to 320 and group 2 from -220 to -101.
            for (int s = 1; s <= c.seriesCount(g); ++s)
                c.setY(g, s, p, g == 1 ? 100.0 * s + p : -100.0 * s - p);
        }
        c.setLastShown(g, points);
    }
    return c;
}

// Passes only if both ends are fixed as well as equal, so an automatic axis that happens to show
// the same numbers fails. The comparison is exact, without tolerance, and the text in what tells
// which axis failed.
void expectRange(const ChartModel& c, ChartAxisId id, double min, double max, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(c.axisMin(id), min);
    EXPECT_EQ(c.axisMax(id), max);
    EXPECT_FALSE(c.axisMinAuto(id));
    EXPECT_FALSE(c.axisMaxAuto(id));
}

// The centre stays and the half width is halved or doubled: -8..4 has centre -2 and half width 6,
// so zooming in leaves half width 3, which is -5..1. The same numbers go to all three axes, in
// both modes, on a fresh chart for each case.
TEST(ChartZoom, ZoomHalvesOrDoublesEveryRangeAboutItsCentre)
{
    struct Case { bool in; double min, max, newMin, newMax; };
    const Case cases[] = {
        {true, 0, 100, 25, 75},
        {false, 25, 75, 0, 100},
        {false, 0, 100, -50, 150},   // a range from 0 goes below it
        {true, -8, 4, -5, 1},
        {true, 5, 5, 5, 5},          // a range of no width keeps no width
        {false, 5, 5, 5, 5},
        {true, 100, 0, 75, 25},      // a reversed range is handed on as computed
    };
    for (bool depth : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << (k.in ? "in " : "out ") << k.min << ".." << k.max << " depth " << depth);
            ChartModel c = chartWith(2, 20);
            c.plot.depthMode = depth;
            for (ChartAxisId id : {kX, kY, kY2})
                SetAxisRange(c, id, k.min, k.max);
            // Batch mode is switched on beforehand so that the later check proves the zoom leaves
            // it off, even when it was on at the start.
            c.setBatch(true);
            k.in ? ZoomChartIn(c) : ZoomChartOut(c);
            expectRange(c, kX, k.newMin, k.newMax, "X");
            expectRange(c, kY, k.newMin, k.newMax, "Y");
            expectRange(c, kY2, k.newMin, k.newMax, "Y2");
            EXPECT_FALSE(c.batch());
            // The new X range is recorded for the current mode only.
            EXPECT_EQ(depth ? c.plot.DepthMin : c.plot.TimeMin, k.newMin);
            EXPECT_EQ(depth ? c.plot.DepthMax : c.plot.TimeMax, k.newMax);
            // The other mode's upper end must still be 0. No case has a new upper end of 0, so a
            // write to the wrong pair would be noticed here; the lower end would not do, because
            // zooming out of 25..75 gives a new minimum of 0.
            EXPECT_EQ(depth ? c.plot.TimeMax : c.plot.DepthMax, 0);
        }
    }
}

TEST(ChartZoom, ZoomOfAnAutomaticRangeStartsFromWhatTheChartShows)
{
    ChartModel c = chartWith(0, 40);
    c.setAxisMinAuto(kX, true);  // clearing fixed X at the mode's range
    c.setAxisMaxAuto(kX, true);
    // Read before the zoom, since the zoom turns the automatic ends into fixed ones and the
    // computed range could not be read afterwards.
    const double a = c.axisMin(kX), b = c.axisMax(kX);
    ZoomChartIn(c);
    // Halving a..b about its centre puts the ends a quarter of the width inwards: 0..100 would
    // give (0 + 100) / 4 = 25 and (300 + 0) / 4 = 75.
    expectRange(c, kX, (3 * a + b) / 4, (3 * b + a) / 4, "X");
}

TEST(ChartZoom, WithGroupTwoEmptyZoomAndPreviousLeaveY2AloneButTheSaveKeepsIt)
{
    for (bool in : {true, false}) {
        ChartModel c = chartWith(0, 20);
        SetAxisRange(c, kY2, 3, 7);
        SetAxisRange(c, kY, 0, 100);
        in ? ZoomChartIn(c) : ZoomChartOut(c);
        expectRange(c, kY2, 3, 7, "Y2 after the zoom");
        EXPECT_EQ(c.plot.LastDataMin2, 3);
        EXPECT_EQ(c.plot.LastDataMax2, 7);
        // Y2 is moved away from the saved 3..7, so that a restore of Y2 would show. The saved pair
        // exists, yet PreviousChartView must not apply it while group 2 has no series.
        SetAxisRange(c, kY2, -1, 1);
        PreviousChartView(c);
        expectRange(c, kY2, -1, 1, "Y2 after previous view");
        expectRange(c, kY, 0, 100, "Y after previous view");
    }
}

TEST(ChartZoom, EverySaveGoesToTheCurrentModesPairAndLeavesTheOther)
{
    struct Case { const char* name; void (*act)(ChartModel&); };
    // Static, because the lambda below has to convert to a plain function pointer and so cannot
    // capture; a static local can be used without a capture.
    static ChartPointerMarks marks;
    const Case cases[] = {
        {"zoom in", ZoomChartIn},
        {"zoom out", ZoomChartOut},
        {"autoscale", AutoScaleCommand},
        {"left press", [](ChartModel& c) { ChartMouseDown(c, marks, 1, 0, 5, 5); }},
        {"save", SaveChartView},
    };
    for (bool depth : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << " depth " << depth);
            ChartModel c = chartWith(1, 10);
            c.plot.depthMode = depth;
            // Both modes' pairs start at -7..-3, which no axis here is set to, so an untouched
            // pair can be told from a saved one.
            c.plot.LastTimeMin = c.plot.LastDepthMin = -7;
            c.plot.LastTimeMax = c.plot.LastDepthMax = -3;
            SetAxisRange(c, kX, 2, 6);
            SetAxisRange(c, kY, 20, 60);
            SetAxisRange(c, kY2, -6, -2);
            // The expected values are the ranges set just above, not those after the command: zoom
            // and autoscale have to save before they change the axes.
            k.act(c);
            EXPECT_EQ(depth ? c.plot.LastDepthMin : c.plot.LastTimeMin, 2);
            EXPECT_EQ(depth ? c.plot.LastDepthMax : c.plot.LastTimeMax, 6);
            EXPECT_EQ(depth ? c.plot.LastTimeMin : c.plot.LastDepthMin, -7);
            EXPECT_EQ(depth ? c.plot.LastTimeMax : c.plot.LastDepthMax, -3);
            EXPECT_EQ(c.plot.LastDataMin, 20);
            EXPECT_EQ(c.plot.LastDataMax, 60);
            EXPECT_EQ(c.plot.LastDataMin2, -6);
            EXPECT_EQ(c.plot.LastDataMax2, -2);
        }
    }
}

TEST(ChartZoom, SaveTakesAutomaticBoundsAsTheChartShowsThem)
{
    ChartModel c = chartWith(1, 40);
    c.setAxisMinAuto(kX, true);  // clearing fixed X at the mode's range
    c.setAxisMaxAuto(kX, true);
    SaveChartView(c);
    EXPECT_EQ(c.plot.LastTimeMin, c.axisMin(kX));
    EXPECT_EQ(c.plot.LastTimeMax, c.axisMax(kX));
    // A fixed number beside the comparisons with the axis itself: 40 points put the last X at 10 +
    // 40 = 50, and the automatic axis ends exactly there.
    EXPECT_EQ(c.plot.LastTimeMax, 50);
    EXPECT_EQ(c.plot.LastDataMin, c.axisMin(kY));
    EXPECT_EQ(c.plot.LastDataMax2, c.axisMax(kY2));
    EXPECT_TRUE(c.axisMinAuto(kX));  // reading does not fix a bound
}

TEST(ChartZoom, AutoscaleFixesTheRangesTheChartComputesAndOpensTheDataBounds)
{
    struct Case { int series2, points; bool batchBefore, depth; };
    const Case cases[] = {
        {0, 40, false, false},
        {2, 40, true, false},
        {2, 7, false, true},
        {0, 0, false, false},  // no data: every range is the empty chart's 0..1
        {2, 0, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.series2 << " series in group 2, " << k.points << " points, depth " << k.depth);
        ChartModel c = chartWith(k.series2, k.points);
        c.plot.depthMode = k.depth;
        c.plot.AutoDataMin = true;
        c.plot.AutoTimeMax = true;
        // A zoomed view and data bounds that leave points out, all of which autoscale undoes.
        for (ChartAxisId id : {kX, kY, kY2}) {
            SetAxisRange(c, id, 1000, 2000);
            c.setAxisLowerDataBound(id, 15);
            c.setAxisUpperDataBound(id, 120);
        }
        // The copy is taken with the zoomed view and then made fully automatic, so its axes give
        // the ranges the chart itself computes. The expected values therefore need no second
        // version of the scaling rules.
        ChartModel reference = c;
        for (ChartAxisId id : {kX, kY, kY2}) {
            reference.setAxisMinAuto(id, true);
            reference.setAxisMaxAuto(id, true);
            reference.setAxisLowerDataAuto(id, true);
            reference.setAxisUpperDataAuto(id, true);
        }
        // Set only after the copy, so the reference is not affected. Unlike the zoom, which leaves
        // batch mode off, autoscale has to put back the state it found.
        c.setBatch(k.batchBefore);

        AutoScaleCommand(c);

        for (ChartAxisId id : {kX, kY, kY2}) {
            SCOPED_TRACE(int(id));
            expectRange(c, id, reference.axisMin(id), reference.axisMax(id), "computed range");
            // The data bounds end up fixed at these huge values rather than automatic, which opens
            // them wide enough to leave out none of the points used here.
            EXPECT_EQ(c.axis(id).lowerData.value, -1E+300);
            EXPECT_FALSE(c.axis(id).lowerData.automatic);
            EXPECT_EQ(c.axis(id).upperData.value, 1E+300);
            EXPECT_FALSE(c.axis(id).upperData.automatic);
        }
        if (k.points == 0) {
            expectRange(c, kX, 0, 1, "X of an empty chart");
            expectRange(c, kY, 0, 1, "Y of an empty chart");
        } else {
            // The limits are the data's own extremes: X from 11 to 10 + points, Y from 101 (series
            // 1, point 1) to 300 + points (series 3, last point). Inequalities are used because an
            // automatic axis may reach beyond its data.
            EXPECT_LE(c.axisMin(kX), 11);
            EXPECT_GE(c.axisMax(kX), 10 + k.points);
            EXPECT_LE(c.axisMin(kY), 101);
            EXPECT_GE(c.axisMax(kY), 300 + k.points);
        }
        // The view before is saved, the automatic X range recorded for the mode.
        EXPECT_EQ(k.depth ? c.plot.LastDepthMin : c.plot.LastTimeMin, 1000);
        EXPECT_EQ(c.plot.LastDataMax, 2000);
        EXPECT_EQ(c.plot.LastDataMax2, 2000);
        EXPECT_EQ(k.depth ? c.plot.DepthMin : c.plot.TimeMin, reference.axisMin(kX));
        EXPECT_EQ(k.depth ? c.plot.DepthMax : c.plot.TimeMax, reference.axisMax(kX));
        EXPECT_EQ(c.batch(), k.batchBefore);
        // The operator's automatic-range choices stay.
        EXPECT_TRUE(c.plot.AutoDataMin);
        EXPECT_TRUE(c.plot.AutoTimeMax);
        EXPECT_FALSE(c.plot.AutoDataMax);
    }
}

TEST(ChartZoom, AfterAutoscaleNewPointsNoLongerMoveTheView)
{
    ChartModel c = chartWith(0, 10);
    AutoScaleCommand(c);
    const double xMax = c.axisMax(kX), yMax = c.axisMax(kY);
    // The eleventh point lies far outside the first ten, which end at X = 20 and Y = 310, so an
    // axis still on automatic would have to grow to show it.
    c.setX(1, 11, 500);
    c.setY(1, 1, 11, 9000);
    c.setLastShown(1, 11);
    EXPECT_EQ(c.axisMax(kX), xMax);
    EXPECT_EQ(c.axisMax(kY), yMax);
}

// What comes back depends on the last save. The zoom saves 0..100 and shows 25..75; a left press
// in between saves 25..75 over it, so that is restored instead, while a right press saves nothing
// and 0..100 comes back.
TEST(ChartZoom, PreviousViewRestoresTheViewBeforeTheLastSave)
{
    struct Case { const char* name; bool depth; bool pressBetween; bool rightPress; };
    const Case cases[] = {
        {"zoom then previous", false, false, false},
        {"zoom then previous in depth mode", true, false, false},
        {"zoom, left press, previous", false, true, false},
        {"zoom, right press, previous", false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ChartModel c = chartWith(2, 20);
        c.plot.depthMode = k.depth;
        SetAxisRange(c, kX, 0, 100);
        SetAxisRange(c, kY, -10, 10);
        SetAxisRange(c, kY2, 1, 3);
        ZoomChartIn(c);
        ChartPointerMarks marks;
        if (k.pressBetween)
            ChartMouseDown(c, marks, 1, 0, 40, 40);
        if (k.rightPress)
            ChartMouseDown(c, marks, 2, 0, 40, 40);
        SetAxisRange(c, kX, 60, 70);  // a later change, e.g. by the live tick
        c.setBatch(true);
        PreviousChartView(c);
        if (k.pressBetween) {
            expectRange(c, kX, 25, 75, "X");
            expectRange(c, kY, -5, 5, "Y");
            expectRange(c, kY2, 1.5, 2.5, "Y2");
        } else {
            expectRange(c, kX, 0, 100, "X");
            expectRange(c, kY, -10, 10, "Y");
            expectRange(c, kY2, 1, 3, "Y2");
        }
        EXPECT_FALSE(c.batch());
        // Previous view records no X range: the zoom's stays until the next tick.
        EXPECT_EQ(k.depth ? c.plot.DepthMax : c.plot.TimeMax, 75);
        // Not a toggle: a second press restores the same view again.
        const double xMin = c.axisMin(kX), xMax = c.axisMax(kX), yMin = c.axisMin(kY);
        // The axes are moved directly, which saves nothing, so the second call still finds the
        // same saved view. Had the first call stored the view it replaced, 60..70 would come back
        // here.
        SetAxisRange(c, kX, 60, 70);
        SetAxisRange(c, kY, 0, 1);
        PreviousChartView(c);
        expectRange(c, kX, xMin, xMax, "X after the second press");
        EXPECT_EQ(c.axisMin(kY), yMin);
    }
}

// Both X pairs are filled with different numbers and the mode is switched between two calls on one
// chart. Y has a single pair for both modes, so it is -1..1 in depth mode too.
TEST(ChartZoom, PreviousViewTakesTheCurrentModesPair)
{
    ChartModel c = chartWith(0, 5);
    c.plot.LastTimeMin = 1;
    c.plot.LastTimeMax = 2;
    c.plot.LastDepthMin = 30;
    c.plot.LastDepthMax = 40;
    c.plot.LastDataMin = -1;
    c.plot.LastDataMax = 1;
    PreviousChartView(c);
    expectRange(c, kX, 1, 2, "time mode");
    c.plot.depthMode = true;
    PreviousChartView(c);
    expectRange(c, kX, 30, 40, "depth mode");
    expectRange(c, kY, -1, 1, "Y");
}

TEST(ChartZoom, PointerMarksAreWholeUnitsWithHalvesToEven)
{
    struct Case { double v; int whole; };
    const Case cases[] = {{2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {1.4, 1}, {1.6, 2}, {0, 0}, {-2.6, -3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.v);
        ChartModel c;
        ChartPointerMarks m;
        // The offset of 10 is even, so it keeps a half on the same side: 2.5 goes to 2 and 12.5 to
        // 12. An odd offset would break the expected sum, as 3.5 goes to 4.
        ChartMouseDown(c, m, 1, 1, k.v, k.v + 10);
        EXPECT_EQ(m.MouseDownX, k.whole);
        EXPECT_EQ(m.MouseDownY, k.whole + 10);
        ChartMouseUp(m, 1, 0, k.v, -k.v);
        EXPECT_EQ(m.MouseUpX, k.whole);
        EXPECT_EQ(m.MouseUpY, -k.whole);
    }
}

TEST(ChartZoom, OnlyTheLeftButtonPressSavesButEveryReleaseIsMarked)
{
    for (int button : {1, 2, 4}) {
        SCOPED_TRACE(button);
        ChartModel c = chartWith(0, 5);
        SetAxisRange(c, kY, 3, 4);
        // The -9 here and the 77 in the marks are starting values that no press in this test would
        // produce, so they prove that a press of another button neither saves nor marks.
        c.plot.LastDataMin = -9;
        ChartPointerMarks m;
        m.MouseDownX = m.MouseDownY = 77;
        // The shift value must make no difference. Repeating the press is harmless to the check,
        // since the view does not change and each save stores the same 3..4.
        for (int shift : {0, 1, 2}) {
            ChartMouseDown(c, m, button, shift, 12.2, 13.7);
            EXPECT_EQ(c.plot.LastDataMin, button == 1 ? 3 : -9);
            EXPECT_EQ(m.MouseDownX, button == 1 ? 12 : 77);
            EXPECT_EQ(m.MouseDownY, button == 1 ? 14 : 77);
        }
        // The release is marked for each of the buttons, with halves to even: 20.5 goes to 20 and
        // 21.5 to 22.
        ChartMouseUp(m, button, 0, 20.5, 21.5);
        EXPECT_EQ(m.MouseUpX, 20);
        EXPECT_EQ(m.MouseUpY, 22);
    }
}

TEST(ChartZoom, ABoxSetsEveryRangeInUseLowToHighAndRecordsTheX)
{
    struct Case {
        bool depth;
        int series2;
        double x0, x1, y0, y1, y20, y21;
    } cases[] = {
        {false, 2, 20, 40, 150, 180, -160, -120},
        {false, 2, 40, 20, 180, 150, -120, -160},  // drawn the other way round
        {true, 2, 12, 14.5, 101, 130, -130, -101},
        {true, 0, 14.5, 12, 130, 101, 7, 8},       // no group 2: Y2 stays
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << k.depth << " series2 " << k.series2 << " x " << k.x0 << ".."
                                        << k.x1);
        ChartModel c = chartWith(k.series2, 20);
        c.plot.depthMode = k.depth;
        for (ChartAxisId id : {kX, kY, kY2})
            SetAxisRange(c, id, -1000, 1000);
        SaveChartView(c);
        // A copy by value, so it keeps the saved view as it was before the box whatever the box
        // does to c.plot.
        const PlotState saved = c.plot;
        int notices = 0;
        // Attached after the setup, so that the range changes above are not counted and the one
        // notice expected comes from the box alone.
        c.setChangedCallback([&] { ++notices; });
        EXPECT_TRUE(ZoomChartToBox(c, k.x0, k.x1, k.y0, k.y1, k.y20, k.y21));
        EXPECT_EQ(notices, 1) << "one redraw for the whole box";
        expectRange(c, kX, std::min(k.x0, k.x1), std::max(k.x0, k.x1), "X");
        expectRange(c, kY, std::min(k.y0, k.y1), std::max(k.y0, k.y1), "Y");
        if (k.series2 > 0)
            expectRange(c, kY2, std::min(k.y20, k.y21), std::max(k.y20, k.y21), "Y2");
        else
            expectRange(c, kY2, -1000, 1000, "Y2 untouched");
        EXPECT_FALSE(c.batch());
        EXPECT_EQ(k.depth ? c.plot.DepthMin : c.plot.TimeMin, std::min(k.x0, k.x1));
        EXPECT_EQ(k.depth ? c.plot.DepthMax : c.plot.TimeMax, std::max(k.x0, k.x1));
        // The box saves nothing: the previous view is the one saved before it.
        EXPECT_EQ(c.plot.LastDataMin, saved.LastDataMin);
        EXPECT_EQ(c.plot.LastTimeMax, saved.LastTimeMax);
        EXPECT_EQ(c.plot.LastDepthMax, saved.LastDepthMax);
    }
}

// One bad pair refuses the whole box: in the third case X and Y are usable and only Y2 has no
// width, yet X and Y must stay as well. The pairs therefore have to be checked before the first
// axis is set.
TEST(ChartZoom, ABoxWithoutWidthOrWithoutANumberChangesNothing)
{
    const double nan = std::nan("");
    struct Case {
        int series2;
        double x0, x1, y0, y1, y20, y21;
    } cases[] = {
        {2, 5, 5, 1, 2, 1, 2},
        {2, 1, 2, 7, 7, 1, 2},
        {2, 1, 2, 1, 2, 3, 3},
        {2, nan, 2, 1, 2, 1, 2},
        {2, 1, 2, 1, HUGE_VAL, 1, 2},
        {2, 1, 2, 1, 2, 1, nan},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x0 << " " << k.x1 << " " << k.y0 << " " << k.y1 << " " << k.y20 << " "
                                        << k.y21);
        ChartModel c = chartWith(k.series2, 20);
        for (ChartAxisId id : {kX, kY, kY2})
            SetAxisRange(c, id, -1000, 1000);
        // Cleared so that the check at the end of the loop shows that a refused box records no X
        // range either.
        c.plot.TimeMin = c.plot.TimeMax = 0;
        EXPECT_FALSE(ZoomChartToBox(c, k.x0, k.x1, k.y0, k.y1, k.y20, k.y21));
        for (ChartAxisId id : {kX, kY, kY2})
            expectRange(c, id, -1000, 1000, "unchanged");
        EXPECT_EQ(c.plot.TimeMax, 0);
    }
    // Without series in group 2 its pair is not looked at.
    ChartModel c = chartWith(0, 20);
    EXPECT_TRUE(ZoomChartToBox(c, 1, 2, 3, 4, nan, nan));
    expectRange(c, kX, 1, 2, "X");
}

TEST(ChartZoom, PreviousViewAfterABoxReturnsToTheViewAtThePress)
{
    ChartModel c = chartWith(2, 20);
    SetAxisRange(c, kX, 0, 100);
    SetAxisRange(c, kY, 10, 20);
    SetAxisRange(c, kY2, -5, 5);
    ChartPointerMarks marks;
    // The order matters: the press saves 0..100, 10..20 and -5..5 while they are still shown, and
    // the box then changes the axes without saving.
    ChartMouseDown(c, marks, 1, 0, 30, 40);  // the press that starts the box
    ASSERT_TRUE(ZoomChartToBox(c, 30, 60, 12, 14, -1, 1));
    PreviousChartView(c);
    expectRange(c, kX, 0, 100, "X");
    expectRange(c, kY, 10, 20, "Y");
    expectRange(c, kY2, -5, 5, "Y2");
}

} // namespace chart_zoom_test
} // namespace qm

// The kept step in these cases is the power of ten at or below the resolution: 0.07 gives steps of
// 0.01, so 61.868 becomes 61.87, and 25 gives steps of 10, so 12345.678 becomes 12350. A
// resolution of zero or less returns the value as it came.
TEST(ChartZoom, BoundsPickedWithTheMouseKeepTheDigitsAPixelTellsApart)
{
    struct Case {
        double value, resolution, expected;
    };
    const Case cases[] = {
        {61.86830015313936, 0.07, 61.87},
        {0.0060415123, 0.0000123, 0.00604},
        {-3.14159, 0.5, -3.1},
        {12345.678, 25, 12350},
        {7.25, 0, 7.25},     // no resolution: unchanged
        {7.25, -1, 7.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(qm::RoundToResolution(c.value, c.resolution), c.expected);
    }
    // The kept digits are all the text shows: no binary remainder adds more.
    EXPECT_EQ(QString::number(qm::RoundToResolution(0.1 + 0.2, 0.001), 'g', 15), QStringLiteral("0.3"));
}

