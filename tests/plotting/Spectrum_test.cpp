// The spectrum over a data window's chart, without a window: the points in wavelength order, the
// slider's point and stretch with the mean over it, the point label, the captured traces, the
// live follow and the scale commands.
#include "FakeSpectrumParent.h"
#include "plotting/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qm;
using qm::test::FakeSpectrumParent;

namespace {

// ---- Wavelength ordering ------------------------------------------------------------------------

struct OrderCase {
    const char* name;
    InstrumentType type;
    std::vector<int> wavelengths;
    std::vector<int> channels;   // the channel of each point
    std::vector<double> xs;      // the X value of each point (NaN: none)
};

class SpectrumOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SpectrumOrder, PointsRunInRisingWavelength)
{
    const OrderCase& c = GetParam();
    FakeSpectrumParent parent(100, 50, c.type);
    parent.wavelengths = c.wavelengths;
    SpectrumModel s(parent);
    s.activate();
    ASSERT_EQ(s.pointCount(), int(c.channels.size())) << c.name;
    ASSERT_EQ(s.chart().lastShown(1), s.pointCount());
    for (int j = 0; j < s.pointCount(); ++j) {
        EXPECT_EQ(s.pointChannel(j), c.channels[size_t(j)]) << c.name << " point " << j;
        const double x = s.chart().x(1, j + 1);
        if (std::isnan(c.xs[size_t(j)]))
            EXPECT_TRUE(std::isnan(x)) << c.name << " point " << j;
        else
            EXPECT_EQ(x, c.xs[size_t(j)]) << c.name << " point " << j;
    }
}

const double kNone = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumOrder,
    ::testing::Values(
        OrderCase{"532 and 700 in reverse order", TypeBrillon2, {700, 532}, {1, 0}, {532, 700}},
        // Of equal wavelengths the lower channel is placed; the last point finds no channel and
        // keeps what a new window gave it: channel 0 and no X value, so it is not drawn.
        OrderCase{"two equal wavelengths", TypeBrillon2, {532, 532}, {0, 0}, {532, kNone}},
        OrderCase{"Brillon-6 shuffled", TypeBrillon6, {650, 412, 532, 488, 595, 440, 0, 0},
                  {1, 5, 3, 2, 4, 0}, {412, 440, 488, 532, 595, 650}},
        // Wavelengths of 0 and below, and of 10000 nm and more, are never placed.
        OrderCase{"out of range", TypeBrillon4, {0, 10000, 470, -5}, {2, 0, 0, 0}, {470, kNone, kNone, kNone}},
        // A data window whose channels have no wavelength: an empty spectrum.
        OrderCase{"no wavelengths", TypeBrillon4, {0, 0, 0, 0}, {0, 0, 0, 0}, {kNone, kNone, kNone, kNone}},
        OrderCase{"a type without optical channels", TypeUnknown, {412, 440}, {}, {}}));

// ---- The slider's point and stretch ------------------------------------------------------------------

class SpectrumSliderTest : public ::testing::Test {
protected:
    SpectrumSliderTest() : s(parent) { s.activate(); }

    // Each point against the mean of its channel's values over points a..b of the data.
    void expectMean(int a, int b)
    {
        for (int j = 0; j < s.pointCount(); ++j) {
            double sum = 0;
            for (int p = a; p <= b; ++p)
                sum += FakeSpectrumParent::value(s.pointChannel(j), p);
            EXPECT_DOUBLE_EQ(s.chart().y(1, 1, j + 1), sum / (b - a + 1)) << "point " << j;
        }
    }

    void drag(int from, int to, bool shift)
    {
        s.sliderMoved(from);
        s.sliderPressed(shift);
        s.sliderMoved(to);
        s.sliderReleased(shift);
    }

    FakeSpectrumParent parent;
    SpectrumModel s;
};

TEST_F(SpectrumSliderTest, AtOneSampleEveryPointIsItsChannelsValueThere)
{
    EXPECT_EQ(s.slider().maximum, 50);
    s.sliderMoved(5);
    EXPECT_EQ(s.pointCount(), 6);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(s.pointChannel(j), j);
        EXPECT_EQ(s.chart().y(1, 1, j + 1), FakeSpectrumParent::value(j, 5));
    }
    EXPECT_EQ(s.pointLabel(), QStringLiteral("2.50"));
}

struct DragCase {
    int from;
    int to;
    int position;  // where the slider stands afterwards
};

class SpectrumDrag : public SpectrumSliderTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SpectrumDrag, AShiftDragEitherWayAveragesTheStretch)
{
    drag(GetParam().from, GetParam().to, true);
    EXPECT_TRUE(s.slider().selectRange);
    EXPECT_EQ(s.slider().selStart, 10);
    EXPECT_EQ(s.slider().selLength, 10);
    EXPECT_EQ(s.slider().value, GetParam().position);
    expectMean(10, 20);
    EXPECT_EQ(s.pointLabel(), QStringLiteral("5.0 to 10.0"));
}

INSTANTIATE_TEST_SUITE_P(Directions, SpectrumDrag, ::testing::Values(DragCase{10, 20, 20}, DragCase{20, 10, 10}));

TEST_F(SpectrumSliderTest, AStretchOfOneFurtherPointIsNoSelection)
{
    drag(10, 11, true);
    EXPECT_EQ(s.slider().selLength, 1);
    expectMean(11, 11);
    EXPECT_EQ(s.pointLabel(), QStringLiteral("5.50"));
}

TEST_F(SpectrumSliderTest, APlainClickAfterAStretchEndsTheAveraging)
{
    drag(10, 20, true);
    expectMean(10, 20);
    drag(30, 30, false);
    EXPECT_FALSE(s.slider().selectRange);
    expectMean(30, 30);
    EXPECT_EQ(s.pointLabel(), QStringLiteral("15.00"));
    // A move without any press after that reads one point too.
    s.sliderMoved(31);
    expectMean(31, 31);
}

// The stretch and the position are held to the points the data window shows: the allocation
// (100) holds room the data never filled.
TEST_F(SpectrumSliderTest, TheStretchAndThePositionStayWithinThePointsShown)
{
    drag(40, 50, true);
    // The data window's chart restarts with fewer points shown.
    parent.model.setLastShown(1, 45);
    s.sliderScrollCommand();
    expectMean(40, 45);
    EXPECT_EQ(s.pointLabel(), QStringLiteral("20.0 to 22.5"));
    EXPECT_EQ(s.slider().value, 45);

    // Without a stretch the position is pulled back to the last point shown.
    drag(45, 45, false);
    parent.model.setLastShown(1, 30);
    s.sliderScrollCommand();
    EXPECT_EQ(s.slider().value, 30);
    expectMean(30, 30);
}

struct StretchCase {
    bool selectRange;
    int selStart, selLength, value, shown;
    int first, last;
    bool selection;
};

class SpectrumStretchClamp : public ::testing::TestWithParam<StretchCase> {};

TEST_P(SpectrumStretchClamp, IsHeldToThePointsShown)
{
    const StretchCase& c = GetParam();
    SpectrumSlider slider;
    slider.selectRange = c.selectRange;
    slider.selStart = c.selStart;
    slider.selLength = c.selLength;
    slider.value = c.value;
    const SpectrumStretch s = SpectrumStretchFor(slider, c.shown);
    EXPECT_EQ(s.first, c.first);
    EXPECT_EQ(s.last, c.last);
    EXPECT_EQ(s.selection, c.selection);
    EXPECT_EQ(s.valid(), c.first >= 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumStretchClamp,
    ::testing::Values(StretchCase{true, 10, 10, 20, 50, 10, 20, true},
                      // A stretch from 0 starts at the first point; one past the data ends there.
                      StretchCase{true, 0, 12, 12, 50, 1, 12, true},
                      StretchCase{true, 40, 30, 70, 50, 40, 50, true},
                      // A stretch that lies wholly beyond the data reads the last point alone.
                      StretchCase{true, 60, 10, 70, 50, 50, 50, true},
                      // A stretch left from before range selection ended counts for nothing.
                      StretchCase{false, 10, 10, 30, 50, 30, 30, false},
                      StretchCase{true, 10, 1, 11, 50, 11, 11, false},
                      StretchCase{false, 0, 0, 80, 50, 50, 50, false},
                      // No point shown: nothing to read.
                      StretchCase{false, 0, 0, 1, 0, 0, 0, false}));

TEST_F(SpectrumSliderTest, AFailedValueNeverEntersAMeanNorBecomesAPoint)
{
    // Channel 2 failed at point 15 and at every point of 30..32; channel 3 holds NaN at 16.
    parent.model.setY(1, 3, 15, 1E+308);
    for (int p = 30; p <= 32; ++p)
        parent.model.setY(1, 3, p, 1E+308);
    parent.model.setY(1, 4, 16, std::nan(""));
    drag(10, 20, true);
    double sum = 0;
    for (int p = 10; p <= 20; ++p)
        sum += p == 15 ? 0 : FakeSpectrumParent::value(2, p);
    EXPECT_DOUBLE_EQ(s.chart().y(1, 1, 3), sum / 10);
    sum = 0;
    for (int p = 10; p <= 20; ++p)
        sum += p == 16 ? 0 : FakeSpectrumParent::value(3, p);
    EXPECT_DOUBLE_EQ(s.chart().y(1, 1, 4), sum / 10);
    drag(30, 32, true);
    EXPECT_TRUE(std::isnan(s.chart().y(1, 1, 3)));
    drag(31, 31, false);
    EXPECT_TRUE(std::isnan(s.chart().y(1, 1, 3)));
    EXPECT_EQ(s.chart().y(1, 1, 1), FakeSpectrumParent::value(0, 31));
}

TEST(Spectrum, AnEmptyDataWindowGivesAnEmptySpectrumAndKeepsTheLabel)
{
    FakeSpectrumParent parent(100, 0);
    SpectrumModel s(parent);
    s.activate();
    EXPECT_EQ(s.slider().maximum, 2);
    for (int j = 1; j <= s.pointCount(); ++j)
        EXPECT_TRUE(std::isnan(s.chart().y(1, 1, j)));
    EXPECT_TRUE(s.pointLabel().isEmpty());
}

// ---- Captured traces -------------------------------------------------------------------------------

TEST_F(SpectrumSliderTest, CaptureThenCancelOnlyNamesTheSelection)
{
    s.sliderMoved(25);
    QString proposed;
    EXPECT_FALSE(s.capture([&](QString& text) {
        proposed = text;
        return false;
    }));
    EXPECT_EQ(proposed, QStringLiteral("minutes 12.50"));
    EXPECT_EQ(s.chart().seriesCount(1), 1);
    EXPECT_EQ(s.chart().labels(1), QStringList{QStringLiteral("Selection")});
}

TEST_F(SpectrumSliderTest, TwoCapturesMakeThreeSeriesAndClearLeavesOne)
{
    s.sliderMoved(5);
    ASSERT_TRUE(s.capture([](QString& text) {
        text = QStringLiteral("surface");
        return true;
    }));
    s.sliderMoved(40);
    ASSERT_TRUE(s.capture([](QString&) { return true; }));
    EXPECT_EQ(s.chart().seriesCount(1), 3);
    EXPECT_EQ(s.chart().labels(1),
              (QStringList{QStringLiteral("Selection"), QStringLiteral("surface"), QStringLiteral("minutes 20.00")}));
    EXPECT_TRUE(s.chart().legendShown());
    for (int j = 0; j < s.pointCount(); ++j) {
        EXPECT_EQ(s.chart().y(1, 2, j + 1), FakeSpectrumParent::value(s.pointChannel(j), 5));
        EXPECT_EQ(s.chart().y(1, 3, j + 1), FakeSpectrumParent::value(s.pointChannel(j), 40));
    }
    // Each trace is drawn in its own colour, line and marker alike.
    EXPECT_NE(s.chart().style(1, 2).lineColour, s.chart().style(1, 3).lineColour);
    EXPECT_EQ(s.chart().style(1, 3).lineColour, s.chart().style(1, 3).markerColour);

    s.clear();
    EXPECT_EQ(s.chart().seriesCount(1), 1);
    EXPECT_TRUE(s.chart().labels(1).isEmpty());
    EXPECT_FALSE(s.chart().legendShown());
}

TEST_F(SpectrumSliderTest, AFullChartTakesNoFurtherTrace)
{
    int asked = 0;
    while (s.canCapture())
        ASSERT_TRUE(s.capture([&](QString&) { return ++asked > 0; }));
    EXPECT_EQ(s.chart().seriesCount(1), kChartSeriesSlots - 1);
    EXPECT_FALSE(s.capture([&](QString&) { return ++asked > 0; }));
    EXPECT_EQ(asked, kChartSeriesSlots - 2);
}

// ---- Loading, activation and the live follow ---------------------------------------------------------

TEST(Spectrum, LoadingTakesTheDataWindowsLookAndTellsItOfTheWindow)
{
    FakeSpectrumParent parent;
    SeriesStyle look;
    look.lineWidth = 3;
    look.linePattern = kLineDashed;
    look.markerSize = 7;
    parent.model.setStyle(1, 2, look);
    parent.model.setPlotBackground(0x00102030);
    parent.model.setOuterBackground(0x00405060);
    parent.model.setAxisGrid(ChartAxisId::X, kLineDotted, 0x00112233);
    {
        SpectrumModel s(parent);
        EXPECT_TRUE(parent.hasSpectrum);
        const ChartModel& c = s.chart();
        EXPECT_EQ(c.axis(ChartAxisId::X).title, QStringLiteral("Wavelength (nm)"));
        EXPECT_EQ(c.axis(ChartAxisId::Y).title, QStringLiteral("Backscattering (1/m/sr)"));
        EXPECT_EQ(c.axisMin(ChartAxisId::Y), -0.5);
        EXPECT_EQ(c.axisMax(ChartAxisId::Y), 2.5);
        EXPECT_EQ(c.plotBackground(), 0x00102030);
        EXPECT_EQ(c.outerBackground(), 0x00405060);
        EXPECT_EQ(c.axis(ChartAxisId::X).gridPattern, kLineDotted);
        EXPECT_EQ(c.axis(ChartAxisId::X).gridColour, 0x00112233);
        for (int k = 1; k < kChartSeriesSlots; ++k) {
            EXPECT_EQ(c.style(1, k).lineWidth, 3);
            EXPECT_EQ(c.style(1, k).linePattern, kLineDashed);
            EXPECT_EQ(c.style(1, k).markerSize, 7);
            EXPECT_EQ(c.style(1, k).markerColour, c.style(1, k).lineColour);
        }
    }
    EXPECT_FALSE(parent.hasSpectrum);
    EXPECT_EQ(parent.loadedCalls, 2);
}

TEST(Spectrum, ActivationFollowsTheDataWindowAndHidesLiveUpdateForAFile)
{
    FakeSpectrumParent parent;
    SpectrumModel s(parent);
    int notices = 0;
    s.stateChanged = [&] { ++notices; };
    s.activate();
    EXPECT_EQ(s.caption(), QStringLiteral("Spectrum - cast01.raw - Quillmark"));
    EXPECT_FALSE(s.liveUpdateVisible());
    EXPECT_EQ(s.xLabel(), QStringLiteral("Elapsed Time (minutes)"));
    EXPECT_EQ(notices, 1);

    parent.live = true;
    parent.captionText = QStringLiteral("BR6-0427 - Quillmark");
    s.activate();
    EXPECT_TRUE(s.liveUpdateVisible());
    EXPECT_EQ(s.caption(), QStringLiteral("Spectrum - BR6-0427 - Quillmark"));

    // A data window whose chart is hidden gives the caption and nothing more.
    parent.visible = false;
    parent.live = false;
    parent.captionText = QStringLiteral("No connection - Quillmark");
    const int computed = s.recomputeCount();
    s.activate();
    EXPECT_EQ(s.caption(), QStringLiteral("Spectrum - No connection - Quillmark"));
    EXPECT_TRUE(s.liveUpdateVisible());
    EXPECT_EQ(s.recomputeCount(), computed);
}

TEST(Spectrum, LiveUpdateFollowsTheNewestSampleWithOneRecomputePerSample)
{
    FakeSpectrumParent parent;
    parent.live = true;
    SpectrumModel s(parent);
    s.activate();
    s.sliderMoved(7);
    // Unchecked: the spectrum stays on the sample the operator chose.
    const int before = s.recomputeCount();
    s.liveSample(50);
    EXPECT_EQ(s.slider().value, 7);
    EXPECT_EQ(s.recomputeCount(), before);

    s.setLiveUpdate(true);
    for (int shown = 51; shown <= 60; ++shown) {
        parent.model.setLastShown(1, shown);
        s.liveSample(shown);
        EXPECT_EQ(s.slider().maximum, shown);
        EXPECT_EQ(s.slider().value, shown);
        EXPECT_EQ(s.chart().y(1, 1, 1), FakeSpectrumParent::value(0, shown));
    }
    EXPECT_EQ(s.recomputeCount(), before + 10);
}

// ---- Scales --------------------------------------------------------------------------------------

TEST(Spectrum, CopyScalesFromParentSetsYOnly)
{
    FakeSpectrumParent parent;
    SpectrumModel s(parent);
    s.activate();
    s.chart().setAxisMin(ChartAxisId::X, 400);
    s.chart().setAxisMax(ChartAxisId::X, 600);
    s.chart().setAxisMin(ChartAxisId::Y, 0);
    s.chart().setAxisMax(ChartAxisId::Y, 1);
    parent.model.setAxisMin(ChartAxisId::Y, 10);
    parent.model.setAxisMax(ChartAxisId::Y, 20);
    s.copyScalesFromParent();
    EXPECT_EQ(s.chart().axisMin(ChartAxisId::Y), 10);
    EXPECT_EQ(s.chart().axisMax(ChartAxisId::Y), 20);
    EXPECT_EQ(s.chart().axisMin(ChartAxisId::X), 400);
    EXPECT_EQ(s.chart().axisMax(ChartAxisId::X), 600);
}

TEST(Spectrum, AutoScaleFitsTheDataAndKeepsTheFitAsFixedBounds)
{
    FakeSpectrumParent parent;
    SpectrumModel s(parent);
    s.activate();
    s.sliderMoved(10);
    s.autoScale();
    ChartModel& c = s.chart();
    EXPECT_FALSE(c.axisMinAuto(ChartAxisId::X));
    EXPECT_FALSE(c.axisMaxAuto(ChartAxisId::Y));
    EXPECT_LE(c.axisMin(ChartAxisId::X), 412);
    EXPECT_GE(c.axisMax(ChartAxisId::X), 595);
    EXPECT_LE(c.axisMin(ChartAxisId::Y), 10);
    EXPECT_GE(c.axisMax(ChartAxisId::Y), 510);
    // The bounds stay where the fit put them when the spectrum changes.
    const double yMax = c.axisMax(ChartAxisId::Y);
    s.sliderMoved(50);
    EXPECT_EQ(c.axisMax(ChartAxisId::Y), yMax);

    // No wavelength known: X falls back to 0 to 1.
    FakeSpectrumParent bare;
    bare.wavelengths.assign(8, 0);
    SpectrumModel empty(bare);
    empty.activate();
    empty.autoScale();
    EXPECT_EQ(empty.chart().axisMin(ChartAxisId::X), 0);
    EXPECT_EQ(empty.chart().axisMax(ChartAxisId::X), 1);
}

TEST(Spectrum, NumbersAreRoundedWithAtLeastOneDigitBeforeThePoint)
{
    EXPECT_EQ(SpectrumNumberText(0.456, 2), QStringLiteral("0.46"));
    EXPECT_EQ(SpectrumNumberText(12.25, 1).left(3), QStringLiteral("12."));
    EXPECT_EQ(SpectrumNumberText(-0.04, 1), QStringLiteral("0.0"));
    EXPECT_EQ(SpectrumNumberText(123456.0, 1), QStringLiteral("123456.0"));
}

// ---- Layout --------------------------------------------------------------------------------------

TEST(SpectrumLayout, ButtonsAtTheBottomRightSliderBesideThemChartAbove)
{
    SpectrumLayoutInput in;
    in.innerWidth = 9000;
    in.innerHeight = 6000;
    in.clearWidth = in.captureWidth = 1000;
    in.clearHeight = in.captureHeight = 400;
    in.liveWidth = 1300;
    in.liveHeight = 300;
    in.sliderHeight = 500;
    in.pointLabelWidth = 1500;
    in.pointLabelHeight = 250;
    in.xLabelWidth = 2000;
    in.xLabelHeight = 250;
    const auto l = LayOutSpectrumWindow(in);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->clear, (TwipsRect{7940, 5600, 1000, 400}));
    EXPECT_EQ(l->capture, (TwipsRect{6880, 5600, 1000, 400}));
    EXPECT_EQ(l->slider, (TwipsRect{0, 5500, 6820, 500}));
    EXPECT_EQ(l->live, (TwipsRect{6880, 5200, 1300, 300}));
    EXPECT_EQ(l->xLabel, (TwipsRect{60, 5250, 2000, 250}));
    EXPECT_EQ(l->pointLabel.top, 5230);
    EXPECT_GT(l->pointLabel.left, l->xLabel.right());
    // The chart ends where the highest of the controls over the slider begins.
    EXPECT_EQ(l->chart, (TwipsRect{0, 0, 9000, 5200}));

    // Too narrow for the buttons, too low for the chart: the controls stay where they were.
    SpectrumLayoutInput narrow = in;
    narrow.innerWidth = 2000;
    EXPECT_FALSE(LayOutSpectrumWindow(narrow));
    SpectrumLayoutInput low = in;
    low.innerHeight = 700;
    EXPECT_FALSE(LayOutSpectrumWindow(low));
}

} // namespace
