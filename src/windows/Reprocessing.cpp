/*
 * Brings open windows into line with changed parameters, one slot at a time. ReprocessEveryWindow
 * lets the caller update each calibration, then passes the slot to RecalculateOpenWindows, which
 * chooses a reload, a message or nothing from the slot's LogFiles. SigmaSwitchStepFor reads the
 * same file names but only names the step; its caller carries it out.
 */
#include "windows/Reprocessing.h"

#include "calibration/PureWater.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "link/WindowLink.h"

namespace qm {

ReprocessingWindows::~ReprocessingWindows() = default;

QString RecordingNotRecalculatedMessage(const QString& caption)
{
    return QStringLiteral("Data in '") + caption + QStringLiteral("' are being saved to a file.  ")
           + QStringLiteral("Data that have already been saved to the file cannot be recalculated until ")
           + QStringLiteral("the file is closed and reopened for reading.");
}

QString CalibratedFileNotRecalculatedMessage(const QString& caption)
{
    return QStringLiteral("Data in '") + caption + QStringLiteral("' will not be recalculated because ")
           + QStringLiteral("they were read from a calibrated file.  ");
}

void RecalculateOpenWindows(int slot, ReprocessingWindows& windows)
{
    if (slot < 0 || slot >= kWindowSlots || !windows.inUse(slot))
        return;
    const WindowRecord& rec = WindowRecords(slot);
    // Tested before the file name, so a window that is recording gets the message and is not
    // reloaded, even if its name is set.
    if (rec.LogFiles[0].FileNumber != 0) {
        ShowError(RecordingNotRecalculatedMessage(windows.caption(slot)));
        return;
    }
    if (!rec.LogFiles[0].FileName.isEmpty()) {
        // A copy, because rec only refers to the slot's record and the reload could change the
        // name there.
        const QString path = rec.LogFiles[0].FileName;
        windows.reloadRawFile(slot, path);
        return;
    }
    if (!rec.LogFiles[1].FileName.isEmpty())
        ShowError(CalibratedFileNotRecalculatedMessage(windows.caption(slot)));
}

void ReprocessEveryWindow(ReprocessingWindows& windows, const std::function<void(CalibrationDataClass&)>& updateCal)
{
    SpectrumFaultCollector faults;
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        if (!windows.inUse(slot))
            continue;
        // Has to come before the reload, which calibrates the file's lines with the window's
        // calibration.
        if (updateCal)
            updateCal(WindowRecords(slot).calibration());
        RecalculateOpenWindows(slot, windows);
    }
    if (!faults.empty()) {
        const QString message = faults.message();
        ShowError(message);
    }
}

SigmaSwitchStep SigmaSwitchStepFor(int32_t instType, const WindowRecord& rec)
{
    // Tested before the file names, so these windows swap series even with a raw file loaded.
    if (IsRaptor(instType))
        return SigmaSwitchStep::SwapSeries;
    if (!rec.LogFiles[0].FileName.isEmpty())
        return SigmaSwitchStep::ReloadRaw;
    if (!rec.LogFiles[1].FileName.isEmpty())
        return SigmaSwitchStep::ReloadDat;
    return SigmaSwitchStep::Nothing;
}

ProcessingStore& processingStore()
{
    static ProcessingStore store;
    return store;
}

} // namespace qm
