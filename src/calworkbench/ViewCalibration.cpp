/*
 * Shows a window's calibration and reprocesses the window's data when the viewing changed it.
 * Harrier calibrations skip the viewer and have their file opened through the shell. For the
 * others, a copy taken beforehand is compared with the window's own calibration, which the viewer
 * was given to work on.
 */
#include "calworkbench/ViewCalibration.h"

#include "calibration/CalibrationData.h"
#include "calworkbench/CalEditorFields.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ShellServices.h"
#include "link/WindowRecord.h"
#include "windows/DataWindowController.h"
#include "windows/RawFileLoader.h"

namespace qm {

ViewCalOutcome ViewCalItemCommand(DataWindowController& window, const CalibrationViewer& viewer,
                                  const WindowReprocessor& reprocess)
{
    CalibrationDataClass& cal = window.calibration();
    if (IsHarrier(cal.DeviceType)) {
        // The source file is preferred to the saved one; a path whose file no longer exists counts
        // as none.
        QString file;
        if (!cal.SourceFile().isEmpty() && FileExists(cal.SourceFile()))
            file = cal.SourceFile();
        else if (!cal.SavedFile().isEmpty() && FileExists(cal.SavedFile()))
            file = cal.SavedFile();
        if (file.isEmpty()) {
            AskUser(kCannotFindCalFile, QStringLiteral("OK"), QString(), QString(), 1, window.FormIndex);
            return ViewCalOutcome::FileMissing;
        }
        OpenWithShell(file, window.FormIndex);
        return ViewCalOutcome::OpenedFile;
    }

    // An exact copy: Copy passes gains on to linked channels and so is not one.
    const CalibrationDataClass before = cal;
    DialogResult = -1;
    // Without a viewer the result is -1, which ends the command as Closed.
    const int result = viewer ? viewer(cal, window.FormIndex) : -1;
    if (result != 1)
        return ViewCalOutcome::Closed;
    // Both comparisons must find nothing; a difference in either one leads to reprocessing.
    if (before.Compare(cal, CalCategory::All) == 0 && EditorOnlyDifferences(before, cal) == 0)
        return ViewCalOutcome::Unchanged;
    if (reprocess)
        reprocess(window);
    return ViewCalOutcome::Reprocessed;
}

void ReloadRawFile(DataWindowController& window)
{
    WindowRecord& rec = window.record();
    // Only a loaded raw file: a recording under way is being written, not read.
    if (rec.LogFiles[1].FileName.isEmpty() && !rec.LogFiles[0].FileName.isEmpty() && rec.LogFiles[0].FileNumber == 0
        && rec.LogFiles[1].FileNumber == 0)
        RawFileLoader(window).load(rec.LogFiles[0].FileName, true);
}

// Returns a reference, so assigning to the result replaces the reprocessor for the whole process.
WindowReprocessor& windowReprocessor()
{
    static WindowReprocessor reprocessor = ReloadRawFile;
    return reprocessor;
}

} // namespace qm
