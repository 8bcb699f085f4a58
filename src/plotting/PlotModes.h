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

namespace qm {

// Switches the window to depth mode; nothing when "Plot vs Depth" is checked already. From the
// visibility view (which already plots against depth) only series 1 and 3 of group 1 change
// places and the first channel's name loses the view's prefix.
void VsDepthCommand(GraphWindow& window);

// Switches the window to time mode; nothing when "Plot vs Time" is checked already (time mode
// and the visibility view off). From the visibility view the depths move back into the depth
// series as from depth mode, and series 1 and 3 of group 1 change places back.
void VsTimeCommand(GraphWindow& window);

} // namespace qm
