#pragma once
// A save writes each file beside its destination under a hidden name of its own and then puts
// the files in place (Save As, a recording's Save, a conversion). It holds its folder open from
// start to end (HeldFolder), and keeps its journal there, beside the files it names, as a hidden
// file of the operator's alone (".quillmark-save-" + sixteen hexadecimal digits + ".journal"),
// locked while the save runs: every hidden name it is about to make, recorded before the file
// exists, and which file it then made; and, before the first file of a set changes its name,
// which file takes which name, where each file it replaces is set aside, and which files these
// are (their inodes, sizes and times). The per-user state folder keeps only a list of the folders
// journals were written in.
//
// A save cut short (the program killed, the computer stopped, a stick pulled) leaves its journal
// without a program holding it. A start looks in every folder of the list, and the program looks
// in a folder whenever it opens or saves a file there (SettleSavesIn), under whatever path or
// device the folder is by then: it completes a replacement every new file of which had taken its
// name, undoes any other (the files set aside take their names back), and removes every file the
// save made for itself, so that the destination holds the earlier files or the whole new ones
// and nothing else of the save (see saving/Settling.h). Only the very files the save made or set
// aside are put back or removed; a file someone put under such a name meanwhile stays.
//
// A journal is followed only when it is the operator's own: a plain file of this user's, mode
// 0600, with one name, looked at on the open file. A journal that cannot be settled (its folder
// cannot be reached or written, or other files stand under its names) waits for as long as its
// folder keeps it, and each start that meets it tells the operator once, naming its files as they
// stand. Journals that earlier versions kept in the state folder are still settled.
#include "datafiles/saving/JournalRecords.h"
#include "datafiles/saving/SaveFolder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm {

class SaveJournal {
public:
    SaveJournal();
    // Ends the journal (close()).
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Opens folder (the folder the save writes in) and starts a journal there, after settling
    // what earlier saves left in it. False when it cannot be written (errorNumber() says why):
    // the save must not begin.
    bool open(const QString& folder);
    bool isOpen() const { return fd_ >= 0 || !name_.isEmpty(); }
    // The journal's path, under the folder's path at the start.
    QString path() const;
    // The folder held, and its path at the start.
    int folderHandle() const { return folder_.handle(); }
    const QString& folder() const { return folder_.path(); }
    // Whether path is a file of the folder held (by its path at the start); name is then its
    // name there.
    bool holds(const QString& path, QByteArray& name) const;
    // The system's error number of the opening or record that failed; 0 while all went well.
    int errorNumber() const { return error_; }
    // What the operator is told when the journal could not be opened, or a record failed and
    // the save stopped: the folder and the system's reason.
    QString failureMessage() const;

    // A new hidden name beside target (StagingNameBeside), recorded as the save's own before the
    // caller creates the file. Empty when it could not be recorded.
    QString stagingName(const QString& target);
    // The name turned out to be taken by a file that is not the save's: it is never removed.
    bool notCreated(const QString& name);
    // The file could not be created under the name: nothing under it is the save's.
    bool creationFailed(const QString& name, int error);
    // The file was created under the name and is open as handle.
    bool made(const QString& name, int handle);
    // Recorded before the first file of the set is set aside or takes its name. False when it
    // could not be recorded: nothing may be renamed.
    bool replacing(const QList<Placement>& plan);
    // Every file of the set has its name.
    bool allPlaced();
    // The set is being put back as it was.
    bool undoing();
    // The save is over: whatever it leaves of its own is removed (as a start would), then the
    // journal goes. One that cannot be settled stays for the next start.
    void close();

private:
    bool record(const QByteArray& line);
    QString journalName(const QString& path) const;

    HeldFolder folder_;
    QString name_; // the journal's name in the folder
    QString where_; // its entry in the state folder's list
    QSet<QString> others_;
    QHash<QString, JournalMark> made_;
    int fd_ = -1;
    int error_ = 0;
    bool began_ = false;
};

// A save a start or a look into its folder could not settle, or settled leaving the earlier file
// under another name.
struct WaitingSave {
    enum Why { Unreachable, Unfit, Failed, NotOwn, KeptAside } why = Unreachable;
    QString folder;
    QStringList files; // the names as they stand; for KeptAside "b.raw as b.raw.replaced-1"
};

// Settles the journals left in folder (see above); returns how many were settled. Journals held
// by a running program are left alone. What cannot be settled is added to waiting, or, without
// it, told to the operator: once in the program's life for each journal.
int SettleSavesIn(const QString& folder, QList<WaitingSave>* waiting = nullptr);
// What a start calls for the per-user state folder: the saves whose journals lie in the folders
// it lists, and the journals earlier versions left in it. Returns how many were settled.
int FinishInterruptedSaves(const QString& stateFolder, QList<WaitingSave>* waiting = nullptr);
// What the operator is told of the saves that wait.
QString WaitingSavesMessage(const QList<WaitingSave>& saves);

// For tests: called after every step of a save that a kill could fall after. An empty function
// removes it.
void SetSaveStepHook(std::function<void()> hook);
void SaveStepTaken();
// For tests: asked before a journal reserves its room (with an empty record) and before each
// record is written; an error number other than 0 makes that step fail with it.
void SetSaveJournalFault(std::function<int(const QByteArray& record)> fault);
// For tests: what was told is forgotten, as by a new start.
void ForgetToldSaves();
// For tests: the lock call on journals (flock); an empty function restores the system's.
void SetJournalLockCall(std::function<int(int fd)> call);

} // namespace qm
