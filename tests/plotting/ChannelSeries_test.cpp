/*
 * Checks how channels get their wavelength, colour, label and on/off state, and how those reach
 * the curves of a ChartModel. Channels count from 0 while groups and series count from 1, so
 * channel 2 is drawn by series 3. Every test that needs a chart builds its own, so the tests do
 * not depend on each other. Within a test the steps build on what earlier calls left in the model.
 */
#include "plotting/ChannelSeries.h"

#include "foundation/Interaction.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Packs red into the lowest byte, so rgb(1, 2, 3) is 1 + 512 + 196608 = 197121. Each part must
// stay within 0 to 255, or it carries into the next colour.
qint32 rgb(int r, int g, int b)
{
    return r + 256 * g + 65536 * b;
}

TEST(ChannelSeries, WavelengthColours)
{
    struct Case { float w; qint32 colour; };
    const Case cases[] = {
        {440, rgb(0, 0, 255)},
        {580, rgb(255, 255, 0)},
        {700, rgb(255, 0, 0)},
        {380, rgb(97, 0, 97)},   // floor(255 x 0.3^0.8)
        {807, rgb(28, 0, 0)},
        {808, 0},
        {366, 0},
        {350, 0},                // purple band, but no intensity below 367 nm
        {510, rgb(0, 255, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WavelengthToColor(c.w, 0.8f), c.colour) << c.w;
}

TEST(ChannelSeries, ScaleColorRoundsEachByte)
{
    // 255 x 0.7 is about 178.5 and must land on 178. Cutting off the fraction would pass here, but
    // not in the darkening test below, where 124.6 has to become 125.
    EXPECT_EQ(ScaleColor(rgb(255, 255, 255), 0.7f), rgb(178, 178, 178));
    EXPECT_EQ(ScaleColor(rgb(10, 0, 200), 0.5f), rgb(5, 0, 100));
}

TEST(ChannelSeries, ChannelWavelengthFromNameThenCalibration)
{
    struct Case { const char* name; int calLambda; int wavelength; };
    // A number at the start of the name wins over the calibration value, as "470" with 532 shows.
    // Either source counts only above 300: 301 is accepted, 300 gives 0.
    const Case cases[] = {
        {"470 nm bb", 0, 470}, {"470", 532, 470}, {"bb 300", 532, 532}, {"0", 0, 0},
        {"300 nm", 0, 0}, {"", 301, 301}, {"", 300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelWavelength(QString::fromUtf8(c.name), c.calLambda), c.wavelength) << c.name;
}

TEST(ChannelSeries, RepeatedAutomaticColoursDarken)
{
    // Each earlier channel with the same wavelength darkens the colour by another factor of 0.7.
    // Index 3 has no earlier 700, so it keeps full red.
    const std::vector<int> wl = {440, 440, 440, 700};
    EXPECT_EQ(AutoChannelColor(wl, 0), rgb(0, 0, 255));
    EXPECT_EQ(AutoChannelColor(wl, 1), rgb(0, 0, 178));
    EXPECT_EQ(AutoChannelColor(wl, 2), rgb(0, 0, 125));  // 178 x 0.7 = 124.6
    EXPECT_EQ(AutoChannelColor(wl, 3), rgb(255, 0, 0));
}

TEST(ChannelSeries, SetChannelColorMarksAutomaticChannels)
{
    ChartModel c;
    c.setSeriesCount(1, 8);
    EXPECT_EQ(SetChannelColor(c, 2, kAutomaticColour, rgb(0, 0, 255)), rgb(0, 0, 255));
    EXPECT_TRUE(c.plot.AutoColor[2]);
    // Group 2 was given no series, yet its style for series 3 must take the colour as well.
    EXPECT_EQ(c.style(1, 3).lineColour, rgb(0, 0, 255));
    EXPECT_EQ(c.style(2, 3).markerColour, rgb(0, 0, 255));
    EXPECT_EQ(SetChannelColor(c, 2, rgb(255, 0, 0), rgb(0, 0, 255)), rgb(255, 0, 0));
    EXPECT_FALSE(c.plot.AutoColor[2]);
    EXPECT_EQ(c.style(1, 3).markerColour, rgb(255, 0, 0));

    // ApplyAutoColors leaves fixed colours alone and the batch flag as it found it.
    SetChannelColor(c, 0, kAutomaticColour, 0);
    c.setBatch(true);
    // Channel 0 was marked automatic with colour 0, so the red found below can only come from its
    // 700 nm entry here.
    ApplyAutoColors(c, {700, 470, 532});
    EXPECT_TRUE(c.batch());
    EXPECT_EQ(c.style(1, 1).lineColour, rgb(255, 0, 0));
    EXPECT_EQ(c.style(1, 3).lineColour, rgb(255, 0, 0));  // channel 2 stays fixed red
}

TEST(ChannelSeries, OnOffOfABackscatteringSensor)
{
    ChartModel c;
    c.setSeriesCount(1, 11);
    ApplyChannelOnOff(c, TypeBrillon6, 4, false);
    EXPECT_EQ(c.displayState(1, 5), kSeriesHidden);
    EXPECT_EQ(c.displayState(2, 5), kSeriesHidden);
    ApplyChannelOnOff(c, TypeBrillon6, 4, true);
    EXPECT_EQ(c.displayState(1, 5), kSeriesShown);
    EXPECT_EQ(c.displayState(2, 5), kSeriesShown);
    EXPECT_FALSE(c.batch());
}

TEST(ChannelSeries, OnOffOfACombinedInstrument)
{
    ChartModel c;
    c.setSeriesCount(1, 3);
    c.setSeriesCount(2, 3);
    SeriesStyle look;
    look.linePattern = kLineDashed;
    look.markerShape = kMarkerSquare;
    look.markerSize = 7;
    look.lineColour = rgb(1, 2, 3);
    c.setStyle(1, 1, look);
    // Switching channel 0 back on copies the look from this curve, so it must hold the same style
    // as the one being blanked.
    c.setStyle(2, 1, look);
    c.setDisplayState(2, 2, kSeriesHidden);

    // The first channel's curve stays in the chart but draws nothing while off...
    ApplyChannelOnOff(c, TypeMerlin, 0, false);
    EXPECT_EQ(c.displayState(1, 1), kSeriesShown);
    EXPECT_EQ(c.style(1, 1).linePattern, kLineNone);
    EXPECT_EQ(c.style(1, 1).markerShape, kMarkerNone);
    // ...and takes its look back from group 2's first curve.
    ApplyChannelOnOff(c, TypeMerlin, 0, true);
    EXPECT_EQ(c.style(1, 1).linePattern, kLineDashed);
    EXPECT_EQ(c.style(1, 1).markerShape, kMarkerSquare);
    EXPECT_EQ(c.style(1, 1).markerSize, 7);
    EXPECT_EQ(c.style(1, 1).lineColour, rgb(1, 2, 3));

    // Rows 1 and 2 switch on only their group-2 curve.
    c.setDisplayState(1, 2, kSeriesHidden);
    // The group-1 curve was hidden just before, so a call that wrongly touched it would show up as
    // kSeriesShown.
    ApplyChannelOnOff(c, TypeOsprey, 1, true);
    EXPECT_EQ(c.displayState(2, 2), kSeriesShown);
    EXPECT_EQ(c.displayState(1, 2), kSeriesHidden);
    ApplyChannelOnOff(c, TypeOsprey, 1, false);
    EXPECT_EQ(c.displayState(2, 2), kSeriesHidden);
}

TEST(ChannelSeries, RenamingAChannelRenamesBothCurves)
{
    ChartModel c;
    SetChannelLabel(c, 2, QStringLiteral("532 nm"));
    EXPECT_EQ(c.label(1, 3), QStringLiteral("532 nm"));
    EXPECT_EQ(c.label(2, 3), QStringLiteral("532 nm"));
    // No series count was set; the label list itself grows just far enough to hold series 3.
    EXPECT_EQ(c.labels(1).size(), 3);
}

} // namespace
} // namespace qm
