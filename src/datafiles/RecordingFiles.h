#pragma once
// The files a recording writes while it runs, made to survive the program: every piece of data
// reaches the operating system in one write as soon as it is handed over, the files are synced
// to disk on demand, and a recording never replaces an existing file, so the copy a crashed run
// left behind is kept until the operator has dealt with it.
//
// A recording's two temporary files are named "untitled" + instance number + window slot, with
// ".raw" and ".dat". Beside them a lock file ("....lock") is held for as long as the recording
// is open; a lock whose program has gone marks a recording that was never closed, which the
// next start reports (ReportLeftoverRecordings). A recording closed with its data saved
// elsewhere gets a marker ("....saved") instead: its files are removed at the next start or
// "New File" (RemoveSavedRecordings), as the message of a failed save tells the operator.
#include "datafiles/SaveJournal.h"
#include "datafiles/saving/CopyTogether.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <future>
#include <memory>

#include "foundation/ProcessLock.h"

namespace qm {

class SaveJournal;

// Who may read a file a recording writes.
enum class FileAccess {
    // A file the operator named (a downloaded cast): the usual mode, as the user's umask has it.
    Usual,
    // A temporary file: its user's alone, whoever else may look into its folder (a "TempPath"
    // the operator chose need not be closed to others).
    UserAlone,
};

// The few file operations a recording uses, one system call each, so that tests can stand in a
// folder that refuses files or fills up. Handles are small non-negative numbers; -1 fails.
class RecordingFileLayer {
public:
    virtual ~RecordingFileLayer();
    // Creates a new file for writing; fails (never replaces) when the name exists.
    virtual int createNew(const QString& path, FileAccess access, QString& error) = 0;
    // Writes the bytes with one call; the number written (possibly short) or -1.
    virtual qint64 write(int handle, const char* data, qint64 size, QString& error) = 0;
    virtual bool sync(int handle, QString& error) = 0;
    virtual bool truncate(int handle, qint64 size, QString& error) = 0;
    virtual void close(int handle) = 0;
    // A second handle on the same open file that the background syncer may sync and then close
    // on its own thread, or -1 when this layer syncs only in the caller's thread (the default:
    // a stand-in layer stays single-threaded).
    virtual int duplicateForBackgroundSync(int handle);
};

// The layer in force: the operating system's unless a test installed its own.
RecordingFileLayer& recordingFileLayer();
// Installs a layer (not owned); nullptr restores the operating system's.
void setRecordingFileLayer(RecordingFileLayer* layer);
// What the background syncer does with a duplicated handle: syncs it and returns 0 or the
// system's error number (it does not close the handle). Tests install one that waits or fails;
// an empty function restores the system's sync.
void setBackgroundSyncFunction(std::function<int(int handle)> sync);

// One file of a recording, open for appending from its creation to its close.
class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates the file; false (with error()) when it cannot be created or already exists.
    bool create(const QString& path, FileAccess access = FileAccess::Usual);
    bool isOpen() const { return handle_ >= 0; }
    const QString& path() const { return path_; }
    // Bytes the file holds.
    qint64 size() const { return size_; }
    // Appends the bytes with one write. A write the system refuses or cuts short is taken back
    // to the last whole line that went in (the file is cut at that line's end, or to what it
    // held before when no line went in whole), the file is closed, and false is returned with
    // error(): what was written before, and every whole line of the piece, stays whole.
    bool append(QByteArrayView bytes);
    // Syncs the file to disk when something was written since the last sync, waiting for the
    // disk. On failure the file is closed and false returned.
    bool sync();
    // The periodic sync of a running recording, which must never hold up the caller: the sync
    // is handed to a background thread and this returns at once. A sync still running is not
    // asked for twice. A background sync that failed is reported here (or by sync() or close())
    // the next time: the file is closed and false returned.
    bool syncSoon();
    // Syncs and closes. False when the final sync failed (the data written stay).
    bool close();
    const QString& error() const { return error_; }

private:
    void fail(const QString& why);
    // Takes the result of a background sync; waits for it when wait, else only when finished.
    // False (the file closed, error() set) when it failed.
    bool collectBackgroundSync(bool wait);
    std::future<int> pending_;
    int handle_ = -1;
    QString path_;
    qint64 size_ = 0;
    bool dirty_ = false;
    QString error_;
};

// The names of one recording's temporary files.
struct RecordingNames {
    QString raw;
    QString dat;
    QString lock;
    QString saved; // the marker of a recording whose data were saved elsewhere
};

// The base of a recording's temporary names: "untitled" + instance + slot.
QString UntitledBaseName(int instance, int slot);
// The temporary names for a recording in folder (which ends in a separator): the base name, or
// when any file of that name is there (a recording left by an earlier run, or kept after it
// was saved, or its marker) the base followed by "-2", "-3" ..., so that nothing is ever
// replaced.
RecordingNames FreeRecordingNames(const QString& folder, int instance, int slot);

// Holds a recording's lock file while the recording is open.
class RecordingLock {
public:
    RecordingLock();
    ~RecordingLock();
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;
    // Takes the lock; false when another running program holds it or it cannot be written.
    bool take(const QString& path);
    // Gives the lock up and removes its file (the recording was closed by the program).
    void release();
    bool held() const;

private:
    std::unique_ptr<ProcessLock> lock_;
};

// A recording that an earlier run of the program left open: its lock has no living program.
// The entry holds that lock (taken over from the program that has gone) for as long as it, or
// a copy of it, lives: meanwhile no other copy of the program reports the recording and no new
// recording takes its name. The lock file goes with the last copy of the entry; a program that
// ends before then leaves it, and the recording is found again.
struct LeftoverRecording {
    QString lockFile;
    QStringList files; // the recording's files that exist
    std::shared_ptr<ProcessLock> hold;
};
// The leftover recordings in folder, each holding its lock. Locks of running programs are not
// leftovers.
QList<LeftoverRecording> FindLeftoverRecordings(const QString& folder);
// The message that tells the operator where leftover recordings are kept.
QString LeftoverRecordingsMessage(const QString& folder, const QList<LeftoverRecording>& leftovers);
// What start-up calls once its windows can show a message: tells why the per-user state folder
// is refused, when it is (TellTempFolderRefusal), then finds the recordings an earlier run left
// open in the temporary folder, in the former default one and in the folders runs used while
// the state folder was refused (FallbackTempFolders), tells the operator where they are, and
// returns how many there were. Their locks go only once the operator has seen the notice, so
// a recording is named at every start until then; the files stay where they are and no later
// recording replaces them.
int ReportLeftoverRecordings();

// Marks a closed recording as saved elsewhere, so that RemoveSavedRecordings may remove it.
// False when the marker cannot be written (the files then stay, as any unsaved recording's).
bool MarkRecordingSaved(const RecordingNames& names);
// Removes the files of the recordings in folder whose data were saved elsewhere (their marker
// last, so that one whose files could not all be removed is tried again next time). A
// recording with a lock file beside its marker is left alone. Returns how many were removed.
int RemoveSavedRecordings(const QString& folder);
// What start-up and "New File" call: settles the saves a killed program cut short
// (FinishInterruptedSaves), whose journals are in the folder saves keep them in
// (SaveJournalFolder) or, written by earlier versions, in a temporary folder; then the same in
// every temporary folder (the one in use, the former default one and the fallback folders); then
// the fallback folders that hold nothing and that no running program uses go.
int RemoveSavedRecordings();
// Removes from folder the staging files that versions before the conversion was staged beside
// its destination kept in the temporary folder and left there when a Save As was cut short
// ("conversion-XXXXXX.dat", and its copy ".conversion-XXXXXX.dat.XXXXXXXX.part"): plain files of
// this user's own only. Start-up calls it for every temporary folder (RemoveEarlierStaging())
// only when no other copy of the program runs, since an earlier version still running may be
// writing them. Returns how many were removed.
int RemoveEarlierStaging(const QString& folder);
int RemoveEarlierStaging();

} // namespace qm
