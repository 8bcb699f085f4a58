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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>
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

// Who writes a lock: the machine's name and number, and the number of the machine's start.
struct Writer {
    QByteArray host;
    QByteArray machine;
    QByteArray boot;
};

const Writer& thisWriter()
{
    static const Writer here{QSysInfo::machineHostName().toUtf8(), QSysInfo::machineUniqueId(),
                             QSysInfo::bootUniqueId()};
    return here;
}

// What a lock file of Qt's says of its holder: its number, the name of its program, the
// machine's name and number, and the number of the machine's start. An earlier version reads
// it so to tell whether the holder still runs.
QByteArray lockFileText()
{
    const QString program = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
    const Writer& here = thisWriter();
    return QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + program.toUtf8() + '\n' + here.host + '\n'
        + here.machine + '\n' + here.boot + '\n';
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the file system offers no lock at all (a network home whose lock service does not
// answer), refusing would stop every save and recording; what the file says is then all there
// is to go by.
bool noLockService(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// The files this process holds as locks without a lock service: a lock naming this process is
// held by another of its lock objects only when its file is one of these.
class HeldHere {
public:
    void add(const struct stat& st)
    {
        const std::lock_guard guard(mutex_);
        files_.insert({st.st_dev, st.st_ino});
    }
    void remove(const struct stat& st)
    {
        const std::lock_guard guard(mutex_);
        files_.erase({st.st_dev, st.st_ino});
    }
    bool holds(const struct stat& st)
    {
        const std::lock_guard guard(mutex_);
        return files_.count({st.st_dev, st.st_ino}) != 0;
    }

private:
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> files_;
};

HeldHere& heldHere()
{
    static HeldHere held;
    return held;
}

// Whether the lock file open on fd, read without a lock service, is held. Only a file written
// on this machine since it started tells of a process here: a number from another machine of a
// shared home, or from before this machine started, says nothing of the processes that run
// here, so such a lock is held. A file that ends before the machine's name (a start killed as
// it wrote, or an early version's) is judged by its number alone, as those versions did.
bool heldWithoutLockService(int fd, const struct stat& file)
{
    char text[1024] = {};
    ssize_t n;
    do {
        n = ::pread(fd, text, sizeof text - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    const QList<QByteArray> lines = QByteArray(text, n).split('\n');
    // The last part has no line end: it is cut, or empty after the last line.
    const qsizetype whole = lines.size() - 1;
    if (whole < 1)
        return false;
    const Writer& here = thisWriter();
    if ((whole > 2 && lines[2] != here.host) || (whole > 3 && lines[3] != here.machine)
        || (whole > 4 && lines[4] != here.boot))
        return true;
    bool ok = false;
    const long long pid = lines[0].toLongLong(&ok);
    if (!ok || pid <= 0 || pid > INT_MAX)
        return false;
    if (pid == ::getpid())
        return heldHere().holds(file);
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Without a lock service nothing lets go of a lock when its process ends, so a lock whose
// process has gone is removed by the next taker, and a new one is put under the name by a link
// (or O_EXCL), which only one taker gets. The one step that is not exclusive of itself, removing
// a file judged stale, or writing a file made empty under the name before others may judge it,
// is done while holding the file's own turn: a name on this machine made of the file's identity, which two processes cannot
// hold at once and which the system lets go of when the process ends. Only processes of this
// machine judge a lock of this machine stale, so one machine's turns are enough.
class FileTurn {
public:
    explicit FileTurn(const struct stat& file)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A name in the abstract namespace: no file, gone with its process.
        const QByteArray name = "quillmark-lock-" + QByteArray::number(static_cast<qulonglong>(::geteuid())) + '-'
            + QByteArray::number(static_cast<qulonglong>(file.st_dev)) + '-'
            + QByteArray::number(static_cast<qulonglong>(file.st_ino));
        std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        held_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    ~FileTurn()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// The devices whose file system was last seen to lock files: where a lock is made on one of
// them, no fresh file is made first to ask.
class LockingDevices {
public:
    void seen(dev_t device, bool locking)
    {
        const std::lock_guard guard(mutex_);
        if (locking)
            devices_.insert(device);
        else
            devices_.erase(device);
    }
    bool locks(dev_t device)
    {
        const std::lock_guard guard(mutex_);
        return devices_.count(device) != 0;
    }
    void forget()
    {
        const std::lock_guard guard(mutex_);
        devices_.clear();
    }

private:
    std::mutex mutex_;
    std::set<dev_t> devices_;
};

LockingDevices& lockingDevices()
{
    static LockingDevices devices;
    return devices;
}

// The folder of a file name, with its last "/"; empty for a name in the working folder.
QByteArray folderOf(const QByteArray& name)
{
    return name.left(name.lastIndexOf('/') + 1);
}

// Whether the folder of the file name is on a file system known to lock files.
bool folderLocks(const QByteArray& name)
{
    const QByteArray folder = folderOf(name);
    struct stat st {};
    return ::stat(folder.isEmpty() ? "." : folder.constData(), &st) == 0 && lockingDevices().locks(st.st_dev);
}

// Another process has the file's turn for a moment: it is given time to end it.
void letTheOtherTurnEnd()
{
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}

#endif

}  // namespace

void SetFileLockCall(std::function<int(int fd)> call)
{
    fileLockCall() = std::move(call);
#ifdef Q_OS_UNIX
    lockingDevices().forget();
#endif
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

namespace {

enum class Outcome { Taken, Held, Again, Failed, LockService };

int openNoFollow(const QByteArray& name, int extra)
{
    int fd;
    do {
        fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | extra, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockFile(int fd)
{
    int locked;
    do {
        locked = fileLockCall() ? fileLockCall()(fd) : ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked;
}

// Writes this process's text into its lock file, from the start.
void writeLockText(int fd)
{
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

// Where no file is under the name: whether the file system has a lock service is asked of a
// fresh file beside it. Without one, the lock is written whole into that file and linked under
// the name, which only one taker can do and which no other taker sees half written, on this
// machine or another. With one, nothing is made here (LockService): the lock is taken as always.
Outcome makeWithoutLockService(const QByteArray& name, int& fd, int& error)
{
    // A short name of its own, whatever the length of the lock's: the lock's name may be as long
    // as a name can be.
    static std::atomic<unsigned> made{0};
    const QByteArray folder = folderOf(name);
    QByteArray fresh;
    int probe = -1;
    for (int tried = 0; probe < 0 && tried < 100; ++tried) {
        fresh = folder + ".lock-" + QByteArray::number(static_cast<qint64>(::getpid())) + '-'
            + QByteArray::number(made++) + ".new";
        probe = openNoFollow(fresh, O_CREAT | O_EXCL);
        if (probe < 0 && errno != EEXIST)
            break;
    }
    if (probe < 0) {
        error = errno;
        return Outcome::Failed;
    }
    if (lockFile(probe) == 0 || !noLockService(errno)) {
        struct stat probed {};
        if (::fstat(probe, &probed) == 0)
            lockingDevices().seen(probed.st_dev, true);
        ::unlink(fresh.constData());
        ::close(probe);
        return Outcome::LockService;
    }
    lockStepReached(LockStep::Opened);
    struct stat file {};
    ::fstat(probe, &file);
    heldHere().add(file);
    writeLockText(probe);
    // On the disk before it has its name, for other machines to read whole.
    ::fsync(probe);
    int linked = ::link(fresh.constData(), name.constData());
    const int linkError = errno;
    // A link whose answer was lost on the way back from a network file system was made all
    // the same: the file then has two names.
    struct stat after {};
    if (linked != 0 && ::fstat(probe, &after) == 0 && after.st_nlink == 2)
        linked = 0;
    ::unlink(fresh.constData());
    if (linked == 0) {
        lockStepReached(LockStep::Closed);
        fd = probe;
        return Outcome::Taken;
    }
    heldHere().remove(file);
    ::close(probe);
    if (linkError == EEXIST)
        return Outcome::Again;
    // A file system without links either: the file is made under the name with O_EXCL and
    // written while holding its turn, so that no taker of this machine judges it before.
    const int named = openNoFollow(name, O_CREAT | O_EXCL);
    if (named < 0) {
        error = errno;
        return errno == EEXIST ? Outcome::Again : Outcome::Failed;
    }
    struct stat created {};
    ::fstat(named, &created);
    const FileTurn turn(created);
    struct stat under {};
    if (!turn.held() || ::lstat(name.constData(), &under) != 0 || !sameFile(under, created)) {
        // Judged and removed meanwhile, as a file yet empty is.
        ::close(named);
        return Outcome::Again;
    }
    heldHere().add(created);
    writeLockText(named);
    ::fsync(named);
    lockStepReached(LockStep::Closed);
    fd = named;
    return Outcome::Taken;
}

// Where the file open on fd is under the name and the file system has no lock service: held
// when what it says makes it so; otherwise its process has gone, and it is removed while
// holding its turn, after checking it is still the file judged, for the name to be made afresh.
Outcome judgeWithoutLockService(const QByteArray& name, int fd, const struct stat& file, int& error)
{
    const FileTurn turn(file);
    if (!turn.held()) {
        letTheOtherTurnEnd();
        return Outcome::Again;
    }
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0 || !sameFile(named, file))
        return Outcome::Again;
    if (heldWithoutLockService(fd, file))
        return Outcome::Held;
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        error = errno;
        return Outcome::Failed;
    }
    return Outcome::Again;
}

}  // namespace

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
        int fd = openNoFollow(name, 0);
        if (fd < 0 && errno == ENOENT && folderLocks(name)) {
            fd = openNoFollow(name, O_CREAT);
        } else if (fd < 0 && errno == ENOENT) {
            int error = 0;
            switch (makeWithoutLockService(name, fd, error)) {
            case Outcome::Taken:
                fd_ = fd;
                holder_ = ::getpid();
                withoutLockService_ = true;
                return true;
            case Outcome::Again:
            case Outcome::Held:
                continue;
            case Outcome::Failed:
                error_ = error;
                return false;
            case Outcome::LockService:
                fd = openNoFollow(name, O_CREAT);
                break;
            }
        }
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
        const int lockError = lockFile(fd) == 0 ? 0 : errno;
        lockingDevices().seen(opened.st_dev, !noLockService(lockError));
        if (noLockService(lockError)) {
            int error = 0;
            const Outcome judged = judgeWithoutLockService(name, fd, opened, error);
            ::close(fd);
            if (judged == Outcome::Held) {
                heldElsewhere_ = true;
                return false;
            }
            if (judged == Outcome::Failed) {
                error_ = error;
                return false;
            }
            continue;
        }
        if (lockError != 0) {
            ::close(fd);
            heldElsewhere_ = lockError == EWOULDBLOCK;
            error_ = heldElsewhere_ ? 0 : lockError;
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
            writeLockText(fd);
        }
        // Made owner-only already; an earlier version made its files with the usual mode.
        ::fchmod(fd, 0600);
        lockStepReached(LockStep::Closed);
        fd_ = fd;
        holder_ = ::getpid();
        withoutLockService_ = false;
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
    struct stat own {};
    const bool known = ::fstat(fd_, &own) == 0;
    if (holder_ == ::getpid()) {
        const QByteArray name = QFile::encodeName(path_);
        struct stat named {};
        if (known && ::lstat(name.constData(), &named) == 0 && sameFile(own, named))
            ::unlink(name.constData());
    }
    if (known && withoutLockService_)
        heldHere().remove(own);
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
