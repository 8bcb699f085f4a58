#pragma once
// A new data window takes over the look and the ranges of the window it came from, and a window
// that has just loaded a data file fixes the ranges it keeps automatic at what the data gave.
//
// Use: the "New Window" command clears the new window's chart (ClearChart) and then calls
// CopyGraphSettings(its own window, the new one); opening a data file into a new window calls
// CopyGraphSettings before loading and CopyAxisRanges on the window that received the file after
// loading (also when the file went into the same window).
#include "plotting/GraphWindow.h"

namespace qm {

// Copies from one window to another, under one batch of the target's chart: grid patterns and
// colours of X and Y, both backgrounds, the line and marker look of every channel's curves in
// both groups, the channel colours (an automatic channel stays automatic and takes the target's
// own wavelength colour; a hand-picked one takes the source's colour), the automatic-range
// choices, the X, Y and Y2 axis settings and ranges, the previous view, the plot mode (the target
// window then updates its menu checks), and the range memory: the current mode's from the X
// range just copied, the other mode's from the source's memory.
void CopyGraphSettings(GraphWindow& from, GraphWindow& to);

// Lets the chart work out every bound the window marks automatic (X of the current plot mode
// only; none in the visibility view), keeping the bound it replaced as the previous view, stores
// the X range for the mode, then fixes every minimum and maximum at what it shows and opens the
// data bounds to -1E+300 .. 1E+300. The batch flag ends as it was.
void CopyAxisRanges(ChartModel& chart);

} // namespace qm
