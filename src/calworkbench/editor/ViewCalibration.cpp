/*
 * Carries out the command to view a data window's calibration. Harrier types have their
 * calibration file opened through the shell; other types go to the viewer callback, which is
 * handed the window's own calibration. When the viewer answers 1, that calibration is compared
 * with a copy taken beforehand, and a difference leads to the reprocess callback.
 */
#include "calworkbench/editor/ViewCalibration.h"

#include "calibration/CalibrationData.h"
#include "calworkbench/editor/CalEditorFields.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ShellServices.h"
#include "link/WindowRecord.h"
#include "windows/DataWindowController.h"
#include "windows/Reprocessing.h"

namespace qm {

ViewCalOutcome ViewCalItemCommand(DataWindowController& window, const CalibrationViewer& viewer,
                                  const WindowReprocessor& reprocess)
{
    CalibrationDataClass& cal = window.calibration();
    if (IsHarrier(cal.DeviceType)) {
        // A recorded path counts only if its file still exists, so a source file since moved falls
        // back to the saved one.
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
    // With no viewer set, the result is -1 and the command ends as Closed.
    const int result = viewer ? viewer(cal, window.FormIndex) : -1;
    if (result != 1)
        return ViewCalOutcome::Closed;
    // Both checks are needed: if only Mu was edited, Compare gives 0 and EditorOnlyDifferences
    // alone reports it.
    if (before.Compare(cal, CalCategory::All) == 0 && EditorOnlyDifferences(before, cal) == 0)
        return ViewCalOutcome::Unchanged;
    if (reprocess)
        reprocess(window);
    return ViewCalOutcome::Reprocessed;
}

namespace {

// The one data window an editor belongs to, as reprocessing sees it.
class EditorsWindow final : public ReprocessingWindows {
public:
    explicit EditorsWindow(DataWindowController& window) : window_(window) {}
    // Other slots read as unused, which is why caption and reloadRawFile can ignore their slot
    // argument.
    bool inUse(int slot) const override { return slot == window_.FormIndex; }
    QString caption(int) const override { return window_.Caption; }
    void reloadRawFile(int, const QString&) override { window_.reloadRawFile(); }

private:
    DataWindowController& window_;
};

} // namespace

// Returns a reference to the one static callback, so assigning through it replaces the reprocessor
// for later callers.
WindowReprocessor& windowReprocessor()
{
    static WindowReprocessor reprocessor = [](DataWindowController& window) {
        EditorsWindow one(window);
        RecalculateOpenWindows(window.FormIndex, one);
    };
    return reprocessor;
}

} // namespace qm
