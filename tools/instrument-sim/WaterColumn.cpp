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

double WaterColumn::particleScatteringAt(double lambda, double depth) const
{
    // Particles scatter back with a nearly fixed shape of their phase function, so the volume
    // scattering at the sensors' angle is bbp / (2 pi chi) with chi about 1.1.
    constexpr double kTwoPiChi = 2 * kPi * 1.1;
    return backscatterAt(lambda, depth) / kTwoPiChi;
}

double WaterColumn::pureWaterScatteringAt(double lambda, double angleDegrees)
{
    // Molecular (density-fluctuation) scattering of sea water of ocean salinity: 1.8e-4
    // 1/(m sr) at 90 degrees and 500 nm (a total scattering of about 0.0029 1/m), falling off
    // as wavelength^-4.32, with the phase function 1 + 0.835 cos^2 of a depolarisation ratio
    // of 0.09.
    constexpr double kBeta90At500 = 1.8e-4;
    if (lambda <= 0)
        return 0;
    const double c = std::cos(angleDegrees * kPi / 180.0);
    return kBeta90At500 * std::pow(500.0 / lambda, 4.32) * (1 + 0.835 * c * c);
}

double WaterColumn::scatteringAt(double lambda, double depth) const
{
    const double l = lambda > 0 ? lambda : 532.0;
    return particleScatteringAt(l, depth) + pureWaterScatteringAt(l);
}

double WaterColumn::attenuationAt(double lambda, double depth) const
{
    const double l = lambda > 0 ? lambda : 532.0;
    return (0.1 + 0.35 * chlorophyllAt(depth)) * std::pow(532.0 / l, 0.5);
}

}  // namespace qmsim
