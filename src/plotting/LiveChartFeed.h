#pragma once
// What one serial-input tick does to its window's chart: how many queued records the tick may
// take, the restart of a cleared chart, room for each new point (growing or trimming), the point's
// X and Y values, the range trackers, and the tick's close (show the new points, widen the axes
// that follow the data, remember the X range, one redraw).
//
// Use per tick:
//   feed.resetTrackers();                        // every tick, port open or not
//   int n = feed.recordsThisTick(queue.size());  // 0 only when nothing waits
//   feed.restartIfNew();                         // true: clear panel 2 of the status bars
//   for each record that decoded and calibrated:
//       feed.beginPoint();
//       feed.setAbscissa(depth, elapsed, calRange);
//       feed.plot(group, series, value) ...      // tracked for the group's axis
//       feed.endPoint();
//   feed.closeTick(calRange);
//
// A failed value (1E+308 and the like) is a gap in its series: it is stored as no point and never
// moves a tracker, so it can neither draw a spike nor widen an axis.
#include "plotting/ChartModel.h"

namespace qm {

class LiveChartFeed {
public:
    explicit LiveChartFeed(ChartModel& chart) : chart_(chart) {}

    // The trackers start empty (-1E+300 maxima, 1E+300 minima) and no point is counted.
    void resetTrackers();

    // Records the tick takes off a queue holding `queued`: at most a fifth of group 1's
    // allocation (rounded, halves to even), the room one trim frees, but at least one while any
    // wait, so that recording never waits on the chart.
    int recordsThisTick(int queued) const;

    // When the live chart was restarted (PointIndex 1): StartTime 0 and nothing shown in either
    // group. True when it did so.
    bool restartIfNew();

    // Before a record's values: batch updates on, room for the point at PointIndex (growing the
    // allocation or trimming the oldest fifth at maxGraphPoints), and the point emptied so that
    // nothing of an earlier record shows through a series this record leaves out.
    void beginPoint(int maxGraphPoints);
    void beginPoint();  // with the program's MaxGraphPoints

    // The point's X and the time or depth curve, by the plot mode: distance (X quantity 16: X is
    // calRange), depth ("Plot vs Depth" or the visibility view: X is depth, elapsed goes to the
    // depth series' place) or time (X is elapsed, depth to that place). The depth series' place
    // is series 1 of group 2 when group 2 has series, else the last series of group 1.
    void setAbscissa(double depth, double elapsed, double calRange);
    // The values the X rescale compares, when the caller writes X itself.
    void noteAbscissa(double depth, double elapsed);

    // Y of series `series` of group `group` at the point; tracked for the group's axis unless
    // the series is hidden or the value failed.
    void plot(int group, int series, double v);
    // Y written without tracking.
    void put(int group, int series, double v);

    // The record's point is complete: PointIndex moves on.
    void endPoint();

    // The close of a tick: shows the points added (both groups), widens X, Y and Y2 where the
    // operator's automatic-range flags allow, stores the X range of the mode, and ends the
    // batch (one redraw). X is compared with the last point of the tick and is left alone when
    // the tick added none.
    void closeTick(double calRange);

    // Range trackers of this tick and the points it added.
    double yMax() const { return yMax_; }
    double yMin() const { return yMin_; }
    double y2Max() const { return y2Max_; }
    double y2Min() const { return y2Min_; }

private:
    void track(int group, int series, double v);

    ChartModel& chart_;
    double yMax_ = -1E+300, yMin_ = 1E+300, y2Max_ = -1E+300, y2Min_ = 1E+300;
    int points_ = 0;
    bool haveX_ = false;
    double lastDepth_ = 0, lastElapsed_ = 0;
};

// The X of a chart point and the one of depth and elapsed time that X does not show, in the
// depth series' place: series 1 of group 2 when group 2 has series (its X then takes x too), else
// the last series of group 1. The live tick and the processed-file loader place points alike.
void PlaceAbscissa(ChartModel& chart, int point, double x, double other);

// One bound of a live axis widened to take value x, by whole numbering steps: a maximum
// becomes the smallest multiple of the step strictly above x when x is at or above it, a
// minimum the largest multiple at or below x when x lies below it. Nothing happens with the
// flag off, a step of 0, a failed value or a result that would not widen the axis. True when
// the bound changed.
bool WidenAxisMax(ChartModel& chart, ChartAxisId axis, double x, bool automatic);
bool WidenAxisMin(ChartModel& chart, ChartAxisId axis, double x, bool automatic);

} // namespace qm
