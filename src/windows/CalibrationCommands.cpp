/*
 * Tells where a window's calibration comes from and runs the command that replaces it. In the
 * window record, LogFiles[1] is the processed .dat file and LogFiles[0] the raw one; a loaded
 * processed file takes precedence throughout, because it carries its own calibration. The command
 * puts its questions first, then loads the chosen file and rereads the raw data. Its outcome goes
 * out twice, as the return value and in the shared DialogResult.
 */
#include "windows/CalibrationCommands.h"

#include "calibration/CalibrationData.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/FileDialogs.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "link/Ports.h"
#include "link/WindowRecord.h"
#include "windows/RawFileLoader.h"

namespace qm {

const QString kNoCalibrationData = QStringLiteral("No Calibration Data Available");

// Files win over the connection: 1 for a processed file, 0 for a raw one, 2 for an instrument
// without either, 3 for nothing. A connected window with a raw file loaded therefore gives 0.
int CalSourceKind(const WindowRecord& rec)
{
    if (!rec.LogFiles[1].FileName.isEmpty())
        return 1;
    if (!rec.LogFiles[0].FileName.isEmpty())
        return 0;
    return rec.Connected ? 2 : 3;
}

QString CalSourceName(const WindowRecord& rec)
{
    if (!rec.LogFiles[1].FileName.isEmpty())
        return rec.LogFiles[1].FileName;
    if (!rec.LogFiles[0].FileName.isEmpty())
        return rec.LogFiles[0].FileName;
    // An untitled processed file has no name to show yet, so it goes by the serial number, as a
    // connected instrument does.
    if (rec.LogFiles[1].Untitled || rec.Connected)
        return rec.SerialNumber;
    return QString();
}

QString CalSourceDescription(WindowRecord& rec)
{
    if (!rec.LogFiles[1].FileName.isEmpty())
        return QStringLiteral("as stored in .dat file");
    const QString source = rec.calibration().SourceFile();
    if (!source.isEmpty())
        return source;
    return rec.Connected ? QStringLiteral("from instrument") : QString();
}

// These codes are not those of CalSourceKind(): a connected instrument is 4 here and 2 there,
// while 2 here means that the calibration names its source file. The tests run in the same order
// as in CalSourceDescription(), so code and description agree.
int CalSourceCode(WindowRecord& rec)
{
    if (!rec.LogFiles[1].FileName.isEmpty())
        return 1;
    if (!rec.calibration().SourceFile().isEmpty())
        return 2;
    return rec.Connected ? 4 : 0;
}

namespace {

// A question with one answer besides "Cancel"; true for that answer.
bool confirmed(const QString& message, const QString& answer, int slot)
{
    return AskUser(message, answer, QString(), QStringLiteral("Cancel"), 1, slot) == 1;
}

// Returns false so that a caller can record the cancel and leave in one statement.
bool cancelled()
{
    DialogResult = -1;
    return false;
}

} // namespace

// Each refusal leaves through cancelled() before the window's current calibration file is changed.
// Files closed or a port disconnected along the way stay so, even when a later question is
// cancelled.
bool SelectCalCommand(CalCommandWindow& window)
{
    WindowRecord& rec = window.record();
    const int slot = window.slot();
    // Taken before any file is closed, so it serves only the branch below that closes nothing.
    // After the file is picked the record is read again, since closing may have changed it.
    const bool datLoaded = !rec.LogFiles[1].FileName.isEmpty();
    if (rec.DataCollected && (rec.LogFiles[0].FileNumber != 0 || rec.LogFiles[1].FileNumber != 0)) {
        if (!confirmed(QStringLiteral("Some data have already been collected using the current calibration file.  ")
                           + QStringLiteral("Before changing calibration files you must close the current data file."),
                       QStringLiteral("Close File"), slot))
            return cancelled();
        // A recording the operator kept open would go on under the new calibration, and one
        // processed file would hold values of two calibrations.
        if (window.closeLogFiles(false) == -1)
            return cancelled();
    } else if (datLoaded) {
        if (!confirmed(QStringLiteral("The currently displayed file is already calibrated.  ")
                           + QStringLiteral("You can select a new calibration file but it will not be applied to this file.  "),
                       QStringLiteral("Select"), slot))
            return cancelled();
    }
    // Unsaved calibration edits are settled before a new file is picked, while the calibration
    // they belong to is still the window's.
    if (PromptSaveCalChanges(window) == -1)
        return cancelled();

    QString path;
    if (!SelectCalFile(path))
        return cancelled();
    // Remembered as soon as a file is picked, so the folder is kept even if the file is missing or
    // a later question is cancelled.
    LastCalFolder = GetFolder(path);
    if (!FileExists(path)) {
        ShowError(QStringLiteral("Could not find '") + path + QLatin1Char('\''));
        return cancelled();
    }

    // A processed file keeps its own values: the calibration is only taken for later use.
    if (!rec.LogFiles[1].FileName.isEmpty()) {
        // This path returns before the type and serial number questions, as the new calibration is
        // not applied to the data shown.
        window.setCurrentCalFile(path);
        if (!LoadCalFileForWindow(path, window, false))
            return false;
        window.calibration().UpdateSigmas();
        DialogResult = 1;
        return true;
    }

    QString calSerial;
    const InstrumentType calType = GetCalFileDeviceType(path, calSerial);
    const auto instType = static_cast<InstrumentType>(rec.InstType);
    if (rec.Connected) {
        // A different instrument type means disconnecting, while a different serial number of the
        // same type only needs a confirmation. The serial numbers are not compared when the types
        // differ.
        if (instType != calType) {
            if (!confirmed(QStringLiteral("The selected calibration type is '") + InstTypeName(calType)
                               + QStringLiteral("', but a ") + InstTypeName(instType) + QStringLiteral(" is connected.")
                               + QStringLiteral("  Do you wish to disconnect from the ") + InstTypeName(instType)
                               + QStringLiteral("?"),
                           QStringLiteral("Disconnect"), slot))
                return cancelled();
            ClosePort(slot);
        } else if (!SerialNumbersMatch(calSerial, rec.SerialNumber)) {
            if (!confirmed(QStringLiteral("The serial number of the file (") + calSerial
                               + QStringLiteral(") does not match that of the connected instrument (")
                               + rec.SerialNumber + QStringLiteral(").  Use it anyway?"),
                           QStringLiteral("Yes"), slot))
                return cancelled();
        }
    } else {
        const bool rawLoaded = !rec.LogFiles[0].FileName.isEmpty();
        const InstrumentType fileType = rec.FileInfo.DeviceType;
        const QString fileSerial = rec.FileInfo.Serial;
        // Without a raw file there is nothing to conflict with, so neither question is asked and
        // the calibration is taken as it is.
        if (DeviceTypesMatch(fileType, calType) || !rawLoaded) {
            if (rawLoaded && !SerialNumbersMatch(calSerial, fileSerial)) {
                if (!confirmed(QStringLiteral("The serial number of the calibration you selected (") + calSerial
                                   + QStringLiteral(") does not match that of the loaded data file (") + fileSerial
                                   + QStringLiteral(").  Use it anyway?"),
                               QStringLiteral("Yes"), slot))
                    return cancelled();
            }
        } else {
            if (!confirmed(QStringLiteral("You selected a ") + InstTypeName(calType)
                               + QStringLiteral(" calibration file, but the open data file contains ")
                               + InstTypeName(fileType) + QStringLiteral(" data.  ")
                               + QStringLiteral("Do you wish to close the data file ?"),
                           QStringLiteral("Close File"), slot))
                return cancelled();
            if (window.closeLogFiles(false) == -1)
                return cancelled();
        }
    }
    // Reached once every question is answered, so a cancel leaves the previous calibration file
    // current.
    window.setCurrentCalFile(path);

    if (!LoadCalFileForWindow(path, window, true))
        return false;
    window.enableCalibrationItems();
    // The raw file is read again after the calibration is loaded, so that its data are worked out
    // with the new one; in the other order they would still reflect the old.
    if (!rec.LogFiles[0].FileName.isEmpty())
        RawFileLoader(window).load(rec.LogFiles[0].FileName, true);
    DialogResult = 1;
    return true;
}

} // namespace qm
