#pragma once
// The view commands of a data window's chart: zoom in, zoom out, autoscale and the previous
// view, with the one saved view they share (the Last* members of the plot state). The window's
// buttons, menu items and chart mouse events call these with the window's own chart; the window
// shows the busy pointer around them.
#include "plotting/ChartModel.h"

namespace qm {

// The chart positions of the last press of the left button and of the last release of any
// button, in whole units. The window keeps one.
struct ChartPointerMarks {
    int MouseDownX = 0, MouseDownY = 0;
    int MouseUpX = 0, MouseUpY = 0;
};

// Stores the chart's current bounds (set or automatic) as the view to go back to: Y and Y2
// (Y2 even when chart group 2 is empty) and X in the pair of the current plot mode; the other
// mode's X pair stays.
void SaveChartView(ChartModel& chart);

// Saves the view, then halves the ranges of X, Y and (when chart group 2 has series) Y2 about
// their centres, as set bounds, and records the X range for the plot mode. Ends with batch
// updates off.
void ZoomChartIn(ChartModel& chart);

// As ZoomChartIn, doubling the ranges about their centres.
void ZoomChartOut(ChartModel& chart);

// Saves the view, lets the chart work out every bound from its data, records that X range for
// the plot mode, then fixes the computed minima and maxima and opens the data bounds to
// -1E+300..1E+300, all as set values, so that new points no longer move the view. The batch flag
// ends as it was. The operator's automatic-range choices are left alone.
void AutoScaleCommand(ChartModel& chart);

// Brings the saved view back: X from the current mode's pair, Y, and Y2 only when chart group 2
// has series. The saved view stays, so a second call restores the same view. Ends with batch
// updates off.
void PreviousChartView(ChartModel& chart);

// The chart zoomed to a box the operator drew over it: X, Y and (when chart group 2 has series)
// Y2 take the box's ranges as set bounds, each pair written low to high whichever way the box was
// drawn, and the X range is recorded for the plot mode. The view is not saved here: the press
// that began the box saved it, so the previous view is the one before the box. A box of no width
// along an axis in use, or with a bound that is not a number, changes nothing and answers false.
// Ends with batch updates off.
bool ZoomChartToBox(ChartModel& chart, double xlo, double xhi, double ylo, double yhi, double y2lo, double y2hi);

// A press on the chart: the left button (1) marks the position and saves the view, whatever the
// shift state; other buttons do nothing.
void ChartMouseDown(ChartModel& chart, ChartPointerMarks& marks, int button, int shift, double x, double y);

// A release of any button on the chart marks its position.
void ChartMouseUp(ChartPointerMarks& marks, int button, int shift, double x, double y);

// A bound picked with the mouse, kept to the digits one pixel can tell apart: rounded to the
// power of ten at or below `resolution` (the range one pixel covers). Unchanged for a resolution
// that is not positive and finite.
double RoundToResolution(double value, double resolution);

} // namespace qm
