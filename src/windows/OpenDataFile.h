#pragma once
// Opening a data file into a data window by its kind, and the search for a file the program
// needs that is not where it is expected.
#include "windows/RawFileLoader.h"

#include <QString>

#include <functional>

namespace qm {

class DataFileWindow;

// The processed-file loader: loads path into the window (prepared and cleared) and says whether
// it showed the file. Supplied by the caller, so that this file does not depend on it.
using DatLoadHook = std::function<bool(DataFileWindow& window, const QString& path, bool reloadGroup)>;

enum class OpenedKind { Nothing, Raw, Rmu, Dat };

struct OpenFileResult {
    OpenedKind kind = OpenedKind::Nothing;
    bool shown = false;    // the file is in the window
    RawLoadResult raw;     // for a raw or workbench file
    QString message;       // the message shown when the file was not shown
};

// Opens path into the window. The kind comes from the file ("raw", "rmu" or the header's
// "FileType"), unless forceType names one ("rmu" for the calibration workbench's recordings);
// the comparison is exact. A raw file is checked before the window changes: a file the window
// cannot show is refused with one message and the window keeps what it showed. Then the window
// is shaped for its instrument, the chart cleared ("rmu": normalised signal against distance)
// and the file loaded; the file commands are offered once a file is shown. The caption is set
// in every case.
OpenFileResult OpenFileByType(DataFileWindow& window, const QString& path, const QString& forceType = QString(),
                              const DatLoadHook& loadDat = {});

// Looks for folder + fileName: 1 when it is there. Otherwise asks whether to help find it; any
// answer but "Yes" is returned (-1 for "No"). "Yes" lets the operator pick the file: a cancel
// returns -1; else the chosen file's folder becomes folder and the search starts again.
int FindMissingFile(QString& folder, const QString& fileName);

} // namespace qm
