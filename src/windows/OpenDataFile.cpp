/*
 * Settles interrupted saves in the file's folder, probes the file for its type, and then takes one
 * of three paths: raw and workbench recordings through RawFileLoader, processed files through the
 * caller's hook, and anything else to an error message. The paths fill one OpenFileResult, whose
 * shown flag decides whether the file commands are enabled. The order matters on the raw path,
 * where the check must pass before the chart is cleared. A separate loop asks the operator for the
 * folder of a file that was not found.
 */
#include "windows/OpenDataFile.h"

#include "datafiles/DataFileSniffer.h"
#include "datafiles/SaveJournal.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "link/WindowRecord.h"
#include "plotting/ChartProcedures.h"
#include "windows/DataFileWindow.h"

#include <QFileInfo>

namespace qm {

OpenFileResult OpenFileByType(DataFileWindow& window, const QString& path, const QString& forceType,
                              const DatLoadHook& loadDat)
{
    OpenFileResult result;
    // A save cut short in the file's folder is settled before the file is read: the folder may
    // be back under another path or on another device than the one the start looked at.
    SettleSavesIn(QFileInfo(path).absolutePath());
    QString fileType;
    QString serial;
    const InstrumentType probed = ProbeDataFileType(path, fileType, serial);
    // Only the type text is overridden; probed keeps what the file itself gave, and the dat path
    // uses it as the instrument type.
    if (!forceType.isEmpty())
        fileType = forceType;

    if (fileType == QLatin1String("raw") || fileType == QLatin1String("rmu")) {
        const bool rmu = fileType == QLatin1String("rmu");
        result.kind = rmu ? OpenedKind::Rmu : OpenedKind::Raw;
        RawFileLoader loader(window);
        // The check reads on until one record decodes and calibrates, so a refusal here leaves the
        // chart and the window's record as they were.
        const QString fault = loader.check(path);
        if (!fault.isEmpty()) {
            result.message = QStringLiteral("Error opening ") + path + QStringLiteral(": ") + fault + QLatin1Char('.');
            result.raw.status = RawLoadStatus::Refused;
            result.raw.message = result.message;
            ShowError(result.message);
        } else {
            window.configureGraphWindow();
            ClearChart(window.chart());
            if (rmu)
                SetPlotAxes(window.chart(), PlotNormalizedSignal, PlotNothing, PlotDistance);
            // The loader reports its own failures through ShowError, so the message is only copied
            // here; showing it again would give the operator two dialogs.
            result.raw = loader.load(path, false);
            result.shown = result.raw.shown();
            result.message = result.raw.message;
        }
    } else if (fileType == QLatin1String("dat")) {
        result.kind = OpenedKind::Dat;
        if (loadDat) {
            WindowRecord& rec = window.record();
            const int32_t savedType = rec.InstType;
            // The instrument type has to be in the record before configureGraphWindow shapes the
            // window.
            rec.InstType = probed;
            window.configureGraphWindow();
            ClearChart(window.chart());
            result.shown = loadDat(window, path, false);
            // The old type comes back only if the load failed and the record names no file; once a
            // file name is set, the new type stays.
            if (!result.shown && rec.LogFiles[0].FileName.isEmpty())
                rec.InstType = savedType;
        }
    } else {
        result.message = QStringLiteral("Error opening ") + path + QStringLiteral(": ")
                         + (FolderExists(path) ? QStringLiteral("it is a folder, not a file")
                            : !FileExists(path) ? QStringLiteral("the file does not exist")
                                                : QStringLiteral("it holds no data that can be shown"))
                         + QLatin1Char('.');
        ShowError(result.message);
    }
    if (result.shown)
        window.enableFileCommands();
    window.setWindowCaption();
    return result;
}

int FindMissingFile(QString& folder, const QString& fileName)
{
    for (;;) {
        if (FileExists(folder + fileName))
            return 1;
        const int answer = AskUser(QStringLiteral("The file ") + fileName
                                       + QStringLiteral(" could not be found in the specified path.  Would you like to help find it?"),
                                   QStringLiteral("Yes"), QString(), QStringLiteral("No"));
        if (answer != 1)
            return answer;
        QString chosen;
        if (!interaction().openFileName(QStringLiteral("Select File"), folder + fileName,
                                        QStringLiteral("All Files (*)"), chosen)
            || chosen.isEmpty())
            return -1;
        folder = GetFolder(chosen);
    }
}

} // namespace qm
