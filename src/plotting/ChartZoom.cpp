/*
 * Changes the view of a chart by rewriting its axis bounds; the points stay as they are. Zooming
 * in or out and autoscaling first call SaveChartView, while a box zoom relies on ChartMouseDown
 * having done so at the press, so that PreviousChartView can go back. After a zoom or an
 * autoscale, UpdateCurrentPlotInfo also stores the new X range as the current mode's.
 */
#include "plotting/ChartZoom.h"

#include "plotting/ChartProcedures.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr ChartAxisId kAxes[] = {ChartAxisId::X, ChartAxisId::Y, ChartAxisId::Y2};

// The axes a zoom or a previous view changes: Y2 only while chart group 2 has series.
bool axisInUse(const ChartModel& chart, ChartAxisId id)
{
    return id != ChartAxisId::Y2 || chart.hasSeries(2);
}

// The new bounds come from the old minimum and the maximum read after the minimum was written,
// so that an automatic maximum is taken as the chart shows it then.
template <typename NewMin, typename NewMax>
void rescale(ChartModel& chart, ChartAxisId id, NewMin newMin, NewMax newMax)
{
    // The old minimum serves both formulas. With the new one in the second, zooming into 0..100
    // would give a maximum of 81.25 instead of 75.
    const double a = chart.axisMin(id);
    chart.setAxisMin(id, newMin(a, chart.axisMax(id)));
    const double b = chart.axisMax(id);
    chart.setAxisMax(id, newMax(a, b));
}

// Rounds a pointer position to a whole unit, halves to the even neighbour.
int wholeUnits(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

void SaveChartView(ChartModel& chart)
{
    PlotState& p = chart.plot;
    p.LastDataMin = chart.axisMin(ChartAxisId::Y);
    p.LastDataMax = chart.axisMax(ChartAxisId::Y);
    p.LastDataMin2 = chart.axisMin(ChartAxisId::Y2);
    p.LastDataMax2 = chart.axisMax(ChartAxisId::Y2);
    // The visibility view's X is depth: its saved view is the depth mode's.
    if (p.depthMode || p.vizorView) {
        p.LastDepthMin = chart.axisMin(ChartAxisId::X);
        p.LastDepthMax = chart.axisMax(ChartAxisId::X);
    } else {
        p.LastTimeMin = chart.axisMin(ChartAxisId::X);
        p.LastTimeMax = chart.axisMax(ChartAxisId::X);
    }
}

void ZoomChartIn(ChartModel& chart)
{
    SaveChartView(chart);
    chart.setBatch(true);
    for (ChartAxisId id : kAxes) {
        if (!axisInUse(chart, id))
            continue;
        // Cuts a quarter of the span off each end: 0..100 becomes 25..75.
        rescale(
            chart, id, [](double a, double b) { return (3 * a + b) / 4; },
            [](double a, double b) { return (3 * b + a) / 4; });
    }
    chart.setBatch(false);
    UpdateCurrentPlotInfo(chart);
}

void ZoomChartOut(ChartModel& chart)
{
    SaveChartView(chart);
    chart.setBatch(true);
    for (ChartAxisId id : kAxes) {
        if (!axisInUse(chart, id))
            continue;
        // Adds half the span at each end: 25..75 becomes 0..100, which undoes one zoom in.
        rescale(
            chart, id, [](double a, double b) { return (3 * a - b) / 2; },
            [](double a, double b) { return (3 * b - a) / 2; });
    }
    UpdateCurrentPlotInfo(chart);
    chart.setBatch(false);
}

bool ZoomChartToBox(ChartModel& chart, double xlo, double xhi, double ylo, double yhi, double y2lo, double y2hi)
{
    struct Span {
        ChartAxisId id;
        double a, b;
    };
    const Span spans[] = {{ChartAxisId::X, xlo, xhi}, {ChartAxisId::Y, ylo, yhi}, {ChartAxisId::Y2, y2lo, y2hi}};
    // Every span is checked before the first write, so a refused box leaves the chart untouched. A
    // box without width or height has equal ends and is refused here.
    for (const Span& s : spans)
        if (axisInUse(chart, s.id) && !(std::isfinite(s.a) && std::isfinite(s.b) && s.a != s.b))
            return false;
    chart.setBatch(true);
    for (const Span& s : spans) {
        if (!axisInUse(chart, s.id))
            continue;
        // The ends may come in either order: 8 and 3 give 3..8.
        chart.setAxisMin(s.id, std::min(s.a, s.b));
        chart.setAxisMax(s.id, std::max(s.a, s.b));
    }
    chart.setBatch(false);
    UpdateCurrentPlotInfo(chart);
    return true;
}

void AutoScaleCommand(ChartModel& chart)
{
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    // Must come before the automatic flags go on, or the automatic range would be saved instead of
    // the view being left.
    SaveChartView(chart);

    for (ChartAxisId id : kAxes) {
        chart.setAxisMinAuto(id, true);
        chart.setAxisLowerDataAuto(id, true);
    }
    for (ChartAxisId id : kAxes) {
        chart.setAxisMaxAuto(id, true);
        chart.setAxisUpperDataAuto(id, true);
    }
    // With the flags on, this reads the X range worked out from the data. FixShownBounds then ends
    // the automatic state, so new points do not move the view.
    UpdateCurrentPlotInfo(chart);

    FixShownBounds(chart);
    chart.setBatch(wasBatch);
}

// The view being left is not saved, so a second call sets the same bounds again.
void PreviousChartView(ChartModel& chart)
{
    const PlotState& p = chart.plot;
    chart.setBatch(true);
    if (p.depthMode || p.vizorView) {
        chart.setAxisMin(ChartAxisId::X, p.LastDepthMin);
        chart.setAxisMax(ChartAxisId::X, p.LastDepthMax);
    } else {
        chart.setAxisMin(ChartAxisId::X, p.LastTimeMin);
        chart.setAxisMax(ChartAxisId::X, p.LastTimeMax);
    }
    chart.setAxisMin(ChartAxisId::Y, p.LastDataMin);
    chart.setAxisMax(ChartAxisId::Y, p.LastDataMax);
    if (chart.hasSeries(2)) {
        chart.setAxisMin(ChartAxisId::Y2, p.LastDataMin2);
        chart.setAxisMax(ChartAxisId::Y2, p.LastDataMax2);
    }
    chart.setBatch(false);
}

void ChartMouseDown(ChartModel& chart, ChartPointerMarks& marks, int button, int /*shift*/, double x, double y)
{
    // Other buttons leave the press mark and the saved view as they were.
    if (button != 1)
        return;
    marks.MouseDownX = wholeUnits(x);
    marks.MouseDownY = wholeUnits(y);
    SaveChartView(chart);
}

void ChartMouseUp(ChartPointerMarks& marks, int /*button*/, int /*shift*/, double x, double y)
{
    marks.MouseUpX = wholeUnits(x);
    marks.MouseUpY = wholeUnits(y);
}

double RoundToResolution(double value, double resolution)
{
    // The negated test also catches a NaN resolution; the logarithm below needs a positive value.
    if (!(resolution > 0) || !std::isfinite(resolution) || !std::isfinite(value))
        return value;
    // The rounding unit is the power of ten at or below the resolution, not the resolution itself:
    // 0.05 gives exponent -2, so 3.14159 becomes 3.14, and 20 gives exponent 1, so 347 becomes
    // 350.
    const int exponent = int(std::floor(std::log10(resolution)));
    // Through the decimal text, so that no binary remainder adds digits back.
    if (exponent < 0)
        return QString::number(value, 'f', std::min(-exponent, 15)).toDouble();
    const double unit = std::pow(10.0, exponent);
    return std::round(value / unit) * unit;
}

} // namespace qm
