// The stored graph defaults: reading the section with every default, damaged texts, and applying
// the section to a data window's chart.
#include "FakeGraphWindow.h"
#include "GraphDefaultsKeys.h"
#include "TempSettings.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"
#include "plotting/GraphDefaults.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using test::kGraphDefaultsSection;
using test::storedGraphDefaultsKeys;

// Puts a raw text under a key of the defaults section, so a test can plant values that do not
// parse. Each test that calls it creates its TempSettings first. The texts go through fromLatin1,
// so keep keys and values to plain ASCII.
void store(const char* key, const char* value)
{
    SaveSetting(kGraphDefaultsSection, QString::fromLatin1(key), QString::fromLatin1(value));
}

TEST(GraphDefaults, AnEmptySectionReadsAsEveryDefault)
{
    test::TempSettings settings;
    const StoredGraphDefaults d = ReadGraphDefaults();
    EXPECT_TRUE(d.gridOn);
    EXPECT_EQ(d.gridStyle, 0);
    EXPECT_EQ(d.gridColour, 0);
    EXPECT_EQ(d.plotColour, 0xFFFFFF);
    EXPECT_EQ(d.exteriorColour, 0xFFFFFF);
    EXPECT_EQ(d.markerSize, QStringLiteral("1"));
    EXPECT_EQ(d.lineSize, QStringLiteral("1"));
    // Runs over the whole channel array, so a channel added to the struct is held to the same
    // defaults.
    for (const StoredChannelLook& c : d.channels) {
        EXPECT_TRUE(c.on);
        EXPECT_EQ(c.colour, kAutomaticColour);
        EXPECT_EQ(c.marker, QStringLiteral("Circle"));
    }
    for (bool flag : {d.AutoDataMin, d.AutoDataMax, d.AutoDataMin2, d.AutoDataMax2, d.AutoDepthMin,
                      d.AutoDepthMax, d.AutoTimeMin, d.AutoTimeMax})
        EXPECT_TRUE(flag);
    EXPECT_EQ(d.DataMin, 0);
    EXPECT_EQ(d.DataMax, 0.01);
    EXPECT_EQ(d.DataMin2, 0);
    EXPECT_EQ(d.DataMax2, 0.1);
    EXPECT_EQ(d.DepthMin, 0);
    EXPECT_EQ(d.DepthMax, 100);
    EXPECT_EQ(d.TimeMin, 0);
    EXPECT_EQ(d.TimeMax, 100);
    EXPECT_TRUE(d.metres);
    EXPECT_TRUE(d.sigma);
    EXPECT_FALSE(d.vsTime);
    EXPECT_EQ(d.dialogTab, 0);
    // Reading must not store the defaults it falls back on: after the read the section still has
    // no keys.
    EXPECT_TRUE(storedGraphDefaultsKeys().isEmpty());
}

TEST(GraphDefaults, ChannelKeysCarryABlankBeforeTheChannel)
{
    // The number in the key is the zero-based channel, while chart series count from 1. "DataColor
    // 5" therefore sets the colour of series 6.
    EXPECT_EQ(ChannelKey(QStringLiteral("DataColor"), 0), QStringLiteral("DataColor 0"));
    EXPECT_EQ(ChannelKey(QStringLiteral("Marker"), 7), QStringLiteral("Marker 7"));
}

// A colour or Boolean that does not parse keeps its key's default instead of raising an error or
// turning black or false; a number key reads its leading number. Nothing is written back.
TEST(GraphDefaults, DamagedTextsKeepTheirDefaultsAndStayAsStored)
{
    test::TempSettings settings;
    // Mixes texts that parse with texts that do not, for colours, Booleans and numbers. Where a
    // good text is planted, its value differs from the key's default, so a pass cannot come from
    // the fallback.
    const std::pair<const char*, const char*> stored[] = {
        {"GraphColor", "white"}, {"GraphExtColor", "&HFFZZ"}, {"GridColor", "&H0000FF"},
        {"DataColor 2", "blue"}, {"DataColor 3", "&HFF00&"}, {"AutoDataMin", "yes"},
        {"AutoTimeMax", "0"}, {"Units", "metres"}, {"ChannelOn 4", "maybe"}, {"ChannelOn 5", "0"},
        {"GridOn", "abc"}, {"DepthMax", " 250.5 m"}, {"VsTime", "True"}, {"Sigma", "x"},
    };
    for (const auto& [key, value] : stored)
        store(key, value);
    // Taken before the read, so that a key added or dropped by reading shows up in the comparison
    // further down.
    const QStringList before = storedGraphDefaultsKeys();

    const StoredGraphDefaults d = ReadGraphDefaults();
    EXPECT_EQ(d.plotColour, 0xFFFFFF);
    // "&HFFZZ" starts with valid hex digits, but a colour must parse as a whole. The leading FF is
    // not used and the default white stays.
    EXPECT_EQ(d.exteriorColour, 0xFFFFFF);
    EXPECT_EQ(d.gridColour, 0xFF);
    EXPECT_EQ(d.channels[2].colour, kAutomaticColour);
    // A closing ampersand is part of an accepted hex number: "&HFF00&" gives 0xFF00, or 65280.
    EXPECT_EQ(d.channels[3].colour, 0xFF00);
    EXPECT_TRUE(d.AutoDataMin);
    // "0" is a valid Boolean text, unlike "yes" above, so it overrides the default of true.
    EXPECT_FALSE(d.AutoTimeMax);
    EXPECT_TRUE(d.metres);
    EXPECT_TRUE(d.channels[4].on);
    EXPECT_FALSE(d.channels[5].on);
    EXPECT_FALSE(d.gridOn);  // a number key: "abc" reads as 0
    // For a number key the leading blank is skipped and reading stops at the text after the
    // digits, so " 250.5 m" gives 250.5.
    EXPECT_EQ(d.DepthMax, 250.5);
    // The default here is false, so true can only come from the stored text.
    EXPECT_TRUE(d.vsTime);
    EXPECT_TRUE(d.sigma);

    EXPECT_EQ(storedGraphDefaultsKeys(), before);
    // Compares the texts themselves, so rewriting a value in another form, such as "&H0000FF" as
    // "255", would fail even though it means the same colour.
    for (const auto& [key, value] : stored)
        EXPECT_EQ(GetSetting(kGraphDefaultsSection, QString::fromLatin1(key)), QString::fromLatin1(value)) << key;
}

TEST(GraphDefaults, HeldSizesAndMarkerNames)
{
    // Halves round to the even neighbour: 2.5 goes down to 2 and 3.5 goes up to 4. Ordinary
    // rounding up would give 3 for the first.
    EXPECT_EQ(HeldMarkerSize(2.5), 2);
    EXPECT_EQ(HeldMarkerSize(3.5), 4);
    EXPECT_EQ(HeldMarkerSize(-3), 0);
    // 1e12 is more than a 32-bit integer can hold, so the limit has to apply before any conversion
    // to one.
    EXPECT_EQ(HeldMarkerSize(1e12), kMaxMarkerSize);
    EXPECT_EQ(HeldLineWidth(std::numeric_limits<double>::infinity()), kMaxLineWidth);
    // NaN compares false with every number, so a limit check built on comparisons alone may let it
    // through. It has to end as 0.
    EXPECT_EQ(HeldLineWidth(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(MarkerShapeCode(QStringLiteral("Square")), kMarkerSquare);
    EXPECT_EQ(MarkerShapeCode(QStringLiteral("Triangle")), kMarkerTriangle);
    EXPECT_EQ(MarkerShapeCode(QStringLiteral("Cross")), kMarkerCross);
    EXPECT_EQ(MarkerShapeCode(QStringLiteral("square")), kMarkerCircle);
    EXPECT_EQ(MarkerShapeCode(QStringLiteral("Auto")), kMarkerCircle);
    EXPECT_EQ(MarkerShapeName(kMarkerCross), QStringLiteral("Cross"));
    EXPECT_EQ(MarkerShapeName(kMarkerNone), QString());
}

// A Brillon-6 window (11 series in group 1) and a Merlin (3 and 3), with the chart's own look
// changed first so that every default must be written.
struct ApplyCase {
    const char* name;
    // Key and text pairs planted before the defaults are applied. Keys left out stay absent and so
    // read as their defaults.
    std::vector<std::pair<const char*, const char*>> stored;
    // Runs after ApplyGraphDefaults and sees the window in its final state.
    std::function<void(test::FakeGraphWindow&)> check;
};

// Checks one look on a run of channels in both groups. The channel bounds are zero-based and
// inclusive, and channel i is looked up as series i + 1. Group 2 is checked even when the layout
// gives it no series, because its styles must be written as well.
void expectLook(const ChartModel& c, int width, int pattern, int size, int shape, int channelsFrom = 0,
                int channelsTo = 7)
{
    for (int group = 1; group <= 2; ++group)
        for (int i = channelsFrom; i <= channelsTo; ++i) {
            SCOPED_TRACE(testing::Message() << "group " << group << " channel " << i);
            const SeriesStyle st = c.style(group, i + 1);
            EXPECT_EQ(st.lineWidth, width);
            EXPECT_EQ(st.linePattern, pattern);
            EXPECT_EQ(st.markerSize, size);
            EXPECT_EQ(st.markerShape, shape);
        }
}

TEST(GraphDefaults, ApplyingTheStoredDefaults)
{
    const ApplyCase cases[] = {
        {"empty section", {}, [](test::FakeGraphWindow& w) {
             const ChartModel& c = w.model;
             EXPECT_EQ(c.axis(ChartAxisId::X).gridPattern, kLineSolid);
             EXPECT_EQ(c.axis(ChartAxisId::Y).gridPattern, kLineSolid);
             EXPECT_EQ(c.axis(ChartAxisId::X).gridColour, 0);
             EXPECT_EQ(c.axis(ChartAxisId::Y).gridColour, 0);
             EXPECT_EQ(c.plotBackground(), 0xFFFFFF);
             EXPECT_EQ(c.outerBackground(), 0xFFFFFF);
             expectLook(c, 1, kLineSolid, 1, kMarkerCircle);
             // ASSERT leaves only this lambda, before the loop indexes the calls. The busy checks
             // after it in the test body still run.
             ASSERT_EQ(w.colourCalls.size(), 8u);
             for (int i = 0; i < 8; ++i) {
                 // One call per channel, in channel order, handing on the automatic marker itself
                 // and not a colour already worked out from it.
                 EXPECT_EQ(w.colourCalls[size_t(i)], std::make_pair(i, kAutomaticColour));
                 EXPECT_TRUE(c.plot.AutoColor[size_t(i)]);
             }
             EXPECT_EQ(c.style(1, 1).lineColour, 0xFF0000);  // 440 nm is blue
             const PlotState& p = c.plot;
             for (bool flag : {p.AutoDataMin, p.AutoDataMax, p.AutoDataMin2, p.AutoDataMax2, p.AutoDepthMin,
                               p.AutoDepthMax, p.AutoTimeMin, p.AutoTimeMax})
                 EXPECT_TRUE(flag);
             EXPECT_EQ(c.axisMin(ChartAxisId::X), 0);
             EXPECT_EQ(c.axisMax(ChartAxisId::X), 100);
             EXPECT_EQ(c.axisMin(ChartAxisId::Y), 0);
             EXPECT_EQ(c.axisMax(ChartAxisId::Y), 0.01);
             EXPECT_EQ(c.axisMin(ChartAxisId::Y2), 0);
             EXPECT_EQ(c.axisMax(ChartAxisId::Y2), 0.1);
             for (ChartAxisId a : {ChartAxisId::X, ChartAxisId::Y, ChartAxisId::Y2}) {
                 // The choices in PlotState are true at this point, yet the axis bounds are fixed.
                 // The two are separate states, and applying the defaults sets the stored numbers
                 // as fixed bounds.
                 EXPECT_FALSE(c.axisMinAuto(a));
                 EXPECT_FALSE(c.axisMaxAuto(a));
             }
         }},
        {"no lines", {{"LineSize", "0"}}, [](test::FakeGraphWindow& w) {
             // A line size of 0 also switches the pattern to none, so both the width and the
             // pattern change.
             expectLook(w.model, 0, kLineNone, 1, kMarkerCircle);
         }},
        {"no grid", {{"GridOn", "0"}, {"GridStyle", "1"}, {"GridColor", "255"}}, [](test::FakeGraphWindow& w) {
             EXPECT_EQ(w.model.axis(ChartAxisId::X).gridPattern, kLineNone);
             EXPECT_EQ(w.model.axis(ChartAxisId::Y).gridPattern, kLineNone);
             EXPECT_EQ(w.model.axis(ChartAxisId::Y).gridColour, 255);  // set whether or not shown
         }},
        {"dashed grid", {{"GridStyle", "1"}}, [](test::FakeGraphWindow& w) {
             EXPECT_EQ(w.model.axis(ChartAxisId::X).gridPattern, kLineDashed);
         }},
        {"dotted grid", {{"GridStyle", "2"}}, [](test::FakeGraphWindow& w) {
             EXPECT_EQ(w.model.axis(ChartAxisId::X).gridPattern, kLineDotted);
             EXPECT_EQ(w.model.axis(ChartAxisId::Y).gridPattern, kLineDotted);
         }},
        {"grid style out of range", {{"GridStyle", "3"}}, [](test::FakeGraphWindow& w) {
             // Styles 0 to 2 are solid, dashed and dotted; 3 falls back to solid.
             EXPECT_EQ(w.model.axis(ChartAxisId::X).gridPattern, kLineSolid);
         }},
        {"marker names are case-sensitive", {{"Marker 3", "square"}, {"Marker 4", "Square"}, {"Marker 5", "Cross"}},
         [](test::FakeGraphWindow& w) {
             for (int group = 1; group <= 2; ++group) {
                 // Channel 3 is series 4. Its "square" matches no known name, so it becomes a
                 // circle, while "Square" on channel 4 is recognised.
                 EXPECT_EQ(w.model.style(group, 4).markerShape, kMarkerCircle);
                 EXPECT_EQ(w.model.style(group, 5).markerShape, kMarkerSquare);
                 EXPECT_EQ(w.model.style(group, 6).markerShape, kMarkerCross);
             }
         }},
        {"a fixed colour", {{"DataColor 5", "255"}}, [](test::FakeGraphWindow& w) {
             // The calls come in channel order, so index 5 is channel 5.
             EXPECT_EQ(w.colourCalls[5], std::make_pair(5, qint32(255)));
             EXPECT_FALSE(w.model.plot.AutoColor[5]);
             EXPECT_TRUE(w.model.plot.AutoColor[4]);
             EXPECT_EQ(w.model.style(1, 6).lineColour, 255);
             EXPECT_EQ(w.model.style(2, 6).markerColour, 255);
             EXPECT_EQ(w.buttonColour[5], 255);
         }},
        {"sizes held", {{"MarkerSize", "-4"}, {"LineSize", "1E+12"}}, [](test::FakeGraphWindow& w) {
             // The size of -4 is raised to 0 and the width is cut to its maximum. As the width is
             // not 0, the line stays solid.
             expectLook(w.model, kMaxLineWidth, kLineSolid, 0, kMarkerCircle);
         }},
        {"half sizes to even", {{"MarkerSize", "2.5"}, {"LineSize", "3.5"}}, [](test::FakeGraphWindow& w) {
             expectLook(w.model, 4, kLineSolid, 2, kMarkerCircle);
         }},
        {"ranges as stored", {{"DataMin", "5"}, {"DataMax", "5"}, {"DataMin2", "-1"}, {"DataMax2", " .25"},
                              {"TimeMin", "3"}, {"TimeMax", "60"}, {"DepthMin", "2"}, {"DepthMax", "40"},
                              {"AutoDataMax", "0"}, {"AutoDepthMin", "False"}},
         [](test::FakeGraphWindow& w) {
             const ChartModel& c = w.model;
             const PlotState& p = c.plot;
             // No consistency rule here: the dialog's Apply corrects such pairs.
             EXPECT_EQ(c.axisMin(ChartAxisId::Y), 5);
             EXPECT_EQ(c.axisMax(ChartAxisId::Y), 5);
             // The previous view starts out equal to the range just applied, here and for the
             // other bounds below.
             EXPECT_EQ(p.LastDataMin, 5);
             EXPECT_EQ(p.LastDataMax, 5);
             EXPECT_EQ(p.LastDataMin2, -1);
             // A leading blank and a missing zero before the point are both accepted: " .25" reads
             // as 0.25.
             EXPECT_EQ(p.LastDataMax2, 0.25);
             EXPECT_EQ(p.TimeMin, 3);
             EXPECT_EQ(p.LastTimeMin, 3);
             EXPECT_EQ(p.TimeMax, 60);
             EXPECT_EQ(p.LastTimeMax, 60);
             EXPECT_EQ(p.DepthMin, 2);
             EXPECT_EQ(p.LastDepthMin, 2);
             EXPECT_EQ(p.DepthMax, 40);
             EXPECT_EQ(p.LastDepthMax, 40);
             // X follows the mode the chart is already in. VsTime is not stored in this case and
             // would read as false, yet the time range 3 to 60 is used.
             EXPECT_EQ(c.axisMin(ChartAxisId::X), 3);  // time mode
             EXPECT_EQ(c.axisMax(ChartAxisId::X), 60);
             EXPECT_FALSE(p.AutoDataMax);
             EXPECT_FALSE(p.AutoDepthMin);
             EXPECT_TRUE(p.AutoDataMin);
         }},
    };
    for (const ApplyCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Created inside the loop, so each case starts with its own settings; keys left from an
        // earlier case would spoil the defaults expected here.
        test::TempSettings settings;
        for (const auto& [key, value] : k.stored)
            store(key, value);
        test::FakeGraphWindow w;
        w.layOut(11, 0);
        // Differs from the default look in every field (width 1, solid, size 1, circle), so a
        // style that is not written keeps these values and fails the check.
        SeriesStyle odd;
        odd.lineWidth = 7;
        odd.linePattern = kLineDotted;
        odd.markerSize = 9;
        odd.markerShape = kMarkerTriangle;
        for (int group = 1; group <= 2; ++group)
            for (int s = 1; s <= 8; ++s)
                w.model.setStyle(group, s, odd);
        w.model.setAxisGrid(ChartAxisId::X, kLineDashed, 0x123456);
        w.model.setAxisGrid(ChartAxisId::Y, kLineDashed, 0x123456);
        w.model.setPlotBackground(0x111111);
        w.model.setOuterBackground(0x222222);
        ApplyGraphDefaults(w);
        k.check(w);
        EXPECT_FALSE(w.busy);
        // Two calls with the flag ending false: the window is marked busy once and released once.
        EXPECT_EQ(w.busyCalls, 2);
    }
}

TEST(GraphDefaults, DepthModeTakesTheDepthRangeAndTheBatchFlagIsRestored)
{
    // Both starting values are needed. With false alone, code that simply cleared the flag at the
    // end would pass.
    for (bool batch : {false, true}) {
        test::TempSettings settings;
        store("DepthMin", "5");
        store("DepthMax", " 75");
        test::FakeGraphWindow w;
        w.layOut(3, 3);
        // Set before applying, because the mode at that moment decides which stored range X takes.
        // The time range is not stored and would give 0 to 100 instead of 5 to 75.
        w.model.plot.depthMode = true;
        w.model.setBatch(batch);
        ApplyGraphDefaults(w);
        EXPECT_EQ(w.model.batch(), batch);
        EXPECT_EQ(w.model.axisMin(ChartAxisId::X), 5);
        EXPECT_EQ(w.model.axisMax(ChartAxisId::X), 75);
    }
}

// A combined instrument whose first channel is switched off draws nothing for it in group 1;
// the defaults must not bring that curve back, but group 2 (whose look it takes back when
// switched on) gets them.
TEST(GraphDefaults, ASwitchedOffFirstChannelOfACombinedInstrumentStaysHidden)
{
    test::TempSettings settings;
    store("MarkerSize", "6");
    store("Marker 0", "Square");
    test::FakeGraphWindow w;
    w.type = TypeMerlin;
    w.layOut(3, 3);
    // Switched off before applying, so that the defaults meet a curve that is already hidden.
    w.setChannelOn(0, false);
    ApplyGraphDefaults(w);
    // Still hidden, although "Marker 0" is stored as Square.
    EXPECT_EQ(w.model.style(1, 1).markerShape, kMarkerNone);
    EXPECT_EQ(w.model.style(1, 1).linePattern, kLineNone);
    // Group 2 receives the full look and so keeps what group 1 needs later.
    EXPECT_EQ(w.model.style(2, 1).markerShape, kMarkerSquare);
    EXPECT_EQ(w.model.style(2, 1).markerSize, 6);
    EXPECT_EQ(w.model.style(1, 2).markerSize, 6);
    // Switching the channel on gives group 1 the look kept in group 2. Had the defaults skipped
    // group 2 as well, the curve would come back with its old look.
    w.setChannelOn(0, true);
    EXPECT_EQ(w.model.style(1, 1).markerShape, kMarkerSquare);
    EXPECT_EQ(w.model.style(1, 1).markerSize, 6);
}

TEST(GraphDefaults, DialogTab)
{
    test::TempSettings settings;
    EXPECT_EQ(ReadDialogTab(), 0);
    SaveDialogTab(2);
    EXPECT_EQ(GetSetting(kGraphDefaultsSection, QStringLiteral("DialogTab")), QStringLiteral("2"));
    EXPECT_EQ(ReadDialogTab(), 2);
    // A tab number that is too high, a negative one and a text without a number all open the first
    // tab, 0.
    for (const char* text : {"7", "-1", "tab"}) {
        store("DialogTab", text);
        EXPECT_EQ(ReadDialogTab(), 0) << text;
    }
}

} // namespace
} // namespace qm
