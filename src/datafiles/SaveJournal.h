#pragma once
// A save writes each file beside its destination under a hidden name of its own and then puts
// the files in place (Save As, a recording's Save). While it runs it keeps a journal, held by a
// lock, in the per-user state folder (SaveJournalFolder), which the preferences do not move:
// every name it is about to create for itself, recorded before the file exists, and which file
// it then made there; and, before the first file of a set changes its name, which file takes
// which name, where each file it replaces is set aside, and which files these are: their device
// and inode, their size and time of last change, and the kind of file system they are on.
//
// A save cut short (the program killed, the computer stopped) leaves its journal without a
// program holding it. The next start (FinishInterruptedSaves) completes a replacement every new
// file of which had taken its name, undoes any other (the files set aside take their names
// back), and removes every file the save made for itself, so that the destination holds the
// earlier files or the whole new ones and nothing else of the save. Only the very files the save
// made or set aside are put back or removed: a file someone put under such a name meanwhile
// stays as it is. A file is taken for one the journal names only where that cannot be a
// coincidence: by its size and time as well as its numbers, and on a file system that numbers
// its files afresh at each mount (FAT, exFAT, FUSE, Windows shares) by its size and time alone,
// once something the save made has been found in the folder, since another disk mounted at the
// same place can hold the same names.
//
// A journal whose program still runs is left alone, and so is everything it names. So is one
// whose folder cannot be reached (a stick or share not mounted), is another folder (a second
// stick with the same label, the empty folder a disk is mounted on), or holds files that fit
// neither the save complete nor the save undone: it waits for a start that finds the folder as
// the save left it. Each start that keeps it records that in it; the first tells the operator
// which files wait for which folder. A journal kept by 10 starts over at least 30 days is
// given up (the operator is told to check those files), so that none is kept for ever. A journal
// that cannot be written stops the save before it changes anything, so that no save runs
// unrecorded.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "foundation/ProcessLock.h"

namespace qm {

// A hidden name beside target for a file a save writes before it takes target's name:
// "." + target's file name + "." + eight hexadecimal digits + ".part", the file name cut short
// (at the start of a character) where the whole would be longer than 255 bytes, so that every
// name a folder takes has one.
QString StagingNameBeside(const QString& target);

// Where a save sets aside the file target names until its set is in place: target's name with
// ".replaced-" and k, cut (with a random part) where that would be longer than a folder takes.
QString AsideNameBeside(const QString& target, int k);

// Which file a name stands for: the same device and inode is the same file, whatever its name.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false; // false: there was no file (or it could not be looked at)
    friend bool operator==(const FileId&, const FileId&) = default;
};

// The file under path itself (a link is not followed); unknown when there is none.
FileId FileIdOf(const QString& path);
// The folder a file is in, as the system reaches it (links followed); unknown when it cannot.
FileId FolderIdOf(const QString& file);

// Renames from to to unless something has the name to already (EEXIST). Returns 0 or the
// system's error number.
int RenameWithoutReplacing(const QString& from, const QString& to);

// One file of a set that takes its name in place of another.
struct Placement {
    QString staged; // the new file, complete, under its hidden name
    QString target; // the name it takes
    QString aside;  // where the file it replaces waits until the set is in place; empty when none is set aside
    bool replaces = false; // a file had the name before
    FileId stagedFile;   // the new file
    FileId replacedFile; // the file it replaces, when it replaces one
    FileId folder;       // the folder the target is in
    friend bool operator==(const Placement&, const Placement&) = default;
};

// A file's size and time of last change.
struct FileStamp {
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool known = false;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What else a journal records of a placement's files: the new file's and the replaced file's
// stamps, and the kind of file system their folder is on (statfs's f_type; 0 when unknown).
struct PlacementStamps {
    FileStamp staged;
    FileStamp replaced;
    quint64 fileSystem = 0;
    friend bool operator==(const PlacementStamps&, const PlacementStamps&) = default;
};

// A file a save made for itself, as it was made, and the name it was to take.
struct MadeFile {
    FileId file;
    FileId folder;
    quint64 fileSystem = 0;
    QString target;
    qint64 when = 0; // seconds since 1970
    friend bool operator==(const MadeFile&, const MadeFile&) = default;
};

// What a journal says.
struct SaveJournalText {
    QStringList own;     // the names the save made for itself
    QSet<QString> other; // names under which it made nothing (someone else's, or a creation that failed)
    QHash<QString, MadeFile> made;
    QList<Placement> plan;
    QList<PlacementStamps> stamps; // one for each placement; none in earlier versions' plans
    bool identities = false; // the plan names its files' identities (earlier versions' plans do not)
    bool placed = false;
    bool undoing = false;
    QList<qint64> kept; // when starts kept it (seconds since 1970)
};

// Reads a journal's bytes, whatever they are: a record that is damaged or cut short (no line
// end) counts as never written.
SaveJournalText ParseSaveJournal(const QByteArray& text);
// The record of a plan, without its line end, as a journal writes it (without stamps: as the
// previous version wrote it).
QByteArray SaveJournalPlanRecord(const QList<Placement>& plan, const QList<PlacementStamps>& stamps = {});

class SaveJournal {
public:
    SaveJournal();
    // Ends the journal (close()).
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Starts a journal in folder (SaveJournalFolder()), with room set aside on the disk for its
    // records. False when it cannot be written (errorNumber() says why): the save must not begin.
    bool open(const QString& folder);
    bool isOpen() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }
    // The system's error number of the opening or record that failed; 0 while all went well.
    // Once a record failed, every later one fails too.
    int errorNumber() const { return error_; }
    // What the operator is told when the journal could not be opened, or a record failed and
    // the save stopped: the folder and the system's reason.
    QString failureMessage() const;

    // A new hidden name beside target (StagingNameBeside), recorded as the save's own before the
    // caller creates the file (never replacing one). Empty when it could not be recorded: the
    // caller must not create the file and fails the save.
    QString stagingName(const QString& target);
    // The name turned out to be taken by a file that is not the save's: it is never removed.
    bool notCreated(const QString& name);
    // The file could not be created under the name (error: the system's error number; taken by
    // another file, the folder gone, the name too long): nothing under it is the save's.
    bool creationFailed(const QString& name, int error);
    // The file was created under the name and is open as handle: which file it is, so that only
    // that very file is ever removed as the save's. False when it could not be recorded: the
    // caller removes the file and fails the save.
    bool made(const QString& name, int handle);
    // Recorded before the first file of the set is set aside or takes its name, with the
    // identities of the staged files and of those they replace. False when it could not be
    // recorded: nothing may be renamed, and the save fails.
    bool replacing(const QList<Placement>& plan);
    // Every file of the set has its name: what was set aside may go.
    bool allPlaced();
    // The set is being put back as it was.
    bool undoing();
    // The save is over: whatever it leaves of its own is removed (as a start would), then the
    // journal and its lock go. A journal one of whose steps could not be done, or whose files
    // cannot be reached, stays for the next start.
    void close();

private:
    bool record(const QByteArray& line);

    std::unique_ptr<ProcessLock> lock_;
    QString folder_;
    QString path_;
    QSet<QString> others_;
    QHash<QString, MadeFile> made_;
    QHash<QString, QString> targets_; // the name each hidden name stands beside
    int fd_ = -1;
    int error_ = 0;
    bool began_ = false;
};

// A save a start could not settle, since its folder cannot be reached or is not as the save left
// it; or that it gave up.
struct WaitingSave {
    QString journal;
    QString folder;    // the save's destination folder
    QStringList files; // the names there that wait: the set's targets, or the hidden files alone
    bool givenUp = false;
};

// Finishes or undoes the saves cut short that left their journals in folder (see above) and
// removes what they made for themselves. Journals held by a running program, and files that
// are not this user's own, are left alone; a journal one of whose steps could not be done, or
// whose folder is not there as the save left it, is kept for the next start (and added to
// waiting, when given, the first time a start keeps it, as is one given up). Returns how many
// saves were settled.
int FinishInterruptedSaves(const QString& folder, QList<WaitingSave>* waiting = nullptr);
// What the operator is told of saves that wait for their folders or were given up.
QString WaitingSavesMessage(const QList<WaitingSave>& saves);

// For tests: called after every step of a save that a kill could fall after (each record of
// its journal, each file set aside or put in place). An empty function removes it.
void SetSaveStepHook(std::function<void()> hook);
// What the save's own code calls after each such step.
void SaveStepTaken();
// For tests: asked before a journal reserves its room (with an empty record) and before each
// record is written; an error number other than 0 makes that step fail with it, as a full or
// failing disk would. An empty function removes it.
void SetSaveJournalFault(std::function<int(const QByteArray& record)> fault);
// For tests: asked of each folder which kind of file system it is on (as statfs's f_type), in
// place of what the system says; 0 leaves the system's answer. An empty function removes it.
void SetFileSystemKinds(std::function<quint64(const QString& folder)> kind);

} // namespace qm
