#include "datafiles/SaveJournal.h"

#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// A journal is ".save-" + eight hexadecimal digits + ".journal"; its lock has ".lock" added.
const QString kJournalPrefix = QStringLiteral(".save-");
const QString kJournalSuffix = QStringLiteral(".journal");
const QString kLockSuffix = QStringLiteral(".lock");

QString randomHex()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Each record is one line of fields separated by tabs, every field percent-encoded (so no name,
// whatever it holds, can break a line); a line cut short by a kill has no line end and counts
// as never written.
QByteArray encodedField(const QString& text)
{
    return QFile::encodeName(text).toPercentEncoding();
}

QString fromField(const QByteArray& bytes)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(bytes));
}

std::function<void()>& stepHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<int(const QByteArray&)>& journalFault()
{
    static std::function<int(const QByteArray&)> fault;
    return fault;
}

// What a name stands for at settling. Absent only when the folder is there and the name is not:
// a folder that cannot be reached (a stick not mounted, a share down, no right to look) says
// nothing about the files in it.
enum class Presence { Absent, Present, Unknown };

struct Look {
    Presence presence = Presence::Unknown;
    FileId identity;
    bool plainFile = false;
};

Look lookAt(const QString& path)
{
    Look look;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        look.presence = Presence::Present;
        look.identity = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
        look.plainFile = S_ISREG(st.st_mode);
        return look;
    }
    if (errno != ENOENT)
        return look;
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0 && S_ISDIR(folder.st_mode))
        look.presence = Presence::Absent;
    return look;
}

// What a journal file holds, when it is of the program's own making: a plain file (no link) of
// this user's that nobody else may write, so that a journal planted in a folder open to others
// is never followed. False otherwise.
bool readOwnJournal(const QString& path, QByteArray& text)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
    text.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, n);
    }
    ::close(fd);
    return ok;
}

// A count or number as the journal writes it: decimal digits alone, within bounds.
bool readNumber(const QByteArray& field, quint64 max, quint64& value)
{
    if (field.isEmpty() || field.size() > 20)
        return false;
    for (const char c : field)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    value = field.toULongLong(&ok);
    return ok && value <= max;
}

QByteArray identityField(const FileId& id)
{
    return id.known ? QByteArray::number(id.device) + ':' + QByteArray::number(id.inode) : QByteArray();
}

// "device:inode", or empty for none. False when it is neither.
bool readIdentity(const QByteArray& field, FileId& id)
{
    id = {};
    if (field.isEmpty())
        return true;
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return false;
    const quint64 all = ~quint64{0};
    if (!readNumber(field.left(colon), all, id.device) || !readNumber(field.mid(colon + 1), all, id.inode))
        return false;
    id.known = true;
    return true;
}

// A plan record's placements: "place" (earlier versions: staged, target, aside, replaces) or
// "plan" (the same, the identities of the staged and the replaced file, and of the folder). False when the record is not whole and sound.
bool readPlan(const QList<QByteArray>& f, bool identities, QList<Placement>& plan)
{
    const qsizetype per = identities ? 7 : 4;
    // The count is checked against the fields there are before anything is computed from it.
    quint64 n = 0;
    if (f.size() < 2 || !readNumber(f[1], static_cast<quint64>((f.size() - 2) / per), n) || n < 1
        || f.size() != 2 + per * static_cast<qsizetype>(n))
        return false;
    plan.clear();
    for (qsizetype k = 0; k < static_cast<qsizetype>(n); ++k) {
        const qsizetype at = 2 + per * k;
        Placement p{fromField(f[at]), fromField(f[at + 1]), fromField(f[at + 2]), f[at + 3] == "1", {}, {}, {}};
        if (identities) {
            if ((f[at + 3] != "0" && f[at + 3] != "1") || !readIdentity(f[at + 4], p.stagedFile)
                || !readIdentity(f[at + 5], p.replacedFile) || !readIdentity(f[at + 6], p.folder)
                || !p.stagedFile.known || !p.folder.known
                || p.replacedFile.known != p.replaces || p.replaces == p.aside.isEmpty())
                return false;
        }
        if (p.staged.isEmpty() || p.target.isEmpty())
            return false;
        plan << p;
    }
    return true;
}

// What to do with a journal after settling: remove it, or keep it for a later start.
enum class Settled { Done, Kept };

// Brings what a journal names to the old files or the whole new ones, and removes the save's
// own files. Kept when a step could not be done, or when a file it names cannot be looked at:
// then nothing at all is done, since the files may be in any state.
Settled settle(const SaveJournalText& j)
{
    // Everything settling needs, looked at first.
    QHash<QString, Look> looks;
    const auto look = [&looks](const QString& path) -> const Look& {
        auto it = looks.find(path);
        if (it == looks.end())
            it = looks.insert(path, lookAt(path));
        return *it;
    };
    for (const Placement& p : j.plan) {
        for (const QString& name : {p.staged, p.target, p.aside})
            if (!name.isEmpty() && look(name).presence == Presence::Unknown)
                return Settled::Kept;
    }
    for (const QString& name : j.own)
        if (!j.other.contains(name) && look(name).presence == Presence::Unknown)
            return Settled::Kept;

    bool ok = true;
    const auto present = [&look](const QString& path) { return look(path).presence == Presence::Present; };
    const auto is = [&look](const QString& path, const FileId& id) {
        return id.known && look(path).identity == id;
    };
    const auto rename = [&ok](const QString& from, const QString& to) {
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && errno != ENOENT)
            ok = false;
    };
    // Only a file is removed: a save writes no folder, link or device, so one under such a name
    // is someone else's.
    const auto remove = [&ok, &look](const QString& path) {
        if (!look(path).plainFile)
            return;
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            ok = false;
    };

    if (!j.plan.isEmpty()) {
        // Whether the files are the ones the plan names: a disk that numbers its files anew at
        // each mount (FAT) has none of them, and is settled by the names alone, as journals of
        // earlier versions are.
        bool recognised = false;
        bool anyThere = false;
        if (j.identities) {
            for (const Placement& p : j.plan) {
                recognised = recognised || is(p.target, p.stagedFile) || is(p.target, p.replacedFile)
                    || is(p.staged, p.stagedFile) || (!p.aside.isEmpty() && is(p.aside, p.replacedFile));
                anyThere = anyThere || present(p.target) || present(p.staged) || (!p.aside.isEmpty() && present(p.aside));
            }
            // None of the set's names in its folder: nothing is left to settle when it is the
            // folder the save wrote in; another one in its place (the empty folder a disk is
            // mounted on) says nothing about the save.
            if (!anyThere) {
                for (const Placement& p : j.plan)
                    if (FolderIdOf(p.target) != p.folder)
                        return Settled::Kept;
            }
        }
        // The new file under its name, and the earlier file waiting under its aside name: told by
        // their identities where the files are recognised, else by the names alone.
        const auto newInPlace = [&](const Placement& p) {
            return recognised ? is(p.target, p.stagedFile) : !present(p.staged) && present(p.target);
        };
        const auto earlierAside = [&](const Placement& p) {
            return recognised ? p.replaces && is(p.aside, p.replacedFile) : !p.aside.isEmpty() && present(p.aside);
        };
        // Complete when every new file has its name, unless the save itself was already putting
        // the earlier files back.
        bool complete = j.placed;
        if (!complete && !j.undoing) {
            complete = true;
            for (const Placement& p : j.plan)
                if (!newInPlace(p))
                    complete = false;
        }
        if (complete) {
            for (const Placement& p : j.plan)
                if (earlierAside(p))
                    remove(p.aside);
        } else {
            for (qsizetype i = j.plan.size() - 1; i >= 0; --i) {
                const Placement& p = j.plan[i];
                if (earlierAside(p)) {
                    // Over the new file, if it took the name; never over a file known to be
                    // someone else's.
                    if (recognised && present(p.target) && !newInPlace(p))
                        ok = false;
                    else
                        rename(p.aside, p.target);
                } else if (!p.replaces && newInPlace(p)) {
                    remove(p.target); // a new name the set brought: it goes with the set
                }
            }
        }
    }
    for (const QString& name : j.own)
        if (!j.other.contains(name) && present(name))
            remove(name);
    return ok ? Settled::Done : Settled::Kept;
}

// 0, or the system's error number.
int syncedWrite(int fd, const QByteArray& bytes)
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
// not cut them short: the size is not changed, the blocks are only held. A file system that
// cannot hold blocks ahead still takes the journal. 0, or the system's error number.
int reserveRoom(int fd)
{
    if (journalFault()) {
        if (const int error = journalFault()(QByteArray()))
            return error;
    }
#ifdef FALLOC_FL_KEEP_SIZE
    int r;
    do {
        r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 64 * 1024);
    } while (r < 0 && errno == EINTR);
    if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        return errno;
#else
    Q_UNUSED(fd);
#endif
    return 0;
}

// Why nothing can be written in folder, when the lock could not say: a small file of our own
// is made there, written and removed.
int whyNotWritable(const QString& folder)
{
    const QByteArray name = QFile::encodeName(QDir(folder).filePath(kJournalPrefix + randomHex() + QStringLiteral(".probe")));
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    int error = syncedWrite(fd, QByteArray(512, '\n'));
    ::close(fd);
    ::unlink(name.constData());
    return error != 0 ? error : EIO;
}

// The folder's own entry on the disk, so that the journal made in it is found after a power cut.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString StagingNameBeside(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + randomHex()
        + QStringLiteral(".part");
}

FileId FileIdOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
}

FileId FolderIdOf(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
}

int RenameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
#endif
    // A file system that cannot refuse in the rename itself (some network shares): looked at
    // just before.
    struct stat st {};
    if (::lstat(destination.constData(), &st) == 0)
        return EEXIST;
    return ::rename(source.constData(), destination.constData()) == 0 ? 0 : errno;
}

SaveJournalText ParseSaveJournal(const QByteArray& text)
{
    SaveJournalText j;
    const QList<QByteArray> lines = text.split('\n');
    // The last piece follows the last line end: a line being written when the program stopped.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        const QByteArray& tag = f[0];
        if (tag == "new" && f.size() == 2) {
            j.own << fromField(f[1]);
        } else if (tag == "other" && f.size() == 2) {
            j.other.insert(fromField(f[1]));
        } else if (tag == "place" || tag == "plan") {
            QList<Placement> plan;
            if (readPlan(f, tag == "plan", plan)) {
                j.plan = plan;
                j.identities = tag == "plan";
            }
        } else if (tag == "placed") {
            j.placed = true;
        } else if (tag == "undo") {
            j.undoing = true;
        }
    }
    return j;
}

QByteArray SaveJournalPlanRecord(const QList<Placement>& plan)
{
    QByteArray line = "plan\t" + QByteArray::number(plan.size());
    for (const Placement& p : plan)
        line += '\t' + encodedField(p.staged) + '\t' + encodedField(p.target) + '\t' + encodedField(p.aside) + '\t'
            + (p.replaces ? "1" : "0") + '\t' + identityField(p.stagedFile) + '\t' + identityField(p.replacedFile) + '\t'
            + identityField(p.folder);
    return line;
}

SaveJournal::SaveJournal() = default;

SaveJournal::~SaveJournal()
{
    close();
}

bool SaveJournal::open(const QString& folder)
{
    close();
    folder_ = folder;
    error_ = 0;
    began_ = false;
    others_.clear();
    const QDir dir(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = dir.filePath(kJournalPrefix + randomHex() + kJournalSuffix);
        // The lock first: a journal is never seen without the lock of the program writing it.
        auto lock = std::make_unique<ProcessLock>(path + kLockSuffix);
        if (!TakeLockForGood(*lock)) {
            if (lock->heldElsewhere())
                continue;
            error_ = whyNotWritable(folder);
            return false;
        }
        int fd;
        do {
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            lock->unlock();
            if (error == EEXIST)
                continue;
            error_ = error;
            return false;
        }
        if (const int error = reserveRoom(fd)) {
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            lock->unlock();
            error_ = error;
            return false;
        }
        syncFolder(folder);
        fd_ = fd;
        path_ = path;
        lock_ = std::move(lock);
        began_ = true;
        return true;
    }
    error_ = EEXIST;
    return false;
}

QString SaveJournal::failureMessage() const
{
    const QString where = QDir::toNativeSeparators(QDir::cleanPath(folder_));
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
    int error = journalFault() ? journalFault()(line) : 0;
    if (error == 0)
        error = syncedWrite(fd_, line + '\n');
    if (error != 0) {
        // Nothing more is recorded: a line cut short counts as never written, but one written
        // after it would be read as part of it. The save stops here; close() or the next start
        // settles what was recorded until now.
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
    return record("new\t" + encodedField(name)) ? name : QString();
}

bool SaveJournal::notCreated(const QString& name)
{
    // Known here even when it cannot be recorded, so that close() does not take it for the save's.
    others_.insert(name);
    return record("other\t" + encodedField(name));
}

bool SaveJournal::replacing(const QList<Placement>& plan)
{
    return record(SaveJournalPlanRecord(plan));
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
    if (path_.isEmpty())
        return;
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    QByteArray text;
    if (readOwnJournal(path_, text)) {
        SaveJournalText j = ParseSaveJournal(text);
        j.other.unite(others_);
        if (settle(j) == Settled::Done)
            ::unlink(QFile::encodeName(path_).constData());
    }
    path_.clear();
    // The lock goes last: a journal kept because a step failed is settled by the next start.
    lock_.reset();
}

int FinishInterruptedSaves(const QString& folder)
{
    const QDir dir(folder);
    int settled = 0;
    const QStringList journals = dir.entryList({kJournalPrefix + QLatin1Char('*') + kJournalSuffix},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : journals) {
        const QString path = dir.filePath(name);
        ProcessLock lock(path + kLockSuffix);
        // Held: the save still runs.
        if (!TakeLockForGood(lock))
            continue;
        QByteArray text;
        if (!readOwnJournal(path, text))
            continue;
        // Kept, its lock given up, when the files it names cannot be reached now.
        if (settle(ParseSaveJournal(text)) == Settled::Done && QFile::remove(path))
            ++settled;
    }
    // A lock without its journal: its program stopped between taking the lock and writing the
    // journal, or between removing the journal and giving the lock up.
    const QStringList locks = dir.entryList({kJournalPrefix + QLatin1Char('*') + kJournalSuffix + kLockSuffix},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : locks) {
        const QString path = dir.filePath(name);
        if (FileIdOf(path.left(path.size() - kLockSuffix.size())).known)
            continue;
        ProcessLock lock(path);
        if (TakeLockForGood(lock))
            lock.unlock();
    }
    return settled;
}

void SetSaveStepHook(std::function<void()> hook)
{
    stepHook() = std::move(hook);
}

void SaveStepTaken()
{
    if (stepHook())
        stepHook()();
}

void SetSaveJournalFault(std::function<int(const QByteArray& record)> fault)
{
    journalFault() = std::move(fault);
}

} // namespace qm
