#pragma once
// The operator's preferred chart look and axis ranges, kept in the settings section
// "GraphDefaults": reading the section (every key with its default), and applying it to a data
// window's chart when the window loads and from its apply-defaults command. The graph-properties
// dialog stores and recalls the same keys (GraphProperties.h).
//
// Keys and defaults:
//   "GridOn" "1", "GridStyle" "0" (0 solid, 1 dashed, 2 dotted), "GridColor" "0",
//   "GraphColor" "&HFFFFFF" (plot area), "GraphExtColor" "&HFFFFFF" (around the plot area),
//   "LineSize" "1", "MarkerSize" "1",
//   per channel i 0-7 (the word, a blank and i): "ChannelOn 0" "1", "DataColor 0" "-2147483633"
//   (the automatic colour), "Marker 0" "Circle",
//   "AutoDataMin" .. "AutoTimeMax" "1", "DataMin" "0", "DataMax" ".01", "DataMin2" "0",
//   "DataMax2" ".1", "DepthMin" "0", "DepthMax" "100", "TimeMin" "0", "TimeMax" "100",
//   "Units" "True" (metres), "Sigma" "True", "VsTime" "FALSE", "DialogTab" "0".
// Numbers are read with "." as the decimal point whatever the locale.
#include "foundation/Interaction.h"

#include <QString>
#include <QtGlobal>

#include <array>

namespace qm {

class GraphWindow;

// The settings section of the graph defaults.
QString GraphDefaultsSection();

// A key that carries a channel number: the word, a blank and the channel ("DataColor 0").
QString ChannelKey(const QString& word, int channel);

// The largest marker size and line width a chart is given. Anything wider only buries the plot
// under its own markers (and a size near the 32-bit limit would stall the drawing), so larger
// numbers, up to and beyond the 32-bit range, are held here; negative ones become 0.
inline constexpr int kMaxMarkerSize = 100;
inline constexpr int kMaxLineWidth = 100;
// The number rounded to a whole one (halves to even) and held within 0..the maximum; NaN is 0.
int HeldMarkerSize(double size);
int HeldLineWidth(double width);

// Marker shapes by name, exact and case-sensitive: "Square", "Triangle", "Cross"; "Circle" and
// any other text give the circle.
int MarkerShapeCode(const QString& name);
// The name of a marker shape code; empty for a code that has none.
QString MarkerShapeName(int code);

// One channel row of the stored defaults.
struct StoredChannelLook {
    bool on = true;
    qint32 colour = kAutomaticColour;
    QString marker = QStringLiteral("Circle");
};

// The section as read, each key converted as its users take it. A colour or a Boolean whose text
// does not parse keeps the key's default; number keys are read by their leading number ("abc"
// reads as 0).
struct StoredGraphDefaults {
    bool gridOn = true;          // "GridOn" not 0
    double gridStyle = 0;        // "GridStyle" as a number
    qint32 gridColour = 0;
    qint32 plotColour = 0xFFFFFF;
    qint32 exteriorColour = 0xFFFFFF;
    QString markerSize = QStringLiteral("1");  // as stored
    QString lineSize = QStringLiteral("1");    // as stored
    std::array<StoredChannelLook, 8> channels{};
    bool AutoDataMin = true, AutoDataMax = true, AutoDataMin2 = true, AutoDataMax2 = true;
    bool AutoDepthMin = true, AutoDepthMax = true, AutoTimeMin = true, AutoTimeMax = true;
    double DataMin = 0, DataMax = 0.01, DataMin2 = 0, DataMax2 = 0.1;
    double DepthMin = 0, DepthMax = 100, TimeMin = 0, TimeMax = 100;
    bool metres = true;          // "Units"
    bool sigma = true;           // "Sigma"
    bool vsTime = false;         // "VsTime"
    int dialogTab = 0;           // "DialogTab", 0-2
};

// Reads every key of the section with its default. Reading never writes the section.
StoredGraphDefaults ReadGraphDefaults();

// Applies the stored defaults to the window's chart and plot state, inside one batch (the batch
// flag is restored after): grid pattern and colour of the X and Y axes, the two backgrounds, per
// channel its colour (through the window, so that the automatic colour follows the wavelength),
// line width (0 draws markers only), marker size and shape in both chart groups, the eight
// automatic-range flags, the depth and time ranges with their memories, fixed Y and Y2 ranges
// (the memories read back from the chart) and the X range of the current plot mode.
// A combined instrument's first channel that is switched off keeps its switched-off look in
// group 1 (it takes its look back from group 2 when switched on).
void ApplyGraphDefaults(GraphWindow& window);
// The same with the section already read.
void ApplyGraphDefaults(GraphWindow& window, const StoredGraphDefaults& stored);

// The tab the graph-properties dialog opens on ("DialogTab"; 0 when the stored number is not a
// tab), and storing the tab it closed on.
int ReadDialogTab();
void SaveDialogTab(int tab);

} // namespace qm
