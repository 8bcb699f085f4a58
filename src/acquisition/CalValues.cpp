/*
 * Flattens a calibration and the processing parameters into the plain numbers that the per-record
 * formulas read. MakeCalibrationValues copies the calibration's values first, then
 * ApplyProcessingParams derives the pure-water terms and the beta-to-bb factors from them. After a
 * parameter change the second step can be run again alone, since it overwrites only derived values
 * and switches.
 */
#include "acquisition/CalValues.h"

#include "calibration/ProcessingParams.h"
#include "calibration/CalibrationData.h"
#include "calibration/PureWater.h"

#include <cfloat>
#include <cmath>

namespace qm {

BbConversion MakeBbConversion(const BbPrefsType& prefs, float lambda, float chi)
{
    // Same arithmetic as BetaToBb, with the power law taken once per channel.
    constexpr double kTwoPi = 6.2832;
    BbConversion c;
    // The chi preference is scaled by 2 pi. A chi from the calibration counts as unscaled below 3,
    // so 1.1 gives about 6.91, and as already scaled from 3 up, so 6.9 is used as it is.
    if (!prefs.useCalFileChi)
        c.X = static_cast<double>(prefs.chi) * kTwoPi;
    else if (chi < 3.0f)
        c.X = static_cast<double>(chi) * kTwoPi;
    else
        c.X = chi;
    // Stays 0 for a channel without a wavelength, which avoids the division; both water terms are
    // then 0 and bb is just beta times X.
    double w = 0;
    if (lambda != 0.0f)
        w = std::pow(static_cast<double>(prefs.lambda0) / static_cast<double>(lambda),
                     static_cast<double>(prefs.gammaLambda));
    c.beta0w = static_cast<double>(prefs.beta0) * w;
    c.bb0w = static_cast<double>(prefs.bb0) * w;
    return c;
}

void ApplyProcessingParams(CalibrationValues& v, const SigmaParamsType& sigma, const BbPrefsType& bbPrefs)
{
    // Needs lambda and beta2bb of the channel to be filled in already.
    for (ScatterChannelValues& ch : v.scatter) {
        const float lambda = static_cast<float>(ch.lambda);
        ch.toBb = MakeBbConversion(bbPrefs, lambda, static_cast<float>(ch.beta2bb));
        ch.pureA = PureWater.a(lambda);
        ch.pureBbFresh = PureWater.bb(lambda, false);
    }
    v.atten.pureBetaAtKLambda = PureWaterPowerLaw(bbPrefs, static_cast<float>(v.atten.KLambda));
    v.includePurewater = sigma.includePurewater;
    v.cUseBR = sigma.cUseBR;
    v.p = sigma.p;
}

CalibrationValues MakeCalibrationValues(const CalibrationDataClass& cal, const SigmaParamsType& sigma,
                                        const BbPrefsType& bbPrefs)
{
    CalibrationValues v;
    v.DeviceType = cal.DeviceType;
    v.DepthCal = cal.DepthCal;
    v.DepthOff = cal.DepthOff;
    v.bCalTemp = cal.bCalTemp;
    v.kp1 = cal.kp1;
    v.kp2 = cal.kp2;
    v.P0 = cal.P0;
    v.TP0 = cal.TP0;
    v.kD1 = cal.kD1;
    v.kD2 = cal.kD2;
    for (int ch = 0; ch < CalibrationDataClass::kChannels; ++ch) {
        ScatterChannelValues& s = v.scatter[static_cast<size_t>(ch)];
        // Gain codes start at 1; element 0 keeps its zero.
        for (int g = 1; g <= 5; ++g) {
            s.gain[static_cast<size_t>(g)] = cal.gain(ch, g);
            s.DarkOffset[static_cast<size_t>(g)] = cal.DarkOffset(ch, g);
        }
        s.RNominal = cal.RNominal(ch);
        s.Mu = cal.Mu(ch, 0);
        s.bTempCoeff = cal.bTempCoeff(ch);
        s.lambda = cal.lambda(ch);
        s.beta2bb = cal.beta2bb(ch);
        s.a = cal.a(ch);
        s.bbTilde = cal.bbTilde(ch);
        s.UseSigmaExp = cal.UseSigmaExp(ch);
        s.SigmaExp = cal.SigmaExp(ch);
        for (int i = 0; i < 3; ++i)
            s.Sigma[static_cast<size_t>(i)] = cal.Sigma(ch, i);
        s.ChEx = cal.ChEx(ch);
    }
    AttenChannelValues& k = v.atten;
    for (int i = 0; i < 6; ++i)
        k.KTempCoeff[static_cast<size_t>(i)] = cal.KTempCoeff(0, i);
    k.KTempNormCoeff = cal.KTempNormCoeff(0);
    k.TrNought = cal.TrNought(0);
    k.TrPure = cal.TrPure(0);
    k.KPath = cal.KPath(0);
    k.KDepthThresh = cal.KDepthThresh(0, 0);
    k.KDepthCoeff0 = cal.KDepthCoeff(0, 0);
    k.KDepthCoeff1 = cal.KDepthCoeff(0, 1);
    k.KLambda = cal.KLambda(0);
    for (int j = 1; j <= 3; ++j)
        k.KChi[static_cast<size_t>(j)] = cal.KChi(0, j);
    for (int ch = 0; ch < 2; ++ch) {
        HarrierChannelValues& h = v.harrier[static_cast<size_t>(ch)];
        h.KR0 = cal.KR0(ch);
        h.KS0 = cal.KS0(ch);
        h.KP1 = cal.KP(ch, 1);
        h.KP2 = cal.KP(ch, 2);
        h.KkTauPX = cal.KkTauPX(ch);
        // The upper bound is the last valid index, not a count. With a bound of 3, coefficients 0
        // to 3 are copied and 4 and 5 stay 0; terms past the sixth are dropped, as the array ends
        // there.
        for (int i = 0; i <= cal.KkTauPUbound() && i < 6; ++i)
            h.KkTauP[static_cast<size_t>(i)] = cal.KkTauP(ch, i);
        for (int i = 0; i <= cal.KkTUbound() && i < 6; ++i)
            h.KkT[static_cast<size_t>(i)] = cal.KkT(ch, i);
        h.KTau0 = cal.KTau0(ch);
        h.KL = cal.KL(ch);
    }
    // Has to come last, because it reads the lambda, beta2bb and KLambda values copied above.
    ApplyProcessingParams(v, sigma, bbPrefs);
    return v;
}

} // namespace qm
