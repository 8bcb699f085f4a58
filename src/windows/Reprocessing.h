#pragma once
// Bringing open data windows up to date after a processing parameter or a window's calibration
// changed: a window showing a raw file reads it again with the current values; a window that is
// recording, or that shows a processed file, says why its data stay as they are; a live window
// needs nothing (its next records use the new values). Also where the processing dialogs store
// their records, so that what OK accepted survives a program that is killed afterwards.
#include "calibration/ProcessingParams.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qm {

class CalibrationDataClass;
struct WindowRecord;

// What reprocessing needs of the data windows; the window manager's windows in the program
// (programWindows, windows/ProgramWindows.h), plain fakes in tests. The slot's files are read
// from its WindowRecord.
class ReprocessingWindows {
public:
    virtual ~ReprocessingWindows();
    virtual bool inUse(int slot) const = 0;
    virtual QString caption(int slot) const = 0;
    // Reads the slot's raw file again into the group on show (the loader's reload).
    virtual void reloadRawFile(int slot, const QString& path) = 0;
};

QString RecordingNotRecalculatedMessage(const QString& caption);
QString CalibratedFileNotRecalculatedMessage(const QString& caption);

// Reprocesses the one window in slot (0-5): nothing for a slot not in use; a recording window
// gets the "are being saved to a file" message; else a loaded raw file is reloaded; else a
// loaded processed file gets the "will not be recalculated" message; else nothing. The
// calibration editor calls it for its own window after an edit.
void RecalculateOpenWindows(int slot, ReprocessingWindows& windows);

// After a program-wide parameter changed: for each slot 0-5 in use, in order, updateCal (when
// given) on the slot's calibration, then RecalculateOpenWindows. A spectrum file that gives no
// value is named once, with all its wavelengths, after the loop.
void ReprocessEveryWindow(ReprocessingWindows& windows, const std::function<void(CalibrationDataClass&)>& updateCal);

// What the "No Sigma" / "Sigma Correct" switch does to the data a window shows: a combined
// instrument (Merlin, Osprey, Raptor) swaps its two bb series in place, whatever it shows; any
// other window reloads its raw file, else its processed file; live data and an empty window
// need nothing (the next records follow the choice).
enum class SigmaSwitchStep { Nothing, ReloadRaw, ReloadDat, SwapSeries };
SigmaSwitchStep SigmaSwitchStepFor(int32_t instType, const WindowRecord& rec);

// Where the processing dialogs write their records (installed by the program; by default
// nothing is written).
struct ProcessingStore {
    std::function<void(const SigmaParamsType&)> saveSigma; // section "Sigma"
    std::function<void(const BbPrefsType&)> saveBbPrefs;   // section "bbPrefs"
};
ProcessingStore& processingStore();

} // namespace qm
