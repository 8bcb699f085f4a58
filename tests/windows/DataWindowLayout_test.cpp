// The data window's areas as the window is resized, in twips of its client area.
#include "windows/DataWindowLayout.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Compares the rectangles and left edges LayOutDataWindow returns with sums worked out from the
// client size. This helper fixes the button, calibration-source and status-bar sizes, so a test
// varies only the client size and the panel. The result is an optional that is empty for too small
// a window, so a test dereferences it only at sizes that give a layout.
DataWindowLayoutInput input(int sw, int sh, bool panel)
{
    DataWindowLayoutInput in;
    in.clientWidth = sw;
    in.clientHeight = sh;
    in.channelVisible = panel;
    in.closeFileWidth = 375;
    in.closeChannelWidth = 300;
    in.channelOpenWidth = 1200;
    in.calSourceWidth = 3000;
    in.statusHeight = 330;
    return in;
}

TEST(DataWindowLayout, ASmallWindowKeepsItsLastLayout)
{
    EXPECT_FALSE(LayOutDataWindow(input(12000, 1000, false)).has_value());
    EXPECT_TRUE(LayOutDataWindow(input(12000, 1001, false)).has_value());
    // No wider than the channel panel.
    EXPECT_FALSE(LayOutDataWindow(input(1335, 9000, false)).has_value());
    EXPECT_TRUE(LayOutDataWindow(input(1336, 9000, false)).has_value());
}

TEST(DataWindowLayout, WithThePanelHiddenTheChartTakesTheWholeWidth)
{
    const DataWindowLayout l = *LayOutDataWindow(input(12000, 9000, false));
    EXPECT_EQ(l.graphFrame, (TwipsRect{0, 400, 12000, 8600}));
    EXPECT_EQ(l.chart, (TwipsRect{0, 0, 12000, 8600}));
    EXPECT_EQ(l.channelOpenLeft, 12000 - 1200);
    EXPECT_EQ(l.closeFileLeft, 12000 - 375);
    // The hidden bar still gets its place, 9000 - 330 = 8670, although the graph frame runs on to
    // 400 + 8600 = 9000.
    EXPECT_EQ(l.statusBar, (TwipsRect{0, 8670, 12000, 330}));
}

TEST(DataWindowLayout, WithThePanelShownTheGraphEndsWhereThePanelBegins)
{
    const DataWindowLayout l = *LayOutDataWindow(input(12000, 9000, true));
    EXPECT_EQ(l.graphFrame, (TwipsRect{0, 400, 12000 - 1335, 8600}));
    EXPECT_EQ(l.chart.width, 12000 - 1335);
    EXPECT_EQ(l.channelFrame, (TwipsRect{12000 - 1335, 400, 1335, 8600}));
    // Counted from the panel's own left edge, 1335 - 300 = 1035, not from the window's.
    EXPECT_EQ(l.closeChannelLeft, 1335 - 300);
}

TEST(DataWindowLayout, TheCalibrationSourceKeepsItsDistanceFromTheRightEdge)
{
    // The panel's 1335 is subtracted even while the panel is hidden, so both passes expect 7665.
    for (bool panel : {false, true})
        EXPECT_EQ(LayOutDataWindow(input(12000, 9000, panel))->calSourceLeft, 12000 - 1335 - 3000) << panel;
}

TEST(DataWindowLayout, AShownStatusBarIsNotDrawnOverTheChart)
{
    DataWindowLayoutInput in = input(12000, 9000, true);
    in.statusVisible = true;
    const DataWindowLayout l = *LayOutDataWindow(in);
    EXPECT_EQ(l.graphFrame.bottom(), l.statusBar.top);
    EXPECT_EQ(l.channelFrame.height, l.graphFrame.height);
    EXPECT_EQ(l.chart.height, 9000 - 330 - 400);
}

} // namespace
