#include "plotting/GraphCopy.h"

#include "foundation/Interaction.h"
#include "plotting/ChannelSeries.h"
#include "plotting/ChartProcedures.h"
#include "PlotModeTestWindow.h"
#include "ChartValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm {
namespace graph_copy_test {

using test::PlotModeTestWindow;

using test::kX;
using test::kY;
using test::kY2;
constexpr ChartAxisId kAxes[] = {kX, kY, kY2};
constexpr qint32 kHandPicked = 0x00ABCDEF;

enum class Mode { Time, Depth, Vizor };

// Points 1..n of both groups (group 2 only when it has series): X = p, Y of series s = 10 s + p.
void fill(ChartModel& c, int n)
{
    for (int g = 1; g <= 2; ++g) {
        if (!c.hasSeries(g))
            continue;
        for (int p = 1; p <= n; ++p) {
            c.setX(g, p, p);
            for (int s = 1; s <= c.seriesCount(g); ++s)
                c.setY(g, s, p, (g == 1 ? 10.0 : -10.0) * s + p);
        }
        c.setLastShown(g, n);
    }
}

// A source window with something of its own in every setting a copy takes over. Channel 3's
// colour is hand-picked, the others are automatic.
void dressSource(PlotModeTestWindow& w, Mode mode)
{
    ChartModel& c = w.chart();
    c.setSeriesCount(1, 8);
    c.setSeriesCount(2, 8);
    for (int r = 0; r < 8; ++r)
        w.setChannelName(r, QString::number(420 + 30 * r) + QStringLiteral(" nm"));
    c.setAxisGrid(kX, kLineDotted, 0x00112233);
    c.setAxisGrid(kY, kLineDashed, 0x00445566);
    c.setPlotBackground(0x00000080);
    c.setOuterBackground(0x00008000);
    for (int s = 1; s <= 8; ++s)
        for (int g = 1; g <= 2; ++g) {
            SeriesStyle st;
            st.lineWidth = 10 * g + s;
            st.linePattern = g == 1 ? kLineDashed : kLineDotted;
            st.markerSize = 20 * g + s;
            st.markerShape = g == 1 ? kMarkerTriangle : kMarkerCross;
            c.setStyle(g, s, st);
        }
    for (int r = 0; r < 8; ++r)
        w.setChannelColor(r, r == 3 ? kHandPicked : kAutomaticColour);

    PlotState& p = c.plot;
    p.AutoDataMin = true;
    p.AutoDataMax2 = true;
    p.AutoDepthMax = true;
    p.AutoTimeMin = true;
    c.setAxisReversed(kX, true);
    c.setXAxisVertical(true);
    double v = 1;
    for (ChartAxisId id : kAxes) {
        SetAxisRange(c, id, v, v + 0.5);
        v += 1;
        c.setAxisTitle(id, QStringLiteral("source %1").arg(int(id)));
        c.setAxisTitleOrientation(id, 3);
        c.setAxisShown(id, id != kY2);
        c.setAxisExtraDisplay(id, true);
    }
    p.LastDataMax = 11;
    p.LastDataMax2 = 12;
    p.LastDataMin = 13;
    p.LastDataMin2 = 14;
    p.LastDepthMax = 15;
    p.LastDepthMin = 16;
    p.LastTimeMax = 17;
    p.LastTimeMin = 18;
    p.DepthMin = 21;
    p.DepthMax = 22;
    p.TimeMin = 23;
    p.TimeMax = 24;
    p.depthMode = mode == Mode::Depth;
    p.vizorView = mode == Mode::Vizor;
    p.vizorOffered = mode == Mode::Vizor;
}

// The "New Window" command: a target just created and cleared takes the source's look, channel
// colours, automatic-range choices, axes, previous view, plot mode and ranges. Its range memory
// of the current mode is the X range it now shows; the other mode's is the source's memory.
TEST(GraphCopy, NewWindowTakesTheSourcesLookModeAndRanges)
{
    for (Mode mode : {Mode::Time, Mode::Depth, Mode::Vizor}) {
        for (bool batchBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " batch " << batchBefore);
            PlotModeTestWindow from(TypeBrillon6, 0);
            dressSource(from, mode);
            PlotModeTestWindow to(TypeBrillon6, 1);
            ChartModel& t = to.chart();
            t.setSeriesCount(1, 8);
            t.setSeriesCount(2, 8);
            for (int r = 0; r < 8; ++r)
                to.setChannelName(r, QString::number(700 - 20 * r) + QStringLiteral(" nm"));
            ClearChart(t);
            t.setBatch(batchBefore);

            CopyGraphSettings(from, to);

            const ChartModel& f = from.chart();
            EXPECT_EQ(t.batch(), batchBefore);
            for (ChartAxisId id : {kX, kY}) {
                EXPECT_EQ(t.axis(id).gridPattern, f.axis(id).gridPattern);
                EXPECT_EQ(t.axis(id).gridColour, f.axis(id).gridColour);
            }
            EXPECT_EQ(t.plotBackground(), 0x00000080);
            EXPECT_EQ(t.outerBackground(), 0x00008000);
            for (int s = 1; s <= 8; ++s)
                for (int g = 1; g <= 2; ++g) {
                    SCOPED_TRACE(testing::Message() << "group " << g << " style " << s);
                    EXPECT_EQ(t.style(g, s).lineWidth, 10 * g + s);
                    EXPECT_EQ(t.style(g, s).linePattern, g == 1 ? kLineDashed : kLineDotted);
                    EXPECT_EQ(t.style(g, s).markerSize, 20 * g + s);
                    EXPECT_EQ(t.style(g, s).markerShape, g == 1 ? kMarkerTriangle : kMarkerCross);
                }
            // The hand-picked colour travels; an automatic one is the target's own wavelength's.
            std::vector<int> targetWavelengths;
            for (int r = 0; r < 8; ++r)
                targetWavelengths.push_back(700 - 20 * r);
            for (int r = 0; r < 8; ++r) {
                SCOPED_TRACE(testing::Message() << "channel " << r);
                const qint32 expected = r == 3 ? kHandPicked : AutoChannelColor(targetWavelengths, r);
                EXPECT_EQ(t.plot.AutoColor[size_t(r)], r != 3);
                for (int g = 1; g <= 2; ++g) {
                    EXPECT_EQ(t.style(g, r + 1).lineColour, expected);
                    EXPECT_EQ(t.style(g, r + 1).markerColour, expected);
                }
                EXPECT_EQ(to.channelButtonColour(r), expected);
                if (r != 3) {
                    EXPECT_NE(expected, f.style(1, r + 1).lineColour);
                }
            }

            const PlotState& p = t.plot;
            EXPECT_TRUE(p.AutoDataMin);
            EXPECT_FALSE(p.AutoDataMax);
            EXPECT_FALSE(p.AutoDataMin2);
            EXPECT_TRUE(p.AutoDataMax2);
            EXPECT_FALSE(p.AutoDepthMin);
            EXPECT_TRUE(p.AutoDepthMax);
            EXPECT_TRUE(p.AutoTimeMin);
            EXPECT_FALSE(p.AutoTimeMax);

            EXPECT_TRUE(t.axis(kX).reversed);
            EXPECT_TRUE(t.xAxisVertical());
            for (ChartAxisId id : kAxes) {
                SCOPED_TRACE(testing::Message() << "axis " << int(id));
                EXPECT_EQ(t.axisMin(id), f.axisMin(id));
                EXPECT_EQ(t.axisMax(id), f.axisMax(id));
                EXPECT_FALSE(t.axisMinAuto(id));
                EXPECT_FALSE(t.axisMaxAuto(id));
                EXPECT_EQ(t.axis(id).title, f.axis(id).title);
                EXPECT_EQ(t.axis(id).titleOrientation, 3);
                EXPECT_EQ(t.axis(id).shown, id != kY2);
                EXPECT_TRUE(t.axis(id).extraDisplay);
            }
            EXPECT_EQ(p.LastDataMax, 11);
            EXPECT_EQ(p.LastDataMax2, 12);
            EXPECT_EQ(p.LastDataMin, 13);
            EXPECT_EQ(p.LastDataMin2, 14);
            EXPECT_EQ(p.LastDepthMax, 15);
            EXPECT_EQ(p.LastDepthMin, 16);
            EXPECT_EQ(p.LastTimeMax, 17);
            EXPECT_EQ(p.LastTimeMin, 18);

            EXPECT_EQ(p.depthMode, mode == Mode::Depth);
            EXPECT_EQ(p.vizorView, mode == Mode::Vizor);
            ASSERT_EQ(to.menuChecks.size(), 1u);
            EXPECT_EQ(to.menuChecks[0].vsTime, mode == Mode::Time);
            EXPECT_EQ(to.menuChecks[0].vsDepth, mode == Mode::Depth);
            EXPECT_EQ(to.menuChecks[0].vizor, mode == Mode::Vizor);

            // X shows 1 .. 1.5.
            if (mode == Mode::Time) {
                EXPECT_EQ(p.TimeMin, 1);
                EXPECT_EQ(p.TimeMax, 1.5);
                EXPECT_EQ(p.DepthMin, 21);
                EXPECT_EQ(p.DepthMax, 22);
            } else {
                EXPECT_EQ(p.DepthMin, 1);
                EXPECT_EQ(p.DepthMax, 1.5);
                EXPECT_EQ(p.TimeMin, 23);
                EXPECT_EQ(p.TimeMax, 24);
            }
        }
    }
}

// An automatic bound of the source is copied as the value it shows, and stays fixed in the target.
TEST(GraphCopy, AutomaticSourceBoundsArriveAsTheValuesShown)
{
    PlotModeTestWindow from(TypeBrillon6, 0);
    ChartModel& f = from.chart();
    f.setSeriesCount(1, 2);
    ClearChart(f);
    fill(f, 37);
    for (ChartAxisId id : {kX, kY}) {
        f.setAxisMinAuto(id, true);
        f.setAxisMaxAuto(id, true);
    }
    PlotModeTestWindow to(TypeBrillon6, 1);
    to.chart().setSeriesCount(1, 2);
    ClearChart(to.chart());

    CopyGraphSettings(from, to);
    for (ChartAxisId id : {kX, kY}) {
        EXPECT_EQ(to.chart().axisMin(id), f.axisMin(id));
        EXPECT_EQ(to.chart().axisMax(id), f.axisMax(id));
        EXPECT_FALSE(to.chart().axisMinAuto(id));
        EXPECT_FALSE(to.chart().axisMaxAuto(id));
    }
    EXPECT_LE(to.chart().axisMin(kX), 1);
    EXPECT_GE(to.chart().axisMax(kX), 37);
    EXPECT_EQ(to.chart().plot.TimeMax, to.chart().axisMax(kX));
}

// With every automatic choice off no value moves, yet the range memory takes the X range, every
// bound ends fixed and the data bounds are open.
TEST(GraphCopy, AxisRangesWithNothingAutomaticFixWhatIsShown)
{
    for (bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "depth" : "time");
        ChartModel c;
        c.setSeriesCount(1, 3);
        c.setSeriesCount(2, 2);
        c.plot.depthMode = depth;
        ClearChart(c);
        fill(c, 50);
        SetAxisRange(c, kX, 2, 8);
        SetAxisRange(c, kY, 1, 5);
        c.setAxisMinAuto(kY2, true);  // shows what the data give
        c.setAxisMaxAuto(kY2, true);
        c.setAxisLowerDataBound(kY2, -25);
        const double y2Min = c.axisMin(kY2), y2Max = c.axisMax(kY2);
        c.plot.LastDataMin = c.plot.LastDepthMin = c.plot.LastTimeMin = 77;
        c.setBatch(true);

        CopyAxisRanges(c);

        EXPECT_TRUE(c.batch());
        EXPECT_EQ(c.axisMin(kX), 2);
        EXPECT_EQ(c.axisMax(kX), 8);
        EXPECT_EQ(c.axisMin(kY), 1);
        EXPECT_EQ(c.axisMax(kY), 5);
        EXPECT_EQ(c.axisMin(kY2), y2Min);
        EXPECT_EQ(c.axisMax(kY2), y2Max);
        for (ChartAxisId id : kAxes) {
            SCOPED_TRACE(testing::Message() << "axis " << int(id));
            EXPECT_FALSE(c.axisMinAuto(id));
            EXPECT_FALSE(c.axisMaxAuto(id));
            EXPECT_FALSE(c.axis(id).lowerData.automatic);
            EXPECT_FALSE(c.axis(id).upperData.automatic);
            EXPECT_EQ(c.axisLowerDataBound(id), -1E+300);
            EXPECT_EQ(c.axisUpperDataBound(id), 1E+300);
        }
        EXPECT_EQ(depth ? c.plot.DepthMin : c.plot.TimeMin, 2);
        EXPECT_EQ(depth ? c.plot.DepthMax : c.plot.TimeMax, 8);
        EXPECT_EQ(c.plot.LastDataMin, 77);
        EXPECT_EQ(c.plot.LastDepthMin, 77);
        EXPECT_EQ(c.plot.LastTimeMin, 77);
    }
}

// The bounds the window marks automatic are worked out from all the data (their data bounds
// opened), the bound each replaced becomes the previous view, and the result stays fixed. X is
// freed by the current mode's choices only, and not at all in the visibility view.
TEST(GraphCopy, AxisRangesFreeTheBoundsMarkedAutomatic)
{
    struct Case {
        Mode mode;
        bool depthFlags, timeFlags;
        bool xFreed;
    };
    const Case cases[] = {
        {Mode::Depth, true, false, true},
        {Mode::Depth, false, true, false},
        {Mode::Time, false, true, true},
        {Mode::Time, true, false, false},
        {Mode::Vizor, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " depth flags " << k.depthFlags << " time flags " << k.timeFlags);
        ChartModel c;
        c.setSeriesCount(1, 3);
        c.setSeriesCount(2, 2);
        PlotState& p = c.plot;
        p.depthMode = k.mode == Mode::Depth;
        p.vizorView = k.mode == Mode::Vizor;
        ClearChart(c);
        fill(c, 40);
        // What the chart computes over all the data.
        ChartModel all = c;
        for (ChartAxisId id : kAxes) {
            all.setAxisMinAuto(id, true);
            all.setAxisMaxAuto(id, true);
        }
        SetAxisRange(c, kX, 5, 9);
        SetAxisRange(c, kY, 20, 30);
        SetAxisRange(c, kY2, -30, -20);
        c.setAxisLowerDataBound(kY, 25);  // would keep the smaller values out of an automatic Y
        p.AutoDepthMin = p.AutoDepthMax = k.depthFlags;
        p.AutoTimeMin = p.AutoTimeMax = k.timeFlags;
        p.AutoDataMin = true;    // Y minimum
        p.AutoDataMax2 = true;   // Y2 maximum
        p.LastDepthMin = p.LastDepthMax = p.LastTimeMin = p.LastTimeMax = -1;
        p.LastDataMax = p.LastDataMin2 = -1;

        CopyAxisRanges(c);

        const double xMin = k.xFreed ? all.axisMin(kX) : 5, xMax = k.xFreed ? all.axisMax(kX) : 9;
        EXPECT_EQ(c.axisMin(kX), xMin);
        EXPECT_EQ(c.axisMax(kX), xMax);
        EXPECT_EQ(c.axisMin(kY), all.axisMin(kY));
        EXPECT_EQ(c.axisMax(kY), 30);
        EXPECT_EQ(c.axisMin(kY2), -30);
        EXPECT_EQ(c.axisMax(kY2), all.axisMax(kY2));
        for (ChartAxisId id : kAxes) {
            EXPECT_FALSE(c.axisMinAuto(id));
            EXPECT_FALSE(c.axisMaxAuto(id));
            EXPECT_EQ(c.axisLowerDataBound(id), -1E+300);
            EXPECT_EQ(c.axisUpperDataBound(id), 1E+300);
        }
        // The previous view holds what each freed bound showed before.
        const bool depthFreed = k.xFreed && k.mode == Mode::Depth;
        const bool timeFreed = k.xFreed && k.mode == Mode::Time;
        EXPECT_EQ(p.LastDepthMin, depthFreed ? 5 : -1);
        EXPECT_EQ(p.LastDepthMax, depthFreed ? 9 : -1);
        EXPECT_EQ(p.LastTimeMin, timeFreed ? 5 : -1);
        EXPECT_EQ(p.LastTimeMax, timeFreed ? 9 : -1);
        EXPECT_EQ(p.LastDataMin, 20);
        EXPECT_EQ(p.LastDataMax2, -20);
        EXPECT_EQ(p.LastDataMax, -1);
        EXPECT_EQ(p.LastDataMin2, -1);
        // The range memory of the mode takes the X range; the visibility view plots against
        // depth, so its range is the depth mode's.
        EXPECT_EQ(k.mode == Mode::Time ? p.TimeMin : p.DepthMin, xMin);
        EXPECT_EQ(k.mode == Mode::Time ? p.TimeMax : p.DepthMax, xMax);
    }
}

} // namespace graph_copy_test
} // namespace qm
