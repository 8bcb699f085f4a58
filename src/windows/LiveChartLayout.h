#pragma once
// How a data window's chart is shaped for its instrument type: how many series each chart group
// holds, which of them are hidden, the quantity each series of group 1 carries, and the axes'
// quantities. It never adds or removes points. The window calls it whenever its instrument
// type or its source may have changed, then shows the channel rows and applies their boxes.
#include "foundation/InstrumentTypes.h"
#include "plotting/ChartModel.h"

#include <QStringList>

#include <vector>

namespace qm {

// The channel rows a window of `type` shows (the rest are hidden and unchecked).
int ShownChannelRows(InstrumentType type);

// Shapes the chart for `type`. xCode: the X quantity of the checked plot-mode item (13 depth,
// 19 time, 0 neither). noSigma: "No Sigma" is selected. names: the calibration's channel
// names (rows 0-7), written as the curves' legend texts; wavelengths: their wavelengths, for
// the automatic colours. Types without a layout of their own (Raptor, unknown) leave the
// chart groups and axes as they are.
void LayOutChartForInstrument(ChartModel& chart, InstrumentType type, bool noSigma, int32_t xCode,
                              const QStringList& names, const std::vector<int>& wavelengths);

// The ranges a new window's chart starts from until the stored graph defaults are applied:
// every bound follows the data (so the live chart widens by whole steps as values arrive),
// from X 0..100, Y 0..0.01 and Y2 0..0.1.
void ApplyStartingChartRanges(ChartModel& chart);

} // namespace qm
