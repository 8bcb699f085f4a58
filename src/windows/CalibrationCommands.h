#pragma once
// The data window's calibration commands: choosing the calibration file a window uses (checked
// against the connected instrument or the loaded data file), saving it, and where the
// calibration in use comes from (the calibration-source box).
#include "calibration/WindowCalFiles.h"
#include "windows/DataFileWindow.h"

#include <QString>

namespace qm {

struct WindowRecord;

// What the calibration commands need of their data window: its calibration (CalFileWindow),
// its record and the raw file it shows, read again when the calibration changes
// (DataFileWindow), ending its recording, and the calibration file it now uses. The data
// window's controller implements it.
class CalCommandWindow : public CalFileWindow, public DataFileWindow {
public:
    int slot() const override = 0;
    // Stops the window's recording; with quiet false it first asks about unsaved data. -1 when
    // the operator cancelled (nothing closed).
    virtual int closeLogFiles(bool quiet) = 0;
    // The calibration file the window's calibration is taken from from now on.
    virtual void setCurrentCalFile(const QString& path) = 0;
};

// What a window shows: 0 a loaded raw file, 1 a loaded processed file, 2 nothing loaded with an
// instrument connected, 3 nothing at all.
int CalSourceKind(const WindowRecord& rec);
// The loaded file (processed, else raw), else the serial number of a connected instrument or of
// a recording not yet named; else empty.
QString CalSourceName(const WindowRecord& rec);
// "as stored in .dat file", the calibration file's path, "from instrument" or empty.
QString CalSourceDescription(WindowRecord& rec);
// 1 the values stored in a loaded processed file, 2 a calibration file, 4 read from the
// connected instrument, 0 none.
int CalSourceCode(WindowRecord& rec);

// "Select Calibration File...": the operator chooses a calibration file for the window, with the
// questions about a recording, a loaded processed file, unsaved calibration changes, and the
// file's instrument type and serial number against the connected instrument or the loaded raw
// file. A raw file on show is read again with the new calibration; a processed file never is.
// True when a calibration was chosen and loaded; false when the operator cancelled at any step
// (DialogResult -1) or the file could not be loaded. Nothing about the window's calibration
// changes unless it is true.
bool SelectCalCommand(CalCommandWindow& window);

// The message "Save Calibration File..." gives when the window has no calibration.
extern const QString kNoCalibrationData;

} // namespace qm
