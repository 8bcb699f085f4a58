/*
 * Turns an instrument type into a number of channel rows and a chart shape. The layout clears the
 * old series codes, lets one branch per type set counts, codes and display states, then sets the
 * axes from the Y quantities that branch settled on. Channel names and colours follow for every
 * type. Both functions that change the chart restore the batch mode they found, so they can run
 * inside a caller's batch.
 */
#include "windows/LiveChartLayout.h"

#include "plotting/ChannelSeries.h"
#include "plotting/ChartProcedures.h"

namespace qm {

int ShownChannelRows(InstrumentType type)
{
    if (IsBrillon(type))
        return ChannelCount(type);
    switch (type) {
    case TypeMerlin: return 3;
    case TypeHarrier2:
    case TypeOsprey: return 2;
    default: return 0;
    }
}

void LayOutChartForInstrument(ChartModel& chart, InstrumentType type, bool noSigma, int32_t xCode,
                              const QStringList& names, const std::vector<int>& wavelengths)
{
    PlotState& p = chart.plot;
    // Cleared for every type, even one without a branch below, so that no code of an earlier
    // instrument stays in a series the new one does not set.
    for (int s = 0; s <= 11; ++s)
        p.ChartContents[0][static_cast<size_t>(s)] = 0;
    const bool wasBatch = chart.batch();
    chart.setBatch(true);

    // Every channel row has a legend entry in both groups, whatever the group holds.
    for (int group = 1; group <= 2; ++group) {
        QStringList labels = chart.labels(group);
        // Blanks are added only at the end, so existing labels keep their index; a list of 13 or
        // more is not written back.
        if (labels.size() < 13) {
            while (labels.size() < 13)
                labels << QString();
            chart.setLabels(group, labels);
        }
    }

    int32_t y1 = type == TypeHarrier2 ? PlotHarrierFirst : (noSigma ? PlotBbUncorrected : PlotBbCorrected);
    int32_t y2 = PlotNothing;
    bool laidOut = true;
    auto contents = [&](int series, int32_t code) { p.ChartContents[0][static_cast<size_t>(series)] = code; };

    if (IsBrillon(type)) {
        const int n = ChannelCount(type);
        const int m = OpticalChannelCount(type);
        // With 8 channels, 6 of them optical, series 1-6 carry Y1, 7-8 the extra channels, and 9,
        // 10 and 11 depth, time and temperature. Index 11 is the last one cleared above, so 8
        // channels are the most that fit.
        for (int s = 1; s <= m; ++s)
            contents(s, y1);
        for (int s = m + 1; s <= n; ++s)
            contents(s, PlotBbExtraChannel);
        contents(n + 1, PlotDepthMetres);
        contents(n + 2, PlotElapsedTime);
        contents(n + 3, PlotTemperature);
        chart.setSeriesCount(1, n + 3);
        chart.setAllocation(1, kChartAllocationStep);
        chart.setSeriesCount(2, 0);
        for (int s = 9; s <= 11; ++s)
            chart.setDisplayState(1, s, kSeriesHidden);
    } else if (type == TypeMerlin) {
        y2 = PlotAttenAbsorption;
        chart.setSeriesCount(1, 3);
        chart.setAllocation(1, kChartAllocationStep);
        chart.setSeriesCount(2, 3);
        chart.setAllocation(2, kChartAllocationStep);
        chart.setDisplayState(1, 1, kSeriesShown);
        chart.setDisplayState(1, 2, kSeriesHidden);
        chart.setDisplayState(1, 3, kSeriesHidden);
        chart.setDisplayState(2, 1, kSeriesHidden);
    } else if (type == TypeHarrier2) {
        // Attenuation replaces the Y1 chosen above, so noSigma makes no difference here; y2 stays
        // PlotNothing and group 2 is emptied.
        y1 = PlotAttenuation;
        contents(1, PlotAttenuation);
        contents(2, PlotDepthMetres);
        contents(3, PlotElapsedTime);
        contents(4, PlotTemperature);
        chart.setSeriesCount(1, 3);
        chart.setAllocation(1, kChartAllocationStep);
        chart.setSeriesCount(2, 0);
        chart.setDisplayState(1, 3, kSeriesHidden);
        chart.setDisplayState(1, 4, kSeriesHidden);
    } else if (type == TypeOsprey) {
        y2 = PlotAttenuation;
        chart.setSeriesCount(1, 2);
        chart.setAllocation(1, kChartAllocationStep);
        chart.setSeriesCount(2, 2);
        chart.setAllocation(2, kChartAllocationStep);
        chart.setDisplayState(1, 1, kSeriesShown);
        chart.setDisplayState(1, 2, kSeriesHidden);
        chart.setDisplayState(2, 1, kSeriesHidden);
    } else {
        laidOut = false;
    }

    if (laidOut)
        SetPlotAxes(chart, y1, y2, xCode);
    // With 3 names only rows 0-2 are relabelled; names past the eighth are ignored.
    for (int i = 0; i < 8 && i < names.size(); ++i)
        SetChannelLabel(chart, i, names[i]);
    ApplyAutoColors(chart, wavelengths);
    chart.setBatch(wasBatch);
}

void ApplyStartingChartRanges(ChartModel& chart)
{
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    SetAxisRange(chart, ChartAxisId::X, 0, 100);
    SetAxisRange(chart, ChartAxisId::Y, 0, 0.01);
    SetAxisRange(chart, ChartAxisId::Y2, 0, 0.1);
    PlotState& p = chart.plot;
    p.AutoDataMin = p.AutoDataMax = p.AutoDataMin2 = p.AutoDataMax2 = true;
    p.AutoDepthMin = p.AutoDepthMax = p.AutoTimeMin = p.AutoTimeMax = true;
    // Depth and time both start at the 0-100 given to the X axis, so the bounds agree with it
    // whichever of the two X shows.
    p.TimeMin = p.LastTimeMin = 0;
    p.TimeMax = p.LastTimeMax = 100;
    p.DepthMin = p.LastDepthMin = 0;
    p.DepthMax = p.LastDepthMax = 100;
    chart.setBatch(wasBatch);
}

} // namespace qm
