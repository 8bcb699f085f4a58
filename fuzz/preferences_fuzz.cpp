// Fuzz target for the preferences as they are read from the settings file at start-up: whatever
// the file holds (any section, key and value, numbers out of range, text where a number belongs,
// missing spectrum files), loading the preferences must not crash and must leave every
// preference within what the program can use.
#include "FuzzInput.h"
#include "QuietInteraction.h"
#include "app/Preferences.h"
#include "calibration/ProcessingParams.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"

#include <QDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using qm::fuzzing::check;

namespace {

bool isFiniteValue(double v)
{
    return std::isfinite(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned run = 0;
    qm::fuzzing::InputInteraction ui;
    if (size > 64 * 1024)
        return 0;
    // A folder of its own for each input: the settings store keeps what it read of a file for
    // as long as the file looks unchanged, and two inputs may share a size and a time stamp.
    const QString name = QString::number(++run);
    const QString folder = qm::fuzzing::scratchFolder().filePath(name);
    if (!QDir().mkpath(folder) || qm::fuzzing::scratchFile(name + QStringLiteral("/Quillmark.ini"), data, size).isEmpty())
        return 0;
    qm::SetSettingsFolder(folder);
    qm::LoadPreferences();
    qm::SetSettingsFolder(QString());
    QDir(folder).removeRecursively();

    check(qm::MaxGraphPoints >= qm::kMinGraphPoints && qm::MaxGraphPoints <= qm::kMaxGraphPoints);
    const qm::SigmaParamsType& s = qm::SigmaParams;
    check(isFiniteValue(s.ad400) && isFiniteValue(s.C) && isFiniteValue(s.gammad) && isFiniteValue(s.gammay) && isFiniteValue(s.p));
    const qm::BbPrefsType& b = qm::BbPrefs;
    check(isFiniteValue(b.beta0) && isFiniteValue(b.bb0) && isFiniteValue(b.chi) && isFiniteValue(b.gammaLambda) && isFiniteValue(b.lambda0));
    check(!b.OrvikRecommended);
    const qm::VizorPrefsType& v = qm::VizorPrefs;
    check(isFiniteValue(v.X) && isFiniteValue(v.CThreshold) && isFiniteValue(v.InherentC));
    return 0;
}
