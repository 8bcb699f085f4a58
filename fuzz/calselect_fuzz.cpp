// Fuzz target for a calibration file as it is chosen: the batch dialog's look at its type and
// serial before loading it (GetCalFileDeviceType), then the load into a calibration and the
// calibration editor's reading of it (its boxes, its "File" tab, storing the boxes back).
// Whatever the file holds, nothing may crash, the type must be one of the codes, the "File" tab
// must show no more than the file, a file that did not load must leave the calibration as it
// was, and storing untouched boxes must change nothing.
#include "FuzzInput.h"
#include "QuietInteraction.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "calworkbench/editor/CalEditorSession.h"

#include <QDateTime>

#include <cstdint>
#include <cstdlib>

using qm::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        qm::InstallCalibrationFileAccess();
        return true;
    }();
    (void)installed;
    qm::fuzzing::InputInteraction ui;
    if (size > 256 * 1024)
        return 0;
    const QString path = qm::fuzzing::scratchFile(QStringLiteral("unit.cal"), data, size);
    if (path.isEmpty())
        return 0;

    QString serial;
    const qm::InstrumentType type = qm::GetCalFileDeviceType(path, serial);
    check(type >= 0 && type <= 8);
    check(ui.errors().isEmpty());

    qm::CalibrationDataClass cal;
    // Every calibration starts alike, so its file is written once for the run.
    static const QByteArray before = qm::CalibrationFileBytes(cal);
    if (!cal.setSourceFile(path)) {
        check(qm::CalibrationFileBytes(cal) == before);
        return 0;
    }
    qm::CalEditorSession session([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
    session.setSource(&cal);
    session.load();
    (void)session.sourceCaption();
    (void)session.fileLabel();
    (void)session.pathLabel();
    (void)session.calTimeLabel();
    check(session.sourceFileText().size() <= static_cast<qsizetype>(size));
    const QByteArray loaded = qm::CalibrationFileBytes(cal);
    check(session.saveDataFromCalForm());
    check(session.localChanged() == 0);
    check(session.saveChangesToSourceCal());
    check(qm::CalibrationFileBytes(cal) == loaded);
    session.unload();
    return 0;
}
