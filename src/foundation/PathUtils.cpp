#include "foundation/PathUtils.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessLock.h"
#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace qm {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

qsizetype lastSeparator(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path[i]))
            return i;
    }
    return -1;
}

// The path as Qt's file classes expect it on this platform ("/" everywhere).
QString toQtPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

bool hasWildcard(const QString& path)
{
    return path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('*'));
}

}  // namespace

QString GetExtension(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString GetFolder(const QString& path)
{
    return path.left(lastSeparator(path) + 1);
}

QString GetFileName(const QString& path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString GetBaseName(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString StripExtension(const QString& path)
{
    return GetFolder(path) + GetBaseName(path);
}

QString ChangeExtension(const QString& path, const QString& extension)
{
    return GetFolder(path) + GetBaseName(path) + QLatin1Char('.') + extension;
}

QString AddBackslash(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back()))
        return path;
    return path + QDir::separator();
}

QString StripBackslash(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back()))
        return path.left(path.size() - 1);
    return path;
}

bool FolderExists(const QString& path)
{
    if (path.isEmpty() || hasWildcard(path))
        return false;
    return QFileInfo(toQtPath(path)).isDir();
}

QString StartFolder(const QString& remembered)
{
    const QString trimmed = remembered.trimmed();
    const bool loneSeparator = trimmed == QLatin1String("/") || trimmed == QLatin1String("\\");
    if (!loneSeparator && FolderExists(trimmed))
        return AddBackslash(trimmed);
    return AddBackslash(QDir::toNativeSeparators(QDir::homePath()));
}

bool FileExists(const QString& path)
{
    if (path.isEmpty() || hasWildcard(path))
        return false;
    const QFileInfo info(toQtPath(path));
    return info.exists() && !info.isDir();
}

QByteArray ReadAtMost(QIODevice& device, qint64 maxSize)
{
    QByteArray out;
    if (maxSize <= 0)
        return out;
    if (!device.isSequential())
        out.reserve(static_cast<qsizetype>(std::clamp<qint64>(device.size() - device.pos(), 0, maxSize)));
    char chunk[16 * 1024];
    while (out.size() < maxSize) {
        const qint64 n = device.read(chunk, std::min<qint64>(sizeof chunk, maxSize - out.size()));
        if (n <= 0)
            break;
        out.append(chunk, static_cast<qsizetype>(n));
    }
    return out;
}

int CountCommas(QStringView line)
{
    return static_cast<int>(line.count(QLatin1Char(',')));
}

QString WrapPathForMessage(const QString& path)
{
    QString out;
    out.reserve(path.size() + path.size() / 4);
    for (qsizetype i = 0; i < path.size(); ++i) {
        out += path[i];
        if (i >= 5 && isSeparator(path[i]))
            out += QLatin1Char(' ');
    }
    return out;
}

QString GetLongPath(const QString& folder)
{
    if (!FolderExists(folder))
        return QString();
    const QString canonical = QFileInfo(toQtPath(folder)).canonicalFilePath();
    if (canonical.isEmpty())
        return AddBackslash(folder);
    return AddBackslash(QDir::toNativeSeparators(canonical));
}

QString GetAppFolder()
{
    return GetAppFolder(*openSettings());
}

QString GetAppFolder(const QSettings& store)
{
    const QString stored = GetSetting(store, kAppSection, QStringLiteral("Path"));
    if (!stored.isEmpty()) {
        const QString longPath = GetLongPath(stored);
        if (!longPath.isEmpty() && FolderExists(longPath))
            return longPath;
    }
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return AddBackslash(QDir::toNativeSeparators(dir));
}

QString GetHelpFolder()
{
    return GetAppFolder() + QStringLiteral("Help Files") + QDir::separator();
}

void OpenHelpFile(const QString& fileName)
{
    const QString path = GetHelpFolder() + fileName;
    if (FileExists(path)) {
        interaction().openWithShell(path);
        return;
    }
    ShowError(QStringLiteral("Sorry, I can't find the file \"") + GetFileName(path) + QStringLiteral("\" in the folder ")
              + GetHelpFolder());
}

QString SystemErrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool TakeLockForGood(ProcessLock& lock)
{
    return lock.tryLock();
}

#ifdef Q_OS_UNIX

namespace {

// Where the program's own default temporary folder used to be: the "Quillmark" subfolder of
// TEMP, TMP or the system temporary folder, or /tmp itself when that subfolder could not be
// made (another user had taken the name). A bare TEMP or TMP folder may be the operator's own
// choice and stays.
QStringList formerDefaultBases()
{
    QStringList bases;
    for (const QString& base : {qEnvironmentVariable("TEMP"), qEnvironmentVariable("TMP"), QDir::tempPath(),
                                QStringLiteral("/tmp")}) {
        const QString clean = base.isEmpty() ? QString() : QDir::cleanPath(toQtPath(base));
        if (!clean.isEmpty() && !bases.contains(clean))
            bases << clean;
    }
    return bases;
}

bool isFormerDefault(const QString& stored)
{
    const QString clean = QDir::cleanPath(toQtPath(stored));
    for (const QString& base : formerDefaultBases()) {
        if (clean == base + QStringLiteral("/Quillmark"))
            return true;
    }
    return clean == QStringLiteral("/tmp");
}

// A folder this user made and nobody else can swap: a real folder (no link), owned by us.
bool isOwnFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Why a folder may not hold the program's files, or empty when it may: it must be a folder,
// this user's, and closed to everyone else (one that others may read shows them what is
// recorded when; one they may write lets them put files or links in place of ours).
QString folderProblem(const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("is a file, not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("is open to other users");
    return QString();
}

// A real folder (no link) of this user's own that others can neither read nor write.
bool isClosedOwnFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISLNK(st.st_mode) && folderProblem(st).isEmpty();
}

const QString kFallbackPrefix = QStringLiteral("Quillmark-");
// The lock a run holds in the fallback folder it uses, for as long as it runs.
const QString kFallbackLock = QStringLiteral(".in-use.lock");

// The lock of the fallback folder this run uses. Given up when the run ends or moves to another
// folder (one whose file has gone with its folder, because something emptied the temporary
// folder, is only let go).
class FallbackHold {
public:
    void letGo() { lock_.reset(); }
    void hold(std::unique_ptr<ProcessLock> lock) { lock_ = std::move(lock); }

private:
    std::unique_ptr<ProcessLock> lock_;
};

// The folder used when the per-user one is refused: owner-only, under a name nobody can take
// first, and held by this run while it runs. A folder an earlier run made that no running
// program holds is taken again, so that runs do not leave a folder each; otherwise one is made.
// Taken anew when it has gone (something emptied the temporary folder) or the system temporary
// folder is another one now.
QString privateFallbackFolder()
{
    static QString folder;
    static FallbackHold held;
    const QString base = QDir::tempPath();
    if (!folder.isEmpty() && GetFolder(folder) == base + QLatin1Char('/') && isClosedOwnFolder(folder))
        return folder;
    held.letGo();
    for (const QString& earlier : FallbackTempFolders()) {
        auto lock = std::make_unique<ProcessLock>(earlier + kFallbackLock);
        if (!TakeLockForGood(*lock))
            continue;
        held.hold(std::move(lock));
        folder = StripBackslash(earlier);
        return folder;
    }
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + kFallbackPrefix + QStringLiteral("XXXXXX"));
    folder = ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
    if (!folder.isEmpty()) {
        auto lock = std::make_unique<ProcessLock>(folder + QLatin1Char('/') + kFallbackLock);
        if (TakeLockForGood(*lock))
            held.hold(std::move(lock));
    }
    return folder;
}

QString cannotBeMade(const QString& path, int error)
{
    return path + QStringLiteral(" could not be made (") + SystemErrorText(error) + QLatin1Char(')');
}

} // namespace

QString UserStateFolder()
{
    // A relative XDG_STATE_HOME is ignored, as the desktop's folder conventions have it: it would
    // put recordings wherever the program happened to be started.
    const QString env = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(env))
        return QDir::cleanPath(env) + QStringLiteral("/Quillmark");
    return QDir::cleanPath(QDir::homePath()) + QStringLiteral("/.local/state/Quillmark");
}

QString SaveJournalFolder()
{
    const QString state = UserStateFolder();
    QString refusal;
    if (MakeOwnFolder(state, refusal, FolderLink::FollowedToOwnClosedFolder))
        return AddBackslash(state);
    const QString fallback = privateFallbackFolder();
    return AddBackslash(fallback.isEmpty() ? state : fallback);
}

QString UserRuntimeFolder(QString& refusal)
{
    refusal.clear();
    // The per-user state folder, which every session of the user finds; not the session's
    // runtime folder ($XDG_RUNTIME_DIR), which a session without one (logged in from afar) does
    // not know. Never one that was refused, since nothing may be written through it.
    const QString state = UserStateFolder();
    QString stateRefusal;
    if (MakeOwnFolder(state, stateRefusal, FolderLink::FollowedToOwnClosedFolder))
        return state;
    // Then a folder of this user's in the system temporary folder, under a name every copy of
    // the user finds; the shared folder's sticky bit keeps others from moving it, and one in
    // its place that is not ours, or not closed, is refused.
    const QString own = QDir::tempPath() + QStringLiteral("/Quillmark-runtime-") + QString::number(::geteuid());
    if (MakeOwnFolder(own, refusal))
        return own;
    return QString();
}

QStringList EarlierRuntimeFolders(const QString& name)
{
    QStringList found;
    for (const QString& base : {qEnvironmentVariable("XDG_RUNTIME_DIR"),
                                QStringLiteral("/run/user/") + QString::number(::geteuid())}) {
        if (!QDir::isAbsolutePath(base))
            continue;
        const QString folder = QDir::cleanPath(base) + QLatin1Char('/') + name;
        if (isClosedOwnFolder(QDir::cleanPath(base)) && isClosedOwnFolder(folder) && !found.contains(folder))
            found << folder;
    }
    return found;
}

bool MakeOwnFolder(const QString& path, QString& refusal, FolderLink link)
{
    refusal.clear();
    const QString clean = QDir::cleanPath(path);
    // Missing folders on the way are made owner-only too, so nothing made here is open to other
    // users; ones that exist are left as they are.
    const QStringList parts = clean.split(QLatin1Char('/'));
    QString walked;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        walked += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (walked.isEmpty())
            continue;
        if (::mkdir(QFile::encodeName(walked).constData(), 0700) != 0 && errno != EEXIST) {
            refusal = cannotBeMade(clean, errno);
            return false;
        }
    }
    const QByteArray name = QFile::encodeName(clean);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        refusal = cannotBeMade(clean, errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (link == FolderLink::Refused) {
            refusal = clean + QStringLiteral(" is a link to another place, not a folder of its own");
            return false;
        }
        if (st.st_uid != ::geteuid()) {
            refusal = clean + QStringLiteral(" is a link that belongs to another user");
            return false;
        }
        const QString target = QFileInfo(clean).symLinkTarget();
        struct stat to {};
        if (::stat(name.constData(), &to) != 0) {
            const int error = errno;
            refusal = clean + QStringLiteral(" is a link to ") + target
                + (error == ENOENT ? QStringLiteral(", which does not exist")
                                   : QStringLiteral(", which cannot be reached (") + SystemErrorText(error)
                         + QLatin1Char(')'));
            return false;
        }
        const QString problem = folderProblem(to);
        if (!problem.isEmpty()) {
            refusal = clean + QStringLiteral(" is a link to ") + target + QStringLiteral(", which ") + problem;
            return false;
        }
        return true;
    }
    const QString problem = folderProblem(st);
    if (!problem.isEmpty()) {
        refusal = clean + QLatin1Char(' ') + problem;
        return false;
    }
    return true;
}

namespace {
// The former default this run found stored and replaced.
QString g_replacedTempFolder;
// What the operator is to be told of a refused state folder this run (empty while it is used),
// and what was told last.
QString g_refusalNotice;
QString g_toldNotice;
} // namespace

QStringList FormerTempFolders()
{
    GetTempFolder();
    if (g_replacedTempFolder.isEmpty() || !isOwnFolder(g_replacedTempFolder))
        return {};
    return {AddBackslash(g_replacedTempFolder)};
}

QStringList FallbackTempFolders()
{
    QStringList found;
    const QDir base(QDir::tempPath());
    const QStringList names = base.entryList({kFallbackPrefix + QStringLiteral("??????")},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QStringView made = QStringView(name).mid(kFallbackPrefix.size());
        const bool madeName = name.startsWith(kFallbackPrefix) && made.size() == 6
            && std::all_of(made.begin(), made.end(), [](QChar c) {
                   return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
               });
        const QString path = base.filePath(name);
        if (madeName && isClosedOwnFolder(path))
            found << AddBackslash(path);
    }
    return found;
}

int RemoveUnusedFallbackFolders()
{
    int removed = 0;
    for (const QString& folder : FallbackTempFolders()) {
        ProcessLock lock(folder + kFallbackLock);
        if (!TakeLockForGood(lock))
            continue;
        const QStringList inside =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (inside != QStringList{kFallbackLock})
            continue;
        lock.unlock();
        // Something put there meanwhile keeps it.
        if (QDir().rmdir(folder))
            ++removed;
    }
    return removed;
}

QString GetTempFolder()
{
    // A folder the operator chose stays; the program's own former default (the shared system
    // temporary folder) gives way to the per-user state folder, which survives a restart and
    // is no one else's.
    const QString stored = GetSetting(kAppSection, QStringLiteral("TempPath"));
    const QString state = UserStateFolder();
    if (!stored.isEmpty() && !isFormerDefault(stored) && QDir::cleanPath(toQtPath(stored)) != state
        && FolderExists(stored))
        return AddBackslash(stored);

    if (isFormerDefault(stored))
        g_replacedTempFolder = QDir::cleanPath(toQtPath(stored));

    QString refusal;
    if (MakeOwnFolder(state, refusal, FolderLink::FollowedToOwnClosedFolder)) {
        g_refusalNotice.clear();
        const QString chosen = AddBackslash(state);
        SaveSetting(kAppSection, QStringLiteral("TempPath"), chosen);
        return chosen;
    }
    const QString fallback = privateFallbackFolder();
    const QString used = fallback.isEmpty() ? QDir::currentPath() : fallback;
    g_refusalNotice = QStringLiteral("Quillmark keeps recordings that are not saved yet in ") + state
        + QStringLiteral(", but ") + refusal + QStringLiteral(", so it is not used. Until that is mended they go to ")
        + used
        + QStringLiteral(", which is emptied when the computer restarts: save every recording before then.");
    return AddBackslash(used);
}

void TellTempFolderRefusal()
{
    GetTempFolder();
    if (g_refusalNotice.isEmpty() || g_refusalNotice == g_toldNotice)
        return;
    g_toldNotice = g_refusalNotice;
    ShowError(g_refusalNotice);
}

QString WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes)
{
    const QString clean = QDir::cleanPath(toQtPath(path));
    const QByteArray name = QFile::encodeName(clean);
    // What stands under the name is looked at, never opened: a link would be followed to the
    // file it names, and a pipe would hold the program up until someone read it.
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return clean + QStringLiteral(" is a link to another place, not a file of its own");
        if (S_ISDIR(st.st_mode))
            return clean + QStringLiteral(" is a folder");
        if (!S_ISREG(st.st_mode))
            return clean + QStringLiteral(" is not a plain file");
        if (st.st_uid != ::geteuid())
            return clean + QStringLiteral(" belongs to another user");
    } else if (errno != ENOENT) {
        return SystemErrorText(errno);
    }

    // The bytes go to a new file beside it, which only this call can have made, and that file
    // then takes the name: whatever was put under the name meanwhile is replaced, not followed.
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    QByteArray staging = QFile::encodeName(clean.left(slash + 1) + QLatin1Char('.') + clean.mid(slash + 1))
                         + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(staging.data(), O_CLOEXEC);
    if (fd < 0)
        return SystemErrorText(errno);
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(staging.constData(), name.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(staging.constData());
        return SystemErrorText(error);
    }
    return QString();
}

int RemoveCutOwnerOnlyWrites(const QString& folder, const QRegularExpression& names)
{
    // The name WriteOwnerOnlyFile gives its new file: the name it is for, hidden, and the six
    // letters or digits the system put in.
    static const QRegularExpression cutWrite(QStringLiteral("^\\.(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpression whole(QRegularExpression::anchoredPattern(names.pattern()), names.patternOptions());
    const QDir dir(toQtPath(folder));
    int removed = 0;
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = cutWrite.match(entry);
        if (!m.hasMatch() || !whole.match(m.captured(1)).hasMatch())
            continue;
        const QByteArray name = QFile::encodeName(dir.filePath(entry));
        // Looked at, not followed: a link under such a name is not the program's. Nor is a file
        // with other permissions or a second name: the program makes its own owner-only, under
        // one name, whatever the umask, and a look-alike of the operator's stays.
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
            || (st.st_mode & 07777) != 0600 || st.st_nlink != 1)
            continue;
        if (::unlink(name.constData()) == 0)
            ++removed;
    }
    return removed;
}

int OpenForReading(QFile& file, const QString& path)
{
    const QByteArray name = QFile::encodeName(toQtPath(path));
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

int CreateForWriting(QFile& file, const QString& path, int mode)
{
    const QByteArray name = QFile::encodeName(toQtPath(path));
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode < 0 ? 0666 : 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode & 0777)) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(name.constData());
        return error;
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(name.constData());
        return EIO;
    }
    return 0;
}

#else

QString UserStateFolder()
{
    return QString();
}

QString SaveJournalFolder()
{
    return GetTempFolder();
}

QString UserRuntimeFolder(QString& refusal)
{
    refusal.clear();
    return QDir::tempPath();
}

QStringList EarlierRuntimeFolders(const QString&)
{
    return {};
}

bool MakeOwnFolder(const QString& path, QString& refusal, FolderLink)
{
    refusal.clear();
    if (QDir().mkpath(path))
        return true;
    refusal = path + QStringLiteral(" could not be made");
    return false;
}

QStringList FormerTempFolders()
{
    return {};
}

QStringList FallbackTempFolders()
{
    return {};
}

int RemoveUnusedFallbackFolders()
{
    return 0;
}

void TellTempFolderRefusal() {}

QString WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes)
{
    const QString clean = QDir::cleanPath(toQtPath(path));
    const QFileInfo info(clean);
    if (info.isSymLink())
        return clean + QStringLiteral(" is a link to another place, not a file of its own");
    if (info.isDir())
        return clean + QStringLiteral(" is a folder");
    if (info.exists() && !info.isFile())
        return clean + QStringLiteral(" is not a plain file");
    QSaveFile file(clean);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
}

int RemoveCutOwnerOnlyWrites(const QString&, const QRegularExpression&)
{
    // Elsewhere the file is written through QSaveFile: nothing of this form is made.
    return 0;
}

int OpenForReading(QFile& file, const QString& path)
{
    if (QFileInfo(toQtPath(path)).isDir())
        return EISDIR;
    file.setFileName(toQtPath(path));
    return file.open(QIODevice::ReadOnly) ? 0 : (errno != 0 ? errno : EIO);
}

int CreateForWriting(QFile& file, const QString& path, int mode)
{
    file.setFileName(toQtPath(path));
    Q_UNUSED(mode); // the system's own rights decide
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return errno != 0 ? errno : EIO;
    return 0;
}

QString GetTempFolder()
{
    const QString stored = GetSetting(kAppSection, QStringLiteral("TempPath"));
    if (FolderExists(stored))
        return AddBackslash(stored);

    const QStringList candidates{qEnvironmentVariable("TEMP"), qEnvironmentVariable("TMP"), QStringLiteral("C:\\TEMP")};
    for (const QString& candidate : candidates) {
        if (!FolderExists(candidate))
            continue;
        QString chosen = AddBackslash(QDir::toNativeSeparators(candidate));
        SaveSetting(kAppSection, QStringLiteral("TempPath"), chosen);
        const QString sub = chosen + QStringLiteral("Quillmark");
        QDir().mkpath(toQtPath(sub));  // a failure leaves the parent folder in use
        if (FolderExists(sub)) {
            chosen = AddBackslash(sub);
            SaveSetting(kAppSection, QStringLiteral("TempPath"), chosen);
        }
        return chosen;
    }
    return AddBackslash(QDir::toNativeSeparators(QDir::currentPath()));
}

#endif

QStringList TemporaryFolders()
{
    QStringList folders;
    QStringList seen;
    for (const QString& folder : QStringList{GetTempFolder()} + FormerTempFolders() + FallbackTempFolders()) {
        const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
        if (seen.contains(clean))
            continue;
        seen << clean;
        folders << folder;
    }
    return folders;
}

bool ParseXYLine(const QString& line, float& x, float& y)
{
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma <= 0 || comma == line.size() - 1)
        return false;
    // Only blanks may surround a number (IsNumericText trims them); a tab or other white
    // space makes the line invalid, so Qt's trimmed() would accept too much.
    const QStringView before = QStringView(line).left(comma);
    const QStringView after = QStringView(line).mid(comma + 1);
    // A field without a digit ("", "-", ".", "e") would read as 0 and silently shift the
    // spectrum, so it makes the line invalid.
    const auto hasDigit = [](QStringView field) {
        return std::any_of(field.begin(), field.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (!hasDigit(before) || !hasDigit(after) || !IsNumericText(before) || !IsNumericText(after))
        return false;
    x = static_cast<float>(Val(before));
    y = static_cast<float>(Val(after));
    return true;
}

float InterpolateSpectrumFile(const QString& path, float x)
{
    constexpr float kNoValue = std::numeric_limits<float>::infinity();
    if (!FileExists(path))
        return kNoValue;
    QFile file(toQtPath(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return kNoValue;

    auto readPair = [&file](float& px, float& py) {
        if (file.atEnd())
            return false;
        const QString line = QString::fromLatin1(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        return ParseXYLine(line, px, py);
    };

    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!readPair(x1, y1) || !readPair(x2, y2))
        return kNoValue;
    while (!file.atEnd() && x2 < x) {
        float nx = 0, ny = 0;
        if (!readPair(nx, ny))
            break;
        x1 = x2;
        y1 = y2;
        x2 = nx;
        y2 = ny;
    }
    if (std::isnan(x))
        return kNoValue;
    if (x > x2)
        return y2;
    if (x < x1)
        return y1;
    if (x == x2)
        return y2;
    return y1 + (x - x1) / (x2 - x1) * (y2 - y1);
}

}  // namespace qm
