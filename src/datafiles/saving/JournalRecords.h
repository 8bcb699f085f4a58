#pragma once
// What a save's journal holds, record by record. Each record is one line of fields separated by
// tabs, every field percent-encoded (so no name, whatever it holds, can break a line); a line cut
// short by a kill has no line end and counts as never written, as does a record that is damaged.
//
// A journal beside its files (version 2) names them relative to its folder (a name with a '/'
// is a file the operator's own link led to in another folder, by its full path) and begins
// with its own inode and who writes it:
//   journal 2 INODE PID HOST BOOT    the journal's own inode, the writer's process, machine, boot
//   new NAME                         a hidden name the save is about to make for itself
//   other NAME                       nothing under that name is the save's
//   made NAME INODE                  the file the save made there
//   set N (STAGED TARGET ASIDE REPLACES NEW-INODE NEW-STAMP EARLIER-INODE EARLIER-STAMP)...
//                                    which file takes which name, where each file it replaces
//                                    waits, and which files these are (STAMP: size:seconds:ns)
//   placed / undo                    every file has its name / the set is being put back
// Earlier versions kept their journals in the per-user state folder, with full paths, the
// folder's identity and the kind of file system ("place", "plan", "placing" and "made" records
// of seven fields); those are still read (ParseSaveJournal).
#include "datafiles/saving/SaveFolder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qm {

// A file as a journal knows it: its inode (where known) and its size and time of last change.
struct JournalMark {
    quint64 inode = 0;
    bool inodeKnown = false;
    FileStamp stamp;
    friend bool operator==(const JournalMark&, const JournalMark&) = default;
};

struct JournalPlacement {
    QString staged; // the new file's hidden name
    QString target; // the name it takes
    QString aside;  // where the file it replaces waits (the hidden name after an exchange); empty when none
    bool replaces = false;
    JournalMark newFile;
    JournalMark earlier;
    friend bool operator==(const JournalPlacement&, const JournalPlacement&) = default;
};

struct JournalText {
    int version = 0; // 2: beside its files; 0: no header read
    quint64 inode = 0;
    qint64 pid = 0;
    QString host;
    QString boot;
    QStringList own;     // the hidden names the save made for itself
    QSet<QString> other; // names under which it made nothing
    QHash<QString, JournalMark> made;
    QList<JournalPlacement> plan;
    bool placed = false;
    bool undoing = false;
};

JournalText ParseJournal(const QByteArray& text);
QByteArray JournalHeaderRecord(quint64 inode, qint64 pid, const QString& host, const QString& boot);
QByteArray JournalSetRecord(const QList<JournalPlacement>& plan);
QByteArray JournalNameRecord(const char* tag, const QString& name);
QByteArray JournalMadeRecord(const QString& name, quint64 inode);

// ---- The records of earlier versions --------------------------------------------------------

// One file of a set that takes its name in place of another, by full paths.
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

// What else an earlier journal recorded of a placement's files: the new file's and the replaced
// file's stamps, and the kind of file system their folder was on.
struct PlacementStamps {
    FileStamp staged;
    FileStamp replaced;
    quint64 fileSystem = 0;
    friend bool operator==(const PlacementStamps&, const PlacementStamps&) = default;
};

// A file an earlier version's save made for itself, as it was made.
struct MadeFile {
    FileId file;
    FileId folder;
    quint64 fileSystem = 0;
    QString target;
    qint64 when = 0;
    friend bool operator==(const MadeFile&, const MadeFile&) = default;
};

// What an earlier version's journal says.
struct SaveJournalText {
    QStringList own;
    QSet<QString> other;
    QHash<QString, MadeFile> made;
    QList<Placement> plan;
    QList<PlacementStamps> stamps; // one for each placement; none in the oldest plans
    bool identities = false;       // the plan names its files' identities (the oldest plans do not)
    bool placed = false;
    bool undoing = false;
};

SaveJournalText ParseSaveJournal(const QByteArray& text);
// The record of a plan as an earlier version wrote it.
QByteArray SaveJournalPlanRecord(const QList<Placement>& plan, const QList<PlacementStamps>& stamps = {});

} // namespace qm
