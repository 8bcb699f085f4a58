/*
 * Builds the pointer's readout text from the axis ranges and titles, or returns nothing when the
 * pointer is off the X or Y range.
 */
#include "plotting/PointerReadout.h"

#include "foundation/Conversions.h"

#include <algorithm>

namespace qm {

namespace {

// A value of 12.34 is rounded to 12.3 before its unit is added.
QString part(double v, const QString& title)
{
    return NumberToText(RoundToSignificant(v, 3)) + QLatin1Char(' ') + TextInParentheses(title);
}

bool within(double v, double a, double b)
{
    // A reversed axis may hand its bounds over in either order.
    return v >= std::min(a, b) && v <= std::max(a, b);
}

} // namespace

std::optional<QString> PointerReadoutText(const ChartModel& chart, double x, double y, double y2)
{
    // Only x and y are tested; y2 is shown even when it lies outside its own axis range.
    if (!within(x, chart.axisMin(ChartAxisId::X), chart.axisMax(ChartAxisId::X))
        || !within(y, chart.axisMin(ChartAxisId::Y), chart.axisMax(ChartAxisId::Y)))
        return std::nullopt;
    QString text = part(x, chart.axis(ChartAxisId::X).title) + QStringLiteral(", ")
        + part(y, chart.axis(ChartAxisId::Y).title);
    if (chart.axis(ChartAxisId::Y2).shown)
        text += QStringLiteral(", ") + part(y2, chart.axis(ChartAxisId::Y2).title);
    return text;
}

} // namespace qm
