// The visibility view of a Merlin's chart: what "Vizor Profile" does to the points, the axes,
// the first channel's name and the controls; that it is refused before anything changes for
// another instrument; and that Plot vs Depth or Plot vs Time gives the chart back exactly.
#include "plotting/PlotModes.h"

#include "foundation/ScriptedInteraction.h"
#include "plotting/ChartProcedures.h"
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
constexpr int kPoints = 12;

// ln(2.7) / c, nothing for c not above 0 or missing: the formula with the stored X.
double distance(double c)
{
    return c > 0 && c < 1E+300 ? std::log(2.7) / c : 1E+308;
}

// The attenuation of point p: some not above 0, one missing.
double attenuationOf(int p)
{
    switch (p % 6) {
    case 1: return 0.5;
    case 2: return 0.0;
    case 3: return -0.2;
    case 4: return 1E+308;
    default: return 0.1 * p;
    }
}

// A window of `type` as a loaded Merlin file leaves it: group 1 backscattering (shown, other,
// distance), group 2 the depth or time curve, absorption and attenuation; X time or depth.
void loadLikeAFile(PlotModeTestWindow& w, bool depthMode)
{
    ChartModel& c = w.chart();
    c.setSeriesCount(1, 3);
    c.setSeriesCount(2, 3);
    c.plot.depthMode = depthMode;
    c.plot.vizorOffered = w.instrumentType() == TypeMerlin;
    c.plot.XDataType = depthMode ? PlotDepthMetres : PlotElapsedTime;
    // The Merlin's layout: the other backscattering, the distances and the depth or time curve
    // are not drawn.
    c.setDisplayState(1, 2, kSeriesHidden);
    c.setDisplayState(1, 3, kSeriesHidden);
    c.setDisplayState(2, 1, kSeriesHidden);
    ClearChart(c);
    for (int p = 1; p <= kPoints; ++p) {
        const double depth = 0.75 * p + 1.0 / 3.0;
        const double elapsed = p / 7.0;
        const double x = depthMode ? depth : elapsed;
        c.setX(1, p, x);
        c.setX(2, p, x);
        c.setY(2, 1, p, depthMode ? elapsed : depth);
        c.setY(1, 1, p, 0.001 * p + 1e-5);
        c.setY(1, 2, p, 0.002 * p);
        c.setY(1, 3, p, distance(attenuationOf(p)));
        c.setY(2, 2, p, 0.03 * p);
        c.setY(2, 3, p, attenuationOf(p));
    }
    c.setLastShown(1, kPoints);
    c.setLastShown(2, kPoints);
    w.setChannelName(0, QStringLiteral("650 nm"));
}

const QString kPrefixed = QStringLiteral("Vizor") + QString(30, QLatin1Char(' ')) + QStringLiteral("650 nm");

class VizorCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ui.install(); }
    void TearDown() override { setInteraction(nullptr); }
    ScriptedInteraction ui;
};

// From either plot mode the view shows, at every point, the distance of that point's attenuation
// on the left axis against its depth, and keeps everything else of the point.
TEST_F(VizorCommandTest, TheViewPlotsEachPointsDistanceAgainstItsDepth)
{
    for (bool fromDepth : {false, true}) {
        SCOPED_TRACE(fromDepth ? "from depth mode" : "from time mode");
        PlotModeTestWindow w(TypeMerlin);
        loadLikeAFile(w, fromDepth);
        PlotModeTestWindow before(TypeMerlin);
        loadLikeAFile(before, fromDepth);
        const ChartModel& was = before.chart();
        ChartModel& c = w.chart();

        VizorCommand(w, distance);

        for (int p = 1; p <= kPoints; ++p) {
            SCOPED_TRACE(p);
            const double depth = fromDepth ? was.x(1, p) : was.y(2, 1, p);
            const double elapsed = fromDepth ? was.y(2, 1, p) : was.x(1, p);
            EXPECT_EQ(c.x(1, p), depth);
            EXPECT_EQ(c.x(2, p), depth);
            EXPECT_EQ(c.y(2, 1, p), elapsed);
            const double c0 = attenuationOf(p);
            if (c0 > 0 && c0 < 1E+300) {
                EXPECT_DOUBLE_EQ(c.y(1, 1, p), std::log(2.7) / c0);
            } else {
                EXPECT_TRUE(std::isnan(c.y(1, 1, p))) << "a gap, never a plotted 1E+308";
            }
            EXPECT_EQ(c.y(1, 3, p), was.y(1, 1, p));
            EXPECT_EQ(c.y(1, 2, p), was.y(1, 2, p));
            EXPECT_EQ(c.y(2, 2, p), was.y(2, 2, p));
            EXPECT_TRUE(sameValues({c.y(2, 3, p)}, {was.y(2, 3, p)}));
        }
        EXPECT_NEAR(c.y(1, 1, 1), 1.9865, 5e-5); // X 2.7 and 0.5 /m
        EXPECT_TRUE(c.plot.vizorView);
        EXPECT_FALSE(c.plot.depthMode);
        EXPECT_FALSE(c.batch());
        // The view autoscales: its bounds are set, around the distances.
        EXPECT_FALSE(c.axisMaxAuto(kY));
        EXPECT_GE(c.axisMax(kY), std::log(2.7) / 0.5);
    }
}

TEST_F(VizorCommandTest, EachAxisNamesWhatItsCurvesHoldInTheirUnit)
{
    for (bool metres : {true, false}) {
        SCOPED_TRACE(metres ? "depth in metres" : "depth in feet");
        PlotModeTestWindow w(TypeMerlin);
        loadLikeAFile(w, false);
        w.chart().plot.DepthInMeters = metres;
        VizorCommand(w, distance);
        const ChartModel& c = w.chart();
        EXPECT_EQ(c.axis(kX).title, metres ? QStringLiteral("Depth (m)") : QStringLiteral("Depth (ft)"));
        // The distances are metres whatever the depths are in.
        EXPECT_EQ(c.axis(kY).title, QStringLiteral("Visibility Distance (m)"));
        EXPECT_EQ(c.axis(kY2).title, QStringLiteral("Attenuation & Absorption (/m)"));
        EXPECT_TRUE(c.axis(kY2).shown);
        EXPECT_TRUE(c.axis(kX).reversed);
        EXPECT_TRUE(c.xAxisVertical());
        EXPECT_EQ(c.axis(kX).titleOrientation, 2);
        EXPECT_EQ(c.axis(kY).titleOrientation, 1);
        EXPECT_TRUE(c.plot.DepthInMeters == metres);
    }
}

TEST_F(VizorCommandTest, TheControlsAndTheNameFollowOnceOnly)
{
    PlotModeTestWindow w(TypeMerlin);
    loadLikeAFile(w, false);
    VizorCommand(w, distance);
    EXPECT_EQ(w.channelName(0), kPrefixed);
    EXPECT_EQ(w.vizorButtonShown, std::optional<bool>(true));
    EXPECT_EQ(w.sigmaShown, std::optional<bool>(false));
    ASSERT_EQ(w.menuChecks.size(), 1u);
    EXPECT_FALSE(w.menuChecks[0].vsDepth);
    EXPECT_FALSE(w.menuChecks[0].vsTime);
    EXPECT_TRUE(w.menuChecks[0].vizor);
    ASSERT_EQ(w.busyCalls.size(), 2u);
    EXPECT_TRUE(w.busyCalls[0].busy);
    EXPECT_FALSE(w.busyCalls[1].busy);

    // The view is on: a second run changes nothing, the name keeps one prefix.
    const std::vector<double> once = values(w.chart());
    VizorCommand(w, distance);
    EXPECT_EQ(w.channelName(0), kPrefixed);
    EXPECT_TRUE(sameValues(values(w.chart()), once));
    EXPECT_EQ(w.menuChecks.size(), 1u);
    EXPECT_TRUE(ui.errors().isEmpty());
}

// Refused first: the message, and nothing of the window changes.
TEST_F(VizorCommandTest, AnotherInstrumentIsRefusedBeforeAnythingChanges)
{
    for (InstrumentType type : {TypeBrillon6, TypeBrillon2, TypeOsprey, TypeRaptor, TypeHarrier2, TypeUnknown}) {
        SCOPED_TRACE(type);
        ui.clear();
        PlotModeTestWindow w(type);
        loadLikeAFile(w, false);
        w.chart().plot.vizorOffered = true; // even were the item shown
        const std::vector<double> before = values(w.chart());
        const ChartAxis y = w.chart().axis(kY);

        VizorCommand(w, distance);

        EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Vizor option is only available with data from Merlin instruments.")});
        EXPECT_TRUE(sameValues(values(w.chart()), before));
        EXPECT_EQ(w.chart().axis(kY).title, y.title);
        EXPECT_FALSE(w.chart().plot.vizorView);
        EXPECT_FALSE(w.chart().xAxisVertical());
        EXPECT_EQ(w.channelName(0), QStringLiteral("650 nm"));
        EXPECT_FALSE(w.vizorButtonShown.has_value());
        EXPECT_FALSE(w.sigmaShown.has_value());
        EXPECT_TRUE(w.menuChecks.empty());
        EXPECT_TRUE(w.busyCalls.empty());
    }
}

TEST_F(VizorCommandTest, AWindowTheViewIsNotOfferedToStaysAsItIs)
{
    PlotModeTestWindow w(TypeMerlin);
    loadLikeAFile(w, false);
    w.chart().plot.vizorOffered = false;
    const std::vector<double> before = values(w.chart());
    VizorCommand(w, distance);
    EXPECT_TRUE(sameValues(values(w.chart()), before));
    EXPECT_FALSE(w.chart().plot.vizorView);
    EXPECT_TRUE(w.menuChecks.empty());
    EXPECT_TRUE(ui.errors().isEmpty());
}

// Plot vs Time or Plot vs Depth after the view gives back the chart of that mode exactly, as the
// file loaded it, and the first channel's own name.
TEST_F(VizorCommandTest, EitherPlotModeGivesTheChartAndTheNameBack)
{
    for (bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "Plot vs Depth" : "Plot vs Time");
        PlotModeTestWindow w(TypeMerlin);
        loadLikeAFile(w, depth);
        w.setChannelName(0, QStringLiteral(" 650 nm  "));
        const std::vector<double> before = values(w.chart());

        VizorCommand(w, distance);
        ASSERT_FALSE(sameValues(values(w.chart()), before));
        depth ? VsDepthCommand(w) : VsTimeCommand(w);

        EXPECT_TRUE(sameValues(values(w.chart()), before));
        EXPECT_EQ(w.channelName(0), QStringLiteral(" 650 nm  "));
        EXPECT_FALSE(w.chart().plot.vizorView);
        EXPECT_EQ(w.chart().plot.depthMode, depth);
        EXPECT_EQ(w.vizorButtonShown, std::optional<bool>(false));
        EXPECT_EQ(w.chart().axis(kY).title, QStringLiteral("Backscattering Coefficient (/m)"));
        // The left axis shows the backscattering's range again, not the distances'.
        EXPECT_GE(w.chart().axisMax(kY), 0.001 * kPoints + 1e-5);
        EXPECT_LT(w.chart().axisMax(kY), 0.1);
        EXPECT_LE(w.chart().axisMin(kY), 0.001 + 1e-5);
    }
}

// The view's X is depth: autoscale and zooms there keep their ranges with the depth mode's, so
// Plot vs Time afterwards shows the time range it had.
TEST_F(VizorCommandTest, TheViewsRangesAreTheDepthModesAndTimeKeepsItsOwn)
{
    PlotModeTestWindow w(TypeMerlin);
    loadLikeAFile(w, false);
    ChartModel& c = w.chart();
    c.plot.TimeMin = 0;
    c.plot.TimeMax = 2;
    SetAxisRange(c, kX, 0, 2);

    VizorCommand(w, distance);
    const double depthMin = c.axisMin(kX);
    const double depthMax = c.axisMax(kX);
    EXPECT_LE(depthMin, 0.75 + 1.0 / 3.0);
    EXPECT_GE(depthMax, 0.75 * kPoints + 1.0 / 3.0);
    EXPECT_EQ(c.plot.DepthMin, depthMin);
    EXPECT_EQ(c.plot.DepthMax, depthMax);

    VsTimeCommand(w);
    EXPECT_EQ(c.axisMin(kX), 0);
    EXPECT_EQ(c.axisMax(kX), 2);
}

} // namespace
} // namespace qm
