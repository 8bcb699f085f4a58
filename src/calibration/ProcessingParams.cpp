/*
 * Defines the three process-wide parameter records and builds the defaults of a fresh installation
 * as separate values, leaving the shared records untouched.
 */
#include "calibration/ProcessingParams.h"

#include "calibration/PureWater.h"

namespace qm {

SigmaParamsType SigmaParams;
BbPrefsType BbPrefs;
VizorPrefsType VizorPrefs;

SigmaParamsType DefaultSigmaParams(const QString& aStarFile)
{
    SigmaParamsType s;
    s.aStar.FileName = aStarFile;
    // The marker makes usesFile() true; the file name alone would be ignored.
    s.aStar.Value = kValueFromFile;
    s.bTilde.Value = 0.015;
    s.gammay = 0.014;
    s.gammad = 0.011;
    s.C = 0.1;
    s.ad400 = 0.01;
    s.p = 0.6;
    return s;
}

BbPrefsType DefaultBbPrefs()
{
    BbPrefsType b;
    b.chi = 1.08f;
    b.MorelFresh = true;
    b.lambda0 = 525.0f;
    // Half the fresh-water Morel values: the maker's choice of default.
    b.beta0 = PureWater.beta(525.0f, 140.0f, false) / 2.0f;
    // The wavelength factor is 1 at 525 nm, so bb is 0.000112 * 8.03, about 0.0009, and bb0 about
    // 0.00045.
    b.bb0 = PureWater.bb(525.0f, false) / 2.0f;
    b.gammaLambda = 4.32f;
    b.IncludeBetaInDatFiles = true;
    return b;
}

VizorPrefsType DefaultVizorPrefs()
{
    VizorPrefsType v;
    v.CThreshold = 0.02f;
    v.InherentC = 0.2f;
    v.X = 2.7f;
    return v;
}

} // namespace qm
