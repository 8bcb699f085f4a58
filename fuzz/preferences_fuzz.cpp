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

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using qm::fuzzing::check;

namespace {

bool isFiniteValue(double v)
{
    return std::isfinite(v);
}

// The preferences that loading sets.
struct Snapshot {
    QString saveFolder, dataFolder, calFolder, calFile;
    bool vizorEnabled = false;
    int maxGraphPoints = 0;
    qm::VizorPrefsType vizor;
    qm::SigmaParamsType sigma;
    qm::BbPrefsType bb;

    static Snapshot take()
    {
        return {qm::LastSaveFolder, qm::LastDataFolder, qm::LastCalFolder, qm::LastCalFile, qm::VizorEnabled,
                qm::MaxGraphPoints, qm::VizorPrefs, qm::SigmaParams, qm::BbPrefs};
    }
    void restore() const
    {
        qm::LastSaveFolder = saveFolder;
        qm::LastDataFolder = dataFolder;
        qm::LastCalFolder = calFolder;
        qm::LastCalFile = calFile;
        qm::VizorEnabled = vizorEnabled;
        qm::MaxGraphPoints = maxGraphPoints;
        qm::VizorPrefs = vizor;
        qm::SigmaParams = sigma;
        qm::BbPrefs = bb;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned run = 0;
    qm::fuzzing::InputInteraction ui;
    if (size > 64 * 1024)
        return 0;
    // One settings file for every input, each written with a time stamp of its own: the settings
    // store keeps what it read of a file for as long as its size and time stamp look unchanged,
    // and a file (or folder) per input would leave one more kept file behind every time, which
    // libFuzzer takes for a leak to look for after each input.
    static const QString folder = [] {
        const QString f = qm::fuzzing::scratchFolder().filePath(QStringLiteral("settings"));
        QDir().mkpath(f);
        return f;
    }();
    const QString path = qm::fuzzing::scratchFile(QStringLiteral("settings/Quillmark.ini"), data, size);
    if (path.isEmpty())
        return 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++run, Qt::UTC), QFileDevice::FileModificationTime))
            return 0;
    }
    // What the preferences hold before any input, to go back to after each: an input that
    // leaves more allocated than it found (a folder text where there was none) is run again
    // under the leak checker, which costs many times the input itself.
    static const Snapshot start = Snapshot::take();
    qm::SetSettingsFolder(folder);
    qm::LoadPreferences();

    check(qm::MaxGraphPoints >= qm::kMinGraphPoints && qm::MaxGraphPoints <= qm::kMaxGraphPoints);
    const qm::SigmaParamsType& s = qm::SigmaParams;
    check(isFiniteValue(s.ad400) && isFiniteValue(s.C) && isFiniteValue(s.gammad) && isFiniteValue(s.gammay) && isFiniteValue(s.p));
    const qm::BbPrefsType& b = qm::BbPrefs;
    check(isFiniteValue(b.beta0) && isFiniteValue(b.bb0) && isFiniteValue(b.chi) && isFiniteValue(b.gammaLambda) && isFiniteValue(b.lambda0));
    check(!b.OrvikRecommended);
    const qm::VizorPrefsType& v = qm::VizorPrefs;
    check(isFiniteValue(v.X) && isFiniteValue(v.CThreshold) && isFiniteValue(v.InherentC));

    // The settings store keeps the last file it read until that file is read again empty, and
    // then lets it go; the folder and the preferences return to where they were.
    if (QFile f(path); f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++run, Qt::UTC), QFileDevice::FileModificationTime);
        f.close();
        (void)qm::openSettings()->value(QStringLiteral("App/Path"));
    }
    qm::SetSettingsFolder(QString());
    start.restore();
    return 0;
}
