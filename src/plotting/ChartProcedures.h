#pragma once
// The chart procedures the rest of the program calls on a window's chart: axis titles by
// quantity, the axes of a plot mode, clearing, live trimming, the depth unit, and the X range
// memory of the plot modes. Each takes the window's chart model; the window passes its own.
#include "plotting/ChartModel.h"

#include <QString>

namespace qm {

// Title of an axis showing the quantity `code`; "Unknown data type" for 0 and unknown codes.
QString AxisTitleForType(int32_t code);

// The first series of chart group 1 (from 1) whose ChartContents entry equals code; 0 when none.
int FindChartSeries(const ChartModel& chart, int32_t code);

// Fixes an axis's minimum, then its maximum (no check that min < max).
void SetAxisRange(ChartModel& chart, ChartAxisId axis, double min, double max);

// Stores the three axis quantities and sets titles, the Y2 axis's presence and the orientation
// of the plot mode the X quantity implies (depth 13 or 14: X vertical and reversed).
void SetPlotAxes(ChartModel& chart, int32_t y1Type, int32_t y2Type, int32_t xType);

// Empties both chart groups (group 2 only when it has series) with room for 1000 points, then
// restarts the plot information; the time axis counts minutes again. Series, styles and
// ChartContents stay.
void ClearChart(ChartModel& chart);

// The time axis's title: "Elapsed Time (minutes)", or "Elapsed Time (records)" while the chart
// counts records (PlotState::TimeCountsRecords).
QString TimeAxisTitle(const ChartModel& chart);
// Says whether the time axis counts records; the X axis's title follows while X is the time.
void SetTimeAxisCountsRecords(ChartModel& chart, bool counts);

// Seeds the previous Y and Y2 view from the bounds the chart shows and restores the current
// mode's X range (maximum first).
void SeedViewFromChart(ChartModel& chart);

// Fixes every minimum and maximum at the value the chart shows (an X bound the chart still
// reports automatic takes 0, or 1 for the maximum) and opens every data bound to
// -1E+300..1E+300, so that new points no longer move the view.
void FixShownBounds(ChartModel& chart);

// SeedViewFromChart, then restarts the live point counters (PointIndex 1, StartTime -1).
void InitializePlotInfo(ChartModel& chart);

// Stores the chart's X range in the current mode's range memory.
void UpdateCurrentPlotInfo(ChartModel& chart);

// Exchanges the Y values of series 1 and 2 of group 1 (the sigma switch of combined
// instruments). Leaves batch updates off.
void SwapSeriesPair(ChartModel& chart);

// Converts the chart's depth values between metres and feet and records the unit, together with
// the depths the window keeps about the chart: the depth mode's X range and previous view, and in
// depth mode the X axis's set bounds.
void SetDepthUnits(ChartModel& chart, bool toMetres);

// Makes room for the live point at pointIndex: below maxGraphPoints the allocation grows by 1000
// (the points shown stay shown); at or above it the oldest fifth of the points is dropped and
// pointIndex moves back by as many. Leaves batch updates on.
void TrimLiveChart(ChartModel& chart, int& pointIndex, int maxGraphPoints);

} // namespace qm
