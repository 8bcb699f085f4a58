#pragma once
// The program's file dialogs: the save dialog that names a recording, a processed file, a
// calibration or a graph image (and says which of a .raw and a .dat the operator wants), and
// the open dialog for calibrations, data files and comma-separated files. Both go through the
// interaction interface and remember the folder used (LastDataFolder, LastCalFolder; the save
// folder LastSaveFolder once something was saved there).
#include <QString>
#include <QStringList>

namespace qm {

// What is being saved; it decides the filters offered and the extensions given.
enum SaveSourceType : int {
    SaveRawSource = 0,   // a loaded raw file: raw and processed, raw only, processed only
    SaveProcessed = 1,   // a loaded processed file: .dat only
    SaveLiveData = 2,    // a recording: raw and processed, raw only
    SaveCalibration = 4, // a calibration: .cal
    SaveGraphImage = 7,  // a chart picture: bitmap, SVG, PDF, three JPEG qualities
};

// What is being opened.
enum OpenFileKind : int {
    OpenCalibration = 4, // .cal, old .ini, anything
    OpenDataFile = 5,    // .raw or .dat, either, anything
    OpenCsvFile = 6,     // .csv, anything
    OpenMuRun = 8,       // a Mu run's recording (.rmu), anything
};

// One entry of a dialog's filter list: what the operator reads and the patterns it shows
// (separated by ";").
struct FileFilter {
    QString description;
    QString patterns;
};

// The filter lists; empty for a type or kind that has none.
QList<FileFilter> SaveFilters(int sourceType);
QList<FileFilter> OpenFilters(int kind);
// A filter in Qt's syntax: the description with its parenthesised pattern list written as Qt
// reads it ("Raw and Calibrated Data (*.raw, *.dat)" becomes "Raw and Calibrated Data (*.raw
// *.dat)").
QString QtFilterText(const FileFilter& filter);

// The answer of the save dialog.
struct SaveDialogChoice {
    QString file;        // the name confirmed; a calibration or image name carries its extension
    bool wantRaw = false; // a .raw file is to be written
    bool wantDat = false; // a .dat file is to be written
    QString rawFile;     // file with extension "raw" when wantRaw, else empty
    QString datFile;     // file with extension "dat" when wantDat, else empty
    int filterIndex = 1; // the filter chosen, from 1
};

// The "Save As" dialog for a source type. It opens on initialPath's file name, in its folder
// when that exists, else in LastSaveFolder (else the home folder). filterIndex preselects a
// filter (for an image, and for raw and live data when not 0; otherwise raw and live data
// preselect App/"SaveRawType" and App/"SaveLiveType", default 1, and save the choice back).
// The confirmed name's folder is not remembered here: the caller calls RememberSaveFolder once
// the file is written, so that a folder that refuses the save is never proposed again. With
// askReplace, when a file the name stands for exists the operator is asked whether to replace
// it, and "No" shows the dialog again; without it the caller asks. False when cancelled, and for an unknown source type
// (reported, no dialog shown).
bool SaveFileDialog(const QString& initialPath, int sourceType, SaveDialogChoice& choice, int filterIndex = 0,
                    bool askReplace = true);

// A file was saved: its folder becomes LastSaveFolder, the folder the save dialogs and the cast
// download propose next (and after the next start). A name without a folder changes nothing.
void RememberSaveFolder(const QString& savedFile);

// The replace question for the files a save would write (rawFile and datFile of the choice, or
// its file for a calibration or image); empty when none of them exists.
QString ReplaceQuestion(const SaveDialogChoice& choice, int sourceType);

// The open dialog of a kind, with the caller's title, opened on initialPath (a folder, or a
// folder and a file name); the first filter is preselected. The chosen file's folder becomes
// LastCalFolder for a calibration, LastDataFolder otherwise. False when cancelled.
bool OpenFileDialog(const QString& initialPath, const QString& title, int kind, QString& chosen);

// "Select Calibration File", opened in LastCalFolder. False when cancelled.
bool SelectCalFile(QString& chosen);

} // namespace qm
