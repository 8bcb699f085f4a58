#pragma once
// A window slot as the workbench's procedure and tab tests use it: opened with the scripted
// operator, the calibration files and a fresh line and record, every wait on the test's clock;
// closed with its line, calibration and connection gone and the real clock back.
#include "calibration/CalibrationFile.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QString>

namespace qm::test {

inline void OpenWorkbenchSlot(int slot, WaitClock& clock, ScriptedInteraction& ui)
{
    setWaitClock(&clock);
    ui.install();
    InstallCalibrationFileAccess();
    ResetLink(slot);
    ResetWindowRecord(WindowRecords(slot), RecordReset::WindowLoad, 0);
}

inline void CloseWorkbenchSlot(int slot)
{
    setWaitClock(nullptr);
    ResetLink(slot);
    WindowRecords(slot).Cal.reset();
    WindowRecords(slot).Connected = 0;
}

// The owner window's record as the gain-run tests find it: connected, with the calibration read
// from calPath. False when the file could not be read.
inline bool ConnectGainOwner(int slot, const QString& calPath)
{
    WindowRecord& rec = WindowRecords(slot);
    if (!rec.calibration().setSourceFile(calPath))
        return false;
    rec.InstType = rec.calibration().DeviceType;
    rec.CalLoaded = 1;
    rec.Connected = 1;
    return true;
}

} // namespace qm::test
