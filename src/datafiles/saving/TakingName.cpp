#include "datafiles/saving/TakingName.h"

#include "datafiles/SaveJournal.h"
#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

std::function<void()>& takingNameHook()
{
    static std::function<void()> hook;
    return hook;
}

// Whether name in folder is the file open as handle: a plain file (not followed through a link)
// with its device and inode. Asked while the file is open, so that its inode cannot have gone
// to another.
bool isOpenFileIn(int folder, int handle, const QByteArray& name)
{
    struct stat held {};
    struct stat st {};
    return ::fstat(handle, &held) == 0 && ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISREG(st.st_mode) && st.st_dev == held.st_dev && st.st_ino == held.st_ino;
}

// Gives the earlier file, left under a hidden name, a free name the operator sees beside its own:
// the name it is kept under, or the hidden one when it could not be moved.
QByteArray keepInSight(int folder, const QByteArray& hidden, const QByteArray& target)
{
    for (int k = 1; k < 1000; ++k) {
        const QByteArray aside = QFile::encodeName(QFileInfo(AsideNameBeside(QFile::decodeName(target), k)).fileName());
        const int r = RenameWithoutReplacingIn(folder, hidden, aside);
        if (r == 0)
            return aside;
        if (r != EEXIST)
            break;
    }
    return hidden;
}

// The folder a save's file is in: the journal's, when it holds it, else opened here.
struct FolderOf {
    HeldFolder own;
    int fd = -1;
    QByteArray name;
    int open(SaveJournal* journal, const QString& path)
    {
        if (journal && journal->holds(path, name)) {
            fd = journal->folderHandle();
            return 0;
        }
        name = QFile::encodeName(QFileInfo(path).fileName());
        const int error = own.open(QFileInfo(path).absolutePath());
        fd = own.handle();
        return error;
    }
};

} // namespace

void SetTakingNameHook(std::function<void()> hook)
{
    takingNameHook() = std::move(hook);
}

void TakingName()
{
    if (takingNameHook())
        takingNameHook()();
}

TakeName TakeTargetNameIn(int folder, int handle, const QByteArray& staged, const QByteArray& target, bool replace,
                          TakeOutcome& outcome)
{
    outcome = {};
    TakingName();
    // A few rounds: the target may come or go between the look and the rename.
    for (int round = 0; round < 8; ++round) {
        // What another put under the hidden name is theirs: nothing is renamed.
        if (LookAtName(folder, staged).what == NameLook::Nothing)
            return TakeName::HiddenGone;
        if (!isOpenFileIn(folder, handle, staged))
            return TakeName::Swapped;
        struct stat there {};
        if (::fstatat(folder, target.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                outcome.error = errno;
                return TakeName::Failed;
            }
            const int r = RenameWithoutReplacingIn(folder, staged, target);
            if (r == EEXIST) {
                if (!replace)
                    return TakeName::Occupied;
                continue;
            }
            if (r == ENOENT)
                continue;
            if (r != 0) {
                outcome.error = r;
                return TakeName::Failed;
            }
            SaveStepTaken();
            // Not the file written: whatever stands under the name now is someone else's and stays.
            return isOpenFileIn(folder, handle, target) ? TakeName::Done : TakeName::Replaced;
        }
        if (!replace)
            return TakeName::Occupied;
        if (S_ISDIR(there.st_mode)) {
            outcome.error = EISDIR;
            return TakeName::Failed;
        }
        const int r = ExchangeNamesIn(folder, staged, target);
        if (r == ENOENT)
            continue;
        if (r == EINVAL || r == ENOSYS || r == EOPNOTSUPP || r == ENOTSUP)
            return TakeName::CannotExchange;
        if (r != 0) {
            outcome.error = r;
            return TakeName::Failed;
        }
        SaveStepTaken();
        // The earlier file is under the hidden name only while no one else put a file there: it is
        // looked at again just before each step that moves or removes it.
        const auto earlierStillThere = [&] {
            struct stat st {};
            return ::fstatat(folder, staged.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == there.st_dev
                   && st.st_ino == there.st_ino;
        };
        struct stat earlier {};
        const bool earlierThere = ::fstatat(folder, staged.constData(), &earlier, AT_SYMLINK_NOFOLLOW) == 0;
        if (earlierThere && S_ISDIR(earlier.st_mode)) {
            // A folder put under the target's name meanwhile is no file to replace: the names go
            // back as they were.
            ExchangeNamesIn(folder, staged, target);
            outcome.error = EISDIR;
            return TakeName::Failed;
        }
        if (!isOpenFileIn(folder, handle, target)) {
            // What took the name is not the file written; it stays. The earlier file, now under
            // the hidden name, is not lost: it is given a name the operator sees.
            if (earlierStillThere())
                outcome.earlierKeptAs = QFile::decodeName(keepInSight(folder, staged, target));
            return TakeName::Replaced;
        }
        SaveStepTaken();
        if (earlierStillThere())
            RemoveNameIn(folder, staged);
        return TakeName::Done;
    }
    outcome.error = EAGAIN;
    return TakeName::Failed;
}

TakeName TakeTargetName(int handle, const QString& staged, const QString& target, bool replace, int& error)
{
    FolderOf folder;
    if ((error = folder.open(nullptr, target)) != 0)
        return TakeName::Failed;
    TakeOutcome outcome;
    const TakeName taken = TakeTargetNameIn(folder.fd, handle, QFile::encodeName(QFileInfo(staged).fileName()),
                                            folder.name, replace, outcome);
    error = outcome.error;
    return taken;
}

int RecordTakingTargetName(SaveJournal* journal, const QString& staged, const FileId& stagedFile,
                           const QString& target)
{
    if (!journal)
        return 0;
    FolderOf folder;
    if (const int error = folder.open(journal, target))
        return error;
    Placement p{staged, target, QString(), false, stagedFile, LookAtName(folder.fd, folder.name).id, {}};
    p.replaces = p.replacedFile.known;
    if (p.replaces)
        p.aside = staged; // where the exchange puts the earlier file
    if (!p.stagedFile.known)
        return EIO;
    if (!journal->replacing({p}))
        return journal->errorNumber() != 0 ? journal->errorNumber() : EIO;
    return 0;
}

TakeName TakeTargetNameSettingAside(int handle, const QString& staged, const QString& target, SaveJournal* journal,
                                    TakeOutcome& outcome)
{
    outcome = {};
    FolderOf folder;
    if ((outcome.error = folder.open(journal, target)) != 0)
        return TakeName::Failed;
    const QByteArray stagedName = QFile::encodeName(QFileInfo(staged).fileName());
    Placement p{staged, target, QString(), false, LookAtName(folder.fd, stagedName).id,
                LookAtName(folder.fd, folder.name).id, {}};
    p.replaces = p.replacedFile.known;
    if (!p.replaces)
        return TakeTargetNameIn(folder.fd, handle, stagedName, folder.name, false, outcome);
    QByteArray aside;
    for (int k = 1; aside.isEmpty() || LookAtName(folder.fd, aside).what != NameLook::Nothing; ++k) {
        p.aside = AsideNameBeside(target, k);
        aside = QFile::encodeName(QFileInfo(p.aside).fileName());
    }
    if (!p.stagedFile.known) {
        outcome.error = EIO;
        return TakeName::Failed;
    }
    if (journal && !journal->replacing({p})) {
        outcome.error = journal->errorNumber() != 0 ? journal->errorNumber() : EIO;
        return TakeName::Failed;
    }
    if (const int r = RenameWithoutReplacingIn(folder.fd, folder.name, aside)) {
        if (journal)
            journal->undoing();
        outcome.error = r;
        return TakeName::Failed;
    }
    // Only the very file that was looked at waits aside; another that took its name between the
    // look and the rename goes back under the name it had.
    if (LookAtName(folder.fd, aside).id != p.replacedFile) {
        if (journal)
            journal->undoing();
        RenameWithoutReplacingIn(folder.fd, aside, folder.name);
        return TakeName::Occupied;
    }
    SaveStepTaken();
    const TakeName taken = TakeTargetNameIn(folder.fd, handle, stagedName, folder.name, false, outcome);
    if (taken != TakeName::Done) {
        if (journal)
            journal->undoing();
        // A file that took the name meanwhile stays; the earlier file then stays under its aside
        // name, which the operator is told.
        if (LookAtName(folder.fd, aside).id == p.replacedFile
            && RenameWithoutReplacingIn(folder.fd, aside, folder.name) == EEXIST)
            outcome.earlierKeptAs = QFile::decodeName(aside);
        return taken;
    }
    if (journal)
        journal->allPlaced();
    if (LookAtName(folder.fd, aside).id == p.replacedFile)
        RemoveNameIn(folder.fd, aside);
    return TakeName::Done;
}

QString TakeFailureText(TakeName taken, const QString& target, const QString& staged, const TakeOutcome& outcome)
{
    const QString name = QFileInfo(target).fileName();
    QString text;
    switch (taken) {
    case TakeName::Swapped:
        text = QFileInfo(staged).fileName() + QStringLiteral(" was replaced by another file while the save ran");
        break;
    case TakeName::Replaced:
        text = name + QStringLiteral(" was replaced by another file while the save ran; the file the save wrote is "
                                     "not in place");
        break;
    case TakeName::Occupied:
        text = name + QStringLiteral(" was taken by another file while the save ran");
        break;
    case TakeName::HiddenGone:
        text = QStringLiteral("the file the save wrote, ") + QFileInfo(staged).fileName()
               + QStringLiteral(", was removed by another program before it could take its name");
        break;
    case TakeName::Done:
    case TakeName::CannotExchange:
    case TakeName::Failed:
        text = SystemErrorText(outcome.error != 0 ? outcome.error : EIO);
        break;
    }
    if (!outcome.earlierKeptAs.isEmpty())
        text += QStringLiteral("; the earlier ") + name + QStringLiteral(" is kept as ") + outcome.earlierKeptAs;
    return text;
}

QString SaveTargetOf(const QString& destination)
{
    QString target = destination;
    for (int depth = 0; depth < 40; ++depth) {
        const QByteArray name = QFile::encodeName(target);
        struct stat link {};
        if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != ::geteuid())
            break;
        QByteArray leadsTo(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), leadsTo.data(), static_cast<size_t>(leadsTo.size()));
        if (n <= 0 || n >= leadsTo.size())
            break;
        leadsTo.truncate(n);
        // The same link still: another user of the folder may have put a link of theirs there
        // between the two looks.
        struct stat again {};
        if (::lstat(name.constData(), &again) != 0 || again.st_ino != link.st_ino || again.st_dev != link.st_dev
            || again.st_uid != link.st_uid)
            break;
        const QString next = QFile::decodeName(leadsTo);
        target = QDir::isAbsolutePath(next) ? next : QFileInfo(target).absoluteDir().filePath(next);
    }
    return target;
}

} // namespace qm
