/*
 * Reads the stored chart defaults into a plain struct and lays that struct over a window's chart.
 * Reading goes key by key through small converters, each given the default for its key; applying
 * takes its look and ranges from the struct alone, so a caller can pass one it read earlier or
 * changed. The order in applying matters: colours and styles come first, then the range memories,
 * then the switch to fixed axes with their bounds, and last the seeding of the view, which draws
 * on all of these. The dialog's tab lives in the same section but is not applied to a chart.
 */
#include "plotting/GraphDefaults.h"

#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Settings.h"
#include "plotting/ChartProcedures.h"
#include "plotting/GraphWindow.h"

#include <cmath>

namespace qm {

namespace {

QString text(const char* key, const char* defaultText)
{
    return GetSetting(GraphDefaultsSection(), QString::fromLatin1(key), QString::fromLatin1(defaultText));
}

// A damaged colour or Boolean keeps the default: a stray character in the settings must not turn
// a chart black or switch every automatic range off.
qint32 colourKey(const QString& key, qint32 fallback)
{
    return StoredColour(GetSetting(GraphDefaultsSection(), key, QString()), fallback);
}

bool booleanKey(const QString& key, bool fallback)
{
    // ParseBool gives no value for text it cannot read, and value_or then puts in the key's own
    // default, so one damaged key leaves the others as they were stored.
    return ParseBool(GetSetting(GraphDefaultsSection(), key, QString())).value_or(fallback);
}

// The default is given as text so that it takes the same way through Val as a stored number: ".01"
// becomes 0.01 in both cases.
double numberKey(const char* key, const char* defaultText)
{
    return Val(text(key, defaultText));
}

int held(double v, int maximum)
{
    // NaN has to be caught before the conversion to int, as every comparison with it is false and
    // it would fall through to the last line.
    if (std::isnan(v) || v <= 0)
        return 0;
    // Checked before rounding, so that a number like 1E+300 never reaches the int conversion,
    // where it would be undefined. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (v >= maximum)
        return maximum;
    return int(RoundHalfEven(v));
}

} // namespace

QString GraphDefaultsSection()
{
    return QStringLiteral("GraphDefaults");
}

QString ChannelKey(const QString& word, int channel)
{
    // No blank is added here, so the one in "DataColor 0" has to come with the number's text.
    // Another number conversion, such as QString::number, would change the key and lose what is
    // stored under it.
    return word + NumberToInvariantTextFull(channel);
}

int HeldMarkerSize(double size)
{
    return held(size, kMaxMarkerSize);
}

int HeldLineWidth(double width)
{
    return held(width, kMaxLineWidth);
}

int MarkerShapeCode(const QString& name)
{
    if (name == QLatin1String("Square"))
        return kMarkerSquare;
    if (name == QLatin1String("Triangle"))
        return kMarkerTriangle;
    if (name == QLatin1String("Cross"))
        return kMarkerCross;
    return kMarkerCircle;
}

QString MarkerShapeName(int code)
{
    switch (code) {
    case kMarkerCircle: return QStringLiteral("Circle");
    case kMarkerSquare: return QStringLiteral("Square");
    case kMarkerTriangle: return QStringLiteral("Triangle");
    case kMarkerCross: return QStringLiteral("Cross");
    // An empty name fed back to MarkerShapeCode gives the circle.
    default: return QString();
    }
}

StoredGraphDefaults ReadGraphDefaults()
{
    // Each default stands twice, in the struct's initialisers and in the calls below; a changed
    // default has to be changed in both.
    StoredGraphDefaults d;
    d.gridOn = numberKey("GridOn", "1") != 0;
    d.gridStyle = numberKey("GridStyle", "0");
    d.gridColour = colourKey(QStringLiteral("GridColor"), 0);
    d.plotColour = colourKey(QStringLiteral("GraphColor"), 0xFFFFFF);
    d.exteriorColour = colourKey(QStringLiteral("GraphExtColor"), 0xFFFFFF);
    // The two sizes stay text here; ApplyGraphDefaults turns them into numbers and holds them
    // within range.
    d.markerSize = text("MarkerSize", "1");
    d.lineSize = text("LineSize", "1");
    for (int i = 0; i < 8; ++i) {
        StoredChannelLook& c = d.channels[size_t(i)];
        c.on = booleanKey(ChannelKey(QStringLiteral("ChannelOn"), i), true);
        c.colour = colourKey(ChannelKey(QStringLiteral("DataColor"), i), kAutomaticColour);
        c.marker = GetSetting(GraphDefaultsSection(), ChannelKey(QStringLiteral("Marker"), i), QStringLiteral("Circle"));
    }
    d.AutoDataMin = booleanKey(QStringLiteral("AutoDataMin"), true);
    d.AutoDataMax = booleanKey(QStringLiteral("AutoDataMax"), true);
    d.AutoDataMin2 = booleanKey(QStringLiteral("AutoDataMin2"), true);
    d.AutoDataMax2 = booleanKey(QStringLiteral("AutoDataMax2"), true);
    d.AutoDepthMin = booleanKey(QStringLiteral("AutoDepthMin"), true);
    d.AutoDepthMax = booleanKey(QStringLiteral("AutoDepthMax"), true);
    d.AutoTimeMin = booleanKey(QStringLiteral("AutoTimeMin"), true);
    d.AutoTimeMax = booleanKey(QStringLiteral("AutoTimeMax"), true);
    d.DataMin = numberKey("DataMin", "0");
    d.DataMax = numberKey("DataMax", ".01");
    d.DataMin2 = numberKey("DataMin2", "0");
    d.DataMax2 = numberKey("DataMax2", ".1");
    d.DepthMin = numberKey("DepthMin", "0");
    d.DepthMax = numberKey("DepthMax", "100");
    d.TimeMin = numberKey("TimeMin", "0");
    d.TimeMax = numberKey("TimeMax", "100");
    d.metres = booleanKey(QStringLiteral("Units"), true);
    d.sigma = booleanKey(QStringLiteral("Sigma"), true);
    d.vsTime = booleanKey(QStringLiteral("VsTime"), false);
    d.dialogTab = ReadDialogTab();
    return d;
}

void ApplyGraphDefaults(GraphWindow& window)
{
    ApplyGraphDefaults(window, ReadGraphDefaults());
}

void ApplyGraphDefaults(GraphWindow& window, const StoredGraphDefaults& d)
{
    ChartModel& chart = window.chart();
    PlotState& p = chart.plot;
    window.setBusy(true);
    // The flag is remembered rather than simply cleared at the end, so that a caller already
    // inside a batch stays in it.
    const bool wasBatch = chart.batch();
    chart.setBatch(true);

    int grid = kLineNone;
    if (d.gridOn)
        grid = d.gridStyle == 1 ? kLineDashed : d.gridStyle == 2 ? kLineDotted : kLineSolid;
    // Any style other than exactly 1 or 2 draws solid, 7 and 1.5 included. With the grid off the
    // colour is still set.
    chart.setAxisGrid(ChartAxisId::X, grid, d.gridColour);
    chart.setAxisGrid(ChartAxisId::Y, grid, d.gridColour);
    chart.setPlotBackground(d.plotColour);
    chart.setOuterBackground(d.exteriorColour);

    const int lineSize = HeldLineWidth(Val(d.lineSize));
    const int markerSize = HeldMarkerSize(Val(d.markerSize));
    // A combined instrument's switched-off first channel draws neither line nor marker in group 1;
    // giving it the defaults' look would bring its curve back while its box stays unchecked.
    const bool firstChannelOff = IsRaptor(window.instrumentType()) && !window.channelOn(0);
    for (int i = 0; i < 8; ++i) {
        const StoredChannelLook& c = d.channels[size_t(i)];
        // Flag and colour both come from the same stored number, so they cannot disagree. The
        // automatic code itself goes to the window, which finds the colour for its own channel.
        p.AutoColor[size_t(i)] = c.colour == kAutomaticColour;
        window.setChannelColor(i, c.colour);
        for (int group = 1; group <= 2; ++group) {
            // Only group 1 is skipped: group 2 still takes the new look, and the channel gets it
            // from there when it is switched on again.
            if (group == 1 && i == 0 && firstChannelOff)
                continue;
            // Starts from the current style, so that fields not set below, lineColour among them,
            // pass through unchanged.
            SeriesStyle st = chart.style(group, i + 1);
            st.lineWidth = lineSize;
            // The pattern follows the rounded width: a stored "0.4" becomes 0 and leaves markers
            // only, and a later width of 1 or more brings the solid line back.
            st.linePattern = lineSize == 0 ? kLineNone : kLineSolid;
            st.markerSize = markerSize;
            st.markerShape = MarkerShapeCode(c.marker);
            chart.setStyle(group, i + 1, st);
        }
    }

    p.AutoDataMin = d.AutoDataMin;
    p.AutoDataMax = d.AutoDataMax;
    p.AutoDataMin2 = d.AutoDataMin2;
    p.AutoDataMax2 = d.AutoDataMax2;
    p.AutoDepthMin = d.AutoDepthMin;
    p.AutoDepthMax = d.AutoDepthMax;
    p.AutoTimeMin = d.AutoTimeMin;
    p.AutoTimeMax = d.AutoTimeMax;

    // The previous view is set along with the range, so that going back does not lead to a range
    // from before the defaults.
    p.DepthMin = p.LastDepthMin = d.DepthMin;
    p.DepthMax = p.LastDepthMax = d.DepthMax;
    p.TimeMin = p.LastTimeMin = d.TimeMin;
    p.TimeMax = p.LastTimeMax = d.TimeMax;

    // Automatic scaling goes off on all three axes before bounds are set, so that the numbers
    // below are what the chart shows. The Auto flags copied above only record the operator's
    // choice; CopyAxisRanges acts on them.
    for (ChartAxisId axis : {ChartAxisId::X, ChartAxisId::Y, ChartAxisId::Y2}) {
        chart.setAxisMaxAuto(axis, false);
        chart.setAxisMinAuto(axis, false);
    }
    chart.setAxisMax(ChartAxisId::Y, d.DataMax);
    chart.setAxisMin(ChartAxisId::Y, d.DataMin);
    chart.setAxisMax(ChartAxisId::Y2, d.DataMax2);
    chart.setAxisMin(ChartAxisId::Y2, d.DataMin2);
    // Has to follow the bounds and the depth and time ranges: it reads the Y and Y2 memories back
    // from the chart and sets X for the current plot mode.
    SeedViewFromChart(chart);

    chart.setBatch(wasBatch);
    window.setBusy(false);
}

int ReadDialogTab()
{
    const double tab = RoundHalfEven(Val(text("DialogTab", "0")));
    // The range is tested on the double, before the conversion to int. "1.6" opens tab 2, while
    // "3" or a negative number such as "-1" opens tab 0.
    return tab >= 0 && tab <= 2 ? int(tab) : 0;
}

void SaveDialogTab(int tab)
{
    SaveSetting(GraphDefaultsSection(), QStringLiteral("DialogTab"), QString::number(tab));
}

} // namespace qm
