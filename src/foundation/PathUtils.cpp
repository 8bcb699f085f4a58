#include "foundation/PathUtils.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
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

// The folder used when the per-user one is refused: made for this run alone, owner-only, under
// a name nobody can take first.
QString privateFallbackFolder()
{
    static const QString folder = [] {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Quillmark-XXXXXX"));
        return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
    }();
    return folder;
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

QString UserRuntimeFolder()
{
    // The session's runtime folder when it is set and sound; without one (a session that has
    // none, an old system), the per-user state folder, which is just as private.
    const QString env = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(env) && isOwnFolder(QDir::cleanPath(env)))
        return QDir::cleanPath(env);
    return UserStateFolder();
}

bool MakeOwnFolder(const QString& path, QString& refusal)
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
            refusal = clean + QStringLiteral(" could not be made (") + QString::fromLocal8Bit(std::strerror(errno))
                + QLatin1Char(')');
            return false;
        }
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(clean).constData(), &st) != 0) {
        refusal = clean + QStringLiteral(" could not be made (") + QString::fromLocal8Bit(std::strerror(errno))
            + QLatin1Char(')');
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        refusal = clean + QStringLiteral(" is a link to another place, not a folder of its own");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        refusal = clean + QStringLiteral(" is a file, not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        refusal = clean + QStringLiteral(" belongs to another user");
        return false;
    }
    // Ours, but readable by others: close it.
    if ((st.st_mode & 077) != 0 && ::chmod(QFile::encodeName(clean).constData(), 0700) != 0) {
        refusal = clean + QStringLiteral(" could not be closed to other users (")
            + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
        return false;
    }
    return true;
}

namespace {
// The former default this run found stored and replaced.
QString g_replacedTempFolder;
} // namespace

QStringList FormerTempFolders()
{
    GetTempFolder();
    if (g_replacedTempFolder.isEmpty() || !isOwnFolder(g_replacedTempFolder))
        return {};
    return {AddBackslash(g_replacedTempFolder)};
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
    if (MakeOwnFolder(state, refusal)) {
        const QString chosen = AddBackslash(state);
        SaveSetting(kAppSection, QStringLiteral("TempPath"), chosen);
        return chosen;
    }
    const QString fallback = privateFallbackFolder();
    const QString used = fallback.isEmpty() ? QDir::currentPath() : fallback;
    // Told once for each reason, not at every recording.
    static QString told;
    if (refusal != told) {
        told = refusal;
        ShowError(QStringLiteral("Quillmark keeps recordings that are not saved yet in ") + state
                  + QStringLiteral(", but ") + refusal + QStringLiteral(", so it is not used. Until that is mended "
                                                                          "they go to ")
                  + used
                  + QStringLiteral(", which is emptied when the computer restarts: save every recording before then."));
    }
    return AddBackslash(used);
}

#else

QString UserStateFolder()
{
    return QString();
}

QString UserRuntimeFolder()
{
    return QDir::tempPath();
}

bool MakeOwnFolder(const QString& path, QString& refusal)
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
