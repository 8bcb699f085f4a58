#include "acquisition/RaptorCal.h"

#include "acquisition/CalMath.h"

#include <cmath>
#include <limits>

namespace qm {

using namespace calmath;

namespace {

// Attenuation (Osprey) or absorption (Merlin) over the path, depth-corrected. Returns the
// coefficient, 0 for the signal conditions that leave no usable transmission, or kNoValue when
// the arithmetic fails; valid tells whether the value is a measurement.
double transmissionCoefficient(const RawSample& s, const CalibrationValues& cal, CalibratedSample& r, bool& valid)
{
    const AttenChannelValues& k = cal.atten;
    valid = false;
    double t = polynomial(k.KTempCoeff, r.Temperature);
    if (k.KTempNormCoeff != 0)
        t = t / k.KTempNormCoeff;
    if (!ok(t))
        return kNoValue;
    if (t == 0)
        return 0;
    const double trSignal = s.TrCounts / t;
    if (!fitsSingle(trSignal)) {
        r.TrSignal = 0;
        return kNoValue;
    }
    r.TrSignal = static_cast<float>(trSignal);
    const double above = static_cast<double>(r.TrSignal) - k.TrNought;
    if (above <= 0)
        return 0;
    const int64_t pureAbove = static_cast<int64_t>(k.TrPure) - k.TrNought;
    if (pureAbove < std::numeric_limits<int32_t>::min() || pureAbove > std::numeric_limits<int32_t>::max())
        return kNoValue;
    const double ratio = static_cast<double>(pureAbove) / above;
    if (ratio == 0 || k.KPath == 0)
        return 0;
    if (ratio < 0 || !ok(ratio))
        return kNoValue; // no logarithm of a negative ratio
    double coeff = std::log(ratio) / k.KPath;
    if (!fitsSingle(coeff))
        return kNoValue;
    coeff = roundToSingle(coeff); // K is a single-precision value before its depth correction

    const double p = s.Pressure;
    const double p0 = cal.DepthOff;
    const double pt = k.KDepthThresh;
    double d = 0;
    if (p < p0)
        d = 0;
    else if (p <= pt)
        d = pt != p0 ? (p - p0) * k.KDepthCoeff0 / (pt - p0) : 0;
    else
        d = pt != 65535 ? k.KDepthCoeff0 + (static_cast<double>(k.KDepthCoeff1) - k.KDepthCoeff0) * (p - pt) / (65535 - pt) : 0;
    coeff -= d;
    if (!fitsSingle(coeff))
        return kNoValue;
    valid = true;
    return roundToSingle(coeff);
}

} // namespace

void CalibrateRaptor(const RawSample& s, const CalibrationValues& cal, CalibratedSample& r)
{
    setTypeCodeText(r.TypeCodeText, cal.DeviceType);
    const double depth = (static_cast<double>(s.Pressure) - cal.DepthOff) * cal.DepthCal;
    r.Depth = fitsSingle(depth) ? static_cast<float>(depth) : 0.0f;
    r.Temperature = s.Temperature;
    r.SampleTime = instrumentDate(s, kEpoch1980);
    r.Voltage = s.Voltage;

    bool valid = false;
    double k = transmissionCoefficient(s, cal, r, valid);
    r.ChannelValid[0] = valid ? kTrue : kFalse;
    r.Atten[0] = k;

    // Backscattering channel.
    const ScatterChannelValues& c = cal.scatter[0];
    const int g = s.Gain[0];
    const bool gainOk = g >= 1 && g <= 5;
    double betaU = 0, bbU = 0;
    if (gainOk) {
        const size_t gi = static_cast<size_t>(g);
        betaU = (static_cast<double>(s.SigF[0]) - c.DarkOffset[gi]) * c.Mu
            / (((static_cast<double>(r.Temperature) - cal.bCalTemp) * c.bTempCoeff + 1) * c.gain[gi]);
        if (!ok(betaU) || !c.toBb.apply(betaU, bbU))
            betaU = bbU = kNoValue;
    }
    r.betaUncorr[0] = betaU;
    r.bbUncorr[0] = bbU;

    if (s.TypeCode == 4) {
        // The Osprey drives its sigma correction from an estimate of Kbb.
        double kbb;
        if (cal.cUseBR)
            kbb = isMarker(bbU) ? kNoValue : attenuationFromBb(c, bbU, cal.includePurewater);
        else
            kbb = isMarker(k) ? kNoValue : k * cal.p;
        k = fitsSingle(kbb) ? roundToSingle(kbb) : kNoValue;
    }
    r.K = k;

    // The factor depends on K alone, so a backscattering reading that failed does not take it
    // down (the Osprey's K from bb already carries that failure).
    const double sf = isMarker(k) ? kNoValue : sigmaFactor(c, k);
    r.SigmaFactor[0] = sf;
    if (!gainOk) {
        // No reading at this gain: beta and bb are 0, not the pure-water offset of a zero beta.
        r.beta[0] = 0;
        r.bb[0] = 0;
    } else if (isMarker(betaU)) {
        r.beta[0] = kNoValue;
        r.bb[0] = kNoValue;
    } else {
        correctedBetaAndBb(c, betaU, sf, r.beta[0], r.bb[0]);
    }

    if (s.TypeCode == 3) {
        // Absorption corrected for the scattering the tube's reflector misses.
        const auto& chi = cal.atten.KChi;
        double a = kNoValue;
        if (!isMarker(k) && !isMarker(r.beta[0])) {
            const double x = r.beta[0] - static_cast<double>(cal.atten.pureBetaAtKLambda);
            a = k - chi[1] * x - chi[2] * x * x - chi[3] * x * x * x;
            a = fitsSingle(a) ? roundToSingle(a) : kNoValue;
        }
        r.aCorrected = a;
        if (isMarker(a))
            r.ChannelValid[0] = kFalse;
    }
}

} // namespace qm
