#include "foundation/ProcessLock.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace qm {

namespace {

std::function<void(LockStep)>& lockStepHook()
{
    static std::function<void(LockStep)> hook;
    return hook;
}

std::function<int(int fd)>& fileLockCall()
{
    static std::function<int(int fd)> call;
    return call;
}

void lockStepReached(LockStep step)
{
    if (lockStepHook())
        lockStepHook()(step);
}

#ifdef Q_OS_UNIX

// What a lock file of Qt's says of its holder: its number, the name of its program, the
// machine's name and number, and the number of the machine's start. An earlier version reads
// it so to tell whether the holder still runs.
QByteArray lockFileText()
{
    const QString program = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
    return QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + program.toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the file system offers no lock at all (a network home whose lock service does not
// answer), refusing would stop every save and recording; the process number the file holds is
// then all there is to go by, as it was for the earlier versions: a running process under it
// holds the lock, anything else (nothing, a cut number, a process gone) does not.
bool noLockService(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

bool numberedHolderRuns(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return false;
    char* end = nullptr;
    const long long pid = std::strtoll(text, &end, 10);
    if (end == text || *end != '\n' || pid <= 0 || pid == ::getpid() || pid > INT_MAX)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

#endif

}  // namespace

void SetFileLockCall(std::function<int(int fd)> call)
{
    fileLockCall() = std::move(call);
}

void SetLockStepHook(std::function<void(LockStep)> hook)
{
    lockStepHook() = std::move(hook);
}

ProcessLock::ProcessLock(const QString& path) : path_(path) {}

ProcessLock::~ProcessLock()
{
    unlock();
}

#ifdef Q_OS_UNIX

bool ProcessLock::tryLock()
{
    heldElsewhere_ = false;
    error_ = 0;
    if (fd_ >= 0)
        return true;
    const QByteArray name = QFile::encodeName(path_);
    // A holder gives its lock up by removing the file, then closing it: a lock taken on the file
    // it removed is on a file no one else will open again, so it is taken again on the file under
    // the name now. Each turn round means another program took and gave up the lock meanwhile.
    for (int turn = 0; turn < 1000; ++turn) {
        int fd;
        do {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error_ = errno;
            return false;
        }
        lockStepReached(LockStep::Opened);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
            // Not a lock of this user's program: nothing of it is touched.
            error_ = !S_ISREG(opened.st_mode) ? EINVAL : EPERM;
            ::close(fd);
            return false;
        }
        int locked;
        do {
            locked = fileLockCall() ? fileLockCall()(fd) : ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0 && noLockService(errno) && !numberedHolderRuns(fd))
            locked = 0;
        else if (locked != 0 && noLockService(errno))
            errno = EWOULDBLOCK;
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            heldElsewhere_ = error == EWOULDBLOCK;
            error_ = heldElsewhere_ ? 0 : error;
            return false;
        }
        lockStepReached(LockStep::Locked);
        struct stat named {};
        if (::lstat(name.constData(), &named) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == ENOENT)
                continue;
            error_ = error;
            return false;
        }
        if (!sameFile(named, opened)) {
            ::close(fd);
            continue;
        }
        // Whatever the file held is not asked; the holder's number is written for an earlier
        // version and for people looking. A lock whose text cannot be written holds all the same.
        if (::ftruncate(fd, 0) == 0) {
            lockStepReached(LockStep::Emptied);
            const QByteArray text = lockFileText();
            for (qsizetype done = 0; done < text.size();) {
                const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), done);
                if (n > 0)
                    done += n;
                else if (n < 0 && errno != EINTR)
                    break;
            }
            lockStepReached(LockStep::Written);
        }
        // Made owner-only already; an earlier version made its files with the usual mode.
        ::fchmod(fd, 0600);
        lockStepReached(LockStep::Closed);
        fd_ = fd;
        holder_ = ::getpid();
        return true;
    }
    error_ = EAGAIN;
    return false;
}

void ProcessLock::unlock()
{
    if (fd_ < 0)
        return;
    // Removed while still held, and only while it is the file under the name: a file someone
    // put there after ours was removed is another program's lock.
    if (holder_ == ::getpid()) {
        const QByteArray name = QFile::encodeName(path_);
        struct stat own {};
        struct stat named {};
        if (::fstat(fd_, &own) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(own, named))
            ::unlink(name.constData());
    }
    ::close(fd_);
    fd_ = -1;
}

#else

bool ProcessLock::tryLock()
{
    heldElsewhere_ = false;
    error_ = 0;
    if (fd_ >= 0)
        return true;
    if (!fallback_) {
        fallback_ = std::make_unique<QLockFile>(path_);
        fallback_->setStaleLockTime(0);
    }
    lockStepReached(LockStep::Opened);
    if (!fallback_->tryLock(0)) {
        heldElsewhere_ = fallback_->error() == QLockFile::LockFailedError;
        error_ = heldElsewhere_ ? 0 : EIO;
        return false;
    }
    lockStepReached(LockStep::Closed);
    fd_ = 0;
    return true;
}

void ProcessLock::unlock()
{
    if (fd_ < 0)
        return;
    fallback_->unlock();
    fd_ = -1;
}

#endif

}  // namespace qm
