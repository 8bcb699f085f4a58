#pragma once
// Small helpers shared by the calibration formulas of the three instrument families.
#include "acquisition/SampleRecords.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace qm::calmath {

inline constexpr double kSecondsToDays = 1.1574074074074073E-05;
inline constexpr double kEpoch1970 = 25569; // 1970-01-01 as a day count
inline constexpr double kEpoch1980 = 29221; // 1980-01-01 as a day count

inline bool ok(double v)
{
    return std::isfinite(v);
}

// Whether v can be stored in a single-precision field.
inline bool fitsSingle(double v)
{
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(FLT_MAX);
}

inline double roundToSingle(double v)
{
    return static_cast<double>(static_cast<float>(v));
}

inline bool isMarker(double v)
{
    return v == kNoValue;
}

inline void setTypeCodeText(std::string& text, int32_t code)
{
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, code);
    text.assign(buf, res.ptr);
}

inline double instrumentDate(const RawSample& s, double epoch)
{
    return (s.Hundredths / 100.0 + s.Seconds) * kSecondsToDays + epoch;
}

// The sigma correction factor from the attenuation term k; kNoValue when it cannot be computed.
template <typename Channel>
inline double sigmaFactor(const Channel& c, double k)
{
    double f;
    if (c.UseSigmaExp)
        f = c.Sigma[0] * std::exp(k * c.SigmaExp);
    else
        f = c.Sigma[1] * k + c.Sigma[0] + k * k * c.Sigma[2];
    return ok(f) ? f : kNoValue;
}

} // namespace qm::calmath
