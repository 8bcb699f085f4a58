/*
 * Wraps the Linux calls a save needs on names in a folder: looking at a file, renaming, exchanging
 * and removing, each relative to a folder descriptor. HeldFolder owns such a descriptor, and its
 * handle() is what the functions ending in In take as their first argument. Looks become a
 * NameLook, whose identity and stamp tell later whether a name still holds the same file. The
 * renaming and removing functions return 0 or an errno value and leave the decision to the caller,
 * as Settling does when it puts a set back.
 */
#include "datafiles/saving/SaveFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

bool gNamesExchangeRefused = false;

FileStamp stampFrom(const struct stat& st)
{
    // A time before 1970 gives an unknown stamp, which SameStamp never matches, not even with
    // itself.
    if (st.st_mtim.tv_sec < 0)
        return {};
    return {static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec),
            static_cast<qint64>(st.st_mtim.tv_nsec), true};
}

NameLook lookFrom(const struct stat& st)
{
    NameLook look;
    look.what = NameLook::Present;
    look.id = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
    look.stamp = stampFrom(st);
    look.plainFile = S_ISREG(st.st_mode);
    // A second hard link or another owner makes this false, and Settling then leaves a file the
    // save lists as its own where it is.
    look.ownSingleFile = look.plainFile && st.st_nlink == 1 && st.st_uid == ::geteuid();
    return look;
}

// name cut, at the start of a character, to at most room bytes.
QByteArray cutNameToFit(QByteArray name, qsizetype room)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so the cut steps back until it stands on a
    // first byte. With room 2, "aé" (61 C3 A9) would be cut before A9; it moves to 1 and leaves
    // "a".
    if (name.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return name;
}

// The most bytes a name in a folder may have (NAME_MAX).
constexpr qsizetype kLongestFileName = 255;

} // namespace

bool SameStamp(const FileStamp& a, const FileStamp& b)
{
    if (!a.known || !b.known || a.size != b.size)
        return false;
    // Whole seconds are compared first, so a large gap cannot overflow the multiplication below.
    // Times 10.9 and 12.8 pass as -2 seconds, then give -1.9 seconds: the same. 10.0 and 12.0 are
    // exactly two seconds apart and differ.
    const qint64 seconds = a.seconds - b.seconds;
    if (seconds > 2 || seconds < -2)
        return false;
    const qint64 apart = seconds * 1000000000 + (a.nanoseconds - b.nanoseconds);
    return apart < 2000000000 && apart > -2000000000;
}

NameLook LookAtName(int folder, const QByteArray& name)
{
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return lookFrom(st);
    NameLook look;
    // Only ENOENT proves the name free. After any other error it stays Unknown, on which Settling
    // gives up before changing anything.
    if (errno == ENOENT)
        look.what = NameLook::Nothing;
    return look;
}

NameLook LookAtOpenFile(int handle)
{
    struct stat st {};
    if (::fstat(handle, &st) == 0)
        return lookFrom(st);
    return {};
}

HeldFolder::~HeldFolder()
{
    close();
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    // Without this test, assigning a folder to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

int HeldFolder::open(const QString& path)
{
    // The folder held before is let go first, so after a failed open none is held, though path()
    // still gives the earlier path.
    close();
    int fd;
    do {
        fd = ::open(QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path).constData(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    fd_ = fd;
    path_ = QDir::cleanPath(QFileInfo(path.isEmpty() ? QStringLiteral(".") : path).absoluteFilePath());
    return 0;
}

QString HeldFolder::pathNow() const
{
    if (fd_ < 0)
        return path_;
    QByteArray where(4096, Qt::Uninitialized);
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd_);
    const ssize_t n = ::readlink(link.constData(), where.data(), static_cast<size_t>(where.size()));
    // readlink adds no end mark and cuts silently, so a result that fills the buffer may be
    // incomplete and is not used.
    if (n <= 0 || n >= where.size() || where[0] != '/')
        return path_;
    where.truncate(n);
    // A folder removed (or one on a disk unmounted) has no path any more.
    if (where.endsWith(" (deleted)"))
        return path_;
    return QFile::decodeName(where);
}

bool HeldFolder::is(const QString& path) const
{
    struct stat held {};
    struct stat there {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &there) == 0
           && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

void HeldFolder::close()
{
    // The member is -1 before the descriptor is closed, so a second close() or the destructor
    // cannot close a number the system has since given to another file.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

int RenameWithoutReplacingIn(int folder, const QByteArray& from, const QByteArray& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these errors mean the flag is not supported and lead to the fallback; others, EEXIST
    // among them, are the answer itself.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
#endif
    // A file system that cannot refuse in the rename itself (some network shares): looked at
    // just before.
    struct stat st {};
    // The link itself is looked at, so even a dangling link counts as holding the name.
    if (::fstatat(folder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0 ? 0 : errno;
}

int ExchangeNamesIn(int folder, const QByteArray& a, const QByteArray& b)
{
    // The same error the kernel gives where a file system does not support the exchange.
    if (gNamesExchangeRefused)
        return EINVAL;
#ifdef RENAME_EXCHANGE
    return ::renameat2(folder, a.constData(), folder, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
    Q_UNUSED(folder);
    Q_UNUSED(a);
    Q_UNUSED(b);
    return ENOSYS;
#endif
}

int RemoveNameIn(int folder, const QByteArray& name)
{
    return ::unlinkat(folder, name.constData(), 0) == 0 ? 0 : errno;
}

int RenameReplacingIn(int folder, const QByteArray& from, const QByteArray& to)
{
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0 ? 0 : errno;
}

void SetNamesExchangeRefused(bool refused)
{
    gNamesExchangeRefused = refused;
}

QString RandomHexPart()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

QString StagingNameBeside(const QString& target)
{
    // The 15 bytes are two dots, eight digits and ".part": a 250-byte name is cut to 240, making
    // 255.
    const QFileInfo info(target);
    // The hidden name is 15 bytes longer than the target's: the target's part is cut where the
    // whole would be longer than a folder takes.
    const QByteArray name = cutNameToFit(QFile::encodeName(info.fileName()), kLongestFileName - 15);
    return info.absolutePath() + QStringLiteral("/.") + QFile::decodeName(name) + QLatin1Char('.') + RandomHexPart()
           + QStringLiteral(".part");
}

QString AsideNameBeside(const QString& target, int k)
{
    const QFileInfo info(target);
    const QByteArray suffix = ".replaced-" + QByteArray::number(k);
    const QByteArray name = QFile::encodeName(info.fileName());
    // Lengths are counted in encoded bytes, not characters. For k = 1 the suffix takes 11, so
    // names up to 244 bytes stay whole; longer ones keep at most 235, leaving 9 for "~" and the
    // digits.
    if (name.size() + suffix.size() <= kLongestFileName)
        return target + QString::fromLatin1(suffix);
    // Cut where the whole would be too long; the cut may take what told a pair's two names apart
    // (their extensions), so a random part keeps them apart.
    const QByteArray part = "~" + QFile::encodeName(RandomHexPart());
    return info.absolutePath() + QLatin1Char('/')
           + QFile::decodeName(cutNameToFit(name, kLongestFileName - suffix.size() - part.size()) + part + suffix);
}

FileId FileIdOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), true};
}

int RenameWithoutReplacing(const QString& from, const QString& to)
{
    // Both names in the folder of to, when they share it; else by their paths.
    const QFileInfo a(from);
    const QFileInfo b(to);
    // The paths are compared as text, without resolving links; two spellings of one folder take
    // the way by full paths below, which also works.
    if (a.absolutePath() == b.absolutePath()) {
        HeldFolder folder;
        if (const int error = folder.open(b.absolutePath()))
            return error;
        return RenameWithoutReplacingIn(folder.handle(), QFile::encodeName(a.fileName()), QFile::encodeName(b.fileName()));
    }
    return RenameWithoutReplacingIn(AT_FDCWD, QFile::encodeName(from), QFile::encodeName(to));
}

} // namespace qm
