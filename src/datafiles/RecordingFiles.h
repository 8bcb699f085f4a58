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

// Copies a file to destination, replacing it only once the copy is complete: a copy that fails
// leaves whatever destination held (the copy of a set of one, CopyFilesTogether). A new file gets
// the usual mode, a replaced one keeps its own. False with the system's error number (errno) and its description. betweenPieces, when
// given, is called after each megabyte written (a caller lets pending events run there). A save
// that gives its journal has the copy's name beside the destination recorded there first, so
// that a start after a crash removes a copy left half-way.
bool CopyFileSafely(const QString& source, const QString& destination, QString& error, int& errorNumber,
                    const std::function<void()>& betweenPieces = {}, SaveJournal* journal = nullptr);

// For tests: called just before a file a save or a conversion wrote beside its target takes the
// target's name, the last moment at which another user of the folder could swap it. An empty
// function removes it.
void SetTakingNameHook(std::function<void()> hook);
// What the code that puts a file in place calls at that moment.
void TakingName();

// How a file written beside its target under a hidden name fared taking the target's name.
enum class TakeName {
    Done,
    // What stood under the hidden name was not the file written: it is left there, and the
    // target holds what it held.
    Swapped,
    // Another file has the target's name, and it was not to be replaced.
    Occupied,
    // The file system cannot exchange two names; nothing was done.
    CannotExchange,
    Failed,
};
// Gives the file held open as handle, written under the hidden name staged, target's name, so
// that a failure leaves target as it was. A file under target is exchanged with it in one step
// (when replace), and the earlier file, then under the hidden name, removed; a target with no
// file is taken only while nothing has the name. When what took the name turns out not to be
// the file held (another file slipped under the hidden name at the last moment), the names are
// given back: target holds what it held, and the hidden name what was put there. error is the
// system's error number of a failure.
TakeName TakeTargetName(int handle, const QString& staged, const QString& target, bool replace, int& error);

// Records in journal, before the file written under the hidden name staged takes target's name
// by TakeTargetName, which files the two names hold: the exchange leaves the earlier file under
// the hidden name until it is removed, and a start after a crash there must know it for the
// file the save replaced (on a disk that numbers its files afresh too). 0, or the system's error
// number when it could not be recorded: then nothing may be renamed.
int RecordTakingTargetName(SaveJournal* journal, const QString& staged, const FileId& stagedFile,
                           const QString& target);

// The same on a file system that cannot exchange names: the earlier file is set aside first
// (journal, when given, records where, so that a start after a crash puts it back), the file
// takes the name only while nothing has it, and the earlier file is put back when it cannot.
TakeName TakeTargetNameSettingAside(int handle, const QString& staged, const QString& target, SaveJournal* journal,
                                    int& error);
// For tests: names are never exchanged, as on a file system that cannot (FAT, network shares).
void SetNamesExchangeRefused(bool refused);

// The name a save replaces for destination: destination, or where the operator's own links
// there lead. A link of another user's is not followed (one in a folder open to others could
// lead anywhere the operator may write): the new file replaces the link itself.
QString SaveTargetOf(const QString& destination);

// A file a save writes beside its destination before it takes the destination's name: made
// under a hidden name its journal recorded first (SaveJournal::stagingName) and held open from
// its creation until it is in place. Anyone who may write in the destination's folder could put
// another file under that name meanwhile, so nothing is done to the file through its name: it is
// written, its mode set and synced through the open handle, and just before and just after it
// takes the destination's name the name is checked to be still the very file made. A file that
// is not put in place is removed (its name only while it is still that file).
class StagedFile {
public:
    // A link of the operator's own in destination's place is written through: the file is made
    // beside the file the link leads to, on the disk where it takes that name, and the link
    // stays. Another user's link is replaced (SaveTargetOf).
    StagedFile(const QString& destination, SaveJournal* journal);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the file, empty. One that replaces a file takes its mode, and a file the operator
    // protected from writing is not replaced; a new one gets the usual mode. False with error().
    bool create();
    // Creates the file and copies source into it; betweenPieces as for CopyFileSafely.
    bool write(const QString& source, QByteArray& buffer, const std::function<void()>& betweenPieces);
    // The open file, for writing into; -1 when there is none.
    int handle() const { return fd_; }
    // Puts the file, synced to the disk, in place of the target: exchanged with the file there
    // when replace, else only while nothing has the target's name. A failure leaves the target
    // as it was. False with cannotExchange() when the file system cannot exchange two names: the
    // file is kept, to be put in place once the earlier file was set aside.
    bool putInPlace(bool replace = true);
    bool cannotExchange() const { return cannotExchange_; }
    // Removes the file, if it was not put in place.
    void cancel();
    // The file made, by its device and inode; unknown while there is none.
    FileId heldFile() const;
    // Fails the save as one whose hidden file another file replaced (the name is left to
    // whatever stands there); returns the error number.
    int swapped();
    // Fails the save as one whose target another file took, or whose earlier file another
    // replaced, since the save looked; returns the error number.
    int taken();
    int replacedMeanwhile();
    // The file it replaces: the destination, or the file the operator's own link leads to.
    const QString& target() const { return target_; }
    // The hidden name while the file has it.
    QString staged() const;
    // The system's error number of the failure, and its description (or what else went wrong).
    int error() const { return error_; }
    QString errorText() const;

private:
    bool fail(int error);
    // Whether the target may be replaced (fails when it may not), its mode when it exists.
    bool targetWritable(unsigned& mode, bool& replaces);
    // Whether name is the file made (a plain file, the same device and inode), not followed
    // through a link.
    bool isHeldFile(const QByteArray& name) const;
    bool replaced(const QByteArray& name);

    QString target_;
    SaveJournal* journal_;
    QByteArray staged_;
    int fd_ = -1;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    int error_ = 0;
    QString why_;
    bool cannotExchange_ = false;
};

// One copy of a set that a save writes together (a recording's .raw and .dat).
struct FileCopy {
    QString source;
    QString destination;
    // A file the save wrote itself beside the destination, still open: it takes the
    // destination's name as it is, uncopied, and source is not read.
    std::shared_ptr<StagedFile> staged = nullptr;
};
// Copies each source to its destination so that either every destination gets its whole copy
// or none is created or replaced: each copy is written completely beside its destination first,
// and only then are they put in place, a file a copy replaces being set aside until the last
// one is in place and put back when one cannot be. False with the system's error number and its
// description, and the destination that failed. betweenPieces as for CopyFileSafely. With a
// journal, the copies' names and, before any name changes, the replacement are recorded there,
// so that a start after a crash at any moment finds every destination as it was or every one
// with its whole copy (FinishInterruptedSaves); when the replacement cannot be recorded nothing
// is renamed and the copies fail with the journal's error number. A file set aside goes only
// to a name nothing has, and only the very files the save set aside or put in place are moved back or
// removed. Only the file that had a name when the save looked is set aside, and a copy takes its
// name only while nothing has it: a file another program (or another save of the same names)
// put there meanwhile is never replaced; the save fails naming it and the set is put back, an
// earlier file whose name such a file took going as that file replaced it. A single copy is
// exchanged with the file it replaces in one step instead, where the file system can.
bool CopyFilesTogether(const QList<FileCopy>& copies, QString& error, int& errorNumber, QString& failedDestination,
                       const std::function<void()>& betweenPieces = {}, SaveJournal* journal = nullptr);

} // namespace qm
