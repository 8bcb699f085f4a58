#include "datafiles/SaveJournal.h"

#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <QDateTime>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
    FileStamp stamp;
    bool plainFile = false;
    bool ownSingleFile = false; // a plain file of this user's with no other name
};

FileStamp stampOf(const struct stat& st)
{
    if (st.st_mtim.tv_sec < 0)
        return {};
    return {static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec),
            static_cast<qint64>(st.st_mtim.tv_nsec), true};
}

Look lookAt(const QString& path)
{
    Look look;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        look.presence = Presence::Present;
        look.identity = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
        look.stamp = stampOf(st);
        look.plainFile = S_ISREG(st.st_mode);
        look.ownSingleFile = look.plainFile && st.st_nlink == 1 && st.st_uid == ::geteuid();
        return look;
    }
    if (errno != ENOENT)
        return look;
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0 && S_ISDIR(folder.st_mode))
        look.presence = Presence::Absent;
    return look;
}

std::function<quint64(const QString&)>& kindHook()
{
    static std::function<quint64(const QString&)> hook;
    return hook;
}

// File systems that number their files afresh at each mount, or as their driver pleases: the
// same number may name another file after a remount or a restart. FAT and exFAT (kernel or FUSE
// drivers), any FUSE file system, and Windows shares, whose numbers the client may make up.
bool numbersAfresh(quint64 kind)
{
    switch (kind) {
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x65735546: // FUSE, fuseblk
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
    case 0x786f4256: // VirtualBox shared folders
        return true;
    default:
        return false;
    }
}

// The folder a file is in, as the system reaches it, and the kind of file system it is on.
struct FolderLook {
    FileId id;
    quint64 kind = 0;
    bool afresh = false; // its file system numbers its files afresh
};

FolderLook lookAtFolder(const QString& folder)
{
    FolderLook look;
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return look;
    look.id = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
    struct statfs fs {};
    if (::statfs(name.constData(), &fs) == 0)
        look.kind = static_cast<quint64>(static_cast<unsigned long>(fs.f_type)) & 0xffffffffu;
    if (kindHook()) {
        if (const quint64 kind = kindHook()(QDir::cleanPath(folder)))
            look.kind = kind;
    }
    look.afresh = numbersAfresh(look.kind);
    return look;
}

// Whether two times of last change are the same time as a disk keeps it: FAT keeps two seconds,
// some others whole seconds, and a file's time read before its disk was unmounted may have been
// finer than what the disk stored.
bool sameStamp(const FileStamp& a, const FileStamp& b)
{
    if (!a.known || !b.known || a.size != b.size)
        return false;
    const qint64 seconds = a.seconds - b.seconds;
    if (seconds > 2 || seconds < -2)
        return false;
    const qint64 apart = seconds * 1000000000 + (a.nanoseconds - b.nanoseconds);
    return apart < 2000000000 && apart > -2000000000;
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

QByteArray stampField(const FileStamp& stamp)
{
    return stamp.known ? QByteArray::number(stamp.size) + ':' + QByteArray::number(stamp.seconds) + ':'
            + QByteArray::number(stamp.nanoseconds)
                       : QByteArray();
}

// "size:seconds:nanoseconds", or empty for none. False when it is neither.
bool readStamp(const QByteArray& field, FileStamp& stamp)
{
    stamp = {};
    if (field.isEmpty())
        return true;
    const QList<QByteArray> parts = field.split(':');
    const quint64 most = static_cast<quint64>(std::numeric_limits<qint64>::max());
    quint64 size = 0;
    quint64 seconds = 0;
    quint64 nanoseconds = 0;
    if (parts.size() != 3 || !readNumber(parts[0], most, size) || !readNumber(parts[1], most, seconds)
        || !readNumber(parts[2], 999999999, nanoseconds))
        return false;
    stamp = {static_cast<qint64>(size), static_cast<qint64>(seconds), static_cast<qint64>(nanoseconds), true};
    return true;
}

// A plan record's placements: "place" (earlier versions: staged, target, aside, replaces),
// "plan" (earlier versions: the same, the identities of the staged and the replaced file, and
// of the folder) or "placing" (the same, the sizes and times of the staged and the replaced
// file, and the kind of file system the folder is on). False when the record is not whole and
// sound.
bool readPlan(const QList<QByteArray>& f, qsizetype per, QList<Placement>& plan, QList<PlacementStamps>& stamps)
{
    // The count is checked against the fields there are before anything is computed from it.
    quint64 n = 0;
    if (f.size() < 2 || !readNumber(f[1], static_cast<quint64>((f.size() - 2) / per), n) || n < 1
        || f.size() != 2 + per * static_cast<qsizetype>(n))
        return false;
    plan.clear();
    stamps.clear();
    for (qsizetype k = 0; k < static_cast<qsizetype>(n); ++k) {
        const qsizetype at = 2 + per * k;
        Placement p{fromField(f[at]), fromField(f[at + 1]), fromField(f[at + 2]), f[at + 3] == "1", {}, {}, {}};
        if (per >= 7) {
            if ((f[at + 3] != "0" && f[at + 3] != "1") || !readIdentity(f[at + 4], p.stagedFile)
                || !readIdentity(f[at + 5], p.replacedFile) || !readIdentity(f[at + 6], p.folder)
                || !p.stagedFile.known || !p.folder.known
                || p.replacedFile.known != p.replaces || p.replaces == p.aside.isEmpty())
                return false;
        }
        if (per >= 10) {
            PlacementStamps st;
            if (!readStamp(f[at + 7], st.staged) || !readStamp(f[at + 8], st.replaced)
                || !readNumber(f[at + 9], ~quint64{0}, st.fileSystem) || (st.replaced.known && !p.replaces))
                return false;
            stamps << st;
        }
        if (p.staged.isEmpty() || p.target.isEmpty())
            return false;
        plan << p;
    }
    return true;
}

// What to do with a journal after settling: remove it, or keep it for a later start, because a
// step could not be done, or because its folder is not there as the save left it.
enum class Settled { Done, Failed, Waiting };

// Brings what a journal names to the old files or the whole new ones, and removes the save's
// own files. Nothing at all is done, and the journal waits, when a file it names cannot be looked
// at, when the folder is not the one the save wrote in, or when the files there fit neither the
// save complete nor the save undone: the files may be in any state, or they are not the save's.
//
// A file is taken for one the journal names only where that cannot be a coincidence: the same
// size and time of last change as recorded and, where the numbers of the files hold (a file
// system that keeps them, or the save's own program still running), the same device and inode.
// On a file system that numbers its files afresh at each mount the folder's own numbers say
// nothing either, so a start settles there only once it finds something the save itself made.
Settled settle(const SaveJournalText& j, bool inProcess)
{
    // Everything settling needs, looked at first.
    QHash<QString, Look> looks;
    const auto look = [&looks](const QString& path) -> const Look& {
        auto it = looks.find(path);
        if (it == looks.end())
            it = looks.insert(path, lookAt(path));
        return *it;
    };
    QHash<QString, FolderLook> folders;
    const auto folderOf = [&folders](const QString& path) -> const FolderLook& {
        const QString folder = QFileInfo(path).absolutePath();
        auto it = folders.find(folder);
        if (it == folders.end())
            it = folders.insert(folder, lookAtFolder(folder));
        return *it;
    };
    for (const Placement& p : j.plan) {
        for (const QString& name : {p.staged, p.target, p.aside})
            if (!name.isEmpty() && look(name).presence == Presence::Unknown)
                return Settled::Waiting;
    }
    for (const QString& name : j.own)
        if (!j.other.contains(name) && look(name).presence == Presence::Unknown)
            return Settled::Waiting;

    // Whether numbers recorded for files in a folder still name them now.
    const auto numbersHold = [&](const QString& path, quint64 recordedKind) {
        return inProcess || (!folderOf(path).afresh && !numbersAfresh(recordedKind));
    };
    // Whether the folder path is in is the one the save wrote in: the same kind of file system
    // and, where numbers hold, the same folder.
    const auto sameFolder = [&](const QString& path, const FileId& recorded, quint64 recordedKind) {
        const FolderLook& now = folderOf(path);
        if (!now.id.known)
            return false;
        if (recordedKind != 0 && now.kind != recordedKind)
            return false;
        return !recorded.known || !numbersHold(path, recordedKind) || now.id == recorded;
    };

    bool ok = true;
    bool waiting = false;
    bool found = false;    // something the save made was found where it left it
    bool expected = false; // the save made something that must be found
    const auto present = [&look](const QString& path) { return look(path).presence == Presence::Present; };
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

    // The steps, chosen before any is taken.
    QList<std::function<void()>> steps;
    if (!j.plan.isEmpty() && j.stamps.size() != j.plan.size()
        && (!j.identities || !numbersHold(j.plan.first().target, 0))) {
        // Journals of earlier versions whose numbers cannot be trusted here, or that recorded
        // none: settled by the names alone, as they were.
        if (j.identities) {
            bool anyThere = false;
            for (const Placement& p : j.plan)
                anyThere = anyThere || present(p.target) || present(p.staged) || (!p.aside.isEmpty() && present(p.aside));
            if (!anyThere)
                return Settled::Waiting;
        }
        const auto newInPlace = [&](const Placement& p) { return !present(p.staged) && present(p.target); };
        bool complete = j.placed;
        if (!complete && !j.undoing) {
            complete = true;
            for (const Placement& p : j.plan)
                complete = complete && newInPlace(p);
        }
        for (qsizetype i = j.plan.size() - 1; i >= 0; --i) {
            const Placement p = j.plan[i];
            const bool aside = !p.aside.isEmpty() && present(p.aside);
            if (complete && aside)
                steps << [&remove, p] { remove(p.aside); };
            else if (!complete && aside)
                steps << [&rename, p] { rename(p.aside, p.target); };
            else if (!complete && !p.replaces && newInPlace(p))
                steps << [&remove, p] { remove(p.target); };
        }
    } else if (!j.plan.isEmpty()) {
        // Which file each name holds now.
        struct Seen {
            bool newStaged = false; // the new file under its hidden name
            bool newPlaced = false; // the new file under the target's name
            bool earlierPlaced = false;
            bool earlierAside = false;
        };
        QList<Seen> seen;
        bool allPlaced = true;
        bool undoable = true;
        for (qsizetype i = 0; i < j.plan.size(); ++i) {
            const Placement& p = j.plan[i];
            const PlacementStamps stamps = i < j.stamps.size() ? j.stamps[i] : PlacementStamps{};
            const bool stamped = i < j.stamps.size();
            if (!sameFolder(p.target, p.folder, stamps.fileSystem)) {
                waiting = true;
                break;
            }
            const bool numbers = numbersHold(p.target, stamps.fileSystem);
            const auto is = [&](const QString& path, const FileId& id, const FileStamp& stamp) {
                const Look& l = look(path);
                if (path.isEmpty() || l.presence != Presence::Present || !l.plainFile)
                    return false;
                if (stamped && !sameStamp(l.stamp, stamp))
                    return false;
                return !numbers || (id.known && l.identity == id);
            };
            Seen s;
            s.newStaged = is(p.staged, p.stagedFile, stamps.staged);
            s.newPlaced = is(p.target, p.stagedFile, stamps.staged);
            s.earlierPlaced = p.replaces && is(p.target, p.replacedFile, stamps.replaced);
            s.earlierAside = p.replaces && is(p.aside, p.replacedFile, stamps.replaced);
            // Two files alike in size and time, told apart by where the other one is.
            if (s.newPlaced && s.earlierPlaced) {
                if (s.newStaged)
                    s.newPlaced = false;
                else if (s.earlierAside)
                    s.earlierPlaced = false;
            }
            found = found || s.newStaged || s.newPlaced || s.earlierAside;
            expected = true;
            allPlaced = allPlaced && s.newPlaced;
            // The earlier file is under its name or set aside; set aside, nothing but the new
            // file is in its place.
            if (p.replaces && !s.earlierPlaced
                && (!s.earlierAside || (present(p.target) && !s.newPlaced)))
                undoable = false;
            seen << s;
        }
        if (!waiting) {
            const bool complete = allPlaced && !j.undoing;
            // A save that was put in place or put back, and of which nothing is left under any of
            // its names: what holds a name now came after (another save of the same names
            // replaced the set, or another program's file took a name the set had freed and the
            // earlier file under it went, as it would have without this save).
            bool nothingLeft = j.placed || j.undoing;
            for (const Seen& s : seen)
                nothingLeft = nothingLeft && !s.newStaged && !s.newPlaced && !s.earlierAside;
            if (j.placed && !allPlaced && !nothingLeft)
                waiting = true; // the files are not the ones the save put in place
            else if (!complete && !undoable && !nothingLeft)
                waiting = true; // neither the save complete nor the earlier files
            for (qsizetype i = j.plan.size() - 1; i >= 0 && !waiting; --i) {
                const Placement p = j.plan[i];
                const Seen s = seen[i];
                if (complete) {
                    if (s.earlierAside)
                        steps << [&remove, p] { remove(p.aside); };
                    continue;
                }
                if (s.earlierAside)
                    steps << [&rename, p] { rename(p.aside, p.target); }; // over the new file, if it took the name
                else if (s.newPlaced && !s.earlierPlaced)
                    steps << [&remove, p] { remove(p.target); }; // a new name the set brought: it goes with the set
                if (s.newStaged)
                    steps << [&remove, p] { remove(p.staged); };
            }
        }
    }

    // The save's own hidden files: only the very file it made (a plain file of this user's with
    // no other name), not what someone put under its name since.
    for (const QString& name : j.own) {
        if (j.other.contains(name))
            continue;
        const auto made = j.made.constFind(name);
        if (made != j.made.constEnd()) {
            expected = true;
            if (!sameFolder(name, made->folder, made->fileSystem)) {
                waiting = true;
                continue;
            }
        }
        if (!present(name))
            continue;
        const Look& l = look(name);
        const bool numbers = made != j.made.constEnd() && numbersHold(name, made->fileSystem);
        if (!l.ownSingleFile || (numbers && l.identity != made->file))
            continue;
        found = true;
        steps << [&remove, name] { remove(name); };
    }

    // On a disk that numbers its files afresh, another folder under the same path (a second
    // stick with the same label) is told from the save's only by what the save made.
    if (!inProcess && expected && !found) {
        bool afresh = false;
        for (const Placement& p : j.plan)
            afresh = afresh || !numbersHold(p.target, 0);
        for (auto it = j.made.constBegin(); it != j.made.constEnd(); ++it)
            afresh = afresh || !numbersHold(it.key(), it->fileSystem);
        if (afresh)
            waiting = true;
    }
    if (waiting)
        return Settled::Waiting;
    for (const auto& step : steps)
        step();
    return ok ? Settled::Done : Settled::Failed;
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

namespace {

// name cut, at the start of a character, to at most room bytes.
QByteArray cutToFit(QByteArray name, qsizetype room)
{
    if (name.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return name;
}

// The most bytes a name in a folder may have (NAME_MAX).
constexpr qsizetype kLongestName = 255;

} // namespace

QString StagingNameBeside(const QString& target)
{
    const QFileInfo info(target);
    // The hidden name is 15 bytes longer than the target's: the target's part is cut where the
    // whole would be longer than a folder takes.
    const QByteArray name = cutToFit(QFile::encodeName(info.fileName()), kLongestName - 15);
    return info.absolutePath() + QStringLiteral("/.") + QFile::decodeName(name) + QLatin1Char('.') + randomHex()
        + QStringLiteral(".part");
}

QString AsideNameBeside(const QString& target, int k)
{
    const QFileInfo info(target);
    const QByteArray suffix = ".replaced-" + QByteArray::number(k);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.size() + suffix.size() <= kLongestName)
        return target + QString::fromLatin1(suffix);
    // Cut where the whole would be too long; the cut may take what told a pair's two names apart
    // (their extensions), so a random part keeps them apart.
    const QByteArray part = "~" + QFile::encodeName(randomHex());
    return info.absolutePath() + QLatin1Char('/')
        + QFile::decodeName(cutToFit(name, kLongestName - suffix.size() - part.size()) + part + suffix);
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
        } else if (tag == "made" && f.size() == 7) {
            MadeFile made;
            quint64 when = 0;
            if (readIdentity(f[2], made.file) && made.file.known && readIdentity(f[3], made.folder)
                && readNumber(f[4], ~quint64{0}, made.fileSystem)
                && readNumber(f[6], static_cast<quint64>(std::numeric_limits<qint64>::max()), when)) {
                made.target = fromField(f[5]);
                made.when = static_cast<qint64>(when);
                j.made.insert(fromField(f[1]), made);
            }
        } else if (tag == "place" || tag == "plan" || tag == "placing") {
            QList<Placement> plan;
            QList<PlacementStamps> stamps;
            if (readPlan(f, tag == "place" ? 4 : tag == "plan" ? 7 : 10, plan, stamps)) {
                j.plan = plan;
                j.stamps = stamps;
                j.identities = tag != "place";
            }
        } else if (tag == "kept" && f.size() == 2) {
            quint64 when = 0;
            if (readNumber(f[1], static_cast<quint64>(std::numeric_limits<qint64>::max()), when))
                j.kept << static_cast<qint64>(when);
        } else if (tag == "placed") {
            j.placed = true;
        } else if (tag == "undo") {
            j.undoing = true;
        }
    }
    return j;
}

QByteArray SaveJournalPlanRecord(const QList<Placement>& plan, const QList<PlacementStamps>& stamps)
{
    const bool stamped = !stamps.isEmpty() && stamps.size() == plan.size();
    QByteArray line = (stamped ? "placing\t" : "plan\t") + QByteArray::number(plan.size());
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const Placement& p = plan[i];
        line += '\t' + encodedField(p.staged) + '\t' + encodedField(p.target) + '\t' + encodedField(p.aside) + '\t'
            + (p.replaces ? "1" : "0") + '\t' + identityField(p.stagedFile) + '\t' + identityField(p.replacedFile) + '\t'
            + identityField(p.folder);
        if (stamped)
            line += '\t' + stampField(stamps[i].staged) + '\t' + stampField(stamps[i].replaced) + '\t'
                + QByteArray::number(stamps[i].fileSystem);
    }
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
    made_.clear();
    targets_.clear();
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
    targets_.insert(name, target);
    return record("new\t" + encodedField(name)) ? name : QString();
}

bool SaveJournal::notCreated(const QString& name)
{
    // Known here even when it cannot be recorded, so that close() does not take it for the save's.
    others_.insert(name);
    return record("other\t" + encodedField(name));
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
        return true; // nothing to record: the file is then told by its owner and links alone
    MadeFile file;
    file.file = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
    const FolderLook folder = lookAtFolder(QFileInfo(name).absolutePath());
    file.folder = folder.id;
    file.fileSystem = folder.kind;
    file.target = targets_.value(name);
    file.when = std::max<qint64>(QDateTime::currentSecsSinceEpoch(), 0);
    made_.insert(name, file);
    return record("made\t" + encodedField(name) + '\t' + identityField(file.file) + '\t' + identityField(file.folder)
                  + '\t' + QByteArray::number(file.fileSystem) + '\t' + encodedField(file.target) + '\t'
                  + QByteArray::number(file.when));
}

bool SaveJournal::replacing(const QList<Placement>& plan)
{
    // With each file's size and time of last change, read now from the very file the plan
    // names (unknown when another has taken its name meanwhile), and the kind of file system.
    QList<PlacementStamps> stamps;
    for (const Placement& p : plan) {
        PlacementStamps st;
        const Look staged = lookAt(p.staged);
        if (staged.identity == p.stagedFile)
            st.staged = staged.stamp;
        if (p.replaces) {
            const Look target = lookAt(p.target);
            if (target.identity == p.replacedFile)
                st.replaced = target.stamp;
        }
        st.fileSystem = lookAtFolder(QFileInfo(p.target).absolutePath()).kind;
        stamps << st;
    }
    return record(SaveJournalPlanRecord(plan, stamps));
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
        for (auto it = made_.constBegin(); it != made_.constEnd(); ++it)
            j.made.insert(it.key(), it.value());
        if (settle(j, true) == Settled::Done)
            ::unlink(QFile::encodeName(path_).constData());
    }
    path_.clear();
    // The lock goes last: a journal kept because a step failed is settled by the next start.
    lock_.reset();
}

namespace {

// A start that keeps a journal says so in it: the journal of a save whose folder does not come
// back is given up once it has been kept by this many starts over at least this many days.
constexpr int kKeptStarts = 10;
constexpr qint64 kKeptDays = 30;

// Appends a record to a journal of the program's own making (see readOwnJournal). False when it
// could not.
bool appendToOwnJournal(const QString& path, const QByteArray& line)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0
        && syncedWrite(fd, line + '\n') == 0;
    ::close(fd);
    return ok;
}

// What a kept journal waits for: the files it would settle, by folder.
WaitingSave waitingFor(const QString& journal, const SaveJournalText& j)
{
    WaitingSave w;
    w.journal = journal;
    QStringList paths;
    for (const Placement& p : j.plan)
        paths << p.target;
    if (paths.isEmpty()) {
        // The names the hidden files were to take, where the journal says.
        for (const QString& name : j.own)
            if (!j.other.contains(name))
                paths << (j.made.value(name).target.isEmpty() ? name : j.made.value(name).target);
    }
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (w.folder.isEmpty())
            w.folder = info.absolutePath();
        if (!w.files.contains(info.fileName()))
            w.files << info.fileName();
    }
    return w;
}

} // namespace

int FinishInterruptedSaves(const QString& folder, QList<WaitingSave>* waiting)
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
        // Kept, its lock given up, when the files it names cannot be reached now, or are not
        // as the save left them; given up after many starts over many days.
        const SaveJournalText j = ParseSaveJournal(text);
        const Settled outcome = settle(j, false);
        if (outcome == Settled::Done) {
            if (QFile::remove(path))
                ++settled;
            continue;
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        appendToOwnJournal(path, "kept\t" + QByteArray::number(std::max<qint64>(now, 0)));
        qint64 first = now;
        for (const qint64 when : j.kept)
            first = std::min(first, when);
        const bool givenUp = j.kept.size() + 1 >= kKeptStarts && now - first >= kKeptDays * 24 * 3600;
        if (givenUp)
            QFile::remove(path);
        // The operator is told by the first start that keeps it, and when it is given up.
        if (waiting && ((outcome == Settled::Waiting && j.kept.isEmpty()) || givenUp)) {
            WaitingSave w = waitingFor(path, j);
            w.givenUp = givenUp;
            if (!w.files.isEmpty())
                *waiting << w;
        }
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

void SetFileSystemKinds(std::function<quint64(const QString& folder)> kind)
{
    kindHook() = std::move(kind);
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
    QStringList waiting;
    QStringList givenUp;
    for (const WaitingSave& w : saves) {
        const bool hidden = std::all_of(w.files.begin(), w.files.end(),
                                        [](const QString& f) { return f.startsWith(QLatin1Char('.')); });
        const QString kind =
            w.files.size() == 1 ? QStringLiteral("the hidden file ") : QStringLiteral("the hidden files ");
        (w.givenUp ? givenUp : waiting) << (hidden ? kind : QString()) + list(w.files)
                + QStringLiteral(" in ") + QDir::toNativeSeparators(w.folder);
    }
    QString text;
    if (!waiting.isEmpty()) {
        text = (waiting.size() == 1 ? QStringLiteral("A save cut short earlier waits for its folder, which cannot be "
                                                     "reached now or holds other files under the same names: ")
                                    : QStringLiteral("Saves cut short earlier wait for their folders, which cannot be "
                                                     "reached now or hold other files under the same names: "))
            + waiting.join(QStringLiteral("; "))
            + QStringLiteral(".  Quillmark finishes or undoes the save at the first start that finds the folder as "
                             "the save left it; until then do not rely on those files.");
    }
    if (!givenUp.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("  ");
        text += QStringLiteral("Quillmark no longer waits to finish a save cut short long ago: check ")
            + givenUp.join(QStringLiteral("; "))
            + QStringLiteral(".  They may be the earlier files, the new ones or incomplete, and hidden files of the "
                             "save may be left beside them.");
    }
    return text;
}

} // namespace qm
