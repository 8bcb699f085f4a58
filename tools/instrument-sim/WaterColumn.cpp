#include "WaterColumn.h"

#include <cmath>

namespace qmsim {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double WaterColumn::depthAt(double t) const
{
    const double top = 1.0;
    const double phase = profilePeriod > 0 ? 2 * kPi * t / profilePeriod : 0;
    const double swell = 0.15 * std::sin(2 * kPi * t / 7.0);
    return top + (maxDepth - top) * (1 - std::cos(phase)) / 2 + swell;
}

double WaterColumn::temperatureAt(double depth) const
{
    return 8.0 + 12.0 / (1.0 + std::exp((depth - 25.0) / 4.0));
}

double WaterColumn::chlorophyllAt(double depth) const
{
    const double z = (depth - 20.0) / 6.0;
    return 0.2 + 2.0 * std::exp(-z * z);
}

double WaterColumn::backscatterAt(double lambda, double depth) const
{
    const double l = lambda > 0 ? lambda : 532.0;
    return 0.0015 * (0.4 + chlorophyllAt(depth)) * std::pow(532.0 / l, 1.0);
}

double WaterColumn::attenuationAt(double lambda, double depth) const
{
    const double l = lambda > 0 ? lambda : 532.0;
    return (0.1 + 0.35 * chlorophyllAt(depth)) * std::pow(532.0 / l, 0.5);
}

}  // namespace qmsim
