#pragma once
// Choosing a data file for a data window: the open dialog, then a look into the file's header,
// and for a raw file the checks that the window's calibration (or one chosen here instead)
// belongs to the same kind of instrument and to the same unit. The file is not loaded here.
#include "foundation/FileDialogs.h"
#include "foundation/InstrumentTypes.h"

#include <QString>

namespace qm {

// What the operator chose, and what the file's header says.
struct DataFileSelection {
    bool accepted = false;     // the caller may go on and open dataFile
    QString dataFile;          // the file chosen (empty when the dialog was cancelled)
    QString fileType;          // "raw", "rmu" or "dat" as the file's header or lines say
    InstrumentType fileDeviceType = TypeUnknown;
    QString fileSerial;        // "unknown" when the file names none
    // A calibration file chosen here for the data ("Select Cal"): the caller loads it into the
    // window (or the new window) before loading the data. Empty when the window's calibration
    // is to be used.
    QString calFile;
    bool newCalibration() const { return !calFile.isEmpty(); }
};

// The window's "Open..." choice of a data file, in LastDataFolder (which then becomes the chosen
// file's folder). A processed file is accepted as it is. A raw or workbench file is checked
// against the slot's calibration: when the instrument types do not match, a connected window
// (with mayChangeCalibration) or a window whose calibration may not change refuses with a
// message; otherwise the operator is offered "Select Cal" until the types match. When the
// serial numbers do not match the operator chooses "Select Cal", "Use Current" or "Cancel". A
// file with no recognisable data is refused with a message. Nothing of the window changes.
// `dialogKind` is the open dialog's kind of file (OpenFileKind), which decides what it lists.
DataFileSelection SelectDataFile(int slot, bool mayChangeCalibration, int dialogKind = OpenDataFile);

} // namespace qm
