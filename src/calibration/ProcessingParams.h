#pragma once

// The program-wide processing parameters: the sigma correction, the beta-to-bb
// conversion with its pure-water model, and the diver-visibility parameters.
// Each record exists once for the whole process; the preferences loader fills
// them at start-up and the saver writes them back at exit.

#include <QString>

namespace qm {

// Marks a ValueOrFile whose number comes from its spectrum file.
inline constexpr double kValueFromFile = 1E+308;

// A parameter that is either one number or a two-column spectrum file
// (wavelength, value) looked up per wavelength.
struct ValueOrFile {
    double Value = 0.0;   // the number; exactly kValueFromFile when FileName is used
    QString FileName;     // full path of the spectrum file; empty when Value holds the number

    // Computing code decides by the value, never by the file name.
    bool usesFile() const { return Value == kValueFromFile; }
    bool operator==(const ValueOrFile&) const = default;
};

struct SigmaParamsType {
    ValueOrFile aw;               // pure-water absorption; only the older sigma dialog edits it
    ValueOrFile aStar;            // chlorophyll-specific absorption a*
    ValueOrFile bTilde;           // backscattering probability
    double gammay = 0.0;          // spectral slope of the chlorophyll-specific absorption
    double gammad = 0.0;          // spectral slope of dissolved and detrital absorption
    double C = 0.0;               // chlorophyll concentration, mg/m^3
    double ad400 = 0.0;           // dissolved-matter absorption at 400 nm, 1/m
    double p = 0.0;               // factor p of Kbb = p c (Osprey)
    bool cUseBR = false;          // Osprey estimates Kbb the way the Brillon sensors do
    bool includePurewater = false; // add pure-water absorption; selects the older sigma dialog
    bool operator==(const SigmaParamsType&) const = default;
};

struct BbPrefsType {
    bool useCalFileChi = false;   // chi per channel from the calibration (beta2bb)
    float chi = 0.0f;             // chi for every channel
    bool MorelSalt = false;       // pure-water models: exactly one is chosen by the dialog
    bool MorelFresh = false;
    bool CustomPure = false;
    bool NoPure = false;
    bool OrvikRecommended = false;
    float lambda0 = 0.0f;         // reference wavelength of the power law, nm
    float beta0 = 0.0f;           // pure-water beta at lambda0, 1/(m sr)
    float bb0 = 0.0f;             // pure-water bb at lambda0, 1/m
    float gammaLambda = 0.0f;     // exponent of (lambda0 / lambda)
    bool IncludeBetaInDatFiles = false; // beta columns also go into processed data files
    bool operator==(const BbPrefsType&) const = default;
};

struct VizorPrefsType {
    float CThreshold = 0.0f;      // contrast threshold of the eye
    float InherentC = 0.0f;       // inherent contrast of the target, -1 to 1
    bool Vertical = false;        // line of sight vertical rather than horizontal
    float X = 0.0f;               // argument of the logarithm of the visibility distance
    bool operator==(const VizorPrefsType&) const = default;
};

// The records a fresh installation starts from (what the loader gives for a
// store without any of their keys, before any file test). aStarFile is the
// default chlorophyll spectrum: the program folder followed by "aStar.csv".
SigmaParamsType DefaultSigmaParams(const QString& aStarFile);
BbPrefsType DefaultBbPrefs();
VizorPrefsType DefaultVizorPrefs();

// The one instance of each record. They start zeroed, as before the
// preferences are loaded.
extern SigmaParamsType SigmaParams;
extern BbPrefsType BbPrefs;
extern VizorPrefsType VizorPrefs;

} // namespace qm
