#pragma once

// Rounding shared by the calibration object's files; not part of its interface.

#include "foundation/Conversions.h"

#include <cmath>

namespace qm {

// x rounded to `places` decimal places, halves to even. Values too large to carry that
// many decimals in a double are already as round as they can be and come back unchanged,
// as do infinities and NaN.
inline double RoundToPlaces(double x, int places)
{
    const double scale = std::pow(10.0, places);
    const double scaled = x * scale;
    if (!std::isfinite(scaled) || std::abs(scaled) >= 4503599627370496.0) // 2^52
        return x;
    return RoundHalfEven(scaled) / scale;
}

} // namespace qm
