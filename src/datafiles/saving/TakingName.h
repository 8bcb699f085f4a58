#pragma once
// How a file written beside its target under a hidden name takes the target's name, in the
// folder the save holds open: exchanged with the earlier file in one step where the file system
// can, else after the earlier file was set aside; a target with no file is taken only while
// nothing has the name. Just after, the name is checked to hold the very file written. A file
// that is not the save's own is never moved or removed: when the name turns out to hold another
// file, it stays there and the save fails naming it.
#include "datafiles/saving/SaveFolder.h"

#include <QString>

#include <functional>

namespace qm {

class SaveJournal;

// For tests: called just before a file a save or a conversion wrote beside its target takes the
// target's name, the last moment at which another user of the folder could swap it. An empty
// function removes it.
void SetTakingNameHook(std::function<void()> hook);
// What the code that puts a file in place calls at that moment.
void TakingName();

enum class TakeName {
    Done,
    // Another file stands under the hidden name at the last moment: nothing was renamed.
    Swapped,
    // Once the file took the name, the name turned out to hold another file (one slipped under
    // the hidden name between the look and the rename, or took the target's name just after):
    // it stays where it is, and the earlier file is kept in sight (TakeOutcome).
    Replaced,
    // Another file has the target's name, and it was not to be replaced.
    Occupied,
    // The file system cannot exchange two names; nothing was done.
    CannotExchange,
    // The hidden file is no longer there (removed while the save ran).
    HiddenGone,
    Failed,
};

// What a failed take left of the earlier file, when it could not take its name back: the name
// it is kept under (empty when it stands under its own).
struct TakeOutcome {
    int error = 0;
    QString earlierKeptAs;
};

// Gives the file held open as handle, written as staged in folder, target's name (both names in
// folder).
TakeName TakeTargetNameIn(int folder, int handle, const QByteArray& staged, const QByteArray& target, bool replace,
                          TakeOutcome& outcome);
// The same by paths in one folder.
TakeName TakeTargetName(int handle, const QString& staged, const QString& target, bool replace, int& error);

// Records in journal, before the file written under the hidden name staged takes target's name
// by an exchange, which files the two names hold: the exchange leaves the earlier file under the
// hidden name until it is removed. 0, or the system's error number when it could not be
// recorded: then nothing may be renamed.
int RecordTakingTargetName(SaveJournal* journal, const QString& staged, const FileId& stagedFile,
                           const QString& target);

// The same on a file system that cannot exchange names: the earlier file is set aside first
// (journal, when given, records where), the file takes the name only while nothing has it, and
// the earlier file is put back when it cannot (kept under its aside name when another file took
// its own; outcome says which).
TakeName TakeTargetNameSettingAside(int handle, const QString& staged, const QString& target, SaveJournal* journal,
                                    TakeOutcome& outcome);

// The name a save replaces for destination: destination, or where the operator's own links
// there lead. A link of another user's is not followed: the new file replaces the link itself.
QString SaveTargetOf(const QString& destination);

// The operator's words for what a failed take did: "b.raw holds another file ...".
QString TakeFailureText(TakeName taken, const QString& target, const QString& staged, const TakeOutcome& outcome);

} // namespace qm
