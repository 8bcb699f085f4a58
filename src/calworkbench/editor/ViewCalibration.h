#pragma once
// "View Calibration File..." of a data window: the window's own calibration in the editor, and
// the window's data worked out again when the operator committed a change. A Harrier-2's
// calibration is a document of its own and opens with the desktop's program for it instead.
#include <QString>

#include <functional>

namespace qm {

class CalibrationDataClass;
class DataWindowController;

// Shows the editor on the calibration for the data window of the slot and waits for it to
// close: 1 after "OK", -1 after "Close" or the close box.
using CalibrationViewer = std::function<int(CalibrationDataClass& cal, int slot)>;
// Works a window's data out again after its calibration changed.
using WindowReprocessor = std::function<void(DataWindowController& window)>;

// The message when a Harrier-2's calibration file is nowhere to be found.
inline const QString kCannotFindCalFile = QStringLiteral("Cannot find calibration file.");

enum class ViewCalOutcome {
    OpenedFile,   // a Harrier-2's file went to the desktop's opener
    FileMissing,  // a Harrier-2's file does not exist; the operator was told
    Closed,       // the editor closed without "OK"
    Unchanged,    // "OK" without a change
    Reprocessed,  // "OK" with a change: the window's data were worked out again
};

// The command: a Harrier-2's calibration file (its source file, else the file it was last saved
// to) opens with the desktop; any other calibration is shown in the viewer, and when it closes
// with "OK" having changed the calibration, the window is reprocessed.
ViewCalOutcome ViewCalItemCommand(DataWindowController& window, const CalibrationViewer& viewer,
                                  const WindowReprocessor& reprocess);

// The reprocessing after a committed change: the window's own (a raw file is read again, a
// recording or a processed file says why its data stay); tests may replace it.
WindowReprocessor& windowReprocessor();

} // namespace qm
