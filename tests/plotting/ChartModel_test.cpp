/*
 * Checks the chart's data store: point values per group and series, how many points have room and
 * how many are shown, the axis bounds derived from them, and the change notice. Groups, series and
 * points count from 1, and the series of a group share one X value per point. Room and visibility
 * are separate, so a written point affects automatic bounds only once it is shown. An empty or
 * failed point reads back as NaN, which is why the tests use isnan instead of comparing values.
 */
#include "plotting/ChartModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

// Makes room for the points but shows none of them; tests that need shown points call setLastShown
// or displayNewPoints themselves. Group 2 gets room only if it has series.
ChartModel chartWith(int series1, int series2, int points)
{
    ChartModel c;
    c.setSeriesCount(1, series1);
    c.setSeriesCount(2, series2);
    c.setAllocation(1, points);
    if (series2 > 0)
        c.setAllocation(2, points);
    return c;
}

TEST(ChartModel, FailedValuesAreGaps)
{
    struct Case { double v; bool failed; };
    // The limit applies to the magnitude and includes 1E+300 itself, while 9.9E+299 is still an
    // ordinary value.
    const Case cases[] = {
        {1E+308, true}, {-1E+308, true}, {1E+300, true}, {INFINITY, true}, {NAN, true},
        {9.9E+299, false}, {0.0, false}, {-0.013, false}, {123456.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFailedValue(c.v), c.failed) << c.v;
        ChartModel m = chartWith(1, 0, 10);
        // A failed value is accepted, so the write returns true, but it is stored as a gap. Only a
        // bad position makes a write return false.
        ASSERT_TRUE(m.setY(1, 1, 3, c.v));
        ASSERT_TRUE(m.setX(1, 3, c.v));
        EXPECT_EQ(std::isnan(m.y(1, 1, 3)), c.failed) << c.v;
        EXPECT_EQ(std::isnan(m.x(1, 3)), c.failed) << c.v;
    }
}

TEST(ChartModel, WritesOutsideTheChartAreRefused)
{
    ChartModel m = chartWith(2, 0, 5);
    EXPECT_FALSE(m.setY(1, 3, 1, 1.0));   // series the group does not hold
    EXPECT_FALSE(m.setY(1, 1, 0, 1.0));   // points count from 1
    EXPECT_FALSE(m.setY(1, 1, 6, 1.0));   // past the allocation
    EXPECT_FALSE(m.setY(2, 1, 1, 1.0));   // group 2 holds no series
    EXPECT_FALSE(m.setX(3, 1, 1.0));      // there is no group 3
    // Reading past the allocation gives NaN, the same as an empty point.
    EXPECT_TRUE(std::isnan(m.y(1, 1, 6)));
    // Display states are kept for series the group does not hold (a layout hides series 9-11
    // whatever the model).
    m.setDisplayState(1, 11, kSeriesHidden);
    EXPECT_EQ(m.displayState(1, 11), kSeriesHidden);
}

TEST(ChartModel, AllocationKeepsPointsAndNewRoomIsEmpty)
{
    ChartModel m = chartWith(1, 0, 3);
    for (int p = 1; p <= 3; ++p) {
        m.setX(1, p, p);
        m.setY(1, 1, p, 10 * p);
    }
    m.setLastShown(1, 3);
    m.setAllocation(1, 5);
    EXPECT_EQ(m.lastShown(1), 3);
    EXPECT_EQ(m.y(1, 1, 3), 30);
    EXPECT_TRUE(std::isnan(m.y(1, 1, 4)));
    EXPECT_TRUE(std::isnan(m.x(1, 5)));
    // Shrinking to 0 discards the points and pulls the last one shown back with it, so the room
    // regained below must not bring back the old 10.
    m.setAllocation(1, 0);
    EXPECT_EQ(m.lastShown(1), 0);
    m.setAllocation(1, 3);
    EXPECT_TRUE(std::isnan(m.y(1, 1, 1)));
}

TEST(ChartModel, DisplayNewPointsStopsAtTheAllocation)
{
    ChartModel m = chartWith(1, 0, 10);
    m.displayNewPoints(1, 4);
    EXPECT_EQ(m.lastShown(1), 4);
    // 4 shown plus 20 new would be 24, which is cut to the 10 allocated. Setting the last point
    // directly is held to the same limit.
    m.displayNewPoints(1, 20);
    EXPECT_EQ(m.lastShown(1), 10);
    m.setLastShown(1, 99);
    EXPECT_EQ(m.lastShown(1), 10);
}

TEST(ChartModel, BlockMoveShiftsEverySeriesAndEmptiesTheRoomAbove)
{
    ChartModel m = chartWith(3, 0, 10);
    for (int p = 1; p <= 10; ++p) {
        m.setX(1, p, p);
        // The value encodes series and point, so a misplaced one is recognisable: after the move,
        // point 1 of series 2 must hold 203.
        for (int s = 1; s <= 3; ++s)
            m.setY(1, s, p, 100 * s + p);
    }
    m.blockMove(1, 8, 3);  // points 3..10 become 1..8
    for (int p = 1; p <= 8; ++p) {
        EXPECT_EQ(m.x(1, p), p + 2);
        for (int s = 1; s <= 3; ++s)
            EXPECT_EQ(m.y(1, s, p), 100 * s + p + 2);
    }
    // The old points 9 and 10 now live at 7 and 8; left in place they would appear twice.
    for (int p = 9; p <= 10; ++p) {
        EXPECT_TRUE(std::isnan(m.x(1, p)));
        EXPECT_TRUE(std::isnan(m.y(1, 2, p)));
    }
    EXPECT_EQ(m.allocation(1), 10);
}

TEST(ChartModel, AutomaticBoundsFollowShownDataInWholeSteps)
{
    ChartModel m = chartWith(2, 0, 10);
    const double xs[] = {0, 5, 12, 37};
    const double ys[] = {0.0012, 0.0031, 1E+308, 0.0047};
    for (int p = 1; p <= 4; ++p) {
        m.setX(1, p, xs[p - 1]);
        m.setY(1, 1, p, ys[p - 1]);
        m.setY(1, 2, p, 50.0);  // hidden below
    }
    m.setDisplayState(1, 2, kSeriesHidden);
    m.setLastShown(1, 4);
    // X data 0..37: a step of 5 gives 0..40.
    EXPECT_EQ(m.axisStep(ChartAxisId::X), 5);
    EXPECT_EQ(m.axisMin(ChartAxisId::X), 0);
    EXPECT_EQ(m.axisMax(ChartAxisId::X), 40);
    // Y data 0.0012..0.0047 (the failed value and the hidden series do not count): step 0.0005.
    EXPECT_NEAR(m.axisMin(ChartAxisId::Y), 0.0010, 1e-12);
    // The lowest and highest values, 0.0012 and 0.0047, are widened outwards to whole steps of
    // 0.0005.
    EXPECT_NEAR(m.axisMax(ChartAxisId::Y), 0.0050, 1e-12);
    // Points past the last one shown do not count until they are shown.
    m.setX(1, 5, 90);
    EXPECT_EQ(m.axisMax(ChartAxisId::X), 40);
    m.displayNewPoints(1, 1);
    // Showing one more point brings in X = 90. It already falls on a whole step, so the maximum is
    // 90 with no extra step added.
    EXPECT_EQ(m.axisMax(ChartAxisId::X), 90);
    // Clearing the flag keeps the value; a set value stays whatever the data.
    m.setAxisMaxAuto(ChartAxisId::X, false);
    m.setX(1, 6, 500);
    m.displayNewPoints(1, 1);
    EXPECT_EQ(m.axisMax(ChartAxisId::X), 90);
    EXPECT_FALSE(m.axisMaxAuto(ChartAxisId::X));
}

TEST(ChartModel, NiceSteps)
{
    struct Case { double span, step; };
    // In the positive cases the step is the smallest 1, 2 or 5 times a power of ten that covers
    // the span in at most ten steps: 37 / 5 is 7.4, while 37 / 2 would be 18.5. A zero or negative
    // span gives 0, and there the tolerance is also 0, so the match must be exact.
    const Case cases[] = {{100, 10}, {37, 5}, {1, 0.1}, {0.01, 0.001}, {16, 2}, {0, 0}, {-5, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(NiceStep(c.span), c.step, c.step * 1e-12) << c.span;
}

TEST(ChartModel, BatchHoldsTheChangeNoticeUntilItEnds)
{
    ChartModel m = chartWith(1, 0, 10);
    int notices = 0;
    m.setChangedCallback([&] { ++notices; });
    m.setBatch(true);
    for (int p = 1; p <= 5; ++p)
        m.setY(1, 1, p, p);
    m.displayNewPoints(1, 5);
    m.setAxisMax(ChartAxisId::Y, 10);
    EXPECT_EQ(notices, 0);
    m.setBatch(false);
    // Five values, the newly shown points and the new maximum together cause a single notice when
    // the batch ends.
    EXPECT_EQ(notices, 1);
    m.setBatch(true);
    m.setBatch(false);  // nothing changed: no redraw
    EXPECT_EQ(notices, 1);
    m.setAxisTitle(ChartAxisId::X, QStringLiteral("t"));
    // Outside a batch a change is reported at once.
    EXPECT_EQ(notices, 2);
}

} // namespace
} // namespace qm
