#pragma once
// A file a save writes beside its destination before it takes the destination's name: made under
// a hidden name its journal recorded first (SaveJournal::stagingName), in the folder the save
// holds open, and held open from its creation until it is in place. Anyone who may write in the
// destination's folder could put another file under that name meanwhile, so nothing is done to
// the file through its name: it is written, its mode set and synced through the open handle, and
// just before and just after it takes the destination's name the name is checked to be still the
// very file made. A file that is not put in place is removed (its name only while it is still
// that file).
#include "datafiles/saving/SaveFolder.h"
#include "datafiles/saving/TakingName.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace qm {

class SaveJournal;

class StagedFile {
public:
    // A link of the operator's own in destination's place is written through: the file is made
    // beside the file the link leads to, and the link stays. Another user's link is replaced
    // (SaveTargetOf). The folder is the journal's when the file is in it, else opened here.
    StagedFile(const QString& destination, SaveJournal* journal);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the file, empty. One that replaces a file takes its mode, and a file the operator
    // protected from writing is not replaced; a new one gets the usual mode. False with error().
    bool create();
    // Creates the file and copies source into it; betweenPieces is called after each piece.
    bool write(const QString& source, QByteArray& buffer, const std::function<void()>& betweenPieces);
    // The open file, for writing into; -1 when there is none.
    int handle() const { return fd_; }
    // Puts the file, synced to the disk, in place of the target: exchanged with the file there
    // when replace, else only while nothing has the target's name. A failure leaves the target
    // as it was. False with cannotExchange() when the file system cannot exchange two names.
    bool putInPlace(bool replace = true);
    bool cannotExchange() const { return cannotExchange_; }
    // Removes the file, if it was not put in place.
    void cancel();
    // The file made, by its device and inode; unknown while there is none.
    FileId heldFile() const;
    // Fails the save as one whose hidden file another file replaced; returns the error number.
    int swapped();
    // Fails the save as one whose earlier file another replaced since the save looked.
    int replacedMeanwhile();
    // The file it replaces: the destination, or the file the operator's own link leads to.
    const QString& target() const { return target_; }
    // The folder the file is in, and the names there.
    int folder() const { return folderFd_; }
    const QByteArray& targetName() const { return targetName_; }
    // The hidden name while the file has it (a full path), and as a name in the folder.
    QString staged() const;
    const QByteArray& stagedName() const { return staged_; }
    // The system's error number of the failure, and its description (or what else went wrong).
    int error() const { return error_; }
    QString errorText() const;
    // Adds to the words of a failure where the earlier file is kept.
    void earlierKeptAs(const QString& name);

private:
    bool fail(int error);
    bool targetWritable(unsigned& mode, bool& replaces);
    bool isHeldFile(const QByteArray& name) const;
    bool replaced(const QByteArray& name);

    QString target_;
    SaveJournal* journal_;
    HeldFolder own_;
    int folderFd_ = -1;
    int folderError_ = 0;
    QString folderPath_;
    QByteArray targetName_;
    QByteArray staged_;
    int fd_ = -1;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    int error_ = 0;
    QString why_;
    bool cannotExchange_ = false;
};

} // namespace qm
