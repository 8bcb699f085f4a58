#pragma once
// The graph-properties dialog without its widgets: the values its controls hold, which controls
// are enabled or shown, filling them from a chart, applying them to the chart, and storing and
// recalling them as the graph defaults. The dialog (gui/GraphPropertiesForm) only shows this.
//
// The owner of the chart is either a data window (a GraphWindow, whose chart is the one edited:
// channel boxes, channel colours, automatic-range flags and the depth unit live there) or
// nothing (nullptr: the spectrum window's chart, of which only the chart itself is edited).
#include "foundation/Interaction.h"
#include "plotting/ChartModel.h"

#include <QString>
#include <QtGlobal>

#include <array>

namespace qm {

class GraphWindow;

// The sections of the dialog: the index of its Apply, Save and Recall buttons.
enum GraphSection : int {
    AllGraphSections = 0,
    GraphAndGridSection = 1,  // tab "Graph && Grid"
    DataMarkersSection = 2,   // tab "Data Markers"
    ScalesSection = 3,        // tab "Scales"
};

// One row of the "Data Markers" tab.
struct ChannelFields {
    bool on = true;                    // ChannelMarkerOn_Check
    qint32 colour = kAutomaticColour;  // ChannelColor_Button; the automatic colour shows "Auto"
    QString marker = QStringLiteral("Circle");  // MarkerStyleCombo text
    bool automatic() const { return colour == kAutomaticColour; }
};

// What the dialog's controls hold. A new record holds the controls' values before anything is
// filled in: "0" in every minimum box, "100" in every maximum box, no grid style selected.
struct GraphSettings {
    // "Graph && Grid"
    bool gridOn = true;                // GridLinesOn_Check
    int gridStyle = -1;                // GridStyleOption 0 solid, 1 dashed, 2 dotted; -1 none
    qint32 plotColour = 0xFFFFFF;      // BackgroundColor_Button ("Graph Interior")
    qint32 exteriorColour = 0xFFFFFF;  // ExteriorColor_Button ("Graph Exterior")
    qint32 gridColour = 0;             // GridColor_Button
    // "Data Markers"
    QString markerSize = QStringLiteral("1");  // MarkerSize(0)
    QString lineWidth = QStringLiteral("1");   // MarkerSize(1)
    std::array<ChannelFields, 8> channels{};
    // "Scales": the automatic check boxes and the text boxes of the same names
    bool AutoDataMin = false, AutoDataMax = false, AutoDataMin2 = false, AutoDataMax2 = false;
    bool AutoDepthMin = false, AutoDepthMax = false, AutoTimeMin = false, AutoTimeMax = false;
    QString DataMin = QStringLiteral("0"), DataMax = QStringLiteral("100");
    QString DataMin2 = QStringLiteral("0"), DataMax2 = QStringLiteral("100");
    QString DepthMin = QStringLiteral("0"), DepthMax = QStringLiteral("100");
    QString TimeMin = QStringLiteral("0"), TimeMax = QStringLiteral("100");
    bool metres = true;                // MetersOption(0) "meters"; MetersOption(1) "feet" the opposite
};

// Which controls the dialog enables and shows, as loading leaves them.
struct GraphFieldStates {
    bool applyEnabled = true;             // the four Apply buttons
    bool defaultsButtonsShown = true;     // every Save and Recall button
    bool onOffColumnShown = true;         // DataOnOffLabel and the ChannelMarkerOn_Check boxes
    bool autoDataEnabled = true;          // AutoDataMax, AutoDataMin
    bool attenuationFrameEnabled = true;  // the Attenuation frame
    bool attenuationEnabled = true;       // DataMax2, DataMin2, their Auto boxes and label
    bool depthFrameEnabled = true;        // the Depth frame
    bool depthEnabled = true;             // DepthMax, DepthMin, their Auto boxes and label, MetersOption
    bool timeFrameEnabled = true;         // the Time frame
    bool timeEnabled = true;              // TimeMax, TimeMin, their Auto boxes and label
    bool visibilityFrameEnabled = true;   // the Visibility frame
    QString dataFrameCaption = QStringLiteral("Scattering");  // the Data frame
};

// The chart's number of styles in a group: one per series the group holds.
int GraphStyleCount(const ChartModel& chart, int group);

// The channel each row of the "Data Markers" tab sets, so that the operator can tell the rows
// apart: a data window's channel names, a spectrum chart's trace labels; empty for a row
// without a channel.
std::array<QString, 8> MarkerRowNames(const ChartModel& chart, const GraphWindow* owner);

// Fills the fields from the chart and its owner (the current look, channel boxes and colours,
// grid, backgrounds, automatic flags, depth unit and the axis ranges: Y to five significant
// digits, Y2 when group 2 holds series, X into the depth or the time boxes by the plot mode) and
// returns which controls are enabled. The fields of the other plot mode keep their text.
GraphFieldStates LoadSettingsFromGraph(GraphSettings& s, ChartModel& chart, GraphWindow* owner);

// What the dialog shows when it opens on a chart: filled from the chart with Apply enabled when
// the chart is visible, else every field recalled from the stored defaults with Apply disabled;
// for a chart of no data window without the defaults buttons and the on/off column.
GraphFieldStates OpenGraphProperties(GraphSettings& s, ChartModel& chart, GraphWindow* owner, bool chartVisible);

// Apply of one section (AllGraphSections: all three in order) inside one batch. Corrections are
// written back into the fields and shown there, without a message:
//  - scales (data-window owner): a minimum not below its maximum gives the maximum minimum + 1
//    (depth), + 10 (time, checked in either plot mode), + 0.01 (Y), + 0.1 (Y2); text that is no
//    number counts as 0;
//  - a marker size or line width below 0 becomes 0 and one above kMaxMarkerSize/kMaxLineWidth
//    becomes that maximum, and its box then shows the number applied;
//  - grid on with no style selected draws solid lines.
// For a spectrum chart (owner nullptr) the channel colours go straight into the styles and the
// scales set the Y axis alone, unchecked.
void ApplyGraphProperties(GraphSettings& s, int section, ChartModel& chart, GraphWindow* owner);

// Stores a section (AllGraphSections: all three) as the graph defaults. A scale box that holds
// no number is named in an error message (ShowError) and nothing of the section is stored; the
// answer is then false. dataFrameCaption names the Y frame in that message.
bool SaveGraphDefaults(const GraphSettings& s, int section,
                       const QString& dataFrameCaption = QStringLiteral("Scattering"));

// Fills a section's fields from the stored defaults (each key with its default). A stored grid
// style outside 0-2 leaves the style selection as it was.
void RecallGraphDefaults(GraphSettings& s, int section);

// The colour buttons. Each asks PickColor with the dialog placed at top/left (twips) and answers
// whether a colour was taken. A background or grid button offers neither the current nor the
// automatic colour. A channel button of a data window starts from the window's colour button,
// offers both and takes the automatic colour too; of a spectrum chart it starts from its own
// colour, offers the current one only and never takes the automatic colour.
bool PickPlainColour(qint32& colour, int topTwips, int leftTwips);
bool PickChannelColour(GraphSettings& s, int channel, GraphWindow* owner, int topTwips, int leftTwips);

} // namespace qm
