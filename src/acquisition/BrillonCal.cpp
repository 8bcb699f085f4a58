#include "acquisition/BrillonCal.h"

#include "acquisition/CalMath.h"
#include "foundation/InstrumentTypes.h"

#include <cmath>
#include <limits>

namespace qm {

using namespace calmath;

namespace {

void invalidate(CalibratedSample& r, size_t ch, double value, double sigma)
{
    r.ChannelValid[ch] = kFalse;
    r.bbUncorr[ch] = value;
    r.bb[ch] = value;
    r.betaUncorr[ch] = value;
    r.beta[ch] = value;
    r.SigmaFactor[ch] = sigma;
}

bool inChannels(int ch)
{
    return ch >= 0 && ch < kSampleChannels;
}

// The normalised signal from the signal components, R (Sig - SigOff - D) / (Ref - RefOff),
// halves to even. False when it cannot be computed.
bool computeNorm(const RawSample& s, size_t ch, int dark, double rNominal, int32_t& norm)
{
    const int64_t num = static_cast<int64_t>(s.Sig[ch]) - s.SigOff[ch] - dark;
    const int64_t den = static_cast<int64_t>(s.Ref[ch]) - s.RefOff[ch];
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    if (num < lo || num > hi || den < lo || den > hi || den == 0)
        return false;
    const double v = rNominal * static_cast<double>(num) / static_cast<double>(den);
    if (!ok(v))
        return false;
    const double r = std::nearbyint(v);
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi))
        return false;
    norm = static_cast<int32_t>(r);
    return true;
}

} // namespace

void CalibrateBrillon(RawSample& s, const CalibrationValues& cal, CalibratedSample& r)
{
    setTypeCodeText(r.TypeCodeText, s.TypeCode);
    const double depth = static_cast<double>(cal.DepthCal) * s.Pressure - cal.DepthOff;
    r.Depth = fitsSingle(depth) ? static_cast<float>(depth) : 0.0f;
    r.Temperature = s.Temperature;
    if (s.Seconds == 0) {
        r.SampleTime = 0;
        r.Elapsed = s.Elapsed;
    } else {
        r.SampleTime = instrumentDate(s, kEpoch1970);
    }

    const int n = ChannelCount(cal.DeviceType);
    const int optical = OpticalChannelCount(cal.DeviceType);
    for (int chi = 0; chi < n && chi < kSampleChannels; ++chi) {
        const size_t ch = static_cast<size_t>(chi);
        const ScatterChannelValues& c = cal.scatter[ch];
        const int g = s.Gain[ch] & 7;
        if (g < 1 || g > 5) {
            invalidate(r, ch, 0, 0); // no reading at this gain
            continue;
        }
        const double gainFactor = c.gain[static_cast<size_t>(g)];
        if (gainFactor == 0) {
            // The calibration has no factor for this gain: no reading, like an unused gain code
            // (beta and the factor are cleared too, so the previous record's never reach a file).
            invalidate(r, ch, 0, 0);
            continue;
        }
        if (s.Norm[ch] == 0) {
            // A format without signal components sends the normalised signal itself, and 0 is
            // then a reading. With components present it has to be computed from them.
            const bool hasComponents = s.Sig[ch] != 0 || s.SigOff[ch] != 0 || s.Ref[ch] != 0 || s.RefOff[ch] != 0;
            if (hasComponents && !computeNorm(s, ch, c.DarkOffset[static_cast<size_t>(g)], c.RNominal, s.Norm[ch])) {
                invalidate(r, ch, kNoValue, kNoValue);
                continue;
            }
        }
        double betaU = c.Mu * s.Norm[ch] / (gainFactor * c.RNominal);
        betaU = betaU / ((static_cast<double>(r.Temperature) - cal.bCalTemp) * c.bTempCoeff + 1);
        double bbU = 0;
        bool good = ok(betaU);
        if (good) {
            if (chi < optical)
                good = c.toBb.apply(betaU, bbU);
            else {
                bbU = c.beta2bb * betaU;
                good = ok(bbU);
            }
        }
        if (!good) {
            invalidate(r, ch, kNoValue, kNoValue);
            continue;
        }
        r.betaUncorr[ch] = betaU;
        r.bbUncorr[ch] = bbU;
        r.ChannelValid[ch] = kTrue;

        const double kt = attenuationFromBb(c, bbU, cal.includePurewater);
        const double sf = ok(kt) ? sigmaFactor(c, kt) : kNoValue;
        r.SigmaFactor[ch] = sf;
        correctedBetaAndBb(c, betaU, sf, r.beta[ch], r.bb[ch]);
    }

    // Fluorescence channels: their sigma factor follows the channels that excite them.
    auto calibrated = [&](int ch) {
        return inChannels(ch) && ch < n && r.ChannelValid[static_cast<size_t>(ch)] == kTrue;
    };
    // A factor that enters a square root.
    auto usableFactor = [&](int ch) {
        return calibrated(ch) && !isMarker(r.SigmaFactor[static_cast<size_t>(ch)])
            && r.SigmaFactor[static_cast<size_t>(ch)] >= 0;
    };
    if (cal.DeviceType == TypeBrillon2 && n > 2) {
        if (usableFactor(0) && usableFactor(1) && r.ChannelValid[2] == kTrue && !isMarker(r.bbUncorr[2])) {
            const double v = std::sqrt(r.SigmaFactor[1]) * r.bbUncorr[2] * std::sqrt(r.SigmaFactor[0]);
            if (ok(v))
                r.bb[2] = v;
        }
    } else if (cal.DeviceType == TypeBrillon6 && n > 7) {
        for (int c = 6; c <= 7; ++c) {
            const size_t cc = static_cast<size_t>(c);
            const int e = cal.scatter[cc].ChEx;
            if (r.ChannelValid[cc] != kTrue || (c == 7 && e <= 0))
                continue;
            if (e > 0 && inChannels(e - 1)) {
                const int source = cal.scatter[static_cast<size_t>(e - 1)].ChEx - 1;
                // A plain copy: a negative factor is taken over as it is, and a failed one
                // makes this channel's bb fail too.
                if (source >= 0 && calibrated(source))
                    r.SigmaFactor[cc] = r.SigmaFactor[static_cast<size_t>(source)];
            }
            if (usableFactor(e - 1) && usableFactor(c))
                r.SigmaFactor[cc] = std::sqrt(r.SigmaFactor[static_cast<size_t>(e - 1)]) * std::sqrt(r.SigmaFactor[cc]);
            const bool computable = !isMarker(r.SigmaFactor[cc]) && !isMarker(r.bbUncorr[cc]);
            r.bb[cc] = computable ? orNoValue(r.bbUncorr[cc] * r.SigmaFactor[cc]) : kNoValue;
        }
    }
}

} // namespace qm
