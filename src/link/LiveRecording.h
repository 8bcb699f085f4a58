#pragma once
// A data window's recording: its raw file (every byte the instrument sends, as received) and
// its processed file (one line of calibrated values per record), written into temporary files
// from the start of a recording to its end, and copied to the operator's names by Save.
//
// The files are written to survive the program: each block of received bytes and each record
// line goes to the system with one write as it arrives, both files are synced to disk at least
// once a second while data come in and whenever the recording stops, the port is lost or the
// program ends. A folder that refuses the files, at the start or in the middle (full disk),
// stops the recording with one message naming the folder, and what was written is kept.
//
// The recording sits with the link, below the data windows and the instrument operations: the
// data window records what it receives live, and the cast download writes the same files.
// Its open files are kept on the window's link (WindowLink::recording).
#include "acquisition/SampleRecords.h"
#include "datafiles/RecordingFiles.h"
#include "foundation/InstrumentTypes.h"

#include <QByteArrayView>
#include <QString>

namespace qm {

// What recording needs of the data window on screen; the defaults do nothing, as for a window
// that shows nothing (tests, or a window not shown yet).
class RecordingWindow {
public:
    virtual ~RecordingWindow();
    // The controls that follow a recording: while one is open "Save As..." is enabled, "Save"
    // disabled, the close-file button shown and (for a backscattering sensor) the two sigma
    // buttons disabled; afterwards the reverse.
    virtual void showRecordingControls(bool recording, bool disableSigma);
    // A new recording lays the chart out again and restarts it (ConfigureGraphWindow,
    // ClearChart).
    virtual void restartChart();
    virtual void enableWindowControls(bool enabled);
    virtual void setWindowCaption();
    // A processed file that was shown has been closed: the chart and the Instrument menu follow
    // the window's instrument type again.
    virtual void loadedFileClosed();
    // The save dialog that names a recording or a save (sourceType as SaveFileDialog's: 0 a
    // loaded raw file, 1 a loaded processed file, 2 live data). False when the operator
    // cancelled; wantRaw and wantDat come in as offered and go out as chosen ("Raw Data Only"
    // clears wantDat, "Calibrated Data Only" wantRaw). It does not ask before replacing a file.
    virtual bool chooseRecordingName(const QString& proposed, int sourceType, QString& chosen, bool& wantRaw,
                                     bool& wantDat);
    // A message that must not hold up the serial-input tick; the window shows it once the tick
    // is over. The default leaves it to the event loop (at once when there is none).
    virtual void reportLater(const QString& message);
};

// ---- Starting and ending a recording -------------------------------------------------------

// Starts a recording in the window's slot: closes the previous one (with its questions), names
// the files when App/"NameFilesOnOpen" is 1, creates the temporary files (never replacing a
// file) and writes their headers. rawKind is "raw", "rmu" or empty for no raw file. False when
// the operator cancelled the closing of the previous recording.
bool OpenLogFiles(int slot, const QString& rawKind, bool wantDat, RecordingWindow& window);

// Gets the window ready for the instrument's start: a recording is opened only when none is
// (neither file open), so that Start records into the files "New File" opened, or goes on
// under the names a Save As gave. 1 ready, -1 the operator kept the previous recording open
// (nothing is to be started).
int PrepareWindowForStart(int slot, RecordingWindow& window);

// "New File": closes the recording (with its questions), removes the temporary recordings
// whose data were saved elsewhere, and starts a new recording. False when the operator kept
// the previous recording open.
bool StartNewRecording(int slot, RecordingWindow& window);

// Ends the window's recording. With noQuestions false it asks about unsaved data and about
// data still arriving first. -1 when the operator cancelled, or chose to save and the save did
// not copy everything (nothing closed), otherwise 1 or
// the answer to the question about data still arriving. The temporary files are removed only
// when the operator chose not to save them (or nothing was asked); otherwise they stay, and
// when their data are saved elsewhere (or they hold nothing but their headers) they are marked
// for removal at the next start or "New File".
int CloseLogFiles(int slot, bool noQuestions, RecordingWindow& window);

// "Save": copies the temporary files to their chosen names (Save As when none is chosen yet);
// the recording goes on. 1 when the save ran, 0 when a copy failed (the data stay in the
// temporary files, as the error message says); otherwise Save As's result.
int SaveFileMenuCommand(int slot, RecordingWindow& window);
// "Save As...": asks for the names (and before replacing a file beside the chosen one), then
// saves. -1 cancelled, 0 nothing to save or not everything saved, 1 saved.
int SaveAsMenuCommand(int slot, RecordingWindow& window);

// ---- While recording -----------------------------------------------------------------------

// True while the window's raw or processed recording file is open.
bool IsRecording(int slot);
// Appends received bytes to the raw file, unchanged (the link's raw sink).
void WriteRawBytes(int slot, QByteArrayView bytes);
// Appends one line of calibrated values to the processed file when it is open.
void WriteDatLine(int slot, const CalibratedSample& sample, InstrumentType type);
// Appends lines already written as the processed file's records (WriteDatRecord) in one write,
// when the file is open.
void WriteDatText(int slot, QByteArrayView text);
// Syncs both files to disk when something was written and a second has passed since the last
// sync, without waiting for the disk (the sync runs in the background; a failure of it stops
// the recording at the next call), or always and waiting, with force.
void SyncLogFiles(int slot, bool force = false);
// The window's line went away: the recording's files are synced, closed and kept where they
// are, and the window can connect and record again. Returns the sentence that tells the
// operator where the files are, for the one message about the loss ("" when none was open).
QString EndRecordingOnPortLoss(int slot);
// Syncs every window's recording (the program is ending).
void SyncAllLogFiles();
// The window's recording files (a cast download opens its own files here).
RecordingFile& LogFileFor(int slot, int entry);

} // namespace qm
