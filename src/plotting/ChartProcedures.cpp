/*
 * Carries out whole operations on a ChartModel: axis titles and layout for a plot mode, clearing,
 * live trimming and the conversion of depths. The functions keep no state of their own; what must
 * outlast a call sits in chart.plot, where depth and time each have a remembered X range.
 * SeedViewFromChart puts that range on the X axis and UpdateCurrentPlotInfo reads the axis back
 * into it, both choosing the pair by depthMode or vizorView. Work on many points runs inside a
 * batch, and the functions differ in the batch state they leave behind.
 */
#include "plotting/ChartProcedures.h"

#include "foundation/Conversions.h"

#include <algorithm>
#include <cmath>

namespace qm {

// The case labels are PlotDataTypeCode values. A quantity added to that enum shows as "Unknown
// data type" until it gets a case here.
QString AxisTitleForType(int32_t code)
{
    switch (code) {
    case 1:
    case 2:
    case 5:
        return QStringLiteral("Backscattering Coefficient (/m)");
    case 6:
        return QStringLiteral("Normalized signal");
    case 7:
        return QStringLiteral("Attenuation (/m)");
    case 12:
        return QStringLiteral("Attenuation & Absorption (/m)");
    case 13:
        return QStringLiteral("Depth (m)");
    case 14:
        return QStringLiteral("Depth (feet)");
    case 15:
        return QStringLiteral("Pressure (PSI)");
    case 16:
        return QStringLiteral("Distance (cm)");
    case 17:
        return QStringLiteral("Angle (degrees)");
    case 18:
        return QStringLiteral("Wavelength (nm)");
    case 19:
        return QStringLiteral("Elapsed Time (minutes)");
    case 20:
        return QStringLiteral("Temperature (C)");
    default:
        return QStringLiteral("Unknown data type");
    }
}

int FindChartSeries(const ChartModel& chart, int32_t code)
{
    // Entries left in ChartContents beyond the present series count are not found. The cap at 15
    // keeps the index inside the 16-entry row, whose entry 0 is not looked at.
    const int n = std::min(chart.seriesCount(1), kChartSeriesSlots - 1);
    for (int s = 1; s <= n; ++s)
        if (chart.plot.ChartContents[0][size_t(s)] == code)
            return s;
    return 0;
}

void SetAxisRange(ChartModel& chart, ChartAxisId axis, double min, double max)
{
    chart.setAxisMin(axis, min);
    chart.setAxisMax(axis, max);
}

void SetPlotAxes(ChartModel& chart, int32_t y1Type, int32_t y2Type, int32_t xType)
{
    chart.plot.Y1DataType = y1Type;
    chart.plot.Y2DataType = y2Type;
    chart.plot.XDataType = xType;
    chart.setAxisTitle(ChartAxisId::Y, AxisTitleForType(y1Type));
    chart.setAxisTitle(ChartAxisId::Y2, AxisTitleForType(y2Type));
    // Type 0 means no second quantity; hiding the axis also hides the "Unknown data type" title it
    // was just given.
    chart.setAxisShown(ChartAxisId::Y2, y2Type != 0);
    chart.setAxisTitle(ChartAxisId::X, xType == PlotElapsedTime ? TimeAxisTitle(chart) : AxisTitleForType(xType));
    const bool depth = xType == PlotDepthMetres || xType == PlotDepthFeet;
    chart.setAxisReversed(ChartAxisId::X, depth);
    chart.setXAxisVertical(depth);
    // With depth on a vertical X axis, the X title turns (2) and the Y and Y2 titles lie flat (1).
    // In time mode X lies flat and the other two turn, 2 on the left and 3 on the right.
    chart.setAxisTitleOrientation(ChartAxisId::X, depth ? 2 : 1);
    chart.setAxisTitleOrientation(ChartAxisId::Y, depth ? 1 : 2);
    chart.setAxisTitleOrientation(ChartAxisId::Y2, depth ? 1 : 3);
}

void ClearChart(ChartModel& chart)
{
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    for (int group = 1; group <= 2; ++group) {
        if (group == 2 && !chart.hasSeries(2))
            continue;
        // Going to 0 first discards the old points, since growing alone would keep them. The new
        // room holds gaps, so the one point shown draws nothing until a value is written to it.
        chart.setAllocation(group, 0);
        chart.setAllocation(group, kChartAllocationStep);
        chart.setLastShown(group, 1);
    }
    // Runs once the points are gone: a Y bound still automatic is remembered as the emptied chart
    // shows it, while a fixed one keeps its value.
    InitializePlotInfo(chart);
    SetTimeAxisCountsRecords(chart, false);
    chart.setBatch(wasBatch);
}

QString TimeAxisTitle(const ChartModel& chart)
{
    return chart.plot.TimeCountsRecords ? QStringLiteral("Elapsed Time (records)") : AxisTitleForType(PlotElapsedTime);
}

void SetTimeAxisCountsRecords(ChartModel& chart, bool counts)
{
    chart.plot.TimeCountsRecords = counts;
    // While X shows depth only the flag changes; SetPlotAxes picks it up through TimeAxisTitle
    // when the time axis returns.
    if (chart.plot.XDataType == PlotElapsedTime)
        chart.setAxisTitle(ChartAxisId::X, TimeAxisTitle(chart));
}

// Writing the X bounds also fixes them, so this ends an automatic X range. The Y and Y2 bounds are
// only read.
void SeedViewFromChart(ChartModel& chart)
{
    PlotState& p = chart.plot;
    p.LastDataMax = chart.axisMax(ChartAxisId::Y);
    p.LastDataMin = chart.axisMin(ChartAxisId::Y);
    p.LastDataMax2 = chart.axisMax(ChartAxisId::Y2);
    p.LastDataMin2 = chart.axisMin(ChartAxisId::Y2);
    // The visibility view's X is depth: its ranges are the depth mode's.
    if (p.depthMode || p.vizorView) {
        chart.setAxisMax(ChartAxisId::X, p.DepthMax);
        chart.setAxisMin(ChartAxisId::X, p.DepthMin);
    } else {
        chart.setAxisMax(ChartAxisId::X, p.TimeMax);
        chart.setAxisMin(ChartAxisId::X, p.TimeMin);
    }
}

void FixShownBounds(ChartModel& chart)
{
    // The flag is read back rather than trusted: an X bound the chart keeps automatic would go on
    // following new points, so it is fixed at the empty chart's 0..1 instead.
    chart.setAxisMinAuto(ChartAxisId::X, false);
    if (chart.axisMinAuto(ChartAxisId::X))
        chart.setAxisMin(ChartAxisId::X, 0);
    chart.setAxisMaxAuto(ChartAxisId::X, false);
    if (chart.axisMaxAuto(ChartAxisId::X))
        chart.setAxisMax(ChartAxisId::X, 1);
    for (ChartAxisId id : {ChartAxisId::Y, ChartAxisId::Y2}) {
        chart.setAxisMinAuto(id, false);
        chart.setAxisMaxAuto(id, false);
    }
    // Opened only after the bounds are fixed: the data limits decide which values count for an
    // automatic range, so opening them earlier could shift the very bounds being kept.
    for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y, ChartAxisId::Y2}) {
        chart.setAxisLowerDataAuto(id, false);
        chart.setAxisLowerDataBound(id, -kNoDataLimit);
        chart.setAxisUpperDataAuto(id, false);
        chart.setAxisUpperDataBound(id, kNoDataLimit);
    }
}

void InitializePlotInfo(ChartModel& chart)
{
    SeedViewFromChart(chart);
    PlotState& p = chart.plot;
    p.StartTime = -1;
    p.PointIndex = 1;
}

// Call it after the X bounds change; otherwise the next SeedViewFromChart puts the older range
// back on the axis.
void UpdateCurrentPlotInfo(ChartModel& chart)
{
    PlotState& p = chart.plot;
    if (p.depthMode || p.vizorView) {
        p.DepthMax = chart.axisMax(ChartAxisId::X);
        p.DepthMin = chart.axisMin(ChartAxisId::X);
    } else {
        p.TimeMax = chart.axisMax(ChartAxisId::X);
        p.TimeMin = chart.axisMin(ChartAxisId::X);
    }
}

void SwapSeriesPair(ChartModel& chart)
{
    chart.setBatch(true);
    if (chart.seriesCount(1) >= 2) {
        const int n = chart.allocation(1);
        for (int p = 1; p <= n; ++p) {
            // Both values are read before either is written, or one series would overwrite the
            // other. The loop covers the whole allocation, so points not yet shown are exchanged
            // too.
            const double a = chart.y(1, 1, p);
            const double b = chart.y(1, 2, p);
            chart.setY(1, 1, p, b);
            chart.setY(1, 2, p, a);
        }
    }
    chart.setBatch(false);
}

void SetDepthUnits(ChartModel& chart, bool toMetres)
{
    PlotState& p = chart.plot;
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    // Stays 1 when the chart already has the wanted unit, so a repeated call changes no value.
    // Otherwise 10 m become about 32.8 ft.
    double factor = 1.0;
    if (p.DepthInMeters != toMetres)
        factor = toMetres ? 1.0 / kFeetPerMetre : kFeetPerMetre;
    // The visibility view plots against depth too.
    if (p.depthMode || p.vizorView) {
        chart.setAxisTitle(ChartAxisId::X, toMetres ? QStringLiteral("Depth (m)") : QStringLiteral("Depth (ft)"));
        // A factor of 1 leaves every value as it is: only the title is the unit's.
        for (int group = 1; group <= 2 && factor != 1.0; ++group) {
            if (group == 2 && !chart.hasSeries(2))
                continue;
            const int n = chart.allocation(group);
            for (int pt = 1; pt <= n; ++pt)
                chart.setX(group, pt, chart.x(group, pt) * factor);
        }
        // The X axis shows depth: a set bound moves with the points so that the view keeps its
        // place in the water. An automatic bound follows the converted points by itself.
        const ChartAxis& x = chart.axis(ChartAxisId::X);
        if (!x.min.automatic)
            chart.setAxisMin(ChartAxisId::X, x.min.value * factor);
        if (!x.max.automatic)
            chart.setAxisMax(ChartAxisId::X, x.max.value * factor);
    } else {
        chart.setAxisTitle(ChartAxisId::X, TimeAxisTitle(chart));
        // In time mode depth is a curve: series 1 of group 2 when that group has series, else the
        // last series of group 1. With three series in group 1 and none in group 2, series 3 is
        // converted, so the depth curve must keep that place.
        const int group = chart.hasSeries(2) ? 2 : 1;
        const int series = group == 2 ? 1 : chart.seriesCount(1);
        const int n = factor != 1.0 ? chart.allocation(group) : 0;
        for (int pt = 1; pt <= n; ++pt)
            chart.setY(group, series, pt, chart.y(group, series, pt) * factor);
    }
    // The depth mode's range memory and its previous view are depths too: left in the old unit
    // they would show a span 39.37 / 12 times off at the next switch to depth or previous view.
    p.DepthMin *= factor;
    p.DepthMax *= factor;
    p.LastDepthMin *= factor;
    p.LastDepthMax *= factor;
    chart.setBatch(wasBatch);
    // Must not move above the choice of factor, which compares the old unit with the wanted one.
    p.DepthInMeters = toMetres;
}

void TrimLiveChart(ChartModel& chart, int& pointIndex, int maxGraphPoints)
{
    chart.setBatch(true);
    const int n = chart.allocation(1);
    if (n < maxGraphPoints) {
        // The count is written back after the growth so that the new gaps do not count as shown.
        // The growth may pass the limit: 1000 points with a limit of 1500 become 2000, and the
        // next call trims.
        const int shown = chart.lastShown(1);
        chart.setAllocation(1, n + kChartAllocationStep);
        chart.setLastShown(1, shown);
        if (chart.hasSeries(2)) {
            chart.setAllocation(2, chart.allocation(2) + kChartAllocationStep);
            chart.setLastShown(2, shown);
        }
        return;
    }
    // n / 5 never ends in .5, so rounding it has no tie to break.
    const int k = int(std::lround(double(n) / 5.0));
    // With 5000 points k is 1000: points 1001..5000 become 1..4000. The last shown point and
    // pointIndex drop by the same 1000, so they still refer to the same records.
    chart.blockMove(1, n - k, k + 1);
    chart.setLastShown(1, chart.lastShown(1) - k);
    pointIndex -= k;
    if (chart.hasSeries(2)) {
        // Group 2 moves by group 1's k, not by a fifth of its own room, which keeps the point
        // numbers of both groups in step.
        const int m = chart.allocation(2);
        chart.blockMove(2, m - k, k + 1);
        chart.setLastShown(2, chart.lastShown(2) - k);
    }
}

} // namespace qm
