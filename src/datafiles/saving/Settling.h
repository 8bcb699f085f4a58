#pragma once
// Settling a save cut short: from what its journal says and what its names hold now, the
// destination is brought to the earlier files or the whole new set, and the save's own hidden
// files go. Four named steps:
//   look      every name the journal gives is looked at; one that cannot be (the folder out of
//             reach) settles nothing;
//   recognise each name is told to hold the new file, the earlier file, another file or nothing,
//             by the size and time the journal recorded and, where the files' numbers held
//             (the journal's own inode is what it was), by inode too;
//   decide    the set is complete (the journal says so, or every new file has its name) and
//             what was set aside goes; or it is put back: each earlier file takes its name again,
//             each new name the set brought goes. A file that is not the save's own is never
//             moved or removed. Where putting back would leave a mixed set or the arrangement
//             fits neither end, nothing at all is done;
//   act       the steps, each relative to the folder held open.
#include "datafiles/saving/JournalRecords.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qm {

// How a journal's names are reached: names relative to a folder held open (or to the working
// folder for earlier versions' relative names), full paths through their own folders.
class JournalNames {
public:
    explicit JournalNames(int folder);
    ~JournalNames();
    JournalNames(const JournalNames&) = delete;
    JournalNames& operator=(const JournalNames&) = delete;
    // The folder and the name in it; folder -1 when it cannot be opened.
    struct Where {
        int folder = -1;
        QByteArray name;
    };
    Where where(const QString& name);

private:
    int base_;
    QHash<QString, int> opened_;
};

struct SettleInput {
    JournalText journal;
    bool numbersHold = true;  // the inodes recorded still name the files (the journal kept its own)
    bool folderProven = true; // the folder is the one the save wrote in (the journal lies in it)
    bool namesAlone = false;  // the oldest journals knew their files by their names alone
};

enum class Settled {
    Done,        // the journal may go
    Unreachable, // a name could not be looked at, or the folder may not be the save's
    Unfit,       // the names hold what fits neither the save complete nor the save undone
    Failed,      // a step could not be taken (a disk read-only, a failing disk)
};

struct SettleReport {
    Settled outcome = Settled::Done;
    // The save's names as they now stand, after settling (targets, set-aside and hidden names).
    QStringList standing;
    // Earlier files kept under another name because another file took theirs: "b.raw as
    // b.raw.replaced-1".
    QStringList keptAside;
};

SettleReport SettleJournal(const SettleInput& input, JournalNames& names);

} // namespace qm
