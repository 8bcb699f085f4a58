#include "plotting/GraphCopy.h"

#include "foundation/Interaction.h"
#include "plotting/ChartProcedures.h"

namespace qm {
namespace {


// The settings of a value axis that travel with a copy, the range included (as set values).
void copyAxis(const ChartModel& from, ChartModel& to, ChartAxisId id)
{
    const ChartAxis& a = from.axis(id);
    to.setAxisMin(id, from.axisMin(id));
    to.setAxisMax(id, from.axisMax(id));
    to.setAxisTitleOrientation(id, a.titleOrientation);
    to.setAxisTitle(id, a.title);
    to.setAxisShown(id, a.shown);
    to.setAxisExtraDisplay(id, a.extraDisplay);
}

// A bound the operator wants automatic: what it shows now becomes the previous view, then the
// chart computes it, over all the data.
void freeMin(ChartModel& chart, ChartAxisId id, bool wanted, double& last)
{
    if (!wanted)
        return;
    last = chart.axisMin(id);
    chart.setAxisMinAuto(id, true);
    chart.setAxisLowerDataAuto(id, true);
}

void freeMax(ChartModel& chart, ChartAxisId id, bool wanted, double& last)
{
    if (!wanted)
        return;
    last = chart.axisMax(id);
    chart.setAxisMaxAuto(id, true);
    chart.setAxisUpperDataAuto(id, true);
}

} // namespace

void CopyGraphSettings(GraphWindow& from, GraphWindow& to)
{
    ChartModel& src = from.chart();
    ChartModel& dst = to.chart();
    const PlotState& sp = src.plot;
    PlotState& dp = dst.plot;
    const bool wasBatch = dst.batch();
    dst.setBatch(true);

    for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y})
        dst.setAxisGrid(id, src.axis(id).gridPattern, src.axis(id).gridColour);
    dst.setPlotBackground(src.plotBackground());
    dst.setOuterBackground(src.outerBackground());

    for (int c = 0; c < 8; ++c) {
        const int s = c + 1;
        dp.AutoColor[size_t(c)] = sp.AutoColor[size_t(c)];
        for (int group = 1; group <= 2; ++group) {
            const SeriesStyle look = src.style(group, s);
            SeriesStyle st = dst.style(group, s);
            st.linePattern = look.linePattern;
            st.lineWidth = look.lineWidth;
            st.markerSize = look.markerSize;
            st.markerShape = look.markerShape;
            dst.setStyle(group, s, st);
        }
        // An automatic colour is the target's own: its channels may have other wavelengths.
        to.setChannelColor(c, dp.AutoColor[size_t(c)] ? kAutomaticColour : src.style(1, s).lineColour);
    }

    dp.AutoDataMin = sp.AutoDataMin;
    dp.AutoDataMax = sp.AutoDataMax;
    dp.AutoDataMin2 = sp.AutoDataMin2;
    dp.AutoDataMax2 = sp.AutoDataMax2;
    dp.AutoDepthMin = sp.AutoDepthMin;
    dp.AutoDepthMax = sp.AutoDepthMax;
    dp.AutoTimeMin = sp.AutoTimeMin;
    dp.AutoTimeMax = sp.AutoTimeMax;

    dst.setAxisReversed(ChartAxisId::X, src.axis(ChartAxisId::X).reversed);
    dst.setXAxisVertical(src.xAxisVertical());
    copyAxis(src, dst, ChartAxisId::X);
    copyAxis(src, dst, ChartAxisId::Y);
    copyAxis(src, dst, ChartAxisId::Y2);

    dp.LastDataMax = sp.LastDataMax;
    dp.LastDataMax2 = sp.LastDataMax2;
    dp.LastDataMin = sp.LastDataMin;
    dp.LastDataMin2 = sp.LastDataMin2;
    dp.LastDepthMax = sp.LastDepthMax;
    dp.LastDepthMin = sp.LastDepthMin;
    dp.LastTimeMax = sp.LastTimeMax;
    dp.LastTimeMin = sp.LastTimeMin;

    dp.depthMode = sp.depthMode;
    dp.vizorView = sp.vizorView;
    to.plotModeChanged();

    // The current mode's memory is the X range just copied; the other mode's comes from the
    // source, which kept it when it left that mode.
    if (!dp.depthMode && !dp.vizorView) {
        dp.TimeMax = dst.axisMax(ChartAxisId::X);
        dp.TimeMin = dst.axisMin(ChartAxisId::X);
        dp.DepthMax = sp.DepthMax;
        dp.DepthMin = sp.DepthMin;
    } else {
        dp.DepthMax = dst.axisMax(ChartAxisId::X);
        dp.DepthMin = dst.axisMin(ChartAxisId::X);
        dp.TimeMax = sp.TimeMax;
        dp.TimeMin = sp.TimeMin;
    }
    dst.setBatch(wasBatch);
}

void CopyAxisRanges(ChartModel& chart)
{
    PlotState& p = chart.plot;
    const bool wasBatch = chart.batch();
    chart.setBatch(true);

    // The visibility view checks neither mode: its X axis is left as it is.
    if (p.depthMode) {
        freeMin(chart, ChartAxisId::X, p.AutoDepthMin, p.LastDepthMin);
        freeMax(chart, ChartAxisId::X, p.AutoDepthMax, p.LastDepthMax);
    } else if (!p.vizorView) {
        freeMin(chart, ChartAxisId::X, p.AutoTimeMin, p.LastTimeMin);
        freeMax(chart, ChartAxisId::X, p.AutoTimeMax, p.LastTimeMax);
    }
    freeMin(chart, ChartAxisId::Y, p.AutoDataMin, p.LastDataMin);
    freeMin(chart, ChartAxisId::Y2, p.AutoDataMin2, p.LastDataMin2);
    freeMax(chart, ChartAxisId::Y, p.AutoDataMax, p.LastDataMax);
    freeMax(chart, ChartAxisId::Y2, p.AutoDataMax2, p.LastDataMax2);

    UpdateCurrentPlotInfo(chart);

    FixShownBounds(chart);
    chart.setBatch(wasBatch);
}

} // namespace qm
