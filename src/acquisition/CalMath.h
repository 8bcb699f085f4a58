#pragma once
// Small helpers shared by the calibration formulas of the three instrument families.
#include "acquisition/CalValues.h"
#include "acquisition/SampleRecords.h"
#include "foundation/Polynomial.h"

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

// v, or kNoValue when it is not finite.
inline double orNoValue(double v)
{
    return ok(v) ? v : kNoValue;
}

// The sigma correction factor from the attenuation term k; kNoValue when it cannot be computed.
inline double sigmaFactor(const ScatterChannelValues& c, double k)
{
    double f;
    if (c.UseSigmaExp)
        f = c.Sigma[0] * std::exp(k * c.SigmaExp);
    else
        f = c.Sigma[1] * k + c.Sigma[0] + k * k * c.Sigma[2];
    return orNoValue(f);
}

// The attenuation term that drives a backscattering channel's sigma correction, estimated from
// its uncorrected bb.
inline double attenuationFromBb(const ScatterChannelValues& c, double bbUncorr, bool includePurewater)
{
    if (includePurewater)
        return c.pureA + c.a + 0.4 * bbUncorr / c.bbTilde;
    return 0.4 * (bbUncorr - c.pureBbFresh) / c.bbTilde + c.a;
}

// beta corrected by the sigma factor sf, and the bb converted from it; each kNoValue when it
// cannot be computed.
inline void correctedBetaAndBb(const ScatterChannelValues& c, double betaUncorr, double sf, double& beta, double& bb)
{
    beta = isMarker(sf) ? kNoValue : orNoValue(betaUncorr * sf);
    if (isMarker(beta) || !c.toBb.apply(beta, bb))
        bb = kNoValue;
}

} // namespace qm::calmath
