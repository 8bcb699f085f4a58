#pragma once
// The small text in the chart's corner that reads the data coordinates under the mouse pointer:
// x and y with the units of their axes, and the right axis's value while that axis is shown.
#include "plotting/ChartModel.h"

#include <QString>

#include <optional>

namespace qm {

// The readout for the pointer at group 1's data coordinates (x, y) and group 2's value y2 at the
// same spot; nothing when the pointer lies outside the X or Y range (the limits count as inside).
// Each number has three significant digits and is followed by the unit in its axis title's last
// parentheses: "12.3 minutes, 0.00123 /m".
std::optional<QString> PointerReadoutText(const ChartModel& chart, double x, double y, double y2);

} // namespace qm
