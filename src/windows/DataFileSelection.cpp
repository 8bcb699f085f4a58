/*
 * Runs the open dialog, probes the chosen file and, for raw and rmu files, keeps asking until a
 * calibration fits or the operator gives up. The type check sits inside the serial check's loop,
 * so a newly picked calibration has to pass both. Both checks work on local copies of the
 * calibration's type and serial, which a pick replaces, so the window's own calibration is only
 * read. The result travels in the returned selection, whose accepted flag stays false on every
 * early exit but the one for dat files.
 */
#include "windows/DataFileSelection.h"

#include "calibration/CalibrationData.h"
#include "calibration/WindowCalFiles.h"
#include "datafiles/DataFileSniffer.h"
#include "foundation/CommonSettings.h"
#include "foundation/FileDialogs.h"
#include "foundation/Interaction.h"
#include "link/WindowLink.h"

namespace qm {

namespace {

// "Select Cal": the calibration's type and serial go in place of the window's for the checks.
bool chooseCalibration(DataFileSelection& s, InstrumentType& calType, QString& calSerial)
{
    QString chosen;
    // A cancelled pick returns before anything is written, so an earlier pick in s.calFile, with
    // its type and serial, stays as it was.
    if (!SelectCalFile(chosen))
        return false;
    s.calFile = chosen;
    calType = GetCalFileDeviceType(chosen, calSerial);
    return true;
}

} // namespace

DataFileSelection SelectDataFile(int slot, bool mayChangeCalibration, int dialogKind)
{
    DataFileSelection s;
    QString chosen;
    if (!OpenFileDialog(LastDataFolder, QStringLiteral("Select Data File"), dialogKind, chosen))
        return s;
    // Set ahead of the checks, so a refused selection still carries a path: callers must test
    // accepted, not whether dataFile is empty.
    s.dataFile = chosen;
    s.fileDeviceType = ProbeDataFileType(chosen, s.fileType, s.fileSerial);

    if (s.fileType == QLatin1String("dat")) {
        s.accepted = true;
        return s;
    }
    if (s.fileType != QLatin1String("raw") && s.fileType != QLatin1String("rmu")) {
        ShowError(QStringLiteral("The selected file contains no recognizable data, or could not be opened."));
        return s;
    }

    WindowRecord& rec = WindowRecords(slot);
    CalibrationDataClass& cal = rec.calibration();
    InstrumentType calType = cal.DeviceType;
    QString calSerial = cal.SerialNum;
    const QString fileTypeName = InstTypeName(s.fileDeviceType);
    // A calibration chosen for another unit's serial is checked for its type again: a file
    // opened with the wrong kind of calibration would be plotted as wrong values.
    for (;;) {
        // An unknown calibration type counts as a mismatch whatever DeviceTypesMatch answers for
        // it.
        while (!(DeviceTypesMatch(s.fileDeviceType, calType) && calType != TypeUnknown)) {
            const QString calTypeName = InstTypeName(calType);
            if (mayChangeCalibration && rec.Connected != 0) {
                ShowError(QStringLiteral("The file you selected contains raw ") + fileTypeName + QStringLiteral(" data, ")
                          + QStringLiteral("and requires a calibration file that cannot be loaded while the ")
                          + calTypeName + QStringLiteral(" is connected. ") + QStringLiteral("Either disconnect the ")
                          + calTypeName + QStringLiteral(" or open a new window."));
                return s;
            }
            if (!mayChangeCalibration) {
                ShowError(QStringLiteral("The file you selected contains ") + fileTypeName + QStringLiteral(" data, ")
                          + QStringLiteral("but the current calibration requires ") + calTypeName
                          + QStringLiteral(" data."));
                return s;
            }
            if (AskUser(QStringLiteral("The data file you selected contains raw ") + fileTypeName
                            + QStringLiteral(" data, ") + QStringLiteral("but the calibration file type is ")
                            + calTypeName + QStringLiteral(".  Would you like to select a matching calibration?"),
                        QStringLiteral("Select Cal"), QStringLiteral("Cancel"), QString(), 1, slot)
                != 1)
                return s;
            if (!chooseCalibration(s, calType, calSerial))
                return s;
        }
        // Reached only with matching types. If the serials differ and the operator picks a
        // calibration of another type, the next pass asks about the type before it compares
        // serials again.
        if (SerialNumbersMatch(calSerial, s.fileSerial))
            break;
        const int answer = AskUser(QStringLiteral("The serial number of the data file (") + s.fileSerial
                                       + QStringLiteral(") and the current ") + QStringLiteral("calibration file (")
                                       + calSerial
                                       + QStringLiteral(") do not match.  Would you like to select a different calibration?"),
                                   QStringLiteral("Select Cal"), QStringLiteral("Use Current"), QStringLiteral("Cancel"), 1,
                                   slot);
        // Answer 1 is "Select Cal", 0 keeps the calibration last checked, which may be one picked
        // earlier in this call and still named in s.calFile; any other answer cancels.
        if (answer == 0)
            break; // "Use Current"
        if (answer != 1 || !chooseCalibration(s, calType, calSerial))
            return s;
    }
    s.accepted = true;
    return s;
}

} // namespace qm
