/*
 * Moves one GraphSettings record between a chart, the data window that may own it, and the stored
 * graph defaults. Loading from the chart or recalling the defaults fills the record; applying and
 * saving read it, and applying also writes corrected numbers back into it. The tables kFlags and
 * kScales tie fields to their stored keys through member pointers, so saving and recalling walk
 * the same rows. A section number limits applying, saving and recalling to one tab, and 0 takes
 * all three. A null owner is accepted throughout and means that only the chart is edited.
 */
#include "plotting/GraphProperties.h"

#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Settings.h"
#include "plotting/ChartProcedures.h"
#include "plotting/GraphDefaults.h"
#include "plotting/GraphWindow.h"

#include <QLocale>

namespace qm {

namespace {

// An automatic-range flag: its key, its check box, its stored value and the window's flag.
struct FlagKey {
    const char* key;
    // Member pointers let one loop serve eight flags: s.*f.field is the check box of row f, and
    // the other two pointers reach the same flag in the stored record and in the chart's plot
    // state.
    bool GraphSettings::*field;
    bool StoredGraphDefaults::*stored;
    bool PlotState::*plot;
};

// In the order they are stored.
const FlagKey kFlags[] = {
    {"AutoDataMin", &GraphSettings::AutoDataMin, &StoredGraphDefaults::AutoDataMin, &PlotState::AutoDataMin},
    {"AutoDataMax", &GraphSettings::AutoDataMax, &StoredGraphDefaults::AutoDataMax, &PlotState::AutoDataMax},
    {"AutoDataMin2", &GraphSettings::AutoDataMin2, &StoredGraphDefaults::AutoDataMin2, &PlotState::AutoDataMin2},
    {"AutoDataMax2", &GraphSettings::AutoDataMax2, &StoredGraphDefaults::AutoDataMax2, &PlotState::AutoDataMax2},
    {"AutoDepthMin", &GraphSettings::AutoDepthMin, &StoredGraphDefaults::AutoDepthMin, &PlotState::AutoDepthMin},
    {"AutoDepthMax", &GraphSettings::AutoDepthMax, &StoredGraphDefaults::AutoDepthMax, &PlotState::AutoDepthMax},
    {"AutoTimeMin", &GraphSettings::AutoTimeMin, &StoredGraphDefaults::AutoTimeMin, &PlotState::AutoTimeMin},
    {"AutoTimeMax", &GraphSettings::AutoTimeMax, &StoredGraphDefaults::AutoTimeMax, &PlotState::AutoTimeMax},
};

// One axis limit: its key, its text box and its stored number, with the words that name it in the
// error message of SaveGraphDefaults. There is no pointer into the plot state as in FlagKey,
// because the limits in use live on the chart's axes.
struct ScaleKey {
    const char* key;
    // The box holds text and the stored default a double, so saving and recalling convert between
    // them.
    QString GraphSettings::*field;
    double StoredGraphDefaults::*stored;
    const char* frame;  // nullptr: the Y frame, whose caption follows the Y quantity
    const char* bound;
};

// In the order they are stored.
const ScaleKey kScales[] = {
    {"DataMin", &GraphSettings::DataMin, &StoredGraphDefaults::DataMin, nullptr, "minimum"},
    {"DataMax", &GraphSettings::DataMax, &StoredGraphDefaults::DataMax, nullptr, "maximum"},
    {"DataMin2", &GraphSettings::DataMin2, &StoredGraphDefaults::DataMin2, "Attenuation/Absorption", "minimum"},
    {"DataMax2", &GraphSettings::DataMax2, &StoredGraphDefaults::DataMax2, "Attenuation/Absorption", "maximum"},
    {"DepthMin", &GraphSettings::DepthMin, &StoredGraphDefaults::DepthMin, "Depth", "minimum"},
    {"DepthMax", &GraphSettings::DepthMax, &StoredGraphDefaults::DepthMax, "Depth", "maximum"},
    {"TimeMin", &GraphSettings::TimeMin, &StoredGraphDefaults::TimeMin, "Time", "minimum"},
    {"TimeMax", &GraphSettings::TimeMax, &StoredGraphDefaults::TimeMax, "Time", "maximum"},
};

// Section 0 matches whichever section is asked about, so one call with AllGraphSections runs
// through every block guarded by this test.
bool inSection(int section, int wanted)
{
    return section == AllGraphSections || section == wanted;
}

void save(const QString& key, const QString& value)
{
    SaveSetting(GraphDefaultsSection(), key, value);
}

// A corrected maximum as its box shows it: to 15 significant digits, so that 0.2 + 0.1 shows
// as 0.3 and not with the last bit of the binary sum.
QString correctedText(double v)
{
    return NumberToText(RoundToSignificant(v, 15));
}

// The number a box holds in the regional format; nothing when it holds none.
bool holdsNumber(const QString& text)
{
    // An empty box fails the conversion too, so it counts as holding no number. Saving needs this
    // test because SafeToDouble returns a number and no sign of failure.
    bool ok = false;
    QLocale().toDouble(text.trimmed(), &ok);
    return ok;
}

// Holds a size box within what the chart takes; the box shows the number applied when that
// differs from what was typed.
int heldSize(QString& text, int (*hold)(double))
{
    const double typed = SafeToDouble(text);
    const int applied = hold(typed);
    // The first test is written as a negation so that it also catches a NaN, which fails every
    // comparison. The margin of 0.5 lets plain rounding pass: 2.4 applied as 2 stays in the box as
    // typed, while 500 held at a limit of 20 would be replaced by 20.
    if (!(typed >= 0) || typed > applied + 0.5)
        text = NumberToText(applied);
    return applied;
}

void applyGrid(GraphSettings& s, ChartModel& chart, GraphWindow* owner)
{
    // Grid off is expressed as a line pattern of none; the colour is still set below, and
    // gridStyle keeps its selection for when the grid is switched on again.
    int pattern = kLineNone;
    if (s.gridOn) {
        // No style selected (the dialog can open so) draws solid lines.
        pattern = s.gridStyle == 2 ? kLineDotted : s.gridStyle == 1 ? kLineDashed : kLineSolid;
    }
    chart.setAxisGrid(ChartAxisId::X, pattern, s.gridColour);
    chart.setAxisGrid(ChartAxisId::Y, pattern, s.gridColour);
    chart.setPlotBackground(s.plotColour);
    chart.setOuterBackground(s.exteriorColour);
    // The window is given the colour read back from the chart, not the field, so the two agree on
    // what the chart holds.
    if (owner)
        owner->setCalSourceBackground(chart.outerBackground());
}

// Reads the whole style, changes three members and writes it back, so the series keeps its colours
// and its marker shape. The colours of a data window's channels are set through the window
// instead.
void setLook(ChartModel& chart, int group, int series, int size, int width, int pattern)
{
    SeriesStyle st = chart.style(group, series);
    st.markerSize = size;
    st.lineWidth = width;
    st.linePattern = pattern;
    chart.setStyle(group, series, st);
}

void applyChannels(GraphSettings& s, ChartModel& chart, GraphWindow* owner)
{
    // One size and one width serve all eight channels. Both are held before the loop, so a
    // corrected text is already in its box when the line pattern is chosen from it.
    const int size = heldSize(s.markerSize, HeldMarkerSize);
    const int width = heldSize(s.lineWidth, HeldLineWidth);
    // Tests the box after heldSize has run: a typed -3 has become 0 by now and draws no line, just
    // as a typed 0 does.
    const int pattern = SafeToDouble(s.lineWidth) == 0 ? kLineNone : kLineSolid;
    const bool combined = owner && IsRaptor(owner->instrumentType());
    for (int i = 0; i < 8; ++i) {
        const ChannelFields& c = s.channels[size_t(i)];
        const int series = i + 1;
        // A combined instrument's switched-off first channel draws nothing in group 1; it takes
        // its look back from group 2 when it is switched on, so group 1 keeps its off look.
        bool keepGroup1 = false;
        // The switch is set before channelOn(0) is read for keepGroup1, so the test sees the state
        // being applied and not the previous one. The look is written after the window's own
        // setters, so size, width and pattern here have the last word.
        if (owner) {
            owner->setChannelOn(i, c.on);
            owner->setChannelColor(i, c.colour);
            keepGroup1 = i == 0 && combined && !owner->channelOn(0);
            if (!keepGroup1)
                setLook(chart, 1, series, size, width, pattern);
            setLook(chart, 2, series, size, width, pattern);
        } else {
            for (int group = 1; group <= 2; ++group) {
                // Channels count from 0 and series from 1, so series i + 1 exists only when the
                // group holds more than i. With three series, i = 3 is skipped.
                if (GraphStyleCount(chart, group) <= i)
                    continue;
                // Without a window there is no channel colour to set, so the colour goes into the
                // line and the marker of the style along with the look.
                SeriesStyle st = chart.style(group, series);
                st.markerSize = size;
                st.lineWidth = width;
                st.lineColour = c.colour;
                st.markerColour = c.colour;
                st.linePattern = pattern;
                chart.setStyle(group, series, st);
            }
        }
        const int shape = MarkerShapeCode(c.marker);
        // The shape is set in a pass of its own for both kinds of owner. It honours keepGroup1 as
        // well; otherwise a switched-off first channel would get its marker back in group 1.
        for (int group = 1; group <= 2; ++group) {
            if (GraphStyleCount(chart, group) <= i || (group == 1 && keepGroup1))
                continue;
            SeriesStyle st = chart.style(group, series);
            st.markerShape = shape;
            chart.setStyle(group, series, st);
        }
    }
}

// A minimum not below its maximum moves the maximum to minimum + step.
void checkRange(const QString& min, QString& max, double step)
{
    // Only the maximum moves; the minimum stays as typed. With a depth minimum of 50 and maximum
    // of 20, the step of 1 gives a maximum of 51. Equal limits are corrected too, since they would
    // leave an axis without length.
    const double lo = SafeToDouble(min);
    if (lo >= SafeToDouble(max))
        max = correctedText(lo + step);
}

void applyScales(GraphSettings& s, ChartModel& chart, GraphWindow* owner)
{
    // A chart without a window takes its Y limits as they are and leaves here, before the flags,
    // the X axis and Y2 are touched.
    if (!owner) {
        chart.setAxisMax(ChartAxisId::Y, SafeToDouble(s.DataMax));
        chart.setAxisMin(ChartAxisId::Y, SafeToDouble(s.DataMin));
        return;
    }
    PlotState& p = chart.plot;
    for (const FlagKey& f : kFlags)
        p.*f.plot = s.*f.field;
    // Both X ranges are checked although only one is applied below, so the boxes of the other plot
    // mode are corrected as well. Each check comes before its axis is set, because the axis is
    // read from the corrected text.
    checkRange(s.DepthMin, s.DepthMax, 1);
    checkRange(s.TimeMin, s.TimeMax, 10);
    // The Vizor view counts as a depth view even when depthMode is off. LoadSettingsFromGraph
    // makes the same choice, and the two must agree, or the X range would be read into one pair of
    // boxes and applied from the other.
    const bool timeMode = !p.depthMode && !p.vizorView;
    if (timeMode) {
        chart.setAxisMax(ChartAxisId::X, SafeToDouble(s.TimeMax));
        chart.setAxisMin(ChartAxisId::X, SafeToDouble(s.TimeMin));
    } else {
        chart.setAxisMax(ChartAxisId::X, SafeToDouble(s.DepthMax));
        chart.setAxisMin(ChartAxisId::X, SafeToDouble(s.DepthMin));
        SetDepthUnits(chart, s.metres);
        // The range typed beside the unit is in that unit: the conversion of the plotted depths
        // (and of the view they carry) must not move it.
        chart.setAxisMax(ChartAxisId::X, SafeToDouble(s.DepthMax));
        chart.setAxisMin(ChartAxisId::X, SafeToDouble(s.DepthMin));
    }
    checkRange(s.DataMin, s.DataMax, 0.01);
    chart.setAxisMax(ChartAxisId::Y, SafeToDouble(s.DataMax));
    chart.setAxisMin(ChartAxisId::Y, SafeToDouble(s.DataMin));
    checkRange(s.DataMin2, s.DataMax2, 0.1);
    chart.setAxisMax(ChartAxisId::Y2, SafeToDouble(s.DataMax2));
    chart.setAxisMin(ChartAxisId::Y2, SafeToDouble(s.DataMin2));
    // Comes last, once the flags, the depth unit and all three axes have their new values.
    UpdateCurrentPlotInfo(chart);
}

} // namespace

int GraphStyleCount(const ChartModel& chart, int group)
{
    return chart.seriesCount(group);
}

std::array<QString, 8> MarkerRowNames(const ChartModel& chart, const GraphWindow* owner)
{
    std::array<QString, 8> names;
    // Window channels are numbered from 0 and chart labels from 1, hence i against i + 1 for the
    // same row.
    for (int i = 0; i < 8; ++i)
        names[size_t(i)] = (owner ? owner->channelName(i) : chart.label(1, i + 1)).trimmed();
    return names;
}

GraphFieldStates LoadSettingsFromGraph(GraphSettings& s, ChartModel& chart, GraphWindow* owner)
{
    GraphFieldStates st;
    // The first series of group 1 stands for all of them, as the dialog has a single size and a
    // single width. Applying the markers afterwards gives the other channels this size and width
    // too.
    const SeriesStyle first = chart.style(1, 1);
    s.markerSize = NumberToText(first.markerSize);
    s.lineWidth = NumberToText(first.lineWidth);

    const PlotState& p = chart.plot;
    for (int i = 0; i < 8; ++i) {
        ChannelFields& c = s.channels[size_t(i)];
        const bool hasStyle = GraphStyleCount(chart, 1) > i;
        if (owner) {
            c.on = owner->channelOn(i);
            // A channel on automatic colour is recorded as kAutomaticColour and not as the colour
            // it happens to be drawn in, so applying the record unchanged leaves it automatic.
            c.colour = p.AutoColor[size_t(i)] ? kAutomaticColour : owner->channelButtonColour(i);
        } else if (hasStyle) {
            c.colour = chart.style(1, i + 1).lineColour;
        }
        if (hasStyle) {
            const QString name = MarkerShapeName(chart.style(1, i + 1).markerShape);
            // A shape code without a name leaves the row's marker text as it was, so the field
            // never becomes empty here.
            if (!name.isEmpty())
                c.marker = name;
        }
    }

    // The X axis speaks for both axes, since applyGrid gives X and Y the same pattern and colour.
    const ChartAxis& xAxis = chart.axis(ChartAxisId::X);
    switch (xAxis.gridPattern) {
    // Only the switch is cleared: a chart without grid lines does not tell which style was last
    // used, so the selection stays as it was.
    case kLineNone: s.gridOn = false; break;
    case kLineSolid: s.gridOn = true; s.gridStyle = 0; break;
    case kLineDashed: s.gridOn = true; s.gridStyle = 1; break;
    case kLineDotted: s.gridOn = true; s.gridStyle = 2; break;
    default: break;
    }
    // Negative colours are the platform's own and are not shown in a button.
    if (chart.plotBackground() >= 0)
        s.plotColour = chart.plotBackground();
    if (chart.outerBackground() >= 0)
        s.exteriorColour = chart.outerBackground();
    if (xAxis.gridColour >= 0)
        s.gridColour = xAxis.gridColour;

    if (owner && p.Y1DataType == PlotAttenuation)
        st.dataFrameCaption = QStringLiteral("Attenuation");

    // Without a window every flag is cleared, whatever the chart's plot state says.
    for (const FlagKey& f : kFlags)
        s.*f.field = owner && p.*f.plot;
    if (owner)
        s.metres = p.DepthInMeters;

    // The rounding limits what the box shows, and applying then sets the rounded value: an axis
    // maximum of 12.34567 loads as 12.346 and is applied as 12.346.
    s.DataMax = NumberToText(RoundToSignificant(chart.axisMax(ChartAxisId::Y), 5));
    s.DataMin = NumberToText(RoundToSignificant(chart.axisMin(ChartAxisId::Y), 5));

    if (chart.hasSeries(2)) {
        s.DataMax2 = NumberToText(chart.axisMax(ChartAxisId::Y2));
        s.DataMin2 = NumberToText(chart.axisMin(ChartAxisId::Y2));
    } else {
        // For a data window the depth and time states set here are decided again below by the plot
        // mode; for a chart without a window they stand.
        st.attenuationFrameEnabled = false;
        st.attenuationEnabled = false;
        st.depthEnabled = false;
        st.timeEnabled = false;
    }

    if (owner) {
        const bool depthView = p.depthMode || p.vizorView;
        if (depthView) {
            s.DepthMax = NumberToText(chart.axisMax(ChartAxisId::X));
            s.DepthMin = NumberToText(chart.axisMin(ChartAxisId::X));
        } else {
            s.TimeMax = NumberToText(chart.axisMax(ChartAxisId::X));
            s.TimeMin = NumberToText(chart.axisMin(ChartAxisId::X));
        }
        st.depthEnabled = depthView;
        st.timeEnabled = !depthView;
        st.timeFrameEnabled = !depthView;
    } else {
        st.autoDataEnabled = false;
        s.AutoDataMax = false;
        s.AutoDataMin = false;
        st.depthFrameEnabled = false;
        st.timeFrameEnabled = false;
        st.attenuationFrameEnabled = false;
        st.visibilityFrameEnabled = false;
    }
    return st;
}

GraphFieldStates OpenGraphProperties(GraphSettings& s, ChartModel& chart, GraphWindow* owner, bool chartVisible)
{
    GraphFieldStates st;
    if (chartVisible) {
        st = LoadSettingsFromGraph(s, chart, owner);
        st.applyEnabled = true;
    } else {
        // The states keep their initial values here, so all the fields can be edited for saving
        // even though there is nothing to apply them to.
        RecallGraphDefaults(s, AllGraphSections);
        st.applyEnabled = false;
    }
    if (!owner) {
        st.defaultsButtonsShown = false;
        st.onOffColumnShown = false;
    }
    return st;
}

void ApplyGraphProperties(GraphSettings& s, int section, ChartModel& chart, GraphWindow* owner)
{
    // The batch must be closed again on every path. The early return for a missing window is
    // inside applyScales, so control still reaches setBatch(false).
    chart.setBatch(true);
    if (inSection(section, GraphAndGridSection))
        applyGrid(s, chart, owner);
    if (inSection(section, DataMarkersSection))
        applyChannels(s, chart, owner);
    if (inSection(section, ScalesSection))
        applyScales(s, chart, owner);
    chart.setBatch(false);
}

bool SaveGraphDefaults(const GraphSettings& s, int section, const QString& dataFrameCaption)
{
    // Every box is checked before anything is written, so that a refused save leaves the stored
    // defaults as they were rather than half of them new.
    if (inSection(section, ScalesSection)) {
        for (const ScaleKey& k : kScales) {
            const QString& text = s.*k.field;
            if (holdsNumber(text))
                continue;
            // The Y frame has no fixed caption in the table, because it reads "Attenuation" or
            // "Scattering" depending on the plotted quantity; the caller passes the one on show.
            const QString frame = k.frame ? QString::fromLatin1(k.frame) : dataFrameCaption;
            ShowError(QStringLiteral("The %1 %2 \"%3\" is not a number, so the defaults were not saved.\n"
                                     "Type a number in that box on the Scales tab and save again.")
                          .arg(frame, QString::fromLatin1(k.bound), text));
            return false;
        }
    }
    if (inSection(section, GraphAndGridSection)) {
        save(QStringLiteral("GridOn"), FlagText(s.gridOn));
        save(QStringLiteral("GraphColor"), QString::number(s.plotColour));
        save(QStringLiteral("GraphExtColor"), QString::number(s.exteriorColour));
        save(QStringLiteral("GridColor"), QString::number(s.gridColour));
        // With no style selected (-1) nothing is written, and an earlier stored style stays in
        // place.
        if (s.gridStyle >= 0 && s.gridStyle <= 2)
            save(QStringLiteral("GridStyle"), QString::number(s.gridStyle));
    }
    if (inSection(section, DataMarkersSection)) {
        // Size and width are stored as typed, without the limits that applying puts on them; the
        // record is const here, so nothing is corrected in the boxes either.
        save(QStringLiteral("MarkerSize"), s.markerSize);
        save(QStringLiteral("LineSize"), s.lineWidth);
        for (int i = 0; i < 8; ++i) {
            const ChannelFields& c = s.channels[size_t(i)];
            save(ChannelKey(QStringLiteral("ChannelOn"), i), FlagText(c.on));
            save(ChannelKey(QStringLiteral("DataColor"), i), QString::number(c.colour));
            save(ChannelKey(QStringLiteral("Marker"), i), c.marker);
        }
    }
    if (inSection(section, ScalesSection)) {
        for (const FlagKey& f : kFlags)
            save(QString::fromLatin1(f.key), FlagText(s.*f.field));
        // The check at the top guarantees that each of these boxes holds a number, so no
        // unreadable text is stored as 0.
        for (const ScaleKey& k : kScales)
            save(QString::fromLatin1(k.key), NumberToInvariantTextFull(SafeToDouble(s.*k.field)));
        save(QStringLiteral("Units"), s.metres ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return true;
}

void RecallGraphDefaults(GraphSettings& s, int section)
{
    // Read once, so all the fields filled below come from the same reading of the defaults.
    const StoredGraphDefaults d = ReadGraphDefaults();
    if (inSection(section, GraphAndGridSection)) {
        s.gridOn = d.gridOn;
        s.plotColour = d.plotColour;
        s.exteriorColour = d.exteriorColour;
        s.gridColour = d.gridColour;
        // The stored style is a number that may have a fraction, so it is rounded before the range
        // test: 1.8 selects style 2, while 2.6 rounds to 3 and leaves the selection alone.
        const double style = RoundHalfEven(d.gridStyle);
        if (style >= 0 && style <= 2)
            s.gridStyle = int(style);
    }
    if (inSection(section, DataMarkersSection)) {
        s.markerSize = d.markerSize;
        s.lineWidth = d.lineSize;
        for (int i = 0; i < 8; ++i) {
            ChannelFields& c = s.channels[size_t(i)];
            const StoredChannelLook& from = d.channels[size_t(i)];
            c.on = from.on;
            c.colour = from.colour;
            c.marker = from.marker;
        }
    }
    if (inSection(section, ScalesSection)) {
        for (const FlagKey& f : kFlags)
            s.*f.field = d.*f.stored;
        for (const ScaleKey& k : kScales)
            s.*k.field = NumberToText(d.*k.stored);
        s.metres = d.metres;
    }
}

bool PickPlainColour(qint32& colour, int topTwips, int leftTwips)
{
    // The field is both the starting colour and the place for the answer. PickChannelColour
    // differs: it picks into a local and writes the field only once a colour is accepted.
    return PickColor(colour, false, false, false, topTwips, leftTwips, colour);
}

bool PickChannelColour(GraphSettings& s, int channel, GraphWindow* owner, int topTwips, int leftTwips)
{
    // The channel must be 0 to 7, as it indexes the array directly.
    ChannelFields& c = s.channels[size_t(channel)];
    if (owner) {
        const qint32 current = owner->channelButtonColour(channel);
        qint32 chosen = current;
        if (!PickColor(current, current == kAutomaticColour, true, true, topTwips, leftTwips, chosen))
            return false;
        // Only the record changes; the window gets the colour when the markers are applied.
        c.colour = chosen;
        return true;
    }
    qint32 chosen = c.colour;
    // An automatic answer counts as no choice, because applyChannels writes this value straight
    // into the line and marker colours of a chart without a window.
    if (!PickColor(c.colour, false, true, false, topTwips, leftTwips, chosen) || chosen == kAutomaticColour)
        return false;
    c.colour = chosen;
    return true;
}

} // namespace qm
