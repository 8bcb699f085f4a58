// The graph-properties dialog's logic: filling it from a chart, Apply with its corrections,
// storing and recalling the defaults, and the colour buttons.
#include "FakeGraphWindow.h"
#include "GraphDefaultsKeys.h"
#include "TempSettings.h"
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "plotting/GraphDefaults.h"
#include "plotting/GraphProperties.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::kGraphDefaultsSection;
using test::storedGraphDefaultsKeys;

// Reads one key of the defaults section. The fallback text tells a key that was never written from
// one stored as an empty text.
QString stored(const char* key)
{
    return GetSetting(kGraphDefaultsSection, QString::fromLatin1(key), QStringLiteral("<none>"));
}

// A Brillon-6 window in time mode: 11 series in group 1, none in group 2.
void layOutBrillon(test::FakeGraphWindow& w)
{
    w.layOut(11, 0);
}

// A Merlin window: 3 series in each group.
void layOutMerlin(test::FakeGraphWindow& w)
{
    w.type = TypeMerlin;
    w.layOut(3, 3);
}

TEST(GraphProperties, RecallingAnEmptySectionGivesTheDefaults)
{
    test::TempSettings settings;
    GraphSettings s;
    RecallGraphDefaults(s, AllGraphSections);
    EXPECT_TRUE(s.gridOn);
    EXPECT_EQ(s.gridStyle, 0);
    EXPECT_EQ(s.plotColour, 0xFFFFFF);
    EXPECT_EQ(s.exteriorColour, 0xFFFFFF);
    EXPECT_EQ(s.gridColour, 0);
    EXPECT_EQ(s.markerSize, QStringLiteral("1"));
    EXPECT_EQ(s.lineWidth, QStringLiteral("1"));
    // A channel without stored keys is switched on, has the automatic colour and is drawn with
    // circles.
    for (const ChannelFields& c : s.channels) {
        EXPECT_TRUE(c.on);
        EXPECT_TRUE(c.automatic());
        EXPECT_EQ(c.marker, QStringLiteral("Circle"));
    }
    for (bool flag : {s.AutoDataMin, s.AutoDataMax, s.AutoDataMin2, s.AutoDataMax2, s.AutoDepthMin,
                      s.AutoDepthMax, s.AutoTimeMin, s.AutoTimeMax})
        EXPECT_TRUE(flag);
    // The expected texts go through NumberToText as well, so the comparison holds whatever form
    // that function gives a number.
    EXPECT_EQ(s.DataMin, NumberToText(0));
    EXPECT_EQ(s.DataMax, NumberToText(0.01));
    EXPECT_EQ(s.DataMin2, NumberToText(0));
    EXPECT_EQ(s.DataMax2, NumberToText(0.1));
    EXPECT_EQ(s.DepthMin, NumberToText(0));
    EXPECT_EQ(s.DepthMax, NumberToText(100));
    EXPECT_EQ(s.TimeMin, NumberToText(0));
    EXPECT_EQ(s.TimeMax, NumberToText(100));
    EXPECT_TRUE(s.metres);
    // Recalling only reads. The defaults it falls back on must not be written to the store as a
    // side effect.
    EXPECT_TRUE(storedGraphDefaultsKeys().isEmpty());
}

TEST(GraphProperties, SavingWritesTheStoredTextForms)
{
    test::TempSettings settings;
    GraphSettings s;
    s.gridOn = false;
    s.gridStyle = 2;
    s.plotColour = 0xC0FFC0;
    s.exteriorColour = 255;
    s.gridColour = 0;
    s.markerSize = QStringLiteral("2.5");
    // Marker size and line width are stored as typed, even when they are no number. Only the scale
    // boxes must hold numbers to be saved.
    s.lineWidth = QStringLiteral("wide");
    s.channels[0].colour = 0x00FF00;
    s.channels[1].on = false;
    s.channels[6].marker = QStringLiteral("Triangle");
    s.AutoDataMin = true;
    s.AutoTimeMax = true;
    s.DataMin = NumberToText(0);
    s.DataMax = NumberToText(0.01);
    // The stored form differs from the box text: a number that is not negative gets a leading
    // blank, a negative one has its sign there, and the zero before the decimal point is left out.
    // So 0.01 becomes " .01" and -5 stays "-5". A third is cut to 15 digits.
    s.DataMin2 = NumberToText(-5);
    s.DataMax2 = NumberToText(0.5);
    s.DepthMin = NumberToText(2.25);
    s.DepthMax = NumberToText(100);
    s.TimeMin = NumberToText(1234567.891);
    s.TimeMax = NumberToText(1.0 / 3.0);
    s.metres = false;
    ASSERT_TRUE(SaveGraphDefaults(s, AllGraphSections));

    // Colours are stored as decimal numbers: 0x00FF00 is 255 * 256 = 65280. Channel 1 was left on
    // the automatic colour, whose code is negative as a signed 32-bit value. Switches are stored
    // as 1 and 0, but the unit as True or False.
    const std::pair<const char*, const char*> expected[] = {
        {"GridOn", "0"}, {"GraphColor", "12648384"}, {"GraphExtColor", "255"}, {"GridColor", "0"},
        {"GridStyle", "2"}, {"MarkerSize", "2.5"}, {"LineSize", "wide"},
        {"ChannelOn 0", "1"}, {"DataColor 0", "65280"}, {"Marker 0", "Circle"},
        {"ChannelOn 1", "0"}, {"DataColor 1", "-2147483633"}, {"Marker 6", "Triangle"},
        {"AutoDataMin", "1"}, {"AutoDataMax", "0"}, {"AutoTimeMax", "1"}, {"AutoDepthMin", "0"},
        {"DataMin", " 0"}, {"DataMax", " .01"}, {"DataMin2", "-5"}, {"DataMax2", " .5"},
        {"DepthMin", " 2.25"}, {"DepthMax", " 100"}, {"TimeMin", " 1234567.891"},
        {"TimeMax", " .333333333333333"}, {"Units", "False"},
    };
    for (const auto& [key, text] : expected)
        EXPECT_EQ(stored(key), QString::fromLatin1(text)) << key;
    // 5 grid keys, 2 for marker size and line width, 3 for each of the 8 channels, and 17 for the
    // scales: 8 automatic flags, 8 limits and the unit.
    EXPECT_EQ(storedGraphDefaultsKeys().size(), 5 + 2 + 24 + 17);

    s.metres = true;
    s.gridStyle = -1;  // no style selected: the stored style stays
    ASSERT_TRUE(SaveGraphDefaults(s, AllGraphSections));
    EXPECT_EQ(stored("Units"), QStringLiteral("True"));
    EXPECT_EQ(stored("GridStyle"), QStringLiteral("2"));
}

TEST(GraphProperties, SavingOneTabWritesOnlyItsKeys)
{
    struct Case {
        int section;
        int keys;
        const char* one;
        const char* notThere;
    };
    // The counts add up to the 48 keys of a full save, the markers tab having 2 + 24 = 26. Each
    // row also names a key of its own tab and one of another tab, so a save that writes the wrong
    // keys in the right number still fails.
    const Case cases[] = {
        {GraphAndGridSection, 5, "GridStyle", "MarkerSize"},
        {DataMarkersSection, 26, "Marker 7", "GridOn"},
        {ScalesSection, 17, "Units", "ChannelOn 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A fresh store for each row, otherwise the keys of the row before would be counted too.
        test::TempSettings settings;
        GraphSettings s;
        // A style must be selected here, since -1 means that no style is written.
        s.gridStyle = 1;
        ASSERT_TRUE(SaveGraphDefaults(s, c.section));
        EXPECT_EQ(storedGraphDefaultsKeys().size(), c.keys);
        EXPECT_NE(stored(c.one), QStringLiteral("<none>"));
        EXPECT_EQ(stored(c.notThere), QStringLiteral("<none>"));
    }
}

// A scale box without a number is named in an error, and nothing of the section is stored.
TEST(GraphProperties, SavingAScaleBoxWithoutANumberStoresNothing)
{
    struct Case {
        // A pointer to the member, so that one loop can spoil a different box in each row and
        // leave the others as they are.
        QString GraphSettings::*field;
        const char* text;
        const char* named;
    };
    // Letters, an empty box and a malformed number are all refused. The message gives the frame,
    // the end of the range and the typed text, so the user can find the box.
    const Case cases[] = {
        {&GraphSettings::DepthMax, "deep", "Depth maximum \"deep\""},
        {&GraphSettings::DataMin, "", "Scattering minimum \"\""},
        {&GraphSettings::DataMax2, "1..2", "Attenuation/Absorption maximum \"1..2\""},
        {&GraphSettings::TimeMin, "ten", "Time minimum \"ten\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        for (int section : {int(AllGraphSections), int(ScalesSection)}) {
            test::TempSettings settings;
            // A value from an earlier save. It must survive the refused one, which shows that the
            // old contents are neither overwritten nor removed.
            SaveSetting(kGraphDefaultsSection, QStringLiteral("DataMax"), QStringLiteral(" .02"));
            ScriptedInteraction ui;
            ui.install();
            GraphSettings s;
            s.*c.field = QString::fromLatin1(c.text);
            EXPECT_FALSE(SaveGraphDefaults(s, section));
            ASSERT_EQ(ui.errors().size(), 1);
            EXPECT_TRUE(ui.errors()[0].contains(QString::fromLatin1(c.named))) << ui.errors()[0].toStdString();
            // This holds for a save of all sections too, so the scale boxes have to be checked
            // before the grid and marker keys are written.
            EXPECT_EQ(storedGraphDefaultsKeys(), QStringList{QStringLiteral("DataMax")});
            EXPECT_EQ(stored("DataMax"), QStringLiteral(" .02"));
        }
    }
    // The other tabs do not look at the scales.
    test::TempSettings settings;
    ScriptedInteraction ui;
    ui.install();
    GraphSettings s;
    s.DepthMax = QStringLiteral("deep");
    EXPECT_TRUE(SaveGraphDefaults(s, GraphAndGridSection));
    EXPECT_TRUE(ui.errors().isEmpty());
    // The Y frame is named by its caption.
    GraphSettings letters;
    letters.DataMax = QStringLiteral("x");
    // The caption passed here replaces the "Scattering" used in the cases above. The grid save
    // before it raised no error, so the count of one belongs to this call.
    EXPECT_FALSE(SaveGraphDefaults(letters, ScalesSection, QStringLiteral("Attenuation")));
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].contains(QStringLiteral("Attenuation maximum")));
}

TEST(GraphProperties, RecallShowsWhatWasSaved)
{
    test::TempSettings settings;
    GraphSettings s;
    s.gridOn = false;
    s.gridStyle = 1;
    s.plotColour = 0x102030;
    s.markerSize = QStringLiteral("3");
    s.channels[2].colour = 0x0000FF;
    s.channels[3].on = false;
    s.channels[4].marker = QStringLiteral("Cross");
    s.DataMax = NumberToText(0.5);
    s.DepthMax = NumberToText(-12.5);
    s.AutoDepthMax = true;
    s.metres = false;
    ASSERT_TRUE(SaveGraphDefaults(s, AllGraphSections));
    EXPECT_EQ(stored("DataMax"), QStringLiteral(" .5"));

    // A fresh object, so that what it shows afterwards can only come from its own initial values
    // or the store.
    GraphSettings r;
    RecallGraphDefaults(r, AllGraphSections);
    EXPECT_FALSE(r.gridOn);
    EXPECT_EQ(r.gridStyle, 1);
    EXPECT_EQ(r.plotColour, 0x102030);
    EXPECT_EQ(r.markerSize, QStringLiteral("3"));
    EXPECT_EQ(r.channels[2].colour, 0x0000FF);
    // Channel 2 was saved with a plain colour and channel 1 was never given one. Both kinds must
    // survive the way through the text form.
    EXPECT_FALSE(r.channels[2].automatic());
    EXPECT_TRUE(r.channels[1].automatic());
    EXPECT_FALSE(r.channels[3].on);
    EXPECT_EQ(r.channels[4].marker, QStringLiteral("Cross"));
    EXPECT_EQ(r.DataMax, NumberToText(0.5));
    EXPECT_EQ(r.DepthMax, NumberToText(-12.5));
    EXPECT_TRUE(r.AutoDepthMax);
    EXPECT_FALSE(r.AutoDataMax);
    EXPECT_FALSE(r.metres);

    // A stored grid style outside 0-2 leaves the selection; one tab's recall leaves the others.
    SaveSetting(kGraphDefaultsSection, QStringLiteral("GridStyle"), QStringLiteral("5"));
    // Values that differ from the stored ones are set beforehand, so that a recall reaching beyond
    // its tab would show.
    GraphSettings part;
    part.gridStyle = 2;
    part.DataMax = QStringLiteral("typed");
    RecallGraphDefaults(part, GraphAndGridSection);
    EXPECT_EQ(part.gridStyle, 2);
    EXPECT_EQ(part.plotColour, 0x102030);
    EXPECT_EQ(part.DataMax, QStringLiteral("typed"));
    // The store holds "3" from the save above, but the marker size belongs to another tab and
    // stays at its initial value.
    EXPECT_EQ(part.markerSize, QStringLiteral("1"));
}

TEST(GraphProperties, LoadingFromADataWindowInTimeMode)
{
    test::FakeGraphWindow w;
    layOutBrillon(w);
    ChartModel& c = w.model;
    // Only series 1 of group 1 gets this size and width. The dialog has a single box for each, and
    // they are filled from that series.
    SeriesStyle first = c.style(1, 1);
    first.markerSize = 4;
    first.lineWidth = 2;
    c.setStyle(1, 1, first);
    for (int s = 1; s <= 8; ++s) {
        SeriesStyle st = c.style(1, s);
        // Series count from 1 and the dialog's channels from 0: series 3 with the cross is
        // channels[2], and series 4 without a marker is channels[3].
        st.markerShape = s == 3 ? kMarkerCross : s == 4 ? kMarkerNone : kMarkerSquare;
        c.setStyle(1, s, st);
    }
    w.on[2] = false;
    // Channel 0 is automatic through the chart's flag, while channel 1 takes the colour of the
    // window's button.
    c.plot.AutoColor[0] = true;
    w.buttonColour[1] = 0x00FF00;
    // The dialog reads its grid boxes from the X axis. The dotted pattern is style 2, and a
    // pattern of kLineNone means that the grid is off.
    c.setAxisGrid(ChartAxisId::X, kLineDotted, 0x808080);
    c.setPlotBackground(0xEEEEEE);
    c.setOuterBackground(kAutomaticColour);  // a system colour: the button keeps its own
    c.plot.AutoDataMax = true;
    c.plot.AutoTimeMin = true;
    c.plot.DepthInMeters = false;
    // The Y limits are shown with five significant digits: 0.0123456789 becomes 0.012346 and
    // -1.23456789 becomes -1.2346.
    c.setAxisMax(ChartAxisId::Y, 0.0123456789);
    c.setAxisMin(ChartAxisId::Y, -1.23456789);
    // In time mode the X range fills the time boxes, 30 to 90, and the depth boxes are not
    // touched.
    c.setAxisMax(ChartAxisId::X, 90);
    c.setAxisMin(ChartAxisId::X, 30);

    GraphSettings s;
    // Marks three boxes beforehand to show which of them loading leaves alone: a system colour, a
    // marker without a name and the limits of the mode not shown.
    s.exteriorColour = 0x345678;
    s.channels[3].marker = QStringLiteral("Triangle");
    s.DepthMax = QStringLiteral("kept");
    const GraphFieldStates st = LoadSettingsFromGraph(s, c, &w);
    EXPECT_EQ(s.markerSize, QStringLiteral("4"));
    EXPECT_EQ(s.lineWidth, QStringLiteral("2"));
    EXPECT_TRUE(s.channels[0].automatic());
    EXPECT_EQ(s.channels[1].colour, 0x00FF00);
    EXPECT_FALSE(s.channels[2].on);
    EXPECT_TRUE(s.channels[1].on);
    EXPECT_EQ(s.channels[0].marker, QStringLiteral("Square"));
    EXPECT_EQ(s.channels[2].marker, QStringLiteral("Cross"));
    EXPECT_EQ(s.channels[3].marker, QStringLiteral("Triangle"));  // no name for the code
    EXPECT_TRUE(s.gridOn);
    EXPECT_EQ(s.gridStyle, 2);
    EXPECT_EQ(s.gridColour, 0x808080);
    EXPECT_EQ(s.plotColour, 0xEEEEEE);
    EXPECT_EQ(s.exteriorColour, 0x345678);
    EXPECT_TRUE(s.AutoDataMax);
    EXPECT_TRUE(s.AutoTimeMin);
    EXPECT_FALSE(s.AutoDataMin);
    EXPECT_FALSE(s.metres);
    EXPECT_EQ(s.DataMax, NumberToText(0.012346));
    EXPECT_EQ(s.DataMin, NumberToText(-1.2346));
    EXPECT_EQ(s.TimeMax, NumberToText(90));
    EXPECT_EQ(s.TimeMin, NumberToText(30));
    EXPECT_EQ(s.DepthMax, QStringLiteral("kept"));
    EXPECT_EQ(s.DataMax2, QStringLiteral("100"));

    EXPECT_EQ(st.dataFrameCaption, QStringLiteral("Scattering"));
    EXPECT_FALSE(st.attenuationFrameEnabled);
    EXPECT_FALSE(st.attenuationEnabled);
    EXPECT_FALSE(st.depthEnabled);
    // The two modes are not mirror images. In time mode the depth frame stays enabled around its
    // disabled boxes, while in depth mode the time frame is disabled along with its boxes.
    EXPECT_TRUE(st.depthFrameEnabled);
    EXPECT_TRUE(st.timeEnabled);
    EXPECT_TRUE(st.timeFrameEnabled);
    EXPECT_TRUE(st.autoDataEnabled);
    EXPECT_TRUE(st.visibilityFrameEnabled);

    // The grid off, and attenuation on Y.
    c.setAxisGrid(ChartAxisId::X, kLineNone, 0);
    c.plot.Y1DataType = PlotAttenuation;
    GraphSettings off;
    // The caption follows the kind of data plotted on Y, not the instrument.
    EXPECT_EQ(LoadSettingsFromGraph(off, c, &w).dataFrameCaption, QStringLiteral("Attenuation"));
    EXPECT_FALSE(off.gridOn);
}

TEST(GraphProperties, LoadingFromADataWindowInDepthModeWithAttenuation)
{
    for (bool vizor : {false, true}) {
        SCOPED_TRACE(vizor);
        test::FakeGraphWindow w;
        layOutMerlin(w);
        ChartModel& c = w.model;
        // Exactly one of the two flags is set in each pass. The vizor view must fill the depth
        // boxes just as depth mode does, even with depthMode off.
        c.plot.depthMode = !vizor;
        c.plot.vizorView = vizor;
        c.setAxisMax(ChartAxisId::Y2, 0.123456789);
        c.setAxisMin(ChartAxisId::Y2, -0.5);
        c.setAxisMax(ChartAxisId::X, 250);
        c.setAxisMin(ChartAxisId::X, 10);
        GraphSettings s;
        s.TimeMax = QStringLiteral("kept");
        const GraphFieldStates st = LoadSettingsFromGraph(s, c, &w);
        // Unlike the Y limits, those of Y2 are shown unrounded.
        EXPECT_EQ(s.DataMax2, NumberToText(0.123456789));
        EXPECT_EQ(s.DataMin2, NumberToText(-0.5));
        EXPECT_EQ(s.DepthMax, NumberToText(250));
        EXPECT_EQ(s.DepthMin, NumberToText(10));
        EXPECT_EQ(s.TimeMax, QStringLiteral("kept"));
        EXPECT_TRUE(st.attenuationFrameEnabled);
        EXPECT_TRUE(st.attenuationEnabled);
        EXPECT_TRUE(st.depthEnabled);
        EXPECT_FALSE(st.timeEnabled);
        EXPECT_FALSE(st.timeFrameEnabled);
    }
}

TEST(GraphProperties, LoadingFromASpectrumChart)
{
    // A spectrum chart has no data window, so the calls below pass a null window and everything
    // comes from the chart's own series.
    ChartModel c;
    c.setSeriesCount(1, 2);
    for (int s = 1; s <= 2; ++s) {
        SeriesStyle st = c.style(1, s);
        // Gives the two traces different colours: 255 for the first and 2 * 255 = 510, which is
        // 0x0001FE, for the second.
        st.lineColour = 0x0000FF * s;
        st.markerShape = kMarkerTriangle;
        c.setStyle(1, s, st);
    }
    c.plot.AutoDataMax = true;  // a spectrum chart's plot state is nobody's
    GraphSettings s;
    // Set beforehand to show that loading without a window clears the flag, although the chart's
    // own flag is on.
    s.AutoDataMax = true;
    const GraphFieldStates st = LoadSettingsFromGraph(s, c, nullptr);
    EXPECT_EQ(s.channels[0].colour, 0x0000FF);
    EXPECT_EQ(s.channels[1].colour, 0x0001FE);
    EXPECT_TRUE(s.channels[2].automatic());  // no style: the button is left as it was
    EXPECT_EQ(s.channels[1].marker, QStringLiteral("Triangle"));
    EXPECT_EQ(s.channels[2].marker, QStringLiteral("Circle"));
    EXPECT_FALSE(s.AutoDataMax);
    EXPECT_TRUE(s.metres);
    EXPECT_FALSE(st.autoDataEnabled);
    EXPECT_FALSE(st.depthFrameEnabled);
    EXPECT_FALSE(st.timeFrameEnabled);
    EXPECT_FALSE(st.attenuationFrameEnabled);
    EXPECT_FALSE(st.visibilityFrameEnabled);
    EXPECT_TRUE(st.defaultsButtonsShown);  // hidden by the opening, not by loading

    // Opening adds to loading: for a chart without a window it also hides the defaults buttons and
    // the on/off column. The last argument says that the chart is shown, which enables Apply.
    const GraphFieldStates opened = OpenGraphProperties(s, c, nullptr, true);
    EXPECT_FALSE(opened.defaultsButtonsShown);
    EXPECT_FALSE(opened.onOffColumnShown);
    EXPECT_TRUE(opened.applyEnabled);
}

TEST(GraphProperties, OpeningOnAHiddenChartRecallsTheDefaults)
{
    test::TempSettings settings;
    // Only this key is stored, so 300 proves the recall reads the store, and the 0.01 below proves
    // that missing keys get their defaults.
    SaveSetting(kGraphDefaultsSection, QStringLiteral("DepthMax"), QStringLiteral(" 300"));
    test::FakeGraphWindow w;
    layOutBrillon(w);
    // A Y maximum that loading from the chart would put into the box. It must not appear there.
    w.model.setAxisMax(ChartAxisId::Y, 7);
    GraphSettings s;
    const GraphFieldStates st = OpenGraphProperties(s, w.model, &w, false);
    EXPECT_FALSE(st.applyEnabled);
    EXPECT_TRUE(st.defaultsButtonsShown);
    EXPECT_EQ(s.DepthMax, NumberToText(300));
    EXPECT_EQ(s.DataMax, NumberToText(0.01));
    EXPECT_TRUE(st.depthEnabled);  // loading from the chart did not run
}

// The silent corrections of the Scales tab: the corrected maximum is shown in its box and the axis
// gets the corrected range.
TEST(GraphProperties, ApplyingTheScalesCorrectsEmptyRanges)
{
    // Each row types one range into its two boxes and gives the text the maximum box shows
    // afterwards and the range the axis gets.
    struct Case {
        const char* name;
        bool depthMode;
        QString GraphSettings::*min;
        QString GraphSettings::*max;
        const char* typedMin;
        const char* typedMax;
        double shownMax;  // the box shows NumberToText of this
        ChartAxisId axis;
        double axisMin, axisMax;
    };
    // A maximum that is not above its minimum becomes the minimum plus a fixed step: 0.01 on Y, 1
    // for depth, 10 for time and 0.1 on Y2. So 10 to 3 as a depth becomes 10 to 11. Letters count
    // as 0, which makes "0" to "abc" an empty range and gives 0.01. A range in order is left
    // alone.
    const Case cases[] = {
        {"Y equal", false, &GraphSettings::DataMin, &GraphSettings::DataMax, "5", "5", 5.01, ChartAxisId::Y, 5, 5.01},
        {"depth reversed", true, &GraphSettings::DepthMin, &GraphSettings::DepthMax, "10", "3", 11, ChartAxisId::X, 10, 11},
        {"time empty", false, &GraphSettings::TimeMin, &GraphSettings::TimeMax, "0", "0", 10, ChartAxisId::X, 0, 10},
        {"Y2 reversed", false, &GraphSettings::DataMin2, &GraphSettings::DataMax2, "0.2", "0.1", 0.3, ChartAxisId::Y2, 0.2, 0.3},
        {"Y letters", false, &GraphSettings::DataMin, &GraphSettings::DataMax, "0", "abc", 0.01, ChartAxisId::Y, 0, 0.01},
        {"Y fine", false, &GraphSettings::DataMin, &GraphSettings::DataMax, "-1", "2", 2, ChartAxisId::Y, -1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::FakeGraphWindow w;
        layOutMerlin(w);
        // Depth and time share the X axis, and this flag decides which pair of boxes sets it.
        w.model.plot.depthMode = k.depthMode;
        GraphSettings s;
        // Fills the remaining boxes from the chart, so that only the typed pair differs from what
        // is already plotted.
        LoadSettingsFromGraph(s, w.model, &w);
        s.*k.min = QString::fromLatin1(k.typedMin);
        s.*k.max = QString::fromLatin1(k.typedMax);
        ApplyGraphProperties(s, ScalesSection, w.model, &w);
        EXPECT_EQ(s.*k.max, NumberToText(k.shownMax));
        EXPECT_EQ(w.model.axisMin(k.axis), k.axisMin);
        // The corrected maximum is a sum such as 0.2 + 0.1, which is not exact in binary, so it is
        // compared with a tolerance. The minimum is passed through unchanged and must match
        // exactly.
        EXPECT_NEAR(w.model.axisMax(k.axis), k.axisMax, 1e-12);
    }

    // The time check runs in depth mode too, on the boxes that are disabled there.
    test::FakeGraphWindow w;
    layOutMerlin(w);
    w.model.plot.depthMode = true;
    GraphSettings s;
    s.TimeMin = QStringLiteral("20");
    s.TimeMax = QStringLiteral("20");
    ApplyGraphProperties(s, ScalesSection, w.model, &w);
    // The step for time is 10, so 20 to 20 becomes 20 to 30, although the X axis shows depths
    // here.
    EXPECT_EQ(s.TimeMax, NumberToText(30));
}

TEST(GraphProperties, ApplyingTheScalesOfADataWindow)
{
    test::FakeGraphWindow w;
    layOutMerlin(w);
    ChartModel& c = w.model;
    c.plot.depthMode = true;
    // The points set below are plotted in metres. Only the change to s.metres = false makes Apply
    // convert them.
    c.plot.DepthInMeters = true;
    for (int p = 1; p <= 3; ++p)
        c.setX(1, p, 12.0 * p);
    GraphSettings s;
    LoadSettingsFromGraph(s, c, &w);
    s.AutoDataMax = true;
    // An automatic limit is still applied as typed: the minimum of 5 reaches the axis even with
    // this flag on.
    s.AutoDepthMin = true;
    s.AutoTimeMax = false;
    s.DepthMin = QStringLiteral("5");
    s.DepthMax = QStringLiteral("50");
    s.metres = false;
    ApplyGraphProperties(s, ScalesSection, c, &w);
    EXPECT_TRUE(c.plot.AutoDataMax);
    EXPECT_TRUE(c.plot.AutoDepthMin);
    EXPECT_FALSE(c.plot.AutoTimeMax);
    EXPECT_FALSE(c.plot.DepthInMeters);
    // 39.37 inches to the metre and 12 to the foot turn 12 metres into 39.37 feet.
    EXPECT_NEAR(c.x(1, 1), 12.0 * 39.37 / 12.0, 1e-9);  // the plotted depths follow the unit
    EXPECT_EQ(c.axisMin(ChartAxisId::X), 5);
    EXPECT_EQ(c.axisMax(ChartAxisId::X), 50);
    EXPECT_EQ(c.plot.DepthMin, 5);  // the range memory of the plot mode
    EXPECT_EQ(c.plot.DepthMax, 50);
    // Apply must close the batch it works in, or the chart would go on holding back its change
    // notices.
    EXPECT_FALSE(c.batch());
}

TEST(GraphProperties, ApplyingTheScalesOfASpectrumChartSetsYAlone)
{
    ChartModel c;
    c.setSeriesCount(1, 2);
    // A value to recognise later: the X axis must come out of Apply unchanged.
    c.setAxisMax(ChartAxisId::X, 700);
    GraphSettings s;
    s.DataMin = QStringLiteral("3");
    s.DataMax = QStringLiteral("1");
    s.DepthMin = QStringLiteral("10");
    s.DepthMax = QStringLiteral("3");
    // Without a window the ranges are not corrected. Y takes the reversed range 3 to 1 as typed,
    // and the depth boxes, also reversed, keep their text.
    ApplyGraphProperties(s, ScalesSection, c, nullptr);
    EXPECT_EQ(c.axisMin(ChartAxisId::Y), 3);
    EXPECT_EQ(c.axisMax(ChartAxisId::Y), 1);
    EXPECT_EQ(s.DataMax, QStringLiteral("1"));
    EXPECT_EQ(s.DepthMax, QStringLiteral("3"));
    EXPECT_EQ(c.axisMax(ChartAxisId::X), 700);
}

TEST(GraphProperties, ApplyingTheGrid)
{
    struct Case {
        bool on;
        int style;
        int pattern;
    };
    // Style -1 means that no style is selected, and a grid that is on is then drawn solid.
    // Switched off, the pattern is kLineNone, but the colour is still set.
    const Case cases[] = {{false, 0, kLineNone}, {true, 0, kLineSolid}, {true, 1, kLineDashed},
                          {true, 2, kLineDotted}, {true, -1, kLineSolid}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.on << " " << k.style);
        test::FakeGraphWindow w;
        layOutBrillon(w);
        GraphSettings s;
        s.gridOn = k.on;
        s.gridStyle = k.style;
        s.gridColour = 0x404040;
        s.plotColour = 0xF0F0F0;
        s.exteriorColour = 0xC0C0C0;
        ApplyGraphProperties(s, GraphAndGridSection, w.model, &w);
        // One set of boxes drives both axes, although loading reads the grid back from X alone.
        for (ChartAxisId a : {ChartAxisId::X, ChartAxisId::Y}) {
            EXPECT_EQ(w.model.axis(a).gridPattern, k.pattern);
            EXPECT_EQ(w.model.axis(a).gridColour, 0x404040);
        }
        EXPECT_EQ(w.model.plotBackground(), 0xF0F0F0);
        EXPECT_EQ(w.model.outerBackground(), 0xC0C0C0);
        // The outer colour goes to the window as well as to the chart, so that the two match.
        EXPECT_EQ(w.calSourceBackground, 0xC0C0C0);
    }
}

TEST(GraphProperties, ApplyingTheMarkers)
{
    // Keeps the applied values apart from the shown ones: a box keeps the typed text, even where
    // the number was rounded, unless the value had to be brought into range.
    struct Case {
        const char* size;
        const char* width;
        int appliedSize, appliedWidth, pattern;
        const char* sizeShown;
        const char* widthShown;
    };
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Text that is no number
    // applies as 0 but stays in the box, while a negative value becomes 0 in the box too. The last
    // row is beyond a 32-bit integer and has to be limited before it is converted. A width of 0
    // switches the line off.
    const Case cases[] = {
        {"3", "2.5", 3, 2, kLineSolid, "3", "2.5"},
        {"3.5", "3.5", 4, 4, kLineSolid, "3.5", "3.5"},
        {"5", "0", 5, 0, kLineNone, "5", "0"},
        {"x", "none", 0, 0, kLineNone, "x", "none"},
        {"-2", "-1", 0, 0, kLineNone, "0", "0"},
        {"5000000000", "1e300", kMaxMarkerSize, kMaxLineWidth, kLineSolid, "100", "100"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        test::FakeGraphWindow w;
        layOutMerlin(w);
        GraphSettings s;
        LoadSettingsFromGraph(s, w.model, &w);
        s.markerSize = QString::fromLatin1(k.size);
        s.lineWidth = QString::fromLatin1(k.width);
        ApplyGraphProperties(s, DataMarkersSection, w.model, &w);
        EXPECT_EQ(s.markerSize, QString::fromLatin1(k.sizeShown));
        EXPECT_EQ(s.lineWidth, QString::fromLatin1(k.widthShown));
        // Eight series in each group are checked, although this window has only three in each:
        // size and width also go to the places without data.
        for (int group = 1; group <= 2; ++group)
            for (int series = 1; series <= 8; ++series) {
                const SeriesStyle st = w.model.style(group, series);
                EXPECT_EQ(st.markerSize, k.appliedSize);
                EXPECT_EQ(st.lineWidth, k.appliedWidth);
                EXPECT_EQ(st.linePattern, k.pattern);
            }
    }
}

TEST(GraphProperties, ApplyingChannelBoxesColoursAndShapes)
{
    test::FakeGraphWindow w;
    layOutMerlin(w);
    GraphSettings s;
    LoadSettingsFromGraph(s, w.model, &w);
    s.channels[1].on = false;
    // Asks for the automatic colour, which the window resolves into a real one for series 1 and
    // records in AutoColor[0].
    s.channels[0].colour = kAutomaticColour;
    s.channels[2].colour = 0x0000FF;
    s.channels[2].marker = QStringLiteral("Cross");
    // A shape name that is not known. The series keeps the circle it had.
    s.channels[1].marker = QStringLiteral("Hexagon");
    s.channels[0].marker = QStringLiteral("Square");
    ApplyGraphProperties(s, DataMarkersSection, w.model, &w);
    EXPECT_FALSE(w.on[1]);
    // Apply hands the window a colour for each of the eight channels, in order and whether or not
    // it was changed.
    ASSERT_EQ(w.colourCalls.size(), 8u);
    EXPECT_EQ(w.colourCalls[0], std::make_pair(0, kAutomaticColour));
    EXPECT_EQ(w.colourCalls[2], std::make_pair(2, qint32(0x0000FF)));
    EXPECT_EQ(w.model.style(1, 1).lineColour, 0xFF0000);  // 440 nm
    EXPECT_TRUE(w.model.plot.AutoColor[0]);
    EXPECT_FALSE(w.model.plot.AutoColor[2]);
    for (int group = 1; group <= 2; ++group) {
        EXPECT_EQ(w.model.style(group, 3).markerShape, kMarkerCross);
        EXPECT_EQ(w.model.style(group, 2).markerShape, kMarkerCircle);
        EXPECT_EQ(w.model.style(group, 1).markerShape, kMarkerSquare);
    }
    // Group 1 has 3 styles here: rows 3 and on get no shape.
    EXPECT_EQ(w.model.style(1, 4).markerShape, SeriesStyle{}.markerShape);
}

// A combined instrument whose first channel is switched off in the dialog: the window's box goes
// off, group 1 keeps its switched-off look (no line, no marker), group 2 takes the new look.
TEST(GraphProperties, ACombinedInstrumentsFirstChannelSwitchedOff)
{
    test::FakeGraphWindow w;
    layOutMerlin(w);
    GraphSettings s;
    LoadSettingsFromGraph(s, w.model, &w);
    s.channels[0].on = false;
    s.channels[0].marker = QStringLiteral("Triangle");
    s.markerSize = QStringLiteral("7");
    s.lineWidth = QStringLiteral("3");
    // Taken after loading and before Apply, as the reference for the size and width that group 1
    // must keep.
    const SeriesStyle before = w.model.style(1, 1);
    ApplyGraphProperties(s, DataMarkersSection, w.model, &w);
    EXPECT_FALSE(w.on[0]);
    const SeriesStyle g1 = w.model.style(1, 1);
    EXPECT_EQ(g1.markerSize, before.markerSize);
    EXPECT_EQ(g1.lineWidth, before.lineWidth);
    EXPECT_EQ(g1.linePattern, kLineNone);
    EXPECT_EQ(g1.markerShape, kMarkerNone);
    const SeriesStyle g2 = w.model.style(2, 1);
    EXPECT_EQ(g2.markerSize, 7);
    EXPECT_EQ(g2.lineWidth, 3);
    EXPECT_EQ(g2.markerShape, kMarkerTriangle);
    // Only the switched-off channel is left out. Its neighbour in the same group gets the new
    // size.
    EXPECT_EQ(w.model.style(1, 2).markerSize, 7);

    // Switched on again, it takes the look of group 2 and then the dialog's.
    s.channels[0].on = true;
    // The same settings object again, still holding size 7, width 3 and the triangle, so only the
    // on box differs from the first Apply.
    ApplyGraphProperties(s, DataMarkersSection, w.model, &w);
    EXPECT_EQ(w.model.style(1, 1).markerSize, 7);
    EXPECT_EQ(w.model.style(1, 1).markerShape, kMarkerTriangle);
    EXPECT_EQ(w.model.style(1, 1).linePattern, kLineSolid);
}

TEST(GraphProperties, ApplyingTheMarkersOfASpectrumChart)
{
    ChartModel c;
    // Two traces in group 1. The dialog still has eight channel rows, so the colour set for the
    // third below has nowhere to go.
    c.setSeriesCount(1, 2);
    GraphSettings s;
    LoadSettingsFromGraph(s, c, nullptr);
    s.channels[0].colour = 0x00FF00;
    s.channels[1].colour = 0xFF0000;
    s.channels[2].colour = 0x0000FF;
    s.channels[1].marker = QStringLiteral("Cross");
    s.markerSize = QStringLiteral("6");
    ApplyGraphProperties(s, DataMarkersSection, c, nullptr);
    EXPECT_EQ(c.style(1, 1).lineColour, 0x00FF00);
    // A trace has one colour in the dialog, which sets both its line and its markers.
    EXPECT_EQ(c.style(1, 1).markerColour, 0x00FF00);
    EXPECT_EQ(c.style(1, 2).lineColour, 0xFF0000);
    EXPECT_EQ(c.style(1, 2).markerShape, kMarkerCross);
    EXPECT_EQ(c.style(1, 2).markerSize, 6);
    EXPECT_NE(c.style(1, 3).lineColour, 0x0000FF);  // no third trace
    EXPECT_NE(c.style(2, 1).lineColour, 0x00FF00);  // group 2 holds no trace
}

TEST(GraphProperties, ApplyAllRunsEverySectionInOneBatch)
{
    test::FakeGraphWindow w;
    layOutBrillon(w);
    int redraws = 0;
    // Set after the layout, so that building the window is not counted, but before loading, so
    // that the single redraw also shows that loading leaves the chart alone.
    w.model.setChangedCallback([&] { ++redraws; });
    GraphSettings s;
    LoadSettingsFromGraph(s, w.model, &w);
    s.gridOn = false;
    s.markerSize = QStringLiteral("8");
    s.TimeMin = QStringLiteral("1");
    s.TimeMax = QStringLiteral("2");
    // Grid, markers and scales change the chart many times over. The batch around all three
    // sections joins this into one notice.
    ApplyGraphProperties(s, AllGraphSections, w.model, &w);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(w.model.axis(ChartAxisId::X).gridPattern, kLineNone);
    EXPECT_EQ(w.model.style(1, 1).markerSize, 8);
    // The window is in time mode, so the typed time range is the one that reaches the X axis.
    EXPECT_EQ(w.model.axisMax(ChartAxisId::X), 2);
}

TEST(GraphProperties, ColourButtons)
{
    ScriptedInteraction ui;
    ui.install();

    qint32 colour = 0x123456;
    // The answer has to be queued before the call, because the picker asks for it at once and
    // returns with it.
    ui.queueColour(0x00FF00);
    // The position is passed as top, then left, as the request below shows.
    EXPECT_TRUE(PickPlainColour(colour, 1700, 2000));
    EXPECT_EQ(colour, 0x00FF00);
    EXPECT_EQ(ui.lastColourRequest.current, 0x123456);
    EXPECT_FALSE(ui.lastColourRequest.isAutomatic);
    EXPECT_FALSE(ui.lastColourRequest.showCurrent);
    EXPECT_FALSE(ui.lastColourRequest.showAutomatic);
    EXPECT_EQ(ui.lastColourRequest.top, 1700);
    EXPECT_EQ(ui.lastColourRequest.left, 2000);
    // An empty answer stands for a cancelled choice: the call returns false and the colour stays.
    ui.queueColour(std::nullopt);
    EXPECT_FALSE(PickPlainColour(colour, 0, 0));
    EXPECT_EQ(colour, 0x00FF00);

    // A data window's channel: from the window's button, with the automatic choice.
    test::FakeGraphWindow w;
    w.buttonColour[3] = 0x0000FF;
    GraphSettings s;
    // Differs from the window's button on purpose. The request must start from the button's
    // colour, not from this one.
    s.channels[3].colour = 0x00FFFF;
    ui.queueColour(kAutomaticColour);
    EXPECT_TRUE(PickChannelColour(s, 3, &w, 10, 20));
    EXPECT_TRUE(s.channels[3].automatic());
    EXPECT_EQ(ui.lastColourRequest.current, 0x0000FF);
    EXPECT_FALSE(ui.lastColourRequest.isAutomatic);
    EXPECT_TRUE(ui.lastColourRequest.showCurrent);
    EXPECT_TRUE(ui.lastColourRequest.showAutomatic);
    // With the button on automatic the request says so, and the plain colour picked next replaces
    // the automatic one left in the settings by the call before.
    w.buttonColour[3] = kAutomaticColour;
    ui.queueColour(0x0000FF);
    EXPECT_TRUE(PickChannelColour(s, 3, &w, 10, 20));
    EXPECT_TRUE(ui.lastColourRequest.isAutomatic);
    EXPECT_EQ(s.channels[3].colour, 0x0000FF);

    // A spectrum trace: from its own colour, never automatic.
    s.channels[1].colour = 0x111111;
    // A trace has no automatic colour to fall back on, so this answer is refused like a cancelled
    // one and the old colour stays.
    ui.queueColour(kAutomaticColour);
    EXPECT_FALSE(PickChannelColour(s, 1, nullptr, 0, 0));
    EXPECT_EQ(s.channels[1].colour, 0x111111);
    EXPECT_EQ(ui.lastColourRequest.current, 0x111111);
    EXPECT_TRUE(ui.lastColourRequest.showCurrent);
    EXPECT_FALSE(ui.lastColourRequest.showAutomatic);
    ui.queueColour(0x222222);
    EXPECT_TRUE(PickChannelColour(s, 1, nullptr, 0, 0));
    EXPECT_EQ(s.channels[1].colour, 0x222222);
}

} // namespace
} // namespace qm
