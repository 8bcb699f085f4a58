#include "datafiles/SaveJournal.h"

#include "datafiles/saving/Settling.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// A journal beside its files, and its entry in the state folder's list.
const QString kJournalStart = QStringLiteral(".quillmark-save-");
const QString kJournalEnd = QStringLiteral(".journal");
const QString kWhereStart = QStringLiteral(".where-");
// Journals of earlier versions in the state folder, each with its lock file.
const QString kEarlierJournalStart = QStringLiteral(".save-");
const QString kEarlierLockEnd = QStringLiteral(".lock");

std::function<void()>& saveStepHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<int(const QByteArray&)>& saveJournalFault()
{
    static std::function<int(const QByteArray&)> fault;
    return fault;
}

std::function<int(int)>& journalLockCall()
{
    static std::function<int(int)> call;
    return call;
}

int lockJournal(int fd)
{
    if (journalLockCall())
        return journalLockCall()(fd);
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    return r;
}

// 0, or the system's error number.
int writeSynced(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        p += n;
        left -= n;
    }
    int r;
    do {
        r = ::fsync(fd);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

// Room on the disk for a journal's records, so that a disk that fills while the save runs does
// not cut them short. 0, or the system's error number.
int holdRoom(int fd)
{
    if (saveJournalFault()) {
        if (const int error = saveJournalFault()(QByteArray()))
            return error;
    }
#ifdef FALLOC_FL_KEEP_SIZE
    int r;
    do {
        r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 64 * 1024);
    } while (r < 0 && errno == EINTR);
    if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        return errno;
#endif
    return 0;
}

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

QString hostName()
{
    return QSysInfo::machineHostName();
}

QString randomId()
{
    return RandomHexPart() + RandomHexPart();
}

QString idOfJournal(const QString& name)
{
    return name.mid(kJournalStart.size(), name.size() - kJournalStart.size() - kJournalEnd.size());
}

QString whereEntry(const QString& id)
{
    return QDir(SaveJournalFolder()).filePath(kWhereStart + id);
}

QString entryField(const QString& text)
{
    return QString::fromLatin1(QFile::encodeName(text).toPercentEncoding());
}

// Appends a line to a journal's entry in the state folder's list; the first line is the folder.
void addToEntry(const QString& entry, const QString& line)
{
    if (entry.isEmpty())
        return;
    int fd;
    do {
        fd = ::open(QFile::encodeName(entry).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    writeSynced(fd, (entryField(line) + QLatin1Char('\n')).toLatin1());
    ::close(fd);
}

// The names of the files in a folder held open that look like journals beside their files.
QStringList journalsIn(int folder)
{
    QStringList names;
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name.startsWith(kJournalStart) && name.endsWith(kJournalEnd)
            && name.size() > kJournalStart.size() + kJournalEnd.size())
            names << name;
    }
    ::closedir(dir);
    names.sort();
    return names;
}

std::mutex& toldMutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<QString>& toldSaves()
{
    static QSet<QString> told;
    return told;
}

// Each journal is told once in the program's life: once per start that meets it.
bool firstTimeTold(const QString& key)
{
    std::lock_guard<std::mutex> guard(toldMutex());
    QSet<QString>& told = toldSaves();
    if (told.contains(key))
        return false;
    told.insert(key);
    return true;
}

// Whether a journal whose lock the file system cannot keep still has its program running: one
// of this machine, this boot, whose process lives. A journal of another machine (a home shared
// over the network) or of a boot that cannot be told is held.
bool writerRuns(const JournalText& j)
{
    if (j.version == 0)
        return false;
    if (j.host != hostName())
        return true;
    const QString boot = bootId();
    if (boot.isEmpty() || j.boot.isEmpty())
        return true;
    if (j.boot != boot)
        return false;
    if (j.pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(j.pid), 0) == 0 || errno == EPERM;
}

// Reads the whole file open as fd from its start.
bool readAllOf(int fd, QByteArray& text)
{
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, n);
    }
}

void tell(QList<WaitingSave>* waiting, const QString& key, const WaitingSave& w)
{
    if (!firstTimeTold(key))
        return;
    if (waiting)
        *waiting << w;
    else
        ShowError(WaitingSavesMessage({w}));
}

void tellKeptAside(QList<WaitingSave>* waiting, const QString& key, const QString& folder, const QStringList& kept)
{
    if (!kept.isEmpty())
        tell(waiting, key + QStringLiteral("/kept"), {WaitingSave::KeptAside, folder, kept});
}

enum class JournalFate { Settled, Running, Kept, Gone };

// Settles the journal name in the folder held as folder (whose path for the operator is where).
JournalFate settleJournalBeside(int folder, const QString& name, const QString& where, QList<WaitingSave>* waiting)
{
    const QByteArray encoded = QFile::encodeName(name);
    const QString key = where + QLatin1Char('/') + name;
    int fd;
    do {
        fd = ::openat(folder, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return JournalFate::Gone;
        tell(waiting, key, {WaitingSave::NotOwn, where, {name}});
        return JournalFate::Kept;
    }
    struct stat st {};
    // Only the operator's own journal is followed: another user's file under such a name in a
    // folder open to others is left alone.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600
        || st.st_nlink != 1) {
        ::close(fd);
        tell(waiting, key, {WaitingSave::NotOwn, where, {name}});
        return JournalFate::Kept;
    }
    QByteArray text;
    const bool read = readAllOf(fd, text);
    JournalText j = ParseJournal(text);
    if (lockJournal(fd) != 0) {
        const int error = errno;
        // Held: the save still runs. A file system without a lock service: the journal says who.
        if (error == EWOULDBLOCK || error == EAGAIN || writerRuns(j)) {
            ::close(fd);
            return JournalFate::Running;
        }
    }
    // The name must still be the file locked: a settling start elsewhere may have removed it.
    struct stat now {};
    if (::fstatat(folder, encoded.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino
        || now.st_dev != st.st_dev) {
        ::close(fd);
        return JournalFate::Gone;
    }
    // Read again under the lock: the save may have written more since.
    const bool readAgain = readAllOf(fd, text);
    j = ParseJournal(text);
    if (!read || !readAgain) {
        ::close(fd);
        tell(waiting, key, {WaitingSave::Failed, where, {name}});
        return JournalFate::Kept;
    }
    if (j.version == 0) {
        // Cut before its first record was whole: it names nothing.
        if (!text.contains('\n'))
            RemoveNameIn(folder, encoded);
        else
            tell(waiting, key, {WaitingSave::NotOwn, where, {name}});
        ::close(fd);
        return text.contains('\n') ? JournalFate::Kept : JournalFate::Settled;
    }
    SettleInput input;
    input.journal = j;
    // A file system that numbers its files afresh at each mount (FAT, exFAT, network shares)
    // gave the journal another inode too: the files are then known by size and time alone.
    input.numbersHold = st.st_ino == j.inode;
    JournalNames names(folder);
    const SettleReport report = SettleJournal(input, names);
    tellKeptAside(waiting, key, where, report.keptAside);
    if (report.outcome == Settled::Done) {
        RemoveNameIn(folder, encoded);
        ::fsync(folder);
        ::close(fd);
        QFile::remove(whereEntry(idOfJournal(name)));
        return JournalFate::Settled;
    }
    ::close(fd);
    WaitingSave w;
    w.why = report.outcome == Settled::Unreachable ? WaitingSave::Unreachable
            : report.outcome == Settled::Unfit     ? WaitingSave::Unfit
                                                   : WaitingSave::Failed;
    w.folder = where;
    for (const QString& f : report.standing)
        w.files << f;
    w.files << name;
    tell(waiting, key, w);
    return JournalFate::Kept;
}

int settleHeldFolder(const HeldFolder& folder, QList<WaitingSave>* waiting)
{
    int settled = 0;
    const QString where = folder.pathNow();
    for (const QString& name : journalsIn(folder.handle()))
        if (settleJournalBeside(folder.handle(), name, where, waiting) == JournalFate::Settled)
            ++settled;
    return settled;
}

// ---- Journals of earlier versions, in the state folder --------------------------------------

// What an earlier journal file holds, when it is of the program's own making: a plain file (no
// link) of this user's that nobody else may write.
bool readEarlierJournal(const QString& path, QByteArray& text)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0
                    && readAllOf(fd, text);
    ::close(fd);
    return ok;
}

FileId folderIdAt(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
}

// An earlier journal as this version's settling reads one: full paths, and the folder the save
// wrote in proven, and its numbers trusted, only where the folder recorded is the folder there.
SettleInput fromEarlierJournal(const SaveJournalText& e)
{
    SettleInput in;
    JournalText& j = in.journal;
    j.version = 2;
    j.own = e.own;
    j.other = e.other;
    j.placed = e.placed;
    j.undoing = e.undoing;
    bool sameFolders = true;
    bool anyFolder = false;
    for (qsizetype i = 0; i < e.plan.size(); ++i) {
        const Placement& p = e.plan[i];
        JournalPlacement q;
        q.staged = p.staged;
        q.target = p.target;
        q.aside = p.aside;
        q.replaces = p.replaces;
        q.newFile = {p.stagedFile.inode, p.stagedFile.known, i < e.stamps.size() ? e.stamps[i].staged : FileStamp{}};
        q.earlier = {p.replacedFile.inode, p.replacedFile.known, i < e.stamps.size() ? e.stamps[i].replaced : FileStamp{}};
        if (p.folder.known) {
            anyFolder = true;
            sameFolders = sameFolders && folderIdAt(p.target) == p.folder;
        }
        j.plan << q;
    }
    for (auto it = e.made.constBegin(); it != e.made.constEnd(); ++it) {
        j.made.insert(it.key(), {it->file.inode, it->file.known, {}});
        if (it->folder.known) {
            anyFolder = true;
            sameFolders = sameFolders && folderIdAt(it.key()) == it->folder;
        }
    }
    in.namesAlone = !e.plan.isEmpty() && !e.identities;
    in.numbersHold = anyFolder && sameFolders;
    in.folderProven = in.namesAlone || !anyFolder || sameFolders;
    return in;
}

int settleEarlierJournals(const QString& stateFolder, QList<WaitingSave>* waiting)
{
    const QDir dir(stateFolder);
    int settled = 0;
    const QStringList journals = dir.entryList({kEarlierJournalStart + QLatin1Char('*') + kJournalEnd},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : journals) {
        const QString path = dir.filePath(name);
        ProcessLock lock(path + kEarlierLockEnd);
        if (!TakeLockForGood(lock))
            continue; // held: the save still runs
        QByteArray text;
        if (!readEarlierJournal(path, text))
            continue;
        const SaveJournalText e = ParseSaveJournal(text);
        JournalNames names(AT_FDCWD);
        const SettleReport report = SettleJournal(fromEarlierJournal(e), names);
        QString folder;
        for (const Placement& p : e.plan)
            folder = QFileInfo(p.target).absolutePath();
        for (auto it = e.made.constBegin(); folder.isEmpty() && it != e.made.constEnd(); ++it)
            folder = QFileInfo(it.key()).absolutePath();
        for (const QString& own : e.own)
            if (folder.isEmpty())
                folder = QFileInfo(own).absolutePath();
        tellKeptAside(waiting, path, folder, report.keptAside);
        if (report.outcome == Settled::Done) {
            if (QFile::remove(path))
                ++settled;
            continue;
        }
        WaitingSave w;
        w.why = report.outcome == Settled::Unreachable ? WaitingSave::Unreachable
                : report.outcome == Settled::Unfit     ? WaitingSave::Unfit
                                                       : WaitingSave::Failed;
        w.folder = folder;
        for (const QString& f : report.standing)
            w.files << QFileInfo(f).fileName();
        tell(waiting, path, w);
    }
    // A lock without its journal: its program stopped between taking the lock and writing the
    // journal, or between removing the journal and giving the lock up.
    const QStringList locks = dir.entryList({kEarlierJournalStart + QLatin1Char('*') + kJournalEnd + kEarlierLockEnd},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : locks) {
        const QString path = dir.filePath(name);
        if (FileIdOf(path.left(path.size() - kEarlierLockEnd.size())).known)
            continue;
        ProcessLock lock(path);
        if (TakeLockForGood(lock))
            lock.unlock();
    }
    return settled;
}

} // namespace

// ---- The journal of a running save ---------------------------------------------------------

SaveJournal::SaveJournal() = default;

SaveJournal::~SaveJournal()
{
    close();
}

QString SaveJournal::path() const
{
    return name_.isEmpty() ? QString() : folder_.path() + QLatin1Char('/') + name_;
}

bool SaveJournal::holds(const QString& path, QByteArray& name) const
{
    if (!folder_.isOpen())
        return false;
    const QFileInfo info(path);
    if (QDir::cleanPath(info.absolutePath()) != folder_.path())
        return false;
    name = QFile::encodeName(info.fileName());
    return true;
}

QString SaveJournal::journalName(const QString& path) const
{
    QByteArray name;
    return holds(path, name) ? QFile::decodeName(name) : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool SaveJournal::open(const QString& folder)
{
    close();
    error_ = 0;
    began_ = false;
    others_.clear();
    made_.clear();
    if (const int error = folder_.open(folder)) {
        error_ = error;
        return false;
    }
    // What earlier saves left here is settled before this one adds to it.
    settleHeldFolder(folder_, nullptr);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString id = randomId();
        const QString name = kJournalStart + id + kJournalEnd;
        const QByteArray encoded = QFile::encodeName(name);
        int fd;
        do {
            fd = ::openat(folder_.handle(), encoded.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error_ = errno;
            return false;
        }
        struct stat st {};
        int error = ::fchmod(fd, 0600) == 0 && ::fstat(fd, &st) == 0 ? 0 : errno;
        // Locked while the save runs; a file system without a lock service leaves the journal to
        // say who writes it.
        if (error == 0 && lockJournal(fd) != 0 && errno != ENOLCK && errno != EOPNOTSUPP)
            error = errno;
        // Still the file under the name: a settling start may have taken the empty file for a
        // cut one before the lock was held.
        struct stat there {};
        const bool same = error == 0 && ::fstatat(folder_.handle(), encoded.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
                          && there.st_ino == st.st_ino && there.st_dev == st.st_dev;
        if (error == 0 && !same) {
            ::close(fd);
            continue;
        }
        if (error == 0)
            error = holdRoom(fd);
        if (error == 0)
            error = saveJournalFault() ? saveJournalFault()(QByteArray("journal")) : 0;
        if (error == 0)
            error = writeSynced(fd, JournalHeaderRecord(static_cast<quint64>(st.st_ino), ::getpid(), hostName(), bootId())
                                        + '\n');
        if (error != 0) {
            RemoveNameIn(folder_.handle(), encoded);
            ::close(fd);
            error_ = error;
            return false;
        }
        ::fsync(folder_.handle());
        fd_ = fd;
        name_ = name;
        began_ = true;
        where_ = whereEntry(id);
        struct stat folderStat {};
        ::fstat(folder_.handle(), &folderStat);
        addToEntry(where_, folder_.pathNow());
        addToEntry(where_, QString::number(folderStat.st_dev) + QLatin1Char(':') + QString::number(folderStat.st_ino));
        return true;
    }
    error_ = EEXIST;
    return false;
}

QString SaveJournal::failureMessage() const
{
    const QString where = QDir::toNativeSeparators(folder_.path().isEmpty() ? QStringLiteral(".") : folder_.path());
    const QString why = SystemErrorText(error_ != 0 ? error_ : EIO);
    return (began_ ? QStringLiteral("The save was stopped: its record could not be written in ")
                   : QStringLiteral("The save could not be started: its record could not be written in "))
           + where + QStringLiteral(" (") + why + QStringLiteral(").  Nothing was saved.");
}

bool SaveJournal::record(const QByteArray& line)
{
    if (fd_ < 0) {
        if (error_ == 0)
            error_ = EBADF;
        return false;
    }
    int error = saveJournalFault() ? saveJournalFault()(line) : 0;
    if (error == 0)
        error = writeSynced(fd_, line + '\n');
    if (error != 0) {
        // Nothing more is recorded: a line cut short counts as never written, but one written
        // after it would be read as part of it. close() or the next start settles the rest.
        error_ = error;
        ::close(std::exchange(fd_, -1));
        return false;
    }
    SaveStepTaken();
    return true;
}

QString SaveJournal::stagingName(const QString& target)
{
    const QString name = StagingNameBeside(target);
    addToEntry(where_, QFileInfo(target).fileName());
    return record(JournalNameRecord("new", journalName(name))) ? name : QString();
}

bool SaveJournal::notCreated(const QString& name)
{
    // Known here even when it cannot be recorded, so that close() does not take it for the save's.
    others_.insert(journalName(name));
    return record(JournalNameRecord("other", journalName(name)));
}

bool SaveJournal::creationFailed(const QString& name, int error)
{
    Q_UNUSED(error); // whatever the reason, the save has no file under that name
    return notCreated(name);
}

bool SaveJournal::made(const QString& name, int handle)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return true; // the file is then told by its owner and links alone
    const JournalMark mark{static_cast<quint64>(st.st_ino), true, {}};
    made_.insert(journalName(name), mark);
    return record(JournalMadeRecord(journalName(name), mark.inode));
}

bool SaveJournal::replacing(const QList<Placement>& plan)
{
    // With each file's size and time of last change, read now from the very file the plan names
    // (unknown when another has taken its name meanwhile).
    QList<JournalPlacement> set;
    for (const Placement& p : plan) {
        JournalPlacement q;
        q.staged = journalName(p.staged);
        q.target = journalName(p.target);
        q.aside = p.aside.isEmpty() ? QString() : journalName(p.aside);
        q.replaces = p.replaces;
        const auto look = [this](const QString& path) {
            QByteArray name;
            if (holds(path, name))
                return LookAtName(folder_.handle(), name);
            return LookAtName(AT_FDCWD, QFile::encodeName(path));
        };
        const NameLook staged = look(p.staged);
        q.newFile = {p.stagedFile.inode, p.stagedFile.known, staged.id == p.stagedFile ? staged.stamp : FileStamp{}};
        if (p.replaces) {
            const NameLook earlier = look(p.target);
            q.earlier = {p.replacedFile.inode, p.replacedFile.known,
                         earlier.id == p.replacedFile ? earlier.stamp : FileStamp{}};
        }
        set << q;
    }
    return record(JournalSetRecord(set));
}

bool SaveJournal::allPlaced()
{
    return record("placed");
}

bool SaveJournal::undoing()
{
    return record("undo");
}

void SaveJournal::close()
{
    if (name_.isEmpty()) {
        folder_.close();
        return;
    }
    const QByteArray encoded = QFile::encodeName(name_);
    int fd;
    do {
        fd = ::openat(folder_.handle(), encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    QByteArray text;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && readAllOf(fd, text)) {
        JournalText j = ParseJournal(text);
        if (j.version == 2) {
            j.other.unite(others_);
            for (auto it = made_.constBegin(); it != made_.constEnd(); ++it)
                j.made.insert(it.key(), it.value());
            SettleInput input;
            input.journal = j;
            input.numbersHold = st.st_ino == j.inode;
            JournalNames names(folder_.handle());
            const SettleReport report = SettleJournal(input, names);
            if (report.outcome == Settled::Done) {
                RemoveNameIn(folder_.handle(), encoded);
                ::fsync(folder_.handle());
                QFile::remove(where_);
            }
        }
    }
    if (fd >= 0)
        ::close(fd);
    // The lock goes last: a journal kept because a step failed is settled by the next start.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    name_.clear();
    where_.clear();
    folder_.close();
}

// ---- Settling ------------------------------------------------------------------------------

int SettleSavesIn(const QString& folder, QList<WaitingSave>* waiting)
{
    HeldFolder held;
    if (held.open(folder) != 0)
        return 0;
    return settleHeldFolder(held, waiting);
}

int FinishInterruptedSaves(const QString& stateFolder, QList<WaitingSave>* waiting)
{
    int settled = settleEarlierJournals(stateFolder, waiting);
    // The folders journals were written in: each is looked into once, under the path it had.
    const QDir dir(stateFolder);
    QHash<QString, bool> looked; // folder -> could be opened
    const QStringList entries = dir.entryList({kWhereStart + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entryName : entries) {
        const QString entry = dir.filePath(entryName);
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        if (lines.isEmpty() || lines[0].isEmpty()) {
            QFile::remove(entry);
            continue;
        }
        const QString folder = QFile::decodeName(QByteArray::fromPercentEncoding(lines[0]));
        const QString identity = QString::fromLatin1(QByteArray::fromPercentEncoding(lines.value(1)));
        const QString journal = kJournalStart + entryName.mid(kWhereStart.size()) + kJournalEnd;
        QStringList files;
        for (qsizetype i = 2; i < lines.size(); ++i)
            if (!lines[i].isEmpty()) {
                const QString f = QFile::decodeName(QByteArray::fromPercentEncoding(lines[i]));
                if (!files.contains(f))
                    files << f;
            }
        const QString key = folder + QLatin1Char('/') + journal;
        HeldFolder held;
        if (held.open(folder) != 0) {
            // Out of reach (a stick not mounted, a share down): it waits, and is told.
            tell(waiting, key, {WaitingSave::Unreachable, folder, files});
            continue;
        }
        if (!looked.contains(folder)) {
            looked.insert(folder, true);
            settled += settleHeldFolder(held, waiting);
        }
        // Settled here, or wherever the folder was opened since: the entry went with the journal.
        if (!QFileInfo::exists(entry))
            continue;
        if (LookAtName(held.handle(), QFile::encodeName(journal)).what != NameLook::Nothing)
            continue; // kept, and told
        // No journal: in the very folder it was written in, it went (a kill between the two
        // removals); in another folder under that path (another stick of the same label, the
        // empty folder a disk is mounted on), the save's folder is not there.
        struct stat st {};
        const bool same = ::fstat(held.handle(), &st) == 0
                          && identity == QString::number(st.st_dev) + QLatin1Char(':') + QString::number(st.st_ino);
        if (same)
            QFile::remove(entry);
        else
            tell(waiting, key, {WaitingSave::Unreachable, folder, files});
    }
    return settled;
}

QString WaitingSavesMessage(const QList<WaitingSave>& saves)
{
    // "a", "a and b", "a, b and c".
    const auto list = [](const QStringList& names) {
        QString text = names.value(0);
        for (qsizetype i = 1; i < names.size(); ++i)
            text += (i + 1 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + names[i];
        return text;
    };
    QStringList paragraphs;
    for (const WaitingSave& w : saves) {
        const QString folder = QDir::toNativeSeparators(w.folder);
        switch (w.why) {
        case WaitingSave::Unreachable:
            paragraphs << QStringLiteral("A save cut short earlier waits for its folder ") + folder
                              + QStringLiteral(", which cannot be reached now (") + list(w.files)
                              + QStringLiteral(").  Quillmark finishes or undoes it at the first start that finds the "
                                               "folder, or when a file of that folder is opened or saved; until then "
                                               "do not rely on those files.");
            break;
        case WaitingSave::Unfit:
        case WaitingSave::Failed:
            paragraphs << QStringLiteral("A save cut short earlier in ") + folder
                              + (w.why == WaitingSave::Unfit
                                     ? QStringLiteral(" could not be finished or undone: other files stand under its names.")
                                     : QStringLiteral(" could not be finished or undone: the folder could not be written."))
                              + QStringLiteral("  It left ") + list(w.files)
                              + QStringLiteral(".  Quillmark tries again at each start and when a file of that folder "
                                               "is opened or saved; until then do not rely on those files.");
            break;
        case WaitingSave::NotOwn:
            paragraphs << list(w.files) + QStringLiteral(" in ") + folder
                              + QStringLiteral(" has the name of a save's record but is not Quillmark's own; it was "
                                               "left as it is.");
            break;
        case WaitingSave::KeptAside:
            paragraphs << QStringLiteral("A save cut short earlier in ") + folder
                              + QStringLiteral(" was undone, but another file has since taken the name of an earlier "
                                               "file; the earlier file is kept under another name: ")
                              + list(w.files) + QLatin1Char('.');
            break;
        }
    }
    return paragraphs.join(QStringLiteral("  "));
}

void SetSaveStepHook(std::function<void()> hook)
{
    saveStepHook() = std::move(hook);
}

void SaveStepTaken()
{
    if (saveStepHook())
        saveStepHook()();
}

void SetSaveJournalFault(std::function<int(const QByteArray& record)> fault)
{
    saveJournalFault() = std::move(fault);
}

void ForgetToldSaves()
{
    std::lock_guard<std::mutex> guard(toldMutex());
    toldSaves().clear();
}

void SetJournalLockCall(std::function<int(int fd)> call)
{
    journalLockCall() = std::move(call);
}

} // namespace qm
