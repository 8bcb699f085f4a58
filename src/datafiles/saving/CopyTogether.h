#pragma once
// Copies that a save puts in place together (a recording's .raw and .dat), or one alone.
#include "datafiles/saving/StagedFile.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace qm {

class SaveJournal;

// One copy of a set that a save writes together.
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
// description, and the destination that failed. betweenPieces is called after each megabyte
// written (a caller lets pending events run there). With a journal, the copies' names and,
// before any name changes, the replacement are recorded there, so that a start after a crash at
// any moment finds every destination as it was or every one with its whole copy. Only the file
// that had a name when the save looked is set aside, and a copy takes its name only while nothing
// has it: a file another program put there meanwhile is never moved, replaced or removed; the
// save fails naming it and the set is put back, an earlier file whose name such a file took
// staying under its aside name, which the words name. A single copy is exchanged with the file it
// replaces in one step instead, where the file system can.
bool CopyFilesTogether(const QList<FileCopy>& copies, QString& error, int& errorNumber, QString& failedDestination,
                       const std::function<void()>& betweenPieces = {}, SaveJournal* journal = nullptr);

// Copies a file to destination, replacing it only once the copy is complete (a set of one).
bool CopyFileSafely(const QString& source, const QString& destination, QString& error, int& errorNumber,
                    const std::function<void()>& betweenPieces = {}, SaveJournal* journal = nullptr);

} // namespace qm
