#pragma once
// A save writes each file beside its destination under a hidden name of its own and then puts
// the files in place (Save As, a recording's Save). While it runs it keeps a journal in the
// temporary folder, held by a lock: every name it is about to create for itself, recorded
// before the file exists, and, before the first file of a set changes its name, which file
// takes which name and where each file it replaces is set aside.
//
// A save cut short (the program killed, the computer stopped) leaves its journal without a
// program holding it. The next start (FinishInterruptedSaves) completes a replacement every new
// file of which had taken its name, undoes any other (the files set aside take their names
// back), and removes every file the save made for itself, so that the destination holds the
// earlier files or the whole new ones and nothing else of the save. A journal whose program
// still runs is left alone, and so is everything it names.
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;

namespace qm {

// A hidden name beside target for a file a save writes before it takes target's name:
// "." + target's file name + "." + eight hexadecimal digits + ".part".
QString StagingNameBeside(const QString& target);

// One file of a set that takes its name in place of another.
struct Placement {
    QString staged; // the new file, complete, under its hidden name
    QString target; // the name it takes
    QString aside;  // where the file it replaces waits until the set is in place; empty when none is set aside
    bool replaces = false; // a file had the name before
};

class SaveJournal {
public:
    SaveJournal();
    // Ends the journal (close()).
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Starts a journal in folder (the temporary folder). False when it cannot be written: the
    // save goes ahead all the same, unrecorded.
    bool open(const QString& folder);
    bool isOpen() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }

    // A new hidden name beside target (StagingNameBeside), recorded as the save's own before the
    // caller creates the file (never replacing one).
    QString stagingName(const QString& target);
    // The name turned out to be taken by a file that is not the save's: it is never removed.
    void notCreated(const QString& name);
    // Recorded before the first file of the set is set aside or takes its name.
    void replacing(const QList<Placement>& plan);
    // Every file of the set has its name: what was set aside may go.
    void allPlaced();
    // The set is being put back as it was.
    void undoing();
    // The save is over: whatever it leaves of its own is removed (as a start would), then the
    // journal and its lock go.
    void close();

private:
    void record(const QByteArray& line);

    std::unique_ptr<QLockFile> lock_;
    QString path_;
    int fd_ = -1;
};

// Finishes or undoes the saves cut short that left their journals in folder (see above) and
// removes what they made for themselves. Journals held by a running program, and files that
// are not this user's own, are left alone; a journal one of whose steps could not be done is
// kept for the next start. Returns how many saves were settled.
int FinishInterruptedSaves(const QString& folder);

// For tests: called after every step of a save that a kill could fall after (each record of
// its journal, each file set aside or put in place). An empty function removes it.
void SetSaveStepHook(std::function<void()> hook);
// What the save's own code calls after each such step.
void SaveStepTaken();

} // namespace qm
