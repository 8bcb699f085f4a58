/*
 * Turns the records of one input tick into chart points and then lets the axes follow them. The
 * feed writes at the chart's shared PointIndex: beginPoint makes room there, the setters fill the
 * point, and endPoint moves on. Meanwhile the trackers collect the extremes of the shown series,
 * which closeTick hands to the widening functions. Batch mode turned on along the way stays on
 * until closeTick ends it.
 */
#include "plotting/LiveChartFeed.h"

#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "plotting/ChartProcedures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

// With step 2 and maximum 10, x = 10 gives floor(5 + 1) * 2 = 12, so a value right on the bound
// still gains room beyond it.
bool WidenAxisMax(ChartModel& chart, ChartAxisId axis, double x, bool automatic)
{
    if (!automatic || IsFailedValue(x))
        return false;
    const double max = chart.axisMax(axis);
    if (!(x >= max))
        return false;
    const double step = chart.axisStep(axis);
    if (!(step > 0) || !std::isfinite(step))
        return false;
    const double v = std::floor(x / step + 1) * step;
    if (!std::isfinite(v) || !(v > max))
        return false;
    // Batch mode is left on for the caller to end, so several bounds can change before one redraw.
    chart.setBatch(true);
    chart.setAxisMax(axis, v);
    return true;
}

// With step 2 and minimum 0, x = -3 gives floor(-1.5) * 2 = -4. A value equal to the minimum
// changes nothing, unlike at the maximum.
bool WidenAxisMin(ChartModel& chart, ChartAxisId axis, double x, bool automatic)
{
    if (!automatic || IsFailedValue(x))
        return false;
    const double min = chart.axisMin(axis);
    if (!(x < min))
        return false;
    const double step = chart.axisStep(axis);
    if (!(step > 0) || !std::isfinite(step))
        return false;
    const double v = std::floor(x / step) * step;
    if (!std::isfinite(v) || !(v < min))
        return false;
    chart.setBatch(true);
    chart.setAxisMin(axis, v);
    return true;
}

void LiveChartFeed::resetTrackers()
{
    yMax_ = y2Max_ = -1E+300;
    yMin_ = y2Min_ = 1E+300;
    points_ = 0;
    haveX_ = false;
    lastDepth_ = lastElapsed_ = 0;
}

int LiveChartFeed::recordsThisTick(int queued) const
{
    if (queued <= 0)
        return 0;
    // An allocation of 1000 lets 200 records through, so 350 queued leave 150 waiting. An
    // allocation of 2 rounds to 0, which the next line raises to 1.
    const int limit = int(RoundHalfEven(chart_.allocation(1) / 5.0));
    return std::min(queued, std::max(limit, 1));
}

bool LiveChartFeed::restartIfNew()
{
    PlotState& p = chart_.plot;
    if (p.PointIndex != 1)
        return false;
    p.StartTime = 0;
    chart_.setLastShown(1, 0);
    if (chart_.hasSeries(2))
        chart_.setLastShown(2, 0);
    return true;
}

void LiveChartFeed::beginPoint()
{
    beginPoint(MaxGraphPoints);
}

void LiveChartFeed::beginPoint(int maxGraphPoints)
{
    chart_.setBatch(true);
    PlotState& p = chart_.plot;
    // Chart points count from 1, so a lower index is raised before anything is written.
    if (p.PointIndex < 1)
        p.PointIndex = 1;
    // One call makes room in every normal case; the bound only guards against a point index
    // that ran far past the allocation.
    for (int guard = 0; p.PointIndex > chart_.allocation(1) && guard < 200; ++guard)
        TrimLiveChart(chart_, p.PointIndex, std::max(maxGraphPoints, kChartAllocationStep));
    for (int group = 1; group <= 2; ++group) {
        if (group == 2 && !chart_.hasSeries(2))
            continue;
        chart_.setX(group, p.PointIndex, kChartGap);
        for (int s = 1; s <= chart_.seriesCount(group); ++s)
            chart_.setY(group, s, p.PointIndex, kChartGap);
    }
}

void LiveChartFeed::noteAbscissa(double depth, double elapsed)
{
    haveX_ = true;
    lastDepth_ = depth;
    lastElapsed_ = elapsed;
}

// Call it between beginPoint and endPoint, since it writes at the current PointIndex. In distance
// mode neither depth nor elapsed is stored in a series; both are only noted.
void LiveChartFeed::setAbscissa(double depth, double elapsed, double calRange)
{
    const PlotState& p = chart_.plot;
    const int pt = p.PointIndex;
    noteAbscissa(depth, elapsed);
    if (p.XDataType == PlotDistance) {
        chart_.setX(1, pt, calRange);
        if (chart_.hasSeries(2))
            chart_.setX(2, pt, chart_.x(1, pt));
    } else if (p.depthMode || p.vizorView) {
        PlaceAbscissa(chart_, pt, depth, elapsed);
    } else {
        PlaceAbscissa(chart_, pt, elapsed, depth);
    }
}

void PlaceAbscissa(ChartModel& chart, int point, double x, double other)
{
    chart.setX(1, point, x);
    if (chart.hasSeries(2)) {
        chart.setX(2, point, x);
        chart.setY(2, 1, point, other);
    } else {
        chart.setY(1, chart.seriesCount(1), point, other);
    }
}

void LiveChartFeed::track(int group, int series, double v)
{
    if (IsFailedValue(v) || !chart_.seriesShown(group, series))
        return;
    double& mx = group == 1 ? yMax_ : y2Max_;
    double& mn = group == 1 ? yMin_ : y2Min_;
    if (v > mx)
        mx = v;
    // Not an else branch: the first value of a tick, say 5, has to replace both starting extremes.
    if (v < mn)
        mn = v;
}

void LiveChartFeed::plot(int group, int series, double v)
{
    chart_.setY(group, series, chart_.plot.PointIndex, v);
    track(group, series, v);
}

void LiveChartFeed::put(int group, int series, double v)
{
    chart_.setY(group, series, chart_.plot.PointIndex, v);
}

// Until this runs, the next beginPoint would empty and reuse the same point.
void LiveChartFeed::endPoint()
{
    ++chart_.plot.PointIndex;
    ++points_;
}

// The trackers and the point count are not cleared here, so resetTrackers must run before the next
// tick or the same points would be counted again.
void LiveChartFeed::closeTick(double calRange)
{
    PlotState& p = chart_.plot;
    if (points_ > 0) {
        chart_.displayNewPoints(1, points_);
        if (chart_.hasSeries(2))
            chart_.displayNewPoints(2, points_);
    }
    if (p.XDataType == PlotDistance) {
        const double max = chart_.axisMax(ChartAxisId::X);
        const double step = chart_.axisStep(ChartAxisId::X);
        const float range = float(calRange);
        // The bound is compared in float, the precision the range was narrowed to. No automatic
        // flag is consulted in distance mode, and the minimum stays put.
        if (float(max) <= range && step > 0 && std::isfinite(step)) {
            const double v = std::floor(double(range) / step + 1) * step;
            if (std::isfinite(v) && v > max) {
                chart_.setBatch(true);
                chart_.setAxisMax(ChartAxisId::X, v);
            }
        }
    } else if (haveX_) {
        // The visibility view plots against depth too.
        const bool depthX = p.depthMode || p.vizorView;
        const double x = depthX ? lastDepth_ : lastElapsed_;
        const bool autoMax = depthX ? p.AutoDepthMax : p.AutoTimeMax;
        const bool autoMin = depthX ? p.AutoDepthMin : p.AutoTimeMin;
        WidenAxisMax(chart_, ChartAxisId::X, x, autoMax);
        WidenAxisMin(chart_, ChartAxisId::X, x, autoMin);
    }
    // The trackers hold -1E+300 / 1E+300 until a shown value arrives, and those never pass the
    // tests below against a real bound.
    if (yMax_ > -1E+300)
        WidenAxisMax(chart_, ChartAxisId::Y, yMax_, p.AutoDataMax);
    if (yMin_ < 1E+300)
        WidenAxisMin(chart_, ChartAxisId::Y, yMin_, p.AutoDataMin);
    if (y2Max_ > -1E+300)
        WidenAxisMax(chart_, ChartAxisId::Y2, y2Max_, p.AutoDataMax2);
    if (y2Min_ < 1E+300)
        WidenAxisMin(chart_, ChartAxisId::Y2, y2Min_, p.AutoDataMin2);
    // Runs after the widening, so that it sees the new bounds.
    UpdateCurrentPlotInfo(chart_);
    if (chart_.batch())
        chart_.setBatch(false);
}

} // namespace qm
