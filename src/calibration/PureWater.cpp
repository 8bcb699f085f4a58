/*
 * Computes pure-water scattering and absorption, and builds on them the beta-to-bb conversion and
 * the two spectral values of the sigma correction. The sigma functions take a fixed number from
 * the parameters or look one up in a spectrum file, where +infinity marks a failed lookup. A
 * failure goes to the thread's current collector if there is one, otherwise straight to the
 * operator. Collectors are chained through a thread-local pointer, so they must be destroyed in
 * the reverse order of their creation.
 */
#include "calibration/PureWater.h"

#include "foundation/PathUtils.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

// Pure-water absorption, 1/m, at 380, 385, ..., 730 nm.
const std::array<float, PurewaterClass::kCount> PurewaterClass::kAbsorption = {
    0.01137f, 0.00941f, 0.00851f, 0.00813f, 0.00663f, 0.0053f,  0.00473f, 0.00444f, 0.00454f, 0.00478f, // 380-425
    0.00495f, 0.0053f,  0.00635f, 0.00751f, 0.00922f, 0.00962f, 0.00979f, 0.01011f, 0.0106f,  0.0114f,  // 430-475
    0.0127f,  0.0136f,  0.0151f,  0.0173f,  0.0204f,  0.0256f,  0.0325f,  0.0396f,  0.0409f,  0.0417f,  // 480-525
    0.0434f,  0.0452f,  0.0474f,  0.0511f,  0.0565f,  0.0596f,  0.0619f,  0.0642f,  0.0695f,  0.0772f,  // 530-575
    0.0896f,  0.11f,    0.1351f,  0.1672f,  0.2224f,  0.2577f,  0.2644f,  0.2678f,  0.2755f,  0.2834f,  // 580-625
    0.2916f,  0.3012f,  0.3108f,  0.325f,   0.34f,    0.371f,   0.41f,    0.429f,   0.439f,   0.448f,   // 630-675
    0.465f,   0.486f,   0.516f,   0.559f,   0.624f,   0.704f,   0.827f,   1.007f,   1.231f,   1.489f,   // 680-725
    2.0f,                                                                                                // 730
};

float PurewaterClass::beta(float wavelength, float angle, bool saltwater) const
{
    if (wavelength == 0.0f)
        return 0.0f;
    const float theta = static_cast<float>(static_cast<double>(angle) * 3.1415926 / 180.0);
    const float k = saltwater ? 0.000146f : 0.000112f;
    const double c = std::cos(static_cast<double>(theta));
    // The wavelength ratio is 1 at 525 nm and rises toward the blue: at 450 nm it gives about
    // 1.95. The angle term is smallest at 90 degrees, where the cosine vanishes and fresh water at
    // 525 nm gives 0.000112.
    const double r = std::pow(525.0 / static_cast<double>(wavelength), 4.32)
                     * static_cast<double>(k) * (1.0 + 0.835 * c * c);
    return static_cast<float>(r);
}

float PurewaterClass::bb(float wavelength, bool saltwater) const
{
    return static_cast<float>(static_cast<double>(beta(wavelength, 90.0f, saltwater)) * 8.03);
}

float PurewaterClass::a(float wavelength) const
{
    const double w = wavelength;
    // Position in table steps: 380 nm is 0, 382 nm is 0.4 and 730 nm is 70, the last entry.
    const double pos = (w - kFirstWavelength) / kStep;
    // NaN compares false everywhere; treat it like a wavelength beyond the table.
    if (!(pos < kCount - 1))
        return kAbsorption[kCount - 1];
    if (pos < 0.0)
        return kAbsorption[0];
    // The tests above leave i between 0 and 69, so reading entry i + 1 stays inside the table. For
    // 382 nm, i is 0 and the result is 0.01137 + 2 * (0.00941 - 0.01137) / 5, about 0.01059.
    const int i = static_cast<int>(std::floor(pos));
    const double at = kFirstWavelength + kStep * i;
    if (w == at)
        return kAbsorption[i];
    const double lo = kAbsorption[i];
    const double hi = kAbsorption[i + 1];
    return static_cast<float>(lo + (w - at) * (hi - lo) / kStep);
}

namespace {

// (lambda0 / lambda)^gammaLambda, 0 for lambda 0.
double PowerLawFactor(const BbPrefsType& prefs, float lambda)
{
    // Avoids a division by zero. With a factor of 0, BetaToBb drops both water terms and only
    // scales the measured beta.
    if (lambda == 0.0f)
        return 0.0;
    return std::pow(static_cast<double>(prefs.lambda0) / static_cast<double>(lambda),
                    static_cast<double>(prefs.gammaLambda));
}

} // namespace

float PureWaterPowerLaw(const BbPrefsType& prefs, float lambda)
{
    return static_cast<float>(static_cast<double>(prefs.beta0) * PowerLawFactor(prefs, lambda));
}

float BetaToBb(const BbPrefsType& prefs, double beta, float lambda, float chi)
{
    constexpr double kTwoPi = 6.2832;
    // x is the whole multiplier, 2 pi included. The common chi of 1.08 gives about 6.79; a
    // calibration chi of 1.1 gives about 6.91, while one of 6.79 is used as it stands.
    double x;
    if (!prefs.useCalFileChi)
        x = static_cast<double>(prefs.chi) * kTwoPi;
    else if (chi < 3.0f)
        x = static_cast<double>(chi) * kTwoPi;
    else
        x = chi;
    const double f = PowerLawFactor(prefs, lambda);
    // The water's share is taken out before scaling and returned as bb, so chi never acts on it. A
    // beta equal to that share gives just the water's bb; a smaller one gives less, as nothing is
    // clamped here.
    return static_cast<float>((beta - static_cast<double>(prefs.beta0) * f) * x
                              + static_cast<double>(prefs.bb0) * f);
}

namespace {

// The spectrum file's value at lambda, or +infinity after telling the
// operator which file and wavelength failed.
thread_local SpectrumFaultCollector* currentCollector = nullptr;

// The wavelengths arrive as finished text, so one sentence serves both a single value and a joined
// list such as "440, 490".
QString SpectrumFaultText(const QString& purpose, const QString& wavelengths, const QString& fileName)
{
    return QStringLiteral("A value needed for ") + purpose + QStringLiteral(" of ") + wavelengths
           + QStringLiteral(" nm backscattering values could not be loaded from ") + fileName + QStringLiteral(".  ")
           + QStringLiteral("See 'Sigma Parameters' under the Processing menu to select a different file.");
}

float SpectrumValue(const QString& fileName, int lambda, const QString& purpose)
{
    const float v = InterpolateSpectrumFile(fileName, static_cast<float>(lambda));
    // Only +infinity counts as a failed lookup. It is still returned after being noted, so callers
    // have to expect it.
    if (std::isinf(v) && v > 0) {
        if (currentCollector)
            currentCollector->add(fileName, purpose, lambda);
        else
            ShowError(SpectrumFaultText(purpose, NumberToText(lambda), fileName));
    }
    return v;
}

} // namespace

SpectrumFaultCollector::SpectrumFaultCollector() : outer_(currentCollector)
{
    currentCollector = this;
}

// Hands reporting back to the enclosing collector, or to direct messages if there was none. Faults
// are not passed outward, so message() must be read before this point.
SpectrumFaultCollector::~SpectrumFaultCollector()
{
    currentCollector = outer_;
}

// Failures at 440, 490 and again 440 nm for one file and purpose leave a single record holding 440
// and 490.
void SpectrumFaultCollector::add(const QString& fileName, const QString& purpose, int lambda)
{
    for (Fault& f : faults_) {
        if (f.fileName == fileName && f.purpose == purpose) {
            if (std::find(f.wavelengths.begin(), f.wavelengths.end(), lambda) == f.wavelengths.end())
                f.wavelengths.push_back(lambda);
            return;
        }
    }
    faults_.push_back({fileName, purpose, {lambda}});
}

QString SpectrumFaultCollector::message() const
{
    QStringList lines;
    for (const Fault& f : faults_) {
        QStringList w;
        for (int lambda : f.wavelengths)
            w << NumberToText(lambda);
        lines << SpectrumFaultText(f.purpose, w.join(QStringLiteral(", ")), f.fileName);
    }
    return lines.join(QLatin1Char('\n'));
}

float GetSigmaCoefficient(const SigmaParamsType& params, int lambda)
{
    if (!params.bTilde.usesFile())
        return static_cast<float>(params.bTilde.Value);
    return SpectrumValue(params.bTilde.FileName, lambda, QStringLiteral("sigma-correction"));
}

float GetSigmaAdjustment(const SigmaParamsType& params, int lambda, bool includePure)
{
    float aStar;
    if (!params.aStar.usesFile()) {
        aStar = static_cast<float>(params.aStar.Value);
    } else {
        aStar = SpectrumValue(params.aStar.FileName, lambda, QStringLiteral("adjustment"));
        // Nothing sensible follows from a missing a*; a zero concentration
        // would otherwise turn the infinity into NaN.
        if (std::isinf(aStar))
            return std::numeric_limits<float>::infinity();
    }
    const double lam = lambda;
    const float aw = includePure ? PureWater.a(static_cast<float>(lambda)) : 0.0f;
    // Water absorption is added before the next step and so is scaled with the chlorophyll term,
    // while the dissolved part comes last and is not. With a* = 1, C = 0.1, ad400 = 0.01, gammad =
    // 0.011 and no water, 440 nm gives 0.01343, then 0.01612, then about 0.0226.
    float r = static_cast<float>(0.06 * aStar * std::pow(params.C, 0.65) + aw);
    r = static_cast<float>(r * (1.0 + 0.2 * std::exp(-params.gammay * (lam - 440.0))));
    r = static_cast<float>(r + params.ad400 * std::exp(-params.gammad * (lam - 400.0)));
    return r;
}

} // namespace qm
