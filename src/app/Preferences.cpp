#include "app/Preferences.h"

#include "calibration/PureWater.h"
#include "foundation/PathUtils.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"
#include "plotting/GraphDefaults.h"

#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>

namespace qm {

const QString kFirstRunNotice =
    QStringLiteral("The current user profile does not yet have Quillmark preferences.  ")
    + QStringLiteral("This is OK, but note that each user's Quillmark settings are independent.  "
                     "This user's settings will be set to their defaults.");
const QString kSigmaFilesMissing =
    QStringLiteral("Files needed for sigma correction were not found.  Please check the parameter settings.");

namespace {

const QString kSigma = QStringLiteral("Sigma");
const QString kBbPrefs = QStringLiteral("bbPrefs");

// Where earlier releases installed the chlorophyll spectrum; still looked at
// when the stored spectrum file has gone.
const QString kFormerAStarFile = QStringLiteral("c:\\program files\\quillmark\\astar.csv");

// Whether the text starts (after blanks) with a number that Val can read.
// Val gives 0 for text without one, which must not pass as a stored 0.
bool HasLeadingNumber(QStringView t)
{
    return LeadingNumberEnd(t) >= 0;
}

// A stored number: its leading numeric part. A text that holds none (or an
// out-of-range magnitude) is not a number the user chose, so the key's default
// applies rather than a silent 0.
double ReadNumber(const QSettings& store, const QString& section, const QString& key, const QString& defaultText)
{
    const QString t = GetSetting(store, section, key, defaultText);
    if (HasLeadingNumber(t)) {
        const double v = Val(t);
        if (std::isfinite(v))
            return v;
    }
    return Val(defaultText);
}

// A remembered folder, with its trailing separator. An empty one, or the lone separator that
// earlier runs made of an empty one, is no folder: the next folder in line is taken, and with
// none at all the folder stays empty, so that pickers start in the home folder and never in
// the file-system root.
QString ReadFolder(const QSettings& store, const QString& key, const QString& fallback)
{
    const QString stored = GetSetting(store, kAppSection, key, fallback);
    const QString t = stored.trimmed();
    if (t.isEmpty() || t == QLatin1String("/") || t == QLatin1String("\\"))
        return fallback;
    return AddBackslash(stored);
}

// A single-precision setting: a magnitude no single can hold is no value anyone chose either,
// so the default applies rather than an overflowing conversion.
float ReadSingle(const QSettings& store, const QString& section, const QString& key, const QString& defaultText)
{
    const double v = ReadNumber(store, section, key, defaultText);
    if (std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))
        return static_cast<float>(v);
    return static_cast<float>(Val(defaultText));
}

// The visibility numbers are taken only when the whole text is a number.
float ReadWholeNumber(const QSettings& store, const QString& key, const QString& defaultText)
{
    const auto v = WholeNumber(GetSetting(store, kAppSection, key, defaultText));
    if (v && std::fabs(*v) <= static_cast<double>(std::numeric_limits<float>::max()))
        return static_cast<float>(*v);
    return static_cast<float>(Val(defaultText));
}

// A stored Boolean: "True"/"False" in any case, or a number (0 false).
// Unrecognised text keeps the key's default.
bool ReadBool(const QSettings& store, const QString& section, const QString& key, const QString& defaultText)
{
    if (const auto b = ParseBool(GetSetting(store, section, key, defaultText)))
        return *b;
    return ParseBool(defaultText).value_or(false);
}

QString BoolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// A sigma parameter stored as a number or as a spectrum file name. Returns
// false when it names a file that cannot be found, and adds that name to `missing`.
bool ReadValueOrFile(const QSettings& store, const QString& key, const QString& defaultText, bool isAStar,
                     ValueOrFile& out, QStringList& missing)
{
    QString t = GetSetting(store, kSigma, key, defaultText);
    // Numeric characters without a number ("", "e", "+") are no value anyone
    // chose: fall back to the default text.
    if (IsNumericText(t) && !HasLeadingNumber(t))
        t = defaultText;
    if (IsNumericText(t)) {
        out.Value = Val(t);
        out.FileName.clear();
        return true;
    }
    if (FileExists(t)) {
        out.FileName = t;
        out.Value = kValueFromFile;
        return true;
    }
    if (isAStar && FileExists(kFormerAStarFile)) {
        out.FileName = kFormerAStarFile;
        out.Value = kValueFromFile;
        return true;
    }
    if (isAStar) {
        // Kept so that the sigma dialog shows which file went missing.
        out.FileName = t;
        out.Value = 0.0;
    } else {
        out.FileName.clear();
        out.Value = 0.015;
    }
    missing << t;
    return false;
}

} // namespace

void LoadPreferences()
{
    // One store for every key: opening it once per key took most of the start-up's reading.
    const auto store = openSettings();
    // First run for this user: say so, and remember where the program lives.
    if (GetSetting(*store, kAppSection, QStringLiteral("Path")).isEmpty()) {
        ShowError(kFirstRunNotice);
        // With "Path" still empty this is the running program's own folder.
        store->setValue(kAppSection + QStringLiteral("/Path"), GetAppFolder(*store));
    }

    LastSaveFolder = ReadFolder(*store, QStringLiteral("SavePath"), QString());
    LastDataFolder = ReadFolder(*store, QStringLiteral("OpenPath"), LastSaveFolder);
    LastCalFolder = ReadFolder(*store, QStringLiteral("OpenCalPath"), LastDataFolder);
    LastCalFile = GetSetting(*store, kAppSection, QStringLiteral("CalFile"));

    VizorEnabled = ReadBool(*store, kAppSection, QStringLiteral("VIZOR"), QStringLiteral("False"));

    {
        // Unlike the dialog's box, where a typed text without a number gives the smallest limit,
        // a stored text that is not a number (a damaged store) takes the default: the operator
        // never chose 1000 points.
        const double n = RoundHalfEven(
            ReadNumber(*store, kAppSection, QStringLiteral("MaxGraphPoints"), QString::number(kDefaultGraphPoints)));
        MaxGraphPoints = n < kMinGraphPoints   ? kMinGraphPoints
                         : n > kMaxGraphPoints ? kMaxGraphPoints
                                               : static_cast<int>(n);
    }

    VizorPrefs.X = ReadWholeNumber(*store, QStringLiteral("VizorX"), QStringLiteral("2.7"));
    VizorPrefs.CThreshold = ReadWholeNumber(*store, QStringLiteral("VizorCThreshold"), QStringLiteral(".02"));
    VizorPrefs.InherentC = ReadWholeNumber(*store, QStringLiteral("VizorInherentC"), QStringLiteral(".2"));
    VizorPrefs.Vertical = ReadBool(*store, kAppSection, QStringLiteral("VizorVertical"), QStringLiteral("False"));

    SigmaParams.ad400 = ReadNumber(*store, kSigma, QStringLiteral("ad400"), QStringLiteral("0.01"));
    QStringList missing;
    ReadValueOrFile(*store, QStringLiteral("aStar"), GetAppFolder(*store) + QStringLiteral("aStar.csv"), true,
                    SigmaParams.aStar, missing);
    ReadValueOrFile(*store, QStringLiteral("bTilde"), QStringLiteral("0.015"), false, SigmaParams.bTilde, missing);
    SigmaParams.includePurewater =
        ReadBool(*store, kSigma, QStringLiteral("includePurewater"), QStringLiteral("FALSE"));
    SigmaParams.C = ReadNumber(*store, kSigma, QStringLiteral("C"), QStringLiteral("0.1"));
    SigmaParams.gammad = ReadNumber(*store, kSigma, QStringLiteral("gammad"), QStringLiteral("0.011"));
    SigmaParams.gammay = ReadNumber(*store, kSigma, QStringLiteral("gammay"), QStringLiteral("0.014"));
    SigmaParams.p = ReadNumber(*store, kSigma, QStringLiteral("p"), QStringLiteral("0.6"));
    SigmaParams.cUseBR = ReadBool(*store, kSigma, QStringLiteral("cUseBR"), QStringLiteral("FALSE"));

    if (!missing.isEmpty()) {
        // The operator is told which file to look for, not only that one is gone.
        ShowError(kSigmaFilesMissing + QStringLiteral("\r\n\r\nNot found:\r\n") + missing.join(QStringLiteral("\r\n")));
        interaction().showSigmaParams(SigmaParams.includePurewater);
    }

    // The default pure-water values are half the fresh-water Morel values.
    const QString beta0Default = NumberToInvariantText(PureWater.beta(525.0f, 140.0f, false) / 2.0);
    const QString bb0Default = NumberToInvariantText(PureWater.bb(525.0f, false) / 2.0);
    BbPrefs.beta0 = ReadSingle(*store, kBbPrefs, QStringLiteral("beta0"), beta0Default);
    BbPrefs.bb0 = ReadSingle(*store, kBbPrefs, QStringLiteral("bb0"), bb0Default);
    BbPrefs.chi = ReadSingle(*store, kBbPrefs, QStringLiteral("chi"), QStringLiteral("1.08"));
    BbPrefs.CustomPure = ReadBool(*store, kBbPrefs, QStringLiteral("CustomPure"), QStringLiteral("FALSE"));
    BbPrefs.gammaLambda = ReadSingle(*store, kBbPrefs, QStringLiteral("gammaLambda"), QStringLiteral("4.32"));
    BbPrefs.lambda0 = ReadSingle(*store, kBbPrefs, QStringLiteral("lambda0"), QStringLiteral("525"));
    BbPrefs.MorelFresh = ReadBool(*store, kBbPrefs, QStringLiteral("MorelFresh"), QStringLiteral("TRUE"));
    BbPrefs.MorelSalt = ReadBool(*store, kBbPrefs, QStringLiteral("MorelSalt"), QStringLiteral("FALSE"));
    BbPrefs.OrvikRecommended = ReadBool(*store, kBbPrefs, QStringLiteral("OrvikRecommended"), QStringLiteral("FALSE"));
    BbPrefs.NoPure = ReadBool(*store, kBbPrefs, QStringLiteral("NoPure"), QStringLiteral("FALSE"));
    BbPrefs.useCalFileChi = ReadBool(*store, kBbPrefs, QStringLiteral("useCalFileChi"), QStringLiteral("FALSE"));
    // The recommended values are kept in force as custom values.
    if (BbPrefs.OrvikRecommended) {
        BbPrefs.OrvikRecommended = false;
        BbPrefs.CustomPure = true;
    }
    BbPrefs.IncludeBetaInDatFiles =
        ReadBool(*store, kBbPrefs, QStringLiteral("IncludeBetaInDatFiles"), QStringLiteral("1"));
}

namespace {

QString ValueOrFileText(const ValueOrFile& v)
{
    return v.FileName.isEmpty() ? NumberToInvariantTextFull(v.Value) : v.FileName;
}

} // namespace

void SavePreferences(const WindowsForSave& windows)
{
    for (int slot = 0; slot < static_cast<int>(windows.slots.size()); ++slot) {
        const WindowPlacement& w = windows.slots[static_cast<size_t>(slot)];
        if (!w.inUse || !w.normal)
            continue;
        const QString suffix = QStringLiteral(" %1").arg(slot);
        SaveSetting(kAppSection, QStringLiteral("Top") + suffix, SingleToInvariantTextFull(w.top));
        SaveSetting(kAppSection, QStringLiteral("Left") + suffix, SingleToInvariantTextFull(w.left));
        SaveSetting(kAppSection, QStringLiteral("Height") + suffix, SingleToInvariantTextFull(w.height));
        SaveSetting(kAppSection, QStringLiteral("Width") + suffix, SingleToInvariantTextFull(w.width));
    }

    if (windows.active) {
        SaveSetting(GraphDefaultsSection(), QStringLiteral("Sigma"), BoolText(windows.active->sigmaOption));
        SaveSetting(GraphDefaultsSection(), QStringLiteral("VsTime"), BoolText(windows.active->vsTime));
    }

    SaveSetting(kAppSection, QStringLiteral("Version"), QString::fromLatin1(kProgramVersion));

    SaveSetting(kAppSection, QStringLiteral("SavePath"), StripBackslash(LastSaveFolder));
    SaveSetting(kAppSection, QStringLiteral("OpenPath"), StripBackslash(LastDataFolder));
    SaveSetting(kAppSection, QStringLiteral("OpenCalPath"), StripBackslash(LastCalFolder));
    SaveSetting(kAppSection, QStringLiteral("CalFile"), LastCalFile);

    SaveSetting(kAppSection, QStringLiteral("VIZOR"), BoolText(VizorEnabled));
    SaveSetting(kAppSection, QStringLiteral("VizorX"), SingleToInvariantTextFull(VizorPrefs.X));
    SaveSetting(kAppSection, QStringLiteral("VizorCThreshold"), SingleToInvariantTextFull(VizorPrefs.CThreshold));
    SaveSetting(kAppSection, QStringLiteral("VizorInherentC"), SingleToInvariantTextFull(VizorPrefs.InherentC));
    SaveSetting(kAppSection, QStringLiteral("VizorVertical"), BoolText(VizorPrefs.Vertical));

    SaveSigmaPrefs(SigmaParams);
}

void SaveSigmaPrefs(const SigmaParamsType& params)
{
    SaveSetting(kSigma, QStringLiteral("ad400"), NumberToInvariantTextFull(params.ad400));
    SaveSetting(kSigma, QStringLiteral("aStar"), ValueOrFileText(params.aStar));
    SaveSetting(kSigma, QStringLiteral("bTilde"), ValueOrFileText(params.bTilde));
    SaveSetting(kSigma, QStringLiteral("C"), NumberToInvariantTextFull(params.C));
    SaveSetting(kSigma, QStringLiteral("gammad"), NumberToInvariantTextFull(params.gammad));
    SaveSetting(kSigma, QStringLiteral("gammay"), NumberToInvariantTextFull(params.gammay));
    SaveSetting(kSigma, QStringLiteral("p"), NumberToInvariantTextFull(params.p));
    SaveSetting(kSigma, QStringLiteral("cUseBR"), BoolText(params.cUseBR));
}

void SaveBbPrefs(const BbPrefsType& prefs)
{
    SaveSetting(kBbPrefs, QStringLiteral("beta0"), SingleToInvariantTextFull(prefs.beta0));
    SaveSetting(kBbPrefs, QStringLiteral("bb0"), SingleToInvariantTextFull(prefs.bb0));
    SaveSetting(kBbPrefs, QStringLiteral("chi"), SingleToInvariantTextFull(prefs.chi));
    SaveSetting(kBbPrefs, QStringLiteral("CustomPure"), BoolText(prefs.CustomPure));
    SaveSetting(kBbPrefs, QStringLiteral("gammaLambda"), SingleToInvariantTextFull(prefs.gammaLambda));
    SaveSetting(kBbPrefs, QStringLiteral("lambda0"), SingleToInvariantTextFull(prefs.lambda0));
    SaveSetting(kBbPrefs, QStringLiteral("MorelFresh"), BoolText(prefs.MorelFresh));
    SaveSetting(kBbPrefs, QStringLiteral("MorelSalt"), BoolText(prefs.MorelSalt));
    SaveSetting(kBbPrefs, QStringLiteral("OrvikRecommended"), BoolText(prefs.OrvikRecommended));
    SaveSetting(kBbPrefs, QStringLiteral("useCalFileChi"), BoolText(prefs.useCalFileChi));
    SaveSetting(kBbPrefs, QStringLiteral("IncludeBetaInDatFiles"), BoolText(prefs.IncludeBetaInDatFiles));
    SaveSetting(kBbPrefs, QStringLiteral("NoPure"), BoolText(prefs.NoPure));
}

} // namespace qm
