#pragma once

// Pure-water absorption and scattering, and the small conversions built on
// them: beta to bb with the backscattering parameters, and the two spectral
// values of the sigma correction. Every result is a single-precision value
// computed in double precision.

#include "calibration/ProcessingParams.h"

#include <QString>

#include <array>
#include <utility>
#include <vector>

namespace qm {

class PurewaterClass {
public:
    // Backscattering of pure water, 1/m: beta at 90 degrees times 8.03.
    float bb(float wavelength, bool saltwater) const;
    // Volume scattering of pure water at an angle in degrees, 1/(m sr);
    // 0 for a wavelength of 0.
    float beta(float wavelength, float angle, bool saltwater) const;
    // Absorption of pure water, 1/m, interpolated in the 380-730 nm table and
    // held at the end values outside it.
    float a(float wavelength) const;

    static constexpr int kFirstWavelength = 380;
    static constexpr int kStep = 5;
    static constexpr int kCount = 71;
    static const std::array<float, kCount> kAbsorption;
};

// The one shared pure-water model. It holds only constant tables, so it is
// ready before anything uses it.
inline constexpr PurewaterClass PureWater{};

// Pure-water beta at lambda by the power law of the backscattering
// parameters: beta0 (lambda0 / lambda)^gammaLambda, 0 for lambda 0.
float PureWaterPowerLaw(const BbPrefsType& prefs, float lambda);

// A measured beta turned into bb: the particle part of beta scaled by
// 2 pi chi, plus the pure-water bb of the same power law. chi is the
// calibration's value, used only when prefs.useCalFileChi is set; a
// calibration chi of 3 or more already includes the 2 pi.
float BetaToBb(const BbPrefsType& prefs, double beta, float lambda, float chi);

// While one exists, a spectrum file that gives no value is noted here instead of being reported
// at once, so that a dialog's example can stay quiet and a change applied to every window can
// name each file and its wavelengths once. One per thread at a time (the innermost one is used).
class SpectrumFaultCollector {
public:
    SpectrumFaultCollector();
    ~SpectrumFaultCollector();
    SpectrumFaultCollector(const SpectrumFaultCollector&) = delete;
    SpectrumFaultCollector& operator=(const SpectrumFaultCollector&) = delete;

    bool empty() const { return faults_.empty(); }
    // One line per file and purpose naming every wavelength that failed, in the order first met;
    // empty when nothing failed.
    QString message() const;
    // Notes one failure (each file, purpose and wavelength once).
    void add(const QString& fileName, const QString& purpose, int lambda);

private:
    struct Fault {
        QString fileName;
        QString purpose;
        std::vector<int> wavelengths;
    };
    std::vector<Fault> faults_;
    SpectrumFaultCollector* outer_ = nullptr;
};

// The modelled absorption at lambda nm of the sigma correction. A spectrum
// file that gives no value is reported through the interaction interface and
// the result is +infinity.
float GetSigmaAdjustment(const SigmaParamsType& params, int lambda, bool includePure);

// The backscattering probability at lambda nm: bTilde's number or its file's
// value. A file that gives no value is reported and +infinity returned.
float GetSigmaCoefficient(const SigmaParamsType& params, int lambda);

} // namespace qm
