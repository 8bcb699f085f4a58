#pragma once
// The two plot-mode commands of a data window: plotting against depth or against elapsed time.
// A switch turns the chart (depth runs down a vertical, reversed X axis), titles the axes for the
// window's instrument, shows the X range the new mode had when it was left, and moves the points:
// the depth series (series 1 of chart group 2 when that group has series, else the last series of
// group 1) and the X values of the groups change places, so that nothing is lost and switching
// back restores every value exactly.
//
// The window calls them from its "Plot vs Depth" and "Plot vs Time" menu items; its loading calls
// VsTimeCommand when the graph defaults ask for time plots.
#include "plotting/GraphWindow.h"

#include <QString>

#include <functional>

namespace qm {

// Switches the window to depth mode; nothing when "Plot vs Depth" is checked already. From the
// visibility view (which already plots against depth) only series 1 and 3 of group 1 change
// places and the first channel's name loses the view's prefix.
void VsDepthCommand(GraphWindow& window);

// Switches the window to time mode; nothing when "Plot vs Time" is checked already (time mode
// and the visibility view off). From the visibility view the depths move back into the depth
// series as from depth mode, and series 1 and 3 of group 1 change places back.
void VsTimeCommand(GraphWindow& window);

// ---- The visibility view of a Merlin ----
// The view plots the distance a diver sees against depth: series 1 of group 1 (left axis) holds
// the distances, series 3 of group 1 keeps the backscattering that series 1 showed, and group 2
// (right axis) keeps the absorption and attenuation the distances come from.

// What the view puts before the first channel's name: "Vizor" and 30 blanks.
QString VizorChannelPrefix();

// Turns the axes for the view: depth down a vertical, reversed X axis in the window's depth
// unit, the distances' title on Y and the attenuation's on Y2, each title along its axis.
void LayOutVizorAxes(ChartModel& chart);

// Switches the window into the visibility view; nothing when the view is on already. A window
// that does not show a Merlin's data is refused with a message before anything changes, and so
// is quietly a window the view is not offered to. Otherwise the view's settings button shows and
// the sigma buttons hide, the menu checks follow, the first channel's name takes the prefix,
// depths move onto X when the window plotted against time, series 1's values move into series 3
// and series 1 takes distance(c) of the attenuation c in series 3 of group 2 at every point (a
// distance that cannot be computed is a gap), and the chart is autoscaled.
void VizorCommand(GraphWindow& window, const std::function<double(double)>& distance);

} // namespace qm
