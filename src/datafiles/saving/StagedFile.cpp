#include "datafiles/saving/StagedFile.h"

#include "datafiles/SaveJournal.h"
#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

int stagedFailedCall()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

StagedFile::StagedFile(const QString& destination, SaveJournal* journal)
    : target_(SaveTargetOf(destination)), journal_(journal)
{
    // The folder is opened once, here: a folder renamed or moved while the save runs is still
    // the one it writes in.
    folderPath_ = QDir::cleanPath(QFileInfo(target_).absolutePath());
    if (journal_ && journal_->holds(target_, targetName_)) {
        folderFd_ = journal_->folderHandle();
        return;
    }
    targetName_ = QFile::encodeName(QFileInfo(target_).fileName());
    folderError_ = own_.open(folderPath_);
    folderFd_ = own_.handle();
}

StagedFile::~StagedFile()
{
    cancel();
}

QString StagedFile::staged() const
{
    return staged_.isEmpty() ? QString() : folderPath_ + QLatin1Char('/') + QFile::decodeName(staged_);
}

QString StagedFile::errorText() const
{
    return why_.isEmpty() ? SystemErrorText(error_) : why_;
}

void StagedFile::earlierKeptAs(const QString& name)
{
    if (name.isEmpty())
        return;
    if (why_.isEmpty())
        why_ = SystemErrorText(error_ != 0 ? error_ : EIO);
    why_ += QStringLiteral("; the earlier ") + QFileInfo(target_).fileName() + QStringLiteral(" is kept as ") + name;
}

bool StagedFile::fail(int error)
{
    error_ = error;
    cancel();
    return false;
}

bool StagedFile::targetWritable(unsigned& mode, bool& replaces)
{
    if (folderFd_ < 0)
        return fail(folderError_ != 0 ? folderError_ : ENOENT);
    struct stat existing {};
    // A link the save does not follow is replaced as it is: where it leads is none of the
    // save's business, and the new file gets the usual mode.
    if (::fstatat(folderFd_, targetName_.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode)) {
        replaces = false;
        mode = 0;
        return true;
    }
    replaces = ::fstatat(folderFd_, targetName_.constData(), &existing, 0) == 0;
    mode = existing.st_mode & 0777;
    if (replaces && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    if (replaces && ::faccessat(folderFd_, targetName_.constData(), W_OK, 0) != 0)
        return fail(stagedFailedCall());
    return true;
}

bool StagedFile::isHeldFile(const QByteArray& name) const
{
    struct stat st {};
    return fd_ >= 0 && ::fstatat(folderFd_, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
           && static_cast<unsigned long long>(st.st_dev) == device_
           && static_cast<unsigned long long>(st.st_ino) == inode_;
}

bool StagedFile::replaced(const QByteArray& name)
{
    why_ = QFile::decodeName(name) + QStringLiteral(" was replaced by another file while the save ran");
    return fail(EEXIST);
}

FileId StagedFile::heldFile() const
{
    if (fd_ < 0)
        return {};
    return {device_, inode_, true};
}

int StagedFile::swapped()
{
    replaced(staged_);
    return error_;
}

int StagedFile::replacedMeanwhile()
{
    replaced(targetName_);
    return error_;
}

bool StagedFile::create()
{
    // A file that is replaced keeps its mode, and one the operator protected from writing is
    // not replaced; a new file gets the usual mode, as any file the operator saves.
    unsigned mode = 0;
    bool replaces = false;
    if (!targetWritable(mode, replaces))
        return false;
    for (int attempt = 0;; ++attempt) {
        // Named in the save's journal before it exists, so that a start after a crash removes
        // it; a name the journal could not record is not made.
        const QString name = journal_ ? journal_->stagingName(target_) : StagingNameBeside(target_);
        if (name.isEmpty())
            return fail(journal_->errorNumber() != 0 ? journal_->errorNumber() : EIO);
        staged_ = QFile::encodeName(QFileInfo(name).fileName());
        do {
            fd_ = ::openat(folderFd_, staged_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           replaces ? 0600 : 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0)
            break;
        const int error = stagedFailedCall();
        staged_.clear();
        if (journal_)
            journal_->creationFailed(name, error);
        if (error != EEXIST || attempt == 64)
            return fail(error);
    }
    struct stat made {};
    if (::fstat(fd_, &made) != 0)
        return fail(stagedFailedCall());
    device_ = static_cast<unsigned long long>(made.st_dev);
    inode_ = static_cast<unsigned long long>(made.st_ino);
    if (journal_ && !journal_->made(staged(), fd_))
        return fail(journal_->errorNumber() != 0 ? journal_->errorNumber() : EIO);
    if (replaces && ::fchmod(fd_, mode) != 0)
        return fail(stagedFailedCall());
    return true;
}

bool StagedFile::write(const QString& source, QByteArray& buffer, const std::function<void()>& betweenPieces)
{
    unsigned mode = 0;
    bool replaces = false;
    if (!targetWritable(mode, replaces))
        return false;
    int in;
    do {
        in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    } while (in < 0 && errno == EINTR);
    if (in < 0)
        return fail(stagedFailedCall());
    struct stat from {};
    if (::fstat(in, &from) == 0 && S_ISDIR(from.st_mode)) {
        ::close(in);
        return fail(EISDIR);
    }
    if (!create()) {
        ::close(in);
        return false;
    }
    for (;;) {
        ssize_t n;
        do {
            n = ::read(in, buffer.data(), static_cast<size_t>(buffer.size()));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int error = stagedFailedCall();
            ::close(in);
            return fail(error);
        }
        if (n == 0)
            break;
        const char* p = buffer.constData();
        while (n > 0) {
            ssize_t w;
            do {
                w = ::write(fd_, p, static_cast<size_t>(n));
            } while (w < 0 && errno == EINTR);
            if (w <= 0) {
                const int error = w < 0 ? stagedFailedCall() : ENOSPC;
                ::close(in);
                return fail(error);
            }
            p += w;
            n -= w;
        }
        if (betweenPieces)
            betweenPieces();
    }
    ::close(in);
    return true;
}

bool StagedFile::putInPlace(bool replace)
{
    cannotExchange_ = false;
    if (fd_ < 0)
        return fail(error_ != 0 ? error_ : EBADF);
    // On the disk before it takes the name: a crash leaves the old file or the whole new one.
    if (::fsync(fd_) != 0)
        return fail(stagedFailedCall());
    if (LookAtName(folderFd_, staged_).what == NameLook::Nothing) {
        why_ = TakeFailureText(TakeName::HiddenGone, target_, staged(), {});
        staged_.clear();
        return fail(ENOENT);
    }
    if (!isHeldFile(staged_))
        return replaced(std::exchange(staged_, QByteArray()));
    TakeOutcome outcome;
    const TakeName taken = TakeTargetNameIn(folderFd_, fd_, staged_, targetName_, replace, outcome);
    switch (taken) {
    case TakeName::Done:
        staged_.clear();
        // What was written reached the disk with the sync: closing can add no failure.
        ::close(std::exchange(fd_, -1));
        return true;
    case TakeName::CannotExchange:
        cannotExchange_ = true;
        return false;
    case TakeName::Swapped:
    case TakeName::Replaced:
    case TakeName::Occupied:
    case TakeName::HiddenGone:
        // What another put under either name is theirs: it stays.
        why_ = TakeFailureText(taken, target_, staged(), outcome);
        if (taken != TakeName::Occupied)
            staged_.clear();
        if (taken == TakeName::Replaced)
            ::close(std::exchange(fd_, -1));
        return fail(taken == TakeName::HiddenGone ? ENOENT : EEXIST);
    case TakeName::Failed:
        break;
    }
    why_ = TakeFailureText(taken, target_, staged(), outcome);
    return fail(outcome.error != 0 ? outcome.error : EIO);
}

void StagedFile::cancel()
{
    // The name goes only while it is the file made: what another user put there is theirs.
    if (!staged_.isEmpty() && isHeldFile(staged_))
        RemoveNameIn(folderFd_, staged_);
    staged_.clear();
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

} // namespace qm
