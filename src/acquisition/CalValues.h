#pragma once
// Everything the per-record calibration formulas read, as plain numbers: the calibration's
// values of the channels a family uses, and the constants that follow from the processing
// parameters (pure-water terms, the beta-to-bb factors). Built once per calibration and
// parameter change, so calibrating a record does no table look-up and no power function.
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace qm {

class CalibrationDataClass;
struct BbPrefsType;
struct SigmaParamsType;

// beta to bb for one channel: (beta - beta0 w) X + bb0 w, w = (lambda0 / lambda)^gamma.
struct BbConversion {
    double X = 0;
    double beta0w = 0; // BbPrefs.beta0 * w
    double bb0w = 0;   // BbPrefs.bb0 * w
    // The result rounded to single precision; false when it is not finite or does not fit.
    bool apply(double beta, double& bb) const
    {
        const double r = (beta - beta0w) * X + bb0w;
        if (!(std::fabs(r) <= static_cast<double>(FLT_MAX)))
            return false; // also NaN and infinity
        bb = static_cast<double>(static_cast<float>(r));
        return true;
    }
};
BbConversion MakeBbConversion(const BbPrefsType& prefs, float lambda, float chi);

struct ScatterChannelValues {
    std::array<double, 6> gain{};    // gain factor per gain code 1-5 (0 unused)
    std::array<int, 6> DarkOffset{}; // per gain code 1-5
    double RNominal = 0;
    double Mu = 0;
    double bTempCoeff = 0;
    int lambda = 0; // nm
    double beta2bb = 0;
    double a = 0;
    double bbTilde = 0;
    bool UseSigmaExp = false;
    double SigmaExp = 0;
    std::array<double, 3> Sigma{};
    int ChEx = 0; // 1-based excitation channel, 0 none
    // From the processing parameters.
    BbConversion toBb;
    double pureA = 0;       // pure-water absorption at lambda
    double pureBbFresh = 0; // fresh pure-water bb at lambda
};

// Attenuation channel 0 of a combined instrument.
struct AttenChannelValues {
    std::array<float, 6> KTempCoeff{};
    double KTempNormCoeff = 0;
    int32_t TrNought = 0;
    int32_t TrPure = 0;
    float KPath = 0;
    int32_t KDepthThresh = 0; // threshold 0
    float KDepthCoeff0 = 0;
    float KDepthCoeff1 = 0;
    int KLambda = 0;
    std::array<float, 4> KChi{}; // KChi(0, 1..3); index 0 unused
    float pureBetaAtKLambda = 0; // PureWaterPowerLaw at KLambda
};

struct HarrierChannelValues {
    int32_t KR0 = 0;
    int32_t KS0 = 0;
    float KP1 = 0;
    float KP2 = 0;
    float KkTauPX = 0;
    std::array<double, 6> KkTauP{}; // normalised pressure polynomial
    std::array<double, 6> KkT{};    // normalised temperature polynomial
    double KTau0 = 0;
    float KL = 0;
};

struct CalibrationValues {
    int32_t DeviceType = 7;
    float DepthCal = 0;
    float DepthOff = 0;
    float bCalTemp = 0;
    // Harrier-2 depth sensor
    float kp1 = 0, kp2 = 0, P0 = 0;
    int32_t TP0 = 0;
    float kD1 = 0, kD2 = 0;
    std::array<ScatterChannelValues, 13> scatter{};
    AttenChannelValues atten;
    std::array<HarrierChannelValues, 2> harrier{};
    // Sigma-correction switches.
    bool includePurewater = false;
    bool cUseBR = false;
    double p = 0;
};

// Reads what the formulas need from a calibration and the processing parameters.
CalibrationValues MakeCalibrationValues(const CalibrationDataClass& cal, const SigmaParamsType& sigma,
                                        const BbPrefsType& bbPrefs);
// Recomputes the constants that follow from the processing parameters (after filling the
// calibration's values by hand).
void ApplyProcessingParams(CalibrationValues& values, const SigmaParamsType& sigma, const BbPrefsType& bbPrefs);

} // namespace qm
