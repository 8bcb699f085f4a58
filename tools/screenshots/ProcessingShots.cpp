// The processing-parameter dialogs: the sigma dialog on each of its tabs, its older form, and
// the backscattering dialog.
#include "Screenshots.h"

#include "calibration/ProcessingParams.h"
#include "foundation/PathUtils.h"
#include "windows/ProgramWindows.h"
#include "windows/Reprocessing.h"
#include "windows/gui/ProcessingParamsForms.h"

#include <QTabWidget>

namespace {

// Builds the processing dialogs from known parameters. The parameters are globals, so each shot
// sets them to defaults before it constructs its dialog; otherwise the picture could depend on
// what ran earlier. The sigma shots share one builder and differ only in the form's age and the
// instrument type.
QWidget* sigmaDialog(bool older, qm::InstrumentType type)
{
    qm::SigmaParams = qm::DefaultSigmaParams(qm::AddBackslash(qm::GetAppFolder()) + QStringLiteral("aStar.csv"));
    // Overrides whatever the defaults took for aStar, so the picture does not vary with the csv
    // file.
    qm::SigmaParams.aStar = {0.04, QString()};
    auto* d = new qm::SigmaParamsForm(older, type, qm::programWindows());
    d->setModal(false);
    return d;
}

qmshots::Register sigmaBrillon("sigma-params-brillon", [] { return sigmaDialog(false, qm::TypeBrillon6); });
qmshots::Register sigmaOsprey("sigma-params-osprey", [] { return sigmaDialog(false, qm::TypeOsprey); });
qmshots::Register sigmaMerlin("sigma-params-merlin", [] { return sigmaDialog(false, qm::TypeMerlin); });
qmshots::Register sigmaOlder("sigma-params-older", [] { return sigmaDialog(true, qm::TypeBrillon6); });

qmshots::Register bbParams("bb-params", [] {
    qm::BbPrefs = qm::DefaultBbPrefs();
    auto* d = new qm::BbParamsForm(qm::programWindows());
    d->setModal(false);
    return d;
});

} // namespace
