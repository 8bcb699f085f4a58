#pragma once
// Calibration files of a data window: looking into a file for its instrument type and serial
// number before it is loaded, loading a file into a window, saving a window's calibration
// under a chosen name, and asking whether changes are to be saved. File pickers and messages
// go through the interaction interface.
#include "foundation/InstrumentTypes.h"

#include <QString>

namespace qm {

class CalibrationDataClass;

// What these procedures need of a data window. The data window implements it; tests fake it.
class CalFileWindow {
public:
    virtual ~CalFileWindow();
    // The window's slot, 0-5.
    virtual int slot() const = 0;
    // The window's calibration, created on first use.
    virtual CalibrationDataClass& calibration() = 0;
    virtual void setInstType(InstrumentType type) = 0;
    virtual void setCalLoaded(bool loaded) = 0;
    // Sets the graph up for the window's source and instrument type.
    virtual void configureGraphWindow() = 0;
    // Enables the menu items that need a calibration: view, compare and save.
    virtual void enableCalibrationItems() = 0;
    // Shows the calibration's source in the calibration-source box.
    virtual void updateCalSourceBox() = 0;
    // The window's "Save Calibration File" command; true when the calibration was saved.
    virtual bool saveCalFileCommand() = 0;
};

// The type of a calibration file and its serial number, without loading it: 0-6 as the
// instrument types, 8 when a "DeviceType" value names no type, 7 when the file does not exist
// or cannot be opened (reported). A 128-byte image of a combined instrument gives its type and
// the serial built from its bytes; any other file is scanned as text and gives the first
// "Serial" with a known two-letter code, else the last "DeviceType", else 0 (so does a 128-byte
// image of unknown type, whose serial is then the one built from its bytes unless the scan
// finds a "Serial"). serial is "" when the file names none.
InstrumentType GetCalFileDeviceType(const QString& fileName, QString& serial);

// Loads a calibration file into the window. A missing file marks the window's instrument type
// unknown (7) and leaves its calibration alone. After a successful load the file becomes
// LastCalFile, the window takes the calibration's type when adoptType is set, and the
// calibration menu items are enabled. Returns whether the file was loaded; a file that could
// not be loaded has been reported and the window's calibration is as it was.
bool LoadCalFileForWindow(const QString& fileName, CalFileWindow& window, bool adoptType);

// Offers a Save As dialog for cal (in its source file's folder, or the last save folder) and
// saves it under the chosen name. Returns 1 when saved, -1 when the user cancelled, 0 when the
// file could not be written (the failure has been reported; cal's files are unchanged).
// window may be null when no data window owns the calibration.
int SaveCalibrationAs(CalFileWindow* window, CalibrationDataClass& cal);

// When the window's calibration has unsaved changes, asks whether to save them: 1 save (the
// window's save command is run), 0 don't save, -1 cancel. 0 without asking when nothing
// changed. A save that does not complete answers -1, so that nothing is closed or replaced
// with the changes unsaved.
int PromptSaveCalChanges(CalFileWindow& window);

// The question PromptSaveCalChanges asks.
extern const QString kSaveCalChangesQuestion;

}  // namespace qm
